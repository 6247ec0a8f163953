// The editor's behaviour: hotspots and their editing rules, the snapshot and
// its change detection, the frame timer and the editor's life beside the
// plug-in. Painting is in StringsEditorPaint.cpp.
#include "StringsEditor.h"

#include "FramePacing.h"
#include "KnobScale.h"
#include "StringsPlugin.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QTimer>
#include <QVariant>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ystrings {

const QRectF StringsEditor::kPlateRect(0, 92, 1040, 346);
const QRectF StringsEditor::kHairpinRect(340, 498, 324, 90);

namespace {

// The parameter each hotspot edits (-1: none).
constexpr int kHotParam[StringsEditor::kHotspots] = {-1, -1, 9, 6,  0,  0,  0,  0,  2,  1,  4,
                                                     5,  7,  8, 10, 11, 12, 13, -1, -1, -1, -1};

bool isKnob(int index)
{
    return index == 2 || (index >= 10 && index <= 13);
}

float knobSpan(int index)
{
    return index == 2 ? 30.0f : index == 12 ? 2.0f : 1.0f;
}

float clampTo(uint32_t id, float v)
{
    const auto& row = paramTable()[id];
    return std::clamp(v, row.minValue, row.maxValue);
}

} // namespace

StringsEditor::Hot::Hot(StringsEditor* o, int i) : QWidget(o), owner(o), index(i)
{
    setMouseTracking(false);
    // It paints all of its rectangle, so the panel leaves that part out.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StringsEditor::Hot::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    owner->press(index, mapToParent(e->position()));
}

void StringsEditor::Hot::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    owner->release(index);
}

void StringsEditor::Hot::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    owner->doubleClick(index);
}

void StringsEditor::Hot::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        owner->drag(index, mapToParent(e->position()));
}

void StringsEditor::Hot::wheelEvent(QWheelEvent* e)
{
    owner->wheel(index, e->angleDelta().y(), e->modifiers() & Qt::ShiftModifier);
    e->accept();
}

StringsEditor::StringsEditor(StringsPlugin* p, QWidget* parent) : QWidget(parent), plugin(p)
{
    setFixedSize(kPanelWidth, kPanelHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < kHotspots; ++i)
        hots[size_t(i)] = new Hot(this, i);
    for (int i = 0; i < kHotspots; ++i) {
        if (kHotParam[i] < 0)
            continue;
        const uint32_t id = uint32_t(kHotParam[i]);
        const auto& row = paramTable()[id];
        hots[size_t(i)]->setProperty("zdpParamId", QVariant::fromValue(id));
        hots[size_t(i)]->setProperty("zdpParamName", QString::fromLatin1(row.name, int(qstrnlen(row.name, 48))));
    }
    for (int i = 0; i < kHotspots; ++i) {
        Qt::CursorShape shape = Qt::PointingHandCursor;
        if (isKnob(i) || (i >= 14 && i <= 17))
            shape = Qt::SizeVerCursor;
        else if (i == 3 || i == 9)
            shape = Qt::SizeHorCursor;
        hots[size_t(i)]->setCursor(shape);
    }
    // The Tone hot spot sits over the bow the snapshot places.
    last = snapshot();
    layoutHotspots();
    timer = new QTimer(this);
    timer->setInterval(16);
    connect(timer, &QTimer::timeout, this, [this] { tick(); });
    zdpui::applyFrameInterval(timer, this);
}

StringsEditor::~StringsEditor()
{
    if (plugin && plugin->editor == this)
        plugin->editor = nullptr;
}

void StringsEditor::layoutHotspots()
{
    const auto place = [this](int i, double x, double y, double w, double h) {
        hots[size_t(i)]->setGeometry(QRectF(x, y, w, h).toAlignedRect());
    };
    place(0, 552, 28, 26, 30);
    place(1, 704, 28, 26, 30);
    place(2, 890, 23, 44, 44);
    place(3, 654 + (double(last.params[6]) + 1.0) * 46 - 16, 122, 40, 316);
    for (int i = 0; i < 4; ++i)
        place(4 + i, 32 + 74 * i, 488, 68, 62);
    place(8, 30, 570, 132, 24);
    place(9, 356, 506, 290, 54);
    for (int i = 0; i < 4; ++i)
        place(10 + i, 682 + 56 * i, 520, 48, 48);
    for (int i = 0; i < 4; ++i)
        place(14 + i, 923 + 22 * i, 490, 17, 108);
    const double labelY[] = {143, 165, 355, 377};
    for (int i = 0; i < 4; ++i)
        place(18 + i, 226, labelY[i], 92, 20);
}

