// The bass editor's own controls in its machined-metal look: a rotary knob
// with chrome ring, tick starburst, caption and value text; a titled section
// with a groove seam; a scrolling preset list with category headers. They
// report user changes through callbacks and take their fonts from the kit.
#pragma once

#include "OndrelAbi.h"
#include "StaticLayer.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace ondbass {

class MetalKnob : public QWidget {
    Q_OBJECT
public:
    MetalKnob(const ondrel::zdp::ZdpParamInfo& info, QWidget* parent);

    void setCaption(const QString& caption);
    // Clamped; no callback; ignored while the user drags the knob.
    void setValue(float v);
    float value() const { return value_; }
    bool dragging() const { return dragging_; }
    double norm() const;
    void setNorm(double n, bool notify);
    double pointerDeg() const;
    QString valueText() const;
    const ondrel::zdp::ZdpParamInfo& info() const { return info_; }
    const QString& caption() const { return caption_; }

    void setDiameter(int px);
    void setTicks(int count);
    void setLabels(const QStringList& labels);
    void setFormatter(QString (*formatter)(float));
    void setBipolar(bool on);
    void setLogarithmic(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    std::function<void(uint32_t id, float value)> onChange;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    QFont captionFont() const;
    QFont valueFont() const;
    void store(float v);
    // Stores v and reports it, unless the knob already shows it.
    void commit(float v);

    ondrel::zdp::ZdpParamInfo info_;
    QString caption_;
    float value_;
    bool bipolar_ = false;
    bool logarithmic_ = false;
    int diameter_ = 34;
    QString (*formatter_)(float) = nullptr;
    QStringList labels_;
    int ticks_ = 11;
    bool dragging_ = false;
    QPointF pressPos_;
    double pressNorm_ = 0.0;
    int wheelPending_ = 0;
    zdpui::StaticLayer layer_;
};

class MetalSection : public QWidget {
    Q_OBJECT
public:
    MetalSection(const QString& title, QWidget* parent);

    QString title;
    bool leftSeam = true;
    QVBoxLayout* inner;

protected:
    void paintEvent(QPaintEvent*) override;
};

class PresetList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        bool header;
        int32_t preset;
        QString text;
    };

    explicit PresetList(QWidget* parent);

    // -1 ("Init") .. 35; others are ignored.
    void setSelected(int i);
    int selected() const { return selected_; }
    int rowHeight() const;
    int visibleRows() const;
    void revealSelected();
    int firstVisible() const { return first_; }
    const QList<Row>& rows() const { return rows_; }

    QSize sizeHint() const override { return {210, 200}; }
    QSize minimumSizeHint() const override { return {150, 120}; }

    std::function<void(int)> onSelect;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QFont rowFont() const;
    void clampFirst();

    QList<Row> rows_;
    int selected_ = -1;
    int first_ = 0;
};

} // namespace ondbass
