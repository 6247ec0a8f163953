/*
 * Passes host calls on to the effect skeleton and hooks in the spectrum analyser, which is
 * prepared after the base to take the engine's rate and is fed in each guarded block, but only
 * while an editor is attached.
 */
#include "DeEsserPlugin.h"

#include "DeEsserEditor.h"

namespace zdde {

DeEsserPlugin::DeEsserPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

void DeEsserPlugin::prepare(double sampleRate, int maxBlockSize)
{
    Skeleton::prepare(sampleRate, maxBlockSize);
    analyser_.prepare(dsp_.sampleRate());
}

void DeEsserPlugin::process(const float* const* in, float* const* out, int frames)
{
    guardedBlock(in, out, nullptr, frames, [this](const float* const* clean, int n) {
        if (editorAttached())
            analyser_.pushMean(clean[0], clean[1], n);
    });
}

QWidget* DeEsserPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new DeEsserEditor(this, parent); });
}

} // namespace zdde
