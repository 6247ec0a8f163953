// The engine plays the same take in any host blocks: a phrase with the pitch
// wheel, a controller stepping under its smoothing, the sustain pedal and
// notes ending inside blocks renders the same samples, bit for bit, in blocks
// of 1, 37 and 4096 frames as in blocks of 512, for regions whose pitch,
// level, pan and filter move with envelopes, LFOs and controllers between the
// events (what a SoundFont program translates to). The instrument-wide check
// plays a plain looped tone, which holds still between events.
#include "SfzRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sfzengine_test::hostblock {
namespace {

constexpr int kLength = 96000; // 2 s

struct Cue {
    int frame;
    enum Kind { NoteOn, NoteOff, Control, Wheel } kind;
    int a;
    int b = 0;
};

// Chords and a line with the wheel and controller 1 stepping at frames no
// block size lines up with, the pedal holding notes past their note-offs.
std::vector<Cue> phrase()
{
    std::vector<Cue> cues;
    for (int key : {48, 55, 64})
        cues.push_back({1200, Cue::NoteOn, key, 110});
    for (int key : {48, 55, 64})
        cues.push_back({40000, Cue::NoteOff, key});
    int at = 9000;
    for (int key : {72, 74, 76, 79}) {
        cues.push_back({at += 4801, Cue::NoteOn, key, 90});
        cues.push_back({at + 3000, Cue::NoteOff, key});
    }
    cues.push_back({38000, Cue::Control, 64, 127});
    cues.push_back({41000, Cue::NoteOn, 60, 100});
    cues.push_back({43000, Cue::NoteOff, 60});
    cues.push_back({70001, Cue::Control, 64, 0});
    for (int k = 0; k <= 40; ++k) {
        cues.push_back({9600 + 487 * k, Cue::Control, 1, std::min(127, k * 4)});
        cues.push_back({24000 + 389 * k, Cue::Wheel, 8191 * k / 40});
        cues.push_back({62400 + 389 * k, Cue::Wheel, 8191 - 14335 * k / 40});
    }
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& x, const Cue& y) { return x.frame < y.frame; });
    return cues;
}

Rendered play(const std::string& text, int block)
{
    SfzRig rig;
    rig.synth.prepare(kRate, block);
    // A 500 Hz tone, stereo with the right side a fifth up, looped whole.
    std::vector<float> pair;
    const std::vector<float> low = sineFrames(500.0, kRate, 9600);
    const std::vector<float> high = sineFrames(750.0, kRate, 9600);
    for (size_t i = 0; i < low.size(); ++i)
        pair.insert(pair.end(), {low[i], 0.5f * high[i]});
    rig.add("tone.wav", pair, 2);
    const SfzSynth::LoadResult loaded =
        rig.load("<region> sample=tone.wav pitch_keycenter=60 loop_mode=loop_continuous " + text);
    EXPECT_TRUE(loaded.parsed);
    EXPECT_EQ(loaded.ignoredOpcodes, 0);
    const std::vector<Cue> cues = phrase();
    Rendered out{std::vector<float>(kLength), std::vector<float>(kLength)};
    size_t next = 0;
    for (int pos = 0; pos < kLength; pos += block) {
        const int n = std::min(block, kLength - pos);
        for (; next < cues.size() && cues[next].frame < pos + n; ++next) {
            const Cue& c = cues[next];
            const int delay = c.frame - pos;
            switch (c.kind) {
            case Cue::NoteOn:
                rig.synth.noteOn(delay, c.a, c.b);
                break;
            case Cue::NoteOff:
                rig.synth.noteOff(delay, c.a, 0);
                break;
            case Cue::Control:
                rig.synth.cc(delay, c.a, c.b);
                break;
            case Cue::Wheel:
                rig.synth.pitchWheel(delay, c.a);
                break;
            }
        }
        rig.synth.renderBlock(out.left.data() + pos, out.right.data() + pos, n);
    }
    return out;
}

TEST(SfzHostBlocks, SameTakeInAnyBlocks)
{
    const char* const regions[] = {
        // Vibrato and tremolo deepened by the wheel, a filter swept by its
        // envelope and an LFO, after a delay and a fade.
        "pitchlfo_freq=5.3 pitchlfo_depth=20 pitchlfo_depthcc1=40 pitchlfo_delay=0.1 pitchlfo_fade=0.2 "
        "amplfo_freq=3.1 amplfo_depth=2 fil_type=lpf_2p cutoff=800 resonance=6 fileg_depth=2400 "
        "fileg_attack=0.1 fileg_decay=0.5 fileg_sustain=20 fileg_release=0.3 fillfo_freq=2 fillfo_depth=300 "
        "pitcheg_depth=100 pitcheg_decay=0.2 ampeg_attack=0.01 ampeg_release=0.3",
        // Volume, amplitude and pan on controller 1, each gliding over its smoothing time.
        "volume_oncc1=-12 volume_smoothcc1=40 amplitude_oncc1=50 amplitude_smoothcc1=25 pan_oncc1=80 "
        "pan_smoothcc1=60 width=60 ampeg_release=0.2",
        // A one-pole high-pass whose cutoff the controller moves, with a decay
        // and sustain the controller moves while the notes sound.
        "fil_type=hpf_1p cutoff=300 cutoff_oncc1=2400 ampeg_dynamic=1 ampeg_decay=1 ampeg_decay_oncc1=-0.8 "
        "ampeg_sustain=60 ampeg_sustain_oncc1=-40 ampeg_release=0.25",
    };
    for (const char* region : regions) {
        SCOPED_TRACE(region);
        const Rendered reference = play(region, 512);
        ASSERT_GT(rmsOf(reference.left, 0, kLength), 1e-3);
        for (int block : {1, 37, 4096}) {
            SCOPED_TRACE(block);
            const Rendered take = play(region, block);
            int first = -1;
            for (int i = 0; i < kLength && first < 0; ++i)
                if (take.left[size_t(i)] != reference.left[size_t(i)] ||
                    take.right[size_t(i)] != reference.right[size_t(i)])
                    first = i;
            EXPECT_EQ(first, -1) << "the take first differs from blocks of 512 at frame " << first;
        }
    }
}

} // namespace
} // namespace sfzengine_test::hostblock
