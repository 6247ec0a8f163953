// Every test here makes a plug-in, and a plug-in alone builds the wavetable
// bank of its rate anew (a transform per table and frame, a tenth of a second
// and more under the sanitizers). Held for the whole run, as a host holds it
// while one instance stays open, the 48 kHz bank is built once and each
// later plug-in shares it. The bank's own lifetime is the engine tests'.
#include "engine/Wavetable.h"

#include <gtest/gtest.h>

#include <memory>

namespace synthtest {
namespace {

class SharedBank : public testing::Environment {
public:
    void SetUp() override { bank_ = ysynth::sharedWavetableBank(48000.0); }
    void TearDown() override { bank_.reset(); }

private:
    std::shared_ptr<const ysynth::WavetableBank> bank_;
};

[[maybe_unused]] testing::Environment* const kSharedBank = testing::AddGlobalTestEnvironment(new SharedBank);

} // namespace
} // namespace synthtest
