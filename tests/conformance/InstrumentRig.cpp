/*
 * Puts a program on a new plug-in and renders the takes that the checks measure. openProgram fixes
 * the order: select, prepare, the program's own started step, then awaitSound for instruments that
 * load in the background. freshTake either opens another plug-in this way or reuses the loaded
 * one, and listenToTheEnd renders a performance until it dies away.
 */
#include "InstrumentRig.h"

#include "InstrumentRules.h"
#include "Loaders.h"
#include "Measures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace conformance {
namespace {

constexpr double kSilence = 3.1622776601683795e-5; // -90 dBFS

} // namespace

// Waits until the plug-in's loading threads have gone quiet and a chord
// across the keyboard, played from a reset, sounds the same twice running:
// an instrument with only part of its samples (one section of an ensemble,
// say) plays, but not yet as it will. Then clears what the chord left.
bool awaitSound(Instance& instance, double rate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    Performance probe;
    for (int note : {36, 48, 60, 72, 84})
        probe.note(0, note, 0.8f, frames(0.1, rate));
    // Empty, so the first take has nothing equal to it and at least two rounds are played.
    Stereo last(0);
    while (std::chrono::steady_clock::now() < deadline) {
        // Asked before the take is rendered: a take begun while the loaders were busy is not
        // accepted, though the next round still compares with it.
        const bool quiet = awaitLoadersQuiet();
        instance->reset();
        Stereo take = perform(instance, probe, frames(0.2, rate), 512);
        if (quiet && samplePeak(take) > kSilence && take == last) {
            instance->allNotesOff();
            instance->reset();
            return true;
        }
        last = std::move(take);
    }
    return false;
}

std::unique_ptr<Instance> openProgram(const Program& program, double rate, int maxBlock, std::string& error)
{
    auto instance = std::make_unique<Instance>();
    if (!instance->plugin) {
        error = "the bundle creates no plug-in";
        return nullptr;
    }
    if (!program.select(*instance->plugin)) {
        error = "the program cannot be selected";
        return nullptr;
    }
    instance->host.sampleRate = rate;
    (*instance)->prepare(rate, maxBlock);
    // Runs before the wait below, so that loading it sets off is waited for too.
    if (program.started)
        program.started(*instance->plugin);
    if (instrumentRules().loadsInTheBackground && !awaitSound(*instance, rate)) {
        error = "it did not sound, or not the same twice running, within a minute of choosing the program";
        return nullptr;
    }
    return instance;
}

Instance* freshTake(const Program& program, Instance& loaded, int block, std::unique_ptr<Instance>& owned)
{
    // This path ignores `block` and leaves `owned` alone, so `loaded` must already be prepared for
    // blocks that large. On the other path the caller keeps `owned` alive while it uses the
    // returned pointer.
    if (instrumentRules().loadsInTheBackground) {
        loaded->reset();
        return &loaded;
    }
    std::string error;
    owned = openProgram(program, 48000.0, block, error);
    if (!owned)
        ADD_FAILURE() << where(program) << error;
    return owned.get();
}

std::vector<int> chordOn(int root)
{
    return {root, root + 7, root + 12, root + 16};
}

const char* registerName(int root)
{
    return root == 36 ? "C2" : root == 60 ? "C4" : root == 84 ? "C6" : "?";
}

int64_t frames(double seconds, double rate)
{
    return int64_t(std::llround(seconds * rate));
}

Ending listenToTheEnd(Instance& instance, const Performance& performance, int64_t listenFrom, int64_t limit, int block)
{
    instance->reset();
    Ending e{Stereo(0), -1};
    Player player(instance, performance, block);
    player.play(listenFrom, e.take);
    // Counted at the default 48 kHz, so 12000 frames: with a limit of 240000 the loop adds at most
    // 20 such pieces.
    const int64_t quarter = frames(0.25);
    while (player.position() < listenFrom + limit) {
        player.play(quarter, e.take);
        const int64_t at = silentFrom(e.take, kSilence, frames(0.05));
        if (at >= 0) {
            e.silentAt = at;
            break;
        }
    }
    return e;
}

std::string where(const Program& program)
{
    return subject().id() + ", " + program.name + ": ";
}

} // namespace conformance
