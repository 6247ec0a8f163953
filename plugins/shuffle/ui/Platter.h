// The live view as a turntable: one revolution is one pass of the playing
// time pattern. The hand turns with the beat, an arc trails it back to where
// the read head plays from, and two rings record the input level (coloured
// by the beat it arrived on) and the output level (coloured by the beat the
// read head played). The static face and the rings are cached pixmaps; each
// repaint adds only the ring segments completed since the last.
#pragma once

#include "EnvCanvas.h"
#include "ShufflePattern.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>

namespace zdshuffle::ui {

// The editor's per-tick copy of the engine's display values.
struct LiveView {
    double beat = 0.0;
    double behind = 0.0;
    double rate = 1.0;
    double gain = 1.0;
    int timeSlot = 0;
    int volumeSlot = 0;
    int pendingTime = -1;
    int pendingVolume = -1;
    int pendingHold = -1;
    double timeToSwitch = 0.0;
    bool holding = false;
    bool playing = false;
};

class Platter : public QWidget {
public:
    explicit Platter(QWidget* parent = nullptr);
    ~Platter() override;

    QSize sizeHint() const override;
    void buildFace(double S, double k, double ratio, double L);
    void advanceRings(double S, double k, double L);
    QString speedShort() const;
    // The revolution in beats: the pattern's length, 0.25 to 16, else 4.
    double revolution() const;
    // Ticks on the face: sixteenths up to a bar, beats beyond.
    static int tickCount(double L);

    const TapSnap* tap = nullptr;
    const CompiledPattern* pattern = nullptr;
    LiveView live;
    bool notOnTrack = false;
    QPixmap face;
    QPixmap rings;
    double faceLength = 0.0;
    bool ringsValid = false;
    int64_t ringLast = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace zdshuffle::ui
