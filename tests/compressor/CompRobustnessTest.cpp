// What the engine does with what a host may get wrong or leave out: no
// prepare yet, missing buffers, non-finite parameter values, an output that
// must stay within full scale, in-place processing.
#include "CompRig.h"
#include "EngineChecks.h"

#include <gtest/gtest.h>

namespace zdc::test {

// The outputs start at 1 and the input is noise, so the zeros can come neither from untouched
// buffers nor from input passed through.
TEST(CompRobustness, ProcessBeforePrepareWritesSilence)
{
    CompDsp dsp;
    const auto in = noise(0.8, 256);
    std::vector<float> l(256, 1.0f), r(256, 1.0f);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {l.data(), r.data()};
    dsp.process(ins, outs, nullptr, 256);
    EXPECT_EQ(l, std::vector<float>(256, 0.0f));
    EXPECT_EQ(r, std::vector<float>(256, 0.0f));
}

// Without prepare the filters run at the 48 kHz fallback rate.
TEST(CompRobustness, PreviewBeforePrepareCarriesFilteredDetector)
{
    CompDsp dsp;
    dsp.setParameter(kPreviewFilter, 1.0f);
    const int frames = 9600;
    const auto in = sine(0.5, 1000.0, frames);
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {l.data(), r.data()};
    dsp.process(ins, outs, nullptr, frames);
    EXPECT_EQ(l, r);
    // Only the second half is measured. The first 4800 samples let the filters settle; the 20 Hz
    // high-pass is the slowest, with a time constant of about 380 samples. At 48 samples per cycle
    // the rest holds exactly 100 cycles of 1 kHz, the whole number that toneAmplitude() needs.
    EXPECT_NEAR(gainToDb(toneAmplitude(l, 1000.0, 4800, 4800)), gainToDb(0.5 * cascadeMagnitude(1000.0, 20, 24000)),
                0.01);
}

// When inArray is false the array pointer itself is null and inLeft and inRight no longer count,
// which is why the first case expects silence although both are true.
struct NullCase {
    const char* name;
    bool inArray, inLeft, inRight, outLeft, outRight;
};

class NullChannels : public ::testing::TestWithParam<NullCase> {};

// Every output channel the host passes is written: a missing input array or
// channel is silence, never whatever the output buffer held before.
TEST_P(NullChannels, EveryGivenOutputIsWritten)
{
    const NullCase c = GetParam();
    // Ratio 1 with the default make-up and no look-ahead gives unity gain and no delay, so a
    // channel that is present can be compared with its input sample for sample.
    Rig rig({{kRatio, 1.0f}});
    const int frames = 512;
    const Stereo in{noise(0.5, frames, 11), noise(0.5, frames, 12)};
    // 9 lies outside the noise range of -0.5..0.5 and is not silence, so a stale output sample
    // cannot pass for a written one. A channel withheld from the call must still hold it
    // afterwards.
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

INSTANTIATE_TEST_SUITE_P(Comp, NullChannels,
                         ::testing::Values(NullCase{"no input array", false, true, true, true, true},
                                           NullCase{"no left input", true, false, true, true, true},
                                           NullCase{"no right input", true, true, false, true, true},
                                           NullCase{"no inputs", true, false, false, true, true},
                                           NullCase{"no left output", true, true, true, false, true},
                                           NullCase{"no right output", true, true, true, true, false}));

// A call without an output array or without frames leaves everything alone:
// the output buffer, the meters and the running state.
TEST(CompRobustness, NoOutputArrayOrNoFramesChangesNothing)
{
    const Settings settings = {{kThreshold, -30.0f}, {kPreComp, 5.0f}};
    // Both engines get the same settings and input; only rig receives the empty calls, so any
    // later difference between them comes from those calls.
    Rig rig(settings), reference(settings);
    const int frames = 1024;
    const Stereo in{noise(0.7, frames, 5), noise(0.7, frames, 6)};
    rig.run(in);
    reference.run(in);
    const CompMeters before = rig.dsp.meters();

    Stereo untouched = constant(3.0f, 64);
    const float* ins[2] = {in.l.data(), in.r.data()};
    float* outs[2] = {untouched.l.data(), untouched.r.data()};
    float* noOuts[2] = {nullptr, nullptr};
    // Four ways of asking for nothing: no output array, an array of two null channels, zero frames
    // and a negative frame count.
    rig.dsp.process(ins, nullptr, nullptr, 64);
    rig.dsp.process(ins, noOuts, nullptr, 64);
    rig.dsp.process(ins, outs, nullptr, 0);
    rig.dsp.process(ins, outs, nullptr, -5);
    EXPECT_EQ(untouched.l, constant(3.0f, 64).l);
    EXPECT_EQ(untouched.r, constant(3.0f, 64).r);
    const CompMeters after = rig.dsp.meters();
    EXPECT_EQ(after.inputPeakL, before.inputPeakL);
    EXPECT_EQ(after.outputPeakR, before.outputPeakR);
    EXPECT_EQ(after.gainReductionDb, before.gainReductionDb);
    EXPECT_EQ(after.detectorDb, before.detectorDb);

    const Stereo next{noise(0.7, frames, 9), noise(0.7, frames, 10)};
    // Buffers and meters cannot show a change in the delay line or the ballistics. If one of the
    // calls had consumed its 64 frames, the 240-sample look-ahead would hold different audio and
    // this run would diverge.
    EXPECT_EQ(rig.run(next).l, reference.run(next).l);
}

TEST(CompRobustness, NonFiniteParameterValuesAreIgnored)
{
    CompDsp dsp;
    ondrel::testfix::expectNonFiniteValuesIgnored(dsp, kParamCount);
    // The derived gains were left alone too: unity at ratio 1 and 0 dB.
    dsp.setParameter(kRatio, 1.0f);
    // An unprepared engine writes silence, which would make the sample 0 whatever the gains are.
    // One frame is enough here because the default look-ahead is zero.
    dsp.prepare(kRate, 256);
    const float one = 1.0f;
    const float* ins[2] = {&one, &one};
    float l = 0.0f, r = 0.0f;
    float* outs[2] = {&l, &r};
    dsp.process(ins, outs, nullptr, 1);
    EXPECT_EQ(l, 1.0f);
}

TEST(CompRobustness, OutOfRangeValuesAreClampedAndUnknownIdsIgnored)
{
    CompDsp dsp;
    dsp.setParameter(kRatio, 50.0f);
    dsp.setParameter(kThreshold, -100.0f);
    dsp.setParameter(kDetector, 1000.0f);
    // kParamCount is the first id past the table: setting it is ignored, and reading it gives 0
    // rather than the 1 passed here.
    dsp.setParameter(kParamCount, 1.0f);
    EXPECT_EQ(dsp.getParameter(kRatio), 20.0f);
    EXPECT_EQ(dsp.getParameter(kThreshold), -60.0f);
    EXPECT_EQ(dsp.getParameter(kDetector), 127.0f);
    EXPECT_EQ(dsp.getParameter(kParamCount), 0.0f);
}

// The amplitude is that of the input noise, above full scale in both cases, so the limiter has
// work to do even before the 24 dB of make-up, a factor of about 15.8.
struct LimitCase {
    const char* name;
    float preview;
    double amplitude;
};

class LimitOutput : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitOutput, NoSampleLeavesFullScale)
{
    const LimitCase c = GetParam();
    Rig rig({{kLimitOutput, 1.0f}, {kRatio, 1.0f}, {kMakeup, 24.0f}, {kPreviewFilter, c.preview}});
    const Stereo out = rig.run({noise(c.amplitude, 8192, 21), noise(c.amplitude, 8192, 22)});
    // The extremes are compared for equality, not just as bounds, so each channel must reach both
    // rails exactly; a silent or overly quiet output would fail too.
    for (const auto* channel : {&out.l, &out.r}) {
        const auto [lo, hi] = std::minmax_element(channel->begin(), channel->end());
        EXPECT_EQ(*lo, -1.0f);
        EXPECT_EQ(*hi, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Comp, LimitOutput,
                         ::testing::Values(LimitCase{"compressed path", 0, 4.0}, LimitCase{"preview", 1, 8.0}));

// Inputs of a frame are read before its outputs are written, so the host may
// process in place.
TEST(CompRobustness, InPlaceMatchesSeparateBuffers)
{
    // Look-ahead and Louder side are switched on so that the comparison also covers the delay line
    // and the detector's use of both channels.
    const Settings settings = {{kThreshold, -30.0f}, {kPreComp, 5.0f}, {kLouderSide, 1.0f}};
    Rig inPlace(settings), separate(settings);
    const int frames = 4096;
    Stereo buffer{noise(0.9, frames, 31), noise(0.9, frames, 32)};
    // Has to run before the loop, which overwrites buffer. The same signal also serves as the
    // sidechain, to match the in-place call.
    const Stereo expected = separate.run(buffer, buffer);
    for (int at = 0; at < frames; at += 256) {
        float* io[2] = {buffer.l.data() + at, buffer.r.data() + at};
        // One pair of pointers is main input, output and sidechain at once, so writing a sample
        // early would corrupt both inputs. Blocks of 256 match the default in Rig::run(), and 4096
        // divides into exactly 16 of them.
        inPlace.dsp.process(io, io, io, 256);
    }
    EXPECT_EQ(buffer.l, expected.l);
    EXPECT_EQ(buffer.r, expected.r);
}

} // namespace zdc::test
