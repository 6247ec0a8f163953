#include "ShortTake.h"

#include "InstrumentRig.h"
#include "InstrumentRules.h"
#include "Performance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace conformance {
namespace {

constexpr double kRate = 48000.0;
// Kick, snare, closed hat and crash on the General MIDI drum map.
const std::vector<int> kDrumKitHits = {36, 38, 42, 49};
// A second at the rate the takes play at.
constexpr int kLongestLatency = 48000;

struct Shared {
    const char* bundle;
    const char* why;
};

// Instruments whose takes all play on one plug-in, each with its reason;
// their reset clears every voice, so a take does not hear the one before.
const Shared kSharesOnePlugin[] = {
    {"ondrel.drumcomputer", "creating the drum computer decodes every recording of its factory kits"},
    {"ondrel.ondsynth", "creating the wavetable synthesizer builds its band-limited tables"},
    {"ondrel.qm1", "creating the keys instrument reads its preset's samples"},
    {"ondrel.sampler", "creating the sampler decodes its zones' samples"},
    {"ondrel.soundfont", "creating the SoundFont player reads its SFZ file and samples"},
};

// Why the subject plays every take on one plug-in; null where each take gets
// a new one.
const char* whySharesOnePlugin()
{
    if (!subject().instrument())
        return nullptr;
    if (instrumentRules().loadsInTheBackground)
        return instrumentRules().loadsInTheBackground;
    for (const Shared& s : kSharesOnePlugin)
        if (subject().id() == s.bundle)
            return s.why;
    return nullptr;
}

void prepare(Instance& instance)
{
    instance->prepare(kRate, kShortTakeBlock);
}

} // namespace

Stereo shortTake(Instance& instance)
{
    Performance chord;
    if (subject().instrument()) {
        const std::vector<int> notes = instrumentRules().generalMidiDrums ? kDrumKitHits : chordOn(60);
        for (const int note : notes)
            chord.noteOn(0, note, 1.0f);
        return perform(instance, chord, kShortTakeFrames, kShortTakeBlock);
    }
    // An effect is heard for as long as it delays its input, on top.
    const int frames = kShortTakeFrames + std::clamp(instance->latencySamples(), 0, kLongestLatency);
    // Uniform noise peaks at 0.5; halved, at -12 dBFS.
    Stereo input = noise(frames, 74);
    for (int i = 0; i < frames; ++i) {
        input.left[size_t(i)] *= 0.5f;
        input.right[size_t(i)] *= 0.5f;
    }
    return perform(instance, chord, frames, kShortTakeBlock, &input);
}

ShortTakes::ShortTakes()
    : loadsInTheBackground_(subject().instrument() && instrumentRules().loadsInTheBackground != nullptr)
{
    if (!whySharesOnePlugin())
        return;
    shared_ = std::make_unique<Instance>();
    start_ = parameterValues(*shared_->plugin);
    prepare(*shared_);
    if (loadsInTheBackground_ && !awaitSound(*shared_, kRate))
        ADD_FAILURE() << "the instrument did not sound, or not the same twice running, within 30 s";
}

ShortTakes::~ShortTakes() = default;

Stereo ShortTakes::take(const Change& change)
{
    if (!shared_) {
        Instance fresh;
        change(*fresh.plugin);
        prepare(fresh);
        return shortTake(fresh);
    }
    Instance& shared = restarted(change);
    if (!loadsInTheBackground_)
        prepare(shared);
    shared->reset();
    return shortTake(shared);
}

std::vector<unsigned char> ShortTakes::saved(const Change& change)
{
    if (!shared_) {
        Instance fresh;
        change(*fresh.plugin);
        return savedState(*fresh.plugin);
    }
    return savedState(*restarted(change).plugin);
}

Instance& ShortTakes::restarted(const Change& change)
{
    Instance& shared = *shared_;
    for (size_t i = 0; i < start_.size(); ++i)
        shared->setParameter(subject().rows[i].id, start_[i]);
    change(*shared.plugin);
    return shared;
}

} // namespace conformance
