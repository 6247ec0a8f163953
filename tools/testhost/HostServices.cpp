/*
 * Offers host services to plug-ins as properties on the application object, with function and
 * timer addresses stored as integers. The constructor starts the timer and publishes the
 * properties, and the destructor withdraws them, so the application should exist before this
 * object. The published callbacks are plain functions without an instance, which is why the
 * project key lives in globals shared by the whole process. Audio decoding passes through the file
 * reader into a buffer the caller must hand back.
 */
#include "HostServices.h"

#include "AudioFile.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace ondrel::testhost {
namespace {

// Read on the audio thread by the pitch corrector: atomics, no lock.
std::atomic<bool> g_hasKey{false};
std::atomic<int32_t> g_keyRoot{0};
std::atomic<int32_t> g_keyMask{0};

// Whoever reads the property has to cast the integer back to exactly the pointer type published
// here.
template <typename Fn> QVariant address(Fn* fn)
{
    return QVariant::fromValue<quint64>(quint64(reinterpret_cast<quintptr>(fn)));
}

// Withdrawal walks this list, so a newly published property must be added here or it stays behind
// after destruction.
const char* const kAll[] = {HostServices::kFramePulse,  HostServices::kFramePulseMs, HostServices::kMusicalPosition,
                            HostServices::kDecodeAudio, HostServices::kFreeAudio,    HostServices::kProjectKey,
                            HostServices::kTheme};

// Copies `text` into the caller's buffer, cut at a character boundary so the
// caller never sees half a UTF-8 sequence.
void writeError(char* error, int capacity, const char* text)
{
    if (!error || capacity <= 0)
        return;
    size_t n = std::min(std::strlen(text), size_t(capacity - 1));
    // text[n] is the first byte left out; while it is a continuation byte the cut would split a
    // character. With capacity 3, an "a" followed by a two-byte character is cut back from 2 bytes
    // to 1, leaving just "a".
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(error, text, n);
    error[n] = '\0';
}

} // namespace

HostServices::HostServices(int framePulseMs)
{
    pulse_.setTimerType(Qt::PreciseTimer);
    pulse_.setInterval(framePulseMs);
    pulse_.start();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    app->setProperty(kFramePulse, address(&pulse_));
    app->setProperty(kFramePulseMs, framePulseMs);
    app->setProperty(kMusicalPosition, address(&musicalPosition));
    app->setProperty(kDecodeAudio, address(&decodeAudio));
    app->setProperty(kFreeAudio, address(&freeAudio));
    app->setProperty(kProjectKey, address(&projectKey));
    setTheme(defaultTheme());
}

HostServices::~HostServices()
{
    // Runs before the members are destroyed, so the timer's address is gone from the application
    // before the timer is.
    publishNone();
    setProjectKey(std::nullopt);
}

void HostServices::publishNone()
{
    // Setting an invalid QVariant removes a dynamic property altogether.
    if (QCoreApplication* app = QCoreApplication::instance())
        for (const char* name : kAll)
            app->setProperty(name, QVariant());
}

void HostServices::setProjectKey(std::optional<ProjectKey> key)
{
    // The flag drops before the values change and rises after both are stored, so a reader that
    // checks it in between gets no key.
    g_hasKey.store(false);
    if (!key)
        return;
    g_keyRoot.store(key->root);
    g_keyMask.store(key->scaleMask);
    g_hasKey.store(true);
}

void HostServices::setTheme(const QVariantMap& theme)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kTheme, theme.isEmpty() ? QVariant() : QVariant(theme));
}

QVariantMap HostServices::defaultTheme()
{
    return {{"workspaceBg", "#16181C"}, {"panelBg", "#1E2126"},      {"surfaceRaised", "#272B31"},
            {"border", "#353A42"},      {"accent", "#4FA3E0"},       {"textStandard", "#E4E7EB"},
            {"textMuted", "#8A929C"},   {"sliderGroove", "#2E333A"}, {"buttonBg", "#2A2E35"},
            {"buttonHover", "#343942"}, {"textOnAccent", "#0B0D10"}};
}

int HostServices::musicalPosition(double out[3], double samplePosition, double sampleRate, double tempo)
{
    if (!out || !std::isfinite(samplePosition) || !std::isfinite(sampleRate) || !std::isfinite(tempo) ||
        !(sampleRate > 0.0) || !(tempo > 0.0))
        return 0;
    // Bars are fixed at four quarters. Sample 120000 at 48000 Hz and 120 BPM is 2.5 s: 5 quarters,
    // bar 1, 1 quarter into it. Because of floor, -1 quarter lies in bar -1 at position 3, so the
    // last value stays non-negative.
    const double quarters = samplePosition / sampleRate * tempo / 60.0;
    const double bars = std::floor(quarters / 4.0);
    out[0] = quarters;
    out[1] = bars;
    out[2] = quarters - 4.0 * bars;
    return 1;
}

int HostServices::decodeAudio(const char* utf8Path, float** samples, int64_t* frames, int32_t* channels,
                              double* sampleRate, char* error, int errorCapacity)
{
    // The results are cleared before anything can fail, so a failed call leaves a null buffer and
    // zero counts in whichever outputs were given.
    if (samples)
        *samples = nullptr;
    if (frames)
        *frames = 0;
    if (channels)
        *channels = 0;
    if (sampleRate)
        *sampleRate = 0.0;
    auto fail = [&] {
        writeError(error, errorCapacity, kReadFailed);
        return 0;
    };
    if (!utf8Path || !samples || !frames || !channels || !sampleRate)
        return fail();

    // The path arrives as UTF-8 and is converted to the encoding Qt uses for local file names.
    const QByteArray localPath = QFile::encodeName(QString::fromUtf8(utf8Path));
    InterleavedAudio audio;
    std::string reason;
    // The detailed reason stays here; the caller receives the fixed kReadFailed text.
    if (!AudioFile::readInterleaved(localPath.toStdString(), audio, reason))
        return fail();
    // Handed to the plug-in, which gives it back through freeAudio.
    std::unique_ptr<float[]> buffer(new (std::nothrow) float[audio.samples.size()]);
    // The nothrow allocation reports a lack of memory as an ordinary failure instead of an
    // exception crossing into the caller.
    if (!buffer)
        return fail();
    std::copy(audio.samples.begin(), audio.samples.end(), buffer.get());
    *samples = buffer.release();
    *frames = audio.frames;
    *channels = audio.channels;
    *sampleRate = audio.sampleRate;
    return 1;
}

void HostServices::freeAudio(float* samples)
{
    // Must stay the array form to match the allocation in decodeAudio; null is harmless.
    delete[] samples;
}

int HostServices::projectKey(int32_t out[3])
{
    // With no key set, `out` is left untouched and 0 is returned, so callers must check the result
    // before using the values.
    if (!out || !g_hasKey.load())
        return 0;
    out[0] = g_keyRoot.load();
    out[1] = g_keyMask.load();
    out[2] = 0;
    return 1;
}

} // namespace ondrel::testhost
