/*
 * Writes a temporary SFZ library and removes it with the object that stands for it. Library::write
 * first lists the samples as jobs and writes one SFZ text per format, then worker threads
 * synthesise each job once and encode it in every format. The key ranges in the SFZ text and
 * Layout::sampledKeyFor come from the same regionKeys, so a caller can tell which sample a key
 * plays. The workers share the job list and formats_ read-only; an atomic index hands out the
 * jobs.
 */
#include "LongSampleLibrary.h"

#include "BenchClock.h"
#include "LongSampleSynth.h"
#include "SfzBenchParts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <sndfile.h>

namespace ondrel::host::long_samples {
namespace {

namespace fs = std::filesystem;

std::string noteName(int key)
{
    // Sharps are spelled with an s, so key 61 gives cs4; key 21 gives a0 and key 60 c4.
    static const char* const names[12] = {"c", "cs", "d", "ds", "e", "f", "fs", "g", "gs", "a", "as", "b"};
    std::string name = names[key % 12];
    return name += std::to_string(key / 12 - 1);
}

std::vector<int> keysFrom(int first, int step, int count)
{
    std::vector<int> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(first + i * step);
    return keys;
}

// The region of sampled key `i` of `keys`: halfway to its neighbours, the
// outer ones to the keyboard's ends.
std::pair<int, int> regionKeys(const std::vector<int>& keys, size_t i)
{
    // Neighbouring regions meet without gap or overlap: for 21, 24, 27 the first covers 0 to 22,
    // the second 23 to 25 and the third 26 to 127. The keys must rise.
    const int lo = i == 0 ? 0 : (keys[i - 1] + keys[i]) / 2 + 1;
    const int hi = i + 1 == keys.size() ? 127 : (keys[i] + keys[i + 1]) / 2;
    return {lo, hi};
}

// The velocity layers' upper edges split 1..127 evenly.
int layerTop(int layer, int layers)
{
    // Five layers end at 25, 51, 76, 102 and 127; the last ends at 127 for any count.
    return int(std::lround(127.0 * (layer + 1) / layers));
}

// One sample to write: made once, written in every format.
struct Job {
    std::string name; // without extension
    int key;
    int layer; // -1: the pad
    double seconds;
};

bool writeSound(const std::string& path, int format, const std::vector<float>& frames, std::string& error)
{
    SF_INFO info{};
    info.samplerate = int(kRate);
    info.channels = 2;
    info.format = format | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t total = sf_count_t(frames.size() / 2);
    constexpr sf_count_t kChunk = 1 << 16;
    bool ok = true;
    // A frame is two interleaved floats, so frame `at` starts at float 2 * at; the last chunk is
    // cut to what is left.
    for (sf_count_t at = 0; at < total && ok; at += kChunk) {
        const sf_count_t n = std::min(kChunk, total - at);
        ok = sf_writef_float(file, frames.data() + 2 * at, n) == n;
    }
    if (!ok)
        error = path + ": " + sf_strerror(file);
    // sf_close stands first so that the file is closed after a failed write as well; the error
    // text had to be read before, while the handle was valid.
    return sf_close(file) == 0 && ok;
}

} // namespace

Layout Layout::full()
{
    // 30 keys of 5 layers and 16 pad keys make 166 samples per format.
    Layout l;
    l.pianoKeys = keysFrom(21, 3, 30); // A0 .. C8 in minor thirds
    l.layers = 5;
    l.padKeys = keysFrom(36, 3, 16); // C2 .. A5
    return l;
}

Layout Layout::small()
{
    Layout l;
    l.pianoKeys = keysFrom(21, 29, 4);
    l.layers = 1;
    l.longest = l.shortest = 16.0;
    l.padKeys = {60};
    l.padSeconds = 16.0;
    // The default loop end of 23 s would lie past the end of a 16-s pad.
    l.padLoopEnd = 15.0;
    return l;
}

double Layout::pianoSeconds(int sampledKey) const
{
    // Linear between the outer keys: in the full layout key 21 gets 30 s, 108 gets 16 s and 63
    // about 23.2 s. A single key gets `longest`, without a division by zero. The list must not be
    // empty.
    const int first = pianoKeys.front(), last = pianoKeys.back();
    const double along = last > first ? double(sampledKey - first) / double(last - first) : 0.0;
    return longest + (shortest - longest) * along;
}

int Layout::sampledKeyFor(const std::vector<int>& keys, int key)
{
    // Regions are tried upwards, so the first whose upper edge reaches the key holds it: with 21,
    // 24, 27, key 22 plays 21 and key 23 plays 24.
    for (size_t i = 0; i < keys.size(); ++i)
        if (key <= regionKeys(keys, i).second)
            return keys[i];
    return keys.back();
}

std::unique_ptr<Library> Library::write(const Layout& layout, const std::vector<std::string>& formats, int threads,
                                        std::string& error)
{
    std::unique_ptr<Library> library(new Library(layout));
    std::string pattern = (fs::temp_directory_path() / "ondrel-sfz-stream-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "Could not make a folder like " + pattern + ".";
        return nullptr;
    }
    // mkdtemp has put the real name in place of the X's. From here on an early return destroys
    // `library`, and its destructor removes the folder with whatever is in it.
    library->folder_ = pattern;
    const fs::path root(pattern);
    std::error_code ec;
    fs::create_directories(root / "Programs", ec);

    std::vector<Job> jobs;
    for (int key : layout.pianoKeys)
        for (int layer = 0; layer < layout.layers; ++layer)
            jobs.push_back(
                {"piano_" + noteName(key) + "_v" + std::to_string(layer + 1), key, layer, layout.pianoSeconds(key)});
    for (int key : layout.padKeys)
        jobs.push_back({"pad_" + noteName(key), key, -1, layout.padSeconds});

    for (const std::string& format : formats) {
        FormatFiles f;
        f.format = format;
        f.folder = (root / format).string();
        f.sfzPath = (root / "Programs" / ("long-" + format + ".sfz")).string();
        fs::create_directories(f.folder, ec);
        std::ofstream sfz(f.sfzPath);
        sfz << "// Long samples for the streaming bench: a piano and a pad (controller 1 at 64 or above)\n"
            << "<control>\ndefault_path=../" << format << "/\n<global>\namp_veltrack=90\n";
        // The two groups split controller 1 between 63 and 64, so a value of it selects the piano
        // or the pad but not both.
        sfz << "<group> hicc1=63 ampeg_release=" << layout.pianoRelease << " loop_mode=no_loop\n";
        for (size_t i = 0; i < layout.pianoKeys.size(); ++i) {
            const auto [lo, hi] = regionKeys(layout.pianoKeys, i);
            // Each layer starts one above the top of the layer below: five layers cover 1-25,
            // 26-51, 52-76, 77-102 and 103-127.
            for (int layer = 0; layer < layout.layers; ++layer)
                sfz << "<region> sample=piano_" << noteName(layout.pianoKeys[i]) << "_v" << layer + 1 << "." << format
                    << " lokey=" << lo << " hikey=" << hi << " pitch_keycenter=" << layout.pianoKeys[i]
                    << " lovel=" << (layer == 0 ? 1 : layerTop(layer - 1, layout.layers) + 1)
                    << " hivel=" << layerTop(layer, layout.layers) << "\n";
        }
        // SFZ counts loop points in sample frames: 4 s and 23 s become 192000 and 1104000.
        sfz << "<group> locc1=64 ampeg_release=" << layout.padRelease
            << " loop_mode=loop_continuous loop_start=" << std::llround(layout.padLoopStart * kRate)
            << " loop_end=" << std::llround(layout.padLoopEnd * kRate) << "\n";
        for (size_t i = 0; i < layout.padKeys.size(); ++i) {
            const auto [lo, hi] = regionKeys(layout.padKeys, i);
            sfz << "<region> sample=pad_" << noteName(layout.padKeys[i]) << "." << format << " lokey=" << lo
                << " hikey=" << hi << " pitch_keycenter=" << layout.padKeys[i] << "\n";
        }
        if (!sfz.good()) {
            error = "Could not write " + f.sfzPath + ".";
            return nullptr;
        }
        f.files = int(jobs.size());
        for (const Job& job : jobs)
            f.seconds += job.seconds;
        library->formats_.push_back(f);
    }

    const auto t0 = BenchClock::now();
    std::atomic<size_t> next{0};
    std::mutex failed;
    std::string firstError;
    const auto worker = [&] {
        std::vector<float> frames;
        // The shared counter gives each index to one worker. `frames` is kept between jobs to
        // reuse its memory.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            if (sfz_bench::interrupted())
                return;
            const Job& job = jobs[i];
            if (job.layer < 0)
                padKey(job.key, job.seconds, frames);
            else
                pianoKey(job.key, job.layer, layout.layers, job.seconds, frames);
            for (const FormatFiles& f : library->formats_) {
                const int type = f.format == "flac" ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
                std::string why;
                if (!writeSound(f.folder + "/" + job.name + "." + f.format, type, frames, why)) {
                    const std::lock_guard<std::mutex> lock(failed);
                    if (firstError.empty())
                        firstError = why;
                    // Moves the counter past the end, so the other workers stop after the job in
                    // hand.
                    next = jobs.size();
                    return;
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    library->writeSeconds_ = msSince(t0) / 1000.0;
    // Checked after the join because workers return early on an interruption and leave samples
    // unwritten.
    if (sfz_bench::interrupted()) {
        error = "Interrupted while writing the library.";
        return nullptr;
    }
    if (!firstError.empty()) {
        error = "Could not write the library: " + firstError;
        return nullptr;
    }
    for (FormatFiles& f : library->formats_)
        for (const auto& entry : fs::directory_iterator(f.folder, ec))
            f.bytes += (long long)entry.file_size(ec);
    return library;
}

Library::~Library()
{
    std::error_code ec;
    // Empty when the folder could not be made.
    if (!folder_.empty())
        fs::remove_all(folder_, ec);
}

long long Library::bytes() const
{
    long long total = 0;
    for (const FormatFiles& f : formats_)
        total += f.bytes;
    return total;
}

void Library::describe(std::ostream& out) const
{
    const Layout& l = layout_;
    char line[320];
    out << "  library: " << folder_ << "\n";
    const auto upper = [](int key) {
        std::string name = noteName(key);
        name[0] = char(name[0] - 'a' + 'A');
        return name;
    };
    std::snprintf(line, sizeof line,
                  "  layout: a piano of %zu keys x %d velocity layers, %.0f s (%s) to %.0f s (%s); a pad of %zu keys, "
                  "%.0f s looped from %.0f s to %.0f s; 24-bit 48 kHz stereo\n",
                  l.pianoKeys.size(), l.layers, l.longest, upper(l.pianoKeys.front()).c_str(), l.shortest,
                  upper(l.pianoKeys.back()).c_str(), l.padKeys.size(), l.padSeconds, l.padLoopStart, l.padLoopEnd);
    out << line;
    for (const FormatFiles& f : formats_) {
        std::snprintf(line, sizeof line, "  %s: %d files, %.0f s of sound, %.0f MiB\n", f.format.c_str(), f.files,
                      f.seconds, sfz_bench::mib(f.bytes));
        out << line;
    }
    std::snprintf(line, sizeof line, "  written: %.0f MiB in %.1f s\n", sfz_bench::mib(bytes()), writeSeconds_);
    out << line;
}

} // namespace ondrel::host::long_samples
