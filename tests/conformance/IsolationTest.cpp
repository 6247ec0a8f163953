// Bundles loaded side by side keep their statics apart: a copy of the bundle
// file (a second dlopen'ed instance with statics of its own) and, when the
// build has one, another bundle run interleaved with the original, and each
// plug-in's values, state and output equal those of the same plug-in run alone.
#include "Subject.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace conformance::isolation {
namespace {

namespace fs = std::filesystem;

constexpr int kBlock = 256;
constexpr int kBlocks = 16;

// How a plug-in is set up: values through setParameter, or a blob through
// loadState.
struct Configuration {
    int variant;
    std::vector<unsigned char> blob; // empty: setParameter
};

std::unique_ptr<Instance> makeInstance(const Bundle& bundle, const Configuration& setup)
{
    auto inst = std::make_unique<Instance>(bundle);
    if (!inst->plugin)
        return inst;
    if (setup.blob.empty())
        setEveryParameter(*inst->plugin, setup.variant, tableOf(*inst->plugin));
    else
        inst->plugin->loadState(setup.blob.data(), int(setup.blob.size()));
    inst->plugin->prepare(48000.0, kBlock);
    return inst;
}

struct Outcome {
    Stereo output{kBlock * kBlocks};
    std::vector<float> values;
    std::vector<unsigned char> state;
};

void processBlock(Instance& inst, const Stereo& input, Outcome& into, int block)
{
    const float* in[2];
    float* out[2];
    input.window(block * kBlock, in);
    into.output.window(block * kBlock, out);
    inst.plugin->process(in, out, kBlock);
}

void finish(const Instance& inst, Outcome& into)
{
    into.values = parameterValues(*inst.plugin, tableOf(*inst.plugin));
    into.state = savedState(*inst.plugin);
}

// The plug-in alone in the process (apart from the subject's own table probe).
Outcome alone(const Bundle& bundle, const Configuration& setup, const Stereo& input)
{
    Outcome o;
    auto inst = makeInstance(bundle, setup);
    for (int b = 0; b < kBlocks; ++b)
        processBlock(*inst, input, o, b);
    finish(*inst, o);
    return o;
}

class TempCopy {
public:
    explicit TempCopy(const std::string& source)
    {
        char pattern[] = "/tmp/ondrel-conformance-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir_ = pattern;
        path_ = dir_ / fs::path(source).filename();
        fs::copy_file(source, path_);
    }
    ~TempCopy()
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    std::string path() const { return path_.string(); }

private:
    fs::path dir_;
    fs::path path_;
};

// dlopen hands out the already loaded object for the same file; the copy must
// be a separate one for the check to mean anything.
bool loadedSeparately(const std::string& a, const std::string& b)
{
    void* ha = dlopen(a.c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* hb = dlopen(b.c_str(), RTLD_NOW | RTLD_NOLOAD);
    const bool separate = ha && hb && ha != hb;
    if (ha)
        dlclose(ha);
    if (hb)
        dlclose(hb);
    return separate;
}

TEST(Isolation, CopiesAndOtherBundlesKeepTheirOwnValuesStateAndOutput)
{
    const TempCopy copyFile(subject().path);
    std::string error;
    const auto copy = Bundle::open(copyFile.path(), error);
    ASSERT_TRUE(copy) << error;
    ASSERT_TRUE(loadedSeparately(subject().path, copyFile.path()));
    std::unique_ptr<Bundle> peer;
    if (!subject().peerPath.empty()) {
        peer = Bundle::open(subject().peerPath, error);
        ASSERT_TRUE(peer) << error;
    }

    const Stereo input = noise(kBlock * kBlocks, 17);
    const Configuration original{0, {}};
    Configuration viaState{1, {}};
    {
        Instance source(*subject().bundle);
        setEveryParameter(*source.plugin, 1);
        viaState.blob = savedState(*source.plugin);
    }
    const Outcome originalAlone = alone(*subject().bundle, original, input);
    const Outcome copyAlone = alone(*subject().bundle, viaState, input);
    Outcome peerAlone;
    if (peer)
        peerAlone = alone(*peer, original, input);

    auto a = makeInstance(*subject().bundle, original);
    auto b = makeInstance(*copy, viaState);
    std::unique_ptr<Instance> c = peer ? makeInstance(*peer, original) : nullptr;
    ASSERT_TRUE(a->plugin && b->plugin);
    Outcome outA, outB, outC;
    for (int block = 0; block < kBlocks; ++block) {
        processBlock(*a, input, outA, block);
        processBlock(*b, input, outB, block);
        if (c)
            processBlock(*c, input, outC, block);
    }
    finish(*a, outA);
    finish(*b, outB);
    EXPECT_TRUE(outA.output == originalAlone.output);
    EXPECT_EQ(outA.values, originalAlone.values);
    EXPECT_EQ(outA.state, originalAlone.state);
    EXPECT_TRUE(outB.output == copyAlone.output);
    EXPECT_EQ(outB.values, copyAlone.values);
    EXPECT_EQ(outB.state, copyAlone.state);
    if (c) {
        finish(*c, outC);
        EXPECT_TRUE(outC.output == peerAlone.output);
        EXPECT_EQ(outC.values, peerAlone.values);
        EXPECT_EQ(outC.state, peerAlone.state);
    }
    // Plug-ins end before their bundles close.
    a.reset();
    b.reset();
    c.reset();
}

} // namespace
} // namespace conformance::isolation
