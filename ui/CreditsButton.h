// The small round "i" that opens an editor's credits card, for the editors
// whose header has no logo. Fixed 18 x 18, not scaled.
#pragma once

#include "CreditsOverlay.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace zdpui {

class CreditsButton : public QWidget {
public:
    CreditsButton(CreditsOverlay* overlay, const QColor& accent, QWidget* parent);

    QPointer<CreditsOverlay> overlay; // not owned; null once the overlay is gone
    QColor accent;
    bool hovered = false;

    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zdpui
