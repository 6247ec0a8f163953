/*
 * Times the kit's FFT against FFTW and the kit's oversampler on its own, and prints a table for
 * each. runDspBench() calls a measuring function for each table entry; these prepare fixed-seed
 * input and hand their work as closures to bestNsPerCall(), which does all the timing. The FFT
 * closures come in pairs, a copy alone and a copy with a transform, and the difference of the two
 * is the transform's cost. The buffers those closures leave behind then serve to compare the kit's
 * spectrum with FFTW's.
 */
#include "DspBench.h"

#include "fft.h"
#include "oversampler.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

namespace ondrel::dspbench {

namespace {

using Clock = std::chrono::steady_clock;

// Six candidates take about 6 * 20 ms to calibrate and up to 7 * 6 * 20 ms to time, so one FFT
// size needs roughly a second.
constexpr int kRounds = 7;
constexpr auto kBatchTime = std::chrono::milliseconds(20);

// Nanoseconds per call of each of `calls`: the best of several batches, each
// long enough that the clock's resolution does not matter. The candidates'
// batches take turns, so a change in machine load hits them alike.
std::vector<double> bestNsPerCall(const std::vector<std::function<void()>>& calls)
{
    // A first pass counts how many calls fit into the batch time. It reads the clock before each
    // call, so the timed batches, which read it just at their ends, run somewhat shorter.
    std::vector<long> counts;
    for (const auto& call : calls) {
        long count = 0;
        const auto start = Clock::now();
        while (Clock::now() - start < kBatchTime) {
            call();
            ++count;
        }
        counts.push_back(count);
    }
    // Infinity lets the first round set the value. The minimum is kept because interruptions can
    // only add time.
    std::vector<double> best(calls.size(), std::numeric_limits<double>::infinity());
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t c = 0; c < calls.size(); ++c) {
            const auto start = Clock::now();
            for (long i = 0; i < counts[c]; ++i)
                calls[c]();
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / counts[c];
            best[c] = std::min(best[c], ns);
        }
    }
    return best;
}

// Owns memory from fftw_malloc, which is aligned for FFTW's SIMD code. Copying is ruled out
// because both copies would free the same block.
struct FftwBuffer {
    explicit FftwBuffer(std::size_t doubles) : data(static_cast<double*>(fftw_malloc(doubles * sizeof(double)))) {}
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;
    ~FftwBuffer() { fftw_free(data); }
    double* data;
};

// The three costs are nanoseconds per transform with the copying already taken off.
struct FftCost {
    double kit, fftwSplit, fftwInterleaved;
    double difference; // largest |kit - FFTW| over the largest |FFTW|, same input
};

