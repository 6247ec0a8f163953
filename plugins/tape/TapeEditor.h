// The tape plug-in's editor: a fixed 960 x 600 tape machine drawn over the
// compiled-in panel picture. A cassette window whose reels turn with the
// engine's tape position and speed (the reels are also the wow and flutter
// controls), a 16-segment program display with the preset's name, a running
// counter, two LED meters, six section lamps, four keys (back, next, init,
// bypass) and twelve knobs, with a value tag under the knob being touched.
// Edits go through the plug-in's editor setter and preset operation; the
// meters, reels and counter read what the engine published after its last
// block, on a frame-paced timer that runs while the editor is shown.
#pragma once

#include "EffectEditor.h"
#include "TapeParams.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class QTimer;

namespace zdtp {

class TapePlugin;
class TapeEditor;

namespace layout {

struct KnobRow {
    uint32_t id;
    float x, y, radius;
    uint32_t colour;
    bool large;
    const char* label;
};

inline constexpr std::array<KnobRow, 12> kKnobs = {{
    {kAmount, 846, 272, 34, 0xFF5FA8, true, "Amount"},
    {kWow, 72, 472, 22, 0x7F8CFF, true, "Wow"},
    {kFlutter, 156, 472, 22, 0x7F8CFF, true, "Flutter"},
    {kWowRate, 240, 476, 15, 0x7F8CFF, false, "Rate"},
    {kDrift, 312, 476, 15, 0x7F8CFF, false, "Drift"},
    {kDrive, 434, 472, 22, 0xB46BFF, true, "Drive"},
    {kHiss, 548, 472, 22, 0xFF5FA8, true, "Hiss"},
    {kDust, 632, 472, 22, 0xFF5FA8, true, "Dust"},
    {kPops, 712, 476, 15, 0xFF5FA8, false, "Pops"},
    {kAge, 822, 472, 22, 0xFF7A6B, true, "Age"},
    {kMix, 910, 444, 11, 0xE4DFFF, false, "Mix"},
    {kOutput, 910, 522, 11, 0xE4DFFF, false, "Level"},
}};

struct KeyRow {
    const char* name;
    int x, y, w, h;
};

inline constexpr std::array<KeyRow, 4> kKeys = {{
    {"back", 420, 246, 60, 30},
    {"next", 488, 246, 60, 30},
    {"init", 556, 246, 60, 30},
    {"bypass", 644, 246, 60, 30},
}};

inline constexpr std::array<QPointF, 2> kHubs = {QPointF(158.4, 203.13), QPointF(257.6, 203.13)};
// A reel is hit within sqrt(1747.24) px of its hub.
inline constexpr double kReelReachSquared = 1747.24;

inline const QColor kPink{0xFF, 0x5F, 0xA8};
inline const QColor kCyan{0x7F, 0xE6, 0xFF};
inline const QColor kLegend{0xE4, 0xDF, 0xFF};

inline const QRectF kProgramRect{430, 92, 391, 31};
inline const QRectF kCounterRect{818, 92, 95, 31};
inline const QRectF kLampRect{432, 132, 351, 18};
inline const QRectF kWindowRect{124.8, 181.73, 166.4, 42.81};
inline const QRectF kLabelRect{83.2, 114.54, 147.2, 30.42};
inline const QRectF kMeterRect{430, 160, 490, 32};

} // namespace layout

// The normalised position 0..1 of a value: "Wow Rate" and "Flutter Rate" on
// a logarithmic scale, every other parameter linearly; and back.
double normalisedOf(uint32_t id, double value);
double valueOf(uint32_t id, double normalised);
// What the tag under knob `id` reads for `value`.
QString tagText(uint32_t id, double value);
// The counter for a tape position in seconds: minutes x 100 + seconds of
// trunc(p) mod 6000 (99 minutes 59 seconds, then 0000 again).
int counterValue(double seconds);
// Lit segments of 32 for a level in dB: none below -48 dB, all at 0 dB.
int meterSegments(float db);
// The section lamps' bits in legend order (Wobble, Tape, Hiss, Dust, Pops,
// Age) for the parameter values `v` (indexed by id).
int lampBits(const std::array<float, kParamCount>& v);

class TapeKnob final : public QWidget {
public:
    TapeKnob(TapeEditor* editor, int row, QWidget* parent);

    // Moves the shown position without reporting; repaints when it moved by
    // 1e-5 or more.
    void setNormalised(double n);

    TapeEditor* editor;
    int row;
    double normalised = 0.0;
    double dragStartValue = 0.0;
    double dragStartY = 0.0;
    bool dragging = false;
    bool fine = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void push(double n);
};

class TapeEditor final : public QWidget, public ondrel::zdp::EffectEditor {
public:
    static constexpr int kSegments = 32;
    static constexpr int kIdleTicks = 15;

    TapeEditor(TapePlugin* plugin, QWidget* parent);
    ~TapeEditor() override;

    // EffectEditor.
    QWidget* widget() override { return this; }
    void refreshFromPlugin() override;
    void detachFromPlugin() override;

    QSize sizeHint() const override { return {960, 600}; }

    float param(uint32_t id) const;
    void pushParam(uint32_t id, float value);
    void applyPreset(int index);
    void stepPreset(int step);
    void initAll();
    void toggleBypass();
    void openProgramMenu(const QPoint& global);
    QString programText() const;
    void setHot(int id);
    int keyAt(const QPointF& point) const;
    int reelAt(const QPointF& point) const;
    QRectF tagRect(uint32_t id) const;
    void tick();

    TapeKnob* knob(uint32_t id) const;
    QTimer* timer() const { return timer_; }
    TapePlugin* plugin() const { return plugin_; }

    int shownPreset = -1;
    int counter = -1;
    int lamps = -1;
    std::array<int, 2> meters{-1, -1};
    double lastPosition = -1.0;
    std::array<double, 2> reelAngles{12.0, 47.0};
    std::array<double, 2> packRadii{35.84, 35.84};
    uint64_t lastBlock = 0;
    int idleTicks = 0;
    int hotId = -1;
    int pressedKey = -1;
    int dragReel = -1;
    double dragStartValue = 0.0;
    double dragStartY = 0.0;
    bool dragFine = false;
    float bypassMix = 100.0f;

protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int findPreset() const;
    void ensureArt();
    QFont labelFont(double pixelSize) const;
    QFont legendFont(double pixelSize) const;
    void paintReels(QPainter& p) const;
    void paintProgram(QPainter& p) const;
    void paintCounter(QPainter& p) const;
    void paintLamps(QPainter& p) const;
    void paintMeters(QPainter& p) const;
    void paintKeys(QPainter& p) const;
    void paintLabels(QPainter& p) const;
    void setReelValue(int reel, double n);

    TapePlugin* plugin_;
    QTimer* timer_ = nullptr;
    std::array<TapeKnob*, layout::kKnobs.size()> knobs_{};
    QPixmap art_;
    qreal artRatio_ = 0.0;
    QString labelFamily_;
    QString legendFamily_;
};

} // namespace zdtp
