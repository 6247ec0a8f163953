// The player's files and programs: banks read whole into memory, SFZ files
// handed to the wrapper as they are, and the program list the editor shows.
#include "SoundFontPlugin.h"

#include "DlsTranslate.h"
#include "Sf2Translate.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace soundfont {

namespace {

// Folds only A to Z, byte by byte and whatever the locale, so the bytes of a UTF-8 name above 127
// pass through unchanged.
std::string asciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Turns a failed open into the text kept in lastError. The default case answers for NotRead, when
// the buffer could not be allocated or the read fell short.
const char* mappingError(MappedFile::Result r)
{
    switch (r) {
    case MappedFile::Result::NotOpened:
        return "could not open the file";
    case MappedFile::Result::Empty:
        return "the file is empty";
    case MappedFile::Result::TooLarge:
        return "this SoundFont is larger than 512 MB, which this player refuses rather than risk exhausting memory "
               "on a malformed or unreasonable bank.";
    default:
        return "could not map the file";
    }
}

// The buses a translated program's reverb and chorus sends feed.
constexpr const char* kReverbBusText =
    "\n<effect>\nbus=fx1\nfx1tomain=100\ntype=fverb\nreverb_type=large_room\nreverb_input=100\nreverb_dry=0\n"
    "reverb_wet=25\nreverb_size=55\nreverb_predelay=0.012\nreverb_tone=75\nreverb_damp=35\n";
constexpr const char* kChorusBusText = "\n<effect>\nbus=fx2\nfx2tomain=100\ntype=chorus\nchorus_voices=3\n"
                                       "chorus_rate=0.3\nchorus_depth=4\nchorus_delay=10\nchorus_level=100\n";

} // namespace

// Reads the whole file into bytes. Every result other than Opened leaves bytes empty, so a caller
// never sees part of a file or the one before.
MappedFile::Result MappedFile::open(const char* path)
{
    release();
    // Regular files only, opened without blocking on a FIFO.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Result::NotOpened;
    // Closes the descriptor on every way out below, including the early returns.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks the open descriptor rather than the path, so the type and size belong to the file that
    // will be read. A directory can be opened read-only and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Result::NotOpened;
    if (st.st_size <= 0)
        return Result::Empty;
    // The size is known to be positive here, so the cast loses nothing. The limit must be tested
    // before the resize, which allocates that many bytes at once.
    if (uint64_t(st.st_size) > ondrel::soundfont::kMaxBankBytes)
        return Result::TooLarge;
    try {
        bytes.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        return Result::NotRead;
    }
    size_t done = 0;
    // A read may deliver less than was asked, so each pass continues at done. A read interrupted
    // by a signal is repeated; end of file or another error ends the loop and leaves done short.
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    // A file cut short since its size was read is not a bank.
    if (done != bytes.size()) {
        release();
        return Result::NotRead;
    }
    return Result::Opened;
}

void MappedFile::release()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity
    // of a bank that may be hundreds of megabytes.
    std::vector<unsigned char>().swap(bytes);
}

std::string displayNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "/banks/Piano.v2.sf2" gives "Piano.v2". A name whose only dot
    // comes first, such as ".sfz", is kept whole.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// Chooses the loader by extension: "sfz" in any letter case goes to openSfzFile, anything else to
// openFile, which tells the bank formats apart by content.
bool SoundFontPlugin::openAnyFile(const char* path)
{
    if (path == nullptr) {
        lastError = "no file given";
        return false;
    }
    const std::string p = path;
    const size_t dot = p.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : asciiLower(p.substr(dot + 1));
    if (extension == "sfz" ? openSfzFile(path) : openFile(path))
        return true;
    struct stat st {};
    // errno is read only when stat has failed. ENOENT and ENOTDIR both mean that nothing exists at
    // this path; any other outcome counts as a file that is there but was refused.
    refusedFileMissing = ::stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    refusedPath = p;
    return false;
}

// Opens a bank and then selects a program in it. A bank that is refused leaves the path and the
// selection as they were and changes only lastError.
bool SoundFontPlugin::openFile(const char* path)
{
    lastError.clear();
    if (path == nullptr || *path == '\0') {
        lastError = "no file given";
        return false;
    }
    try {
        MappedFile mapped;
        const MappedFile::Result r = mapped.open(path);
        if (r != MappedFile::Result::Opened) {
            lastError = mappingError(r);
            return false;
        }
        if (!openBankBytes(mapped))
            return false;
        // The path must be set before a program is selected, because selectProgram hands filePath
        // to the engine. The selection starts at -1, which is what remains if no program can be
        // loaded.
        filePath = path;
        missingPath.clear();
        refusedPath.clear();
        selectedIndex = selectedBank = selectedPreset = -1;
        // A pending bank and preset are used once, so they are cleared before the attempt. If the
        // program they name is in the list but fails to load, the first program is tried instead.
        if (pendingBank >= 0) {
            const int32_t bank = pendingBank, preset = pendingPreset;
            pendingBank = pendingPreset = -1;
            if (!programs.empty() && !selectProgramByNumber(bank, preset))
                selectProgram(0);
        } else if (!programs.empty()) {
            selectProgram(0);
        }
        return true;
    } catch (const std::bad_alloc&) {
        lastError = "loading this SoundFont ran out of memory";
        return false;
    }
}

