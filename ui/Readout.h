// A recessed well showing one line of live text (a time, a level), with an
// optional caption above it. Unscaled sizes; editors usually fix the height.
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace zdpui {

class Readout : public QWidget {
public:
    Readout(const QColor& accent, QWidget* parent);

    QColor accent;
    QString text;
    QString caption;
    bool accentText = false; // text in the accent (made legible on the well) instead of brightText
    StaticLayer layer;       // caption and well

    void setText(const QString& t)
    {
        if (t == text)
            return;
        text = t;
        update();
    }
    void setCaption(const QString& c)
    {
        caption = c;
        layer.drop();
        update();
    }
    void setAccentText(bool on)
    {
        accentText = on;
        update();
    }

    // Height of the caption band: 0 without a caption, else the caption's line
    // height, at most half the widget (1 px on a widget lower than 4 px).
    int captionBandH() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace zdpui
