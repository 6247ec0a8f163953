#pragma once

// The SFZ engine's streaming thread: the audio thread asks for a long file
// through a lock-free single-producer ring; the thread decodes each file asked
// for front to back into its StreamedFrames, publishing how far it got after
// every stretch. With nothing asked for it decodes the instrument's other long
// files in order (turning to a file asked for between stretches), so that a
// host that renders faster than real time (which the plug-in cannot tell)
// meets no gap once the thread has had a moment after the load. With every
// file whole the thread ends. Buffers live until the instrument is replaced,
// so a file is decoded once per load.

#include "SampleStore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace ondrel::sfzengine {

class SampleStreamer {
public:
    static constexpr int kRingSize = 256;
    static constexpr int64_t kChunkFrames = 16384;

    SampleStreamer() = default;
    ~SampleStreamer() { stop(); }
    SampleStreamer(const SampleStreamer&) = delete;
    SampleStreamer& operator=(const SampleStreamer&) = delete;

    // Loading thread. `files` (the instrument's streamed files), like every
    // StreamedFrames asked for, must outlive the next stop().
    void start(std::vector<StreamedFrames*> files);
    // Ends the thread between stretches and forgets what was asked.
    void stop();
    // Tests: stretches of `frames` and a pause after each, to play a slow disk.
    void setPacing(int64_t frames, int pauseMs);

    // Audio thread: false when the ring is full (ask again later).
    bool request(StreamedFrames* stream);

private:
    void run();
    StreamedFrames* next();
    // `asked`: a voice asked for it; otherwise it is decoded in advance.
    void decode(StreamedFrames& stream, bool asked);

    std::array<StreamedFrames*, kRingSize> ring_{};
    std::atomic<uint32_t> written_{0}, read_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<StreamedFrames*> files_; // the streaming thread's while it runs
    std::atomic<int64_t> chunkFrames_{kChunkFrames};
    std::atomic<int> pauseMs_{0};
};

} // namespace ondrel::sfzengine
