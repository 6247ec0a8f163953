/*
 * Tables move between 16-bit, built and float forms here, and a set of key flags decides which
 * frames are drawn and which are derived. Flags come from inferKeys; removing, moving or resizing
 * changes flags and frames first and then calls remorphRange, which runs morph over one span
 * between keys at a time. A morph transforms the two end frames into spectra, blends them bin by
 * bin and writes the inverse transforms in between. The caller holds the flags beside the table,
 * and both must describe the same number of frames.
 */
#include "WaveEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ysynth::wtedit {

namespace {

// Index of the Nyquist bin, 1024. Bins above it mirror the ones below, so loops stop short of it.
constexpr int kHalf = kFrameLength / 2;
// Differences below this, in the morph and in the key inference, are rounding.
constexpr double kSilentBin = 1e-12;
// Largest allowed gap per sample, about 131 steps of 1/32767, which leaves ample room for the
// rounding of the 16-bit form.
constexpr double kSameSample = 0.004;

// Gate for the key operations, which index the flags by frame number without further bounds
// checks.
bool keysFit(const Table& table, const std::vector<char>& keys)
{
    return table.valid() && keys.size() == size_t(table.frames);
}

// Bins 1..1023 glide in magnitude from a to b at t, with the phase of the
// louder end (a on a tie); the mean and the Nyquist term are dropped.
void morphSpectrum(const Spectrum& a, const Spectrum& b, double t, Spectrum& out)
{
    // The output spectrum is reused from frame to frame, so the dropped bins are cleared on each
    // call.
    out.re[0] = out.im[0] = 0.0;
    out.re[kHalf] = out.im[kHalf] = 0.0;
    for (int h = 1; h < kHalf; ++h) {
        const double mA = std::hypot(a.re[size_t(h)], a.im[size_t(h)]);
        const double mB = std::hypot(b.re[size_t(h)], b.im[size_t(h)]);
        const double m = std::max(mA, mB);
        double re = 0.0, im = 0.0;
        // With next to nothing at both ends the division by m below would be meaningless, so the
        // bin stays zero.
        if (m > kSilentBin) {
            const Spectrum& louder = mB <= mA ? a : b;
            // Ratio of the wanted magnitude to the louder end's own. With mA = 1, mB = 3 and t =
            // 0.5 it is 2/3, which brings b's bin from 3 down to 2 without turning its phase.
            const double scale = (mA + (mB - mA) * t) / m;
            re = louder.re[size_t(h)] * scale;
            im = louder.im[size_t(h)] * scale;
        }
        out.re[size_t(h)] = re;
        out.im[size_t(h)] = im;
        // The conjugate in the mirrored bin keeps the inverse transform real; without it
        // synthesise would discard part of the result.
        out.re[size_t(kFrameLength - h)] = re;
        out.im[size_t(kFrameLength - h)] = -im;
    }
}

// Halves round away from zero, so 1.5 becomes 2.
int roundedIndex(double v)
{
    return int(std::round(v));
}

// Shifting puts the low byte first, the order WAV files use, whatever the byte order of the
// machine.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// The array type accepts four-character literals only; the terminating zero is not written.
void putId(std::vector<uint8_t>& out, const char (&id)[5])
{
    out.insert(out.end(), id, id + 4);
}

} // namespace

// Preparing the transform here makes each Spectrum usable at once, at the price of four 2048-value
// buffers per object.
Spectrum::Spectrum()
    : re(kFrameLength, 0.0), im(kFrameLength, 0.0), workRe(kFrameLength, 0.0), workIm(kFrameLength, 0.0)
{
    fft.prepare(kFrameLength);
}

void Spectrum::analyse(const float* frame)
{
    for (int n = 0; n < kFrameLength; ++n) {
        re[size_t(n)] = frame[n];
        im[size_t(n)] = 0.0;
    }
    fft.transform(re.data(), im.data(), false);
}

void Spectrum::synthesise(float* frame) const
{
    // The transform works in place, so it runs on copies and the bins survive. These buffers are
    // shared by calls on one object, so two threads must not synthesise from it at once.
    workRe = re;
    workIm = im;
    fft.transform(workRe.data(), workIm.data(), true);
    for (int n = 0; n < kFrameLength; ++n)
        frame[n] = float(workRe[size_t(n)] * (1.0 / kFrameLength));
}

