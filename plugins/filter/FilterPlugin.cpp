/*
 * Passes editor and sidechain calls on to the effect frame and the engine.
 */
#include "FilterPlugin.h"

#include "FilterEditor.h"

namespace zdfl {

FilterPlugin::FilterPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}

QWidget* FilterPlugin::createEditor(QWidget* parent)
{
    // The editor is built inside the lambda, so openFrameEditor decides whether a new one is made.
    return openFrameEditor([&] { return new FilterEditor(this, parent); });
}

int FilterPlugin::sidechainSourceChannel() const
{
    return dsp_.envSource();
}

void FilterPlugin::processSidechain(const float* const* in, float* const* out, const float* const* sidechain,
                                    int frames)
{
    runBlock(in, out, sidechain, frames);
}

} // namespace zdfl
