// A phase-vocoder time-stretch engine with transposition and formant
// control, for the pitch shifter's chunked stretch-and-resample path.
//
// Drive: configure(channels, block, interval, split) off the audio thread
// (allocates), then process(in, n, out, k) turns n inputs per channel into
// exactly k outputs, any k >= 0; setTranspose and setFormant between calls;
// reset() clears the running state. No allocation, lock or system call after
// configure; the same inputs give the same outputs on every run.
//
// Alignment, fixed whatever the ratio history: each call maps its k output
// slots linearly onto its n inputs; output sample y carries the input at
// map(y - outputLatency()) - inputLatency(). At n = k throughout with
// transpose and formant at 1 the output is the input delayed by
// inputLatency() + outputLatency(), within rounding.
//
// Inside: Hann frames of `block` samples, zero-padded to a power-of-two
// FFT, one frame every `interval` output samples; the input frame for each
// is centred where the map puts it. Peaks (bins loudest within a main
// lobe's width) have their phases advanced by their measured frequency and
// the bins around each peak rotated with it (identity phase locking), so a
// steady partial keeps its shape. A peak continues the last frame's peak
// nearest in frequency; its mean frequency over the hop comes from the two
// peaks' phases (each taken at its frame's centre, a glide's tilt removed)
// unwrapped against their interpolated frequencies (trusted less the further
// off it lands), in two halves when the hop differs from the interval
// (stretching, by less than 5/3) and partials move. While partials move, the
// bins above 500 Hz are analysed through a window half as long, so a partial
// under vibrato keeps its level; in those frames, through one of an interval,
// and written twice per interval, the second time from the input midway back.
// Onsets are found in the input as a jump in short-time energy, as a rise of
// octave bands' levels over their recent loudest (spectral flux, for soft
// onsets inside a sound), or as any sound after silence (60 dB under the last
// quarter second, or -80 dBFS), and so are the ends of sounds in silence; an
// onset 40 dB above its 10 ms before counts as out of silence too. A frame
// reaching over an onset that is not yet its own, or over the end of a sound,
// stops its analysis and synthesis windows there (fading out over 5 ms before
// an onset, so the sound it cuts leaves no step to spread), so no frame smears
// the attack ahead of its place or the sound into the silence; one reaching
// back over the end of a sound, or over an onset out of silence (any onset with
// the formant stage on), starts there. The first frame past the onset places it
// where the map puts it, one to one around it: compressing, it reads from
// nearer the onset and its successors follow one to one until the onset leaves
// the window, then rejoin the map, none of them writing past where the map puts
// the end of the sound, and rejoining it at once when the next onset's place
// comes within reach with no end of a sound before it (formant stage off);
// stretching, it is written earlier (the split mode's extra interval leaves
// room) and its successors holding the onset restart their phases too but
// start after the hit, so the hit is written once.
// There the peaks that rose well above the last frame before the onset (the
// attack) restart their phases from the input, every peak out of silence,
// and steady partials keep theirs. Transposition moves each peak's
// region to the peak's new frequency. The formant factor scales the
// frequency axis of a smoothed spectral envelope relative to the transposed
// spectrum (1: the envelope moves with the transposition), smoothed over one
// fundamental when a hint is given; a cut frame's envelope is that of what
// it synthesises. The correction is a minimum-phase filter (its log gain's
// cepstrum folded), so it rings after what it shapes and never ahead of an
// onset. No frame's sample strays more than 4 dB above the peak of the
// input it reads, windowed alike. With split on, the output waits one
// interval more and each frame's work is spread over the calls of that
// interval (a channel's analysis or synthesis per call), finished at once
// only when its output is due.
#pragma once

#include "biquad.h"
#include "fft.h"
#include "real_fft.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdps {

class StretchEngine {
public:
    static constexpr double kLowestTranspose = 0.47;

    StretchEngine() = default;
    StretchEngine(const StretchEngine&) = delete;
    StretchEngine& operator=(const StretchEngine&) = delete;

    // channels >= 1; block >= 16; interval in 1 .. block / 2.
    void configure(int channels, int block, int interval, bool split);
    void reset();

