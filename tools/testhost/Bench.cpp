#include "Bench.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace ondrel::testhost {
namespace {

double onePass(zdp::IOndrelPlugin& plugin, const Audio& in, std::vector<float>* out, int blockSize)
{
    const int64_t total = in.frames();
    const auto start = std::chrono::steady_clock::now();
    for (int64_t pos = 0; pos < total; pos += blockSize) {
        const int frames = int(std::min<int64_t>(blockSize, total - pos));
        const float* inPtr[2] = {in.channels[0].data() + pos, in.channels[1].data() + pos};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        plugin.process(inPtr, outPtr, frames);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

BenchResult Bench::run(zdp::IOndrelPlugin& plugin, const Audio& in, int blockSize, int runs,
                       const std::vector<int>& heldNotes)
{
    BenchResult r;
    r.blockSize = blockSize;
    if (blockSize < 1 || in.channels.size() < 2 || in.frames() < 1 || !(in.sampleRate > 0.0))
        return r;
    std::vector<float> out[2] = {std::vector<float>(size_t(blockSize)), std::vector<float>(size_t(blockSize))};
    plugin.prepare(in.sampleRate, blockSize);
    for (int note : heldNotes)
        plugin.noteOn(note, 0.8f, 0);
    onePass(plugin, in, out, blockSize);
    std::vector<double> times;
    for (int i = 0; i < std::max(1, runs); ++i)
        times.push_back(onePass(plugin, in, out, blockSize));
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    r.seconds = times[times.size() / 2];
    r.realTimeFactor = r.seconds / (double(in.frames()) / in.sampleRate);
    r.nsPerFrame = r.seconds * 1e9 / double(in.frames());
    return r;
}

} // namespace ondrel::testhost
