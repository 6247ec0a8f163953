// The seven views of the meter's editor and the analysis the tick runs for
// them. Each painter gets its cell already clipped and filled.
#include "LegibleText.h"
#include "MeterEditor.h"
#include "MeterPlugin.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace zdmt {

namespace {

// Starting level for the spectrum's hold line and the peak search, and the answer when there are
// no bins to read.
constexpr float kSilentDb = -160.0f;
// The spectrum, spectrogram and loudness plots span this many dB.
constexpr double kPlotRangeDb = 84.0;
// The trigger lies at 1023 or below and the trace spans 1023 samples more, so the highest position
// is 2046 and its right neighbour still fits.
constexpr int kScopeSamples = 2048;
constexpr int kStereoSamples = 768;
// The most samples the waveform catches up on in one tick, about 0.68 s at 48 kHz; older ones are
// skipped.
constexpr int kWaveformBacklog = 32768;
constexpr int kMaxSpectrogramColumns = 8;
// Mid and side scaled so a full-scale single channel reaches the diamond's edge.
constexpr float kStereoScale = 0.95459414f;

// Both corners belong to the rectangle: box(0, 0, 3, 0) is four pixels wide and one high. The
// painters' "- 1" terms rely on this.
QRect box(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Bins' levels over a frequency band: the level interpolated at the band's
// centre when the band is narrower than a bin, else the loudest bin in it.
float bandOf(const std::vector<float>& levels, double binHz, double lowHz, double highHz)
{
    // Interpolation needs two neighbouring bins, so a shorter list reads as silent.
    const int last = int(levels.size()) - 1;
    if (last < 1)
        return kSilentDb;
    // At 48 kHz a bin is 11.72 Hz wide, so a band of 100..104 Hz has its centre at bin 8.70 and
    // reads 70% of the way from bin 8 to bin 9. Clamping to last - 1 keeps the bin at i + 1 inside
    // the list.
    if (highHz - lowHz < binHz) {
        const double at = std::clamp(0.5 * (lowHz + highHz) / binHz, 0.0, double(last - 1));
        const int i = int(at);
        const double frac = at - i;
        return float(levels[size_t(i)] + (levels[size_t(i + 1)] - levels[size_t(i)]) * frac);
    }
    // Both ends round down to a bin: 1000..1100 Hz at 48 kHz covers bins 85 to 93. The clamp holds
    // bands above the last bin to that bin.
    const int from = std::clamp(int(lowHz / binHz), 0, last);
    const int to = std::clamp(int(highHz / binHz), 0, last);
    float level = levels[size_t(from)];
    for (int i = from + 1; i <= to; ++i)
        level = std::max(level, levels[size_t(i)]);
    return level;
}

// Three dB per octave about 1 kHz, so pink noise reads flat.
double tilt(double hz)
{
    // Gives about -16.9 dB at 20 Hz and +13 dB at 20 kHz. The 1 Hz floor keeps the logarithm
    // finite at zero.
    return 3.0 * std::log2(std::max(hz, 1.0) / 1000.0);
}

// Maps 0..1 along the axis to 20 Hz..20 kHz in equal ratios, so the middle, 0.5, is about 632 Hz.
double logFrequency(double x)
{
    return 20.0 * std::pow(1000.0, x);
}

// Readings at or below -119 show dashes, which covers the -120 the editor's levels start from.
QString oneDecimal(float v)
{
    return v <= -119.0f ? QStringLiteral("--.-") : zdpui::fixedText(double(v), 1);
}

} // namespace

QString peakNoteText(float hz)
{
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    QString note;
    if (hz >= 16.0f) {
        // Note numbers put A4 at 69 with twelve to the octave: 440 Hz gives 69, whose remainder 9
        // is "A" and whose octave is 69 / 12 - 1 = 4.
        const long m = std::lround(12.0 * std::log2(double(hz) / 440.0) + 69.0);
        if (m >= 0 && m <= 135)
            note = QStringLiteral("%1%2").arg(QString::fromLatin1(kNames[m % 12])).arg(m / 12 - 1);
    }
    return QStringLiteral("%1  %2 Hz").arg(note).arg(zdpui::fixedText(double(hz), 0));
}

// Runs the hue from 4 degrees (red) at the low end to 219 (blue) at the high end. The waveform,
// the spectrum and the stereo dots share it, so a colour change here reaches all three.
QColor MeterEditor::freqColor(float x) const
{
    const float t = std::clamp(x, 0.0f, 1.0f);
    return QColor::fromHslF((215.0f * t + 4.0f) / 360.0f, 0.9f, 0.58f + 0.06f * t, 1.0f);
}

// In the phosphor look, two faint copies 1.25 pixels above and below go down first, so the solid
// line lands on top. The pen, brush and antialiasing stay changed for the caller, while each shift
// of the painter is undone.
void MeterEditor::glowPolyline(QPainter& p, const QPointF* points, int count, const QColor& colour)
{
    if (count < 2)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    if (phosphor_) {
        p.setPen(QPen(withAlpha(colour, 58), 1.0));
        for (double dy : {-1.25, 1.25}) {
            p.translate(0.0, dy);
            p.drawPolyline(points, count);
            p.translate(0.0, -dy);
        }
    }
    p.setPen(QPen(colour, 1.0));
    p.drawPolyline(points, count);
}

// Uses plugin_ without a check; paintSpectrum calls it only while a plug-in is attached.
float MeterEditor::bandLevel(const std::vector<float>& levels, double lowHz, double highHz) const
{
    return bandOf(levels, plugin_->engine().sampleRate() / kFftSize, lowHz, highHz);
}

// Transforms the mono mix of the 4096 samples ending at count c, then updates the instant levels,
// the smoothed levels and the peak frequency. advanceSpectrogram draws from the instant levels, so
// it needs this to have run first; paintSpectrum uses the smoothed ones.
void MeterEditor::analyseSpectrum(uint32_t c)
{
    const MeterDsp& dsp = plugin_->engine();
    dsp.read(c, kFftSize, scratchLeft_.data(), scratchRight_.data());
    for (int n = 0; n < kFftSize; ++n) {
        fftReal_[size_t(n)] = (scratchLeft_[size_t(n)] + scratchRight_[size_t(n)]) * 0.5 * hannWindow_[size_t(n)];
        fftImag_[size_t(n)] = 0.0;
    }
    // Works in place: the real and imaginary arrays hold the input before this call and the bins
    // after it.
    fft_.transform(fftReal_.data(), fftImag_.data(), false);
    // A full-scale sine gives |X| = n/4 under the Hann window: 1024 reads 0 dB.
    for (int k = 0; k < kFftSize / 2; ++k) {
        const double magnitude = std::hypot(fftReal_[size_t(k)], fftImag_[size_t(k)]);
        // The added 1e-9 keeps the logarithm finite; an empty bin reads about -180 dB.
        const float d = float(20.0 * std::log10(magnitude / 1024.0 + 1e-9));
        spectrumInstant[size_t(k)] = d;
        float& s = spectrumSmoothed[size_t(k)];
        // Rises at once and falls by at most 36 dB a second, which is 0.6 dB for a tick of 1/60 s,
        // without dropping below the current level.
        s = d >= s ? d : std::max(s - 36.0f * frameSeconds_, d);
    }
    // Bins 0 and 1 are left out because the Hann window spreads any DC offset into bin 1. It also
    // means the peak has a left neighbour.
    int peak = 2;
    float best = kSilentDb;
    for (int k = 2; k < kFftSize / 2; ++k)
        if (spectrumInstant[size_t(k)] > best) {
            best = spectrumInstant[size_t(k)];
            peak = k;
        }
    peakFrequency = 0.0f;
    // A peak at or below -54 dB shows no frequency, and the last bin is refused because the fit
    // below needs a right neighbour.
    if (best > -54.0f && peak < kFftSize / 2 - 1) {
        const float a = spectrumInstant[size_t(peak - 1)], b = spectrumInstant[size_t(peak)],
                    d = spectrumInstant[size_t(peak + 1)];
        // Fits a parabola through the peak and its neighbours to place it between bins. Levels of
        // -10, -4 and -8 dB give u = -10 and delta = 0.1, so a peak at bin 40 reads as 40.1 bins,
        // about 470 Hz at 48 kHz. A nearly flat top would divide by almost zero and takes delta 0.
        const float u = a - 2.0f * b + d;
        const float delta = std::abs(u) > 1e-6f ? std::clamp(0.5f * (a - d) / u, -0.5f, 0.5f) : 0.0f;
        peakFrequency = float(dsp.sampleRate() * (peak + delta) / kFftSize);
    }
}

// Turns the samples captured since the last call into finished image columns. The filter states,
// extremes, energies and sample count are members, so a column begun in one tick is completed in a
// later one.
void MeterEditor::advanceWaveform(uint32_t c)
{
    if (waveformImage_.isNull())
        return;
    const MeterDsp& dsp = plugin_->engine();
    const double rate = dsp.sampleRate();
    // About 90 columns a second: 48 kHz gives 533 samples each. The floor of 16 holds at very low
    // rates.
    samplesPerColumn_ = std::max(int(rate / 90.0), 16);
    // One-pole low-pass coefficients for 200 Hz and 2 kHz, worked out on each call so they follow
    // a change of sample rate. At 48 kHz they are about 0.026 and 0.23.
    lowCoef_ = float(1.0 - std::exp(-2.0 * std::numbers::pi * 200.0 / rate));
    midCoef_ = float(1.0 - std::exp(-2.0 * std::numbers::pi * 2000.0 / rate));
    // Unsigned subtraction gives the right distance even after the capture counter has wrapped
    // past zero.
    uint32_t pending = c - waveformReadCount_;
    if (pending > uint32_t(kWaveformBacklog)) {
        waveformReadCount_ = c - uint32_t(kWaveformBacklog);
        pending = kWaveformBacklog;
    }
    const int h = waveformImage_.height();
    const int w = waveformImage_.width();
    while (pending > 0) {
        // Reads at most kFftSize samples at a time, the same amount analyseSpectrum puts in these
        // scratch buffers.
        const int n = int(std::min<uint32_t>(pending, kFftSize));
        // The first argument is the count at the end of the block, hence the added n; the read
        // position moves on only afterwards.
        dsp.read(waveformReadCount_ + uint32_t(n), n, scratchLeft_.data(), scratchRight_.data());
        waveformReadCount_ += uint32_t(n);
        pending -= uint32_t(n);
        for (int i = 0; i < n; ++i) {
            const float m = (scratchLeft_[size_t(i)] + scratchRight_[size_t(i)]) * 0.5f;
            lowState_ += (m - lowState_) * lowCoef_;
            midState_ += (m - midState_) * midCoef_;
            // Splits the signal in three: below 200 Hz, the difference between the two filters,
            // and what is left above 2 kHz.
            energyLow_ += double(lowState_) * lowState_;
            energyMid_ += double(midState_ - lowState_) * (midState_ - lowState_);
            energyHigh_ += double(m - midState_) * (m - midState_);
            // Both extremes start each column at zero, so its bar reaches the centre line even if
            // all its samples have one sign.
            columnMin_ = std::min(columnMin_, m);
            columnMax_ = std::max(columnMax_, m);
            if (++columnCount_ < samplesPerColumn_)
                continue;
            QColor colour;
            if (phosphor_) {
                const float d = std::max(-columnMin_, columnMax_);
                // Blends background into trace by the column's peak. Silence still gets 35% of the
                // trace colour, a peak of 0.5 gets 67.5% and full scale gets all of it.
                const double k = d < 0.0f ? 0.35 : 0.35 + 0.65 * std::min(d, 1.0f);
                colour = QColor(int(background_.red() + (trace_.red() - background_.red()) * k),
                                int(background_.green() + (trace_.green() - background_.green()) * k),
                                int(background_.blue() + (trace_.blue() - background_.blue()) * k));
            } else {
                const double low = std::sqrt(energyLow_), mid = std::sqrt(energyMid_), high = std::sqrt(energyHigh_);
                // A column of pure lows gives 0, pure mids 0.5 and pure highs 1. The sums need no
                // division by the sample count, as it cancels in the ratio, and 1e-9 avoids 0 / 0
                // in silence.
                colour = freqColor(float((0.5 * mid + 1.6 * high) / (low + mid + 1.6 * high + 1e-9)));
            }
            // Image rows grow downwards, so the maximum sets the top. With h = 100, extremes of
            // 0.5 and -0.25 give rows 26 and 62; the 2.0 leaves a margin at full scale.
            const double top = std::floor(h / 2.0 - std::clamp(columnMax_, -1.0f, 1.0f) * (h / 2.0 - 2.0));
            const double bottom = std::ceil(h / 2.0 - std::clamp(columnMin_, -1.0f, 1.0f) * (h / 2.0 - 2.0));
            const int y0 = std::clamp(int(top), 0, h - 1);
            // Keeps at least one row lit, so silence draws a thin centre line.
            const int y1 = std::clamp(std::max(int(bottom), y0 + 1), 1, h);
            const QRgb lit = colour.rgb();
            const QRgb dark = background_.rgb();
            // Writes every row, since the column still holds the picture from one trip round the
            // image ago. The cast needs an image with 32-bit pixels.
            for (int y = 0; y < h; ++y)
                reinterpret_cast<QRgb*>(waveformImage_.scanLine(y))[waveformColumn_] = y >= y0 && y < y1 ? lit : dark;
            // Now points at the oldest column, which is where paintScrolling starts.
            waveformColumn_ = (waveformColumn_ + 1) % w;
            // The filter states are not cleared with the rest: restarting them at each column
            // would put a jump in the band energies.
            columnCount_ = 0;
            columnMin_ = columnMax_ = 0.0f;
            energyLow_ = energyMid_ = energyHigh_ = 0.0;
        }
    }
}

// Draws the columns that have come due, using the latest instant spectrum for all of them.
void MeterEditor::advanceSpectrogram()
{
    if (spectrogramImage_.isNull())
        return;
    // Takes whole columns and leaves the fraction for later ticks: 2.7 pending draws two and keeps
    // 0.7.
    const int n = int(spectrogramPending_);
    if (n <= 0)
        return;
    // Subtracts everything due, even beyond the eight columns drawn below, so a long stall is
    // dropped and not replayed.
    spectrogramPending_ -= n;
    const int h = spectrogramImage_.height();
    const int w = spectrogramImage_.width();
    std::vector<QRgb>& column = heatColumn_;
    column.resize(size_t(h));
    for (int i = 0; i < h; ++i) {
        // Row 0 is the top and ends at 20 kHz; the last row starts at 20 Hz. Each row's low edge
        // is the next one's high edge, so no frequencies fall between rows.
        const double high = logFrequency(1.0 - double(i) / h);
        const double low = logFrequency(1.0 - double(i + 1) / h);
        const double centre = 0.5 * (low + high);
        const double level = bandLevel(spectrumInstant, low, high);
        // Maps -84..0 dB after the tilt to 0..1. A tilted level of -42 dB gives 0.5 and palette
        // entry 127; the clamp keeps the index within 0..255.
        const double g = std::clamp((tilt(centre) + level + kPlotRangeDb) / kPlotRangeDb, 0.0, 1.0);
        column[size_t(i)] = heatPalette_[size_t(std::floor(g * 255.0))];
    }
    for (int k = 0; k < std::min(n, kMaxSpectrogramColumns); ++k) {
        for (int y = 0; y < h; ++y)
            reinterpret_cast<QRgb*>(spectrogramImage_.scanLine(y))[spectrogramColumn_] = column[size_t(y)];
        spectrogramColumn_ = (spectrogramColumn_ + 1) % w;
    }
}

// Unrolls a ring image so its oldest column is at the left. For a width of 500 and column 120,
// columns 120..499 are drawn at x and columns 0..119 at x + 380. At column 0 the first draw covers
// it all.
void MeterEditor::paintScrolling(QPainter& p, const QImage& image, int column, int x, int y)
{
    const int w = image.width();
    p.drawImage(QPoint(x, y), image, QRect(column, 0, w - column, image.height()));
    if (column > 0)
        p.drawImage(QPoint(x + w - column, y), image, QRect(0, 0, column, image.height()));
}

void MeterEditor::paintWaveform(QPainter& p, const QRect& r)
{
    if (!waveformImage_.isNull())
        paintScrolling(p, waveformImage_, waveformColumn_, r.left(), r.top());
    paintLabel(p, r, QStringLiteral("Waveform"), QString());
}

void MeterEditor::paintSpectrogram(QPainter& p, const QRect& r)
{
    if (!spectrogramImage_.isNull())
        paintScrolling(p, spectrogramImage_, spectrogramColumn_, r.left(), r.top() + 20);
    paintLabel(p, r, QStringLiteral("Spectrogram"), QString());
}

void MeterEditor::paintSpectrum(QPainter& p, const QRect& r)
{
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const int W = r.width(), H = r.height();
    // Twenty rows above hold the title and twelve below the frequency marks; with under eight left
    // for the plot, nothing is drawn, not even the title.
    if (H - 32 < 8)
        return;
    const int top = y1 + 20;
    const int G = H - 32;
    for (int db : {24, 48, 72})
        p.fillRect(box(x1, top + G * db / 84, x2, top + G * db / 84), withAlpha(text_, 14));

    // One curve point for every two pixels. The minimum of 1 matters because v is a divisor below.
    const int v = W / 2 < 2 ? 1 : W / 2;
    curvePoints_.resize(size_t(v + 3));
    holdPoints_.resize(size_t(v + 1));
    // A new width gives each point a different band, so the old holds no longer apply and start
    // again.
    if (spectrumHold_.size() != size_t(v + 1))
        spectrumHold_.assign(size_t(v + 1), kSilentDb);
    const bool live = plugin_ != nullptr;
    for (int i = 0; i <= v; ++i) {
        // Each point covers half a step to either side, so neighbouring bands meet; the outer two
        // are cut at 20 Hz and 20 kHz.
        const double low = logFrequency(std::max((i - 0.5) / v, 0.0));
        const double high = logFrequency(std::min((i + 0.5) / v, 1.0));
        const double level = live ? bandLevel(spectrumSmoothed, low, high) : kSilentDb;
        const float tilted = float(level + tilt(0.5 * (low + high)));
        // The hold only rises here; nothing in this painter lets it decay.
        spectrumHold_[size_t(i)] = std::max(spectrumHold_[size_t(i)], tilted);
        const double x = x1 + double(i) * (W - 1) / v;
        // Zero dB is at the top and -84 at the bottom: with G = 168, a level of -21 dB sits 42
        // rows down.
        curvePoints_[size_t(i)] = QPointF(x, top + G * std::clamp(-tilted / 84.0, 0.0, 1.0));
        holdPoints_[size_t(i)] = QPointF(x, top + G * std::clamp(-spectrumHold_[size_t(i)] / 84.0, 0.0, 1.0));
    }
    // Two corners below the plot close the curve into a fillable area. The outline later draws
    // only the first v + 1 points and leaves them out.
    curvePoints_[size_t(v + 1)] = QPointF(x2, y2 + 1);
    curvePoints_[size_t(v + 2)] = QPointF(x1, y2 + 1);

    QLinearGradient across(x1, 0, x2, 0);
    for (double at : {0.0, 0.25, 0.5, 0.75, 1.0})
        across.setColorAt(at, withAlpha(freqColor(float(at)), 96));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    if (phosphor_) {
        QLinearGradient down(0, top, 0, y2);
        down.setColorAt(0.0, withAlpha(trace_, 104));
        down.setColorAt(1.0, withAlpha(trace_, 0));
        p.setBrush(down);
    } else {
        p.setBrush(across);
    }
    p.drawPolygon(curvePoints_.data(), v + 3);

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(text_, 56), 1.0));
    p.drawPolyline(holdPoints_.data(), v + 1);
    if (phosphor_) {
        glowPolyline(p, curvePoints_.data(), v + 1, trace_);
    } else {
        QLinearGradient line(x1, 0, x2, 0);
        for (double at : {0.0, 0.25, 0.5, 0.75, 1.0})
            line.setColorAt(at, freqColor(float(at)));
        p.setPen(QPen(QBrush(line), 1.0));
        p.drawPolyline(curvePoints_.data(), v + 1);
    }

    p.setFont(monoFont(9));
    // Faint, yet still read on the background.
    p.setPen(zdpui::legibleTint(withAlpha(text_, 80), {background_, frame_}));
    const struct {
        double hz;
        const char* text;
    } marks[] = {{100.0, "100"}, {1000.0, "1k"}, {10000.0, "10k"}};
    for (const auto& m : marks) {
        // Centres a 40-pixel box on the mark's place along the logarithmic axis. In a cell 520
        // wide, 1 kHz falls about 294 pixels from the left.
        const int left = int(x1 - 20 + W * std::log(m.hz / 20.0) / std::log(1000.0));
        p.drawText(box(left, y2 - 10, left + 39, y2), Qt::AlignHCenter | Qt::AlignBottom, QString::fromLatin1(m.text));
    }
    paintLabel(p, r, QStringLiteral("Spectrum"), peakFrequency > 0.0f ? peakNoteText(peakFrequency) : QString());
}

