/*
 * Shows the drum computer as one painted panel with transparent child widgets for pads, knobs,
 * faders and shuffle. A gesture ends in RzControl::change, which goes through pushParam to the
 * plug-in and on to the host; the other way, a timer pulls values and hit counts from the plug-in
 * and repaints what changed. The editor itself paints panel, kit digits, lit LEDs and the value
 * tag of the hot control. The plug-in may go first: detachFromPlugin then clears plugin_, which is
 * why the methods that use it test it beforehand.
 */
#include "RzEditor.h"

#include "ChoiceMenu.h"
#include "CreditsButton.h"
#include "FontResource.h"
#include "ParamBinding.h"
#include "RzCredits.h"
#include "RzPlugin.h"
#include "RzSegments.h"
#include "ValueFormat.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace rzcomp {

namespace {

using namespace layout;

const QColor kPointer(21, 21, 23);
const QColor kPointerLip(255, 255, 255, 70);
const QColor kLedHalo(255, 40, 10, 70);
const QColor kLedLit(255, 48, 18);
const QString kLastFolderKey = QStringLiteral("OndrelDrumComputer/lastFolder");

QRectF rectOf(const Rect& r)
{
    return QRectF(r.x, r.y, r.w, r.h);
}

QRect ledSquare(int voice)
{
    // The area tick repaints when an LED changes; it has to enclose the 10 px halo drawn in
    // paintEvent, or remains of it would stay on the panel.
    return QRectF(kLedX[voice] - 6, kLedSquareTop, 12, 12).toAlignedRect();
}

QString voiceName(uint32_t id)
{
    // Each voice owns a block of eight ids, so id 19 belongs to voice 2. Valid only for ids below
    // kKitId.
    return QString::fromLatin1(voices()[id / 8].name);
}

float clampTo(float v, float lo, float hi)
{
    return std::clamp(v, lo, hi);
}

} // namespace

QString uiFamily()
{
    // A static local, so the font is registered once, at first use, however many editors open.
    // paintEvent keeps the widget's own font if the name comes back empty.
    static const QString family = zdpui::registerFontFamily(QStringLiteral(":/rz/fonts/Anybody.ttf"));
    return family;
}

void describeControl(QWidget* w, uint32_t id)
{
    // Tags the widget with its parameter's id and name as dynamic properties. The name is read
    // with the field size as its bound, so one that fills the field without a terminator is not
    // read past its end; an unknown id gets an empty name.
    const ondrel::zdp::ZdpParamInfo* info = paramInfoById(id);
    w->setProperty("zdpParamId", QVariant::fromValue(uint(id)));
    w->setProperty("zdpParamName", info != nullptr
                                       ? QString::fromLatin1(info->name, int(qstrnlen(info->name, sizeof info->name)))
                                       : QString());
}

// Pads.

RzPad::RzPad(RzEditor* editor, int voice) : QWidget(editor), editor_(editor), voice_(voice)
{
    setGeometry(rectOf(kPadRects[voice]).toAlignedRect());
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromLatin1(voices()[voice].name));
}

void RzPad::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    pressed_ = true;
    update();
    // The sound starts on the press, not on the release, as on a real pad.
    editor_->hitPad(voice_);
}

void RzPad::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt reports the second of two quick presses as a double click. Without this, fast playing
    // would lose hits.
    mousePressEvent(e);
}

void RzPad::mouseReleaseEvent(QMouseEvent*)
{
    pressed_ = false;
    update();
}

void RzPad::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void RzPad::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void RzPad::paintEvent(QPaintEvent*)
{
    // At rest a pad paints nothing and the panel's own picture of it shows through; only the dark
    // pressed or faint hover veil is drawn here.
    if (!pressed_ && !hovered_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pressed_ ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 12));
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 3.5, 3.5);
}

// What knobs, faders and the shuffle display share.

RzControl::RzControl(RzEditor* editor, uint32_t id) : QWidget(editor), editor_(editor), id_(id)
{
    setCursor(Qt::SizeVerCursor);
    describeControl(this, id);
    const ondrel::zdp::ZdpParamInfo* info = paramInfoById(id);
    // The table default stands in until refreshControls brings the plug-in's value.
    value_ = info != nullptr ? info->defaultValue : 0.0f;
}

