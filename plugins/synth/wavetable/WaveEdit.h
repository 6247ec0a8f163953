// The wavetable editor's model: a table of up to 64 frames of 2048 float
// samples, its conversions to and from the plug-in's 16-bit user tables and
// the built tables, the spectral morph that fills the frames between two
// drawn ones, the inference and the operations of those drawn frames (the
// keys), the pen and smoothing on one frame, and the export as a WAV file
// whose "clm " chunk declares 2048-sample cycles. Plain computation on the UI
// thread; every operation checks its inputs and does nothing (or answers an
// empty result or false) for an invalid table.
#pragma once

#include "UserTables.h"
#include "engine/Wavetable.h"
#include "fft.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ysynth::wtedit {

constexpr int kFrameLength = 2048;
constexpr int kMaxFrames = 64;
// The export's cycle declaration: the number after "<!>" is the frame length.
constexpr std::string_view kClmText = "<!>2048 10000000 wavetable (Ondrel OndSynth)";

struct Table {
    std::string name;
    int frames = 0;
    std::vector<float> samples;

    bool valid() const
    {
        return frames >= 1 && frames <= kMaxFrames && samples.size() == size_t(frames) * kFrameLength;
    }
    float* frame(int i) { return samples.data() + size_t(i) * kFrameLength; }
    const float* frame(int i) const { return samples.data() + size_t(i) * kFrameLength; }
};

// One frame's spectrum in the FFT's convention: bin k and bin 2048 - k are
// conjugates for a real frame, bin 0 is 2048 times the mean.
struct Spectrum {
    Spectrum();

    // Takes the forward transform of 2048 samples.
    void analyse(const float* frame);
    // Writes the real part of the scaled inverse transform; the bins stay.
    void synthesise(float* frame) const;

    zdpdsp::Fft fft;
    std::vector<double> re, im;

private:
    mutable std::vector<double> workRe, workIm;
};

Table fromUserData(const UserTableData& data);
Table fromWavetable(const Wavetable& table, const std::string& name);
UserTableData toUserData(const Table& table);

// Refills the frames strictly between a and b: harmonic magnitudes glide
// linearly, each harmonic keeps the phase of the end that has more of it, no
// mean and no Nyquist term.
void morph(Table& table, int a, int b);
// One flag per frame: which frames the morph cannot reproduce from the keys
// before and after them (the first and the last frame always).
std::vector<char> inferKeys(const Table& table);
bool removeKey(Table& table, std::vector<char>& keys, int frame);
bool moveKey(Table& table, std::vector<char>& keys, int from, int to);
void resizeKeyed(Table& table, std::vector<char>& keys, int newFrames);
// Re-morphs the spans between keys from the last key at or below `start`
// until the span that reaches `end`.
void remorphRange(Table& table, const std::vector<char>& keys, int start, int end);

// A straight stroke from (x0, y0) to (x1, y1), x a fraction of the frame and
// y a sample value; with cells > 0 whole cells of a grid get one value each.
void drawSpan(float* frame, double x0, double y0, double x1, double y1, int cells);
// A 17-tap triangular smoothing that wraps around the cycle.
void smooth(float* frame);

// A mono 44.1 kHz 32-bit float WAV file with the "clm " chunk; empty for an
// invalid table.
std::vector<uint8_t> toWavFile(const Table& table);

} // namespace ysynth::wtedit
