// A restored state through the built bundle while the host's audio thread
// plays: saved, loaded and saved again it comes back byte for byte, whether
// its program loaded or not, however long the host's blocks take.
#include "BuiltPaths.h"
#include "Bundle.h"
#include "BundleFixture.h"
#include "KeysRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace keys_test::restore {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::saved;

// Host blocks of five seconds and a half with every key of a piano struck
// again and again through them: far longer than a load's wait for two block
// starts, so a load often targets the slot a block that began before the
// last swap still renders.
constexpr int kLongBlock = 1 << 18;
constexpr int kStrikes = 8;

std::string rowFile(int row)
{
    return contentDir() + "/" + qm1::presetBank[row].sfzPath;
}

TEST(KeysBundle, SaveLoadSaveGivesTheSameBytesWhileBlocksRun)
{
    ASSERT_FALSE(contentDir().empty()) << "ONDREL_QM1_CONTENT is not set";
    std::string error;
    const auto bundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelQM1"), error);
    ASSERT_TRUE(bundle) << error;
    ondrel::testhost::TestHost host;
    ondrel::testhost::PluginPtr plugin(bundle->create(&host));
    ASSERT_TRUE(plugin);
    plugin->prepare(kRate, kLongBlock);

    const std::string gone = "/another/machine/QM-1 Content/ElectricPiano/Gone/Gone.sfz";
    std::vector<float> values = defaults();
    values[qm1::kPolyphony] = 256.0f;
    // Restores that fail (no such file, no such row) between ones that load
    // the row's file or the stored one, and the path each saves afterwards.
    const struct {
        int row;
        std::string stored;
        std::string saved;
    } cases[] = {
        {35, gone, gone},
        {3, gone, rowFile(3)},
        {60, gone, gone},
        {9, rowFile(9), rowFile(9)},
        {5, "", rowFile(5)},
        {35, "", ""},
        {23, rowFile(23), rowFile(23)},
    };
    std::atomic<bool> started{false}, done{false};
    std::thread audio([&] {
        std::vector<float> left(static_cast<size_t>(kLongBlock)), right(static_cast<size_t>(kLongBlock));
        float* out[] = {left.data(), right.data()};
        while (!done.load()) {
            for (int at = 0; at < kLongBlock; at += kLongBlock / kStrikes)
                for (int key = 21; key <= 108; ++key)
                    plugin->noteOn(key, 1.0f, at);
            plugin->process(nullptr, out, kLongBlock);
            started.store(true);
        }
    });
    while (!started.load())
        std::this_thread::yield();
    for (int round = 0; round < 4; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.row) + " " + c.stored);
            const Bytes b = blob(values, c.row, c.stored);
            EXPECT_TRUE(plugin->loadState(b.data(), int(b.size())));
            const Bytes once = saved(*plugin);
            EXPECT_EQ(std::string(once.begin() + 140, once.end()), c.saved);
            EXPECT_TRUE(plugin->loadState(once.data(), int(once.size())));
            const Bytes twice = saved(*plugin);
            EXPECT_EQ(std::string(twice.begin() + 140, twice.end()), c.saved);
            EXPECT_TRUE(twice == once);
        }
    done.store(true);
    audio.join();
}

} // namespace
} // namespace keys_test::restore
