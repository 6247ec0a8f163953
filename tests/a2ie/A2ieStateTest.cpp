/*
 * Checks how plug-in state is saved and loaded, byte by byte, with a Python script as an
 * independent reader and writer of the same format. A blob is a 12-byte header, then 46 pairs of
 * parameter id and value at 8 bytes each, 380 bytes in all, and after them an optional source
 * record. The tests load blobs from the script, or damage good ones at fixed offsets, and then
 * check which parameters, source fields and revision counters changed. Some call readSource and
 * appendSource directly to test the record without a plug-in.
 */
#include "A2ieRig.h"
#include "A2ieSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace a2iestate {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes saved(const a2iei::Plugin& p)
{
    // With a null buffer saveState returns the size it needs, and the second call must fill
    // exactly that many bytes.
    Bytes b(size_t(p.saveState(nullptr, 0)));
    EXPECT_EQ(p.saveState(b.data(), int(b.size())), int(b.size()));
    return b;
}

std::vector<double> pythonRead(const Bytes& blob)
{
    const ondrel::dsptest::TempFile file("a2ie-state");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the script opens it.
    std::ofstream(file.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
    const auto lines = a2ietest::refLines("state_ref.py", "read " + file.path);
    return lines.empty() ? std::vector<double>{} : lines[0];
}

Bytes pythonWrite(const std::string& args)
{
    const ondrel::dsptest::TempFile file("a2ie-blob");
    a2ietest::refLines("state_ref.py", "write " + file.path + " " + args);
    std::ifstream in(file.path, std::ios::binary);
    // Stream-buffer iterators copy raw bytes. Formatted input would skip those that look like
    // white space.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(A2ieState, FreshBlobReadsBackInPython)
{
    a2ietest::Rig rig;
    const Bytes b = saved(*rig.plugin);
    EXPECT_EQ(b.size(), 380u);
    const std::vector<double> f = pythonRead(b);
    // The script prints the blob size, the pair count, the 46 ids, the 46 values and a flag for
    // the source record, so ids start at index 2 and values at 48.
    ASSERT_EQ(f.size(), 2u + 46u + 46u + 1u);
    EXPECT_EQ(f[0], 380.0);
    EXPECT_EQ(f[1], 46.0);
    for (int slot = 0; slot < 46; ++slot) {
        ondrel::zdp::ZdpParamInfo info{};
        a2iei::paramInfoAt(slot, info);
        EXPECT_EQ(f[size_t(2 + slot)], double(info.id));
        EXPECT_EQ(f[size_t(48 + slot)], double(info.defaultValue)) << info.name;
    }
    EXPECT_EQ(f.back(), 0.0);
}

TEST(A2ieState, PythonBlobWithSourceLoadsAndSavesBack)
{
    a2ietest::Rig rig;
    const uint32_t before = rig->sourceRevision.load();
    const Bytes blob = pythonWrite("87 64 44100 1500 750 /a/b.wav Snare -12 -127.5");
    // The record takes 1721 bytes plus its texts: 8 for "/a/b.wav" and 5 for "Snare".
    ASSERT_EQ(blob.size(), 380u + 1721u + 8u + 5u);
    ASSERT_TRUE(rig->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(rig->sourceRevision.load(), before + 1);
    EXPECT_EQ(rig->getParameter(0), 0.25f);
    EXPECT_EQ(rig->getParameter(192), -3.0f);
    const a2iei::SourceInfo& s = rig->source;
    EXPECT_TRUE(s.present);
    EXPECT_TRUE(s.hasPicture);
    EXPECT_EQ(s.similarity, 87);
    EXPECT_EQ(s.note, 64);
    EXPECT_EQ(s.sampleRate, 44100.0);
    EXPECT_EQ(s.holdMs, 1500.0);
    EXPECT_EQ(s.tailMs, 750.0);
    EXPECT_EQ(s.path, "/a/b.wav");
    EXPECT_EQ(s.name, "Snare");
    EXPECT_EQ(s.levels[0], -12.0f);
    EXPECT_EQ(s.grid[1535], -127.5f);

    const Bytes again = saved(*rig.plugin);
    EXPECT_EQ(again, blob);
    const std::vector<double> f = pythonRead(again);
    ASSERT_GT(f.size(), 95u);
    EXPECT_EQ(f[94], 1.0);
    // The length stored in the record leaves out the record's own 8-byte header: 1721 - 8 = 1713,
    // plus the texts.
    EXPECT_EQ(f[95], 1713.0 + 8 + 5);
}

TEST(A2ieState, EmptyTextsAdd1721Bytes)
{
    a2ietest::Rig rig;
    const Bytes blob = pythonWrite("0 60 48000 1000 1000 '' '' 0 0");
    ASSERT_TRUE(rig->loadState(blob.data(), int(blob.size())));
    EXPECT_TRUE(rig->source.present);
    EXPECT_EQ(rig->saveState(nullptr, 0), 380 + 1721);
}

TEST(A2ieState, UnusableLengthsReadAsDefaults)
{
    // Each text stands for both hold and tail, and the sample rate is 0 throughout. Bad numbers
    // are replaced by defaults one by one and do not make the load fail.
    for (const char* hold : {"0", "-20", "inf", "nan"}) {
        a2ietest::Rig rig;
        const Bytes blob = pythonWrite(std::string("50 60 0 ") + hold + " " + hold + " p n 0 0");
        ASSERT_TRUE(rig->loadState(blob.data(), int(blob.size())));
        EXPECT_TRUE(rig->source.present);
        EXPECT_EQ(rig->source.holdMs, 1000.0) << hold;
        EXPECT_EQ(rig->source.tailMs, 1000.0) << hold;
        EXPECT_EQ(rig->source.sampleRate, 48000.0) << hold;
    }
}

TEST(A2ieState, SourceParseStaysInsideItsBounds)
{
    const Bytes full = pythonWrite("10 61 48000 800 900 path name -3 -6");
    a2iei::SourceInfo info;
    const uint8_t* rec = full.data() + 380;
    const size_t recSize = full.size() - 380;
    ASSERT_TRUE(a2iei::readSource(rec, rec + recSize, info));
    // Every shorter record (its length cut to match) fails as a whole.
    for (size_t keep : {0ul, 7ul, 8ul, 10ul, 22ul, 24ul, 30ul, recSize - 1}) {
        Bytes cut(rec, rec + keep);
        // From 8 bytes on there is a length field at offset 4, and it is rewritten to match the
        // cut. The parser then has to notice the missing fields themselves, not just a length that
        // disagrees with the bytes given.
        if (keep >= 8) {
            const auto body = uint32_t(keep - 8);
            std::memcpy(cut.data() + 4, &body, 4);
        }
        EXPECT_FALSE(a2iei::readSource(cut.data(), cut.data() + cut.size(), info)) << keep;
        EXPECT_FALSE(info.present) << keep;
    }
    // A length beyond the bytes given is refused before anything is read.
    Bytes longer(rec, rec + recSize);
    // The true body is recSize - 8 bytes, so this claims one too many. The earlier reads saw note
    // 61, and finding 60 afterwards shows that info goes back to its defaults even when the record
    // is refused.
    const auto body = uint32_t(recSize - 7);
    std::memcpy(longer.data() + 4, &body, 4);
    EXPECT_FALSE(a2iei::readSource(longer.data(), longer.data() + longer.size(), info));
    EXPECT_EQ(info.note, 60);
    // Short of the picture by one byte: the fields read so far stay.
    Bytes shortPicture(rec, rec + recSize - 1);
    const auto shorter = uint32_t(recSize - 9);
    std::memcpy(shortPicture.data() + 4, &shorter, 4);
    EXPECT_FALSE(a2iei::readSource(shortPicture.data(), shortPicture.data() + shortPicture.size(), info));
    // A failed read can leave fields filled in, so present is the one to test before using them.
    EXPECT_FALSE(info.present);
    EXPECT_EQ(info.name, "name");
}

TEST(A2ieState, PairCountBeyondTheBytesAppliesWhatIsThere)
{
    a2ietest::Rig rig;
    Bytes blob = pythonWrite("1 60 48000 1000 1000 p n 0 0");
    blob.resize(12 + 8 * 30); // 46 announced, 30 present, no record
    const float untouched = rig->getParameter(108);
    ASSERT_TRUE(rig->loadState(blob.data(), int(blob.size())));
    // Parameter 0 is in the first pair and takes the blob's value. Parameter 108 comes after the
    // 30 pairs present and keeps its own.
    EXPECT_EQ(rig->getParameter(0), 0.25f);
    EXPECT_EQ(rig->getParameter(108), untouched);
    EXPECT_FALSE(rig->source.present);
}

TEST(A2ieState, RefusalsChangeNothing)
{
    a2ietest::Rig rig;
    const Bytes good = pythonWrite("1 60 48000 1000 1000 p n 0 0");
    // Loading a good blob first gives the plug-in a source and changed parameters, so a refusal
    // that cleared or reset anything would show in the saved bytes.
    ASSERT_TRUE(rig->loadState(good.data(), int(good.size())));
    const Bytes before = saved(*rig.plugin);
    const uint32_t revisions[] = {rig->paramRevision.load(), rig->sourceRevision.load()};
    Bytes badMagic = good;
    badMagic[0] = 'X';
    Bytes version2 = good;
    version2[4] = 2;
    EXPECT_FALSE(rig->loadState(badMagic.data(), int(badMagic.size())));
    EXPECT_FALSE(rig->loadState(version2.data(), int(version2.size())));
    // The header alone needs 12 bytes, so 11 are too few. The null pointer must be refused
    // whatever size comes with it.
    EXPECT_FALSE(rig->loadState(good.data(), 11));
    EXPECT_FALSE(rig->loadState(nullptr, 500));
    EXPECT_EQ(saved(*rig.plugin), before);
    EXPECT_EQ(rig->paramRevision.load(), revisions[0]);
    EXPECT_EQ(rig->sourceRevision.load(), revisions[1]);
    // A blob without a record clears the source and still counts.
    Bytes plain(good.begin(), good.begin() + 380);
    ASSERT_TRUE(rig->loadState(plain.data(), int(plain.size())));
    EXPECT_FALSE(rig->source.present);
    EXPECT_EQ(rig->sourceRevision.load(), revisions[1] + 1);
}

TEST(A2ieState, NonFinitePairsKeepTheStoredValue)
{
    a2ietest::Rig rig;
    rig->setParameter(33, 0.7f);
    rig->setParameter(193, 3.0f);
    Bytes blob = saved(*rig.plugin);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A pair is a 4-byte id followed by a 4-byte value, so the value of slot n lies at 12 + 8 * n
    // + 4: byte 80 for slot 8, and byte 376, the blob's last value, for slot 45.
    std::memcpy(blob.data() + 12 + 8 * 8 + 4, &nan, 4);  // slot 8: Tilt
    std::memcpy(blob.data() + 12 + 8 * 45 + 4, &inf, 4); // Match Gain
    // The live values now differ from the saved 0.7 and 3.0, so the checks can tell a kept value
    // from a loaded one.
    rig->setParameter(33, 0.1f);
    rig->setParameter(193, 1.0f);
    ASSERT_TRUE(rig->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(rig->getParameter(33), 0.1f);
    EXPECT_EQ(rig->getParameter(193), 1.0f);
}

TEST(A2ieState, TextsAreCutAtACharacterBoundary)
{
    a2iei::SourceInfo info;
    info.present = true;
    // 199 ASCII bytes, then a three-byte character that would straddle byte 200.
    info.path = std::string(199, 'a') + "\xE2\x82\xAC" + "tail";
    info.name = std::string(250, 'n');
    Bytes rec;
    a2iei::appendSource(rec, info);
    EXPECT_EQ(rec.size(), 1721u + 199u + 200u);
    a2iei::SourceInfo back;
    ASSERT_TRUE(a2iei::readSource(rec.data(), rec.data() + rec.size(), back));
    EXPECT_EQ(back.path, std::string(199, 'a'));
    EXPECT_EQ(back.name, std::string(200, 'n'));
    // A character that ends exactly at byte 200 is kept whole.
    info.path = std::string(197, 'a') + "\xE2\x82\xAC" + "tail";
    // appendSource adds to the end of rec, so the first record has to go before the next is
    // written.
    rec.clear();
    a2iei::appendSource(rec, info);
    ASSERT_TRUE(a2iei::readSource(rec.data(), rec.data() + rec.size(), back));
    EXPECT_EQ(back.path, std::string(197, 'a') + "\xE2\x82\xAC");
}

TEST(A2ieState, LevelBytesRoundHalfAwayAndClamp)
{
    a2iei::SourceInfo info;
    info.present = true;
    info.levels[0] = 0.5f;    // above 0 dB: 0
    // A level is stored as -2 times its dB value, in half-dB steps. Rounding to even would turn
    // this 0.5 into 0, so reading back -0.5 tells the two rules apart.
    info.levels[1] = -0.25f;  // 0.5 rounds to 1
    info.levels[2] = -200.0f; // below -127.5: 255
    info.levels[3] = -10.74f; // 21.48: 21
    Bytes rec;
    a2iei::appendSource(rec, info);
    a2iei::SourceInfo back;
    ASSERT_TRUE(a2iei::readSource(rec.data(), rec.data() + rec.size(), back));
    EXPECT_EQ(back.levels[0], 0.0f);
    EXPECT_EQ(back.levels[1], -0.5f);
    EXPECT_EQ(back.levels[2], -127.5f);
    EXPECT_EQ(back.levels[3], -10.5f);
}

} // namespace
} // namespace a2iestate