// Plots each sample with right minus left across and the sum upwards: a mono signal is a vertical
// line, opposite channels a horizontal one. The same pass gathers the sums for the correlation bar
// below the diamond.
void MeterEditor::paintStereo(QPainter& p, const QRect& r)
{
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const int W = r.width(), H = r.height();
    // The half pixel puts the vertical axis on a pixel centre, so it stays sharp under
    // antialiasing.
    const double cx = std::floor((x1 + x2) / 2.0) + 0.5;
    const double cy = y1 + 20 + (H - 36) / 2.0;
    const double R = std::max(std::min(W / 2.0 - 12.0, (H - 36) / 2.0 - 4.0), 8.0);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(withAlpha(text_, 22), 1.0));
    p.setBrush(Qt::NoBrush);
    const QPointF diamond[5] = {{cx - R, cy}, {cx, cy - R}, {cx + R, cy}, {cx, cy + R}, {cx - R, cy}};
    p.drawPolyline(diamond, 5);
    p.drawLine(QPointF(cx, cy - R), QPointF(cx, cy + R));

    double r2 = 0.0;
    if (plugin_) {
        const MeterDsp& dsp = plugin_->engine();
        dsp.read(dsp.captureCount(), kStereoSamples, scratchLeft_.data(), scratchRight_.data());
        auto& buckets = stereoBuckets_;
        for (auto& b : buckets)
            b.clear();
        double ll = 0.0, rr = 0.0, lr = 0.0;
        for (int i = 0; i < kStereoSamples; ++i) {
            const float L = scratchLeft_[size_t(i)], Rv = scratchRight_[size_t(i)];
            const float s = std::clamp((Rv - L) * kStereoScale, -1.0f, 1.0f);
            const float m = std::clamp((L + Rv) * kStereoScale, -1.0f, 1.0f);
            // Sorts dots by distance from the centre so each colour needs just one draw call.
            // Outside the phosphor look, a side value of 0.25 gives 2.25 and bucket 2, while a
            // third or more lands in bucket 3.
            int b = phosphor_ ? 0 : int(std::floor(9.0f * std::min(std::abs(s), 1.0f)));
            if (b > 2)
                b = 3;
            buckets[size_t(b)].push_back(QPointF(cx + s * R, cy - m * R));
            ll += double(L) * L;
            rr += double(Rv) * Rv;
            lr += double(L) * Rv;
        }
        // Correlation is the cross sum over the root of both energies, from -1 to 1. If either
        // channel is silent the root is near zero and the reading is 0.
        const double root = std::sqrt(ll * rr);
        r2 = root > 1e-9 ? lr / root : 0.0;
        p.setRenderHint(QPainter::Antialiasing, !phosphor_);
        for (int b = 0; b < 4; ++b) {
            if (buckets[size_t(b)].empty())
                continue;
            p.setPen(QPen(phosphor_ ? withAlpha(trace_, 150) : withAlpha(freqColor(b / 3.0f), 190), 1.0));
            p.drawPoints(buckets[size_t(b)].data(), int(buckets[size_t(b)].size()));
        }
    }
    // Moves a fifth of the way on each paint, so its speed follows the repaint rate. A steady
    // target of 1 starting from 0 gives 0.2, 0.36, 0.488. With no plug-in it drifts back to 0.
    correlation += float((r2 - correlation) * 0.2);

    p.fillRect(box(x1 + 12, y2 - 8, x2 - 12, y2 - 6), withAlpha(text_, 20));
    // The bar grows from the middle: in a cell 300 wide each half is 138 pixels, and a correlation
    // of -0.5 fills 69 to the left.
    const int half = (W - 24) / 2;
    const int o = x1 + 12 + half;
    const int a = int(std::floor(std::abs(correlation) * half));
    const QColor bar = correlation < -0.05f ? over_ : trace_;
    if (a > 0) {
        if (correlation < 0.0f)
            p.fillRect(box(o - a, y2 - 8, o - 1, y2 - 6), bar);
        else
            p.fillRect(box(o, y2 - 8, o + a - 1, y2 - 6), bar);
    }
    paintLabel(p, r, QStringLiteral("Stereo"), zdpui::plusOrMinusText(correlation, 2));
}

