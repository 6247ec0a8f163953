/*
 * Draws the organ panel and carries values between its child widgets and the plugin in both
 * directions. A gesture ends in pushParam, which writes the plugin, tells its host and records the
 * stored value in cache_. The other way, tick compares cache_ with the plugin, and on a difference
 * refreshFromPlugin hands the values to the widgets through setters that do not push, so no loop
 * arises. Host traffic uses parameter ids, while cache_ and the plugin are indexed by table row.
 * Widgets paint in panel coordinates, and drawbars, tabs and lever take their pictures from the
 * editor's sprite cache.
 */
#include "OrganEditor.h"
#include "ChoiceMenu.h"
#include "FontResource.h"

#include "OrganLayout.h"
#include "OrganPlugin.h"
#include "ParamBinding.h"
#include "ValueFormat.h"

#include <QActionGroup>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace organ {

namespace {

using namespace layout;

const QColor kAmber(255, 152, 52);
const QColor kTagText(242, 238, 228);
const QColor kTagBackground(10, 10, 12, 228);
const QColor kPointerShadow(18, 18, 18, 210);
const QColor kPointer(244, 241, 232);
// Pointer angles and tag texts of the seven vibrato settings, both indexed by the rounded
// parameter value, so the two arrays must keep the same order: value 3 points straight up and
// reads "V3".
constexpr double kVibAngles[7] = {-150, -100, -50, 0, 50, 100, 150};
const char* const kVibNames[7] = {"Off", "V1", "V2", "V3", "C1", "C2", "C3"};
constexpr uint32_t kVibratoId = 21;
constexpr uint32_t kVolumeId = 27;
// Drag distances in panel pixels. A drawbar step takes about 21, so the full eight steps take
// about 169; a knob's whole range takes 190, or 900 with Shift held.
constexpr double kDrawbarPixelsPerStep = 21.133125;
constexpr double kVibratoPixelsPerStep = 26.0;
constexpr double kKnobTravel = 190.0;
constexpr double kKnobFineTravel = 900.0;
constexpr int kPollMs = 33;

// The id must have a table row: unlike value() and pushParam, this lookup has no test for a
// negative row.
const ondrel::zdp::ZdpParamInfo& infoOf(uint32_t id)
{
    return paramTable()[rowOf(id)];
}

// Converts art coordinates to panel pixels by halving, then grows outward to whole pixels so that
// no edge is cut: a left edge of 101 becomes 50.5 and then 50.
QRect editorRect(const Rect& r)
{
    return QRectF(r.left * 0.5, r.top * 0.5, r.width() * 0.5, r.height() * 0.5).toAlignedRect();
}

// No halving here, because an EditorRect is already in panel pixels.
QRectF editorRectF(const EditorRect& r)
{
    return QRectF(r.x, r.y, r.w, r.h);
}

// The cap's position in art units, linear in the value: 0 gives kCapZero, 4 adds half of
// kCapTravel and 8 adds the whole of it.
double capPosition(float v)
{
    return kCapZero + double(v) * kCapTravel / 8.0;
}

float roundStep(double v)
{
    return float(std::round(v));
}

// The second addition and modulo are needed because % keeps the sign of a negative operand: -1
// wraps to kPresetCount - 1 instead of staying -1.
int presetModulo(int v)
{
    return ((v % kPresetCount) + kPresetCount) % kPresetCount;
}

} // namespace

QString drawbarFootage(int index)
{
    static const char* const names[9] = {"16'", "5 1/3'", "8'", "4'", "2 2/3'", "2'", "1 3/5'", "1 1/3'", "1'"};
    return index >= 0 && index < 9 ? QString::fromLatin1(names[index]) : QString();
}

// Stores the id and the table name as dynamic properties, so the widget can be identified from
// outside by parameter. The name is read up to its terminator or 48 characters, whichever comes
// first; an id without a row gets an empty name.
void tagWithParam(QWidget* w, uint32_t id)
{
    const int row = rowOf(id);
    w->setProperty("zdpParamId", QVariant::fromValue(uint(id)));
    w->setProperty("zdpParamName",
                   row >= 0 ? QString::fromLatin1(paramTable()[row].name, int(qstrnlen(paramTable()[row].name, 48)))
                            : QString());
}

