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
        for (int i = 0; i < n; ++i)
            analyser_.push((clean[0][i] + clean[1][i]) * 0.5f);
    });
}

QWidget* DeEsserPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new DeEsserEditor(this, parent); });
}

} // namespace zdde
