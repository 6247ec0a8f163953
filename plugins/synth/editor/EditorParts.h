// Small widgets the editor's shell and panels share: the rounded panel, the
// vertical title strip and the caption label.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

namespace ondsynth::parts {

class Panel : public QWidget {
public:
    explicit Panel(QWidget* parent);
    QColor fill;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A title read upwards, on the chassis colour.
class TitleRail : public QWidget {
public:
    TitleRail(const QString& title, QWidget* parent);
    QString title;

protected:
    void paintEvent(QPaintEvent* e) override;
};

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

} // namespace ondsynth::parts