// The font is registered on the first call and its family name kept for later ones. paintEvent
// keeps the widget's own font when the name is empty.
QString dotFamily()
{
    static const QString family = zdpui::registerFontFamily(QStringLiteral(":/organ/fonts/Doto.ttf"));
    return family;
}

QString tagFamily()
{
    static const QString family = zdpui::registerFontFamily(QStringLiteral(":/organ/fonts/Anybody.ttf"));
    return family;
}

// The controls must exist before refreshFromPlugin, which indexes them by position. They are
// children of the editor, so Qt deletes them with it and the vectors hold plain pointers.
OrganEditor::OrganEditor(OrganPlugin* p, QWidget* parent) : QWidget(parent), plugin(p)
{
    setObjectName("OndOrganRoot");
    setFixedSize(1100, 520);
    // Tells Qt not to clear the background first, which obliges paintEvent to cover the whole
    // exposed area, with black if need be.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int k = 0; k < 9; ++k)
        drawbars.push_back(new DrawbarControl(this, k));
    for (int k = 0; k < 5; ++k)
        tabs.push_back(new TabControl(this, k));
    lever = new LeverControl(this);
    for (int k = 0; k < 6; ++k)
        knobs.push_back(new KnobControl(this, k));
    // NaN marks a row as not yet read. With a plugin present the refresh below replaces the marks
    // at once.
    cache_.fill(std::numeric_limits<float>::quiet_NaN());
    refreshFromPlugin();
    timer = new QTimer(this);
    timer->setTimerType(Qt::CoarseTimer);
    connect(timer, &QTimer::timeout, this, [this] { tick(); });
    timer->start(kPollMs);
}

// The plugin's back pointer is cleared only while it still names this editor, so an editor opened
// in the meantime stays registered.
OrganEditor::~OrganEditor()
{
    if (plugin && plugin->editor == this)
        plugin->editor = nullptr;
}

// Answers 0 after detachFromPlugin and for an id without a row.
float OrganEditor::value(uint32_t id) const
{
    const int row = rowOf(id);
    return plugin && row >= 0 ? plugin->value(row) : 0.0f;
}

// Once this has run the widgets may outlive the plugin: the methods that use the pointer test it
// first, and the poll stops.
void OrganEditor::detachFromPlugin()
{
    plugin = nullptr;
    timer->stop();
}

// The first differing row is enough to refresh the whole panel, so a burst of automation costs one
// refresh per tick. While hidden, cache_ is left stale on purpose: the first tick after showing
// finds the differences and catches up.
void OrganEditor::tick()
{
    if (!plugin || !isVisible())
        return;
    for (int row = 0; row < kParamCount; ++row) {
        const float v = plugin->value(row);
        if (std::isnan(cache_[size_t(row)]) || cache_[size_t(row)] != v) {
            refreshFromPlugin();
            return;
        }
    }
}

void OrganEditor::refreshFromPlugin()
{
    if (!plugin)
        return;
    // The cache is filled before anything is handed out, so the widgets show the same values that
    // the next tick compares against.
    for (int row = 0; row < kParamCount; ++row)
        cache_[size_t(row)] = plugin->value(row);
    // Drawbars are read by position, which relies on table rows 0 to 8 being the nine drawbars;
    // the tabs and knobs go through rowOf.
    for (int k = 0; k < 9; ++k)
        drawbars[size_t(k)]->setValue(cache_[size_t(k)]);
    for (int k = 0; k < 5; ++k)
        tabs[size_t(k)]->setDownFromValue(cache_[size_t(rowOf(kTabIds[k]))]);
    // Rounded and clamped, since the position indexes the lever's places and picture names.
    lever->setPosition(std::clamp(int(lroundf(cache_[kRowRotarySpeed])), 0, 2));
    for (KnobControl* knob : knobs)
        knob->setValue(cache_[size_t(rowOf(knob->id()))]);
    displayed_ = matchPreset();
    update();
}

