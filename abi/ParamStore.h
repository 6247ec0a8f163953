// The live values of a bundle's parameter table, shared between the UI
// thread that sets them and the audio thread that reads them once per block.
#pragma once

#include "ParamTable.h"

#include <atomic>
#include <cstdint>

namespace ondrel::zdp {

// One relaxed atomic float per row of a table of N rows, row i holding id i,
// starting at the rows' defaults. set() ignores unknown ids and refuses
// non-finite values; others are clamped to the row. The table must outlive
// the store. Not copyable (its atomics are not).
template <int N> class ParamStore {
    // The audio thread must never wait on a parameter.
    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(N > 0);

public:
    explicit ParamStore(const ZdpParamInfo* table) : table_(table)
    {
        for (int id = 0; id < N; ++id)
            values_[id].store(table[id].defaultValue, std::memory_order_relaxed);
    }

    // Answers false, storing nothing, for an unknown id or a non-finite
    // value; otherwise stores the clamped value and answers it in `stored`.
    bool set(uint32_t id, float value, float& stored)
    {
        if (id >= uint32_t(N) || !clampToRow(table_[id], value, stored))
            return false;
        values_[id].store(stored, std::memory_order_relaxed);
        return true;
    }

    // 0 for an unknown id.
    float get(uint32_t id) const { return id < uint32_t(N) ? values_[id].load(std::memory_order_relaxed) : 0.0f; }

    // Every value at once, for the audio thread's per-block read.
    void snapshot(float (&out)[N]) const
    {
        for (int id = 0; id < N; ++id)
            out[id] = values_[id].load(std::memory_order_relaxed);
    }

private:
    const ZdpParamInfo* table_;
    std::atomic<float> values_[N];
};

} // namespace ondrel::zdp
