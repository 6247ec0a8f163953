#include "SfzFilter.h"

#include <cmath>
#include <numbers>

namespace ondrel::sfzengine {

namespace {

enum class Output : uint8_t { Low, High, Band, Reject };

Output outputOf(FilterType type)
{
    switch (type) {
    case FilterType::Hpf1p:
    case FilterType::Hpf2p:
    case FilterType::Hpf4p:
    case FilterType::Hpf6p:
        return Output::High;
    case FilterType::Bpf2p:
        return Output::Band;
    case FilterType::Brf2p:
        return Output::Reject;
    default:
        return Output::Low;
    }
}

int sectionsOf(FilterType type)
{
    switch (type) {
    case FilterType::Lpf1p:
    case FilterType::Hpf1p:
        return 0;
    case FilterType::Lpf4p:
    case FilterType::Hpf4p:
        return 2;
    case FilterType::Lpf6p:
    case FilterType::Hpf6p:
        return 3;
    default:
        return 1;
    }
}

template <Output Out> void runSections(VoiceLowpass* svf, const float* k, int sections, float* x, int n)
{
    for (int s = 0; s < sections; ++s) {
        VoiceLowpass f = svf[s];
        const float ks = k[s];
        for (int i = 0; i < n; ++i) {
            if constexpr (Out == Output::Low) {
                x[i] = f.process(x[i]);
            } else {
                float band = 0.0f, low = 0.0f;
                f.process(x[i], band, low);
                if constexpr (Out == Output::High)
                    x[i] = x[i] - ks * band - low;
                else if constexpr (Out == Output::Band)
                    x[i] = ks * band;
                else
                    x[i] = x[i] - ks * band;
            }
        }
        svf[s] = f;
    }
}

template <bool High> void runOnePole(float g, float& state, float* x, int n)
{
    float s = state;
    for (int i = 0; i < n; ++i) {
        const float v = g * (x[i] - s);
        const float low = v + s;
        s = low + v;
        x[i] = High ? x[i] - low : low;
    }
    state = s;
}

} // namespace

void SfzFilter::setType(FilterType type, Laws laws)
{
    type_ = type;
    sections_ = sectionsOf(type);
    gainAtCutoff_ = sections_ == 1 && laws == Laws::Sfz;
}

void SfzFilter::setCoefficients(double hz, double resonanceDb, double rate)
{
    const double g = std::tan(std::numbers::pi * hz / rate);
    if (sections_ == 0) {
        pole_.g = float(g / (1.0 + g));
        return;
    }
    const double boost = std::pow(10.0, resonanceDb / 20.0);
    if (gainAtCutoff_) {
        // A two-pole low-pass's gain at its cutoff is its Q.
        k_[0] = float(1.0 / boost);
        for (auto& channel : svf_)
            channel[0].setCoefficients(g, 1.0 / boost);
        return;
    }
    // Butterworth sections: Q = 1 / (2 cos theta) for the pole angles
    // theta = (2 i - 1) pi / (2 order); the last is the sharpest.
    const int order = 2 * sections_;
    for (int i = 0; i < sections_; ++i) {
        const double theta = double(2 * i + 1) * std::numbers::pi / double(2 * order);
        double q = 1.0 / (2.0 * std::cos(theta));
        if (i == sections_ - 1)
            q *= boost;
        k_[i] = float(1.0 / q);
        for (auto& channel : svf_)
            channel[i].setCoefficients(g, 1.0 / q);
    }
}

void SfzFilter::reset()
{
    pole_.s[0] = pole_.s[1] = 0.0f;
    for (auto& channel : svf_)
        for (VoiceLowpass& s : channel)
            s.reset();
}

void SfzFilter::process(float* left, float* right, int n)
{
    float* channels[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        float* x = channels[c];
        if (x == nullptr)
            continue;
        if (sections_ == 0) {
            if (outputOf(type_) == Output::High)
                runOnePole<true>(pole_.g, pole_.s[c], x, n);
            else
                runOnePole<false>(pole_.g, pole_.s[c], x, n);
            continue;
        }
        switch (outputOf(type_)) {
        case Output::Low:
            runSections<Output::Low>(svf_[c], k_, sections_, x, n);
            break;
        case Output::High:
            runSections<Output::High>(svf_[c], k_, sections_, x, n);
            break;
        case Output::Band:
            runSections<Output::Band>(svf_[c], k_, sections_, x, n);
            break;
        case Output::Reject:
            runSections<Output::Reject>(svf_[c], k_, sections_, x, n);
            break;
        }
    }
}

void SfzFilter::flush()
{
    for (float& s : pole_.s)
        s = std::abs(s) < VoiceLowpass::kFlush ? 0.0f : s;
    for (auto& channel : svf_)
        for (VoiceLowpass& section : channel)
            section.flush();
}

} // namespace ondrel::sfzengine
