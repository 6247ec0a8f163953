/*
 * Produces the amp's cabinet impulse responses, either by synthesis or from a stored response.
 * cabinetIr sends a unit impulse through six filters in series, adds a reflection and fades the
 * tail; userCabinetIr shapes the stored response and cuts it to length. Both finish with
 * normalisePassband, which has to come last because the steps before it change the level.
 */
#include "Cabinets.h"

#include "ImpulseResponses.h"
#include "biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdga {

namespace {

struct CabinetRow {
    double lowHz, lowQ;
    double peakHz[3], peakDb[3], peakQ[3];
    double highHz;
    double reflectionMs, reflectionGain;
};

constexpr CabinetRow kCabs[5] = {
    {110, 1.0, {450, 2400, 3600}, {-3, 4, 2}, {1.0, 1.6, 3.0}, 5200, 0.45, -0.2},
    {95, 1.2, {700, 2800, 4300}, {2, 5, -4}, {1.0, 1.8, 5.0}, 5600, 0.38, -0.16},
    {85, 1.4, {400, 1500, 3000}, {-2, 2, 4}, {1.0, 1.2, 2.0}, 4800, 0.55, -0.24},
    {100, 1.6, {550, 2600, 3900}, {-5, 5, 3}, {1.1, 2.2, 4.0}, 6200, 0.5, -0.22},
    {60, 1.2, {250, 1800, 2600}, {2, 2, -3}, {1.0, 1.5, 2.0}, 3200, 0.6, -0.18},
};

// The two sections of a fourth-order Butterworth low-pass.
constexpr double kButterworthQ[2] = {0.5412, 1.3066};

// Raised-cosine fade over the last `count` taps: tap size-1-i times
// 0.5 - 0.5 cos(pi i / count).
void fadeTail(std::vector<float>& taps, size_t size, size_t count)
{
    // The last tap becomes exactly zero and the gain is 0.5 halfway through the fade. The count
    // must not exceed the size, or the index would wrap.
    for (size_t i = 0; i < count; ++i)
        taps[size - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(count)));
}

} // namespace

zdcv::IrData cabinetIr(int index, double rate)
{
    if (rate <= 0.0)
        rate = 48000.0;
    // Index 0, the direct setting, has no row and would be clamped to cabinet 1.
    const CabinetRow& row = kCabs[std::clamp(index, 1, 5) - 1];
    // Keeps the peak and low-pass frequencies below half the sample rate: at 8000 Hz the cap is
    // 3600 Hz, which lowers a 5200 Hz low-pass.
    const double cap = 0.45 * rate;

    zdpdsp::Biquad stages[6];
    zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighPass, row.lowHz, 0.0, row.lowQ, rate, stages[0].coeffs);
    for (int p = 0; p < 3; ++p)
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadPeaking, std::min(row.peakHz[p], cap), row.peakDb[p], row.peakQ[p], rate,
                             stages[1 + p].coeffs);
    for (int s = 0; s < 2; ++s)
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadLowPass, std::min(row.highHz, cap), 0.0, kButterworthQ[s], rate,
                             stages[4 + s].coeffs);

    const size_t n = static_cast<size_t>(0.085 * rate);
    zdcv::IrData ir;
    ir.sampleRate = rate;
    ir.left.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // The filters keep their state between samples, so feeding one 1 and then zeros records
        // the impulse response of the whole chain.
        double x = i == 0 ? 1.0 : 0.0;
        for (auto& stage : stages)
            x = stage.processDouble(x);
        ir.left[i] = static_cast<float>(x);
    }

    const size_t d = std::max<size_t>(1, static_cast<size_t>(rate * row.reflectionMs * 0.001));
    const auto gain = static_cast<float>(row.reflectionGain);
    // Running backwards reads taps not yet changed, which gives a single echo; running forwards
    // would make the echo repeat itself. At 48 kHz, 0.45 ms is 21.6 samples, cut to d = 21.
    for (size_t i = n; i-- > d;)
        ir.left[i] += gain * ir.left[i - d];
    fadeTail(ir.left, n, n / 4);

    ir.right = ir.left;
    normalisePassband(ir);
    return ir;
}

void normalisePassband(zdcv::IrData& ir)
{
    if (ir.left.empty())
        return;
    double sum = 0.0;
    // Evaluates the Fourier sum directly at each frequency, so the cost is 24 times the length of
    // the response.
    for (int k = 0; k < 24; ++k) {
        const double w = 2.0 * std::numbers::pi * 150.0 * std::pow(10.0, k / 23.0) / ir.sampleRate;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < ir.left.size(); ++i) {
            re += ir.left[i] * std::cos(w * double(i));
            im -= ir.left[i] * std::sin(w * double(i));
        }
        sum += re * re + im * im;
    }
    const double r = std::sqrt(sum / 24.0);
    if (r <= 1e-12)
        return;
    const auto scale = static_cast<float>(1.0 / r);
    for (float& v : ir.left)
        v *= scale;
    // One scale for both channels preserves their balance.
    if (ir.right.size() == ir.left.size()) {
        for (float& v : ir.right)
            v *= scale;
    } else {
        ir.right = ir.left;
    }
}

zdcv::IrData userCabinetIr(const zdcv::IrData& stored, double baseRate)
{
    zdcv::IrData ir = zdcv::shapeIr(stored, baseRate, 100.0f, 100.0f, false);
    // At 48 kHz the limit is 24000 taps, of which the last 3000 are faded.
    const auto m = static_cast<size_t>(0.5 * baseRate);
    if (ir.left.size() > m) {
        ir.left.resize(m);
        ir.right.resize(m, 0.0f);
        // From 8 taps on, m / 8 is at least 1, so there is something to fade.
        if (m > 7) {
            fadeTail(ir.left, m, m / 8);
            fadeTail(ir.right, m, m / 8);
        }
    }
    normalisePassband(ir);
    return ir;
}

} // namespace zdga
