// The reverb editor's blueprint kit: light ink on dark blue paper, a warm
// mark for what is selected, hovered or dragged. The palette, the two
// embedded faces, a pixel-crisp outline, the paper texture and the small
// painted controls. Controls report user edits through a callback; the
// editor shows values by writing them directly, which never calls back, so
// an edit is not echoed.
#pragma once

#include "OndrelAbi.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zdr::bp {

inline const QColor kInk{0xea, 0xf2, 0xfb};
inline const QColor kMark{0xff, 0xd2, 0x7a};
inline const QColor kPaper{0x16, 0x3a, 0x5f};
inline const QColor kPaperHi{0x1d, 0x46, 0x70};
inline const QColor kPaperLo{0x10, 0x2b, 0x49};
// Secondary ink (outlines, captions, idle labels) and faint ink (grid lines,
// dividers).
constexpr int kDimAlpha = 158;
constexpr int kFaintAlpha = 70;
QColor dimInk();
QColor faintInk();
// Faint ink for axis labels: as light as it needs to be to read on the paper.
QColor faintText();
QColor inkAt(int alpha);
QColor markAt(int alpha);

struct FontFamilies {
    QString condensedRegular;
    QString condensedMedium;
    QString monoRegular;
    QString monoMedium;
};
// Registered once per process, on first use.
const FontFamilies& families();
// The first family of the font at `path` added from memory, or empty.
QString registerFont(const char* path);
QFont makeFont(const QWidget* widget, const QString& regularFamily, const QString& mediumFamily, int px, bool medium);
QFont labelFont(const QWidget* widget, int px, bool medium = false);
QFont monoFont(const QWidget* widget, int px, bool medium = false);

// The outline of `rect` on whole pixels (half pixels for odd widths).
void inkRect(QPainter& painter, const QRectF& rect, const QColor& colour, double width);
// Gradient, grid, seeded grain and double border, in logical pixels.
QPixmap renderPaper(const QSize& size, double devicePixelRatio);

using EditCallback = std::function<void(uint32_t id, float value)>;

// "Space", then the preset name between previous and next arrows; the
// name opens the list.
class PresetBox : public QWidget {
public:
    explicit PresetBox(QWidget* parent);

    std::function<void(int)> onChoose;
    QStringList names;
    int current = -1;
    int hovered = 0;

    // 0 the label, 1 previous, 2 the name, 3 next.
    int zoneAt(QPointF p) const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(int index);
};

// A square on/off stamp, or a check box with its label: a left release
// inside toggles.
class ToggleControl : public QWidget {
public:
    ToggleControl(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent);

    EditCallback onEdit;
    ondrel::zdp::ZdpParamInfo info;
    QString caption;
    bool on = false;
    bool hover = false;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class Stamp : public ToggleControl {
public:
    Stamp(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class InkCheck : public ToggleControl {
public:
    InkCheck(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A value edited by vertical drag (200 px for the full range, ten times
// finer with Shift), the wheel (2 % a notch) and a double-click (default).
class DragValue : public QWidget {
public:
    DragValue(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent);

    EditCallback onEdit;
    ondrel::zdp::ZdpParamInfo info;
    QString caption;
    float value;
    bool hover = false;
    bool dragging = false;
    double lastY = 0.0;

    // What a mirror shows: limited, ignored below the same-value step.
    void show(float v);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    bool active() const { return hover || dragging; }
    float range() const { return info.maxValue - info.minValue; }
    // Stores, repaints and reports a value that differs from the stored one.
    void take(float v);
    virtual float dragged(float dy, double fine) const = 0;
    virtual float wheeled(double notches) const = 0;
};

class CoordField : public DragValue {
public:
    CoordField(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    float dragged(float dy, double fine) const override;
    float wheeled(double notches) const override;
};

class InkDial : public DragValue {
public:
    InkDial(const ondrel::zdp::ZdpParamInfo& info, const QString& caption, bool accent, QWidget* parent);

    bool accent;

protected:
    void paintEvent(QPaintEvent* event) override;
    float dragged(float dy, double fine) const override;
    float wheeled(double notches) const override;

private:
    float fraction() const;
    float fromFraction(double f) const;
};

} // namespace zdr::bp