// The way from a gesture to the plugin. The caller has already updated its own widget, so what
// remains is the host, the cache, the preset display and the value tag.
void OrganEditor::pushParam(uint32_t id, float v)
{
    if (!plugin)
        return;
    const int row = rowOf(id);
    if (row >= 0) {
        plugin->setValue(row, v);
        // The value is read back so that host and cache receive what the plugin holds rather than
        // what was asked for. Without the cache entry the next tick would see a difference and
        // refresh the whole panel.
        const float stored = plugin->value(row);
        if (plugin->host)
            plugin->host->parameterChanged(id, stored);
        cache_[size_t(row)] = stored;
    }
    const int preset = matchPreset();
    if (preset != displayed_) {
        displayed_ = preset;
        // The display is repainted only when the matched preset changes, with a margin of 4 pixels
        // around it.
        update(editorRectF(kPresetDisplay).toAlignedRect().adjusted(-4, -4, 4, 4));
    }
    if (hot_ >= 0 && kKnobIds[hot_] == id)
        update(tagRect(hot_));
}

// Compares the plugin's current values with the presets in order and returns the first full match,
// or -1 for none, also when detached.
int OrganEditor::matchPreset() const
{
    if (!plugin)
        return -1;
    for (int p = 0; p < kPresetCount; ++p) {
        bool all = true;
        for (int row = 0; row < kParamCount && all; ++row) {
            // The bend range takes no part in the match, so changing it in the settings menu does
            // not turn the display to "CUSTOM".
            if (row == kRowBendRange)
                continue;
            const auto& info = paramTable()[row];
            // The preset value is limited to the parameter's range before the comparison, so one
            // written outside the range still matches the value at its edge.
            const float want = std::clamp(presetValue(presets()[p].settings, row, 0.0f), info.minValue, info.maxValue);
            const float have = plugin->value(row);
            if (info.flags & ondrel::zdp::kParamStepped)
                all = lroundf(want) == lroundf(have);
            else
                all = std::fabs(want - have) <= (info.maxValue - info.minValue) * 0.001f + 0.00001f;
        }
        if (all)
            return p;
    }
    return -1;
}

// The rectangle is both painted and invalidated, so the tag must stay inside it. QRect corners are
// inclusive, which makes it 92 by 22 pixels. It ends 13 pixels above the knob's upper edge, clear
// of the knob widget, which reaches only 4 pixels above that edge and would paint over it.
QRect OrganEditor::tagRect(int knob) const
{
    const KnobPlace& k = kKnobPlaces[std::clamp(knob, 0, 5)];
    const int cx = int(k.x * 0.5);
    const int cy = int((717.8 - k.radius) * 0.5);
    return QRect(QPoint(cx - 46, cy - 34), QPoint(cx + 45, cy - 13));
}

// Both the old and the new tag areas are invalidated: the first to erase the old tag, the second
// to draw the new one. -1 means no tag.
void OrganEditor::setHot(int knob)
{
    if (knob == hot_)
        return;
    if (hot_ >= 0)
        update(tagRect(hot_));
    hot_ = knob;
    if (hot_ >= 0)
        update(tagRect(hot_));
}

// Loads a picture once, scaled for the current screen, and keeps it in a list. The returned
// reference points into a vector that a later call may reallocate, so use it at once and do not
// store it.
const QPixmap& OrganEditor::sprite(const QString& name)
{
    for (const auto& [key, pixmap] : sprites_)
        if (key == name)
            return pixmap;
    const double ratio = devicePixelRatioF();
    QPixmap result;
    const QImage image(QString(":/organ/%1.png").arg(name));
    if (!image.isNull()) {
        // Half the art size times the pixel ratio: a picture 200 wide at ratio 1.5 is scaled to
        // 150 device pixels and drawn 100 panel pixels wide. The lower bound of 1 keeps a tiny
        // picture from vanishing.
        const QSize size(std::max(1, int(std::lround(image.width() * 0.5 * ratio))),
                         std::max(1, int(std::lround(image.height() * 0.5 * ratio))));
        result = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        result.setDevicePixelRatio(ratio);
    }
    // A picture that failed to load is kept as a null pixmap too, so it is not looked up in the
    // resources again at the next paint.
    sprites_.emplace_back(name, result);
    return sprites_.back().second;
}