void MeterEditor::paintScope(QPainter& p, const QRect& r)
{
    const int x1 = r.left(), y1 = r.top(), x2 = r.right();
    const int W = r.width(), H = r.height();
    if (H - 24 < 8)
        return;
    const int top = y1 + 20;
    const int E = H - 24;
    for (int row : {E / 4, E / 2, 3 * E / 4})
        p.fillRect(box(x1, top + row, x2, top + row), withAlpha(text_, 14));
    if (!plugin_)
        return;
    const MeterDsp& dsp = plugin_->engine();
    dsp.read(dsp.captureCount(), kScopeSamples, scratchLeft_.data(), scratchRight_.data());
    float* m = scratchLeft_.data();
    // Mixes to mono in place over the left scratch buffer, which is free to reuse since each
    // reader refills it first.
    for (int i = 0; i < kScopeSamples; ++i)
        m[i] = (m[i] + scratchRight_[size_t(i)]) * 0.5f;
    // Starts the trace at the first rise through zero, so a steady tone stands still. If none is
    // found in the first 1023 steps, it starts at sample 0.
    int trigger = 0;
    for (int k = 1; k < 1024; ++k)
        if (m[k - 1] < 0.0f && m[k] >= 0.0f) {
            trigger = k;
            break;
        }
    // The cell's width shows 1023 sample steps, and a very narrow cell still gets a span of 1 to
    // divide by. A width of 420 advances about 2.44 samples a pixel, hence the interpolation
    // below.
    const int span = W - 1 >= 2 ? W - 1 : 1;
    const int count = std::max(span + 1, 2);
    curvePoints_.resize(size_t(count));
    for (int j = 0; j < count; ++j) {
        const double at = trigger + double(j) * 1023.0 / span;
        const int i = int(at);
        const float a = m[std::min(i, kScopeSamples - 1)];
        const float b = m[std::min(i, kScopeSamples - 2) + 1];
        const double v = std::clamp(a + (b - a) * (at - i), -1.0, 1.0);
        curvePoints_[size_t(j)] = QPointF(x1 + j, top + E / 2.0 - v * (E / 2.0 - 3.0));
    }
    glowPolyline(p, curvePoints_.data(), count, trace_);
    paintLabel(p, r, QStringLiteral("Scope"), QString());
}