float StringsEditor::paramValue(uint32_t id) const
{
    return plugin ? plugin->params[id] : paramTable()[id].defaultValue;
}

uint32_t StringsEditor::faderParam(int index) const
{
    // In solo-violin mode the first fader is the solo's, as it shows.
    if (index == 14 && plugin && plugin->sectionMode.load() == 5)
        return kFirstLevel + 4;
    return kFirstLevel + uint32_t(index - 14);
}

void StringsEditor::storeDirect(uint32_t id, float value)
{
    value = clampTo(id, value);
    if (value == plugin->params[id])
        return;
    plugin->params[id] = value;
    if (plugin->host)
        plugin->host->parameterChanged(id, value);
}

void StringsEditor::setParam(uint32_t id, float value)
{
    if (!plugin)
        return;
    value = clampTo(id, value);
    if (value != plugin->params[id])
        plugin->setParameterFromEditor(id, value);
    tick();
}

void StringsEditor::press(int index, QPointF pos)
{
    pressIndex = index;
    pressPos = pos;
    if (isKnob(index)) {
        dragStart = paramValue(uint32_t(kHotParam[index]));
    } else if (index == 3 || index == 9 || (index >= 14 && index <= 17)) {
        drag(index, pos);
    } else if (plugin && index >= 4 && index <= 7) {
        setParam(kArticulation, float(index - 4));
    } else if (plugin && index == 8) {
        storeDirect(kLegato, plugin->params[kLegato] >= 0.5f ? 0.0f : 1.0f);
    } else if (plugin && (index <= 1 || index >= 18)) {
        const int mode = plugin->sectionMode.load();
        int next = index == 0 ? (mode + 5) % 6 : index == 1 ? (mode + 1) % 6 : (mode == index - 17 ? 0 : index - 17);
        next = std::max(next, 0);
        if (plugin->host)
            plugin->host->parameterChanged(kArticulation, plugin->params[kArticulation]);
        plugin->sectionMode.exchange(next);
        plugin->requestArticulation(std::clamp(int(plugin->params[kArticulation] + 0.5f), 0, 3));
    }
    tick();
}

void StringsEditor::drag(int index, QPointF pos)
{
    if (!plugin || index < 2 || index > 17)
        return;
    const double dy = pressPos.y() - pos.y();
    if (isKnob(index)) {
        storeDirect(uint32_t(kHotParam[index]), dragStart + float(dy / 150.0) * knobSpan(index));
    } else if (index == 3) {
        const double x = pos.x();
        storeDirect(kTone, x < 654 ? -1.0f : float(2.0 * std::min(1.0, (x - 654) / 92) - 1.0));
    } else if (index == 9) {
        storeDirect(kDynamics, float((pos.x() - 362) / 278));
    } else if (index >= 14) {
        const double f = std::clamp(1.0 - (pos.y() - 494) / 100, 0.0, 1.0);
        const double db = f >= 0.8 ? (f - 0.8) * 30 : f / 0.8 * 60 - 60;
        setParam(faderParam(index), float(db));
        return;
    } else {
        return;
    }
    tick();
}

void StringsEditor::release(int)
{
    pressIndex = -1;
    tick();
}

void StringsEditor::doubleClick(int index)
{
    uint32_t id;
    if (index == 2 || index == 3 || (index >= 9 && index <= 13))
        id = uint32_t(kHotParam[index]);
    else if (index >= 14 && index <= 17)
        id = faderParam(index);
    else
        return;
    setParam(id, clampTo(id, paramTable()[id].defaultValue));
}