// Rebuilds the scaled background when the window meets a different pixel ratio. The sprites are
// dropped with it because their keys do not contain the ratio; they return on demand at the new
// one.
void OrganEditor::ensureArt()
{
    const double ratio = devicePixelRatioF();
    if (!background_.isNull() && artRatio_ == ratio)
        return;
    artRatio_ = ratio;
    sprites_.clear();
    const QImage image(":/organ/organ_body.png");
    if (image.isNull())
        return;
    background_ = QPixmap::fromImage(image.scaled(QSize(int(std::lround(1100 * ratio)), int(std::lround(520 * ratio))),
                                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    background_.setDevicePixelRatio(ratio);
}

// An empty list answers 0. With the attack entries 1, 15, 120 and 600, a current value of 60 lies
// 59, 45, 60 and 540 away, so index 1 is checked.
int OrganEditor::nearestChoice(const std::vector<double>& values, double current)
{
    int nearest = 0;
    for (int i = 1; i < int(values.size()); ++i)
        if (std::fabs(values[size_t(i)] - current) < std::fabs(values[size_t(nearest)] - current))
            nearest = i;
    return nearest;
}

// The remaining knobs show their value as a whole percentage: 0.456 reads "46%".
QString OrganEditor::tagText(int knob, float v)
{
    const uint32_t id = kKnobIds[std::clamp(knob, 0, 5)];
    if (id == kVolumeId)
        return QString("%1 dB").arg(zdpui::signedFixedText(v, 1));
    if (id == kVibratoId)
        return QString::fromLatin1(kVibNames[std::clamp(int(lroundf(v)), 0, 6)]);
    return QString("%1%").arg(std::lround(double(v) * 100.0));
}

void OrganEditor::paintEvent(QPaintEvent* e)
{
    zdpui::isolateFromHostStyle(this);
    ensureArt();
    QPainter p(this);
    const QRect area = e->rect();
    if (!background_.isNull()) {
        const double r = background_.devicePixelRatio();
        // The source rectangle is given in the pixmap's own pixels, hence the factor r, while the
        // target is in panel pixels. Only the exposed part is copied.
        p.drawPixmap(QRectF(area), background_,
                     QRectF(area.x() * r, area.y() * r, area.width() * r, area.height() * r));
    } else {
        p.fillRect(area, Qt::black);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF display = editorRectF(kPresetDisplay);
    if (area.intersects(display.toAlignedRect())) {
        // Presets are numbered from 01 on the display, while displayed_ counts from 0.
        const QString text = displayed_ < 0 ? QStringLiteral("--  CUSTOM")
                                            : QString("%1  %2")
                                                  .arg(displayed_ + 1, 2, 10, QChar('0'))
                                                  .arg(QString(presets()[displayed_].name).toUpper());
        p.save();
        p.setClipRect(display.adjusted(4, 3, -4, -3));
        QFont f = font();
        if (!dotFamily().isEmpty())
            f.setFamily(dotFamily());
        f.setWeight(QFont::Bold);
        f.setPixelSize(int(std::lround(50 * 0.44)));
        p.setFont(f);
        QColor glow = kAmber;
        glow.setAlpha(46);
        p.setPen(glow);
        // The glow is the same text drawn four times in faint amber, 1.2 pixels off in each
        // direction, beneath the solid text.
        for (const QPointF offset : {QPointF(-1.2, 0), QPointF(1.2, 0), QPointF(0, -1.2), QPointF(0, 1.2)})
            p.drawText(display.translated(offset), Qt::AlignCenter, text);
        p.setPen(kAmber);
        p.drawText(display, Qt::AlignCenter, text);
        p.restore();
    }

    if (hot_ >= 0 && plugin && area.intersects(tagRect(hot_))) {
        QFont f = font();
        if (!tagFamily().isEmpty())
            f.setFamily(tagFamily());
        f.setWeight(QFont::DemiBold);
        f.setStretch(112);
        f.setPixelSize(13);
        p.setFont(f);
        const QString text = tagText(hot_, value(kKnobIds[hot_]));
        const QRect tag = tagRect(hot_);
        const double w = p.fontMetrics().horizontalAdvance(text) + 18;
        const double h = tag.height() - 2;
        // The pill is as wide as its text plus 18 pixels and centred in the tag area, so texts up
        // to 74 pixels wide fit the 92 that are repainted.
        const QRectF pill(QRectF(tag).center().x() - w / 2, tag.top() + 1, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(kTagBackground);
        p.drawRoundedRect(pill, h / 2, h / 2);
        p.setPen(kTagText);
        p.drawText(pill, Qt::AlignCenter, text);
    }
}

void OrganEditor::applyPreset(int index)
{
    if (!plugin || index < 0 || index >= kPresetCount)
        return;
    plugin->applyPreset(index);
    refreshFromPlugin();
}

// With no preset shown there is no neighbour to step to, so going back starts at index 7 and going
// forward at 0. Otherwise the step wraps at both ends.
void OrganEditor::stepPreset(int delta)
{
    if (displayed_ < 0)
        applyPreset(delta <= 0 ? 7 : 0);
    else
        applyPreset(presetModulo(displayed_ + (delta <= 0 ? -1 : 1)));
}

// Right presses on a control arrive here too: the controls pass buttons other than the left to
// QWidget, which ignores them, and Qt then offers the event to the parent.
void OrganEditor::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        openSettingsMenu(e->globalPosition().toPoint());
        return;
    }
    if (e->button() == Qt::LeftButton) {
        const QPointF at = e->position();
        if (editorRectF(kPreviousArrow).contains(at)) {
            stepPreset(-1);
            return;
        }
        if (editorRectF(kNextArrow).contains(at)) {
            stepPreset(1);
            return;
        }
        if (editorRectF(kPresetDisplay).contains(at)) {
            openPresetMenu();
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

void OrganEditor::openPresetMenu()
{
    zdpui::GuardedMenu guarded(this);
    QMenu& menu = guarded.menu();
    for (int i = 0; i < kPresetCount; ++i) {
        QAction* a = menu.addAction(QString("%1  %2").arg(i + 1, 2, 10, QChar('0')).arg(presets()[i].name));
        a->setCheckable(true);
        a->setChecked(i == displayed_);
        a->setData(i);
    }
    // A false answer from exec ends the method without touching a member. The chosen index travels
    // in the action's data, and applyPreset checks it and the plugin again.
    if (guarded.exec(mapToGlobal(QPoint(615, 183))) && guarded.chosen())
        applyPreset(guarded.chosen()->data().toInt());
}

// Offers four parameters that have no control on the panel, as submenus of fixed values. The
// parameter need not hold one of these values, so the nearest entry carries the check mark.
void OrganEditor::openSettingsMenu(const QPoint& global)
{
    if (!plugin)
        return;
    struct Entry {
        const char* name;
        double value;
    };
    struct Sub {
        const char* title;
        uint32_t id;
        std::vector<Entry> entries;
    };
    const Sub subs[] = {
        {"Attack", 25, {{"Instant", 1}, {"Soft", 15}, {"Slow", 120}, {"Swell", 600}}},
        {"Release", 26, {{"Short", 12}, {"Medium", 120}, {"Long", 600}, {"Very long", 1800}}},
        {"Velocity", 29, {{"Off (like an organ)", 0}, {"Light", 0.4}, {"Full", 1}}},
        {"Bend Range",
         28,
         {{"Off", 0}, {"1 semitone", 1}, {"2 semitones", 2}, {"5 semitones", 5}, {"12 semitones", 12}}},
    };
    zdpui::GuardedMenu guarded(this);
    QMenu& menu = guarded.menu();
    for (const Sub& sub : subs) {
        QMenu* m = menu.addMenu(sub.title);
        std::vector<double> values;
        for (const Entry& entry : sub.entries)
            values.push_back(entry.value);
        const auto nearest = size_t(nearestChoice(values, value(sub.id)));
        for (size_t i = 0; i < sub.entries.size(); ++i) {
            QAction* a = m->addAction(sub.entries[i].name);
            a->setCheckable(true);
            a->setChecked(i == nearest);
            a->setProperty("organId", QVariant::fromValue(uint(sub.id)));
            a->setProperty("organValue", sub.entries[i].value);
        }
    }
    if (!guarded.exec(global))
        return;
    const QAction* chosen = guarded.chosen();
    // The plugin is tested a second time because it can detach while the menu is open. An action
    // without the organId property changes nothing.
    if (chosen && chosen->property("organId").isValid() && plugin)
        pushParam(chosen->property("organId").toUInt(), float(chosen->property("organValue").toDouble()));
}

DrawbarControl::DrawbarControl(OrganEditor* editor, int index) : QWidget(editor), editor_(editor), index_(index)
{
    const DrawbarPlace& d = kDrawbarPlaces[index];
    const Rect& c = d.capAtFull;
    const double lift = kCapTravel;
    const QRectF shaft(d.shaft.left * 0.5, d.shaft.top * 0.5, d.shaft.width() * 0.5, d.shaft.height() * 0.5);
    const QRectF capFull(c.left * 0.5, c.top * 0.5, c.width() * 0.5, c.height() * 0.5);
    // The widget must cover the shaft and the cap at both ends of its travel, since Qt clips
    // painting to the widget and sends presses by its area. The travel is in art units, hence the
    // half.
    setGeometry(shaft.united(capFull).united(capFull.translated(0, -lift * 0.5)).toAlignedRect());
    setCursor(Qt::SizeVerCursor);
    setToolTip(QString("%1 drawbar").arg(drawbarFootage(index)));
    tagWithParam(this, uint32_t(index));
}

// The path from the editor: it stores and repaints without pushing. User gestures take change()
// instead.
void DrawbarControl::setValue(float v)
{
    if (v == value_)
        return;
    value_ = v;
    update();
}

// The path of user gestures. Equal values stop here, so dragging on beyond either end, or within
// one rounded step, sends the host nothing.
void DrawbarControl::change(float v)
{
    v = std::clamp(v, 0.0f, 8.0f);
    if (v == value_)
        return;
    value_ = v;
    update();
    editor_->pushParam(uint32_t(index_), v);
}

void DrawbarControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        change(paramTable()[index_].defaultValue);
        return;
    }
    startValue_ = value_;
    startY_ = e->globalPosition().y();
    dragging_ = true;
    e->accept();
}

void DrawbarControl::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

// Closes an open drawbar and pulls a closed one fully out: 3 becomes 0, and a further double click
// gives 8.
void DrawbarControl::mouseDoubleClickEvent(QMouseEvent*)
{
    change(value_ > 0.0f ? 0.0f : 8.0f);
}

void DrawbarControl::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    // Counted from the press point rather than from the last event, so rounding does not add up.
    // From 3, moving 50 pixels down gives 5.37, which snaps to 5 unless Shift is held.
    double v = startValue_ + (e->globalPosition().y() - startY_) / kDrawbarPixelsPerStep;
    if (!(e->modifiers() & Qt::ShiftModifier))
        v = std::round(v);
    change(float(v));
}

void DrawbarControl::wheelEvent(QWheelEvent* e)
{
    // Qt reports 120 per wheel notch. Scrolling up pushes the drawbar in, so one notch up takes 5
    // to 4.
    change(roundStep(value_ - e->angleDelta().y() / 120.0));
    e->accept();
}

void DrawbarControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the panel's corner, so the layout's coordinates can be used without
    // subtracting the widget's place.
    p.translate(-pos());
    const DrawbarPlace& d = kDrawbarPlaces[index_];
    const double pv = capPosition(value_);
    p.save();
    // The shaft picture does not move; the clip ends it 5 panel pixels below the cap position and
    // so makes it appear to slide. The cap is drawn afterwards, over the cut edge.
    p.setClipRect(QRectF(0, 176.525, 1100, (pv + 10) / 2 - 176.525));
    p.drawPixmap(QPointF(d.shaft.left * 0.5, d.shaft.top * 0.5), editor_->sprite(QString("shaft_%1").arg(index_)));
    p.restore();
    p.drawPixmap(QPointF(d.capAtFull.left * 0.5, 353.5 - (kCapFull - pv) / 2),
                 editor_->sprite(QString("cap_%1").arg(index_)));
}

TabControl::TabControl(OrganEditor* editor, int index)
    : QWidget(editor), editor_(editor), index_(index), id_(kTabIds[index]), inverted_(kTabInverted[index])
{
    setGeometry(editorRect(kTabPlaces[index].up).united(editorRect(kTabPlaces[index].down)));
    setCursor(Qt::PointingHandCursor);
    tagWithParam(this, id_);
}

// An inverted tab is down at low values: 0 shows it down and 1 shows it up.
void TabControl::setDownFromValue(float v)
{
    const bool down = inverted_ ? v < 0.5f : v >= 0.5f;
    if (down != down_) {
        down_ = down;
        update();
    }
}

// Toggles on the press. A quick second click toggles back, because QWidget's default double click
// handler calls this method again.
void TabControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    down_ = !down_;
    update();
    // The reverse of setDownFromValue: down sends 1 on a plain tab and 0 on an inverted one.
    editor_->pushParam(id_, down_ == inverted_ ? 0.0f : 1.0f);
}

void TabControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(-pos());
    const Rect& r = down_ ? kTabPlaces[index_].down : kTabPlaces[index_].up;
    p.drawPixmap(QPointF(r.left * 0.5, r.top * 0.5),
                 editor_->sprite(QString("%1_%2").arg(down_ ? "tab_down" : "tab_up").arg(index_)));
}

LeverControl::LeverControl(OrganEditor* editor) : QWidget(editor), editor_(editor)
{
    QRectF area;
    for (const Rect& r : kLeverPlaces)
        area = area.united(QRectF(r.left * 0.5, r.top * 0.5, r.width() * 0.5, r.height() * 0.5));
    // The area is widened beyond the lever pictures, and by 35 pixels below, so presses beside the
    // lever reach it as well.
    area.setLeft(std::min(area.left(), 854.18));
    area.setRight(std::max(area.right(), 963.355));
    area.setBottom(area.bottom() + 35);
    setGeometry(area.toAlignedRect());
    setCursor(Qt::PointingHandCursor);
    setToolTip("Rotary speed: Stop, Slow, Fast");
    tagWithParam(this, 23);
}

void LeverControl::setPosition(int p)
{
    if (p != position_) {
        position_ = p;
        update();
    }
}

// Repeated positions end here, so a drag pushes a value only when it enters another zone.
void LeverControl::moveTo(int p)
{
    p = std::clamp(p, 0, 2);
    if (p == position_)
        return;
    position_ = p;
    update();
    editor_->pushParam(23, float(p));
}

