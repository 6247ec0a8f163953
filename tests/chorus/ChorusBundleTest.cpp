// The chorus bundle loaded the way the host loads it: identity, parameter
// answers, the audio path's pointer rules and the "ZDCH" state blob with the
// editor flag in its fourth header word.
#include "BuiltPaths.h"
#include "BundleFixture.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace ondrel::testfix;
using ondrel::zdp::ZdpDescriptor;
using ondrel::zdp::ZdpParamInfo;

constexpr uint32_t kCount = 11;
// The header takes four 32-bit words, and each parameter adds a 32-bit id and a 32-bit float.
constexpr int kBlobBytes = 16 + 8 * 11;
static_assert(kBlobBytes == 104);

class ChorusBundle : public BundleTest {
protected:
    ChorusBundle() : BundleTest(ondrel::testfix::bundlePath("OndrelChorus")) {}

    // A blob whose header word 3 is `word`.
    static Bytes blobWithWord(const char* magic, uint32_t version, uint32_t count, uint32_t word,
                              const std::vector<Pair>& pairs)
    {
        // The word is written over bytes 12 to 15, low byte first, after the pairs are in place;
        // 0xFFFFFFFE becomes FE FF FF FF. This needs a full 16-byte header even when there are no
        // pairs.
        Bytes b = makeBlob(magic, version, count, pairs);
        for (int i = 0; i < 4; ++i)
            b[size_t(12 + i)] = static_cast<unsigned char>(word >> (8 * i));
        return b;
    }

    // Takes a fresh save on each call, so it shows the flag the plugin holds now.
    uint32_t savedWord() { return getLe(saved(*plugin), 12); }
};

TEST_F(ChorusBundle, DescribesItselfAndItsTable)
{
    ZdpDescriptor d{};
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.chorus", "Ondrel Chorus", 11);

    // The order is the id order: the loop uses one number as table index, expected id and position
    // in this list.
    const char* names[kCount] = {"Mode",   "Mix",    "Width", "Output", "Rate",   "Depth",
                                 "Voices", "Spread", "BBD",   "Noise",  "Low Cut"};
    for (uint32_t id = 0; id < kCount; ++id) {
        ZdpParamInfo row{};
        ASSERT_TRUE(plugin->paramInfo(int(id), row));
        EXPECT_EQ(row.id, id);
        EXPECT_STREQ(row.name, names[id]);
    }
    // The 77 is a marker: a refused index, one past the end or negative, must return false and
    // leave the caller's row alone.
    ZdpParamInfo untouched{};
    untouched.id = 77;
    EXPECT_FALSE(plugin->paramInfo(11, untouched));
    EXPECT_FALSE(plugin->paramInfo(-1, untouched));
    EXPECT_EQ(untouched.id, 77u);
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
    EXPECT_EQ(plugin->latencySamples(), 0);
}

