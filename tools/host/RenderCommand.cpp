#include "Args.h"
#include "Commands.h"
#include "Level.h"
#include "Loaded.h"
#include "RealTimePace.h"
#include "Renderer.h"
#include "Signals.h"
#include "StateFile.h"

#include <cmath>
#include <cstdio>

namespace ondrel::host {
namespace {

const char* const kRenderUsage =
    "render <bundle> [--in file.wav | --signal sine:440|noise|drums|voice|impulse|silence] [--seconds S] [--rate R] "
    "[--block N] [--state blob] [--set id=value[@seconds] ...] [--note note:velocity:startSec:lenSec ...] "
    "[--cc controller:value:startSec ...] [--bend semitones:startSec ...] [--sidechain file.wav] --out file.wav";

constexpr double kMaxSeconds = 3600.0;
constexpr int kMaxBlock = 1 << 16;

// "id=value" or "id=value@seconds".
bool parseSet(const std::string& text, double rate, testhost::ParamChange& out)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    const auto at = text.find('@', eq);
    const auto id = toInt(text.substr(0, eq));
    const auto value = toDouble(text.substr(eq + 1, at == std::string::npos ? std::string::npos : at - eq - 1));
    const auto when = at == std::string::npos ? std::optional<double>(0.0) : toDouble(text.substr(at + 1));
    if (!id || *id < 0 || *id > 0xffffffffLL || !value || !when || *when < 0.0 || *when > kMaxSeconds)
        return false;
    out = {uint32_t(*id), float(*value), int64_t(std::llround(*when * rate))};
    return true;
}

// "note:velocity:startSec:lenSec", velocity 0 .. 1.
bool parseNote(const std::string& text, double rate, testhost::NoteEvent& out)
{
    const auto parts = split(text, ':');
    if (parts.size() != 4)
        return false;
    const auto note = toInt(parts[0]);
    const auto velocity = toDouble(parts[1]);
    const auto start = toDouble(parts[2]);
    const auto length = toDouble(parts[3]);
    if (!note || *note < 0 || *note > 127 || !velocity || *velocity < 0.0 || *velocity > 1.0 || !start ||
        *start < 0.0 || *start > kMaxSeconds || !length || *length < 0.0 || *length > kMaxSeconds)
        return false;
    out = {int(*note), float(*velocity), int64_t(std::llround(*start * rate)), int64_t(std::llround(*length * rate))};
    return true;
}

// "controller:value:startSec", controller and value 0 .. 127.
bool parseControl(const std::string& text, double rate, testhost::ControlEvent& out)
{
    const auto parts = split(text, ':');
    if (parts.size() != 3)
        return false;
    const auto controller = toInt(parts[0]);
    const auto value = toInt(parts[1]);
    const auto start = toDouble(parts[2]);
    if (!controller || *controller < 0 || *controller > 127 || !value || *value < 0 || *value > 127 || !start ||
        *start < 0.0 || *start > kMaxSeconds)
        return false;
    out = {int(*controller), int(*value), int64_t(std::llround(*start * rate))};
    return true;
}

// "semitones:startSec", semitones -96 .. 96.
bool parseBend(const std::string& text, double rate, testhost::BendEvent& out)
{
    const auto parts = split(text, ':');
    if (parts.size() != 2)
        return false;
    const auto semitones = toDouble(parts[0]);
    const auto start = toDouble(parts[1]);
    if (!semitones || std::fabs(*semitones) > 96.0 || !start || *start < 0.0 || *start > kMaxSeconds)
        return false;
    out = {float(*semitones), int64_t(std::llround(*start * rate))};
    return true;
}

} // namespace

