// The sampler instrument: the plug-in object the host drives. It owns the
// model (UI thread), the voice engine, the cache of decoded samples and the
// parameters. Note and controller calls are queued with their offsets and
// replayed inside process() at their frames; every model change ends in
// setState(), which rebuilds the playable program and publishes it to the
// engine. The audio thread sees the model only through those programs.
#pragma once

#include "OndrelAbi.h"
#include "SamplerEngine.h"
#include "SamplerModel.h"
#include "SamplerParams.h"
#include "analysis/SampleAnalysis.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ysampler {

class SamplerEditor;

class SamplerPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr int kQueueSize = 512;
    static constexpr int kPiece = 1024;
    static constexpr int kMaxDecodeThreads = 8;

    struct QueuedEvent {
        enum Type : int32_t { kNoteOn = 0, kNoteOff = 1, kController = 2, kAllNotesOff = 3, kCancelled = -1 };
        int32_t type = kNoteOn;
        int32_t offset = 0;
        int32_t a = 0; // note or controller
        int32_t b = 0; // velocity 1..127 or controller value
    };

    explicit SamplerPlugin(ondrel::zdp::IOndrelHost* host);

    void describe(ondrel::zdp::ZdpDescriptor& out) const override;
    bool paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const override;
    void prepare(double rate, int maxBlockSize) override;
    void reset() override;
    void process(const float* const* in, float* const* out, int frames) override;
    void setParameter(uint32_t id, float value) override;
    float getParameter(uint32_t id) const override;
    int saveState(void* buffer, int capacity) const override;
    bool loadState(const void* data, int size) override;
    QWidget* createEditor(QWidget* parent) override;
    void editorClosed() override;
    void destroy() override;
    void noteOn(int note, float velocity, int sampleOffset) override;
    void noteOff(int note, int sampleOffset) override;
    void allNotesOff() override;
    void controlChange(int controller, int value, int sampleOffset) override;
    bool noteInfo(int note, ondrel::zdp::ZdpNoteInfo& out) const override;

    // UI thread: replaces the model and republishes the program; a counted
    // edit advances "Revision" and reports it to the host.
    void setState(const State& s, bool countEdit);
    void rebuildProgram();
    // Decodes the paths of `s` that are neither cached nor known to fail.
    void decodeMissing(const State& s);
    // Completes the zones of `s` that lack their sample's rate from the
    // cache; answers the root detection it ran on a lone sample, if any.
    std::optional<RootResult> analyseFreshZones(State& s) const;
    std::shared_ptr<const SampleBuffer> cachedSample(const std::string& path, std::string* error);
    void decodeInParallel(const std::vector<std::string>& paths);
    // The error text of a path whose decoding failed, else empty.
    std::string missingReason(const std::string& path) const;
    // Threads one decodeInParallel call runs on (the calling thread included):
    // all but one of the reported cores, at most 8, at most one per path.
    static int decodeThreads(unsigned hardware, size_t paths);

    // A file as a one-zone instrument over the keyboard, tuned to its
    // detected root and carrying its tempo; false with the decoder's message.
    bool loadSample(const std::string& utf8Path, std::string* error);
    // Retunes the zones spanning several keys to the first zone's sample's root.
    RootResult detectRootNow();
    // The first zone's sample's tempo into the chop settings; 0 when none.
    double detectBpmNow();

    // Chops (UI thread). Each works on a copy of the model and commits it with
    // setState; only a final edit counts for the host's undo.
    void enterChopMode(double startSeconds, double endSeconds);
    // Rewrites `s`'s zones as chops of its first zone's region; nothing
    // without a sample or a zone.
    void rechop(State& s, const SampleBuffer* sample) const;
    void editChop(const std::function<void(ChopSettings&)>& edit, bool final);
    // Attack onsets in [start, end) as absolute frames.
    static std::vector<long long> transientOnsets(const SampleBuffer& sample, long long start, long long end,
                                                  const ChopSettings& chop);
    // Pitch, harmony and level-change onsets in [start, end) as absolute frames.
    static std::vector<long long> melodicOnsets(const SampleBuffer& sample, long long start, long long end,
                                                const ChopSettings& chop);
    void setCuts(std::vector<long long> cuts, bool final);
    void shuffleChops(uint32_t seed);

    // The engine's view of the parameters for one block.
    LiveParams liveParams() const;

    ondrel::zdp::IOndrelHost* host;
    double sampleRate = 48000.0;
    int maxBlock = 1024;
    // Written on either thread, read on the other: relaxed atomics.
    std::atomic<float> params[kParamCount];
    std::atomic<double> sampleBpm{0.0};
    std::atomic<double> hostTempo{0.0};
    RootResult lastRoot;
    bool rootDetected = false;
    int detectedRoot = 60;
    double detectedCents = 0.0;
    uint64_t modelRevision = 0;
    Engine engine;
    QueuedEvent events[kQueueSize];
    int eventCount = 0;
    float scratchLeft[kPiece] = {};
    float scratchRight[kPiece] = {};
    State state;
    std::map<std::string, std::shared_ptr<const SampleBuffer>> sampleCache;
    std::set<std::string> failedPaths;
    std::map<std::string, std::string> sampleErrors;
    // The blob a size query encoded, kept for the copy that follows; a model
    // change drops it.
    mutable std::vector<uint8_t> savedBlob;
    // The open editor, not owned: its parent widget owns it.
    SamplerEditor* editor = nullptr;

private:
    ~SamplerPlugin() = default;
    const SampleBuffer* firstZoneSample() const;
    // lastRoot and the editor's three root fields.
    void rememberRoot(const RootResult& r);
    void queue(const QueuedEvent& e);
    void dispatch(const QueuedEvent& e);
    void renderSpan(float* left, float* right, int from, int to);
    // Drops the cached samples no zone of `s` names.
    void pruneCache(const State& s);
    std::vector<ProgramZone> programOf(const State& s) const;
};

} // namespace ysampler
