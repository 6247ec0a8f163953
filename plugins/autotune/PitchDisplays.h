// The two live displays of the pitch corrector's editor. The ribbon scrolls
// the last four seconds of sung and corrected pitch over 24 piano lanes that
// show the key, the scale and the bypassed notes, and turns lane clicks into
// mask edits; the lens magnifies the target note on a cents scale. Neither
// touches the engine: the editor's timer copies values into them.
#pragma once

#include "GraphCanvas.h"

#include <QColor>
#include <QList>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <vector>

namespace zdat {

// Sharp note names, C first.
const char* const* noteNames();

// n modulo 12 in 0..11, for negative n too.
inline int wrap12(int n)
{
    return ((n % 12) + 12) % 12;
}

// Notes as MIDI-style numbers (69 = the reference A); voiced is 1 or 0.
struct PitchPoint {
    float sung;
    float output;
    float voiced;
};

class AutotuneRibbon : public zdpui::GraphCanvas {
public:
    static constexpr int kHistory = 1024;
    static constexpr int kShown = 800; // points across the width, about 4 s
    static constexpr int kStrip = 20;  // bypass markers, inside the right margin

    AutotuneRibbon(const QColor& accent, QWidget* parent);

    // (pitch class 0..11, clicked in the bypass strip)
    std::function<void(int, bool)> onLane;
    double follow = 0.04;
    QColor accent;
    int root = 0;
    uint32_t scaleMask = 4095;
    uint32_t bypassMask = 0;
    double centre = 60.0;
    double target = 60.0;
    int lowest = 48;
    bool voiced = false;
    bool signal = false;
    bool noSignalHint = false;
    bool hintNamesMic = false; // the host offers live input
    int targetNote = 69;
    float cents = 0.0f;
    float paintedCents = 0.0f;
    std::vector<PitchPoint> history;
    uint32_t written = 0;
    bool dirty = false;
    int hoverLane = -1000;
    bool hoverStrip = false;

    void setScale(int root, uint32_t scaleMask, uint32_t bypassMask);
    void pushPoint(float sung, float out, bool voiced);
    bool setLive(bool voiced, int target, float cents, bool signal);
    void retargetWindow();
    void setNoSignalHint(bool on);
    void setHintNamesMic(bool on);
    void setFrameMs(int ms);

    double yForMidi(double note, const QRectF& r) const;
    int midiAtY(double y, const QRectF& r) const;
    static double xForAge(int age, const QRectF& r);
    uint64_t gridKey() const override;

    void paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m) override;
    void paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void flushSegment(QPainter& p);

    QList<QPointF> sungLine_, outLine_, band_;
};

class PitchLens : public zdpui::GraphCanvas {
public:
    PitchLens(const QColor& accent, QWidget* parent);

    QColor accent;
    bool voiced = false;
    int target = 69;
    float liveSung = 0.0f, liveOut = 0.0f;
    float shownSung = 0.0f, shownOut = 0.0f;
    double ease = 0.17;

    bool setLive(bool voiced, int target, float sungCents, float outCents);
    void setFrameMs(int ms);

    struct Geometry {
        QRectF header, body;
        double labelsRight, barsLeft, barsRight;
    };
    static Geometry geom(const QRectF& r);
    static double yForCents(double cents, const QRectF& body);

    QSize sizeHint() const override { return {196, 240}; }
    QSize minimumSizeHint() const override { return {146, 138}; }

    void paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m) override;
    void paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m) override;
};

} // namespace zdat
