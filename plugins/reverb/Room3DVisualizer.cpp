#include "Room3DVisualizer.h"

#include "BlueprintWidgets.h"
#include "ReverbPlugin.h"
#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zdr {

namespace {

constexpr float kLabelStep = 0.05f;
constexpr float kFineLabelStep = 0.01f;
constexpr int kCornerSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                    {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Floor, ceiling, the walls at z = -depth/2 and +depth/2, at x = -width/2
// and +width/2.
constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
constexpr const char* kWallNames[6] = {"Left wall", "Right wall", "Near wall", "Far wall", "Floor", "Ceiling"};

double squaredDistance(QPointF a, QPointF b)
{
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

QPointF lerp(QPointF a, QPointF b, double t)
{
    return a + (b - a) * t;
}

QString metres(float v)
{
    return QStringLiteral("%1 m").arg(zdpui::fixedText(double(v), v < 10.0f ? 2 : 1));
}

double signOf(float v)
{
    return v < 0.0f ? -1.0 : 1.0;
}

QString hintText()
{
    return QStringLiteral("Drag a wall, a dimension, the source or the listener. Drag the paper to turn the room.");
}

} // namespace

Room3DVisualizer::Room3DVisualizer(StockReverbPlugin* plugin, QWidget* parent) : QWidget(parent), plugin_(plugin)
{
    setMouseTracking(true);
    setMinimumSize(420, 260);
    setCursor(Qt::OpenHandCursor);
    readGeometry();
}

QSize Room3DVisualizer::sizeHint() const
{
    return {900, 360};
}

QSize Room3DVisualizer::minimumSizeHint() const
{
    return {420, 260};
}

float Room3DVisualizer::parameter(uint32_t id) const
{
    return plugin_->getParameter(id);
}

void Room3DVisualizer::readGeometry()
{
    if (!plugin_)
        return;
    room_ = {parameter(kRoomWidth), parameter(kRoomDepth), parameter(kRoomHeight), parameter(kSourceX),
             parameter(kSourceZ),   parameter(kListenerX), parameter(kListenerZ),  parameter(kDamping)};
    preDelay_ = parameter(kPreDelay);
    tailOnly_ = parameter(kTailOnly) >= 0.5f;
}

void Room3DVisualizer::refreshFromPlugin()
{
    readGeometry();
    update();
}

void Room3DVisualizer::writeParameter(uint32_t id, float value)
{
    if (!plugin_)
        return;
    plugin_->setParameterFromEditor(id, value);
    emit parameterEdited(id, value);
}

Room3DVisualizer::Point3 Room3DVisualizer::sourcePoint() const
{
    return {room_.sourceX * room_.width / 2, 0.0f, room_.sourceZ * room_.depth / 2};
}

Room3DVisualizer::Point3 Room3DVisualizer::listenerPoint() const
{
    return {room_.listenerX * room_.width / 2, 0.0f, room_.listenerZ * room_.depth / 2};
}

Room3DVisualizer::Point3 Room3DVisualizer::wallHandle(int code) const
{
    const float w = room_.width / 2, d = room_.depth / 2, y = -room_.height / 2;
    switch (code) {
    case kWallLeft:
        return {-w, y, 0.0f};
    case kWallRight:
        return {w, y, 0.0f};
    case kWallNear:
        return {0.0f, y, -d};
    default:
        return {0.0f, y, d};
    }
}

double Room3DVisualizer::cameraDistance() const
{
    const double w = room_.width, d = room_.depth, h = room_.height;
    return std::sqrt(w * w + d * d + h * h) * double(distance_);
}

Room3DVisualizer::Projected Room3DVisualizer::project(Point3 point) const
{
    const double w = width(), h = height();
    const double sy = std::sin(double(yaw_)), cy = std::cos(double(yaw_));
    const double sp = std::sin(double(pitch_)), cp = std::cos(double(pitch_));
    const double r = point.x * sy + point.z * cy;
    const double depth = point.y * sp + r * cp + cameraDistance();
    Projected out;
    out.depth = float(depth);
    if (!std::isfinite(depth) || depth <= 0.15)
        return out;
    const double s = std::min(h, 0.62 * w) * 0.95 * double(zoom_) / depth;
    const double x = 0.4 * w + s * (point.x * cy - point.z * sy);
    const double y = 0.45 * h - s * (point.y * cp - r * sp);
    out.point = QPointF(x, y);
    out.valid = std::isfinite(x) && std::isfinite(y);
    return out;
}

bool Room3DVisualizer::screenToPlane(QPointF screen, float planeHeight, float& x, float& z) const
{
    const double w = width(), h = height(), p = planeHeight;
    const double s0 = std::min(h, 0.62 * w) * 0.95 * double(zoom_);
    if (std::fabs(s0) < 1e-6)
        return false;
    const double sp = std::sin(double(pitch_)), cp = std::cos(double(pitch_));
    const double ny = (0.45 * h - screen.y()) / s0;
    const double u = ny * cp + sp;
    if (std::fabs(u) < 1e-5)
        return false;
    const double c = cameraDistance();
    const double r = (p * cp - p * ny * sp - ny * c) / u;
    const double depth = p * sp + r * cp + c;
    if (!(depth > 0.15))
        return false;
    const double nx = (screen.x() - 0.4 * w) / s0 * depth;
    const double sy = std::sin(double(yaw_)), cy = std::cos(double(yaw_));
    x = float(nx * cy + r * sy);
    z = float(r * cy - nx * sy);
    return std::isfinite(x) && std::isfinite(z);
}

int Room3DVisualizer::hitTest(QPointF screen) const
{
    for (int code = kWidthLabel; code <= kHeightLabel; ++code)
        if (labels_[code - kWidthLabel].contains(screen))
            return code;
    const Projected source = project(sourcePoint());
    if (source.valid && squaredDistance(source.point, screen) <= 256.0)
        return kSource;
    const Projected listener = project(listenerPoint());
    if (listener.valid && squaredDistance(listener.point, screen) <= 256.0)
        return kListener;
    for (int code = kWallLeft; code <= kWallFar; ++code) {
        const Projected handle = project(wallHandle(code));
        if (handle.valid && squaredDistance(handle.point, screen) <= 100.0)
            return code;
    }
    return kNothing;
}

void Room3DVisualizer::setHoverCursor(int code)
{
    if (code == kNothing)
        setCursor(Qt::OpenHandCursor);
    else if (code >= kWidthLabel && code <= kHeightLabel)
        setCursor(Qt::SizeVerCursor);
    else
        setCursor(Qt::PointingHandCursor);
}

void Room3DVisualizer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int hit = hitTest(event->position());
    dragged_ = hit == kNothing ? kPaper : hit;
    lastX_ = event->position().x();
    lastY_ = event->position().y();
    if (dragged_ == kPaper)
        setCursor(Qt::ClosedHandCursor);
    update();
}

void Room3DVisualizer::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (dragged_ == kNothing) {
        const int hit = hitTest(pos);
        if (hit != hovered_) {
            hovered_ = hit;
            setHoverCursor(hit);
            update();
        }
        return;
    }
    if (dragged_ >= kWidthLabel && dragged_ <= kHeightLabel) {
        const uint32_t id = uint32_t(dragged_ - kWidthLabel);
        const ondrel::zdp::ZdpParamInfo& info = paramTable()[id];
        const float current = id == 0 ? room_.width : id == 1 ? room_.depth : room_.height;
        const float step = (event->modifiers() & Qt::ShiftModifier) ? kFineLabelStep : kLabelStep;
        writeParameter(id, std::clamp(current + float(lastY_ - pos.y()) * step, info.minValue, info.maxValue));
        lastX_ = pos.x();
        lastY_ = pos.y();
        readGeometry();
        update();
        return;
    }
    if (dragged_ == kPaper) {
        yaw_ += float(pos.x() - lastX_) * 0.011f;
        pitch_ = std::clamp(pitch_ + float(pos.y() - lastY_) * -0.009f, -1.15f, 0.15f);
        lastX_ = pos.x();
        lastY_ = pos.y();
        update();
        return;
    }
    float x = 0.0f, z = 0.0f;
    const bool onWall = dragged_ >= kWallLeft;
    if (!screenToPlane(pos, onWall ? -room_.height / 2 : 0.0f, x, z))
        return;
    lastX_ = pos.x();
    lastY_ = pos.y();
    if (onWall) {
        if (dragged_ == kWallLeft || dragged_ == kWallRight)
            writeParameter(kRoomWidth, std::clamp(2.0f * std::fabs(x), 2.0f, 30.0f));
        else
            writeParameter(kRoomDepth, std::clamp(2.0f * std::fabs(z), 2.0f, 40.0f));
    } else {
        const float hw = room_.width / 2, hd = room_.depth / 2;
        const float px = hw > 0.0f ? std::clamp(x / hw, -1.0f, 1.0f) : 0.0f;
        const float pz = hd > 0.0f ? std::clamp(z / hd, -1.0f, 1.0f) : 0.0f;
        const bool source = dragged_ == kSource;
        writeParameter(source ? kSourceX : kListenerX, px);
        writeParameter(source ? kSourceZ : kListenerZ, pz);
    }
    readGeometry();
    update();
}

