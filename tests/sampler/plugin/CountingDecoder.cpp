/*
 * Wraps the test host's decode and free functions and tallies their calls in one record guarded by
 * a mutex. The wrappers are published as integer addresses in properties of the application
 * object, which must already exist.
 */
#include "CountingDecoder.h"

#include "HostServices.h"

#include <QCoreApplication>

#include <mutex>
#include <stdexcept>
#include <string_view>

namespace sampler_plugin_test {
namespace {

using ondrel::testhost::HostServices;

std::mutex g_mutex;
DecodeCounts g_counts;

int countingDecode(const char* path, float** samples, int64_t* frames, int32_t* channels, double* rate, char* error,
                   int capacity)
{
    // Throws before the tally, so this call appears in no count.
    if (path && std::string_view(path).ends_with(kThrowingName))
        throw std::runtime_error("the host failed while decoding");
    // Decoding runs outside the lock, so parallel decodes do not wait for each other.
    const int ok = HostServices::decodeAudio(path, samples, frames, channels, rate, error, capacity);
    const std::lock_guard lock(g_mutex);
    ++g_counts.decodes;
    g_counts.successes += ok ? 1 : 0;
    // A null path counts under the empty key.
    ++g_counts.perPath[path ? path : ""];
    g_counts.threads.insert(std::this_thread::get_id());
    return ok;
}

void countingFree(float* samples)
{
    HostServices::freeAudio(samples);
    const std::lock_guard lock(g_mutex);
    ++g_counts.frees;
}

template <typename Fn> QVariant address(Fn* fn)
{
    return QVariant::fromValue<quint64>(quint64(reinterpret_cast<quintptr>(fn)));
}

} // namespace

void publishCountingDecoder()
{
    QCoreApplication* app = QCoreApplication::instance();
    app->setProperty(HostServices::kDecodeAudio, address(&countingDecode));
    app->setProperty(HostServices::kFreeAudio, address(&countingFree));
}

DecodeCounts decodeCounts()
{
    const std::lock_guard lock(g_mutex);
    // The copy is complete before the lock is released.
    return g_counts;
}

void resetDecodeCounts()
{
    const std::lock_guard lock(g_mutex);
    g_counts = {};
}

} // namespace sampler_plugin_test
