// The sound-match editor's frame: the header with the lockup, the title and
// the match button, the empty state that asks for a recording, the overlay
// shown while a file is dragged over the face, and the value tag.
#include "A2ieEditor.h"

#include "A2ieLook.h"
#include "A2iePlugin.h"
#include "Lockup.h"
#include "ParamBinding.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace a2iei {
namespace {

struct LockupCache {
    QPixmap pixmap;
    QRgb tint = 0;
    double ratio = 0.0;
};

LockupCache& lockupCache()
{
    static LockupCache cache;
    return cache;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QPen dashedPen(const QColor& colour, double width)
{
    QPen pen(colour, width, Qt::CustomDashLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setDashPattern({6, 6});
    return pen;
}

void plusSign(QPainter& p, QPointF c, double arm, const QColor& colour)
{
    p.setPen(QPen(colour, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
}

} // namespace

void A2IEEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    const Look& l = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, width(), height()), l.panelBg);
    paintHeader(p);
    const bool empty = showEmpty();
    if (empty)
        paintEmpty(p);
    else
        paintFace(p);
    if (dropHover && !empty)
        paintDropOverlay(p);
}

void A2IEEditor::paintHeader(QPainter& p)
{
    const Look& l = look();
    LockupCache& cache = lockupCache();
    const double ratio = devicePixelRatioF();
    if (cache.pixmap.isNull() || cache.tint != l.textStandard.rgba() || cache.ratio != ratio) {
        cache.pixmap =
            zdpui::lockupPixmap(QStringLiteral(":/a2ie/ondrel-soundmatch-lockup.svg"), 24, l.textStandard, ratio);
        cache.tint = l.textStandard.rgba();
        cache.ratio = ratio;
    }
    if (!cache.pixmap.isNull())
        p.drawPixmap(QPointF(20, 19), cache.pixmap);
    if (showEmpty())
        return;

    const double W = width();
    const bool present = plugin && plugin->source.present;
    p.setPen(Qt::NoPen);
    p.setBrush(l.workspaceBg);
    p.drawRoundedRect(QRectF(W / 2 - 150, 14, 300, 34), 17, 17);
    p.setFont(mont(this, 14, 500));
    p.setPen(l.textStandard);
    const QString name = present ? QString::fromStdString(plugin->source.name) : QString();
    p.drawText(QRectF(W / 2 - 150, 14, 300, 34), Qt::AlignCenter, name.isEmpty() ? QStringLiteral("Your sound") : name);

    if (present) {
        const double x1 = W / 2 + 170;
        const int room = int(matchRect.x() - x1 - 10);
        const QFont small = mont(this, 11, 400);
        p.setFont(small);
        p.setPen(l.textMuted);
        if (room > 0) {
            const QString line = QStringLiteral("Matched from ") + QString::fromStdString(plugin->source.path);
            p.drawText(QRectF(x1, 15, room, 16), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(small).elidedText(line, Qt::ElideMiddle, room));
        }
        p.setFont(mont(this, 11, 600));
        p.setPen(l.accent);
        p.drawText(QRectF(x1, 31, 200, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1% alike").arg(plugin->source.similarity));
    }

    p.setPen(Qt::NoPen);
    p.setBrush(hover == MatchButton ? l.accent.lighter(112) : l.accent);
    p.drawRoundedRect(matchRect, 6, 6);
    p.setFont(mont(this, 12, 600));
    p.setPen(l.textOnAccent);
    p.drawText(matchRect, Qt::AlignCenter, QStringLiteral("Match a sound") + QChar(0x2026));
}

void A2IEEditor::paintEmpty(QPainter& p)
{
    const Look& l = look();
    const QRectF S = dropRect;
    const bool hot = hover == DropZone;

    p.setPen(Qt::NoPen);
    p.setBrush(dropHover ? withAlpha(l.accent, 0.08) : l.sliderGroove);
    p.drawRoundedRect(S, 14, 14);
    p.setBrush(Qt::NoBrush);
    p.setPen(dropHover ? dashedPen(l.accent, 1.6) : dashedPen(withAlpha(l.textMuted, hot ? 0.70 : 0.45), 1.2));
    p.drawRoundedRect(S.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

    const QPointF C(width() / 2.0, S.y() + 0.4 * S.height());
    if (dropHover) {
        QRadialGradient glow(C, 120);
        glow.setColorAt(0.0, withAlpha(l.accent, 0.25));
        glow.setColorAt(5.0 / 12.0, withAlpha(l.accent, 0.25));
        glow.setColorAt(1.0, withAlpha(l.accent, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(C, 120, 120);
    } else {
        p.save();
        p.setClipRect(S.adjusted(2, 2, -2, -2));
        for (int g = 0; g < 7; ++g) {
            QPolygonF wave;
            for (int i = 0; i <= 160; ++i) {
                const double t = i / 160.0;
                wave << QPointF(S.x() + 60 + t * (S.width() - 120),
                                S.y() + S.height() / 2 + 150 - 14 * g -
                                    (40 - 4 * g) * std::sin(M_PI * t) * std::sin(4 * M_PI * t + 0.4 * g));
            }
            p.setPen(QPen(withAlpha(l.accent, 0.05 + 0.012 * g), 1));
            p.drawPolyline(wave);
        }
        p.restore();
    }

    const double r = dropHover ? 50 : hot ? 46 : 44;
    p.setPen(Qt::NoPen);
    p.setBrush(dropHover ? l.accent : hot ? l.buttonHover : l.surfaceRaised);
    p.drawEllipse(C, r, r);
    plusSign(p, C, 0.38 * r, dropHover ? l.textOnAccent : l.textStandard);

    const auto line = [&](double offset, double px, int weight, const QColor& colour, const QString& text) {
        p.setFont(mont(this, px, weight));
        p.setPen(colour);
        p.drawText(QRectF(S.x(), C.y() + r + offset, S.width(), 24), Qt::AlignCenter, text);
    };
    if (dropHover) {
        line(28, 22, 400, l.textStandard, QStringLiteral("Let go to match it"));
        line(60, 12, 400, l.textMuted, dropName);
        return;
    }
    line(28, 22, 400, l.textStandard, QStringLiteral("Drop a sound here"));
    line(60, 12, 400, l.textMuted,
         QStringLiteral("One note ") + QChar(0x2014) +
             QStringLiteral(" a pluck, a key, a synth hit, a voice. It becomes an instrument you can play."));
    line(84, 11, 500, withAlpha(l.accent, 0.9),
         QStringLiteral("Click to choose a file  ") + QChar(0x00B7) + QStringLiteral("  or drag one from the Browser"));
    const bool scratchHot = hover == ScratchLink;
    p.setFont(mont(this, 11, scratchHot ? 600 : 400));
    p.setPen(scratchHot ? l.textStandard : l.textMuted);
    p.drawText(scratchRect, Qt::AlignCenter, QStringLiteral("or start from scratch"));
}

void A2IEEditor::paintFace(QPainter& p)
{
    paintHero(p);
    p.setFont(mont(this, 12, 500));
    p.setPen(look().textMuted);
    p.drawText(QPointF(layerRect[0].x(), 77), QStringLiteral("Layers"));
    for (int i = 0; i < 3; ++i)
        paintLayer(p, i);
    paintMovement(p);
    paintTag(p);
}

void A2IEEditor::paintDropOverlay(QPainter& p)
{
    const Look& l = look();
    const QRectF O(8, 56, width() - 16, height() - 64);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(l.panelBg, 0.88));
    p.drawRoundedRect(O, 14, 14);
    p.setBrush(Qt::NoBrush);
    p.setPen(dashedPen(l.accent, 1.6));
    p.drawRoundedRect(O, 14, 14);

    const QPointF C(O.x() + O.width() / 2, O.y() + O.height() / 2 - 30);
    p.setPen(Qt::NoPen);
    p.setBrush(l.accent);
    p.drawEllipse(C, 46, 46);
    plusSign(p, C, 17, l.textOnAccent);

    p.setFont(mont(this, 20, 400));
    p.setPen(l.textStandard);
    p.drawText(QRectF(O.x(), C.y() + 62, O.width(), 26), Qt::AlignCenter, QStringLiteral("Let go to match it again"));
    p.setFont(mont(this, 12, 400));
    p.setPen(l.textMuted);
    p.drawText(QRectF(O.x(), C.y() + 92, O.width(), 20), Qt::AlignCenter, dropName);
}

void A2IEEditor::paintTag(QPainter& p)
{
    const Handle h = drag != None ? drag : tagHandle;
    const bool flag = drag != None ? false : tagAtPoint;
    if (h == None)
        return;
    const QString text = tagFor(h, flag);
    if (text.isEmpty())
        return;
    const QFont font = mont(this, 11, 500);
    const double w = QFontMetricsF(font).horizontalAdvance(text) + 20;
    const bool atPoint = flag || h == ToneLevel || h == NoiseLevel || h == SynthLevel || h == Volume;
    const QPointF anchor = atPoint ? tagPoint : handlePos(h);
    double x = anchor.x() + 14, y = anchor.y() - 36;
    if (x + w > width() - 8)
        x = anchor.x() - 14 - w;
    if (y < 62)
        y = anchor.y() + 14;
    const QRectF box(x, y, w, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 199));
    p.drawRoundedRect(box, 5, 5);
    p.setFont(font);
    p.setPen(look().textStandard);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace a2iei
