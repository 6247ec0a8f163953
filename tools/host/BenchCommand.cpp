/*
 * Reads the bench command line and either hands over to a bench of its own kind or times one
 * plug-in bundle beside its peers. In the second case it checks every argument, loads the plug-in,
 * applies state and then settings, and times it once per block size. The results are kept in
 * vectors with one entry per block size, which the comparison functions index in step with
 * `blocks`. With --check-peers those vectors stay empty, so code that reads them must first rule
 * that mode out or test their size. The plug-in's kind and id then choose the comparison.
 */
#include "AnalysisBench.h"
#include "App.h"
#include "Args.h"
#include "Bench.h"
#include "BenchClock.h"
#include "Commands.h"
#include "ConvolutionPeer.h"
#include "ConvolutionShapingBench.h"
#include "DspBench.h"
#include "EditorBench.h"
#include "InstrumentPeers.h"
#include "KeysChainBench.h"
#include "LibraryPeers.h"
#include "Loaded.h"
#include "Lv2Bench.h"
#include "SampleLoadBench.h"
#include "SfzLoadBench.h"
#include "SfzStreamBench.h"
#include "ShiftQuality.h"
#include "Signals.h"
#include "StateFile.h"
#include "StringsBench.h"
#include "WavetableBench.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <unistd.h>