void Room3DVisualizer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragged_ = kNothing;
        hovered_ = hitTest(event->position());
        setHoverCursor(hovered_);
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void Room3DVisualizer::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int hit = hitTest(event->position());
    if (hit < kWidthLabel || hit > kHeightLabel)
        return;
    const uint32_t id = uint32_t(hit - kWidthLabel);
    writeParameter(id, paramTable()[id].defaultValue);
    readGeometry();
    update();
}

void Room3DVisualizer::wheelEvent(QWheelEvent* event)
{
    distance_ = std::clamp(distance_ + float(event->angleDelta().y() / -120.0) * 0.15f, 1.6f, 6.0f);
    update();
    event->accept();
}

void Room3DVisualizer::leaveEvent(QEvent*)
{
    if (dragged_ == kNothing && hovered_ != kNothing) {
        hovered_ = kNothing;
        update();
    }
}

void Room3DVisualizer::paintEvent(QPaintEvent*)
{
    readGeometry();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRoom(p);
    drawLegend(p);
    p.setFont(bp::labelFont(this, 14));
    p.setPen(bp::dimInk());
    p.drawText(hintRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, hintText());
}

void Room3DVisualizer::setHintRight(double x)
{
    if (hintRight_ == x)
        return;
    hintRight_ = x;
    update();
}

