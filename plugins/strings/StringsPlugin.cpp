/*
 * Gives a host a string instrument's parameters, saved state and note events, and loads its
 * samples on a background thread. Parameter changes and restored state turn an articulation and a
 * section mode into bits in requestMask. The loader takes those bits, fetches samples through a
 * cache and hands a new program to each matching engine. Loading starts with setContentDirectory,
 * which joins an earlier loader, starts a new one and blocks until the manifest has been read or
 * refused. wakeMutex guards the wake, stop and described flags, while contentMutex guards the
 * directory and the error text.
 */
#include "StringsPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

namespace ystrings {

namespace zdp = ondrel::zdp;

namespace {

constexpr uint32_t kStateVersion = 1;

zdp::ZdpParamInfo row(uint32_t id, const char* name, const char* unit, float lo, float hi, float def, uint32_t flags)
{
    zdp::ZdpParamInfo r{};
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.unit, sizeof r.unit, "%s", unit);
    r.minValue = lo;
    r.maxValue = hi;
    r.defaultValue = def;
    r.flags = flags;
    return r;
}

// clamp(int(value + 0.5), 0, 3), clamped before the conversion so that a
// huge value from the host cannot overflow it. Callers pass finite values.
int roundedArticulation(float value)
{
    return int(std::clamp(value + 0.5f, 0.0f, float(kArticulations - 1)));
}

// Shifting writes the low byte first whatever the machine's byte order, so a saved state can move
// between machines: 1 becomes 01 00 00 00.
void putU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getU32(const unsigned char* p)
{
    // Each byte is widened before its shift; left as an int, a top byte of 128 or more would
    // overflow when shifted by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// The order matters beyond this table: a section's index times kArticulations plus the
// articulation gives the engine number. An index out of range yields an empty string, not null, so
// callers can compare the result directly.
const char* sectionKey(int section)
{
    static const char* const keys[] = {"vln", "vla", "vc", "cb", "svn"};
    return section >= 0 && section < kSections ? keys[section] : "";
}

const char* articulationKey(int articulation)
{
    static const char* const keys[] = {"sustain", "tremolo", "spiccato", "pizzicato"};
    return articulation >= 0 && articulation < kArticulations ? keys[articulation] : "";
}

const char* articulationName(int articulation)
{
    static const char* const names[] = {"Sustain", "Tremolo", "Spiccato", "Pizzicato"};
    return articulation >= 0 && articulation < kArticulations ? names[articulation] : "";
}

const char* patchName(int sectionMode)
{
    static const char* const names[] = {"Full Strings", "Violins", "Violas", "Cellos", "Basses", "Solo Violin"};
    return sectionMode >= 0 && sectionMode <= 5 ? names[sectionMode] : "";
}

// A row's id must equal its position, because storeParam and loadState use the id as an index for
// the limits. Ids are also written into saved states, so renumbering rows would send old values to
// the wrong parameter.
const std::array<zdp::ZdpParamInfo, kParamCount>& paramTable()
{
    static const std::array<zdp::ZdpParamInfo, kParamCount> table = {
        row(0, "Articulation", "", 0, 3, 0, 1),
        row(1, "Dynamics", "", 0, 1, 0.7f, 0),
        row(2, "Legato", "", 0, 1, 0, 1),
        row(3, "Legato Speed", "", 0, 1, 0.5f, 0),
        row(4, "Attack", "", 0, 1, 0.5f, 0),
        row(5, "Release", "", 0, 1, 0.5f, 0),
        row(6, "Tone", "", -1, 1, 0, 0),
        row(7, "Width", "", 0, 2, 1, 0),
        row(8, "Room", "", 0, 1, 0.25f, 0),
        row(9, "Volume", "dB", -24, 6, 0, 0),
        row(10, "Violins Level", "dB", -60, 6, 0, 0),
        row(11, "Violas Level", "dB", -60, 6, 0, 0),
        row(12, "Cellos Level", "dB", -60, 6, 0, 0),
        row(13, "Basses Level", "dB", -60, 6, 0, 0),
        row(14, "Solo Level", "dB", -60, 6, 0, 0),
    };
    return table;
}

void describeStrings(zdp::ZdpDescriptor& out)
{
    std::memset(&out, 0, sizeof out);
    std::snprintf(out.id, sizeof out.id, "%s", "ondrel.strings");
    std::snprintf(out.name, sizeof out.name, "%s", "Ondrel Strings");
    std::snprintf(out.vendor, sizeof out.vendor, "%s", "Ondrel");
    out.kind = zdp::kKindInstrument;
    out.version = 100;
    out.paramCount = kParamCount;
}

// Returns a mask with one bit per engine, bit = section * 4 + articulation. Mode 0 asks for
// sections 0 to 3 and leaves out the solo section; modes 1 to 4 pick one of those four, and mode 5
// the solo. Articulation 1 in mode 0 sets bits 1, 5, 9 and 13; articulation 2 in mode 3 sets bit
// 10. Bad input gives 0, which requests nothing.
uint32_t requestBits(int articulation, int sectionMode)
{
    if (articulation < 0 || articulation >= kArticulations)
        return 0;
    const uint32_t a = uint32_t(articulation);
    if (sectionMode == 0)
        return 1u << a | 1u << (a + 4) | 1u << (a + 8) | 1u << (a + 12);
    if (sectionMode >= 1 && sectionMode <= 4)
        return 1u << (uint32_t(sectionMode - 1) * 4 + a);
    if (sectionMode == 5)
        return 1u << (16 + a);
    return 0;
}

// Looks for folder names used by sync services. The path must already be cleaned, since the
// markers expect forward slashes. "/OneDrive" has no closing slash so that folders such as
// "/OneDrive - Work" match too.
bool isCloudStorage(const std::string& cleanedPath)
{
    static const char* const markers[] = {
        "/My Drive/", "/Library/CloudStorage/", "/Library/Mobile Documents/", "/OneDrive", "/Dropbox/", "/GoogleDrive"};
    const QString path = QString::fromUtf8(cleanedPath);
    return std::any_of(std::begin(markers), std::end(markers),
                       [&](const char* m) { return path.contains(QLatin1String(m), Qt::CaseInsensitive); });
}

// Tries the candidates in order and takes the first that holds strings.json and is not in cloud
// storage. A cloud copy is used only when no local one exists, and the result is empty when
// nothing is found.
std::string findContentDirectory()
{
    const QString subPath = QStringLiteral("/Instrument Content/Ondrel Strings");
    QStringList candidates;
    const QByteArray env = qgetenv("ONDREL_STRINGS_CONTENT");
    const QString envPath = QString::fromUtf8(env);
    if (!envPath.isEmpty())
        candidates << envPath;
    const QString appDir = QCoreApplication::applicationDirPath();
    candidates << appDir + subPath;
    // On macOS the executable sits in Contents/MacOS, so this step up and across reaches the
    // bundle's Resources folder.
    candidates << QDir::cleanPath(appDir + QStringLiteral("/../Resources") + subPath);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        candidates << data + QStringLiteral("/Ondrel") + subPath;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty())
        candidates << docs + QStringLiteral("/Ondrel/Sound Packs/Ondrel Strings");

    QString fallback;
    for (const QString& c : candidates) {
        if (!QFileInfo::exists(c + QStringLiteral("/strings.json")))
            continue;
        // A directory named in the environment is an explicit choice, so it wins even inside cloud
        // storage. Without strings.json it has already been skipped above.
        if (!envPath.isEmpty() && c == envPath)
            return QDir::cleanPath(c).toStdString();
        const QString cleaned = QDir::cleanPath(c);
        if (!isCloudStorage(cleaned.toStdString()))
            return cleaned.toStdString();
        if (fallback.isEmpty())
            fallback = cleaned;
    }
    return fallback.toStdString();
}

StringsPlugin::StringsPlugin(zdp::IOndrelHost* h) : host(h)
{
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = paramTable()[i].defaultValue;
    // -1 marks a key with no articulation recorded, since 0 is a real articulation; clearHeld
    // restores the same marker.
    for (auto& keys : noteArticulation)
        keys.fill(-1);
    for (auto& ring : recentNotes)
        ring.fill(-1);
    prepare(48000.0, 1024);
}

StringsPlugin::~StringsPlugin()
{
    // The loader uses this object's members, and destroying a std::thread that is still joinable
    // ends the process.
    stopLoader();
}

void StringsPlugin::stopLoader()
{
    // A loader that has already returned is still joinable, so it is joined here too; only a
    // thread that was never started or was already joined is skipped.
    if (!loaderThread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(wakeMutex);
        // The flags change under the mutex so that the loader cannot test them, miss the change
        // and then sleep through the notification. The atomic stopping carries the same signal
        // into loadBuffers, which is called without the lock.
        wakeFlag = true;
        stopFlag = true;
        stopping.store(true);
    }
    wakeCondition.notify_one();
    loaderThread.join();
}

void StringsPlugin::describe(zdp::ZdpDescriptor& out) const
{
    describeStrings(out);
}

bool StringsPlugin::paramInfo(int index, zdp::ZdpParamInfo& out) const
{
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends.
    if (unsigned(index) >= unsigned(kParamCount))
        return false;
    out = paramTable()[size_t(index)];
    return true;
}

// Callers must have checked that the id is in range and the value finite. An articulation change
// only sets request bits, with no lock or notification; the loader finds them when its 50 ms wait
// runs out.
void StringsPlugin::storeParam(uint32_t id, float value)
{
    const zdp::ZdpParamInfo& r = paramTable()[id];
    params[id] = std::clamp(value, r.minValue, r.maxValue);
    if (id == kArticulation)
        requestMask.fetch_or(requestBits(roundedArticulation(value), sectionMode.load()));
}

void StringsPlugin::setParameter(uint32_t id, float value)
{
    // A non-finite value from the host has no meaning for any row.
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    storeParam(id, value);
}

float StringsPlugin::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? params[id] : 0.0f;
}

