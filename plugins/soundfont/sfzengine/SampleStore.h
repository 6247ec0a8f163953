#pragma once

// Samples for the regions of one load: memory images by exact name first,
// then files relative to the SFZ file's folder (backslashes as "/", each path
// component matched without regard to case when the exact one is missing).
// Each distinct sample is decoded once per load on the loading thread, whole
// when it is a memory image or short, or when the load's long files are
// few (kWholePreloadBytes); of a longer file only a preload, the first
// kPreloadFrames (or further where regions start or loop, within
// kExtraPreloadBytes for the load), the rest streamed per voice by the
// engine's readers (SampleStreamer). The voices read through a shared
// pointer to const.

#include "AudioBytes.h"
#include "SampleLoop.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::sfzengine {

// Frames held from the start of a streamed file: what a voice plays while
// the readers fetch its first chunk. 64 voices starting at once on cold files
// have their first chunk read within a fraction of this (see SampleStream.h).
inline constexpr int64_t kPreloadFrames = 16384;
// A load whose long files decode to at most this together preloads them
// whole: it plays the same right after the load however fast a host renders
// (a bounce, a test; the keys' programs are such), where a streamed file
// needs a host at real-time pace. A larger load streams them all.
inline constexpr int64_t kWholePreloadBytes = int64_t{32} << 20;
// What a load may spend on preloads past kPreloadFrames, so that voices start
// at their offsets and loop from memory (16 stereo pads looped to 23 s take
// 141 MiB). A file past it streams from where a voice starts, and a loop
// past its preload is not played (with a note).
inline constexpr int64_t kExtraPreloadBytes = int64_t{256} << 20;

// Where a streamed sample's frames past its preload come from.
struct StreamSource {
    std::string path;
    int channels = 1; // the file's, as kept: 1 or 2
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
    std::vector<float> left;  // preloaded + 2 kPad
    std::vector<float> right; // same layout; empty for a mono sample
    int64_t frames = 0;
    int64_t preloaded = 0; // frames held from the start: all of them unless streamed
    double rate = 44100.0;
    std::unique_ptr<StreamSource> stream; // null when held whole
    FileLoop loop;                        // the file's own, from its smpl chunk

    const float* leftFrames() const { return left.data() + kPad; }
    const float* rightFrames() const { return right.empty() ? leftFrames() : right.data() + kPad; }

    static std::shared_ptr<SampleData> fromPcm(const ysampler::PcmAudio& pcm);

    // Building the vectors without first zero-filling what is about to be
    // written: the opening pad with room for `capacity` frames, then frames
    // appended (non-finite ones as silence), then the closing pad; a preload
    // grows by reopening (dropping the closing pad, room for `capacity`).
    void beginFrames(int channels, int64_t capacity);
    void reopenFrames(int64_t capacity);
    void appendInterleaved(const float* interleaved, int channels, int64_t count);
    void endFrames();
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
    // Before any voice reads them: the preload of streamed sample `s` should
    // reach `frames` (counted from the file's start).
    void preloadAtLeast(const SampleData& s, int64_t frames);
    // Reads the preloads asked for, in the order the samples were found,
    // while what they add stays within `extraBytes`; one that reaches the
    // file's end is held whole. All of them are when they decode within
    // `wholeBytes` together.
    void finishPreloads(int64_t wholeBytes, int64_t extraBytes);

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
    struct Streamed {
        std::shared_ptr<SampleData> sample;
        int64_t wanted = 0; // preload frames asked for
    };
    std::vector<Streamed> streamed_; // the long files, in the order found
    std::map<std::string, std::vector<std::string>> listings_;
};

} // namespace ondrel::sfzengine
