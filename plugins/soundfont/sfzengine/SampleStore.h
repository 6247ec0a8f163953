#pragma once

// Samples for the regions of one load: memory images by exact name first,
// then files relative to the SFZ file's folder (backslashes as "/", each path
// component matched without regard to case when the exact one is missing).
// Each distinct sample is decoded once per load on the loading thread, whole
// when it is a memory image or short; of a longer file only the first
// kPreloadFrames, the rest streamed by the engine's streaming thread when a
// voice first asks for it, unless the load's long files are few enough to be
// held whole (holdWholeWithin). The voices read through a shared pointer to
// const.

#include "AudioBytes.h"
#include "SampleLoop.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::sfzengine {

inline constexpr int64_t kPreloadFrames = 8192;
// An instrument whose long files decode within this many bytes together holds
// them whole from its load: it plays the same right after the load however
// fast a host renders (a bounce, a test), where a streamed file leaves a gap
// until the streaming thread catches up. A larger one streams them all.
inline constexpr int64_t kWholeDecodeBytes = int64_t{32} << 20;

// The whole of a long file, decoded by the streaming thread front to back into
// buffers laid out like SampleData's. `readable` (release-stored after the
// frames below it) tells the voices how far they may read; until it passes
// the preload they read the preload.
struct StreamedFrames {
    std::string path;
    int64_t frames = 0; // what the header declares, within the caps
    bool stereo = false;
    std::unique_ptr<float[]> left, right; // frames + 2 kPad, allocated by the streaming thread
    std::atomic<int64_t> readable{0};
    // Release of an unused tail. The audio thread stamps `used` with a new odd
    // value before every stretch it reads, then checks `releasing`, and stores
    // the even value after it once the stretch is read; the streaming thread
    // raises `releasing`, frees only when `used` still holds the even stamp it
    // saw go idle, counts `releases` and lowers the flag. The sequentially
    // consistent pair guarantees that one of the two sees the other, and the
    // even stamp that no stretch is still reading: a reader never meets a
    // freed tail, however long a stretch takes.
    std::atomic<uint64_t> used{0};
    std::atomic<bool> releasing{false};
    std::atomic<uint32_t> releases{0};
    // Audio thread: the streaming thread has been asked since release number `askedAfter`.
    bool requested = false;
    uint32_t askedAfter = 0;
};

// A sample as a voice reads it for one stretch: frames below `readable` (an
// index from the first frame; the front pad is always readable) hold the
// sample.
struct SampleView {
    const float* left;
    const float* right;
    int64_t readable;
};

// A float file may hold NaN or infinity: read as silence, so that it cannot
// poison a voice's filter or reach the output.
inline float finiteSample(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Planar frames with kPad zero frames either side, so the four-point reads of
// a voice near either end stay inside the vectors.
struct SampleData {
    static constexpr int kPad = 4;
    std::vector<float> left;  // frames + 2 kPad (a streamed sample: kPreloadFrames + 2 kPad)
    std::vector<float> right; // same layout; empty for a mono sample
    int64_t frames = 0;
    double rate = 44100.0;
    std::unique_ptr<StreamedFrames> stream; // null when held whole
    FileLoop loop;                          // the file's own, from its smpl chunk

    const float* leftFrames() const { return left.data() + kPad; }
    const float* rightFrames() const { return right.empty() ? leftFrames() : right.data() + kPad; }
    // Audio thread: what may be read now. `stamp` (odd, new on every call)
    // marks the stream as being read until endRead(stamp).
    SampleView view(uint64_t stamp) const
    {
        if (!stream)
            return {leftFrames(), rightFrames(), frames + kPad};
        stream->used.store(stamp, std::memory_order_seq_cst);
        if (stream->releasing.load(std::memory_order_seq_cst))
            return {leftFrames(), rightFrames(), kPreloadFrames};
        const int64_t streamed = stream->readable.load(std::memory_order_acquire);
        if (streamed <= kPreloadFrames)
            return {leftFrames(), rightFrames(), kPreloadFrames};
        const float* l = stream->left.get() + kPad;
        return {l, stream->stereo ? stream->right.get() + kPad : l, streamed};
    }
    void endRead(uint64_t stamp) const
    {
        if (stream)
            stream->used.store(stamp + 1, std::memory_order_release);
    }

    static std::shared_ptr<SampleData> fromPcm(const ysampler::PcmAudio& pcm);
};

using MemorySamples = std::vector<std::pair<std::string, std::vector<char>>>;

inline constexpr double kMaxSampleSeconds = 900.0;
inline constexpr int64_t kMaxSampleFileBytes = int64_t{1} << 30;

class SampleStore {
public:
    // `folder` is the SFZ file's folder; `images` are only read, and only
    // during the calls below.
    SampleStore(std::string folder, const MemorySamples& images);

    // Null when the name resolves to nothing decodable; `error` says why.
    std::shared_ptr<const SampleData> find(const std::string& name, std::string& error);
    // The sample decoded whole and played back to front (never streamed).
    std::shared_ptr<const SampleData> findReversed(const std::string& name, std::string& error);
    // One period of "*sine", "*saw", "*square" or "*triangle" at the pitch of
    // `keycenter` (a4 = 440 Hz), or a second of "*noise"; null for any other name.
    std::shared_ptr<const SampleData> generator(const std::string& name, int keycenter, std::string& error);
    // Before any voice reads them: when the long files found so far decode
    // within `bytes` together, decodes each whole in place of its stream (one
    // that fails to decode whole keeps streaming).
    void holdWholeWithin(int64_t bytes);

private:
    // The existing file that `relative` names under the folder, matching each
    // component without regard to case when the exact one is missing; empty
    // when there is none.
    std::string resolveFile(const std::string& relative);
    // Each folder is listed once per load: a library whose names differ in
    // case from its files would otherwise list its sample folder per sample.
    std::string entryIgnoringCase(const std::string& dir, const std::string& name);
    std::string folder_;
    const MemorySamples& images_;
    std::shared_ptr<SampleData> fromFile(const std::string& path, std::string& error);

    std::map<std::string, std::shared_ptr<const SampleData>> decoded_;
    std::vector<std::shared_ptr<SampleData>> streamed_; // the long files, in the order found
    std::map<std::string, std::vector<std::string>> listings_;
};

} // namespace ondrel::sfzengine
