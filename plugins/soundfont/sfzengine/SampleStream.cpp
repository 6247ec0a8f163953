#include "SampleStream.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace ondrel::sfzengine {

namespace {

// progress: the claim's number (low 24 bits) over the frames filled.
constexpr int kFilledBits = 40;
constexpr uint64_t kFilledMask = (uint64_t{1} << kFilledBits) - 1;
constexpr uint32_t kClaimMask = (1u << 24) - 1;

uint64_t pack(uint32_t claim, int64_t filled)
{
    return (uint64_t(claim & kClaimMask) << kFilledBits) | (uint64_t(filled) & kFilledMask);
}

constexpr int64_t kRingLength = SampleStreamer::kRingFrames + SampleStreamer::kGuardFrames;

} // namespace

struct SampleStreamer::Slot {
    // The audio thread's: a new claim number for every claim and release,
    // stored after the fields it covers.
    std::atomic<uint32_t> claim{0};
    std::atomic<const SampleData*> sample{nullptr}; // null: idle
    std::atomic<int64_t> from{0};
    std::atomic<int64_t> readFrom{0};
    std::atomic<double> step{1.0};
    // The readers': pack(claim served, frames filled), stored after the frames.
    std::atomic<uint64_t> progress{pack(kClaimMask, 0)};
    std::atomic<bool> busy{false};     // a reader serves the slot
    std::atomic<bool> fileOpen{false}; // closed once the slot is released
    std::unique_ptr<float[]> left, right;
    // The serving reader's.
    const SampleData* openFor = nullptr;
    ysampler::AudioFileReader file;
    int64_t filePosition = -1; // the next frame the file gives; -1: it gives nothing more
};

SampleStreamer::SampleStreamer() = default;

SampleStreamer::~SampleStreamer()
{
    stop();
}

void SampleStreamer::start(int slots)
{
    stop();
    count_ = std::max(slots, 0);
    slots_ = std::make_unique<Slot[]>(size_t(count_));
    for (int i = 0; i < count_; ++i) {
        slots_[size_t(i)].left.reset(new float[size_t(kRingLength)]());
        slots_[size_t(i)].right.reset(new float[size_t(kRingLength)]());
    }
    stopping_.store(false);
    for (int r = 0; r < kReaders; ++r)
        readers_.emplace_back([this] { run(); });
}

void SampleStreamer::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    rest_.notify_all();
    progress_.notify_all();
    for (std::thread& t : readers_)
        t.join();
    readers_.clear();
    slots_.reset();
    count_ = 0;
}

int64_t SampleStreamer::ringBytes() const
{
    return int64_t(count_) * 2 * kRingLength * int64_t(sizeof(float));
}

uint32_t SampleStreamer::claim(int i, const SampleData& sample, int64_t from)
{
    Slot& s = slots_[size_t(i)];
    s.sample.store(&sample, std::memory_order_relaxed);
    s.from.store(from, std::memory_order_relaxed);
    s.readFrom.store(from, std::memory_order_relaxed);
    const uint32_t claim = s.claim.load(std::memory_order_relaxed) + 1;
    s.claim.store(claim, std::memory_order_release);
    return claim;
}