// Every transform starts from the same random input (repeated in-place
// transforms would overflow), so each timed call copies the input first; the
// copy's own cost is measured alone and taken off.
FftCost measureFft(int n)
{
    const auto count = static_cast<std::size_t>(n);
    // Seeding with n gives each size its own input, the same on every run.
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> inRe(count), inIm(count), inInterleaved(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        inRe[i] = uniform(rng);
        inIm[i] = uniform(rng);
        inInterleaved[2 * i] = inRe[i];
        inInterleaved[2 * i + 1] = inIm[i];
    }
    const std::size_t bytes = count * sizeof(double);

    zdpdsp::Fft fft;
    fft.prepare(n);
    std::vector<double> re(count), im(count);
    FftwBuffer splitRe(count), splitIm(count), interleaved(2 * count);
    fftw_iodim dim{n, 1, 1};
    // The guru split interface has no direction argument; it computes the forward transform, which
    // matches the sign chosen for the interleaved plan. Input and output are the same arrays, so
    // both plans work in place like the kit.
    fftw_plan splitPlan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, splitRe.data, splitIm.data, splitRe.data,
                                                   splitIm.data, FFTW_ESTIMATE);
    fftw_plan interleavedPlan =
        fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(interleaved.data),
                         reinterpret_cast<fftw_complex*>(interleaved.data), FFTW_FORWARD, FFTW_ESTIMATE);

    const auto copyKit = [&] {
        std::memcpy(re.data(), inRe.data(), bytes);
        std::memcpy(im.data(), inIm.data(), bytes);
    };
    const auto copySplit = [&] {
        std::memcpy(splitRe.data, inRe.data(), bytes);
        std::memcpy(splitIm.data, inIm.data(), bytes);
    };
    const auto copyInterleaved = [&] { std::memcpy(interleaved.data, inInterleaved.data(), 2 * bytes); };
    // The order is fixed: even entries are copies, odd ones the copy with its transform, and the
    // return statement picks them by index. The transform must also follow its copy, because a
    // copy run last would leave the input in the buffers instead of the spectrum.
    const std::vector<double> ns = bestNsPerCall({
        copyKit,
        [&] {
            copyKit();
            fft.transform(re.data(), im.data(), false);
        },
        copySplit,
        [&] {
            copySplit();
            fftw_execute(splitPlan);
        },
        copyInterleaved,
        [&] {
            copyInterleaved();
            fftw_execute(interleavedPlan);
        },
    });
    fftw_destroy_plan(splitPlan);
    fftw_destroy_plan(interleavedPlan);

    // The last timed calls left both spectra of the same input behind.
    double difference = 0.0, peak = 0.0;
    // The kit's split result is compared with FFTW's interleaved one, where bin k lies at 2k and
    // 2k + 1. Dividing by the largest magnitude later makes the figure independent of the input's
    // level.
    for (std::size_t k = 0; k < count; ++k) {
        const double fr = interleaved.data[2 * k], fi = interleaved.data[2 * k + 1];
        difference = std::max(difference, std::hypot(re[k] - fr, im[k] - fi));
        peak = std::max(peak, std::hypot(fr, fi));
    }
    // If the pair takes 900 ns and the copy alone 100, the transform is put at 800.
    return {ns[1] - ns[0], ns[3] - ns[2], ns[5] - ns[4], difference / peak};
}

// Upsample then downsample one block, with nothing in between.
double measureOversamplerNsPerSample(zdpdsp::Oversampler::Factor factor)
{
    constexpr int block = 512;
    std::vector<float> in(block), out(block);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& x : in)
        x = uniform(rng);
    zdpdsp::Oversampler oversampler;
    oversampler.prepare(block, factor);
    return bestNsPerCall({[&] {
               oversampler.upsample(in.data(), block);
               oversampler.downsample(out.data(), block);
           }})[0] /
           block;
}

} // namespace

int runDspBench(std::ostream& out)
{
    // Kept so that the fixed notation set below does not stay on the caller's stream.
    const auto flags = out.flags();
    out << std::fixed << std::setprecision(2);

    out << "FFT, complex double, forward, in place (ns per transform; FFTW " << fftw_version << ", FFTW_ESTIMATE)\n";
    // setw holds for one item only, so these widths are repeated in the rows below and must change
    // with them.
    out << std::setw(6) << "n" << std::setw(12) << "kit" << std::setw(14) << "FFTW split" << std::setw(14)
        << "FFTW interl." << std::setw(12) << "kit/split" << std::setw(12) << "kit/interl." << std::setw(14)
        << "difference" << '\n';
    for (int n : {256, 1024, 4096}) {
        const FftCost cost = measureFft(n);
        // A ratio under 1 means the kit is faster. The difference switches to scientific notation
        // because a value such as 3e-16 would print as 0.00, and the next row needs the fixed
        // format back.
        out << std::setw(6) << n << std::setw(12) << cost.kit << std::setw(14) << cost.fftwSplit << std::setw(14)
            << cost.fftwInterleaved << std::setw(12) << cost.kit / cost.fftwSplit << std::setw(12)
            << cost.kit / cost.fftwInterleaved << std::setw(14) << std::scientific << std::setprecision(1)
            << cost.difference << std::fixed << std::setprecision(2) << '\n';
    }

    out << "\nOversampler, upsample + downsample of 512-sample blocks (ns per base-rate sample)\n";
    out << std::setw(6) << "2x" << std::setw(12) << measureOversamplerNsPerSample(zdpdsp::Oversampler::Factor::x2)
        << '\n';
    out << std::setw(6) << "4x" << std::setw(12) << measureOversamplerNsPerSample(zdpdsp::Oversampler::Factor::x4)
        << '\n';

    out.flags(flags);
    return 0;
}

} // namespace ondrel::dspbench
