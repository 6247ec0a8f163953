/*
 * Turns pad hits into stereo drum sound with a fixed set of voices. Engine::trigger fades the
 * voices that the new hit replaces, then starts one with the pad's settings, an amplitude and a
 * fresh random number. Engine::render mixes the active voices in chunks through PostParams, and
 * Voice::renderSpan decides when its voice has ended. The model number links the parts: the spec
 * table, the choice of render function, the note mapping and the pad names all depend on it. The
 * pads' settings are read again on each render call, so changes also reach voices that are already
 * sounding.
 */
#include "DrumEngine.h"

#include <algorithm>
#include <cmath>

namespace drumsynth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A row's position is its model number. The switch in renderSpan, modelForNote and rankedModel
// name models by that number, so a row moved here must be moved there too.
constexpr ModelSpec kSpecs[kModelCount] = {
    {"Kick", 120.0f, 2000.0f, 0.386f, 0.0f},     {"808", 300.0f, 5000.0f, 0.327f, 0.0f},
    {"Snare", 80.0f, 700.0f, 0.534f, 2.2f},      {"Clap", 120.0f, 1500.0f, 0.438f, 2.2f},
    {"Rim", 15.0f, 160.0f, 0.702f, 0.0f},        {"Closed Hat", 15.0f, 260.0f, 0.541f, 0.0f},
    {"Open Hat", 120.0f, 1800.0f, 0.588f, 0.0f}, {"Crash", 500.0f, 5000.0f, 0.26f, 0.0f},
    {"Ride", 600.0f, 6000.0f, 0.486f, 0.0f},     {"Tom", 80.0f, 1400.0f, 0.434f, 0.0f},
    {"Conga", 50.0f, 600.0f, 0.567f, 0.0f},      {"Cowbell", 60.0f, 1000.0f, 0.669f, 0.0f},
    {"Clave", 12.0f, 180.0f, 0.743f, 0.0f},      {"Shaker", 30.0f, 450.0f, 0.612f, 0.0f},
    {"Perc", 40.0f, 900.0f, 0.545f, 0.0f},       {"Sample", 30.0f, 4000.0f, 1.0f, 0.0f},
};

// Notes outside 36..51 that select a model: the lowest pad playing it.
int modelForNote(int note)
{
    switch (note) {
    case 35:
        return 0;
    case 52:
    case 55:
    case 57:
        return 7;
    case 53:
    case 59:
        return 8;
    case 54:
    case 69:
    case 70:
    case 82:
        return 13;
    case 56:
    case 67:
    case 68:
        return 11;
    case 58:
        return 14;
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
        return 10;
    case 65:
    case 66:
        return 9;
    case 75:
    case 76:
    case 77:
        return 12;
    default:
        return -1;
    }
}

// The row is the number of pads sharing a name, less 2; the column is the rank from the lowest
// tuning up. A row for n pads has n words followed by nulls, so the rank must stay below n.
constexpr const char* kRanks[5][6] = {
    {"Low", "Hi", nullptr, nullptr, nullptr, nullptr},           {"Low", "Mid", "Hi", nullptr, nullptr, nullptr},
    {"Low", "Low Mid", "Hi Mid", "Hi", nullptr, nullptr},        {"Floor", "Low", "Mid", "Hi Mid", "Hi", nullptr},
    {"Low Floor", "Hi Floor", "Low", "Low Mid", "Hi Mid", "Hi"},
};

// The 808, tom, conga, cowbell and perc models, whose namesakes are told apart by pitch; others
// are numbered.
bool rankedModel(int sound)
{
    return sound == 1 || sound == 9 || sound == 10 || sound == 11 || sound == 14;
}

} // namespace

// Out-of-range numbers are clamped, so the reference is valid for any input.
const ModelSpec& modelSpec(int model)
{
    return kSpecs[std::clamp(model, 0, kModelCount - 1)];
}

