// The plug-in's event road through the real bundle: notes at their frames,
// queue order, velocities, the full queue, the outputs a host passes, the
// parameter store and the note labels.
#include "PluginRig.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sampler_plugin_test {
namespace {

using namespace ysampler;

constexpr int kBlock = 512;
// The plug-in queues this many events per block.
constexpr int kQueueSize = 512;

class Events : public SamplerBundle {};

TEST_F(Events, NoteStartsAtItsOffsetAndALateOffsetAtTheBlockEnd)
{
    struct Case {
        int offset;
        size_t firstFrame;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{100, 100}, Case{511, 511}, Case{600, 512}, Case{-5, 0}}) {
        auto p = withTone();
        p->setParameter(kAttack, 0.0f);
        const Rendered r = renderBlocks(*p, 3, kBlock, [&](int b) {
            if (b == 0)
                p->noteOn(66, 0.8f, c.offset);
        });
        EXPECT_EQ(peakOf(r.left, 0, c.firstFrame), 0.0f) << "offset " << c.offset;
        EXPECT_GT(peakOf(r.left, c.firstFrame, c.firstFrame + 8), 0.01f) << "offset " << c.offset;
    }
}

TEST_F(Events, EventsAtOneOffsetKeepTheirQueueOrder)
{
    // On then off at frame 100: the note starts and is released at once, so
    // it is silent 200 ms later. Off then on: it sounds on.
    for (bool onFirst : {true, false}) {
        auto p = withTone();
        const Rendered r = renderBlocks(*p, 40, kBlock, [&](int b) {
            if (b != 0)
                return;
            if (onFirst) {
                p->noteOn(66, 0.8f, 100);
                p->noteOff(66, 100);
            } else {
                p->noteOff(66, 100);
                p->noteOn(66, 0.8f, 100);
            }
        });
        const float late = peakOf(r.left, 100 + 9600);
        if (onFirst)
            EXPECT_EQ(late, 0.0f);
        else
            EXPECT_GT(late, 0.1f);
    }
}

