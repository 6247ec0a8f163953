/*
 * Lays out the synth's panel and keeps it in step with the plug-in in both directions. A timer
 * runs tick(), which copies the plug-in's values into a cache and passes changes on to the
 * controls; edits go the other way through Ctl::commit() and pushParam(), which store the value,
 * report it to the host and update the same cache. The labels and bands that never change are
 * drawn once into a pixmap. Once detachFromPlugin() has cleared the plug-in pointer, polling,
 * edits and preset changes do nothing.
 */
#include "TrioEditor.h"

#include "ChoiceMenu.h"
#include "TrioControls.h"
#include "TrioLook.h"
#include "TrioParams.h"
#include "TrioPlugin.h"
#include "TrioPresets.h"

#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace trio {

namespace {

// Puts the parameter's id and name on the widget as dynamic properties, readable by code that
// knows it only as a QWidget. An id without a row gets the id alone.
void tagParam(QWidget* w, uint32_t id)
{
    w->setProperty("zdpParamId", QVariant::fromValue(uint(id)));
    const int row = rowOf(id);
    if (row >= 0) {
        // Bound by reference to keep the array type: sizeof then gives the array's size, and
        // qstrnlen stops there even if the name fills it with no terminator.
        const auto& name = paramTable()[row].name;
        w->setProperty("zdpParamName", QString::fromUtf8(name, int(qstrnlen(name, sizeof name))));
    }
}

void clearStyledBackground(QWidget* w)
{
    w->setAttribute(Qt::WA_StyledBackground, false);
    // findChildren() searches recursively, so widgets nested inside the controls are covered too.
    for (QWidget* child : w->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_StyledBackground, false);
}

} // namespace

// ---- Ctl

Ctl::Ctl(TrioEditor* editor, uint32_t id, const QRect& geometry) : QWidget(editor), editor_(editor), id_(id)
{
    setGeometry(geometry);
    tagParam(this, id);
}

// Goes through commit(), so the default is stored and reported like any other edit, and nothing
// happens when it is already shown.
void Ctl::reset()
{
    const int row = rowOf(id_);
    if (row >= 0)
        commit(paramTable()[row].defaultValue);
}

void Ctl::commit(float value)
{
    const int row = rowOf(id_);
    // Limiting comes before the comparison, so a drag held past the end of the range keeps giving
    // the same value and stops at the return below.
    if (row >= 0)
        value = storedValue(row, value);
    if (value == shown_)
        return;
    // Set before pushParam(), whose loop over the controls then touches this one again only if the
    // plug-in stored something different.
    shown_ = value;
    editor_->pushParam(id_, value);
    update();
}

// ---- PresetBar

PresetBar::PresetBar(TrioEditor* editor, const QRect& geometry) : QWidget(editor), editor_(editor)
{
    setGeometry(geometry);
    setCursor(Qt::PointingHandCursor);
}

// With no preset selected the index is negative and counts as 0, so the right arrow then leads to
// preset 1 and the left one to the last.
int PresetBar::current() const
{
    const int i = editor_->presetIndex();
    return i < 0 ? 0 : i;
}

void PresetBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    p.setPen(Qt::NoPen);
    p.setBrush(kGround);
    p.drawRoundedRect(rect(), 4, 4);
    p.setBrush(kArrow);
    const QPointF left[3] = {{16, h / 2}, {24, h / 2 - 6}, {24, h / 2 + 6}};
    const QPointF right[3] = {{w - 16, h / 2}, {w - 24, h / 2 - 6}, {w - 24, h / 2 + 6}};
    p.drawPolygon(left, 3);
    p.drawPolygon(right, 3);
    const int index = editor_->presetIndex();
    QString text = QStringLiteral("Your sound");
    // An index outside the table, including the -1 of a detached editor, keeps the generic text
    // and gets no changed mark.
    if (index >= 0 && index < kPresetCount) {
        text = QString::fromUtf8(presets()[index].name);
        if (editor_->changed())
            text += QStringLiteral(" (changed)");
    }
    p.setPen(kPaper);
    p.setFont(face(this, 14, 500));
    p.drawText(QRectF(34, 0, w - 35 - 34, h), Qt::AlignCenter, text);
}

void PresetBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const int i = current();
    const double x = e->position().x();
    if (x < 34) {
        // Adding kPresetCount first keeps the left side of % from going negative: with 10 presets,
        // 0 steps back to (0 + 9) % 10 = 9.
        editor_->applyPreset((i + kPresetCount - 1) % kPresetCount);
        return;
    }
    if (x > width() - 34) {
        editor_->applyPreset((i + 1) % kPresetCount);
        return;
    }
    zdpui::GuardedMenu guarded(this);
    QMenu& menu = guarded.menu();
    const char* category = nullptr;
    for (int n = 0; n < kPresetCount; ++n) {
        const Preset& preset = presets()[n];
        // A heading is added whenever the category differs from the preset before, so presets of
        // one category must be adjacent in the table or their heading repeats. The text is
        // compared, not the pointers.
        if (!category || qstrcmp(category, preset.category) != 0)
            menu.addSection(QString::fromUtf8(preset.category));
        category = preset.category;
        QAction* action = menu.addAction(QString::fromUtf8(preset.name));
        action->setCheckable(true);
        action->setChecked(n == editor_->presetIndex());
        // The table index travels with the action, because headings also take up places in the
        // menu.
        action->setData(n);
    }
    if (guarded.exec(mapToGlobal(QPoint(0, height() + 2))) && guarded.chosen() != nullptr)
        editor_->applyPreset(guarded.chosen()->data().toInt());
}

void PresetBar::wheelEvent(QWheelEvent* e)
{
    const int i = current();
    editor_->applyPreset(e->angleDelta().y() <= 0 ? (i + 1) % kPresetCount : (i + kPresetCount - 1) % kPresetCount);
    e->accept();
}

// ---- TrioEditor

TrioEditor::TrioEditor(TrioPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setFixedSize(1000, 520);
    // Qt no longer clears the background before painting, so paintEvent() has to cover every
    // exposed pixel; the face pixmap does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    presetBar_ = new PresetBar(this, QRect(360, 18, 280, 32));

    controls_.append(new Knob(this, kVolume, QString(), 13, QPoint(940, 34), false, true));
    for (int k = 0; k < 3; ++k) {
        // Each oscillator's ids lie 8 above the previous one's, so the base is 0, 8 or 16. Its row
        // sits 98 pixels lower, the same spacing as the bands in buildFace().
        const uint32_t base = uint32_t(8 * k);
        const int y = 110 + 98 * k;
        views_.append(new WaveWindow(this, k, QRect(96, 82 + 98 * k, 470, 70)));
        controls_.append(new Knob(this, base + kOscPitch, QStringLiteral("Pitch"), 17, QPoint(640, y), true, false));
        controls_.append(new Knob(this, base + kOscFine, QStringLiteral("Fine"), 17, QPoint(728, y), true, false));
        controls_.append(new Knob(this, base + kOscSpread, QStringLiteral("Spread"), 17, QPoint(816, y), false, false));
        controls_.append(new Knob(this, base + kOscPan, QStringLiteral("Pan"), 17, QPoint(904, y), true, false));
    }
    controls_.append(new Words(this, kFilterType,
                               {QStringLiteral("Low"), QStringLiteral("Band"), QStringLiteral("High")},
                               QRect(164, 376, 144, 24)));
    views_.append(new FilterPad(this, QRect(28, 404, 280, 100)));
    controls_.append(new Knob(this, kEnvToFilter, QString(), 9, QPoint(604, 387), true, false));
    views_.append(new EnvPad(this, QRect(336, 404, 280, 100)));
    controls_.append(new Words(this, kLfoTarget,
                               {QStringLiteral("Pitch"), QStringLiteral("Filter"), QStringLiteral("Volume")},
                               QRect(700, 376, 140, 24)));
    views_.append(new WobblePad(this, QRect(644, 404, 196, 100)));
    controls_.append(new Knob(this, kGlide, QStringLiteral("Glide"), 15, QPoint(926, 428), false, false));
    controls_.append(
        new Segment(this, kMono, {QStringLiteral("Chords"), QStringLiteral("One note")}, QRect(856, 480, 128, 24)));

    // Values no parameter can take, so the first tick shows every one.
    for (int row = 0; row < kRowCount; ++row)
        cache_[size_t(row)] = paramTable()[row].defaultValue - 1e9f;
    // Fills the cache and the controls before the first paint instead of one timer interval later.
    tick();

    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::CoarseTimer);
    timer_->setInterval(33);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start();
}

TrioEditor::~TrioEditor()
{
    // Clears the plug-in's pointer only while it still names this editor, so a successor's pointer
    // survives. A plug-in that goes first must have called detachFromPlugin(), or this reads a
    // dead object.
    if (plugin_ && plugin_->editor == this)
        plugin_->editor = nullptr;
}

float TrioEditor::val(uint32_t id) const
{
    const int row = rowOf(id);
    return row >= 0 ? cache_[size_t(row)] : 0.0f;
}

int TrioEditor::presetIndex() const
{
    return plugin_ ? plugin_->presetIndex() : -1;
}

void TrioEditor::tick()
{
    if (!plugin_)
        return;
    bool moved = false;
    for (int row = 0; row < kRowCount; ++row) {
        const float v = plugin_->value(row);
        if (v != cache_[size_t(row)] || std::isnan(v)) {
            cache_[size_t(row)] = v;
            moved = true;
        }
    }
    // An idle panel stops here and repaints nothing.
    if (!moved)
        return;
    for (Ctl* c : controls_) {
        const float v = val(c->id());
        if (v != c->shown()) {
            c->setShown(v);
            c->update();
        }
    }
    refreshViews();
}

