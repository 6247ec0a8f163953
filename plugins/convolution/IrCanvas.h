// The convolution editor's picture of the current response: the
// time-frequency cells with the level envelope over them, placed after the
// pre-delay (shaded, its edge a line), time and frequency scales, the
// space's name with length and reverberation time, and a note when a file
// could not be loaded. Everything is drawn into the kit's cached layer, which
// is repainted only when the picture, the note or the pre-delay (to 0.1 ms)
// changes. A left drag across the plot moves the pre-delay, 0 to 250 ms.
#pragma once

#include "GraphCanvas.h"
#include "ImpulseResponses.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>

namespace zdcv {

class IrCanvas final : public zdpui::GraphCanvas {
public:
    IrCanvas(const QColor& accent, QWidget* parent);

    // The pre-delay a drag asks for, clamped to 0..250 ms.
    std::function<void(float ms)> onPreDelayChanged;

    void setPicture(const IrPicture& picture, const QString& name);
    // Ignores moves below 0.05 ms.
    void setPreDelayMs(float ms);
    void setMissingNote(const QString& note);

    const IrPicture& picture() const { return shown_; }
    const QString& title() const { return title_; }
    const QString& missingNote() const { return note_; }
    float preDelayMs() const { return preDelayMs_; }
    // The plotted span: the pre-delay and the response, at least 0.2 s, with 4 % to spare.
    double totalSeconds() const;
    // The time scale's step for a span of `seconds`: about nine divisions at most.
    static double timeStep(double seconds);

    uint64_t gridKey() const override;
    void paintGrid(QPainter& painter, const QRectF& plot, const zdpui::Material& material) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void redraw();

    QColor accent_;
    IrPicture shown_;
    QString title_;
    QString note_;
    float preDelayMs_ = 0.0f;
    uint64_t pictureSerial_ = 0;
    bool dragging_ = false;
    double dragStartX_ = 0.0;
    float dragStartMs_ = 0.0f;
};

} // namespace zdcv
