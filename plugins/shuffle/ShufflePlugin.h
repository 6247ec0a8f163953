// The beat-repeat plug-in: the ABI face of ShuffleDsp. It owns the engine and
// the editable pattern bank, hands the engine the host's transport and
// musical position before every block, lets notes 48 to 59 pick time slots and
// 60 to 71 volume slots (latched, or held like pads in Pad Mode), and keeps
// every parameter and all 24 patterns in one "ZDSF" blob.
#pragma once

#include "BlockGuard.h"
#include "MusicalPosition.h"
#include "OndrelAbi.h"
#include "ShuffleDsp.h"
#include "ShufflePattern.h"

#include <array>
#include <cstdint>

namespace zdshuffle {

class ShuffleEditor;

class ShufflePlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    explicit ShufflePlugin(ondrel::zdp::IOndrelHost* host);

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
    void noteOn(int note, float velocity, int sampleOffset) override;
    void noteOff(int note, int sampleOffset) override;
    void allNotesOff() override;

    // UI thread: the bank being edited, raised in revision on every
    // replacement, and the edit protocol. A committed edit also raises the
    // Revision parameter and reports it, so the host records an undo step.
    const Bank& bank() const { return bank_; }
    uint64_t bankRevision() const { return bankRevision_; }
    void replaceBank(const Bank& bank, bool committed);

    // UI thread: a parameter set from the editor, reported to the host with
    // the value the engine stored.
    void setParameterFromEditor(uint32_t id, float value);

    // The open editor; the editor registers itself when it is built.
    ShuffleEditor* editor() const { return editor_; }
    void setEditor(ShuffleEditor* editor) { editor_ = editor; }

    const ShuffleDsp& engine() const { return dsp_; }
    ShuffleDsp& engine() { return dsp_; }

private:
    // Ends through destroy() only.
    ~ShufflePlugin() = default;

    ondrel::zdp::IOndrelHost* host_;
    // Looked up once: a host that publishes the function later is not seen.
    ondrel::zdp::MusicalPositionFn musicalPosition_ = nullptr;
    ShuffleEditor* editor_ = nullptr;
    ShuffleDsp dsp_;
    Bank bank_;
    uint64_t bankRevision_ = 0;
    // Per lane (time, volume): the note held, and the slot its release
    // restores in Pad Mode; -1 for none.
    std::array<int, 2> heldNote_{-1, -1};
    std::array<int, 2> restoreSlot_{-1, -1};
    ondrel::zdp::BlockGuard guard_;
};

} // namespace zdshuffle
