// The meter's measurement engine. It passes stereo through untouched and
// measures it: loudness after ITU-R BS.1770 (K-weighting, 100 ms hops,
// momentary over 4 hops, short-term over 30, integrated with the -70 LUFS
// absolute gate and a relative gate 10 LU below the absolutely gated level,
// kept in an 800-bin histogram of 0.1 LU), the true peak by 4x polyphase
// interpolation (48-tap Hann-windowed sinc, 12 taps a phase, never below the
// samples themselves) and each channel's sample peak. The last 65536 input
// samples of each channel stay in two capture rings for the editor's views.
//
// Drive it with prepare(), then process() per block (any length);
// reset() clears the running state including the filter states; a reset
// request from the editor clears only the measurement, at the start of the
// next block, so the filters carry on without a transient. No latency.
// Cost per frame and channel: two double biquads and four 12-tap phases
// (run as one 4-lane vector product); the histogram is walked twice once per
// hop; runs of 16 frames that provably cannot raise the true peak skip the
// interpolation. Standard library only.
//
// Threads: readings, the capture count, the sample peaks and the two
// parameter values are relaxed atomics, and so is every ring slot: the
// editor reads them without a lock (a slot may be overwritten while it
// copies the ring, which the views tolerate) and takes the sample peaks by
// exchange. Not copyable: it owns its rings.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zdmt {

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

class MeterDsp {
public:
    static constexpr int kCaptureSize = 65536;
    static constexpr int kHistogramBins = 800;
    static constexpr int kHopRing = 30;
    static constexpr int kTruePeakTaps = 12;
    static constexpr int kTruePeakPhases = 4;
    // The reading of silence: no measured power or peak.
    static constexpr float kFloor = -120.0f;

    MeterDsp();
    MeterDsp(const MeterDsp&) = delete;
    MeterDsp& operator=(const MeterDsp&) = delete;

    // Ids 0 (View) and 1 (Theme) are clamped to their rows and not rounded;
    // other ids and non-finite values are ignored.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    // Designs the K-weighting and true-peak filters for the rate (48000 for
    // a rate that is not positive or not a number) and clears like reset().
    void prepare(double sampleRate, int maxBlockSize);
    // Clears filter states, true-peak histories and the measurement; keeps
    // the coefficients, the capture rings, the sample peaks and the counters.
    void reset();
    // Clears the measurement only: loudness, histogram and true peak.
    void clearMeasurement();

    // Audio thread. Nothing happens without inLeft, outLeft or frames.
    // A missing right input is measured as the left and passed to the right
    // output as the left, like everything else the meter passes through.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames);

    // The min(count, 65536) captured samples that end just before running
    // number endCount; nothing when count <= 0 or an array is null.
    void read(uint32_t endCount, int count, float* outLeft, float* outRight) const;

    // Editor side.
    void requestReset() { resetRequested_.store(true, std::memory_order_relaxed); }
    float takeSamplePeak(int channel);
    double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    uint32_t captureCount() const { return captureCount_.load(std::memory_order_relaxed); }
    uint32_t hopCounter() const { return hopCounter_.load(std::memory_order_relaxed); }
    float momentaryLufs() const { return momentaryLufs_.load(std::memory_order_relaxed); }
    float shortTermLufs() const { return shortTermLufs_.load(std::memory_order_relaxed); }
    float integratedLufs() const { return integratedLufs_.load(std::memory_order_relaxed); }
    float truePeakDb() const { return truePeakDb_.load(std::memory_order_relaxed); }

    // Inspection, for tests and the bench.
    int hopSize() const { return hopSize_; }
    uint32_t histogramCount(int bin) const { return histogram_[size_t(bin)]; }
    float truePeakTap(int phase, int tap) const { return taps_[size_t(tap)][size_t(phase)]; }
    struct Section {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
    };
    // 0 pre-filter left, 1 pre-filter right, 2 high-pass left, 3 high-pass right.
    const Section& section(int index) const { return sections_[size_t(index)]; }

private:
    using Lanes = float __attribute__((vector_size(16)));

    void clearTruePeakHistory();
    void finishHop();
    void measure(const float* left, const float* right, int n);
    void truePeakRun(const float* left, const float* right, int n);
    void shiftTruePeakHistory(const float* left, const float* right, int n);

    std::atomic<double> sampleRate_{48000.0};
    std::array<std::atomic<float>, 2> params_{};

    std::vector<std::atomic<float>> captureLeft_, captureRight_;
    std::atomic<uint32_t> captureCount_{0};

    std::array<Section, 4> sections_{};

    std::array<double, kHopRing> hopPower_{};
    int hopIndex_ = 0;
    int hopFill_ = 0;
    int hopSize_ = 4800;
    int hopSamples_ = 0;
    double hopSum_ = 0.0;

    std::array<uint32_t, kHistogramBins> histogram_{};
    // Each bin's centre loudness as power, tabled once.
    std::array<double, kHistogramBins> binPower_{};

    // Tap j of the four phases side by side, so one tap step serves all four.
    alignas(16) std::array<Lanes, kTruePeakTaps> lanes_{};
    std::array<std::array<float, kTruePeakPhases>, kTruePeakTaps> taps_{};
    // Each channel's last 12 samples, written twice (at p and p + 12) so the
    // 12 samples ending at any slot lie in one run.
    std::array<float, 2 * kTruePeakTaps> historyLeft_{}, historyRight_{};
    int truePeakPos_ = 0;
    float truePeakMax_ = 0.0f;
    // The largest sum of a phase's tap magnitudes: no interpolated value
    // exceeds the largest input magnitude times this.
    float truePeakReach_ = 0.0f;
    // Frames whose bound is tested at once.
    static constexpr int kTruePeakRun = 16;

    std::atomic<float> samplePeakLeft_{0.0f}, samplePeakRight_{0.0f};
    std::atomic<float> momentaryLufs_{kFloor}, shortTermLufs_{kFloor}, integratedLufs_{kFloor}, truePeakDb_{kFloor};
    std::atomic<uint32_t> hopCounter_{0};
    std::atomic<bool> resetRequested_{false};
};

} // namespace zdmt
