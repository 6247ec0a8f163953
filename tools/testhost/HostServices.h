// The services a host publishes on its QApplication for the bundles to find by
// name: frame pulse, musical position, audio decoding, project key and theme.
// Function addresses are stored as unsigned 64-bit numbers. One instance at a
// time: the project key lives in process-wide state because the bundles call
// plain C functions.
#pragma once

#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace ondrel::testhost {

struct ProjectKey {
    int32_t root;      // 0 = C
    int32_t scaleMask; // bit n: the degree n semitones above the root
};

class HostServices {
public:
    static constexpr const char* kFramePulse = "zdpHostFramePulse";
    static constexpr const char* kFramePulseMs = "zdpHostFramePulseMs";
    static constexpr const char* kMusicalPosition = "zdpHostMusicalPosition";
    static constexpr const char* kDecodeAudio = "zdpHostDecodeAudio";
    static constexpr const char* kFreeAudio = "zdpHostFreeAudio";
    static constexpr const char* kProjectKey = "zdpHostProjectKey";
    static constexpr const char* kTheme = "zdpHostTheme";
    static constexpr const char* kReadFailed = "The file could not be read.";

    // Publishes every service on the running QApplication, the pulse ticking every `framePulseMs`.
    explicit HostServices(int framePulseMs = 16);
    // Withdraws every service, so no bundle can reach a dead timer.
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // A host without any of the services: removes every property from the application.
    static void publishNone();

    QTimer& framePulse() { return pulse_; }
    // Nothing: the project has no key and the function answers 0.
    static void setProjectKey(std::optional<ProjectKey> key);
    // Publishes `theme`, or withdraws the property when it is empty.
    static void setTheme(const QVariantMap& theme);
    static QVariantMap defaultTheme();

    // The published functions, callable directly by tests.
    // Quarter notes in out[0], whole 4/4 bars in out[1], quarters into the bar in out[2];
    // 0 and out untouched unless every input is finite and rate and tempo are above 0.
    static int musicalPosition(double out[3], double samplePosition, double sampleRate, double tempo);
    // Interleaved floats that freeAudio() takes back; 0 with kReadFailed in `error`
    // (bounded by errorCapacity, always terminated) and null samples on any failure.
    static int decodeAudio(const char* utf8Path, float** samples, int64_t* frames, int32_t* channels,
                           double* sampleRate, char* error, int errorCapacity);
    static void freeAudio(float* samples);
    // Non-zero with root and scale mask in out[0] and out[1] while a key is set.
    static int projectKey(int32_t out[3]);

private:
    QTimer pulse_;
};

} // namespace ondrel::testhost
