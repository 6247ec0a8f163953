// Where the keys instrument finds its content: the roots in their order (the
// environment's folder, the folder beside the code's file, the user's
// application support folder), the first root holding a file deciding, and
// the capacity rule that does not fall through to a later root.
#include "Qm1Plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace keystest::roots {
namespace {

using qm1::QM1Plugin;

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The three roots the fixture made, as the test's environment names them.
struct Roots {
    std::string first = env("ONDREL_QM1_CONTENT") + "/";
    std::string beside = env("KEYS_BESIDE_ROOT") + "/";
    std::string home = env("HOME") + "/Library/Application Support/Ondrel/QM-1 Content/";
};

TEST(KeysRoots, RootsComeInTheirOrderEachEndingInASlash)
{
    const Roots r;
    ASSERT_NE(r.first, "/");
    EXPECT_EQ(qm1::contentRoots(), (std::vector<std::string>{r.first, r.beside, r.home}));
}

TEST(KeysRoots, TheFirstRootHoldingTheFileDecides)
{
    const Roots r;
    const struct {
        const char* relative;
        std::string expected;
    } cases[] = {
        {"Shared/Shared.sfz", r.first + "Shared/Shared.sfz"},
        {"OnlyBeside/OnlyBeside.sfz", r.beside + "OnlyBeside/OnlyBeside.sfz"},
        {"OnlyHome/OnlyHome.sfz", r.home + "OnlyHome/OnlyHome.sfz"},
        // A folder of that name is no file: the next root's file counts.
        {"Folder.sfz", r.beside + "Folder.sfz"},
    };
    for (const auto& c : cases) {
        char out[1024];
        ASSERT_TRUE(QM1Plugin::resolveInstrument(c.relative, out, int(sizeof out))) << c.relative;
        EXPECT_EQ(std::string(out), c.expected);
    }
    char out[1024] = "x";
    EXPECT_FALSE(QM1Plugin::resolveInstrument("Nowhere/Nowhere.sfz", out, int(sizeof out)));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(QM1Plugin::resolveInstrument("", out, int(sizeof out)));
    EXPECT_FALSE(QM1Plugin::resolveInstrument(nullptr, out, int(sizeof out)));
    EXPECT_FALSE(QM1Plugin::resolveInstrument("Shared/Shared.sfz", nullptr, 1024));
    EXPECT_FALSE(QM1Plugin::resolveInstrument("Shared/Shared.sfz", out, 0));
}

TEST(KeysRoots, ACapacityTooSmallForTheFirstHitFailsOutright)
{
    const Roots r;
    const std::string hit = r.first + "Shared/Shared.sfz";
    const std::string later = r.beside + "Shared/Shared.sfz";
    ASSERT_LT(later.size(), hit.size()) << "the fixture's first root has the longer name";
    std::vector<char> out(hit.size() + 1);
    EXPECT_TRUE(QM1Plugin::resolveInstrument("Shared/Shared.sfz", out.data(), int(hit.size() + 1)));
    EXPECT_EQ(std::string(out.data()), hit);
    EXPECT_FALSE(QM1Plugin::resolveInstrument("Shared/Shared.sfz", out.data(), int(hit.size())));
}

} // namespace
} // namespace keystest::roots
