/*
 * Connects the tape engine to the effect frame and adds the last preset's index to the saved
 * state. Saving writes the frame's pair list first and an eight-byte tail behind it. Loading takes
 * the index from that tail before the frame applies the values, because the editor refresh at the
 * end of the load shows it.
 */
#include "TapePlugin.h"

#include "PairListBlob.h"
#include "TapeEditor.h"

#include <cstring>

namespace zdtp {
namespace {

constexpr char kPresetTag[5] = "PRET";

} // namespace

bool TapeTraits::presetValue(int row, uint32_t id, float& value)
{
    // Ids from 10 up are refused as well, leaving value untouched.
    if (row < 0 || row >= presetCount() || id >= uint32_t(kPresetParams))
        return false;
    value = presetTable()[size_t(row)].values[id];
    return true;
}

bool TapeTraits::applyPreset(int row, const std::function<void(uint32_t, float)>& set)
{
    if (row < 0 || row >= presetCount())
        return false;
    for (uint32_t id = 0; id < uint32_t(kPresetParams); ++id)
        set(id, presetTable()[size_t(row)].values[id]);
    return true;
}

TapePlugin::TapePlugin(ondrel::zdp::IOndrelHost* host) : Frame(host)
{
    // Runnable before the host prepares it.
    dsp_.prepare(48000.0, 512);
}

int TapePlugin::saveState(void* buffer, int capacity) const
{
    // A null or short buffer gets nothing written; the caller learns the size needed.
    if (!buffer || capacity < kStateBytes)
        return kStateBytes;
    Frame::saveState(buffer, capacity);
    auto* tail = static_cast<unsigned char*>(buffer) + ondrel::zdp::pairListSize(kParamCount);
    std::memcpy(tail, kPresetTag, 4);
    // An index of -1 is stored as 0xFFFFFFFF and becomes -1 again on loading.
    ondrel::zdp::blob::putU32(tail + 4, uint32_t(lastPreset_));
    return kStateBytes;
}

bool TapePlugin::loadState(const void* data, int size)
{
    const ondrel::zdp::PairListReader reader(data, size, TapeTraits::kMagic);
    if (!reader.valid())
        return false;
    // The tag sits right behind the pairs that were read; a blob too short
    // for it keeps the current index.
    const int tagAt = ondrel::zdp::pairListSize(reader.pairCount());
    if (size >= tagAt + 8) {
        const auto* tail = static_cast<const unsigned char*>(data) + tagAt;
        if (std::memcmp(tail, kPresetTag, 4) == 0) {
            const auto index = int32_t(ondrel::zdp::blob::getU32(tail + 4));
            lastPreset_ = index >= 0 && index < TapeTraits::presetCount() ? index : -1;
        }
    }
    // The values, then the editor's refresh, which shows the index read above.
    return Frame::loadState(data, size);
}

bool TapePlugin::applyPreset(int row)
{
    if (row < 0 || row >= TapeTraits::presetCount())
        return false;
    // Set before the values go out, so code that reads lastPreset() meanwhile sees the new row.
    lastPreset_ = row;
    return Frame::applyPreset(row);
}

QWidget* TapePlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new TapeEditor(this, parent); });
}

} // namespace zdtp
