// A strings plug-in object on a small content folder of constant-level
// samples, with helpers to wait for the loader and to render blocks.
#pragma once

#include "StringsFixture.h"
#include "StringsPlugin.h"

#include <chrono>
#include <memory>
#include <thread>

namespace stringsfix {

// Every section plays keys `lo`..`hi`; full-section mode splits them. Each
// articulation of each section plays one file of 48000 frames at a constant
// 0.25 from key 0 to 127, rooted at 60; sustained ones may skip 4000 frames,
// short ones have it as both velocity layers.
inline std::string packJson()
{
    std::string sections;
    const char* const ids[] = {"vln", "vla", "vc", "cb", "svn"};
    const int lo[] = {55, 48, 36, 28, 55};
    const int hi[] = {103, 91, 79, 67, 103};
    for (int s = 0; s < 5; ++s) {
        sections += std::string(s ? "," : "") + "{\"id\": \"" + ids[s] + "\", \"lo\": " + std::to_string(lo[s]) +
                    ", \"hi\": " + std::to_string(hi[s]) + ", \"articulations\": {";
        const char* const arts[] = {"sustain", "tremolo", "spiccato", "pizzicato"};
        for (int a = 0; a < 4; ++a) {
            const std::string zone = "{\"file\": \"level.wav\", \"root\": 60, \"lo\": 0, \"hi\": 127";
            sections +=
                std::string(a ? "," : "") + "\"" + arts[a] + "\": {\"zones\": [" + zone +
                (a < 2 ? ", \"loop\": [8000, 40000], \"attack\": [0, 0, 0, 4000]}" : "}, " + zone + ", \"layer\": 1}") +
                "]}";
        }
        sections += "}}";
    }
    return "{\"format\": 1, \"version\": 7, \"split\": {\"vln\": [60, 127], \"vla\": [48, 72], \"vc\": [36, 59], "
           "\"cb\": [0, 47]}, \"sections\": [" +
           sections + "]}";
}

struct PluginDeleter {
    void operator()(ystrings::StringsPlugin* p) const { p->destroy(); }
};
using PluginPtr = std::unique_ptr<ystrings::StringsPlugin, PluginDeleter>;

class Rig {
public:
    Rig() : Rig(packJson()) {}
    explicit Rig(const std::string& json)
    {
        writeText(dir.path() / "strings.json", json);
        writeAudio(dir.path() / "level.wav", level(48000, 0.25f), 2, 48000);
    }

    // A plug-in on the folder, everything its articulation 0 needs loaded.
    PluginPtr plugin(double rate = 48000.0, int block = 512) const
    {
        PluginPtr p(new ystrings::StringsPlugin(nullptr));
        p->prepare(rate, block);
        p->setParameter(ystrings::kRoom, 0.0f);
        p->setContentDirectory(dir.str());
        waitReady(*p);
        return p;
    }

    // Until the loader has answered every request, or `seconds` (a hang).
    static bool waitReady(const ystrings::StringsPlugin& p, int seconds = 60)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (p.contentState.load() >= 2 && p.requestMask.load() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Until engine `e` has a program, or a minute (a hang).
    static bool waitLoaded(const ystrings::StringsPlugin& p, int e)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (p.loaded[size_t(e)].load() && p.contentState.load() == 2)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    TempDir dir{"strings-pack"};
};

struct Block {
    explicit Block(int frames) : left(size_t(frames)), right(size_t(frames)) {}
    std::vector<float> left, right;
    void run(ystrings::StringsPlugin& p, bool mono = false)
    {
        float* out[2] = {left.data(), mono ? nullptr : right.data()};
        p.process(nullptr, out, int(left.size()));
    }
};

} // namespace stringsfix
