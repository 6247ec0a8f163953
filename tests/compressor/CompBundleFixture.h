// A compressor plug-in created from the built bundle through the test host,
// the way the host creates one, and helpers over its state blob.
#pragma once

#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "CompCaseName.h"

namespace zdc::test {

using namespace ondrel::testfix;

class CompBundleTest : public BundleTest {
protected:
    CompBundleTest() : BundleTest(ondrel::testfix::bundlePath("OndrelCompressor")) {}
};

// Sets every parameter to its own point `share` of the way through its range
// (shares differ per id and per `seed`), so no value is its default.
inline void scramble(ondrel::zdp::IOndrelPlugin& p, int seed)
{
    for (int i = 0; i < 20; ++i) {
        ondrel::zdp::ZdpParamInfo row;
        ASSERT_TRUE(p.paramInfo(i, row));
        const float share = float((i * 7 + seed * 3) % 19 + 1) / 23.0f;
        p.setParameter(row.id, row.minValue + share * (row.maxValue - row.minValue));
    }
}

inline std::vector<float> values(const ondrel::zdp::IOndrelPlugin& p, uint32_t count = 20)
{
    return valuesOf(p, count);
}

} // namespace zdc::test