QRectF Room3DVisualizer::hintRect() const
{
    const QFontMetricsF metrics(bp::labelFont(this, 14));
    const double width = std::min(0.62 * this->width(), hintRight_ - 14);
    const double height = metrics.horizontalAdvance(hintText()) <= width ? 20 : 20 + metrics.lineSpacing();
    return {14, this->height() - 6 - height, width, height};
}

void Room3DVisualizer::drawRoom(QPainter& p)
{
    const float hw = room_.width / 2, hh = room_.height / 2, hd = room_.depth / 2;
    std::array<Point3, 8> corners{};
    std::array<Projected, 8> screen{};
    for (int k = 0; k < 8; ++k) {
        corners[size_t(k)] = {kCornerSigns[k][0] * hw, kCornerSigns[k][1] * hh, kCornerSigns[k][2] * hd};
        screen[size_t(k)] = project(corners[size_t(k)]);
        if (!screen[size_t(k)].valid)
            return;
    }
    const float centreDepth = project({0, 0, 0}).depth;
    bool far[6];
    for (int f = 0; f < 6; ++f) {
        float sum = 0.0f;
        for (int c : kFaces[f])
            sum += screen[size_t(c)].depth;
        far[f] = sum / 4.0f > centreDepth;
    }

    p.setPen(QPen(bp::inkAt(28), 1));
    const auto line3 = [&](Point3 a, Point3 b) {
        const Projected pa = project(a), pb = project(b);
        if (pa.valid && pb.valid)
            p.drawLine(pa.point, pb.point);
    };
    for (float x = -hw + 1.0f; x < hw - 0.01f; x += 1.0f)
        line3({x, -hh, -hd}, {x, -hh, hd});
    for (float z = -hd + 1.0f; z < hd - 0.01f; z += 1.0f)
        line3({-hw, -hh, z}, {hw, -hh, z});

    p.setPen(QPen(bp::inkAt(20), 1));
    for (int f = 2; f < 6; ++f) {
        if (!far[f])
            continue;
        const QPointF a0 = screen[size_t(kFaces[f][0])].point, a1 = screen[size_t(kFaces[f][1])].point;
        const QPointF b0 = screen[size_t(kFaces[f][3])].point, b1 = screen[size_t(kFaces[f][2])].point;
        const int steps = int(std::sqrt(squaredDistance(a0, a1)) / 9.0);
        const int n = std::min(89, steps < 5 ? 3 : steps - 1);
        for (int k = 1; k <= n; ++k) {
            const double t = double(k) / (n + 1);
            p.drawLine(lerp(a0, a1, t), lerp(b0, b1, t));
        }
    }

    for (const auto& edge : kEdges) {
        bool onFar = false;
        for (int f = 0; f < 6; ++f) {
            const int* face = kFaces[f];
            const auto has = [face](int c) { return std::find(face, face + 4, c) != face + 4; };
            if (far[f] && has(edge[0]) && has(edge[1]))
                onFar = true;
        }
        p.setPen(onFar ? QPen(bp::kInk, 1.4) : QPen(bp::dimInk(), 1, Qt::DashLine));
        p.drawLine(screen[size_t(edge[0])].point, screen[size_t(edge[1])].point);
    }

    const float e = 0.11f * std::max(room_.width, room_.depth);
    int nearest = 0, leftmost = 0;
    for (int k = 1; k < 4; ++k) {
        if (screen[size_t(k)].depth < screen[size_t(nearest)].depth)
            nearest = k;
        if (screen[size_t(k)].point.x() < screen[size_t(leftmost)].point.x())
            leftmost = k;
    }
    const float sx = float(kCornerSigns[nearest][0]), sz = float(kCornerSigns[nearest][2]);
    drawDimension(p, {-hw, -hh, sz * hd}, {hw, -hh, sz * hd}, {0, 0, sz * e}, metres(room_.width), 0);
    drawDimension(p, {sx * hw, -hh, -hd}, {sx * hw, -hh, hd}, {sx * e, 0, 0}, metres(room_.depth), 1);
    const Point3 foot = corners[size_t(leftmost)];
    drawDimension(p, {foot.x, -hh, foot.z}, {foot.x, hh, foot.z}, {float(signOf(foot.x)) * 0.8f * e, 0, 0},
                  metres(room_.height), 2);

    const Projected source = project(sourcePoint()), listener = project(listenerPoint());
    if (source.valid && listener.valid) {
        const std::vector<geom::Bounce> bounces = geom::firstOrder(room_);
        QPen path(bp::markAt(140), 1);
        path.setDashPattern({3, 3});
        std::vector<std::pair<QPointF, int>> marks;
        for (size_t i = 0; i < bounces.size(); ++i) {
            const Projected b = project({bounces[i].x, bounces[i].y, bounces[i].z});
            if (!b.valid)
                continue;
            p.setPen(path);
            p.drawLine(source.point, b.point);
            p.drawLine(b.point, listener.point);
            marks.emplace_back(b.point, int(i) + 1);
        }
        p.setPen(QPen(bp::kInk, 1.2));
        p.drawLine(source.point, listener.point);
        p.setFont(bp::monoFont(this, 10, true));
        for (const auto& [at, number] : marks) {
            p.setPen(QPen(bp::kMark, 1.2));
            p.setBrush(bp::kPaper);
            const QRectF circle(at.x() - 8, at.y() - 8, 16, 16);
            p.drawEllipse(circle);
            p.setPen(bp::kMark);
            p.drawText(circle, Qt::AlignCenter, QString::number(number));
        }
    }

    for (int code = kWallLeft; code <= kWallFar; ++code) {
        const Projected handle = project(wallHandle(code));
        if (!handle.valid)
            continue;
        const bool active = hovered_ == code || dragged_ == code;
        const double half = active ? 5.0 : 4.0;
        p.setPen(active ? QPen(bp::kMark, 1.6) : QPen(bp::dimInk(), 1));
        p.setBrush(bp::kPaper);
        p.drawRect(QRectF(handle.point.x() - half, handle.point.y() - half, 2 * half, 2 * half));
    }

    for (const Point3 at : {sourcePoint(), listenerPoint()}) {
        const Projected top = project(at), foot = project({at.x, -hh, at.z});
        if (!top.valid || !foot.valid)
            continue;
        p.setPen(QPen(bp::inkAt(70), 1, Qt::DotLine));
        p.drawLine(foot.point, top.point);
        p.setPen(QPen(bp::dimInk(), 1));
        p.drawLine(foot.point - QPointF(4, 0), foot.point + QPointF(4, 0));
        p.drawLine(foot.point - QPointF(0, 3), foot.point + QPointF(0, 3));
    }

    if (!source.valid || !listener.valid)
        return;
    if (source.depth >= listener.depth) {
        drawSource(p, source.point, listener.point);
        drawListener(p, listener.point, source.point);
    } else {
        drawListener(p, listener.point, source.point);
        drawSource(p, source.point, listener.point);
    }
    p.setFont(bp::labelFont(this, 15, true));
    p.setPen(hovered_ == kSource || dragged_ == kSource ? bp::kMark : bp::kInk);
    p.drawText(source.point + QPointF(20, -14), QStringLiteral("Source"));
    p.setPen(hovered_ == kListener || dragged_ == kListener ? bp::kMark : bp::kInk);
    p.drawText(listener.point + QPointF(18, 22), QStringLiteral("Listener"));
}

