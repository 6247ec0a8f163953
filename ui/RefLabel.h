// A one-line caption of the flat-card editors ("Detector input"): 14 px
// regular text in the Material's text colour, left-aligned and vertically
// centred, sized to its text.
#pragma once

#include <QString>
#include <QWidget>

namespace zdpui {

class RefLabel : public QWidget {
public:
    RefLabel(const QString& text, QWidget* parent);

    QString text;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
};

} // namespace zdpui
