// Checks every engine with a parameter array must pass, written once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ondrel::testfix {

// NaN and the infinities leave every stored value as it was.
template <class Dsp> void expectNonFiniteValuesIgnored(Dsp& dsp, uint32_t count)
{
    const float nonFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    for (uint32_t id = 0; id < count; ++id) {
        const float kept = dsp.getParameter(id);
        for (float v : nonFinite) {
            dsp.setParameter(id, v);
            EXPECT_EQ(dsp.getParameter(id), kept) << "id " << id << " value " << v;
        }
    }
}

} // namespace ondrel::testfix
