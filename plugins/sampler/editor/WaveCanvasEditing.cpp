// The waveform canvas's input: handle drags, cuts, zoom, pan, hover and drag-out.
#include "WaveCanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ysampler::ui {

double WaveCanvas::frameAt(double x) const
{
    const double f = double(viewFirst) + (x - 14.0) / waveWidth() * double(std::max<int64_t>(viewLast - viewFirst, 1));
    return std::clamp(f, 0.0, double(frames()));
}

int WaveCanvas::keyAt(double x) const
{
    int best = 21;
    double bestDistance = std::fabs(x - keyCentre(21));
    for (int k = 22; k <= 108; ++k) {
        const double d = std::fabs(x - keyCentre(k));
        if (d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<long long> WaveCanvas::innerCuts() const
{
    std::vector<long long> cuts;
    for (const Zone& z : zones) {
        cuts.push_back(z.start);
        cuts.push_back(zoneEnd(z));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::erase_if(cuts, [&](long long c) { return c <= regionLow || c >= regionHigh; });
    return cuts;
}

bool WaveCanvas::zoomed() const
{
    return viewStart > fullStart + 0.5 || viewEnd < fullEnd - 0.5;
}

void WaveCanvas::zoomStep(double z, double anchor)
{
    const double fullSpan = std::max(fullEnd - fullStart, 1.0);
    const double minSpan = std::min(fullSpan, 64.0);
    const double span = std::max(viewEnd - viewStart, 1.0);
    const double newSpan = std::clamp(z * span, minSpan, fullSpan);
    const double rel = std::clamp((anchor - viewStart) / span, 0.0, 1.0);
    double start = anchor - rel * newSpan;
    start = start < fullStart ? fullStart : std::min(start, fullEnd - newSpan);
    viewStart = start;
    viewEnd = start + newSpan;
}

void WaveCanvas::panStep(double dx)
{
    const double span = std::max(viewEnd - viewStart, 1.0);
    double start = viewStart - dx * span / waveWidth();
    start = start < fullStart ? fullStart : std::min(start, fullEnd - span);
    viewStart = start;
    viewEnd = start + span;
}

void WaveCanvas::viewChanged()
{
    viewFirst = std::llround(viewStart);
    viewLast = std::max<int64_t>(std::llround(viewEnd), viewFirst + 1);
    cacheWidth = -1;
    update();
    if (mode == PlayMode::Chop && sample && testAttribute(Qt::WA_UnderMouse))
        chopMove(mapFromGlobal(QCursor::pos()), Qt::NoButton);
}

void WaveCanvas::setShape(Qt::CursorShape shape)
{
    if (cursor().shape() != shape)
        setCursor(shape);
}

int WaveCanvas::hit(const QPointF& p) const
{
    if (mode == PlayMode::Chop || !sample || zones.empty())
        return 0;
    const Zone& z = zones.front();
    const int64_t F = frames();
    const int64_t s = std::clamp<int64_t>(z.start, 0, F);
    const int64_t e = z.end < 0 ? F : std::min(z.end, F);
    const double x = p.x();
    const double y = p.y();
    const int h = height();
    if (y >= 22 && y <= h - 79) {
        if (std::fabs(x - xOf(double(s))) < 7)
            return 1;
        if (std::fabs(x - xOf(double(e))) < 7)
            return 2;
    }
    if (y >= 0 && y <= 23 && z.loopMode != LoopMode::Off) {
        const int64_t ls = std::clamp(z.loopStart, s, e);
        const int64_t le = z.loopEnd < 0 ? e : std::clamp(z.loopEnd, s, e);
        if (std::fabs(x - xOf(double(ls))) < 8)
            return 3;
        if (std::fabs(x - xOf(double(le))) < 8)
            return 4;
    }
    if (y >= h - 76 && y <= h - 55) {
        if (std::fabs(x - keyCentre(z.root)) < 8)
            return 5;
        if (std::fabs(x - keyCentre(z.keyLow)) < 8)
            return 6;
        if (std::fabs(x - keyCentre(z.keyHigh)) < 8)
            return 7;
    }
    return 0;
}

bool WaveCanvas::regionAt(const QPointF& p) const
{
    if (mode == PlayMode::Chop || !sample || zones.empty() || p.y() < 22 || p.y() > height() - 79)
        return false;
    const Zone& z = zones.front();
    const double f = frameAt(p.x());
    return double(std::max<int64_t>(z.start, 0)) <= f && f < double(zoneEnd(z));
}

int WaveCanvas::chopAt(const QPointF& p) const
{
    const double f = frameAt(p.x());
    for (size_t i = 0; i < zones.size(); ++i)
        if (double(zones[i].start) <= f && f < double(zoneEnd(zones[i])))
            return int(i);
    return -1;
}

void WaveCanvas::apply(const QPointF& p, bool final)
{
    if (zones.empty() || !sample)
        return;
    const Zone& z = zones.front();
    const int64_t F = frames();
    const int64_t o = int64_t(frameAt(p.x()));
    const int64_t s = std::clamp<int64_t>(z.start, 0, F);
    const int64_t e = z.end < 0 ? F : std::min(z.end, F);
    switch (handle) {
    case 1:
        if (onRegionEdit)
            onRegionEdit(std::max<int64_t>(0, std::min(o, e - 1)), z.end, final);
        break;
    case 2:
        if (onRegionEdit)
            onRegionEdit(z.start, o <= s ? s + 1 : std::min(o, F), final);
        break;
    case 3:
        if (onLoopEdit) {
            const int64_t L = z.loopEnd >= 0 ? z.loopEnd : e;
            onLoopEdit(o < s ? s : std::min(o, L - 16), z.loopEnd, final);
        }
        break;
    case 4:
        if (onLoopEdit) {
            const int64_t m = std::max(s, z.loopStart) + 16;
            onLoopEdit(z.loopStart, o < m ? m : std::min(o, e), final);
        }
        break;
    case 5:
        if (onRootEdit)
            onRootEdit(keyAt(p.x()), final);
        break;
    case 6:
        if (onKeysEdit)
            onKeysEdit(std::min(keyAt(p.x()), z.keyHigh), z.keyHigh, final);
        break;
    case 7:
        if (onKeysEdit)
            onKeysEdit(z.keyLow, std::max(keyAt(p.x()), z.keyLow), final);
        break;
    default:
        break;
    }
}

void WaveCanvas::beginPan(const QPointF& p)
{
    gesture = 1;
    panX = p.x();
    setShape(Qt::ClosedHandCursor);
}

void WaveCanvas::mousePressEvent(QMouseEvent* e)
{
    const QPointF p = e->position();
    if (e->button() == Qt::LeftButton) {
        if (!sample) {
            if (onBrowse)
                onBrowse();
            return;
        }
        pressPoint = p;
        if (mode != PlayMode::Chop) {
            handle = hit(p);
            if (handle != 0)
                return;
            if (p.y() < 22 && zoomed()) {
                beginPan(p);
            } else if (regionAt(p)) {
                gesture = 2;
                pressedZone = 0;
            }
            return;
        }
        if (p.y() <= height() - 77) {
            dragCut = -1;
            dragCutRemove = false;
            const std::vector<long long> cuts = innerCuts();
            for (size_t i = 0; i < cuts.size(); ++i)
                if (std::fabs(xOf(double(cuts[i])) - p.x()) < 5) {
                    dragCut = int(i);
                    return;
                }
        }
        if (p.y() < 22 && zoomed()) {
            beginPan(p);
            return;
        }
        const int chop = chopAt(p);
        if (chop >= 0) {
            if (onPressChop)
                onPressChop(chop);
            gesture = 2;
            pressedZone = chop;
        }
        return;
    }
    if (e->button() == Qt::MiddleButton && sample)
        beginPan(p);
}

void WaveCanvas::moveDraggedCut(std::vector<long long>& cuts, double x) const
{
    if (dragCut < 0 || size_t(dragCut) >= cuts.size())
        return;
    const size_t i = size_t(dragCut);
    const long long lo = i == 0 ? regionLow : cuts[i - 1];
    const long long hi = i + 1 == cuts.size() ? regionHigh : cuts[i + 1];
    cuts[i] = std::clamp<long long>((long long)frameAt(x), lo + 16, std::max(hi - 16, lo + 16));
}

void WaveCanvas::chopMove(const QPointF& p, Qt::MouseButtons buttons)
{
    const int h = height();
    if ((buttons & Qt::LeftButton) && dragCut >= 0) {
        if (p.y() < -24 || p.y() > h + 24) {
            dragCutRemove = true;
        } else {
            dragCutRemove = false;
            std::vector<long long> cuts = innerCuts();
            if (size_t(dragCut) < cuts.size()) {
                moveDraggedCut(cuts, p.x());
                if (onCutsEdit)
                    onCutsEdit(cuts, false);
            }
        }
        update();
        return;
    }
    bool nearCut = false;
    for (long long c : innerCuts())
        nearCut = nearCut || std::fabs(xOf(double(c)) - p.x()) < 5;
    if (nearCut && p.y() <= h - 79)
        setShape(Qt::SizeHorCursor);
    else if (p.y() < 22)
        setShape(zoomed() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    else
        setShape(Qt::PointingHandCursor);

    const int hovered = p.y() >= 22 ? chopAt(p) : -1;
    if (hovered == hoverChop)
        return;
    auto columnsOf = [&](int i) {
        if (i < 0 || size_t(i) >= zones.size())
            return;
        const int a = int(std::floor(xOf(double(zones[size_t(i)].start)))) - 6;
        const int b = int(std::ceil(xOf(double(zoneEnd(zones[size_t(i)]))))) + 5;
        update(QRect(a, 0, b - a + 1, height()));
    };
    columnsOf(hoverChop);
    columnsOf(hovered);
    hoverChop = hovered;
    hoverTimer.stop();
    if (hovered < 0) {
        if (onHoverChop)
            onHoverChop(-1);
    } else {
        hoverTimer.start();
    }
}

void WaveCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF p = e->position();
    if (gesture == 2) {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        const QPointF d = p - pressPoint;
        if (std::fabs(d.x()) + std::fabs(d.y()) >= QApplication::startDragDistance()) {
            const int index = pressedZone;
            gesture = 0;
            pressedZone = -1;
            hoverTimer.stop();
            if (onDragOut)
                onDragOut(index);
        }
        return;
    }
    if (gesture == 1) {
        const double d = p.x() - panX;
        panX = p.x();
        if (d != 0.0) {
            panStep(d);
            viewChanged();
        }
        return;
    }
    if (mode == PlayMode::Chop && sample) {
        chopMove(p, e->buttons());
        return;
    }
    if (handle != 0) {
        apply(p, false);
        return;
    }
    if (hit(p) != 0)
        setShape(Qt::SizeHorCursor);
    else if (!sample)
        setShape(Qt::PointingHandCursor);
    else if ((p.y() < 22 && zoomed()) || regionAt(p))
        setShape(Qt::OpenHandCursor);
    else
        setShape(Qt::ArrowCursor);
}

void WaveCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    const QPointF p = e->position();
    if (gesture != 0) {
        const bool panned = gesture == 1;
        gesture = 0;
        pressedZone = -1;
        if (panned) {
            setShape(Qt::OpenHandCursor);
            return;
        }
    }
    if (mode == PlayMode::Chop) {
        std::vector<long long> cuts = innerCuts();
        if (dragCut >= 0 && size_t(dragCut) < cuts.size()) {
            if (dragCutRemove)
                cuts.erase(cuts.begin() + dragCut);
            else
                moveDraggedCut(cuts, p.x());
            dragCut = -1;
            dragCutRemove = false;
            if (onCutsEdit)
                onCutsEdit(cuts, true);
        }
        dragCut = -1;
        update();
        return;
    }
    if (handle != 0)
        apply(p, true);
    handle = 0;
}

void WaveCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!sample)
        return;
    const QPointF p = e->position();
    const std::vector<long long> cuts = mode == PlayMode::Chop ? innerCuts() : std::vector<long long>();
    bool nearCut = false;
    for (long long c : cuts)
        nearCut = nearCut || std::fabs(xOf(double(c)) - p.x()) < 5;
    if (p.y() < 22) {
        if (nearCut)
            return;
        if (zoomed()) {
            viewStart = fullStart;
            viewEnd = fullEnd;
            viewChanged();
        }
        return;
    }
    if (mode == PlayMode::Chop && waveArea().contains(p.toPoint()) && !nearCut) {
        std::vector<long long> added = cuts;
        added.push_back((long long)frameAt(p.x()));
        std::sort(added.begin(), added.end());
        if (onCutsEdit)
            onCutsEdit(added, true);
    }
}

void WaveCanvas::wheelEvent(QWheelEvent* e)
{
    if (frames() < 1) {
        e->ignore();
        return;
    }
    e->accept();
    const double anchor = frameAt(e->position().x());
    const QPoint pixels = e->pixelDelta();
    const QPoint angle = e->angleDelta();
    const bool phased = e->phase() != Qt::NoScrollPhase;
    if (phased && pixels.x() != 0) {
        panStep(pixels.x());
        if (pixels.y() != 0)
            zoomStep(std::pow(2.0, -pixels.y() / 240.0), anchor);
    } else if (phased && pixels.y() != 0) {
        zoomStep(std::pow(2.0, -pixels.y() / 240.0), anchor);
    } else {
        double nx = angle.x() / 120.0;
        double ny = angle.y() / 120.0;
        if ((e->modifiers() & Qt::ShiftModifier) && nx == 0.0) {
            nx = ny;
            ny = 0.0;
        }
        if (nx != 0.0)
            panStep(60.0 * nx);
        if (ny != 0.0)
            zoomStep(std::pow(0.8, ny), anchor);
    }
    viewChanged();
}

bool WaveCanvas::event(QEvent* e)
{
    if (e->type() == QEvent::NativeGesture && frames() >= 1) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            zoomStep(1.0 / std::max(g->value() + 1.0, 0.1), frameAt(g->position().x()));
            viewChanged();
            return true;
        }
    }
    return QWidget::event(e);
}

void WaveCanvas::leaveEvent(QEvent*)
{
    hoverTimer.stop();
    if (hoverChop != -1) {
        hoverChop = -1;
        update();
        if (onHoverChop)
            onHoverChop(-1);
    }
}

void WaveCanvas::resizeEvent(QResizeEvent*)
{
    cacheWidth = -1;
}

} // namespace ysampler::ui
