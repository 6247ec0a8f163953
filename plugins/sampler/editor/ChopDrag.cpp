// A chop dragged out of the canvas lands on a host track as an audio clip:
// the host takes file URLs, so the chop is rendered as it sounds into a float
// WAV in a cache folder, one folder per chop key, named for the user.
#include "SamplerEditorImpl.h"

#include "ChopExport.h"
#include "SamplerLook.h"
#include "SamplerPlugin.h"
#include "ValueFormat.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>
#include <cstring>

namespace ysampler {

using namespace ui;

namespace {

// True when the file at `path` holds exactly `bytes`. Equal sizes are not
// enough: a sample replaced under the same name renders to the same size.
bool fileHolds(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile file(path);
    // A missing file reports size 0 and fails here, because the caller has already turned away an
    // empty render. A wrong size is settled without reading.
    if (file.size() != qint64(bytes.size()) || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray held = file.readAll();
    return held.size() == qsizetype(bytes.size()) && std::memcmp(held.constData(), bytes.data(), bytes.size()) == 0;
}

// Base "Break" with index 2 and no pitch gives "Break chop 3.wav". A pitch is shown without
// decimals when it is within 0.005 of a whole semitone, otherwise with two.
QString chopFileName(const QString& base, bool chop, int index, double semitones)
{
    QString name = chop ? QStringLiteral("%1 chop %2").arg(base).arg(index + 1) : base + QStringLiteral(" region");
    if (semitones != 0.0) {
        const bool whole = std::fabs(semitones - std::round(semitones)) <= 0.005;
        name += QStringLiteral(" (%1 st)").arg(zdpui::signedFixedText(semitones, whole ? 0 : 2));
    }
    // Characters no file system of a host accepts in a name.
    for (QChar& c : name)
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return name + QStringLiteral(".wav");
}

} // namespace

// Returns the path of a file ready to drag, or an empty string on any failure. The label is set
// once the region is known to hold something, before any file is written.
QString SamplerEditor::Impl::chopFileFor(int index, QString* label) const
{
    if (!plugin || index < 0 || index >= int(plugin->state.zones.size()))
        return {};
    const Zone& zone = plugin->state.zones[size_t(index)];
    const auto cached = plugin->sampleCache.find(zone.path);
    if (cached == plugin->sampleCache.end() || !cached->second || cached->second->levels.empty())
        return {};
    const SampleBuffer& sample = *cached->second;
    const int64_t n = sample.frames();
    if (n <= 0)
        return {};
    const int64_t start = std::clamp<int64_t>(zone.start, 0, n);
    // A negative end means the end of the sample. The start is clamped first because it is the
    // lower bound here.
    const int64_t end = zone.end < 0 ? n : std::clamp<int64_t>(zone.end, start, n);
    if (start >= end)
        return {};

    const QString path = QString::fromStdString(zone.path);
    QString base = QFileInfo(path).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("Sample");
    const bool chop = chopMode();
    if (label)
        *label = chop ? QStringLiteral("Chop %1").arg(index + 1) : base;

    // 1 semitone and 50 cents make 1.5. The global pitch and fine tune count only while
    // kMatchTempo is off.
    double t = double(zone.tuneSemitones) + double(zone.fineCents) / 100.0;
    if (param(kMatchTempo) < 0.5f)
        t += double(param(kPitch)) + double(param(kFine)) / 100.0;
    // Rounded to whole cents so that float noise cannot give one pitch several keys and folders;
    // the next step also turns a negative zero into 0.
    t = std::round(t * 100.0) / 100.0;
    if (std::fabs(t) < 0.005)
        t = 0.0;
    // An untouched whole sample needs no render, so the user's own file is handed out, provided it
    // still exists.
    if (t == 0.0 && start == 0 && end == n && QFileInfo(path).isFile())
        return path;

    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (root.isEmpty())
        root = QDir::tempPath();
    // The key covers path, region and pitch but not the audio itself. That is why the chop is
    // rendered every time and compared with the file before the file is reused.
    const QString folder =
        root + QStringLiteral("/Ondrel/Temp/Chops/") + QString::number(chopFileKey(zone.path, start, end, t), 16);
    if (!QDir().mkpath(folder))
        return {};
    const QString file = folder + QLatin1Char('/') + chopFileName(base, chop, index, t);
    const std::vector<uint8_t> bytes = encodeChopWavPitched(sample, start, end, t);
    if (bytes.empty())
        return {};
    if (fileHolds(file, bytes))
        return file;
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier render
    // whole for clips that already use it.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    if (out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        out.cancelWriting();
        return {};
    }
    return out.commit() ? file : QString();
}

void SamplerEditor::Impl::dragOut(int index)
{
    QString label;
    const QString path = chopFileFor(index, &label);
    if (path.isEmpty()) {
        showStatus(QStringLiteral("Could not write the chop for dragging"), Caption::Warning);
        return;
    }
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    // The drag takes ownership of the mime data, and Qt disposes of the drag object itself;
    // neither is deleted here.
    auto* drag = new QDrag(wave);
    drag->setMimeData(mime);
    drag->setPixmap(dragPixmap(label));
    drag->setHotSpot(QPoint(12, 14));
    // The drag runs its own event loop, in which the host may close the
    // editor or destroy the plug-in.
    const QPointer<SamplerEditor> alive(editor);
    // Only copying is offered, because the path may be the user's original sample, which a move
    // could take away.
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    // No member may be touched before this test, since this object may be gone. The label is a
    // local and survives.
    if (!alive || !alive->impl->plugin)
        return;
    showStatus((action != Qt::IgnoreAction ? QStringLiteral("%1 placed as an audio clip")
                                           : QStringLiteral("Drop %1 on a track to place it as an audio clip"))
                   .arg(label),
               Caption::Hint);
}

QPixmap SamplerEditor::Impl::dragPixmap(const QString& label) const
{
    QFont font = wave->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Weight(600));
    const double w = std::ceil(QFontMetricsF(font).horizontalAdvance(label) + 24.0);
    const double ratio = wave->devicePixelRatioF();
    // The pixmap is sized in device pixels, so 28 becomes 42 at a ratio of 1.5. Once the ratio is
    // set, the painting below works in logical units.
    QPixmap pixmap(int(std::lround(w * ratio)), int(std::lround(28.0 * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    const Look& L = look();
    QColor fill = wave->waveColor.isValid() ? wave->waveColor : L.waveTop;
    fill.setAlphaF(0.92f);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.setPen(QPen(L.textBright, 1.0));
    p.setBrush(fill);
    // The half-pixel inset centres the one-pixel outline on pixels and keeps it inside the pixmap.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1.0, 27.0), 6.0, 6.0);
    p.setPen(L.textOnAccent);
    p.drawText(QRectF(0.0, 0.0, w, 28.0), Qt::AlignCenter, label);
    return pixmap;
}

} // namespace ysampler
