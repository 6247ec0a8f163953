// Audio processing after prepare: finite output for every block size, on
// noise and on silence (instruments also get notes), calls with missing
// buffers or no frames, and the queries the host makes around processing.
#include "Subject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace conformance::process {
namespace {

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;
constexpr int kFrames = 4096;

enum class Signal { Noise, Silence };

void PrintTo(Signal s, std::ostream* os)
{
    *os << (s == Signal::Noise ? "noise" : "silence");
}

class Blocks : public testing::TestWithParam<std::tuple<int, Signal>> {};

TEST_P(Blocks, OutputIsFinite)
{
    const auto [block, signal] = GetParam();
    Instance inst;
    inst->prepare(kRate, kMaxBlock);
    const Stereo input = signal == Signal::Noise ? noise(kFrames, 11) : Stereo(kFrames);
    Stereo output(kFrames, -1.0f);
    for (int at = 0, n = 0; at < kFrames; at += block, ++n) {
        // Instruments play a few notes across the run, offsets inside the block.
        if (subject().instrument() && n % 16 == 0)
            inst->noteOn(48 + n % 24, 0.8f, (n * 5) % block);
        if (subject().instrument() && n % 16 == 8)
            inst->noteOff(48 + (n - 8) % 24, 0);
        const float* in[2];
        float* out[2];
        input.window(at, in);
        output.window(at, out);
        inst->process(in, out, std::min(block, kFrames - at));
    }
    EXPECT_TRUE(output.allFinite());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Blocks,
                         testing::Combine(testing::Values(1, 2, 7, 64, 511, 512),
                                          testing::Values(Signal::Noise, Signal::Silence)),
                         [](const testing::TestParamInfo<std::tuple<int, Signal>>& info) {
                             return std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Signal::Noise ? "_noise" : "_silence");
                         });

struct MissingCase {
    const char* name;
    bool inArray, inLeft, inRight;
    bool outArray, outLeft, outRight;
    int frames;
};

