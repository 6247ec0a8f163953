// The organ's panel: a picture of the instrument with transparent controls
// laid over it (nine drawbars, five tabs, the rotor lever, six knobs), the
// amber preset display with its arrows and menu, a value tag over the knob
// under the pointer and a settings menu on the right button. The art is
// stored at twice the panel's size and drawn at half, sharp at the screen's
// pixel ratio. Every control writes through pushParam; a 33 ms poll brings
// automation, state loads and presets to the panel.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class QTimer;

namespace organ {

class OrganPlugin;
class DrawbarControl;
class TabControl;
class LeverControl;
class KnobControl;

QString drawbarFootage(int index);
void tagWithParam(QWidget* w, uint32_t id);
QString familyFrom(const char* path);
QString dotFamily();
QString tagFamily();

class OrganEditor : public QWidget {
public:
    OrganEditor(OrganPlugin* plugin, QWidget* parent);
    ~OrganEditor() override;

    QSize sizeHint() const override { return {1100, 520}; }

    void tick();
    void refreshFromPlugin();
    void pushParam(uint32_t id, float value);
    int matchPreset() const;
    int displayedPreset() const { return displayed_; }
    QRect tagRect(int knob) const;
    void setHot(int knob);
    int hot() const { return hot_; }
    const QPixmap& sprite(const QString& name);
    void ensureArt();
    float value(uint32_t id) const;
    void detachFromPlugin();
    void applyPreset(int index);
    void stepPreset(int delta);
    void openPresetMenu();
    void openSettingsMenu(const QPoint& global);
    // The entry of a settings submenu that is checked for `current`: the
    // nearest value, the first of equally near ones.
    static int nearestChoice(const std::vector<double>& values, double current);
    // The text of the tag over knob `knob` at `value`.
    static QString tagText(int knob, float value);

    OrganPlugin* plugin;
    QTimer* timer;
    std::vector<DrawbarControl*> drawbars;
    std::vector<TabControl*> tabs;
    LeverControl* lever = nullptr;
    std::vector<KnobControl*> knobs;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QPixmap background_;
    double artRatio_ = 0.0;
    std::vector<std::pair<QString, QPixmap>> sprites_;
    std::array<float, 25> cache_{};
    int displayed_ = -1;
    int hot_ = -1;
};

class DrawbarControl : public QWidget {
public:
    DrawbarControl(OrganEditor* editor, int index);
    void setValue(float v);
    float value() const { return value_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void change(float v);
    OrganEditor* editor_;
    int index_;
    float value_ = 0.0f;
    float startValue_ = 0.0f;
    double startY_ = 0.0;
    bool dragging_ = false;
};

class TabControl : public QWidget {
public:
    TabControl(OrganEditor* editor, int index);
    void setDownFromValue(float v);
    bool down() const { return down_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    OrganEditor* editor_;
    int index_;
    uint32_t id_;
    bool inverted_;
    bool down_ = false;
};

class LeverControl : public QWidget {
public:
    explicit LeverControl(OrganEditor* editor);
    void setPosition(int p);
    int position() const { return position_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void moveTo(int p);
    void follow(double localX);
    OrganEditor* editor_;
    int position_ = 1;
    bool dragging_ = false;
};

class KnobControl : public QWidget {
public:
    KnobControl(OrganEditor* editor, int index);
    void setValue(float v);
    float value() const { return value_; }
    uint32_t id() const { return id_; }
    // The pointer's angle in degrees, 0 up, clockwise positive.
    double angle() const;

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
    void change(float v);
    void clearHot();
    OrganEditor* editor_;
    int index_;
    uint32_t id_;
    float value_ = 0.0f;
    float startValue_ = 0.0f;
    double startY_ = 0.0;
    bool dragging_ = false;
    bool hovered_ = false;
};

} // namespace organ
