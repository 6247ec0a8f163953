// A bounce at another buffer size is the same take: a phrase with pitch bend,
// mod wheel, sustain pedal and a repeated key, with the room on, renders the
// same samples in host blocks of 1, 37, 512 and 4096 frames.
#include "Renderer.h"
#include "StringsRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace stringstest::block_size {
namespace {

using namespace ondrel::testhost;
using stringsfix::Rig;

// Every articulation of every section plays two dynamics layers of a tone
// with overtones (the loud one brighter), rooted at 60; the bowed ones loop
// and have a release section, so bends, layer crossfades and release tails
// all sound.
std::string tonePackJson()
{
    std::string sections;
    const char* const ids[] = {"vln", "vla", "vc", "cb", "svn"};
    const char* const arts[] = {"sustain", "tremolo", "spiccato", "pizzicato"};
    for (int s = 0; s < 5; ++s) {
        sections +=
            std::string(s ? "," : "") + "{\"id\": \"" + ids[s] + "\", \"lo\": 0, \"hi\": 127, \"articulations\": {";
        for (int a = 0; a < 4; ++a) {
            std::string zones;
            for (int layer = 0; layer < 2; ++layer) {
                zones += std::string(layer ? "," : "") + "{\"file\": \"" + (layer ? "loud" : "soft") +
                         ".wav\", \"root\": 60, \"lo\": 0, \"hi\": 127, \"layer\": " + std::to_string(layer);
                if (a < 2)
                    zones += ", \"loop\": [9600, 33600], \"release\": [33600, 48000], \"attack\": [0, 0, 0, 4000]";
                zones += "}";
            }
            sections += std::string(a ? "," : "") + "\"" + arts[a] + "\": {\"zones\": [" + zones + "]}";
        }
        sections += "}}";
    }
    return "{\"format\": 1, \"version\": 1, \"sections\": [" + sections + "]}";
}

// 1 s of 250 Hz (whole cycles, so the loop joins) with `overtones` partials.
std::vector<float> tone(int overtones, float level)
{
    std::vector<float> interleaved;
    for (int i = 0; i < 48000; ++i) {
        double l = 0.0, r = 0.0;
        for (int k = 1; k <= overtones; ++k) {
            const double w = 2.0 * std::numbers::pi * 250.0 * k * i / 48000.0;
            l += std::sin(w) / k;
            r += std::sin(w + 0.3 * k) / k;
        }
        interleaved.push_back(float(level * l));
        interleaved.push_back(float(level * r));
    }
    return interleaved;
}

struct Case {
    const char* name;
    int sectionMode;
    float articulation, legato;
};

const Case kCases[] = {
    {"full_sustain", 0, 0, 0},
    {"solo_tremolo_legato", 5, 1, 1},
    {"violas_pizzicato", 2, 3, 0},
};

RenderOptions phrase(int block)
{
    RenderOptions o;
    o.blockSize = block;
    o.maxBlockSize = 4096;
    o.notes = {{48, 1.0f, 301, 20000}, {55, 0.8f, 333, 19000}, {64, 0.9f, 3001, 9000},
               {64, 0.7f, 7777, 1500}, {67, 1.0f, 12011, 300}, {71, 0.6f, 14003, 5000}};
    o.bends = {{0.7f, 1777}, {-1.3f, 4100}, {0.25f, 9003}, {0.0f, 15001}};
    o.controls = {{1, 30, 100}, {1, 110, 2222}, {64, 127, 11000}, {1, 5, 13001}, {64, 0, 17003}};
    return o;
}

} // namespace

TEST(StringsBlockSize, AnyHostBlockGivesTheSameSamples)
{
    Rig rig(tonePackJson());
    stringsfix::writeAudio(rig.dir.path() / "soft.wav", tone(3, 0.1f), 2, 48000);
    stringsfix::writeAudio(rig.dir.path() / "loud.wav", tone(8, 0.15f), 2, 48000);
    const Audio silence = Audio::silence(26000, 48000.0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto render = [&](int block) {
            auto p = rig.plugin();
            p->sectionMode.store(c.sectionMode);
            p->setParameter(ystrings::kArticulation, c.articulation);
            p->setParameter(ystrings::kLegato, c.legato);
            p->setParameter(ystrings::kRoom, 0.3f);
            p->requestArticulation(int(c.articulation));
            const uint32_t engines = ystrings::requestBits(int(c.articulation), c.sectionMode);
            for (int e = 0; e < ystrings::kEngines; ++e)
                if (engines >> e & 1u)
                    EXPECT_TRUE(Rig::waitLoaded(*p, e));
            Audio out;
            std::string error;
            EXPECT_TRUE(Renderer::render(*p, silence, phrase(block), out, error)) << error;
            return out.channels;
        };
        const auto reference = render(512);
        float peak = 0.0f;
        for (float v : reference[0])
            peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.01f);
        for (int block : {1, 37, 4096}) {
            const auto got = render(block);
            for (size_t ch = 0; ch < 2; ++ch) {
                size_t first = 0;
                while (first < got[ch].size() && got[ch][first] == reference[ch][first])
                    ++first;
                EXPECT_EQ(first, got[ch].size())
                    << "blocks of " << block << ", channel " << ch << ": first difference at frame " << first;
            }
        }
    }
}

} // namespace stringstest::block_size
