/*
 * Times the effect chain against installed LV2 peers on one stereo drum signal and prints a line
 * per block size. For each block size the chain is built, set working and timed first, then every
 * kept peer runs through the same host with the same input, block and run count. The peers' costs
 * are added up, and ours is divided by that sum. A peer that can't be run ends the bench with a
 * failure code.
 */
#include "KeysChainBench.h"

#include "Commands.h"
#include "Lv2Bench.h"
#include "Qm1FxChain.h"
#include "Signals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace ondrel::host {
namespace {

constexpr double kChainBenchRate = 48000.0;
constexpr double kChainBenchSeconds = 10.0;
constexpr int kChainBenchRuns = 5;

// The chain as a busy program sets it: tilt and drive moving the signal,
// chorus, pan tremolo and a ping-pong delay all mixed in.
void setWorking(qm1::Qm1FxChain& fx)
{
    fx.tone.tone.target = 0.4f;
    fx.tone.drive.target = 0.3f;
    fx.chorus.setRate(0.8f);
    // Depth is given in samples, so the time is multiplied by the rate: 0.0036 s at 48000 Hz is
    // 172.8 samples.
    fx.chorus.depth.target = float(0.0036 * kChainBenchRate);
    fx.chorus.mix.target = 0.5f;
    fx.tremolo.setRate(5.0f);
    fx.tremolo.depth.target = 0.5f;
    fx.tremolo.mode = 1;
    fx.delay.setTimeMs(320.0f);
    fx.delay.setFeedback(0.35f);
    fx.delay.mix.target = 0.3f;
    fx.delay.pingPong = true;
}

// Needs at least two channels in the input. The chain isn't reset between passes, so each timed
// pass starts from the state the one before it left.
double chainNsPerSample(const testhost::Audio& in, int block)
{
    qm1::Qm1FxChain fx;
    fx.prepare(kChainBenchRate, block);
    setWorking(fx);
    std::vector<float> chainLeft(static_cast<size_t>(block)), chainRight(static_cast<size_t>(block));
    auto pass = [&] {
        for (int64_t at = 0; at < in.frames(); at += block) {
            // The last block may be short: 480000 frames in blocks of 512 leave 256 for it.
            const int n = int(std::min<int64_t>(block, in.frames() - at));
            // The chain processes in place, so every block is copied afresh to keep the input
            // intact for later passes and for the peers. The copying is part of the measured time.
            std::copy_n(in.channels[0].begin() + at, n, chainLeft.begin());
            std::copy_n(in.channels[1].begin() + at, n, chainRight.begin());
            fx.process(chainLeft.data(), chainRight.data(), n);
        }
    };
    pass();
    std::vector<double> seconds;
    for (int r = 0; r < kChainBenchRuns; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        pass();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // Index 2 of five sorted times is the median; the final halving turns ns per frame into ns per
    // channel sample.
    return seconds[kChainBenchRuns / 2] * 1e9 / double(in.frames()) / 2.0;
}

} // namespace

int runKeysChainBench(std::ostream& out)
{
    const testhost::Audio in = testhost::Signals::drums(kChainBenchSeconds, kChainBenchRate);
    Lv2Host lv2;
    std::vector<Lv2Peer> peers;
    for (const char* effect : {"chorus", "delay"})
        for (const Lv2Peer& p : lv2PeersFor(effect))
            if (p.role == "full-featured")
                peers.push_back(p);
    char line[256];
    out << "Keys effect chain (tone, chorus, tremolo, delay all on) beside Calf Multi Chorus plus Calf Vintage "
           "Delay, drums at 48 kHz, median of "
        << kChainBenchRuns << " runs, ns per sample and channel:\n";
    for (int block : {64, 512}) {
        const double ours = chainNsPerSample(in, block);
        double sum = 0.0;
        std::string parts;
        for (const Lv2Peer& p : peers) {
            std::string error;
            const auto run = lv2.installed(p.uri) ? lv2.run(p, in, block, kChainBenchRuns, error) : std::nullopt;
            if (!run) {
                out << "  " << p.label << " is not available: " << error << "\n";
                return kExitFailure;
            }
            // Halved as our own figure is, so both are per sample and channel.
            const double ns = run->nsPerFrame / 2.0;
            sum += ns;
            std::snprintf(line, sizeof line, "%s %.1f  ", p.label.c_str(), ns);
            parts += line;
        }
        // A last figure below 1 means our chain costs less than the peers together.
        std::snprintf(line, sizeof line, "  block %d: ours %.1f | %s| sum %.1f | ours / sum %.2f\n", block, ours,
                      parts.c_str(), sum, ours / sum);
        out << line;
    }
    return kExitOk;
}

} // namespace ondrel::host
