/*
 * Joins the engine to the effect frame: the carrier's track index comes from the engine, and a
 * block with a sidechain goes through the frame's runBlock.
 */
#include "VocoderPlugin.h"

#include "VocoderEditor.h"

namespace zdvc {

VocoderPlugin::VocoderPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}

QWidget* VocoderPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new VocoderEditor(this, parent); });
}

int VocoderPlugin::sidechainSourceChannel() const
{
    return dsp_.carrierTrack();
}

void VocoderPlugin::processSidechain(const float* const* in, float* const* out, const float* const* sidechain,
                                     int frames)
{
    runBlock(in, out, sidechain, frames);
}

} // namespace zdvc