// Invalid data gives a default Table with no frames, which fails valid() in the later operations.
Table fromUserData(const UserTableData& data)
{
    Table t;
    if (!data.valid())
        return t;
    t.name = data.name;
    t.frames = int(data.frames);
    t.samples.resize(data.samples.size());
    // The inverse of the scale in toUserData, so 32767 becomes 1. A stored -32768 would land just
    // below -1.
    constexpr float kScale = 1.0f / 32767.0f;
    for (size_t i = 0; i < data.samples.size(); ++i)
        t.samples[i] = float(data.samples[i]) * kScale;
    return t;
}

Table fromWavetable(const Wavetable& table, const std::string& name)
{
    Table t;
    if (table.levelCount < 1 || table.frameCount < 1)
        return t;
    t.name = name;
    t.frames = std::min(int(table.frameCount), kMaxFrames);
    t.samples.resize(size_t(t.frames) * kFrameLength);
    const int length = table.levelLength[0];
    for (int i = 0; i < t.frames; ++i) {
        // Surplus frames are thinned evenly with both ends kept: 256 frames into 64 take 0, 4, 8
        // and so on up to 255. Up to 64 frames map one to one, and a single frame avoids the
        // division by zero.
        const int source = t.frames == 1 ? 0 : roundedIndex(double(i) * (table.frameCount - 1) / (t.frames - 1));
        const float* from = table.level(0, source);
        float* to = t.frame(i);
        // Picks the nearest earlier sample without interpolating: at length 1024, j = 3 reads
        // sample 1. The mask leaves the index unchanged only for a power-of-two length.
        for (int j = 0; j < kFrameLength; ++j)
            to[j] = from[(int64_t(j) * length / kFrameLength) & (length - 1)];
    }
    return t;
}

UserTableData toUserData(const Table& table)
{
    UserTableData data;
    if (!table.valid())
        return data;
    double peak = 0.0;
    for (float v : table.samples)
        peak = std::max(peak, double(std::abs(v)));
    // Only a table that clips is scaled down; one within +-1 keeps its level.
    const double scale = peak > 1.0 ? 32767.0 / peak : 32767.0;
    data.samples.resize(table.samples.size());
    // With a peak of 2.0 a sample of 1.0 is stored as 16384. The symmetric clamp means -32768 is
    // not produced.
    for (size_t i = 0; i < table.samples.size(); ++i)
        data.samples[i] = int16_t(std::round(std::clamp(double(table.samples[i]) * scale, -32767.0, 32767.0)));
    data.frames = uint32_t(table.frames);
    data.name = table.name.substr(0, UserTableData::kNameBytes);
    return data;
}

// The ends may come in either order and are clamped into the table. The two end frames are read
// but not changed.
void morph(Table& table, int a, int b)
{
    if (!table.valid())
        return;
    a = std::clamp(a, 0, table.frames - 1);
    b = std::clamp(b, 0, table.frames - 1);
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (hi - lo <= 1)
        return;
    Spectrum from, to, mix;
    from.analyse(table.frame(lo));
    to.analyse(table.frame(hi));
    // The fraction counts frames from the lower end: between 2 and 6, frame 3 gets t = 0.25.
    for (int k = lo + 1; k < hi; ++k) {
        morphSpectrum(from, to, double(k - lo) / double(hi - lo), mix);
        mix.synthesise(table.frame(k));
    }
}

// A greedy search: from each key it jumps to the farthest frame from which morphing reproduces
// everything between. A between frame whose mean exceeds the tolerance cannot match, since the
// morph has no mean.
std::vector<char> inferKeys(const Table& table)
{
    if (!table.valid())
        return {};
    const int frames = table.frames;
    std::vector<char> keys(size_t(frames), 0);
    keys.front() = 1;
    keys.back() = 1;
    if (frames < 3)
        return keys;
    std::vector<Spectrum> spectra(static_cast<size_t>(frames));
    // Transformed once up front, because the search below tries the same frames as ends many
    // times.
    for (int i = 0; i < frames; ++i)
        spectra[size_t(i)].analyse(table.frame(i));
    Spectrum mix;
    std::vector<float> scratch(kFrameLength);
    // True when each frame strictly between b and d is matched sample by sample; the first miss
    // ends the test.
    const auto reaches = [&](int b, int d) {
        for (int j = b + 1; j < d; ++j) {
            morphSpectrum(spectra[size_t(b)], spectra[size_t(d)], double(j - b) / double(d - b), mix);
            mix.synthesise(scratch.data());
            const float* real = table.frame(j);
            for (int n = 0; n < kFrameLength; ++n)
                if (std::abs(double(scratch[size_t(n)]) - double(real[n])) > kSameSample)
                    return false;
        }
        return true;
    };
    for (int b = 0;;) {
        // Fallback when no longer span fits: the next frame becomes a key. This also guarantees
        // progress, so the loop ends at the last frame.
        int next = b + 1;
        if (b + 2 <= frames - 1)
            for (int d = frames - 1; d >= b + 2; --d)
                if (reaches(b, d)) {
                    next = d;
                    break;
                }
        keys[size_t(next)] = 1;
        if (next == frames - 1)
            break;
        b = next;
    }
    return keys;
}

