#include "OndrelCompPlugin.h"

#include "PairListBlob.h"
#include "ParamTable.h"

namespace zdc {

namespace {

constexpr char kMagic[5] = "QCMP";

} // namespace

OndrelCompPlugin::OndrelCompPlugin(ondrel::zdp::IOndrelHost* host) : host_(host) {}

void OndrelCompPlugin::describe(ondrel::zdp::ZdpDescriptor& out) const
{
    describeComp(out);
}

bool OndrelCompPlugin::paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const
{
    return ondrel::zdp::copyParamRow(paramTable(), kParamCount, index, out);
}

void OndrelCompPlugin::prepare(double sampleRate, int maxBlockSize)
{
    dsp_.prepare(sampleRate, maxBlockSize);
}

void OndrelCompPlugin::reset()
{
    dsp_.reset();
}

void OndrelCompPlugin::process(const float* const* in, float* const* out, int frames)
{
    dsp_.process(in, out, nullptr, frames);
}

void OndrelCompPlugin::processSidechain(const float* const* in, float* const* out, const float* const* sidechain,
                                        int frames)
{
    dsp_.process(in, out, sidechain, frames);
}

void OndrelCompPlugin::setParameter(uint32_t id, float value)
{
    dsp_.setParameter(id, value);
}

float OndrelCompPlugin::getParameter(uint32_t id) const
{
    return dsp_.getParameter(id);
}

int OndrelCompPlugin::sidechainSourceChannel() const
{
    return dsp_.sidechainSource();
}

int OndrelCompPlugin::latencySamples() const
{
    return dsp_.latencySamples();
}

int OndrelCompPlugin::saveState(void* buffer, int capacity) const
{
    return ondrel::zdp::writePairList(
        kMagic, kParamCount, [this](uint32_t id) { return dsp_.getParameter(id); }, buffer, capacity);
}

bool OndrelCompPlugin::loadState(const void* data, int size)
{
    const ondrel::zdp::PairListReader reader(data, size, kMagic);
    if (!reader.valid())
        return false;
    reader.apply([this](uint32_t id, float value) { dsp_.setParameter(id, value); });
    // Blobs from before the louder-side detector lack it; they mean "off".
    if (!reader.carries(kLouderSide))
        dsp_.setParameter(kLouderSide, 0.0f);
    dsp_.reset();
    return true;
}

QWidget* OndrelCompPlugin::createEditor(QWidget* /*parent*/)
{
    return nullptr;
}

void OndrelCompPlugin::editorClosed()
{
    releaseEditor();
}

void OndrelCompPlugin::destroy()
{
    releaseEditor();
    delete this;
}

void OndrelCompPlugin::setParameterFromEditor(uint32_t id, float value)
{
    dsp_.setParameter(id, value);
    // Only ids the table knows are reported: the host has no other parameters.
    if (host_ && id < kParamCount)
        host_->parameterChanged(id, dsp_.getParameter(id));
}

void OndrelCompPlugin::editorDestroyed(OndrelCompEditor* editor)
{
    if (editor_ == editor)
        editor_ = nullptr;
}

void OndrelCompPlugin::releaseEditor()
{
    editor_ = nullptr;
}

} // namespace zdc
