#include "InstrumentPeers.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace ondrel::host {
namespace {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// General MIDI "Church Organ": looped samples that sustain while held.
constexpr int kProgram = 19;

double medianSeconds(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    return times[times.size() / 2];
}

double powerDb(double meanSquare)
{
    return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -INFINITY;
}

struct Fluid {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    ~Fluid()
    {
        if (synth)
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
};

// One configuration timed: optionally the notes held, `runs` passes after one untimed pass.
std::optional<double> fluidPass(const InstrumentPeerSpec& spec, bool held, int& voices, double& rmsDb,
                                std::string& error)
{
    Fluid f;
    fluid_settings_setnum(f.settings, "synth.sample-rate", spec.rate);
    fluid_settings_setint(f.settings, "synth.polyphony", 256);
    fluid_settings_setint(f.settings, "synth.reverb.active", 0);
    fluid_settings_setint(f.settings, "synth.chorus.active", 0);
    fluid_settings_setint(f.settings, "synth.cpu-cores", 1);
    f.synth = new_fluid_synth(f.settings);
    if (!f.synth || fluid_synth_sfload(f.synth, kSoundFont, 1) == FLUID_FAILED) {
        error = std::string("FluidSynth cannot load ") + kSoundFont + ".";
        return std::nullopt;
    }
    fluid_synth_program_change(f.synth, 0, kProgram);
    std::vector<float> left(size_t(spec.blockSize)), right(size_t(spec.blockSize));
    if (held)
        for (int note : spec.notes)
            fluid_synth_noteon(f.synth, 0, note, 102);
    double sum = 0.0;
    const auto pass = [&](bool levels) {
        const auto start = std::chrono::steady_clock::now();
        for (long long pos = 0; pos < spec.frames; pos += spec.blockSize) {
            const int n = int(std::min<long long>(spec.blockSize, spec.frames - pos));
            fluid_synth_write_float(f.synth, n, left.data(), 0, 1, right.data(), 0, 1);
            if (levels)
                for (int i = 0; i < n; ++i)
                    sum += double(left[size_t(i)]) * left[size_t(i)] + double(right[size_t(i)]) * right[size_t(i)];
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    pass(true);
    voices = fluid_synth_get_active_voice_count(f.synth);
    rmsDb = powerDb(sum / (2.0 * double(spec.frames)));
    std::vector<double> times;
    for (int i = 0; i < std::max(1, spec.runs); ++i)
        times.push_back(pass(false));
    return medianSeconds(times) * 1e9 / double(spec.frames);
}

} // namespace

std::string fluidSynthLabel()
{
    return std::string("FluidSynth ") + fluid_version_str() + ", TimGM6mb program " + std::to_string(kProgram) +
           " (Church Organ, looped), reverb and chorus off";
}

std::optional<VoiceCost> fluidSynthCost(const InstrumentPeerSpec& spec, std::string& error)
{
    VoiceCost cost;
    int idleVoices = 0;
    double idleDb = 0.0;
    const auto idle = fluidPass(spec, false, idleVoices, idleDb, error);
    const auto held = idle ? fluidPass(spec, true, cost.voices, cost.outputRmsDb, error) : std::nullopt;
    if (!held)
        return std::nullopt;
    cost.idleNsPerFrame = *idle;
    cost.heldNsPerFrame = *held;
    return cost;
}

} // namespace ondrel::host
