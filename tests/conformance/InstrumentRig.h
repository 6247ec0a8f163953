// A fresh plug-in of the instrument under test, on one of its programs,
// prepared as a host prepares it, and the takes the instrument checks play.
#pragma once

#include "InstrumentPrograms.h"
#include "Performance.h"

#include <memory>
#include <string>

namespace conformance {

// For an instrument that loads its sound in the background: waits (up to a
// minute) until the sound is complete, then clears the probe it played; false
// when it never is.
bool awaitSound(Instance& instance, double rate);

// The plug-in as created, on `program`, prepared at `rate` for blocks of up
// to `maxBlock` frames and then given what the program does once it plays; null with the reason in `error` when the
// program cannot be selected. Where the instrument loads its sound in the background, a probe chord first waits for it
// (up to a minute) until it sounds the same twice running, and reset() clears what the probe left.
std::unique_ptr<Instance> openProgram(const Program& program, double rate, int maxBlock, std::string& error);

// The plug-in the next take on `program` plays on, in blocks of up to
// `block`: a new one, kept in `owned`, or, where the instrument loads its
// sound in the background, `loaded` after a reset (each new one would load it
// again). Null, with a failure recorded, when a new one cannot be opened.
Instance* freshTake(const Program& program, Instance& loaded, int block, std::unique_ptr<Instance>& owned);

// The keys the checks play, their chords' root, fifth, octave and tenth.
constexpr int kRegisters[] = {36, 60, 84};
std::vector<int> chordOn(int root);
const char* registerName(int root);

// Seconds to frames at `rate`.
int64_t frames(double seconds, double rate = 48000.0);

// Plays `performance` from a reset, then goes on in quarter seconds until
// both channels have stayed below -90 dBFS for 50 ms, for at most `limit`
// frames past `listenFrom`: the take, and the frame where it fell silent
// (-1 when it never did).
struct Ending {
    Stereo take;
    int64_t silentAt;
};
Ending listenToTheEnd(Instance& instance, const Performance& performance, int64_t listenFrom, int64_t limit,
                      int block = 512);

// "<bundle id>, <program>: " for messages.
std::string where(const Program& program);

} // namespace conformance
