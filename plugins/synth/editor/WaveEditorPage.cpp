/*
 * Binds the child widgets to one wavetable and keeps what they show in step with it. A child's
 * callback edits the current frame or the key flags; then frameChanged, or tableChanged when the
 * table, its size or the selection changes, refreshes the views, and commit hands the table to the
 * owner. Strokes, bar drags and key moves refresh as they go but commit once, on release. The
 * canvas and timeline hold raw pointers into table and keys, so tableChanged has to follow
 * whenever either is replaced or resized.
 */
#include "WaveEditorPage.h"

#include "GuardedDialogs.h"
#include "SeaControls.h"
#include "SeaLook.h"
#include "WaveCanvases.h"
#include "WaveTools.h"

#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ysynth::seaui {

namespace {

// The spectrum has one bin per frame sample, so harmonic h has its mirror at kBins - h.
constexpr int kBins = wtedit::kFrameLength;
// Counted in UTF-16 units, as QString::left counts, not in characters or UTF-8 bytes.
constexpr int kNameUnits = 40;
// The index of the straight line tile in ShapeTiles; tile 0 draws freehand.
constexpr int kLineTool = 1;
const QColor kCardBorder{58, 58, 58};
const QColor kChipRim{47, 111, 147};

} // namespace

WaveEditorPage::WaveEditorPage(QWidget* parent) : QWidget(parent)
{
    // Tells Qt not to clear the background, so paintEvent has to cover the whole page.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    canvas = new WaveDrawCanvas(this);
    bars = new HarmonicBars(this);
    timeline = new KeyTimeline(this);
    tiles = new ShapeTiles(this);
    stepper = new FrameCountStepper(this);
    title = new WaveLink(QString(), this, 17, QFont::Medium);
    title->normalColour = sea::kInk;
    title->hoverColour = sea::kAccent;
    importLink = new WaveLink(QStringLiteral("Import"), this, 12, QFont::Normal);
    exportLink = new WaveLink(QStringLiteral("Export"), this, 12, QFont::Normal);
    closeLink = new WaveLink(QStringLiteral("Close"), this, 12, QFont::Normal);
    gridSelector = new SeaSegment(this);
    // The order must match kCells in setGrid, which receives the index of the chosen item.
    gridSelector->items = {QStringLiteral("No grid"), QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32"),
                           QStringLiteral("64")};
    gridSelector->current = 0;

    wireCanvas();
    wireBars();
    wireTimeline();
    // Tiles 2 to 10 arrive here. The drawing tools 0 and 1 have no callback on this page; onDrag
    // reads tiles->tool when it needs it.
    tiles->onAction = [this](int a) { applyAction(a); };
    stepper->onChange = [this](int n) { resizeTo(n); };
    gridSelector->onChange = [this](int i) { setGrid(i); };
    title->onClick = [this] { rename(); };
    importLink->onClick = [this] {
        if (onImport)
            onImport();
    };
    exportLink->onClick = [this] { exportFile(); };
    closeLink->onClick = [this] {
        if (onClose)
            onClose();
    };
    hide();
}

WaveEditorPage::~WaveEditorPage() = default;

void WaveEditorPage::wireCanvas()
{
    canvas->onPress = [this](double x, double y) {
        if (!table.valid())
            return;
        // Flagged before frameChanged, so that refill counts this frame as drawn and not as one to
        // be filled in.
        flagCurrent();
        strokeStart = strokeLast = QPointF(x, y);
        const float* f = table.frame(current);
        // Copied before the first point is drawn, so a line stroke can start again from the
        // untouched frame on each move.
        strokeBackup.assign(f, f + wtedit::kFrameLength);
        // A span from the point to itself, so a click without a drag already draws.
        wtedit::drawSpan(table.frame(current), x, y, x, y, gridCells);
        frameChanged();
    };
    canvas->onDrag = [this](double x, double y) {
        if (!table.valid())
            return;
        float* f = table.frame(current);
        // The line tool restores the frame and then draws one span from the press point, so
        // earlier positions of the line leave no trace. Freehand builds on what is there and joins
        // the last point to the new one, which closes the gaps of a fast move.
        if (tiles->tool == kLineTool && strokeBackup.size() == size_t(wtedit::kFrameLength)) {
            std::copy(strokeBackup.begin(), strokeBackup.end(), f);
            wtedit::drawSpan(f, strokeStart.x(), strokeStart.y(), x, y, gridCells);
        } else {
            wtedit::drawSpan(f, strokeLast.x(), strokeLast.y(), x, y, gridCells);
        }
        strokeLast = QPointF(x, y);
        frameChanged();
    };
    canvas->onRelease = [this] { commit(); };
}

