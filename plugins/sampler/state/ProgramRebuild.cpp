// The bridge between the model's paths and the engine's program: the sample
// cache, the decoding of missing files on worker threads and the rebuild
// that publishes a new program. UI thread, but for the workers, which touch
// only their own result slots, the read-only path list and one counter.
#include "SamplerPlugin.h"

#include "SampleDecoder.h"

#include <atomic>
#include <thread>

namespace ysampler {

int SamplerPlugin::decodeThreads(unsigned hardware, size_t paths)
{
    const int workers = std::min(hardware < 3 ? 1 : int(hardware) - 1, kMaxDecodeThreads);
    return int(std::min(size_t(workers), paths));
}

std::shared_ptr<const SampleBuffer> SamplerPlugin::cachedSample(const std::string& path, std::string* error)
{
    if (const auto it = sampleCache.find(path); it != sampleCache.end())
        return it->second;
    hostDecoder();
    std::string text;
    auto sample = decodeSampleFile(path, &text);
    if (sample) {
        sampleCache[path] = sample;
        failedPaths.erase(path);
        sampleErrors.erase(path);
        return sample;
    }
    failedPaths.insert(path);
    sampleErrors[path] = text;
    if (error)
        *error = text;
    return nullptr;
}

void SamplerPlugin::decodeInParallel(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    if (paths.size() == 1) {
        cachedSample(paths.front(), nullptr);
        return;
    }
    // The host's functions are looked up here, on the UI thread, before any
    // worker could be the first to ask for them.
    hostDecoder();

    struct Slot {
        std::shared_ptr<const SampleBuffer> sample;
        std::string error;
    };
    std::vector<Slot> decoded(paths.size());
    std::atomic<uint64_t> next{0};
    auto work = [&] {
        for (;;) {
            const uint64_t i = next.fetch_add(1);
            if (i >= paths.size())
                return;
            try {
                decoded[i].sample = decodeSampleFile(paths[i], &decoded[i].error);
            } catch (...) {
                decoded[i].sample = nullptr;
                decoded[i].error = "the file could not be decoded";
            }
        }
    };
    std::vector<std::thread> workers;
    const int threads = decodeThreads(std::thread::hardware_concurrency(), paths.size());
    for (int t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (...) {
            break; // the threads already started and this one share the work
        }
    }
    work();
    for (std::thread& w : workers)
        w.join();

    for (size_t i = 0; i < paths.size(); ++i) {
        if (decoded[i].sample) {
            sampleCache[paths[i]] = std::move(decoded[i].sample);
            failedPaths.erase(paths[i]);
            sampleErrors.erase(paths[i]);
        } else {
            failedPaths.insert(paths[i]);
            sampleErrors[paths[i]] = decoded[i].error;
        }
    }
}

void SamplerPlugin::decodeMissing(const State& s)
{
    std::set<std::string> used;
    for (const Zone& z : s.zones)
        used.insert(z.path);
    std::vector<std::string> missing;
    for (const std::string& path : used)
        if (!path.empty() && !sampleCache.count(path) && !failedPaths.count(path))
            missing.push_back(path);
    decodeInParallel(missing);
}

void SamplerPlugin::pruneCache(const State& s)
{
    std::set<std::string> used;
    for (const Zone& z : s.zones)
        used.insert(z.path);
    std::erase_if(sampleCache, [&](const auto& entry) { return !used.count(entry.first); });
}

std::vector<ProgramZone> SamplerPlugin::programOf(const State& s) const
{
    return buildProgramZones(s, [&](const std::string& path) -> std::shared_ptr<const SampleBuffer> {
        const auto it = sampleCache.find(path);
        return it == sampleCache.end() ? nullptr : it->second;
    });
}

void SamplerPlugin::rebuildProgram()
{
    pruneCache(state);
    decodeMissing(state);
    engine.setProgram(programOf(state));
    sampleBpm.store(state.chop.bpm, std::memory_order_relaxed);
}

std::optional<RootResult> SamplerPlugin::analyseFreshZones(State& s) const
{
    // Zones saved before their sample's rate and length were known regain
    // them once the sample is decoded; a lone sample over several keys also
    // regains its root and, without a tempo, its tempo.
    std::optional<RootResult> root;
    for (Zone& z : s.zones) {
        if (z.sampleRate > 0.0)
            continue;
        const auto it = sampleCache.find(z.path);
        if (it == sampleCache.end() || !it->second)
            continue;
        const SampleBuffer& sample = *it->second;
        z.sampleRate = sample.rate;
        z.sampleFrames = std::max<int64_t>(sample.frames(), 0);
        if (s.zones.size() != 1 || z.keyLow == z.keyHigh)
            continue;
        root = detectRoot(sample);
        if (root->found) {
            z.root = root->key;
            z.fineCents = -root->cents;
        }
        if (!(s.chop.bpm > 0.0))
            s.chop.bpm = detectBpm(sample, z.path, hostTempo.load(std::memory_order_relaxed));
    }
    return root;
}

std::string SamplerPlugin::missingReason(const std::string& path) const
{
    const auto it = sampleErrors.find(path);
    return it == sampleErrors.end() ? std::string() : it->second;
}

} // namespace ysampler
