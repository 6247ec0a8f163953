#include "OndrelEqPlugin.h"

#include "OndrelEqEditor.h"

#include <cmath>

namespace zdq {

OndrelEqPlugin::OndrelEqPlugin(ondrel::zdp::IOndrelHost* host) : Frame(host) {}

void OndrelEqPlugin::prepare(double sampleRate, int maxBlock)
{
    Frame::prepare(sampleRate, maxBlock);
    analyser_.prepare(ondrel::zdp::heldRate(sampleRate));
}

void OndrelEqPlugin::process(const float* const* in, float* const* out, int frames)
{
    if (ondrel::zdp::BlockGuard::hasWork(out, frames)) {
        runBlock(in, out, nullptr, frames,
                 [this](const float* const* clean, int n) { feedAnalyser(clean[0], clean[1], n); });
        return;
    }
    // Nothing to write, but the analyser still shows the input.
    if (in && in[0] && frames > 0)
        feedAnalyser(in[0], in[1] ? in[1] : in[0], frames);
}

void OndrelEqPlugin::feedAnalyser(const float* left, const float* right, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const float mean = (left[i] + right[i]) * 0.5f;
        analyser_.push(std::isfinite(mean) ? mean : 0.0f);
    }
}

QWidget* OndrelEqPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new OndrelEqEditor(this, parent); });
}

} // namespace zdq
