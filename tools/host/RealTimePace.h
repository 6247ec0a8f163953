#pragma once

// A plug-in seen through a host that plays in real time: every call goes
// through unchanged, but a block is handed over no sooner than its first
// frame's time since prepare() (a render that is slower than real time is
// not slowed further). The ABI has no offline flag, so an instrument that
// streams long samples from disk (the SFZ engine) can only count on the
// pace a live host keeps; a bounce that wants what a listener hears has to
// keep it too. Costs the render's length in wall-clock time, no CPU.

#include "OndrelAbi.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace ondrel::host {

class RealTimePace final : public zdp::IOndrelPlugin {
public:
    explicit RealTimePace(zdp::IOndrelPlugin& inner) : inner_(inner) {}

    void describe(zdp::ZdpDescriptor& out) const override { inner_.describe(out); }
    bool paramInfo(int index, zdp::ZdpParamInfo& out) const override { return inner_.paramInfo(index, out); }
    void prepare(double sampleRate, int maxBlockSize) override
    {
        rate_ = sampleRate;
        frames_ = 0;
        start_ = std::chrono::steady_clock::now();
        inner_.prepare(sampleRate, maxBlockSize);
    }
    void reset() override { inner_.reset(); }
    void process(const float* const* in, float* const* out, int frames) override
    {
        wait(frames);
        inner_.process(in, out, frames);
    }
    void setParameter(uint32_t id, float value) override { inner_.setParameter(id, value); }
    float getParameter(uint32_t id) const override { return inner_.getParameter(id); }
    int saveState(void* buffer, int capacity) const override { return inner_.saveState(buffer, capacity); }
    bool loadState(const void* data, int size) override { return inner_.loadState(data, size); }
    QWidget* createEditor(QWidget* parent) override { return inner_.createEditor(parent); }
    void editorClosed() override { inner_.editorClosed(); }
    // The host that loaded the plug-in ends it, not the pace.
    void destroy() override {}
    void noteOn(int note, float velocity, int sampleOffset) override { inner_.noteOn(note, velocity, sampleOffset); }
    void noteOff(int note, int sampleOffset) override { inner_.noteOff(note, sampleOffset); }
    void allNotesOff() override { inner_.allNotesOff(); }
    void pitchBend(float semitones, int sampleOffset) override { inner_.pitchBend(semitones, sampleOffset); }
    void controlChange(int controller, int value, int sampleOffset) override
    {
        inner_.controlChange(controller, value, sampleOffset);
    }
    int sidechainSourceChannel() const override { return inner_.sidechainSourceChannel(); }
    void processSidechain(const float* const* in, float* const* out, const float* const* sidechain, int frames) override
    {
        wait(frames);
        inner_.processSidechain(in, out, sidechain, frames);
    }
    int latencySamples() const override { return inner_.latencySamples(); }
    bool noteInfo(int note, zdp::ZdpNoteInfo& out) const override { return inner_.noteInfo(note, out); }

private:
    // Until the block's first frame is due, then counts the block.
    void wait(int frames)
    {
        if (rate_ > 0.0)
            std::this_thread::sleep_until(start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(double(frames_) / rate_)));
        frames_ += frames;
    }

    zdp::IOndrelPlugin& inner_;
    double rate_ = 0.0;
    int64_t frames_ = 0;
    std::chrono::steady_clock::time_point start_;
};

} // namespace ondrel::host
