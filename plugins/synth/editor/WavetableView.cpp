/*
 * Shows one frame of a shared wavetable and reports scrubbing, importing, editing, removing and
 * dropped files through callbacks. The trace and labels go through a layer that is dropped when
 * the table, the position or the size changes; the live line and the drop highlight are painted
 * over it, so they can change without that. A drag does not move the frame itself: scrubBy reports
 * the wanted position, and the view follows once setFramePosition is called.
 */
#include "WavetableView.h"

#include "SeaLook.h"
#include "Wavetable.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace ysynth::seaui {

namespace {

float unitPosition(float v)
{
    // The argument order matters for NaN: std::max returns its first argument when the comparison
    // fails, so NaN becomes 0 and frameAt can convert the result to int.
    return std::min(std::max(0.0f, v), 1.0f);
}

} // namespace

// Returns the path of the first local file with a known suffix, or an empty string. The name alone
// decides; the file is not opened.
QString droppedAudioFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    static const QStringList kSuffixes = {"wav", "aif", "aiff", "flac", "mp3", "m4a", "aac", "ogg", "caf", "wv"};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // Taken from the file name and not the path, so a dot in a folder name is not mistaken for
        // the suffix. "Kick.WAV" is looked up as "wav".
        const QString file = QFileInfo(url.toLocalFile()).fileName();
        const int dot = file.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && kSuffixes.contains(file.mid(dot + 1).toLower()))
            return url.toLocalFile();
    }
    return {};
}

WavetableView::WavetableView(QWidget* parent) : QWidget(parent), accent(sea::kAccent)
{
    setMinimumSize(120, 60);
    setCursor(Qt::SizeHorCursor);
    // Lets mouseMoveEvent switch the cursor over the links while no button is held.
    setMouseTracking(true);
    setAcceptDrops(true);
}

WavetableView::~WavetableView() = default;

bool WavetableView::built() const
{
    return table && table->levelCount > 0;
}

bool WavetableView::scrubbable() const
{
    // With a single frame there is nothing to move between.
    return built() && table->frameCount >= 2;
}

int WavetableView::frames() const
{
    return table ? int(table->frameCount) : 0;
}

int WavetableView::frameAt(float position) const
{
    // Rounds down: with 16 frames 0.5 gives 15 * 0.5 = 7.5, so frame 7, and the last frame is
    // reached only at 1.0. Without a table it gives 0.
    return table ? int(float(std::max(frames() - 1, 0)) * unitPosition(position)) : 0;
}

QRectF WavetableView::importRect() const
{
    // Used for both painting and hit testing, like editRect, which ends 4 pixels to the left of
    // this one.
    return QRectF(width() - 58.5, height() - 19.5, 54, 19);
}

QRectF WavetableView::editRect() const
{
    return QRectF(width() - 96.5, height() - 19.5, 34, 19);
}

void WavetableView::setTable(std::shared_ptr<const Wavetable> newTable, const QString& newName)
{
    if (newTable == table && newName == name)
        return;
    table = std::move(newTable);
    name = newName;
    setCursor(scrubbable() ? Qt::SizeHorCursor : Qt::ArrowCursor);
    // A drag begun on the old table ends here, as its start position belonged to that table.
    dragging = false;
    // The key passed to layer.paint holds the frame and position but nothing about the table, so
    // the layer has to be dropped by hand.
    layer.drop();
    update();
}

void WavetableView::setFramePosition(float position)
{
    const float p = unitPosition(position);
    // Compared after clamping, so 1.2 changes nothing when the position is already 1.
    if (p == framePosition)
        return;
    framePosition = p;
    layer.drop();
    update();
}

void WavetableView::setLiveFrame(float position, bool active)
{
    const int f = frameAt(position);
    // Compares frame indices, so movement within one frame causes no repaint and the line advances
    // frame by frame.
    if (active == liveActive && f == liveFrame)
        return;
    liveActive = active;
    // Stored as given; paintEvent clamps it. The layer is kept, as the line is not part of it.
    livePosition = position;
    liveFrame = f;
    update();
}

