// Audio processing after prepare: finite output for every block size, on
// noise and on silence (instruments also get notes), calls with missing
// buffers or no frames, and the queries the host makes around processing.
#include "Subject.h"

#include <cstring>
#include <gtest/gtest.h>

namespace conformance {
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
    bool nullIn;
    bool nullOut;
    int nullInChannel;  // -1: none
    int nullOutChannel; // -1: none
    int frames;
};

const MissingCase kMissingCases[] = {
    {"zero_frames", false, false, -1, -1, 0},      {"negative_frames", false, false, -1, -1, -1},
    {"null_in_array", true, false, -1, -1, 64},    {"null_out_array", false, true, -1, -1, 64},
    {"null_left_input", false, false, 0, -1, 64},  {"null_right_input", false, false, 1, -1, 64},
    {"null_left_output", false, false, -1, 0, 64}, {"null_right_output", false, false, -1, 1, 64},
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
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
    const float* in[2] = {input.left.data(), input.right.data()};
    float* out[2] = {output.left.data(), output.right.data()};
    if (c.nullInChannel >= 0)
        in[c.nullInChannel] = nullptr;
    if (c.nullOutChannel >= 0)
        out[c.nullOutChannel] = nullptr;
    const float* const* inArg = c.nullIn ? nullptr : in;
    float* const* outArg = c.nullOut ? nullptr : out;
    inst->process(inArg, outArg, c.frames);
    inst->processSidechain(inArg, outArg, nullptr, c.frames);
    inst->processSidechain(inArg, outArg, inArg, c.frames);

    Stereo after = input;
    inst->process(input.in(), after.out(), input.frames());
    EXPECT_TRUE(after.allFinite());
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
} // namespace conformance
