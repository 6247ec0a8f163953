#include "SfzBenchParts.h"

#include "BenchClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace ondrel::host::sfz_bench {
namespace {

constexpr int kWindow = 480; // 10 ms, the unit a dropout is counted in
constexpr float kDifference = 1e-4f;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t interruptedFlag = 0;
struct sigaction previous[std::size(kSignals)];

extern "C" void onInterrupt(int)
{
    interruptedFlag = 1;
}

} // namespace

std::map<std::string, long long> procFields(const char* path)
{
    std::map<std::string, long long> fields;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        try {
            fields[line.substr(0, colon)] = std::stoll(line.substr(colon + 1));
        } catch (...) {
        }
    }
    return fields;
}

long long field(const std::map<std::string, long long>& fields, const char* name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? 0 : it->second;
}

double mib(long long bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

void restartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::vector<unsigned char> stateNaming(zdp::IOndrelPlugin& plugin, const std::string& path)
{
    std::vector<unsigned char> blob(size_t(std::max(plugin.saveState(nullptr, 0), 0)));
    if (blob.size() < 12 || plugin.saveState(blob.data(), int(blob.size())) != int(blob.size()))
        return {};
    uint32_t count = 0;
    std::memcpy(&count, blob.data() + 8, 4);
    const size_t trailer = 12 + size_t(count) * 4;
    if (trailer > blob.size())
        return {};
    blob.resize(trailer);
    const int32_t words[4] = {-1, -1, 0, int32_t(path.size())};
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);
    blob.insert(blob.end(), bytes, bytes + sizeof words);
    blob.insert(blob.end(), path.begin(), path.end());
    return blob;
}

std::pair<long long, long long> evictFolder(const std::string& dir)
{
    long long files = 0, bytes = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        if (::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0) {
            ++files;
            bytes += (long long)it->file_size(ec);
        }
        ::close(fd);
    }
    return {files, bytes};
}

void sortEvents(std::vector<PacedEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const PacedEvent& a, const PacedEvent& b) { return a.frame < b.frame; });
}

bool playPaced(zdp::IOndrelPlugin& plugin, const std::vector<PacedEvent>& events, std::vector<float>& out)
{
    const long long total = (long long)(out.size() / 2);
    std::vector<float> silence(kBlock, 0.0f);
    const float* in[2] = {silence.data(), silence.data()};
    size_t next = 0;
    const auto start = BenchClock::now();
    for (long long pos = 0; pos < total; pos += kBlock) {
        if (interruptedFlag)
            return false;
        const int frames = int(std::min<long long>(kBlock, total - pos));
        std::this_thread::sleep_until(start + std::chrono::duration<double>(double(pos) / kRate));
        for (; next < events.size() && events[next].frame < pos + frames; ++next) {
            const PacedEvent& e = events[next];
            const int offset = int(std::max(0LL, e.frame - pos));
            switch (e.kind) {
            case PacedEvent::Kind::NoteOn:
                plugin.noteOn(e.number, e.value, offset);
                break;
            case PacedEvent::Kind::NoteOff:
                plugin.noteOff(e.number, offset);
                break;
            case PacedEvent::Kind::Controller:
                plugin.controlChange(e.number, int(e.value), offset);
                break;
            }
        }
        float* o[2] = {out.data() + pos, out.data() + total + pos};
        plugin.process(in, o, frames);
    }
    return true;
}

Dropouts compareWindows(const std::vector<float>& first, const std::vector<float>& second)
{
    Dropouts d;
    const size_t frames = std::min(first.size(), second.size()) / 2;
    const size_t firstRight = first.size() / 2, secondRight = second.size() / 2;
    for (size_t w = 0; w < frames; w += kWindow) {
        ++d.windows;
        bool differs = false;
        for (size_t i = w; i < std::min(frames, w + kWindow) && !differs; ++i)
            differs = std::fabs(first[i] - second[i]) > kDifference ||
                      std::fabs(first[firstRight + i] - second[secondRight + i]) > kDifference;
        if (differs) {
            ++d.differing;
            if (d.firstAt < 0.0)
                d.firstAt = double(w) / kRate;
        }
    }
    return d;
}

std::string describeDropouts(const Dropouts& d)
{
    char line[160];
    if (d.differing == 0)
        std::snprintf(line, sizeof line, "none (the two passes agree within %.0e)", double(kDifference));
    else
        std::snprintf(line, sizeof line, "%d of %d windows of 10 ms differ between the passes, the first at %.2f s",
                      d.differing, d.windows, d.firstAt);
    return line;
}

InterruptGuard::InterruptGuard()
{
    interruptedFlag = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &previous[i]);
}

InterruptGuard::~InterruptGuard()
{
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previous[i], nullptr);
}

bool interrupted()
{
    return interruptedFlag != 0;
}

} // namespace ondrel::host::sfz_bench