bool SoundFontPlugin::openSfzFile(const char* path)
{
    lastError.clear();
    if (path == nullptr || *path == '\0') {
        lastError = "no file given";
        return false;
    }
    if (!sfzEngine.loadPreset(path)) {
        lastError = "this SFZ could not be loaded: " + sfzEngine.lastLoadError();
        return false;
    }
    // The engine has accepted the file by now, so the former bank can go. A refused SFZ returns
    // above with the bank, path and program list untouched.
    try {
        forgetBank();
        const std::string name = displayNameOf(path);
        programs.assign(1, ProgramEntry{0, 0, name});
        filePath = path;
        bankName = name;
        missingPath.clear();
        refusedPath.clear();
        // The one entry is listed as bank 0, preset 0 at index 0, so all three selection values
        // are 0.
        selectedIndex = selectedBank = selectedPreset = 0;
        pendingBank = pendingPreset = -1;
        translatedProgram.store(false);
        ignoredOpcodes = sfzEngine.activeSlot()->ignoredOpcodes;
        pushAllParams();
        return true;
    } catch (const std::bad_alloc&) {
        lastError = "loading this SFZ ran out of memory";
        return false;
    }
}

void SoundFontPlugin::closeFile()
{
    lastError.clear();
    refusedPath.clear();
    sfzEngine.unload();
    programs.clear();
    forgetBank();
    filePath.clear();
    bankName.clear();
    missingPath.clear();
    selectedIndex = selectedBank = selectedPreset = -1;
}

// Takes the first entry with both numbers when several share them, and falls back to the first
// program when none matches. True therefore means that some program was selected, not necessarily
// the one asked for.
bool SoundFontPlugin::selectProgramByNumber(int bank, int preset)
{
    if (programs.empty())
        return false;
    for (size_t i = 0; i < programs.size(); ++i)
        if (programs[i].bank == bank && programs[i].preset == preset)
            return selectProgram(int(i));
    return selectProgram(0);
}

// Both banks are reset before the file buffer is released, because an open bank points into that
// buffer. The program list and the names are left to the caller.
void SoundFontPlugin::forgetBank()
{
    sf2Bank = ondrel::soundfont::Bank{};
    dlsBank = ondrel::soundfont::DlsBank{};
    isDls = false;
    file.release();
    ignoredOpcodes = 0;
}

bool SoundFontPlugin::openBankBytes(MappedFile& mapped)
{
    // The format is told by content, whatever the file is called.
    const bool dls = ondrel::soundfont::isDlsData(mapped.data(), mapped.size());
    // Parsing goes into locals, so a bank that cannot be read leaves the members of the current
    // one alone.
    ondrel::soundfont::Bank bank;
    ondrel::soundfont::DlsBank dlsRead;
    std::string error;
    const bool opened = dls ? ondrel::soundfont::openDlsBank(mapped.data(), mapped.size(), dlsRead, &error)
                            : ondrel::soundfont::openBank(mapped.data(), mapped.size(), bank, &error);
    if (!opened) {
        lastError = error;
        return false;
    }
    const std::vector<ondrel::soundfont::Program>& read = dls ? dlsRead.programs : bank.programs;
    std::vector<ProgramEntry> list;
    list.reserve(read.size());
    for (const ondrel::soundfont::Program& p : read)
        list.push_back({p.bank, p.preset, p.name});
    // Moving the vector keeps its buffer, which the bank points into.
    file.bytes = std::move(mapped.bytes);
    sf2Bank = std::move(bank);
    dlsBank = std::move(dlsRead);
    isDls = dls;
    programs = std::move(list);
    bankName = dls ? dlsBank.name : sf2Bank.name;
    return true;
}

// Translates one program to SFZ text with its samples in memory and loads that into the engine.
// The selection changes only after the engine accepts it, so a failure keeps the previous
// selection and puts the reason in lastError.
bool SoundFontPlugin::selectProgram(int index)
{
    if (index < 0 || size_t(index) >= programs.size())
        return false;
    // An SFZ file is its own single program, already loaded.
    if (!isDls && sf2Bank.data == nullptr)
        return index == 0;
    try {
        ondrel::soundfont::Translation t = isDls ? ondrel::soundfont::translateDlsProgram(dlsBank, index)
                                                 : ondrel::soundfont::translateProgram(sf2Bank, index);
        if (!t.ok) {
            lastError = t.error;
            return false;
        }
        // Each effect bus is added only when the program sends to it: with a reverb send of 0.2
        // and a chorus send of 0, only the fx1 block is appended.
        if (t.reverbSend > 0.0f)
            t.sfz += kReverbBusText;
        if (t.chorusSend > 0.0f)
            t.sfz += kChorusBusText;
        ondrel::sfzengine::MemorySamples samples;
        samples.reserve(t.samples.size());
        // Names and data are moved out of the translation, so the sample data need not be held
        // twice while the engine loads.
        for (ondrel::soundfont::SampleBlob& blob : t.samples)
            samples.emplace_back(std::move(blob.name), std::move(blob.data));
        if (!sfzEngine.loadPresetTextWithSamples(filePath.c_str(), t.sfz.c_str(), std::move(samples))) {
            lastError = "the engine refused this program";
            return false;
        }
        translatedProgram.store(true);
        selectedIndex = index;
        selectedBank = programs[size_t(index)].bank;
        selectedPreset = programs[size_t(index)].preset;
        // Regions left out (compressed or ROM samples) are worth saying.
        lastError = t.warning;
        pushAllParams();
        return true;
    } catch (const std::bad_alloc&) {
        lastError = "this program could not be translated (out of memory)";
        return false;
    }
}

} // namespace soundfont
