// The widgets that frame the keys editor: the top bar (program name, family
// or failure, previous and next buttons, credits link, display name), the
// family picture that cross-fades when the family changes, and the narrow
// list of page tabs. Painted; each reports clicks through its callbacks.
#pragma once

#include "Qm1Room.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace qm1::room {

class TopBar : public QWidget {
public:
    explicit TopBar(QWidget* parent);

    std::function<void()> onPrev, onNext, onCredits;
    QString title;
    QString subtitle;
    bool alert = false;
    int hover = -1;
    QRect prevRect, nextRect, creditsRect;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int areaAt(QPoint p) const;
};

class PhotoView : public QWidget {
public:
    explicit PhotoView(QWidget* parent);

    void setFace(Face face);
    void ensure();

    QVariantAnimation* fade = nullptr;
    QPixmap photo;
    QPixmap previousPhoto;
    int face = -1;
    int previousFace = -1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class PageTabs : public QWidget {
public:
    PageTabs(const QList<QString>& labels, QWidget* parent);

    int tabAt(int y) const;

    std::function<void(int)> onPage;
    QList<QString> labels;
    int current = 0;
    int hover = -1;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace qm1::room
