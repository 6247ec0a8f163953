// Renders the "80s" kit's fifteen recordings with the drum machine's own
// synthesized models (short decays) as mono 16-bit WAV files at 44.1 kHz:
// our own synthesis, committed under resources/drumcomputer/rzlib/80s/.
// Usage: rz_render_80s <output directory>
#include "DrumEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One file to render: its stem, the settings copied to the pad, and the length in seconds at which
// the recording is cut, whether or not the model has died away.
struct Recipe {
    const char* file;
    int model;
    float decay;
    float tune;
    float tone;
    float snap;
    double seconds;
};

// Model numbers as the drum machine counts them: 1 808, 2 Snare, 3 Clap,
// 4 Rim, 5 Closed Hat, 7 Crash, 8 Ride, 9 Tom, 10 Conga, 11 Cowbell,
// 13 Shaker.
const Recipe kRecipes[] = {
    {"Kick", 1, 0.22f, 0.0f, 0.35f, 0.4f, 0.9},      {"Snare", 2, 0.3f, 0.0f, 0.6f, 0.5f, 0.5},
    {"Side Stick", 4, 0.3f, 0.0f, 0.5f, 0.5f, 0.12}, {"Hat", 5, 0.25f, 0.0f, 0.7f, 0.3f, 0.15},
    {"Crash", 7, 0.2f, 0.0f, 0.6f, 0.3f, 1.3},       {"Ride", 8, 0.15f, 0.0f, 0.5f, 0.3f, 1.3},
    {"Hi Tom", 9, 0.35f, 7.0f, 0.5f, 0.3f, 0.7},     {"Mid Tom", 9, 0.38f, 2.0f, 0.5f, 0.3f, 0.75},
    {"Lo Tom", 9, 0.4f, -4.0f, 0.5f, 0.3f, 0.8},     {"Hi Conga", 10, 0.4f, 5.0f, 0.5f, 0.4f, 0.4},
    {"Lo Conga", 10, 0.42f, 0.0f, 0.5f, 0.4f, 0.45}, {"Clap", 3, 0.25f, 0.0f, 0.5f, 0.5f, 0.5},
    {"Cowbell", 11, 0.3f, 0.0f, 0.5f, 0.3f, 0.4},    {"Tambourine", 13, 0.45f, 5.0f, 0.9f, 0.6f, 0.3},
    {"Cabasa", 13, 0.08f, 0.0f, 0.6f, 0.4f, 0.08},
};

// Writes the low byte first, as WAV requires, whatever the byte order of the host.
void put16(std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, uint32_t v)
{
    put16(f, uint16_t(v));
    put16(f, uint16_t(v >> 16));
}

// Writes a 44-byte header and the samples as mono 16-bit PCM. Returns false when the file cannot
// be opened or closed.
bool writeWav(const std::string& path, const std::vector<float>& x, int rate)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const uint32_t bytes = uint32_t(x.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data. Kick, at 39690
    // samples, has 79380 data bytes and stores 79416.
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, uint32_t(rate));
    put32(f, uint32_t(rate) * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (float v : x)
        put16(f, uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    // Closing flushes what is still buffered, so a full disk may only show up here.
    return std::fclose(f) == 0;
}

} // namespace

// Exits with 2 on wrong usage and 1 at the first file that fails, leaving the earlier ones in
// place. The output directory must already exist, since fopen does not create it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    constexpr int kRate = 44100;
    for (const Recipe& r : kRecipes) {
        // A fresh engine for each recipe keeps one sound's ringing out of the next file.
        drumsynth::Engine engine;
        engine.sampleRate = kRate;
        engine.reset();
        drumsynth::PadParams& pad = engine.pads[0];
        pad = drumsynth::PadParams{};
        pad.sound = r.model;
        pad.decay = r.decay;
        pad.tune = r.tune;
        pad.tone = r.tone;
        pad.snap = r.snap;
        engine.trigger(0, 1.0f);
        const size_t n = size_t(r.seconds * kRate);
        std::vector<float> left(n), right(n);
        engine.render(left.data(), right.data(), int(n));
        float peak = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            // Folds to mono in place before measuring, so the peak belongs to the signal that is
            // written.
            left[i] = 0.5f * (left[i] + right[i]);
            peak = std::max(peak, std::fabs(left[i]));
        }
        // Full scale less 1 dB, and a 5 ms fade so the cut end does not click.
        const float gain = peak > 0.0f ? 0.891f / peak : 1.0f;
        // 220 samples at this rate. The limit to n keeps the unsigned n - fade below from
        // wrapping; the ramp runs from 220/220 down to 1/220.
        const size_t fade = std::min(n, size_t(0.005 * kRate));
        for (size_t i = 0; i < n; ++i) {
            left[i] *= gain;
            if (i >= n - fade)
                left[i] *= float(n - i) / float(fade);
        }
        const std::string path = std::string(argv[1]) + "/" + r.file + ".wav";
        if (!writeWav(path, left, kRate)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
