/*
 * Turns mouse drags and wheel notches on drawn cells into new patch byte values, for a table of
 * the six operators and for a wrapped grid of fields. An event position goes through hitAt to a
 * cell, the cell's FieldSpec gives offset and range, and store writes the widget's own patch copy,
 * calls onEdit and asks for a repaint. A press sets pressed_, lastY_ and remainder_, which the
 * following moves rely on until the release ends the drag. Painting takes labels and wells from
 * layer_ and draws the values over them.
 */
#include "FmFieldWidgets.h"

#include "FmTopology.h"
#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondrelfm {

namespace {

// Pointer travel is divided by this, so a delta of 1.0 stands for the field's full range whatever
// its size.
constexpr double kDragSpan = 170.0; // px of travel for a whole range

// Moves each channel the given fraction of its way to 255 and keeps the alpha: (40, 195, 138) with
// 0.2 becomes (83, 207, 161).
QColor lightened(const QColor& c, double amount)
{
    QColor out = c;
    out.setRed(int(c.red() + (255 - c.red()) * amount));
    out.setGreen(int(c.green() + (255 - c.green()) * amount));
    out.setBlue(int(c.blue() + (255 - c.blue()) * amount));
    return out;
}

// Kinds whose value is a position along a scale; switches, curves and waves are named choices and
// show text without a bar.
bool hasBar(FieldKind kind)
{
    return kind == FieldKind::Number || kind == FieldKind::Signed || kind == FieldKind::Note ||
           kind == FieldKind::Algorithm;
}

// One value cell's text and bar; its well is in the static layer.
void paintCellValue(QPainter& p, const QRectF& cell, const FieldSpec& spec, int value, const QColor& accent,
                    const zdpui::Material& m, bool highlighted)
{
    const QColor ink = highlighted ? lightened(accent, 0.2) : accent;
    char text[32];
    formatField(spec, value, text, sizeof text);
    // The range test also keeps the division below from dividing by zero.
    if (hasBar(spec.kind) && spec.minValue < spec.maxValue) {
        const QRectF track(cell.x() + 3, cell.y() + cell.height() - 5.5, cell.width() - 6, 3);
        p.setPen(Qt::NoPen);
        p.fillRect(track, zdpui::withAlpha(m.mutedText, 40));
        // The bar fills from the left for signed fields too: detune byte 7 in 0..14 gives 0.5, a
        // half-full bar under the text +0.
        const double f =
            double(std::clamp(value, spec.minValue, spec.maxValue) - spec.minValue) / (spec.maxValue - spec.minValue);
        // The minimum shows an empty track, while a value just above it gets at least one pixel so
        // the two can be told apart.
        if (f > 0.0)
            p.fillRect(QRectF(track.x(), track.y(), std::max(f * track.width(), 1.0), 3),
                       highlighted ? lightened(ink, 0.15) : ink);
    }
    // The font is derived from the painter's current one, which this replaces, so callers set the
    // widget font again before each cell.
    p.setFont(zdpui::Type::at(p.font(), -0.5, 500, 100));
    p.setPen(highlighted ? m.brightText : m.text);
    // The text box sits 3 px higher than the cell to leave room for the bar, also where no bar is
    // drawn, so texts in a row line up.
    p.drawText(QRectF(cell.x(), cell.y() - 3, cell.width(), cell.height()), Qt::AlignCenter, QString::fromUtf8(text));
}

// One editing step on a value: the remainder carries what a step left over.
bool step(double& remainder, double delta, const FieldSpec& spec, bool fine, int current, int& out)
{
    // With range 0..99 a 10 px drag adds 10 / 170 * 99 = 5.82: five steps are taken and 0.82 waits
    // for the next move. With fine set the same drag adds 1.46.
    remainder += delta * (spec.maxValue - spec.minValue) / (fine ? 4.0 : 1.0);
    const int k = int(std::trunc(remainder));
    if (k == 0)
        return false;
    remainder -= k;
    // Steps beyond a limit are dropped instead of saved up, so reversing the drag at the end of
    // the range takes effect without first undoing the overshoot. The result is false when the
    // clamp leaves the value as it was, and then no edit is reported.
    out = std::clamp(current + k, spec.minValue, spec.maxValue);
    return out != current;
}

// Colours and fonts are baked into the static layers, so these events must make them redraw.
bool isLayerEvent(const QEvent* e)
{
    return e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange ||
           e->type() == QEvent::FontChange;
}

QPen outlinePen(const QColor& c, double width)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

} // namespace

