// The pitch shifter on material with exact digital silence in it: words
// from espeak-ng (laid out by silent_gaps.py) and the test host's drums with zero gaps,
// through every factory preset and a grid of Formant with Keep Formants on
// and off, at 44.1, 48 and 96 kHz. Nothing may come out louder than the
// input's peak plus 6 dB: the formant stage once turned near-empty spectra
// into bursts 40-60 dB above it.
#include "PitchShifterDsp.h"
#include "PitchShifterPresets.h"
#include "ShiftMeasures.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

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
};

void PrintTo(const GapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SilentGaps : public testing::TestWithParam<GapCase> {};

TEST_P(SilentGaps, NoSettingOutrunsTheInputPeakBySixDecibels)
{
    const GapCase& c = GetParam();
    const std::vector<float> x = c.voice ? ondrel::shiftmeasure::spokenWords(c.voice, c.rate, "") : drumLoop(c.rate);
    ASSERT_GT(x.size(), size_t(c.rate / 2)) << "silent_gaps.py failed";
    const float in = peakOf(x);
    int rendered = 0;
    for (const Setting& s : settings()) {
        const bool formantStage = s.values[kFormant] != 0.0f || s.values[kKeepFormants] != 0.0f;
        if (s.preset && c.presets < (formantStage ? 1 : 2))
            continue;
        const float out = renderedPeak(x, c.rate, s);
        EXPECT_LE(out, 2.0f * in) << s.name << ": " << 20.0 * std::log10(out / in) << " dB above the input's peak";
        ++rendered;
    }
    EXPECT_GE(rendered, 8);
}

// One voice and the drums per rate, the presets at 48 kHz only, keep the
// run short. Formant +12 once lifted the drums' kick attack by 9-12 dB:
// each frame's power was bounded, its samples were not.
INSTANTIATE_TEST_SUITE_P(
    Material, SilentGaps,
    testing::Values(GapCase{"male_voice_44k", 44100, "en+m3", 0}, GapCase{"female_voice_48k", 48000, "en+f3", 2},
                    GapCase{"female_voice_96k", 96000, "en+f3", 0}, GapCase{"drums_44k", 44100, nullptr, 0},
                    GapCase{"drums_48k", 48000, nullptr, 1}, GapCase{"drums_96k", 96000, nullptr, 0}),
    [](const testing::TestParamInfo<GapCase>& info) { return info.param.name; });

} // namespace
} // namespace zdps::silencetest
