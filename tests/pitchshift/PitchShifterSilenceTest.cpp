// The pitch shifter on material with exact digital silence in it: speech
// from espeak-ng (made by silent_gaps.py) and the test host's drums with zero gaps,
// through every factory preset and a grid of Formant with Keep Formants on
// and off, at 44.1, 48 and 96 kHz. Nothing may come out louder than the
// input's peak plus 6 dB: the formant stage once turned near-empty spectra
// into bursts 40-60 dB above it.
#include "PitchShifterDsp.h"
#include "PitchShifterPresets.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace zdps::silencetest {
namespace {

struct Setting {
    std::string name;
    bool preset;
    float values[kParamCount];
};

// Every factory preset, then Formant across its range with Keep Formants
// off, and on with a shift down (Keep is heard only with a shift).
std::vector<Setting> settings()
{
    std::vector<Setting> all;
    for (const auto& p : presetTable()) {
        Setting s{p.name, true, {}};
        std::copy(std::begin(p.values), std::end(p.values), s.values);
        all.push_back(s);
    }
    for (const float keep : {0.0f, 1.0f})
        for (const float formant : {-12.0f, -5.0f, 2.0f, 5.0f, 12.0f})
            all.push_back({"Formant " + std::to_string(int(formant)) + (keep > 0 ? " kept at -3" : ""),
                           false,
                           {-3.0f * keep, 0.0f, formant, keep, 100.0f, 0.0f}});
    return all;
}

// The test host's drum programme (kick, snare and hats) gated to its first
// 90 ms after each eighth at 120 BPM, under a raised-cosine tail that ends
// at exact zero, with exact zeros between and for 0.1 s before.
std::vector<float> drumLoop(double rate)
{
    const std::vector<float> drums = ondrel::testhost::Signals::drums(1.0, rate).channels[0];
    const auto hit = size_t(0.09 * rate);
    const auto step = size_t(0.25 * rate);
    const auto lead = size_t(0.1 * rate);
    std::vector<float> x(lead + drums.size(), 0.0f);
    for (size_t i = 0; i < drums.size(); ++i)
        if (const size_t in = i % step; in < hit)
            x[lead + i] = float(drums[i] * (0.5 + 0.5 * std::cos(std::numbers::pi * double(in) / double(hit))));
    return x;
}

// Speech in `voice` at `rate` with exact-zero gaps, from silent_gaps.py;
// empty when espeak-ng or the script fails.
std::vector<float> speech(const char* voice, int rate)
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    if (source == nullptr)
        return {};
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("ondrel-gaps-" + std::to_string(::getpid()) + "-" + voice + ".f32");
    const std::string command = std::string("/usr/bin/python3 '") + source + "/tests/pitchshift/silent_gaps.py' '" +
                                voice + "' " + std::to_string(rate) + " '" + out.string() + "'";
    std::vector<float> x;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(out, std::ios::binary);
        for (float v; in.read(reinterpret_cast<char*>(&v), sizeof v);)
            x.push_back(v);
    }
    std::filesystem::remove(out);
    return x;
}

float peakOf(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// The loudest output sample for `x` under `s`, rendered in 512-sample blocks.
float renderedPeak(const std::vector<float>& x, int rate, const Setting& s)
{
    PitchShifterDsp dsp;
    dsp.prepare(rate, 512);
    for (uint32_t id = 0; id < kParamCount; ++id)
        dsp.setParameter(id, s.values[id]);
    std::vector<float> left(512), right(512);
    float peak = 0.0f;
    for (size_t at = 0; at < x.size(); at += 512) {
        const int n = int(std::min<size_t>(512, x.size() - at));
        dsp.process(x.data() + at, x.data() + at, left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
            peak = std::max({peak, std::fabs(left[size_t(i)]), std::fabs(right[size_t(i)])});
    }
    return peak;
}

struct GapCase {
    const char* name;
    int rate;
    const char* voice; // espeak-ng's, or nullptr for the drums
    int presets;       // 0: none, 1: those using the formant stage, 2: all
    float mostFormant; // the grid's settings up to this Formant
};

void PrintTo(const GapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SilentGaps : public testing::TestWithParam<GapCase> {};

TEST_P(SilentGaps, NoSettingOutrunsTheInputPeakBySixDecibels)
{
    const GapCase& c = GetParam();
    const std::vector<float> x = c.voice ? speech(c.voice, c.rate) : drumLoop(c.rate);
    ASSERT_GT(x.size(), size_t(c.rate / 2)) << "silent_gaps.py failed";
    const float in = peakOf(x);
    int rendered = 0;
    for (const Setting& s : settings()) {
        const bool formantStage = s.values[kFormant] != 0.0f || s.values[kKeepFormants] != 0.0f;
        if ((s.preset && c.presets < (formantStage ? 1 : 2)) || s.values[kFormant] > c.mostFormant)
            continue;
        const float out = renderedPeak(x, c.rate, s);
        EXPECT_LE(out, 2.0f * in) << s.name << ": " << 20.0 * std::log10(out / in) << " dB above the input's peak";
        ++rendered;
    }
    EXPECT_GE(rendered, 8);
}

// One voice per rate and the presets at 48 kHz keep the run short. Formant
// +12 lifts the drums' kick attack by 9-12 dB with or without gaps: that is
// the move itself on a bare low tone, so the drums stop at +5.
INSTANTIATE_TEST_SUITE_P(Material, SilentGaps,
                         testing::Values(GapCase{"male_voice_44k", 44100, "en+m3", 0, 12.0f},
                                         GapCase{"female_voice_48k", 48000, "en+f3", 2, 12.0f},
                                         GapCase{"female_voice_96k", 96000, "en+f3", 0, 12.0f},
                                         GapCase{"drums_48k", 48000, nullptr, 1, 5.0f}),
                         [](const testing::TestParamInfo<GapCase>& info) { return info.param.name; });

} // namespace
} // namespace zdps::silencetest
