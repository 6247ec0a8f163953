/*
 * Times a plug-in by driving the same signal through it block by block, again and again. Before
 * each block the note events that fall inside it are sent with offsets relative to the block's
 * start. One frame counter runs on through the untimed pass and the timed ones, so the note
 * schedule continues across passes instead of restarting. The untimed pass also gathers the output
 * level; the timed ones yield the median from which the other figures are derived.
 */
#include "Bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace ondrel::testhost {
namespace {

struct BenchPass {
    zdp::IOndrelPlugin& plugin;
    const Audio& in;
    const HeldNotes& held;
    std::vector<float>* out;
    int blockSize;
    long long played = 0; // frames since prepare, for the strikes

    // Re-strikes the held notes wherever a multiple of strikeEvery falls in
    // the block about to be processed, and releases them `length` after each
    // strike; the events go in the order of their offsets.
    void strikes(int frames)
    {
        if (!held.pattern.empty() && held.patternLength > 0) {
            const long long loop = held.patternLength;
            // Starts at the loop that contains `played` and goes on into any loop beginning inside
            // the block. With a loop of 96000, `played` 95744 and 512 frames, the bases are 0 and
            // 96000, and a hit at frame 0 sounds at offset 256.
            for (long long base = played / loop * loop; base < played + frames; base += loop)
                for (const HeldNotes::Hit& h : held.pattern)
                    if (base + h.frame >= played && base + h.frame < played + frames)
                        plugin.noteOn(h.note, h.velocity, int(base + h.frame - played));
            return;
        }
        if (held.strikeEvery <= 0)
            return;
        const long long every = held.strikeEvery;
        const long long end = played + frames;
        // Begins at the multiple at or before the block, because a strike from an earlier block
        // may be due for release in this one. With every 1000, length 600 and a block covering 512
        // to 1023, the strike at 0 is released at offset 88 and the next one starts at offset 488.
        for (long long at = (played / every) * every; at < end; at += every) {
            // The strike at frame 0 is left out here because Bench::run presses those notes
            // itself.
            if (at >= played && at > 0) {
                const int offset = int(at - played);
                // Without a length the notes are still down, so they are released just before
                // being struck again at the same offset.
                if (held.length <= 0)
                    for (int note : held.notes)
                        plugin.noteOff(note, offset);
                for (int note : held.notes)
                    plugin.noteOn(note, 0.8f, offset);
            }
            const long long release = at + held.length;
            if (held.length > 0 && release >= played && release < end)
                for (int note : held.notes)
                    plugin.noteOff(note, int(release - played));
        }
    }

    double run(double* sumSquares)
    {
        const int64_t total = in.frames();
        const auto start = std::chrono::steady_clock::now();
        for (int64_t pos = 0; pos < total; pos += blockSize) {
            // The last block may be shorter: 1000 frames in blocks of 512 give 512 and 488.
            const int frames = int(std::min<int64_t>(blockSize, total - pos));
            const float* inPtr[2] = {in.channels[0].data() + pos, in.channels[1].data() + pos};
            float* outPtr[2] = {out[0].data(), out[1].data()};
            strikes(frames);
            plugin.process(inPtr, outPtr, frames);
            played += frames;
            // The output buffers are overwritten by each block, so the level is summed here; timed
            // passes give null and skip the cost.
            if (sumSquares)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < frames; ++i)
                        *sumSquares += double(outPtr[c][i]) * outPtr[c][i];
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

} // namespace

HeldNotes drumPattern(double sampleRate)
{
    HeldNotes p;
    // The bar is built from the rounded step, which keeps the steps even: 44100 Hz gives 5512.5,
    // rounded to 5513, and a bar of 88208 frames.
    const long long step = std::llround(sampleRate / 8.0); // a 16th at 120 BPM
    p.patternLength = 16 * step;
    for (int s = 0; s < 16; ++s)
        p.pattern.push_back({s * step, s == 14 ? 46 : 42, s % 2 == 0 ? 0.8f : 0.5f});
    for (int s : {0, 6, 8})
        p.pattern.push_back({s * step, 36, 0.9f});
    for (int s : {4, 12})
        p.pattern.push_back({s * step, 38, 0.85f});
    const int toms[3] = {48, 45, 41};
    for (int i = 0; i < 3; ++i)
        p.pattern.push_back({(13 + i) * step, toms[i], 0.8f});
    return p;
}

BenchResult Bench::run(zdp::IOndrelPlugin& plugin, const Audio& in, int blockSize, int runs, const HeldNotes& held)
{
    BenchResult r;
    r.blockSize = blockSize;
    // Refused input returns with only the block size filled in. The negated comparison also
    // catches a NaN rate.
    if (blockSize < 1 || in.channels.size() < 2 || in.frames() < 1 || !(in.sampleRate > 0.0))
        return r;
    std::vector<float> out[2] = {std::vector<float>(size_t(blockSize)), std::vector<float>(size_t(blockSize))};
    plugin.prepare(in.sampleRate, blockSize);
    for (int note : held.notes)
        plugin.noteOn(note, 0.8f, 0);
    BenchPass pass{plugin, in, held, out, blockSize};
    double sumSquares = 0.0;
    pass.run(&sumSquares);
    // Averages over both channels, hence twice the frames; a constant 0.5 gives 0.25, about -6 dB.
    const double meanSquare = sumSquares / (2.0 * double(in.frames()));
    r.outputRmsDb = meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -INFINITY;
    std::vector<double> times;
    for (int i = 0; i < std::max(1, runs); ++i)
        times.push_back(pass.run(nullptr));
    // Only the middle element has to be in place. Five runs pick index 2; an even count takes the
    // upper of the two middle times.
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    r.seconds = times[times.size() / 2];
    r.realTimeFactor = r.seconds / (double(in.frames()) / in.sampleRate);
    r.nsPerFrame = r.seconds * 1e9 / double(in.frames());
    return r;
}

} // namespace ondrel::testhost
