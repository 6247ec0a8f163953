/*
 * Saves and restores the amp's state and loads cabinet files through the host into the engine.
 * Restoring takes two stages: loadState parses the cabinet value and path into the loading
 * members, then the frame's load leads to loadHeaderWord, which applies them. path_ ties saving
 * and loading together: a successful file load sets it, and a non-empty path_ adds the tail to the
 * saved state and sets the header bit.
 */
#include "AmpPlugin.h"

#include "AmpEditor.h"
#include "HostFunction.h"
#include "PairListBlob.h"
#include "ResponseFile.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace zdga {

namespace {

using ondrel::zdp::blob::getU32;
using ondrel::zdp::blob::putU32;

// Looked up on every load: a host may publish or withdraw its services
// while the plug-in lives.
zdcv::HostAudioDecoder hostDecoder()
{
    return {ondrel::zdp::hostFunction<zdcv::HostDecodeFn>("zdpHostDecodeAudio"),
            ondrel::zdp::hostFunction<zdcv::HostFreeFn>("zdpHostFreeAudio")};
}

} // namespace

AmpPlugin::AmpPlugin(ondrel::zdp::IOndrelHost* host) : Frame(host) {}

int AmpPlugin::saveState(void* buffer, int capacity) const
{
    const int pairs = ondrel::zdp::pairListSize(kParamCount);
    const int size = path_.empty() ? pairs : pairs + 4 + int(path_.size());
    // A null or too small buffer is left untouched and the needed size returned, so a caller can
    // ask first and allocate after. A path of 10 bytes adds 14 to the pair list: the length word
    // and the text.
    if (!buffer || capacity < size)
        return size;
    Frame::saveState(buffer, capacity);
    if (!path_.empty()) {
        auto* tail = static_cast<unsigned char*>(buffer) + pairs;
        putU32(tail, uint32_t(path_.size()));
        std::memcpy(tail + 4, path_.data(), path_.size());
    }
    return size;
}

bool AmpPlugin::loadState(const void* data, int size)
{
    const ondrel::zdp::PairListReader reader(data, size, AmpTraits::kMagic);
    if (!reader.valid())
        return false;
    // The table default, used when the state has no Cabinet pair; among duplicate pairs the last
    // wins.
    loadingCabinet_ = 3.0f;
    for (int i = 0; i < reader.pairCount(); ++i)
        if (reader.id(i) == kCabinet)
            loadingCabinet_ = reader.value(i);
    loadingPath_.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    const int64_t pathAt = ondrel::zdp::pairListSize(reader.pairCount());
    // The sums are done in 64 bits so that a huge stored length cannot wrap past the check. A
    // truncated or out-of-range length leaves the path empty, and the state then loads as one
    // without a file.
    if ((reader.headerWord() & 1u) != 0 && int64_t(size) >= pathAt + 4) {
        const uint32_t length = getU32(bytes + pathAt);
        if (length >= 1 && length <= kMaxPathBytes && int64_t(size) - pathAt - 4 >= int64_t(length))
            loadingPath_.assign(reinterpret_cast<const char*>(bytes + pathAt + 4), length);
    }
    // The values, then loadHeaderWord (the cabinet), then the editor's refresh.
    return Frame::loadState(data, size);
}

void AmpPlugin::loadHeaderWord(uint32_t /*word*/)
{
    path_ = std::move(loadingPath_);
    loadingPath_.clear();
    cabMissing_ = false;
    // A non-finite stored cabinet is ignored like any non-finite value.
    float cabinet = std::isfinite(loadingCabinet_) ? loadingCabinet_ : dsp_.getParameter(kCabinet);
    if (!path_.empty()) {
        const std::string kept = path_;
        if (loadCabFile(kept)) {
            dsp_.setParameter(kCabinet, cabinet);
            return;
        }
        // The path survives a failed load, so saving again still names the file. Only a selection
        // of the user slot falls back, 6 becoming 3; a built-in choice such as 2 stays.
        dsp_.clearUserCab();
        path_ = kept;
        cabMissing_ = true;
        if (std::trunc(cabinet) == float(kUserCabinet))
            cabinet = 3.0f;
    } else {
        dsp_.clearUserCab();
    }
    dsp_.setParameter(kCabinet, cabinet);
}

bool AmpPlugin::loadCabFile(const std::string& utf8Path, std::string* errorText)
{
    zdcv::IrData decoded;
    std::string error;
    if (zdcv::loadResponseFile(hostDecoder(), utf8Path, decoded, error) != zdcv::ResponseLoad::Loaded) {
        if (errorText != nullptr)
            *errorText = error;
        return false;
    }
    // The right channel is tested on its own because it may be shorter than the left.
    if (decoded.left.size() > size_t(kMaxCabinetFrames)) {
        decoded.left.resize(size_t(kMaxCabinetFrames));
        if (decoded.right.size() > size_t(kMaxCabinetFrames))
            decoded.right.resize(size_t(kMaxCabinetFrames));
    }
    dsp_.setUserCab(std::move(decoded.left), std::move(decoded.right), decoded.sampleRate);
    path_ = utf8Path;
    cabMissing_ = false;
    return true;
}

QWidget* AmpPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new AmpEditor(this, parent); });
}

} // namespace zdga
