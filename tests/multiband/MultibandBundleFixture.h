// A multiband plug-in created from the built bundle through the test host,
// the way the host creates one, and helpers over its state blob.
#pragma once

#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "MultibandCaseName.h"

namespace zdmb::test {

using namespace ondrel::testfix;

constexpr int kCount = 30;

class MultibandBundleTest : public BundleTest {
protected:
    MultibandBundleTest() : BundleTest(ondrel::testfix::bundlePath("OndrelMultiband")) {}
};

// Sets every parameter to its own point of the way through its range (the
// share differs per id and per `seed`), so no value is its default.
inline void scramble(ondrel::zdp::IOndrelPlugin& p, int seed)
{
    for (int i = 0; i < kCount; ++i) {
        ondrel::zdp::ZdpParamInfo row;
        ASSERT_TRUE(p.paramInfo(i, row));
        const float share = float((i * 7 + seed * 3) % 29 + 1) / 31.0f;
        p.setParameter(row.id, row.minValue + share * (row.maxValue - row.minValue));
    }
}

inline std::vector<float> values(const ondrel::zdp::IOndrelPlugin& p)
{
    return valuesOf(p, kCount);
}

} // namespace zdmb::test
