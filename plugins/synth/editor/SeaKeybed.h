// A playable keyboard of six octaves (notes 24 to 96) for the synth editor's
// widget set: the mouse plays one note at a time with the velocity taken from
// how far down the key is pressed (40 at the top, 127 at the lower end), keys
// are lit from outside for sounding notes, and a lane above the keys draws the
// filter cutoff each key would play at under the current key tracking. It
// reports notes through its callbacks and knows nothing of the plug-in; the
// keys and the key-track curve are cached, a repaint only fills lit keys.
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace ysynth::seaui {

class SeaKeybed : public QWidget {
public:
    static constexpr int kLowest = 24;
    static constexpr int kHighest = 96;
    static constexpr int kLaneHeight = 26;
    static constexpr int kWhiteKeys = 43;

    struct LitKey {
        int32_t note;
        uint8_t level; // 0..2
        bool operator==(const LitKey&) const = default;
    };

    explicit SeaKeybed(QWidget* parent);

    void setKeyTrack(float keyTracking, float cutoff, double sampleRate);
    void setActiveNotes(const std::vector<LitKey>& notes);
    // Ends the note the mouse holds, if any.
    void releaseHeld();
    int noteAt(const QPointF& p) const;
    int velocityAt(int note, const QPointF& p) const;
    static int whiteIndex(int note);
    static bool isBlack(int note);
    QRectF keysRect() const;
    QRectF laneRect() const;
    QRectF whiteRect(int note) const;
    QRectF blackRect(int note) const;
    void refreshTrackTip();

    std::function<void(int, int)> onNoteOn;
    std::function<void(int)> onNoteOff;
    std::vector<LitKey> lit;
    int32_t held = -1;
    float keyTracking = 0.0f;
    float cutoff = 18000.0f;
    double sampleRate = 48000.0;
    QColor accent;
    zdpui::StaticLayer layer;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    double keyWidth() const;
    double keyLength() const;
    void start(int note, const QPointF& at);
    void paintBackground(QPainter& p) const;
};

} // namespace ysynth::seaui