// The host's velocity 0..1 as 1..127: what renders like velocity 1/127 plays as 1.
TEST_F(Events, VelocityMapsToOneThrough127AndNonNumbersPlayAsZero)
{
    auto renderAt = [&](float velocity) {
        auto p = withTone();
        p->setParameter(kVelocity, 100.0f);
        return renderBlocks(*p, 4, kBlock,
                            [&](int b) {
                                if (b == 0)
                                    p->noteOn(66, velocity, 0);
                            })
            .left;
    };
    const auto lowest = renderAt(1.0f / 127.0f);
    const auto highest = renderAt(1.0f);
    EXPECT_GT(peakOf(highest), peakOf(lowest) * 2.0f);
    struct Case {
        float velocity;
        bool asLowest;
    };
    const Case cases[] = {{0.0f, true},
                          {-1.0f, true},
                          {std::numeric_limits<float>::quiet_NaN(), true},
                          {std::numeric_limits<float>::infinity(), true},
                          {-std::numeric_limits<float>::infinity(), true},
                          {0.999f, false},
                          {7.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(renderAt(c.velocity), c.asLowest ? lowest : highest) << c.velocity;
}

TEST_F(Events, FullQueueStillEndsNotes)
{
    // 512 note-ons fill the queue; the note-off (or all-notes-off) that
    // follows acts at once and cancels them, so nothing sounds.
    for (bool allNotes : {false, true}) {
        auto p = withTone();
        const Rendered r = renderBlocks(*p, 30, kBlock, [&](int b) {
            if (b != 0)
                return;
            for (int i = 0; i < kQueueSize; ++i)
                p->noteOn(allNotes ? 40 + i % 40 : 66, 0.8f, i % kBlock);
            if (allNotes)
                p->allNotesOff();
            else
                p->noteOff(66, 0);
        });
        EXPECT_EQ(peakOf(r.left), 0.0f) << (allNotes ? "all notes off" : "note off");
    }
}

// Pan right of centre, so the two channels differ.
State pannedTone(const std::string& path)
{
    State s;
    Zone z = toneZone(path);
    z.pan = 0.5f;
    s.zones = {z};
    return s;
}

TEST_F(Events, EveryOutputTheHostPassesCarriesItsOwnChannel)
{
    auto play = [&](int mode) {
        auto p = create();
        EXPECT_TRUE(load(*p, pannedTone(material.tone)));
        p->prepare(48000.0, kBlock);
        p->noteOn(66, 0.8f, 0);
        std::vector<float> a(kBlock, 9.0f), b(kBlock, 9.0f);
        float* out[2] = {a.data(), b.data()};
        if (mode == 1)
            out[1] = a.data(); // one buffer twice
        if (mode == 2)
            out[0] = nullptr; // no left output
        p->process(nullptr, out, kBlock);
        return std::pair{a, b};
    };
    const auto [left, right] = play(0);
    EXPECT_GT(peakOf(right), peakOf(left) * 1.2f);
    EXPECT_EQ(play(1).first, left);
    EXPECT_EQ(play(2).second, right);
}

// Rising zero crossings per second over the steady part of a render.
double crossingsPerSecond(const std::vector<float>& x, size_t from)
{
    int n = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        n += x[i - 1] < 0.0f && x[i] >= 0.0f ? 1 : 0;
    return double(n) * 48000.0 / double(x.size() - from);
}

TEST_F(Events, MatchSongTempoPlaysAtTheHostTempoOverTheSamplesTempo)
{
    // The material's tempo is 100 BPM, the host's 150: matched, the root key
    // plays the 375 Hz tone 1.5 times faster.
    State s;
    s.zones = {toneZone(material.tone)};
    // Rate and length known, so loading does not re-detect the lone zone's root.
    s.zones[0].sampleRate = 48000.0;
    s.zones[0].sampleFrames = 48000;
    s.chop.bpm = 100.0;
    host.tempo = 150.0;
    auto play = [&](bool match) {
        auto p = create();
        EXPECT_TRUE(load(*p, s));
        p->setParameter(kMatchTempo, match ? 1.0f : 0.0f);
        return crossingsPerSecond(renderBlocks(*p, 94, kBlock,
                                               [&](int b) {
                                                   if (b == 0)
                                                       p->noteOn(66, 0.8f, 0);
                                               })
                                      .left,
                                  4800);
    };
    EXPECT_NEAR(play(false), 375.0, 375.0 * 0.01);
    EXPECT_NEAR(play(true), 375.0 * 1.5, 375.0 * 1.5 * 0.01);
}

TEST_F(Events, ParametersAreHeldToTheirRows)
{
    struct Case {
        uint32_t id;
        float value;
        float stored;
    };
    const Case cases[] = {{kPolyphony, 0.4f, 1.0f}, {kPitch, 2.5f, 3.0f},      {kPitch, -2.5f, -3.0f},
                          {kMode, 9.0f, 2.0f},      {kCutoff, 1e9f, 20000.0f}, {kFine, -12.25f, -12.25f}};
    for (const Case& c : cases) {
        auto p = create();
        p->setParameter(c.id, c.value);
        EXPECT_EQ(p->getParameter(c.id), c.stored) << c.id << " " << c.value;
        p->setParameter(c.id, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(p->getParameter(c.id), c.stored) << "NaN keeps the value";
    }
    auto p = create();
    p->setParameter(34, 1.0f);
    EXPECT_EQ(p->getParameter(34), 0.0f);
}

TEST_F(Events, NoteLabelsNameChopsAndNamedZones)
{
    State s;
    Zone wide = toneZone(material.tone);
    Zone chop = toneZone(material.tone);
    chop.keyLow = chop.keyHigh = 37;
    Zone named = chop;
    named.keyLow = named.keyHigh = 40;
    named.name = std::string(100, 'k');
    s.zones = {wide, chop, named};
    struct Case {
        float mode;
        int note;
        const char* label; // null: no label
    };
    const std::string long63(63, 'k');
    const Case cases[] = {{2.0f, 37, "Chop 2"},       {0.0f, 37, nullptr}, {2.0f, 40, long63.c_str()},
                          {0.0f, 40, long63.c_str()}, {2.0f, 38, nullptr}, {2.0f, 60, nullptr}};
    for (const Case& c : cases) {
        auto p = create();
        ASSERT_TRUE(load(*p, s));
        p->setParameter(kMode, c.mode);
        zdp::ZdpNoteInfo info;
        std::memset(&info, 0x5A, sizeof info);
        const bool labelled = p->noteInfo(c.note, info);
        ASSERT_EQ(labelled, c.label != nullptr) << c.mode << " " << c.note;
        if (!labelled)
            continue;
        EXPECT_STREQ(info.name, c.label);
        EXPECT_EQ(info.color, 0u);
        EXPECT_EQ(info.hasColor, 0);
        EXPECT_TRUE(std::all_of(info.name + std::strlen(info.name), info.name + sizeof info.name,
                                [](char ch) { return ch == 0; }));
    }
    EXPECT_FALSE(create()->noteInfo(60, *std::make_unique<zdp::ZdpNoteInfo>()));
}

} // namespace
} // namespace sampler_plugin_test
