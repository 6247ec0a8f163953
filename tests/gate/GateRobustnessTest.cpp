// What the engine does with what a host may get wrong or leave out: no
// prepare yet, missing buffers, non-finite or out-of-range parameter values,
// in-place processing.
#include "EngineChecks.h"
#include "GateRig.h"

#include <gtest/gtest.h>

namespace zdg::test {

TEST(GateRobustness, ProcessBeforePrepareWritesSilence)
{
    GateDsp dsp;
    dsp.setParameter(kRange, 0.0f);
    const auto in = noise(0.8, 256);
    std::vector<float> l(256, 1.0f), r(256, 1.0f);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {l.data(), r.data()};
    dsp.process(ins, outs, nullptr, 256);
    EXPECT_EQ(l, std::vector<float>(256, 0.0f));
    EXPECT_EQ(r, std::vector<float>(256, 0.0f));
}

// Without prepare the filters run at the 48 kHz fallback rate.
TEST(GateRobustness, PreviewBeforePrepareCarriesFilteredDetector)
{
    GateDsp dsp;
    dsp.setParameter(kPreviewFilter, 1.0f);
    const int frames = 9600;
    const auto in = sine(0.5, 1000.0, frames);
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {l.data(), r.data()};
    dsp.process(ins, outs, nullptr, frames);
    EXPECT_EQ(l, r);
    EXPECT_NEAR(toneAmplitude(l, 1000.0, 4800, 4800), 0.5 * cascadeMagnitude(1000.0), 1e-3 * 0.5);
}

struct NullCase {
    const char* name;
    bool inArray, inLeft, inRight, outLeft, outRight;
};

class NullChannels : public ::testing::TestWithParam<NullCase> {};

// Every output channel the host passes is written: a missing input array or
// channel is silence, never whatever the output buffer held before. Range 0
// keeps the gain at exactly 1, so the written values are known.
TEST_P(NullChannels, EveryGivenOutputIsWritten)
{
    const NullCase& c = GetParam();
    Rig rig({{kRange, 0.0f}});
    const int frames = 512;
    const Stereo in{noise(0.5, frames, 11), noise(0.5, frames, 12)};
    Stereo out = constant(9.0f, frames);
    const float* ins[2] = {c.inLeft ? in.l.data() : nullptr, c.inRight ? in.r.data() : nullptr};
    float* outs[2] = {c.outLeft ? out.l.data() : nullptr, c.outRight ? out.r.data() : nullptr};
    rig.dsp.process(c.inArray ? ins : nullptr, outs, nullptr, frames);

    const auto expected = [&](bool present, const std::vector<float>& x) {
        return c.inArray && present ? x : std::vector<float>(static_cast<size_t>(frames), 0.0f);
    };
    EXPECT_EQ(out.l, c.outLeft ? expected(c.inLeft, in.l) : constant(9.0f, frames).l);
    EXPECT_EQ(out.r, c.outRight ? expected(c.inRight, in.r) : constant(9.0f, frames).r);
}

INSTANTIATE_TEST_SUITE_P(Gate, NullChannels,
                         ::testing::Values(NullCase{"no input array", false, true, true, true, true},
                                           NullCase{"no left input", true, false, true, true, true},
                                           NullCase{"no right input", true, true, false, true, true},
                                           NullCase{"no inputs", true, false, false, true, true},
                                           NullCase{"no left output", true, true, true, false, true},
                                           NullCase{"no right output", true, true, true, true, false}));

// A call without an output array or without frames leaves everything alone:
// the output buffer, the meters and the running state.
TEST(GateRobustness, NoOutputArrayOrNoFramesChangesNothing)
{
    const Settings settings = {{kThreshold, -30.0f}, {kPreOpen, 5.0f}, {kStereoLink, 0.0f}};
    Rig rig(settings), reference(settings);
    const int frames = 1024;
    const Stereo in{noise(0.7, frames, 5), noise(0.01, frames, 6)};
    rig.run(in);
    reference.run(in);
    const GateMeters before = rig.dsp.meters();

    Stereo untouched = constant(3.0f, 64);
    const float* ins[2] = {in.l.data(), in.r.data()};
    float* outs[2] = {untouched.l.data(), untouched.r.data()};
    float* noOuts[2] = {nullptr, nullptr};
    rig.dsp.process(ins, nullptr, nullptr, 64);
    rig.dsp.process(ins, noOuts, nullptr, 64);
    rig.dsp.process(ins, outs, nullptr, 0);
    rig.dsp.process(ins, outs, nullptr, -5);
    EXPECT_EQ(untouched.l, constant(3.0f, 64).l);
    EXPECT_EQ(untouched.r, constant(3.0f, 64).r);
    const GateMeters after = rig.dsp.meters();
    EXPECT_EQ(after.outputPeakL, before.outputPeakL);
    EXPECT_EQ(after.outputPeakR, before.outputPeakR);
    EXPECT_EQ(after.gainReductionDb, before.gainReductionDb);
    EXPECT_EQ(after.detectorDb, before.detectorDb);

    const Stereo next{noise(0.7, frames, 9), noise(0.01, frames, 10)};
    EXPECT_EQ(rig.run(next).l, reference.run(next).l);
}

TEST(GateRobustness, NonFiniteParameterValuesAreIgnored)
{
    GateDsp dsp;
    ondrel::testfix::expectNonFiniteValuesIgnored(dsp, kParamCount);
    // The derived gains were left alone too: an open gate at 0 dB passes 1.
    dsp.setParameter(kRange, 0.0f);
    dsp.prepare(kRate, 256);
    const float one = 1.0f;
    const float* ins[2] = {&one, &one};
    float l = 0.0f, r = 0.0f;
    float* outs[2] = {&l, &r};
    dsp.process(ins, outs, nullptr, 1);
    EXPECT_EQ(l, 1.0f);
}

TEST(GateRobustness, OutOfRangeValuesAreClampedAndUnknownIdsIgnored)
{
    GateDsp dsp;
    const struct {
        uint32_t id;
        float value, stored;
    } cases[] = {{kRange, -100.0f, -80.0f}, {kAttack, 0.0f, 0.01f},       {kRelease, 1e6f, 5000.0f},
                 {kPreOpen, 25.0f, 20.0f},  {kDetector, 1000.0f, 127.0f}, {kDetector, -9.0f, -1.0f},
                 {kWet, 20.0f, 12.0f},      {kOutput, -30.0f, -24.0f}};
    for (const auto& c : cases) {
        dsp.setParameter(c.id, c.value);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << "id " << c.id << " value " << c.value;
    }
    dsp.setParameter(kParamCount, 1.0f);
    EXPECT_EQ(dsp.getParameter(kParamCount), 0.0f);
}

// Inputs of a frame are read before its outputs are written, so the host may
// process in place, with the sidechain in the same buffers too.
TEST(GateRobustness, InPlaceMatchesSeparateBuffers)
{
    const Settings settings = {{kThreshold, -20.0f}, {kPreOpen, 5.0f}, {kStereoLink, 0.0f}, {kRmsDetect, 1.0f}};
    Rig inPlace(settings), separate(settings);
    const int frames = 4096;
    Stereo buffer{noise(0.9, frames, 31), noise(0.05, frames, 32)};
    const Stereo expected = separate.run(buffer, buffer);
    for (int at = 0; at < frames; at += 256) {
        float* io[2] = {buffer.l.data() + at, buffer.r.data() + at};
        inPlace.dsp.process(io, io, io, 256);
    }
    EXPECT_EQ(buffer.l, expected.l);
    EXPECT_EQ(buffer.r, expected.r);
}

// prepare and reset leave the gate closed at Range with the full range on
// the reduction meter and the detector at the -120 dB floor.
TEST(GateRobustness, ResetClosesTheGateAtRange)
{
    Rig rig({{kRange, -35.0f}, {kSoft, 0.0f}});
    EXPECT_EQ(rig.dsp.meters().gainReductionDb, 35.0f);
    EXPECT_EQ(rig.dsp.meters().detectorDb, -120.0f);
    rig.run(both(key(-6.0, 4800)));
    ASSERT_EQ(rig.dsp.meters().gainReductionDb, 0.0f);
    rig.dsp.reset();
    EXPECT_EQ(rig.dsp.meters().gainReductionDb, 35.0f);
    EXPECT_EQ(rig.dsp.meters().outputPeakL, 0.0f);
    const float one = 1.0f, quiet = 0.0f;
    const float* in[2] = {&one, &one};
    const float* sc[2] = {&quiet, &quiet};
    float l = 0.0f, r = 0.0f;
    float* out[2] = {&l, &r};
    rig.dsp.process(in, out, sc, 1);
    EXPECT_NEAR(gainToDb(l), -35.0, 1e-4);
}

} // namespace zdg::test
