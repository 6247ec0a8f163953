#include "A2ieEditor.h"

#include "A2ieLook.h"
#include "A2ieParams.h"
#include "A2iePlugin.h"
#include "A2ieSettingsPanel.h"
#include "FramePacing.h"
#include "ParamBinding.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

namespace a2iei {
namespace {

const a2ie::KnobSpec* knobRow(uint32_t id)
{
    const int slot = slotFor(id);
    return slot >= 0 && slot < a2ie::kKnobCount ? &a2ie::knobTable()[size_t(slot)] : nullptr;
}

double clampMs(double ms)
{
    return std::clamp(ms, 50.0, 3000.0);
}

// The first object from `from` upward whose meta-object offers `signature`.
QObject* offering(QObject* from, const char* signature)
{
    for (QObject* o = from; o; o = o->parent())
        if (o->metaObject()->indexOfMethod(signature) >= 0)
            return o;
    return nullptr;
}

} // namespace

A2IEEditor::A2IEEditor(Plugin* owner, QWidget* parent) : QWidget(parent), plugin(owner)
{
    rendered.fundamentalHz = 261.6;
    rendered.keyUpSec = 1.0;
    rendered.lengthSec = 2.0;

    setObjectName(QStringLiteral("A2IERoot"));
    setMouseTracking(true);
    setAcceptDrops(true);
    setMinimumSize(900, 560);

    settingsPanel = new SettingsPanel(this);
    settingsPanel->hide();

    renderTimer = new QTimer(this);
    renderTimer->setSingleShot(true);
    renderTimer->setInterval(80);
    QObject::connect(renderTimer, &QTimer::timeout, this, [this] { startRender(); });

    frameTimer = new QTimer(this);
    frameTimer->setInterval(33);
    QObject::connect(frameTimer, &QTimer::timeout, this, [this] { refresh(); });
    zdpui::applyFrameInterval(frameTimer, this);
    frameTimer->start();

    if (plugin) {
        seenParamRevision = int32_t(plugin->paramRevision.load(std::memory_order_relaxed));
        seenSourceRevision = int32_t(plugin->sourceRevision.load(std::memory_order_relaxed));
    }

    resize(sizeHint());
    computeLayout();
    zdpui::isolateFromHostStyle(this);
    startRender();
}

A2IEEditor::~A2IEEditor()
{
    if (renderThread.joinable())
        renderThread.join();
    if (plugin && plugin->editor == this)
        plugin->editor = nullptr;
}

void A2IEEditor::detachFromPlugin()
{
    plugin = nullptr;
    frameTimer->stop();
    renderTimer->stop();
}

void A2IEEditor::computeLayout()
{
    const double W = width(), H = height();
    const double leftW = std::round((W - 48.0) * 0.645);
    const double X2 = leftW + 32.0;
    const double RW = W - 48.0 - leftW;
    const double LH = (H - 308.0) / 3.0;

    headerRect = {0, 0, W, 60};
    heroRect = {16, 64, leftW, H - 268};
    pictureRect = {16, 102, leftW, H - 336};
    for (int i = 0; i < 3; ++i) {
        const double y = 88.0 + i * (LH + 8.0);
        layerRect[size_t(i)] = {X2, y, RW, LH};
        levelRect[size_t(i)] = {X2 + 18, y + 40, 8, LH - 56};
        plotRect[size_t(i)] = {X2 + 104, y + 10, RW - 116, LH - 20};
    }
    pitchPanel = {16, H - 176, leftW / 2 - 8, 160};
    wobblePanel = {leftW / 2 + 24, H - 176, leftW / 2 - 8, 160};
    outputPanel = {X2, H - 176, RW, 160};
    pitchPlot = {28, H - 138, leftW / 2 - 32, 110};
    wobblePlot = {leftW / 2 + 36, H - 138, leftW / 2 - 32, 110};
    wobbleToggleRect = {leftW - 96, H - 166, 100, 22};
    noteRect = {leftW - 76, 73, 82, 24};
    matchRect = {W - 166, 14, 150, 34};
    settingsButtonRect = {W - 158, H - 118, 126, 32};
    volumeRect = {X2 + 34, H - 136, 56, 56};
    dropRect = {16, 60, W - 32, H - 76};
    scratchRect = {W / 2 - 90, 0.4 * (H - 76) + 234, 180, 22};

    if (settingsPanel)
        settingsPanel->setGeometry(0, 60, width(), height() - 60);
}

float A2IEEditor::paramValue(uint32_t id) const
{
    return plugin ? plugin->getParameter(id) : 0.0f;
}

double A2IEEditor::nat(uint32_t id) const
{
    const a2ie::KnobSpec* row = knobRow(id);
    if (!row)
        return 0.0;
    return a2ie::toNative(*row, std::clamp(paramValue(id), 0.0f, 1.0f));
}

void A2IEEditor::setParam(uint32_t id, float v)
{
    if (plugin)
        plugin->setParameterFromEditor(id, v);
}

void A2IEEditor::setU(uint32_t id, float value)
{
    setParam(id, std::clamp(value, 0.0f, 1.0f));
}

void A2IEEditor::setNat(uint32_t id, double native)
{
    if (const a2ie::KnobSpec* row = knobRow(id))
        setParam(id, a2ie::fromNative(*row, native));
}

void A2IEEditor::refresh()
{
    if (!plugin)
        return;
    bool changed = false;
    const auto paramRev = int32_t(plugin->paramRevision.load(std::memory_order_relaxed));
    if (paramRev != seenParamRevision) {
        seenParamRevision = paramRev;
        renderTimer->start();
        if (settingsPanel->isVisible())
            settingsPanel->update();
        changed = true;
    }
    const auto sourceRev = int32_t(plugin->sourceRevision.load(std::memory_order_relaxed));
    if (sourceRev != seenSourceRevision) {
        seenSourceRevision = sourceRev;
        specDirty = true;
        renderTimer->start();
        changed = true;
        if (plugin->source.present)
            leftEmpty = false;
    }
    const bool sounding = plugin->auditionRemaining.load(std::memory_order_relaxed) > 0;
    if (sounding != noteSounding) {
        noteSounding = sounding;
        changed = true;
    }
    if (tagHandle != None && QDateTime::currentMSecsSinceEpoch() > tagUntil) {
        tagHandle = None;
        update();
    } else if (changed) {
        update();
    }
}

bool A2IEEditor::pristine() const
{
    if (!plugin || plugin->source.present)
        return false;
    for (int slot = 0; slot < kParamCount; ++slot) {
        ondrel::zdp::ZdpParamInfo info;
        paramInfoAt(slot, info);
        if (std::fabs(plugin->getParameter(info.id) - info.defaultValue) > 1e-5f)
            return false;
    }
    return true;
}

void A2IEEditor::scheduleRender()
{
    renderTimer->start();
}

void A2IEEditor::startRender()
{
    if (!plugin)
        return;
    if (rendering.load(std::memory_order_relaxed)) {
        // The worker may already have posted its result and only be about
        // to clear the flag; asking again later keeps this request alive
        // even when that result has been taken before renderAgain was set.
        renderAgain = true;
        renderTimer->start();
        return;
    }
    if (renderThread.joinable())
        renderThread.join();
    const a2ie::Patch patch = plugin->patch();
    a2ie::RenderConfig config;
    config.sampleRate = 48000.0;
    config.blockSize = 128;
    if (plugin->source.present) {
        config.note = plugin->source.note;
        config.holdMs = clampMs(plugin->source.holdMs);
        config.tailMs = clampMs(plugin->source.tailMs);
    } else {
        config.note = 60;
        config.holdMs = 1000.0;
        config.tailMs = 1000.0;
    }
    renderRevision = int32_t(plugin->paramRevision.load(std::memory_order_relaxed));
    // This render takes the newest values, so it answers every earlier ask.
    renderAgain = false;
    rendering.exchange(true);
    // A worker that cannot start leaves the previous picture; the flag must
    // not stay set, or no render would ever start again.
    if (!launchWorker(patch, config))
        rendering.exchange(false);
}

bool A2IEEditor::launchWorker(const a2ie::Patch& patch, const a2ie::RenderConfig& config)
{
    try {
        renderThread = std::thread([this, patch, config] {
            auto result = std::make_shared<Rendered>(picture::renderPicture(patch, config));
            QMetaObject::invokeMethod(
                this, [this, result] { takeRender(result); }, Qt::QueuedConnection);
            rendering.exchange(false);
        });
    } catch (const std::system_error&) {
        return false;
    }
    ++rendersStarted;
    return true;
}

void A2IEEditor::takeRender(std::shared_ptr<Rendered> result)
{
    if (!result)
        return;
    rendered = *result;
    specDirty = true;
    if (renderAgain || (plugin && int32_t(plugin->paramRevision.load(std::memory_order_relaxed)) != renderRevision)) {
        renderAgain = false;
        renderTimer->start();
    }
    update();
}

void A2IEEditor::rebuildSpecCache()
{
    specDirty = false;
    const Look& l = look();
    const QRectF P = pictureRect;
    const double r = devicePixelRatioF();
    specCache = QPixmap(std::max(1, int(P.width() * r)), std::max(1, int(P.height() * r)));
    specCache.setDevicePixelRatio(r);
    specCache.fill(l.sliderGroove);
    QPainter p(&specCache);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    constexpr int kCols = picture::kColumns, kRows = picture::kBands;
    if (rendered.valid && rendered.spectrum.size() == size_t(kCols * kRows)) {
        const QColor stops[4] = {l.sliderGroove, mix(l.sliderGroove, l.accent, 0.38), l.accent,
                                 mix(l.accent, Qt::white, 0.72)};
        QImage image(kCols, kRows, QImage::Format_RGB32);
        for (int c = 0; c < kCols; ++c) {
            for (int k = 0; k < kRows; ++k) {
                const double t = (double(rendered.spectrum[size_t(c * kRows + k)]) + 62.0) / 62.0;
                const double pos = t < 0.0 ? 0.0 : 3.0 * std::pow(std::min(t, 1.0), 1.4);
                const int i = std::min(int(pos), 2);
                const double f = pos - i;
                const QColor& a = stops[i];
                const QColor& b = stops[i + 1];
                const QColor colour = QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f),
                                                       float(a.greenF() + (b.greenF() - a.greenF()) * f),
                                                       float(a.blueF() + (b.blueF() - a.blueF()) * f), 1.0f);
                image.setPixel(c, kRows - 1 - k, colour.rgb());
            }
        }
        const QImage scaled = image.scaled(192, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p.setOpacity(0.92);
        p.drawImage(QRectF(0, 0, P.width(), P.height()), scaled);
        p.setOpacity(1.0);
    }