void StringsPlugin::setParameterFromEditor(uint32_t id, float value)
{
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    storeParam(id, value);
    // Reports the stored value, not the one passed in: a Volume of 10 reaches the host as 6.
    if (host)
        host->parameterChanged(id, params[id]);
}

// With no buffer or too small a one, nothing is written and the needed size is returned, so a
// caller can ask first. The layout is a 20-byte header followed by 8-byte pairs of id and float
// bits, and kStateSize must cover 20 + 8 * kParamCount.
int StringsPlugin::saveState(void* buffer, int capacity) const
{
    if (!buffer || capacity < kStateSize)
        return kStateSize;
    auto* p = static_cast<unsigned char*>(buffer);
    std::memcpy(p, "ZDST", 4);
    putU32(p + 4, kStateVersion);
    putU32(p + 8, uint32_t(sectionMode.load()));
    putU32(p + 12, uint32_t(contentVersion.load()));
    putU32(p + 16, kParamCount);
    for (int i = 0; i < kParamCount; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &params[size_t(i)], 4);
        putU32(p + 20 + 8 * i, uint32_t(i));
        putU32(p + 24 + 8 * i, bits);
    }
    return kStateSize;
}

bool StringsPlugin::loadState(const void* data, int size)
{
    if (!data || size < 20)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    if (std::memcmp(p, "ZDST", 4) != 0 || getU32(p + 4) != kStateVersion)
        return false;
    const int modeBefore = sectionMode.load();
    // The count in the data is capped by the bytes present: a size of 60 allows (60 - 20) / 8 = 5
    // pairs even if the header claims 15.
    const int64_t pairs = std::min<int64_t>((size - 20) / 8, int64_t(getU32(p + 16)));
    for (int64_t i = 0; i < pairs; ++i) {
        const uint32_t id = getU32(p + 20 + 8 * i);
        float value;
        const uint32_t bits = getU32(p + 24 + 8 * i);
        std::memcpy(&value, &bits, 4);
        // Unknown ids and non-finite values are skipped, so those parameters, like any absent from
        // the data, keep their current values.
        if (id >= uint32_t(kParamCount) || !std::isfinite(value))
            continue;
        const zdp::ZdpParamInfo& r = paramTable()[id];
        params[id] = std::clamp(value, r.minValue, r.maxValue);
        if (id == kArticulation)
            requestMask.fetch_or(requestBits(roundedArticulation(value), modeBefore));
    }
    // Read as signed before clamping, so 0xFFFFFFFF becomes -1 and then 0 instead of 5.
    sectionMode.store(std::clamp(int32_t(getU32(p + 8)), 0, 5));
    // Must follow the store above, because requestArticulation reads sectionMode to choose the
    // engines.
    requestArticulation(roundedArticulation(params[kArticulation]));
    return true;
}

