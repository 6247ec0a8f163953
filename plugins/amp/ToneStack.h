// The passive treble/bass/middle network of a guitar amp as a third-order
// digital filter: the analog transfer function of the network for the pot
// positions, made discrete by the bilinear transform (no pre-warping; it runs
// at four times the base rate, where the warp in the audio band is small).
#pragma once

namespace zdga {

// R1..R4 in ohms, C1..C3 in farads.
struct ToneStackParts {
    double r1, r2, r3, r4, c1, c2, c3;
};

constexpr ToneStackParts kAmericanParts{250e3, 1e6, 25e3, 56e3, 250e-12, 20e-9, 20e-9};
constexpr ToneStackParts kBritishParts{220e3, 1e6, 22e3, 33e3, 470e-12, 22e-9, 22e-9};

// B0..B3 over A0..A3 with A0 = 1.
struct ToneStackCoefs {
    double b0, b1, b2, b3;
    double a0, a1, a2, a3;
};

// Bass, middle and treble are pot positions 0..1; the bass pot is
// logarithmic (0.001 + 0.999 x bass^2.4, never quite 0).
ToneStackCoefs toneStack(const ToneStackParts& parts, double bass, double middle, double treble, double rate);

// Transposed direct form II, float64.
struct ToneStackFilter {
    ToneStackCoefs k{1, 0, 0, 0, 1, 0, 0, 0};
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;

    double run(double x) noexcept
    {
        const double y = k.b0 * x + s1;
        s1 = s2 + k.b1 * x - k.a1 * y;
        s2 = s3 + k.b2 * x - k.a2 * y;
        s3 = k.b3 * x - k.a3 * y;
        return y;
    }
    void clear() noexcept { s1 = s2 = s3 = 0.0; }
};

} // namespace zdga
