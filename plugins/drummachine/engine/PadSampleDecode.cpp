#include "PadSampleDecode.h"

#include "AudioBytes.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace drumsynth {

std::unique_ptr<SampleData> decodeSampleBytes(const void* data, size_t size, std::string* error)
{
    auto fail = [error](const char* message) {
        if (error != nullptr)
            *error = message;
        return nullptr;
    };
    if (data == nullptr || size < 12)
        return fail(decodeErrors::kEmpty);
    // The reader keeps its four-byte dispatch: RIFF, RIFX, RF64 and FORM as
    // WAV or AIFF, fLaC as FLAC, anything else only when it is MPEG audio.
    ysampler::PcmAudio pcm;
    if (!ysampler::readAudioBytes(data, size, kMaxSampleSeconds, pcm, nullptr, INT_MAX,
                                  ysampler::AudioFormats::WithoutOgg) ||
        pcm.frames <= 0 || pcm.channels < 1 || !(pcm.rate > 0.0))
        return fail(decodeErrors::kUnreadable);

    auto out = std::make_unique<SampleData>();
    const size_t channels = size_t(pcm.channels);
    const size_t frames = size_t(pcm.frames);
    const float scale = 1.0f / float(pcm.channels);
    out->samples.resize(frames);
    float peak = 0.0f;
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c)
            sum += pcm.interleaved[f * channels + c];
        // A float file may hold NaN or infinities; they must not reach a mix.
        const float v = std::isfinite(sum) ? sum * scale : 0.0f;
        out->samples[f] = v;
        peak = std::max(peak, std::fabs(v));
    }
    out->sampleRate = pcm.rate;
    out->peak = std::max(1e-6f, peak);
    if (error != nullptr)
        error->clear();
    return out;
}

} // namespace drumsynth
