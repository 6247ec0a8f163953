// A raised, titled panel that owns the box layout of its controls, with an
// optional coloured tag before the title and optional seams between controls.
//
//   auto* panel = new SectionPanel("Dynamics", this, Qt::Horizontal);
//   panel->inner->addWidget(knobA);
//   panel->addSeam();
//   panel->inner->addWidget(knobB);   // a seam is drawn between A and B
#pragma once

#include "StaticLayer.h"

#include <QBoxLayout>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

namespace zdpui {

class SectionPanel : public QWidget {
public:
    SectionPanel(const QString& title, QWidget* parent, Qt::Orientation orientation);

    QString title;
    QColor tag;         // invalid: no tag
    QVBoxLayout* outer; // the panel's own layout, margins leave room for the title
    QBoxLayout* inner;  // editors add their controls here
    QList<int> seams;   // item indexes of inner that get a seam before them
    StaticLayer layer;  // surface, tag and title

    // A seam before the next item added to inner.
    void addSeam();
    void setTag(const QColor& c)
    {
        tag = c;
        layer.drop();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Top margin under a title as tall as the font's line.
    void fitTitle();
};

} // namespace zdpui
