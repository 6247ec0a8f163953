// What the strings editor paints: the engraving (static layer, once per
// device pixel ratio), the controls (redrawn when their key changes) and the
// live layer (notes, slurs, bow, hairpin and loading card) over them.
#include "StringsEditor.h"

#include "LegibleText.h"
#include "StringsPlugin.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace ystrings {

namespace {

const QColor kPaper("#f6f2e9");
const QColor kInk("#1b1a18");
// Secondary text, as dark as it needs to be to read on the paper.
const QColor kGrey = zdpui::legibleTint(QColor("#8a8478"), {kPaper, QColor("#ebe4d6")});
const QColor kRule("#d8d0c0");
const QColor kAccent("#c23a22");
const QColor kStringColour("#1b1a18");
constexpr double kBandAlpha = 0.22;
const QColor kFingerboard("#ebe4d6");
const QColor kUnlitTick("#c9c1b2");
const QColor kSectionColor[4] = {QColor("#FF6B57"), QColor("#F2B544"), QColor("#3FB8AF"), QColor("#7C86FF")};
constexpr int kOpenString[5] = {55, 48, 36, 28, 55};
constexpr uint32_t kModeMask[6] = {15, 1, 2, 4, 8, 16};
const char* const kSubtitle[6] = {
    "Full section, four parts", "Violin section", "Viola section", "Cello section", "Double bass", "Solo violin"};
const char* const kSectionName[4] = {"Violins", "Violas", "Cellos", "Basses"};
const char* const kArtWord[4] = {"sustained", "tremolo", "spiccato", "pizzicato"};
const char* const kFaderName[4] = {"Vn", "Va", "Vc", "Cb"};
const char* const kDynWord[6] = {"pp", "p", "mp", "mf", "f", "ff"};
// Least space between two note names on the neck.
constexpr double kNameGap = 2;
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr double kHalfTurn = 3.14159265358979323846;

struct Face {
    QFont font;
    QFontMetricsF metrics;
};

const Face& face(double size, bool italic, int weight = 400)
{
    static std::map<int, Face> cache;
    const int key = (italic ? 1 : 0) + 2 * weight + 4096 * int(std::lround(4 * size));
    auto it = cache.find(key);
    if (it == cache.end()) {
        QFont f(QStringLiteral("Inter"));
        f.setPixelSize(int(std::lround(size)));
        f.setItalic(italic);
        f.setWeight(QFont::Weight(weight));
        f.setLetterSpacing(QFont::PercentageSpacing, 96);
        f.setHintingPreference(QFont::PreferVerticalHinting);
        it = cache.emplace(key, Face{f, QFontMetricsF(f)}).first;
    }
    return it->second;
}

QPen pen(const QColor& c, double width, Qt::PenCapStyle cap = Qt::FlatCap)
{
    QPen p(c, width, Qt::SolidLine, cap, Qt::MiterJoin);
    return p;
}

QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

void text(QPainter& p, const Face& f, const QColor& c, double x, double baseline, const QString& s)
{
    p.setFont(f.font);
    p.setPen(c);
    p.drawText(QPointF(x, baseline), s);
}

void textCentred(QPainter& p, const Face& f, const QColor& c, double cx, double baseline, const QString& s)
{
    text(p, f, c, cx - f.metrics.horizontalAdvance(s) / 2, baseline, s);
}

void textRight(QPainter& p, const Face& f, const QColor& c, double right, double baseline, const QString& s)
{
    text(p, f, c, right - f.metrics.horizontalAdvance(s), baseline, s);
}

void dot(QPainter& p, const QColor& c, QPointF centre, double across)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(centre, across / 2, across / 2);
}

