// The pitched analysis on signals whose truth is known: a band-limited saw's
// harmonics fall as 1/k, a sine has one, a glide's period follows its
// frequency; periods cross-checked with aubio; the short, silent and
// pitchless cases; reads that stay inside a sound that ends at its buffer's
// end; and the export chunk found in a file's first bytes without a wrap.
#include "../dsp/ref/ref_script.h"
#include "wavetable/WaveImport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace synthtest::waveanalysis {
namespace {

namespace wtimport = ysynth::wtimport;
constexpr double kPi = std::numbers::pi;
constexpr int kN = 2048;

// sum over k < top of sin(k phase) / k, the phase running at `hz`.
std::vector<float> saw(double hz, double rate, double seconds, int top = 0)
{
    const int harmonics = top > 0 ? top : int(0.5 * rate / hz - 0.01);
    std::vector<float> x(size_t(seconds * rate));
    for (size_t n = 0; n < x.size(); ++n) {
        double s = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            s += std::sin(2.0 * kPi * k * hz * double(n) / rate) / k;
        x[n] = float(0.4 * s);
    }
    return x;
}

// Amplitude and phase of harmonic k of one 2048-sample frame, by direct sums.
struct Partial {
    double amplitude, sinPart, cosPart;
};

Partial partial(const float* frame, int k)
{
    double s = 0.0, c = 0.0;
    for (int n = 0; n < kN; ++n) {
        s += frame[n] * std::sin(2.0 * kPi * k * n / kN);
        c += frame[n] * std::cos(2.0 * kPi * k * n / kN);
    }
    return {2.0 * std::hypot(s, c) / kN, 2.0 * s / kN, 2.0 * c / kN};
}

double aubioPeriod(const std::vector<float>& x, int rate)
{
    char name[] = "/tmp/synthwaveXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return 0.0;
    close(fd);
    {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(x.data()), std::streamsize(x.size() * sizeof(float)));
    }
    const std::vector<double> p = ondrel::dsptest::runRefScript("../../synth/ref/aubio_period.py",
                                                                std::string(name) + " " + std::to_string(rate));
    std::remove(name);
    return p.size() == 1 ? p[0] : 0.0;
}

TEST(SynthWaveAnalysis, SawFallsAsOneOverKWithARisingFundamental)
{
    const std::vector<float> x = saw(440.0, 48000.0, 2.0);
    EXPECT_NEAR(wtimport::detail::medianPeriod(x.data(), 0, (long long)x.size(), 48000.0), 48000.0 / 440.0, 0.05);
    wtimport::Options options;
    options.mode = 2;
    options.maxFrames = 32;
    const wtimport::Result r = wtimport::fromAudio(x.data(), (long long)x.size(), 48000.0, options);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.frames, 32);
    // H = floor(0.49 x 109.09) = 53 harmonics, unit energy.
    double energy = 0.0;
    for (int k = 1; k <= 53; ++k)
        energy += 1.0 / (double(k) * k);
    for (int f = 0; f < r.frames; ++f) {
        const float* frame = r.samples.data() + size_t(f) * kN;
        for (int k = 1; k <= 60; ++k) {
            const double truth = k <= 53 ? 1.0 / k / std::sqrt(energy) : 0.0;
            ASSERT_NEAR(partial(frame, k).amplitude, truth, 0.01 * truth + 2e-4) << "frame " << f << " k " << k;
        }
        const Partial fundamental = partial(frame, 1);
        EXPECT_GT(fundamental.sinPart, 0.99 * fundamental.amplitude) << f;
        EXPECT_NEAR(fundamental.cosPart, 0.0, 0.01 * fundamental.amplitude) << f;
    }
}

TEST(SynthWaveAnalysis, SineGivesOneHarmonic)
{
    std::vector<float> x(96000);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = float(0.7 * std::sin(2.0 * kPi * 330.0 * double(n) / 48000.0 + 0.4));
    wtimport::Options options;
    options.maxFrames = 8;
    const wtimport::Result r = wtimport::fromPitched(x.data(), (long long)x.size(), 48000.0, options);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.frames, 8);
    for (int f = 0; f < r.frames; ++f) {
        const float* frame = r.samples.data() + size_t(f) * kN;
        EXPECT_NEAR(partial(frame, 1).amplitude, 1.0, 1e-3);
        for (int k = 2; k <= 40; ++k)
            ASSERT_LT(partial(frame, k).amplitude, 2e-3) << f << ' ' << k;
    }
}

