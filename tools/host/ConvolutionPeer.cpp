#include "ConvolutionPeer.h"

#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include <sched.h>

namespace ondrel::host {

namespace {

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

testhost::Audio benchResponse(double rate)
{
    testhost::Audio ir;
    ir.sampleRate = rate;
    const auto n = size_t(std::lround(2.0 * rate));
    std::mt19937 gen(37);
    std::normal_distribution<float> noise(0.0f, 0.25f);
    ir.channels.assign(2, std::vector<float>(n));
    for (auto& channel : ir.channels)
        for (size_t i = 0; i < n; ++i)
            channel[i] = noise(gen) * float(std::exp(-6.907755278982137 * double(i) / double(n)));
    return ir;
}

std::optional<ConvolverCost> zitaCost(const testhost::Audio& response, const testhost::Audio& input, int block,
                                      int runs, std::string& error)
{
    if (response.channels.size() < 2 || input.channels.size() < 2 || block < Convproc::MINQUANT ||
        block > Convproc::MAXQUANT) {
        error = "zita-convolver takes blocks of 16 to 8192 frames.";
        return std::nullopt;
    }
    const auto taps = uint32_t(response.frames());
    const uint32_t minPart = uint32_t(std::max<int>(block, Convproc::MINPART));
    Convproc zita;
    if (zita.configure(2, 2, taps, uint32_t(block), minPart, Convproc::MAXPART, 0.0f) != 0) {
        error = "zita-convolver refused the layout.";
        return std::nullopt;
    }
    std::vector<float> left = response.channels[0], right = response.channels[1];
    zita.impdata_create(0, 0, 1, left.data(), 0, int32_t(taps));
    zita.impdata_create(1, 1, 1, right.data(), 0, int32_t(taps));
    if (zita.start_process(0, SCHED_OTHER) != 0) {
        error = "zita-convolver's threads did not start.";
        return std::nullopt;
    }
    // Its level threads start on their own; let them reach their first wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const int64_t total = input.frames();
    std::vector<float> out(static_cast<size_t>(block));
    const auto pass = [&] {
        for (int64_t pos = 0; pos + block <= total; pos += block) {
            for (int c = 0; c < 2; ++c)
                std::copy_n(input.channels[size_t(c)].data() + pos, block, zita.inpdata(uint32_t(c)));
            zita.process(true);
            for (int c = 0; c < 2; ++c)
                std::copy_n(zita.outdata(uint32_t(c)), block, out.data());
        }
    };
    pass();
    std::vector<double> cpu, wall;
    for (int r = 0; r < std::max(1, runs); ++r) {
        const double cpuStart = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        pass();
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        cpu.push_back(processCpuSeconds() - cpuStart);
    }
    zita.stop_process();
    while (!zita.check_stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zita.cleanup();

    const double frames = double(total / block * block);
    return ConvolverCost{median(cpu) * 1e9 / frames, median(wall) * 1e9 / frames};
}

} // namespace ondrel::host