void StringsPlugin::editorClosed()
{
    editor = nullptr;
}

// The object must have been created with new and must not be touched after this call. The editor
// is closed while the plugin still exists.
void StringsPlugin::destroy()
{
    closeEditor();
    delete this;
}

// Events beyond kQueueSize are dropped, so the array is never overrun. The first field tells the
// kinds apart: 0 note on, 1 note off, 2 pitch bend, 3 controller.
void StringsPlugin::queue(const Ev& e)
{
    if (eventCount < kQueueSize)
        events[size_t(eventCount++)] = e;
}

void StringsPlugin::noteOn(int note, float velocity, int offset)
{
    queue({0, offset, note, velocity});
}

void StringsPlugin::noteOff(int note, int offset)
{
    queue({1, offset, note, 0.0f});
}

void StringsPlugin::pitchBend(float semitones, int offset)
{
    queue({2, offset, 0, semitones});
}

void StringsPlugin::controlChange(int cc, int value, int offset)
{
    queue({3, offset, cc, float(value)});
}

void StringsPlugin::clearHeld()
{
    for (auto& words : heldNotes)
        for (auto& w : words)
            w.store(0);
    heldCount.fill(0);
    for (auto& keys : noteArticulation)
        keys.fill(-1);
}

void StringsPlugin::allNotesOff()
{
    // Queued events go first, so that a note-on still waiting cannot sound after the engines have
    // been silenced.
    eventCount = 0;
    for (auto& e : engines)
        e.allNotesOff();
    clearHeld();
}

