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
#include <vector>

namespace ondrel::testfix {

using Bytes = std::vector<unsigned char>;

class BundleTest : public ::testing::Test {
protected:
    explicit BundleTest(const char* bundlePath) : path_(bundlePath) {}

    void SetUp() override
    {
        std::string error;
        bundle_ = testhost::Bundle::open(path_, error);
        ASSERT_TRUE(bundle_) << error;
        plugin = create();
        ASSERT_TRUE(plugin);
    }

    testhost::PluginPtr create() { return testhost::PluginPtr(bundle_->create(&host)); }

    // Destroyed in reverse: the plug-in, then its bundle, then the host.
    testhost::TestHost host;
    std::unique_ptr<testhost::Bundle> bundle_;
    testhost::PluginPtr plugin;

private:
    const char* path_;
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

} // namespace ondrel::testfix