float RzControl::minimum() const
{
    const ondrel::zdp::ZdpParamInfo* info = paramInfoById(id_);
    // Ids missing from the table get the range 0 to 1 here and in maximum, so the drag arithmetic
    // still has a span to work with.
    return info != nullptr ? info->minValue : 0.0f;
}

float RzControl::maximum() const
{
    const ondrel::zdp::ZdpParamInfo* info = paramInfoById(id_);
    return info != nullptr ? info->maxValue : 1.0f;
}

float RzControl::defaultValue() const
{
    const ondrel::zdp::ZdpParamInfo* info = paramInfoById(id_);
    return info != nullptr ? info->defaultValue : 0.0f;
}

void RzControl::setValue(float v)
{
    // The path for values coming from the plug-in: it repaints but does not call pushParam.
    // Reporting them back would turn every refresh into an edit.
    if (v == value_)
        return;
    value_ = v;
    update();
}

void RzControl::change(float v)
{
    // The path for the user's gestures. A drag held against the end of the range yields the same
    // value again and again, and this test keeps those repeats from the host.
    if (v == value_)
        return;
    value_ = v;
    update();
    editor_->pushParam(id_, v);
}

void RzControl::startDrag(const QMouseEvent* e)
{
    dragging_ = true;
    // Moves are measured from this value and point rather than added up step by step, so rounding
    // and clamping on the way leave no drift. Global coordinates keep the measure independent of
    // the widget's position.
    startValue_ = value_;
    startY_ = e->globalPosition().y();
    editor_->setHot(int(id_));
}

void RzControl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    dragging_ = false;
    // With the pointer still on the control the tag stays up; otherwise leaveEvent has already
    // passed during the drag and left the clearing to this line.
    if (!hovered_)
        editor_->setHot(-1);
}

void RzControl::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    editor_->setHot(int(id_));
}

void RzControl::leaveEvent(QEvent*)
{
    hovered_ = false;
    // A drag often runs outside the small widget, and its value tag must stay until the button is
    // released.
    if (!dragging_)
        editor_->setHot(-1);
}

// Knobs.

RzKnob::RzKnob(RzEditor* editor, const KnobPlace& place) : RzControl(editor, place.id), place_(place)
{
    const int c = int(std::lround(place.x));
    const int m = int(std::lround(place.y));
    const int e = int(std::ceil(place.radius));
    // QRect counts both corner points as inside, so the widget is 2e + 6 px wide: a radius of 14.2
    // gives e = 15 and 36 px. The margin leaves room for the pointer's antialiased end.
    setGeometry(QRect(QPoint(c - e - 3, m - e - 3), QPoint(c + e + 2, m + e + 2)));
}

void RzKnob::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        // Resets without starting a drag, so moving on with the button held does not pull the knob
        // away from its default.
        change(defaultValue());
        return;
    }
    startDrag(e);
}

void RzKnob::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        change(defaultValue());
}

void RzKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    // The whole range takes 170 px, or 800 with Shift for fine work: 17 px upwards add a tenth of
    // the range.
    const double pixels = (e->modifiers() & Qt::ShiftModifier) ? 800.0 : 170.0;
    const double v = startValue_ + (maximum() - minimum()) / pixels * (startY_ - e->globalPosition().y());
    change(clampTo(float(v), minimum(), maximum()));
}

void RzKnob::wheelEvent(QWheelEvent* e)
{
    // One wheel notch reports 120 units and moves a fiftieth of the range.
    const double step = (maximum() - minimum()) / 50.0;
    change(clampTo(float(value_ + e->angleDelta().y() * step / 120.0), minimum(), maximum()));
    e->accept();
}

