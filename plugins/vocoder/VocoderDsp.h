// The vocoder's engine. The modulator (the main input, normally a voice) is
// split into 4 to 32 band-pass bands on a geometric grid; each band's level
// is followed and imposed on the same band of a carrier: a detuned saw and
// square synthesizer that follows the voice's pitch or plays a fixed note,
// optionally as a chord; white noise; or the host's sidechain track. A
// formant shift moves the carrier bands against the analysis bands, a
// consonant control mixes high-passed noise into the carrier so sibilants
// come through, and a freeze holds the band levels.
//
// Drive: prepare(rate, maxBlock) before audio (the only call that
// allocates, for the pitch detector); process() per block; reset() clears
// the running state and keeps the parameters and the noise generator.
// setParameter from either thread: each store advances a serial, and the
// next block recomputes every derived setting (followers, targets) once.
// Low, High, Formant and Sharpness glide, and the bands are redesigned from
// them every 32 frames counted from reset; each band's level (its Band
// Level and whether its shifted centre is in range) glides to the same
// grid and ramps per sample between its points; Mix and Output glide per
// sample. So a step of any of them does not click, and every host block
// size gives the same samples. The first block after prepare() or reset()
// starts on the values it finds.
//
// Character: no latency. Each band is two cascaded TPT band-pass stages
// (analysis) and two per carrier side (synthesis) with the same damping;
// the synthesizer's oscillators are polyBLEP-corrected, so its saw aliases
// far less than a naive one. The band state is laid out band by band in
// arrays, so the band loop runs across bands in vector lanes (sixteen with
// AVX-512, eight with AVX, four without, the same sums every way).
#pragma once

#include "VocoderParams.h"

#include "ParamStore.h"
#include "pitch_detector.h"
#include "smoother.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace zdvc {

constexpr int kMinBands = 4;
constexpr int kMaxBands = 32;

struct ChordInfo {
    const char* name;
    int voices;
    int intervals[4];
};
constexpr int kChordCount = 8;
// Row `index` of the chord table; an index outside 0..7 reads row 0.
const ChordInfo& chordInfo(int index);

// Band i of n on the geometric grid from lowHz to highHz (the geometric
// mean for a single band).
double bandCentreHz(int i, int n, double lowHz, double highHz);
// Band i of n's level in dB, resampled from the 32 level slots.
float bandLevelDb(const float* levels, int i, int n);
// The band of n that shows level slot 0..31.
int bandForSlot(int slot, int n);

// A TPT state-variable band-pass stage's coefficients.
struct BandCoef {
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 1.0f;
};
BandCoef makeCoef(double freqHz, double q, double sampleRate);
// The band of centre freqHz and damping k (1 / Q) as the 48 kHz design
// shapes it: at other rates its -3 dB edges stay where they are at 48 kHz,
// so a band passes the same share of a signal at every rate (the plain
// design's bandwidth widens with the rate as its prewarping eases, and the
// vocoder grew 0.7 dB louder at 192 kHz). Where 48 kHz holds no such band
// or its edges do not fit below the rate's Nyquist, the plain design.
BandCoef designBand(double freqHz, double k, double sampleRate);

// One stage with integrator states s1, s2 (floats, or four or eight bands in
// vector lanes): x comes in as the input and leaves as the band-pass output,
// which k times brings to unity gain at the centre. Coefficients come by
// reference so that eight-lane vectors pass no differently with AVX or
// without.
template <typename T>
[[gnu::always_inline]] inline void bandPassInPlace(T& x, const T& a1, const T& a2, const T& a3, T& s1, T& s2)
{
    const T t = x - s2;
    const T bp = a1 * s1 + a2 * t;
    const T lp = s2 + a2 * s1 + a3 * t;
    s1 = 2.0f * bp - s1;
    s2 = 2.0f * lp - s2;
    x = bp;
}

// The same stage answering the band-pass output.
template <typename T> inline T bandPassStage(T x, T a1, T a2, T a3, T& s1, T& s2)
{
    bandPassInPlace(x, a1, a2, a3, s1, s2);
    return x;
}

// The synthesizer's oscillator at phase p (0..1) and increment dt: the
// polyBLEP saw blended towards the polyBLEP square by shape (0..1).
float oscillatorSample(float p, float dt, float shape);
// The same at shape 0: the polyBLEP saw alone.
float sawSample(float p, float dt);

