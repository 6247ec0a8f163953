/*
 * Saves and restores the meter's state and opens its editor. Saving writes the engine's parameters
 * and then the stored view sizes as id and value pairs; loading sends each pair back to the engine
 * or the size arrays by its id, then has an open editor re-read the result. The editor reads and
 * updates the same size arrays through the last two methods.
 */
#include "MeterPlugin.h"

#include "MeterEditor.h"

#include <cstring>

namespace zdmt {

namespace {

// Truncated towards zero and held to 0..kLargestViewSide; NaN reads as none.
int storedSide(double value)
{
    // NaN fails every comparison, so the negated test catches it before the cast to int.
    if (!(value > 0.0))
        return 0;
    return value > kLargestViewSide ? kLargestViewSide : int(value);
}

} // namespace

MeterPlugin::MeterPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

int MeterPlugin::saveState(void* buffer, int capacity) const
{
    using namespace ondrel::zdp::blob;
    // A null or short buffer is left untouched and the needed size comes back, so a caller can ask
    // for the size first.
    if (!buffer || capacity < kStateBytes)
        return kStateBytes;
    auto* p = static_cast<unsigned char*>(buffer);
    std::memcpy(p, MeterTraits::kMagic, 4);
    putU32(p + 4, 1);
    putU32(p + 8, uint32_t(kStatePairs));
    putU32(p + 12, 0);
    unsigned char* pair = p + ondrel::zdp::kPairListHeaderBytes;
    const auto put = [&pair](uint32_t id, float value) {
        putU32(pair, id);
        putF32(pair + 4, value);
        pair += ondrel::zdp::kPairBytes;
    };
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        put(id, dsp_.getParameter(id));
    for (int view = 0; view < kViewCount; ++view) {
        put(kFirstSizeId + 2 * uint32_t(view), float(viewWidth_[size_t(view)]));
        put(kFirstSizeId + 2 * uint32_t(view) + 1, float(viewHeight_[size_t(view)]));
    }
    return kStateBytes;
}

bool MeterPlugin::loadState(const void* data, int size)
{
    const ondrel::zdp::PairListReader reader(data, size, MeterTraits::kMagic);
    if (!reader.valid())
        return false;
    reader.apply([this](uint32_t id, float value) {
        // Even slots are widths and odd ones heights: id 1005 is slot 5, the height of view 2.
        if (id >= kFirstSizeId && id < kFirstSizeId + 2 * kViewCount) {
            const uint32_t slot = id - kFirstSizeId;
            (slot % 2 == 0 ? viewWidth_ : viewHeight_)[slot / 2] = storedSide(value);
        } else {
            dsp_.setParameter(id, value);
        }
    });
    // Runs after the last pair, so the editor sees the new view and its size together.
    if (editor_)
        editor_->refreshFromPlugin();
    return true;
}

QWidget* MeterPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new MeterEditor(this, parent); });
}

ViewSize MeterPlugin::storedViewSize(int view) const
{
    if (view < 0 || view >= kViewCount)
        return {0, 0};
    return {viewWidth_[size_t(view)], viewHeight_[size_t(view)]};
}

void MeterPlugin::storeViewSize(int view, int width, int height)
{
    if (view < 0 || view >= kViewCount)
        return;
    viewWidth_[size_t(view)] = storedSide(width);
    viewHeight_[size_t(view)] = storedSide(height);
}

} // namespace zdmt
