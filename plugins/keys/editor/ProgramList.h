// The editor's left column: the 44 factory programs in five collapsible
// family sections, a search field, a mark on each program whose file is not
// installed and a footer while any is missing. Painted; reports a click on a
// program through onSelect and never loads anything itself.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace qm1::room {

class ProgramList : public QWidget {
public:
    struct Row {
        bool header = false;
        int section = 0;
        int program = -1;
        QString text;
        int count = 0;
        bool missing = false;
    };

    static constexpr int kTop = 52;
    static constexpr int kHeaderHeight = 28;
    static constexpr int kProgramHeight = 22;

    explicit ProgramList(QWidget* parent);

    void setBank(const std::vector<bool>& missing);
    void setCurrent(int row);
    bool searching() const;
    void rebuild();
    void paintRow(QPainter& painter, const Row& row, const QRect& rect, bool hovered) const;

    std::function<void(int)> onSelect;
    QLineEdit* search = nullptr;
    std::vector<Row> rows;
    std::vector<bool> missingMask;
    bool expanded[5] = {false, false, false, false, false};
    int current = -1;
    int hover = -1;
    int scroll = 0;
    int missingCount = 0;

    // The viewport's bottom edge (exclusive).
    int viewportBottom() const;
    int rowAt(QPoint position) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void clampScroll();
    int contentHeight() const;
};

} // namespace qm1::room
