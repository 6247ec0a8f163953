// The bank edit protocol on a plug-in the test owns: every replacement
// reaches the engine and raises the bank revision; a committed edit also
// raises Revision (wrapping at 2^24) and reports it to the host.
#include "ShuffleBundleFixture.h"
#include "ShufflePlugin.h"

namespace zdshuffle::test::bankedit {
namespace {

struct Destroy {
    void operator()(ShufflePlugin* p) const { p->destroy(); }
};

TEST(ShuffleBankEdit, ReplacementsRaiseTheRevisionsAndCommitsReachTheHost)
{
    ondrel::testhost::TestHost host;
    std::unique_ptr<ShufflePlugin, Destroy> plugin(new ShufflePlugin(&host));
    EXPECT_EQ(plugin->bankRevision(), 0u);

    Bank edited = plugin->bank();
    edited.time[0] = factory::timePattern(1);
    plugin->replaceBank(edited, false);
    EXPECT_EQ(plugin->bankRevision(), 1u);
    EXPECT_TRUE(host.changes.empty());
    // Slot 0 now repeats: the second half of beat 0 is the first half again.
    const Stereo in = noise(kBeat);
    Stereo out{std::vector<float>(size_t(kBeat)), std::vector<float>(size_t(kBeat))};
    plugin->engine().process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kBeat);
    EXPECT_EQ(out.left[size_t(kBeat - 1)], in.left[size_t(kBeat / 2 - 1)]);

    plugin->replaceBank(edited, true);
    plugin->replaceBank(edited, true);
    EXPECT_EQ(plugin->bankRevision(), 3u);
    EXPECT_EQ(plugin->getParameter(kRevision), 2.0f);
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[1].id, uint32_t(kRevision));
    EXPECT_EQ(host.changes[1].value, 2.0f);

    plugin->setParameter(kRevision, 16777215.0f);
    plugin->replaceBank(edited, true);
    EXPECT_EQ(plugin->getParameter(kRevision), 0.0f);
    EXPECT_EQ(host.changes.back().value, 0.0f);

    // The bank is in the state: a fresh instance restores it.
    ondrel::testhost::TestHost other;
    std::unique_ptr<ShufflePlugin, Destroy> copy(new ShufflePlugin(&other));
    const int size = plugin->saveState(nullptr, 0);
    std::vector<unsigned char> blob(static_cast<size_t>(size));
    ASSERT_EQ(plugin->saveState(blob.data(), size), size);
    ASSERT_TRUE(copy->loadState(blob.data(), size));
    EXPECT_EQ(copy->bank().time[0].name, "1/8 Repeat");
    EXPECT_EQ(copy->bankRevision(), 1u);
}

} // namespace
} // namespace zdshuffle::test::bankedit