    int inputLatency() const { return block_ - block_ / 2; }
    int outputLatency() const { return block_ / 2 + (split_ ? interval_ : 0); }

    // Frequencies times q, clamped to 0.47 .. 1.
    void setTranspose(double q);
    // The envelope's frequencies times f on top of the transposition (1 =
    // off); `fundamental` in cycles per sample, 0 when unknown.
    void setFormant(double f, double fundamental);

    // in[c] holds n samples, out[c] receives k, for every channel c.
    void process(const float* const* in, int n, float* const* out, int k);

private:
    struct Segment {
        int64_t outStart = 0;
        int64_t inStart = 0;
        int outLength = 0;
        int inLength = 0;
    };
    struct Peak {
        int bin = 0;
        double freq = 0.0;  // interpolated, in bins
        double phase = 0.0; // at the bin, the partial's at the frame's centre
        double synth = 0.0; // what the synthesis gives it there
    };
    struct Channel {
        std::vector<float> input;                   // ring of the raw input
        std::vector<double> re, im;                 // this frame's spectrum
        std::vector<double> cutRe, cutIm;           // and what it synthesises when cut
        std::vector<double> midRe, midIm;           // the input halfway back to the last frame
        std::vector<double> midBriefRe, midBriefIm; // what of it the midway frame writes
        std::vector<double> midOutRe, midOutIm;     // and what it synthesises
        std::vector<double> power;
        std::vector<double> steady; // power of the last whole frame placing no onset
        std::vector<double> outRe, outIm;
        std::vector<float> accum; // overlap-add ring
        std::vector<Peak> peaks, prevPeaks;
        float last = 0.0f; // the previous input sample, for the onset finder
        bool fresh = true;
        int moving = 0;      // frames left for the brief window: partials moved lately
        bool brief = false;  // this frame's bins above the crossover came from it
        bool midway = false; // and its hop is measured in halves, the bins written midway too
    };
    // What one frame was started with.
    struct Frame {
        int64_t centreOut = 0;
        int64_t centreIn = 0;
        int64_t hop = 0;
        int64_t advance = 0; // output samples since the last frame's centre
        int64_t shift = 0;   // written this much after centreOut (< 0: before)
        int inFrom = 0;      // window indices before which the frame is silent
        int outFrom = 0;
        int inCut = 0; // and from which
        int outCut = 0;
        int fade = 0;       // samples faded out before inCut
        bool onset = false; // restarts its phases from the input
        bool quiet = false; // first to reach an onset out of silence
        double transpose = 1.0;
        double formant = 1.0;
        double fundamental = 0.0;
        int stage = 0; // next stage: 2c analyses channel c, 2c + 1 synthesises it
        bool active = false;
    };

    double mapOut(int64_t out) const;
    bool frameReady() const;
    void startFrame(int64_t end);
    void runStage();
    void findOnsets(int n);
    void endOnsetStep(int64_t end);
    // This step's spectral flux (the summed rise, in dB, of each band's level
    // over its loudest of the steps before) less kFluxSpread times the mean
    // flux of those steps; recorded with the bands' levels.
    double bandFlux();
    void forgetBands();
    // Whether the input just before `at` is 40 dB under the input after.
    bool quietBefore(int64_t at) const;
    // Whether the first onset past `normal` lands, by the map, within half a
    // block after it in the output, with no end of a sound on the way.
    bool nextOnsetWithin(int64_t normal, double stretch) const;
    // Where the frame reads and writes, and where it stops, around onsets.
    void placeFrame(int64_t normal, int64_t step, int64_t earliest);
    // The output (frame centre) position where the map puts input `in`,
    // between the last frame's centre and this one's.
    double placeOf(int64_t in) const;
    void analyse(Channel& ch);
    // Fades a cut frame's samples out before its cut.
    void fadeCut(std::vector<double>& frame) const;
    void synthesise(Channel& ch);
    // Records what a frame placing no onset leaves steady.
    void keepSteady(Channel& ch);
    void remap(Channel& ch, bool identity);
    Peak peakAt(const std::vector<double>& re, const std::vector<double>& im, int bin, bool brief) const;
    Peak midwayPeak(const Channel& ch, double freq, int reach) const;
    void shapeFormants(Channel& ch);
    void smoothPower(const std::vector<double>& power, int width);
    // The correction's log gain (half the log envelope ratio) turned into a
    // minimum-phase response: the complex gain of bin 2k in cepstrum*_[k].
    void minimumPhaseGain(double q, double qf);
    // Holds a frame (window indices outFrom .. outCut of it, after its
    // inverse transform) within kMostPeakRise of the input it reads, the
    // block around centreIn up to inCut.
    void boundPeak(const Channel& ch, std::vector<double>& frame, int64_t centreIn, int inCut, int outFrom,
                   int outCut) const;
    // Bins 0 .. n / 2 of the transform of the n real values in cepstrumRe_,
    // into cepstrumRe_ and cepstrumIm_.
    void realSpectrum();

