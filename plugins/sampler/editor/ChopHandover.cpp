// The chops handed to the host window: onto its pads, as a pattern at its
// playhead, as a new sampler track, or as the split points of its clip. The
// host offers each as an invokable method of a window above the editor; a
// host without one simply does not get that command.
#include "SamplerEditorImpl.h"

#include "ChopExport.h"
#include "SamplerLook.h"
#include "SamplerPlugin.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace ysampler {

using namespace ui;

namespace {

// Calls a host-window method at once. Hosts differ in whether these methods
// answer: a bool answer decides, and a method without one that ran counts as
// done. A call that fails reads as false.
bool callHost(QObject* host, const char* signature, QGenericArgument first,
              QGenericArgument second = QGenericArgument())
{
    const QMetaObject* meta = host->metaObject();
    const QMetaMethod method = meta->method(meta->indexOfMethod(signature));
    if (method.returnMetaType() == QMetaType::fromType<bool>()) {
        bool answer = false;
        const bool ran = method.invoke(host, Qt::DirectConnection, Q_RETURN_ARG(bool, answer), first, second);
        return ran && answer;
    }
    return method.invoke(host, Qt::DirectConnection, first, second);
}

// The rate a zone's positions are counted at: its own when known (a model
// saved at another rate keeps its frames), else the decoded sample's.
double zoneRate(const Zone& z, const SampleBuffer& sample)
{
    return z.sampleRate > 0.0 ? z.sampleRate : sample.rate;
}

const SampleBuffer* firstSample(const SamplerPlugin* plugin)
{
    if (!plugin || plugin->state.zones.empty())
        return nullptr;
    const auto it = plugin->sampleCache.find(plugin->state.zones.front().path);
    return it == plugin->sampleCache.end() ? nullptr : it->second.get();
}

} // namespace

QVariantList SamplerEditor::Impl::chopNotes(QString* name, bool songTempo) const
{
    const SampleBuffer* sample = firstSample(plugin);
    if (!sample)
        return {};
    const State& model = plugin->state;
    const double hostBpm = plugin->hostTempo.load(std::memory_order_relaxed);
    double bpm = model.chop.bpm > 0.0 ? model.chop.bpm : hostBpm > 0.0 ? hostBpm : 120.0;
    if (songTempo && hostBpm > 0.0)
        bpm = hostBpm;
    const double rate = zoneRate(model.zones.front(), *sample);
    const auto frames = int64_t(std::llround(double(sample->frames()) * rate / sample->rate));
    QVariantList notes;
    for (const ChopNote& n : ysampler::chopNotes(model, bpm, rate, frames))
        notes.push_back(QVariantMap{{QStringLiteral("key"), int(n.key)},
                                    {QStringLiteral("startBeat"), n.startBeat},
                                    {QStringLiteral("lengthBeats"), n.lengthBeats}});
    if (name)
        *name =
            QFileInfo(QString::fromStdString(model.zones.front().path)).completeBaseName() + QStringLiteral(" chops");
    return notes;
}

void SamplerEditor::Impl::sendChops(bool toPattern)
{
    const SampleBuffer* sample = firstSample(plugin);
    if (!sample)
        return;
    if (toPattern) {
        QObject* host = hostWindowWith(editor, "zdpChopsToPattern(QVariantList,QString)");
        if (!host)
            return;
        QString name;
        const QVariantList notes = chopNotes(&name, false);
        const bool done =
            callHost(host, "zdpChopsToPattern(QVariantList,QString)", Q_ARG(QVariantList, notes), Q_ARG(QString, name));
        showStatus(done ? QStringLiteral("Pattern added at the playhead")
                        : QStringLiteral("Could not write the pattern"),
                   done ? Caption::Hint : Caption::Warning);
        return;
    }
    QObject* host = hostWindowWith(editor, "zdpChopsToPads(QVariantList)");
    if (!host)
        return;
    QVariantList pads;
    const auto& zones = plugin->state.zones;
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        const double rate = zoneRate(z, *sample);
        const double end = z.end >= 0 ? double(z.end) / rate : double(sample->frames()) / sample->rate;
        pads.push_back(QVariantMap{{QStringLiteral("path"), QString::fromStdString(z.path)},
                                   {QStringLiteral("startSec"), double(z.start) / rate},
                                   {QStringLiteral("endSec"), end},
                                   {QStringLiteral("name"), QStringLiteral("Chop %1").arg(i + 1)}});
    }
    const bool done = callHost(host, "zdpChopsToPads(QVariantList)", Q_ARG(QVariantList, pads));
    showStatus(done ? QStringLiteral("Chops loaded onto the pads") : QStringLiteral("Could not load the pads"),
               done ? Caption::Hint : Caption::Warning);
}

void SamplerEditor::Impl::quickToTrack()
{
    QObject* host = hostWindowWith(editor, "zdpQuickChopsToTrack(QVariantList,QString)");
    if (!host || !plugin)
        return;
    QString name;
    const QVariantList notes = chopNotes(&name, true);
    if (notes.isEmpty())
        return;
    // Queued: the host builds the track after this editor's gesture is over.
    QMetaObject::invokeMethod(host, "zdpQuickChopsToTrack", Qt::QueuedConnection, Q_ARG(QVariantList, notes),
                              Q_ARG(QString, name));
}

void SamplerEditor::Impl::quickSplitClip()
{
    QObject* host = hostWindowWith(editor, "zdpQuickSplitClip(QVariantList)");
    if (!host || !plugin)
        return;
    const SampleBuffer* sample = firstSample(plugin);
    const auto& zones = plugin->state.zones;
    if (zones.size() < 2 || !sample) {
        showStatus(QStringLiteral("Nothing to split - there is only one chop"), Caption::Warning);
        return;
    }
    std::vector<double> starts;
    starts.reserve(zones.size());
    for (const Zone& z : zones)
        starts.push_back(double(z.start) / zoneRate(z, *sample));
    std::sort(starts.begin(), starts.end());
    QVariantList times;
    for (size_t i = 1; i < starts.size(); ++i)
        times.push_back(starts[i]);
    const bool done = callHost(host, "zdpQuickSplitClip(QVariantList)", Q_ARG(QVariantList, times));
    showStatus(done ? QStringLiteral("Clip split into %1 clips").arg(times.size() + 1)
                    : QStringLiteral("Could not split the clip"),
               done ? Caption::Hint : Caption::Warning);
}

} // namespace ysampler
