// The host's decoding service as the sampler's plug-in tests publish it: the
// test host's libsndfile decoder, counting every call, every free and the
// threads that decode, so the tests can see what the plug-in asked for. A
// file whose name ends in kThrowingName makes it throw, as a host failing
// half-way through a decode.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace sampler_plugin_test {

struct DecodeCounts {
    int decodes = 0;
    int successes = 0;
    int frees = 0;
    std::map<std::string, int> perPath;
    std::set<std::thread::id> threads;
};

inline constexpr const char* kThrowingName = "throws.wav";

// Publishes the counting functions on the running application, replacing
// the test host's own.
void publishCountingDecoder();
// What was counted since the last reset.
DecodeCounts decodeCounts();
void resetDecodeCounts();

} // namespace sampler_plugin_test
