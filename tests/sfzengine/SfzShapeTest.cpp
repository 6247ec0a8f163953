// A voice's shape on its own: the envelope, filter and LFO opcodes as read,
// the envelopes' stages, the filter types' responses against scipy designs,
// the cutoff's key and velocity tracking and the LFOs' delay, fade and depth.
#include "SfzShapeRunner.h"
#include "ref_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ondrel::sfzengine;

constexpr double kRate = 48000.0;
constexpr int kChunk = 32;

SfzVoiceShape shapeOf(const std::vector<std::pair<std::string, std::string>>& opcodes)
{
    SfzVoiceShape shape;
    for (const auto& [name, value] : opcodes) {
        std::string problem;
        EXPECT_EQ(parseShapeOpcode(shape, name, value, problem), ShapeOpcode::Read) << name << ": " << problem;
    }
    return shape;
}

std::vector<float> controllersAt(int cc, float value)
{
    std::vector<float> c(128, 0.0f);
    c[size_t(cc)] = value;
    return c;
}

TEST(SfzShape, PlainOpcodesReadInTheirUnitsAndRanges)
{
    struct Case {
        const char* name;
        const char* value;
        int param;
        float expected;
    };
    const Case cases[] = {
        {"ampeg_start", "25", egParam(ShapeEg::Amp, EgField::Start), 25.0f},
        {"ampeg_start", "150", egParam(ShapeEg::Amp, EgField::Start), 100.0f},
        {"pitcheg_start", "50", egParam(ShapeEg::Pitch, EgField::Start), 50.0f},
        {"fileg_delay", "200", egParam(ShapeEg::Fil, EgField::Delay), 100.0f},
        {"ampeg_vel2attack", "-0.5", egVel2Param(ShapeEg::Amp, EgField::Attack), -0.5f},
        {"ampeg_vel2delay", "2", egVel2Param(ShapeEg::Amp, EgField::Delay), 2.0f},
        {"ampeg_vel2hold", "300", egVel2Param(ShapeEg::Amp, EgField::Hold), 100.0f},
        {"ampeg_vel2decay", "1.5", egVel2Param(ShapeEg::Amp, EgField::Decay), 1.5f},
        {"ampeg_vel2sustain", "-150", egVel2Param(ShapeEg::Amp, EgField::Sustain), -100.0f},
        {"ampeg_vel2release", "0.25", egVel2Param(ShapeEg::Amp, EgField::Release), 0.25f},
        {"fileg_vel2depth", "2400", egVel2Param(ShapeEg::Fil, EgField::Depth), 2400.0f},
        {"pitcheg_vel2depth", "-20000", egVel2Param(ShapeEg::Pitch, EgField::Depth), -12000.0f},
        {"fileg_vel2attack", "-0.4", egVel2Param(ShapeEg::Fil, EgField::Attack), -0.4f},
        {"fil_keytrack", "100", kFilKeytrack, 100.0f},
        {"fil_keytrack", "2000", kFilKeytrack, 1200.0f},
        {"fil_veltrack", "-12000", kFilVeltrack, -9600.0f},
        {"resonance", "-3", kResonance, 0.0f},
        {"amplfo_fade", "0.5", lfoParam(ShapeLfo::Amp, LfoField::Fade), 0.5f},
        {"pitchlfo_fade", "1", lfoParam(ShapeLfo::Pitch, LfoField::Fade), 1.0f},
        {"fillfo_delay", "0.25", lfoParam(ShapeLfo::Fil, LfoField::Delay), 0.25f},
        {"amplfo_depth", "-20", lfoParam(ShapeLfo::Amp, LfoField::Depth), -10.0f},
        {"amplfo_freq", "30", lfoParam(ShapeLfo::Amp, LfoField::Freq), 20.0f},
        {"fillfo_depth", "+600", lfoParam(ShapeLfo::Fil, LfoField::Depth), 600.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const SfzVoiceShape shape = shapeOf({{c.name, c.value}});
        EXPECT_FLOAT_EQ(shape.at(c.param), c.expected);
    }
    // Documented defaults: amplitude sustain full, release 1 ms; the others 0.
    const SfzVoiceShape plain;
    EXPECT_EQ(plain.at(egParam(ShapeEg::Amp, EgField::Sustain)), 100.0f);
    EXPECT_EQ(plain.at(egParam(ShapeEg::Amp, EgField::Release)), 0.001f);
    EXPECT_EQ(plain.at(egParam(ShapeEg::Fil, EgField::Sustain)), 0.0f);
    EXPECT_EQ(plain.at(egParam(ShapeEg::Amp, EgField::Start)), 0.0f);
    EXPECT_EQ(plain.filKeycenter, 60);
    EXPECT_EQ(plain.filterType, FilterType::Lpf2p);
    EXPECT_FALSE(plain.filter);
}

TEST(SfzShape, FilterTypesAndKeycenter)
{
    const std::pair<const char*, FilterType> types[] = {
        {"lpf_1p", FilterType::Lpf1p},    {"hpf_1p", FilterType::Hpf1p},    {"lpf_2p", FilterType::Lpf2p},
        {"hpf_2p", FilterType::Hpf2p},    {"bpf_2p", FilterType::Bpf2p},    {"brf_2p", FilterType::Brf2p},
        {"lpf_4p", FilterType::Lpf4p},    {"hpf_4p", FilterType::Hpf4p},    {"lpf_6p", FilterType::Lpf6p},
        {"hpf_6p", FilterType::Hpf6p},    {"lpf_2p_sv", FilterType::Lpf2p}, {"hpf_2p_sv", FilterType::Hpf2p},
        {"bpf_2p_sv", FilterType::Bpf2p}, {"BRF_2P_SV", FilterType::Brf2p},
    };
    for (const auto& [name, type] : types) {
        SCOPED_TRACE(name);
        EXPECT_EQ(shapeOf({{"fil_type", name}}).filterType, type);
    }
    EXPECT_EQ(shapeOf({{"fil_keycenter", "c#5"}}).filKeycenter, 73);
    EXPECT_EQ(shapeOf({{"fil_keycenter", "db4"}}).filKeycenter, 61);
    EXPECT_EQ(shapeOf({{"fil_keycenter", "48"}}).filKeycenter, 48);
}

// The v1 "ccN" and v2 "_onccN" forms (and "cutoff_ccN") add to their target.
TEST(SfzShape, ControllerForms)
{
    struct Case {
        const char* name;
        const char* value;
        int param;
        int cc;
        float amount;
    };
    const Case cases[] = {
        {"ampeg_attackcc73", "2", egParam(ShapeEg::Amp, EgField::Attack), 73, 2.0f},
        {"ampeg_attack_oncc73", "2", egParam(ShapeEg::Amp, EgField::Attack), 73, 2.0f},
        {"ampeg_startcc4", "50", egParam(ShapeEg::Amp, EgField::Start), 4, 50.0f},
        {"ampeg_sustain_oncc102", "-100", egParam(ShapeEg::Amp, EgField::Sustain), 102, -100.0f},
        {"ampeg_releasecc72", "400", egParam(ShapeEg::Amp, EgField::Release), 72, 100.0f},
        {"fileg_depthcc2", "-600", egParam(ShapeEg::Fil, EgField::Depth), 2, -600.0f},
        {"fileg_hold_oncc5", "1", egParam(ShapeEg::Fil, EgField::Hold), 5, 1.0f},
        {"pitcheg_depth_oncc1", "1200", egParam(ShapeEg::Pitch, EgField::Depth), 1, 1200.0f},
        {"pitcheg_decaycc9", "3", egParam(ShapeEg::Pitch, EgField::Decay), 9, 3.0f},
        {"cutoff_cc74", "9600", kCutoff, 74, 9600.0f},
        {"cutoff_oncc74", "20000", kCutoff, 74, 9600.0f},
        {"resonance_oncc71", "24", kResonance, 71, 24.0f},
        {"amplfo_depthcc1", "3", lfoParam(ShapeLfo::Amp, LfoField::Depth), 1, 3.0f},
        {"amplfo_freqcc1", "300", lfoParam(ShapeLfo::Amp, LfoField::Freq), 1, 200.0f},
        {"pitchlfo_depthcc1", "50", lfoParam(ShapeLfo::Pitch, LfoField::Depth), 1, 50.0f},
        {"pitchlfo_depth_oncc1", "-30", lfoParam(ShapeLfo::Pitch, LfoField::Depth), 1, -30.0f},
        {"fillfo_freq_oncc2", "4", lfoParam(ShapeLfo::Fil, LfoField::Freq), 2, 4.0f},
        {"pitchlfo_delay_oncc3", "1", lfoParam(ShapeLfo::Pitch, LfoField::Delay), 3, 1.0f},
        {"amplfo_fade_oncc0", "2", lfoParam(ShapeLfo::Amp, LfoField::Fade), 0, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SfzVoiceShape shape = shapeOf({{c.name, c.value}});
        ASSERT_EQ(shape.ccs.size(), 1u);
        EXPECT_EQ(shape.ccs[0].param, c.param);
        EXPECT_EQ(shape.ccs[0].cc, c.cc);
        EXPECT_FLOAT_EQ(shape.ccs[0].amount, c.amount);
    }
    const SfzVoiceShape twice = shapeOf({{"cutoff_oncc74", "1200"}, {"cutoff_cc74", "2400"}});
    ASSERT_EQ(twice.ccs.size(), 1u);
    EXPECT_EQ(twice.ccs[0].amount, 2400.0f);
}

TEST(SfzShape, RefusedAndForeignOpcodes)
{
    const std::pair<const char*, const char*> refused[] = {
        {"fil_type", "comb"},    {"cutoff", "abc"}, {"ampeg_attack_oncc128", "1"},
        {"fil_keycenter", "h4"}, {"resonance", ""},
    };
    for (const auto& [name, value] : refused) {
        SCOPED_TRACE(name);
        SfzVoiceShape shape;
        std::string problem;
        EXPECT_EQ(parseShapeOpcode(shape, name, value, problem), ShapeOpcode::Refused);
        EXPECT_FALSE(problem.empty());
    }
    // Not the shape's: an amplitude envelope has no depth and no vel2 start.
    for (const char* name : {"ampeg_depth", "ampeg_vel2depth", "ampeg_vel2start", "fil_keytrack_oncc1", "tune_oncc1",
                             "volume", "pitchlfo_depthcc1234"}) {
        SCOPED_TRACE(name);
        SfzVoiceShape shape;
        std::string problem;
        EXPECT_EQ(parseShapeOpcode(shape, name, "1", problem), ShapeOpcode::Unknown);
    }
}

// The amplitude envelope's frames from the start of a note (the level each
// frame is played at), released after `releaseAt` frames.
std::vector<double> ampFrames(const SfzVoiceShape& shape, int velocity, int frames, int releaseAt = -1,
                              const std::vector<float>& controllers = std::vector<float>(128, 0.0f))
{
    SfzShapeRunner runner;
    runner.start(shape, 60, velocity, controllers.data(), kRate);
    std::vector<double> out;
    for (int n = 0; n < frames; ++n) {
        if (n == releaseAt)
            runner.release(n / kRate);
        out.push_back(runner.amp.next());
    }
    return out;
}

// Delay at 0, a linear attack from the start level to full, hold, decay
// falling one stage depth per decay time to the sustain level, release one
// per release time; each time moved by its vel2 amount x velocity / 127 and
// its controllers at the note's start. The depth: e^-9 under SFZ laws, 96 dB
// under a bank's.
TEST(SfzShape, AmplitudeEnvelopeStagesWithVelocityAndControllers)
{
    Laws laws = Laws::Sfz;
    const auto fall = [&laws](double frames, double seconds) {
        return laws == Laws::Sfz ? std::exp(-9.0 * frames / (seconds * kRate))
                                 : std::pow(10.0, -96.0 / 20.0 * frames / (seconds * kRate));
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> opcodes;
        int velocity;
        int releaseAt;
        std::function<double(int)> level; // at frame n
        std::vector<float> controllers = std::vector<float>(128, 0.0f);
    };
    const double a64 = 0.01 + 0.02 * 64.0 / 127.0; // attack at velocity 64
    const Case cases[] = {
        {"start level 50 %",
         {{"ampeg_start", "50"}, {"ampeg_attack", "0.01"}},
         127,
         -1,
         [](int n) { return n < 480 ? 0.5 + 0.5 * (n + 1) / 480.0 : 1.0; }},
        {"vel2attack at 127",
         {{"ampeg_attack", "0.01"}, {"ampeg_vel2attack", "0.02"}},
         127,
         -1,
         [](int n) { return n < 1440 ? (n + 1) / 1440.0 : 1.0; }},
        {"vel2attack at 64",
         {{"ampeg_attack", "0.01"}, {"ampeg_vel2attack", "0.02"}},
         64,
         -1,
         [&](int n) {
             const double frames = std::round(a64 * kRate);
             return n < frames ? (n + 1) / frames : 1.0;
         }},
        {"vel2delay and vel2hold",
         {{"ampeg_delay", "0.01"},
          {"ampeg_vel2delay", "0.01"},
          {"ampeg_hold", "0.0"},
          {"ampeg_vel2hold", "0.02"},
          {"ampeg_decay", "0.1"},
          {"ampeg_sustain", "0"}},
         127,
         -1,
         [&](int n) { return n + 1 < 960     ? 0.0
                             : n + 1 <= 1920 ? 1.0
                                             : fall(n + 1 - 1920, 0.1); }},
        {"vel2decay and vel2sustain",
         {{"ampeg_decay", "0.1"}, {"ampeg_vel2decay", "0.1"}, {"ampeg_sustain", "80"}, {"ampeg_vel2sustain", "-60"}},
         127,
         -1,
         [&](int n) { return std::max(0.2, fall(n + 1, 0.2)); }},
        {"vel2release at 127",
         {{"ampeg_release", "0.1"}, {"ampeg_vel2release", "0.3"}},
         127,
         100,
         [&](int n) { return n < 100 ? 1.0 : fall(n - 99, 0.4); }},
        {"v1 controller form of the release",
         {{"ampeg_release", "0.1"}, {"ampeg_releasecc72", "0.4"}},
         127,
         100,
         [&](int n) { return n < 100 ? 1.0 : fall(n - 99, 0.1 + 0.4 * 0.5); },
         controllersAt(72, 0.5f)},
        {"start level from its controller",
         {{"ampeg_attack", "0.01"}, {"ampeg_start_oncc4", "100"}},
         127,
         -1,
         [](int n) { return n < 480 ? 0.25 + 0.75 * (n + 1) / 480.0 : 1.0; },
         controllersAt(4, 0.25f)},
    };
    for (const Laws each : {Laws::Sfz, Laws::Bank})
        for (const Case& c : cases) {
            laws = each;
            SCOPED_TRACE(std::string(c.name) + (laws == Laws::Sfz ? " sfz" : " bank"));
            SfzVoiceShape shape = shapeOf(c.opcodes);
            shape.laws = laws;
            const std::vector<double> out = ampFrames(shape, c.velocity, 6000, c.releaseAt, c.controllers);
            for (int n = 0; n < int(out.size()); ++n) {
                const double expected = c.level(n);
                ASSERT_NEAR(out[size_t(n)], expected, 1e-6 + 1e-4 * expected) << "frame " << n;
            }
        }
}

// Filter and pitch envelopes in cents: depth plus vel2depth x velocity / 127,
// rising linearly from their start level.
TEST(SfzShape, ModulationEnvelopeDepthAndStart)
{
    const SfzVoiceShape shape = shapeOf({{"pitcheg_depth", "1200"},
                                         {"pitcheg_vel2depth", "-600"},
                                         {"pitcheg_start", "50"},
                                         {"pitcheg_attack", "0.1"},
                                         {"pitcheg_sustain", "100"}});
    const std::vector<float> controllers(128, 0.0f);
    for (const int velocity : {127, 64}) {
        SCOPED_TRACE(velocity);
        SfzShapeRunner runner;
        runner.start(shape, 60, velocity, controllers.data(), kRate);
        const double depth = 1200.0 - 600.0 * velocity / 127.0;
        for (const double t : {0.0, 0.05, 0.1, 0.3}) {
            runner.control(t);
            EXPECT_NEAR(runner.pitchCents(), depth * std::min(1.0, 0.5 + 0.5 * t / 0.1), 1e-6 * depth) << t;
        }
    }
}

// Each type's impulse response under both laws, run in sub-blocks with its
// coefficients set once, against the scipy design's magnitude at 0.25, 0.7,
// 1, 1.4 and 4 times the cutoff. Under SFZ laws a two-pole low- or high-pass
// passes its cutoff at the resonance in dB (0 dB at 0); under a bank's at
// 3 dB less.
TEST(SfzShape, FilterTypesMatchTheirScipyDesigns)
{
    const std::pair<const char*, FilterType> types[] = {
        {"lpf_1p", FilterType::Lpf1p}, {"hpf_1p", FilterType::Hpf1p}, {"lpf_2p", FilterType::Lpf2p},
        {"hpf_2p", FilterType::Hpf2p}, {"bpf_2p", FilterType::Bpf2p}, {"brf_2p", FilterType::Brf2p},
        {"lpf_4p", FilterType::Lpf4p}, {"hpf_4p", FilterType::Hpf4p}, {"lpf_6p", FilterType::Lpf6p},
        {"hpf_6p", FilterType::Hpf6p},
    };
    struct Design {
        const char* type;
        FilterType filter;
        double hz;
        double resonance;
        Laws laws;
    };
    std::vector<Design> designs;
    std::string args = "48000";
    for (const auto& [name, type] : types)
        for (const double hz : {400.0, 3000.0})
            for (const double resonance : {0.0, 9.0})
                for (const Laws laws : {Laws::Sfz, Laws::Bank}) {
                    if (resonance > 0.0 && (type == FilterType::Lpf1p || type == FilterType::Hpf1p))
                        continue;
                    designs.push_back({name, type, hz, resonance, laws});
                    args += " " + std::string(name) + ":" + std::to_string(hz) + ":" + std::to_string(resonance) +
                            (laws == Laws::Sfz ? ":sfz" : ":bank");
                }
    const auto ref = ondrel::dsptest::runRefScriptLines("sfz_filter_ref.py", args);
    ASSERT_GE(ref.size(), designs.size());
    for (size_t d = 0; d < designs.size(); ++d) {
        const Design& c = designs[d];
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.hz) + " Hz " + std::to_string(c.resonance) + " dB" +
                     (c.laws == Laws::Sfz ? " sfz" : " bank"));
        SfzFilter filter;
        filter.setType(c.filter, c.laws);
        filter.reset();
        filter.setCoefficients(c.hz, c.resonance, kRate);
        std::vector<float> left(16384, 0.0f), right(16384, 0.0f);
        left[0] = 1.0f;
        right[0] = 1.0f;
        for (size_t at = 0; at < left.size(); at += kChunk) {
            filter.process(left.data() + at, right.data() + at, kChunk);
            filter.flush();
        }
        ASSERT_EQ(left, right);
        const double factors[] = {0.25, 0.7, 1.0, 1.4, 4.0};
        ASSERT_EQ(ref[d].size(), 5u);
        for (int i = 0; i < 5; ++i) {
            const double hz = c.hz * factors[i];
            std::complex<double> h = 0.0;
            for (size_t n = 0; n < left.size(); ++n)
                h += double(left[n]) * std::polar(1.0, -2.0 * M_PI * hz / kRate * double(n));
            const double db = 20.0 * std::log10(std::abs(h));
            // Deep in the stop band float rounding of the impulse response dominates.
            if (ref[d][size_t(i)] < -60.0)
                EXPECT_LT(db, -55.0) << hz << " Hz";
            else
                EXPECT_NEAR(db, ref[d][size_t(i)], 0.02) << hz << " Hz";
            const bool lowOrHigh2p = c.filter == FilterType::Lpf2p || c.filter == FilterType::Hpf2p;
            if (lowOrHigh2p && factors[i] == 1.0)
                EXPECT_NEAR(db, c.resonance - (c.laws == Laws::Sfz ? 0.0 : 10.0 * std::log10(2.0)), 0.02);
        }
    }
}