const MissingCase kMissingCases[] = {
    {"zero_frames", true, true, true, true, true, true, 0},
    {"negative_frames", true, true, true, true, true, true, -1},
    {"null_in_array", false, true, true, true, true, true, 64},
    {"null_out_array", true, true, true, false, true, true, 64},
    {"null_left_input", true, false, true, true, true, true, 64},
    {"null_right_input", true, true, false, true, true, true, 64},
    {"null_inputs", true, false, false, true, true, true, 64},
    {"null_left_output", true, true, true, true, false, true, 64},
    {"null_right_output", true, true, true, true, true, false, 64},
    {"null_left_input_and_right_output", true, false, true, true, true, false, 64},
    {"null_right_input_and_left_output", true, true, false, true, false, true, 64},
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

// A value no effect makes of noise in [-0.5, 0.5): an output sample still
// holding it was never written.
constexpr float kSentinel = 1234.5f;

// The host's view of a block with the case's channels missing.
struct MissingCall {
    MissingCall(const MissingCase& c, const Stereo& input, Stereo& output)
    {
        in[0] = c.inLeft ? input.left.data() : nullptr;
        in[1] = c.inRight ? input.right.data() : nullptr;
        out[0] = c.outLeft ? output.left.data() : nullptr;
        out[1] = c.outRight ? output.right.data() : nullptr;
        inArg = c.inArray ? in : nullptr;
        outArg = c.outArray ? out : nullptr;
    }
    const float* in[2];
    float* out[2];
    const float* const* inArg;
    float* const* outArg;
};

// The full stereo input a call with missing inputs stands for: a missing
// array or left channel is silence, a missing right channel the left one.
Stereo standIn(const MissingCase& c, const Stereo& input)
{
    Stereo s(input.frames());
    if (c.inArray && c.inLeft)
        s.left = input.left;
    if (c.inArray)
        s.right = c.inRight ? input.right : s.left;
    return s;
}

bool holdsSentinel(const std::vector<float>& channel)
{
    return std::find(channel.begin(), channel.end(), kSentinel) != channel.end();
}

class Missing : public testing::TestWithParam<MissingCase> {};

// Nothing may crash or touch memory it was not given (AddressSanitizer
// watches), and the plug-in works normally afterwards.
TEST_P(Missing, DoesNotCrashAndLeavesThePluginWorking)
{
    const MissingCase& c = GetParam();
    Instance inst;
    inst->prepare(kRate, kMaxBlock);
    const Stereo input = noise(64, 3);
    Stereo output(64);
    const MissingCall call(c, input, output);
    inst->process(call.inArg, call.outArg, c.frames);
    inst->processSidechain(call.inArg, call.outArg, nullptr, c.frames);
    inst->processSidechain(call.inArg, call.outArg, call.inArg, c.frames);

    Stereo after = input;
    inst->process(input.in(), after.out(), input.frames());
    EXPECT_TRUE(after.allFinite());
}

// Every output the host passes is written in every block, by each of the
// three calls, and by process with what a stereo block gives that channel:
// a missing input array or left channel reads as silence, a missing right
// channel as the left, and a missing output takes nothing from the other.
TEST_P(Missing, EveryPassedOutputCarriesItsOwnChannel)
{
    const MissingCase& c = GetParam();
    if (!c.outArray || c.frames < 1)
        GTEST_SKIP() << "no output to write";
    Instance inst;
    Instance stereo;
    inst->prepare(kRate, kMaxBlock);
    stereo->prepare(kRate, kMaxBlock);
    for (int block = 0; block < 4; ++block) {
        const Stereo input = noise(c.frames, 30 + uint32_t(block));
        Stereo output(c.frames, kSentinel);
        const MissingCall call(c, input, output);
        inst->process(call.inArg, call.outArg, c.frames);
        Stereo expected(c.frames, kSentinel);
        stereo->process(standIn(c, input).in(), expected.out(), c.frames);
        if (c.outLeft) {
            EXPECT_FALSE(holdsSentinel(output.left)) << "left, block " << block;
            EXPECT_EQ(output.left, expected.left) << "block " << block;
        }
        if (c.outRight) {
            EXPECT_FALSE(holdsSentinel(output.right)) << "right, block " << block;
            EXPECT_EQ(output.right, expected.right) << "block " << block;
        }
    }

    const Stereo input = noise(c.frames, 40);
    for (const bool withSidechain : {false, true}) {
        Stereo output(c.frames, kSentinel);
        const MissingCall call(c, input, output);
        inst->processSidechain(call.inArg, call.outArg, withSidechain ? call.inArg : nullptr, c.frames);
        if (c.outLeft) {
            EXPECT_FALSE(holdsSentinel(output.left)) << "left, sidechain " << withSidechain;
        }
        if (c.outRight) {
            EXPECT_FALSE(holdsSentinel(output.right)) << "right, sidechain " << withSidechain;
        }
        EXPECT_TRUE(output.allFinite());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Missing, testing::ValuesIn(kMissingCases),
                         [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

TEST(Processing, SidechainCallWithoutSidechainEqualsProcess)
{
    Instance viaProcess;
    Instance viaSidechain;
    viaProcess->prepare(kRate, kMaxBlock);
    viaSidechain->prepare(kRate, kMaxBlock);
    const Stereo input = noise(kFrames, 5);
    Stereo a(kFrames);
    Stereo b(kFrames);
    for (int at = 0; at < kFrames; at += 256) {
        const float* in[2];
        float* outA[2];
        float* outB[2];
        input.window(at, in);
        a.window(at, outA);
        b.window(at, outB);
        viaProcess->process(in, outA, 256);
        viaSidechain->processSidechain(in, outB, nullptr, 256);
    }
    EXPECT_TRUE(a == b);
}

TEST(Processing, HostQueriesAnswerInRange)
{
    Instance inst;
    inst->prepare(kRate, kMaxBlock);
    EXPECT_GE(inst->latencySamples(), 0);
    const int channel = inst->sidechainSourceChannel();
    EXPECT_TRUE(channel >= -1 && channel <= 127) << channel;
}

// The state an instrument's checks start from (its samples) must make it
// play, or every check above ran on silence.
TEST(Processing, InstrumentSoundsFromTheSubjectState)
{
    if (!subject().instrument() || subject().state.empty())
        GTEST_SKIP() << "no instrument state given";
    Instance inst;
    inst->prepare(kRate, kMaxBlock);
    inst->noteOn(60, 0.8f, 0);
    Stereo output(kFrames);
    for (int at = 0; at < kFrames; at += kMaxBlock) {
        const float* in[2];
        float* out[2];
        output.window(at, in);
        output.window(at, out);
        inst->process(in, out, kMaxBlock);
    }
    const auto peak = [](const std::vector<float>& c) {
        float p = 0.0f;
        for (float v : c)
            p = std::max(p, std::fabs(v));
        return p;
    };
    EXPECT_GT(peak(output.left), 0.01f);
    EXPECT_GT(peak(output.right), 0.01f);
}

TEST(Processing, EffectHasNoNoteLabels)
{
    if (subject().instrument())
        GTEST_SKIP() << "Instruments may label their notes.";
    Instance inst;
    for (int note = 0; note < 128; ++note) {
        zdp::ZdpNoteInfo info;
        std::memset(&info, 0x3C, sizeof info);
        zdp::ZdpNoteInfo untouched;
        std::memcpy(&untouched, &info, sizeof info);
        EXPECT_FALSE(inst->noteInfo(note, info)) << "note " << note;
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "note " << note;
    }
}

} // namespace
} // namespace conformance::process