class VocoderDsp {
public:
    VocoderDsp();
    VocoderDsp(const VocoderDsp&) = delete;
    VocoderDsp& operator=(const VocoderDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Nothing happens without inL or outL or for an empty block. Without inR
    // the right dry signal is the left input; without outR only the left is
    // written. `sidechain` (may be null) holds the left and right carrier;
    // a null right channel takes the left.
    void process(const float* inL, const float* inR, float* outL, float* outR, const float* const* sidechain, int n);

    // Unknown ids and non-finite values are ignored; others are clamped, and
    // stepped ones rounded half away from zero.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }

    // The host track to deliver as the sidechain while the carrier is
    // "Track", else -1.
    int carrierTrack() const;

    // Recomputes the derived settings when a parameter moved since the last
    // call; run at the top of every block.
    void refreshSettings();
    // One control step: the carrier note and the oscillators' increments.
    // Answers the carrier's base frequency in Hz.
    float controlTick();

    // Live readings for the editor (written after each block).
    int liveBandCount() const { return liveBands_.load(std::memory_order_relaxed); }
    float liveBandLevel(int band) const
    {
        return band >= 0 && band < kMaxBands ? liveLevels_[size_t(band)].load(std::memory_order_relaxed) : 0.0f;
    }
    float carrierHz() const { return carrierHz_.load(std::memory_order_relaxed); }
    uint32_t blockCount() const { return blocks_.load(std::memory_order_relaxed); }

    // Derived settings, for tests and the editor.
    double sampleRate() const { return fs_; }
    int bandCount() const { return appliedBands_; }
    BandCoef analysisCoef(int band) const;
    BandCoef synthesisCoef(int band) const;
    bool bandActive(int band) const { return band >= 0 && band < kMaxBands && lane(active_, band) != 0.0f; }
    float bandGain(int band) const { return band >= 0 && band < kMaxBands ? lane(gain_, band) : 0.0f; }
    float detectedNote() const { return detectedNote_; }
    float carrierNote() const { return carrierNote_; }
    // How many bands share a vector in the band bank: 4, 8 (AVX) or 16
    // (AVX-512), the widest the CPU has from construction. A wider request
    // than the CPU has takes the widest it has. Every width gives the same
    // bits.
    void setBandWidth(int lanes);
    int bandWidth() const { return width_; }

private:
    // One float per band, index 0 lowest; aligned so that four, eight or
    // sixteen neighbouring bands load as one vector.
    using Row = std::array<float, kMaxBands>;
    static float lane(const Row& row, int band) { return row[size_t(band)]; }
    // Frames per pass, and the grid (from reset) the glides step on: the
    // pitch and the carrier run ahead into buffers, then the band bank runs
    // each group of bands over the whole pass with its states in registers.
    static constexpr int kChunk = 32;

    void clearRunning();
    // Lands every glide on its target, as after a reset.
    void settleGlides();
    // The glides landed and the carrier note put where it starts.
    void landOnValues();
    // One step of the glides at the start of a pass on the grid.
    void glideStep();
    // The band filters and in-range flags from the gliding layout.
    void designBands();
    void clearBands(int from);
    // Pushes one modulator sample into the detector and takes its estimate.
    void listen(float m);
    // len samples of the carrier into cL, cR, the sidechain read from at;
    // the oscillators' increments hold throughout.
    void carrier(int mode, const float* scL, const float* scR, int at, int len, float* cL, float* cR);
    // Bands from..to-1 (whole vectors) of the band bank over len samples of
    // modulator m and carrier cL, cR, each band's level at sample i taken
    // `ramp[i]` of the way through its glide step: per sample i, the left
    // wet sums into sums[32 i + j] and the right into sums[32 i + 16 + j],
    // band 16h + j adding into slot j. V holds four, eight or sixteen bands.
    template <typename V>
    void bankPass(int from, int to, const float* m, const float* cL, const float* cR, const float* ramp, int len,
                  float* sums);
    void bankPlain(const float* m, const float* cL, const float* cR, const float* ramp, int len, float* sums);
    void bankWide(const float* m, const float* cL, const float* cR, const float* ramp, int len, float* sums);
    void bankWidest(const float* m, const float* cL, const float* cR, const float* ramp, int len, float* sums);
    uint32_t stepNoise(int side);

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    std::atomic<uint32_t> serial_{1};
    uint32_t appliedSerial_ = 0;
    int appliedBands_ = 20;

    // Derived settings.
    int mode_ = 0;
    bool followVoice_ = true;
    bool snap_ = false;
    bool freeze_ = false;
    float transpose_ = 0.0f;
    float fixedNote_ = 45.0f;
    float shape_ = 0.0f;
    float detune_ = 10.0f;
    int voices_ = 1;
    int intervals_[4] = {};
    float attack_ = 0.0f, release_ = 0.0f, fixed_ = 0.0f;
    float consonants_ = 0.0f;
    float consonantCoef_ = 0.0f;
    zdpdsp::Smoother mix_, outGain_;
    // Low and High as set (Hz) and gliding in octaves (log2 Hz), Formant in
    // semitones, Sharpness in percent.
    double lowHz_ = 80.0, highHz_ = 10000.0;
    zdpdsp::Smoother low_, high_, formant_, sharpness_;
    std::array<zdpdsp::Smoother, kMaxBands> level_{};
    int gridPosition_ = 0;
    // Set by prepare and reset: the next block lands on its values at once.
    bool settleNext_ = true;

    // Per band: coefficients, then states (two stages of two integrators:
    // [stage * 2 + integrator]), followers, gains, the active flags as 1 or
    // 0, and each band's level at the start and the end of the glide step
    // (Band Level times the flag). Bands past the count have zero
    // coefficients, so their states stay at zero.
    alignas(64) Row aA1_{}, aA2_{}, aA3_{}, aK_{};
    alignas(64) Row sA1_{}, sA2_{}, sA3_{}, sK_{};
    alignas(64) std::array<Row, 4> an_{};
    alignas(64) std::array<Row, 4> synL_{};
    alignas(64) std::array<Row, 4> synR_{};
    alignas(64) Row env_{}, carEnv_{}, gain_{}, active_{}, scaleFrom_{}, scaleTo_{};
    int width_ = 4;

    zdpdsp::PitchDetector detector_;
    float detectedNote_ = 45.0f;
    float carrierNote_ = 45.0f;
    bool firstEstimate_ = false;

    // Voice v's oscillator A (half the detune below) at 2v, B at 2v + 1.
    std::array<float, 8> phase_{};
    std::array<float, 8> inc_{};
    int countdown_ = 0;

    uint32_t noise_[2] = {0x9e3779b9u, 0x7f4a7c15u};
    float consonantLp_[2] = {};

    std::atomic<int> liveBands_{0};
    std::array<std::atomic<float>, kMaxBands> liveLevels_{};
    std::atomic<float> carrierHz_{0.0f};
    std::atomic<uint32_t> blocks_{0};
};

} // namespace zdvc
