// The drum machine editor's own widgets in one warm dark palette: rotary
// knob, 4 x 4 pad grid, the rendered hit's waveform, a stepper (name with
// arrows and a menu), a segmented selector and a level bar. They report user
// actions through std::function members and keep no link to the plug-in.
// UI thread only.
#pragma once

#include "LegibleText.h"
#include "OndrelAbi.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QMimeData;

namespace drumui {

inline const QColor kText{0xEF, 0xE9, 0xE2};
inline const QColor kInkOnLit{0x2D, 0x29, 0x26};
inline const QColor kBg{0x4A, 0x44, 0x3E};
inline const QColor kHeaderBg{0x40, 0x3A, 0x35};
// Secondary text, as light as it needs to be to read on both backgrounds.
inline const QColor kMuted = zdpui::legibleTint(QColor(0xB3, 0xA9, 0x9E), {kBg, kHeaderBg});
inline const QColor kLine{236, 228, 219, 140};
inline const QColor kLine2{236, 228, 219, 71};
inline const QColor kLine3{236, 228, 219, 45};

// A copy of base at a pixel size, weight and letter spacing (percent).
QFont fontOf(const QFont& base, int pixelSize, int weight, double spacing);

// "C2" for 36, "--" outside 0..127.
QString noteName(int note);

// The local path of the first WAV, AIFF, FLAC or MP3 file in a drag, or "".
QString firstAudioFile(const QMimeData* mime);

class Knob : public QWidget {
public:
    explicit Knob(QWidget* parent);

    std::function<void(uint32_t id, float value)> onChange;
    ondrel::zdp::ZdpParamInfo info{};
    QString label;
    float value = 0.0f;
    bool bipolar = false;
    bool compact = false;
    bool dragging = false;
    float dragValue = 0.0f;
    double dragY = 0.0;
    std::function<QString(float)> valueText;

    void bind(const ondrel::zdp::ZdpParamInfo& record, const QString& caption);
    void setCompact(bool on);
    void setValue(float v);
    float norm() const;
    // Every user change goes through here: clamped, stepped, reported.
    void edit(float v);
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class PadGrid : public QWidget {
public:
    struct Pad {
        QString name;
        QColor color;
        bool missing = false;
        bool vacant = false;
    };

    explicit PadGrid(QWidget* parent);

    std::function<void(int pad, float velocity)> onHit;
    std::function<void(int pad, const QPoint& globalPos)> onMenu;
    std::function<void(int pad, const QString& path)> onDrop;
    Pad pads[16];
    float flashLevel[16] = {};
    int selected = 0;
    int dropTarget = -1;

    void setPad(int pad, const Pad& p);
    QRectF padRect(int pad) const;
    void setSelected(int pad);
    void flash(int pad, float level);
    void tick(int elapsedMs);
    int padAt(const QPointF& pos) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void repaintPad(int pad);
};

class HitView : public QWidget {
public:
    explicit HitView(QWidget* parent);

    std::vector<float> samples;
    std::vector<std::pair<float, float>> columns;
    double sampleRate = 48000.0;
    QColor color;
    QString label;
    double lengthMs = 0.0;

    void setHit(std::vector<float> hit, double rate, const QColor& colour, const QString& text);
    void rebuildColumns();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class Stepper : public QWidget {
public:
    explicit Stepper(QWidget* parent);

    std::function<void(int delta)> onStep;
    std::function<void(const QPoint& globalPos)> onMenu;
    QString text;
    QString sub;
    bool compact = false;
    int pixelSize = 15;

    void setText(const QString& main, const QString& subText);
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class Segmented : public QWidget {
public:
    Segmented(const QList<QString>& labels, QWidget* parent);

    std::function<void(int index)> onChange;
    const QList<QString> labels;
    int selected = 0;

    void bindParam(uint32_t id, const QString& name);
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Selects i and reports it, unless it is selected already.
    void pick(int i);
    int wheelPending = 0;
};

class Meter : public QWidget {
public:
    explicit Meter(QWidget* parent);

    float level = 0.0f;

    void setPeak(float peak);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace drumui
