// The wavetable editor page's small painted widgets: the strip of tool and
// shape tiles, the frame count stepper and the text links (title, Import,
// Export, Close). They report through callbacks (skipped when empty) and
// keep only what they show; what a tile or a step does is the page's.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace ysynth::seaui {

// Eleven 34 x 30 tiles in three groups: the two drawing tools (one stays
// selected), four shapes and five operations on the current frame.
class ShapeTiles : public QWidget {
public:
    static constexpr int kTiles = 11;
    static constexpr int kTileWidth = 34;

    explicit ShapeTiles(QWidget* parent);

    // The tile whose 34 pixels hold x, -1 in a gap or outside.
    static int tileAt(double x);
    static int leftOf(int tile);
    static QPainterPath glyph(int tile);
    static QString nameOf(int tile);

    std::function<void(int)> onTool;
    std::function<void(int)> onAction;
    int32_t tool = 0;
    int32_t hover = -1;
    int32_t pressedTile = -1;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// "- 16 + frames": asks its owner for the neighbouring count of the ladder
// 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64; only the owner sets the value.
class FrameCountStepper : public QWidget {
public:
    explicit FrameCountStepper(QWidget* parent);

    // The ladder's neighbour of `value` below or above it.
    static int stepDown(int value);
    static int stepUp(int value);

    std::function<void(int)> onChange;
    int32_t value = 1;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// Text that acts as a button, sized to the text; a release inside clicks.
class WaveLink : public QWidget {
public:
    WaveLink(const QString& text, QWidget* parent, int pixelSize, QFont::Weight weight);

    void setText(const QString& newText);

    std::function<void()> onClick;
    QString text;
    QFont font;
    QColor normalColour{166, 166, 166};
    QColor hoverColour{255, 255, 255};

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void fitToText();
};

} // namespace ysynth::seaui
