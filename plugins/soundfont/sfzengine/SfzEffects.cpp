#include "SfzEffects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

namespace ondrel::sfzengine {

namespace {

bool effectNumber(const std::string& text, double& out)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    double v = 0.0;
    const auto [stop, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || stop != end || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

} // namespace

std::unique_ptr<Chorus> Chorus::makeInstance(const std::vector<Opcode>& opcodes)
{
    auto c = std::make_unique<Chorus>();
    for (const Opcode& o : opcodes) {
        double v = 0.0;
        if (!effectNumber(o.value, v))
            continue;
        if (o.name == "chorus_voices")
            c->voices = int(std::floor(std::clamp(v, 1.0, 4.0) + 0.5));
        else if (o.name == "chorus_rate")
            c->rate = float(std::clamp(v, 0.01, 10.0));
        else if (o.name == "chorus_depth")
            c->depth = float(std::clamp(v, 0.0, 20.0));
        else if (o.name == "chorus_delay")
            c->delay = float(std::clamp(v, 1.0, 40.0));
        else if (o.name == "chorus_level")
            c->level = float(std::clamp(v, 0.0, 200.0) / 100.0);
    }
    return c;
}

void Chorus::setSampleRate(double r)
{
    sampleRate = r > 0.0 ? r : 44100.0;
    const auto needed = int64_t(std::ceil(((double(depth) + double(delay)) * 0.001 + 0.002) * sampleRate)) + 4;
    int64_t length = 1;
    while (length < needed)
        length <<= 1;
    line.assign(size_t(length), 0.0f);
    mask = int(length - 1);
    writeIndex = 0;
}

void Chorus::clear()
{
    std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
}

void Chorus::process(const float* const inputs[2], float* const outputs[2], unsigned frames)
{
    if (line.empty()) {
        std::fill(outputs[0], outputs[0] + frames, 0.0f);
        std::fill(outputs[1], outputs[1] + frames, 0.0f);
        return;
    }
    const int n = std::clamp(voices, 1, 4);
    const double g = double(level) * std::sqrt(2.0 / n);
    float gainL[4] = {}, gainR[4] = {};
    if (voices <= 1) {
        gainL[0] = gainR[0] = float(g * 0.7071067811865475);
    } else {
        for (int k = 0; k < n; ++k) {
            const double a = std::numbers::pi / 20.0 + k * (2.0 * std::numbers::pi / 5.0) / (n - 1);
            gainL[k] = float(g * std::cos(a));
            gainR[k] = float(g * std::sin(a));
        }
    }
    const double delayFrames = double(delay) * sampleRate * 0.001;
    const double sweep = double(depth) * sampleRate * 0.0005;
    const double step = double(rate) / sampleRate;
    for (unsigned i = 0; i < frames; ++i) {
        const double base = double(writeIndex) - delayFrames;
        line[writeIndex] = (inputs[0][i] + inputs[1][i]) * 0.5f;
        float left = 0.0f, right = 0.0f;
        for (int k = 0; k < n; ++k) {
            const double m = std::sin(2.0 * std::numbers::pi * (phase + double(k) / n));
            const double position = base - (1.0 + m) * sweep;
            const double whole = std::floor(position);
            const int i0 = int(int64_t(whole) & mask);
            const int i1 = (i0 + 1) & mask;
            const float frac = float(position - whole);
            const float tap = line[size_t(i0)] + (line[size_t(i1)] - line[size_t(i0)]) * frac;
            left += tap * gainL[k];
            right += tap * gainR[k];
        }
        outputs[0][i] = left;
        outputs[1][i] = right;
        writeIndex = (writeIndex + 1) & uint32_t(mask);
        phase += step;
        if (phase >= 1.0)
            phase -= 1.0;
    }
}

std::unique_ptr<Fverb> Fverb::makeInstance(const std::vector<Opcode>& opcodes)
{
    auto f = std::make_unique<Fverb>();
    for (const Opcode& o : opcodes) {
        if (o.name == "reverb_type") {
            if (o.value == "chamber" || o.value == "large_room")
                f->chamber = o.value == "chamber";
            continue;
        }
        double v = 0.0;
        if (!effectNumber(o.value, v))
            continue;
        const float percent = float(std::clamp(v, 0.0, 100.0) / 100.0);
        if (o.name == "reverb_input")
            f->input = percent;
        else if (o.name == "reverb_dry")
            f->dry = percent;
        else if (o.name == "reverb_wet")
            f->wet = percent;
        else if (o.name == "reverb_size")
            f->size = percent;
        else if (o.name == "reverb_tone")
            f->tone = percent;
        else if (o.name == "reverb_damp")
            f->damp = percent;
        else if (o.name == "reverb_predelay")
            f->predelay = std::clamp(v, 0.0, 0.5);
    }
    return f;
}

void Fverb::setSampleRate(double rate)
{
    reverb.prepare(rate, chamber ? kChamberScale : 1.0, predelay);
    reverb.setSize(size);
    reverb.setDamp(damp);
    reverb.setPredelay(predelay);
    reverb.setTone(tone >= 1.0f ? std::numeric_limits<double>::infinity() : 20.0 * std::pow(1000.0, double(tone)));
}

void Fverb::setSamplesPerBlock(int frames)
{
    const size_t n = size_t(std::max(frames, 1));
    scratchL.assign(n, 0.0f);
    scratchR.assign(n, 0.0f);
    wetL.assign(n, 0.0f);
    wetR.assign(n, 0.0f);
}

void Fverb::clear()
{
    reverb.clear();
}

void Fverb::process(const float* const inputs[2], float* const outputs[2], unsigned frames)
{
    const unsigned chunk = unsigned(scratchL.size());
    if (chunk == 0) {
        std::fill(outputs[0], outputs[0] + frames, 0.0f);
        std::fill(outputs[1], outputs[1] + frames, 0.0f);
        return;
    }
    for (unsigned done = 0; done < frames;) {
        const unsigned n = std::min(chunk, frames - done);
        const float* inL = inputs[0] + done;
        const float* inR = inputs[1] + done;
        for (unsigned i = 0; i < n; ++i) {
            scratchL[i] = inL[i] * input;
            scratchR[i] = inR[i] * input;
        }
        reverb.process(scratchL.data(), scratchR.data(), wetL.data(), wetR.data(), n);
        float* outL = outputs[0] + done;
        float* outR = outputs[1] + done;
        for (unsigned i = 0; i < n; ++i) {
            outL[i] = inL[i] * dry + wetL[i] * wet;
            outR[i] = inR[i] * dry + wetR[i] * wet;
        }
        done += n;
    }
}

std::unique_ptr<Strings> Strings::makeInstance(const std::vector<Opcode>& opcodes)
{
    auto s = std::make_unique<Strings>();
    for (const Opcode& o : opcodes) {
        double v = 0.0;
        if (!effectNumber(o.value, v))
            continue;
        if (o.name == "strings_number")
            s->count = int(std::floor(std::clamp(v, 0.0, double(kMaxResonators)) + 0.5));
        else if (o.name == "strings_wet")
            s->wet = float(std::clamp(v, 0.0, 100.0) / 100.0);
    }
    return s;
}

void Strings::setSampleRate(double r)
{
    const double rate = r > 0.0 ? r : 44100.0;
    const double radius = std::exp(-std::numbers::pi * kBandwidth / rate);
    a2 = radius * radius;
    active = 0;
    for (int k = 0; k < count; ++k) {
        const double hz = 440.0 * std::exp2((kLowestKey + k - 69) / 12.0);
        if (hz >= 0.45 * rate)
            break;
        const double w = 2.0 * std::numbers::pi * hz / rate;
        a1[k] = 2.0 * radius * std::cos(w);
        b0[k] = (1.0 - radius) * std::sqrt(1.0 - 2.0 * radius * std::cos(2.0 * w) + a2);
        active = k + 1;
    }
    clear();
}

void Strings::clear()
{
    std::fill(std::begin(y1), std::end(y1), 0.0);
    std::fill(std::begin(y2), std::end(y2), 0.0);
}

void Strings::process(const float* const inputs[2], float* const outputs[2], unsigned frames)
{
    const double feed = kGain / std::numbers::sqrt2;
    for (unsigned i = 0; i < frames; ++i) {
        const float l = inputs[0][i];
        const float r = inputs[1][i];
        const double x = (double(l) + double(r)) * feed;
        double sum = 0.0;
        for (int k = 0; k < active; ++k) {
            const double y = b0[k] * x + a1[k] * y1[k] - a2 * y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            sum += y;
        }
        const float add = float(sum) * wet;
        outputs[0][i] = l + add;
        outputs[1][i] = r + add;
    }
}

std::unique_ptr<Effect> makeEffect(const EffectBlock& block)
{
    if (block.type == "chorus")
        return Chorus::makeInstance(block.opcodes);
    if (block.type == "fverb")
        return Fverb::makeInstance(block.opcodes);
    if (block.type == "strings")
        return Strings::makeInstance(block.opcodes);
    return nullptr;
}

} // namespace ondrel::sfzengine
