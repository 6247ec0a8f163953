// The YSMP blob held against tests/sampler/state/ysmp.py, a writer and reader
// built from the blob's field tables alone: every case blob must be refused
// where the reference refuses it, and otherwise decode and encode to the
// exact bytes the reference's reader and writer give.
#include "SamplerBlob.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sampler_state_test {
namespace {

using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::run;
using ondrel::testhost::testing::ScratchDir;
using namespace ysampler;
using Bytes = std::vector<uint8_t>;

// Without the environment variable the path is relative, so the tests must then run from the top
// of the source tree.
std::filesystem::path script()
{
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests" / "sampler" / "state" / "ysmp.py";
}

// A file that cannot be opened gives empty bytes and no error, so a missing file shows up only in
// the caller's comparison. The stream buffer iterators take every byte as it is, white space
// included.
Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reference writer's blob of the default model with `json`'s overrides.
Bytes referenceModel(const ScratchDir& dir, const std::string& json)
{
    const auto out = dir.file("model.bin");
    // The file name is the same on every call. Removing the old file keeps a failed script run
    // from passing off an earlier blob as its result.
    std::filesystem::remove(out);
    // A function that returns a value cannot use the ASSERT macros, so after a failed run it goes
    // on and returns empty bytes.
    EXPECT_TRUE(run("/usr/bin/python3 " + quoted(script()) + " model " + quoted(out) + " " +
                    ondrel::testhost::testing::quoted(json)));
    return readBytes(out);
}

// A model the refused blobs must leave as it is.
State sentinel()
{
    // Something is set in the globals, the zones and the kept chunks, so a decoder that writes to
    // one of them before refusing is caught by the comparison.
    State s;
    s.global.glideMs = 77.0f;
    Zone z;
    z.path = "/keep/me.wav";
    s.zones.push_back(z);
    s.extraChunks.push_back({detail::fourCc("KEEP"), {1, 2, 3}});
    return s;
}

TEST(BlobAgainstReference, EveryCaseIsRefusedOrReadAndWrittenAsTheReferenceDoes)
{
    ScratchDir dir;
    ASSERT_TRUE(run("/usr/bin/python3 " + quoted(script()) + " cases " + quoted(dir.file("cases"))));
    std::ifstream names(dir.file("cases") / "cases.txt");
    // If the case list were missing or empty the loop would run no checks and pass, so the cases
    // are counted and held to a minimum at the end.
    int count = 0, refused = 0;
    for (std::string name; std::getline(names, name);) {
        ++count;
        const Bytes in = readBytes(dir.file("cases") / (name + ".in"));
        // Each case starts from a new sentinel. After a successful read nothing of it may remain,
        // since leftovers would be encoded and differ from the reference's bytes.
        State out = sentinel();
        const bool read = decode(in.data(), in.size(), out);
        // The mere presence of this file marks a refusal; its content is not read. Other cases
        // have an .out file instead.
        if (std::filesystem::exists(dir.file("cases") / (name + ".refused"))) {
            ++refused;
            EXPECT_FALSE(read) << name;
            EXPECT_EQ(out, sentinel()) << name << ": a refused blob changed the model";
            continue;
        }
        // Ends the whole test at the first blob wrongly refused, so the cases listed after it are
        // not run.
        ASSERT_TRUE(read) << name;
        // Compared with the reference's output and not with the input, because a value that is
        // clamped on reading is written back changed.
        EXPECT_EQ(encode(out), readBytes(dir.file("cases") / (name + ".out"))) << name;
    }
    // The script's table: every refusal the format names, and the clamps and keeps beside them.
    EXPECT_GE(count, 60);
    EXPECT_GE(refused, 20);
}

TEST(BlobAgainstReference, FreshModelIs580BytesAndADefaultZoneAdds280AndItsPath)
{
    ScratchDir dir;
    const Bytes fresh = encode(State{});
    EXPECT_EQ(fresh.size(), 580u);
    EXPECT_EQ(fresh, referenceModel(dir, "{}"));

    State one;
    one.zones.emplace_back();
    one.zones.back().path = "/samples/tone.wav";
    const Bytes withZone = encode(one);
    // The path adds just its own bytes, with no terminator or padding: 17 for this one, so 877 in
    // all.
    EXPECT_EQ(withZone.size(), 580u + 280u + one.zones.back().path.size());
    EXPECT_EQ(withZone, referenceModel(dir, R"({"ZONE": [{"path": "/samples/tone.wav"}]})"));
}

TEST(BlobAgainstReference, EveryOptionalFieldIsWrittenAsTheReferenceWritesIt)
{
    ScratchDir dir;
    State s;
    s.global.mode = PlayMode::Chop;
    s.global.voiceMode = VoiceMode::Legato;
    s.global.maxVoices = 7;
    s.global.velocityCurve = 1;
    s.global.pitchMode = PitchMode(1);
    s.global.matchTempo = true;
    s.global.amp = {10.0f, 20.0f, 0.5f, 40.0f, {}};
    s.global.filter.on = true;
    s.global.filter.type = FilterType::BandPass;
    s.global.filter.slope = 12;
    s.global.filter.cutoffHz = 1234.5f;
    s.global.filter.velocityToCutoff = 1.5f;
    s.chop.by = ChopBy::Manual;
    // The last cut is 1099511627776, too large for 32 bits, so a writer that narrowed the cuts
    // would fail here.
    s.chop.cuts = {10, 20000, int64_t(1) << 40};
    s.chop.bpm = 93.5;
    s.chop.snapToZero = false;
    s.chop.firstKey = 48;
    Zone z;
    z.path = "/a/b ü.wav";
    z.name = "Snare";
    z.sampleFrames = 96000;
    z.sampleRate = 44100.0;
    z.loopMode = LoopMode::PingPong;
    z.loopStart = 100;
    z.loopEnd = 900;
    z.reverse = true;
    z.chokeGroup = 3;
    // The JSON has no flag for an override: giving oAmp or oFlt is what turns it on. The filter
    // sets only its cutoff, so its other fields must have the same defaults on both sides.
    z.ampOverride = true;
    z.amp = {1.0f, 2.0f, 0.25f, 3.0f, {}};
    z.filterOverride = true;
    z.filter.cutoffHz = 800.0f;
    z.roundRobinGroup = 9;
    z.layerCentre = 0.75f;
    z.layerLinear = true;
    z.skip = 64;
    z.releaseStart = 5000;
    z.releaseEnd = -1;
    z.releaseCrossfadeMs = 25.0f;
    // The default zone after the full one shows that optional fields do not carry over from one
    // zone to the next.
    s.zones = {z, Zone{}};
    // Must mirror the fields set above one for one. Enumerations appear as their stored numbers,
    // such as 2 for Chop and 3 for Manual, so renumbering an enumerator breaks this comparison.
    const std::string json = R"({"GLOB": {"mode": 2, "vmod": 2, "vmax": 7, "vcrv": 1, "pmod": 1, "mtch": 1,
        "amp ": [10, 20, 0.5, 40], "filt": {"fon ": 1, "ftyp": 2, "fslp": 12, "fcut": 1234.5, "fvel": 1.5}},
      "CHOP": {"by  ": 3, "cuts": [10, 20000, 1099511627776], "bpm ": 93.5, "snpz": 0, "fkey": 48},
      "ZONE": [{"path": "/a/b ü.wav", "name": "Snare", "sfrm": 96000, "srat": 44100.0, "loop": 2, "lpst": 100,
                "lpen": 900, "rev ": 1, "chok": 3, "oAmp": [1, 2, 0.25, 3], "oFlt": {"fcut": 800},
                "rrgp": 9, "dync": 0.75, "dynl": 1, "skip": 64, "rlst": 5000, "rlen": -1, "rlxf": 25},
               {}]})";
    EXPECT_EQ(encode(s), referenceModel(dir, json));
}

