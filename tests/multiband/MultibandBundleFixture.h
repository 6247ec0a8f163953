// A multiband plug-in created from the built bundle through the test host,
// the way the host creates one, and helpers over its state blob.
#pragma once

#include "Bundle.h"
#include "MultibandCaseName.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zdmb::test {

using Bytes = std::vector<unsigned char>;
constexpr int kCount = 30;

class MultibandBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        bundle_ = ondrel::testhost::Bundle::open(ONDREL_MULTIBAND_BUNDLE, error);
        ASSERT_TRUE(bundle_) << error;
        plugin = create();
        ASSERT_TRUE(plugin);
    }

    ondrel::testhost::PluginPtr create() { return ondrel::testhost::PluginPtr(bundle_->create(&host)); }

    // Destroyed in reverse: the plug-in, then its bundle, then the host.
    ondrel::testhost::TestHost host;
    std::unique_ptr<ondrel::testhost::Bundle> bundle_;
    ondrel::testhost::PluginPtr plugin;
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

inline Bytes saved(const ondrel::zdp::IOndrelPlugin& p)
{
    Bytes b(static_cast<size_t>(p.saveState(nullptr, 0)));
    p.saveState(b.data(), int(b.size()));
    return b;
}

inline std::vector<float> values(const ondrel::zdp::IOndrelPlugin& p)
{
    std::vector<float> v;
    for (uint32_t id = 0; id < kCount; ++id)
        v.push_back(p.getParameter(id));
    return v;
}

inline void putLe(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline uint32_t getLe(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline uint32_t bitsOf(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

struct Pair {
    uint32_t id;
    float value;
};

// A pair-list blob written field by field, little-endian.
inline Bytes makeBlob(const char* magic, uint32_t version, uint32_t count, const std::vector<Pair>& pairs)
{
    Bytes b(magic, magic + 4);
    putLe(b, version);
    putLe(b, count);
    putLe(b, 0);
    for (const Pair& p : pairs) {
        putLe(b, p.id);
        putLe(b, bitsOf(p.value));
    }
    return b;
}

} // namespace zdmb::test
