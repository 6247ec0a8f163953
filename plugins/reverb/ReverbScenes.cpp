#include "ReverbDsp.h"

#include "RoomGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdr {

namespace {

constexpr float kSpeedOfSound = geom::kSpeedOfSound;
constexpr float kLineRatios[ReverbDsp::kLines] = {0.8123f, 1.0f, 1.1937f, 1.3701f, 1.5119f, 1.7307f, 1.8913f, 2.0731f};
// With the all-passes in the loop the lines are fed with alternating signs,
// so that the tail does not start as one correlated burst.
constexpr float kInputSigns[ReverbDsp::kLines] = {1, -1, 1, 1, -1, 1, -1, -1};

// The loop's damping one-pole, s = m + (s - m) a, was voiced per sample at
// 48 kHz. At another rate its pole is placed so that its gain at 1.5 kHz,
// between the octaves that colour a tail, is the 48 kHz one: each band then
// loses what it lost per pass at 48 kHz, within 1 % from 1 to 3 kHz.
float dampingPole(float voiced, double rate)
{
    if (voiced <= 0.0f || rate == 48000.0)
        return voiced;
    constexpr double kMatchedHz = 1500.0;
    const double a = voiced;
    const double c48 = std::cos(2.0 * std::numbers::pi * kMatchedHz / 48000.0);
    const double gain = (1.0 - a) * (1.0 - a) / (1.0 - 2.0 * a * c48 + a * a);
    // (1 - p)^2 = gain (1 - 2 p c + p^2), the root inside the unit circle.
    const double c = std::cos(2.0 * std::numbers::pi * std::min(kMatchedHz / rate, 0.5));
    const double b = 1.0 - gain * c;
    return float((b - std::sqrt(b * b - (1.0 - gain) * (1.0 - gain))) / (1.0 - gain));
}

} // namespace

std::array<float, 6> ReverbDsp::lateKey() const
{
    return {work_[kRoomWidth], work_[kRoomDepth], work_[kRoomHeight],
            work_[kDecay],     work_[kDamping],   target_[kDiffusion]};
}

std::array<float, 9> ReverbDsp::frontKey() const
{
    return {work_[kRoomWidth], work_[kRoomDepth],  work_[kRoomHeight],
            work_[kSourceX],   work_[kSourceZ],    work_[kListenerX],
            work_[kListenerZ], target_[kPreDelay], ondrel::zdp::isOn(target_[kTailOnly]) ? 1.0f : 0.0f};
}

void ReverbDsp::buildLateScene(LateScene& scene) const
{
    const float w = work_[kRoomWidth], d = work_[kRoomDepth], h = work_[kRoomHeight];
    const float fs = float(fs_);
    const float surface = 2.0f * (w * d + w * h + d * h);
    const float meanFree =
        std::clamp(surface > 0.0f ? 4.0f * w * d * h / surface / kSpeedOfSound : 6.0f / kSpeedOfSound, 0.006f, 0.09f);
    const float diffusion = target_[kDiffusion];
    const float decay = std::max(work_[kDecay], 0.05f);
    const float g = 0.6f * diffusion;
    for (int k = 0; k < kLines; ++k) {
        scene.delay[size_t(k)] = std::clamp(kLineRatios[k] * meanFree * fs, 8.0f, 0.35f * fs - 8.0f);
        float loop = kLineRatios[k] * meanFree;
        if (diffusion > 0.0f)
            loop += (2.0f * g / (1.0f - g)) * (float(allpassDelay_[size_t(k)]) / fs) * 0.09f;
        scene.feedback[size_t(k)] = std::min(0.9995f, std::pow(10.0f, -3.0f * loop / decay));
    }
    scene.level = 0.35f * std::pow(10.0f, ((meanFree / 0.0148f - 0.4f) * -0.35f + 1.02f) / 20.0f);
    scene.allpass = diffusion > 0.0f && !allpass_.empty();
    for (int k = 0; k < kLines; ++k)
        scene.gain[size_t(k)] = scene.allpass ? kInputSigns[k] * scene.level : 0.35f;
    scene.damp = dampingPole(std::clamp(0.82f * std::min(work_[kDamping], 1.0f), 0.0f, 0.95f), fs_);
    scene.key = lateKey();
}