void Room3DVisualizer::drawDimension(QPainter& p, Point3 a, Point3 b, Point3 offset, const QString& text, int index)
{
    labels_[index] = QRectF();
    const Projected pa = project(a), pb = project(b);
    const Projected qa = project({a.x + offset.x, a.y + offset.y, a.z + offset.z});
    const Projected qb = project({b.x + offset.x, b.y + offset.y, b.z + offset.z});
    if (!pa.valid || !pb.valid || !qa.valid || !qb.valid)
        return;
    p.setPen(QPen(bp::dimInk(), 1));
    p.drawLine(pa.point, qa.point);
    p.drawLine(pb.point, qb.point);
    const QPointF da = lerp(pa.point, qa.point, 0.8), db = lerp(pb.point, qb.point, 0.8);
    p.drawLine(da, db);
    for (const QPointF end : {da, db})
        p.drawLine(end + QPointF(-3, 3), end + QPointF(3, -3));

    const int code = kWidthLabel + index;
    const bool active = hovered_ == code || dragged_ == code;
    const QFont font = bp::monoFont(this, 12, true);
    const double boxWidth = QFontMetricsF(font).horizontalAdvance(text) + 12.0;
    const QPointF mid = (da + db) / 2;
    double angle = std::atan2(db.y() - da.y(), db.x() - da.x()) * 180.0 / std::numbers::pi;
    if (angle > 90.0)
        angle -= 180.0;
    else if (angle < -90.0)
        angle += 180.0;
    p.save();
    p.translate(mid);
    p.rotate(angle);
    const QColor colour = active ? bp::kMark : bp::kInk;
    p.setPen(QPen(colour, active ? 1.5 : 1.0));
    p.setBrush(bp::kPaper);
    const QRectF box(-boxWidth / 2, -10, boxWidth, 20);
    p.drawRect(box);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
    const double e = std::max(20.0, boxWidth) / 2 + 4;
    labels_[index] = QRectF(mid.x() - e, mid.y() - 0.6 * e, 2 * e, 1.2 * e);
}

