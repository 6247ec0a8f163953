#include "StringsBench.h"

#include "StringsPlugin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace ondrel::host {

testhost::PluginPtr makeStrings(zdp::IOndrelHost& host)
{
    auto* plugin = new ystrings::StringsPlugin(&host);
    plugin->setContentDirectory(ystrings::findContentDirectory());
    return testhost::PluginPtr(plugin);
}

bool waitForStrings(zdp::IOndrelPlugin& plugin, double rate, std::string& error)
{
    auto& strings = static_cast<ystrings::StringsPlugin&>(plugin);
    constexpr int kBlock = 512;
    std::vector<float> left(kBlock), right(kBlock);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    strings.prepare(rate, kBlock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        strings.process(in, out, kBlock);
        const int state = strings.contentState.load();
        if (state == 3) {
            error = "the strings' content did not load: " + strings.lastErrorText();
            return false;
        }
        const int articulation = std::clamp(int(std::lround(strings.getParameter(ystrings::kArticulation))), 0,
                                            ystrings::kArticulations - 1);
        const uint32_t wanted = ystrings::requestBits(articulation, strings.sectionMode.load());
        bool ready = state == 2 && wanted != 0;
        for (int e = 0; e < ystrings::kEngines; ++e)
            ready = ready && ((wanted >> e & 1u) == 0 || strings.loaded[size_t(e)].load() != 0);
        if (ready)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "the strings' content did not load within a minute.";
    return false;
}

int stringsPlayers(const zdp::IOndrelPlugin& plugin)
{
    const auto& strings = static_cast<const ystrings::StringsPlugin&>(plugin);
    int n = 0;
    for (const ysampler::Engine& engine : strings.engines)
        n += engine.activePlayers();
    return n;
}

} // namespace ondrel::host