// A glide from 200 to 260 Hz over two seconds: each refinement lands on the
// sweep's period where it looks, inside the bounds around the period it was
// given.
TEST(SynthWaveAnalysis, GlideStaysWithinTheRefinementBounds)
{
    const double rate = 48000.0, seconds = 2.0;
    std::vector<float> x(size_t(rate * seconds));
    double phase = 0.0;
    const auto hzAt = [&](double n) { return 200.0 + 60.0 * n / double(x.size()); };
    for (size_t n = 0; n < x.size(); ++n) {
        x[n] = float(0.5 * std::sin(phase) + 0.2 * std::sin(2.0 * phase));
        phase += 2.0 * kPi * hzAt(double(n)) / rate;
    }
    const long long end = (long long)x.size();
    double p = rate / hzAt(double(end) / 2);
    for (long long centre = end / 2; centre < end - 200; centre += 6000) {
        const double next = wtimport::detail::refinePeriod(x.data(), 0, end, centre, p);
        const bool kept = next == p;
        EXPECT_TRUE(kept || (next >= std::floor(0.96 * p) - 0.5 && next <= std::ceil(1.04 * p) + 0.5)) << centre;
        EXPECT_NEAR(next, rate / hzAt(double(centre)), 0.01 * next) << centre;
        p = next;
    }
    wtimport::Options options;
    options.maxFrames = 32;
    EXPECT_TRUE(wtimport::fromPitched(x.data(), end, rate, options).ok);
}

TEST(SynthWaveAnalysis, PeriodsAgreeWithAubio)
{
    struct Case {
        double hz;
        int rate;
    };
    for (const Case c : {Case{440.0, 48000}, Case{110.0, 44100}, Case{1000.0, 48000}}) {
        const std::vector<float> x = saw(c.hz, c.rate, 1.0);
        const double theirs = aubioPeriod(x, c.rate);
        ASSERT_GT(theirs, 0.0) << "aubio did not run";
        const double ours = wtimport::detail::medianPeriod(x.data(), 0, (long long)x.size(), c.rate);
        EXPECT_NEAR(ours, theirs, 0.005 * theirs) << c.hz;
        EXPECT_NEAR(ours, c.rate / c.hz, 0.002 * ours) << c.hz;
    }
}

// A silent stretch in the middle of a note repeats the spectrum before it;
// a steady note has no two frames alike to the bit.
TEST(SynthWaveAnalysis, SilentMomentsRepeatTheFrameBefore)
{
    for (bool gap : {false, true}) {
        std::vector<float> x = saw(440.0, 48000.0, 2.0);
        if (gap)
            std::fill(x.begin() + 43200, x.begin() + 52800, 0.0f);
        wtimport::Options options;
        options.maxFrames = 32;
        const wtimport::Result r = wtimport::fromPitched(x.data(), (long long)x.size(), 48000.0, options);
        ASSERT_TRUE(r.ok);
        int repeats = 0;
        for (int f = 1; f < r.frames; ++f)
            repeats +=
                std::equal(r.samples.begin() + (f - 1) * kN, r.samples.begin() + f * kN, r.samples.begin() + f * kN);
        if (gap)
            EXPECT_GE(repeats, 1);
        else
            EXPECT_EQ(repeats, 0);
    }
}

TEST(SynthWaveAnalysis, RefusalsSayWhy)
{
    struct Case {
        std::vector<float> x;
        double rate;
        const char* sentence;
    };
    std::vector<float> noise(48000);
    uint32_t state = 24;
    for (float& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = float(int32_t(state)) / 2147483648.0f * 0.5f;
    }
    std::vector<float> shortSaw = saw(440.0, 48000.0, 0.02);
    shortSaw.insert(shortSaw.begin(), 4000, 0.0f);
    shortSaw.insert(shortSaw.end(), 4000, 0.0f);
    const Case cases[] = {
        {saw(440.0, 7999.0, 1.0), 7999.0, "The file holds no audio."},
        {std::vector<float>(48000, 0.0f), 48000.0, "The file is silent."},
        {shortSaw, 48000.0, "The sound is too short to read a pitch from."},
        {noise, 48000.0, "No clear pitch was found. Use a recording of one sustained note."},
    };
    for (const Case& c : cases) {
        const wtimport::Result r = wtimport::fromPitched(c.x.data(), (long long)c.x.size(), c.rate, {});
        EXPECT_FALSE(r.ok);
        EXPECT_STREQ(r.message, c.sentence);
    }
    EXPECT_STREQ(wtimport::fromPitched(nullptr, 100, 48000.0, {}).message, "The file holds no audio.");
    EXPECT_STREQ(wtimport::fromSingleCycle(noise.data(), 15).message, "The file holds no audio.");
    EXPECT_STREQ(wtimport::fromAudio(noise.data(), 3000, 48000.0, {1, 64}).message,
                 "This file is not a whole number of 2048-sample cycles.");
}

// A sound that reaches the end of its buffer and is only a little over three
// periods long: the refinement reads nothing past the buffer (the sanitizer
// would stop the test) and still finds the period.
TEST(SynthWaveAnalysis, RefinementReadsStayInsideTheSound)
{
    for (const double period : {100.0, 37.5, 250.0}) {
        const auto count = size_t(std::ceil(3.0 * period));
        std::vector<float> x(count);
        for (size_t n = 0; n < count; ++n)
            x[n] = float(std::sin(2.0 * kPi * double(n) / period));
        for (long long centre : {(long long)count - 1, (long long)count / 2, 0LL}) {
            const double p = wtimport::detail::refinePeriod(x.data(), 0, (long long)count, centre, period * 1.01);
            EXPECT_NEAR(p, period, 0.05 * period) << period << ' ' << centre;
        }
    }
    // Too short for any window: the period stays.
    std::vector<float> tiny(40, 0.5f);
    EXPECT_EQ(wtimport::detail::refinePeriod(tiny.data(), 0, 40, 20, 30.0), 30.0);
}