void RzKnob::paintEvent(QPaintEvent*)
{
    const double range = maximum() - minimum();
    const double t = std::clamp(range > 0 ? (value_ - minimum()) / range : 0.0, 0.0, 1.0);
    // The pointer sweeps 270 degrees, from -135 at the minimum to 135 at the maximum. The middle
    // gives angle 0 and the direction (0, -1), straight up, as y grows downwards.
    const double a = (270.0 * t - 135.0) * M_PI / 180.0;
    const double r = place_.radius;
    // Places are given in panel coordinates, so the widget's own position is taken off before
    // painting.
    const QPointF centre(place_.x - x(), place_.y - y());
    const QPointF dir(std::sin(a), -std::cos(a));
    const QLineF line(centre + 0.18 * r * dir, centre + 0.95 * r * dir);
    const double w = std::max(0.17 * r, 1.3);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPointerLip, w + 0.8, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    // The light lip goes first, slightly wider and half a pixel lower; the dark pointer then
    // covers all but a thin edge of it.
    p.drawLine(line.translated(0, 0.5));
    p.setPen(QPen(kPointer, w, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawLine(line);
}

// Faders.

RzFader::RzFader(RzEditor* editor, int voice)
    : RzControl(editor, voiceParamId(voice, kLevel)), voice_(voice), place_(kFaderPlaces[voice])
{
    const int e = int(std::ceil(kCapSprites[place_.family].width));
    const int left = int(std::lround(place_.x)) - (e + 12) / 2;
    // Spans the cap's full travel: 17.29 px above its centre at the top stop and 17.21 below it at
    // the bottom, 34.5 px together. The extra room underneath is for the shadow, which reaches
    // 20.75 px below the centre.
    setGeometry(QRect(QPoint(left, int(std::floor(place_.top - 17.29)) - 2),
                      QPoint(left + e + 11, int(std::ceil(place_.bottom + 17.21)) + 7)));
}

QPointF RzFader::capCentre() const
{
    const double range = maximum() - minimum();
    const double t = std::clamp(range > 0 ? (value_ - minimum()) / range : 0.0, 0.0, 1.0);
    // In panel coordinates, with the maximum at the top: for a travel from 100 down to 200, a
    // quarter of the range puts the centre at 175.
    return QPointF(place_.x, (place_.top - place_.bottom) * t + place_.bottom);
}

void RzFader::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        change(defaultValue());
        return;
    }
    const double pointerY = e->position().y() + y();
    // A press on the cap, within half its height, starts dragging without a jump. One on the bare
    // track moves the cap there first, and this must precede startDrag, which records the value as
    // the drag's starting point.
    if (std::abs(pointerY - capCentre().y()) > 17.25) {
        const double t = std::clamp((place_.bottom - pointerY) / (place_.bottom - place_.top), 0.0, 1.0);
        change(float(minimum() + (maximum() - minimum()) * t));
    }
    startDrag(e);
}

void RzFader::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        change(defaultValue());
}

void RzFader::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    const double f = (e->modifiers() & Qt::ShiftModifier) ? 4.0 : 1.0;
    // Scaled by the travel so that the cap stays under the pointer, pixel for pixel; Shift makes
    // it move a quarter as far.
    const double v = startValue_ +
                     (maximum() - minimum()) * (startY_ - e->globalPosition().y()) / ((place_.bottom - place_.top) * f);
    change(clampTo(float(v), minimum(), maximum()));
}

void RzFader::wheelEvent(QWheelEvent* e)
{
    // One notch is one unit of the parameter, which the tag shows as 1 dB, not a share of the
    // range as on the knobs.
    change(clampTo(float(value_ + e->angleDelta().y() / 120.0), minimum(), maximum()));
    e->accept();
}

void RzFader::paintEvent(QPaintEvent*)
{
    const CapSprite& sprite = kCapSprites[place_.family];
    const QPointF c = capCentre() - QPointF(x(), y());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 34));
    const double ks[4] = {1.0, 2.1, 3.2, 4.3};
    const double hs[4] = {28.5, 30.7, 32.9, 35.1};
    // Four faint rectangles, each 1.1 px larger all round than the one before, add up to a shadow
    // that is darkest in the middle and soft at its edge.
    for (int i = 0; i < 4; ++i) {
        const double k = ks[i];
        p.drawRoundedRect(
            QRectF(c.x() - sprite.width / 2 + 5.6 - k, c.y() - 10.05 - k, sprite.width - 8 + 2 * k, hs[i]), 3, 3);
    }
    const QPixmap& cap = editor_->capSprite(place_.family);
    if (!cap.isNull())
        p.drawPixmap(QRectF(c.x() - sprite.anchorX, c.y() - 17.29, sprite.width, 34.5), cap, QRectF(cap.rect()));
}