void MeterEditor::paintLoudness(QPainter& p, const QRect& r)
{
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const int W = r.width(), H = r.height();
    const MeterDsp* dsp = plugin_ ? &plugin_->engine() : nullptr;
    const float S = dsp ? dsp->shortTermLufs() : -120.0f;
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The reading grows with the cell, from 18 pixels to 34: a height of 100 gives 25.
    const int size = H < 72 ? 18 : std::min(H / 4, 34);
    p.setFont(monoFont(size));
    p.setPen(text_);
    p.drawText(box(x1 + 11, y2 - size - 26, x1 + 120, y2 - 23), Qt::AlignLeft | Qt::AlignBottom, oneDecimal(S));
    p.setFont(monoFont(10));
    p.setPen(label_);
    p.drawText(box(x1 + 12, y2 - 22, x1 + 121, y2 - 9), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("LUFS short"));

    const int T = y1 + 24;
    const int F = y2 - 7 - T;
    // The left 104 pixels belong to the number. A cell with too little room beside or above it
    // shows no history.
    if (W - 112 > 40 && F > 12) {
        for (int row : {0, F / 4, F / 2, 3 * F / 4})
            p.fillRect(box(x1 + 104, T + row, x2 - 8, T + row), withAlpha(text_, 14));
        const int n = historyCount;
        if (n >= 2) {
            curvePoints_.resize(size_t(n + 2));
            for (int j = 0; j < n; ++j) {
                // Walks the ring from oldest to newest. With 600 entries and index 5, j = 0 reads
                // slot 5 and j = 599 reads slot 4. Adding the length keeps the remainder from
                // going negative.
                const float value = history_[size_t((historyIndex_ - n + j + kHistoryLength) % kHistoryLength)];
                // The newest entry sits at the right edge and a full history fills the width; a
                // shorter one covers only its right part.
                const double x = x2 - 8 - double(n - 1 - j) * (W - 112) / 599.0;
                // The plot runs from -6 at the top to -36 at the bottom.
                curvePoints_[size_t(j)] = QPointF(x, T + F * std::clamp((-6.0 - value) / 30.0, 0.0, 1.0));
            }
            curvePoints_[size_t(n)] = QPointF(x2 - 8, y2 - 7);
            // Closes the area straight below the oldest entry, not at the plot's left edge, so a
            // short history gets no slanted fill.
            curvePoints_[size_t(n + 1)] = QPointF(curvePoints_[0].x(), y2 - 7);
            const QColor fill = phosphor_ ? trace_ : warn_;
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(fill, phosphor_ ? 42 : 56));
            p.drawPolygon(curvePoints_.data(), n + 2);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(withAlpha(fill, 200), 1.0));
            p.drawPolyline(curvePoints_.data(), n);
        }
        // The -14 line lies 8 of the scale's 30 units below -6, so it must change with the scale
        // used for the curve.
        const int Y = int(std::floor(T + F * 8.0 / 30.0));
        for (int x = x1 + 104; x < x2 - 30; x += 6)
            p.fillRect(box(x, Y, x + 2, Y), warn_);
        p.setFont(monoFont(9));
        p.setPen(warn_);
        p.drawText(box(x2 - 28, Y - 6, x2 - 9, Y + 4), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("-14"));
    }
    paintLabel(
        p, r, QStringLiteral("Loudness"),
        dsp ? QStringLiteral("I %1   TP %2").arg(oneDecimal(dsp->integratedLufs()), oneDecimal(dsp->truePeakDb()))
            : QString());
}

