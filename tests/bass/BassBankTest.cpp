// Every factory preset, applied to a fresh instance in id order as the editor
// applies it, and the defaults ("Init"), played as a host plays them: a
// four-note chord (the last note sounds) and single notes at full velocity in
// the low, middle and high registers stay under full scale in true peak
// (scipy's four-times oversampling, ../a2ie/ref/true_peak.py); a note-off
// ends the note; and a phrase with bends and the mod wheel gives the same
// samples in host blocks of 1, 37, 512 and 4096 frames.
#include "BassPresets.h"
#include "BassRig.h"
#include "Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace bassbank {
namespace {

namespace th = ondrel::testhost;
using bassrig::Loaded;
using bassrig::Values;

constexpr double kRate = 48000.0;

struct Program {
    std::string name;
    Values values;
};

std::vector<Program> programs()
{
    std::vector<Program> all{{"Init", bassrig::defaults()}};
    for (int i = 0; i < ondbass::kPresetCount; ++i) {
        const ondbass::Preset& p = ondbass::presetBank()[i];
        Values v{};
        std::copy(std::begin(p.values), std::end(p.values), v.begin());
        all.push_back({p.name, v});
    }
    return all;
}

std::vector<float> play(const Program& program, const th::RenderOptions& events, int block, int64_t frames)
{
    Loaded loaded;
    loaded.set(program.values);
    th::RenderOptions options = events;
    options.blockSize = block;
    th::Audio out;
    std::string error;
    EXPECT_TRUE(th::Renderer::render(*loaded.plugin, th::Audio::silence(frames, kRate), options, out, error)) << error;
    return out.channels.empty() ? std::vector<float>{} : out.channels[0];
}

// Held 0.5 s, released for 0.25 s: every preset strikes within 12 ms.
th::RenderOptions chord(std::initializer_list<int> keys)
{
    th::RenderOptions o;
    for (int key : keys)
        o.notes.push_back({key, 1.0f, 0, 24000});
    return o;
}

TEST(BassBank, ChordsAndNotesStayUnderFullScaleInTruePeak)
{
    struct Take {
        std::string what;
        std::unique_ptr<ondrel::dsptest::TempFile> file;
    };
    std::vector<Take> takes;
    std::string args;
    for (const Program& program : programs()) {
        for (int root : {36, 60, 84}) {
            for (bool full : {true, false}) {
                const std::vector<float> x =
                    play(program, full ? chord({root, root + 7, root + 12, root + 16}) : chord({root}), 512, 36000);
                const std::string what = program.name + (full ? " chord on " : " note ") + std::to_string(root);
                auto file = std::make_unique<ondrel::dsptest::TempFile>("bass-bank" + std::to_string(takes.size()));
                ASSERT_TRUE(file->write({x.begin(), x.end()})) << what;
                args += " " + file->path;
                takes.push_back({what, std::move(file)});
            }
        }
    }
    const auto peaks = ondrel::dsptest::runRefScriptLines("../../a2ie/ref/true_peak.py", args);
    ASSERT_EQ(peaks.size(), takes.size());
    for (size_t i = 0; i < takes.size(); ++i) {
        ASSERT_EQ(peaks[i].size(), 1u);
        EXPECT_LE(peaks[i][0], -0.5) << takes[i].what;
        EXPECT_GT(peaks[i][0], -40.0) << takes[i].what;
    }
}

// Release is the time the amplitude takes to fall 60 dB; it stops below
// 1e-5, 100 dB down from full level, so the output is exact silence 100/60
// of the release after the note-off (with 50 ms to spare).
TEST(BassBank, ANoteOffEndsTheNoteWithinItsRelease)
{
    for (const Program& program : programs()) {
        const double release = program.values[ondbass::kRelease] * 0.001;
        const int64_t silentFrom = 24000 + int64_t((100.0 / 60.0 * release + 0.05) * kRate);
        th::RenderOptions o;
        // A key struck twice and released once; the first press has no note-off
        // inside the signal.
        o.notes = {{48, 1.0f, 0, int64_t(1) << 40}, {48, 1.0f, 6000, 18000}};
        const std::vector<float> x = play(program, o, 512, silentFrom + 4800);
        float after = 0.0f;
        for (size_t i = size_t(silentFrom); i < x.size(); ++i)
            after = std::max(after, std::fabs(x[i]));
        EXPECT_EQ(after, 0.0f) << program.name;
    }
}

TEST(BassBank, APhraseGivesTheSameSamplesUnderAnyHostBlock)
{
    th::RenderOptions o;
    o.notes = {{36, 0.9f, 5, 7000}, {43, 1.0f, 3001, 6000}, {48, 0.6f, 9000, 33}, {40, 1.0f, 9100, 4000}};
    for (int i = 0; i < 10; ++i)
        o.bends.push_back({2.0f * std::sin(0.7f * float(i)), 500 + 1201 * i});
    for (int i = 0; i < 8; ++i)
        o.controls.push_back({1, (i * 41) % 128, 777 + 1499 * i});
    for (const Program& program : programs()) {
        const std::vector<float> reference = play(program, o, 1, 14400);
        for (int block : {37, 512, 4096})
            EXPECT_EQ(play(program, o, block, 14400), reference) << program.name << ", host block " << block;
    }
}

} // namespace
} // namespace bassbank
