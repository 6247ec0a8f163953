// The credits card: a child that covers the whole editor, dims it and draws
// the card in the middle. A click on a linked name opens its address in the
// browser; any other click, or Escape, closes the card.
//
//   auto* overlay = attachCredits(this, creditsForUid("ondrel.pump", "Ondrel Pump"), kAccent, logo);
//
// The card's layout is computed lazily after size, palette or font changes.
#pragma once

#include "Credits.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace zdpui {

class Logo;

class CreditsOverlay : public QWidget {
public:
    CreditsOverlay(QWidget* parent, const Credits& credits, const QColor& accent);

    Credits credits;
    QColor accent;
    QList<QRectF> rowRects; // name rectangle of each row
    bool dirty = true;
    int hoverRow = -1;

    // Covers the parent, shows the card above its siblings and takes the keyboard.
    void open();

    QRectF cardRect() const;
    void rebuildRows(const QRectF& card);
    // The linked row whose name is under pos, else -1; rows without a link are never hit.
    int rowAt(const QPointF& pos);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// Creates the editor's overlay (a child the editor owns) and, when a logo is
// given, makes the logo open it. Editors without a logo hand the overlay to a
// CreditsButton. Null editor: nothing is created and the answer is null.
CreditsOverlay* attachCredits(QWidget* editor, const Credits& credits, const QColor& accent, Logo* logo);

} // namespace zdpui