void WaveEditorPage::wireBars()
{
    bars->onPress = [this] {
        if (!table.valid())
            return;
        flagCurrent();
        // Analysed once per press; the level changes that follow edit this spectrum in place.
        spectrum.analyse(table.frame(current));
    };
    bars->onLevel = [this](int h, double level) {
        if (!table.valid())
            return;
        // Bin 0 and bin kBins / 2 have no separate mirror, and for h = 0 the mirror index would
        // lie past the last bin.
        if (h >= 1 && h < kBins / 2) {
            const size_t k = size_t(h);
            const size_t mirror = size_t(kBins - h);
            const double m = std::hypot(spectrum.re[k], spectrum.im[k]);
            // The inverse of the scaling in showLevels: level 0.5 becomes a magnitude of kBins /
            // 4, which is shown as 2 * (kBins / 4) / kBins = 0.5 again.
            const double a = std::max(level, 0.0) * (kBins / 2);
            // Scaling both parts by one factor keeps the phase: 3 and 4 have magnitude 5, so a =
            // 10 makes them 6 and 8. A bin near zero has no usable phase, so a bar pulled down to
            // 0 and raised again comes back as a sine.
            if (m > 1e-9) {
                spectrum.re[k] *= a / m;
                spectrum.im[k] *= a / m;
            } else {
                // A sine in phase with the frame's start.
                spectrum.re[k] = 0.0;
                spectrum.im[k] = -a;
            }
            // The mirror has to be the complex conjugate, or the synthesised samples would not be
            // real.
            spectrum.re[mirror] = spectrum.re[k];
            spectrum.im[mirror] = -spectrum.im[k];
        }
        spectrum.synthesise(table.frame(current));
        // The same refresh as in frameChanged but without a new analysis, so the spectrum stays
        // the one this drag is editing.
        refill();
        canvas->update();
        showLevels();
        bars->update();
        timeline->update();
        update();
    };
    bars->onRelease = [this] { commit(); };
}

void WaveEditorPage::wireTimeline()
{
    timeline->onSelect = [this](int f) {
        if (!table.valid())
            return;
        // Selecting changes no samples, so there is no commit.
        setCurrent(f);
        tableChanged();
    };
    timeline->onAddKey = [this](int f) {
        if (!table.valid())
            return;
        // The samples stay as they are; the frame just stops being one that refill may overwrite.
        setCurrent(f);
        flagCurrent();
        tableChanged();
        commit();
    };
    timeline->onRemoveKey = [this](int f) {
        if (!table.valid() || !wtedit::removeKey(table, keys, f))
            return;
        tableChanged();
        commit();
    };
    // The result tells the timeline whether the key moved. A drag may pass several frames, so the
    // commit waits for onMoveDone.
    timeline->onMoveKey = [this](int from, int to) {
        if (!table.valid() || !wtedit::moveKey(table, keys, from, to))
            return false;
        setCurrent(to);
        tableChanged();
        return true;
    };
    timeline->onMoveDone = [this] { commit(); };
}