    if (plugin && plugin->source.present && plugin->source.hasPicture) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor ink = l.textStandard;
        ink.setAlphaF(0.6f);
        p.setBrush(ink);
        const auto& grid = plugin->source.grid;
        const auto loud = [&grid](int c, int k) { return grid[size_t(c * kRows + k)] > -34.0f; };
        const auto dot = [&p](double x, double y) { p.drawEllipse(QRectF(x - 1.1, y - 1.1, 2.2, 2.2)); };
        for (int c = 0; c < kCols; ++c) {
            for (int k = 0; k < kRows; ++k) {
                if ((c < kCols - 1 && loud(c, k) != loud(c + 1, k)) || (c == kCols - 1 && loud(c, k)))
                    dot(P.width() * (c + 1) / kCols, P.height() * (1.0 - (k + 0.5) / kRows));
                if ((k < kRows - 1 && loud(c, k) != loud(c, k + 1)) || (k == kRows - 1 && loud(c, k)))
                    dot(P.width() * (c + 0.5) / kCols, P.height() * (1.0 - double(k + 1) / kRows));
            }
        }
    }
}

QString A2IEEditor::droppedAudio(const QMimeData* mime) const
{
    static const std::set<QString> kSuffixes = {QStringLiteral("wav"),  QStringLiteral("wave"), QStringLiteral("aif"),
                                                QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("flac"),
                                                QStringLiteral("mp3"),  QStringLiteral("ogg"),  QStringLiteral("oga"),
                                                QStringLiteral("m4a"),  QStringLiteral("aac"),  QStringLiteral("caf"),
                                                QStringLiteral("wv"),   QStringLiteral("mp4"),  QStringLiteral("wma")};
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // Only a regular file goes to the host: a folder or a pipe named like
        // audio would otherwise reach its decoder.
        if (kSuffixes.count(info.fileName().section(QLatin1Char('.'), -1).toLower()) && info.isFile())
            return path;
    }
    return {};
}

