// The oscillators' user wavetables from the editor's side: importing an
// audio file through the host's decoder, removing an imported table, the
// table the wavetable editor starts from and the committed edit. All on the
// UI thread behind the wait cursor; every nested event loop (file dialog,
// message box) may outlive the editor or the plug-in, so both are checked
// again after it.
#include "OndSynthUI.h"

#include "SynthEngine.h"
#include "WaveEditorPage.h"
#include "WavetableView.h"
#include "YSynthPlugin.h"
#include "wavetable/WaveImport.h"

#include "GuardedDialogs.h"
#include "HostFunction.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace ondsynth {

namespace {

using HostDecodeFn = int (*)(const char* utf8Path, float** samples, int64_t* frames, int32_t* channels,
                             double* sampleRate, char* error, int errorCapacity);
using HostFreeFn = void (*)(float* samples);

// A wave value of this or above selects the slot's own imported table; lower values index the
// built-in bank.
constexpr int kUserWave = 5;
// Takes over when the user table is removed, or when the parameter still asks for one and none is
// usable.
constexpr int kFallbackWave = 3;
constexpr int64_t kCycle = ysynth::wtimport::kFrameLength;
// More than 256 whole cycles is a recording, not a table.
constexpr int64_t kMaxCycleShaped = 257 * kCycle;
// Limits only audio that is not cycle-shaped; a cycle-shaped file is used in full.
constexpr double kLongestSeconds = 60.0;
// Counted in UTF-16 units on the QString, so the name is cut before it becomes UTF-8 and no byte
// sequence is split.
constexpr int kNameUnits = 40;

const char* const kNoDecoder = "This host cannot decode audio files.";
const char* const kUnreadable = "The file could not be read.";
const char* const kNothingToMake = "The file holds nothing that can be made into a wavetable.";
const char* const kNoMemory = "There was not enough memory to read this file.";

// Parameter ids repeat with a stride of 9 per slot: slot 0 has id 1 and slot 1 has id 10. The mask
// folds other slot numbers onto these two.
uint32_t waveId(int slot)
{
    return uint32_t(9 * (slot & 1) + 1);
}

uint32_t positionId(int slot)
{
    return uint32_t(9 * (slot & 1) + 2);
}

// The override cursor for exactly as long as this lives or until restore().
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void restore()
    {
        // Qt keeps override cursors on a stack, so each set needs exactly one restore. The flag
        // makes a second call do nothing, and the destructor cannot pop a cursor that someone else
        // pushed.
        if (on)
            QGuiApplication::restoreOverrideCursor();
        on = false;
    }

private:
    bool on = true;
};

} // namespace

void OndSynthUI::chooseWavetableFile(int slot)
{
    const QPointer<OndSynthUI> self(this);
    const QString path = zdpui::chooseExistingFile(
        this, QStringLiteral("Import audio as a wavetable"), QString(),
        QStringLiteral("Audio files (*.wav *.aif *.aiff *.flac *.mp3 *.m4a *.wv *.ogg);;All files (*)"));
    // self has to be tested first, because plugin is a member and cannot be read once the editor
    // is gone.
    if (!self || !plugin || path.isEmpty())
        return;
    importWavetable(slot, path);
}

void OndSynthUI::reportImport(const QString& path, const QString& sentence)
{
    // The two-argument arg() fills both places in one pass, so a file name that itself contains
    // "%2" is shown as it is.
    zdpui::showMessageBox(this, QMessageBox::Warning, QStringLiteral("Import wavetable"),
                          QStringLiteral("%1\n\n%2").arg(QFileInfo(path).fileName(), sentence));
}