bool StringsPlugin::noteInfo(int note, zdp::ZdpNoteInfo& out) const
{
    // Keys 12 to 15 stand for articulations 0 to 3, so note 14 is reported as "Spiccato".
    if (note < 12 || note > 15)
        return false;
    std::memset(&out, 0, sizeof out);
    std::snprintf(out.name, sizeof out.name, "%s", articulationName(note - 12));
    return true;
}

// Sets the bits before the wake flag, so a woken loader finds them. If it is busy, the flag stays
// set and its next wait returns at once.
void StringsPlugin::requestArticulation(int a)
{
    requestMask.fetch_or(requestBits(a, sectionMode.load()));
    {
        const std::lock_guard<std::mutex> lock(wakeMutex);
        wakeFlag = true;
    }
    wakeCondition.notify_one();
}

std::string StringsPlugin::lastErrorText() const
{
    const std::lock_guard<std::mutex> lock(contentMutex);
    return lastError;
}

// Call order matters here: the old loader is joined before the directory and flags change, and the
// stop flags are lowered before the new thread starts.
void StringsPlugin::setContentDirectory(const std::string& path)
{
    stopLoader();
    {
        const std::lock_guard<std::mutex> lock(contentMutex);
        contentDir = path;
        lastError.clear();
    }
    // contentState is 0 with no directory, 1 while loading, 2 when a pass ends with no request
    // outstanding, and 3 after a failure.
    contentState.store(path.empty() ? 0 : 1);
    // The loader ignores requests for engines marked as loaded, so without this reset the new
    // directory's samples would not be fetched for them.
    for (auto& flag : loaded)
        flag.store(0);
    if (path.empty())
        return;
    // No loader is running yet; the bits wait in requestMask so that its first pass builds the
    // current articulation.
    requestArticulation(roundedArticulation(params[kArticulation]));
    {
        const std::lock_guard<std::mutex> lock(wakeMutex);
        stopFlag = false;
        stopping.store(false);
    }
    // The saved state carries the description's version, so it must not
    // depend on how far the loader has got: wait for the description (a
    // small file, which the loader reads or refuses at once whatever lies
    // in its place), never for the samples.
    std::unique_lock<std::mutex> lock(wakeMutex);
    // Cleared under the lock before the thread exists, so an answer from the new loader cannot be
    // wiped out. The loader can set it only once the wait below releases the mutex.
    describedFlag = false;
    try {
        loaderThread = std::thread([this] { loaderMain(); });
    } catch (const std::system_error&) {
        // failLoading locks wakeMutex again through markDescribed, which would deadlock if it were
        // still held here.
        lock.unlock();
        failLoading("the strings could not start loading: no thread is available");
        return;
    }
    describedCondition.wait(lock, [this] { return describedFlag; });
}

void StringsPlugin::failLoading(const std::string& message)
{
    {
        const std::lock_guard<std::mutex> lock(contentMutex);
        // The text is stored before the state, so whoever sees state 3 can already read the
        // message.
        lastError = message;
    }
    contentState.store(3);
    markDescribed();
}

void StringsPlugin::markDescribed()
{
    {
        const std::lock_guard<std::mutex> lock(wakeMutex);
        describedFlag = true;
    }
    describedCondition.notify_all();
}

void StringsPlugin::loaderMain()
{
    // Nothing may leave the thread: a failure anywhere ends loading in the
    // error state and releases a bootstrap still waiting for the description.
    try {
        loadContent();
    } catch (const std::bad_alloc&) {
        failLoading("not enough memory to load the strings");
    } catch (const std::exception& e) {
        failLoading(std::string("the strings could not be loaded: ") + e.what());
    }
}