TEST_F(ChorusBundle, ParametersClampAndUnknownIdsAreIgnored)
{
    plugin->setParameter(1, 250.0f);
    EXPECT_EQ(plugin->getParameter(1), 100.0f);
    // Voices keeps a fraction when stored, so rounding, if any, is not visible through
    // getParameter.
    plugin->setParameter(6, 2.5f);
    EXPECT_EQ(plugin->getParameter(6), 2.5f);
    // NaN can't be clamped by ordinary comparisons, so it gets its own check; Output reads 0
    // afterwards.
    plugin->setParameter(3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(plugin->getParameter(3), 0.0f);
    plugin->setParameter(11, 1.0f);
    EXPECT_EQ(plugin->getParameter(11), 0.0f);
}

// Without an output array or frames the block is skipped. Any other block
// writes every given output with its own channel of the stereo block the
// missing inputs stand for: a missing left input is silence, a missing right
// input the left one.
TEST_F(ChorusBundle, ProcessPointerRules)
{
    plugin->prepare(48000.0, 256);
    // The outputs start at 9, far above the input's peak of 0.5, so an untouched sample can't be
    // mistaken for audio.
    std::vector<float> in(256), silence(256, 0.0f), outL(256, 9.0f), outR(256, 9.0f);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    plugin->process(ins, nullptr, 256);
    plugin->process(ins, outs, 0);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_TRUE(outL[i] == 9.0f && outR[i] == 9.0f) << i;

    struct Case {
        const char* name;
        const float* left;
        const float* right;
        bool outLeft, outRight;
        const float* standInLeft;
        const float* standInRight;
    };
    const Case cases[] = {
        {"mono", in.data(), nullptr, true, true, in.data(), in.data()},
        {"no left input", nullptr, in.data(), true, true, silence.data(), in.data()},
        {"left output only", in.data(), in.data(), true, false, in.data(), in.data()},
        {"right output only", in.data(), in.data(), false, true, in.data(), in.data()},
    };
    for (const Case& c : cases) {
        // Both instances are new for each case, so they start from the same state. The exact
        // comparison below depends on that, since delay line, sweep and hiss must run in step in
        // the two.
        ondrel::testhost::PluginPtr p = create();
        ondrel::testhost::PluginPtr twin = create();
        p->prepare(48000.0, 256);
        twin->prepare(48000.0, 256);
        std::vector<float> twinL(256), twinR(256);
        const float* given[2] = {c.left, c.right};
        float* written[2] = {c.outLeft ? outL.data() : nullptr, c.outRight ? outR.data() : nullptr};
        const float* standIn[2] = {c.standInLeft, c.standInRight};
        float* twinOut[2] = {twinL.data(), twinR.data()};
        // Four blocks are 1024 samples, about 21 ms, so state carried from one block to the next
        // is compared too.
        for (int block = 0; block < 4; ++block) {
            // Refilling before each block keeps an output that was skipped from passing on the
            // previous block's samples.
            std::fill(outL.begin(), outL.end(), 9.0f);
            std::fill(outR.begin(), outR.end(), 9.0f);
            p->process(given, written, 256);
            twin->process(standIn, twinOut, 256);
            EXPECT_EQ(outL, c.outLeft ? twinL : std::vector<float>(256, 9.0f)) << c.name << " block " << block;
            EXPECT_EQ(outR, c.outRight ? twinR : std::vector<float>(256, 9.0f)) << c.name << " block " << block;
        }
        // If the twin's channels were equal, the comparisons above could not tell a left output
        // from a right one.
        EXPECT_NE(twinL, twinR) << c.name << ": the chorus spreads a mono source";
    }
}

TEST_F(ChorusBundle, SavesOneHundredAndFourBytes)
{
    const std::vector<Pair> values = {{0, 2.0f}, {1, 70.0f}, {4, 1.5f}, {6, 5.0f}, {10, 300.0f}};
    for (const Pair& p : values)
        plugin->setParameter(p.id, p.value);

    // A null buffer asks for the size alone.
    EXPECT_EQ(plugin->saveState(nullptr, 0), kBlobBytes);
    // One byte short of 104: the call still returns the size needed, and the 0xAB fill proves that
    // nothing was written, not even the header.
    Bytes small(103, 0xAB);
    EXPECT_EQ(plugin->saveState(small.data(), 103), kBlobBytes);
    for (unsigned char c : small)
        ASSERT_EQ(c, 0xAB);

    const Bytes b = saved(*plugin);
    ASSERT_EQ(b.size(), size_t(kBlobBytes));
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZDCH");
    EXPECT_EQ(getLe(b, 4), 1u);
    EXPECT_EQ(getLe(b, 8), 11u);
    // The flag is clear in an instance that has never loaded a blob.
    EXPECT_EQ(getLe(b, 12), 0u);
    // Pair k has its id at 16 + 8k and its value at 20 + 8k, so the last one (k = 10) starts at 96
    // and ends at 104. Comparing bit patterns leaves no room for rounding.
    for (uint32_t k = 0; k < kCount; ++k) {
        EXPECT_EQ(getLe(b, 16 + 8 * k), k);
        EXPECT_EQ(getLe(b, 20 + 8 * k), bitsOf(plugin->getParameter(k))) << k;
    }

    // A second instance starts from defaults, so equal values can only have come from the blob or
    // from parameters never changed.
    ondrel::testhost::PluginPtr other = create();
    ASSERT_TRUE(other->loadState(b.data(), int(b.size())));
    EXPECT_EQ(valuesOf(*other, kCount), valuesOf(*plugin, kCount));
}

TEST_F(ChorusBundle, LoadsWhatFitsAndTakesTheFlag)
{
    struct Case {
        const char* what;
        Bytes blob;
        int size; // -1: the whole blob
        bool loads;
        std::vector<Pair> expect; // values after the load
        uint32_t word;            // header word saved afterwards
    };
    // Starting point of every case: Mix 20, BBD 0.3, Noise 0.9, Low Cut 200.
    const std::vector<Pair> start = {{1, 20.0f}, {8, 0.3f}, {9, 0.9f}, {10, 200.0f}};
    // These four pairs make a 48-byte blob. Passing 40 bytes leaves room for (40 - 16) / 8 = 3 of
    // them, so Output keeps 0 although the count says 11.
    const std::vector<Pair> three = {{0, 1.0f}, {1, 80.0f}, {2, 150.0f}, {3, -3.0f}};
    // The number of pairs read is the smaller of the count and what fits, and a count with the top
    // bit set reads none. In the partial case 29 bytes hold (29 - 16) / 8 = 1 whole pair, so Width
    // stays at 100. Refused blobs carry word 1 and still leave the saved word at 0.
    const Case cases[] = {
        {"count 11 in 40 bytes",
         blobWithWord("ZDCH", 1, 11, 1, three),
         40,
         true,
         {{0, 1.0f}, {1, 80.0f}, {2, 150.0f}, {3, 0.0f}},
         1},
        {"count 0", blobWithWord("ZDCH", 1, 0, 1, three), -1, true, {{0, 0.0f}, {1, 20.0f}}, 1},
        {"negative count", blobWithWord("ZDCH", 1, 0xFFFFFFFFu, 1, three), -1, true, {{1, 20.0f}}, 1},
        {"lacks ids 8-10",
         blobWithWord("ZDCH", 1, 2, 0, {{1, 55.0f}, {5, 2.0f}}),
         -1,
         true,
         {{1, 55.0f}, {5, 2.0f}, {8, 0.3f}, {9, 0.9f}, {10, 200.0f}},
         0},
        {"unknown id skipped",
         blobWithWord("ZDCH", 1, 3, 0, {{1, 30.0f}, {99, 5.0f}, {2, 40.0f}}),
         -1,
         true,
         {{1, 30.0f}, {2, 40.0f}},
         0},
        {"trailing partial pair",
         blobWithWord("ZDCH", 1, 2, 1, {{1, 33.0f}, {2, 44.0f}}),
         16 + 8 + 5,
         true,
         {{1, 33.0f}, {2, 100.0f}},
         1},
        {"only bit 0 is the flag", blobWithWord("ZDCH", 1, 0, 0xFFFFFFFEu, {}), -1, true, {{1, 20.0f}}, 0},
        {"version 0", blobWithWord("ZDCH", 0, 1, 1, {{1, 66.0f}}), -1, true, {{1, 66.0f}}, 1},
        {"version 2", blobWithWord("ZDCH", 2, 1, 1, {{1, 66.0f}}), -1, false, {{1, 20.0f}}, 0},
        {"magic ZDPH", blobWithWord("ZDPH", 1, 1, 1, {{1, 66.0f}}), -1, false, {{1, 20.0f}}, 0},
        {"15 bytes", blobWithWord("ZDCH", 1, 0, 1, {}), 15, false, {{1, 20.0f}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new instance per case resets the flag to 0 and puts parameters outside `start` at
        // their defaults, which some expected values rely on.
        ondrel::testhost::PluginPtr p = create();
        for (const Pair& s : start)
            p->setParameter(s.id, s.value);
        const int size = c.size < 0 ? int(c.blob.size()) : c.size;
        EXPECT_EQ(p->loadState(c.blob.data(), size), c.loads);
        for (const Pair& e : c.expect)
            EXPECT_EQ(p->getParameter(e.id), e.value) << "id " << e.id;
        // Saving again is how the flag is observed: just bit 0 survives, so 0xFFFFFFFE comes back
        // as 0.
        EXPECT_EQ(getLe(saved(*p), 12), c.word);
    }
    // A null pointer is refused even with a plausible size.
    EXPECT_FALSE(plugin->loadState(nullptr, 104));
}

// A refused blob leaves the flag as it was.
TEST_F(ChorusBundle, RefusedBlobKeepsTheFlag)
{
    // A count of 0 makes this blob change the flag and no parameter.
    const Bytes on = blobWithWord("ZDCH", 1, 0, 1, {});
    ASSERT_TRUE(plugin->loadState(on.data(), int(on.size())));
    EXPECT_EQ(savedWord(), 1u);
    // The refused blob carries a 0, the opposite of the current flag, so taking the word before
    // checking the version would show.
    const Bytes newer = blobWithWord("ZDCH", 2, 0, 0, {});
    EXPECT_FALSE(plugin->loadState(newer.data(), int(newer.size())));
    EXPECT_EQ(savedWord(), 1u);
}

// Mix 0 through the whole bundle: once the glides from the defaults have
// landed, the output is the input.
TEST_F(ChorusBundle, MixZeroIsTheInput)
{
    plugin->setParameter(1, 0.0f);
    plugin->prepare(44100.0, 512);
    std::vector<float> inL(512), inR(512), outL(512), outR(512);
    const float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    // `t` runs on across blocks, so the sines have no jump at block edges.
    size_t t = 0;
    // 120 blocks of 512 are 61440 samples, about 1.39 s at 44100 Hz, which gives the glides time
    // to land exactly on their targets.
    for (int block = 0; block < 120; ++block) {
        for (size_t i = 0; i < 512; ++i, ++t) {
            inL[i] = float(0.6 * std::sin(2.0 * std::numbers::pi * 330.0 * double(t) / 44100.0));
            // A different pitch and level on the right makes swapped or blended channels visible.
            inR[i] = float(0.4 * std::sin(2.0 * std::numbers::pi * 510.0 * double(t) / 44100.0));
        }
        plugin->process(ins, outs, 512);
    }
    // The buffers now hold the last block alone. Bit-exact equality also needs Output at its
    // default of 0 dB, a gain of 1.
    for (size_t i = 0; i < 512; ++i) {
        ASSERT_EQ(outL[i], inL[i]) << i;
        ASSERT_EQ(outR[i], inR[i]) << i;
    }
}

} // namespace
