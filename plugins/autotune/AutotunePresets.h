// The pitch corrector's nine factory presets, each with a one-line
// description for the start screen, and the settings that decide whether a
// new instance offers the start screen and which preset it starts with.
#pragma once

#include "AutotuneParams.h"
#include "PitchDisplays.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <span>
#include <vector>

namespace zdat {

namespace rack {
class RackButton;
} // namespace rack

class PresetTile;

struct AutotunePreset {
    const char* name;
    float values[kParamCount];
    const char* description;
};

// Row 0, "Init", holds the table defaults.
std::span<const AutotunePreset> presetTable();

// The start screen: a card of nine preset tiles, each with a computed
// preview of what the preset does to a sung note, over the whole editor.
// Its static members are the start-preset settings in the host
// application's default settings, which the plug-in reads before any
// widget exists.
class PresetChooser : public QWidget {
public:
    PresetChooser(const QColor& accent, QWidget* parent);

    static bool suppressed();
    // The remembered start preset, -1 when none or outside the table.
    static int rememberedPreset();
    // Writes the skip flag, and the preset only when it is a row of the table.
    static void remember(bool skip, int preset);

    // The preset picked (0..8), or -1 for "Keep current settings".
    std::function<void(int)> onChosen;
    QColor accent;
    QList<PresetTile*> tiles;
    rack::RackButton* skip = nullptr;
    rack::RackButton* keep = nullptr;

    QRect cardRect() const;
    void layoutChildren();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// One preset on the start screen: name, description and its preview trace.
class PresetTile : public QWidget {
public:
    PresetTile(const QString& name, const QString& description, const QColor& accent, QWidget* parent);

    std::function<void()> onClick;
    QString name;
    QString description;
    QColor accent;
    std::vector<PitchPoint> preview;
    bool hovered = false;
    bool pressed = false;

    QSize sizeHint() const override { return {268, 104}; }
    QSize minimumSizeHint() const override { return {150, 80}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPointF> sung_, out_;
};

// The preview of preset 0..8: a private engine run over a synthetic sung
// note, built on the first request and kept; any other index is empty.
const std::vector<PitchPoint>& presetPreview(int index);

} // namespace zdat