// The shuffle display, dragged directly: 6 px per percent.

RzShuffle::RzShuffle(RzEditor* editor) : RzControl(editor, kShuffleId)
{
    value_ = 50.0f;
    startValue_ = 50.0f;
    setGeometry(rectOf(kShuffleDisplay).toAlignedRect());
    setToolTip(QStringLiteral("Drag up or down. 50 is straight."));
}

void RzShuffle::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    startDrag(e);
}

void RzShuffle::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        change(50.0f);
}

void RzShuffle::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    // Whole percents only: starting at 54, 20 px upwards give 57.33 and so 57.
    const double v = std::round(startValue_ + (startY_ - e->globalPosition().y()) / 6.0);
    change(clampTo(float(v), 50.0f, 75.0f));
}

void RzShuffle::wheelEvent(QWheelEvent* e)
{
    change(clampTo(float(std::round(value_ + e->angleDelta().y() / 120.0)), 50.0f, 75.0f));
    e->accept();
}

void RzShuffle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // drawDigit works in panel coordinates; the shift lets this child widget use the editor's
    // digit places unchanged.
    p.translate(-pos());
    // The clamp guarantees exactly two characters, which the two index accesses below rely on.
    const QString text = QString::number(std::clamp(std::lround(value_), 50L, 75L));
    editor_->drawDigit(p, kShuffleDigits[0], text[0]);
    editor_->drawDigit(p, kShuffleDigits[1], text[1]);
}

// The editor.

RzEditor::RzEditor(RzPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setObjectName("RzRoot");
    setFixedSize(kWidth, kHeight);
    // Promises Qt that paintEvent covers every pixel it is asked for, so nothing is erased
    // beforehand; the black fill there keeps that promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QElapsedTimer sinceOpened;
    sinceOpened.start();
    // The lambda holds its own copy of the running timer and answers the milliseconds since
    // opening, the time base for the LED flashes in tick.
    clock_ = [sinceOpened] { return sinceOpened.elapsed(); };
    for (int v = 0; v < kVoices; ++v)
        pads.push_back(new RzPad(this, v));
    for (const KnobPlace& place : kKnobPlaces)
        knobs.push_back(new RzKnob(this, place));
    for (int v = 0; v < kVoices; ++v)
        faders.push_back(new RzFader(this, v));
    shuffle = new RzShuffle(this);
    const QColor accent(0xC8, 0x38, 0x1E);
    credits = zdpui::attachCredits(this, rzCredits(), accent, nullptr);
    creditsButton = new zdpui::CreditsButton(credits, accent, this);
    creditsButton->move(kCreditsX, kCreditsY);
    // Its ring and letter in the panel's light grey on the dark top bar,
    // which the kit must know as the ground its text reads on.
    QPalette light = creditsButton->palette();
    light.setColor(QPalette::PlaceholderText, QColor(0xA9, 0xAB, 0xAE));
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
        light.setColor(role, QColor(0x28, 0x28, 0x2C));
    creditsButton->setPalette(light);
    // Hits from before the editor opened do not flash.
    for (int v = 0; v < kVoices; ++v)
        seenHits_[size_t(v)] = plugin_->hitCount(v);
    // Run once by hand so the first picture shows the plug-in's values, not the defaults the
    // controls were built with.
    refreshControls();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::CoarseTimer);
    timer_->setInterval(33);
    connect(timer_, &QTimer::timeout, this, &RzEditor::tick);
    timer_->start();
}

RzEditor::~RzEditor()
{
    // Skipped after detachFromPlugin, when the plug-in must no longer be called.
    if (plugin_ != nullptr)
        plugin_->forgetEditor(this);
}

void RzEditor::detachFromPlugin()
{
    // From here on value answers 0, edits go nowhere and paintEvent stops after the panel picture;
    // the widget can stay open until its owner closes it.
    plugin_ = nullptr;
    timer_->stop();
}

float RzEditor::value(uint32_t id) const
{
    return plugin_ != nullptr && id < uint32_t(kValueCount) ? plugin_->value(id) : 0.0f;
}