// Prepares the coefficients of a state-variable filter. The cutoff stays between 10 Hz and 0.45 of
// the sample rate, 21600 Hz at 48000, because the tangent grows without limit towards half the
// rate.
void SvfCoef::set(float cutoffHz, float q, double sampleRate)
{
    const double f = cutoffHz < 10.0f ? 10.0 : std::min(double(cutoffHz), 0.45 * sampleRate);
    const float g = float(std::tan(kPi * f / sampleRate));
    // The lower limit on q keeps the division finite.
    k = 1.0f / std::max(q, 0.05f);
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void PostParams::compute(const PadParams& pad, double sampleRate)
{
    driveOn = pad.drive > 0.0005f;
    // The square gives finer control at low settings: 0.5 drives by 4.75 and 1.0 by 16. The makeup
    // gain divides by the clipped drive, so an input of 1 comes out at 1 again.
    drivePre = 1.0f + 15.0f * pad.drive * pad.drive;
    driveMakeup = 1.0f / softclip(drivePre);

    // One control serves two filters: to the left a low-pass falls from 20000 Hz to 120 Hz, to the
    // right a high-pass rises from 20 Hz to 4000 Hz. Equal turns give equal frequency ratios; -0.5
    // lands near 1549 Hz. Around zero the mode is 0 and the coefficients are not read.
    const float f = std::clamp(pad.filter, -1.0f, 1.0f);
    if (f < -0.001f) {
        filterMode = 1;
        filter.set(float(20000.0 * std::pow(0.006, double(-f))), 0.8f, sampleRate);
    } else if (f > 0.001f) {
        filterMode = 2;
        filter.set(float(20.0 * std::pow(200.0, double(f))), 0.8f, sampleRate);
    } else {
        filterMode = 0;
    }

    const float level = std::min(pad.level, 24.0f);
    // Levels below -96 dB are held at the gain for -96 dB, and the line above caps them at +24 dB.
    const float levelGain = level < -96.0f ? 1.5848926e-5f : float(std::pow(10.0, double(level) / 20.0));
    const float gain = modelSpec(pad.sound).gain * levelGain;
    // Pans at constant power: the angle runs from 0 to a quarter turn. The centre gives a factor
    // of 1 on both sides, and a hard pan gives 1.41 on one side and 0 on the other.
    const double angle = pad.pan < -1.0f ? 0.0 : (double(std::min(pad.pan, 1.0f)) * 0.5 + 0.5) * kPi / 2.0;
    leftGain = float(std::cos(angle) * gain * std::sqrt(2.0));
    rightGain = float(std::sin(angle) * gain * std::sqrt(2.0));
}

// Ramps down over 3 ms, 144 samples at 48000 Hz, so that a cut voice does not click. Calling it on
// a fading voice would jump back to full level, so callers test fading first.
void Voice::startFade()
{
    fading = true;
    fade = 1.0f;
    fadeStep = float(1.0 / std::max(1.0, 0.003 * sampleRate));
}

// Renders the model, then applies drive, filter and gain in that order, overwriting out. A span
// must not cross a multiple of 64 samples of age, because the checks for the voice's end run just
// on those multiples.
void Voice::renderSpan(float* out, int frames, const PostParams& post)
{
    switch (model) {
    case 2:
        renderSnare(out, frames);
        break;
    case 3:
        renderClap(out, frames);
        break;
    case 4:
        renderRim(out, frames);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        renderMetal(out, frames);
        break;
    case 11:
        renderCowbell(out, frames);
        break;
    case 12:
        renderClave(out, frames);
        break;
    case 13:
        renderShaker(out, frames);
        break;
    case 15:
        renderSample(out, frames);
        break;
    default:
        renderSwept(out, frames);
        break;
    }

    // Snare and clap have a drive of their own that comes before the pad's. It is scaled like the
    // pad drive, so an input of 1 stays at 1.
    if (model == 2 || model == 3) {
        const float d = modelSpec(model).drive;
        const float norm = 1.0f / softclip(d);
        for (int i = 0; i < frames; ++i)
            out[i] = softclip(d * out[i]) * norm;
    }
    if (post.driveOn)
        for (int i = 0; i < frames; ++i)
            out[i] = softclip(post.drivePre * out[i]) * post.driveMakeup;
    // The filter memory belongs to the voice, so it carries on smoothly from span to span and two
    // voices on one pad do not disturb each other.
    if (post.filterMode == 1)
        for (int i = 0; i < frames; ++i)
            out[i] = svfStep(post.filter, padIc1, padIc2, out[i]).low;
    else if (post.filterMode == 2)
        for (int i = 0; i < frames; ++i)
            out[i] = svfStep(post.filter, padIc1, padIc2, out[i]).high;

    // Applied after the drive, so this gain changes the loudness without changing how hard the
    // sound is clipped.
    const float g = amplitude * samplePeak;
    if (fading) {
        // Summed in float, the steps leave a residue of a few 1e-6 where the
        // ramp should end; anything under a hundredth of a step is its end,
        // so the fade lasts its 3 ms exactly.
        const float end = 0.01f * fadeStep;
        for (int i = 0; i < frames; ++i) {
            out[i] *= g * fade;
            fade -= fadeStep;
            if (fade < end)
                fade = 0.0f;
        }
    } else {
        for (int i = 0; i < frames; ++i)
            out[i] *= g;
    }

    age += frames;
    if (age % 64 != 0)
        return;
    // Between the bursts of a clap the envelopes can be near zero; counting the bursts still due
    // keeps the voice from ending in a gap.
    const float pending = (model == 3 && burstIndex < 4) ? 1.0f : 0.0f;
    // Age is a multiple of 64 here, so the silence test first applies at 128. The fade test and
    // the maxAge limit do not wait for that.
    if ((fading && fade <= 0.0f) || (age >= 65 && body + second + transient + pending < 1e-5f) ||
        uint32_t(age) > uint32_t(maxAge)) {
        active = false;
        fading = false;
    }
    // Decaying states shrink towards subnormal floats, which many processors handle slowly, so
    // tiny values are set to zero.
    auto flush = [](float& v) {
        if (std::fabs(v) < 1e-25f)
            v = 0.0f;
    };
    for (float* s : {&aIc1, &aIc2, &bIc1, &bIc2, &cIc1, &cIc2, &padIc1, &padIc2, &pitchEnv, &body, &second, &transient})
        flush(*s);
}

Engine::Engine()
{
    reset();
}

// Stops the voices at once, without a fade. Restoring the seed makes the same sequence of hits
// draw the same random numbers again; hitCounters keep their counts.
void Engine::reset()
{
    for (Voice& v : voices) {
        v.active = false;
        v.fading = false;
    }
    random = kRandomSeed;
    triggerCounter = 0;
}

void Engine::trigger(int pad, float velocity)
{
    // NaN fails this test as well as 0 and below: a host's NaN is no hit.
    if (pad < 0 || pad >= kPadCount || !(velocity > 0.0f))
        return;
    velocity = std::min(velocity, 1.0f);
    const int choke = pads[pad].choke;
    // Fades the pad's own earlier hit and voices of the same choke group; group 0 chokes nothing.
    // Voices already fading are left alone so that their ramp is not restarted.
    for (Voice& v : voices)
        if (v.active && !v.fading && (v.pad == pad || (choke > 0 && v.choke == choke)))
            v.startFade();

    // Looks for a free voice, then the oldest fading one, then the oldest of all. Stealing a
    // fading voice first cuts off sound that was about to end anyway.
    Voice* chosen = nullptr;
    for (Voice& v : voices)
        if (!v.active) {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
        for (Voice& v : voices)
            if (v.fading && (chosen == nullptr || v.stamp < chosen->stamp))
                chosen = &v;
    if (chosen == nullptr)
        for (Voice& v : voices)
            if (chosen == nullptr || v.stamp < chosen->stamp)
                chosen = &v;

    // Moves on once per accepted hit, so repeated hits on a pad get different numbers. The
    // unsigned arithmetic wraps by design.
    random = random * 1664525u + 1013904223u;
    const uint32_t stamp = ++triggerCounter;
    const float s = velocitySensitivity;
    // Sensitivity blends between a fixed level and the squared velocity: at 0 each hit gives 1,
    // and at 0.5 a velocity of 0.5 gives 0.625.
    const float amplitude = s * velocity * velocity + (1.0f - s);
    chosen->trigger(pad, pads[pad], amplitude, sampleRate, random ^ 0xa5a5a5a5u, stamp, samples[pad]);
    // Relaxed order is enough for a bare count, but a reader must not infer from it that other
    // data has been written.
    hitCounters[pad].fetch_add(1, std::memory_order_relaxed);
}

void Engine::fadeAll()
{
    for (Voice& v : voices)
        if (v.active && !v.fading)
            v.startFade();
}

// Overwrites the outputs instead of adding to them. Either channel may be null, and the voices
// still advance.
void Engine::render(float* left, float* right, int frames)
{
    if (frames < 1)
        return;
    PostParams post[kPadCount];
    bool computed[kPadCount] = {};
    float scratch[kChunk];
    for (int base = 0; base < frames; base += kChunk) {
        const int n = std::min(kChunk, frames - base);
        if (left != nullptr)
            std::fill_n(left + base, n, 0.0f);
        if (right != nullptr)
            std::fill_n(right + base, n, 0.0f);
        for (Voice& v : voices) {
            if (!v.active)
                continue;
            const int pad = std::clamp(int(v.pad), 0, kPadCount - 1);
            // Computed when a sounding voice first needs the pad and then kept for the whole call,
            // which spares the powers and tangents for silent pads and later chunks.
            if (!computed[pad]) {
                post[pad].compute(pads[pad], sampleRate);
                computed[pad] = true;
            }
            int done = 0;
            while (done < n && v.active) {
                // Stops each span at the voice's next multiple of 64. At age 50 with 100 samples
                // to fill, the spans are 14, 64 and 22.
                const int span = std::min(64 - v.age % 64, n - done);
                v.renderSpan(scratch + done, span, post[pad]);
                done += span;
            }
            // A voice that ended within the chunk leaves old data in the rest of scratch, which
            // would otherwise be mixed in.
            std::fill(scratch + done, scratch + n, 0.0f);
            if (left != nullptr)
                for (int i = 0; i < n; ++i)
                    left[base + i] += scratch[i] * post[pad].leftGain;
            if (right != nullptr)
                for (int i = 0; i < n; ++i)
                    right[base + i] += scratch[i] * post[pad].rightGain;
        }
    }
}

// Notes 36..51 address the pads directly, whatever sound they hold. Others go to the lowest pad
// holding the matching model: 56 finds the first cowbell pad, or gives -1 if there is none.
int Engine::padForNote(int note) const
{
    if (note >= 36 && note <= 51)
        return note - 36;
    const int model = modelForNote(note);
    if (model < 0)
        return -1;
    for (int p = 0; p < kPadCount; ++p)
        if (pads[p].sound == model)
            return p;
    return -1;
}

// Makes pad names distinct for display. The arrays need kPadCount entries; keepAsIs may be null,
// and a pad marked in it keeps its name but still counts as a namesake for the others.
std::string padNameAmong(int pad, const std::string* names, const PadParams* params, const bool* keepAsIs)
{
    pad = std::clamp(pad, 0, kPadCount - 1);
    const std::string& name = names[pad];
    if (keepAsIs != nullptr && keepAsIs[pad])
        return name;
    int n = 0;
    for (int p = 0; p < kPadCount; ++p)
        n += names[p] == name ? 1 : 0;
    if (n < 2)
        return name;
    // Three pads named "Tom" and tuned -5, 0 and 3 become "Low Tom", "Mid Tom" and "Hi Tom". On
    // equal tuning the lower pad ranks lower, so no two share a rank. Beyond six there are no
    // words left and the pads are numbered.
    if (rankedModel(params[pad].sound) && n <= 6) {
        int rank = 0;
        for (int p = 0; p < kPadCount; ++p)
            if (p != pad && names[p] == name &&
                (params[p].tune < params[pad].tune || (params[p].tune == params[pad].tune && p < pad)))
                ++rank;
        return std::string(kRanks[n - 2][rank]) + " " + name;
    }
    // The first pad keeps the plain name and later ones count from 2, as in "Snare" and "Snare 2".
    int below = 0;
    for (int p = 0; p < pad; ++p)
        below += names[p] == name ? 1 : 0;
    return below == 0 ? name : name + " " + std::to_string(below + 1);
}

} // namespace drumsynth
