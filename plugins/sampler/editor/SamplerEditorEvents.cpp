// The editor beyond its construction: loading dropped or chosen files, the
// host's wave colour and theme, painting, size hints, showing and teardown.
#include "SamplerEditorImpl.h"

#include "FramePacing.h"
#include "ParamBinding.h"
#include "SamplerLook.h"
#include "SamplerPlugin.h"
#include "ValueFormat.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLayout>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace ysampler {

using namespace ui;

namespace {

// The first URL naming an existing regular local file, else empty: a folder
// or a remote URL never loads.
QString firstLoadableFile(const QMimeData* data)
{
    // Both drag handlers come through here, so null mime data, or data without URLs, gives the
    // same empty answer as a drag with no usable file.
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.exists() && info.isFile())
            return info.filePath();
    }
    return QString();
}

} // namespace

// The drop handler comes here too. After detachFromPlugin, or with an empty path, the call does
// nothing. A failed load only shows a warning and skips refreshAll.
void SamplerEditor::Impl::loadFile(const QString& path)
{
    if (!plugin || path.isEmpty())
        return;
    std::string error;
    if (plugin->loadSample(path.toStdString(), &error)) {
        if (plugin->rootDetected)
            showStatus(QStringLiteral("Root detected: %1 (%2 ct, tuned)")
                           .arg(keyName(plugin->detectedRoot), zdpui::plusOrMinusText(plugin->detectedCents, 0)),
                       Caption::Hint);
        else
            showStatus(QStringLiteral("No pitch found - root left at C4"), Caption::Hint);
        refreshAll();
    } else {
        // The two-argument arg() fills both places in one pass, so a file name that itself
        // contains "%2" is shown as it is.
        showStatus(
            QStringLiteral("Could not load %1: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(error)),
            Caption::Warning);
    }
}

void SamplerEditor::Impl::applyWaveColor()
{
    QColor c;
    if (QWidget* parent = editor->parentWidget())
        c = QColor::fromString(parent->property("zdpWaveColor").toString());
    // A missing property reads as an empty string, which is no colour. Every unusable value
    // becomes the same default QColor, so going from one to another counts as no change below.
    if (!c.isValid())
        c = QColor();
    if (wave->waveColor == c)
        return;
    wave->waveColor = c;
    wave->stillDirty = true;
    wave->update();
}

SamplerEditor::~SamplerEditor()
{
    // The plug-in's pointer is cleared only while it still names this editor, so another editor
    // registered since then stays registered. After a detach the plug-in is not touched at all.
    if (impl->plugin && impl->plugin->editor == this)
        impl->plugin->editor = nullptr;
}

void SamplerEditor::detachFromPlugin()
{
    impl->tickTimer->stop();
    impl->headTimer->stop();
    impl->plugin = nullptr;
}

bool SamplerEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The type test must come before the cast, which is valid only for a dynamic property event.
    if (watched == parentWidget() && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "zdpWaveColor")
        impl->applyWaveColor();
    // False lets the parent go on to handle its own event.
    return false;
}

void SamplerEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    const Look& L = look();
    QPainter p(this);
    p.fillRect(rect(), L.panelBg);
    if (impl->quick)
        return;
    // The header band covers rows 0 to 35, and the border line is then drawn over its last row,
    // 35.
    p.fillRect(QRect(0, 0, width(), 36), L.panelBgAlt);
    p.fillRect(QRect(0, 35, width(), 1), L.border);
}

void SamplerEditor::dragEnterEvent(QDragEnterEvent* e)
{
    // Drags that start here (a chop dragged out) never land here.
    if (auto* source = qobject_cast<QWidget*>(e->source()); source && (source == this || isAncestorOf(source))) {
        e->ignore();
        return;
    }
    if (firstLoadableFile(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void SamplerEditor::dropEvent(QDropEvent* e)
{
    // Checked again at the drop, since the file may have gone since the drag entered.
    const QString path = firstLoadableFile(e->mimeData());
    if (path.isEmpty())
        return;
    impl->loadFile(path);
    e->acceptProposedAction();
}

void SamplerEditor::showEvent(QShowEvent* e)
{
    Impl& d = *impl;
    bool closable = false;
    // Looks through all ancestors, not just the direct parent, and stops at the first with the
    // method. The close button stays hidden if none has it.
    for (const QWidget* a = parentWidget(); a && !closable; a = a->parentWidget())
        closable = a->metaObject()->indexOfMethod("zdpCloseEditor()") >= 0;
    d.closeButton->setVisible(closable);
    if (d.plugin)
        d.seenModelSerial = d.plugin->modelRevision;
    if (d.headTimer && d.plugin)
        zdpui::applyFrameInterval(d.headTimer, this);
    QWidget::showEvent(e);
}

void SamplerEditor::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) {
        // Deferred, so a theme property the host sets right after the palette is read too.
        const QPointer<SamplerEditor> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            // Dropped before the repaints are requested. update() only queues them, so they run
            // with the look already renewed.
            invalidateLook();
            self->impl->wave->stillDirty = true;
            self->impl->wave->update();
            self->update();
            for (QWidget* w : self->findChildren<QWidget*>())
                w->update();
        });
    }
    QWidget::changeEvent(e);
}

QSize SamplerEditor::minimumSizeHint() const
{
    // Each dimension takes the larger value: in quick mode a layout minimum of 900 x 280 gives 900
    // x 300.
    QSize base = impl->quick ? QSize(820, 300) : QSize(1180, 460);
    if (layout())
        base = base.expandedTo(layout()->minimumSize());
    return base;
}

QSize SamplerEditor::sizeHint() const
{
    // The preferred size never falls below the minimum: a full-mode minimum of 1250 x 520 gives
    // 1400 x 520.
    return minimumSizeHint().expandedTo(impl->quick ? QSize(880, 380) : QSize(1400, 500));
}

} // namespace ysampler
