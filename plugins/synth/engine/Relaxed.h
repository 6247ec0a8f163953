// A value the UI thread writes while the audio thread reads it (or the other
// way round): every access is a relaxed atomic load or store, which compiles
// to the plain move of an aligned word, yet no access is a data race. Copies
// take the value; arithmetic goes through the implicit conversion.
#pragma once

#include <atomic>

namespace ysynth {

template <typename T> class Relaxed {
public:
    constexpr Relaxed() = default;
    constexpr Relaxed(T v) : value_(v) {}
    Relaxed(const Relaxed& other) : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other)
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T v)
    {
        store(v);
        return *this;
    }
    operator T() const { return load(); }

    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T v) { value_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> value_{};
};

} // namespace ysynth