void WaveEditorPage::open(int newSlot, wtedit::Table newTable, int frame, const QPixmap& picture)
{
    slot = newSlot;
    backdrop = picture;
    table = std::move(newTable);
    // The caller passes no key flags, so they are worked out from the frames.
    keys = wtedit::inferKeys(table);
    current = std::clamp(frame, 0, std::max(table.frames - 1, 0));
    if (QWidget* owner = parentWidget())
        setGeometry(owner->rect());
    // A hidden widget gets its resize event when it is shown, so the children are placed here
    // first.
    layoutChildren();
    tableChanged();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void WaveEditorPage::reload(wtedit::Table newTable)
{
    table = std::move(newTable);
    keys = wtedit::inferKeys(table);
    // Keeps the selection where the new table allows it: frame 10 becomes 7 when 8 frames are
    // left. The inner max keeps the upper bound at 0 for an empty table.
    current = std::clamp(current, 0, std::max(table.frames - 1, 0));
    tableChanged();
}

// Moves the index alone; the caller must run tableChanged before the children show the new frame.
void WaveEditorPage::setCurrent(int frame)
{
    current = std::clamp(frame, 0, std::max(table.frames - 1, 0));
}

void WaveEditorPage::flagCurrent()
{
    if (current >= 0 && size_t(current) < keys.size())
        keys[size_t(current)] = 1;
}

// Passes the live table by reference, so an owner that needs it after the call has to copy it.
void WaveEditorPage::commit()
{
    if (table.valid() && onCommit)
        onCommit(table, current);
}

void WaveEditorPage::layoutChildren()
{
    const int w = width();
    const int h = height();
    title->move(116, 76);
    // The links are placed from right to left, each measured from the one before, so their order
    // here matters. At width 1000 a closeLink 40 wide sits at 902, and exportLink ends 22 pixels
    // before it.
    closeLink->move(w - 58 - closeLink->width(), 76);
    exportLink->move(closeLink->x() - 22 - exportLink->width(), 76);
    importLink->move(exportLink->x() - 22 - importLink->width(), 76);
    stepper->move(importLink->x() - 34 - stepper->width(), 76);
    // The three areas stack with gaps of 10: the canvas ends at h - 294, the bars run from h - 284
    // to h - 198 and the timeline starts at h - 188.
    canvas->setGeometry(58, 118, w - 116, h - 412);
    tiles->move(70, 130);
    // The tiles and the grid selector lie over the canvas, so they are raised above it.
    tiles->raise();
    gridSelector->setGeometry(w - 290, 134, 220, 21);
    gridSelector->raise();
    bars->setGeometry(58, h - 284, w - 116, 86);
    timeline->setGeometry(58, h - 188, w - 116, 150);
}

// Needs a valid table; both callers check that first.
void WaveEditorPage::analyseCurrent()
{
    spectrum.analyse(table.frame(current));
    showLevels();
}

void WaveEditorPage::showLevels()
{
    // A real sine splits its magnitude between a bin and its mirror, hence the factor 2: amplitude
    // 1 gives kBins / 2 in the bin and level 1.0 here. Entry 0 of levels is left alone.
    for (int i = 1; i <= HarmonicBars::kHarmonics; ++i)
        bars->levels[size_t(i)] = 2.0 * std::hypot(spectrum.re[size_t(i)], spectrum.im[size_t(i)]) / kBins;
}

// Morphs again between the nearest keys on either side of the current frame. With keys at 0, 5, 8
// and 12 and frame 8 current, the range is 5 to 12. Without a key on one side it reaches to that
// end of the table.
void WaveEditorPage::refill()
{
    if (keys.size() != size_t(table.frames))
        return;
    int prev = 0;
    for (int i = current - 1; i >= 0; --i)
        if (keys[size_t(i)]) {
            prev = i;
            break;
        }
    int next = table.frames - 1;
    for (int i = current + 1; i < table.frames; ++i)
        if (keys[size_t(i)]) {
            next = i;
            break;
        }
    wtedit::remorphRange(table, keys, prev, next);
}

void WaveEditorPage::frameChanged()
{
    if (!table.valid())
        return;
    // Comes first, so the views below draw the frames already morphed to the edit.
    refill();
    canvas->update();
    analyseCurrent();
    bars->update();
    timeline->update();
    update();
}

void WaveEditorPage::setGhosts()
{
    // Cleared even for an invalid table, so no pointer to old samples stays behind. Neighbours
    // past either end are left out: frame 0 shows 1 and 2.
    canvas->ghosts.clear();
    if (!table.valid())
        return;
    for (int f : {current - 2, current - 1, current + 1, current + 2})
        if (f >= 0 && f < table.frames)
            canvas->ghosts.push_back(table.frame(f));
}

void WaveEditorPage::tableChanged()
{
    const bool valid = table.valid();
    canvas->frame = valid ? table.frame(current) : nullptr;
    setGhosts();
    canvas->update();
    timeline->table = valid ? &table : nullptr;
    timeline->keys = valid ? &keys : nullptr;
    timeline->current = current;
    timeline->update();
    if (valid) {
        analyseCurrent();
        bars->update();
    }
    const int count = valid ? table.frames : 1;
    // Writing value directly does not call onChange, so this cannot lead back into resizeTo.
    if (stepper->value != count) {
        stepper->value = count;
        stepper->update();
    }
    title->setText(QString::fromStdString(table.name));
    // The status text starts at the title's right edge, so the page itself repaints when the title
    // changes width.
    update();
}

void WaveEditorPage::applyAction(int action)
{
    if (!table.valid() || action < 2 || action > 10)
        return;
    flagCurrent();
    float* f = table.frame(current);
    const int n = wtedit::kFrameLength;
    // Runs for the shapes 2 to 5 and ends at once for the operations. p is the phase, from 0 to
    // just under 1.
    for (int i = 0; action <= 5 && i < n; ++i) {
        const double p = double(i) / n;
        double v = 0.0;
        // The triangle starts at zero: p = 0.25 gives 1, 0.5 gives 0 and 0.75 gives -1. The saw
        // falls from 1 towards -1.
        if (action == 2)
            v = std::sin(2.0 * std::numbers::pi * p);
        else if (action == 3)
            v = p < 0.25 ? 4.0 * p : p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0;
        else if (action == 4)
            v = 1.0 - 2.0 * p;
        else
            v = p < 0.5 ? 1.0 : -1.0;
        f[i] = float(v);
    }
    if (action == 6) {
        wtedit::smooth(f);
    } else if (action == 7) {
        std::transform(f, f + n, f, [](float v) { return -v; });
    } else if (action == 8) {
        std::reverse(f, f + n);
    } else if (action == 9) {
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(f[i]));
        // A peak of 0.5 doubles every sample. A nearly silent frame is left alone, as dividing by
        // its peak would blow up residue or divide by zero.
        if (peak >= 1e-6f)
            std::transform(f, f + n, f, [peak](float v) { return v / peak; });
    } else if (action == 10) {
        std::fill(f, f + n, 0.0f);
    }
    frameChanged();
    commit();
}

