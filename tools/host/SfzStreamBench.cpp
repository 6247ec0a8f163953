#include "SfzStreamBench.h"

#include "BenchClock.h"
#include "Commands.h"
#include "LongSampleLibrary.h"
#include "SfzBenchParts.h"
#include "StreamPassage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>

#include <malloc.h>

namespace ondrel::host {
// Its own namespace: the tool's sources compile in batches.
namespace sfz_stream {
namespace {

using namespace sfz_bench;

constexpr int kWriterThreads = 3;
constexpr float kPolyphony = 256.0f; // above the passage's voices: none is stolen

struct Pass {
    double loadMs = 0.0, playMs = 0.0;
    double residentMib = 0.0, peakMib = 0.0; // before the load; through the load and the passage
    long long evictedFiles = 0, evictedBytes = 0;
};

// One pass on a fresh instance: `evict` (when not empty) dropped from the
// page cache, the state naming `sfzPath` restored, middle C played until it
// sounds, then the passage at real-time pace into `out`.
std::optional<Pass> runPass(Loaded& loaded, const std::string& sfzPath, const std::string& evict,
                            const std::vector<PacedEvent>& events, std::vector<float>& out, std::string& error)
{
    // What the last instance held goes back to the system before the peak restarts.
    loaded.plugin.reset();
    ::malloc_trim(0);
    loaded.plugin.reset(loaded.bundle->create(&loaded.host));
    if (!loaded.plugin) {
        error = "The player did not create a fresh instance.";
        return std::nullopt;
    }
    zdp::IOndrelPlugin& plugin = *loaded.plugin;
    // No effect tails or chorus phase to tell the two passes apart.
    plugin.setParameter(kReverbParam, 0.0f);
    plugin.setParameter(kChorusParam, 0.0f);
    plugin.setParameter(kPolyphonyParam, kPolyphony);
    plugin.prepare(kRate, kBlock);
    const std::vector<unsigned char> blob = stateNaming(plugin, sfzPath);
    if (blob.empty()) {
        error = "The plug-in's state could not be read.";
        return std::nullopt;
    }
    Pass pass;
    if (!evict.empty())
        std::tie(pass.evictedFiles, pass.evictedBytes) = evictFolder(evict);
    std::fill(out.begin(), out.end(), 0.0f);

    restartPeak();
    pass.residentMib = double(field(procFields("/proc/self/status"), "VmRSS")) / 1024.0;
    const auto t0 = BenchClock::now();
    if (!plugin.loadState(blob.data(), int(blob.size()))) {
        error = "The player refused the state naming " + sfzPath + ".";
        return std::nullopt;
    }
    pass.loadMs = msSince(t0);
    // A note at once; the first block that sounds ends the load's time.
    std::vector<float> left(kBlock), right(kBlock), silence(kBlock, 0.0f);
    const float* in[2] = {silence.data(), silence.data()};
    float* o[2] = {left.data(), right.data()};
    plugin.noteOn(60, 0.8f, 0);
    pass.playMs = -1.0;
    for (int b = 0; b < int(2.0 * kRate / kBlock) && pass.playMs < 0.0; ++b) {
        plugin.process(in, o, kBlock);
        for (int i = 0; i < kBlock; ++i)
            if (std::fabs(left[size_t(i)]) > 1e-5f || std::fabs(right[size_t(i)]) > 1e-5f) {
                pass.playMs = msSince(t0);
                break;
            }
    }
    if (pass.playMs < 0.0) {
        error = "The library did not sound after loading " + sfzPath + ".";
        return std::nullopt;
    }
    plugin.noteOff(60, 0);
    if (!playPaced(plugin, events, out)) {
        error = "Interrupted.";
        return std::nullopt;
    }
    pass.peakMib = double(field(procFields("/proc/self/status"), "VmHWM")) / 1024.0;
    return pass;
}

// Two passes of one format, warm or cold, and their lines of the report.
bool runPair(Loaded& loaded, const long_samples::FormatFiles& f, bool cold, const long_samples::Passage& passage,
             std::vector<float>& first, std::vector<float>& second, std::ostream& out, std::string& error)
{
    const std::string evict = cold ? f.folder : std::string();
    const auto a = runPass(loaded, f.sfzPath, evict, passage.events, first, error);
    if (!a)
        return false;
    const auto b = runPass(loaded, f.sfzPath, evict, passage.events, second, error);
    if (!b)
        return false;
    char line[256];
    if (cold)
        std::snprintf(line, sizeof line,
                      "%s, cold (%lld files, %.0f MiB dropped from the page cache before each "
                      "pass), two passes:\n",
                      f.format.c_str(), a->evictedFiles, mib(a->evictedBytes));
    else
        std::snprintf(line, sizeof line, "%s, warm (the files as the page cache holds them), two passes:\n",
                      f.format.c_str());
    out << line;
    std::snprintf(line, sizeof line,
                  "  load: the state restored in %.0f / %.0f ms, middle C sounding %.0f / %.0f ms after it began\n",
                  a->loadMs, b->loadMs, a->playMs, b->playMs);
    out << line;
    std::snprintf(line, sizeof line,
                  "  memory: resident %.0f / %.0f MiB before the load, peak %.0f / %.0f MiB through the load and "
                  "the passage\n",
                  a->residentMib, b->residentMib, a->peakMib, b->peakMib);
    out << line;
    out << "  dropouts: " << describeDropouts(compareWindows(first, second)) << "\n" << std::flush;
    return true;
}

} // namespace
} // namespace sfz_stream

int runSfzStreamBench(Loaded& loaded, const std::vector<std::string>& formats, double seconds, bool small,
                      std::ostream& out)
{
    using namespace sfz_stream;
    const InterruptGuard guard;
    const auto layout = small ? long_samples::Layout::small() : long_samples::Layout::full();
    std::string error;
    out << "SFZ streaming through the SoundFont player, on a library of long samples written for the run\n"
        << std::flush;
    auto library = long_samples::Library::write(layout, formats, kWriterThreads, error);
    if (!library)
        return failure(error);
    library->describe(out);
    const long_samples::Passage passage = long_samples::streamPassage(seconds, layout);
    char line[256];
    std::snprintf(line, sizeof line,
                  "  passage: %d notes over %.0f s at real-time pace (pedal changes every 4 s, chords held 3-10 s, "
                  "a looped pad, repeated notes); voices at once: peak %d, mean %.0f\n",
                  passage.notes, seconds, passage.peakVoices, passage.meanVoices);
    out << line << std::flush;

    // Allocated once, before any peak restarts.
    std::vector<float> first(size_t(std::llround(seconds * kRate)) * 2), second(first.size());
    bool ok = true;
    for (const long_samples::FormatFiles& f : library->formats())
        for (bool cold : {false, true})
            if (ok)
                ok = runPair(loaded, f, cold, passage, first, second, out, error);
    const std::string folder = library->folder();
    const double bytes = mib(library->bytes());
    library.reset();
    std::snprintf(line, sizeof line, "  removed: the library (%.0f MiB) under ", bytes);
    out << line << folder << "\n";
    return ok ? kExitOk : failure(error);
}

} // namespace ondrel::host
