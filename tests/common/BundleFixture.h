// A plug-in created from a built bundle through the test host, the way the
// host creates one, and helpers to read and write pair-list state blobs byte
// by byte. Shared by the bundle tests of every effect.
#pragma once

#include "Bundle.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::testfix {

using Bytes = std::vector<unsigned char>;

class BundleTest : public ::testing::Test {
protected:
    explicit BundleTest(std::string bundlePath) : path_(std::move(bundlePath)) {}

    void SetUp() override
    {
        std::string error;
        bundle_ = testhost::Bundle::open(path_, error);
        ASSERT_TRUE(bundle_) << error;
        plugin = create();
        ASSERT_TRUE(plugin);
    }

    testhost::PluginPtr create() { return testhost::PluginPtr(bundle_->create(&host)); }
    bool load(const std::vector<unsigned char>& b) { return plugin->loadState(b.data(), int(b.size())); }

    // A fresh instance loads `b` to the plug-in's first `count` values and
    // saves the same bytes again.
    void expectReloadsExactly(const std::vector<unsigned char>& b, uint32_t count);

    // Destroyed in reverse: the plug-in, then its bundle, then the host.
    testhost::TestHost host;
    std::unique_ptr<testhost::Bundle> bundle_;
    testhost::PluginPtr plugin;

private:
    std::string path_;
};

inline Bytes saved(const zdp::IOndrelPlugin& p)
{
    Bytes b(static_cast<size_t>(p.saveState(nullptr, 0)));
    p.saveState(b.data(), int(b.size()));
    return b;
}

inline std::vector<float> valuesOf(const zdp::IOndrelPlugin& p, uint32_t count)
{
    std::vector<float> v;
    for (uint32_t id = 0; id < count; ++id)
        v.push_back(p.getParameter(id));
    return v;
}

inline void BundleTest::expectReloadsExactly(const Bytes& b, uint32_t count)
{
    auto other = create();
    ASSERT_TRUE(other->loadState(b.data(), int(b.size())));
    EXPECT_EQ(valuesOf(*other, count), valuesOf(*plugin, count));
    EXPECT_EQ(saved(*other), b);
}

// The descriptor of one of our effects: its id, name and parameter count,
// our vendor, the effect kind, version 100 and a zero reserved word.
inline void expectEffectDescriptor(const zdp::ZdpDescriptor& d, const char* id, const char* name, int paramCount)
{
    EXPECT_STREQ(d.id, id);
    EXPECT_STREQ(d.name, name);
    EXPECT_STREQ(d.vendor, "Ondrel");
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.version, 100);
    EXPECT_EQ(d.paramCount, paramCount);
    EXPECT_EQ(d.reserved, 0);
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

// A pair-list blob written field by field, little-endian; `headerWord` is
// its fourth header word.
inline Bytes makeBlob(const char* magic, uint32_t version, uint32_t count, const std::vector<Pair>& pairs,
                      uint32_t headerWord = 0)
{
    Bytes b(magic, magic + 4);
    putLe(b, version);
    putLe(b, count);
    putLe(b, headerWord);
    for (const Pair& p : pairs) {
        putLe(b, p.id);
        putLe(b, bitsOf(p.value));
    }
    return b;
}

// The size query answers `size`, and a buffer one byte short is refused
// with the size and left untouched.
inline void expectSizeQuery(const zdp::IOndrelPlugin& p, int size)
{
    EXPECT_EQ(p.saveState(nullptr, 0), size);
    Bytes small(size_t(size - 1), 0xEE);
    EXPECT_EQ(p.saveState(small.data(), size - 1), size);
    EXPECT_EQ(small, Bytes(size_t(size - 1), 0xEE)) << "a buffer one byte short is left alone";
}

// A saved blob byte by byte: `magic`, version 1, one pair per value with
// ids 0.. in order, the fourth header word (0 unless given), and each
// value's exact bits.
inline void expectPairBlob(const Bytes& b, const char* magic, const std::vector<float>& values, uint32_t headerWord = 0)
{
    const auto count = uint32_t(values.size());
    ASSERT_EQ(b.size(), 16 + 8 * size_t(count));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes(magic, magic + 4));
    EXPECT_EQ(getLe(b, 4), 1u);
    EXPECT_EQ(getLe(b, 8), count);
    EXPECT_EQ(getLe(b, 12), headerWord);
    for (uint32_t k = 0; k < count; ++k) {
        EXPECT_EQ(getLe(b, 16 + 8 * k), k);
        EXPECT_EQ(getLe(b, 20 + 8 * k), bitsOf(values[k])) << k;
    }
}

inline void setAll(zdp::IOndrelPlugin& p, const std::vector<Pair>& pairs)
{
    for (const Pair& v : pairs)
        p.setParameter(v.id, v.value);
}

inline std::vector<float> valuesIn(const std::vector<Pair>& pairs)
{
    std::vector<float> v;
    for (const Pair& p : pairs)
        v.push_back(p.value);
    return v;
}

} // namespace ondrel::testfix