// ---- operator matrix ----

FmOperatorMatrix::FmOperatorMatrix(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent)
{
    // Without tracking, moves would arrive only while a button is held and hovering could not
    // highlight a cell.
    setMouseTracking(true);
    setCursor(Qt::SizeVerCursor);
}

// Copies kPatchSize bytes, so the source must hold at least that many; null keeps the current
// display.
void FmOperatorMatrix::setPatch(const uint8_t* patch)
{
    if (!patch)
        return;
    // The algorithm decides which operator boxes look raised in the layer, while the other bytes
    // are drawn live. The test must come before the copy overwrites the old byte.
    if (patch[kAlgorithmByte] != patch_[kAlgorithmByte])
        layer_.drop();
    std::memcpy(patch_, patch, kPatchSize);
    update();
}

void FmOperatorMatrix::invalidate()
{
    layer_.drop();
    update();
}

void FmOperatorMatrix::setFacet(Facet f)
{
    // Facet::Operator marks the global fields; no operator field has it, so accepting it would
    // leave the matrix without columns.
    if (f == Facet::Operator || f == facet_)
        return;
    facet_ = f;
    // The pressed column counts within the old facet, so a drag that went on would edit a
    // different field.
    pressed_ = {-1, -1};
    layer_.drop();
    update();
    updateGeometry();
}

// Operators count from 1 here and 0 means no selection, which is also where out-of-range numbers
// end up. onSelect is not called, so the owner can set the selection without being notified back.
void FmOperatorMatrix::setSelectedOp(int op)
{
    if (op < 1 || op > 6)
        op = 0;
    if (op == selected_)
        return;
    selected_ = op;
    layer_.drop();
    update();
}

int FmOperatorMatrix::columnCount() const
{
    int n = 0;
    for (int i = 0; i < kOpFieldCount; ++i)
        if (opFields()[i].facet == facet_)
            ++n;
    return std::min(n, 8);
}

// Finds the i-th field of the current facet by counting i down on matching entries only. For Freq
// and i = 2, Mode and Coarse are passed and Fine is returned.
const FieldSpec* FmOperatorMatrix::column(int i) const
{
    if (i < 0 || i >= columnCount())
        return nullptr;
    for (int r = 0; r < kOpFieldCount; ++r)
        if (opFields()[r].facet == facet_ && i-- == 0)
            return &opFields()[r];
    return nullptr;
}

// Takes off 8 px margins on both sides and 52 px for the operator box: at width 564 the eight Env
// columns get (548 - 52) / 8 = 62 px each.
double FmOperatorMatrix::columnWidth() const
{
    return (std::max(width() - 16, 0) - 52) / double(std::max(columnCount(), 1));
}

QRectF FmOperatorMatrix::rowRect(int row) const
{
    return QRectF(8, 23 + 27 * row, std::max(width() - 16, 0), 27);
}

QRectF FmOperatorMatrix::cellRect(int row, int col) const
{
    if (col < 0 || col >= columnCount())
        return QRectF();
    const double cw = columnWidth();
    return QRectF(61.5 + col * cw, 25 + 27 * row, std::max(cw - 3, 2.0), 23);
}

// Hit strips reach 1.5 px past the well on both sides, so neighbouring columns meet without a gap.
// The 2 px above and below a well belong to the row but to no cell.
std::pair<int, int> FmOperatorMatrix::hitAt(const QPointF& p) const
{
    for (int r = 0; r < 6; ++r) {
        if (!rowRect(r).contains(p))
            continue;
        const double cw = columnWidth();
        for (int c = 0; c < columnCount(); ++c)
            if (QRectF(60 + c * cw, 25 + 27 * r, std::max(cw - 3, 2.0) + 3, 23).contains(p))
                return {r, c};
        return {r, -1};
    }
    return {-1, -1};
}

int FmOperatorMatrix::rawAt(int row, int col) const
{
    const FieldSpec* spec = column(col);
    if (row < 0 || row > 5 || !spec)
        return 0;
    // Rows run from OP1 down, but the patch stores OP6 first, so row 0 is block 5: its Coarse byte
    // is 21 * 5 + 18 = 123.
    return patch_[21 * (5 - row) + spec->field];
}

