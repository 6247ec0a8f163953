/*
 * Draws an envelope and an LFO by running the DSP objects and plotting their output. Envelope
 * times arrive through setTimes, rebuildCurve turns them into a polygon and three handle points,
 * and paintEvent draws those into the cached layer. A drag runs the other way: the mouse handlers
 * turn the position into new times for onChange, and the picture moves once setTimes is called
 * with them. Live values stay out of the layer and cost a plain repaint, requested when their
 * quantised position changes.
 */
#include "ModViews.h"

#include "SeaLook.h"
#include "SynthVoice.h"
#include "lfo.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ysynth::seaui {

namespace {

// Spans of the log time axes. They start at 0.5 ms, which adding ln 2 maps to 0; ln 16000 ends at
// 8000 ms (attack, decay) and ln 24000 at 12000 ms (release).
constexpr double kLn16000 = 9.680344001221918;
constexpr double kLn24000 = 10.085809109330082;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kModelRate = 1000.0; // steps per second: a millisecond is a step
// The longest stage the model runs through (1000 s); longer stored times draw
// as this, so a host's absurd value cannot stall the UI thread.
constexpr double kModelMostMs = 1.0e6;
constexpr float kHandleReach2 = 196.0f; // 14 px, squared

// Fraction 0..1 of a log time axis, ln(2 ms) / lnSpan: 250 ms on the attack and decay span gives
// ln 500 / ln 16000 = 0.64.
double segmentShare(float ms, double lnSpan)
{
    // 0.5 first: a NaN time takes no width.
    return std::clamp((std::log(std::max(0.5, double(ms))) + kLn2) / lnSpan, 0.0, 1.0);
}

// The model's steps for a stage time: at least 1; NaN counts as 0 ms.
int64_t modelSteps(float ms)
{
    const double t = ms == ms ? std::clamp(double(ms), 0.0, kModelMostMs) : 0.0;
    return std::max<int64_t>(int64_t(t * 0.001 * kModelRate), 1);
}

// Clamps to 0..1; NaN gives 0.
float unit(float v)
{
    return std::min(std::max(0.0f, v), 1.0f);
}

float modelMs(float ms)
{
    return ms == ms ? float(std::clamp(double(ms), -kModelMostMs, kModelMostMs)) : 0.0f;
}

} // namespace

EnvelopeView::EnvelopeView(QWidget* parent) : QWidget(parent), accent(sea::kAccent)
{
    setMinimumSize(140, 70);
    // With tracking on, moves arrive with no button held, so mouseMoveEvent tests the button
    // itself.
    setAttribute(Qt::WA_MouseTracking);
}

EnvelopeView::~EnvelopeView() = default;

QRectF EnvelopeView::plot() const
{
    return QRectF(10.5, 10.5, width() - 21, height() - 21);
}

double EnvelopeView::levelY(float level) const
{
    const double ph = height() - 21;
    return 10.5 + ph - double(unit(level)) * ph;
}

QPointF EnvelopeView::nodePos(Node node) const
{
    // Without a curve the node points may be stale: in a view too small to draw, rebuildCurve
    // clears the curve but leaves them.
    if (curve.isEmpty())
        return {};
    switch (node) {
    case kAttack:
        return attackNode;
    case kDecay:
    case kSustain:
        return sustainNode;
    case kRelease:
        return releaseNode;
    default:
        return {};
    }
}

void EnvelopeView::setTimes(float a, float d, float s, float r)
{
    if (a == attack && d == decay && s == sustain && r == release)
        return;
    attack = a;
    decay = d;
    sustain = s;
    release = r;
    rebuildCurve();
    layer.drop();
    update();
}