void remorphRange(Table& table, const std::vector<char>& keys, int start, int end)
{
    if (!keysFit(table, keys))
        return;
    const int last = table.frames - 1;
    int current = 0;
    // Without a flag at or below start, frame 0 serves as the key.
    for (int i = std::clamp(start, 0, last); i >= 0; --i)
        if (keys[size_t(i)]) {
            current = i;
            break;
        }
    // Works in whole spans: with keys 0, 4 and 8, a range from 5 to 6 re-morphs 4 to 8 and stops.
    while (current < end) {
        int next = last;
        for (int i = current + 1; i <= last; ++i)
            if (keys[size_t(i)]) {
                next = i;
                break;
            }
        if (next <= current)
            break;
        morph(table, current, next);
        current = next;
    }
}

namespace {

// The flagged neighbours of f: the nearest below (0 when none) and above
// (the last frame when none).
std::pair<int, int> neighbours(const std::vector<char>& keys, int f)
{
    int prev = 0, next = int(keys.size()) - 1;
    for (int i = f - 1; i >= 0; --i)
        if (keys[size_t(i)]) {
            prev = i;
            break;
        }
    for (int i = f + 1; i < int(keys.size()); ++i)
        if (keys[size_t(i)]) {
            next = i;
            break;
        }
    return {prev, next};
}

} // namespace

// The first and last frames cannot be removed, as the morph needs an end on either side. The
// removed frame's own samples are overwritten by the morph.
bool removeKey(Table& table, std::vector<char>& keys, int frame)
{
    if (!keysFit(table, keys) || frame <= 0 || frame >= table.frames - 1 || !keys[size_t(frame)])
        return false;
    const auto [prev, next] = neighbours(keys, frame);
    keys[size_t(frame)] = 0;
    remorphRange(table, keys, prev, next);
    return true;
}

bool moveKey(Table& table, std::vector<char>& keys, int from, int to)
{
    if (!keysFit(table, keys) || from <= 0 || from >= table.frames - 1 || !keys[size_t(from)])
        return false;
    const auto [prev, next] = neighbours(keys, from);
    // A key may not reach or pass its neighbours: with keys 0, 3 and 8, the one at 3 can go to 1
    // through 7.
    if (to == from || to <= prev || to >= next)
        return false;
    // Must come before the re-morph, which overwrites the old position.
    std::memcpy(table.frame(to), table.frame(from), sizeof(float) * kFrameLength);
    keys[size_t(from)] = 0;
    keys[size_t(to)] = 1;
    remorphRange(table, keys, prev, next);
    return true;
}

void resizeKeyed(Table& table, std::vector<char>& keys, int newFrames)
{
    if (!keysFit(table, keys))
        return;
    const int n = std::clamp(newFrames, 1, kMaxFrames);
    if (n == table.frames)
        return;
    // Built aside, because the old frames are still read while keys are placed.
    Table out;
    out.name = table.name;
    out.frames = n;
    out.samples.assign(size_t(n) * kFrameLength, 0.0f);
    std::vector<char> flags(size_t(n), 0);
    const auto copy = [&](int from, int to) {
        std::memcpy(out.frame(to), table.frame(from), sizeof(float) * kFrameLength);
        flags[size_t(to)] = 1;
    };
    if (table.frames == 1 || newFrames < 2) {
        for (int i = 0; i < table.frames; ++i)
            if (keys[size_t(i)]) {
                copy(i, 0);
                break;
            }
    } else {
        for (int i = 0; i < table.frames; ++i) {
            if (!keys[size_t(i)])
                continue;
            // Keys keep their relative place. Going from 9 frames to 5, keys 3 and 4 both land on
            // 2, and the earlier one wins.
            const int at = roundedIndex(double(i) * (n - 1) / (table.frames - 1));
            if (!flags[size_t(at)])
                copy(i, at);
        }
    }
    // Gives the last slot an end to morph towards when no key landed there. Growing a single frame
    // to 4 thus puts it at both 0 and 3.
    if (!flags.back())
        copy(table.frames - 1, n - 1);
    table = std::move(out);
    keys = std::move(flags);
    if (n > 1)
        remorphRange(table, keys, 0, n - 1);
}