void SampleStreamer::release(int i)
{
    Slot& s = slots_[size_t(i)];
    s.sample.store(nullptr, std::memory_order_relaxed);
    s.claim.store(s.claim.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void SampleStreamer::follow(int i, int64_t readFrom, double step)
{
    Slot& s = slots_[size_t(i)];
    s.readFrom.store(readFrom, std::memory_order_relaxed);
    s.step.store(step, std::memory_order_relaxed);
}

SampleStreamer::Ring SampleStreamer::ring(int i, uint32_t claim, int64_t from) const
{
    const Slot& s = slots_[size_t(i)];
    const uint64_t progress = s.progress.load(std::memory_order_acquire);
    const bool served = (progress >> kFilledBits) == (claim & kClaimMask);
    return {s.left.get(), s.right.get(), served ? int64_t(progress & kFilledMask) : from};
}

bool SampleStreamer::wants(const Slot& s, double& urgency)
{
    const uint32_t claim = s.claim.load(std::memory_order_acquire);
    const SampleData* sample = s.sample.load(std::memory_order_relaxed);
    if (sample == nullptr)
        return false;
    const uint64_t progress = s.progress.load(std::memory_order_acquire);
    if ((progress >> kFilledBits) != (claim & kClaimMask)) {
        urgency = -std::numeric_limits<double>::infinity(); // a fresh voice
        return true;
    }
    const int64_t filled = int64_t(progress & kFilledMask);
    const int64_t end = sample->frames + SampleData::kPad;
    const int64_t base = std::max(s.readFrom.load(std::memory_order_relaxed), s.from.load(std::memory_order_relaxed));
    const int64_t limit = std::min(base + kRingFrames, end);
    // Whole chunks, but for the last one.
    if (limit - filled < (limit == end ? 1 : kChunkFrames))
        return false;
    urgency = double(filled - base) / std::max(s.step.load(std::memory_order_relaxed), 1e-6);
    return true;
}

void SampleStreamer::run()
{
    std::vector<float> scratch(size_t(kChunkFrames) * 2);
    while (!stopping_.load(std::memory_order_relaxed)) {
        Slot* best = nullptr;
        double bestUrgency = std::numeric_limits<double>::infinity();
        bool claimed = false;
        if (!held_.load(std::memory_order_relaxed))
            for (int i = 0; i < count_; ++i) {
                Slot& s = slots_[size_t(i)];
                const bool idle = s.sample.load(std::memory_order_relaxed) == nullptr;
                claimed = claimed || !idle;
                if (idle && s.fileOpen.load(std::memory_order_relaxed) && !s.busy.exchange(true)) {
                    close(s);
                    s.busy.store(false, std::memory_order_release);
                }
                double urgency = 0.0;
                if (!s.busy.load(std::memory_order_relaxed) && wants(s, urgency) &&
                    (best == nullptr || urgency < bestUrgency)) {
                    best = &s;
                    bestUrgency = urgency;
                }
            }
        if (best != nullptr) {
            if (!best->busy.exchange(true, std::memory_order_acquire)) {
                serve(*best, scratch);
                best->busy.store(false, std::memory_order_release);
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
            }
            progress_.notify_all();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        progress_.notify_all(); // nothing wanted: a test's wait may end
        // A test's wait or stop() wakes the readers early.
        if (!stopping_.load())
            rest_.wait_for(lock, std::chrono::milliseconds(claimed ? kPollMs : kIdlePollMs));
    }
}

void SampleStreamer::serve(Slot& s, std::vector<float>& scratch)
{
    double urgency = 0.0;
    if (!wants(s, urgency))
        return; // another reader served it meanwhile
    const uint32_t claim = s.claim.load(std::memory_order_acquire);
    const SampleData* sample = s.sample.load(std::memory_order_relaxed);
    const int64_t from = s.from.load(std::memory_order_relaxed);
    if (sample == nullptr)
        return;
    const StreamSource& source = *sample->stream;
    uint64_t progress = s.progress.load(std::memory_order_relaxed);
    if ((progress >> kFilledBits) != (claim & kClaimMask)) {
        // A new claim: the same file goes on from where it is; another, or
        // one that failed before, is opened.
        if (s.openFor != sample || s.filePosition < 0) {
            s.openFor = sample;
            s.filePosition = s.file.open(source.path, kMaxSampleFileBytes, nullptr) &&
                                     s.file.channels() == source.channels && s.file.rate() == sample->rate
                                 ? 0
                                 : -1;
            s.fileOpen.store(true, std::memory_order_relaxed);
        }
        if (s.filePosition != from && s.filePosition >= 0)
            s.filePosition = s.file.seek(from) ? from : -1;
        progress = pack(claim, from);
        s.progress.store(progress, std::memory_order_release);
    }
    int64_t filled = int64_t(progress & kFilledMask);
    const int64_t end = sample->frames + SampleData::kPad;
    const int64_t base = std::max(s.readFrom.load(std::memory_order_relaxed), from);
    const int64_t n = std::min({kChunkFrames, std::min(base + kRingFrames, end) - filled});
    if (n <= 0)
        return;
    // Past the declared end, or once the file fails or ends early: silence.
    const int64_t want = std::clamp<int64_t>(sample->frames - filled, 0, n);
    int64_t got = 0;
    if (s.filePosition == filled && want > 0) {
        got = s.file.read(scratch.data(), want);
        s.filePosition = got == want ? filled + got : -1;
    }
    const int channels = source.channels;
    for (int64_t k = 0; k < n; ++k, ++filled) {
        const bool real = k < got;
        const float l = real ? finiteSample(scratch[size_t(k) * size_t(channels)]) : 0.0f;
        const float r = real && channels == 2 ? finiteSample(scratch[size_t(k) * 2 + 1]) : l;
        const size_t at = size_t(filled % kRingFrames);
        s.left[at] = l;
        s.right[at] = r;
        if (at < size_t(kGuardFrames)) {
            s.left[at + size_t(kRingFrames)] = l;
            s.right[at + size_t(kRingFrames)] = r;
        }
    }
    s.progress.store(pack(claim, filled), std::memory_order_release);
}

void SampleStreamer::close(Slot& s)
{
    // Unless the slot was claimed again meanwhile: the claim reads on.
    if (s.sample.load(std::memory_order_acquire) != nullptr)
        return;
    s.file.close();
    s.openFor = nullptr;
    s.filePosition = -1;
    s.fileOpen.store(false, std::memory_order_relaxed);
}

void SampleStreamer::awaitFilled() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    rest_.notify_all();
    progress_.wait(lock, [this] {
        if (readers_.empty() || stopping_.load() || held_.load())
            return true;
        for (int i = 0; i < count_; ++i) {
            double urgency = 0.0;
            if (wants(slots_[size_t(i)], urgency))
                return false;
        }
        return true;
    });
}

void SampleStreamer::hold(bool held)
{
    held_.store(held);
    rest_.notify_all();
}

} // namespace ondrel::sfzengine
