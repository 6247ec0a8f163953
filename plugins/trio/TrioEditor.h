// The trio's editor: a fixed 1000 x 520 panel that paints its static face
// once per device pixel ratio, places its own knobs, selectors and pads,
// polls the plug-in's values every 33 ms and writes edits straight into the
// plug-in, reporting each stored value to the host. Also the base of the
// value controls (Ctl) and the preset bar.
#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>

class QTimer;

namespace trio {

class TrioPlugin;
class TrioEditor;

// A control bound to one parameter, showing the value the editor last gave it.
class Ctl : public QWidget {
public:
    Ctl(TrioEditor* editor, uint32_t id, const QRect& geometry);
    uint32_t id() const { return id_; }
    float shown() const { return shown_; }
    void setShown(float v) { shown_ = v; }
    // Back to the row's default.
    void reset();
    // Clamps to the row, and when it differs from the shown value shows it,
    // hands it to the editor and repaints.
    void commit(float value);

protected:
    TrioEditor* editor_;
    uint32_t id_;
    float shown_ = 0.0f;
};

class PresetBar : public QWidget {
public:
    PresetBar(TrioEditor* editor, const QRect& geometry);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    int current() const;
    TrioEditor* editor_;
};

class TrioEditor : public QWidget {
public:
    TrioEditor(TrioPlugin* plugin, QWidget* parent);
    ~TrioEditor() override;
    QSize sizeHint() const override { return {1000, 520}; }

    // Reads every value from the plug-in; controls whose value moved take it
    // and repaint, and the pads repaint once.
    void tick();
    // An edit made in the editor: stored in the plug-in, reported to the host.
    void pushParam(uint32_t id, float value);
    void applyPreset(int index);
    // The cached value of the id (0 for ids without a row).
    float val(uint32_t id) const;
    int presetIndex() const;
    bool changed() const { return changed_; }
    void refreshViews();
    void detachFromPlugin();
    TrioPlugin* plugin() const { return plugin_; }
    QTimer* pollTimer() const { return timer_; }
    const QList<Ctl*>& controls() const { return controls_; }
    const QList<QWidget*>& views() const { return views_; }
    PresetBar* presetBar() const { return presetBar_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void buildFace();

    TrioPlugin* plugin_;
    QTimer* timer_ = nullptr;
    QList<Ctl*> controls_;
    QList<QWidget*> views_;
    PresetBar* presetBar_ = nullptr;
    std::array<float, 33> cache_{};
    QPixmap face_;
    bool changed_ = false;
};

} // namespace trio