std::vector<unsigned char> riff(std::initializer_list<std::pair<std::string, std::string>> chunks,
                                uint32_t firstSize = 0)
{
    std::vector<unsigned char> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    bool first = true;
    for (const auto& [id, body] : chunks) {
        b.insert(b.end(), id.begin(), id.end());
        const uint32_t size = first && firstSize ? firstSize : uint32_t(body.size());
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(size >> (8 * i)));
        b.insert(b.end(), body.begin(), body.end());
        if (body.size() % 2)
            b.push_back(0);
        first = false;
    }
    return b;
}

TEST(SynthWaveAnalysis, HeaderCheckWalksChunksWithoutWrapping)
{
    const std::string text = "<!>2048 10000000 wavetable (Ondrel OndSynth)";
    const std::string fmt(16, '\1');
    struct Case {
        std::vector<unsigned char> bytes;
        bool declares;
    };
    const Case cases[] = {
        {riff({{"clm ", text}}), true},
        {riff({{"fmt ", fmt}, {"clm ", text}, {"data", "xxxx"}}), true},
        {riff({{"fmt ", "odd"}, {"clm ", text}}), true},
        {riff({{"fmt ", fmt}, {"clm ", "<!>2049"}}), false},
        {riff({{"fmt ", fmt}, {"data", "xxxx"}}), false},
        // The chunk's text cut off by the end of the bytes.
        {riff({{"fmt ", fmt}, {"clm ", "<!>20"}}), false},
        // A size that would bring a 32-bit walk back to offset 12 for ever.
        {riff({{"junk", ""}, {"clm ", text}}, 0xFFFFFFF8u), false},
        // A size that would wrap a 32-bit walk onto the following chunk.
        {riff({{"junk", ""}, {"clm ", text}}, 0xFFFFFFFFu), false},
        {riff({{"junk", ""}, {"clm ", text}}, 0xFFFFFFFEu), false},
        {std::vector<unsigned char>(19, 'x'), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(wtimport::declaresWholeCycles(cases[i].bytes.data(), cases[i].bytes.size()), cases[i].declares)
            << "case " << i;
    EXPECT_FALSE(wtimport::fileDeclaresWholeCycles("/nonexistent/file.wav"));
}

// A header's rate that is not a number or beyond any audio rate is refused
// before it sizes a search; a file of whole cycles needs no rate at all.
TEST(SynthWaveAnalysis, UnusableRatesAreRefused)
{
    const std::vector<float> x = saw(440.0, 48000.0, 1.0);
    std::vector<float> cycles(4 * kN);
    for (size_t n = 0; n < cycles.size(); ++n)
        cycles[n] = float(0.5 * std::sin(2.0 * kPi * double(n % kN) / kN));
    for (double rate : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        EXPECT_STREQ(wtimport::fromPitched(x.data(), (long long)x.size(), rate, {}).message, "The file holds no audio.")
            << rate;
        EXPECT_EQ(wtimport::detail::medianPeriod(x.data(), 0, (long long)x.size(), rate), 0.0) << rate;
        const wtimport::Result r = wtimport::fromAudio(cycles.data(), (long long)cycles.size(), rate, {});
        EXPECT_TRUE(r.ok) << rate;
        EXPECT_EQ(r.frames, 4) << rate;
    }
}

// Samples that are not numbers count as silence in the stored table (within
// the rounding of the frame's mean removal); the rest of their frame keeps
// its shape.
TEST(SynthWaveAnalysis, NonFiniteSamplesStoreAsSilence)
{
    std::vector<float> frame(kN);
    for (int n = 0; n < kN; ++n)
        frame[size_t(n)] = float(std::sin(2.0 * kPi * n / kN));
    frame[7] = std::numeric_limits<float>::quiet_NaN();
    frame[kN / 2 + 9] = std::numeric_limits<float>::infinity();
    frame[kN / 2 + 11] = -std::numeric_limits<float>::infinity();
    const ysynth::UserTableData table = ysynth::makeUserTable(frame.data(), 1, "nan");
    ASSERT_EQ(table.frames, 1u);
    for (int n : {7, kN / 2 + 9, kN / 2 + 11})
        EXPECT_NEAR(table.samples[size_t(n)], 0, 2) << n;
    for (int n : {kN / 4, 3 * kN / 4, 100})
        EXPECT_NEAR(table.samples[size_t(n)], 32767.0 * std::sin(2.0 * kPi * n / kN), 2.0) << n;
}

} // namespace
} // namespace synthtest::waveanalysis
