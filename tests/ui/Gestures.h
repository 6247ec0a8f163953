// Synthetic mouse and wheel gestures, paint counting and off-screen rendering
// for the widget tests.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cstdlib>
#include <initializer_list>

inline void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
    QApplication::sendEvent(&w, &e);
}

inline QPointF centre(const QWidget& w)
{
    return {w.width() / 2.0, w.height() / 2.0};
}

// A left click at the widget's centre.
inline void click(QWidget& w)
{
    mouse(w, QEvent::MouseButtonPress, centre(w));
    mouse(w, QEvent::MouseButtonRelease, centre(w));
}

// Press at `from`, one move event per entry of `dys` (each relative to the
// last position), and no release: callers release when they need to.
inline void dragBy(QWidget& w, QPointF from, std::initializer_list<double> dys,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, from);
    QPointF at = from;
    for (double dy : dys) {
        at.ry() += dy;
        mouse(w, QEvent::MouseMove, at, Qt::LeftButton, modifiers);
    }
}

inline void doubleClick(QWidget& w, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, at, button);
    mouse(w, QEvent::MouseButtonRelease, at, button);
    mouse(w, QEvent::MouseButtonDblClick, at, button);
    mouse(w, QEvent::MouseButtonRelease, at, button);
}

// The pointer entering (true) or leaving (false) the widget.
inline void hover(QWidget& w, bool inside, QPointF at = QPointF(1, 1))
{
    if (inside) {
        QEnterEvent e(at, at, w.mapToGlobal(at));
        QApplication::sendEvent(&w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&w, &e);
    }
}

// Returns whether the event was accepted.
inline bool wheel(QWidget& w, int angleY, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(w.width() / 2.0, w.height() / 2.0);
    QWheelEvent e(at, w.mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                  false);
    e.setAccepted(false);
    QApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

// Counts the paint events a shown widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& w) : widget(w)
    {
        w.installEventFilter(this);
        w.show();
        settle();
        count = 0;
    }
    // Delivers pending update requests and returns how many paints arrived.
    int settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
        return count;
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &widget && event->type() == QEvent::Paint)
            ++count;
        return false;
    }

private:
    QWidget& widget;
};

// The widget alone, on transparent, at one device pixel per logical pixel.
inline QImage renderWidget(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Writes a grab into $ONDREL_UI_SHOTS when set, for a look during development
// (run with QT_SCALE_FACTOR=2 for a 2x grab).
inline void keepShot(QWidget& w, const char* name)
{
    const QByteArray dir = qgetenv("ONDREL_UI_SHOTS");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + '/' + QString::fromLatin1(name) + ".png");
}

inline bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
