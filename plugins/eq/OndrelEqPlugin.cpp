#include "OndrelEqPlugin.h"

#include "OndrelEqEditor.h"

namespace zdq {

OndrelEqPlugin::OndrelEqPlugin(ondrel::zdp::IOndrelHost* host) : Frame(host) {}

void OndrelEqPlugin::prepare(double sampleRate, int maxBlock)
{
    Frame::prepare(sampleRate, maxBlock);
    analyser_.prepare(sampleRate);
}

void OndrelEqPlugin::process(const float* const* in, float* const* out, int frames)
{
    if (in && frames > 0 && in[0]) {
        const float* right = in[1] ? in[1] : in[0];
        for (int i = 0; i < frames; ++i)
            analyser_.push((in[0][i] + right[i]) * 0.5f);
    }
    Frame::process(in, out, frames);
}

QWidget* OndrelEqPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new OndrelEqEditor(this, parent); });
}

} // namespace zdq
