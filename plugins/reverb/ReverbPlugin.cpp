#include "ReverbPlugin.h"

#include "ReverbEditor.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zdr {

namespace {

constexpr int kHeaderSize = 16;

uint32_t readWord(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeWord(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

StockReverbPlugin::StockReverbPlugin(ondrel::zdp::IOndrelHost* host) : EffectSkeleton(host) {}

int StockReverbPlugin::saveState(void* buffer, int capacity) const
{
    if (buffer == nullptr || capacity < kStateSize)
        return kStateSize;
    auto* out = static_cast<unsigned char*>(buffer);
    std::memcpy(out, ReverbTraits::kMagic, 4);
    writeWord(out + 4, kStateVersion);
    writeWord(out + 8, uint32_t(kParamCount));
    writeWord(out + 12, uint32_t(presetIndex_));
    for (int id = 0; id < kParamCount; ++id) {
        const float value = dsp_.getParameter(uint32_t(id));
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        writeWord(out + kHeaderSize + 4 * id, bits);
    }
    return kStateSize;
}

bool StockReverbPlugin::loadState(const void* data, int size)
{
    if (data == nullptr || size < kHeaderSize)
        return false;
    const auto* in = static_cast<const unsigned char*>(data);
    const uint32_t version = readWord(in + 4);
    if (std::memcmp(in, ReverbTraits::kMagic, 4) != 0 || (version != 1 && version != 2))
        return false;
    const int64_t stored = int32_t(readWord(in + 8));
    const int n = int(std::min<int64_t>(stored, (size - kHeaderSize) / 4));
    if (n <= 0)
        return false;
    for (int id = 0; id < std::min(n, kParamCount); ++id) {
        const uint32_t bits = readWord(in + kHeaderSize + 4 * id);
        float value;
        std::memcpy(&value, &bits, 4);
        dsp_.setParameter(uint32_t(id), value);
    }
    // Older blobs predate the switches and the diffusion: they load as
    // those versions played, without them.
    for (int id = std::max(n, int(kTailOnly)); id < kParamCount; ++id)
        dsp_.setParameter(uint32_t(id), 0.0f);
    const int32_t index = int32_t(readWord(in + 12));
    presetIndex_ = version == 2 && index >= 0 && index < kPresetCount ? index : -1;
    for (ondrel::zdp::EffectEditor* editor : editors_)
        editor->refreshFromPlugin();
    return true;
}

QWidget* StockReverbPlugin::createEditor(QWidget* parent)
{
    // No exception may leave for the host: a failed build answers null.
    try {
        editors_.reserve(editors_.size() + 1);
        auto* editor = new StockReverbEditor(this, parent);
        editors_.push_back(editor);
        newest_ = editor;
        return editor;
    } catch (...) {
        return nullptr;
    }
}

void StockReverbPlugin::editorClosed()
{
    // A newest editor the host already deleted leaves nothing to close: the
    // older ones are still open.
    ondrel::zdp::EffectEditor* newest = std::exchange(newest_, nullptr);
    if (!newest)
        return;
    std::erase(editors_, newest);
    newest->detachFromPlugin();
}

void StockReverbPlugin::editorDestroyed(ondrel::zdp::EffectEditor* editor)
{
    std::erase(editors_, editor);
    if (newest_ == editor)
        newest_ = nullptr;
}

void StockReverbPlugin::destroy()
{
    // Detached first, a dying editor does not call back into this list.
    const std::vector<ondrel::zdp::EffectEditor*> built = std::move(editors_);
    editors_.clear();
    newest_ = nullptr;
    for (ondrel::zdp::EffectEditor* editor : built)
        editor->detachFromPlugin();
    for (ondrel::zdp::EffectEditor* editor : built)
        delete editor;
    delete this;
}

void StockReverbPlugin::setParameterFromEditor(uint32_t id, float value)
{
    dsp_.setParameter(id, value);
    presetIndex_ = -1;
    if (host_ && id < uint32_t(kParamCount))
        host_->parameterChanged(id, dsp_.getParameter(id));
}

void StockReverbPlugin::applyPreset(int index)
{
    if (uint32_t(index) >= uint32_t(kPresetCount))
        return;
    const ReverbPreset& row = presetBank[index];
    for (int id = 0; id < kParamCount; ++id)
        dsp_.setParameter(uint32_t(id), row.values[id]);
    presetIndex_ = index;
    if (host_)
        for (int id = 0; id < kParamCount; ++id)
            host_->parameterChanged(uint32_t(id), row.values[id]);
}

} // namespace zdr
