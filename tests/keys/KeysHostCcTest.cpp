// The host's controllers through the built bundle: a controller the loaded
// file binds itself reaches the file; one of the instrument's macros that the
// file leaves alone stays its parameter's, whatever the host sends.
#include "BuiltPaths.h"
#include "Bundle.h"
#include "HostCcProbe.h"
#include "Qm1Tables.h"
#include "SfzRig.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace keys_test::hostcc {

namespace {

namespace zdp = ondrel::zdp;
using sfzengine_test::hostCcMoveDb;
using sfzengine_test::hostCcText;
using sfzengine_test::kHostCcToneHz;
using sfzengine_test::lowpass2Gain;

constexpr double kRate = 48000.0;

void put32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A "ZDM1" state: the table's defaults (every effect off) with `changes`, no
// row, the file at `path`.
std::vector<unsigned char> zdm1(const std::vector<std::pair<uint32_t, float>>& changes, const std::string& path)
{
    std::vector<unsigned char> b{'Z', 'D', 'M', '1'};
    put32(b, 2);
    put32(b, qm1::kParamCount);
    for (uint32_t id = 0; id < qm1::kParamCount; ++id) {
        float v = qm1::paramTable[id].defaultValue;
        for (const auto& [changed, value] : changes)
            if (changed == id)
                v = value;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(b, bits);
    }
    put32(b, uint32_t(-1));
    put32(b, uint32_t(path.size()));
    b.insert(b.end(), path.begin(), path.end());
    return b;
}

} // namespace

// cutoff_cc74=2400 opens the file's 250 Hz low-pass by 2400 cents at full
// controller (cutoff 250 x 2^(2400 v / 1200) Hz, resonance 0: 0 dB at the
// cutoff); amplitude_oncc7 scales linearly. Where the file binds nothing the
// host's 74, 71 and 7 are the Cutoff, Resonance and volume macros', and the
// note plays as before them.
TEST(KeysBundle, AControllerTheFileBindsReachesItFromTheHost)
{
    const auto opened = [](double v) { return 250.0 * std::exp2(2400.0 * v / 1200.0); };
    const struct {
        const char* name;
        const char* opcodes;
        int cc, value;
        double gain;           // key 60 after the controller, over key 62 before it
        float cutoffParam = 1; // the injected low-pass fully open
    } cases[] = {
        {"cutoff_cc74 at 64", "cutoff=250 cutoff_cc74=2400", 74, 64,
         lowpass2Gain(kHostCcToneHz, opened(64.0 / 127.0), 1.0, kRate)},
        {"cutoff_cc74 at 127: 1 kHz", "cutoff=250 cutoff_cc74=2400", 74, 127,
         lowpass2Gain(kHostCcToneHz, 1000.0, 1.0, kRate)},
        {"amplitude_oncc7", "amplitude_oncc7=100", 7, 32, 32.0 / 127.0},
        {"74 not bound: the Cutoff parameter's", "", 74, 0, 1.0},
        {"7 not bound: the volume macro's", "", 7, 0, 1.0},
        // The injected low-pass at 2 kHz (1 kHz up 1200 of its 9600 cents),
        // whatever the host asks of its resonance.
        {"71 not bound: the Resonance parameter's", "", 71, 127, 1.0, 0.125f},
    };
    // The instrument plays a stored file only from under a content root.
    const char* content = std::getenv("ONDREL_QM1_CONTENT");
    ASSERT_TRUE(content != nullptr && *content != '\0');
    const struct Folder {
        std::string path;
        explicit Folder(std::string p) : path(std::move(p)) { std::filesystem::create_directories(path); }
        ~Folder() { std::filesystem::remove_all(path); }
    } folder(std::string(content) + "/host-cc-" + std::to_string(::getpid()));
    const std::string& dir = folder.path;
    const std::vector<char> tone =
        sfzengine_test::floatWav(sfzengine_test::sineFrames(kHostCcToneHz, kRate, 4800), 1, 48000);
    std::ofstream(dir + "/tone.wav", std::ios::binary).write(tone.data(), std::streamsize(tone.size()));
    std::string error;
    const auto bundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelQM1"), error);
    ASSERT_TRUE(bundle) << error;
    for (const auto& c : cases) {
        // Host blocks of 512 and 37 frames by turns.
        const int block = (&c - cases) % 2 == 0 ? 512 : 37;
        SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
        const std::string path = dir + "/case" + std::to_string(&c - cases) + ".sfz";
        std::ofstream(path) << hostCcText(c.opcodes);
        const auto blob = zdm1({{qm1::kCutoff, c.cutoffParam}, {qm1::kResonance, 0.0f}}, path);
        EXPECT_NEAR(hostCcMoveDb(*bundle, blob, c.cc, c.value, block, kRate), 20.0 * std::log10(c.gain), 0.05);
    }
}

} // namespace keys_test::hostcc
