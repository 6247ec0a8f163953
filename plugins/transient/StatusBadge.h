// A small rounded tag in the editor's header that marks the plug-in's state
// of development ("In Development"), its caption drawn legibly on a fill
// tinted with the accent. Its tooltip says what is settled and what is not.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace zdtr {

class StatusBadge : public QWidget {
public:
    StatusBadge(const QString& caption, const QColor& accent, QWidget* parent);

    QString caption;
    QColor accent;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace zdtr
