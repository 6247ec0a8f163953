// Host events wait in a queue for their frames; one that finds it full must
// still not leave a key held. (That notes land at their frames whatever the
// host block is the conformance suite's instrument check.)
#include "FmPluginRig.h"

#include <gtest/gtest.h>

namespace fmtest::hostblock {
namespace {

// A note-off that finds the event queue full still ends its key.
TEST(FmHostBlocks, ANoteOffPastAFullQueueStillEndsTheKey)
{
    FmRig rig;
    rig->noteOn(60, 1.0f, 0);
    rig.render(512);
    for (int i = 0; i <= ondrelfm::FmEventQueue::kCapacity; ++i)
        rig->controlChange(2, i % 128, i % 400);
    rig->noteOff(60, 400);
    rig.render(512);
    EXPECT_EQ(rig->heldKeys(0), 0u);
    for (int s = 0; s < ondrelfm::FmEngine::kVoices; ++s)
        EXPECT_FALSE(rig->engine().slot(s).held) << "slot " << s;
}

} // namespace
} // namespace fmtest::hostblock