void A2IEEditor::startMatch(const QString& path)
{
    QPointer<A2IEEditor> guard(this);
    QTimer::singleShot(0, this, [guard, path] {
        if (!guard)
            return;
        bool answer = false;
        if (!path.isEmpty()) {
            if (QObject* host = offering(guard.data(), "zdpMatchSoundFile(QString)"))
                QMetaObject::invokeMethod(host, "zdpMatchSoundFile", Qt::DirectConnection, Q_RETURN_ARG(bool, answer),
                                          Q_ARG(QString, path));
        } else if (QObject* host = offering(guard.data(), "zdpMatchSound()")) {
            QMetaObject::invokeMethod(host, "zdpMatchSound", Qt::DirectConnection, Q_RETURN_ARG(bool, answer));
        }
    });
}

void A2IEEditor::dragEnterEvent(QDragEnterEvent* event)
{
    const QString path = droppedAudio(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    dropHover = true;
    dropName = QFileInfo(path).fileName();
    event->acceptProposedAction();
    update();
}

void A2IEEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (dropHover)
        event->acceptProposedAction();
}

void A2IEEditor::dragLeaveEvent(QDragLeaveEvent*)
{
    dropHover = false;
    update();
}

void A2IEEditor::dropEvent(QDropEvent* event)
{
    const QString path = droppedAudio(event->mimeData());
    dropHover = false;
    update();
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    startMatch(path);
}

void A2IEEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    zdpui::applyFrameInterval(frameTimer, this);
    refresh();
}

void A2IEEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    computeLayout();
    specDirty = true;
}

void A2IEEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        invalidateLook();
        specDirty = true;
        update();
        if (settingsPanel)
            settingsPanel->update();
    }
}

} // namespace a2iei
