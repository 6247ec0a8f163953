// The 33 stored parameters against the model, both ways, with the values the
// conversion table gives: divisions by 100 in single precision, truncation,
// switches at 0.5, NaN to the default and clamps to the parameter rows.
#include "SamplerParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace sampler_state_test {
namespace {

using namespace ysampler;

// Checks the conversion between a State and flat parameter values in both directions, and the
// table the expected defaults come from. For one direction, paramsOf gathers what paramsFromState
// reports into a map that the tests query by id; for the other, a callback feeds paramsToState a
// value for each id it asks about. The conversion cases each start from a fresh State and change
// one thing, so no case depends on the one before. Floats are compared exactly, which makes
// single-precision rounding part of what is tested.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An id that paramsFromState does not report stays absent from the map, so a caller can tell a
// parameter that was never set from one set to 0.
std::map<uint32_t, float> paramsOf(const State& s)
{
    std::map<uint32_t, float> params;
    paramsFromState(s, [&](uint32_t id, float value) {
        // This has to run before the assignment below, because operator[] creates the entry and a
        // repeated id could no longer be seen.
        EXPECT_FALSE(params.count(id)) << "id " << id << " set twice";
        params[id] = value;
    });
    return params;
}

// The edit is applied to a default State, and expected is the value that the parameter with this
// id must then have.
struct FromModelCase {
    const char* what;
    std::function<void(State&)> edit;
    uint32_t id;
    float expected;
};

TEST(ParamsFromModel, EachFieldGivesItsParameter)
{
    // Scaling comes before the clamp, so a drive of 2 becomes 200 and ends at 100. Halves round
    // away from zero: 2.5 semitones give 3 and -2.5 give -3. NaN falls back to the default of the
    // parameter concerned, so it gives 100 for the amp sustain but 0 for the pitch envelope's
    // sustain.
    const FromModelCase cases[] = {
        {"vamp 0.5 is Velocity 50 exactly", [](State& s) { s.global.velocityAmount = 0.5f; }, kVelocity, 50.0f},
        // The blob holds the single-precision quotient 60 / 100; times 100 in single precision is a hair above 60.
        {"vamp 0.6 is Velocity 60.000004", [](State& s) { s.global.velocityAmount = 60.0f / 100.0f; }, kVelocity,
         60.000004f},
        {"vamp NaN is the default 60", [](State& s) { s.global.velocityAmount = kNaN; }, kVelocity, 60.0f},
        {"psem 2.5 is Pitch 3", [](State& s) { s.global.pitchSemitones = 2.5f; }, kPitch, 3.0f},
        {"psem -2.5 is Pitch -3", [](State& s) { s.global.pitchSemitones = -2.5f; }, kPitch, -3.0f},
        {"psem 60 clamps to 48", [](State& s) { s.global.pitchSemitones = 60.0f; }, kPitch, 48.0f},
        {"vmax 128 clamps to Polyphony 64", [](State& s) { s.global.maxVoices = 128; }, kPolyphony, 64.0f},
        {"vmax 1 is Polyphony 1", [](State& s) { s.global.maxVoices = 1; }, kPolyphony, 1.0f},
        {"glid NaN is 0", [](State& s) { s.global.glideMs = kNaN; }, kGlide, 0.0f},
        {"glid 5000 clamps to 2000", [](State& s) { s.global.glideMs = 5000.0f; }, kGlide, 2000.0f},
        {"outp -100 clamps to -48", [](State& s) { s.global.outputDb = -100.0f; }, kOutput, -48.0f},
        {"amp sustain 0.25 is 25", [](State& s) { s.global.amp.sustain = 0.25f; }, kSustain, 25.0f},
        {"amp sustain NaN is 100", [](State& s) { s.global.amp.sustain = kNaN; }, kSustain, 100.0f},
        {"amp decay 0 clamps to 1", [](State& s) { s.global.amp.decayMs = 0.0f; }, kDecay, 1.0f},
        {"amp release NaN is 120", [](State& s) { s.global.amp.releaseMs = kNaN; }, kRelease, 120.0f},
        {"mtch on is 1", [](State& s) { s.global.matchTempo = true; }, kMatchTempo, 1.0f},
        {"fon on is 1", [](State& s) { s.global.filter.on = true; }, kFilter, 1.0f},
        {"ftyp band is 2", [](State& s) { s.global.filter.type = FilterType::BandPass; }, kFilterType, 2.0f},
        {"fslp 12 is 0", [](State& s) { s.global.filter.slope = 12; }, kFilterSlope, 0.0f},
        {"fslp 24 is 1", [](State& s) { s.global.filter.slope = 24; }, kFilterSlope, 1.0f},
        {"fcut NaN is 20000", [](State& s) { s.global.filter.cutoffHz = kNaN; }, kCutoff, 20000.0f},
        {"fcut 5 clamps to 20", [](State& s) { s.global.filter.cutoffHz = 5.0f; }, kCutoff, 20.0f},
        {"fres 0.5 is 50", [](State& s) { s.global.filter.resonance = 0.5f; }, kResonance, 50.0f},
        {"fenv -9 clamps to -8", [](State& s) { s.global.filter.envOctaves = -9.0f; }, kFilterEnvelope, -8.0f},
        {"filter fkey 0.5 is 50", [](State& s) { s.global.filter.keyTracking = 0.5f; }, kKeyTracking, 50.0f},
        {"fdrv 2 clamps to 100", [](State& s) { s.global.filter.drive = 2.0f; }, kDrive, 100.0f},
        {"fEnv sustain NaN is 100", [](State& s) { s.global.filter.env.sustain = kNaN; }, kFilterSustain, 100.0f},
        {"fEnv attack 3 is 3", [](State& s) { s.global.filter.env.attackMs = 3.0f; }, kFilterAttack, 3.0f},
        {"pesm 12 is 12", [](State& s) { s.global.pitchEnvSemitones = 12.0f; }, kPitchEnvelope, 12.0f},
        {"penv decay NaN is 200", [](State& s) { s.global.pitchEnv.decayMs = kNaN; }, kPitchDecay, 200.0f},
        {"penv sustain NaN is 0", [](State& s) { s.global.pitchEnv.sustain = kNaN; }, kPitchSustain, 0.0f},
        {"penv release NaN is 100", [](State& s) { s.global.pitchEnv.releaseMs = kNaN; }, kPitchRelease, 100.0f},
        {"play while held is 1", [](State& s) { s.chop.plays = ChopPlays::WhileHeld; }, kChopPlays, 1.0f},
        {"edge NaN is 3", [](State& s) { s.chop.edgeFadeMs = kNaN; }, kEdgeFade, 3.0f},
        {"edge 80 clamps to 50", [](State& s) { s.chop.edgeFadeMs = 80.0f; }, kEdgeFade, 50.0f},
        {"vcrv 5 is 1", [](State& s) { s.global.velocityCurve = 5; }, kVelocityCurve, 1.0f},
        {"vcrv -3 is 0", [](State& s) { s.global.velocityCurve = -3; }, kVelocityCurve, 0.0f},
        {"mode chop is 2", [](State& s) { s.global.mode = PlayMode::Chop; }, kMode, 2.0f},
        {"vmod mono is 1", [](State& s) { s.global.voiceMode = VoiceMode::Mono; }, kVoices, 1.0f},
    };
    for (const FromModelCase& c : cases) {
        State s;
        c.edit(s);
        const auto params = paramsOf(s);
        // A missing id ends the test here, since at() on the next line would throw for it. A wrong
        // value only records a failure and lets the remaining cases run.
        ASSERT_TRUE(params.count(c.id)) << c.what;
        EXPECT_EQ(params.at(c.id), c.expected) << c.what;
    }
}

TEST(ParamsFromModel, DefaultModelGivesEveryTableDefaultAndRevisionIsNeverSet)
{
    const auto params = paramsOf(State{});
    // The map holds each id once, so with ids below kParamCount this size and the absence of
    // kRevision together mean that every other parameter was reported.
    EXPECT_EQ(params.size(), size_t(kParamCount - 1));
    EXPECT_FALSE(params.count(kRevision));
    // Using the id as an index into paramTable() relies on rows standing in id order, which
    // RowsAreIdOrderedAndRevisionIsHidden checks.
    for (const auto& [id, value] : params) {
        // The model's 0.6 is the single-precision quotient: one step above 60 (the documented rounding).
        const float expected = id == kVelocity ? 60.000004f : paramTable()[id].defaultValue;
        EXPECT_EQ(value, expected) << paramTable()[id].name;
    }
}

// The result is tested by a predicate rather than an expected number because the target fields
// differ in type: enums, bools, integers and floats.
struct ToModelCase {
    const char* what;
    uint32_t id;
    float value;
    std::function<bool(const State&)> holds;
};

TEST(ParamsToModel, EachParameterLandsInItsField)
{
    // Pairs such as 0.5 and 0.49 pin down both sides of a switch: the filter is on at 0.5 and off
    // at 0.49, and the slope goes from 12 to 24 at the same point. Comparing with 0.6f is exact
    // because 60 and 100 are exact floats, so their quotient rounds to the same float as the
    // literal.
    const ToModelCase cases[] = {
        {"Velocity 50 is vamp 0.5", kVelocity, 50.0f, [](const State& s) { return s.global.velocityAmount == 0.5f; }},
        {"Velocity 60 is the quotient 60 / 100", kVelocity, 60.0f,
         [](const State& s) { return s.global.velocityAmount == 0.6f; }},
        {"Mode 2 is Chop", kMode, 2.0f, [](const State& s) { return s.global.mode == PlayMode::Chop; }},
        {"Voices 1 is Mono", kVoices, 1.0f, [](const State& s) { return s.global.voiceMode == VoiceMode::Mono; }},
        {"Polyphony 33 is vmax 33", kPolyphony, 33.0f, [](const State& s) { return s.global.maxVoices == 33; }},
        {"Match 0.5 is on", kMatchTempo, 0.5f, [](const State& s) { return s.global.matchTempo; }},
        {"Sustain 40 is 0.4", kSustain, 40.0f, [](const State& s) { return s.global.amp.sustain == 40.0f / 100.0f; }},
        {"Filter 0.5 is on", kFilter, 0.5f, [](const State& s) { return s.global.filter.on; }},
        {"Filter 0.49 is off", kFilter, 0.49f, [](const State& s) { return !s.global.filter.on; }},
        {"Slope 0.5 is 24", kFilterSlope, 0.5f, [](const State& s) { return s.global.filter.slope == 24; }},
        {"Slope 0.49 is 12", kFilterSlope, 0.49f, [](const State& s) { return s.global.filter.slope == 12; }},
        {"Type 1 is high-pass", kFilterType, 1.0f,
         [](const State& s) { return s.global.filter.type == FilterType::HighPass; }},
        {"Key Tracking 100 is 1", kKeyTracking, 100.0f,
         [](const State& s) { return s.global.filter.keyTracking == 1.0f; }},
        {"Drive 30 is 0.3", kDrive, 30.0f, [](const State& s) { return s.global.filter.drive == 30.0f / 100.0f; }},
        {"Filter Release 700", kFilterRelease, 700.0f,
         [](const State& s) { return s.global.filter.env.releaseMs == 700.0f; }},
        {"Pitch Sustain 50 is 0.5", kPitchSustain, 50.0f,
         [](const State& s) { return s.global.pitchEnv.sustain == 0.5f; }},
        {"Chop Plays 1 is while held", kChopPlays, 1.0f,
         [](const State& s) { return s.chop.plays == ChopPlays::WhileHeld; }},
        {"Edge Fade 12", kEdgeFade, 12.0f, [](const State& s) { return s.chop.edgeFadeMs == 12.0f; }},
        {"Velocity Curve 1", kVelocityCurve, 1.0f, [](const State& s) { return s.global.velocityCurve == 1; }},
        {"Glide 250", kGlide, 250.0f, [](const State& s) { return s.global.glideMs == 250.0f; }},
    };
    for (const ToModelCase& c : cases) {
        State s;
        // Only the id under test gets the case's value; the others get their table defaults, as
        // paramsToState asks for more than one parameter. It must not ask for kRevision at all.
        paramsToState(s, [&](uint32_t id) {
            EXPECT_NE(id, uint32_t(kRevision)) << c.what;
            return id == c.id ? c.value : paramTable()[id].defaultValue;
        });
        EXPECT_TRUE(c.holds(s)) << c.what;
    }
}

TEST(ParamsToModel, TableDefaultsGiveTheDefaultModel)
{
    State s;
    s.global.maxVoices = 3;
    // The edge fade starts at 40 instead of its default 3, so the comparison below cannot pass
    // unless paramsToState really writes the field.
    s.chop.edgeFadeMs = 40.0f;
    paramsToState(s, [](uint32_t id) { return paramTable()[id].defaultValue; });
    // Exact equality holds in this direction even for velocity: 60 / 100 gives the model's own
    // 0.6, while going back, 0.6 times 100 gives 60.000004.
    EXPECT_EQ(s, State{});
}

TEST(ParamTable, RowsAreIdOrderedAndRevisionIsHidden)
{
    // Tests here look rows up as paramTable()[id], so a row out of place would hand them another
    // parameter's default and name.
    for (int i = 0; i < kParamCount; ++i)
        EXPECT_EQ(paramTable()[i].id, uint32_t(i));
    EXPECT_STREQ(paramTable()[kRevision].name, "Revision");
    EXPECT_EQ(paramTable()[kRevision].flags, 3u);
    // This is 2^24, the end of the range in which a float can hold every whole number; 16777217
    // has no float of its own and rounds to 16777216.
    EXPECT_EQ(paramTable()[kRevision].maxValue, 16777216.0f);
    EXPECT_STREQ(paramTable()[kVelocityCurve].name, "Velocity Curve");
}

// Passing value to heldParam for this id must return exactly held.
struct HeldCase {
    uint32_t id;
    float value;
    float held;
};

TEST(ParamTable, HeldValuesRoundSteppedRowsAndReplaceNaN)
{
    // Stepped rows go to whole numbers, so Pitch 2.49 gives 2 and 2.5 gives 3, while Fine keeps
    // 12.34 as it is. Limits apply as well: Mode 7 ends at 2, and Polyphony 0.4 ends at 1,
    // although rounding alone would give 0.
    const HeldCase cases[] = {
        {kPolyphony, 0.4f, 1.0f},
        {kPitch, 2.5f, 3.0f},
        {kPitch, -2.5f, -3.0f},
        {kPitch, 2.49f, 2.0f},
        {kPitch, kNaN, 0.0f},
        {kGlide, kNaN, 0.0f},
        {kVelocity, kNaN, 60.0f},
        {kCutoff, 1.0f, 20.0f},
        {kMode, 7.0f, 2.0f},
        {kMode, 1.5f, 2.0f},
        {kOutput, 13.0f, 12.0f},
        {kFine, 12.34f, 12.34f},
        {kRevision, 16777217.0f, 16777216.0f},
    };
    for (const HeldCase& c : cases)
        EXPECT_EQ(heldParam(c.id, c.value), c.held) << paramTable()[c.id].name << " " << c.value;
}

} // namespace
} // namespace sampler_state_test
