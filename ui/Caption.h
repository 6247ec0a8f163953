// A static text label of the panel editors in one of three styles: `Label`
// beside controls, `Small` for secondary notes, `Title` over a group.
//
//   auto* title = new Caption("Ceiling", Caption::Title, this);
//   title->setAlignment(Qt::AlignHCenter);      // always vertically centred
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

namespace zdpui {

class Caption : public QWidget {
public:
    enum Style : int32_t { Label = 0, Small = 1, Title = 2 };

    Caption(const QString& text, Style style, QWidget* parent);

    QString text;
    Style style;
    bool muted = false;
    Qt::Alignment alignment = Qt::AlignLeft; // horizontal part only

    void setMuted(bool on);
    void setAlignment(Qt::Alignment a);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont styleFont() const;
};

} // namespace zdpui
