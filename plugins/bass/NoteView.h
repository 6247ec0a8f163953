// The picture in the middle of the bass editor: one note (C2 at velocity
// 0.9) rendered offline through a private voice whenever the sound changes,
// drawn as its waveform envelope on a square-root time axis with the pitch
// and filter envelope curves, and three handles that drag the pitch, filter
// and amplitude decays. UI thread only; it never touches the audio voice.
#pragma once

#include "BassParams.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

namespace ondbass {

class NoteView : public QWidget {
    Q_OBJECT
public:
    enum Handle : int32_t { kNone = 0, kPitchHandle = 1, kFilterHandle = 2, kAmpHandle = 3 };
    static constexpr int kNote = 36;
    static constexpr float kVelocity = 0.9f;
    static constexpr int kPiece = 1024;

    NoteView(const QColor& accent, QWidget* parent);

    void setSource(const VoiceParams& p, double sampleRate);
    void setAccent(const QColor& accent);
    void setPlayhead(float seconds);
    void renderNote();
    int handleAt(const QPointF& p) const;

    // Time on the square-root axis and back.
    double xOf(double seconds) const;
    double timeAt(double x) const;

    const VoiceParams& source() const { return source_; }
    double sourceRate() const { return rate_; }
    float duration() const { return duration_; }
    bool dirty() const { return dirty_; }
    const QList<float>& waveMin() const { return min_; }
    const QList<float>& waveMax() const { return max_; }
    const QList<float>& pitchCurve() const { return pitch_; }
    const QList<float>& filterCurve() const { return filter_; }
    int hovered() const { return hovered_; }

    QSize sizeHint() const override { return {640, 240}; }
    QSize minimumSizeHint() const override { return {360, 160}; }

    std::function<void(uint32_t id, float value)> onEdit;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    int columns() const;
    QPointF handleCentre(int handle) const;

    VoiceParams source_;
    double rate_ = 48000.0;
    QColor accent_;
    bool dirty_ = true;
    float duration_ = 2.0f;
    float playhead_ = -1.0f;
    QList<float> min_, max_, pitch_, filter_;
    int hovered_ = kNone;
    int dragged_ = kNone;
};

} // namespace ondbass
