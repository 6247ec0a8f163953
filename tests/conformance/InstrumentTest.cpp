// Every program of an instrument in a host's hands, on a fresh plug-in at
// 48 kHz: full-velocity chords and single notes in three registers stay at or
// below full scale (true peak); a note-off ends its note, a key struck twice
// ends with one note-off, all-notes-off ends everything, even notes the pedal
// holds; a note that starts and ends inside one host block still sounds.
// Each row of the exceptions table (InstrumentRules.cpp) says why an
// instrument answers one of these otherwise. Effects skip the checks.
#include "InstrumentRig.h"
#include "InstrumentRules.h"
#include "Measures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

namespace conformance::instrument {
namespace {

constexpr double kAudible = 1e-3; // -60 dBFS
constexpr double kHold = 1.5;     // seconds a level case holds its notes
constexpr double kAfter = 0.3;    // and listens after the note-offs
constexpr int kMaxBlock = 4096;

// Runs `check` on a fresh plug-in of every program the rules do not leave out.
template <typename Check> void eachProgram(Check check)
{
    for (const Program& program : programsOf(subject())) {
        if (instrumentRules().skips(program.name))
            continue;
        std::string error;
        const auto inst = openProgram(program, 48000.0, kMaxBlock, error);
        if (inst)
            check(program, *inst);
        else
            ADD_FAILURE() << where(program) << error;
    }
}

// The key the lifecycle cases play: the first of C4, C2 and C6 that sounds as
// a single note, else the first key from C1 up.
int soundingKey(Instance& inst)
{
    std::vector<int> keys = {60, 36, 84};
    for (int k = 24; k < 108; ++k)
        keys.push_back(k);
    for (int key : keys) {
        Performance p;
        p.note(0, key, 0.8f, frames(0.2));
        inst->reset();
        if (samplePeak(perform(inst, p, frames(0.3), 512)) > kAudible)
            return key;
    }
    return -1;
}

std::string figures(const Stereo& take, int64_t from)
{
    return figure(dbfs(samplePeak(take, from))) + " dBFS";
}

TEST(Instrument, FullVelocityChordsAndNotesStayAtOrBelowFullScale)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    const InstrumentRules& rules = instrumentRules();
    eachProgram([&](const Program& program, Instance& inst) {
        int sounding = 0;
        double loudest = 0.0;
        for (int root : kRegisters) {
            for (const bool chord : {true, false}) {
                const std::string what = std::string(chord ? "the chord on " : "the single ") + registerName(root);
                Performance p;
                for (int note : chord ? chordOn(root) : std::vector<int>{root})
                    p.note(0, note, 1.0f, frames(kHold));
                inst->reset();
                const Stereo take = perform(inst, p, frames(kHold + kAfter), 512);
                EXPECT_TRUE(take.allFinite()) << where(program) << what << " holds a sample that is not a number";
                const double peak = truePeak(take);
                loudest = std::max(loudest, peak);
                EXPECT_TRUE(peak <= 1.0 || rules.levelIsTheUsersContent)
                    << where(program) << what << " at velocity 1.0 reaches " << figure(dbfs(peak), 2)
                    << " dBFS true peak";
                if (samplePeak(take) > kAudible)
                    ++sounding;
                else if (!rules.silentRegisters)
                    ADD_FAILURE() << where(program) << what << " plays nothing (peak " << figures(take, 0) << ")";
            }
        }
        EXPECT_GT(sounding, 0) << where(program) << "no chord or note sounds";
        std::cout << where(program) << "loudest " << figure(dbfs(loudest), 2) << " dBFS true peak\n";
    });
}

struct Ends {
    const char* what;
    Performance performance;
    double listenFrom; // seconds: the last release
};

std::vector<Ends> endings(int key, const InstrumentRules& rules)
{
    std::vector<Ends> cases;
    cases.push_back({"a note-off", Performance().note(0, key, 0.8f, frames(0.5)), 0.5});
    Performance twice;
    twice.noteOn(frames(0.1), key, 0.8f).noteOn(frames(0.4), key, 0.8f).noteOff(frames(0.7), key);
    double last = 0.7;
    if (rules.everyNoteOnNeedsItsOff) {
        twice.noteOff(frames(1.0), key);
        last = 1.0;
    }
    cases.push_back({"a key struck twice and released", twice, last});
    Performance pedal;
    pedal.control(0, 64, 127);
    for (int note : chordOn(key))
        pedal.note(frames(0.05), note, 0.8f, frames(0.25));
    pedal.allNotesOff(frames(0.5));
    cases.push_back({"all-notes-off with the pedal holding a chord", pedal, 0.5});
    return cases;
}

TEST(Instrument, EveryNoteEnds)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    const InstrumentRules& rules = instrumentRules();
    eachProgram([&](const Program& program, Instance& inst) {
        const int key = soundingKey(inst);
        if (key < 0) {
            ADD_FAILURE() << where(program) << "no key sounds";
            return;
        }
        for (const Ends& c : endings(key, rules)) {
            const Ending e = listenToTheEnd(inst, c.performance, frames(c.listenFrom), frames(rules.tailSeconds));
            EXPECT_TRUE(e.take.allFinite())
                << where(program) << c.what << " on key " << key << ": a sample is not a number";
            EXPECT_GE(e.silentAt, 0) << where(program) << c.what << " on key " << key << ": still "
                                     << figures(e.take, e.take.frames() - frames(0.25)) << " " << rules.tailSeconds
                                     << " s after the last release";
        }
    });
}

// Three notes that start and end inside one host block (a 1-frame and a
// 72-frame note at block 512, a 40 ms note at block 4096), each against the
// same note at block 64, where its note-on and note-off fall in different
// blocks.
TEST(Instrument, ANoteInsideOneHostBlockSounds)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    struct Short {
        int block;
        int64_t start;
        int64_t length;
    };
    const Short cases[] = {{512, 512 * 4 + 63, 1}, {512, 512 * 8 + 100, 72}, {4096, 4800, 1920}};
    eachProgram([&](const Program& program, Instance& inst) {
        const int key = soundingKey(inst);
        if (key < 0)
            return; // EveryNoteEnds reports it
        for (const Short& c : cases) {
            const Performance p = Performance().note(c.start, key, 1.0f, c.length);
            const int64_t total = c.start + c.length + frames(0.3);
            inst->reset();
            const double apart = samplePeak(perform(inst, p, total, 64));
            inst->reset();
            const double inside = samplePeak(perform(inst, p, total, c.block));
            if (apart < kAudible)
                continue; // too short to be heard at any block size
            EXPECT_NEAR(dbfs(inside), dbfs(apart), 1.0)
                << where(program) << "a " << c.length << "-frame note on key " << key << " peaks at "
                << figure(dbfs(inside)) << " dBFS inside one block of " << c.block << ", at " << figure(dbfs(apart))
                << " dBFS when its note-on and note-off fall in different blocks";
        }
    });
}

} // namespace
} // namespace conformance::instrument