void RzEditor::pushParam(uint32_t id, float v)
{
    if (plugin_ == nullptr)
        return;
    plugin_->storeParameter(id, v);
    // Reports the value read back from the plug-in, not v itself, so the host hears what was
    // actually stored. The store must therefore come first.
    if (plugin_->host_ != nullptr)
        plugin_->host_->parameterChanged(id, value(id));
    update(tagRect(int(id)));
}

void RzEditor::setHot(int id)
{
    if (id == hot_)
        return;
    // Both places need painting: the old one to remove its tag, the new one to show it. For -1
    // tagRect is empty and nothing is repainted.
    update(tagRect(hot_));
    hot_ = id;
    update(tagRect(hot_));
}

QRect RzEditor::tagRect(int id) const
{
    // The tag box is 112 x 22 px in all three cases, centred above a knob or fader and fixed for
    // the shuffle display. Other ids, such as the kit's, have no tag and give an empty rectangle.
    for (const RzKnob* k : knobs)
        if (int(k->id()) == id) {
            const int c = int(k->place().x);
            const int t = int(k->place().y - k->place().radius);
            return QRect(QPoint(c - 56, t - 26), QPoint(c + 55, t - 5));
        }
    for (const RzFader* f : faders)
        if (int(f->id()) == id) {
            const int c = int(kFaderPlaces[f->voice()].x);
            const int t = int(kFaderPlaces[f->voice()].top);
            return QRect(QPoint(c - 56, t - 34), QPoint(c + 55, t - 13));
        }
    if (id == int(kShuffleId))
        return QRect(QPoint(571, 109), QPoint(682, 130));
    return {};
}

QString RzEditor::tagText(int id) const
{
    if (id < 0)
        return {};
    const auto uid = uint32_t(id);
    const float v = value(uid);
    // Below kKitId the remainder by 8 names the voice's parameter; the ids from there on are
    // handled one by one further down.
    if (uid < kKitId) {
        switch (uid % 8) {
        case kLevel:
            return v <= -60.0f ? voiceName(uid) + " Off"
                               : QString("%1 %2 dB").arg(voiceName(uid), zdpui::fixedText(v, 1));
        case kPan:
            if (std::abs(v) < 0.01f)
                return voiceName(uid) + " Centre";
            // Pan is shown as a percentage with its side: -0.5 reads "50 L".
            return QString("%1 %2 %3").arg(voiceName(uid)).arg(std::lround(std::abs(v) * 100)).arg(v < 0 ? "L" : "R");
        case kTune:
            return QString("%1 %2 st").arg(voiceName(uid), zdpui::signedFixedText(v, 1));
        default:
            return {};
        }
    }
    switch (uid) {
    case kShuffleId:
        return v <= 50.5f ? QStringLiteral("Straight") : QString("%1%").arg(std::lround(v));
    case kGritId:
        return v <= 0.001f ? QStringLiteral("Clean") : QString("Grit %1%").arg(std::lround(100 * v));
    case kRoomId:
        return v <= 0.001f ? QStringLiteral("Room off") : QString("Room %1%").arg(std::lround(100 * v));
    case kGateId:
        // The gate time is exponential in the parameter: 0 gives 120 ms, 0.5 gives 424 ms and 1
        // gives 1500 ms.
        return QString("%1 ms").arg(std::lround(1000 * 0.12 * std::pow(12.5, double(v))));
    case kVolumeId:
        return zdpui::fixedText(v, 1) + QStringLiteral(" dB");
    default:
        return {};
    }
}

QString RzEditor::kitText() const
{
    // Every result has two characters, as paintEvent reads both: kit 0 shows "01", a folder kit
    // "U1", or "--" while none of its sounds are loaded.
    const int k = int(value(kKitId));
    if (k >= kFolderKit)
        return plugin_ != nullptr && plugin_->loadedCount() > 0 ? QStringLiteral("U1") : QStringLiteral("--");
    return QString("%1").arg(k + 1, 2, 10, QChar('0'));
}

QRect RzEditor::kitDisplayRect() const
{
    return rectOf(kKitDisplay).toAlignedRect();
}