void Room3DVisualizer::drawSource(QPainter& p, QPointF at, QPointF toward)
{
    const bool active = hovered_ == kSource || dragged_ == kSource;
    p.save();
    p.translate(at);
    p.rotate(std::atan2(toward.y() - at.y(), toward.x() - at.x()) * 180.0 / std::numbers::pi);
    p.setPen(QPen(active ? bp::kMark : bp::kInk, 1.6));
    p.setBrush(bp::kPaper);
    p.drawRect(QRectF(-9, -7, 7, 14));
    p.drawPolygon(QPolygonF({QPointF(-2, -7), QPointF(7, -13), QPointF(7, 13), QPointF(-2, 7)}));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(1, -6, 12, 12), -40 * 16, 80 * 16);
    p.drawArc(QRectF(-5, -12, 24, 24), -40 * 16, 80 * 16);
    p.restore();
}

void Room3DVisualizer::drawListener(QPainter& p, QPointF at, QPointF toward)
{
    const bool active = hovered_ == kListener || dragged_ == kListener;
    p.save();
    p.translate(at);
    p.rotate(std::atan2(toward.y() - at.y(), toward.x() - at.x()) * 180.0 / std::numbers::pi);
    p.setPen(QPen(active ? bp::kMark : bp::kInk, 1.6));
    p.setBrush(bp::kPaper);
    p.drawEllipse(QRectF(-3, -13, 6, 5));
    p.drawEllipse(QRectF(-3, 8, 6, 5));
    p.drawEllipse(QRectF(-9.5, -10, 19, 20));
    p.drawPolyline(QPolygonF({QPointF(9, -3.5), QPointF(14, 0), QPointF(9, 3.5)}));
    p.restore();
}