void hatch(QPainter& p, const QPainterPath& path)
{
    p.save();
    p.setClipPath(path, Qt::IntersectClip);
    const QRectF b = path.boundingRect();
    const double step = 7.0710678118654755;
    p.setPen(pen(alpha(kInk, 0.35), 0.8));
    for (double c = std::floor((b.left() + b.top()) / step) * step; c < b.right() + b.bottom() + step; c += step)
        p.drawLine(QPointF(c - b.bottom(), b.bottom()), QPointF(c - b.top(), b.top()));
    p.restore();
}

QPainterPath bodyHalf(double side, double scale)
{
    const auto pt = [side, scale](double x, double k) { return QPointF(x, 270 + side * scale * k); };
    QPainterPath path(QPointF(400, 270));
    path.cubicTo(pt(400, -94), pt(428, -160), pt(506, -162));
    path.cubicTo(pt(566, -163), pt(604, -142), pt(618, -120));
    path.cubicTo(pt(646, -118), pt(666, -103), pt(724, -102));
    path.cubicTo(pt(792, -102), pt(822, -118), pt(852, -130));
    path.cubicTo(pt(882, -172), pt(940, -200), pt(1000, -200));
    path.cubicTo(pt(1060, -200), pt(1092, -100), pt(1092, 0));
    return path;
}

void knob(QPainter& p, const QString& label, const QString& value, double cx, double cy, double radius, double position)
{
    for (int e = 0; e <= 10; ++e) {
        const double a = (0.75 + 0.15 * e) * kHalfTurn;
        const double len = (e % 5 == 0) ? 6 : 3;
        const QPointF c(cx + std::cos(a) * (radius + 7), cy + std::sin(a) * (radius + 7));
        const QPointF d(std::cos(a) * len / 2, std::sin(a) * len / 2);
        p.setPen(pen(position + 0.000001 >= e / 10.0 ? kInk : kUnlitTick, 1.5));
        p.drawLine(c - d, c + d);
    }
    p.setPen(pen(kInk, 1.3));
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(cx, cy), radius, radius);
    const double a = (0.75 + 1.5 * position) * kHalfTurn;
    p.setPen(pen(kInk, 1.8, Qt::RoundCap));
    p.drawLine(QPointF(cx + std::cos(a) * 0.25 * radius, cy + std::sin(a) * 0.25 * radius),
               QPointF(cx + std::cos(a) * 0.82 * radius, cy + std::sin(a) * 0.82 * radius));
    if (!label.isEmpty())
        textCentred(p, face(15, true), value.isEmpty() ? kGrey : kInk, cx, cy + radius + 26, label);
    if (!value.isEmpty())
        textCentred(p, face(13, true), kAccent, cx, cy - radius - 16, value);
}

void thinPolyline(QPainter& p, const QPolygonF& poly, const QColor& c)
{
    const double dpr = p.device()->devicePixelRatioF();
    const int n = std::max(1, int(std::lround(1.3 * dpr)));
    QPen cosmetic(c, 0, Qt::SolidLine, Qt::FlatCap);
    cosmetic.setCosmetic(true);
    cosmetic.setWidthF(1.0);
    p.setPen(cosmetic);
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < n; ++k)
        p.drawPolyline(poly.translated(0, (k - (n - 1) / 2.0) / dpr));
}

void drawStick(QPainter& p, const QPainterPath& path, double width, const QBrush& brush, const QColor& leftColour,
               const QColor& rightColour)
{
    QPolygonF poly = path.toFillPolygon();
    if (poly.size() > 1 && poly.front() == poly.back())
        poly.removeLast();
    const QPolygonF left = poly.translated(-width / 2, 0);
    const QPolygonF right = poly.translated(width / 2, 0);
    QPolygonF shape = left;
    for (auto it = right.rbegin(); it != right.rend(); ++it)
        shape << *it;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPolygon(shape);
    p.restore();
    QPen c(leftColour, 1.0);
    c.setCosmetic(true);
    p.setPen(c);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(left);
    c.setColor(rightColour);
    p.setPen(c);
    p.drawPolyline(right);
}