void RzEditor::refreshControls()
{
    if (plugin_ == nullptr)
        return;
    for (RzKnob* k : knobs)
        k->setValue(value(k->id()));
    for (RzFader* f : faders)
        f->setValue(value(f->id()));
    shuffle->setValue(value(kShuffleId));
    const int kit = int(value(kKitId));
    // Tracked apart from the kit number, since the display changes between "U1" and "--" when
    // sounds get loaded although the kit stays the same.
    const bool emptyFolder = kit == kFolderKit && plugin_->loadedCount() == 0;
    if (kit != shownKit_ || emptyFolder != shownEmptyFolder_) {
        shownKit_ = kit;
        shownEmptyFolder_ = emptyFolder;
        update(kitDisplayRect());
    }
    // The tag's text is read from the plug-in when painted, so it is refreshed here to follow
    // changes that did not come from this editor.
    if (hot_ >= 0)
        update(tagRect(hot_));
}

void RzEditor::tick()
{
    if (plugin_ == nullptr || !isVisible())
        return;
    refreshControls();
    const int64_t now = clock_();
    for (int v = 0; v < kVoices; ++v) {
        const auto i = size_t(v);
        const int32_t hits = plugin_->hitCount(v);
        // Any difference counts, upwards or downwards, so a counter that starts over still works.
        // Several hits between two ticks make one flash.
        if (hits != seenHits_[i]) {
            seenHits_[i] = hits;
            // A hit seen at 1000 ms keeps the LED lit until the first tick at or after 1110 ms; a
            // further hit in between extends it.
            litUntil_[i] = now + 110;
        }
        const bool lit = now < litUntil_[i];
        if (lit != lit_[i]) {
            lit_[i] = lit;
            update(ledSquare(v));
        }
    }
}

void RzEditor::ensureArt()
{
    const double r = devicePixelRatioF();
    // The art is kept until the window moves to a screen with another pixel ratio, then rebuilt at
    // the new size.
    if (!body_.isNull() && r == artRatio_)
        return;
    artRatio_ = r;
    const auto scaled = [r](const QString& path, int w, int h) {
        QImage image(path);
        if (image.isNull())
            return QPixmap();
        if (image.size() != QSize(w, h))
            image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmap pixmap = QPixmap::fromImage(image);
        // The image was scaled to device pixels; noting the ratio makes it draw at its logical
        // size. At ratio 2 a cap is 69 rows high and still covers 34.5 px.
        pixmap.setDevicePixelRatio(r);
        return pixmap;
    };
    body_ = scaled(QStringLiteral(":/rz/rz_body.png"), int(std::lround(kWidth * r)), int(std::lround(kHeight * r)));
    for (int f = 0; f < kFamilies; ++f)
        caps_[size_t(f)] = scaled(QString(":/rz/rz_cap_%1.png").arg(f), int(std::lround(kCapSprites[f].width * r)),
                                  int(std::lround(34.5 * r)));
}

const QPixmap& RzEditor::capSprite(int family) const
{
    return caps_[size_t(std::clamp(family, 0, kFamilies - 1))];
}

void RzEditor::hitPad(int voice)
{
    if (plugin_ != nullptr)
        plugin_->padHit(voice);
}

void RzEditor::stepKit(int delta)
{
    if (plugin_ == nullptr)
        return;
    // The folder kit joins the cycle only once a folder is known.
    const int count = plugin_->kitFolder().empty() ? 3 : 4;
    const int k = std::clamp(int(value(kKitId)), 0, count - 1);
    // The remainder of a negative number is negative in C++, hence the second one: from kit 0 down
    // with three kits, -1 becomes 2.
    pushParam(kKitId, float(((k + delta) % count + count) % count));
    update(kitDisplayRect());
}

void RzEditor::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPointF at = e->position();
    if (rectOf(kKitUp).contains(at))
        stepKit(1);
    else if (rectOf(kKitDown).contains(at))
        stepKit(-1);
    else if (rectOf(kKitDisplay).contains(at))
        openKitMenu(mapToGlobal(QPoint(505, 107)));
}