namespace ondrel::host {
namespace {

const char* const kBenchUsage =
    "bench <bundle> [--signal drums|noise|...] [--block 64,512] [--rate 48000] [--seconds S] [--state blob] "
    "[--set id=value ...] [--hold note,note,...] [--strike-every S] [--note-length S] [--pattern drums] "
    "[--peer-sample file.wav] [--check-peers] | "
    "bench --dsp | bench --keys-chain | bench --analysis file.wav ... | bench --sample-load [--seconds S] | "
    "bench --editor | bench --wavetable | bench --convolution-shaping | bench <OndrelSoundFont.so> --sfz-load file.sfz "
    "[--evict DIR] [--seconds S] | "
    "bench <OndrelSoundFont.so> --sfz-stream [--format flac|wav|both] [--seconds S] [--small]";

// Formats a level with one decimal. A level that is not finite, such as the minus infinity of
// silence, becomes "-inf" whatever the C library would print.
std::string dbText(double db)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return std::isfinite(db) ? text : "-inf";
}

// The last figure shows whether the peer did any work: a difference of "-inf" means its output
// equals the input, and then its timing says little.
void printLevels(const Lv2Run& r)
{
    std::printf("      levels: input %s dBFS RMS, output %s dBFS RMS, output minus input %s dBFS RMS\n",
                dbText(r.inputRmsDb).c_str(), dbText(r.outputRmsDb).c_str(), dbText(r.differenceRmsDb).c_str());
}

// The pitch shifter beside Rubber Band R3 at the same shift, block by block,
// with both latencies: ours is fixed per rate, the library's start delay is
// what it reports at this shift; then both engines' quality on drums and a
// pure sine.
int compareWithRubberBand(zdp::IOndrelPlugin& plugin, const testhost::Audio& input, const std::vector<int>& blocks,
                          const std::vector<testhost::BenchResult>& ours, bool checkOnly)
{
    // Parameter 1 counts in hundredths of a semitone: 7 and 50 give 7.50. The sum is held within
    // 25 semitones either way before it goes to the peer.
    const double semitones = std::clamp(plugin.getParameter(0) + plugin.getParameter(1) * 0.01, -25.0, 25.0);
    std::printf("Library peer on the same programme, rate and block sizes%s:\n",
                checkOnly ? ", one untimed pass each" : ", median of 5 runs after a warm-up");
    std::printf("  full-featured peer Rubber Band R3 (librubberband), finer engine, real-time, stereo, %+.2f "
                "semitones:\n",
                semitones);
    for (size_t b = 0; b < blocks.size(); ++b) {
        std::string error;
        // A run count of 0 asks for the single untimed pass of --check-peers. A failure costs only
        // this block size its line; the loop goes on with the next.
        const auto r = rubberBandShift(input, blocks[b], semitones, checkOnly ? 0 : 5, error);
        if (!r) {
            std::printf("    block %5d: %s\n", blocks[b], error.c_str());
            continue;
        }
        // `ours` is empty in a check run, so ours[b] may be read only in the other branch.
        if (checkOnly)
            std::printf("    block %5d:\n", blocks[b]);
        else
            std::printf("    block %5d: peer %.1f ns per stereo frame, ours %.1f ns, ours / peer %.2f\n", blocks[b],
                        r->nsPerFrame, ours[b].nsPerFrame, ours[b].nsPerFrame / r->nsPerFrame);
        std::printf("      latency: ours %d samples (fixed), peer start delay %d samples; output %s dBFS RMS\n",
                    plugin.latencySamples(), r->latency, dbText(r->outputRmsDb).c_str());
    }
    // The quality figures do not depend on timing and are printed in a check run too. They use the
    // last block size given, or 512 if the list is empty.
    printShiftQuality(plugin, input.sampleRate, blocks.empty() ? 512 : blocks.back());
    return kExitOk;
}

// The beat-repeat effect's read head off the sample grid ("Half Time", time
// slot 3, switched at once) beside libsamplerate's fastest sinc converter
// making twice as many frames of the same programme, both per stereo output
// frame. The settings given stay as they were for the LV2 peers.
int compareReadHead(zdp::IOndrelPlugin& plugin, const testhost::Audio& input, const std::vector<int>& blocks,
                    bool checkOnly)
{
    // This comparison has no untimed form, so a check run ends here before the plug-in's
    // parameters are touched.
    if (checkOnly)
        return kExitOk;
    // These two values are not put back afterwards, so whatever needs the user's settings has to
    // run before this function.
    plugin.setParameter(0, 3.0f);
    plugin.setParameter(2, 0.0f);
    std::printf("Library peer on the same programme, rate and block sizes, median of 5 runs after a warm-up:\n");
    std::printf("  read-head peer libsamplerate SRC_SINC_FASTEST (libsamplerate0), stereo, ratio 2; ours on "
                "\"Half Time\" (time slot 3):\n");
    for (int block : blocks) {
        std::string error;
        const auto r = sampleRateConvert(input, block, 2.0, 5, error);
        if (!r) {
            std::printf("    block %5d: %s\n", block, error.c_str());
            continue;
        }
        // Ours is timed afresh because the caller's figures were taken with other settings and do
        // not describe this read head.
        const auto ours = testhost::Bench::run(plugin, input, block, 5);
        std::printf("    block %5d: peer %.1f ns per stereo output frame, ours %.1f ns, ours / peer %.2f\n", block,
                    r->nsPerFrame, ours.nsPerFrame, ours.nsPerFrame / r->nsPerFrame);
        std::printf("      output: ours %s dBFS RMS, peer %s dBFS RMS\n", dbText(ours.outputRmsDb).c_str(),
                    dbText(r->outputRmsDb).c_str());
    }
    return kExitOk;
}

// An instrument's cost per voice beside its peers', block by block, and its
// whole cost per output frame beside theirs (what counts for a monophonic
// instrument, whose one voice is the instrument).
// `players`, when given, counts the sampler players ours sounded in each
// block size's run: ours is then per sounding player.
int comparePerVoice(const std::string& id, const testhost::HeldNotes& held, const testhost::Audio& input,
                    const std::vector<int>& blocks, const std::vector<double>& oursPerVoice,
                    const std::vector<double>& oursPerFrame, const std::string& samplePath,
                    const std::vector<int>& players)
{
    // The size test also stops a --check-peers run, which leaves `oursPerVoice` empty. Past this
    // point both it and `oursPerFrame` have an entry for each block size and can be indexed by
    // `b`.
    if (held.notes.empty() || oursPerVoice.size() != blocks.size()) {
        std::printf("No comparison per voice: hold notes with --hold.\n");
        return kExitOk;
    }
    // Filled once for all peers; only the block size changes from run to run. Sharing it is what
    // gives the peers the same notes, rate and number of frames as ours.
    InstrumentPeerSpec spec;
    spec.notes = held.notes;
    spec.strikeEvery = held.strikeEvery;
    spec.noteLength = held.length;
    spec.rate = input.sampleRate;
    spec.frames = input.frames();
    spec.samplePath = samplePath;
    std::printf("Peers with the same notes, frames, rate and block sizes, median of 5 runs after a warm-up:\n");
    for (const InstrumentPeer& peer : instrumentPeersFor(id)) {
        std::printf("  %s:\n", peer.label.c_str());
        for (size_t b = 0; b < blocks.size(); ++b) {
            spec.blockSize = blocks[b];
            std::string error;
            const auto cost = peer.cost(spec, error);
            if (!cost) {
                std::printf("    block %5d: %s\n", blocks[b], error.c_str());
                continue;
            }
            // Ours per held note, per voice where the peer's voices are ours,
            // or per sounding player when they were counted.
            const bool perPlayer = b < players.size() && players[b] > 0;
            // Chooses the divisor for ours: the counted players if there are any, else the peer's
            // own voice count if its voices correspond to ours. Otherwise 0, which leaves the
            // figure per held note.
            const int voices = perPlayer ? players[b] : peer.sameVoices ? cost->voices : 0;
            // `oursPerVoice` is a cost per held note. Times the number of notes it is the whole
            // cost above idle, which is then spread over the chosen voices: 4 notes at 30 ns make
            // 120 ns, and over 12 players that is 10 ns each.
            const double ours =
                voices > 0 ? oursPerVoice[b] * double(held.notes.size()) / double(voices) : oursPerVoice[b];
            std::printf("    block %5d: idle %.1f ns, %d voices: %.2f ns per voice; ours %.2f%s, ours / %s %.2f "
                        "(its output %.1f dBFS RMS)\n",
                        blocks[b], cost->idleNsPerFrame, cost->voices, cost->nsPerVoice(), ours,
                        perPlayer         ? " per sounding player"
                        : peer.sameVoices ? " per voice (the same voices)"
                                          : "",
                        peer.name.c_str(), ours / cost->nsPerVoice(), cost->outputRmsDb);
            // The whole cost on both sides, idle work included, unlike the line above, where the
            // idle share of ours was taken off.
            std::printf("                 per output frame: peer %.1f ns, ours %.1f ns, ours / %s %.2f\n",
                        cost->heldNsPerFrame, oursPerFrame[b], peer.name.c_str(),
                        oursPerFrame[b] / cost->heldNsPerFrame);
        }
    }
    return kExitOk;
}

// A drum instrument's cost on a pattern beside its peers', block by block:
// the whole cost per stereo frame, since a pattern's voices come and go.
int comparePattern(const std::string& id, const testhost::HeldNotes& pattern, const testhost::Audio& input,
                   const std::vector<int>& blocks, const std::vector<testhost::BenchResult>& ours)
{
    // The notes stay empty here; the pattern and its length take their place.
    InstrumentPeerSpec spec;
    spec.pattern = pattern.pattern;
    spec.patternLength = pattern.patternLength;
    spec.rate = input.sampleRate;
    spec.frames = input.frames();
    std::printf("Peers with the same pattern, frames, rate and block sizes, median of 5 runs after a warm-up:\n");
    for (const InstrumentPeer& peer : instrumentPeersFor(id)) {
        std::printf("  %s:\n", peer.label.c_str());
        // Bounded by `ours` as well: after --check-peers it is empty, so only the peers' labels
        // are printed and no peer is run.
        for (size_t b = 0; b < blocks.size() && b < ours.size(); ++b) {
            spec.blockSize = blocks[b];
            std::string error;
            const auto cost = peer.cost(spec, error);
            if (!cost) {
                std::printf("    block %5d: %s\n", blocks[b], error.c_str());
                continue;
            }
            // The peer's idle cost is printed for information only. Neither side has it
            // subtracted, so the ratio compares whole cost with whole cost.
            std::printf("    block %5d: peer %.1f ns per stereo frame (idle %.1f), ours %.1f, ours / %s %.2f "
                        "(its output %.1f dBFS RMS)\n",
                        blocks[b], cost->heldNsPerFrame, cost->idleNsPerFrame, ours[b].nsPerFrame, peer.name.c_str(),
                        ours[b].nsPerFrame / cost->heldNsPerFrame, cost->outputRmsDb);
        }
    }
    return kExitOk;
}

constexpr const char* kConvolutionId = "ondrel.convolution";

// The convolution reverb plays the bench's 2 s response as its loaded file
// (Space 8), named by a state blob as a project would name it. Answers the
// file written, removed by the caller; empty when it could not be written.
std::string loadBenchResponse(zdp::IOndrelPlugin& plugin, const testhost::Audio& response, std::string& error)
{
    // The process id in the name keeps two benches running at the same time from overwriting each
    // other's response.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ondrel-bench-response-" + std::to_string(getpid()) + ".wav"))
            .string();
    if (!testhost::AudioFile::write(path, response, testhost::SampleFormat::Float32, error))
        return {};
    std::vector<unsigned char> blob;
    // Appends a value as four bytes, lowest first, whatever the byte order of the machine:
    // 0x41000000, the bits of 8.0f, goes out as 00 00 00 41.
    const auto put = [&blob](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            blob.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // The assignment replaces the whole vector, so the tag has to come before the first put(). The
    // fields after it carry no names: their order and width alone tell the reader what they are,
    // and none can be moved or left out.
    blob = {'Z', 'D', 'C', 'V'};
    put(1);
    put(1);
    put(1); // a path follows
    const float space = 8.0f;
    uint32_t bits;
    // Copies the float's bits unchanged. A conversion to uint32_t would store the integer 8
    // instead of the pattern for 8.0f.
    std::memcpy(&bits, &space, 4);
    put(0);
    put(bits);
    // The length goes ahead of the path, as the path's bytes follow without a terminating zero.
    put(uint32_t(path.size()));
    blob.insert(blob.end(), path.begin(), path.end());
    plugin.loadState(blob.data(), int(blob.size()));
    return path;
}

// zita-convolver and x42's zeroconvolv on the same response, programme and
// blocks; zeroconvolv reads the response file named by its state, as when a
// project is restored.
int compareConvolvers(const testhost::Audio& response, const std::string& responsePath, const testhost::Audio& input,
                      const std::vector<int>& blocks, const std::vector<testhost::BenchResult>& ours)
{
    std::printf("Library peer on the same 2 s stereo response, programme, rate and block sizes, median of 5 runs "
                "after a warm-up:\n  zita-convolver (non-uniform partitions, the smallest = the block, no added "
                "latency; its threads' CPU time counted):\n");
    for (size_t b = 0; b < blocks.size() && b < ours.size(); ++b) {
        std::string error;
        const auto cost = zitaCost(response, input, blocks[b], 5, error);
        if (!cost) {
            std::printf("    block %5d: %s\n", blocks[b], error.c_str());
            continue;
        }
        // The ratio uses the peer's CPU time. Its threads may work while the caller does not wait,
        // so the time waited for alone could make it look cheaper than it is.
        std::printf("    block %5d: peer %.1f ns CPU per stereo frame (%.1f ns waited for), ours %.1f ns, "
                    "ours / peer %.2f\n",
                    blocks[b], cost->cpuNsPerFrame, cost->wallNsPerFrame, ours[b].nsPerFrame,
                    ours[b].nsPerFrame / cost->cpuNsPerFrame);
    }
    Lv2Peer x42;
    x42.role = "full-featured";
    x42.label = "x42 zeroconvolv";
    x42.uri = "http://gareus.org/oss/lv2/zeroconvolv#CfgStereo";
    x42.controls = {{"buffered", 0.0f}};
    x42.setting = "the same response file through its state, unbuffered (no added latency)";
    // The peer reads the response from disk, so the caller must keep the file until this function
    // has returned.
    x42.statePaths = {{"http://gareus.org/oss/lv2/zeroconvolv#ir", responsePath}};
    std::printf("  x42 zeroconvolv (x42-plugins), %s; the process's CPU time counted, with its threads:\n",
                x42.setting.c_str());
    Lv2Host host;
    // A peer that is not installed is no failure of the bench: the comparison is left out and the
    // exit code stays good.
    if (!host.installed(x42.uri)) {
        std::printf("    not installed: no comparison.\n");
        return kExitOk;
    }
    for (size_t b = 0; b < blocks.size() && b < ours.size(); ++b) {
        std::string error;
        const auto r = host.run(x42, input, blocks[b], 5, error);
        if (!r) {
            std::printf("    block %5d: %s\n", blocks[b], error.c_str());
            continue;
        }
        std::printf("    block %5d: peer %.1f ns CPU per stereo frame (%.1f ns waited for), ours %.1f ns, "
                    "ours / peer %.2f\n",
                    blocks[b], r->cpuNsPerFrame, r->nsPerFrame, ours[b].nsPerFrame,
                    ours[b].nsPerFrame / r->cpuNsPerFrame);
        // The levels show whether the peer produced any sound, which it could not do without a
        // response.
        printLevels(*r);
    }
    return kExitOk;
}

// The meter beside libebur128 measuring the same five readings, block by block.
void compareWithEbur128(const testhost::Audio& input, const std::vector<int>& blocks,
                        const std::vector<testhost::BenchResult>& ours, bool checkOnly)
{
    std::printf("Library peer on the same programme, rate and block sizes%s:\n",
                checkOnly ? ", one untimed pass each" : ", median of 5 runs after a warm-up");
    std::printf("  full-featured peer libebur128 (the library), momentary, short-term, integrated (histogram mode), "
                "sample and true peak, read every 100 ms:\n");
    for (size_t b = 0; b < blocks.size(); ++b) {
        std::string error;
        // Filled by the call beside its timing. It is printed in both modes, so that a check run
        // too shows that the library measured the programme.
        double integrated = 0.0;
        const auto r = ebur128Meter(input, blocks[b], checkOnly ? 0 : 5, integrated, error);
        if (!r)
            std::printf("    block %5d: %s\n", blocks[b], error.c_str());
        else if (checkOnly)
            std::printf("    block %5d: integrated %s LUFS\n", blocks[b], dbText(integrated).c_str());
        else
            std::printf("    block %5d: peer %.1f ns per stereo frame, ours %.1f ns, ours / peer %.2f; integrated "
                        "%s LUFS\n",
                        blocks[b], r->nsPerFrame, ours[b].nsPerFrame, ours[b].nsPerFrame / r->nsPerFrame,
                        dbText(integrated).c_str());
    }
}

// Ours again with its editor open (offscreen, never shown, its timer never
// running), so that work only an editor shows runs too; empty for an effect
// without an editor.
std::vector<testhost::BenchResult> timeWithEditorOpen(zdp::IOndrelPlugin& plugin, const testhost::Audio& input,
                                                      const std::vector<int>& blocks)
{
    // Qt does not allow a widget to be built before the application object exists, so this has to
    // come before `parent`.
    testhost::App::ensure();
    QWidget parent;
    std::vector<testhost::BenchResult> open;
    // Returns before any timing, and the caller reads the empty vector as "no figures with an
    // editor".
    if (!plugin.createEditor(&parent))
        return open;
    // The same number of runs as with the editor closed, so the two figures can be set side by
    // side.
    for (int block : blocks)
        open.push_back(testhost::Bench::run(plugin, input, block, 5));
    // The plug-in is told while `parent` still exists; the widget is destroyed when the function
    // returns.
    plugin.editorClosed();
    return open;
}

} // namespace

// The modes are tried in a fixed order: those that need no bundle, then the two for the SoundFont
// player, then the general bench. Each mode returns from its own branch, so later code can take it
// that no earlier mode was asked for. A new mode without a bundle has to go before the test for
// exactly one positional.
int benchCommand(const Words& words)
{
    Args args;
    std::string error;
    // The first set lists options that take the next word as their value, the second bare
    // switches. It matters for the word counts below: --sfz-load swallows its file, while
    // --analysis is a switch and its files arrive as positionals.
    if (!args.parse(words,
                    {"block", "rate", "seconds", "signal", "state", "set", "hold", "strike-every", "note-length",
                     "pattern", "peer-sample", "sfz-load", "evict", "format"},
                    error,
                    {"dsp", "keys-chain", "check-peers", "analysis", "sample-load", "editor", "wavetable",
                     "convolution-shaping", "sfz-stream", "small"}))
        return usageError(error, kBenchUsage);
    if (args.has("dsp")) {
        // The DSP kit's blocks alone: no bundle, no block sizes to choose.
        if (!args.positional().empty() || args.has("block") || args.has("rate") || args.has("seconds") ||
            args.has("signal") || args.has("state") || args.has("set") || args.has("hold") ||
            args.has("strike-every") || args.has("note-length") || args.has("pattern") || args.has("check-peers") ||
            args.has("analysis"))
            return usageError("bench --dsp takes no bundle and no other option.", kBenchUsage);
        return dspbench::runDspBench(std::cout);
    }
    // Here and in the next three modes the switch must be the only word. Counting words refuses
    // every other option, and the switch given twice, without naming them one by one.
    if (args.has("keys-chain")) {
        // The keys instrument's effect chain beside its two peers: nothing to choose.
        if (!args.positional().empty() || words.size() != 1)
            return usageError("bench --keys-chain takes no bundle and no other option.", kBenchUsage);
        return runKeysChainBench(std::cout);
    }
    if (args.has("editor")) {
        // The sampler editor's waveform: no bundle, no other option.
        if (!args.positional().empty() || words.size() != 1)
            return usageError("bench --editor takes no bundle and no other option.", kBenchUsage);
        return runEditorBench(std::cout);
    }
    if (args.has("wavetable")) {
        // The synthesizer's user-table build and pitched analysis: nothing to choose.
        if (!args.positional().empty() || words.size() != 1)
            return usageError("bench --wavetable takes no bundle and no other option.", kBenchUsage);
        return runWavetableBench(std::cout);
    }
    if (args.has("convolution-shaping")) {
        // The convolution reverb's response shaping: nothing to choose.
        if (!args.positional().empty() || words.size() != 1)
            return usageError("bench --convolution-shaping takes no bundle and no other option.", kBenchUsage);
        return runConvolutionShapingBench(std::cout);
    }
    if (args.has("analysis")) {
        // The sampler's analyses on the files given, beside aubio's.
        if (args.positional().empty() || args.has("block") || args.has("rate") || args.has("seconds") ||
            args.has("signal") || args.has("state") || args.has("set") || args.has("hold") ||
            args.has("strike-every") || args.has("note-length") || args.has("pattern") || args.has("peer-sample") ||
            args.has("check-peers"))
            return usageError("bench --analysis takes audio files and no other option.", kBenchUsage);
        return runAnalysisBench(args.positional(), std::cout);
    }
    if (args.has("sample-load")) {
        // A generated stereo file loaded into the sampler, beside sox reading it.
        const auto seconds = toDouble(args.value("seconds", "60"));
        // One word for the switch, or three with --seconds and its value. Giving --seconds twice
        // makes five words and is refused.
        if (!args.positional().empty() || words.size() != (args.has("seconds") ? 3u : 1u))
            return usageError("bench --sample-load takes no bundle and no option but --seconds.", kBenchUsage);
        // Text that is not a number gives an empty optional, which has to be tested before the
        // value is read.
        if (!seconds || *seconds < 2.0 || *seconds > 900.0)
            return usageError("--seconds must lie between 2 and 900.", kBenchUsage);
        return runSampleLoadBench(*seconds, std::cout);
    }
    // From here on every mode works on a plug-in, so exactly one positional must be left, and
    // positional()[0] may be read below.
    if (args.positional().size() != 1)
        return usageError("bench takes one bundle.", kBenchUsage);
    if (args.has("sfz-load")) {
        // An SFZ library loaded into the SoundFont player, then a passage streamed from it.
        const auto seconds = toDouble(args.value("seconds", "20"));
        // Three words are always there: the bundle, --sfz-load and its file. Each further option
        // adds two, so with both --evict and --seconds there must be seven.
        const size_t options = 3 + (args.has("seconds") ? 2 : 0) + (args.has("evict") ? 2 : 0);
        if (words.size() != options)
            return usageError("bench --sfz-load takes the SoundFont player and no option but --evict and --seconds.",
                              kBenchUsage);
        if (!seconds || *seconds < 4.0 || *seconds > 600.0)
            return usageError("--seconds must lie between 4 and 600.", kBenchUsage);
        Loaded loaded;
        if (!loaded.load(args.positional()[0], error))
            return failure(error);
        // The id is known only after loading, so this usage error cannot be raised with the others
        // above.
        if (fieldText(loaded.descriptor.id, sizeof loaded.descriptor.id) != "ondrel.soundfont")
            return usageError("bench --sfz-load takes the SoundFont player.", kBenchUsage);
        return runSfzLoadBench(loaded, args.value("sfz-load"), args.value("evict", ""), *seconds, std::cout);
    }
    if (args.has("sfz-stream")) {
        // A library of long samples written for the run, streamed through the SoundFont player.
        const auto seconds = toDouble(args.value("seconds", "60"));
        const std::string format = args.value("format", "both");
        // The bundle and the switch make two words. --small adds one because it takes no value;
        // the other two options add two each.
        const size_t options =
            2 + (args.has("seconds") ? 2 : 0) + (args.has("format") ? 2 : 0) + (args.has("small") ? 1 : 0);
        if (words.size() != options)
            return usageError(
                "bench --sfz-stream takes the SoundFont player and no option but --format, --seconds and --small.",
                kBenchUsage);
        if (!seconds || *seconds < 1.0 || *seconds > 600.0)
            return usageError("--seconds must lie between 1 and 600.", kBenchUsage);
        if (format != "flac" && format != "wav" && format != "both")
            return usageError("--format takes flac, wav or both.", kBenchUsage);
        Loaded loaded;
        if (!loaded.load(args.positional()[0], error))
            return failure(error);
        if (fieldText(loaded.descriptor.id, sizeof loaded.descriptor.id) != "ondrel.soundfont")
            return usageError("bench --sfz-stream takes the SoundFont player.", kBenchUsage);
        // With "both" the FLAC run comes first, then WAV; a single format gives a list of one.
        const std::vector<std::string> formats =
            format == "both" ? std::vector<std::string>{"flac", "wav"} : std::vector<std::string>{format};
        return runSfzStreamBench(loaded, formats, *seconds, args.has("small"), std::cout);
    }
    // The mode that uses this option has already returned, so its presence here is a mistake.
    // Refusing it keeps the user from believing that it had an effect.
    if (args.has("evict"))
        return usageError("--evict goes with --sfz-load.", kBenchUsage);
    if (args.has("format") || args.has("small"))
        return usageError("--format and --small go with --sfz-stream.", kBenchUsage);
    std::vector<int> blocks;
    for (const std::string& text : split(args.value("block", "64,512"), ',')) {
        // An empty piece, as in "64,,512", gives no number and is refused with the rest. The range
        // check also makes the later narrowing to int lossless.
        const auto b = toInt(text);
        if (!b || *b < 1 || *b > 65536)
            return usageError("--block takes block sizes 1 .. 65536 separated by commas.", kBenchUsage);
        blocks.push_back(int(*b));
    }
    const auto rate = toDouble(args.value("rate", "48000"));
    const auto seconds = toDouble(args.value("seconds", "10"));
    if (!rate || *rate < 8000.0 || *rate > 384000.0)
        return usageError("--rate must lie between 8000 and 384000.", kBenchUsage);
    if (!seconds || *seconds < 0.1 || *seconds > 600.0)
        return usageError("--seconds must lie between 0.1 and 600.", kBenchUsage);

    const std::string signal = args.value("signal", "drums");
    // Generated once: ours and the peers are all given this same programme, without which their
    // times and levels could not be compared.
    const auto input = testhost::Signals::byName(signal, *seconds, *rate);
    if (!input)
        return usageError("--signal takes a name the render command knows, such as drums or noise.", kBenchUsage);

    // Our settings, so that ours works on the programme as its peers do.
    std::vector<std::pair<uint32_t, float>> settings;
    for (const std::string& text : args.values("set")) {
        const auto eq = text.find('=');
        // Without an equals sign `eq` is npos and substr() takes the whole text, but `value` stays
        // empty, so "5" is refused although its number can be read.
        const auto id = toInt(text.substr(0, eq));
        const auto value = eq == std::string::npos ? std::nullopt : toDouble(text.substr(eq + 1));
        // The upper limit is the largest value a uint32_t holds, so the cast below cannot wrap
        // round to another parameter.
        if (!id || *id < 0 || *id > 0xffffffffLL || !value)
            return usageError("Cannot read --set " + text + "; it takes id=value.", kBenchUsage);
        settings.emplace_back(uint32_t(*id), float(*value));
    }

    // Notes held (or re-struck every --strike-every seconds) through every
    // timed pass; an instrument's cost per voice is its cost with them less
    // its idle cost, divided by their number.
    testhost::HeldNotes held;
    if (args.has("hold")) {
        for (const std::string& text : split(args.value("hold"), ',')) {
            const auto note = toInt(text);
            if (!note || *note < 0 || *note > 127)
                return usageError("--hold takes notes 0 .. 127 separated by commas.", kBenchUsage);
            held.notes.push_back(int(*note));
        }
    }
    if (args.has("strike-every")) {
        const auto every = toDouble(args.value("strike-every"));
        if (!args.has("hold") || !every || *every < 0.01 || *every > 600.0)
            return usageError("--strike-every takes seconds between 0.01 and 600 and notes with --hold.", kBenchUsage);
        // Counted in frames from here on: 0.5 s at 48000 Hz gives 24000. Left at zero it means
        // that no interval was given, which is how the --note-length check reads it.
        held.strikeEvery = std::max(1LL, std::llround(*every * *rate));
    }
    if (args.has("note-length")) {
        const auto length = toDouble(args.value("note-length"));
        // Compared after rounding to frames, as a length that rounds to the full interval would
        // leave no gap before the next strike. At 48000 Hz and 0.5 s the longest length allowed is
        // 23999 frames. Without --strike-every the interval is zero and the option is refused.
        if (!held.strikeEvery || !length || *length <= 0.0 || std::llround(*length * *rate) >= held.strikeEvery)
            return usageError("--note-length takes seconds above 0 and below --strike-every.", kBenchUsage);
        held.length = std::llround(*length * *rate);
    }

    if (args.has("pattern")) {
        if (args.value("pattern") != "drums" || args.has("hold"))
            return usageError("--pattern takes drums and no --hold.", kBenchUsage);
        // This replaces the whole structure. No notes can be lost by it: --hold was refused just
        // above, and --strike-every and --note-length cannot get this far without it.
        held = testhost::drumPattern(*rate);
    }
    // Loaded only after the arguments have been checked, so a mistyped option is reported without
    // starting the plug-in.
    Loaded loaded;
    if (!loaded.load(args.positional()[0], error))
        return failure(error);
    const std::string id = fieldText(loaded.descriptor.id, sizeof loaded.descriptor.id);
    // The strings are timed on an instance linked into this host (StringsBench.h).
    const testhost::PluginPtr strings = id == kStringsId ? makeStrings(loaded.host) : nullptr;
    // The instance that is timed. For the strings it is not the loaded one, which is released in
    // the next step, so code that can run for the strings must use `timed` and not loaded.plugin.
    zdp::IOndrelPlugin& timed = strings ? *strings : *loaded.plugin;
    if (strings)
        loaded.plugin.reset(); // its loader would run beside the timing
    // State goes in before the --set values, so that a setting given on the command line overrides
    // what the state holds.
    if (args.has("state") && !testhost::StateFile::load(timed, args.value("state"), error))
        return failure(error);
    // A state given by the user chooses the response itself. Then no response file is written, and
    // the convolver goes on to the LV2 peers like other effects.
    const bool convolver = id == kConvolutionId && !args.has("state");
    const testhost::Audio response = convolver ? benchResponse(*rate) : testhost::Audio{};
    std::string responsePath;
    // Loading the response also sets Space, so this too has to come before the --set values. An
    // empty path means that the file could not be written.
    if (convolver && (responsePath = loadBenchResponse(*loaded.plugin, response, error)).empty())
        return failure(error);
    for (const auto& [param, value] : settings)
        timed.setParameter(param, value);
    const bool checkOnly = args.has("check-peers");
    std::vector<testhost::BenchResult> ours;
    std::vector<double> oursPerVoice;
    std::vector<double> oursPerFrame;
    std::vector<int> players;
    // Has to succeed before the first timed run. A check run times nothing of ours and does not
    // wait.
    if (strings && !checkOnly && !waitForStrings(timed, *rate, error))
        return failure(error);
    if (!checkOnly) {
        std::printf("%s: %g s of the %s programme at %g Hz, %s, median of 5 runs after a warm-up\n", id.c_str(),
                    *seconds, signal.c_str(), *rate, settings.empty() ? "default settings" : "settings as given");
        // Done before the first run, so that all of ours and the peers run later share one core.
        // If it fails the bench goes on and the line is left out.
        if (const int core = keepOnThisCore(); core >= 0)
            std::printf("  ours and the peers timed on core %d\n", core);
        if (convolver)
            std::printf("  playing the bench's 2 s stereo response as its loaded file (Space 8)\n");
        for (int block : blocks) {
            // One entry per block size, in the order of `blocks`; the comparisons rely on this
            // order.
            ours.push_back(testhost::Bench::run(timed, *input, block, 5, held));
            oursPerFrame.push_back(ours.back().nsPerFrame);
            std::printf("  block %5d: real-time factor %.6f (processing time / audio time), %.1f ns per stereo frame\n",
                        block, ours.back().realTimeFactor, ours.back().nsPerFrame);
            if (!held.pattern.empty())
                std::printf("               the drum pattern (output %s dBFS RMS)\n",
                            dbText(ours.back().outputRmsDb).c_str());
            // Counted before the idle run further down, which is made without the held notes and
            // would leave other players sounding.
            if (strings && !held.notes.empty()) {
                // Still held: the run ends with the notes sounding.
                players.push_back(stringsPlayers(timed));
                std::printf("               %d sampler players sounding (the plug-in class in this host, its pack "
                            "loaded)\n",
                            players.back());
            }
            if (!held.notes.empty()) {
                // The same programme and block size without notes, which gives the cost that the
                // instrument has anyway.
                const auto idle = testhost::Bench::run(timed, *input, block);
                // Taking off the idle cost leaves what the notes add: 900 ns held and 300 ns idle
                // with 6 notes make 100 ns per voice.
                oursPerVoice.push_back((ours.back().nsPerFrame - idle.nsPerFrame) / double(held.notes.size()));
                std::printf("               idle %.1f ns, %zu held notes: %.2f ns per voice per stereo frame "
                            "(output %s dBFS RMS)\n",
                            idle.nsPerFrame, held.notes.size(), oursPerVoice.back(),
                            dbText(ours.back().outputRmsDb).c_str());
            }
        }
    }
    // Stays empty in a check run, for instruments, and for the two effects whose own comparisons
    // take no figures with an editor.
    std::vector<testhost::BenchResult> oursOpen;
    if (!checkOnly && loaded.descriptor.kind == zdp::kKindEffect && !convolver && id != "ondrel.pitchshifter") {
        // Runs after the timings with the editor closed, so that those cannot be affected by an
        // editor having been opened.
        oursOpen = timeWithEditorOpen(timed, *input, blocks);
        for (const testhost::BenchResult& r : oursOpen)
            std::printf("  block %5d with its editor open: %.1f ns per stereo frame\n", r.blockSize, r.nsPerFrame);
    }
    if (convolver) {
        // The comparison comes before the removal because one of the peers reads the response from
        // that file.
        const int status = checkOnly ? kExitOk : compareConvolvers(response, responsePath, *input, blocks, ours);
        // For the convolver no return lies between the writing of the file and this line, so it is
        // removed in a check run too. An early return added in between would leave it behind.
        std::filesystem::remove(responsePath);
        // A timed run ends with the convolver comparison. A check run goes on to the LV2 peers
        // below.
        if (!checkOnly)
            return status;
    }
    // Instruments leave through one of these two returns. The pattern is tested first because it
    // holds no notes to divide by and can only be compared as a whole.
    if (loaded.descriptor.kind != zdp::kKindEffect && !held.pattern.empty())
        return comparePattern(id, held, *input, blocks, ours);
    if (loaded.descriptor.kind != zdp::kKindEffect)
        return comparePerVoice(id, held, *input, blocks, oursPerVoice, oursPerFrame, args.value("peer-sample"),
                               players);
    // The pitch shifter has its library peer alone and returns here, while the meter goes on to
    // the LV2 peers after its library comparison.
    if (id == "ondrel.pitchshifter")
        return compareWithRubberBand(*loaded.plugin, *input, blocks, ours, checkOnly);
    if (id == "ondrel.meter")
        compareWithEbur128(*input, blocks, ours, checkOnly);
    const std::vector<Lv2Peer> peers = lv2PeersFor(id);
    if (peers.empty()) {
        std::printf("No comparison: Debian packages no LV2 peer of %s.\n", id.c_str());
        return kExitOk;
    }
    // The peers get the same programme, rate and block sizes and are timed
    // the same way; --check-peers runs each once and times nothing.
    std::printf("LV2 peers on the same programme, rate and block sizes%s:\n",
                checkOnly ? ", one untimed pass each" : ", median of 5 runs after a warm-up");
    // One host serves all peers and block sizes.
    Lv2Host host;
    for (const Lv2Peer& peer : peers) {
        std::printf("  %s peer %s (%s), %s:\n", peer.role.c_str(), peer.label.c_str(), peer.uri.c_str(),
                    peer.setting.c_str());
        // Only this peer is passed over; the others are still compared.
        if (!host.installed(peer.uri)) {
            std::printf("    not installed: no comparison.\n");
            continue;
        }
        for (size_t b = 0; b < blocks.size(); ++b) {
            // As with the library peers, 0 runs stands for one untimed pass.
            const auto r = host.run(peer, *input, blocks[b], checkOnly ? 0 : 5, error);
            if (!r) {
                std::printf("    block %5d: %s\n", blocks[b], error.c_str());
                // All peers and block sizes share `error`, so it is emptied once printed and
                // cannot turn up again under a later run.
                error.clear();
                continue;
            }
            if (checkOnly) {
                std::printf("    block %5d:\n", blocks[b]);
            } else {
                // Reached only in a timed run, where `ours` has an entry for each block size.
                std::printf("    block %5d: peer %.1f ns per stereo frame, ours %.1f ns, ours / peer %.2f\n", blocks[b],
                            r->nsPerFrame, ours[b].nsPerFrame, ours[b].nsPerFrame / r->nsPerFrame);
                // The figures with an editor are either absent or complete and in the order of
                // `blocks`, so this one test covers an effect without an editor as well.
                if (b < oursOpen.size())
                    std::printf("      editor open: ours %.1f ns, %.2f x the peer\n", oursOpen[b].nsPerFrame,
                                oursOpen[b].nsPerFrame / r->nsPerFrame);
            }
            printLevels(*r);
        }
    }
    // Kept for last because it changes two parameters of the plug-in; before the LV2 peers it
    // would spoil nothing already timed, but the user's settings would be gone.
    if (id == "ondrel.shuffle")
        return compareReadHead(*loaded.plugin, *input, blocks, checkOnly);
    // Peers that were absent or failed do not change the exit code; it tells whether ours could be
    // set up and timed.
    return kExitOk;
}

} // namespace ondrel::host
