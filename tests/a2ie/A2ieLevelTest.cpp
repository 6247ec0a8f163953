// Levels of a fresh instance's default patch as a host meets them: four-note
// chords (root, fifth, octave, tenth) and single notes at full velocity in
// the low, middle and high registers stay under full scale in true peak
// (ref/true_peak.py) with room to spare, and the notes of a chord add their
// noise in power, as independent sources do.
#include "A2ieRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace a2ielevel {
namespace {

using a2ietest::Rig;

// Held 1 s, then 0.5 s of release: the default patch strikes at once and
// decays, so its peak lies in the first second.
std::vector<double> play(std::initializer_list<int> keys)
{
    Rig rig;
    for (int key : keys)
        rig->noteOn(key, 1.0f, 0);
    std::vector<float> x = rig.render(48000);
    for (int key : keys)
        rig->noteOff(key, 0);
    const std::vector<float> tail = rig.render(24000);
    x.insert(x.end(), tail.begin(), tail.end());
    return {x.begin(), x.end()};
}

TEST(A2ieLevels, DefaultPatchChordsAndNotesStayUnderFullScale)
{
    struct Case {
        std::string what;
        std::vector<double> signal;
    };
    std::vector<Case> cases;
    for (int root : {36, 60, 84}) {
        cases.push_back({"chord on " + std::to_string(root), play({root, root + 7, root + 12, root + 16})});
        cases.push_back({"note " + std::to_string(root), play({root})});
    }
    std::vector<std::unique_ptr<ondrel::dsptest::TempFile>> files;
    std::string args;
    for (size_t i = 0; i < cases.size(); ++i) {
        files.push_back(std::make_unique<ondrel::dsptest::TempFile>("a2ie-level" + std::to_string(i)));
        ASSERT_TRUE(files.back()->write(cases[i].signal));
        args += " " + files.back()->path;
    }
    const auto peaks = a2ietest::refLines("true_peak.py", args);
    ASSERT_EQ(peaks.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(peaks[i].size(), 1u);
        EXPECT_LE(peaks[i][0], -0.5) << cases[i].what;
        EXPECT_GT(peaks[i][0], -20.0) << cases[i].what;
    }
}

// Noise alone, two notes against one: independent noises add in power, a
// gain of sqrt 2; one sequence shared by both voices would double it.
TEST(A2ieLevels, TheNotesOfAChordAddTheirNoiseInPower)
{
    constexpr uint32_t kNoiseSustain = 71;
    const a2ie::Patch p =
        a2ietest::patchWith({{a2ietest::kToneLevel, -INFINITY}, {a2ietest::kNoiseLevel, 0.0}, {kNoiseSustain, 1.0}});
    double level[2] = {};
    for (int notes : {1, 2}) {
        Rig rig;
        for (int slot = 0; slot < a2ie::kKnobCount; ++slot) {
            const uint32_t id = a2ie::knobTable()[size_t(slot)].id;
            rig->setParameter(id, p.values[id]);
        }
        for (int n = 0; n < notes; ++n)
            rig->noteOn(60 + 7 * n, 1.0f, 0);
        level[notes - 1] = a2ietest::rms(rig.render(48000), 4800, 48000);
    }
    ASSERT_GT(level[0], 0.0);
    EXPECT_NEAR(level[1] / level[0], std::sqrt(2.0), 0.1);
}

} // namespace
} // namespace a2ielevel
