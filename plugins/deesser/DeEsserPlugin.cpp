#include "DeEsserPlugin.h"

#include "DeEsserEditor.h"

namespace zdde {

DeEsserPlugin::DeEsserPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

void DeEsserPlugin::prepare(double sampleRate, int maxBlockSize)
{
    dsp_.prepare(sampleRate, maxBlockSize);
    analyser_.prepare(dsp_.sampleRate());
}

void DeEsserPlugin::process(const float* const* in, float* const* out, int frames)
{
    if (!in || !out || !in[0] || !out[0])
        return;
    const float* left = in[0];
    const float* right = in[1] ? in[1] : in[0];
    for (int i = 0; i < frames; ++i)
        analyser_.push((left[i] + right[i]) * 0.5f);
    dsp_.process(in, out, frames);
}

QWidget* DeEsserPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new DeEsserEditor(this, parent); });
}

} // namespace zdde
