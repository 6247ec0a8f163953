// The popup in which the user picks a program of the open bank: a search
// field over a scrolling list of "bank:preset  name" rows. It reports a pick
// (the program's index in the plug-in's list) and a dismissal; it never
// talks to the plug-in itself. UI thread only.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace soundfont {

class ProgramList : public QWidget {
public:
    struct Row {
        QString number; // "bbb:ppp"
        QString name;
        int32_t program = 0;
    };

    explicit ProgramList(QWidget* parent);

    // Replaces the content, clears the search and highlights `current`.
    void setRows(std::vector<Row> all, int current);
    void refilter();

    std::function<void(int program)> onPick;
    std::function<void()> onDismiss;
    QLineEdit* search;
    std::vector<Row> rows;
    std::vector<Row> shown;
    int32_t current = -1;
    int32_t selected = -1; // index into shown
    int32_t scroll = 0;    // pixels the rows are scrolled up

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int rowAt(double y) const;
    void clampScroll();
    void scrollIntoView(int index);
    void placeSearch();
};

} // namespace soundfont
