/*
 * Paints three widgets by hand and turns mouse events on them into callbacks. The owner sets plain
 * fields such as the title or the current tab, and painting reads them afresh. In the top bar,
 * painting also lays out the clickable rectangles, so hit tests follow the last painted layout.
 * The picture view does its loading and scaling while painting, and a change of face only swaps
 * pixmaps and starts the fade. The tab list keeps no rectangles: painting and hit testing repeat
 * the same row arithmetic.
 */
#include "Qm1Frame.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace qm1::room {

namespace {

QFont frameFont(const QWidget* w, int pixels, int weight)
{
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The arrow's heights are fixed, not taken from `r`: 19 to 27 centres on 23, the middle of the
// 46-pixel bar and of a 22-pixel button placed at y 12.
void paintStepButton(QPainter& p, const QRect& r, bool hovered, bool pointsLeft)
{
    p.setPen(Qt::NoPen);
    p.setBrush(hovered ? QColor(0x2a, 0x26, 0x22) : QColor(0x1f, 0x1c, 0x19));
    p.drawRoundedRect(r, 4, 4);
    const double cx = r.x() + r.width() / 2.0;
    QPainterPath tri;
    if (pointsLeft) {
        tri.moveTo(cx + 2.5, 19);
        tri.lineTo(cx - 3, 23);
        tri.lineTo(cx + 2.5, 27);
    } else {
        tri.moveTo(cx - 2.5, 19);
        tri.lineTo(cx + 3, 23);
        tri.lineTo(cx - 2.5, 27);
    }
    tri.closeSubpath();
    p.fillPath(tri, hovered ? kInk : kMuted);
}

} // namespace

const char* facePhoto(Face face)
{
    // Indexed by the value of Face, so the order must match the enum. The words also name the
    // picture resources that PhotoView loads.
    static const char* const words[] = {"grand", "upright", "electric", "organ", "keys"};
    const int i = int(face);
    return i >= 0 && i < 5 ? words[i] : "grand";
}

TopBar::TopBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(46);
    setMouseTracking(true);
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    p.fillRect(rect(), kBg);
    const QFont titleFont = frameFont(this, 16, 600);
    const int t = QFontMetrics(titleFont).horizontalAdvance(title);
    p.setFont(titleFont);
    p.setPen(kInk);
    p.drawText(QRect(16, 0, t + 2, h), Qt::AlignLeft | Qt::AlignVCenter, title);
    const QFont nameFont = frameFont(this, 13, 600);
    const QString name = QStringLiteral("Clavora");
    const int n = QFontMetrics(nameFont).horizontalAdvance(name);
    const QFont linkFont = frameFont(this, 11, 400);
    const QString credits = QStringLiteral("Credits");
    const int c = QFontMetrics(linkFont).horizontalAdvance(credits);
    creditsRect = QRect(w - n - c - 32, 0, c, h);
    // A long failure is cut short before the step buttons would reach the
    // credits link; the editor puts it whole in the tool tip.
    const QFont subFont = frameFont(this, 12, 400);
    const QFontMetrics subMetrics(subFont);
    // 58 is the distance from the end of the subtitle to the right edge of the next button (36 +
    // 22), and t + 28 is where the subtitle starts. With the credits link at 800 and t = 100, 596
    // pixels remain; a subtitle that fills them puts b at 724 and the button's edge at 782, short
    // of the link.
    const QString shown =
        subMetrics.elidedText(subtitle, Qt::ElideRight, std::max(0, creditsRect.left() - 16 - 58 - (t + 28) - 2));
    const int s = subMetrics.horizontalAdvance(shown);
    p.setFont(subFont);
    p.setPen(alert ? QColor(0xd9, 0x8a, 0x6a) : QColor(0x8e, 0x87, 0x7d));
    p.drawText(QRect(t + 28, 0, s + 2, h), Qt::AlignLeft | Qt::AlignVCenter, shown);
    const int b = t + s + 28;
    // Both buttons move with the text widths, so they are stored on each paint for areaAt and
    // mousePressEvent. Until the first paint the rectangles are empty and no click hits them.
    prevRect = QRect(b + 12, 12, 22, 22);
    nextRect = QRect(b + 36, 12, 22, 22);
    paintStepButton(p, prevRect, hover == 0, true);
    paintStepButton(p, nextRect, hover == 1, false);
    p.setFont(nameFont);
    p.setPen(QColor(0xc9, 0xc2, 0xb7));
    p.drawText(QRect(w - n - 16, 0, n + 2, h), Qt::AlignLeft | Qt::AlignVCenter, name);
    p.setFont(linkFont);
    p.setPen(hover == 2 ? kInkSoft : kDim);
    p.drawText(creditsRect, Qt::AlignLeft | Qt::AlignVCenter, credits);
}

// The numbers are the values of `hover` that paintEvent compares against: 0 previous, 1 next, 2
// credits, -1 none.
int TopBar::areaAt(QPoint pos) const
{
    if (prevRect.contains(pos))
        return 0;
    if (nextRect.contains(pos))
        return 1;
    if (creditsRect.contains(pos))
        return 2;
    return -1;
}