void WavetableView::buildTrace(QPolygonF& polygon, const QRectF& area, int frame) const
{
    polygon.clear();
    if (!built() || table->levelLength[0] <= 0 || table->data.empty())
        return;
    // One point more than the width in pixels, so that both edges get one: a width of 200 gives
    // 201 points.
    const int n = std::max(int(area.width()), 2) + 1;
    const int f = std::clamp(frame, 0, frames() - 1);
    const int len = table->levelLength[0];
    const float* samples = table->level(0, f);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        // At t = 1 the index equals len and the mask wraps it to 0, so the trace ends on the
        // cycle's first sample: 2048 & 2047 is 0. The mask works as a wrap only when len is a
        // power of two.
        const double s = samples[int(t * len) & (len - 1)];
        // Screen y grows downwards, so the sample is subtracted. The factor 0.45 leaves a
        // twentieth of the height free above and below a full scale wave.
        polygon << QPointF(area.x() + area.width() * t, area.y() + 0.5 * area.height() - 0.45 * area.height() * s);
    }
}

void WavetableView::scrubBy(double dx)
{
    // The same width as the trace area in paintEvent, so dragging across the whole trace covers
    // the whole range. In a view 213 wide, 50 pixels add 50 / 200 = 0.25.
    const double w = width() - 13;
    if (w <= 0 || !onScrub)
        return;
    onScrub(float(std::clamp(double(pressPosition) + dx / w, 0.0, 1.0)));
}

void WavetableView::resizeEvent(QResizeEvent* e)
{
    layer.drop();
    QWidget::resizeEvent(e);
}

void WavetableView::paintEvent(QPaintEvent*)
{
    const int f = frameAt(framePosition);
    const QRectF area(6.5, 19.5, width() - 13, height() - 39);
    QPainter p(this);
    layer.paint(p, this, accent.rgba(), uint64_t(uint32_t(f)) ^ (sea::keyOf(framePosition * 1000.0) << 20),
                [&](QPainter& lp) {
                    lp.setRenderHint(QPainter::Antialiasing);
                    lp.setPen(Qt::NoPen);
                    lp.setBrush(sea::kWell);
                    lp.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 7, 7);
                    if (built()) {
                        buildTrace(trace, area, f);
                        if (trace.size() > 1) {
                            QPolygonF fill = trace;
                            // Runs back along the centre line, so the fill covers the space
                            // between the wave and its zero level.
                            fill << QPointF(area.right(), area.center().y()) << QPointF(area.x(), area.center().y());
                            QLinearGradient g(QPointF(0, area.top()), QPointF(0, area.bottom()));
                            struct Stop {
                                double at;
                                float alpha;
                            };
                            // The stops mirror each other around 0.5, so the fill is strongest at
                            // the top and bottom and fades towards the centre, where the stop set
                            // below is fully transparent.
                            for (const Stop s : {Stop{0.0, 0.8748f}, Stop{0.125, 0.7705f}, Stop{0.25, 0.6061f},
                                                 Stop{0.375, 0.3586f}, Stop{0.625, 0.3586f}, Stop{0.75, 0.6061f},
                                                 Stop{0.875, 0.7705f}, Stop{1.0, 0.8748f}}) {
                                QColor c = accent;
                                c.setAlphaF(s.alpha);
                                g.setColorAt(s.at, c);
                            }
                            QColor centre = sea::kWell;
                            centre.setAlphaF(0.0f);
                            g.setColorAt(0.5, centre);
                            // Smoothing is off for the fill alone and on again for the outline
                            // over it.
                            lp.setRenderHint(QPainter::Antialiasing, false);
                            lp.setBrush(g);
                            lp.drawPolygon(fill, Qt::OddEvenFill);
                            lp.setRenderHint(QPainter::Antialiasing);
                            QPainterPath path;
                            path.addPolygon(trace);
                            strokeGlowing(lp, path, accent, 2.0f);
                        }
                    }
                    lp.setFont(sea::font(10, QFont::Normal, 0));
                    lp.setPen(sea::kSeam);
                    // A single frame gets no counter. Frames count from 0 inside and from 1 on
                    // screen, so the first of 16 reads "1 / 16".
                    if (frames() > 1)
                        lp.drawText(QRectF(7.5, height() - 19.5, width() - 15, 19), Qt::AlignLeft | Qt::AlignVCenter,
                                    QStringLiteral("%1 / %2").arg(f + 1).arg(frames()));
                    lp.setPen(sea::kInkFaint);
                    lp.drawText(importRect(), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Import"));
                    lp.drawText(editRect(), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Edit"));
                });
    if (dragHover) {
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = accent;
        fill.setAlphaF(0.1f);
        p.setPen(QPen(accent, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 7, 7);
    }
    // The line follows the exact live position inside the trace area, not the start of its frame:
    // 0.5 in a view 213 wide is x = 6.5 + 100.
    if (liveActive && frames() > 1)
        p.fillRect(QRectF(area.x() + area.width() * unitPosition(livePosition), 19.5, 1, area.height()),
                   QColor(255, 255, 255, 56));
}

void WavetableView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The links lie inside the view, so they are tested before a press may start a scrub.
    if (importRect().contains(e->position())) {
        e->accept();
        if (onImport)
            onImport();
    } else if (editRect().contains(e->position())) {
        e->accept();
        if (onEdit)
            onEdit();
    } else if (scrubbable()) {
        dragging = true;
        pressX = e->position().x();
        // Each move is measured from this start, so positions set during the drag do not add up
        // with the mouse distance.
        pressPosition = framePosition;
        e->accept();
    }
}

void WavetableView::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging && (e->buttons() & Qt::LeftButton)) {
        scrubBy(e->position().x() - pressX);
        e->accept();
        return;
    }
    if (importRect().contains(e->position()) || editRect().contains(e->position()))
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(scrubbable() ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void WavetableView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging = false;
    e->accept();
}

