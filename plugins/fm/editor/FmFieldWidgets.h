// The two editors of patch bytes: the operator matrix (six operator rows,
// the columns of one facet) and the cell grid (the 19 global fields or the 21
// fields of one operator). Each keeps its own copy of the patch; a drag (170
// px for the whole range, 680 px with Shift) or a wheel notch changes the
// copy at once and reports the new value through onEdit; the editor writes
// the byte and pushes the patch back with setPatch. Labels, wells and
// operator boxes sit in a cached static layer; values are drawn live.
#pragma once

#include "FmEngine.h"
#include "FmFields.h"
#include "StaticLayer.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <utility>

namespace zdpui {
struct Material;
}

namespace ondrelfm {

class FmOperatorMatrix : public QWidget {
public:
    FmOperatorMatrix(const QColor& accent, QWidget* parent);

    std::function<void(int block, OpField field, int value)> onEdit;
    std::function<void(int op)> onSelect;

    void setPatch(const uint8_t* patch);
    void invalidate();
    void setFacet(Facet f);
    void setSelectedOp(int op);
    int columnCount() const;
    const FieldSpec* column(int i) const;
    QRectF rowRect(int row) const;
    QRectF cellRect(int row, int col) const;
    // (row, column); (-1, -1) off the rows, (row, -1) on a row but no cell.
    std::pair<int, int> hitAt(const QPointF& p) const;
    int rawAt(int row, int col) const;
    void applyDelta(int row, int col, double delta, bool fine);
    void rebuild(QPainter& p, const zdpui::Material& m);

    QSize sizeHint() const override { return {564, 191}; }
    QSize minimumSizeHint() const override { return {340, 191}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double columnWidth() const;
    void store(int row, const FieldSpec& spec, int value);

    QColor accent_;
    uint8_t patch_[kPatchSize] = {};
    Facet facet_ = Facet::Env;
    int selected_ = 0;
    std::pair<int, int> pressed_{-1, -1};
    std::pair<int, int> hovered_{-1, -1};
    double lastY_ = 0.0;
    double remainder_ = 0.0;
    zdpui::StaticLayer layer_;
};

class FmCellGrid : public QWidget {
public:
    FmCellGrid(const QColor& accent, QWidget* parent);

    std::function<void(int slot, int field, int value)> onEdit;

    void setPatch(const uint8_t* patch);
    void setColumns(int n);
    void invalidate();
    // -1: the global fields; 0..5: the fields of that operator block.
    void setSlot(int slot);
    int fieldCount() const { return slot_ < 0 ? kGlobalFieldCount : kOpFieldCount; }
    const FieldSpec* fieldAt(int i) const;
    int valueAt(int i) const;
    int rowsNeeded() const;
    int labelH() const;
    int rowH() const { return labelH() + 23; }
    QRectF cellAt(int i) const;
    int hitAt(const QPointF& p) const;
    void applyDelta(int i, double delta, bool fine);
    void rebuild(QPainter& p, const zdpui::Material& m);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int byteOf(const FieldSpec& spec) const;
    void store(int i, int value);

    QColor accent_;
    uint8_t patch_[kPatchSize] = {};
    int columns_ = 5;
    int slot_ = -1;
    int pressed_ = -1;
    int hovered_ = -1;
    double lastY_ = 0.0;
    double remainder_ = 0.0;
    zdpui::StaticLayer layer_;
};

} // namespace ondrelfm
