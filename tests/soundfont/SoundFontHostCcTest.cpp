// The host's controllers through the built bundle: a controller the loaded
// file binds itself reaches the file, one of the player's parameters that the
// file leaves alone stays the parameter's.
#include "BuiltPaths.h"
#include "Bundle.h"
#include "HostCcProbe.h"
#include "SoundFontRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace soundfont_test::hostcc {

namespace {

namespace zdp = ondrel::zdp;
using sfzengine_test::hostCcMoveDb;
using sfzengine_test::hostCcText;
using sfzengine_test::kHostCcToneHz;
using sfzengine_test::lowpass2Gain;

constexpr double kRate = 48000.0;

} // namespace

// cutoff_cc74=2400 opens the file's 250 Hz low-pass by 2400 cents at full
// controller (cutoff 250 x 2^(2400 v / 1200) Hz, resonance 0: 0 dB at the
// cutoff); amplitude_oncc7 scales linearly, volume_oncc7 adds its dB x v.
// Where the file binds nothing the controller is the Cutoff, volume or
// Resonance macro's and the note plays as before it.
TEST(SoundFontBundle, AControllerTheFileBindsReachesItFromTheHost)
{
    const auto opened = [](double v) { return 250.0 * std::exp2(2400.0 * v / 1200.0); };
    const struct {
        const char* name;
        const char* opcodes;
        int cc, value;
        double gain;              // key 60 after the controller, over key 62 before it
        float cutoffParam = 9600; // cents: the injected low-pass fully open
    } cases[] = {
        {"cutoff_cc74 at 0", "cutoff=250 cutoff_cc74=2400", 74, 0,
         lowpass2Gain(kHostCcToneHz, opened(0.0), 1.0, kRate)},
        {"cutoff_cc74 at 64", "cutoff=250 cutoff_cc74=2400", 74, 64,
         lowpass2Gain(kHostCcToneHz, opened(64.0 / 127.0), 1.0, kRate)},
        {"cutoff_cc74 at 127: 1 kHz", "cutoff=250 cutoff_cc74=2400", 74, 127,
         lowpass2Gain(kHostCcToneHz, 1000.0, 1.0, kRate)},
        {"amplitude_oncc7", "amplitude_oncc7=100", 7, 32, 32.0 / 127.0},
        {"volume_oncc7", "volume=-20 volume_oncc7=20", 7, 64, std::pow(10.0, (-20.0 + 20.0 * 64.0 / 127.0) / 20.0)},
        {"74 not bound: the Cutoff parameter's", "", 74, 0, 1.0},
        {"7 not bound: the volume macro's", "", 7, 0, 1.0},
        // The injected low-pass at 2 kHz, whatever the host asks of its resonance.
        {"71 not bound: the Resonance parameter's", "", 71, 127, 1.0, -7200},
    };
    Scratch s("hostcc");
    s.wav("tone.wav", sineFrames(kHostCcToneHz, kRate, 4800));
    std::string error;
    const auto bundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelSoundFont"), error);
    ASSERT_TRUE(bundle) << error;
    for (const auto& c : cases) {
        // Host blocks of 512 and 37 frames by turns.
        const int block = (&c - cases) % 2 == 0 ? 512 : 37;
        SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
        const std::string path = s.write("case" + std::to_string(&c - cases) + ".sfz", hostCcText(c.opcodes));
        const auto blob = ysf2(2, {0, 0, 1, 0, c.cutoffParam, 0, 0, 64, 0, 100, 100}, 0, 0, 1, path);
        EXPECT_NEAR(hostCcMoveDb(*bundle, blob, c.cc, c.value, block, kRate), 20.0 * std::log10(c.gain), 0.05);
    }
}

} // namespace soundfont_test::hostcc
