#include "PumpPlugin.h"

#include "PumpEditor.h"

namespace zdpump {

PumpPlugin::PumpPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

void PumpPlugin::process(const float* const* in, float* const* out, int frames)
{
    if (!in || !out || !in[0] || !out[0])
        return;
    if (host_) {
        ondrel::zdp::ZdpTransport transport{};
        host_->transport(transport);
        dsp_.setTransport(transport.tempo, transport.samplePosition, transport.playing != 0);
    }
    dsp_.process(in[0], in[1], out[0], out[1], frames);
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
