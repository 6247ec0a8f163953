// The playing surface: a pad per pattern slot with its name, thumbnail,
// playing glow and switch countdown; the title row over a lane's canvas with
// the length selector; and a two-octave key strip whose keys are the 24
// slots. They show state and report gestures; the editor decides what a
// press does.
#pragma once

#include "ShuffleControls.h"
#include "ShuffleLook.h"
#include "ShufflePattern.h"

#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace zdshuffle::ui {

class Pad : public QWidget {
public:
    Pad(Lane lane, int slot, QWidget* parent = nullptr);
    ~Pad() override;

    void setPattern(const Pattern& p);

    std::function<void(Lane, int)> onPress;
    std::function<void(Lane, int)> onRelease;
    std::function<void(Lane, int)> onDoubleClick;
    std::function<void(Lane, int, QPoint)> onMenu;
    // Whole wheel notches turned over the pad.
    std::function<void(Lane, int)> onWheel;
    Lane lane;
    int slot;
    Pattern pattern;
    CompiledPattern compiled;
    bool active = false;
    bool pending = false;
    bool editing = false;
    bool pressed = false;
    double progress = 0.0;
    Fade hover{this, 110, 220};
    Fade lit{this, 80, 260};
    Fade flash{this, 1, 340};

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int wheelPending_ = 0;
};

class LaneHead : public QWidget {
public:
    LaneHead(Lane lane, QWidget* parent = nullptr);
    ~LaneHead() override;

    Seg* seg;
    std::function<void()> onDoubleClick;
    QHBoxLayout* row;
    Lane lane;
    QString title;
    QString subtitle;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class KeyStrip : public QWidget {
public:
    explicit KeyStrip(QWidget* parent = nullptr);
    ~KeyStrip() override;

    static constexpr int kBlack[5] = {1, 3, 6, 8, 10};
    static constexpr int kWhite[7] = {0, 2, 4, 5, 7, 9, 11};

    bool hit(const QPointF& pos, Lane& lane, int& slot) const;
    QRectF whiteKey(int j) const;
    QRectF blackKey(int position) const;

    std::function<void(Lane, int)> onPress;
    std::function<void(Lane, int)> onRelease;
    int activeTime = -1;
    int activeVolume = -1;
    int pressedSlot = -1;
    Lane pressedLane = Lane::Time;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

} // namespace zdshuffle::ui
