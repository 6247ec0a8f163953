// Real-time safety of every audio-thread call: with the guard active on the
// thread that processes, many blocks of process and processSidechain with
// automation of every row between blocks (random values in range, switches
// toggled), the host's audio-thread queries and, for instruments, note,
// bend and controller events make no allocation, take no lock and make no
// system call (where the guard can count them).
#include "RealtimeChecks.h"
#include "RtGuard.h"
#include "Subject.h"

#include <gtest/gtest.h>
#include <random>

namespace conformance::realtime {
namespace {

constexpr int kMaxBlock = 512;
constexpr int kBlocks = 96;
const int kBlockSizes[] = {512, 1, 7, 64, 511, 256, 2, 128};

// Automation values per block and row, drawn before the scope opens.
std::vector<std::vector<float>> automation(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<float>> values(kBlocks);
    for (int b = 0; b < kBlocks; ++b)
        for (const auto& row : subject().rows) {
            float v;
            if (row.flags & zdp::kParamStepped) {
                const int lo = int(row.minValue);
                const int hi = int(row.maxValue);
                // Switches toggle every block; other stepped rows jump anywhere.
                v = hi - lo == 1 ? float(b % 2 == 0 ? hi : lo) : float(std::uniform_int_distribution<int>(lo, hi)(rng));
            } else {
                v = std::uniform_real_distribution<float>(row.minValue, row.maxValue)(rng);
            }
            values[size_t(b)].push_back(v);
        }
    return values;
}

// Everything the host may call on its audio thread, over kBlocks blocks.
void audioSession(Instance& inst, const std::vector<std::vector<float>>& values, const Stereo& input, Stereo& output,
                  const Stereo& sidechain)
{
    const auto& rows = subject().rows;
    float sink = 0.0f;
    for (int b = 0; b < kBlocks; ++b) {
        const int frames = kBlockSizes[b % std::size(kBlockSizes)];
        for (size_t r = 0; r < rows.size(); ++r)
            inst->setParameter(rows[r].id, values[size_t(b)][r]);
        if (subject().instrument()) {
            inst->noteOn(36 + (b * 7) % 60, 0.25f + float(b % 4) * 0.25f, (b * 3) % frames);
            if (b >= 2)
                inst->noteOff(36 + ((b - 2) * 7) % 60, (b * 5) % frames);
            inst->pitchBend(float(b % 5) - 2.0f, 0);
            inst->controlChange(1 + b % 2 * 63, (b * 13) % 128, frames - 1);
            if (b == kBlocks / 2)
                inst->allNotesOff();
        }
        if (b % 2 == 0)
            inst->process(input.in(), output.out(), frames);
        else
            inst->processSidechain(input.in(), output.out(), sidechain.in(), frames);
        for (const auto& row : rows)
            sink += inst->getParameter(row.id);
        sink += float(inst->latencySamples() + inst->sidechainSourceChannel());
    }
    volatile float keep = sink;
    (void)keep;
}

TEST(Realtime, AudioThreadCallsAllocateLockAndCallNothing)
{
    const auto values = automation(99);
    const Stereo input = noise(kMaxBlock, 21);
    const Stereo sidechain = noise(kMaxBlock, 22);
    Stereo output(kMaxBlock);

    // A first plug-in of the same class runs the session once unguarded: the
    // sanitizers' one-time checks of each dynamic type make system calls that
    // are theirs, not the plug-in's. The plug-in under guard is a fresh one,
    // so work it puts off until its first block is still seen.
    Instance warm;
    warm->prepare(48000.0, kMaxBlock);
    Instance inst;
    inst->prepare(48000.0, kMaxBlock);

    rtguard::Counts counts;
    const rtguard::AudioThreadReport report = rtguard::runOnAudioThread([&] {
        Stereo warmOutput(kMaxBlock);
        audioSession(warm, values, input, warmOutput, sidechain);
        rtguard::RtScope scope;
        audioSession(inst, values, input, output, sidechain);
        counts = scope.counts();
    });
    if (!ondrel::testfix::expectRealtimeSafe(counts, report.syscallsTrapped))
        RecordProperty("syscalls", "not counted: " + report.whyNot);
    EXPECT_TRUE(output.allFinite());
}

} // namespace
} // namespace conformance::realtime
