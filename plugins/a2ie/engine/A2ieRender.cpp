/*
 * Runs a private Voice over the held part, releases it, then runs the tail, all into one buffer.
 * Both public renderers go through render; they differ in the layers they silence and in whether
 * denormals are flushed.
 */
#include "A2ieRender.h"

#include "A2ieVoice.h"
#include "FloatModeGuard.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace a2ie {

namespace {

constexpr int kUnit = 128;

std::vector<float> render(const Patch& patch, const RenderConfig& config)
{
    const double rate = config.sampleRate > 0.0 ? config.sampleRate : 48000.0;
    const int64_t held = renderUnits(rate, config.holdMs);
    const int64_t tail = renderUnits(rate, config.tailMs);
    std::vector<float> out(size_t(held + tail), 0.0f);
    const int chunk = std::max(config.blockSize, 1);
    auto voice = std::make_unique<Voice>();
    // The fixed seed makes repeated renders of a patch give the same noise.
    voice->noteOn(std::clamp(int(config.note), 0, 127), apply(patch), rate, Voice::kSeed);
    const auto take = [&](int64_t from, int64_t to) {
        for (int64_t pos = from; pos < to; pos += chunk)
            voice->pull(out.data() + pos, int(std::min<int64_t>(chunk, to - pos)));
    };
    take(0, held);
    voice->release();
    take(held, held + tail);
    return out;
}

} // namespace

int64_t renderUnits(double rate, double ms)
{
    // A length that is not a number or negative renders nothing; an hour
    // bounds the count far inside 64 bits.
    if (!(ms > 0.0))
        return 0;
    const auto samples = int64_t(rate * std::min(ms, 3.6e6) * 0.001 + 0.5);
    // Rounds to the nearest unit: 10 ms at 48 kHz is 480 samples and becomes 512, while fewer than
    // 64 samples become 0.
    return (samples + kUnit / 2) / kUnit * kUnit;
}

std::vector<float> renderMono(const Patch& patch, const RenderConfig& config)
{
    const ondrel::zdp::FloatModeGuard flush;
    return render(patch, config);
}

std::vector<float> renderSynthMono(const Patch& patch, const RenderConfig& config, bool flush)
{
    Patch layerOnly = patch;
    layerOnly.values[32] = 0.0f;
    layerOnly.values[64] = 0.0f;
    // The optional keeps the guard alive until render returns; a guard local to the if would end
    // at once.
    std::optional<ondrel::zdp::FloatModeGuard> guard;
    if (flush)
        guard.emplace();
    return render(layerOnly, config);
}

} // namespace a2ie
