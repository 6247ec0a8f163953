// The meter's editor: one painted widget, no child widgets. It divides itself
// into cells (a strip of all seven views, a grid of five, or one view) and
// paints each with its view; the context menu is its only control (view,
// theme, reset, and "Hide" in a windowless host window). In a window the host
// marks "zdpEditorWindowless" it moves and resizes that window itself and
// stores each view's size in the plug-in, so a view reopens at the size the
// user gave it. A tick paced by the host's frame pulse pulls the engine's
// readings and rings: one 4096-point FFT for the spectrum and spectrogram,
// waveform and spectrogram images written a column at a time, the peak
// ballistics and a 600-entry short-term history (60 s at ten hops a
// second). With no audio it repaints until its meters have fallen, then
// idles until audio or a layout change arrives.
#pragma once

#include "EffectEditor.h"
#include "fft.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QTimer;

namespace zdmt {

class MeterPlugin;

// The Spectrum view's value for a peak at `hz`: the nearest note and the
// frequency, "A4  440 Hz"; below 16 Hz or outside notes 0..135 the note is
// left out and the text starts with the two spaces.
QString peakNoteText(float hz);

class MeterEditor final : public QWidget, public ondrel::zdp::EffectEditor {
public:
    enum Kind { kWaveform = 0, kSpectrogram, kSpectrum, kStereo, kScope, kLoudness, kPeak };
    struct Cell {
        int kind;
        QRect rect;
    };
    static constexpr int kFftSize = 4096;
    static constexpr int kHistoryLength = 600;

    MeterEditor(MeterPlugin* plugin, QWidget* parent);
    ~MeterEditor() override;

    QWidget* widget() override { return this; }
    // Re-reads View and Theme (rounded) and re-applies the view, resizing a
    // windowless window only when the view changed.
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    QSize sizeHint() const override;
    bool windowless() const;
    // Resize edges under a point: a seven-pixel band left and top, six right
    // and bottom.
    Qt::Edges edgesAt(const QPoint& point) const;
    void tick();
    void updatePeaks(double seconds);

    int view() const { return view_; }
    int theme() const { return theme_; }
    const std::vector<Cell>& cells() const { return cells_; }
    bool shows(int kind) const;
    QTimer* timer() const { return timer_; }
    bool idle() const { return idle_; }

    // Read by the views and the tests.
    float levelLeft = -120.0f, levelRight = -120.0f;
    float holdLeft = -120.0f, holdRight = -120.0f;
    float holdTimeLeft = 0.0f, holdTimeRight = 0.0f;
    float correlation = 0.0f;
    float peakFrequency = 0.0f;
    int historyCount = 0;
    std::vector<float> spectrumInstant, spectrumSmoothed;
    const std::vector<QPointF>& lastCurve() const { return curvePoints_; }
    QColor traceColor() const { return trace_; }
    QColor overColor() const { return over_; }
    QColor backgroundColor() const { return background_; }

    // One menu choice as the menu applies it: its data (a view, or 100 + a
    // theme), or kChooseReset / kChooseHide.
    static constexpr int kChooseReset = 200;
    static constexpr int kChooseHide = 201;
    void choose(int data);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void applyView(bool resizeWindow);
    void applyTheme(int theme);
    void layoutCells();
    void hidePanel();
    QFont monoFont(int px) const;
    void paintLabel(QPainter& p, const QRect& cell, const QString& title, const QString& value);

    // The views (MeterViews.cpp).
    QColor freqColor(float x) const;
    void glowPolyline(QPainter& p, const QPointF* points, int count, const QColor& colour);
    void analyseSpectrum(uint32_t c);
    void advanceWaveform(uint32_t c);
    void advanceSpectrogram();
    float bandLevel(const std::vector<float>& levels, double lowHz, double highHz) const;
    void paintWaveform(QPainter& p, const QRect& r);
    void paintSpectrogram(QPainter& p, const QRect& r);
    void paintSpectrum(QPainter& p, const QRect& r);
    void paintStereo(QPainter& p, const QRect& r);
    void paintScope(QPainter& p, const QRect& r);
    void paintLoudness(QPainter& p, const QRect& r);
    void paintPeak(QPainter& p, const QRect& r);
    void paintScrolling(QPainter& p, const QImage& image, int column, int x, int y);

    MeterPlugin* plugin_;
    QTimer* timer_ = nullptr;
    int view_ = 0;
    int theme_ = 0;
    QColor background_, frame_, label_, text_, trace_, warn_, over_;
    bool phosphor_ = true;
    std::vector<Cell> cells_;
    uint32_t lastCaptureCount_ = 0;
    bool idle_ = false;
    QElapsedTimer frameClock_;
    float frameSeconds_ = 1.0f / 60.0f;
    Qt::CursorShape cursorShape_ = Qt::ArrowCursor;

    std::vector<float> scratchLeft_, scratchRight_;
    zdpdsp::Fft fft_;
    std::vector<double> fftReal_, fftImag_;
    std::vector<float> hannWindow_;
    std::vector<float> spectrumHold_;
    std::vector<QPointF> curvePoints_, holdPoints_;
    // Reused by the spectrogram's column and the stereo view's colour
    // buckets. Members, not thread-local statics: those would keep the
    // bundle mapped after the host unloads it.
    std::vector<QRgb> heatColumn_;
    std::array<std::vector<QPointF>, 4> stereoBuckets_;
    QImage spectrogramImage_;
    int spectrogramColumn_ = 0;
    double spectrogramPending_ = 0.0;
    std::array<uint32_t, 256> heatPalette_{};
    QImage waveformImage_;
    int waveformColumn_ = 0;
    uint32_t waveformReadCount_ = 0;
    int samplesPerColumn_ = 533;
    int columnCount_ = 0;
    float columnMin_ = 0.0f, columnMax_ = 0.0f;
    double energyLow_ = 0.0, energyMid_ = 0.0, energyHigh_ = 0.0;
    float lowState_ = 0.0f, midState_ = 0.0f;
    float lowCoef_ = 0.0f, midCoef_ = 0.0f;

    std::array<float, kHistoryLength> history_{};
    int historyIndex_ = 0;
    uint32_t lastHopCounter_ = 0;
};

} // namespace zdmt
