/*
 * Times four sampler analyses on every decoded file, sums each one's median seconds over the
 * files, and lets a Python subprocess do the same with aubio. Dividing both sums by the total
 * minutes of audio makes them comparable. The two sides are matched by position alone, so the
 * entries of `ours`, the printed rows and the aubio keys must keep one order. When aubio fails,
 * our figures are still printed with a dash for the peer, and the failure shows in the exit code
 * at the end.
 */
#include "AnalysisBench.h"

#include "Commands.h"
#include "analysis/MelodicOnsets.h"
#include "analysis/SampleAnalysis.h"
#include "analysis/TempoDetect.h"
#include "analysis/TransientSlicer.h"
#include "engine/SampleDecoder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

namespace ondrel::host {
namespace {

// An odd count gives a true middle entry after sorting: with 3 runs, index 3 / 2 = 1. The script
// takes the same count as its first argument.
constexpr int kRuns = 3;
constexpr int kRepeats = 8;

// aubio's C library ships no headers in Debian's runtime package, so its
// Python binding times it: the file is read into memory first and only the
// processing of its hops is timed, which includes the binding's call per hop.
const char* const kAubioScript = R"PY(
import sys, time
import aubio
hop = 512
def blocks(path):
    src = aubio.source(path, 0, hop)
    out = []
    while True:
        b, n = src()
        out.append(b[:n].copy())
        if n < hop:
            return out, src.samplerate
def run(make, bs):
    o = make()
    for b in bs:
        if b.size == hop:
            o(b)
runs = int(sys.argv[1])
totals = {"pitch": 0.0, "tempo": 0.0, "onset": 0.0, "notes": 0.0}
for path in sys.argv[2:]:
    bs, sr = blocks(path)
    makers = {
        "pitch": lambda: aubio.pitch("yin", 2048, hop, sr),
        "tempo": lambda: aubio.tempo("default", 1024, hop, sr),
        "onset": lambda: aubio.onset("default", 1024, hop, sr),
        "notes": lambda: aubio.notes("default", 2048, hop, sr),
    }
    for name, make in makers.items():
        run(make, bs)
        times = []
        for _ in range(runs):
            t0 = time.perf_counter()
            run(make, bs)
            times.append(time.perf_counter() - t0)
        totals[name] += sorted(times)[len(times) // 2]
for name, seconds in totals.items():
    print(name, seconds)
)PY";

// Makes a word literal for the shell. Only a single quote ends a single-quoted string, so one
// inside the word closes it, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& word)
{
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// aubio's seconds per analysis over all files, or an empty map with `error`.
std::map<std::string, double> aubioSeconds(const std::vector<std::string>& paths, std::string& error)
{
    // With -c the script is one word of the command, so it finds the run count in sys.argv[1] and
    // the files from sys.argv[2] on.
    std::string command = "/usr/bin/python3 -c " + quoted(kAubioScript) + " " + std::to_string(kRuns);
    for (const std::string& p : paths)
        command += " " + quoted(p);
    // Python writes a traceback to its error output; joining the two streams brings it into `text`
    // and so into the error message.
    command += " 2>&1";
    std::map<std::string, double> seconds;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        error = "cannot start /usr/bin/python3";
        return seconds;
    }
    std::string text;
    std::array<char, 4096> chunk{};
    while (std::fgets(chunk.data(), int(chunk.size()), pipe) != nullptr)
        text += chunk.data();
    const int status = pclose(pipe);
    std::istringstream lines(text);
    std::string name;
    double value = 0.0;
    // Reading stops at the first pair that is not a word and a number, so a traceback leaves the
    // map short of its four entries.
    while (lines >> name >> value)
        seconds[name] = value;
    if (status != 0 || seconds.size() != 4) {
        error = "aubio through python3-aubio failed: " + text;
        // Partial results are dropped: the caller takes an empty map as the sign of failure and
        // otherwise looks up all four keys.
        seconds.clear();
    }
    return seconds;
}

// Answers seconds. The median keeps one disturbed run from shifting the figure as it would a mean:
// 1.0, 1.1 and 5.0 give 1.1.
double timedMedian(const std::function<void()>& analysis)
{
    analysis(); // warm-up
    std::array<double, kRuns> times{};
    for (double& t : times) {
        const auto t0 = std::chrono::steady_clock::now();
        analysis();
        t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

} // namespace

int runAnalysisBench(const std::vector<std::string>& paths, std::ostream& out)
{
    // Seconds summed over the files, in the order root, tempo, slicer, melodic.
    std::array<double, 4> ours{};
    double minutes = 0.0;
    for (const std::string& path : paths) {
        std::string error;
        const auto sample = ysampler::decodeSampleFile(path, &error);
        if (!sample)
            return failure("Cannot read " + path + ": " + error);
        // Mixed down outside the timed calls, so the slicer and melodic figures leave out the cost
        // of the mix.
        const std::vector<float> mono = ysampler::monoMix(*sample, 0, sample->frames());
        const auto n = int64_t(mono.size());
        const double rate = sample->rate;
        minutes += double(sample->frames()) / rate / 60.0;
        ours[0] += timedMedian([&] { (void)ysampler::detectRoot(*sample); });
        ours[1] += timedMedian([&] { (void)ysampler::detectBpm(*sample, path, 0.0); });
        ours[2] += timedMedian([&] { (void)slicer::detectSlices(mono.data(), n, int32_t(rate), {}); });
        ours[3] += timedMedian([&] { (void)ysampler::melodic::noteOnsetsScored(mono.data(), 0, n, rate, {}); });
    }
    // This also catches an empty list of files, so that below `minutes` can divide and
    // paths.front() exists.
    if (minutes <= 0.0)
        return failure("The files hold no audio.");

    // Notes chopping must stay linear in the region's length: the melodic
    // step on the first file and on eight copies of it back to back.
    double singleMs = 0.0, longMs = 0.0, longMinutes = 0.0;
    {
        std::string error;
        const auto sample = ysampler::decodeSampleFile(paths.front(), &error);
        const std::vector<float> mono = ysampler::monoMix(*sample, 0, sample->frames());
        std::vector<float> repeated;
        repeated.reserve(mono.size() * kRepeats);
        for (int i = 0; i < kRepeats; ++i)
            repeated.insert(repeated.end(), mono.begin(), mono.end());
        const double rate = sample->rate;
        const double minutes = double(mono.size()) / rate / 60.0;
        // Costs are compared per minute of audio, so linear work gives a ratio of 1. If half a
        // minute takes 10 ms (20 ms/min), eight copies should take 80 ms over 4 minutes, again 20.
        // Quadratic work would take 640 ms, or 160 ms/min, a ratio of 8.
        longMinutes = minutes * kRepeats;
        singleMs = 1000.0 / minutes * timedMedian([&] {
                       (void)ysampler::melodic::noteOnsetsScored(mono.data(), 0, int64_t(mono.size()), rate, {});
                   });
        longMs = 1000.0 / longMinutes * timedMedian([&] {
                     (void)ysampler::melodic::noteOnsetsScored(repeated.data(), 0, int64_t(repeated.size()), rate, {});
                 });
    }

    std::string error;
    // Started after our last timing and waited for, so the two sides do not compete for the
    // processor.
    const auto aubio = aubioSeconds(paths, error);
    char line[256];
    std::snprintf(line, sizeof line,
                  "Analyses of %zu file(s), %.2f minutes of audio, median of %d runs after a warm-up, in ms per "
                  "minute of audio;\naubio 0.4.9 through /usr/bin/python3 (python3-aubio) in a subprocess, hop 512, "
                  "file read before timing:\n",
                  paths.size(), minutes, kRuns);
    out << line;
    struct Row {
        const char* ours;
        const char* aubio;
    };
    const std::array<Row, 4> rows{{{"root (detectRoot)", "pitch (yin, 2048)"},
                                   {"tempo (detectBpm)", "tempo (default, 1024)"},
                                   {"slicer (detectSlices)", "onset (default, 1024)"},
                                   {"melodic (noteOnsetsScored)", "notes (default, 2048)"}}};
    // These must be the names the script prints, as at() throws on a missing key.
    const std::array<const char*, 4> keys{"pitch", "tempo", "onset", "notes"};
    for (size_t i = 0; i < rows.size(); ++i) {
        const double oursMs = ours[i] * 1000.0 / minutes;
        if (aubio.empty()) {
            std::snprintf(line, sizeof line, "  %-27s ours %9.2f ms/min  aubio %-22s -\n", rows[i].ours, oursMs,
                          rows[i].aubio);
        } else {
            const double aubioMs = aubio.at(keys[i]) * 1000.0 / minutes;
            std::snprintf(line, sizeof line, "  %-27s ours %9.2f ms/min  aubio %-22s %9.2f ms/min  ours / aubio %.2f\n",
                          rows[i].ours, oursMs, rows[i].aubio, aubioMs, oursMs / aubioMs);
        }
        out << line;
    }
    std::snprintf(line, sizeof line,
                  "  melodic, first file %d times over (%.2f min): %9.2f ms/min, %.2f x its cost alone (linear: "
                  "about 1)\n",
                  kRepeats, longMinutes, longMs, longMs / singleMs);
    out << line;
    if (aubio.empty())
        return failure(error);
    return kExitOk;
}

} // namespace ondrel::host
