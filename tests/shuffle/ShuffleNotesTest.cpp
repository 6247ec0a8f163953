// Notes pick pattern slots: 48 to 59 the time lane, 60 to 71 the volume lane,
// latched, or in Pad Mode held like pads and restored on release. One table
// of note sequences and the slot parameters they leave.
#include "ShuffleBundleFixture.h"

namespace zdshuffle::test::notes {
namespace {

struct Event {
    bool on;
    int note;
};

struct NoteCase {
    const char* what;
    float padMode;
    float timeBefore, volumeBefore;
    std::vector<Event> events;
    float time, volume; // the slot parameters afterwards
};

using ShuffleNotes = ShuffleBundleTest;

TEST_F(ShuffleNotes, TableOfSequences)
{
    const NoteCase cases[] = {
        {"note 47 is ignored", 0, 3, 2, {{true, 47}}, 3, 2},
        {"note 72 is ignored", 0, 3, 2, {{true, 72}}, 3, 2},
        {"note 48 selects time slot 0", 0, 3, 2, {{true, 48}}, 0, 2},
        {"note 59 selects time slot 11", 0, 3, 2, {{true, 59}}, 11, 2},
        {"note 60 selects volume slot 0", 0, 3, 2, {{true, 60}}, 3, 0},
        {"note 71 selects volume slot 11", 0, 3, 2, {{true, 71}}, 3, 11},
        {"latch: the release keeps the slot", 0, 3, 0, {{true, 50}, {false, 50}}, 2, 0},
        {"hold: the release restores the slot", 1, 3, 0, {{true, 50}, {false, 50}}, 3, 0},
        {"hold: volume lane restores too", 1, 0, 6, {{true, 61}, {false, 61}}, 0, 6},
        {"hold: a second note replaces the first, released first restores",
         1,
         3,
         0,
         {{true, 50}, {true, 55}, {false, 55}},
         3,
         0},
        {"hold: releasing the first afterwards does nothing",
         1,
         3,
         0,
         {{true, 50}, {true, 55}, {false, 55}, {false, 50}},
         3,
         0},
        {"hold: the first note released while the second is held does nothing",
         1,
         3,
         0,
         {{true, 50}, {true, 55}, {false, 50}},
         7,
         0},
        {"hold: lanes are apart", 1, 3, 4, {{true, 50}, {true, 65}, {false, 50}}, 3, 5},
        {"hold: a release of a note never pressed does nothing", 1, 3, 4, {{false, 50}}, 3, 4},
    };
    for (const NoteCase& c : cases) {
        auto p = create();
        p->setParameter(kPadMode, c.padMode);
        p->setParameter(kTimeSlot, c.timeBefore);
        p->setParameter(kVolumeSlot, c.volumeBefore);
        for (const Event& e : c.events) {
            if (e.on)
                p->noteOn(e.note, 0.8f, 0);
            else
                p->noteOff(e.note, 0);
        }
        EXPECT_EQ(p->getParameter(kTimeSlot), c.time) << c.what;
        EXPECT_EQ(p->getParameter(kVolumeSlot), c.volume) << c.what;
    }
}

TEST_F(ShuffleNotes, AllNotesOffReleasesBothLanes)
{
    plugin->setParameter(kPadMode, 1);
    plugin->setParameter(kTimeSlot, 4);
    plugin->setParameter(kVolumeSlot, 9);
    plugin->noteOn(49, 1, 0);
    plugin->noteOn(70, 1, 0);
    EXPECT_EQ(plugin->getParameter(kTimeSlot), 1.0f);
    EXPECT_EQ(plugin->getParameter(kVolumeSlot), 10.0f);
    plugin->allNotesOff();
    EXPECT_EQ(plugin->getParameter(kTimeSlot), 4.0f);
    EXPECT_EQ(plugin->getParameter(kVolumeSlot), 9.0f);
}

// A note's slot waits for the grid like any other request: at 120 per
// minute, note 59 ("1/4 Repeat") pressed at beat 2.3 is heard from beat 3.
TEST_F(ShuffleNotes, ANoteSwitchesOnTheGrid)
{
    const Stereo in = noise(4 * kBeat);
    const Stereo out = play(in, 480, [&](int at) {
        if (at == 55200)
            plugin->noteOn(59, 1, 0);
    });
    int first = -1;
    for (size_t n = 0; n < in.left.size() && first < 0; ++n)
        if (out.left[n] != in.left[n])
            first = int(n);
    EXPECT_EQ(first, 3 * kBeat);
}

} // namespace
} // namespace zdshuffle::test::notes
