/*
 * Hands every block's input to the spectrum analyser by one of two routes: the callback given to
 * runBlock when there is output to write, or a direct call when there is none. Either way
 * feedAnalyser drops it while no editor is attached.
 */
#include "OndrelEqPlugin.h"

#include "OndrelEqEditor.h"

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
    if (editorAttached())
        analyser_.pushMean(left, right, frames);
}

QWidget* OndrelEqPlugin::createEditor(QWidget* parent)
{
    // Construction is passed as a callback, so no editor is built here unless openFrameEditor asks
    // for one.
    return openFrameEditor([&] { return new OndrelEqEditor(this, parent); });
}

} // namespace zdq
