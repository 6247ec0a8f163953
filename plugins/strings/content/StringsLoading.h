#pragma once

// The samples of one section's articulation: decoded once (up to 12 threads),
// kept in the loader's cache and shared with every strings instance of the
// process through a registry of weak references, then mapped onto the
// sampler's zones. Runs on a loader thread; Qt-free.

#include "StringsManifest.h"

#include "SamplerModel.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ystrings {

// Full path -> decoded buffer; null records a file that failed.
using SampleCache = std::map<std::string, std::shared_ptr<const ysampler::SampleBuffer>>;

struct ZoneOptions {
    float releaseMs = 60.0f; // crossfade into a zone's recorded release
};

// Files above this size are refused before anything is read.
constexpr int64_t kMaxSampleFileBytes = int64_t(1) << 30;

// Interleaved floats of a whole file. A ".flac" name (any case) decodes only
// as FLAC; any other name only as WAV, Wave64, RF64 or AIFF. Regular files
// within the size cap only.
bool decodeAudioFile(const std::string& path, std::vector<float>& samples, int& channels, long long& frames,
                     double& sampleRate);

// Calls of decodeAudioFile in this process, for the tests' accounting.
long long decodeCallCount();

// Decoding threads for `files` files on `hardware` threads, the caller included.
int decoderThreads(unsigned hardware, size_t files);

// Makes every file of the articulation present in the cache; answers how many
// failed in this call. Workers stop taking files once `stop` is set.
int loadBuffers(const Manifest& manifest, const ManifestSection& section, const std::string& articulationKey,
                SampleCache& cache, const std::atomic<bool>* stop = nullptr);

std::vector<ysampler::ProgramZone> buildZones(const Manifest& manifest, const ManifestSection& section,
                                              const std::string& articulationKey, const SampleCache& cache,
                                              const ZoneOptions& options);

// Bytes of sample data (every level and channel, padding included) the cache holds.
int64_t cacheBytes(const SampleCache& cache);

} // namespace ystrings