void StringsPlugin::loadContent()
{
    std::string dir;
    {
        const std::lock_guard<std::mutex> lock(contentMutex);
        dir = contentDir;
    }
    Manifest manifest;
    std::string error;
    if (!loadManifest(dir, manifest, error)) {
        failLoading(error);
        return;
    }
    contentVersion.store(manifest.version);
    // The returned pointers lead into manifest, which therefore has to live as long as the loop
    // below.
    const auto findSection = [&manifest](int s) -> const ManifestSection* {
        for (const ManifestSection& sec : manifest.sections)
            if (sec.id == sectionKey(s))
                return &sec;
        return nullptr;
    };
    for (int s = 0; s < kSections; ++s) {
        SectionRange& r = sectionRanges[size_t(s)];
        if (const ManifestSection* sec = findSection(s)) {
            r.lo.store(sec->lo);
            r.hi.store(sec->hi);
            const auto split = manifest.split.find(sec->id);
            r.splitLo.store(split == manifest.split.end() ? 0 : split->second.first);
            r.splitHi.store(split == manifest.split.end() ? 127 : split->second.second);
        } else {
            // A low end above the high end makes an empty range, so no note falls within a section
            // the manifest lacks.
            r.lo.store(1);
            r.hi.store(0);
        }
    }
    // The content version and the section ranges are in place by now, so setContentDirectory may
    // return while samples are still loading.
    markDescribed();

    SampleCache cache;
    long long failures = 0;
    float builtReleaseMs = -1.0f;
    for (;;) {
        const float releaseMs = 30.0f + 220.0f * params[kRelease];
        // Small moves of the Release control are ignored to avoid constant rebuilding. From 0.5,
        // which gives 140 ms, a move to 0.52 gives 144.4 and changes nothing, while 0.53 gives
        // 146.6 and rebuilds the loaded engines.
        const bool rebuild = builtReleaseMs >= 0.0f && std::fabs(releaseMs - builtReleaseMs) > 5.0f;
        // Taking and clearing the mask in one step means that a request arriving during this pass
        // is kept for the next.
        const uint32_t requests = requestMask.exchange(0);
        bool builtAny = false;
        for (int e = 0; e < kEngines; ++e) {
            const bool requested = (requests >> e & 1u) != 0 && loaded[size_t(e)].load() == 0;
            if (!requested && !(loaded[size_t(e)].load() == 1 && rebuild))
                continue;
            const ManifestSection* sec = findSection(e / kArticulations);
            const std::string key = articulationKey(e % kArticulations);
            // An articulation the manifest does not offer is passed over without an error, and its
            // request is not kept.
            if (!sec || !sec->articulations.count(key)) {
                loaded[size_t(e)].store(0);
                continue;
            }
            contentState.store(1);
            const int n = loadBuffers(manifest, *sec, key, cache, &stopping);
            engines[size_t(e)].setProgram(buildZones(manifest, *sec, key, cache, ZoneOptions{releaseMs}));
            engines[size_t(e)].collectGarbage();
            // Set only after setProgram, so a flag of 1 means the engine has been given its
            // program.
            loaded[size_t(e)].store(1);
            {
                // Checking after each engine lets stopLoader wait for the current build at most,
                // not for the whole pass.
                const std::lock_guard<std::mutex> lock(wakeMutex);
                if (stopFlag)
                    return;
            }
            failures += n;
            builtAny = true;
        }
        if (builtAny || builtReleaseMs < 0.0f)
            builtReleaseMs = releaseMs;
        cachedBytes.store(cacheBytes(cache));
        // Unreadable samples do not end loading: the state can still reach 2, and the count is
        // available through lastErrorText.
        if (failures > 0) {
            const std::lock_guard<std::mutex> lock(contentMutex);
            lastError = std::to_string(failures) + " sample files could not be read";
        }
        // If a new request came in during the pass, the state is left alone, so it does not report
        // completion too early.
        if (requestMask.load() == 0)
            contentState.store(2);
        for (auto& engine : engines)
            engine.collectGarbage();
        std::unique_lock<std::mutex> lock(wakeMutex);
        // The timeout is needed because storeParam does not notify: it is how articulation and
        // Release changes from the host are noticed.
        wakeCondition.wait_for(lock, std::chrono::milliseconds(50), [this] { return wakeFlag || stopFlag; });
        wakeFlag = false;
        if (stopFlag)
            return;
    }
}

} // namespace ystrings