int renderCommand(const Words& words)
{
    Args args;
    std::string error;
    if (!args.parse(
            words,
            {"in", "signal", "seconds", "rate", "block", "state", "set", "note", "cc", "bend", "sidechain", "out"},
            error))
        return usageError(error, kRenderUsage);
    if (args.positional().size() != 1)
        return usageError("render takes one bundle.", kRenderUsage);
    if (!args.has("out"))
        return usageError("render needs --out.", kRenderUsage);
    if (args.has("in") && args.has("signal"))
        return usageError("Give --in or --signal, not both.", kRenderUsage);

    const auto rateArg = toDouble(args.value("rate", "48000"));
    const auto block = toInt(args.value("block", "512"));
    if (!rateArg || *rateArg < 8000.0 || *rateArg > 384000.0)
        return usageError("--rate must lie between 8000 and 384000.", kRenderUsage);
    if (!block || *block < 1 || *block > kMaxBlock)
        return usageError("--block must lie between 1 and 65536.", kRenderUsage);
    double seconds = 0.0; // 0: the input file's own length, or 4 s of a generated signal
    if (args.has("seconds")) {
        const auto given = toDouble(args.value("seconds"));
        if (!given || *given <= 0.0 || *given > kMaxSeconds)
            return usageError("--seconds must be above 0 and at most 3600.", kRenderUsage);
        seconds = *given;
    }

    Loaded loaded;
    if (!loaded.load(args.positional()[0], error))
        return failure(error);
    // Restored before anything else, as a host restores a project before playing it.
    if (args.has("state") && !testhost::StateFile::load(*loaded.plugin, args.value("state"), error))
        return failure(error);

    testhost::Audio input;
    if (args.has("in")) {
        if (!testhost::AudioFile::read(args.value("in"), input, error))
            return failure(error);
        if (args.has("rate") && *rateArg != input.sampleRate)
            return usageError("--rate differs from the rate of the --in file; the host does not resample.",
                              kRenderUsage);
        if (seconds > 0.0) {
            const int64_t frames = testhost::Signals::framesFor(seconds, input.sampleRate);
            for (auto& ch : input.channels)
                ch.resize(size_t(frames), 0.0f);
        }
    } else {
        const std::string signal = args.value("signal", loaded.isInstrument() ? "silence" : "drums");
        auto generated = testhost::Signals::byName(signal, seconds > 0.0 ? seconds : 4.0, *rateArg);
        if (!generated)
            return usageError("Unknown signal \"" + signal + "\".", kRenderUsage);
        input = std::move(*generated);
    }
    const double rate = input.sampleRate;

    testhost::RenderOptions options;
    options.blockSize = int(*block);
    for (const std::string& text : args.values("set")) {
        testhost::ParamChange change{};
        if (!parseSet(text, rate, change))
            return usageError("Cannot read --set " + text + ".", kRenderUsage);
        options.params.push_back(change);
    }
    for (const std::string& text : args.values("note")) {
        testhost::NoteEvent note{};
        if (!parseNote(text, rate, note))
            return usageError("Cannot read --note " + text + ".", kRenderUsage);
        options.notes.push_back(note);
    }
    for (const std::string& text : args.values("cc")) {
        testhost::ControlEvent control{};
        if (!parseControl(text, rate, control))
            return usageError("Cannot read --cc " + text + ".", kRenderUsage);
        options.controls.push_back(control);
    }
    for (const std::string& text : args.values("bend")) {
        testhost::BendEvent bend{};
        if (!parseBend(text, rate, bend))
            return usageError("Cannot read --bend " + text + ".", kRenderUsage);
        options.bends.push_back(bend);
    }
    testhost::Audio sidechain;
    if (args.has("sidechain")) {
        if (!testhost::AudioFile::read(args.value("sidechain"), sidechain, error))
            return failure(error);
        if (sidechain.sampleRate != rate)
            return failure("The sidechain's sample rate differs from the input's.");
        options.sidechain = &sidechain;
    }

    // An instrument restored from a state may stream the files it names from
    // disk as it plays (the SFZ engine does), and nothing in the ABI lets it
    // say so or ask for time: it renders at real-time pace, as a host's
    // real-time bounce. Without a state this host gives it no files to stream.
    RealTimePace paced(*loaded.plugin);
    const bool streams = loaded.isInstrument() && args.has("state");
    zdp::IOndrelPlugin& plugin = streams ? static_cast<zdp::IOndrelPlugin&>(paced) : *loaded.plugin;
    testhost::Audio output;
    if (!testhost::Renderer::render(plugin, input, options, output, error))
        return failure(error);
    const std::string outPath = args.value("out");
    if (!testhost::AudioFile::write(outPath, output, testhost::SampleFormat::Float32, error))
        return failure(error);
    if (!allFinite(output))
        return failure(outPath + " was written, but the plug-in produced samples that are not finite.");
    std::printf("%s: %.3f s at %g Hz, block %lld, peak %.1f dBFS\n", outPath.c_str(), double(output.frames()) / rate,
                rate, *block, peakDb(output));
    return kExitOk;
}

} // namespace ondrel::host