void EnvelopeView::rebuildCurve()
{
    curve.clear();
    const double pw = width() - 21;
    const double ph = height() - 21;
    if (pw < 4 || ph < 4)
        return;

    Envelope model;
    model.prepare(kModelRate);
    model.setTimes(modelMs(attack), modelMs(decay), sustain, modelMs(release));
    model.level = 0.0f;
    model.noteOn();
    const auto advance = [&](int64_t steps) {
        for (int64_t i = 0; i < steps; ++i)
            model.step();
    };

    // The three shares are scaled to fill 82% of the width; the other 18% is the sustain plateau.
    // The default 2, 250 and 150 ms have shares 0.143, 0.642 and 0.566, so at pw = 200 they get
    // 17.4, 78 and 68.7 px. The 0.001 floor keeps the division defined when all shares are 0.
    const double wa = segmentShare(attack, kLn16000);
    const double wd = segmentShare(decay, kLn16000);
    const double wr = segmentShare(release, kLn24000);
    const double sum = std::max(wa + wd + wr, 0.001);
    const double aw = 0.82 * pw * wa / sum;
    const double dw = 0.82 * pw * wd / sum;
    const double rw = 0.82 * pw * wr / sum;

    // About one segment per pixel, at least two, with k model steps each: a 250 ms decay over 77
    // segments takes k = 250 / 77 = 3. The floor of 1 keeps the model moving when a stage has
    // fewer steps than segments.
    int n = std::max(int(aw), 2);
    int64_t k = std::max<int64_t>(modelSteps(attack) / n, 1);
    for (int i = 0; i <= n; ++i) {
        if (i > 0)
            advance(k);
        curve << QPointF(10.5 + aw * i / n, levelY(model.level));
    }
    attackNode = curve.back();

    n = std::max(int(dw), 2);
    k = std::max<int64_t>(modelSteps(decay) / n, 1);
    for (int j = 0; j <= n; ++j) {
        if (j > 0)
            advance(k);
        curve << QPointF(10.5 + aw + dw * j / n, levelY(model.level));
    }

    // Placed at the set sustain level, not the model's. The model stands still across the plateau,
    // and the release starts from where the decay loop left it.
    sustainNode = QPointF(10.5 + aw + dw + 0.18 * pw, levelY(sustain));
    curve << sustainNode;

    model.noteOff();
    n = std::max(int(rw), 2);
    k = std::max<int64_t>(modelSteps(release) / n, 1);
    for (int i = 0; i <= n; ++i) {
        if (i > 0)
            advance(k);
        curve << QPointF(sustainNode.x() + rw * i / n, levelY(model.level));
    }
    releaseNode = curve.back();
}

void EnvelopeView::setLiveValue(float level, bool active)
{
    const int32_t step = int32_t(unit(level) * 200.0f);
    if (active == liveActive && step == liveStep)
        return;
    liveActive = active;
    liveValue = level;
    liveStep = step;
    update();
}

void EnvelopeView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragNode = kNone;
    if (!curve.isEmpty()) {
        // The nearest handle closer than 14 px wins; at equal distance the earlier in the list
        // stays. Decay has no entry because it shares the sustain handle.
        float best = kHandleReach2;
        for (const Node node : {kAttack, kSustain, kRelease}) {
            const QPointF at = nodePos(node);
            if (at.isNull())
                continue;
            const QPointF d = e->position() - at;
            const float dist = float(QPointF::dotProduct(d, d));
            if (dist < best) {
                best = dist;
                dragNode = node;
            }
        }
    }
    e->accept();
}

void EnvelopeView::mouseMoveEvent(QMouseEvent* e)
{
    const double pw = width() - 21;
    const double ph = height() - 21;
    if (dragNode == kNone || !(e->buttons() & Qt::LeftButton) || pw <= 0 || ph <= 0)
        return;
    const double fx = std::clamp((e->position().x() - 10.5) / pw, 0.0, 1.0);
    // The handle replaces its own values and the others go to onChange as they are; nothing is
    // stored here.
    float a = attack, d = decay, s = sustain, r = release;
    switch (dragNode) {
    case kAttack:
        // This scale is not the inverse of the drawn widths, which depend on all three times. It
        // gives 0.5 ms at the left edge, 8000 ms at fx = 1 / 2.2 = 0.45 and far more beyond, so
        // the receiver has to limit it.
        a = float(std::exp(fx * 2.2 * kLn16000 - kLn2));
        break;
    case kSustain:
        s = float(std::clamp(1.0 - (e->position().y() - 10.5) / ph, 0.0, 1.0));
        // Counted from a quarter of the width, reaching 8000 ms at fx = 0.81; left of about 0.26
        // the 0.02 floor holds it at 0.61 ms.
        d = float(std::exp(std::max((fx - 0.25) * 1.8, 0.02) * kLn16000 - kLn2));
        break;
    case kRelease:
        // Counted from 0.6 of the width; the right edge gives 0.96 of the span, about 8000 ms.
        r = float(std::exp(std::max((fx - 0.6) * 2.4, 0.02) * kLn24000 - kLn2));
        break;
    default:
        break;
    }
    if (onChange)
        onChange(a, d, s, r);
    e->accept();
}

void EnvelopeView::mouseReleaseEvent(QMouseEvent*)
{
    dragNode = kNone;
}

void EnvelopeView::resizeEvent(QResizeEvent* e)
{
    layer.drop();
    rebuildCurve();
    QWidget::resizeEvent(e);
}

