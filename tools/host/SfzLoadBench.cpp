#include "SfzLoadBench.h"

#include "BenchClock.h"
#include "Commands.h"
#include "SfzBenchParts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace ondrel::host {
// Its own namespace: the tool's sources compile in batches.
namespace sfz_load {
namespace {

using namespace sfz_bench;

// A note every 100 ms on a pseudo-random key of the piano's 88 and velocity,
// held 0.3 .. 1.5 s, none starting in the last three seconds (so that every
// release and release sample has ended with the passage); answers the notes.
size_t passage(double seconds, std::vector<PacedEvent>& events)
{
    uint32_t state = 12345u;
    const auto draw = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 24);
    };
    size_t notes = 0;
    for (double t = 0.0; t < seconds - 3.0; t += 0.1, ++notes) {
        const long long on = std::llround(t * kRate);
        const long long held = std::llround((0.3 + 1.2 * draw()) * kRate);
        const int key = 21 + int(draw() * 88.0);
        const float velocity = float(std::max(1.0 / 127.0, draw()));
        events.push_back({on, PacedEvent::Kind::NoteOn, key, velocity});
        events.push_back({on + held, PacedEvent::Kind::NoteOff, key, 0.0f});
    }
    sortEvents(events);
    return notes;
}

} // namespace
} // namespace sfz_load

int runSfzLoadBench(Loaded& loaded, const std::string& sfzPath, const std::string& evict, double seconds,
                    std::ostream& out)
{
    using namespace sfz_load;
    zdp::IOndrelPlugin& plugin = *loaded.plugin;
    std::error_code ec;
    const std::string path = std::filesystem::absolute(sfzPath, ec).string();
    if (ec || !std::filesystem::is_regular_file(path, ec))
        return failure("There is no SFZ file " + sfzPath + ".");
    // No effect tails or chorus phase to tell the two passes apart.
    plugin.setParameter(kReverbParam, 0.0f);
    plugin.setParameter(kChorusParam, 0.0f);
    plugin.prepare(kRate, kBlock);
    const std::vector<unsigned char> blob = stateNaming(plugin, path);
    if (blob.empty())
        return failure("The plug-in's state could not be read.");

    char line[256];
    out << "SFZ load through the SoundFont player: " << path << "\n";
    if (!evict.empty()) {
        const auto [files, bytes] = evictFolder(evict);
        std::snprintf(line, sizeof line, "  cold: %lld files (%.0f MiB) under ", files, mib(bytes));
        out << line << evict << " dropped from the page cache\n";
    } else {
        out << "  warm: the files as the page cache holds them\n";
    }

    restartPeak();
    const auto statusBefore = procFields("/proc/self/status");
    const auto ioBefore = procFields("/proc/self/io");
    const auto t0 = BenchClock::now();
    if (!plugin.loadState(blob.data(), int(blob.size())))
        return failure("The player refused the state naming " + path + ".");
    const double loadMs = msSince(t0);
    // A note at once; the first block that sounds ends the load's time.
    std::vector<float> left(kBlock), right(kBlock), silence(kBlock, 0.0f);
    const float* in[2] = {silence.data(), silence.data()};
    float* o[2] = {left.data(), right.data()};
    plugin.noteOn(60, 0.8f, 0);
    double playMs = -1.0;
    for (int b = 0; b < int(2.0 * kRate / kBlock) && playMs < 0.0; ++b) {
        plugin.process(in, o, kBlock);
        for (int i = 0; i < kBlock; ++i)
            if (std::fabs(left[size_t(i)]) > 1e-5f || std::fabs(right[size_t(i)]) > 1e-5f) {
                playMs = msSince(t0);
                break;
            }
    }
    if (playMs < 0.0)
        return failure("The library did not sound after loading " + path + ".");
    const auto ioAfter = procFields("/proc/self/io");
    const auto statusAfter = procFields("/proc/self/status");
    plugin.noteOff(60, 0);
    // Its release and release sample end before the passage.
    std::vector<float> settle(size_t(2.0 * kRate) * 2);
    playPaced(plugin, {}, settle);
    std::snprintf(line, sizeof line,
                  "  load: the state restored in %.0f ms, middle C sounding %.0f ms after it began\n", loadMs, playMs);
    out << line;
    std::snprintf(
        line, sizeof line, "  reads by the load: %lld read calls, %.1f MiB read, %.1f MiB of it from the disk\n",
        field(ioAfter, "syscr") - field(ioBefore, "syscr"), mib(field(ioAfter, "rchar") - field(ioBefore, "rchar")),
        mib(field(ioAfter, "read_bytes") - field(ioBefore, "read_bytes")));
    out << line;
    std::snprintf(line, sizeof line, "  resident: %.0f MiB before, %.0f MiB after the load (peak %.0f MiB)\n",
                  double(field(statusBefore, "VmRSS")) / 1024.0, double(field(statusAfter, "VmRSS")) / 1024.0,
                  double(field(statusAfter, "VmHWM")) / 1024.0);
    out << line;

    std::vector<PacedEvent> events;
    const size_t notes = passage(seconds, events);
    std::vector<float> first(size_t(std::llround(seconds * kRate)) * 2);
    std::vector<float> second(first.size());
    if (!playPaced(plugin, events, first))
        return failure("Interrupted.");
    const auto statusFirst = procFields("/proc/self/status");
    const auto ioFirst = procFields("/proc/self/io");
    std::snprintf(line, sizeof line,
                  "  passage: %zu notes over %.0f s at real-time pace; resident then %.0f MiB, peak %.0f MiB; "
                  "%.1f MiB read since the load\n",
                  notes, seconds, double(field(statusFirst, "VmRSS")) / 1024.0,
                  double(field(statusFirst, "VmHWM")) / 1024.0, mib(field(ioFirst, "rchar") - field(ioAfter, "rchar")));
    out << line;
    // Again, once the first pass has had its files streamed: a window where
    // the two differ is one where a voice of either waited for its stream.
    if (!playPaced(plugin, events, second))
        return failure("Interrupted.");
    out << "  dropouts: " << describeDropouts(compareWindows(first, second)) << "\n";
    return kExitOk;
}

} // namespace ondrel::host