void arrowHead(QPainter& p, const QColor& c, QPointF tip, double direction)
{
    p.setPen(pen(c, 0.882));
    p.setBrush(Qt::NoBrush);
    const QPointF pts[3] = {{tip.x() - 5.67 * direction, tip.y() - 2.52},
                            {tip.x() + 0.63 * direction, tip.y()},
                            {tip.x() - 5.67 * direction, tip.y() + 2.52}};
    p.drawPolyline(pts, 3);
}

double stringY(int i, double x)
{
    return 270 + (i - 1.5) * (26 + 28 * (x - 150) / 620) * 2.0 / 3.0;
}

double fingerX(int note, int open)
{
    return std::clamp(150 + 620 * (1 - std::pow(2.0, -(note - open) / 12.0)), 150.0, 762.0);
}

int dynIndex(double d)
{
    return d < 0.15 ? 0 : d < 0.32 ? 1 : d < 0.5 ? 2 : d < 0.68 ? 3 : d < 0.9 ? 4 : 5;
}

} // namespace

void StringsEditor::paintEvent(QPaintEvent* e)
{
    setAttribute(Qt::WA_StyledBackground, false);
    for (Hot* h : hots)
        h->setAttribute(Qt::WA_StyledBackground, false);
    QPainter p(this);
    paintPanel(p, e->region());
}

void StringsEditor::Hot::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.translate(-pos());
    owner->paintPanel(p, e->region().translated(pos()));
}

void StringsEditor::paintPanel(QPainter& p, const QRegion& region)
{
    ensureLayers();
    p.setClipRegion(region);
    p.drawPixmap(0, 0, controlsLayer);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    paintLive(p, region);
}

void StringsEditor::ensureLayers()
{
    const qreal dpr = devicePixelRatioF();
    if (staticLayer.isNull() || staticLayer.devicePixelRatio() != dpr) {
        buildStatic();
        controlsLayer = QPixmap();
    }
    const ControlsKey key = controlsKey();
    if (controlsLayer.isNull() || !(key == drawnKey)) {
        controlsLayer = staticLayer.copy();
        controlsLayer.setDevicePixelRatio(dpr);
        QPainter cp(&controlsLayer);
        cp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        paintControls(cp);
        drawnKey = key;
    }
}

