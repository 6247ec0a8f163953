// The measures' loops, built optimised whoever includes ShiftMeasures.h:
// test programs are built at -O0, where these would cost more than the
// shifting they measure.
#include "ShiftMeasures.h"

#include "ScriptRunner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <unistd.h>

namespace ondrel::shiftmeasure {

long hitLag(const std::vector<float>& x, const std::vector<float>& y)
{
    constexpr size_t kStep = 12;
    const auto rises = [](const std::vector<float>& v) {
        std::vector<double> r(v.size() / kStep, 0.0);
        double last = 0.0;
        for (size_t b = 0; b < r.size(); ++b) {
            double e = 0.0;
            for (size_t i = b * kStep; i < (b + 1) * kStep; ++i)
                e += double(v[i]) * v[i];
            r[b] = std::max(0.0, e - last);
            last = e;
        }
        return r;
    };
    const std::vector<double> a = rises(x), b = rises(y);
    const long reach = 50 * kMs / long(kStep);
    long best = 0;
    double bestSum = -1.0;
    for (long lag = -reach; lag <= reach; ++lag) {
        double sum = 0.0;
        for (long i = std::max(0L, -lag); i < long(a.size()) && i + lag < long(b.size()); ++i)
            sum += a[size_t(i)] * b[size_t(i + lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best * long(kStep);
}

double harmonicToResidual(const std::vector<float>& y, double f0, double highest)
{
    const size_t n = std::min(y.size(), size_t(kRate));
    const std::vector<double> tail(y.end() - long(n), y.end());
    std::vector<double> residual = tail, window(n);
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double p = 2.0 * std::numbers::pi * double(i) / double(n);
        window[i] = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        windowSum += window[i];
    }
    double harmonic = 0.0;
    for (int h = 1; h * f0 < highest; ++h) {
        const double w = 2.0 * std::numbers::pi * h * f0 / kRate;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i) {
            re += window[i] * tail[i] * std::cos(w * double(i));
            im += window[i] * tail[i] * std::sin(w * double(i));
        }
        re *= 2.0 / windowSum;
        im *= 2.0 / windowSum;
        harmonic += (re * re + im * im) / 2.0;
        for (size_t i = 0; i < n; ++i)
            residual[i] -= re * std::cos(w * double(i)) + im * std::sin(w * double(i));
    }
    double rest = 0.0;
    for (size_t i = 0; i < n; ++i)
        rest += window[i] * residual[i] * residual[i];
    return 10.0 * std::log10(harmonic / std::max(rest / windowSum, 1e-30));
}

// Through the script server: one Python, its modules imported once, per
// program. Each output is kept for the run: the tests speak the same words
// in the same voice for several cases, and espeak-ng, the resampling and the
// fork cost half a second a call.
std::vector<float> scriptOutput(const std::string& script, const std::string& before, const std::string& tag,
                                const std::string& after)
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    if (source == nullptr)
        return {};
    static std::mutex mutex;
    static std::map<std::string, std::vector<float>> made;
    const std::string key = script + "\n" + before + "\n" + after;
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = made.find(key); found != made.end())
        return found->second;
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("ondrel-" + tag + "-" + std::to_string(::getpid()) + ".f32");
    const std::string command =
        std::string("/usr/bin/python3 '") + source + "/" + script + "' " + before + " '" + out.string() + "' " + after;
    std::vector<float> x;
    if (testscripts::shell(command)) {
        std::ifstream in(out, std::ios::binary);
        for (float v; in.read(reinterpret_cast<char*>(&v), sizeof v);)
            x.push_back(v);
    }
    std::filesystem::remove(out);
    if (!x.empty())
        made.emplace(key, x);
    return x;
}

} // namespace ondrel::shiftmeasure
