/*
 * Holds the exceptions as a map from bundle id to row and hands out the row of the subject under
 * test. A reason string doubles as a switch: callers test the pointer for null, so setting the
 * text is what turns an exception on. Rows start from the struct's defaults and set only what
 * differs.
 */
#include "InstrumentRules.h"

#include "Subject.h"

#include <algorithm>
#include <map>

namespace conformance {
namespace {

std::map<std::string, InstrumentRules> instrumentTable()
{
    std::map<std::string, InstrumentRules> t;

    // operator[] creates the row with its defaults. The reference stays valid while later rows are
    // added, because map nodes do not move.
    InstrumentRules& sampler = t["ondrel.sampler"];
    sampler.everyNoteOnNeedsItsOff = "the sampler's note-off releases the oldest held voice of the key, so a key "
                                     "struck twice sounds until its second note-off";
    sampler.levelIsTheUsersContent = "the sampler has no factory programs: it plays the user's samples at their "
                                     "recorded level";

    InstrumentRules& soundFont = t["ondrel.soundfont"];
    soundFont.levelIsTheUsersContent = "the SoundFont player has no factory programs: it plays the user's banks at "
                                       "their own level";

    InstrumentRules& keys = t["ondrel.qm1"];
    // Matched whole against Program::name, so a renamed preset would no longer be left out.
    keys.skipped = {"Classic Grand", "Accurate Grand",  "Concert Grand", "Studio Grand", "Recital Grand", "Warm Grand",
                    "Soft Grand",    "Parlour Upright", "Home Upright",  "Honky-Tonk",   "Dark Piano"};
    keys.whySkipped = "these programs play the optional piano pack, which is installed separately";

    InstrumentRules& strings = t["ondrel.strings"];
    strings.silentRegisters = "a section plays only its instruments' range (the basses stop below C6, the violins "
                              "start above C2)";
    strings.loadsInTheBackground = "the strings decode an articulation's samples on their loader thread once it is "
                                   "asked for";

    InstrumentRules& drumMachine = t["ondrel.drummachine"];
    // The chord on 36 is 36, 43, 48 and 52, so its top note already lies past the pads, and the
    // chords on 60 and 84 miss them entirely.
    drumMachine.silentRegisters = "the sixteen pads sit on keys 36 to 51";
    drumMachine.generalMidiDrums = "its pads sit where the General MIDI drum map puts kick, snare, hat and crash";
    // Also moves the note checks from key 60 to key 38, which is one of the pads.
    drumMachine.unpitched = "a drum hit has no pitch to tune";

    InstrumentRules& drumComputer = t["ondrel.drumcomputer"];
    drumComputer.skipped = {"Kit 3"};
    drumComputer.whySkipped = "kit 3 plays a folder of the user's own samples";
    drumComputer.silentRegisters = "the fifteen voices sit on their own keys";
    drumComputer.generalMidiDrums = "its voices answer the General MIDI drum map's keys";
    drumComputer.unpitched = "a drum hit has no pitch to tune";

    InstrumentRules& fm = t["ondrel.fm"];
    // A 6 s fade would outlast the default 5 s; 7 s lets listenToTheEnd go on for 336000 frames at
    // 48 kHz.
    fm.tailSeconds = 7.0;
    fm.whyLongTail = "Ballad Wash (program 3) lets its carriers fade slowly: about 6 s from a note-off to -90 dBFS";

    InstrumentRules& trio = t["ondrel.ternsynth"];
    trio.blocksDifferSlightly = "its four voice lanes run their phases in single precision within a run and restart "
                                "them from the exact phase where a block or an event starts a run";

    InstrumentRules& organ = t["ondrel.organ"];
    organ.blocksDifferSlightly = "its tone wheels are phasors renormalised once per rendered run";

    return t;
}

} // namespace

bool InstrumentRules::skips(const std::string& program) const
{
    return std::find(skipped.begin(), skipped.end(), program) != skipped.end();
}

const InstrumentRules& instrumentRules()
{
    // Built once, on the first call, and kept until the program exits, so callers may hold the
    // returned reference.
    static const std::map<std::string, InstrumentRules> rows = instrumentTable();
    static const InstrumentRules none;
    const auto it = rows.find(subject().id());
    return it != rows.end() ? it->second : none;
}

} // namespace conformance