void StringsEditor::buildStatic()
{
    const qreal dpr = devicePixelRatioF();
    staticLayer = QPixmap(QSize(int(std::ceil(kPanelWidth * dpr)), int(std::ceil(kPanelHeight * dpr))));
    staticLayer.setDevicePixelRatio(dpr);
    QPainter p(&staticLayer);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.fillRect(QRectF(0, 0, kPanelWidth, kPanelHeight), kPaper);
    text(p, face(38, true), kInk, 32, 52, QStringLiteral("Strings"));
    text(p, face(13, false), kGrey, 162, 52, QStringLiteral("Ondrel"));
    text(p, face(15, true), kGrey, 830, 50, QStringLiteral("Volume"));
    p.fillRect(QRectF(32, 90, 976, 1), kRule);

    p.save();
    p.setClipRect(kPlateRect);
    p.fillRect(kPlateRect, kPaper);
    p.setBrush(Qt::NoBrush);
    for (double side : {1.0, -1.0}) {
        p.setPen(pen(kInk, 1.8));
        p.drawPath(bodyHalf(side, 1.0));
        p.setPen(pen(alpha(kInk, 0.7), 0.7));
        p.drawPath(bodyHalf(side, 0.94));
        p.drawPath(bodyHalf(side, 0.915));
    }
    QPen centre = pen(alpha(kInk, 0.35), 0.6);
    centre.setDashPattern({23.33, 6.67, 3.33, 6.67});
    p.setPen(centre);
    p.drawLine(QPointF(20, 270), QPointF(1030, 270));
    for (double s : {1.0, -1.0}) {
        const auto y = [s](double k) { return 270 + s * k; };
        QPainterPath hole(QPointF(692, y(-64)));
        hole.cubicTo(QPointF(740, y(-60)), QPointF(780, y(-86)), QPointF(840, y(-82)));
        p.setPen(pen(kInk, 3.2, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(hole);
        dot(p, kInk, QPointF(692, y(-64)), 9);
        dot(p, kInk, QPointF(840, y(-82)), 9);
        p.setPen(pen(kInk, 2.2));
        p.drawLine(QPointF(764, y(-80)), QPointF(772, y(-68)));
    }
    QPainterPath tail(QPointF(840, 230));
    tail.lineTo(1010, 248);
    tail.quadTo(QPointF(1022, 270), QPointF(1010, 292));
    tail.lineTo(840, 310);
    tail.quadTo(QPointF(830, 270), QPointF(840, 230));
    hatch(p, tail);
    p.setPen(pen(kInk, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tail);
    QPainterPath neck;
    neck.addPolygon(QPolygonF({{0, 240}, {150, 234}, {150, 306}, {0, 300}}));
    neck.closeSubpath();
    p.setPen(pen(kInk, 1.4));
    p.drawPath(neck);
    QPainterPath pegbox;
    pegbox.addPolygon(QPolygonF({{8, 253}, {144, 248}, {144, 292}, {8, 287}}));
    pegbox.closeSubpath();
    hatch(p, pegbox);
    p.setPen(pen(kInk, 0.8));
    p.drawPath(pegbox);
    const double pegX[] = {26, 60, 94, 128};
    for (int k = 0; k < 4; ++k) {
        const bool above = k % 2 == 0;
        p.setPen(pen(kInk, 1.1));
        p.setBrush(kPaper);
        p.drawRect(QRectF(pegX[k] - 5, above ? 222 : 290, 10, 28));
        p.setPen(pen(kInk, 1.3));
        const QPointF head(pegX[k], above ? 214 : 326);
        p.drawEllipse(head, 14, 10);
        dot(p, kInk, head, 4.4);
    }
    QPainterPath board(QPointF(150, 232));
    board.lineTo(640, 214);
    board.quadTo(QPointF(650, 270), QPointF(640, 326));
    board.lineTo(150, 308);
    board.closeSubpath();
    p.setPen(pen(kInk, 1.4));
    p.setBrush(kFingerboard);
    p.drawPath(board);
    p.setPen(pen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(145, 230, 6, 80));
    p.setPen(pen(kInk, 1.3));
    p.drawPolygon(QPolygonF({{764, 202}, {776, 202}, {774, 338}, {766, 338}}));
    const double nutY[] = {244, 261.33, 278.67, 296};
    const double bridgeY[] = {216, 252, 288, 324};
    const double tailY[] = {243, 261, 279, 297};
    const double widths[] = {0.9, 1.1, 1.4, 1.8};
    for (int i = 0; i < 4; ++i) {
        p.setPen(pen(kStringColour, widths[i]));
        const QPointF pts[3] = {{150, nutY[i]}, {770, bridgeY[i]}, {840, tailY[i]}};
        p.drawPolyline(pts, 3);
    }
    p.restore();

    p.fillRect(QRectF(32, 440, 976, 1), kRule);
    for (double x : {340.0, 664.0, 900.0})
        p.fillRect(QRectF(x, 458, 1, 162), kRule);
    const auto heading = [&p](double x, const QString& title, const QString& sub) {
        text(p, face(19, true), kInk, x, 472, title);
        if (!sub.isEmpty())
            text(p, face(11, false), kGrey, x + 10.2 * title.size() + 12, 472, sub);
    };
    heading(32, QStringLiteral("Articulation"), {});
    heading(362, QStringLiteral("Dynamics"), QStringLiteral("the bow\u2019s pressure"));
    heading(686, QStringLiteral("Sound"), {});
    heading(920, QStringLiteral("Sections"), {});
    QPainterPath slur(QPointF(36, 586));
    slur.quadTo(QPointF(46, 574), QPointF(56, 586));
    p.setPen(pen(kInk, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(slur);
    text(p, face(17, false), kInk, 66, 588, QStringLiteral("legato"));
    text(p, face(11, false), kGrey, 170, 587, QStringLiteral("speed follows how fast you play"));
    p.setPen(pen(kInk, 1.6));
    p.drawLine(QPointF(362, 532), QPointF(640, 516));
    p.drawLine(QPointF(362, 532), QPointF(640, 548));
    for (const auto& [from, label] : {std::pair{409.5, "soft take"}, std::pair{576.3, "loud take"}}) {
        p.setPen(pen(kGrey, 1.0));
        const QPointF bracket[4] = {{from, 508}, {from, 503}, {from + 44, 503}, {from + 44, 508}};
        p.drawPolyline(bracket, 4);
        textCentred(p, face(10, false), kGrey, from + 22, 499, QString::fromLatin1(label));
    }
    textRight(p, face(10, false), kGrey, 1008, 632,
              QStringLiteral("Samples: Ondrel Strings synthesised pack, made by the Ondrel project"));
}

void StringsEditor::paintControls(QPainter& p)
{
    const Snapshot& s = last;
    const int mode = s.sectionMode;
    const uint32_t mask = mode >= 0 && mode <= 5 ? kModeMask[mode] : 0;
    const bool solo = mode == 5;
    const QString title = mode >= 0 && mode <= 5 ? QString::fromLatin1(patchName(mode)) : QString();
    if (mode >= 0 && mode <= 5)
        text(p, face(14, true), kGrey, 32, 76, QString::fromLatin1(kSubtitle[mode]));
    text(p, face(20, false), kGrey, 560, 50, QStringLiteral("\u2039"));
    textCentred(p, face(20, false), kInk, 640, 50, title);
    const double bar = std::max(face(20, false).metrics.horizontalAdvance(title), 104.0);
    p.fillRect(QRectF(640 - bar / 2, 56, bar, 1.2), kInk);
    text(p, face(20, false), kGrey, 712, 50, QStringLiteral("\u203a"));
    knob(p, {}, {}, 912, 45, 11, (s.params[kVolume] + 24) / 30);

    const double anchors[] = {156, 178, 368, 390};
    for (int i = 0; i < 4; ++i) {
        const bool active = (solo && i == 0) || (mask >> i & 1u) != 0;
        const QString name = solo && i == 0 ? QStringLiteral("Solo violin") : QString::fromLatin1(kSectionName[i]);
        const QColor c = active ? kInk : alpha(kGrey, 0.8);
        const double a = anchors[i];
        const QPointF onString(190, 270 + (i - 1.5) * 27.806 * 2.0 / 3.0);
        p.setPen(pen(alpha(c, 0.8), 0.8));
        const QPointF leader[3] = {onString, {214, a}, {224, a}};
        p.drawPolyline(leader, 3);
        dot(p, c, onString, 3.6);
        text(p, face(14, false), c, 228, a + 4, name);
        p.fillRect(QRectF(234 + 7 * name.size(), a - 3, 14, 3),
                   active ? kSectionColor[i] : alpha(kSectionColor[i], 0.35));
    }

    for (int i = 0; i < 4; ++i) {
        const double cx = 66 + 74 * i;
        if (i < 2)
            p.fillRect(QRectF(54 + 74 * i, 509, 24, 2), kInk);
        if (i == 1) {
            p.setPen(pen(kInk, 1.8));
            for (double dx : {-8.0, -3.0, 2.0})
                p.drawLine(QPointF(cx + dx, 516), QPointF(cx + dx + 6, 504));
        }
        if (i == 2)
            dot(p, kInk, QPointF(cx, 510), 5.2);
        if (i == 3)
            textCentred(p, face(14, true), kInk, cx, 514, QStringLiteral("pizz."));
        textCentred(p, face(14, false, s.articulation == i ? 500 : 400), kInk, cx, 536,
                    QString::fromLatin1(kArtWord[i]));
        if (s.articulation == i)
            p.fillRect(QRectF(40 + 74 * i, 546, 52, 2.4), kAccent);
    }

    const bool legato = s.params[kLegato] >= 0.5f;
    QPainterPath track;
    track.addRoundedRect(QRectF(128, 575, 30, 16), 8, 8);
    if (legato) {
        p.fillPath(track, kInk);
    } else {
        p.setPen(pen(kGrey, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(track);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(legato ? kPaper : kGrey);
    p.drawEllipse(QRectF(legato ? 144.5 : 130.5, 577.5, 11, 11));

    const double attack = s.params[kAttack];
    knob(p, QStringLiteral("Attack"),
         attack > 0.6    ? QStringLiteral("quick")
         : attack < 0.25 ? QStringLiteral("slow")
                         : QStringLiteral("natural"),
         706, 544, 16, attack);
    const double positions[] = {s.params[kRelease], s.params[kWidth] / 2, s.params[kRoom]};
    const char* const names[] = {"Release", "Width", "Room"};
    for (int k = 0; k < 3; ++k) {
        const QString value =
            s.pressIndex == 11 + k ? QString::number(std::lround(positions[k] * 100)) + "%" : QString();
        knob(p, QString::fromLatin1(names[k]), value, 762 + 56 * k, 544, 16, positions[k]);
    }

    for (int count = 0; count < 4; ++count) {
        const double x = 930 + 22 * count;
        const bool soloFader = solo && count == 0;
        const double level = s.params[kFirstLevel + uint32_t(soloFader ? 4 : count)];
        const bool active = soloFader || (mask >> count & 1u) != 0;
        const double pos = level >= 0 ? level / 30 + 0.8 : std::max(0.0, (level + 60) * 0.8 / 60);
        p.fillRect(QRectF(x, 494, 3, 100), kRule);
        const QColor colour = active ? kSectionColor[count] : alpha(kSectionColor[count], 0.35);
        p.fillRect(QRectF(x, 494 + (1 - pos) * 100, 3, 594 - (494 + (1 - pos) * 100)), colour);
        p.fillRect(QRectF(926 + 22 * count, 492 + (1 - pos) * 100, 11, 4), active ? kInk : alpha(kGrey, 0.8));
        textCentred(p, face(11, true), kGrey, x + 1.5, 612,
                    soloFader ? QStringLiteral("Sv") : QString::fromLatin1(kFaderName[count]));
    }
}

void StringsEditor::paintLive(QPainter& p, const QRegion& region)
{
    const Snapshot& s = last;
    const double d = std::clamp(double(s.dynamics), 0.0, 1.0);
    const double tone = s.params[kTone];
    const double b = 654 + 46 * (tone + 1);
    const int mode = s.sectionMode;
    const uint32_t mask = mode >= 0 && mode <= 5 ? kModeMask[mode] : 0;
    if (region.intersects(kPlateRect.toAlignedRect())) {
        p.save();
        p.setClipRect(kPlateRect, Qt::IntersectClip);
        struct Marker {
            QPointF at;
            int string;
            int note;
            bool flagged;
        };
        std::vector<Marker> markers;
        for (int i = 0; i < 4; ++i) {
            const int section = (mode == 5 && i == 0) ? 4 : i;
            if ((mask >> section & 1u) == 0)
                continue;
            const QColor colour = kSectionColor[i];
            int lowest = -1;
            for (int n = 0; n < 128 && lowest < 0; ++n)
                if (s.held[size_t(section)][size_t(n / 64)] >> (n % 64) & 1u)
                    lowest = n;
            for (int n = 0; n < 128; ++n) {
                if ((s.held[size_t(section)][size_t(n / 64)] >> (n % 64) & 1u) == 0)
                    continue;
                const double x0 = fingerX(n, kOpenString[section]);
                const QPointF finger(x0, stringY(i, x0));
                const QPointF bridge(770, 270 + (i - 1.5) * 36);
                const double a = n == lowest ? 1.0 : 0.7;
                QPolygonF upper, lower;
                for (int j = 0; j <= 40; ++j) {
                    const double t = j / 40.0;
                    const QPointF c = finger + (bridge - finger) * t;
                    const double h = std::sin(kHalfTurn * t) * (7 * d + 2.5) * a;
                    upper << QPointF(c.x(), c.y() - h);
                    lower << QPointF(c.x(), c.y() + h);
                }
                QPolygonF band = upper;
                for (auto it = lower.rbegin(); it != lower.rend(); ++it)
                    band << *it;
                p.save();
                p.setRenderHint(QPainter::Antialiasing, false);
                p.setPen(Qt::NoPen);
                p.setBrush(alpha(colour, kBandAlpha));
                p.drawPolygon(band);
                p.restore();
                thinPolyline(p, upper, colour);
                thinPolyline(p, lower, colour);
                markers.push_back({finger, i, n, false});
            }
            if (s.params[kLegato] < 0.5f || (s.legatoMask >> section & 1u) == 0)
                continue;
            const auto& r = s.recent[size_t(section)];
            const auto fingerOf = [&](int note) {
                const double x = fingerX(note, kOpenString[section]);
                return QPointF(x, stringY(i, x));
            };
            int from = -1;
            if (r[2] >= 0 && r[2] != r[0]) {
                p.setPen(pen(alpha(colour, 0.45), 1.4));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(fingerOf(r[2]), 4.5, 4.5);
                from = r[2];
            }
            if (r[1] >= 0 && r[1] != r[0]) {
                p.setPen(pen(alpha(colour, 0.7), 1.4));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(fingerOf(r[1]), 4.5, 4.5);
                if (from < 0)
                    from = r[1];
            }
            for (Marker& m : markers)
                if (m.string == i && m.note == r[0])
                    m.flagged = true;
            if (from < 0)
                continue;
            const QPointF a = fingerOf(r[0]);
            const QPointF c = fingerOf(from);
            const double midX = (a.x() + c.x()) / 2;
            QPainterPath slur(QPointF(a.x() - 4, a.y() - 12));
            slur.quadTo(QPointF(midX, c.y() - 30), QPointF(c.x() + 4, c.y() - 12));
            p.setPen(pen(kInk, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(slur);
            textCentred(p, face(13, true), kInk, midX, c.y() - 33, QStringLiteral("legato"));
        }
        for (const Marker& m : markers) {
            p.setPen(pen(kInk, 1.6));
            p.setBrush(kSectionColor[m.string]);
            p.drawEllipse(m.at, 6.5, 6.5);
        }
        // Fingers of neighbouring notes sit closer than their names are wide:
        // the newest note's name first, then each that keeps clear of those
        // already written.
        std::stable_partition(markers.begin(), markers.end(), [](const Marker& m) { return m.flagged; });
        const Face& nameFace = face(12, true);
        std::vector<QRectF> written;
        for (const Marker& m : markers) {
            const QString name = QString::fromLatin1(kNoteNames[m.note % 12]) + QString::number(m.note / 12 - 1);
            const double cx = m.at.x() - (m.flagged ? 12 : 0);
            const double baseline = m.string < 2 ? m.at.y() - 15 : m.at.y() + 21;
            const double w = nameFace.metrics.horizontalAdvance(name);
            const QRectF box(cx - w / 2, baseline - nameFace.metrics.ascent(), w, nameFace.metrics.height());
            const QRectF clearance = box.adjusted(-kNameGap, -kNameGap, kNameGap, kNameGap);
            if (std::any_of(written.begin(), written.end(), [&](const QRectF& r) { return r.intersects(clearance); }))
                continue;
            written.push_back(box);
            textCentred(p, nameFace, kInk, cx, baseline, name);
        }

        p.setPen(pen(kInk, 1.1));
        p.setBrush(kPaper);
        p.drawRect(QRectF(b - 4, 92, 8, 346));
        p.setPen(pen(alpha(kInk, 0.4), 0.5));
        for (int y = 100; y <= 436; y += 6)
            p.drawLine(QPointF(b - 2, y), QPointF(b + 2, y + 3));
        const double st = 18 - 12 * d;
        QPainterPath stick(QPointF(b + 6 + st, 92));
        stick.cubicTo(QPointF(b + 8 + 0.4 * st, 220), QPointF(b + 8 + 0.4 * st, 320), QPointF(b + 6 + st, 438));
        drawStick(p, stick, 4.5, kInk, kInk, kInk);
        QPainterPath frog;
        frog.addRoundedRect(QRectF(b - 7, 410, 30, 40), 3, 3);
        hatch(p, frog);
        p.setPen(pen(kInk, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frog);
        p.drawEllipse(QPointF(b + 8, 424), 3.5, 3.5);

        p.setPen(pen(kInk, 0.9));
        p.drawLine(QPointF(b + 1, 112), QPointF(764, 112));
        arrowHead(p, kInk, QPointF(b + 1, 112), -1);
        arrowHead(p, kInk, QPointF(764, 112), 1);
        p.setPen(pen(alpha(kInk, 0.5), 0.6));
        p.drawLine(QPointF(770, 104), QPointF(770, 198));
        const QString toneLabel = tone > 0.33    ? QStringLiteral("tone: bright")
                                  : tone < -0.33 ? QStringLiteral("tone: soft")
                                                 : QStringLiteral("tone: even");
        text(p, face(13, true), kAccent, 780, 116, toneLabel);
        textRight(p, face(12, true), kGrey, 632, 116, QStringLiteral("softer \u2190"));

        text(p, face(13, true), kGrey, b + 34, 398, QStringLiteral("bow pressure"));
        const QString word = QString::fromLatin1(kDynWord[dynIndex(d)]);
        const Face& big = face(22, true, 600);
        text(p, big, kInk, b + 34, 422, word);
        text(p, face(11, false), kGrey, std::max(b + 34 + big.metrics.horizontalAdvance(word) + 8, b + 52), 420,
             QStringLiteral("mod wheel %1%").arg(std::lround(100 * d)));

        const auto [cardTitle, cardLine] = cardText(s.contentState, plugin != nullptr);
        if (!cardTitle.isEmpty()) {
            QPainterPath card;
            card.addRoundedRect(QRectF(320, 214, 400, 88), 8, 8);
            p.setPen(pen(kRule, 1.0));
            p.setBrush(alpha(kPaper, 0.94));
            p.drawPath(card);
            textCentred(p, face(19, true), kInk, 520, 252, cardTitle);
            textCentred(p, face(11, false), kGrey, 520, 278, cardLine);
        }
        p.restore();
    }
    if (region.intersects(kHairpinRect.toAlignedRect())) {
        QPainterPath wedge(QPointF(362, 532));
        wedge.lineTo(362 + 278 * d, 532 - 16 * d);
        wedge.lineTo(362 + 278 * d, 532 + 16 * d);
        wedge.closeSubpath();
        p.fillPath(wedge, alpha(kInk, 0.12));
        p.fillRect(QRectF(361 + 278 * d, 522 - 16 * d, 2.4, 20 + 32 * d), kAccent);
        const int current = dynIndex(d);
        for (int k = 0; k < 6; ++k)
            textCentred(p, face(16, true, 600), k == current ? kInk : kGrey, 362 + (k + 0.5) * 278 / 6, 576,
                        QString::fromLatin1(kDynWord[k]));
    }
}

} // namespace ystrings