void StringsEditor::wheel(int index, int angleDeltaY, bool fine)
{
    if (!plugin || index < 2 || index > 17)
        return;
    const uint32_t id = index >= 14 ? faderParam(index) : uint32_t(kHotParam[index]);
    const auto& row = paramTable()[id];
    const float now = plugin->params[id];
    if (row.flags & ondrel::zdp::kParamStepped)
        setParam(id, zdpui::knobscale::steppedBy(row, now, zdpui::knobscale::wheelNotches(wheelPending, angleDeltaY)));
    else
        setParam(id, zdpui::knobscale::wheelValue(row, false, now, angleDeltaY, fine));
}

StringsEditor::Snapshot StringsEditor::snapshot()
{
    Snapshot s;
    for (auto& r : s.recent)
        r.fill(-1);
    s.pressIndex = pressIndex;
    if (!plugin) {
        for (uint32_t id = 1; id < uint32_t(kParamCount); ++id)
            s.params[id] = paramTable()[id].defaultValue;
        return s;
    }
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        s.params[id] = plugin->params[id];
    s.articulation = plugin->uiArticulation;
    s.sectionMode = plugin->sectionMode.load();
    s.contentState = plugin->contentState.load();
    s.dynamics = float(std::round(double(plugin->uiDynamics) * 200.0) / 200.0);
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (size_t sec = 0; sec < 5; ++sec) {
        s.held[sec][0] = plugin->heldNotes[sec][0].load();
        s.held[sec][1] = plugin->heldNotes[sec][1].load();
        const int c = plugin->recentCount[sec];
        const auto& r = plugin->recentNotes[sec];
        s.recent[sec] = {r[size_t((c + 2) % 3)], r[size_t((c + 1) % 3)], r[size_t(c % 3)]};
        if (c != seenCount[sec]) {
            seenCount[sec] = c;
            seenChangedAtMs[sec] = now;
        }
        const int newest = s.recent[sec][0];
        if (newest >= 0 && s.recent[sec][1] >= 0 && now - seenChangedAtMs[sec] <= 3000 &&
            (s.held[sec][size_t(newest / 64)] >> (newest % 64) & 1u) != 0)
            s.legatoMask |= 1u << sec;
    }
    return s;
}

StringsEditor::ControlsKey StringsEditor::controlsKey() const
{
    ControlsKey k;
    k.params = last.params;
    k.params[1] = 0.0f;
    k.params[6] = 0.0f;
    k.params[15] = 0.0f;
    k.articulation = last.articulation;
    k.sectionMode = last.sectionMode;
    k.pressIndex = last.pressIndex;
    return k;
}

void StringsEditor::tick()
{
    if (!isVisible())
        return;
    const Snapshot now = snapshot();
    if (now == last)
        return;
    const bool toneMoved = now.params[6] != last.params[6];
    const ControlsKey oldKey = controlsKey();
    const float oldDynamics = last.dynamics;
    last = now;
    if (toneMoved)
        layoutHotspots();
    if (!(controlsKey() == oldKey)) {
        updatePanel(rect());
        return;
    }
    updatePanel(kPlateRect.toAlignedRect());
    if (last.dynamics != oldDynamics)
        updatePanel(kHairpinRect.toAlignedRect());
}

void StringsEditor::updatePanel(const QRect& r)
{
    update(r);
    // Qt leaves opaque children out of a parent's repaint, but each hot spot
    // shows the panel beneath it.
    for (Hot* h : hots)
        if (h->geometry().intersects(r))
            h->update(r.translated(-h->pos()));
}

void StringsEditor::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    zdpui::applyFrameInterval(timer, this);
    timer->start();
}

void StringsEditor::hideEvent(QHideEvent* e)
{
    timer->stop();
    QWidget::hideEvent(e);
}

std::pair<QString, QString> StringsEditor::cardText(int contentState, bool hasPlugin)
{
    if (hasPlugin && contentState == 2)
        return {};
    if (hasPlugin && contentState == 1)
        return {QStringLiteral("Loading the strings\u2026"), QStringLiteral("A few seconds the first time.")};
    return {QStringLiteral("The strings are not installed"),
            QStringLiteral("Reinstall Ondrel, or set ONDREL_STRINGS_CONTENT.")};
}

} // namespace ystrings