void Room3DVisualizer::drawLegend(QPainter& p)
{
    const double w = width();
    p.setFont(bp::labelFont(this, 15, true));
    p.setPen(bp::kInk);
    p.drawText(QPointF(w - 210, 26), QStringLiteral("Early reflections"));
    const double shownDelay = tailOnly_ ? 0.0 : double(preDelay_);
    const std::vector<geom::Bounce> bounces = geom::firstOrder(room_);
    for (size_t i = 0; i < bounces.size(); ++i) {
        const geom::Bounce& bounce = bounces[i];
        const double y = 42.0 + 21.0 * double(i);
        p.setPen(QPen(bp::kMark, 1.1));
        p.setBrush(Qt::NoBrush);
        const QRectF circle(w - 210, y - 3, 14, 14);
        p.drawEllipse(circle);
        p.setFont(bp::monoFont(this, 10, true));
        p.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
        p.setFont(bp::monoFont(this, 12));
        p.setPen(bp::dimInk());
        p.drawText(QRectF(w - 188, y - 5, 110, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(kWallNames[std::clamp(bounce.wall, 0, 5)]));
        const double ms = double(bounce.pathLength) / double(geom::kSpeedOfSound) * 1000.0 + shownDelay;
        p.drawText(QRectF(w - 90, y - 5, 80, 18), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 ms").arg(zdpui::fixedText(ms, 1)));
    }
}

} // namespace zdr
