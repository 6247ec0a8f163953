// The drum computer's panel: one picture of the whole instrument front with
// small transparent controls laid over the places where it shows knobs,
// faders, pads and displays. The controls paint only what moves (pointers,
// fader caps, LED and digit segments, a value tag); every edit goes straight
// into the plug-in's parameters and is reported to the host, and a 33 ms poll
// brings automation, state loads and drum hits back to the panel. A small
// button after the panel's name opens the credits card (RzCredits.h). Once
// detached, by the plug-in's destroy or editorClosed, the editor ignores its
// timer and every edit.
#pragma once

#include "RzLayout.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QFileDialog;
class QMenu;
class QTimer;

namespace zdpui {
class CreditsButton;
class CreditsOverlay;
} // namespace zdpui

namespace rzcomp {

class RzPlugin;
class RzEditor;

// The face of the value tag, registered once per process; empty when the font
// cannot be read.
QString uiFamily();
// Tags a control for the host with parameter `id` and its name.
void describeControl(QWidget* w, uint32_t id);

class RzPad final : public QWidget {
public:
    RzPad(RzEditor* editor, int voice);
    int voice() const { return voice_; }
    bool pressed() const { return pressed_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    RzEditor* editor_;
    int voice_;
    bool pressed_ = false;
    bool hovered_ = false;
};

// What a knob, a fader and the shuffle display share: a value of one
// parameter, a vertical drag and the hot tag while hovered or dragged.
class RzControl : public QWidget {
public:
    RzControl(RzEditor* editor, uint32_t id);
    uint32_t id() const { return id_; }
    float value() const { return value_; }
    // From the plug-in: no report back.
    void setValue(float v);
    bool dragging() const { return dragging_; }

protected:
    // Stores, repaints and pushes v when it differs from the value.
    void change(float v);
    void startDrag(const QMouseEvent* e);
    float minimum() const;
    float maximum() const;
    float defaultValue() const;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

    RzEditor* editor_;
    uint32_t id_;
    float value_ = 0.0f;
    float startValue_ = 0.0f;
    double startY_ = 0.0;
    bool dragging_ = false;
    bool hovered_ = false;
};

class RzKnob final : public RzControl {
public:
    RzKnob(RzEditor* editor, const layout::KnobPlace& place);
    const layout::KnobPlace& place() const { return place_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    layout::KnobPlace place_;
};

class RzFader final : public RzControl {
public:
    RzFader(RzEditor* editor, int voice);
    int voice() const { return voice_; }
    // The cap's centre in the editor's coordinates.
    QPointF capCentre() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int voice_;
    layout::FaderPlace place_;
};

class RzShuffle final : public RzControl {
public:
    explicit RzShuffle(RzEditor* editor);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    // The display's two digits, so they show the value this control holds.
    void paintEvent(QPaintEvent*) override;
};

class RzEditor final : public QWidget {
public:
    RzEditor(RzPlugin* plugin, QWidget* parent);
    // A parent that deletes the editor first leaves the plug-in without it.
    ~RzEditor() override;

    QSize sizeHint() const override { return {layout::kWidth, layout::kHeight}; }

    void refreshControls();
    void tick();
    void pushParam(uint32_t id, float value);
    void setHot(int id);
    int hot() const { return hot_; }
    QRect tagRect(int id) const;
    QString tagText(int id) const;
    void ensureArt();
    const QPixmap& capSprite(int family) const;
    void hitPad(int voice);
    void stepKit(int delta);
    // Opens the folder dialog without waiting for it; a chosen folder goes
    // to loadKitFolder, a failure to a warning box, neither blocking.
    void chooseKitFolder();
    void loadKitFolder(const QString& folder);
    void openKitMenu(const QPoint& global);
    // The kit menu's entries, each action carrying its value; and what
    // choosing one of them does.
    void fillKitMenu(QMenu& menu) const;
    void applyKitChoice(int value, bool checked);
    void detachFromPlugin();

    RzPlugin* plugin() const { return plugin_; }
    QTimer* timer() const { return timer_; }
    // The parameter value a control shows; 0 when detached or without a row.
    float value(uint32_t id) const;
    // The two characters the kit display shows now.
    QString kitText() const;
    bool ledLit(int voice) const { return lit_[size_t(voice)]; }
    // The milliseconds an LED's 110 ms are counted in; a test moves its own.
    void setClock(std::function<int64_t()> nowMs) { clock_ = std::move(nowMs); }
    void drawDigit(QPainter& p, const layout::DigitPlace& place, QChar c) const;

    std::vector<RzPad*> pads;
    std::vector<RzKnob*> knobs;
    std::vector<RzFader*> faders;
    RzShuffle* shuffle = nullptr;
    zdpui::CreditsOverlay* credits = nullptr;
    zdpui::CreditsButton* creditsButton = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QRect kitDisplayRect() const;

    RzPlugin* plugin_;
    QTimer* timer_ = nullptr;
    QPointer<QFileDialog> folderDialog_;
    QPixmap body_;
    std::array<QPixmap, layout::kFamilies> caps_{};
    double artRatio_ = 0.0;
    int hot_ = -1;
    int shownKit_ = -1;
    bool shownEmptyFolder_ = false;
    std::array<int32_t, layout::kVoices> seenHits_{};
    std::array<int64_t, layout::kVoices> litUntil_{};
    std::array<bool, layout::kVoices> lit_{};
    std::function<int64_t()> clock_;
};

} // namespace rzcomp