// Cutoff in cents: fil_keytrack x (key - fil_keycenter) + fil_veltrack x
// velocity / 127 + the cutoff's controllers.
TEST(SfzShape, CutoffFollowsKeyVelocityAndControllers)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> opcodes;
        int key;
        int velocity;
        double hz;
        std::vector<float> controllers = std::vector<float>(128, 0.0f);
    };
    const Case cases[] = {
        {{{"cutoff", "1000"}, {"fil_keytrack", "100"}}, 72, 127, 2000.0},
        {{{"cutoff", "1000"}, {"fil_keytrack", "100"}}, 48, 127, 500.0},
        {{{"cutoff", "1000"}, {"fil_keytrack", "100"}, {"fil_keycenter", "c5"}}, 72, 127, 1000.0},
        {{{"cutoff", "1000"}, {"fil_keytrack", "-50"}}, 84, 127, 500.0},
        {{{"cutoff", "1000"}, {"fil_veltrack", "1200"}}, 60, 127, 2000.0},
        {{{"cutoff", "1000"}, {"fil_veltrack", "1200"}}, 60, 64, 1000.0 * std::exp2(64.0 / 127.0)},
        {{{"cutoff", "1000"}, {"cutoff_cc74", "1200"}}, 60, 127, 1000.0 * std::exp2(0.5), controllersAt(74, 0.5f)},
        {{{"cutoff", "1000"}, {"fil_keytrack", "25"}, {"fil_veltrack", "-2400"}},
         64,
         127,
         1000.0 * std::exp2((100.0 - 2400.0) / 1200.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const SfzVoiceShape shape = shapeOf(c.opcodes);
        SfzShapeRunner runner;
        runner.start(shape, c.key, c.velocity, c.controllers.data(), kRate);
        runner.control(0.0);
        EXPECT_NEAR(runner.cutoffHz(), c.hz, 1e-9 * c.hz);
    }
}

// The LFOs: a sine from phase 0 after the delay, its depth faded in linearly
// over the fade time, pitch and filter in cents, amplitude in dB; frequency and
// depth moved by their controllers.
TEST(SfzShape, LfosHaveTheirFrequencyDelayFadeAndDepth)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> opcodes;
        int which; // 0 pitch cents, 1 gain dB, 2 cutoff cents
        std::function<double(double)> value;
        std::vector<float> controllers = std::vector<float>(128, 0.0f);
    };
    const auto faded = [](double depth, double hz, double delay, double fade) {
        return [=](double t) {
            return t < delay ? 0.0 : depth * std::min(1.0, (t - delay) / fade) * std::sin(2 * M_PI * hz * (t - delay));
        };
    };
    const Case cases[] = {
        {"vibrato",
         {{"pitchlfo_freq", "5"}, {"pitchlfo_depth", "100"}, {"pitchlfo_delay", "0.1"}, {"pitchlfo_fade", "0.2"}},
         0,
         faded(100.0, 5.0, 0.1, 0.2)},
        {"vibrato, delay within a sub-block",
         {{"pitchlfo_freq", "3"}, {"pitchlfo_depth", "-50"}, {"pitchlfo_delay", "0.0101"}},
         0,
         faded(-50.0, 3.0, 0.0101, 1e-9)},
        {"tremolo in dB",
         {{"amplfo_freq", "4"}, {"amplfo_depth", "6"}, {"amplfo_fade", "0.5"}},
         1,
         faded(6.0, 4.0, 0.0, 0.5)},
        {"filter LFO",
         {{"cutoff", "1000"}, {"fillfo_freq", "2"}, {"fillfo_depth", "1200"}, {"fillfo_delay", "0.05"}},
         2,
         faded(1200.0, 2.0, 0.05, 1e-9)},
        {"frequency and depth from a controller",
         {{"pitchlfo_freq", "2"}, {"pitchlfo_freq_oncc1", "8"}, {"pitchlfo_depthcc1", "40"}},
         0,
         faded(20.0, 6.0, 0.0, 1e-9),
         controllersAt(1, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SfzVoiceShape shape = shapeOf(c.opcodes);
        SfzShapeRunner runner;
        runner.start(shape, 60, 127, c.controllers.data(), kRate);
        for (int n = 0; n < 48000; n += kChunk) {
            const double t = n / kRate;
            runner.control(t);
            const double got = c.which == 0   ? runner.pitchCents()
                               : c.which == 1 ? runner.gainDb()
                                              : 1200.0 * std::log2(runner.cutoffHz() / 1000.0);
            // Times are kept as floats: 0.1 s is off by 1.5e-9 s.
            ASSERT_NEAR(got, c.value(t), 1e-5 * 1200.0) << "t " << t;
            runner.advance(t, kChunk);
        }
    }
}

} // namespace