void RzEditor::fillKitMenu(QMenu& menu) const
{
    if (plugin_ == nullptr)
        return;
    // The number stored with each entry is what applyKitChoice gets: 0 to kFolderKit choose a kit,
    // -1 opens the folder dialog, -2 switches the default folder. The order of the names must
    // match the kit numbers.
    const auto add = [&menu](const QString& text, int data, bool checked) {
        QAction* a = menu.addAction(text);
        a->setCheckable(true);
        a->setChecked(checked);
        a->setData(data);
        return a;
    };
    const float kit = value(kKitId);
    const char* const names[3] = {"80s", "Studio", "Dry"};
    for (int k = 0; k < 3; ++k)
        add(QString::fromLatin1(names[k]), k, kit == float(k));
    const QString folder = QString::fromUtf8(plugin_->kitFolder().c_str());
    const int loaded = plugin_->loadedCount();
    if (!folder.isEmpty()) {
        // A folder whose sounds could not be loaded stays in the menu with a note, so the user can
        // see which one is meant.
        const QString detail = loaded > 0 ? QString(" (%1 of %2 sounds)").arg(loaded).arg(kVoiceCount)
                                          : QStringLiteral(" (folder not found)");
        add(QFileInfo(folder).fileName() + detail, kFolderKit, kit == float(kFolderKit));
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Load a Kit From a Folder..."))->setData(-1);
    if (!folder.isEmpty() && loaded > 0)
        add(QStringLiteral("Start New RZ-40s on This Folder"), -2, rzDefaultKitFolder() == plugin_->kitFolder());
}

void RzEditor::applyKitChoice(int choice, bool checked)
{
    if (plugin_ == nullptr)
        return;
    if (choice == -2) {
        // checked is the state after the click, so choosing the ticked entry again unticks it and
        // clears the default folder.
        rzSetDefaultKitFolder(checked ? plugin_->kitFolder() : std::string());
    } else if (choice == -1) {
        chooseKitFolder();
    } else if (choice >= 0 && choice <= kFolderKit) {
        pushParam(kKitId, float(choice));
        update(kitDisplayRect());
    }
}

void RzEditor::openKitMenu(const QPoint& global)
{
    if (plugin_ == nullptr)
        return;
    // The menu runs its own event loop, in which the host may close the
    // editor or end the plug-in (which deletes the editor and so the menu, a
    // child of it): nothing is touched afterwards unless the editor lives and
    // is still attached.
    zdpui::GuardedMenu guarded(this);
    fillKitMenu(guarded.menu());
    if (!guarded.exec(global))
        return;
    const QAction* chosen = guarded.chosen();
    // A menu closed without a choice also yields 0, the number of the first kit; the test for
    // chosen below keeps that from switching kits.
    const int choice = chosen != nullptr ? chosen->data().toInt() : 0;
    const bool checked = chosen != nullptr && chosen->isChecked();
    if (plugin_ != nullptr && chosen != nullptr)
        applyKitChoice(choice, checked);
}

void RzEditor::chooseKitFolder()
{
    if (plugin_ == nullptr)
        return;
    // The dialog does not block: the host's loop runs on, and the answer
    // comes back only while the editor lives (the dialog is its child) and
    // is checked against a plug-in that may have gone meanwhile.
    if (folderDialog_ != nullptr && folderDialog_->isVisible()) {
        folderDialog_->raise();
        return;
    }
    folderDialog_ =
        new QFileDialog(this, QStringLiteral("Load a Kit From a Folder"), QSettings().value(kLastFolderKey).toString());
    folderDialog_->setFileMode(QFileDialog::Directory);
    folderDialog_->setOption(QFileDialog::ShowDirsOnly);
    connect(folderDialog_, &QFileDialog::fileSelected, this, &RzEditor::loadKitFolder);
    // finished comes after accepting and after cancelling alike, so the dialog is freed either
    // way.
    connect(folderDialog_, &QDialog::finished, folderDialog_, &QObject::deleteLater);
    folderDialog_->open();
}

void RzEditor::loadKitFolder(const QString& folder)
{
    if (plugin_ == nullptr || folder.isEmpty())
        return;
    // Stored before the load is tried, so that after a failure the next dialog opens at the same
    // place.
    QSettings().setValue(kLastFolderKey, folder);
    std::string error;
    if (plugin_->loadKitFolder(folder.toUtf8().toStdString(), &error)) {
        pushParam(kKitId, float(kFolderKit));
        // Loading a second folder leaves the kit number as it was; raising the revision as well
        // gives the host a value that differs.
        pushParam(kRevisionId, value(kRevisionId) + 1.0f);
        update(kitDisplayRect());
        return;
    }
    // On failure no parameter is pushed. The box is opened without blocking, like the folder
    // dialog, and deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Load Kit"), QString::fromUtf8(error.c_str()),
                                QMessageBox::Ok, this);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
}

