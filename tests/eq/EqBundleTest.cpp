// The equaliser bundle as the host meets it: descriptor, table rows through
// paramInfo, the "ZDEQ" pair-list state byte by byte, hostile blobs, and the
// channel handling through the exported plug-in. Expected values are typed
// from the documented tables and layout.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "EqParams.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace zdq::test {

using namespace ondrel::testfix;
using ondrel::zdp::ZdpDescriptor;
using ondrel::zdp::ZdpParamInfo;

// Loads the built equaliser bundle and exercises it through its host interface: description, saved
// state, loaded state and processing. State is compared through the values read back for ids 0 to
// 42, so a change to an id that was not meant to move shows up as well. Blobs are loaded into
// instances of their own, while the fixture's plugin serves the other checks and supplies the
// defaults.
class EqBundle : public BundleTest {
protected:
    EqBundle() : BundleTest(ondrel::testfix::bundlePath("OndrelEq")) {}
};

TEST_F(EqBundle, DescribesItselfAsTheEqualiser)
{
    ZdpDescriptor d;
    // The fill makes a field that describe leaves unwritten stand out instead of passing as a
    // zero.
    std::memset(&d, 0x5A, sizeof d);
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.eq", "Ondrel EQ", 43);
    EXPECT_EQ(plugin->latencySamples(), 0);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);

    ZdpParamInfo row;
    std::memset(&row, 0x5A, sizeof row);
    // The valid ids are 0 to 42, so these are the nearest ids outside either end.
    EXPECT_FALSE(plugin->paramInfo(43, row));
    EXPECT_FALSE(plugin->paramInfo(-1, row));
    EXPECT_EQ(row.id, 0x5A5A5A5Au) << "untouched on failure";
    ASSERT_TRUE(plugin->paramInfo(37, row));
    EXPECT_STREQ(row.name, "HC Freq");
    EXPECT_STREQ(row.unit, "Hz");
    EXPECT_EQ(row.defaultValue, 20000.0f);
}

TEST_F(EqBundle, SavesEveryParameterAsAZdeqPairList)
{
    // 360 bytes are a 16-byte header and 43 pairs of 8 bytes, an id and a value of 4 bytes each.
    expectSizeQuery(*plugin, 360);
    plugin->setParameter(19, 1234.5f);
    plugin->setParameter(42, -3.0f);
    // The size stays the same after the edits because parameters at their defaults are stored too.
    expectSizeQuery(*plugin, 360);

    const Bytes blob = saved(*plugin);
    expectPairBlob(blob, "ZDEQ", valuesOf(*plugin, 43));
    // A value sits 4 bytes into its pair, at 16 + 8 x id + 4. Id 19 is therefore at byte 172, and
    // id 42 at 356, the last four bytes of the blob.
    EXPECT_EQ(getLe(blob, 20 + 8 * 19), bitsOf(1234.5f));
    EXPECT_EQ(getLe(blob, 20 + 8 * 42), bitsOf(-3.0f));

    expectReloadsExactly(blob, 43);
}

TEST_F(EqBundle, LoadTakesWhatIsThereAndRefusesForeignBlobs)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const auto defaults = valuesOf(*plugin, 43);
    struct Case {
        const char* name;
        Bytes blob;
        bool accepted;
        std::vector<Pair> expect; // ids that change, with their stored values
    };
    // The header promises two pairs, but the second ends after its id and two bytes of its value,
    // so id 20 must keep its default.
    Bytes partial = makeBlob("ZDEQ", 1, 2, {{19, 700.0f}});
    partial.insert(partial.end(), {20, 0, 0, 0, 1, 2}); // half a pair
    // The pairs taken are limited both by the count and by the bytes present: a count of 5 over
    // one pair yields one, and 0xFFFFFFFF, which is -1 when signed, yields none.
    const Case cases[] = {
        {"header only, count 0", makeBlob("ZDEQ", 1, 0, {}), true, {}},
        {"count larger than the pairs", makeBlob("ZDEQ", 1, 5, {{21, 2.5f}}), true, {{21, 2.5f}}},
        {"trailing partial pair", partial, true, {{19, 700.0f}}},
        {"unknown id skipped", makeBlob("ZDEQ", 1, 2, {{99, 1.0f}, {42, 6.0f}}), true, {{42, 6.0f}}},
        {"values clamped and rounded",
         makeBlob("ZDEQ", 1, 3, {{19, 1e6f}, {4, 2.5f}, {6, 0.2f}}),
         true,
         {{19, 20000.0f}, {4, 3.0f}, {6, 0.0f}}},
        {"non-finite values ignored", makeBlob("ZDEQ", 1, 2, {{19, kNaN}, {20, -kNaN}}), true, {}},
        {"negative count gives no pairs", makeBlob("ZDEQ", 1, 0xFFFFFFFFu, {{19, 700.0f}}), true, {}},
        {"version 0 reads as 1", makeBlob("ZDEQ", 0, 1, {{20, -5.0f}}), true, {{20, -5.0f}}},
        {"version 2 refused", makeBlob("ZDEQ", 2, 1, {{20, -5.0f}}), false, {}},
        {"foreign magic refused", makeBlob("ZDFL", 1, 1, {{20, -5.0f}}), false, {}},
        {"short header refused", Bytes{'Z', 'D', 'E', 'Q', 1, 0, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        // A new instance for each blob keeps values loaded by one case out of the next.
        auto p = create();
        EXPECT_EQ(p->loadState(c.blob.data(), int(c.blob.size())), c.accepted) << c.name;
        // Starting from the defaults means a refused blob must change nothing and an accepted one
        // only the ids listed.
        auto expected = defaults;
        for (const Pair& e : c.expect)
            expected[e.id] = e.value;
        EXPECT_EQ(valuesOf(*p, 43), expected) << c.name;
    }
    EXPECT_FALSE(plugin->loadState(nullptr, 360));
}

// With one output the left channel's result is what the host gets: a
// right-only signal must not replace it.
TEST_F(EqBundle, ASingleOutputCarriesTheLeftChannel)
{
    plugin->prepare(48000, 256);
    // The 9.0 fill lies outside the signal's range, so a sample left unwritten fails the
    // comparison, and the silent right channel would show as zeros.
    std::vector<float> left(256), right(256, 0.0f), out(256, 9.0f);
    for (int i = 0; i < 256; ++i)
        left[size_t(i)] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    const float* in[] = {left.data(), right.data()};
    float* outs[] = {out.data(), nullptr};
    plugin->process(in, outs, 256);
    EXPECT_EQ(out, left) << "defaults are a straight wire";
}

} // namespace zdq::test