void drawSpan(float* frame, double x0, double y0, double x1, double y1, int cells)
{
    if (!frame)
        return;
    x0 = std::clamp(x0, 0.0, 1.0);
    x1 = std::clamp(x1, 0.0, 1.0);
    y0 = std::clamp(y0, -1.0, 1.0);
    y1 = std::clamp(y1, -1.0, 1.0);
    const bool swap = x1 < x0;
    const double xa = swap ? x1 : x0, ya = swap ? y1 : y0;
    const double xb = swap ? x0 : x1, yb = swap ? y0 : y1;
    // A stroke with no width would divide by zero; it takes yb, which is y1 when both x are equal.
    const bool sloped = xb - xa >= 1e-12;
    const auto value = [&](double x) { return sloped ? ya + (x - xa) * (yb - ya) / (xb - xa) : yb; };
    if (cells > 0) {
        const int first = std::clamp(int(xa * cells), 0, cells - 1);
        const int last = std::clamp(int(xb * cells), 0, cells - 1);
        for (int i = first; i <= last; ++i) {
            // The cell takes the stroke's value at its centre, held inside the stroke so that a
            // short one is not extended: from 0.3 to 0.35 on 4 cells, the centre 0.375 becomes
            // 0.35.
            const float v = float(value(std::clamp((i + 0.5) / cells, xa, xb)));
            // The end is computed like the next cell's start, so uneven grids leave no gaps: 3
            // cells begin at 0, 682 and 1365.
            const int end = int(int64_t(i + 1) * kFrameLength / cells);
            for (int s = int(int64_t(i) * kFrameLength / cells); s < end; ++s)
                frame[s] = v;
        }
        return;
    }
    const int first = std::clamp(int(xa * kFrameLength), 0, kFrameLength - 1);
    const int last = std::clamp(int(xb * kFrameLength), 0, kFrameLength - 1);
    for (int s = first; s <= last; ++s)
        frame[s] = float(value((s + 0.5) / kFrameLength));
}

void smooth(float* frame)
{
    if (!frame)
        return;
    // Filters from a copy, since writing in place would feed smoothed samples into later sums.
    std::vector<float> x(frame, frame + kFrameLength);
    for (int n = 0; n < kFrameLength; ++n) {
        double sum = 0.0;
        // The weights run 1 to 9 and back to 1 and add up to 81, so a flat frame keeps its level.
        for (int k = -8; k <= 8; ++k)
            sum += (9 - std::abs(k)) * double(x[size_t((n + k + kFrameLength) % kFrameLength)]);
        frame[n] = float(sum / 81.0);
    }
}

std::vector<uint8_t> toWavFile(const Table& table)
{
    if (!table.valid())
        return {};
    const uint32_t dataBytes = uint32_t(table.frames) * kFrameLength * 4;
    const uint32_t textBytes = uint32_t(kClmText.size());
    std::vector<uint8_t> out;
    out.reserve(52 + textBytes + dataBytes);
    putId(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 52 header bytes less 8 give the 44.
    putU32(out, dataBytes + textBytes + 44);
    putId(out, "WAVE");
    putId(out, "fmt ");
    putU32(out, 16);
    // Format tag 3 is IEEE float; the next field is the channel count.
    putU16(out, 3);
    putU16(out, 1);
    putU32(out, 44100);
    putU32(out, 44100 * 4);
    putU16(out, 4);
    putU16(out, 32);
    putId(out, "clm ");
    putU32(out, textBytes);
    // Chunks are padded to an even length. This text has 44 characters and needs no pad byte; an
    // odd-length one would.
    out.insert(out.end(), kClmText.begin(), kClmText.end());
    putId(out, "data");
    putU32(out, dataBytes);
    for (float v : table.samples) {
        // Copies the float's bit pattern, so samples beyond +-1 are exported unclipped.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        putU32(out, bits);
    }
    return out;
}

} // namespace ysynth::wtedit
