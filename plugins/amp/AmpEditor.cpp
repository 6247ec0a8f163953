/*
 * Paints the amp's face and turns control changes, preset clicks and cabinet picks into parameter
 * writes on the plug-in. The plug-in holds the real values: after a write the editor reads them
 * back, through refreshFromPlugin for a full update or matchPreset when only the preset name may
 * change. A frame timer runs tick, which picks up values moved from outside and eases the clip
 * lamp. Painting goes by damaged area, so whoever changes something drawn here must update the
 * rectangle that holds it. After detachFromPlugin the plug-in pointer is null, and the entry
 * points that need it return early.
 */
#include "AmpEditor.h"

#include "AmpLook.h"
#include "AmpPlugin.h"
#include "ChoiceMenu.h"
#include "FramePacing.h"
#include "ParamBinding.h"
#include "PresetMatch.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace zdga {

namespace {

// Both corners of these rectangles are inclusive, so this one spans 12 to 35 and is 24 pixels wide
// and high. The three preset rectangles are hit areas for mousePressEvent; the three areas after
// them are the regions to repaint.
constexpr QRect kPresetPrev(QPoint(12, 10), QPoint(35, 33));
constexpr QRect kPresetNext(QPoint(38, 10), QPoint(61, 33));
constexpr QRect kPresetName(QPoint(66, 10), QPoint(285, 33));
constexpr QRect kHeaderArea(QPoint(0, 0), QPoint(299, 43));
constexpr QRect kBarArea(QPoint(0, 500), QPoint(1059, 547));
// One pixel larger each way than the 58 pixel lamp art plus its half pixel offset, so a repaint
// covers the lamp's soft edge rows too.
constexpr QRect kLampArea(QPoint(884, 323), QPoint(943, 382));
const char* const kLastFolderKey = "OndrelAmp/lastFolder";

// Scales to device pixels and then tags the pixmap with the ratio, so it still draws at its
// logical size: 1060 x 530 at ratio 1.5 becomes 1590 x 795 real pixels. Art that can't be read
// gives a null pixmap, which paintEvent skips.
QPixmap scaledArt(const char* path, QSize logical, double ratio)
{
    QImage image(QString::fromLatin1(path));
    if (image.isNull())
        return {};
    const QSize target(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

AmpEditor::AmpEditor(AmpPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setObjectName(QStringLiteral("AmpRoot"));
    setFixedSize(kWidth, kHeight);
    // With this attribute Qt does not clear the background first, so paintEvent has to cover every
    // damaged pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    for (size_t i = 0; i < knobs_.size(); ++i)
        knobs_[i] = new AmpKnob(kKnobPlaces[i], *this, this);
    cabBox_ = new CabBox(*this, this);
    cabBox_->setGeometry(86, 510, 206, 28);
    mic_ = new BarSlider(kMic, *this, this);
    mic_->setGeometry(360, 512, 190, 24);
    output_ = new BarSlider(kOutput, *this, this);
    output_->setGeometry(760, 512, 190, 24);
    // Needs every child control to exist, since it writes a value into each of them.
    refreshFromPlugin();
    timer_ = zdpui::startFrameTimer(this, [this] { tick(); });
}

// The plug-in is told only while still attached; after a detach the pointer is null and the
// plug-in may already be gone.
AmpEditor::~AmpEditor()
{
    if (plugin_ != nullptr)
        plugin_->editorDestroyed(this);
}

// Called when the plug-in lets go of the editor. The widget may live on, so the null pointer marks
// it as detached and the timer stops asking for values.
void AmpEditor::detachFromPlugin()
{
    plugin_ = nullptr;
    timer_->stop();
}

// Finds the preset row whose values all match the plug-in's, or leaves -1, which the header shows
// as "Custom". It reads plugin_ unchecked, so callers must have tested it.
void AmpEditor::matchPreset()
{
    const auto* table = paramTable();
    auto matchesRow = [&](int row) {
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
            if (!ondrel::zdp::presetValueMatches(table[id], plugin_->parameter(id),
                                                 presetTable()[size_t(row)].values[id]))
                return false;
        return true;
    };
    // The current row is tried first: if two rows held equal values, a search from the top would
    // jump to the earlier one and lose the user's choice.
    if (presetIndex_ >= 0 && presetIndex_ < kPresetCount && matchesRow(presetIndex_))
        return;
    presetIndex_ = -1;
    for (int row = 0; row < kPresetCount; ++row)
        if (matchesRow(row)) {
            presetIndex_ = row;
            return;
        }
}

void AmpEditor::refreshFromPlugin()
{
    if (plugin_ == nullptr)
        return;
    matchPreset();
    for (AmpKnob* knob : knobs_)
        knob->showValue(plugin_->parameter(knob->place().id));
    // The parameter is a float, so it is rounded to a choice. Choice 0 disables the Mic slider.
    const long cabinet = std::lround(plugin_->parameter(kCabinet));
    mic_->showEnabled(cabinet >= 1);
    mic_->showValue(plugin_->parameter(kMic));
    output_->showValue(plugin_->parameter(kOutput));
    if (cabinet < kUserCabinet) {
        cabBox_->showCabinet(look::cabLabel(int(std::clamp(cabinet, 0L, long(kUserCabinet - 1)))), false);
    } else {
        // The parameter can select the loaded cabinet while no file is held; a plain label then
        // stands in for the file name.
        const QString name = plugin_->dsp().hasUserCab()
                                 ? QFileInfo(QString::fromStdString(plugin_->cabPath())).completeBaseName()
                                 : QStringLiteral("Loaded cabinet");
        cabBox_->showCabinet(name, plugin_->cabMissing());
    }
    update();
}

// Writes the whole row into the plug-in and then refreshes the controls from it.
void AmpEditor::applyPreset(int index)
{
    if (index < 0 || index >= kPresetCount || plugin_ == nullptr)
        return;
    // Set before the refresh so that matchPreset tests this row first and keeps it if the
    // plug-in's values agree.
    presetIndex_ = index;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        plugin_->setParameterFromEditor(id, presetTable()[size_t(index)].values[id]);
    refreshFromPlugin();
    update();
}

void AmpEditor::controlChanged(uint32_t id, float value)
{
    if (plugin_ == nullptr)
        return;
    plugin_->setParameterFromEditor(id, value);
    // The cabinet also decides the Mic slider's state and the cabinet box's text, so it takes the
    // full refresh; other controls need only the small repaints below.
    if (id == kCabinet) {
        refreshFromPlugin();
        return;
    }
    matchPreset();
    update(kHeaderArea);
    update(tagRect(int(id)));
    // The output value is text painted by the editor beside the slider, not by the slider, so the
    // bar has to be redrawn.
    if (id == kOutput)
        update(kBarArea);
}

void AmpEditor::setHot(int id)
{
    if (id == hot_)
        return;
    // The old tag's place is taken before hot_ changes; without its repaint the old tag would stay
    // on the face.
    const QRect old = tagRect(hot_);
    hot_ = id;
    update(old);
    update(tagRect(hot_));
}

BarSlider* AmpEditor::sliderFor(uint32_t id) const
{
    return id == kMic ? mic_ : id == kOutput ? output_ : nullptr;
}

// Ids 0 to 7 index kKnobPlaces directly, so that table must stay in parameter id order. Row 1 has
// centre 356.97, 358.03 and cap radius 28.76, giving cx 356 and top 329, so its tag spans x 304 to
// 407 and y 295 to 318.
QRect AmpEditor::tagRect(int id) const
{
    if (id >= 0 && id < 8) {
        const KnobPlace& k = kKnobPlaces[id];
        const int cx = int(k.centreX), top = int(k.centreY - k.capRadius);
        return QRect(QPoint(cx - 52, top - 34), QPoint(cx + 51, top - 11));
    }
    // A negative id is raised to 0 only to keep the unsigned cast from wrapping; the id >= 0 test
    // then rejects it.
    if (const BarSlider* s = sliderFor(uint32_t(std::max(id, 0))); s != nullptr && id >= 0)
        return QRect(QPoint(s->x(), 470), QPoint(s->x() + s->width() - 1, 493));
    return {};
}

void AmpEditor::tick()
{
    if (plugin_ == nullptr || !isVisible())
        return;
    // Host automation: the knobs show what the plug-in holds.
    if (follow_.moved(kParamCount, [this](uint32_t id) { return plugin_->parameter(id); }))
        refreshFromPlugin();
    // Each tick closes 35 percent of the gap to the measured fraction: from 0 towards 1 it goes
    // 0.35, 0.5775, 0.725. Steps of 0.004 or less, meaning a gap below about 0.0114, cause no
    // repaint, so a steady lamp costs no drawing.
    const float before = clip_;
    clip_ += (plugin_->dsp().clipFraction() - clip_) * 0.35f;
    if (std::fabs(clip_ - before) > 0.004f)
        update(kLampArea);
}

// Rescales the art when the pixel ratio changes, as when the window moves to another screen. If
// the body failed to load, it is tried again at the next paint.
void AmpEditor::ensureArt()
{
    const double ratio = devicePixelRatioF();
    if (!body_.isNull() && ratio == artRatio_)
        return;
    body_ = scaledArt(":/amp/amp_body.png", QSize(kFaceWidth, kFaceHeight), ratio);
    lamp_ = scaledArt(":/amp/amp_lamp_lit.png", QSize(int(kLampSize), int(kLampSize)), ratio);
    artRatio_ = ratio;
}

void AmpEditor::paintEvent(QPaintEvent* e)
{
    zdpui::isolateFromHostStyle(this);
    ensureArt();
    const QRect damaged = e->rect();
    QPainter p(this);
    p.fillRect(damaged, Qt::black);
    if (!body_.isNull())
        p.drawPixmap(0, 0, body_);
    if (!lamp_.isNull()) {
        // The lamp keeps a faint 0.12 glow when idle and is fully lit from a clip level of 0.55,
        // as 1.6 x 0.55 + 0.12 = 1. The opacity must go back to 1 or all later drawing would fade
        // with it.
        p.setOpacity(std::clamp(1.6 * clip_ + 0.12, 0.0, 1.0));
        p.drawPixmap(QPointF(kLampX, kLampY), lamp_);
        p.setOpacity(1.0);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    if (damaged.intersects(kHeaderArea)) {
        p.setFont(look::uiFont(this, 15, 500));
        p.setPen(look::kText);
        const QString name = presetIndex_ >= 0 ? QString::fromLatin1(presetTable()[size_t(presetIndex_)].name)
                                               : QStringLiteral("Custom");
        p.drawText(QRect(QPoint(70, 10), QPoint(285, 33)), Qt::AlignLeft | Qt::AlignVCenter, name);
        p.setPen(QPen(look::kTextDim, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF left[3] = {{26.5, 17}, {21.5, 22}, {26.5, 27}};
        const QPointF right[3] = {{47.5, 17}, {52.5, 22}, {47.5, 27}};
        p.drawPolyline(left, 3);
        p.drawPolyline(right, 3);
    }

    // The bar starts at row 500 and covers the lower 30 rows of the 530 pixel face, so it has to
    // be painted after the body.
    if (damaged.intersects(kBarArea)) {
        p.fillRect(kBarArea, look::kBarBg);
        p.setPen(QPen(look::kBarLine, 1.0));
        p.drawLine(QPointF(0, 500.5), QPointF(1059, 500.5));
        p.setFont(look::uiFont(this, 13, 500));
        p.setPen(look::kTextDim);
        p.drawText(QRect(QPoint(16, 512), QPoint(81, 535)), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Cabinet"));
        p.drawText(QRect(QPoint(316, 512), QPoint(359, 535)), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Mic"));
        const int ox = output_->x(), right = output_->x() + output_->width() - 1;
        p.drawText(QRect(QPoint(ox - 64, 512), QPoint(ox - 5, 535)), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Output"));
        p.setPen(look::kText);
        p.drawText(QRect(QPoint(right + 10, 512), QPoint(right + 99, 535)), Qt::AlignLeft | Qt::AlignVCenter,
                   look::valueText(kOutput, output_->value()));
    }

    // The value tag comes last, over the face. It reads the control's own shown value, not the
    // plug-in, so it also works when detached.
    const QRect tagArea = tagRect(hot_);
    if (hot_ >= 0 && !tagArea.isEmpty() && damaged.intersects(tagArea)) {
        float value = 0.0f;
        if (hot_ < 8)
            value = knobs_[size_t(hot_)]->value();
        else if (const BarSlider* s = sliderFor(uint32_t(hot_)))
            value = s->value();
        const QFont f = look::uiFont(this, 13, 600);
        const QString text = look::valueText(uint32_t(hot_), value);
        // The pill grows with its text, 9 pixels of padding a side, and is centred on the tag
        // area. At 24 pixels of area height it is 20 high with fully round ends.
        const double pillW = QFontMetricsF(f).horizontalAdvance(text) + 18.0;
        const double mid = (tagArea.left() + tagArea.right()) / 2;
        const double pillH = tagArea.height() - 4.0;
        const QRectF pill(mid - pillW / 2.0, tagArea.top() + 2.0, pillW, pillH);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(12, 12, 14, 225));
        p.drawRoundedRect(pill, pillH / 2.0, pillH / 2.0);
        p.setFont(f);
        p.setPen(QColor(242, 240, 234));
        p.drawText(pill, Qt::AlignCenter, text);
    }
}

void AmpEditor::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        const QPoint at = e->position().toPoint();
        if (kPresetPrev.contains(at)) {
            // Steps wrap around: from row 0, (0 + 9 - 1) % 9 gives 8. From "Custom" the back arrow
            // starts at the last row and the forward arrow at the first.
            applyPreset(presetIndex_ < 0 ? kPresetCount - 1 : (presetIndex_ + kPresetCount - 1) % kPresetCount);
            return;
        }
        if (kPresetNext.contains(at)) {
            applyPreset(presetIndex_ < 0 ? 0 : (presetIndex_ + 1) % kPresetCount);
            return;
        }
        if (kPresetName.contains(at)) {
            openPresetMenu();
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

void AmpEditor::openPresetMenu()
{
    zdpui::GuardedMenu guarded(this);
    QMenu& menu = guarded.menu();
    for (int row = 0; row < kPresetCount; ++row) {
        QAction* action = menu.addAction(QString::fromLatin1(presetTable()[size_t(row)].name));
        action->setCheckable(true);
        action->setChecked(row == presetIndex_);
        action->setData(row);
    }
    // The menu opens under the name's lower left corner. The exec result is tested before anything
    // else, and applyPreset checks the plug-in again, since it may have detached while the menu
    // was up.
    if (guarded.exec(mapToGlobal(QPoint(66, 33))) && guarded.chosen() != nullptr)
        applyPreset(guarded.chosen()->data().toInt());
}

// Entries carry the cabinet value they select as their data; -1 marks the load command, which
// opens the file dialog.
void AmpEditor::openCabMenu(QPoint globalPos)
{
    if (plugin_ == nullptr)
        return;
    const long c = std::lround(plugin_->parameter(kCabinet));
    zdpui::GuardedMenu guarded(this);
    QMenu& menu = guarded.menu();
    for (int k = 0; k < kUserCabinet; ++k) {
        QAction* action = menu.addAction(look::cabLabel(k));
        action->setCheckable(true);
        action->setChecked(k == 0 ? c < 1 : c == k);
        action->setData(k);
    }
    menu.addSeparator();
    if (plugin_->dsp().hasUserCab()) {
        QAction* action = menu.addAction(QFileInfo(QString::fromStdString(plugin_->cabPath())).completeBaseName());
        action->setCheckable(true);
        action->setChecked(c > 5);
        action->setData(kUserCabinet);
    }
    menu.addAction(QStringLiteral("Load cabinet IR..."))->setData(-1);
    // The plug-in pointer is tested a second time because the menu runs its own event loop, in
    // which the editor can be detached.
    if (!guarded.exec(globalPos) || guarded.chosen() == nullptr || plugin_ == nullptr)
        return;
    const int data = guarded.chosen()->data().toInt();
    if (data < 0) {
        chooseCabFile();
        return;
    }
    plugin_->setParameterFromEditor(kCabinet, float(data));
    refreshFromPlugin();
    update();
}

// Walks the menu's cabinet entries: the built-in ones, then the loaded file
// when there is one. A step past either end reports nothing.
void AmpEditor::stepCabinet(int notches)
{
    if (plugin_ == nullptr)
        return;
    // The loaded cabinet is reachable only while a file is held. A step of several notches that
    // would overshoot is dropped whole, not cut to the end.
    const int last = plugin_->dsp().hasUserCab() ? kUserCabinet : kUserCabinet - 1;
    const long now = std::clamp(std::lround(plugin_->parameter(kCabinet)), 0L, long(kCabinetCount - 1));
    const long next = now + notches;
    if (next < 0 || next > last || next == now)
        return;
    controlChanged(kCabinet, float(next));
}

void AmpEditor::chooseCabFile()
{
    if (plugin_ == nullptr)
        return;
    // The dialog runs a nested event loop in which the host may close the
    // editor or destroy the plug-in: afterwards nothing is touched unless the
    // editor is alive and still attached.
    const QPointer<AmpEditor> alive(this);
    QSettings settings;
    // The dialog is a child of the editor and dies with it, so it too is held by a pointer that
    // turns null.
    const QPointer<QFileDialog> dialog =
        new QFileDialog(this, QStringLiteral("Load Cabinet Impulse Response"),
                        settings.value(QString::fromLatin1(kLastFolderKey)).toString(),
                        QStringLiteral("Audio files (*.wav *.aif *.aiff *.flac);;All files (*)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    const bool chosen = dialog->exec() == QDialog::Accepted;
    if (!alive || !dialog)
        return;
    const QStringList files = dialog->selectedFiles();
    // Deleted before the result is examined, so a cancelled dialog does not linger as a child of
    // the editor.
    delete dialog.data();
    if (plugin_ == nullptr || !chosen || files.isEmpty())
        return;
    settings.setValue(QString::fromLatin1(kLastFolderKey), QFileInfo(files.front()).absolutePath());
    std::string error;
    // The parameter moves to the loaded cabinet only after the load succeeds; the folder above is
    // remembered either way.
    if (plugin_->loadCabFile(files.front().toStdString(), &error)) {
        plugin_->setParameterFromEditor(kCabinet, float(kUserCabinet));
    } else {
        // The previous cabinet stays; the user learns why the file did not
        // load, without a wait.
        auto* box = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Load Cabinet Impulse Response"),
            QStringLiteral("Could not load %1: %2").arg(QFileInfo(files.front()).fileName(), QString::fromUtf8(error)),
            QMessageBox::Ok, this);
        // open() returns at once, so the box must outlive this call and deletes itself when
        // closed.
        connect(box, &QDialog::finished, box, &QObject::deleteLater);
        box->open();
    }
    refreshFromPlugin();
}

} // namespace zdga
