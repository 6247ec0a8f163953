// The compressor plug-in: the ABI face of CompDsp. It owns the engine by
// value, keeps a non-owning pointer to its editor and saves its state as a
// "QCMP" pair list of all 20 parameters.
#pragma once

#include "CompDsp.h"
#include "OndrelAbi.h"

namespace zdc {

class OndrelCompEditor;

class OndrelCompPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    explicit OndrelCompPlugin(ondrel::zdp::IOndrelHost* host);

    void describe(ondrel::zdp::ZdpDescriptor& out) const override;
    bool paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const override;
    void prepare(double sampleRate, int maxBlockSize) override;
    void reset() override;
    void process(const float* const* in, float* const* out, int frames) override;
    void setParameter(uint32_t id, float value) override;
    float getParameter(uint32_t id) const override;
    int saveState(void* buffer, int capacity) const override;
    bool loadState(const void* data, int size) override;
    QWidget* createEditor(QWidget* parent) override;
    void editorClosed() override;
    void destroy() override;
    int sidechainSourceChannel() const override;
    void processSidechain(const float* const* in, float* const* out, const float* const* sidechain,
                          int frames) override;
    int latencySamples() const override;

    // Editor side, UI thread: stores the value (clamped) and reports the
    // stored value to the host.
    void setParameterFromEditor(uint32_t id, float value);
    // Called by a dying editor; forgets it only when it is the one registered.
    void editorDestroyed(OndrelCompEditor* editor);

private:
    ~OndrelCompPlugin() = default;
    // The single place the plug-in lets go of its editor (editorClosed and
    // destroy both come here), so detaching it first is done once.
    void releaseEditor();

    ondrel::zdp::IOndrelHost* host_;
    OndrelCompEditor* editor_ = nullptr;
    CompDsp dsp_;
};

} // namespace zdc