// Decodes, mixes to mono, converts to a table and installs it, in that order. A failure after
// decoding is only noted in failure or result, so the cursor is restored before one of the closing
// branches reports it.
void OndSynthUI::importWavetable(int slot, const QString& path)
{
    if (!plugin || path.isEmpty())
        return;
    slot &= 1;
    const auto decode = ondrel::zdp::hostFunction<HostDecodeFn>("zdpHostDecodeAudio");
    const auto release = ondrel::zdp::hostFunction<HostFreeFn>("zdpHostFreeAudio");
    // Both functions are needed before starting: the buffer comes from the host and has to go back
    // through the host's own release.
    if (!decode || !release) {
        reportImport(path, QString::fromLatin1(kNoDecoder));
        return;
    }
    // Only a regular file reaches the host's decoder: opening a FIFO named
    // like audio would wait there for a writer, a folder is nothing to read.
    if (!QFileInfo(path).isFile()) {
        reportImport(path, QString::fromLatin1(kUnreadable));
        return;
    }

    WaitCursor cursor;
    float* samples = nullptr;
    int64_t frames = 0;
    int32_t channels = 0;
    double sampleRate = 0.0;
    char error[256] = {};
    const QByteArray utf8 = path.toUtf8();
    const int answer = decode(utf8.constData(), &samples, &frames, &channels, &sampleRate, error, int(sizeof error));
    // Ends the text even if the decoder filled all 256 bytes.
    error[sizeof error - 1] = 0;
    if (answer != 1 || !samples || frames <= 0 || channels <= 0) {
        // A decoder may report failure and still hand over a buffer, which is released here too.
        if (samples)
            release(samples);
        // The message box runs its own event loop, so the wait cursor must go first and not when
        // the function returns.
        cursor.restore();
        reportImport(path, error[0] ? QString::fromUtf8(error) : QString::fromLatin1(kUnreadable));
        return;
    }

    // Counts in 64 bits, checked before any buffer is read: a host's frame
    // count times its channel count must not wrap.
    const bool cycleShaped = frames % kCycle == 0 && frames < kMaxCycleShaped;
    // At 44100 Hz this is 2646000 frames. The cap keeps the product within what int64_t can hold,
    // and a rate that is zero, negative or NaN gives 0.
    const double firstMinute = sampleRate > 0.0 ? std::min(sampleRate * kLongestSeconds, 9.0e15) : 0.0;
    const int64_t used = cycleShaped ? frames : std::min<int64_t>(frames, int64_t(firstMinute));
    // Dividing instead of multiplying keeps the test itself from overflowing; channels is known to
    // be positive by now.
    const bool countFits = used <= INT64_MAX / channels;

    std::vector<float> mono;
    const char* failure = nullptr;
    try {
        // Joins the path of a failed allocation, so the release below still runs.
        if (!countFits)
            throw std::bad_alloc();
        mono.resize(size_t(used));
        for (int64_t i = 0; i < used; ++i) {
            // Samples are interleaved, so frame i starts at i * channels. A stereo frame of 0.5
            // and -0.1 becomes 0.2.
            const float* frame = samples + i * channels;
            float sum = 0.0f;
            for (int32_t c = 0; c < channels; ++c)
                sum += frame[c];
            mono[size_t(i)] = sum / float(channels);
        }
    } catch (const std::exception&) {
        failure = kNoMemory;
    }
    // Reached with or without a failure. Only the mono copy is used from here on.
    release(samples);
    samples = nullptr;

    ysynth::wtimport::Result result;
    bool installed = false;
    if (!failure) {
        try {
            ysynth::wtimport::Options options;
            options.mode = 0;
            options.maxFrames = cycleShaped ? 64 : 32;
            // This call gets the path in the file system's encoding, while the host's decoder was
            // given UTF-8.
            if (ysynth::wtimport::fileDeclaresWholeCycles(QFile::encodeName(path).toStdString()))
                options.mode = 1;
            result = ysynth::wtimport::fromAudio(mono.data(), (long long)mono.size(), sampleRate, options);
            if (result.ok) {
                // Only the last suffix is dropped: "pad.v2.wav" is named "pad.v2".
                const QString name = QFileInfo(path).completeBaseName().left(kNameUnits);
                ysynth::UserTableData table =
                    ysynth::makeUserTable(result.samples.data(), result.frames, name.toUtf8().toStdString());
                installed = plugin->setUserWavetable(slot, std::move(table));
            }
        } catch (const std::exception&) {
            failure = kNoMemory;
        }
    }
    cursor.restore();

    if (failure) {
        reportImport(path, QString::fromLatin1(failure));
    } else if (result.ok && installed) {
        // The slot switches to the user wave only after the table is installed; a refused table
        // leaves the parameter as it was.
        pushParam(waveId(slot), float(kUserWave));
        refreshFromPlugin();
    } else if (result.ok) {
        reportImport(path, QString::fromLatin1(kNothingToMake));
    } else {
        reportImport(path, QString::fromLatin1(result.message));
    }
}

