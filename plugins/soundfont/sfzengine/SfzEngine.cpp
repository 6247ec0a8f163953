#include "SfzEngine.h"

#include "FileBytes.h"
#include "SfzComments.h"
#include "SfzParser.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace ondrel::sfzengine {

const std::array<MacroOpcodeGroup, kMacroCount> kMacroOpcodeGroups{{
    {7, " amplitude_oncc7=100"},
    {74, " cutoff=1000 cutoff_oncc74=9600 fil_type=lpf_2p"},
    {71, " resonance_oncc71=24"},
    {73, " ampeg_attack_oncc73=2"},
    {75, " ampeg_decay_oncc75=4"},
    {102, " ampeg_sustain_oncc102=-100"},
    {72, " ampeg_release_oncc72=4"},
    {103, " fileg_attack_oncc103=2"},
    {104, " fileg_decay_oncc104=4"},
    {105, " fileg_sustain_oncc105=-100"},
    {106, " fileg_release_oncc106=4"},
}};

namespace {

// One per bundle: loads of every wrapper instance in the process queue on
// nothing, a second one fails at once.
std::mutex g_loadMutex;

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

// `value` with `decimals` places, independent of the C locale.
std::string fixed(float value, int decimals)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

const char* groupText(int cc)
{
    for (const MacroOpcodeGroup& g : kMacroOpcodeGroups)
        if (g.cc == cc)
            return g.text;
    return "";
}

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

int macroIndexFor(int cc)
{
    for (int i = 0; i < kMacroCount; ++i)
        if (kMacroOrder[size_t(i)] == cc)
            return i;
    return -1;
}

uint32_t nativeCcMask(std::string_view text)
{
    const std::string lower = lowerCopy(text);
    uint32_t mask = 0;
    for (int i = 0; i < kMacroCount; ++i) {
        const std::string needle = "cc" + std::to_string(kMacroOrder[size_t(i)]);
        for (size_t p = lower.find(needle); p != std::string::npos; p = lower.find(needle, p + 1)) {
            if (p == 0)
                continue;
            const char before = lower[p - 1];
            const size_t after = p + needle.size();
            const bool suffixOfName = (before >= 'a' && before <= 'z') || before == '_';
            if (suffixOfName && (after >= lower.size() || lower[after] < '0' || lower[after] > '9')) {
                mask |= 1u << i;
                break;
            }
        }
    }
    return mask;
}

namespace {

std::string macroLines(uint32_t nativeMask, const Voicing& voicing)
{
    std::string lines;
    for (int i = 0; i < kMacroCount; ++i)
        if ((nativeMask & (1u << i)) == 0)
            lines += groupText(kMacroOrder[size_t(i)]);
    if (voicing.filVeltrack > 0.0f)
        lines += " fil_veltrack=" + fixed(voicing.filVeltrack, 0);
    if (voicing.filegDepth != 0.0f)
        lines += " fileg_depth=" + fixed(voicing.filegDepth, 0);
    return lines;
}

// `text` in lower case with its comments blanked: its tokens at their own
// offsets, as the parser reads them.
std::string codeOf(std::string_view text)
{
    std::string code = lowerCopy(text);
    CommentBlanker().blank(code);
    return code;
}

// Appends `text` to `out` with `lines` after every <global> header of its
// `code` (outside a comment): each such header starts the global level again,
// so each needs them. On the header's own line, so that every line of the
// text keeps its number in what the parser reports. False when there is no
// such header.
bool spliceAfterGlobals(std::string_view text, const std::string& code, const std::string& lines, std::string& out)
{
    size_t copied = 0;
    for (size_t p = code.find("<global>"); p != std::string::npos; p = code.find("<global>", p + 1)) {
        out.append(text.substr(copied, p + 8 - copied));
        out += lines;
        out += ' ';
        copied = p + 8;
    }
    out.append(text.substr(copied));
    return copied > 0;
}

// Some editors begin UTF-8 text with a byte order mark: it is no part of the
// first token.
void dropByteOrderMark(std::string& text)
{
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
}

// A #define or #include on the first line (after a comment too) is read only
// where a token starts.
bool startsWithDirective(std::string_view code)
{
    const size_t first = code.find_first_not_of(" \t\r\f\v");
    return first != std::string_view::npos && code[first] == '#';
}

// The macro controllers `text` binds itself, in its included files too: a
// text that includes any is read once without its samples, so that the
// includes are found as the load finds them.
uint32_t boundControllers(const std::string& text, const char* path, const IncludeReader& files)
{
    uint32_t mask = nativeCcMask(text);
    if (lowerCopy(text).find("#include") == std::string::npos)
        return mask;
    const IncludeReader scan = [&](const std::string& file, size_t limit, std::string& included, std::string& error) {
        if (!files(file, limit, included, error))
            return false;
        mask |= nativeCcMask(included);
        return true;
    };
    parseSfz(text, folderOf(path), scan);
    return mask;
}

} // namespace

std::string injectMacrosAfterGlobals(std::string_view text, uint32_t nativeMask, const Voicing& voicing)
{
    std::string out;
    spliceAfterGlobals(text, codeOf(text), macroLines(nativeMask, voicing), out);
    return out;
}

std::string injectMacros(std::string_view text, uint32_t nativeMask, const Voicing& voicing)
{
    const std::string lines = macroLines(nativeMask, voicing);
    std::string out;
    out.reserve(text.size() + lines.size() + 512);
    // Without a <global>, a header of no consequence ends the last injected
    // value, which would otherwise run on over a directive on the first line.
    const std::string code = codeOf(text);
    if (!spliceAfterGlobals(text, code, lines, out))
        out.insert(0, "<global>" + lines + (startsWithDirective(code) ? " <control> " : " "));
    if (voicing.stringsWet > 0.0f)
        out += "\n\n<effect>\nbus=main\ntype=strings\nstrings_number=88\nstrings_wet=" + fixed(voicing.stringsWet, 1) +
               "\n";
    if (voicing.reverbWet > 0.0f)
        out += "\n\n<effect>\nbus=main\ndirecttomain=100\ntype=fverb\nreverb_type=chamber\nreverb_input=100\n"
               "reverb_dry=100\nreverb_wet=" +
               fixed(voicing.reverbWet, 1) +
               "\nreverb_size=32\nreverb_tone=72\nreverb_damp=38\nreverb_predelay=0.012\n";
    return out;
}

SfzEngine::SfzEngine() : slotA_(std::make_unique<Slot>()), slotB_(std::make_unique<Slot>())
{
    for (int i = 0; i < kMacroCount; ++i)
        macroValues_[size_t(i)].store(i < 2 ? 1.0f : 0.0f);
    for (auto& r : busReturns_)
        r.store(-1.0f);
    for (auto& v : voicing_)
        v.store(0.0f);
}

SfzEngine::~SfzEngine()
{
    currentPath_.clear();
    slotB_.reset();
    slotA_.reset();
}

void SfzEngine::prepare(double sampleRate, int maxBlock)
{
    sampleRate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    blockSize_ = maxBlock > 0 ? maxBlock : 1024;
    for (Slot* s : {slotA_.get(), slotB_.get()}) {
        s->engine.prepare(double(float(sampleRate_)), blockSize_);
        s->engine.setNumVoices(numVoices());
    }
    dirtyMacros_.store(kAllMacros);
}

void SfzEngine::reset()
{
    if (Slot* s = enter())
        s->engine.allSoundOff();
    leave();
}

void SfzEngine::observeHostSampleRate(double rate)
{
    if (rate > 0.0 && std::isfinite(rate))
        hostRate_.store(rate, std::memory_order_relaxed);
}

void SfzEngine::setNumVoices(int n)
{
    numVoices_.store(std::clamp(n, 1, kMaxVoices), std::memory_order_relaxed);
}

void SfzEngine::setVoicing(const Voicing& v)
{
    const float values[4] = {v.filVeltrack, v.stringsWet, v.reverbWet, v.filegDepth};
    for (size_t i = 0; i < 4; ++i)
        voicing_[i].store(finiteOr(values[i], voicing_[i].load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

Voicing SfzEngine::voicing() const
{
    return {voicing_[0].load(std::memory_order_relaxed), voicing_[1].load(std::memory_order_relaxed),
            voicing_[2].load(std::memory_order_relaxed), voicing_[3].load(std::memory_order_relaxed)};
}

bool SfzEngine::loadPreset(const char* path)
{
    return loadInternal(path, nullptr, {});
}

bool SfzEngine::loadPresetTextWithSamples(const char* path, const char* text, MemorySamples samples)
{
    if (text == nullptr || *text == '\0')
        return false;
    return loadInternal(path, text, samples, Laws::Bank);
}

void SfzEngine::waitForHandOver(const Slot& target) const
{
    const uint64_t t0 = blocksStarted_.load();
    const auto deadline = clock_() + std::chrono::milliseconds(kHandOverMs);
    while (blocksStarted_.load() - t0 < 2 && clock_() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A block slower than the wait may still be inside the target. It ends,
    // so the load waits for it rather than giving up: whether a load lands
    // must not depend on how long the host's blocks take.
    while (inUse_.load() == &target)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool SfzEngine::loadInternal(const char* path, const char* text, const MemorySamples& samples, Laws laws)
{
    if (path == nullptr || *path == '\0')
        return false;
    std::unique_lock<std::mutex> lock(g_loadMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        lastError_ = "another load is still running";
        return false;
    }
    try {
        Slot& target = active_.load() == slotA_.get() ? *slotB_ : *slotA_;
        waitForHandOver(target);
        lastError_ = "the file is empty";

        std::string source;
        if (text != nullptr) {
            source = text;
        } else {
            std::vector<unsigned char> bytes;
            switch (ysampler::readFileBytes(path, int64_t(kMaxSfzBytes), bytes)) {
            case ysampler::FileRead::Read:
                source.assign(bytes.begin(), bytes.end());
                break;
            case ysampler::FileRead::Missing:
                lastError_ = "the file is missing";
                break;
            case ysampler::FileRead::TooLarge:
                lastError_ = "the file is larger than 64 MiB";
                break;
            case ysampler::FileRead::NotOpened:
                lastError_ = "the file could not be opened";
                break;
            }
        }
        dropByteOrderMark(source);
        if (source.empty())
            return false;

        const double host = hostRate_.load(std::memory_order_relaxed);
        if (host > 0.0)
            sampleRate_ = host;
        target.engine.prepare(double(float(sampleRate_)), blockSize_);
        target.engine.setNumVoices(numVoices());

        const IncludeReader files = fileIncludeReader();
        const uint32_t mask = boundControllers(source, path, files);
        const Voicing injected = voicing();
        const std::string full = injectMacros(source, mask, injected);
        // An included file's <global> headers start the global level again:
        // they get the same lines.
        const IncludeReader reader = [&](const std::string& file, size_t limit, std::string& text, std::string& error) {
            if (!files(file, limit, text, error))
                return false;
            dropByteOrderMark(text);
            text = injectMacrosAfterGlobals(text, mask, injected);
            return true;
        };
        const SfzSynth::LoadResult result = target.engine.loadText(path, full, samples, reader, laws);
        const int regions = target.engine.numRegions();
        if (!result.parsed || regions <= 0) {
            lastError_ = result.error.empty() ? std::string("it defines no regions") : result.error;
            return false;
        }

        target.path = path;
        target.regionCount = regions;
        target.ignoredOpcodes = result.ignoredOpcodes;
        target.notes = result.diagnostics;
        lastError_.clear();
        target.nativeCcMask = mask;
        target.appliedGeneration = 0;
        target.generation.fetch_add(1);
        dirtyMacros_.store(kAllMacros);
        active_.store(&target);
        currentPath_ = path;
        return true;
    } catch (...) {
        lastError_ = "loading ran out of memory";
        return false;
    }
}

void SfzEngine::unload()
{
    loadInternal(kPlaceholderPathA, kPlaceholderText, {});
    loadInternal(kPlaceholderPathB, kPlaceholderText, {});
    // The slot may be the one a block renders right now: the audio thread
    // silences it itself.
    silenceRequested_.store(true);
}

bool SfzEngine::reloadCurrent()
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_loadMutex);
        path = currentPath_;
    }
    return !path.empty() && loadInternal(path.c_str(), nullptr, {});
}

int SfzEngine::currentPreset(char* out, int capacity) const
{
    if (out == nullptr || capacity <= 0)
        return 0;
    out[0] = '\0';
    std::lock_guard<std::mutex> lock(g_loadMutex);
    const size_t n = currentPath_.size();
    if (n == 0 || n >= size_t(capacity))
        return 0;
    std::copy(currentPath_.begin(), currentPath_.end(), out);
    out[n] = '\0';
    return int(n);
}

int SfzEngine::numRegions() const
{
    const Slot* s = active_.load();
    return s ? s->regionCount : 0;
}

void SfzEngine::setEffectReturn(int bus, float gain)
{
    if (bus < 1 || bus > 4)
        return;
    busReturns_[size_t(bus)].store(gain >= 0.0f ? gain : -1.0f, std::memory_order_relaxed);
}

void SfzEngine::setMacroParam(int cc, float value)
{
    const int i = macroIndexFor(cc);
    if (i < 0)
        return;
    // A NaN would fail both comparisons of a clamp: it counts as 0.
    const float v = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
    macroValues_[size_t(i)].store(v, std::memory_order_relaxed);
    dirtyMacros_.fetch_or(1u << i);
}

SfzEngine::Slot* SfzEngine::enter()
{
    Slot* s = active_.load();
    for (;;) {
        inUse_.store(s);
        Slot* again = active_.load();
        if (again == s)
            return s;
        s = again;
    }
}

void SfzEngine::sendMacros(Slot& slot, uint32_t mask, int delay)
{
    for (int i = 0; i < kMacroCount; ++i)
        if ((mask & (1u << i)) != 0 && (slot.nativeCcMask & (1u << i)) == 0)
            slot.engine.hdcc(delay, kMacroOrder[size_t(i)], macroValues_[size_t(i)].load(std::memory_order_relaxed));
}

void SfzEngine::applyStagedMacros(Slot& slot)
{
    const int32_t generation = slot.generation.load();
    uint32_t mask = dirtyMacros_.exchange(0);
    if (generation != slot.appliedGeneration) {
        slot.appliedGeneration = generation;
        mask = kAllMacros;
    } else if (mask == 0) {
        return;
    }
    sendMacros(slot, mask, 0);
}

void SfzEngine::processAudio(float* const* out, int numChannels, int frames)
{
    blocksStarted_.fetch_add(1);
    if (numChannels < 2 || out == nullptr || frames <= 0)
        return;
    Slot* s = enter();
    if (s == nullptr || out[0] == nullptr || out[1] == nullptr) {
        leave();
        for (int c = 0; c < numChannels; ++c)
            if (out[c] != nullptr)
                std::fill_n(out[c], frames, 0.0f);
        return;
    }
    if (silenceRequested_.exchange(false))
        s->engine.allSoundOff();
    applyStagedMacros(*s);
    for (int bus = 1; bus <= 4; ++bus) {
        const float gain = busReturns_[size_t(bus)].load(std::memory_order_relaxed);
        if (gain >= 0.0f)
            s->engine.setEffectBusGainToMain(bus, gain, 0);
    }
    s->engine.renderBlock(out[0], out[1], frames);
    leave();
    for (int c = 2; c < numChannels; ++c)
        if (out[c] != nullptr)
            std::fill_n(out[c], frames, 0.0f);

    uint32_t w = scopeWrite_.load(std::memory_order_relaxed);
    for (int k = 0; k < frames; ++k)
        scopeRing_[w++ % kScopeSize] = (out[0][k] + out[1][k]) * 0.5f;
    scopeWrite_.store(w, std::memory_order_release);
}

int SfzEngine::readScope(float* out, int count) const
{
    if (out == nullptr || count < 1)
        return 0;
    const int n = std::min(count, kScopeSize);
    const uint32_t start = scopeWrite_.load(std::memory_order_acquire) - uint32_t(n);
    for (int j = 0; j < n; ++j)
        out[j] = scopeRing_[(start + uint32_t(j)) % kScopeSize];
    return n;
}

void SfzEngine::handleMidiEvent(int status, int data1, int data2, int sampleOffset)
{
    Slot* s = enter();
    if (s == nullptr) {
        leave();
        return;
    }
    // Macro values staged since the last block (all of them for a slot just
    // loaded) go ahead of the event: a note that starts in the block a program
    // arrives or a macro moves plays with the new values, not the old ones.
    applyStagedMacros(*s);
    const int delay = std::clamp(sampleOffset, 0, std::max(blockSize_ - 1, 0));
    data1 &= 127;
    data2 &= 127;
    const int channel = (status & 0x0F) + 1;
    switch (status & 0xF0) {
    case 0x80:
        s->engine.noteOff(delay, data1, data2, channel);
        break;
    case 0x90:
        if (data2 == 0)
            s->engine.noteOff(delay, data1, 0, channel);
        else
            s->engine.noteOn(delay, data1, data2, channel);
        break;
    case 0xB0:
        // A macro's controller is the wrapper's (its parameter moves it)
        // unless the text binds that controller itself: then the host's
        // moves are what the text was written to hear.
        if (const int macro = macroIndexFor(data1); macro >= 0 && (s->nativeCcMask & (1u << macro)) == 0)
            break;
        s->engine.cc(delay, data1, data2);
        // Resetting every controller also resets the macros' controllers:
        // they follow at the same frame.
        if (data1 == 121)
            sendMacros(*s, kAllMacros, delay);
        break;
    case 0xE0:
        s->engine.pitchWheel(delay, data1 + 128 * data2 - 8192);
        break;
    default:
        break;
    }
    leave();
}

void SfzEngine::allNotesOff(int sampleOffset)
{
    handleMidiEvent(0xB0, 123, 0, sampleOffset);
    // The pedal goes up too (after the notes, so no release sample starts): a
    // pedal left down, as when a transport stops with it held, would hold
    // every note played afterwards.
    handleMidiEvent(0xB0, 64, 0, sampleOffset);
}

} // namespace ondrel::sfzengine
