/*
 * Saves and restores the reverb's settings and brings impulse files into the signal engine. A
 * state holds the parameter pairs and, when there is one, the file's path, but not its audio, so
 * loadState reads the file again through loadIrFile. If that fails, the path is kept and marked
 * missing, and the next save still writes it.
 */
#include "ConvolutionPlugin.h"

#include "ConvolutionEditor.h"
#include "HostFunction.h"
#include "ResponseFile.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace zdcv {

namespace {

using ondrel::zdp::blob::getU32;
using ondrel::zdp::blob::putU32;

// Looked up on every load: a host may publish or withdraw its services
// while the plug-in lives.
HostAudioDecoder hostDecoder()
{
    return {ondrel::zdp::hostFunction<HostDecodeFn>("zdpHostDecodeAudio"),
            ondrel::zdp::hostFunction<HostFreeFn>("zdpHostFreeAudio")};
}

} // namespace

ConvolutionPlugin::ConvolutionPlugin(ondrel::zdp::IOndrelHost* host) : EffectFrame(host) {}

QWidget* ConvolutionPlugin::createEditor(QWidget* parent)
{
    return openFrameEditor([&] { return new ConvolutionEditor(this, parent); });
}

int ConvolutionPlugin::saveState(void* buffer, int capacity) const
{
    const bool withPath = !irPath_.empty();
    const int pairs = ondrel::zdp::pairListSize(kParamCount);
    // The path adds a four-byte length and its bytes, so 20 bytes of path add 24.
    const int size = withPath ? pairs + 4 + static_cast<int>(irPath_.size()) : pairs;
    // A null or short buffer gets nothing written, only the size it would need.
    if (buffer == nullptr || capacity < size)
        return size;
    ondrel::zdp::writePairList(
        ConvolutionTraits::kMagic, kParamCount, [this](std::uint32_t id) { return dsp_.getParameter(id); }, buffer,
        capacity, withPath ? kPathFollows : 0u);
    if (withPath) {
        auto* p = static_cast<unsigned char*>(buffer) + pairs;
        putU32(p, static_cast<std::uint32_t>(irPath_.size()));
        std::memcpy(p + 4, irPath_.data(), irPath_.size());
    }
    return size;
}

bool ConvolutionPlugin::loadState(const void* data, int size)
{
    const ondrel::zdp::PairListReader reader(data, size, ConvolutionTraits::kMagic);
    if (!reader.valid())
        return false;
    // A non-finite Space counts as absent, like every non-finite value.
    float space = paramTable()[kSpace].defaultValue;
    reader.apply([&](std::uint32_t id, float value) {
        dsp_.setParameter(id, value);
        if (id == kSpace && std::isfinite(value))
            space = value;
    });

    std::string path;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const int afterPairs = ondrel::zdp::pairListSize(reader.pairCount());
    // The size is tested before the length is read. With 30 bytes after the pairs, a length of 1
    // to 26 can be accepted, within kMaxPathBytes; any other leaves the path empty, and the state
    // loads as one without a file.
    if ((reader.headerWord() & kPathFollows) != 0 && size - afterPairs >= 4) {
        const std::uint32_t length = getU32(bytes + afterPairs);
        if (length >= 1 && length <= kMaxPathBytes && static_cast<std::uint32_t>(size - afterPairs - 4) >= length)
            path.assign(reinterpret_cast<const char*>(bytes + afterPairs + 4), length);
    }

    try {
        irPath_ = path;
        irMissing_ = false;
        if (path.empty()) {
            dsp_.clearUserIr();
        } else if (!loadIrFile(path, nullptr)) {
            // Drops the response held before, so that the missing file is not replaced by the
            // sound of an earlier one.
            dsp_.clearUserIr();
            irPath_ = path;
            irMissing_ = true;
        }
        // Loading the file selected Space 8; the state's own choice wins.
        dsp_.setParameter(kSpace, space);
        // setUserIr has already built for Space 8; this builds again only if the restored settings
        // differ.
        dsp_.buildNow();
    } catch (...) {
        // What was applied so far stays; the previous engine keeps playing.
    }

    if (editor_)
        editor_->refreshFromPlugin();
    return true;
}

bool ConvolutionPlugin::loadIrFile(const std::string& utf8Path, std::string* errorText)
{
    IrData decoded;
    std::string error;
    // Decoding goes into locals, so a file that fails here leaves the response and path in use
    // untouched.
    if (loadResponseFile(hostDecoder(), utf8Path, decoded, error) != ResponseLoad::Loaded) {
        if (errorText != nullptr)
            *errorText = error;
        return false;
    }
    try {
        dsp_.setUserIr(std::move(decoded.left), std::move(decoded.right), decoded.sampleRate, utf8Path);
        irPath_ = utf8Path;
    } catch (...) {
        if (errorText != nullptr)
            *errorText = kUnreadableText;
        return false;
    }
    irMissing_ = false;
    return true;
}

} // namespace zdcv