void OndSynthUI::removeWavetable(int slot)
{
    slot &= 1;
    if (!plugin || !plugin->installed[slot])
        return;
    // A slot playing the user table moves off it before the table is cleared. Adding 0.5 rounds
    // the float, so 4.9 still counts as 5.
    if (int(plugin->params[waveId(slot)] + 0.5f) >= kUserWave)
        pushParam(waveId(slot), float(kFallbackWave));
    plugin->clearUserWavetable(slot);
    // Read back from params instead of assuming the fallback, since a slot on a built-in wave
    // never moved to it.
    pushParam(waveId(slot), plugin->params[waveId(slot)]);
    refreshFromPlugin();
}

ysynth::wtedit::Table OndSynthUI::tableForEditing(int slot) const
{
    if (!plugin)
        return {};
    slot &= 1;
    const int wave = int(plugin->params[waveId(slot)] + 0.5f);
    // The user table is taken only if it is selected, installed and valid; otherwise the edit
    // starts from a bank table.
    if (wave >= kUserWave && plugin->installed[slot] && plugin->userData[slot].valid())
        return ysynth::wtedit::fromUserData(plugin->userData[slot]);
    const auto& bank = plugin->engine.bank;
    if (!bank || bank->tables.empty())
        return {};
    const int index = wave >= kUserWave ? kFallbackWave : std::clamp(wave, 0, int(bank->tables.size()) - 1);
    return ysynth::wtedit::fromWavetable(bank->tables[size_t(index)],
                                         std::string(bank->names[size_t(index)]) + " (edited)");
}

void OndSynthUI::commitWaveEdit(int slot, const ysynth::wtedit::Table& table, int frame)
{
    if (!plugin || !table.valid())
        return;
    slot &= 1;
    // A refused table leaves both parameters untouched.
    if (!plugin->setUserWavetable(slot, ysynth::wtedit::toUserData(table)))
        return;
    // Turns the frame into a percentage: frame 3 of 5 is 3 * 100 / 4 = 75. A single frame gets 0,
    // which avoids dividing by zero.
    pushParam(positionId(slot), table.frames > 1 ? float(frame * 100.0 / (table.frames - 1)) : 0.0f);
    pushParam(waveId(slot), float(kUserWave));
}

void OndSynthUI::openWaveEditor(int slot)
{
    if (!plugin || !waveEditor)
        return;
    slot &= 1;
    ysynth::wtedit::Table t = tableForEditing(slot);
    if (!t.valid())
        return;
    const double position = plugin->params[positionId(slot)];
    // The inverse of the percentage in commitWaveEdit: with 5 frames, 75 gives 4 * 75 * 0.01 = 3.
    // It has to be worked out before t is moved into the page.
    const int frame = int(std::lround((t.frames - 1) * position * 0.01));
    // The backdrop is the editor as it stands, without the page over it.
    waveEditor->hide();
    const QPixmap picture = grab();
    waveEditor->open(slot, std::move(t), frame, picture);
}

void OndSynthUI::closeWaveEditor()
{
    if (waveEditor)
        waveEditor->hide();
    // commitWaveEdit does not refresh the editor, so its changes are picked up here.
    refreshFromPlugin();
}

} // namespace ondsynth