void LeverControl::follow(double localX)
{
    // Back to art units, where the zone borders lie: a pointer at panel x 900 gives 1800, between
    // the two borders, and so position 1.
    const double art = (x() + localX) * 2.0;
    moveTo(art < 1779.61 ? 0 : art > 1858.785 ? 2 : 1);
}

void LeverControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    follow(e->position().x());
}

void LeverControl::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

void LeverControl::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_)
        follow(e->position().x());
}

void LeverControl::wheelEvent(QWheelEvent* e)
{
    // One position per wheel event, whatever the size of its delta; moveTo holds the ends.
    moveTo(position_ + (e->angleDelta().y() > 0 ? 1 : -1));
    e->accept();
}

void LeverControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(-pos());
    const Rect& r = kLeverPlaces[position_];
    p.drawPixmap(QPointF(r.left * 0.5, r.top * 0.5), editor_->sprite(QString("lever_%1").arg(position_)));
}

KnobControl::KnobControl(OrganEditor* editor, int index)
    : QWidget(editor), editor_(editor), index_(index), id_(kKnobIds[index])
{
    const KnobPlace& k = kKnobPlaces[index];
    const double half = k.radius / 2 + 4;
    // The 358.9 is half of the 717.8 that tagRect uses, so tag and knob area share one centre
    // line. The area reaches 4 pixels beyond the radius.
    setGeometry(QRectF(k.x / 2 - half, 358.9 - half, 2 * half, 2 * half).toAlignedRect());
    setCursor(Qt::SizeVerCursor);
    tagWithParam(this, id_);
}