void WaveEditorPage::resizeTo(int frames)
{
    if (!table.valid())
        return;
    // The relative place is taken before the resize changes table.frames. Frame 5 of 16 is 5 / 15,
    // so with 4 frames it becomes 3 * 5 / 15 = frame 1.
    const double r = table.frames > 1 ? double(current) / (table.frames - 1) : 0.0;
    wtedit::resizeKeyed(table, keys, frames);
    current = std::clamp(int(std::lround((table.frames - 1) * r)), 0, std::max(table.frames - 1, 0));
    tableChanged();
    commit();
}

void WaveEditorPage::setGrid(int index)
{
    static constexpr std::array<int, 5> kCells = {0, 8, 16, 32, 64};
    gridCells = kCells[size_t(std::clamp(index, 0, 4))];
    canvas->gridCells = gridCells;
    canvas->update();
}

void WaveEditorPage::rename()
{
    if (!table.valid())
        return;
    const QPointer<WaveEditorPage> self(this);
    bool accepted = false;
    // Trimming makes an answer of nothing but spaces empty, which is dropped below like a cancel.
    const QString answer = QInputDialog::getText(this, QStringLiteral("Rename wavetable"), QStringLiteral("Name"),
                                                 QLineEdit::Normal, QString::fromStdString(table.name), &accepted)
                               .trimmed();
    // The dialog's loop may have outlived the editor and this page with it.
    if (!self || !accepted || answer.isEmpty() || !table.valid())
        return;
    QString kept = answer.left(kNameUnits);
    // A cut between the halves of a pair would end the name in a lone surrogate.
    if (!kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1);
    // The limit counts UTF-16 units, so the UTF-8 name can be longer in bytes: 40 characters of
    // three bytes each make 120.
    const std::string name = kept.toUtf8().toStdString();
    if (name == table.name)
        return;
    table.name = name;
    tableChanged();
    commit();
}

