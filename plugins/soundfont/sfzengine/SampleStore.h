#pragma once

// Samples for the regions of one load: memory images by exact name first,
// then files relative to the SFZ file's folder (backslashes as "/", each path
// component matched without regard to case when the exact one is missing).
// Each distinct sample is decoded once per load, whole, on the loading thread;
// the voices read it through a shared pointer to const.

#include "AudioBytes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::sfzengine {

// Planar frames with kPad zero frames either side, so the four-point reads of
// a voice near either end stay inside the vectors.
struct SampleData {
    static constexpr int kPad = 4;
    std::vector<float> left;  // frames + 2 kPad
    std::vector<float> right; // same layout; empty for a mono sample
    int64_t frames = 0;
    double rate = 44100.0;

    const float* leftFrames() const { return left.data() + kPad; }
    const float* rightFrames() const { return right.empty() ? leftFrames() : right.data() + kPad; }

    static std::shared_ptr<const SampleData> fromPcm(const ysampler::PcmAudio& pcm);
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

    // The existing file that `relative` names under `folder`, matching each
    // component without regard to case when the exact one is missing; empty
    // when there is none.
    static std::string resolveFile(const std::string& folder, const std::string& relative);

private:
    std::string folder_;
    const MemorySamples& images_;
    std::map<std::string, std::shared_ptr<const SampleData>> decoded_;
};

} // namespace ondrel::sfzengine
