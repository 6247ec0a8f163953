#include "Args.h"
#include "Commands.h"
#include "EditorShot.h"
#include "Level.h"
#include "Loaded.h"
#include "Renderer.h"
#include "Signals.h"
#include "StateFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

namespace ondrel::host {
namespace {

const char* const kShowcaseUsage = "showcase <bundle-dir> <out-dir> [--state Bundle=blob ...]";
constexpr double kRate = 48000.0;
constexpr double kSeconds = 4.0;
constexpr int kSettleMs = 600;
// Instruments whose content lives on disk load it on threads of their own
// once created; the notes wait for that.
constexpr int kContentLoadMs = 1500;

// A rising C major arpeggio, then the chord held: every voice path of an instrument sounds.
std::vector<testhost::NoteEvent> showcaseNotes()
{
    const auto at = [](double s) { return int64_t(s * kRate); };
    std::vector<testhost::NoteEvent> notes;
    const int arpeggio[] = {60, 64, 67, 72};
    for (int i = 0; i < 4; ++i)
        notes.push_back({arpeggio[i], 0.8f, at(0.4 * i), at(0.35)});
    for (int note : {48, 60, 64, 67})
        notes.push_back({note, 0.7f, at(1.8), at(1.6)});
    return notes;
}

// Two bars of a groove at 120 BPM on the General MIDI drum keys, for an
// instrument that labels those rows as drum pads: kick, snare, eighth hats,
// an open hat and a tom fill at the end.
std::vector<testhost::NoteEvent> grooveNotes()
{
    const auto at = [](double beats) { return int64_t(beats * 0.5 * kRate); };
    std::vector<testhost::NoteEvent> notes;
    for (int bar = 0; bar < 2; ++bar) {
        const double b = 4.0 * bar;
        for (double kick : {0.0, 1.5, 2.0})
            notes.push_back({36, 0.9f, at(b + kick), at(0.25)});
        for (double snare : {1.0, 3.0})
            notes.push_back({38, 0.85f, at(b + snare), at(0.25)});
        for (int eighth = 0; eighth < 8; ++eighth)
            if (bar == 0 || eighth < 6)
                notes.push_back({eighth == 7 ? 46 : 42, eighth % 2 ? 0.5f : 0.75f, at(b + 0.5 * eighth), at(0.25)});
    }
    const int fill[] = {48, 48, 45, 41};
    for (int i = 0; i < 4; ++i)
        notes.push_back({fill[i], 0.8f, at(7.0 + 0.25 * i), at(0.25)});
    notes.push_back({49, 0.9f, at(7.75), at(0.25)});
    return notes;
}

bool labelsDrumRows(const zdp::IOndrelPlugin& plugin)
{
    zdp::ZdpNoteInfo info{};
    return plugin.noteInfo(36, info) && plugin.noteInfo(38, info) && plugin.noteInfo(42, info);
}

// One bundle: restores its state when one is given (an instrument's samples),
// renders its WAV and, with an editor, its PNG; answers the report line's detail.
bool showOne(const std::filesystem::path& bundlePath, const std::filesystem::path& outDir,
             const std::map<std::string, std::string>& states, std::string& line)
{
    Loaded loaded;
    if (!loaded.load(bundlePath.string(), line))
        return false;
    const std::string name = bundlePath.stem().string();
    if (const auto state = states.find(name);
        state != states.end() && !testhost::StateFile::load(*loaded.plugin, state->second, line))
        return false;
    testhost::RenderOptions options;
    testhost::Audio input;
    if (loaded.isInstrument()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kContentLoadMs));
        input = testhost::Signals::silence(kSeconds, kRate);
        options.notes = labelsDrumRows(*loaded.plugin) ? grooveNotes() : showcaseNotes();
    } else {
        input = testhost::Signals::drums(kSeconds, kRate);
    }
    testhost::Audio output;
    if (!testhost::Renderer::render(*loaded.plugin, input, options, output, line))
        return false;
    if (!allFinite(output)) {
        line = "the rendered audio holds samples that are not finite";
        return false;
    }
    const std::filesystem::path wav = outDir / (name + ".wav");
    if (!testhost::AudioFile::write(wav.string(), output, testhost::SampleFormat::Pcm24, line))
        return false;
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.1f", peakDb(output));
    line = fieldText(loaded.descriptor.id, sizeof loaded.descriptor.id) +
           (loaded.isInstrument() ? " instrument, " : " effect, ") + wav.filename().string() + " (peak " + peak +
           " dBFS)";

    const std::filesystem::path png = outDir / (name + ".png");
    std::string error;
    switch (takeEditorShot(*loaded.plugin, input, png.string(), QSize(), kSettleMs, error)) {
    case ShotResult::Saved:
        line += ", " + png.filename().string();
        return true;
    case ShotResult::NoEditor:
        line += ", no editor";
        return true;
    case ShotResult::Failed:
        line += ", " + error;
        return false;
    }
    return false;
}

} // namespace

int showcaseCommand(const Words& words)
{
    Args args;
    std::string error;
    if (!args.parse(words, {"state"}, error))
        return usageError(error, kShowcaseUsage);
    std::map<std::string, std::string> states;
    for (const std::string& text : args.values("state")) {
        const auto eq = text.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
            return usageError("--state takes Bundle=blob.", kShowcaseUsage);
        states[text.substr(0, eq)] = text.substr(eq + 1);
    }
    if (args.positional().size() != 2)
        return usageError("showcase takes a bundle directory and an output directory.", kShowcaseUsage);
    namespace fs = std::filesystem;
    const fs::path bundleDir = args.positional()[0];
    const fs::path outDir = args.positional()[1];
    std::error_code ec;
    if (!fs::is_directory(bundleDir, ec))
        return failure(bundleDir.string() + " is not a directory.");
    fs::create_directories(outDir, ec);
    if (!fs::is_directory(outDir, ec))
        return failure("Cannot create " + outDir.string() + ".");

    std::vector<fs::path> bundles;
    for (const auto& entry : fs::directory_iterator(bundleDir, ec))
        if (entry.path().extension() == ".so")
            bundles.push_back(entry.path());
    std::sort(bundles.begin(), bundles.end());
    if (bundles.empty())
        return failure("No bundles (*.so) in " + bundleDir.string() + ".");

    int failed = 0;
    for (const fs::path& bundle : bundles) {
        std::string line;
        const bool ok = showOne(bundle, outDir, states, line);
        std::printf("%-28s %s%s\n", bundle.stem().string().c_str(), ok ? "" : "FAILED: ", line.c_str());
        std::fflush(stdout);
        failed += ok ? 0 : 1;
    }
    if (failed)
        return failure(std::to_string(failed) + " of " + std::to_string(bundles.size()) + " bundles failed.");
    return kExitOk;
}

} // namespace ondrel::host
