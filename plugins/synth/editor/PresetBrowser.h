// The editor's preset browser: the rail down the left side (search, category
// chip, count, and one row per factory and user preset with a preview of the
// preset's first oscillator) and the navigator in the top bar (previous and
// next carets around the name, a menu of every factory preset). The widgets
// only display and report; the shell applies presets and tells them which
// one is current. Index space: 0..71 a factory preset, ~i the i-th user
// preset, anything else no row.
#pragma once

#include "SynthPresets.h"
#include "wavetable/UserPresets.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace ysynth {
struct WavetableBank;
}

namespace ysynth::seaui {

class PresetRow : public QWidget {
public:
    PresetRow(int index, const QString& name, const QString& subtitle, Category category, QWidget* parent);

    std::function<void(int)> onClick;
    std::function<void(int, QPoint)> onContextMenu;
    int index;
    QString name;
    QString subtitle;
    QColor colour;
    bool current = false;
    bool hovered = false;
    std::vector<QPointF> trace;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

class SectionHeader : public QWidget {
public:
    SectionHeader(const QString& title, QWidget* parent);
    QString title;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class PresetRail : public QWidget {
public:
    class CategoryChip : public QWidget {
    public:
        explicit CategoryChip(QWidget* parent);
        std::function<void(int)> onChange;
        int category = -1;

    protected:
        void mousePressEvent(QMouseEvent* e) override;
        void paintEvent(QPaintEvent* e) override;
    };

    explicit PresetRail(QWidget* parent);

    void rebuild();
    void reloadUserPresets(int stateVersion);
    std::vector<QPointF> traceFor(const Preset& preset) const;
    std::vector<QPointF> traceForValues(const std::array<float, kParamCount>& values) const;
    // The menu of a user row; answers once it has closed.
    void userContextMenu(int index, QPoint globalPosition);
    void markCurrent(int index);

    std::function<void(int)> onPick;
    std::function<void(int)> onDeleted;
    std::shared_ptr<const WavetableBank> bank;

    QLineEdit* search = nullptr;
    CategoryChip* chip = nullptr;
    QLabel* count = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* list = nullptr;
    QVBoxLayout* listLayout = nullptr;
    std::vector<PresetRow*> rows;
    std::vector<SectionHeader*> headers;
    std::vector<userpreset::Entry> userPresets;
    int stateVersion = 0;
    int categoryFilter = -1;
    int current = 0;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    PresetRow* addRow(int index, const QString& name, const QString& subtitle, Category category);
    void addHeader(const QString& title);
    std::vector<QPointF> traceOf(float wave, float position) const;
};

class PresetNavigator : public QWidget {
public:
    explicit PresetNavigator(QWidget* parent);

    void setLabel(const QString& text);
    void drawCaret(QPainter& p, double x, int direction, bool enabled) const;

    std::function<void(int)> onChange;
    int index = 0;
    QString label;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// The row colour of a category.
QColor categoryColour(int category);

} // namespace ysynth::seaui
