// The FFT autocorrelation against numpy.correlate on the same samples, over
// lengths around the padding sizes and lags up to past the signal's end.
#include "autocorrelation.h"
#include "ref/ref_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace dsp_test::autocorrelation {

// Lengths and lag limits vary together, from a single sample with lag 0 only to a limit far past
// the signal's end.
TEST(Autocorrelation, MatchesNumpyCorrelate)
{
    struct Case {
        int n, maxLag;
    };
    const Case cases[] = {{1, 0}, {5, 3}, {64, 63}, {1000, 999}, {4097, 600}, {300, 5000}};
    // The fixed seed repeats the noise between runs, but the cases share the generator, so
    // reordering them changes the samples each one gets.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise;
    for (const Case& c : cases) {
        std::vector<double> x(size_t(c.n));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(0.05 * double(i)) + 0.3 * noise(rng);
        const ondrel::dsptest::TempFile file("acf");
        ASSERT_TRUE(file.write(x));
        const std::vector<double> ref =
            ondrel::dsptest::runRefScript("yin_ref.py", "acf '" + file.path + "' " + std::to_string(c.maxLag));
        const std::vector<double> r = zdpdsp::autocorrelation(x.data(), c.n, c.maxLag);
        // Lags stop at n - 1: {300, 5000} must give 300 values, {5, 3} gives 4. Both size checks
        // are fatal, so the loop can't index past either vector.
        ASSERT_EQ(r.size(), size_t(std::min(c.maxLag, c.n - 1) + 1)) << c.n;
        ASSERT_EQ(r.size(), ref.size()) << c.n;
        // The bound scales with lag 0, the sum of squares and the largest magnitude a lag can
        // reach, so lags that nearly cancel aren't held to a relative error.
        for (size_t k = 0; k < r.size(); ++k)
            ASSERT_NEAR(r[k], ref[k], 1e-12 * ref[0]) << "n " << c.n << " lag " << k;
    }
}

TEST(Autocorrelation, RefusesEmptyInput)
{
    const double one = 1.0;
    EXPECT_TRUE(zdpdsp::autocorrelation(nullptr, 4, 2).empty());
    EXPECT_TRUE(zdpdsp::autocorrelation(&one, 0, 2).empty());
    EXPECT_TRUE(zdpdsp::autocorrelation(&one, 1, -1).empty());
}

} // namespace dsp_test::autocorrelation