void WaveEditorPage::exportFile()
{
    if (!table.valid())
        return;
    // The page can be destroyed while the chooser is open, so self is tested before a member is
    // used.
    const QPointer<WaveEditorPage> self(this);
    const QString path = zdpui::chooseSaveFile(this, QStringLiteral("Export wavetable"),
                                               QString::fromStdString(table.name) + QStringLiteral(".wav"),
                                               QStringLiteral("Wavetable (*.wav)"));
    if (!self || path.isEmpty())
        return;
    writeExport(path);
}

bool WaveEditorPage::writeExport(const QString& path)
{
    const std::vector<uint8_t> bytes = wtedit::toWavFile(table);
    // Written beside the target and renamed over it, so a failed write leaves
    // an existing file as it was.
    QSaveFile file(path);
    // Each step runs only if the one before succeeded. After a short write commit is not reached,
    // and the QSaveFile discards its temporary file when it goes out of scope.
    const bool written =
        !bytes.empty() && file.open(QIODevice::WriteOnly) &&
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size()) &&
        file.commit();
    if (!written)
        zdpui::showMessageBox(this, QMessageBox::Warning, QStringLiteral("Export wavetable"),
                              QStringLiteral("%1\n\nThe wavetable could not be written to this file.").arg(path));
    return written;
}

QRect WaveEditorPage::cardRect() const
{
    // Both corners are inclusive: at width 1000 the card covers x from 40 to 959, the same pixels
    // the border in paintEvent runs through.
    return QRect(QPoint(40, 56), QPoint(width() - 41, height() - 21));
}

QString WaveEditorPage::statusText() const
{
    // With 16 frames and 3 keys the text reads "3 drawn, 13 filled in between".
    const int drawn = int(std::count_if(keys.begin(), keys.end(), [](char k) { return k != 0; }));
    const int n = std::max(table.frames, 1);
    if (drawn < n)
        return QStringLiteral("%1 drawn, %2 filled in between").arg(drawn).arg(n - drawn);
    return QStringLiteral("every frame drawn");
}

void WaveEditorPage::mousePressEvent(QMouseEvent* e)
{
    // Accepted wherever it lands, so a press on the page does not go on to the editor below.
    e->accept();
    if (e->button() == Qt::LeftButton && !cardRect().contains(e->position().toPoint()) && onClose)
        onClose();
}

void WaveEditorPage::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
}

void WaveEditorPage::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
}

void WaveEditorPage::wheelEvent(QWheelEvent* e)
{
    // Keeps scrolling over the page from reaching the parent widget.
    e->accept();
}

void WaveEditorPage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        if (onClose)
            onClose();
        return;
    }
    if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && table.valid()) {
        // setCurrent clamps, so the arrows stop at the first and last frame and do not wrap.
        setCurrent(current + (e->key() == Qt::Key_Left ? -1 : 1));
        tableChanged();
        return;
    }
    QWidget::keyPressEvent(e);
}

void WaveEditorPage::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

void WaveEditorPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    if (backdrop.isNull())
        p.fillRect(rect(), sea::kChassis);
    else
        p.drawPixmap(rect(), backdrop);
    p.fillRect(rect(), QColor(0, 0, 0, 165));
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel offsets centre the one pixel border on whole pixels.
    paintPanel(p, QRectF(40.5, 56.5, w - 81, h - 77), wavedit::kPanelBg, 14, kCardBorder);

    const QRectF chip(58.5, 80.5, 46, 19);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kChipRim, 1));
    p.drawRoundedRect(chip, 4, 4);
    p.setFont(sea::font(10, QFont::DemiBold, 0));
    p.setPen(sea::kAccent);
    p.drawText(chip, Qt::AlignCenter, QStringLiteral("OSC %1").arg(slot + 1));

    p.setFont(sea::font(11, QFont::Normal, 0));
    p.setPen(sea::kSeam);
    // QRect::right is the last pixel inside, hence the + 1 before the gap of 14: a title at 116
    // and 100 wide puts the text at 230.
    p.drawText(QRectF(title->geometry().right() + 1 + 14, title->y(), 320, 26), Qt::AlignLeft | Qt::AlignVCenter,
               statusText());
}

} // namespace ysynth::seaui
