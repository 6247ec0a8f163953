// The trio editor's controls: the knob, the word selector and the two-way
// segment (value controls), and the pads that draw what their parameters do
// and are dragged directly: the oscillator wave windows, the filter
// response, the envelope and the LFO.
#pragma once

#include "TrioEditor.h"

#include <QStringList>

namespace trio {

// A Ctl, so the editor's tick() and pushParam() hand it values through setShown() and it needs no
// polling of its own. The editor passes an empty label where the static face already carries the
// words, as for the volume knob.
class Knob : public Ctl {
public:
    // The centre is in editor coordinates, not the knob's own. In the editor's layout only the
    // volume knob, near the top edge at y 34, asks for bubbleBelow.
    Knob(TrioEditor* editor, uint32_t id, const QString& label, int radius, QPoint centre, bool bipolar,
         bool bubbleBelow);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void place();

    QString label_;
    int radius_;
    bool bipolar_;
    bool bubbleBelow_;
    bool hover_ = false;
    bool dragging_ = false;
    double startY_ = 0.0;
    float startPos_ = 0.0f;
    int centreHeight_;
    QPoint centre_; // the dial's centre in the editor
};

// Bound to parameters with a small set of numbered choices, the filter type and the LFO target.
class Words : public Ctl {
public:
    // The order of the items matters: the editor passes Pitch, Filter, Volume for the LFO target,
    // which the engine numbers 0, 1 and 2.
    Words(TrioEditor* editor, uint32_t id, const QStringList& items, const QRect& rect);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QStringList items_;
    // -1 means no item, since 0 is a valid index.
    int hovered_ = -1;
    int pendingWheel_ = 0;
};

class Segment : public Ctl {
public:
    // The editor passes Chords before One note, the same order as the engine's mono setting, off
    // then on.
    Segment(TrioEditor* editor, uint32_t id, const QStringList& items, const QRect& rect);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QStringList items_;
};

// Not a Ctl: it has no shown value and no commit(). The editor keeps pads in views_ and only calls
// update() on them, so a pad has to fetch current values when it paints.
class Pad : public QWidget {
public:
    Pad(TrioEditor* editor, uint32_t id, const QRect& rect);
    void drawDot(QPainter& p, QPointF point, bool lit) const;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    // The pad's ground, a dark rounded rectangle.
    void paintGround(QPainter& p) const;

    TrioEditor* editor_;
    bool hover_ = false;
    bool dragging_ = false;
    double pressX_ = 0.0, pressY_ = 0.0;
};

class WaveWindow : public Pad {
public:
    // The oscillator index counts from 0; the editor passes 0 to 2 and draws the numbers 1 to 3
    // beside the windows.
    WaveWindow(TrioEditor* editor, int osc, const QRect& rect);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int zoneAt(double x) const;
    int osc_;
    int zone_ = -1;
    float startLevel_ = 0.0f;
};

class FilterPad : public Pad {
public:
    FilterPad(TrioEditor* editor, const QRect& rect);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    float startCutoff_ = 0.0f;
    float startResonance_ = 0.0f;
};

class EnvPad : public Pad {
public:
    EnvPad(TrioEditor* editor, const QRect& rect);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    // Replaces Pad's handler in virtual dispatch, so Pad's own release handling runs only when
    // this one calls it. The same goes for leaveEvent() below.
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Returned by value from a const method and not kept as a member, so no stored copy can go
    // stale when a parameter moves.
    struct Handles {
        double pA, pD, pR, floor, yS;
        QPointF attack, decay, release, end;
    };
    Handles handles() const;
    int hit(QPointF at) const;
    // -1 means no handle, for the drag here and the hover below.
    int dragged_ = -1;
    int hovered_ = -1;
    double startA_ = 0.0, startD_ = 0.0, startR_ = 0.0;
    float startSustain_ = 0.0f;
};

class WobblePad : public Pad {
public:
    WobblePad(TrioEditor* editor, const QRect& rect);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    float startRate_ = 0.0f;
    float startAmount_ = 0.0f;
};

} // namespace trio
