// The player's own painted controls: a machined dial with a dot-matrix value
// readout, a small push key with an optional icon, and the large drop plate
// shown while no bank is loaded; with the pieces they share (the condensed
// print font, the chassis grain and screws).
// Their sizes and feel are the player's, not the UI kit's. UI thread only.
#pragma once

#include "OndrelAbi.h"
#include "SoundFontLcd.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace soundfont {

namespace tok::detail {
// The embedded condensed face, else "Arial Narrow" (fontconfig substitutes).
const QString& printFamily();
QFont make(int pixelSize, QFont::Weight weight);
} // namespace tok::detail

const QImage& grainTile();
void paintScrew(QPainter& p, QPointF centre, int angleDegrees);

class Dial : public QWidget {
public:
    Dial(const ondrel::zdp::ZdpParamInfo& info, QWidget* parent);

    QString valueText() const;
    const QPixmap& knobLayer(double dpr);

    std::function<void(uint32_t id, float value)> onChange;
    ondrel::zdp::ZdpParamInfo info;
    float value;
    bool dragging = false;
    bool hot = false;
    double lastY = 0.0;
    QString caption;
    std::function<QString(float)> formatter;
    QPixmap knobCache;
    double knobDpr = 0.0;
    lcd::Cache readoutCache;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void userSet(float v);
    int wheelPending = 0;
};

class Key : public QWidget {
public:
    enum class Icon { None, Cross, Folder, Previous, Next, List };

    Key(const QString& text, Icon icon, bool bright, int height, QWidget* parent);
    void paintIcon(QPainter& p, QPointF at, const QColor& colour) const;

    std::function<void()> onClick;
    QString text;
    Icon icon;
    bool bright;
    bool hover = false;
    bool pressed = false;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class DropPlate : public QWidget {
public:
    explicit DropPlate(QWidget* parent);

    std::function<void()> onClick;
    bool hot = false; // a drag with an acceptable file is over the editor
    lcd::Cache cache;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace soundfont