void WavetableView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Opens the editor from anywhere in the view, whether or not the table can be scrubbed.
    if (e->button() != Qt::LeftButton)
        return;
    dragging = false;
    e->accept();
    if (onEdit)
        onEdit();
}

void WavetableView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu;
    menu.setFont(sea::font(12, QFont::Normal, 0));
    QAction* edit = menu.addAction(QStringLiteral("Edit Wavetable..."));
    QAction* import = menu.addAction(QStringLiteral("Import Audio as Wavetable..."));
    QAction* remove = menu.addAction(QStringLiteral("Remove Imported Wavetable"));
    remove->setEnabled(hasUserTable);
    e->accept();
    // The menu runs its own event loop, in which the editor may go.
    const QPointer<WavetableView> alive(this);
    QAction* chosen = menu.exec(e->globalPos());
    // exec returns null when the menu is dismissed. The actions compared below belong to the menu
    // on this stack, so they still exist.
    if (!alive || !chosen)
        return;
    if (chosen == edit && onEdit)
        onEdit();
    else if (chosen == import && onImport)
        onImport();
    else if (chosen == remove && onRemove)
        onRemove();
}

void WavetableView::dragEnterEvent(QDragEnterEvent* e)
{
    if (droppedAudioFile(e->mimeData()).isEmpty()) {
        // After an ignored enter Qt sends this view no drop for the drag, so dropEvent normally
        // sees a file that passed this test.
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    dragHover = true;
    update();
}

void WavetableView::dragLeaveEvent(QDragLeaveEvent* e)
{
    dragHover = false;
    update();
    QWidget::dragLeaveEvent(e);
}

void WavetableView::dropEvent(QDropEvent* e)
{
    // No leave event follows a drop, so the highlight is cleared here, before the file is looked
    // at.
    dragHover = false;
    update();
    const QString path = droppedAudioFile(e->mimeData());
    if (path.isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (onDropFile)
        onDropFile(path);
}

} // namespace ysynth::seaui