void RzEditor::drawDigit(QPainter& p, const DigitPlace& d, QChar c) const
{
    // Bit i of the mask lights segments[i]: '1' is 0x06, bits 1 and 2, and '-' is bit 6 alone. A
    // character without a mask draws nothing.
    int mask = 0;
    switch (c.toLatin1()) {
    case '0':
        mask = 0x3F;
        break;
    case '1':
        mask = 0x06;
        break;
    case '2':
        mask = 0x5B;
        break;
    case '3':
        mask = 0x4F;
        break;
    case '4':
        mask = 0x66;
        break;
    case '5':
        mask = 0x6D;
        break;
    case '6':
        mask = 0x7D;
        break;
    case '7':
        mask = 0x07;
        break;
    case '8':
        mask = 0x7F;
        break;
    case '9':
        mask = 0x6F;
        break;
    case '-':
        mask = 0x40;
        break;
    case 'U':
        mask = 0x3E;
        break;
    default:
        return;
    }
    const auto segments = layout::digitSegments(d);
    for (int i = 0; i < 7; ++i)
        if (mask & (1 << i)) {
            // The halo, 0.9 px larger on each side, goes under the segment it surrounds.
            p.fillRect(segments[i].adjusted(-0.9, -0.9, 0.9, 0.9), kLedHalo);
            p.fillRect(segments[i], kLedLit);
        }
}

void RzEditor::paintEvent(QPaintEvent* e)
{
    zdpui::isolateFromHostStyle(this);
    ensureArt();
    const QRect area = e->rect();
    QPainter p(this);
    // Covers the area even when the panel picture could not be loaded, as the opaque attribute
    // demands.
    p.fillRect(area, Qt::black);
    if (!body_.isNull())
        p.drawPixmap(0, 0, body_);
    p.setRenderHint(QPainter::Antialiasing);
    if (plugin_ == nullptr)
        return;

    if (area.intersects(kitDisplayRect())) {
        const QString text = kitText();
        drawDigit(p, kKitDigits[0], text[0]);
        drawDigit(p, kKitDigits[1], text[1]);
    }
    p.setPen(Qt::NoPen);
    // Three discs share one centre, from a wide faint glow to a small bright core, and must be
    // drawn in this order. The LEDs' unlit look is left to the panel.
    for (int v = 0; v < kVoices; ++v) {
        if (!lit_[size_t(v)])
            continue;
        const double x = kLedX[v];
        p.setBrush(QColor(255, 40, 10, 60));
        p.drawEllipse(QRectF(x - 5, 382.07, 10, 10));
        p.setBrush(QColor(255, 48, 20, 130));
        p.drawEllipse(QRectF(x - 3, 384.07, 6, 6));
        p.setBrush(QColor(255, 150, 110));
        p.drawEllipse(QRectF(x - 1.6, 385.47, 3.2, 3.2));
    }

    const QRect tag = tagRect(hot_);
    if (hot_ >= 0 && !tag.isEmpty() && area.intersects(tag)) {
        QFont f = font();
        if (!uiFamily().isEmpty())
            f.setFamily(uiFamily());
        // The face is a static instance of the width and weight axes.
        f.setStretch(112);
        f.setWeight(QFont::DemiBold);
        f.setPixelSize(12);
        p.setFont(f);
        const QString text = tagText(hot_);
        // The pill fits its text with 8 px to spare at each end and is centred in the tag box; at
        // 20 px height its radius of 10 makes the ends fully round.
        const double w = p.fontMetrics().horizontalAdvance(text) + 16;
        const double h = tag.height() - 2;
        const int middle = tag.left() + tag.width() / 2;
        const QRectF pill(middle - w / 2, tag.top() + 1, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(8, 8, 10, 235));
        p.drawRoundedRect(pill, h / 2, h / 2);
        p.setPen(QColor(242, 240, 234));
        p.drawText(pill, Qt::AlignCenter, text);
    }
}

} // namespace rzcomp
