/*
 * Runs three audio libraries block by block over a stereo programme and reports their cost per
 * frame: a pitch shifter, a sample rate converter and a loudness meter. Each function checks its
 * input, makes one untimed pass and then takes the median of the timed ones. For the shifter and
 * the converter the untimed pass also sums the output's squares for an RMS level, which keeps that
 * work out of the timings. Bad input or a library that can't start gives nullopt with the reason
 * in the error string.
 */
#include "LibraryPeers.h"

#include <ebur128.h>
#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace ondrel::host {

std::optional<LibraryRun> rubberBandShift(const testhost::Audio& in, int blockSize, double semitones, int runs,
                                          std::string& error)
{
    using RubberBand::RubberBandStretcher;
    if (in.channels.size() < 2 || in.frames() < 1 || blockSize < 1) {
        error = "needs a stereo programme";
        return std::nullopt;
    }
    // The time ratio stays at 1.0 and only the pitch scale changes: 12 semitones give 2.0, -12
    // give 0.5.
    RubberBandStretcher rb(size_t(in.sampleRate), 2,
                           RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner, 1.0,
                           std::exp2(semitones / 12.0));
    // Has to come before the first process call, as it sets the largest block the stretcher must
    // be ready for.
    rb.setMaxProcessSize(size_t(blockSize));
    std::vector<float> out[2] = {std::vector<float>(size_t(blockSize) * 8), std::vector<float>(size_t(blockSize) * 8)};
    const auto pass = [&](double* sumSquares) {
        // Every pass starts from a cleared stretcher, and the reset falls outside the clock.
        rb.reset();
        const auto start = std::chrono::steady_clock::now();
        for (int64_t at = 0; at < in.frames(); at += blockSize) {
            const auto n = size_t(std::min<int64_t>(blockSize, in.frames() - at));
            const float* input[2] = {in.channels[0].data() + at, in.channels[1].data() + at};
            rb.process(input, n, false);
            // Output doesn't arrive in step with input, so whatever is ready is drained after each
            // block, in pieces no larger than the output buffers. A count of zero or below ends
            // the loop.
            for (int ready; (ready = rb.available()) > 0;) {
                float* output[2] = {out[0].data(), out[1].data()};
                const size_t got = rb.retrieve(output, std::min(size_t(ready), out[0].size()));
                if (sumSquares)
                    for (size_t i = 0; i < got; ++i)
                        *sumSquares += double(out[0][i]) * out[0][i] + double(out[1][i]) * out[1][i];
            }
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    LibraryRun r;
    double sumSquares = 0.0;
    pass(&sumSquares);
    const double meanSquare = sumSquares / (2.0 * double(in.frames()));
    // A constant 0.5 in both channels has a mean square of 0.25, which gives about -6.02 dB.
    r.outputRmsDb = meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -INFINITY;
    r.latency = int(rb.getStartDelay());
    std::vector<double> times;
    // At least one timed pass is made even for zero or negative runs, so the median below has an
    // element to read.
    for (int i = 0; i < std::max(1, runs); ++i)
        times.push_back(pass(nullptr));
    // Only the middle element needs to be in place. With an even count it is the upper of the two
    // middle ones: of four times, the third smallest.
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    r.nsPerFrame = times[times.size() / 2] * 1e9 / double(in.frames());
    return r;
}

// The ratio is output rate over input rate, and the cost is reported per output frame, not per
// input frame. Latency isn't set here.
std::optional<LibraryRun> sampleRateConvert(const testhost::Audio& in, int blockSize, double ratio, int runs,
                                            std::string& error)
{
    // Written as a negated comparison so that a NaN ratio is refused along with zero and negative
    // ones.
    if (in.channels.size() < 2 || in.frames() < 1 || blockSize < 1 || !(ratio > 0.0)) {
        error = "needs a stereo programme";
        return std::nullopt;
    }
    int status = 0;
    SRC_STATE* state = src_new(SRC_SINC_FASTEST, 2, &status);
    if (state == nullptr) {
        error = src_strerror(status);
        return std::nullopt;
    }
    // Interleaved once, ahead of the passes, because the converter takes interleaved frames and
    // the conversion of layout shouldn't be timed.
    std::vector<float> interleaved(size_t(in.frames()) * 2);
    for (int64_t i = 0; i < in.frames(); ++i) {
        interleaved[size_t(2 * i)] = in.channels[0][size_t(i)];
        interleaved[size_t(2 * i + 1)] = in.channels[1][size_t(i)];
    }
    // Input is sized so that each call yields about one block of output: with a block of 512, a
    // ratio of 2 feeds 256 frames and 0.5 feeds 1024. The minimum of 1 keeps the loop advancing at
    // very high ratios.
    const int64_t step = std::max<int64_t>(1, std::llround(blockSize / ratio));
    // Room for twice the block plus 64 frames, in two channels: 1152 frames for a block of 512.
    std::vector<float> out(size_t(blockSize + 64) * 2 * 2);
    int64_t produced = 0;
    const auto pass = [&](double* sumSquares) {
        // The previous pass ended its stream with end_of_input, so the converter must be reset
        // before it takes a new one.
        src_reset(state);
        produced = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int64_t at = 0; at < in.frames(); at += step) {
            SRC_DATA data{};
            data.data_in = interleaved.data() + 2 * at;
            data.input_frames = long(std::min(step, in.frames() - at));
            data.data_out = out.data();
            data.output_frames = long(out.size() / 2);
            data.src_ratio = ratio;
            // Set on the last chunk only, so that the converter gives out the frames it still
            // holds back.
            data.end_of_input = at + step >= in.frames() ? 1 : 0;
            src_process(state, &data);
            produced += data.output_frames_gen;
            if (sumSquares)
                for (long i = 0; i < 2 * data.output_frames_gen; ++i)
                    *sumSquares += double(out[size_t(i)]) * out[size_t(i)];
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    LibraryRun r;
    double sumSquares = 0.0;
    pass(&sumSquares);
    // Uses the frame count of the untimed pass, since each pass restarts the count at zero.
    const double meanSquare = produced > 0 ? sumSquares / (2.0 * double(produced)) : 0.0;
    r.outputRmsDb = meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -INFINITY;
    std::vector<double> times;
    for (int i = 0; i < std::max(1, runs); ++i)
        times.push_back(pass(nullptr));
    src_delete(state);
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    r.nsPerFrame = produced > 0 ? times[times.size() / 2] * 1e9 / double(produced) : 0.0;
    return r;
}

// The loudness argument is overwritten at every reading, so it ends as the integrated value of the
// last one. A programme too short for a single reading leaves it untouched.
std::optional<LibraryRun> ebur128Meter(const testhost::Audio& in, int blockSize, int runs, double& loudness,
                                       std::string& error)
{
    if (in.channels.size() < 2 || in.frames() < 1 || blockSize < 1) {
        error = "needs a stereo programme";
        return std::nullopt;
    }
    // Readings are taken about every 100 ms, which is 4800 frames at 48 kHz.
    const auto hop = int64_t(std::llround(in.sampleRate * 0.1));
    std::vector<float> interleaved(size_t(blockSize) * 2);
    const auto pass = [&]() -> std::optional<double> {
        // A new meter is made for each pass, so no loudness history carries over; creating and
        // destroying it stay outside the clock.
        ebur128_state* st = ebur128_init(2, unsigned(in.sampleRate),
                                         EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK |
                                             EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
        if (!st)
            return std::nullopt;
        const auto start = std::chrono::steady_clock::now();
        int64_t sinceReading = 0;
        for (int64_t at = 0; at < in.frames(); at += blockSize) {
            const auto n = std::min<int64_t>(blockSize, in.frames() - at);
            // Interleaving is inside the clock here, so it counts towards the meter's cost.
            for (int64_t i = 0; i < n; ++i) {
                interleaved[size_t(2 * i)] = in.channels[0][size_t(at + i)];
                interleaved[size_t(2 * i + 1)] = in.channels[1][size_t(at + i)];
            }
            ebur128_add_frames_float(st, interleaved.data(), size_t(n));
            if ((sinceReading += n) < hop)
                continue;
            // The remainder is carried over so that readings don't drift: with blocks of 512 and a
            // hop of 4800, the first comes at 5120 frames and leaves 320 towards the next.
            sinceReading -= hop;
            // These values are discarded; the queries are made for the time they take.
            double m = 0.0, s = 0.0, peak = 0.0;
            ebur128_loudness_momentary(st, &m);
            ebur128_loudness_shortterm(st, &s);
            ebur128_loudness_global(st, &loudness);
            for (unsigned c = 0; c < 2; ++c) {
                ebur128_sample_peak(st, c, &peak);
                ebur128_true_peak(st, c, &peak);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ebur128_destroy(&st);
        return seconds;
    };
    std::vector<double> times;
    // The inclusive bound adds the warm-up: five runs make six passes and five times.
    for (int i = 0; i <= std::max(1, runs); ++i) {
        const auto seconds = pass();
        if (!seconds) {
            error = "libebur128 could not start";
            return std::nullopt;
        }
        // The first pass is untimed.
        if (i > 0)
            times.push_back(*seconds);
    }
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    LibraryRun r;
    r.nsPerFrame = times[times.size() / 2] * 1e9 / double(in.frames());
    return r;
}

} // namespace ondrel::host
