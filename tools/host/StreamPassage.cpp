#include "StreamPassage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ondrel::host::long_samples {
namespace {

using sfz_bench::PacedEvent;

constexpr double kPhrase = 4.0;
constexpr int kPadController = 1;
constexpr int kPedal = 64;
constexpr long long kWindow = 480; // voices are counted every 10 ms

struct Note {
    long long on, off;
    int key;
    float velocity;
    bool pad;
};

long long frameAt(double seconds)
{
    return std::llround(seconds * sfz_bench::kRate);
}

class Writer {
public:
    explicit Writer(long long total) : total_(total) { down_.fill(-1); }

    double draw()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return double(state_ >> 8) / double(1 << 24);
    }
    int drawKey(int lo, int hi) { return lo + std::min(hi - lo, int(draw() * (hi - lo + 1))); }
    double drawHold() { return 3.0 + 7.0 * draw(); }

    // A note on `key` or, when that key is still held, the next free one up
    // to `hi`; nothing when none is free or it starts past the passage.
    void note(double on, double held, int key, int hi, float velocity, bool pad = false)
    {
        const long long start = frameAt(on);
        if (start >= total_)
            return;
        while (key <= hi && down_[size_t(key)] > start)
            ++key;
        if (key > hi)
            return;
        const long long off = start + std::max(1LL, frameAt(held));
        down_[size_t(key)] = off;
        notes_.push_back({start, off, key, velocity, pad});
    }
    void controller(double at, int number, int value, long long nudge = 0)
    {
        const long long frame = frameAt(at) + nudge;
        if (frame < total_)
            controllers_.push_back({frame, PacedEvent::Kind::Controller, number, float(value)});
    }

    const std::vector<Note>& notes() const { return notes_; }
    const std::vector<PacedEvent>& controllers() const { return controllers_; }

private:
    long long total_;
    uint32_t state_ = 2024u;
    std::array<long long, 128> down_{};
    std::vector<Note> notes_;
    std::vector<PacedEvent> controllers_;
};

// The frame each note's voice stops sounding: its release (at its note-off,
// or at the pedal's lifting when the pedal holds it) run out, or its sample's
// end played at the key's pitch.
long long voiceEnd(const Note& n, const std::vector<PacedEvent>& pedal, const Layout& layout)
{
    constexpr long long kNever = std::numeric_limits<long long>::max() / 2;
    bool held = false;
    long long release = n.off;
    for (const PacedEvent& e : pedal) {
        if (e.frame <= n.off) {
            held = e.value >= 64.0f;
        } else if (held && e.value < 64.0f) {
            release = e.frame;
            held = false;
            break;
        }
    }
    if (held)
        release = kNever; // the pedal holds it past the passage
    const double releaseSeconds = n.pad ? layout.padRelease : layout.pianoRelease;
    const long long released = release >= kNever ? kNever : release + frameAt(releaseSeconds);
    if (n.pad)
        return released;
    const int sampled = Layout::sampledKeyFor(layout.pianoKeys, n.key);
    const double ratio = std::pow(2.0, (n.key - sampled) / 12.0);
    return std::min(released, n.on + frameAt(layout.pianoSeconds(sampled) / ratio));
}

} // namespace

Passage streamPassage(double seconds, const Layout& layout)
{
    const long long total = frameAt(seconds);
    Writer w(total);
    const float chordVelocities[4] = {1.0f, 1.0f, 0.8f, 0.6f};
    for (double t0 = 0.0; frameAt(t0) < total; t0 += kPhrase) {
        // A pedal change: lifted on the phrase's first chord, down again 80 ms later.
        w.controller(t0, kPedal, 0);
        w.controller(t0 + 0.08, kPedal, 127);
        const int bass = w.drawKey(21, 40);
        const double bassHold = w.drawHold();
        w.note(t0, bassHold, bass, 47, 1.0f);
        w.note(t0, bassHold, bass + 12, 59, 1.0f);
        for (int c = 0; c < 4; ++c) {
            const int root = w.drawKey(48, 84);
            const int size = 3 + int(w.draw() * 2.0);
            const float velocity = chordVelocities[size_t(w.draw() * 4.0) % 4];
            const int shape[4] = {0, w.draw() < 0.5 ? 3 : 4, 7, 12};
            for (int i = 0; i < size; ++i)
                w.note(t0 + c, w.drawHold(), root + shape[i], 100, velocity);
        }
        // The pad's chord, selected by controller 1 around its notes only.
        const double padAt = t0 + 0.25;
        const int padRoot = w.drawKey(36, 69);
        w.controller(padAt, kPadController, 127, -1);
        for (int interval : {0, 7, 16})
            w.note(padAt, kPhrase - 0.35, padRoot + interval, 96, 0.8f, true);
        w.controller(padAt, kPadController, 0, 1);
        // Fast repeated notes: 8 strikes 90 ms apart, each held 45 ms.
        const int repeated = w.drawKey(84, 104);
        for (int i = 0; i < 8; ++i)
            w.note(t0 + 2.55 + 0.09 * i, 0.045, repeated, repeated, i % 2 ? 0.7f : 0.9f);
    }

    Passage p;
    p.notes = int(w.notes().size());
    std::vector<PacedEvent> pedal;
    for (const PacedEvent& e : w.controllers())
        if (e.number == kPedal)
            pedal.push_back(e);
    // Controllers first, so that one at a note's frame acts before it.
    p.events = w.controllers();
    std::vector<long long> ends;
    for (const Note& n : w.notes()) {
        p.events.push_back({n.on, PacedEvent::Kind::NoteOn, n.key, n.velocity});
        if (n.off < total)
            p.events.push_back({n.off, PacedEvent::Kind::NoteOff, n.key, 0.0f});
        ends.push_back(voiceEnd(n, pedal, layout));
    }
    sfz_bench::sortEvents(p.events);

    long long windows = 0, sum = 0;
    for (long long at = kWindow / 2; at < total; at += kWindow, ++windows) {
        int sounding = 0;
        for (size_t i = 0; i < ends.size(); ++i)
            sounding += w.notes()[i].on <= at && at < ends[i] ? 1 : 0;
        p.peakVoices = std::max(p.peakVoices, sounding);
        sum += sounding;
    }
    p.meanVoices = windows > 0 ? double(sum) / double(windows) : 0.0;
    return p;
}

} // namespace ondrel::host::long_samples
