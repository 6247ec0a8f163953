// The product lockup, drawn from an SVG resource named after the plug-in
// (":/resources/ondrel-de-esser-lockup.svg"), tinted to the palette and
// optionally clickable (the credits overlay sets clickable and onClick).
// Editors use setLogoHeight(26) and setTintMode(2).
#pragma once

#include "StaticLayer.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QSvgRenderer;

namespace zdpui {

class Logo : public QWidget {
public:
    Logo(const QString& resourcePath, QWidget* parent);

    std::function<void()> onClick;
    QSvgRenderer* renderer = nullptr; // child of the logo; null when the SVG did not load
    QColor tint;                      // used by tint mode 0; invalid: the SVG's own colours
    int tintMode = 0;                 // 0 tint, 1 Material::text, 2 Material::brightText
    double aspect = 3;                // width / height of the SVG's default size
    int logoHeight = 26;
    bool clickable = false;
    StaticLayer layer;

    void setLogoHeight(int h)
    {
        logoHeight = h;
        layer.drop();
        updateGeometry();
        update();
    }
    void setTintMode(int mode, const QColor& colour = QColor())
    {
        tintMode = mode;
        tint = colour;
        layer.drop();
        update();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace zdpui
