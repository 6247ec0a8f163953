/*
 * Turns the host's calls into work for the SFZ engine and the effect chain. A parameter value is
 * limited and stored in an atomic, then applyParam hands it to the engine, to an output or
 * velocity setting, or to a set of chain targets that syncChain copies into the chain at each
 * block. process() first drains the editor's events, then syncs the chain, renders the engine,
 * runs the effects and applies the output gain. Program selection and state restore load through
 * the engine and share currentRow, loadStatus and the failed-restore fields, which saveState reads
 * back.
 */
#include "Qm1Plugin.h"

#include "ParamTable.h"
#include "Qm1Editor.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qm1 {

using namespace ondrel::zdp;

namespace {

// loadState accepts exactly this version, so a change to the blob's layout needs a new number here
// and a decision about blobs that carry the old one.
constexpr uint32_t kBlobVersion = 2;
constexpr float kMaxChorusDepthMs = 6.0f;

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The slash is added before the duplicate test, so "/a/b" and "/a/b/" count as one root. It also
// lets callers join root and relative path directly, and makes the prefix test in loadRestored
// stop at a whole folder name.
void addRoot(std::vector<std::string>& roots, std::string candidate)
{
    if (candidate.empty())
        return;
    if (candidate.back() != '/')
        candidate += '/';
    if (isFolder(candidate) && std::find(roots.begin(), roots.end(), candidate) == roots.end())
        roots.push_back(std::move(candidate));
}

std::string envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// The order of the addRoot calls is the search order: resolveInstrument takes the first root that
// holds a file, so the environment variable overrides the folder beside the binary, which
// overrides the one under HOME. Folders that do not exist at this moment are left out for the life
// of the process.
std::vector<std::string> buildRoots()
{
    std::vector<std::string> roots;
    addRoot(roots, envValue("ONDREL_QM1_CONTENT"));
    Dl_info info{};
    // dladdr on a function of this binary yields the path of the module that contains it, not of
    // the host program. A path that does not start with a slash is skipped, which also guarantees
    // that rfind below finds one: "/x/y/mod" gives "/x/y/QM-1 Content".
    if (::dladdr(reinterpret_cast<void*>(&buildRoots), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/') {
        const std::string file(info.dli_fname);
        addRoot(roots, file.substr(0, file.rfind('/')) + "/QM-1 Content");
    }
    const std::string home = envValue("HOME");
    if (!home.empty())
        addRoot(roots, home + "/Library/Application Support/Ondrel" + "/QM-1 Content");
    return roots;
}

float clamped(float v, float lo, float hi)
{
    return v >= lo ? std::min(v, hi) : lo; // a NaN counts as the lower end
}

// Little-endian byte by byte, so the blob reads the same on any machine and needs no alignment.
uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

ondrel::sfzengine::Voicing voicingOf(const float* values)
{
    return {values[kBark] * 7200.0f, values[kSympathetic] * 100.0f, values[kAmbience] * 100.0f,
            values[kEgDepth] * 4800.0f};
}

} // namespace

void describeQm1(ZdpDescriptor& out)
{
    fillDescriptor(out, "ondrel.qm1", "Clavora", kKindInstrument, 100, kParamCount);
}

const std::vector<std::string>& contentRoots()
{
    static const std::vector<std::string> roots = buildRoots();
    return roots;
}

// pushAllParams must come before syncChain, which copies the targets the former fills. No program
// is loaded here; that waits for prepare.
QM1Plugin::QM1Plugin(IOndrelHost* h) : host(h)
{
    for (int id = 0; id < kParamCount; ++id)
        params[size_t(id)].store(paramTable[id].defaultValue, std::memory_order_relaxed);
    for (auto& w : heldNotes)
        w.store(0);
    pushAllParams();
    syncChain();
}

void QM1Plugin::describe(ZdpDescriptor& out) const
{
    describeQm1(out);
}

bool QM1Plugin::paramInfo(int index, ZdpParamInfo& out) const
{
    return copyParamRow(paramTable, kParamCount, index, out);
}

// On failure after the argument check, out holds an empty string. A path that is too long ends the
// search instead of trying the next root, so a later root never silently stands in for the first
// one that has the file.
bool QM1Plugin::resolveInstrument(const char* relativePath, char* out, int capacity)
{
    if (relativePath == nullptr || *relativePath == '\0' || out == nullptr || capacity <= 0)
        return false;
    out[0] = '\0';
    for (const std::string& root : contentRoots()) {
        const std::string candidate = root + relativePath;
        if (!isRegularFile(candidate.c_str()))
            continue;
        // The size excludes the terminator, hence >=: with a capacity of 1024 the longest path
        // that fits has 1023 characters.
        if (candidate.size() >= size_t(capacity))
            return false;
        std::memcpy(out, candidate.c_str(), candidate.size() + 1);
        return true;
    }
    return false;
}

// Works on a copy of the values and commits it only once the engine has accepted the file, so a
// failed selection leaves the stored parameters, the row and the revision alone.
bool QM1Plugin::selectPreset(int row)
{
    loadStatus.store(kLoaded);
    if (row < 0 || row >= kPresetCount) {
        loadStatus.store(kNoSuchRow);
        return false;
    }
    const PresetRecord& preset = presetBank[row];
    char path[kPathCapacity];
    if (!resolveInstrument(preset.sfzPath, path, kPathCapacity)) {
        loadStatus.store(kNotFound);
        return false;
    }
    // Starts from the defaults, not the current values, so a program sounds the same whatever was
    // playing before. Overrides with an id outside the table are skipped.
    float working[kParamCount];
    for (int id = 0; id < kParamCount; ++id)
        working[id] = paramTable[id].defaultValue;
    for (int k = 0; k < std::min(preset.count, kMaxOverrides); ++k)
        if (preset.ids[k] >= 0 && preset.ids[k] < kParamCount)
            working[preset.ids[k]] = preset.values[k];

    // Voicing and voice count take effect at a load, so they have to be set before loadPreset. The
    // old voicing is kept here, and the old count is still in params, to put both back if the
    // engine refuses the file.
    const ondrel::sfzengine::Voicing kept = engine.voicing();
    engine.setVoicing(voicingOf(working));
    engine.setNumVoices(int(working[kPolyphony] + 0.5f));
    if (!engine.loadPreset(path)) {
        engine.setVoicing(kept);
        engine.setNumVoices(int(param(kPolyphony) + 0.5f));
        loadStatus.store(kNotLoadable);
        refusal = engine.lastLoadError();
        return false;
    }
    for (int id = 0; id < kParamCount; ++id)
        params[size_t(id)].store(working[id], std::memory_order_relaxed);
    pushAllParams();
    // A bend still held is sent again for the new program. It goes through the ring so that the
    // audio thread sends it at the start of a block.
    if (bendSemitones.load(std::memory_order_relaxed) != 0.0f)
        postUiEvent(kUiResendBend, 0, 0.0f);
    currentRow.store(row);
    // Ends any earlier failed restore; otherwise saveState would go on writing that restore's path
    // instead of the program now loaded.
    restoreFailure = kLoaded;
    restorePath.clear();
    revision.fetch_add(1);
    return true;
}

void QM1Plugin::storeParam(uint32_t id, float value)
{
    if (id >= uint32_t(kParamCount))
        return;
    // Limited on store: a far-out value would otherwise reach the gain and
    // integer conversions downstream, and a NaN keeps what was there.
    float v = 0.0f;
    if (!clampToRow(paramTable[id], value, v))
        return;
    params[id].store(v, std::memory_order_relaxed);
    applyParam(id, v);
}

// The engine takes the four voicing values together, so a change to one of them rebuilds the set
// from the stored parameters. storeParam must therefore store the value before it calls
// applyParam.
void QM1Plugin::updateVoicing()
{
    float values[kParamCount];
    for (int id = 0; id < kParamCount; ++id)
        values[id] = param(uint32_t(id));
    engine.setVoicing(voicingOf(values));
}

// Runs on either thread, so chain settings go to the atomics in targets_ and not into fx. The
// ranges are limited again here, which keeps the chain within bounds even for a value that did not
// come through storeParam.
void QM1Plugin::applyParam(uint32_t id, float v)
{
    auto& t = targets_;
    switch (id) {
    case kChorusRate:
        t.chorusRate.store(clamped(v, 0.05f, 8.0f), std::memory_order_relaxed);
        break;
    case kChorusDepth:
        t.chorusDepthMs.store(clamped(v, 0.0f, 1.0f) * kMaxChorusDepthMs, std::memory_order_relaxed);
        break;
    case kChorusMix:
        t.chorusMix.store(clamped(v, 0.0f, 1.0f), std::memory_order_relaxed);
        break;
    case kTremRate:
        t.tremRate.store(clamped(v, 0.1f, 14.0f), std::memory_order_relaxed);
        break;
    case kTremDepth:
        t.tremDepth.store(clamped(v, 0.0f, 1.0f), std::memory_order_relaxed);
        break;
    case kTremMode:
        t.tremMode.store(isOn(v) ? 1 : 0, std::memory_order_relaxed);
        break;
    case kTone:
        t.tone.store(clamped(v, -1.0f, 1.0f), std::memory_order_relaxed);
        break;
    case kDrive:
        t.drive.store(clamped(v, 0.0f, 1.0f), std::memory_order_relaxed);
        break;
    case kDynamics: {
        const float c = clamped(v, 0.0f, 1.0f);
        // Two straight lines that meet at 0.5: the exponent runs from 0.4 at 0 through 1.0 at 0.5
        // to 2.5 at 1. Below 1 soft playing comes out louder, above 1 softer; a change to one line
        // must keep the meeting point or the curve jumps.
        velocityExponent.store(c < 0.5f ? 0.4f + 1.2f * c : 3.0f * c - 0.5f, std::memory_order_relaxed);
        break;
    }
    case kBark:
    case kSympathetic:
    case kAmbience:
    case kEgDepth:
        updateVoicing();
        break;
    case kRelease:
        engine.setMacroParam(72, v);
        break;
    case kRotor: {
        // Rotor speeds are chorus LFO rates; whichever of Rotor and Chorus
        // Rate was set last holds the LFO.
        const int mode = int(clamped(v, 0.0f, 2.0f) + 0.5f);
        t.chorusRate.store(mode == 1 ? 0.8f : (mode == 2 ? 6.5f : 0.05f), std::memory_order_relaxed);
        break;
    }
    case kOutput:
        // Decibels to linear gain: 0 gives exactly 1, which process() uses to skip the multiply,
        // and -20 gives 0.1.
        outputGain.store(float(std::pow(10.0, double(clamped(v, -24.0f, 12.0f)) / 20.0)), std::memory_order_relaxed);
        break;
    case kPolyphony:
        engine.setNumVoices(int(clamped(v, 8.0f, 256.0f) + 0.5f));
        break;
    case kCutoff:
        engine.setMacroParam(74, v);
        break;
    case kAttack:
        engine.setMacroParam(73, v);
        break;
    case kResonance:
        engine.setMacroParam(71, v);
        break;
    case kEgAttack:
        engine.setMacroParam(103, v);
        break;
    case kEgDecay:
        engine.setMacroParam(104, v);
        break;
    case kEgSustain:
        // The controller runs opposite to the parameter: a sustain of 1 sends 0 and a sustain of 0
        // sends 1. kSustain below does the same.
        engine.setMacroParam(105, 1.0f - v);
        break;
    case kEgRelease:
        engine.setMacroParam(106, v);
        break;
    case kDecay:
        engine.setMacroParam(75, v);
        break;
    case kSustain:
        engine.setMacroParam(102, 1.0f - v);
        break;
    case kTime:
        t.delayMs.store(clamped(v, 1.0f, 1999.0f), std::memory_order_relaxed);
        break;
    case kFeedback:
        t.feedback.store(clamped(v, 0.0f, 1.0f), std::memory_order_relaxed);
        break;
    case kDelayMix:
        t.delayMix.store(clamped(v, 0.0f, 1.0f), std::memory_order_relaxed);
        break;
    case kPingPong:
        t.pingPong.store(isOn(v), std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

// Goes in rising id order. Chorus Rate and Rotor write the same target, so after a full push the
// one with the higher id holds it.
void QM1Plugin::pushAllParams()
{
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        applyParam(id, param(id));
}

// Copies the targets into the chain. Once playing, this belongs to the audio thread, at the start
// of a block; the constructor and prepare call it to set up the chain before that.
void QM1Plugin::syncChain()
{
    const auto& t = targets_;
    constexpr auto r = std::memory_order_relaxed;
    const float chorusRate = t.chorusRate.load(r);
    if (chorusRate != fx.chorus.lfoRate)
        fx.chorus.setRate(chorusRate);
    // Milliseconds to samples at the chain's own rate: 6 ms at 48000 Hz is 288 samples. The result
    // depends on fx.chorus.rate, so fx.prepare has to run first when the rate changes.
    fx.chorus.depth.target = float(double(t.chorusDepthMs.load(r)) * 0.001 * fx.chorus.rate);
    fx.chorus.mix.target = t.chorusMix.load(r);
    const float tremRate = t.tremRate.load(r);
    if (tremRate != fx.tremolo.lfoRate)
        fx.tremolo.setRate(tremRate);
    fx.tremolo.depth.target = t.tremDepth.load(r);
    fx.tremolo.mode = t.tremMode.load(r);
    fx.tone.tone.target = t.tone.load(r);
    fx.tone.drive.target = t.drive.load(r);
    const float ms = t.delayMs.load(r);
    // Until the delay is primed the time is set again even when unchanged, because before the
    // first block setTimeMs makes the current time jump to its value instead of gliding there.
    if (ms != fx.delay.timeMs || !fx.delay.primed)
        fx.delay.setTimeMs(ms);
    fx.delay.setFeedback(t.feedback.load(r));
    fx.delay.mix.target = t.delayMix.load(r);
    fx.delay.pingPong = t.pingPong.load(r);
}

// Producer side of the ring; a second thread calling it would break the single-producer rule. The
// slot is filled before the release store to uiWrite, so the reader never sees an index whose
// event is not yet written.
bool QM1Plugin::postUiEvent(UiEventType type, int note, float velocity)
{
    const uint32_t w = uiWrite.load(std::memory_order_relaxed);
    // The counters run freely and wrap at 2^32; the unsigned difference stays right across the
    // wrap, and 64 divides 2^32, so the slot order does too. With write at 70 and read at 6 the
    // difference is 64 and the event is dropped.
    if (w - uiRead.load(std::memory_order_acquire) > kRingSize - 1)
        return false;
    UiEvent& e = uiEvents[w % kRingSize];
    e.type = type;
    e.note = static_cast<uint8_t>(std::clamp(note, 0, 255));
    e.velocity = clamped(velocity, 0.0f, 1.0f);
    uiWrite.store(w + 1, std::memory_order_release);
    return true;
}

// Consumer side, called from process(). The write index is read once, so events posted meanwhile
// wait for the next block, and uiRead moves only after the loop, so no slot is overwritten while
// it is being read.
void QM1Plugin::drainUiEvents()
{
    const uint32_t end = uiWrite.load(std::memory_order_acquire);
    for (uint32_t c = uiRead.load(std::memory_order_acquire); c != end; ++c) {
        const UiEvent& e = uiEvents[c % kRingSize];
        switch (e.type) {
        case kUiNoteOn:
            startNote(e.note, e.velocity, 0);
            break;
        case kUiNoteOff:
            stopNote(e.note, 0);
            break;
        case kUiResendBend: {
            // The bend is read now, not when the event was posted, so the engine gets the latest
            // value; if it has returned to zero by now, nothing is sent.
            const float bend = bendSemitones.load(std::memory_order_relaxed);
            if (bend != 0.0f)
                sendBend(bend, 0);
            break;
        }
        default:
            break;
        }
    }
    uiRead.store(end, std::memory_order_release);
}

// The engine and the chain must know the rate before the parameters are pushed and the chain is
// synced, because syncChain converts the chorus depth with it. A rate that heldRate does not turn
// into a positive number falls back to 48 kHz.
void QM1Plugin::prepare(double sampleRate, int maxBlock)
{
    const double held = heldRate(sampleRate);
    const double rate = held > 0.0 ? held : kDefaultRate;
    guard_.prepare(maxBlock);
    engine.prepare(rate, maxBlock);
    engine.setNumVoices(int(param(kPolyphony) + 0.5f));
    fx.prepare(rate, maxBlock);
    pushAllParams();
    syncChain();
    // A restored state, or an instrument already playing, keeps its values.
    char loaded[kPathCapacity];
    // The starting program loads only when no row is chosen, no state was restored and the engine
    // has nothing loaded, so a repeated prepare does not replace what is playing.
    if (currentRow.load() < 0 && !restored_.load() && engine.currentPreset(loaded, kPathCapacity) == 0)
        selectPreset(0);
    prepared_.store(true);
}

void QM1Plugin::reset()
{
    engine.reset();
    fx.reset();
}

// Events are drained before the engine renders, so a note from the editor sounds at the start of
// this block. The chain is synced once per block, so a parameter change arriving during the block
// waits for the next one.
void QM1Plugin::process(const float* const* in, float* const* out, int frames)
{
    if (!BlockGuard::hasWork(out, frames))
        return;
    if (host != nullptr) {
        ZdpTransport t{};
        host->transport(t);
        engine.observeHostSampleRate(heldRate(t.sampleRate));
    }
    drainUiEvents();
    syncChain();
    // The guard renders a channel the host left out into scratch; the input
    // is never read.
    const bool poisoned =
        guard_.run(in, out, nullptr, frames, [this](const float* const*, float* const* o, const float* const*, int n) {
            engine.processAudio(o, 2, n);
            fx.process(o[0], o[1], n);
            // The gain comes after the chain, so the output level does not change how hard the
            // drive stage is hit. It is read once per call of this function and is not smoothed.
            const float gain = outputGain.load(std::memory_order_relaxed);
            if (gain != 1.0f)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        o[c][i] *= gain;
        });
    // The delay loop and the filters carry samples into later blocks, so the chain is reset after
    // a block the guard reports.
    if (poisoned)
        fx.reset();
}

void QM1Plugin::setParameter(uint32_t id, float value)
{
    storeParam(id, value);
}

float QM1Plugin::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? param(id) : 0.0f;
}

// Returns the size needed and writes nothing when out is null or too small, so a host can ask
// first and call again. With a path of 40 characters the size is 180 bytes.
int QM1Plugin::saveState(void* out, int capacity) const
{
    char loaded[kPathCapacity];
    const char* path = loaded;
    int length = 0;
    if (restoreFailure != kLoaded) {
        // Not what the engine still plays: the restored program stays the
        // project's until another one loads.
        path = restorePath.data();
        length = int(restorePath.size());
    } else {
        try {
            length = engine.currentPreset(loaded, kPathCapacity);
        } catch (...) {
            return 0;
        }
    }
    const int size = kStateHeader + length;
    if (out == nullptr || capacity < size)
        return size;
    auto* b = static_cast<unsigned char*>(out);
    std::memcpy(b, "ZDM1", 4);
    writeU32(b + 4, kBlobVersion);
    // The 30 values take 120 bytes after the 12-byte head, so the row sits at 132, the path length
    // at 136 and the path at 140, which is kStateHeader. Adding a parameter moves all three, while
    // loadState works out its offsets from the stored count.
    writeU32(b + 8, uint32_t(kParamCount));
    for (int id = 0; id < kParamCount; ++id) {
        const float v = param(uint32_t(id));
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        writeU32(b + 12 + 4 * id, bits);
    }
    // A row of -1, for no program, is written as 0xFFFFFFFF and comes back as -1 in loadState.
    writeU32(b + 132, uint32_t(currentRow.load()));
    writeU32(b + 136, uint32_t(length));
    std::memcpy(b + kStateHeader, path, size_t(length));
    return size;
}

// Sets loadStatus when the row is unknown or its file is missing, but leaves it alone when the
// engine refuses a file; loadState tells the cases apart by that. A stored path that lies under a
// root and is refused fails at once, without trying the row's file.
bool QM1Plugin::loadRestored(const std::string& path, int32_t row)
{
    // The stored file plays only while it lies under a content root; a blob
    // from another machine, or one naming any other file, plays its row's
    // file as this machine finds it.
    if (!path.empty() && isRegularFile(path.c_str())) {
        for (const std::string& root : contentRoots())
            if (path.compare(0, root.size(), root) == 0)
                return engine.loadPreset(path.c_str());
    }
    if (row < 0 || row >= kPresetCount) {
        loadStatus.store(kNoSuchRow);
        return false;
    }
    char resolved[kPathCapacity];
    if (!resolveInstrument(presetBank[row].sfzPath, resolved, kPathCapacity)) {
        loadStatus.store(kNotFound);
        return false;
    }
    return engine.loadPreset(resolved);
}

// False means the blob was rejected before anything changed. Once the header and value sizes check
// out the result is true, even if the program then fails to load; that failure is kept in
// loadStatus and restoreFailure.
bool QM1Plugin::loadState(const void* data, int size)
{
    if (data == nullptr || size < 12)
        return false;
    const auto* b = static_cast<const unsigned char*>(data);
    if (std::memcmp(b, "ZDM1", 4) != 0 || readU32(b + 4) != kBlobVersion)
        return false;
    const uint64_t count = readU32(b + 8);
    // The sizes are 64 bits wide so that 4 * count cannot overflow: a stored count of 0xFFFFFFFF
    // gives about 17 billion bytes and is rejected here instead of wrapping to a small number.
    const uint64_t total = uint64_t(size);
    if (total < 12 + 4 * count)
        return false;
    // A blob with fewer values leaves the remaining parameters as they are. One with more has the
    // extra values skipped, and the trailer is still found because its offset uses the stored
    // count.
    for (uint64_t i = 0; i < std::min<uint64_t>(count, kParamCount); ++i) {
        const uint32_t bits = readU32(b + 12 + 4 * i);
        float v = 0.0f;
        std::memcpy(&v, &bits, 4);
        float limited = 0.0f;
        if (clampToRow(paramTable[i], v, limited))
            params[i].store(limited, std::memory_order_relaxed);
    }
    // A fresh instance's own state (every value at its default, no program):
    // restored, the instrument starts as a fresh one does, on its starting
    // program with that program's values. Only the starting program sets the
    // level its content needs; kept playing on the defaults it would peak
    // near +9 dBFS.
    bool startingValues = count == uint64_t(kParamCount);
    // Compares the values as stored in the blob, before limiting, so an out-of-range value or a
    // NaN does not pass for a default.
    for (uint64_t i = 0; startingValues && i < count; ++i) {
        const uint32_t bits = readU32(b + 12 + 4 * i);
        float v = 0.0f;
        std::memcpy(&v, &bits, 4);
        startingValues = v == paramTable[i].defaultValue;
    }
    uint64_t at = 12 + 4 * count;
    bool hasTrailer = false;
    int32_t row = currentRow.load();
    std::string path;
    // The trailer is optional: a blob may end after the values, after the row or after the length.
    // Without a row the current one stays.
    if (at + 4 <= total) {
        row = int32_t(readU32(b + at));
        currentRow.store(row);
        restoreFailure = kLoaded;
        restorePath.clear();
        at += 4;
        if (at + 4 <= total) {
            hasTrailer = true;
            const uint32_t length = readU32(b + at);
            at += 4;
            // The order of the tests matters: b[at] is read only once a nonzero length is known to
            // fit in the blob. A length that fails any of them leaves the path empty, and the row
            // alone then names the program.
            if (length != 0 && length < uint32_t(kPathCapacity) && at + length <= total && b[at] != 0)
                path.assign(reinterpret_cast<const char*>(b + at), length);
        }
    }
    const bool namesProgram = hasTrailer && (!path.empty() || (row >= 0 && row < kPresetCount));
    if (hasTrailer && !namesProgram && startingValues) {
        restoreFailure = kLoaded;
        restorePath.clear();
        pushAllParams();
        // Not yet prepared: the first prepare starts it. Already playing: it
        // starts now; when that program's content is missing the values stay
        // the defaults, as on a fresh instance, and nothing new loads.
        restored_.store(false);
        if (prepared_.load())
            selectPreset(0);
        revision.fetch_add(1);
        return true;
    }
    // The voice count and voicing from the restored values apply to the load below.
    pushAllParams();
    // Set before the load and kept even if it fails, so a later prepare does not replace the
    // restored values with the starting program.
    restored_.store(true);
    if (namesProgram) {
        // The status of an earlier selection must not word this one's failure.
        loadStatus.store(kLoaded);
        if (loadRestored(path, row)) {
            loadStatus.store(kLoaded);
            // The loaded program gets the held bend again, through the ring as in selectPreset.
            if (bendSemitones.load(std::memory_order_relaxed) != 0.0f)
                postUiEvent(kUiResendBend, 0, 0.0f);
        } else {
            // Still kLoaded here means the engine itself refused the file, because loadRestored
            // names every other cause. Only then does the engine have a sentence worth keeping in
            // refusal.
            if (loadStatus.load() == kLoaded) {
                loadStatus.store(kNotLoadable);
                refusal = engine.lastLoadError();
            }
            restoreFailure = loadStatus.load();
            // The path may be empty when the blob gave only a row. It is kept so that saving the
            // project again writes the same program back.
            restorePath = std::move(path);
        }
    }
    revision.fetch_add(1);
    return true;
}

// Each call adds a further editor and makes it the newest. Links whose widget is gone are dropped
// first, which keeps the list from growing with each reopening.
QWidget* QM1Plugin::createEditor(QWidget* parent)
{
    try {
        auto* built = new QM1Editor(this, parent);
        editor = built;
        std::erase_if(editors_, [](const EditorLink& e) { return e.editor.isNull(); });
        editors_.push_back({built, {}});
        // An older editor closing must not forget the newest one.
        editors_.back().onDestroyed = QObject::connect(built, &QObject::destroyed, [this, built] {
            if (editor == built)
                editor = nullptr;
        });
        return built;
    } catch (...) {
        editor = nullptr;
        return nullptr;
    }
}

void QM1Plugin::editorClosed()
{
    editor = nullptr;
}

// Copies the registered editor before clearing the member, so the pointer survives for the delete
// below. The slots that capture this are disconnected before the plug-in goes, since an editor
// left with the host may be destroyed later. delete this requires an instance made with new, and
// nothing may touch a member after it.
void QM1Plugin::destroy()
{
    // Editors a host still holds outlive the plug-in: each stops its timers
    // and forgets it; the registered one goes with it.
    QM1Editor* registered = editor;
    editor = nullptr;
    for (const EditorLink& e : editors_)
        if (!e.editor.isNull()) {
            e.editor->detach();
            QObject::disconnect(e.onDestroyed);
        }
    delete registered;
    delete this;
}

void QM1Plugin::startNote(int note, float velocity, int offset)
{
    // Notes the wrapper would fold into range by its 7-bit mask are not notes.
    if (note < 0 || note > 127)
        return;
    const float v = std::isfinite(velocity) ? clamped(velocity, 0.0f, 1.0f) : 0.0f;
    const double curved = std::pow(double(v), double(velocityExponent.load(std::memory_order_relaxed)));
    // At least 1, because a MIDI note-on with velocity 0 means note-off. A velocity of 0.5 gives
    // 64 with exponent 1, 96 with 0.4 and 22 with 2.5.
    const int v7 = std::clamp(int(curved * 127.0 + 0.5), 1, 127);
    engine.handleMidiEvent(0x90, note, v7, offset);
    // One bit per key in two 64-bit words: note 70 is bit 6 of word 1. The atomic or keeps the
    // other bits intact if another thread reads or changes the word.
    heldNotes[size_t(note / 64)].fetch_or(uint64_t(1) << (note % 64));
}

void QM1Plugin::stopNote(int note, int offset)
{
    if (note < 0 || note > 127)
        return;
    engine.handleMidiEvent(0x80, note, 0, offset);
    heldNotes[size_t(note / 64)].fetch_and(~(uint64_t(1) << (note % 64)));
}

void QM1Plugin::noteOn(int note, float velocity, int offset)
{
    startNote(note, velocity, offset);
}

void QM1Plugin::noteOff(int note, int offset)
{
    stopNote(note, offset);
}

void QM1Plugin::allNotesOff()
{
    engine.allNotesOff(0);
    for (auto& w : heldNotes)
        w.store(0);
}

// Converts to the 14-bit MIDI wheel, centred at 8192, with two semitones as full travel. One
// semitone gives 12288, sent as low byte 0 and high byte 96; +2 stops at 16383, and larger bends
// stay at the end.
void QM1Plugin::sendBend(float semitones, int offset)
{
    const auto b = int32_t(std::clamp(double(semitones) * 4096.0, -8192.0, 8191.0));
    const int wheel = b + 8192;
    engine.handleMidiEvent(0xE0, wheel & 127, (wheel >> 7) & 127, offset);
}

void QM1Plugin::pitchBend(float semitones, int offset)
{
    // A NaN would pass through the clamp in sendBend and have no valid integer value, so it is
    // dropped here, before it is stored for later resends.
    if (!std::isfinite(semitones))
        return;
    bendSemitones.store(semitones, std::memory_order_relaxed);
    sendBend(semitones, offset);
}

void QM1Plugin::controlChange(int controller, int value, int offset)
{
    // Every controller passes on: the wrapper keeps a macro's controller for
    // its parameter unless the loaded text binds it. A number outside 0..127
    // is none, rather than one the wrapper's 7-bit mask would fold into range.
    if (controller < 0 || controller > 127)
        return;
    // Unlike the controller number, an out-of-range value is limited, not dropped: 200 is sent as
    // 127.
    engine.handleMidiEvent(0xB0, controller, std::clamp(value, 0, 127), offset);
}

} // namespace qm1
