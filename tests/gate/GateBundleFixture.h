// A gate plug-in created from the built bundle through the test host,
// the way the host creates one, and helpers over its state blob.
#pragma once

#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "GateCaseName.h"

namespace zdg::test {

using namespace ondrel::testfix;

class GateBundleTest : public BundleTest {
protected:
    GateBundleTest() : BundleTest(ondrel::testfix::bundlePath("OndrelGate")) {}
};

// Sets every parameter to its own point of the way through its range (the
// share differs per id and per `seed`), so no value is its default.
inline void scramble(ondrel::zdp::IOndrelPlugin& p, int seed)
{
    for (int i = 0; i < 19; ++i) {
        ondrel::zdp::ZdpParamInfo row;
        ASSERT_TRUE(p.paramInfo(i, row));
        const float share = float((i * 7 + seed * 3) % 17 + 1) / 19.0f;
        p.setParameter(row.id, row.minValue + share * (row.maxValue - row.minValue));
    }
}

inline std::vector<float> values(const ondrel::zdp::IOndrelPlugin& p)
{
    return valuesOf(p, 19);
}

} // namespace zdg::test