void KnobControl::setValue(float v)
{
    if (v != value_) {
        value_ = v;
        update();
    }
}

// Gestures pass through here to be held within the table's range and pushed; setValue takes the
// editor's values without either.
void KnobControl::change(float v)
{
    const auto& info = infoOf(id_);
    v = std::clamp(v, info.minValue, info.maxValue);
    if (v == value_)
        return;
    value_ = v;
    update();
    editor_->pushParam(id_, v);
}

// Clears the tag only if it is this knob's own, so a late leave cannot remove the tag of a knob
// entered since.
void KnobControl::clearHot()
{
    if (editor_->hot() == index_)
        editor_->setHot(-1);
}

// The vibrato knob points at fixed detents. The others sweep 270 degrees linearly: a quarter of
// the range gives 67.5 - 135 = -67.5 degrees.
double KnobControl::angle() const
{
    if (id_ == kVibratoId)
        return kVibAngles[std::clamp(int(lroundf(value_)), 0, 6)];
    const auto& info = infoOf(id_);
    const double t = (value_ - info.minValue) / (info.maxValue - info.minValue);
    return t < 0 ? -135.0 : std::min(t, 1.0) * 270.0 - 135.0;
}

void KnobControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        change(infoOf(id_).defaultValue);
        return;
    }
    startValue_ = value_;
    startY_ = e->globalPosition().y();
    dragging_ = true;
    editor_->setHot(index_);
    e->accept();
}