// The copy is written before the callback runs, so rawAt already returns the new value inside
// onEdit. The callback gets the block number, not the row.
void FmOperatorMatrix::store(int row, const FieldSpec& spec, int value)
{
    patch_[21 * (5 - row) + spec.field] = uint8_t(std::clamp(value, 0, 99));
    if (onEdit)
        onEdit(5 - row, OpField(spec.field), value);
    update();
}

void FmOperatorMatrix::applyDelta(int row, int col, double delta, bool fine)
{
    const FieldSpec* spec = column(col);
    if (!spec || row < 0 || row > 5)
        return;
    int v = 0;
    if (step(remainder_, delta, *spec, fine, rawAt(row, col), v))
        store(row, *spec, v);
}

void FmOperatorMatrix::rebuild(QPainter& p, const zdpui::Material& m)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The copied byte may hold any value, so it is held to 31, the top of the Algorithm field's
    // range.
    const Topology t = topologyOf(std::min<int>(patch_[kAlgorithmByte], 31));
    p.setFont(zdpui::Type::at(font(), -2, 500, 100));
    p.setPen(zdpui::withAlpha(m.mutedText, 210));
    const double cw = columnWidth();
    for (int c = 0; c < columnCount(); ++c)
        p.drawText(QRectF(61.5 + c * cw, 6, std::max(cw - 3, 2.0), 17), Qt::AlignCenter,
                   QString::fromUtf8(column(c)->shortName));
    const QFont boxFont = zdpui::Type::at(font(), -1.5, 600, 100);
    for (int r = 0; r < 6; ++r) {
        const QRectF box(10, 26 + 27 * r, 44, 21);
        // The carrier flags are indexed by block like the patch, hence the reversed row.
        const bool carrier = t.carrier[5 - r] != 0;
        if (carrier)
            zdpui::paintRaised(&p, box, zdpui::lighten(m.raised, 0.05), 4, false, false);
        else
            zdpui::paintRecessed(&p, box, m.shade, 4, false);
        if (r + 1 == selected_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(outlinePen(accent_, 1.4));
            p.drawRoundedRect(QRectF(9, 25 + 27 * r, 46, 23), 5, 5);
        }
        p.setFont(boxFont);
        p.setPen(carrier ? m.brightText : m.mutedText);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("OP%1").arg(r + 1));
        for (int c = 0; c < columnCount(); ++c)
            zdpui::paintRecessed(&p, cellRect(r, c), m.shade, 3, false);
    }
}

void FmOperatorMatrix::paintEvent(QPaintEvent*)
{
    const zdpui::Material m = zdpui::materialFrom(palette(), accent_);
    // The three parts occupy separate bits, so different states give different keys: Env (1), OP3
    // (768) and algorithm byte 4 (262144) make 262913.
    const uint64_t key = uint64_t(facet_) ^ (uint64_t(selected_) * 256) ^ (uint64_t(patch_[kAlgorithmByte]) << 16);
    QPainter p(this);
    layer_.paint(p, this, m.key, key, [&](QPainter& lp) { rebuild(lp, m); });
    p.setRenderHint(QPainter::Antialiasing);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < columnCount(); ++c) {
            const std::pair<int, int> cell{r, c};
            p.setFont(font());
            paintCellValue(p, cellRect(r, c), *column(c), rawAt(r, c), accent_, m,
                           cell == pressed_ || cell == hovered_);
        }
}

void FmOperatorMatrix::changeEvent(QEvent* event)
{
    if (isLayerEvent(event))
        invalidate();
    QWidget::changeEvent(event);
}

void FmOperatorMatrix::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const auto hit = hitAt(event->position());
    if (hit.first < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press anywhere on a row selects its operator, and onSelect fires only when that changes
    // the selection.
    if (hit.first + 1 != selected_) {
        setSelectedOp(hit.first + 1);
        if (onSelect)
            onSelect(hit.first + 1);
    }
    // Only a press on a cell starts a drag. Clearing the remainder keeps a leftover fraction from
    // leaking into the new cell.
    if (hit.second >= 0) {
        pressed_ = hit;
        lastY_ = event->position().y();
        remainder_ = 0.0;
    }
    update();
    event->accept();
}