void TrioEditor::pushParam(uint32_t id, float value)
{
    if (!plugin_)
        return;
    const int row = rowOf(id);
    // A drag held past a range end, or a pad that moves one of its two
    // values, asks for what the plug-in already holds: the host hears only
    // edits.
    if (row >= 0 && storedValue(row, value) == plugin_->value(row))
        return;
    if (row >= 0) {
        // store() returns the value actually kept; that one, not the requested one, goes to the
        // host and the cache.
        const float stored = plugin_->store(row, value);
        if (plugin_->host)
            plugin_->host->parameterChanged(id, stored);
        // Updated at once so that val() below gives the new value and the next tick() does not
        // take this edit for a change.
        cache_[size_t(row)] = stored;
    } else if (plugin_->host) {
        // An id without a row has nothing to store or cache; the host is still told, with a value
        // of 0.
        plugin_->host->parameterChanged(id, 0.0f);
    }
    // The bar needs repainting only at the first edit after a preset; applyPreset() clears the
    // flag again.
    if (!changed_) {
        changed_ = true;
        presetBar_->update();
    }
    const float shown = val(id);
    // Matches by id because the edit may come from a pad, and the knob or selector for the same
    // parameter has to follow.
    for (Ctl* c : controls_)
        if (c->id() == id && c->shown() != shown) {
            c->setShown(shown);
            c->update();
        }
    refreshViews();
}

void TrioEditor::applyPreset(int index)
{
    if (!plugin_)
        return;
    plugin_->applyPreset(index);
    changed_ = false;
    // Shows the new values now rather than at the next timer tick.
    tick();
    // tick() never repaints the bar, and the name can change even when no value does.
    presetBar_->update();
}

void TrioEditor::refreshViews()
{
    for (QWidget* v : views_)
        v->update();
}

void TrioEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    if (timer_)
        timer_->stop();
}

void TrioEditor::paintEvent(QPaintEvent* e)
{
    // The host's style sheet never paints behind the controls.
    clearStyledBackground(this);
    // Rebuilt when the pixel ratio changes, as when the window moves to a screen with another
    // scale.
    if (face_.isNull() || face_.devicePixelRatio() != devicePixelRatioF())
        buildFace();
    QPainter p(this);
    p.setClipRegion(e->region());
    p.drawPixmap(0, 0, face_);
}

void TrioEditor::buildFace()
{
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: a ratio of 1.5 gives 1500 x 780. With the ratio set on the pixmap
    // before painting starts, all drawing below stays in 1000 x 520 coordinates.
    face_ = QPixmap(int(std::lround(1000 * ratio)), int(std::lround(520 * ratio)));
    face_.setDevicePixelRatio(ratio);
    QPainter p(&face_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Covers the whole pixmap first, since a new QPixmap starts with undefined content.
    p.fillRect(QRectF(0, 0, 1000, 520), kPanel);
    p.fillRect(QRectF(0, 364, 1000, 156), kLower);
    p.fillRect(QRectF(0, 68, 1000, 1), kLine);
    p.fillRect(QRectF(0, 364, 1000, 1), kLine);
    p.setPen(kInk);
    p.setFont(face(this, 22, 600));
    p.drawText(QRectF(28, 16, 200, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TernSynth"));
    p.setFont(face(this, 12, 500));
    // Labels a knob built with an empty label, as "to filter" does at the end; moving either knob
    // in the constructor means moving its text here.
    p.drawText(QRectF(820, 24, 88, 20), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Volume"));
    for (int k = 0; k < 3; ++k) {
        // Bands start at 69, 167 and 265 and are 97 high, which leaves rows 166 and 264 free for
        // the separator lines.
        p.fillRect(QRectF(0, 69 + 98 * k, 10, 97), kOsc[k]);
        p.setPen(kOsc[k]);
        p.setFont(face(this, 66, 700));
        p.drawText(QRectF(24, 77 + 98 * k, 64, 80), Qt::AlignCenter, QString::number(k + 1));
    }
    p.fillRect(QRectF(10, 166, 990, 1), kLine);
    p.fillRect(QRectF(10, 264, 990, 1), kLine);
    p.setPen(kInk);
    p.setFont(face(this, 14, 600));
    p.drawText(QRectF(28, 376, 120, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Filter"));
    p.drawText(QRectF(336, 376, 120, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Envelope"));
    p.drawText(QRectF(644, 376, 80, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Wobble"));
    p.setPen(kSoft);
    p.setFont(face(this, 12, 500));
    p.drawText(QRectF(480, 376, 104, 24), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("to filter"));
}

} // namespace trio
