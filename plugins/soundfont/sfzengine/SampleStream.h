#pragma once

// Per-voice streaming of long samples. A voice plays its sample's preload
// from memory; past it, it reads its own slot: a ring of kChunks chunks of
// kChunkFrames file frames (planar, with the first kGuardFrames mirrored
// after the end, so that the four-point reads of one stretch are
// contiguous). The pool holds one slot per voice, allocated by start() on
// the loading side, so memory is voices x ring + preloads whatever is played.
//
// The audio thread claims a slot for a voice (posting the sample and the
// first frame to fill), publishes how far the voice has read, and releases
// it when the voice ends; only atomics, no lock, no call. kReaders reader
// threads poll the slots every kPollMs (kIdlePollMs while no voice streams:
// the preload covers far more) and fill the one nearest to running
// dry first (frames left ahead over the voice's step, a fresh claim before
// all), a chunk at a time through libsndfile (FLAC and OGG decoded chunk by
// chunk, WAV read directly), never past the frames the voice still needs.
// A slot's file stays open while the voice plays, for the next claim when
// it comes before the readers see the release, and is closed after that.
// A file gone or changed since the load fills with silence.
//
// Measured (Release, two readers, 64 stereo 16-bit files of 20 s dropped
// from the page cache, each opened, sought to the end of the preload and read
// for one chunk, on a shared 8-core machine at load 10): all 64 first chunks
// land in 16-28 ms for WAV and 57-72 ms for FLAC (no seek table), against
// the preload's 341 ms at 48 kHz: a voice an octave up still has twice the
// time it needs. With 8192 preloaded frames FLAC took 63-92 ms of 171.

#include "AudioBytes.h"
#include "SampleStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ondrel::sfzengine {

class SampleStreamer {
public:
    static constexpr int64_t kChunkFrames = 8192;
    static constexpr int kChunks = 4;
    static constexpr int64_t kRingFrames = kChunkFrames * kChunks;
    static constexpr int64_t kGuardFrames = 512;
    static constexpr int kReaders = 2;
    static constexpr int kPollMs = 2;      // while a slot is claimed
    static constexpr int kIdlePollMs = 20; // while none is

    // What a voice may read of its ring: frame f at left[f % kRingFrames]
    // (right the same), contiguous for kRingFrames + kGuardFrames - that index.
    struct Ring {
        const float* left;
        const float* right;
        int64_t filled; // frames below this are in the ring (from the claim's first frame)
    };

    SampleStreamer();
    ~SampleStreamer();
    SampleStreamer(const SampleStreamer&) = delete;
    SampleStreamer& operator=(const SampleStreamer&) = delete;

    // Loading side, while no block runs: `slots` rings and the readers.
    void start(int slots);
    // Ends the readers and frees the rings.
    void stop();
    bool running() const { return !readers_.empty(); }
    // Bytes the rings take.
    int64_t ringBytes() const;

    // Audio thread. Claims slot `i` for `sample` (streamed), filling from
    // file frame `from`; the claim's number, for ring().
    uint32_t claim(int i, const SampleData& sample, int64_t from);
    void release(int i);
    // The voice on slot `i` reads nothing below `readFrom` any more and
    // moves `step` file frames per output frame.
    void follow(int i, int64_t readFrom, double step);
    // What claim `claim` may read; `filled` stays at `from` until the
    // readers have taken the claim up.
    Ring ring(int i, uint32_t claim, int64_t from) const;

    // Tests, off the audio thread between blocks: returns once the readers
    // have filled every claimed ring as far as its voice lets them (at once
    // while held or stopped).
    void awaitFilled() const;
    // Tests: the readers fill nothing while held.
    void hold(bool held);

private:
    struct Slot;
    // Whether slot `s` wants a chunk; `urgency` the seconds-like measure of
    // how soon it runs dry (smaller first).
    static bool wants(const Slot& s, double& urgency);
    void run();
    void serve(Slot& s, std::vector<float>& scratch);
    // The file of a released slot, so that voices x instances hold no descriptors.
    static void close(Slot& s);

    std::unique_ptr<Slot[]> slots_;
    int count_ = 0;
    std::vector<std::thread> readers_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> held_{false};
    mutable std::mutex mutex_; // the readers' rest and the tests' wait, never the audio thread's
    mutable std::condition_variable rest_, progress_;
};

} // namespace ondrel::sfzengine
