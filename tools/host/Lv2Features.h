// What the bench's LV2 hosts offer every plug-in they instantiate: URID map
// and unmap, and options telling the block lengths and the rate, bounded.
// Extra features (the worker) go in front of these.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ondrel::host {

// URIDs numbered from 1 in the order first asked for.
struct UridMap {
    std::vector<std::string> uris; // URID n is uris[n - 1]
    std::unordered_map<std::string, LV2_URID> ids;

    LV2_URID map(const char* uri)
    {
        const auto [it, added] = ids.emplace(uri, LV2_URID(uris.size() + 1));
        if (added)
            uris.emplace_back(uri);
        return it->second;
    }
    static LV2_URID mapCallback(LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); }
    static const char* unmapCallback(LV2_URID_Unmap_Handle h, LV2_URID urid)
    {
        const auto* m = static_cast<UridMap*>(h);
        return urid >= 1 && urid <= m->uris.size() ? m->uris[urid - 1].c_str() : nullptr;
    }
};

// The worker run in place: scheduled work is done right after the block that
// asked for it and its responses delivered at once, as an offline host may.
struct InPlaceWorker {
    const LV2_Worker_Interface* iface = nullptr;
    LV2_Handle handle = nullptr;
    std::vector<std::vector<uint8_t>> jobs;
    std::vector<std::vector<uint8_t>> responses;

    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        static_cast<InPlaceWorker*>(h)->jobs.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        static_cast<InPlaceWorker*>(h)->responses.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    void drain()
    {
        if (!iface)
            return;
        while (!jobs.empty()) {
            const auto batch = std::move(jobs);
            jobs.clear();
            for (const auto& job : batch)
                iface->work(handle, &respond, this, uint32_t(job.size()), job.data());
        }
        for (const auto& r : responses)
            iface->work_response(handle, uint32_t(r.size()), r.data());
        responses.clear();
        if (iface->end_run)
            iface->end_run(handle);
    }
};

// The features for one instance; it points into itself, so it stays where
// it was made.
class Lv2Features {
public:
    Lv2Features(UridMap& urids, int blockSize, double rate, const LV2_Feature* extra = nullptr)
        : map_{&urids, &UridMap::mapCallback}, unmap_{&urids, &UridMap::unmapCallback}, maxBlock_(blockSize),
          rate_(float(rate))
    {
        const LV2_URID atomInt = urids.map(LV2_ATOM__Int);
        options_[0] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__minBlockLength),
                       sizeof minBlock_,     atomInt, &minBlock_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__maxBlockLength),
                       sizeof maxBlock_,     atomInt, &maxBlock_};
        options_[2] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__nominalBlockLength),
                       sizeof maxBlock_,     atomInt, &maxBlock_};
        options_[3] = {LV2_OPTIONS_INSTANCE,       0,     urids.map(LV2_PARAMETERS__sampleRate), sizeof rate_,
                       urids.map(LV2_ATOM__Float), &rate_};
        options_[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        int n = 0;
        if (extra)
            list_[n++] = extra;
        for (const LV2_Feature* f : {&mapFeature_, &unmapFeature_, &optionsFeature_, &boundedFeature_})
            list_[n++] = f;
        list_[n] = nullptr;
    }
    Lv2Features(const Lv2Features&) = delete;
    Lv2Features& operator=(const Lv2Features&) = delete;

    // Null-terminated, as lilv_plugin_instantiate takes it.
    const LV2_Feature* const* list() const { return list_; }

    // For an atom forge writing to the instance.
    LV2_URID_Map* uridMap() { return &map_; }

    bool offers(const std::string& uri) const
    {
        for (const LV2_Feature* const* f = list_; *f; ++f)
            if (uri == (*f)->URI)
                return true;
        return false;
    }

private:
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
    const int32_t minBlock_ = 1;
    const int32_t maxBlock_;
    const float rate_;
    LV2_Options_Option options_[5];
    const LV2_Feature mapFeature_{LV2_URID__map, &map_};
    const LV2_Feature unmapFeature_{LV2_URID__unmap, &unmap_};
    const LV2_Feature optionsFeature_{LV2_OPTIONS__options, options_};
    const LV2_Feature boundedFeature_{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* list_[6];
};

} // namespace ondrel::host