void FmOperatorMatrix::mouseMoveEvent(QMouseEvent* event)
{
    // The drag stays with the pressed cell wherever the pointer goes. Screen y grows downwards, so
    // old minus new makes an upward move raise the value.
    if (pressed_.first >= 0) {
        const double y = event->position().y();
        const double delta = (lastY_ - y) / kDragSpan;
        lastY_ = y;
        applyDelta(pressed_.first, pressed_.second, delta, event->modifiers() & Qt::ShiftModifier);
        return;
    }
    const auto hit = hitAt(event->position());
    // A row hit without a cell counts as no hover, so hovered_ holds either a full cell or (-1,
    // -1).
    const std::pair<int, int> hover = hit.second >= 0 ? hit : std::pair<int, int>{-1, -1};
    if (hover != hovered_) {
        hovered_ = hover;
        update();
    }
}

void FmOperatorMatrix::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves a drag with the left one running.
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = {-1, -1};
    remainder_ = 0.0;
    update();
}

void FmOperatorMatrix::wheelEvent(QWheelEvent* event)
{
    const auto hit = hitAt(event->position());
    // column returns null for -1, which covers both a miss and a hit on the operator box.
    const FieldSpec* spec = column(hit.second);
    if (hit.first < 0 || !spec) {
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    // One notch is 120 units and moves the value by one, whatever the field's range.
    const int steps = int(std::lround(event->angleDelta().y() / 120.0));
    if (steps == 0)
        return;
    const int current = rawAt(hit.first, hit.second);
    const int v = std::clamp(current + steps, spec->minValue, spec->maxValue);
    if (v != current)
        store(hit.first, *spec, v);
}

void FmOperatorMatrix::leaveEvent(QEvent* event)
{
    if (hovered_.first >= 0) {
        hovered_ = {-1, -1};
        update();
    }
    QWidget::leaveEvent(event);
}

// ---- cell grid ----

FmCellGrid::FmCellGrid(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent)
{
    setMouseTracking(true);
    setCursor(Qt::SizeVerCursor);
}

// The layer can stay, since labels and wells here do not depend on any patch byte.
void FmCellGrid::setPatch(const uint8_t* patch)
{
    if (!patch)
        return;
    std::memcpy(patch_, patch, kPatchSize);
    update();
}

void FmCellGrid::setColumns(int n)
{
    // The column count is a divisor in rowsNeeded and cellAt, so it must not fall below 1.
    n = std::max(n, 1);
    if (n == columns_)
        return;
    columns_ = n;
    layer_.drop();
    update();
    updateGeometry();
}

void FmCellGrid::invalidate()
{
    layer_.drop();
    update();
}

// The slot is a block number, so 5 is OP1. Cell indices mean other fields after the switch, so
// press, hover and remainder are reset. The height can change too: in five columns 19 global
// fields need 4 rows and 21 operator fields need 5.
void FmCellGrid::setSlot(int slot)
{
    if (slot < 0 || slot > 5)
        slot = -1;
    if (slot == slot_)
        return;
    slot_ = slot;
    pressed_ = hovered_ = -1;
    remainder_ = 0.0;
    layer_.drop();
    update();
    updateGeometry();
}

const FieldSpec* FmCellGrid::fieldAt(int i) const
{
    if (i < 0 || i >= fieldCount())
        return nullptr;
    return slot_ < 0 ? &globalFields()[i] : &opFields()[i];
}

// Global specs hold absolute offsets, operator specs offsets within a block: Coarse in slot 2 is
// byte 21 * 2 + 18 = 60.
int FmCellGrid::byteOf(const FieldSpec& spec) const
{
    return slot_ < 0 ? spec.field : 21 * slot_ + spec.field;
}

int FmCellGrid::valueAt(int i) const
{
    const FieldSpec* spec = fieldAt(i);
    return spec ? patch_[byteOf(*spec)] : 0;
}

int FmCellGrid::rowsNeeded() const
{
    return (fieldCount() + columns_ - 1) / columns_;
}

int FmCellGrid::labelH() const
{
    return int(std::ceil(QFontMetricsF(zdpui::Type::at(font(), -2, 500, 100)).height()));
}

// Cells fill row by row, each with its label above. With width 386, five columns and labels 12 px
// high, cell 6 is in column 1 of row 1, at x = 9.5 + 74 = 83.5 and y = 12 + 35 + 6 = 53.
QRectF FmCellGrid::cellAt(int i) const
{
    if (i < 0 || i >= fieldCount())
        return QRectF();
    const double cw = (std::max(width(), 17) - 16) / double(columns_);
    const int l = labelH();
    return QRectF(9.5 + (i % columns_) * cw, l + (i / columns_) * (l + 23) + 6, std::max(cw - 3, 2.0), 20);
}

// The label above a well counts as part of its cell, so it can be dragged as well.
int FmCellGrid::hitAt(const QPointF& p) const
{
    const int l = labelH();
    for (int i = 0; i < fieldCount(); ++i) {
        const QRectF r = cellAt(i);
        if (QRectF(r.x() - 1.5, r.y() - l, r.width() + 3, 20 + l).contains(p))
            return i;
    }
    return -1;
}

// The index must be valid, as fieldAt's result is used without a check; applyDelta and wheelEvent
// make sure of that and pass values already clamped to the field's range.
void FmCellGrid::store(int i, int value)
{
    const FieldSpec& spec = *fieldAt(i);
    patch_[byteOf(spec)] = uint8_t(slot_ < 0 ? value : std::clamp(value, 0, 99));
    if (onEdit)
        onEdit(slot_, spec.field, value);
    update();
}

void FmCellGrid::applyDelta(int i, double delta, bool fine)
{
    const FieldSpec* spec = fieldAt(i);
    if (!spec)
        return;
    int v = 0;
    if (step(remainder_, delta, *spec, fine, valueAt(i), v))
        store(i, v);
}

void FmCellGrid::rebuild(QPainter& p, const zdpui::Material& m)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(zdpui::Type::at(font(), -2, 500, 100));
    const int l = labelH();
    for (int i = 0; i < fieldCount(); ++i) {
        const QRectF r = cellAt(i);
        p.setPen(zdpui::withAlpha(m.mutedText, 205));
        p.drawText(QRectF(r.x(), r.y() - l, r.width(), l), Qt::AlignHCenter | Qt::AlignBottom,
                   QString::fromUtf8(fieldAt(i)->shortName));
        zdpui::paintRecessed(&p, r, m.shade, 3, false);
    }
}

