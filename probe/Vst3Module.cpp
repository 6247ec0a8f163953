#include "Vst3Module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace ondrel::probe {

namespace {

template <std::size_t N> std::string moduleFixedText(const char (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

std::vector<std::string> moduleSplitSubCategories(const std::string& text)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

template <class Record> ClassInfo moduleClassFrom(const Record& r)
{
    ClassInfo info;
    std::memcpy(info.cid.bytes, r.cid, 16);
    info.category = moduleFixedText(r.category);
    return info;
}

std::string moduleUtf16ToUtf8(const vst3::char16* text, std::size_t capacity)
{
    std::string out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::string vst3BinaryPath(const std::string& bundlePath)
{
    std::string bundle = bundlePath;
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    const std::size_t slash = bundle.find_last_of('/');
    std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    const std::string suffix = ".vst3";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    utsname host{};
    uname(&host);
    return bundle + "/Contents/" + host.machine + "-linux/" + name + ".so";
}

std::unique_ptr<Vst3Module> Vst3Module::load(const std::string& bundlePath, std::string& error)
{
    struct stat st {};
    if (stat(bundlePath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "no bundle folder at this path";
        return nullptr;
    }
    const std::string binary = vst3BinaryPath(bundlePath);
    void* handle = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "";
        return nullptr;
    }
    auto entry = reinterpret_cast<vst3::ModuleEntryFn>(dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<vst3::GetPluginFactoryFn>(dlsym(handle, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr) {
        error = "the module exports no ModuleEntry or GetPluginFactory";
        dlclose(handle);
        return nullptr;
    }
    if (!entry(handle)) {
        error = "ModuleEntry failed";
        dlclose(handle);
        return nullptr;
    }
    vst3::IPluginFactory* factory = getFactory();
    if (factory == nullptr) {
        error = "the module has no plug-in factory";
        if (auto exitFn = reinterpret_cast<vst3::ModuleExitFn>(dlsym(handle, "ModuleExit")))
            exitFn();
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<Vst3Module>(new Vst3Module(handle, factory));
}

Vst3Module::~Vst3Module()
{
    factory_->release();
    if (auto exitFn = reinterpret_cast<vst3::ModuleExitFn>(dlsym(handle_, "ModuleExit")))
        exitFn();
    dlclose(handle_);
}

std::vector<ClassInfo> Vst3Module::classInfos() const
{
    auto* factory3 = vst3::queryAs<vst3::IPluginFactory3>(factory_, vst3::kPluginFactory3Iid);
    auto* factory2 = vst3::queryAs<vst3::IPluginFactory2>(factory_, vst3::kPluginFactory2Iid);
    std::vector<ClassInfo> classes;
    const std::int32_t count = factory_->countClasses();
    for (std::int32_t i = 0; i < count; ++i) {
        vst3::PClassInfoW w{};
        vst3::PClassInfo2 v2{};
        vst3::PClassInfo v1{};
        if (factory3 != nullptr && factory3->getClassInfoUnicode(i, &w) == vst3::kResultOk) {
            ClassInfo info = moduleClassFrom(w);
            info.name = moduleUtf16ToUtf8(w.name, 64);
            info.subCategories = moduleSplitSubCategories(moduleFixedText(w.subCategories));
            classes.push_back(std::move(info));
        } else if (factory2 != nullptr && factory2->getClassInfo2(i, &v2) == vst3::kResultOk) {
            ClassInfo info = moduleClassFrom(v2);
            info.name = moduleFixedText(v2.name);
            info.subCategories = moduleSplitSubCategories(moduleFixedText(v2.subCategories));
            classes.push_back(std::move(info));
        } else if (factory_->getClassInfo(i, &v1) == vst3::kResultOk) {
            ClassInfo info = moduleClassFrom(v1);
            info.name = moduleFixedText(v1.name);
            classes.push_back(std::move(info));
        }
    }
    if (factory3 != nullptr)
        factory3->release();
    if (factory2 != nullptr)
        factory2->release();
    return classes;
}

} // namespace ondrel::probe