void TopBar::mouseMoveEvent(QMouseEvent* event)
{
    const int a = areaAt(event->position().toPoint());
    if (a == hover)
        return;
    hover = a;
    setCursor(a >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void TopBar::leaveEvent(QEvent*)
{
    hover = -1;
    update();
}

void TopBar::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (prevRect.contains(pos)) {
        if (onPrev)
            onPrev();
    } else if (nextRect.contains(pos)) {
        if (onNext)
            onNext();
    } else if (creditsRect.contains(pos)) {
        if (onCredits)
            onCredits();
    }
}

PhotoView::PhotoView(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the background under this attribute, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(180);
    fade = new QVariantAnimation(this);
    fade->setDuration(220);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// The outgoing pixmap is kept for the fade, and the empty `photo` makes ensure() build the new one
// at the next paint. The first face appears without a fade. A change in mid-fade restarts from
// zero, with the half-shown picture as the outgoing one.
void PhotoView::setFace(Face f)
{
    const int next = int(f);
    if (next == face)
        return;
    previousFace = face;
    const int old = face;
    face = next;
    previousPhoto = photo;
    photo = QPixmap();
    fade->stop();
    if (old == -1) {
        previousFace = -1;
        update();
    } else {
        fade->start();
    }
}

void PhotoView::ensure()
{
    if (face == -1)
        return;
    const double dpr = devicePixelRatioF();
    const QSize device(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
    // The cached pixmap is measured in device pixels, so a move to a screen with another scale
    // rebuilds it too. A picture that fails to load still leaves a filled pixmap here, which stops
    // a retry on every paint.
    if (!photo.isNull() && photo.size() == device)
        return;
    const QPixmap source(QStringLiteral(":/qm1/photos/%1.jpg").arg(QLatin1String(facePhoto(Face(face)))));
    QPixmap pm(device);
    pm.setDevicePixelRatio(dpr);
    pm.fill(kBg);
    if (!source.isNull()) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fills the view and crops the overhang evenly. A 1000 x 500 source in a 300 x 180 view
        // becomes 360 x 180 and is drawn from x = -30.
        const QSizeF scaled = QSizeF(source.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - scaled.width()) / 2.0, (height() - scaled.height()) / 2.0, scaled.width(),
                            scaled.height());
        p.drawPixmap(target, source, QRectF(source.rect()));
        QLinearGradient melt(0, height() - 36, 0, height());
        // The background colour at zero alpha, so the bottom 36 pixels melt into the panel without
        // passing through another tint.
        QColor clear = kBg;
        clear.setAlpha(0);
        melt.setColorAt(0.0, clear);
        melt.setColorAt(1.0, kBg);
        p.fillRect(QRectF(0, height() - 36, width(), 36), melt);
    }
    photo = pm;
}

void PhotoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kBg);
    double t = 1.0;
    if (fade->state() == QAbstractAnimation::Running) {
        t = fade->currentValue().toDouble();
        // Without an outgoing pixmap the new picture fades in from the bare background.
        if (t < 1.0 && !previousPhoto.isNull()) {
            p.setOpacity(1.0 - t);
            p.drawPixmap(0, 0, previousPhoto);
        }
    }
    ensure();
    if (!photo.isNull()) {
        p.setOpacity(t);
        p.drawPixmap(0, 0, photo);
    }
}

void PhotoView::resizeEvent(QResizeEvent*)
{
    // Both pixmaps were made for the old size. ensure() can rebuild only the current one, so a
    // fade under way goes on without the outgoing picture.
    photo = QPixmap();
    previousPhoto = QPixmap();
}

PageTabs::PageTabs(const QList<QString>& names, QWidget* parent) : QWidget(parent), labels(names)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(104);
}

int PageTabs::tabAt(int y) const
{
    const int n = int(labels.size());
    const int top = (height() - 20 * n) / 2;
    // Needed because integer division rounds toward zero: with top = 50, y = 45 would give -5 / 20
    // = 0 and pick the first tab. With five tabs, y = 75 gives 1, and y = 150 gives 5, which is
    // past the end.
    if (y < top)
        return -1;
    const int i = (y - top) / 20;
    return i < n ? i : -1;
}

void PageTabs::mousePressEvent(QMouseEvent* event)
{
    const int i = tabAt(qRound(event->position().y()));
    if (i < 0 || i == current)
        return;
    // Set before the callback runs, so onPage already sees the new tab as current. Writing
    // `current` from outside does not call onPage.
    current = i;
    update();
    if (onPage)
        onPage(i);
}

void PageTabs::mouseMoveEvent(QMouseEvent* event)
{
    const int i = tabAt(qRound(event->position().y()));
    if (i != hover) {
        hover = i;
        update();
    }
}

void PageTabs::leaveEvent(QEvent*)
{
    hover = -1;
    update();
}

void PageTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int n = int(labels.size());
    // Must stay the same as in tabAt, or clicks would land on a different row from the one drawn.
    const int top = (height() - 20 * n) / 2;
    for (int i = 0; i < n; ++i) {
        const int y = top + 20 * i;
        p.setFont(frameFont(this, 12, i == current ? 600 : 400));
        p.setPen(i == current ? kInk : (i == hover ? kInkSoft : kMuted));
        p.drawText(QRect(22, y, width() - 22, 20), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
        if (i == current)
            p.fillRect(QRect(4, y + 9, 11, 2), kAccent);
    }
}

} // namespace qm1::room
