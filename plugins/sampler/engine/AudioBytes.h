#pragma once

// Audio file images in memory into interleaved floats, through libsndfile:
// WAV and AIFF (RIFX, RF64 and Wave64 too), FLAC and MP3, the first channels
// kept (two unless the caller asks for more).
// Qt-free and safe to call from several threads at once; the sampler builds
// its band-limited buffers from the result and the SFZ engine plays it as is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ysampler {

struct PcmAudio {
    std::vector<float> interleaved; // frames x channels
    int channels = 0;               // 1 up to the caller's maximum
    int64_t frames = 0;
    double rate = 0.0;
};

// Frames in `seconds` at `rate`, computed so that no rate can overflow it; 0
// for a rate that is not positive.
int64_t audioFrameCap(double rate, double seconds);

// Decodes at most `maxSeconds` of the image, keeping at most `maxChannels`;
// false with a short message in `error` (when given) for anything that is not
// a readable audio file.
bool readAudioBytes(const void* data, size_t size, double maxSeconds, PcmAudio& out, std::string* error,
                    int maxChannels = 2);

} // namespace ysampler
