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
constexpr double kHold = 2.0;     // seconds a level case holds its notes
constexpr double kAfter = 0.5;    // and listens after the note-offs
constexpr int kMaxBlock = 4096;

// Runs `check` on a fresh plug-in of every program the rules do not leave out.
template <typename Check> void eachProgram(Check check)
{
    for (const Program& program : programsOf(subject())) {
        if (instrumentRules().skips(program.name)) {
            std::cout << where(program) << "left out: " << instrumentRules().whySkipped << "\n";
            continue;
        }
        std::string error;
        const auto inst = openProgram(program, 48000.0, kMaxBlock, error);
        if (inst)
            check(program, *inst);
        else
            ADD_FAILURE() << where(program) << error;
    }
}

// The key the note checks play: middle C, or the snare on a drum kit.
int noteKey()
{
    return instrumentRules().unpitched ? 38 : 60;
}

std::string figures(const Stereo& take, int64_t from)
{
    return figure(dbfs(samplePeak(take, from))) + " dBFS";
}

struct Strike {
    std::string what;
    std::vector<int> notes;
};

// A chord and a single note in each register; on a drum kit laid out as the
// General MIDI drum map also a kick, a snare, a closed hat and a crash at once.
std::vector<Strike> strikes(const InstrumentRules& rules)
{
    std::vector<Strike> all;
    for (int root : kRegisters) {
        all.push_back({std::string("the chord on ") + registerName(root), chordOn(root)});
        all.push_back({std::string("the single ") + registerName(root), {root}});
    }
    if (rules.generalMidiDrums)
        all.push_back({"kick, snare, hat and crash", {36, 38, 42, 49}});
    return all;
}

TEST(Instrument, FullVelocityChordsAndNotesStayAtOrBelowFullScale)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    const InstrumentRules& rules = instrumentRules();
    eachProgram([&](const Program& program, Instance& inst) {
        int sounding = 0;
        double loudest = 0.0;
        for (const Strike& strike : strikes(rules)) {
            Performance p;
            for (int note : strike.notes)
                p.note(0, note, 1.0f, frames(kHold));
            inst->reset();
            const Stereo take = perform(inst, p, frames(kHold + kAfter), 512);
            EXPECT_TRUE(take.allFinite()) << where(program) << strike.what << " holds a sample that is not a number";
            const double peak = truePeak(take);
            loudest = std::max(loudest, peak);
            EXPECT_TRUE(peak <= 1.0 || rules.levelIsTheUsersContent)
                << where(program) << strike.what << " at velocity 1.0 reaches " << figure(dbfs(peak), 2)
                << " dBFS true peak";
            if (samplePeak(take) > kAudible)
                ++sounding;
            else if (!rules.silentRegisters)
                ADD_FAILURE() << where(program) << strike.what << " plays nothing (peak " << figures(take, 0) << ")";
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
    const int key = noteKey();
    eachProgram([&](const Program& program, Instance& inst) {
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

// Three notes a second apart, a 1-frame, a 72-frame and a 40 ms one, each
// inside one host block of 4096 (the first two also inside one of 512),
// against the same take in blocks of 64, where every note-on and its
// note-off fall in different blocks. Each take starts on a fresh plug-in: a
// key click's noise, drawn from a generator that reset() leaves running,
// makes the same note differ from one take to the next.
TEST(Instrument, ANoteInsideOneHostBlockSounds)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    struct Short {
        int64_t start;
        int64_t length;
    };
    const Short notes[] = {{4096 + 63, 1}, {4096 * 12 + 100, 72}, {4096 * 24 + 200, 1920}};
    const int64_t total = notes[2].start + notes[2].length + frames(0.3);
    const int key = noteKey();
    Performance p;
    for (const Short& n : notes)
        p.note(n.start, key, 1.0f, n.length);
    // The peak of each note, up to the next one.
    const auto peaksOf = [&](Instance& inst, int block) {
        const Stereo take = perform(inst, p, total, block);
        std::vector<double> peaks;
        for (size_t k = 0; k < 3; ++k)
            peaks.push_back(samplePeak(take, notes[k].start, k < 2 ? notes[k + 1].start : total));
        return peaks;
    };
    eachProgram([&](const Program& program, Instance& fresh) {
        const std::vector<double> apart = peaksOf(fresh, 64);
        for (int block : {512, 4096}) {
            std::unique_ptr<Instance> owned;
            Instance* inst = freshTake(program, fresh, block, owned);
            if (!inst)
                return;
            const std::vector<double> inside = peaksOf(*inst, block);
            for (size_t k = 0; k < 3; ++k) {
                const Short& n = notes[k];
                if ((n.start + n.length) / block != n.start / block || apart[k] < kAudible)
                    continue; // not inside one block, or too short to be heard at all
                EXPECT_NEAR(dbfs(inside[k]), dbfs(apart[k]), 1.0)
                    << where(program) << "a " << n.length << "-frame note on key " << key << " peaks at "
                    << figure(dbfs(inside[k])) << " dBFS inside one block of " << block << ", at "
                    << figure(dbfs(apart[k])) << " dBFS when its note-on and note-off fall in different blocks";
            }
        }
    });
}

} // namespace
} // namespace conformance::instrument