TEST(BlobRoundTrip, KeptChunksAndFieldsSurviveDecodeAndEncodeByteForByte)
{
    State s;
    s.global.extra.push_back({detail::fourCc("gxx1"), {9, 8, 7}});
    // An empty payload has to survive too: a field of length zero is not the same as no field.
    s.global.amp.extra.push_back({detail::fourCc("curv"), {}});
    s.global.filter.extra.push_back({detail::fourCc("fq  "), {1, 2, 3, 4, 5}});
    s.chop.extra.push_back({detail::fourCc("cxx1"), {0}});
    Zone z;
    z.path = "/x.wav";
    z.extra.push_back({detail::fourCc("zxx1"), {0xff, 0xfe}});
    z.ampOverride = true;
    z.amp.extra.push_back({detail::fourCc("ax  "), {42}});
    s.zones = {z, z};
    s.extraChunks = {{detail::fourCc("MIDI"), {0x90, 0x3c, 0x7f}}, {detail::fourCc("EMPT"), {}}};
    const Bytes once = encode(s);
    State back;
    ASSERT_TRUE(decode(once.data(), once.size(), back));
    // Both checks are needed. If encode dropped a kept field, the second encoding would still
    // match the first, and only the comparison with the original model would show the loss.
    EXPECT_EQ(back, s);
    EXPECT_EQ(encode(back), once);
}

TEST(BlobRoundTrip, NullAndShortInputsAreRefused)
{
    State out = sentinel();
    const Bytes fresh = encode(State{});
    // The size is a valid one, so only the null pointer can be the reason for the refusal.
    EXPECT_FALSE(decode(nullptr, fresh.size(), out));
    // The last size is 579, a complete blob short of its final byte.
    for (size_t size : {size_t(0), size_t(7), size_t(8), fresh.size() - 1})
        EXPECT_FALSE(decode(fresh.data(), size, out)) << size;
    // One model goes through all five refused calls, so this single comparison shows that none of
    // them changed it.
    EXPECT_EQ(out, sentinel());
}

} // namespace
} // namespace sampler_state_test