void ReverbDsp::buildFrontScene(FrontScene& scene) const
{
    const float w = work_[kRoomWidth], d = work_[kRoomDepth], h = work_[kRoomHeight];
    const float sx = geom::placeOnAxis(work_[kSourceX], w), sz = geom::placeOnAxis(work_[kSourceZ], d);
    const float lx = geom::placeOnAxis(work_[kListenerX], w), lz = geom::placeOnAxis(work_[kListenerZ], d);
    const float rho = geom::reflectionFactor(work_[kDamping]);
    geom::Image images[geom::kImageCount];
    geom::imageSources(w, d, h, sx, sz, images);
    scene.tapCount = 0;
    for (const geom::Image& im : images) {
        const float dx = im.x - lx;
        const float dist = std::hypot(dx, im.y, im.z - lz);
        if (!(dist >= 0.05f))
            continue;
        const float delay = float(fs_) * dist / kSpeedOfSound;
        if (delay >= float(inputLength_ - 4))
            continue;
        const float gain = 0.6f * std::pow(rho, float(im.order)) / std::max(dist, 1.0f);
        const float theta = (std::clamp(dx / dist, -1.0f, 1.0f) * 0.5f + 0.5f) * std::numbers::pi_v<float> * 0.5f;
        scene.taps[size_t(scene.tapCount++)] = {delay, gain * std::cos(theta), gain * std::sin(theta)};
    }
    // With the switch on the early taps skip the pre-delay; the tail keeps it.
    const float tail = ondrel::zdp::isOn(target_[kTailOnly]) ? 1.0f : 0.0f;
    scene.lateRead = 0.001f * target_[kPreDelay] * float(fs_);
    scene.sumRead = tail * scene.lateRead;
    scene.offset = (1.0f - tail) * scene.lateRead;
    scene.key = frontKey();
}

void ReverbDsp::startFades()
{
    if (late_.pending && !late_.fading) {
        if (late_.waiting.allpass && !late_.now.allpass)
            primeAllpasses(late_.waiting);
        late_.next = late_.waiting;
        hqNext_ = hqState_;
        late_.pending = false;
        late_.fading = true;
        late_.at = 0;
    }
    if (front_.pending && !front_.fading) {
        front_.next = front_.waiting;
        front_.pending = false;
        front_.fading = true;
        front_.at = 0;
    }
}

void ReverbDsp::primeAllpasses(const LateScene& scene)
{
    // Run with a coefficient of 0 an all-pass stores its read as it comes
    // and plays it back its length later. The reads it would have stored
    // are still in the lines: j frames back, the lines' newest sample stood
    // j slots earlier and the modulation at its phase then.
    const float swing = work_[kModulation] * kModDepthSeconds * float(fs_);
    const float reach = float(lineLength_ - 2);
    for (int k = 0; k < kLines; ++k) {
        const int length = allpassDelay_[size_t(k)];
        for (int j = 1; j <= length; ++j) {
            const double phase = 0.125 * k + (double(lfoFrames_) + 1.0 - double(j)) * phaseStep_[size_t(k)];
            const float offset = float(std::sin(2.0 * std::numbers::pi * (phase - std::floor(phase)))) * swing;
            const float d = std::clamp(float(j) + scene.delay[size_t(k)] + offset - float(length), 0.0f, reach);
            const int whole = int(d);
            const float f = d - float(whole);
            const float near = lines_[size_t(((lineNewest_ - whole) & lineMask_) * kLines + k)];
            const float far = lines_[size_t(((lineNewest_ - whole - 1) & lineMask_) * kLines + k)];
            allpass_[size_t(((allpassIndex_ + 1 - j) & allpassMask_) * kLines + k)] = (1.0f - f) * near + f * far;
        }
    }
}

} // namespace zdr