    zdpdsp::Fft fft_;
    zdpdsp::RealFft realFft_; // a frame transformed alone
    int channels_ = 0;
    int block_ = 0;
    int half_ = 0;
    int interval_ = 0;
    int fftSize_ = 0;
    int bins_ = 0;
    bool split_ = false;
    std::vector<double> window_;
    std::vector<double> brief_;             // the analysis window above the crossover
    std::vector<double> halfBrief_;         // and the one of frames written midway too
    std::vector<double> briefRe_, briefIm_; // and its spectrum
    int crossover_ = 0;                     // in bins
    std::vector<Channel> ch_;
    std::vector<float> norm_; // summed squared windows, shared by the channels
    int64_t inMask_ = 0;
    int64_t outMask_ = 0;
    std::vector<Segment> segments_;
    int segmentHead_ = 0;
    int segmentCount_ = 0;
    std::vector<double> envelope_, prefix_;
    // The formant correction's cepstrum, then its gain on the even bins,
    // and the real transform behind realSpectrum().
    zdpdsp::RealFft cepstrumFft_;
    std::vector<double> cepstrumRe_, cepstrumIm_;

    int64_t inCount_ = 0;
    int64_t outCount_ = 0;
    int64_t nextFrame_ = 0;
    int64_t lastCentreIn_ = 0;
    int64_t lastNormal_ = 0; // the last frame's centre as the map puts it
    int64_t lastShift_ = 0;
    Frame frame_;

    // The onset finder: energy and first-difference energy per step, the
    // last kOnsetHistory steps of each, the onsets and the ends of sounds
    // found, oldest first, and the loudness that silence is measured from.
    static constexpr int kOnsetHistory = 48;
    static constexpr size_t kMostOnsets = 64;
    enum class Lock { None, Stretched, OneToOne, Rejoining };
    int onsetStep_ = 0;
    int stepFill_ = 0;
    double stepEnergy_ = 0.0;
    double stepSlope_ = 0.0;
    std::array<double, kOnsetHistory> energyHistory_{};
    std::array<double, kOnsetHistory> slopeHistory_{};
    int historyAt_ = 0;
    // Its spectral side, for soft onsets inside a sound that do not lift the
    // energy much: the input (channels summed) through octave band-passes,
    // each band's energy this step, its level (dB) over the last
    // kOnsetHistory steps, and the flux of those steps.
    static constexpr int kFluxBands = 7;
    std::array<zdpdsp::Biquad, kFluxBands> bands_{};
    std::array<double, kFluxBands> bandEnergy_{};
    std::array<std::array<double, kOnsetHistory>, kFluxBands> bandHistory_{};
    std::array<double, kOnsetHistory> fluxHistory_{};
    struct Onset {
        int64_t at = 0;
        double energy = 0.0; // of the step that found it
        bool quiet = false;  // out of silence
    };
    std::vector<Onset> onsets_;
    std::vector<int64_t> offsets_; // where sounds end in silence
    bool silent_ = true;           // the last step was
    // The loudest step of each of the last eight spans of kOnsetHistory.
    std::array<double, 8> loudHistory_{};
    int loudAt_ = 0;
    double loudest_ = 0.0;     // of the span under way
    int64_t placedOnset_ = -1; // the last onset a frame placed
    Lock lock_ = Lock::None;
    double transpose_ = 1.0;
    double formant_ = 1.0;
    double fundamental_ = 0.0;
};

} // namespace zdps
