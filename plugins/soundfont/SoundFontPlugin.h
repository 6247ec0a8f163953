// The SoundFont player: an instrument that plays one program of a SoundFont 2
// or DLS bank, or an SFZ file, through the two-slot SFZ engine wrapper. Its eleven
// parameters move the wrapper's macro controllers and effect returns; notes,
// the wheel and controllers go straight to the wrapper. Files and programs
// load on the calling (UI) thread (SoundFontFiles.cpp); the audio thread
// only plays the wrapper's active slot.
#pragma once

#include "BlockGuard.h"
#include "DlsBank.h"
#include "OndrelAbi.h"
#include "Sf2Bank.h"
#include "SfzEngine.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace soundfont {

class SoundFontEditor;

inline constexpr int kParamCount = 11;
enum ParamId : uint32_t {
    kAttack,
    kDecay,
    kSustain,
    kRelease,
    kCutoff,
    kResonance,
    kTranspose,
    kPolyphony,
    kOutput,
    kReverb,
    kChorus,
};

const ondrel::zdp::ZdpParamInfo* paramTable();
void describeSoundFont(ondrel::zdp::ZdpDescriptor& out);

// A bank file held whole in memory (at most ondrel::soundfont::kMaxBankBytes).
// The bytes are read, not mapped, so a file truncated while it is open cannot
// fault the host.
struct MappedFile {
    enum class Result { Opened, NotOpened, Empty, TooLarge, NotRead };
    Result open(const char* path);
    void release();

    std::vector<unsigned char> bytes;
    const unsigned char* data() const { return bytes.empty() ? nullptr : bytes.data(); }
    uint64_t size() const { return bytes.size(); }
};

struct ProgramEntry {
    int32_t bank = 0;
    int32_t preset = 0;
    std::string name;
};

// The display name of a file: its name without folder and extension (a name
// whose only "." is its first character keeps it).
std::string displayNameOf(const std::string& path);

class SoundFontPlugin final : public ondrel::zdp::IOndrelPlugin {
public:
    explicit SoundFontPlugin(ondrel::zdp::IOndrelHost* host);

    void describe(ondrel::zdp::ZdpDescriptor& out) const override;
    bool paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const override;
    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    void process(const float* const* in, float* const* out, int frames) override;
    void setParameter(uint32_t id, float value) override;
    float getParameter(uint32_t id) const override;
    int saveState(void* out, int capacity) const override;
    bool loadState(const void* data, int size) override;
    QWidget* createEditor(QWidget* parent) override;
    void editorClosed() override;
    void destroy() override;
    void noteOn(int note, float velocity, int offset) override;
    void noteOff(int note, int offset) override;
    void allNotesOff() override;
    void pitchBend(float semitones, int offset) override;
    void controlChange(int cc, int value, int offset) override;
    int latencySamples() const override { return 0; }

    // Either thread: one value to the engine (not stored), or all of them.
    void applyParam(uint32_t id, float value);
    void pushAllParams();

    // Files and programs, UI thread. Each answers false (with a sentence in
    // lastError) and leaves what plays when it fails.
    bool openAnyFile(const char* path);
    bool openFile(const char* path);
    bool openSfzFile(const char* path);
    void closeFile();
    bool selectProgram(int index);
    bool selectProgramByNumber(int bank, int preset);

    // The state blob "YSF2"; empty when building it runs out of memory.
    std::vector<unsigned char> stateBlob() const;

    ondrel::zdp::IOndrelHost* host;
    ondrel::sfzengine::SfzEngine sfzEngine;
    // Cleared by Qt when the host's widget deletes the editor with itself.
    QPointer<SoundFontEditor> editor;
    std::atomic<float> params[kParamCount];
    std::atomic<float> outputGain{1.0f};
    std::atomic<int32_t> transposeSemis{0};
    MappedFile file;
    // At most one bank holds content, as isDls tells; it points into file's bytes.
    ondrel::soundfont::Bank sf2Bank;
    ondrel::soundfont::DlsBank dlsBank;
    bool isDls = false;
    std::vector<ProgramEntry> programs;
    std::string filePath;
    std::string bankName;
    std::string missingPath;
    std::string lastError;
    // The file of the last openAnyFile that failed, until a file opens or is
    // closed, and whether it was missing then: the editor names it with the
    // reason while nothing else plays. Not part of the state.
    std::string refusedPath;
    bool refusedFileMissing = false;
    // Of the SFZ file playing: distinct opcodes and headers the engine skipped.
    int32_t ignoredOpcodes = 0;
    int32_t selectedIndex = -1;
    int32_t selectedBank = -1;
    int32_t selectedPreset = -1;
    int32_t pendingBank = -1;
    int32_t pendingPreset = -1;
    // Read by applyParam on the audio thread for Reverb and Chorus.
    std::atomic<bool> translatedProgram{false};

private:
    ~SoundFontPlugin() = default;
    ondrel::zdp::BlockGuard guard;
    void send(int status, int data1, int data2, int offset);
    bool openBankBytes(MappedFile& mapped);
    void forgetBank();
};

} // namespace soundfont