void KnobControl::mouseReleaseEvent(QMouseEvent* e)
{
    dragging_ = false;
    // leaveEvent keeps the tag during a drag, so a drag that ends outside the knob has to remove
    // it here.
    if (!rect().contains(e->position().toPoint()))
        clearHot();
}

void KnobControl::mouseDoubleClickEvent(QMouseEvent*)
{
    change(infoOf(id_).defaultValue);
}

void KnobControl::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    const double dy = startY_ - e->globalPosition().y();
    if (id_ == kVibratoId) {
        // From 2, moving 40 pixels up adds 1.54 and rounds to 4. The unrounded sum restarts from
        // the press value at each event, so slow movement still reaches the next step.
        change(roundStep(dy / kVibratoPixelsPerStep + startValue_));
        return;
    }
    const auto& info = infoOf(id_);
    const double travel = (e->modifiers() & Qt::ShiftModifier) ? kKnobFineTravel : kKnobTravel;
    // Moving up raises the value: 95 pixels are half the range, or about a tenth of it with Shift.
    change(float(startValue_ + dy * (info.maxValue - info.minValue) / travel));
}

void KnobControl::wheelEvent(QWheelEvent* e)
{
    const auto& info = infoOf(id_);
    const double notches = e->angleDelta().y() / 120.0;
    if (id_ == kVibratoId)
        change(roundStep(value_ + notches));
    else
        change(float(value_ + notches * (info.maxValue - info.minValue) / 50.0));
    e->accept();
}

void KnobControl::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    editor_->setHot(index_);
}

void KnobControl::leaveEvent(QEvent*)
{
    hovered_ = false;
    if (!dragging_)
        clearHot();
}

void KnobControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-pos());
    const KnobPlace& k = kKnobPlaces[index_];
    const double a = angle() * M_PI / 180.0;
    const double l = k.pointer / 2;
    const QPointF c(k.x / 2, k.y / 2);
    // Screen y grows downward, so the negative cosine makes 0 degrees point up and 90 degrees
    // point right.
    const QPointF dir(std::sin(a), -std::cos(a));
    // The line runs from 16 to 93 percent of the pointer length, leaving the knob's centre free.
    // The wider dark line goes first and shows as an edge around the light one.
    const QPointF from = c + 0.16 * l * dir, to = c + 0.93 * l * dir;
    p.setPen(QPen(kPointerShadow, 2.1, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(from, to);
    p.setPen(QPen(kPointer, 1.1, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(from + QPointF(0.15, 0.25), to + QPointF(0.15, 0.25));
}

} // namespace organ
