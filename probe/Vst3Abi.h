#pragma once
// The part of the VST3 binary interface the probe talks, written from the
// public interface documentation for the Linux layout: no virtual destructors
// (they would add vtable slots), result codes of the non-COM platforms and
// interface ids as four 32-bit words stored big-endian. The test fixtures
// implement the plug-in side against the same definitions.

#include <cstdint>
#include <cstring>

namespace ondrel::vst3 {

using tresult = std::int32_t;
using TBool = std::uint8_t;
using FIDString = const char*;
using TUID = char[16];
using char16 = char16_t;
using String128 = char16[128];

inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kNoInterface = -1;

// An interface or class id; the bytes are what crosses the interface.
struct Uid {
    char bytes[16];

    static constexpr Uid fromWords(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
    {
        Uid u{};
        const std::uint32_t words[4] = {a, b, c, d};
        for (int w = 0; w < 4; ++w)
            for (int i = 0; i < 4; ++i)
                u.bytes[w * 4 + i] = static_cast<char>((words[w] >> (24 - 8 * i)) & 0xff);
        return u;
    }
    bool matches(const char* other) const { return other != nullptr && std::memcmp(bytes, other, 16) == 0; }
};

class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;
};
inline constexpr Uid kFUnknownIid = Uid::fromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

// The object as another of its interfaces (with a reference the caller owns), or null.
template <class Interface> Interface* queryAs(FUnknown* object, const Uid& iid)
{
    void* obj = nullptr;
    if (object->queryInterface(iid.bytes, &obj) != kResultOk || obj == nullptr)
        return nullptr;
    return static_cast<Interface*>(obj);
}

// Factory records. Strings are zero-terminated when shorter than the field.
struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};
static_assert(sizeof(PFactoryInfo) == 452);

struct PClassInfo {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};
static_assert(sizeof(PClassInfo) == 116);

struct PClassInfo2 {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};
static_assert(sizeof(PClassInfo2) == 440);

struct PClassInfoW {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char16 name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};
static_assert(sizeof(PClassInfoW) == 696);

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};
inline constexpr Uid kPluginFactoryIid = Uid::fromWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;
};
inline constexpr Uid kPluginFactory2Iid = Uid::fromWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};
inline constexpr Uid kPluginFactory3Iid = Uid::fromWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};
inline constexpr Uid kPluginBaseIid = Uid::fromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

// Arguments the probe never passes are opaque pointers; only the slots count.
class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(std::int32_t mode) = 0;
    virtual std::int32_t getBusCount(std::int32_t type, std::int32_t dir) = 0;
    virtual tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, void* bus) = 0;
    virtual tresult getRoutingInfo(void* inInfo, void* outInfo) = 0;
    virtual tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(FUnknown* state) = 0;
    virtual tresult getState(FUnknown* state) = 0;
};
inline constexpr Uid kComponentIid = Uid::fromWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

class IPlugView;

class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(FUnknown* state) = 0;
    virtual tresult setState(FUnknown* state) = 0;
    virtual tresult getState(FUnknown* state) = 0;
    virtual std::int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(std::int32_t index, void* info) = 0;
    virtual tresult getParamStringByValue(std::uint32_t id, double value, String128 text) = 0;
    virtual tresult getParamValueByString(std::uint32_t id, char16* text, double& value) = 0;
    virtual double normalizedParamToPlain(std::uint32_t id, double value) = 0;
    virtual double plainParamToNormalized(std::uint32_t id, double value) = 0;
    virtual double getParamNormalized(std::uint32_t id) = 0;
    virtual tresult setParamNormalized(std::uint32_t id, double value) = 0;
    virtual tresult setComponentHandler(FUnknown* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};
inline constexpr Uid kEditControllerIid = Uid::fromWords(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

struct ViewRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    // The extents when both are positive and fit an X window. The plug-in's
    // corners are untrusted, so the differences are taken in 64 bits.
    bool extents(int& width, int& height) const
    {
        constexpr std::int64_t largest = 32767;
        const std::int64_t w = std::int64_t{right} - left;
        const std::int64_t h = std::int64_t{bottom} - top;
        if (w <= 0 || h <= 0 || w > largest || h > largest)
            return false;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    }
};
static_assert(sizeof(ViewRect) == 16);

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16 key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};
inline constexpr Uid kPlugViewIid = Uid::fromWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

class IPlugFrame : public FUnknown {
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};
inline constexpr Uid kPlugFrameIid = Uid::fromWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

inline constexpr FIDString kViewTypeEditor = "editor";
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Linux has no global event loop: the host lends one through the frame and
// the host context.
class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(int fd) = 0;
};
inline constexpr Uid kEventHandlerIid = Uid::fromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;
};
inline constexpr Uid kTimerHandlerIid = Uid::fromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};
inline constexpr Uid kRunLoopIid = Uid::fromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};
inline constexpr Uid kHostApplicationIid = Uid::fromWords(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

inline constexpr const char* kAudioModuleClass = "Audio Module Class";
inline constexpr const char* kComponentControllerClass = "Component Controller Class";

// Entry points a Linux module exports.
using ModuleEntryFn = bool (*)(void* handle);
using ModuleExitFn = bool (*)();
using GetPluginFactoryFn = IPluginFactory* (*)();

} // namespace ondrel::vst3