void MeterEditor::paintPeak(QPainter& p, const QRect& r)
{
    const int x1 = r.left(), y1 = r.top(), y2 = r.bottom();
    const int W = r.width(), H = r.height();
    if (H < 44)
        return;
    const int Hb = H - 32;
    // Fifty pixels are set aside for margins and scale, and the rest is split between two bars of
    // 8 to 36 pixels: a width of 110 gives 30 each.
    const int B = W < 66 ? 8 : std::min((W - 50) / 2, 36);
    const int lefts[2] = {x1 + 12, x1 + B + 17};
    const float levels[2] = {levelLeft, levelRight};
    const float holds[2] = {holdLeft, holdRight};
    for (int ch = 0; ch < 2; ++ch) {
        const int bx = lefts[ch];
        p.fillRect(box(bx, y1 + 24, bx + B - 1, y2 - 8), withAlpha(text_, 16));
        // The bar spans -54..0 dB, so -27 dB lights half its rows.
        const int lit = int(std::floor(std::clamp((levels[ch] + 54.0) / 54.0, 0.0, 1.0) * Hb));
        // Segments are two lit rows and one gap, and only whole ones are drawn: 144 lit rows give
        // 48 segments, the last starting at 141.
        for (int o = 0; lit >= o + 2; o += 3) {
            // Each segment is coloured by its own place on the scale, not by the current level, so
            // the lower part keeps the trace colour when the top turns red or amber in the theme's
            // colours.
            const double db = double(o) * 54.0 / Hb - 54.0;
            const QColor c = db > -1.0 ? over_ : (db > -6.0 ? warn_ : trace_);
            p.fillRect(box(bx, y2 - 9 - o, bx + B - 1, y2 - 8 - o), c);
        }
        if (holds[ch] > -54.0f) {
            // At 0 dB the marker would land one row above the bar; the outer max holds it to the
            // bar's top row.
            const int u =
                std::max(y2 - 8 - int(std::floor(std::clamp((holds[ch] + 54.0) / 54.0, 0.0, 1.0) * Hb)), y1 + 24);
            p.fillRect(box(bx, u, bx + B - 1, u + 1), holds[ch] > -1.0f ? over_ : text_);
        }
    }
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(monoFont(9));
    p.setPen(zdpui::legibleTint(withAlpha(text_, 84), {background_, frame_}));
    const int sx = x1 + 2 * B + 24;
    // Positions are shares of the same 54 dB range: -6 is 48 / 54 = 0.889.
    const struct {
        double at;
        const char* text;
    } marks[] = {{1.0, "0"}, {0.8888889, "-6"}, {0.7777778, "-12"}, {0.5555556, "-24"}, {0.11111111, "-48"}};
    // A cell too narrow for the scale's numbers shows the bars alone.
    const bool scaleFits = sx + QFontMetricsF(p.font()).horizontalAdvance(QStringLiteral("-48")) <= r.right() + 1;
    for (const auto& m : std::span(marks).first(scaleFits ? std::size(marks) : 0)) {
        const int d = int(std::floor(m.at * Hb));
        p.drawText(box(sx, y2 - 12 - d, x1 + 2 * B + 51, y2 - 2 - d), Qt::AlignLeft | Qt::AlignBottom,
                   QString::fromLatin1(m.text));
    }
    const float hold = std::max(holdLeft, holdRight);
    // The title's number needs a cell wider than 110 and a hold above -100 dB.
    paintLabel(p, r, QStringLiteral("Peak"), W > 110 && hold > -100.0f ? oneDecimal(hold) : QString());
}

} // namespace zdmt
