// The plug-in object: parameter rows and their mapping onto the engine,
// controllers, pitch bend, the sustain pedal, presets, the state blob and
// the handling of non-finite values from the host or a blob.
#include "OrganRig.h"

#include "PairListBlob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace organtest::plugin {
namespace {

// Drives the plug-in through its host-facing calls and checks what arrives in the engine, the
// audio or the saved bytes. Tests build their own rigs, so settings, events and rotor speeds do
// not carry over from one test to the next. Parameter changes and timed events are followed by a
// render before engine state or sound is read, since a block has to be processed for them to take
// effect; the check after allNotesOff is made without one. The blob tests save from one plug-in
// and load into another, sometimes after patching or cutting the bytes.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Saves in two passes: a null buffer of size 0 only asks for the byte count, then a buffer of that
// size is filled.
std::vector<unsigned char> saved(const organ::OrganPlugin& p)
{
    std::vector<unsigned char> b(size_t(p.saveState(nullptr, 0)));
    p.saveState(b.data(), int(b.size()));
    return b;
}

TEST(OrganPlugin, RowsMapOntoEngineSettings)
{
    struct Case {
        float rotary, speed;
        int mode;
    };
    // With the rotary on, the mode is the speed plus one, so speed 2 gives 3; with it off the mode
    // is 0 whatever the speed.
    for (const Case& c : {Case{1, 2, 3}, Case{1, 0, 1}, Case{1, 1, 2}, Case{0, 2, 0}, Case{0, 0, 0}}) {
        OrganRig rig;
        rig.set(31, c.rotary);
        rig.set(23, c.speed);
        rig.render(16);
        EXPECT_EQ(rig->engine.settings.rotaryMode, c.mode) << c.rotary << " " << c.speed;
    }
    struct Vib {
        float value;
        int setting;
    };
    // Fractional values go to the nearest setting and the halfway case goes up: 2.49 gives 2, 2.5
    // gives 3.
    for (const Vib& v : {Vib{2.49f, 2}, Vib{2.5f, 3}, Vib{0.4f, 0}, Vib{6.0f, 6}}) {
        OrganRig rig;
        rig.set(21, v.value);
        rig.render(16);
        EXPECT_EQ(rig->engine.settings.vibrato, v.setting) << v.value;
    }
}

TEST(OrganPlugin, ValuesAreLimitedAndNonNumbersKeepTheStoredValue)
{
    OrganRig rig;
    for (int row = 0; row < organ::kParamCount; ++row) {
        const auto& info = organ::paramTable()[row];
        rig.set(info.id, info.maxValue + 100.0f);
        EXPECT_EQ(rig->getParameter(info.id), info.maxValue) << info.name;
        rig.set(info.id, info.minValue - 100.0f);
        EXPECT_EQ(rig->getParameter(info.id), info.minValue) << info.name;
        // The row holds its minimum by now, so a refused value must read back as the minimum.
        // Infinity is refused in the same way, not limited to the maximum.
        rig.set(info.id, kNaN);
        EXPECT_EQ(rig->getParameter(info.id), info.minValue) << info.name;
        rig.set(info.id, std::numeric_limits<float>::infinity());
        EXPECT_EQ(rig->getParameter(info.id), info.minValue) << info.name;
    }
    // Ids without a row: three from the gap between the drawbars (0 to 8) and row 16, one just
    // past the last id, 31, and one far beyond. They read 0 even after a write.
    for (uint32_t id : {9u, 12u, 15u, 32u, 1000u}) {
        rig.set(id, 3.0f);
        EXPECT_EQ(rig->getParameter(id), 0.0f);
    }
    rig->noteOn(69, 1.0f, 0);
    rig.render(4800);
    for (float x : rig.left)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(OrganPlugin, PitchBendReachesTheBendRangeAtFullThrow)
{
    struct Case {
        float range, bend;
        double semitones;
    };
    // The shift is range times bend over 2, as a full throw is 2: range 2 with bend 1 gives 1
    // semitone, and range 0 gives none at any throw.
    for (const Case& c : {Case{12, 2, 12}, Case{12, -2, -12}, Case{2, 1, 1}, Case{0, 2, 0}, Case{7, 2, 7}}) {
        OrganRig rig;
        rig.plain({0, 0, 8});
        rig.set(28, c.range);
        rig->pitchBend(c.bend, 0);
        rig->pitchBend(kNaN, 1); // ignored
        rig->noteOn(69, 1.0f, 0);
        rig.render(9600);
        const double hz = noteHz(69.0 + c.semitones);
        // A full drawbar sounds at 0.12 times the default volume of -6 dB, about 0.060. A tone at
        // another pitch would leave almost nothing in this projection.
        EXPECT_NEAR(rig.amplitude(rig.left, hz, 2400, 7200), 0.12 * std::pow(10.0, -6.0 / 20.0), 1e-3)
            << c.range << " " << c.bend;
    }
}

TEST(OrganPlugin, ControllersAsListedAndOthersIgnored)
{
    OrganRig rig;
    rig.plain({0, 0, 8});
    rig->noteOn(69, 1.0f, 0);
    // Controller 11 scales the level by value / 127, here 64 / 127 or about 0.504. Controller 7 at
    // 0 would silence the note if it were acted on.
    rig->controlChange(11, 64, 0);
    rig->controlChange(7, 0, 0);
    rig.render(9600);
    const double full = 0.12 * std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(rig.amplitude(rig.left, 440.0, 2400, 7200) / full, 64.0 / 127.0, 1e-3);

    // The pedal switches between 63 and 64: 64 is the lowest value that counts as down, and 63
    // further on lifts it.
    rig->controlChange(64, 64, 0);
    rig.render(16);
    EXPECT_TRUE(rig->engine.pedalDown);
    rig->noteOff(69, 0);
    rig.render(4800);
    EXPECT_TRUE(rig->engine.keys[69].heldByPedal);
    // A key kept by the pedal still counts as held, so the count stays 1 after the note-off.
    EXPECT_EQ(rig->engine.heldCount, 1);
    // The expression is still at 64 / 127, so the tone stands near half of full; the loose bound
    // only tells sounding from released.
    EXPECT_GT(rig.amplitude(rig.left, 440.0, 0, 4800), 0.1 * full);
    rig->controlChange(64, 63, 0);
    rig.render(4800);
    EXPECT_FALSE(rig->engine.pedalDown);
    EXPECT_EQ(rig->engine.heldCount, 0);
    EXPECT_EQ(rig->engine.activeCount, 0);

    // The wheel takes the rotor speed over from the Rotary Speed row, but
    // not its stop.
    OrganRig wheel;
    wheel.set(31, 1.0f);
    wheel.set(23, 1.0f);
    wheel->controlChange(1, 127, 0);
    wheel.render(48000);
    EXPECT_GT(wheel->engine.hornSpeed(), 3.0);
    // Wheel at 0 means slow even with the row at fast. From at most 6.8, two seconds at the 0.8 s
    // time constant leave about 0.83 + 5.97 x exp(-2.5) = 1.32, under the 1.5 limit.
    wheel->controlChange(1, 0, 0);
    wheel.set(23, 2.0f);
    wheel.render(96000);
    EXPECT_LT(wheel->engine.hornSpeed(), 1.5);
    // Row value 0 stops the rotor whatever the wheel says, so the horn must lose over half its
    // speed within a second.
    wheel.set(23, 0.0f);
    const double before = wheel->engine.hornSpeed();
    wheel.render(48000);
    EXPECT_LT(wheel->engine.hornSpeed(), before * 0.5);
}

TEST(OrganPlugin, NaNVelocityIsIgnoredAndAllNotesOffReleases)
{
    OrganRig rig;
    rig->noteOn(60, kNaN, 0);
    rig.render(64);
    EXPECT_EQ(rig->engine.activeCount, 0);
    rig->noteOn(60, 0.5f, 0);
    rig->noteOn(64, 0.5f, 0);
    rig->controlChange(64, 127, 0);
    rig.render(64);
    rig->noteOff(60, 0);
    rig.render(64);
    // Key 60 is up but kept by the pedal, while key 64 is still down. Both must be released and
    // the pedal lifted at once, with no block rendered in between.
    rig->allNotesOff();
    EXPECT_FALSE(rig->engine.pedalDown);
    EXPECT_EQ(rig->engine.heldCount, 0);
    EXPECT_TRUE(rig->engine.keys[60].released && rig->engine.keys[64].released);
    EXPECT_FALSE(rig->engine.keys[60].heldByPedal);
}

TEST(OrganPlugin, PresetsSetEveryRowButBendRange)
{
    OrganRig rig;
    rig.set(28, 9.0f);
    rig->applyPreset(5); // Soul Stab
    EXPECT_EQ(rig->getParameter(31), 1.0f);
    EXPECT_EQ(rig->getParameter(23), 0.0f);
    EXPECT_EQ(rig->getParameter(17), 0.0f);
    EXPECT_EQ(rig->getParameter(28), 9.0f);
    EXPECT_EQ(rig->presetIndex(), 5);
    rig->applyPreset(3); // House Organ
    EXPECT_EQ(rig->getParameter(31), 0.0f);
    EXPECT_EQ(rig->getParameter(23), 1.0f);
    EXPECT_EQ(rig->getParameter(27), -14.0f);
    EXPECT_FLOAT_EQ(rig->getParameter(30), 0.85f);
    EXPECT_EQ(rig->getParameter(28), 9.0f);
    // Two presets of 24 rows each. The direct change to row 28 above adds no entry, so the second
    // preset's entries start at index 24.
    ASSERT_EQ(rig.host.changes.size(), 48u);
    // The host hears of the rows in this order: 31 comes between 22 and 23, and 28, the bend
    // range, is absent.
    const uint32_t order[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19, 20, 21, 22, 31, 23, 24, 25, 26, 27, 29, 30};
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(rig.host.changes[size_t(24 + i)].id, order[i]);
        EXPECT_EQ(rig.host.changes[size_t(24 + i)].value, rig->getParameter(order[i]));
    }
    // Valid indices run from 0 to 7. One past either end is ignored and the current preset stays
    // 3.
    rig->applyPreset(8);
    rig->applyPreset(-1);
    EXPECT_EQ(rig->presetIndex(), 3);
    EXPECT_EQ(std::string(organ::presets()[7].name), "Church Swell");
}

TEST(OrganPlugin, StateBlobLayoutAndPartialBlobs)
{
    OrganRig rig;
    // 16 header bytes plus 25 pairs of 8 bytes make 216.
    EXPECT_EQ(rig->saveState(nullptr, 0), 216);
    // One byte too few: the call still returns the size needed and must leave the buffer alone,
    // which the 0xAB fill reveals.
    std::vector<unsigned char> small(215, 0xAB);
    EXPECT_EQ(rig->saveState(small.data(), 215), 216);
    EXPECT_EQ(small, std::vector<unsigned char>(215, 0xAB));

    rig->applyPreset(2);
    const auto b = saved(*rig.plugin);
    ASSERT_EQ(b.size(), 216u);
    EXPECT_EQ(std::memcmp(b.data(), "ZDOR", 4), 0);
    EXPECT_EQ(ondrel::zdp::blob::getU32(b.data() + 4), 1u);
    EXPECT_EQ(ondrel::zdp::blob::getU32(b.data() + 8), 25u);
    EXPECT_EQ(int32_t(ondrel::zdp::blob::getU32(b.data() + 12)), 2);
    for (int row = 0; row < 25; ++row) {
        // Pairs start at byte 16, with the id first and the value four bytes on; the last value,
        // row 24, ends at byte 216.
        EXPECT_EQ(ondrel::zdp::blob::getU32(b.data() + 16 + 8 * row), organ::idOf(row));
        EXPECT_EQ(ondrel::zdp::blob::getF32(b.data() + 20 + 8 * row), rig->getParameter(organ::idOf(row)));
    }

    // 100 bytes with count 25: the first ten pairs, the rest untouched.
    OrganRig other;
    // After the header 84 bytes remain, which is ten pairs and four bytes over. The eleventh pair
    // has its id but no value, so it must not be applied.
    std::vector<unsigned char> cut(b.begin(), b.begin() + 100);
    ASSERT_TRUE(other->loadState(cut.data(), 100));
    for (int row = 0; row < 25; ++row) {
        const uint32_t id = organ::idOf(row);
        const float expected = row < 10 ? rig->getParameter(id) : organ::paramTable()[row].defaultValue;
        EXPECT_EQ(other->getParameter(id), expected) << row;
    }
    EXPECT_EQ(other->presetIndex(), 2);

    struct Refused {
        int offset;
        uint32_t word;
    };
    for (const Refused& r : {Refused{4, 2}, Refused{4, 0}, Refused{0, 0x524F445Au + 1}}) {
        auto bad = b;
        ondrel::zdp::blob::putU32(bad.data() + r.offset, r.word);
        OrganRig fresh;
        EXPECT_FALSE(fresh->loadState(bad.data(), int(bad.size())));
        // A refused blob must change nothing, so the state is compared with that of an untouched
        // plug-in. The temporary rig lives until the end of the full expression, long enough to be
        // saved.
        EXPECT_EQ(saved(*fresh.plugin), saved(*OrganRig().plugin));
    }
    OrganRig fresh;
    // One byte short of the 16-byte header.
    EXPECT_FALSE(fresh->loadState(b.data(), 15));
    EXPECT_FALSE(fresh->loadState(nullptr, 216));

    // A preset index outside 0 to 7 does not refuse the blob; it loads with no preset selected,
    // shown as -1.
    for (int32_t index : {8, -5}) {
        auto odd = b;
        ondrel::zdp::blob::putU32(odd.data() + 12, uint32_t(index));
        ASSERT_TRUE(fresh->loadState(odd.data(), int(odd.size())));
        EXPECT_EQ(fresh->presetIndex(), -1);
    }
}

TEST(OrganPlugin, NaNInABlobBecomesTheRowDefault)
{
    OrganRig rig;
    // Both rows are saved away from their defaults of 8 and -6, so a NaN patched over the wrong
    // pair would show up as a loaded 3 or 0.
    rig.set(2, 3.0f);
    rig.set(27, 0.0f);
    auto b = saved(*rig.plugin);
    ondrel::zdp::blob::putF32(b.data() + 20 + 8 * 2, kNaN);  // 8'
    // Rows are not ids: past the nine drawbars the ids jump to 16, so id 27 is row 20 and its
    // value sits at byte 180.
    ondrel::zdp::blob::putF32(b.data() + 20 + 8 * 20, kNaN); // Volume
    OrganRig other;
    ASSERT_TRUE(other->loadState(b.data(), int(b.size())));
    EXPECT_EQ(other->getParameter(2), 8.0f);
    EXPECT_EQ(other->getParameter(27), -6.0f);
    other->noteOn(60, 1.0f, 0);
    other.render(4800);
    for (float x : other.left)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(OrganPlugin, AMissingOutputLeavesTheOtherRenderedInFull)
{
    OrganRig both, single;
    for (OrganRig* r : {&both, &single}) {
        r->plain({0, 0, 8});
        (*r)->noteOn(69, 1.0f, 0);
    }
    both.render(1000);
    // The -7 fill exposes samples left unwritten, and also output added to the buffer in place of
    // overwriting it.
    std::vector<float> left(1000, -7.0f);
    float* out[2] = {left.data(), nullptr};
    single->process(nullptr, out, 1000);
    EXPECT_EQ(left, both.left);
    std::vector<float> same(1000, -7.0f);
    // Both channels share one buffer. With these settings left and right are identical, so the
    // result must equal a single channel whichever is written last, and must not be their sum.
    float* shared[2] = {same.data(), same.data()};
    OrganRig aliased;
    aliased.plain({0, 0, 8});
    aliased->noteOn(69, 1.0f, 0);
    aliased->process(nullptr, shared, 1000);
    EXPECT_EQ(same, both.left);
    std::vector<float> right(1000, -7.0f);
    float* rightOnly[2] = {nullptr, right.data()};
    OrganRig lone;
    lone.plain({0, 0, 8});
    lone->noteOn(69, 1.0f, 0);
    lone->process(nullptr, rightOnly, 1000);
    EXPECT_EQ(right, both.right);
}

} // namespace
} // namespace organtest::plugin
