/*
 * Passes the host's transport to the engine by two routes: process sends tempo, position and play
 * state before each block, while refreshHostTempo sends the tempo alone from the editor's tick.
 */
#include "PumpPlugin.h"

#include "PumpEditor.h"

namespace zdpump {

PumpPlugin::PumpPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

void PumpPlugin::process(const float* const* in, float* const* out, int frames)
{
    if (!ondrel::zdp::BlockGuard::hasWork(out, frames))
        return;
    if (host_) {
        // Zeroed first, so a field the host leaves unwritten reads as 0.
        ondrel::zdp::ZdpTransport transport{};
        host_->transport(transport);
        dsp_.setTransport(transport.tempo, transport.samplePosition, transport.playing != 0);
    }
    guardedBlock(in, out, nullptr, frames);
}

QWidget* PumpPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new PumpEditor(this, parent); });
}

void PumpPlugin::refreshHostTempo()
{
    if (!host_)
        return;
    ondrel::zdp::ZdpTransport transport{};
    host_->transport(transport);
    dsp_.setTempo(transport.tempo);
}

} // namespace zdpump