QSize FmCellGrid::sizeHint() const
{
    return {74 * columns_ + 16, rowsNeeded() * rowH() + 12};
}

// Only the width may shrink; the height still has to fit all rows at the current label font.
QSize FmCellGrid::minimumSizeHint() const
{
    return {46 * columns_ + 16, rowsNeeded() * rowH() + 12};
}

void FmCellGrid::paintEvent(QPaintEvent*)
{
    const zdpui::Material m = zdpui::materialFrom(palette(), accent_);
    QPainter p(this);
    // The offset keeps the slot part positive and clear of small column counts: slot -1 gives 256,
    // slot 0 gives 512.
    layer_.paint(p, this, m.key, uint64_t(columns_) ^ uint64_t(slot_ * 256 + 512),
                 [&](QPainter& lp) { rebuild(lp, m); });
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < fieldCount(); ++i) {
        p.setFont(font());
        paintCellValue(p, cellAt(i), *fieldAt(i), valueAt(i), accent_, m, i == pressed_ || i == hovered_);
    }
}

void FmCellGrid::changeEvent(QEvent* event)
{
    if (isLayerEvent(event))
        invalidate();
    QWidget::changeEvent(event);
}

void FmCellGrid::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are treated like a miss and go to the base class.
    const int hit = event->button() == Qt::LeftButton ? hitAt(event->position()) : -1;
    if (hit < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = hit;
    lastY_ = event->position().y();
    remainder_ = 0.0;
    update();
    event->accept();
}

void FmCellGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_ >= 0) {
        const double y = event->position().y();
        const double delta = (lastY_ - y) / kDragSpan;
        lastY_ = y;
        applyDelta(pressed_, delta, event->modifiers() & Qt::ShiftModifier);
        return;
    }
    const int hover = hitAt(event->position());
    if (hover != hovered_) {
        hovered_ = hover;
        update();
    }
}

void FmCellGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = -1;
    remainder_ = 0.0;
    update();
}

void FmCellGrid::wheelEvent(QWheelEvent* event)
{
    const int hit = hitAt(event->position());
    if (hit < 0) {
        QWidget::wheelEvent(event);
        return;
    }
    // Accepted even when the value cannot move further, so a parent does not scroll while the
    // pointer is over a cell.
    event->accept();
    const int steps = int(std::lround(event->angleDelta().y() / 120.0));
    if (steps == 0)
        return;
    const FieldSpec& spec = *fieldAt(hit);
    const int current = valueAt(hit);
    const int v = std::clamp(current + steps, spec.minValue, spec.maxValue);
    if (v != current)
        store(hit, v);
}

void FmCellGrid::leaveEvent(QEvent* event)
{
    if (hovered_ >= 0) {
        hovered_ = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

} // namespace ondrelfm
