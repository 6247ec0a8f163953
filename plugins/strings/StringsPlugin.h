// The strings instrument: twenty sampler engines (five sections by four
// articulations) fed from a content pack on disk. A loader thread per
// instance reads "strings.json", decodes what the requested articulations
// need and hands each engine its program; the audio thread routes notes to
// sections and articulations, renders the engines that sound and finishes
// the mix with a tone shelf, a width stage and a room reverb send.
#pragma once

#include "OndrelAbi.h"
#include "SamplerEngine.h"
#include "StringsLoading.h"
#include "biquad.h"
#include "room_reverb.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QWidget;

namespace ystrings {

constexpr int kSections = 5;
constexpr int kArticulations = 4;
constexpr int kEngines = kSections * kArticulations;
constexpr int kParamCount = 15;
constexpr int kStateSize = 140;

enum ParamId : uint32_t {
    kArticulation = 0,
    kDynamics = 1,
    kLegato = 2,
    kLegatoSpeed = 3,
    kAttack = 4,
    kRelease = 5,
    kTone = 6,
    kWidth = 7,
    kRoom = 8,
    kVolume = 9,
    kFirstLevel = 10, // one per section, 10..14
};

const char* sectionKey(int section);
const char* articulationKey(int articulation);
const char* articulationName(int articulation);
const char* patchName(int sectionMode);
const std::array<ondrel::zdp::ZdpParamInfo, kParamCount>& paramTable();
void describeStrings(ondrel::zdp::ZdpDescriptor& out);
// Engine bits of `articulation` in `sectionMode`.
uint32_t requestBits(int articulation, int sectionMode);
// The content folder to use: the environment's, then the application's and
// the user's install folders, cloud-synchronised ones only as a last resort.
std::string findContentDirectory();
bool isCloudStorage(const std::string& cleanedPath);

class StringsEditor;

class StringsPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    static constexpr int kQueueSize = 512;

    struct Ev {
        int32_t type = 0; // 0 note-on, 1 note-off, 2 pitch bend, 3 controller
        int32_t offset = 0;
        int32_t number = 0;
        float value = 0.0f;
    };

    struct SectionRange {
        std::atomic<int32_t> lo{1};
        std::atomic<int32_t> hi{0};
        std::atomic<int32_t> splitLo{0};
        std::atomic<int32_t> splitHi{127};
    };

    explicit StringsPlugin(ondrel::zdp::IOndrelHost* host);
    ~StringsPlugin();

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
    void pitchBend(float semitones, int sampleOffset) override;
    void controlChange(int controller, int value, int sampleOffset) override;
    bool noteInfo(int note, ondrel::zdp::ZdpNoteInfo& out) const override;

    // UI thread.
    void setContentDirectory(const std::string& utf8Path);
    void requestArticulation(int articulation);
    void setParameterFromEditor(uint32_t id, float value);
    std::string lastErrorText() const;

    // Steps of process (audio thread).
    void applyLiveParams();
    void applyEvent(const Ev& e);
    void renderInto(float* left, float* right, int start, int count);
    void postProcess(float* left, float* right, int frames);
    uint32_t sectionsFor(int key) const;

    void loaderMain();

    ondrel::zdp::IOndrelHost* host = nullptr;
    double sampleRate = 48000.0;
    int32_t maxBlock = 1024;
    std::array<float, kParamCount> params{};
    std::array<ysampler::Engine, kEngines> engines;
    std::array<std::atomic<uint8_t>, kEngines> loaded{};
    std::array<SectionRange, kSections> sectionRanges;
    std::atomic<int32_t> sectionMode{0};
    std::atomic<int32_t> contentState{0}; // 0 none, 1 loading, 2 ready, 3 unreadable
    std::atomic<int32_t> contentVersion{0};
    std::atomic<int64_t> cachedBytes{0};
    std::atomic<uint32_t> requestMask{0};
    int32_t articulation = 0;
    int32_t lastArticulationParam = -1;
    float dynamics = 0.7f;
    float lastDynamicsParam = 0.7f;
    float bendSemitones = 0.0f;
    std::array<std::array<int8_t, kSections>, 128> noteArticulation{};
    std::array<int32_t, kSections> heldCount{};
    std::array<Ev, kQueueSize> events{};
    int32_t eventCount = 0;
    std::vector<float> scratchL;
    std::vector<float> scratchR;
    std::array<zdpdsp::Biquad, 2> tone{}; // the tone shelf, one per channel
    float lastToneDb = 1e9f;
    int32_t uiArticulation = 0;
    float uiDynamics = 0.7f;
    std::array<std::array<std::atomic<uint64_t>, 2>, kSections> heldNotes{};
    std::array<std::array<int32_t, 3>, kSections> recentNotes{};
    std::array<int32_t, kSections> recentCount{};
    StringsEditor* editor = nullptr;
    // Every editor made, also those the host closed but keeps alive: each
    // forgets the plug-in when it is destroyed.
    std::vector<QPointer<QObject>> editorsMade;

    std::thread loaderThread;
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wakeFlag = false;
    bool stopFlag = false;
    // Set by the loader once the description has been read or refused.
    bool describedFlag = false;
    std::condition_variable describedCondition;
    // stopFlag as the decoding workers read it, without the lock.
    std::atomic<bool> stopping{false};
    mutable std::mutex contentMutex;
    std::string contentDir;
    std::string lastError;

    // The room: a send into a small reverb after the width stage.
    zdpdsp::RoomReverb room;
    std::vector<float> roomL;
    std::vector<float> roomR;
    // The left channel when the host passes only a right one.
    std::vector<float> spareLeft;

private:
    void queue(const Ev& e);
    void closeEditor();
    void stopLoader();
    void markDescribed();
    // The error state with its sentence; the loader ends after it.
    void failLoading(const std::string& message);
    void loadContent();
    void storeParam(uint32_t id, float value);
    void clearHeld();
};

} // namespace ystrings
