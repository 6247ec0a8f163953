// The strings instrument's editor: a drawn panel (an engraving of a bowed
// instrument on its side, with the controls below) under 22 invisible
// hotspots. Edits go to the plug-in; what is shown comes back by polling: a
// frame timer takes a Snapshot and repaints only what changed, the static
// drawing and the controls each cached in their own layer.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <array>
#include <cstdint>

class QTimer;

namespace ystrings {

class StringsPlugin;

class StringsEditor : public QWidget {
public:
    static constexpr int kHotspots = 22;
    static constexpr int kPanelWidth = 1040;
    static constexpr int kPanelHeight = 640;
    static const QRectF kPlateRect;
    static const QRectF kHairpinRect;

    class Hot : public QWidget {
    public:
        Hot(StringsEditor* owner, int index);
        StringsEditor* owner;
        int index;

    protected:
        void mousePressEvent(QMouseEvent* e) override;
        void mouseReleaseEvent(QMouseEvent* e) override;
        void mouseDoubleClickEvent(QMouseEvent* e) override;
        void mouseMoveEvent(QMouseEvent* e) override;
        void wheelEvent(QWheelEvent* e) override;
        // The part of the panel it covers, so the panel need not paint it.
        void paintEvent(QPaintEvent* e) override;
    };

    struct Snapshot {
        std::array<float, 16> params{};
        int articulation = 0;
        int sectionMode = 0;
        int contentState = 0;
        float dynamics = 0.0f;
        std::array<std::array<uint64_t, 2>, 5> held{};
        std::array<std::array<int, 3>, 5> recent{};
        uint32_t legatoMask = 0;
        int pressIndex = -1;
        bool operator==(const Snapshot&) const = default;
    };

    struct ControlsKey {
        std::array<float, 16> params{};
        int articulation = 0;
        int sectionMode = 0;
        int pressIndex = -1;
        bool operator==(const ControlsKey&) const = default;
    };

    StringsEditor(StringsPlugin* plugin, QWidget* parent);
    ~StringsEditor() override;

    QSize sizeHint() const override { return {kPanelWidth, kPanelHeight}; }

    void tick();
    void press(int index, QPointF pos);
    void drag(int index, QPointF pos);
    void release(int index);
    void doubleClick(int index);
    void wheel(int index, int angleDeltaY, bool fine);
    void setParam(uint32_t id, float value);
    Snapshot snapshot();
    ControlsKey controlsKey() const;
    void layoutHotspots();

    // The loading card's two lines for a content state; empty when no card shows.
    static std::pair<QString, QString> cardText(int contentState, bool hasPlugin);

    StringsPlugin* plugin = nullptr;
    QTimer* timer = nullptr;
    std::array<Hot*, kHotspots> hots{};
    QPixmap staticLayer;
    QPixmap controlsLayer;
    ControlsKey drawnKey;
    Snapshot last;
    int pressIndex = -1;
    QPointF pressPos;
    float dragStart = 0.0f;
    int wheelPending = 0;
    std::array<int, 5> seenCount{};
    std::array<int64_t, 5> seenChangedAtMs{};

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void buildStatic();
    // Rebuilds the static and controls layers when they are out of date.
    void ensureLayers();
    // The panel within region, in the editor's coordinates.
    void paintPanel(QPainter& p, const QRegion& region);
    // Repaints r of the panel, the hot spots over it included.
    void updatePanel(const QRect& r);
    void paintControls(QPainter& p);
    void paintLive(QPainter& p, const QRegion& region);
    // Stores a dragged value straight into the plug-in and reports it,
    // unless the plug-in already holds it.
    void storeDirect(uint32_t id, float value);
    float paramValue(uint32_t id) const;
    uint32_t faderParam(int index) const;
};

} // namespace ystrings
