// Shared pieces of the sound-match tests: the numpy/scipy reference scripts
// beside this file, patches built from native knob values, renders of one
// voice, and a plug-in the test owns with a test host.
#pragma once

#include "../dsp/ref/ref_script.h"
#include "A2ieKnobs.h"
#include "A2iePlugin.h"
#include "A2ieRender.h"
#include "TestHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace a2ietest {

inline std::vector<std::vector<double>> refLines(const std::string& script, const std::string& args)
{
    return ondrel::dsptest::runRefScriptLines("../../a2ie/ref/" + script, args);
}

// A double as text that reads back to the same value.
inline std::string exact(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

inline const a2ie::KnobSpec& row(uint32_t id)
{
    const auto& t = a2ie::knobTable();
    return *std::find_if(t.begin(), t.end(), [id](const a2ie::KnobSpec& r) { return r.id == id; });
}

// A patch from the defaults with knobs set to native values.
struct Knob {
    uint32_t id;
    double native;
};
inline a2ie::Patch patchWith(std::initializer_list<Knob> knobs)
{
    a2ie::Patch p;
    for (const Knob& k : knobs)
        p.values[k.id] = a2ie::fromNative(row(k.id), k.native);
    return p;
}

constexpr uint32_t kToneLevel = 32, kNoiseLevel = 64, kSynthLevel = 96;

inline std::vector<float> renderNote(const a2ie::Patch& p, int note, double holdMs, double tailMs = 50.0)
{
    a2ie::RenderConfig c;
    c.note = note;
    c.holdMs = holdMs;
    c.tailMs = tailMs;
    return a2ie::renderMono(p, c);
}

inline double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

inline std::vector<float> slice(const std::vector<float>& x, size_t from, size_t count)
{
    return {x.begin() + std::ptrdiff_t(from), x.begin() + std::ptrdiff_t(from + count)};
}

struct Rig {
    explicit Rig(double rate = 48000.0) : rate(rate), plugin(new a2iei::Plugin(&host)) { plugin->prepare(rate, 512); }
    ~Rig() { plugin->destroy(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    a2iei::Plugin* operator->() const { return plugin; }

    // `frames` of both outputs in host blocks of `block` frames; the right
    // channel is kept in `right`.
    std::vector<float> render(int frames, int block = 256)
    {
        std::vector<float> left(size_t(frames), 7.0f);
        right.assign(size_t(frames), 7.0f);
        for (int at = 0; at < frames; at += block) {
            float* out[2] = {left.data() + at, right.data() + at};
            plugin->process(nullptr, out, std::min(block, frames - at));
        }
        return left;
    }

    double rate;
    ondrel::testhost::TestHost host;
    a2iei::Plugin* plugin;
    std::vector<float> right;
};

} // namespace a2ietest
