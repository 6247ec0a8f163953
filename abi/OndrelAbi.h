// The binary contract between the Ondrel host and a plug-in bundle: three C
// exports, the plug-in and host interfaces and the fixed-size records that
// cross between them. Sizes and offsets are part of the contract, so every
// one of them is pinned by a static_assert.
#pragma once

#include <cstddef>
#include <cstdint>

class QWidget;

namespace ondrel::zdp {

// "ZDP1" read as a little-endian 32-bit word: first character in the lowest byte.
constexpr uint32_t kZdpMagic = uint32_t('Z') | uint32_t('D') << 8 | uint32_t('P') << 16 | uint32_t('1') << 24;
constexpr int kZdpAbiVersion = 6;

constexpr int32_t kKindEffect = 0;
constexpr int32_t kKindInstrument = 1;

constexpr uint32_t kParamStepped = 1u << 0;
constexpr uint32_t kParamInternal = 1u << 1;

struct ZdpDescriptor {
    char id[64];
    char name[64];
    char vendor[64];
    int32_t kind;
    int32_t version;
    int32_t paramCount;
    int32_t reserved;
};
static_assert(sizeof(ZdpDescriptor) == 208);
static_assert(offsetof(ZdpDescriptor, id) == 0);
static_assert(offsetof(ZdpDescriptor, name) == 64);
static_assert(offsetof(ZdpDescriptor, vendor) == 128);
static_assert(offsetof(ZdpDescriptor, kind) == 192);
static_assert(offsetof(ZdpDescriptor, version) == 196);
static_assert(offsetof(ZdpDescriptor, paramCount) == 200);
static_assert(offsetof(ZdpDescriptor, reserved) == 204);

struct ZdpParamInfo {
    uint32_t id;
    char name[48];
    char unit[16];
    float minValue;
    float maxValue;
    float defaultValue;
    uint32_t flags;
};
static_assert(sizeof(ZdpParamInfo) == 84);
static_assert(offsetof(ZdpParamInfo, id) == 0);
static_assert(offsetof(ZdpParamInfo, name) == 4);
static_assert(offsetof(ZdpParamInfo, unit) == 52);
static_assert(offsetof(ZdpParamInfo, minValue) == 68);
static_assert(offsetof(ZdpParamInfo, maxValue) == 72);
static_assert(offsetof(ZdpParamInfo, defaultValue) == 76);
static_assert(offsetof(ZdpParamInfo, flags) == 80);

struct ZdpNoteInfo {
    char name[64];
    uint32_t color;
    int32_t hasColor;
};
static_assert(sizeof(ZdpNoteInfo) == 72);
static_assert(offsetof(ZdpNoteInfo, name) == 0);
static_assert(offsetof(ZdpNoteInfo, color) == 64);
static_assert(offsetof(ZdpNoteInfo, hasColor) == 68);

struct ZdpTransport {
    double sampleRate;
    double tempo;
    double samplePosition;
    int32_t playing;
    int32_t reserved;
};
static_assert(sizeof(ZdpTransport) == 32);
static_assert(offsetof(ZdpTransport, sampleRate) == 0);
static_assert(offsetof(ZdpTransport, tempo) == 8);
static_assert(offsetof(ZdpTransport, samplePosition) == 16);
static_assert(offsetof(ZdpTransport, playing) == 24);

// Implemented by the host. Bundles call the first three operations only. No
// destructor: the host owns its object and the plug-ins never end it.
class IOndrelHost {
public:
    virtual int abiVersion() = 0;
    virtual void transport(ZdpTransport& out) = 0;
    virtual void parameterChanged(uint32_t id, float value) = 0;

protected:
    ~IOndrelHost() = default;
};

// Implemented by every plug-in. The slot order is the contract; a plug-in ends
// through destroy(), never through a destructor call from the host.
class IOndrelPlugin {
public:
    virtual void describe(ZdpDescriptor& out) const = 0;
    virtual bool paramInfo(int index, ZdpParamInfo& out) const = 0;
    virtual void prepare(double sampleRate, int maxBlockSize) = 0;
    virtual void reset() = 0;
    virtual void process(const float* const* in, float* const* out, int frames) = 0;
    virtual void setParameter(uint32_t id, float value) = 0;
    virtual float getParameter(uint32_t id) const = 0;
    virtual int saveState(void* buffer, int capacity) const = 0;
    virtual bool loadState(const void* data, int size) = 0;
    virtual QWidget* createEditor(QWidget* parent) = 0;
    virtual void editorClosed() = 0;
    virtual void destroy() = 0;

    virtual void noteOn(int /*note*/, float /*velocity*/, int /*sampleOffset*/) {}
    virtual void noteOff(int /*note*/, int /*sampleOffset*/) {}
    virtual void allNotesOff() {}
    virtual void pitchBend(float /*semitones*/, int /*sampleOffset*/) {}
    virtual void controlChange(int /*controller*/, int /*value*/, int /*sampleOffset*/) {}
    virtual int sidechainSourceChannel() const { return -1; }
    virtual void processSidechain(const float* const* in, float* const* out, const float* const* /*sidechain*/,
                                  int frames)
    {
        process(in, out, frames);
    }
    virtual int latencySamples() const { return 0; }
    virtual bool noteInfo(int /*note*/, ZdpNoteInfo& /*out*/) const { return false; }

protected:
    ~IOndrelPlugin() = default;
};

} // namespace ondrel::zdp

extern "C" {
int zdpAbiVersion();
int zdpQueryDescriptors(ondrel::zdp::ZdpDescriptor* out, int capacity);
ondrel::zdp::IOndrelPlugin* bootstrapOndrelPlugin(ondrel::zdp::IOndrelHost* host, const char* id, uint32_t magic);
}