void EnvelopeView::paintEvent(QPaintEvent*)
{
    const double ph = height() - 21;
    const uint64_t content = sea::keyOf(attack * 4.0) ^ (sea::keyOf(decay * 4.0) << 14) ^
                             (sea::keyOf(sustain * 1000.0) << 28) ^ (sea::keyOf(release * 4.0) << 40);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    layer.paint(p, this, accent.rgba(), content, [&](QPainter& lp) {
        if (curve.isEmpty())
            rebuildCurve();
        lp.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0.5, 0.5, width() - 1, height() - 1);
        lp.setPen(Qt::NoPen);
        lp.setBrush(sea::kWell);
        lp.drawRoundedRect(r, 7, 7);
        paintGridV(lp, r.adjusted(2, 2, -2, -2), 16, 4);
        if (curve.size() > 1) {
            QPolygonF fill = curve;
            fill << QPointF(curve.back().x(), 10.5 + ph) << QPointF(curve.front().x(), 10.5 + ph);
            QLinearGradient g(QPointF(10.5, 10.5), QPointF(10.5, 10.5 + ph));
            constexpr float kAlphas[] = {0.8319f, 0.7818f, 0.7204f, 0.6459f, 0.5563f, 0.4494f, 0.3228f, 0.1740f, 0.0f};
            for (int i = 0; i < 9; ++i) {
                QColor c = accent;
                c.setAlphaF(kAlphas[i]);
                g.setColorAt(i / 8.0, c);
            }
            lp.setRenderHint(QPainter::Antialiasing, false);
            lp.setPen(Qt::NoPen);
            lp.setBrush(g);
            lp.drawPolygon(fill);
            lp.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addPolygon(curve);
            strokeGlowing(lp, path, accent, 2.0f);
        }
        if (!curve.isEmpty()) {
            lp.setBrush(sea::kWell);
            lp.setPen(QPen(accent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            for (const QPointF& node : {attackNode, sustainNode, releaseNode})
                if (!node.isNull())
                    lp.drawEllipse(QRectF(node.x() - 4, node.y() - 4, 8, 8));
        }
    });
    // Painted on the widget over the layer, so a moving level leaves the cached picture alone.
    if (liveActive && !curve.isEmpty()) {
        QColor c = accent;
        c.setAlphaF(0.45f);
        p.fillRect(QRectF(10.5, levelY(liveValue), width() - 21, 1), c);
    }
}

LfoView::LfoView(QWidget* parent) : QWidget(parent), accent(sea::kAccent)
{
    setMinimumSize(120, 50);
}

LfoView::~LfoView() = default;

void LfoView::setShape(int newShape)
{
    if (newShape == shape)
        return;
    shape = newShape;
    layer.drop();
    update();
}

void LfoView::setLivePhase(float phase, bool active)
{
    // Columns are counted over the full widget width, slightly finer than the marker's own travel
    // between the margins.
    const int w = width() < 2 ? 1 : width();
    const int32_t column = int32_t(float(w) * unit(phase));
    if (active == liveActive && column == liveColumn)
        return;
    liveActive = active;
    livePhase = phase;
    liveColumn = column;
    update();
}

void LfoView::resizeEvent(QResizeEvent* e)
{
    layer.drop();
    QWidget::resizeEvent(e);
}

void LfoView::paintEvent(QPaintEvent*)
{
    const QRectF r(0.5, 0.5, width() - 1, height() - 1);
    const double x0 = r.left() + 8;
    const double top = r.top() + 8;
    const double w = r.width() - 16;
    const double h = r.height() - 16;
    QPainter p(this);
    layer.paint(p, this, accent.rgba(), uint64_t(uint32_t(shape)), [&](QPainter& lp) {
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setPen(Qt::NoPen);
        lp.setBrush(sea::kWell);
        lp.drawRoundedRect(r, 7, 7);
        paintGridV(lp, r.adjusted(2, 2, -2, -2), 8, 4);

        // The kit's LFO in its initial random state, one step per point, so
        // the random shapes draw what a fresh LFO would play.
        const int n = std::max(int(w), 8);
        zdpdsp::Lfo lfo;
        // A sample rate of n and a rate of 1 Hz make a cycle n samples long, so n single advances
        // cross the plot once. The fixed seed makes the random shapes come out alike at each
        // rebuild.
        lfo.prepare(double(n));
        lfo.reseed(1);
        lfo.setRate(1.0f);
        const double yc = top + h / 2;
        trace.clear();
        for (int i = 0; i <= n; ++i) {
            const float v = lfo.valueAt(zdpdsp::Lfo::Shape(shape), 0.0f);
            trace << QPointF(x0 + w * i / n, yc - double(v) * h * 0.45);
            lfo.advance(1);
        }
        QPainterPath path;
        path.addPolygon(trace);
        strokeGlowing(lp, path, accent, 2.0f);
    });
    if (liveActive)
        p.fillRect(QRectF(x0 + w * unit(livePhase), top, 1, h), QColor(255, 255, 255, 64));
}

} // namespace ysynth::seaui
