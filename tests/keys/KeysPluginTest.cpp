// The keys instrument's plug-in class, driven directly with the content the
// build rendered: identity, the program table and its families, program
// selection, every program's peak level, the velocity curve and wheel read
// off what the engine plays, the editor's event ring, the state blob (a
// missing program's too), and the values and notes it refuses.
#include "KeysRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace keystest::plugin {
namespace {

using keys_test::blob;
using keys_test::contentDir;
using keys_test::defaults;
using keys_test::kBlock;
using keys_test::kRate;
using keys_test::peakOf;
using keys_test::Rig;
using qm1::QM1Plugin;

// Joins the content root and the row's path with a single slash. The tests compare the result as
// plain text with the loaded path and with the path bytes of a state blob, so a different spelling
// of the same file would fail. The row is used as an index directly and must lie inside
// presetBank.
std::string rowFile(int row)
{
    return contentDir() + "/" + qm1::presetBank[row].sfzPath;
}

TEST(KeysPlugin, DescribesItselfAsClavora)
{
    // Passing false leaves prepare to the caller. The descriptor and parameter table must answer
    // without it.
    Rig rig(false);
    ondrel::zdp::ZdpDescriptor d{};
    rig.plugin->describe(d);
    EXPECT_STREQ(d.id, "ondrel.qm1");
    EXPECT_STREQ(d.name, "Clavora");
    EXPECT_STREQ(d.vendor, "Ondrel");
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.version, 100);
    EXPECT_EQ(d.paramCount, 30);
    EXPECT_EQ(rig.plugin->latencySamples(), 0);
    ondrel::zdp::ZdpParamInfo row{};
    const struct {
        int id;
        const char* name;
        const char* unit;
        float lo, hi, def;
        uint32_t flags;
    } rows[] = {{0, "Chorus Rate", "Hz", 0.05f, 8.0f, 0.6f, 0}, {13, "Rotor", "", 0.0f, 2.0f, 0.0f, 1},
                {14, "Output", "dB", -24.0f, 12.0f, 0.0f, 0},   {15, "Polyphony", "", 8.0f, 256.0f, 32.0f, 1},
                {26, "Time", "ms", 20.0f, 1500.0f, 320.0f, 0},  {29, "Ping-Pong", "", 0.0f, 1.0f, 0.0f, 1}};
    for (const auto& r : rows) {
        // This has to be fatal: the same row variable is reused, so after a failed call the checks
        // below would compare values left from the parameter before.
        ASSERT_TRUE(rig.plugin->paramInfo(r.id, row));
        EXPECT_EQ(int(row.id), r.id);
        EXPECT_STREQ(row.name, r.name);
        EXPECT_STREQ(row.unit, r.unit);
        EXPECT_EQ(row.minValue, r.lo);
        EXPECT_EQ(row.maxValue, r.hi);
        EXPECT_EQ(row.defaultValue, r.def);
        EXPECT_EQ(row.flags, r.flags);
    }
    // Ids run from 0 to 29, so 30 is the first one that must be refused.
    EXPECT_FALSE(rig.plugin->paramInfo(30, row));
}

TEST(KeysPlugin, ProgramsFallIntoFiveFamilies)
{
    // The family number is the index here, so it must stay within 0 to 4. The expected counts add
    // up to 44, the whole table, and adding a program means changing one of them.
    std::array<int, 5> counts{};
    for (const auto& row : qm1::presetBank)
        ++counts[size_t(qm1::familyOf(row))];
    EXPECT_EQ(counts, (std::array<int, 5>{8, 9, 15, 6, 6}));
    // The counts would not notice two rows trading families, so two neighbours that belong to
    // different families are checked by row.
    EXPECT_EQ(qm1::familyOf(qm1::presetBank[42]), qm1::kUpright); // HonkyTonk
    EXPECT_EQ(qm1::familyOf(qm1::presetBank[43]), qm1::kGrand);
    EXPECT_EQ(qm1::presetName(qm1::presetBank[21]), "Gospel Drawbar");
}

// Each program on an instance of its own (the Drive of one played before
// would still be easing off and soft-clip the next): one note, then single
// notes across the range at velocity 0.8, each held long enough for the
// sympathetic strings to ring up, none passing full scale.
TEST(KeysPlugin, EveryOwnProgramLoadsAndPlays)
{
    ASSERT_FALSE(contentDir().empty()) << "ONDREL_QM1_CONTENT is not set";
    // Rows 0 to 32 are expected to have their files in the content. Rows 33 to 43 are listed in
    // the table as well but must fail to load, as checked after this loop.
    for (int row = 0; row < 33; ++row) {
        Rig rig;
        ASSERT_EQ(rig.plugin->currentRow.load(), 0) << "prepare selects the first program";
        ASSERT_TRUE(rig.plugin->selectPreset(row)) << row << " status " << rig.plugin->loadStatus.load();
        EXPECT_EQ(rig.loadedPath(), rowFile(row));
        const int family = qm1::familyOf(qm1::presetBank[row]);
        const int note = family == qm1::kOrgan || family == qm1::kKeys ? 60 : 52;
        rig.plugin->noteOn(note, 0.8f, 0);
        const auto r = rig.render(kBlock * 24);
        // The voices are counted while the note is still held. A second region matching the same
        // key and velocity would make this 2.
        EXPECT_EQ(rig.plugin->engine.activeSlot()->engine.activeVoices(), 1) << "one region per key and layer";
        rig.plugin->allNotesOff();
        // Letting go and resetting between notes keeps the tail of one from adding to the peak of
        // the next. The rendered audio is already in r, so the level checks can follow.
        rig.plugin->reset();
        EXPECT_GT(peakOf(r), 0.02f) << qm1::presetName(qm1::presetBank[row]);
        EXPECT_LT(peakOf(r), 2.0f) << qm1::presetName(qm1::presetBank[row]);
        for (const int key : {40, 52, 64, 76}) {
            rig.plugin->noteOn(key, 0.8f, 0);
            // The attack is rendered and measured before waiting for the streams, since those
            // samples are gone afterwards. The peak is the larger of this first block and the 0.75
            // seconds that follow.
            const float onset = peakOf(rig.render(kBlock));
            rig.awaitStreams();
            const float peak = std::max(onset, peakOf(rig.render(int(0.75 * kRate))));
            rig.plugin->allNotesOff();
            rig.plugin->reset();
            EXPECT_LE(peak, 1.0f) << qm1::presetName(qm1::presetBank[row]) << " note " << key;
        }
    }
    Rig rig;
    // Starting from row 32 instead of the default 0 lets the checks below tell a row that was kept
    // from one that fell back to the first program.
    ASSERT_TRUE(rig.plugin->selectPreset(32));
    for (int row = 33; row < 44; ++row) {
        EXPECT_FALSE(rig.plugin->selectPreset(row)) << row;
        EXPECT_EQ(rig.plugin->loadStatus.load(), QM1Plugin::kNotFound);
    }
    EXPECT_EQ(rig.plugin->currentRow.load(), 32);
    // Row 44 is one past the table and gets its own status, distinct from a listed program whose
    // file is missing. Neither failure may move the current row.
    EXPECT_FALSE(rig.plugin->selectPreset(44));
    EXPECT_EQ(rig.plugin->loadStatus.load(), QM1Plugin::kNoSuchRow);
    EXPECT_EQ(rig.plugin->currentRow.load(), 32);
}

TEST(KeysPlugin, SelectingAProgramResetsWhatItDoesNotList)
{
    Rig rig;
    ASSERT_TRUE(rig.plugin->selectPreset(21)); // Gospel Drawbar: Output -10, Polyphony 64, Rotor 1
    EXPECT_EQ(rig.plugin->getParameter(qm1::kOutput), -10.0f);
    EXPECT_EQ(rig.plugin->engine.numVoices(), 64);
    // Time is changed by hand while Output, Polyphony and Rotor were changed by the program. The
    // next selection has to undo both kinds of change.
    rig.plugin->setParameter(qm1::kTime, 900.0f);
    const uint32_t before = rig.plugin->revision.load();
    ASSERT_TRUE(rig.plugin->selectPreset(4)); // Trem 200
    // A selection counts as one revision, however many values it changes.
    EXPECT_EQ(rig.plugin->revision.load(), before + 1);
    EXPECT_EQ(rig.plugin->getParameter(qm1::kOutput), 0.0f);
    // The linear gain has to follow the stored value: 0 dB is 10^(0/20) = 1.
    EXPECT_EQ(rig.plugin->outputGain.load(), 1.0f);
    EXPECT_EQ(rig.plugin->getParameter(qm1::kTime), 320.0f);
    EXPECT_EQ(rig.plugin->getParameter(qm1::kRotor), 0.0f);
    EXPECT_EQ(rig.plugin->getParameter(qm1::kDrive), 0.15f);
    EXPECT_EQ(rig.plugin->engine.numVoices(), 32);
}

TEST(KeysPlugin, ReedWahLoadsWithItsFilterEnvelopeDepth)
{
    Rig rig;
    ASSERT_TRUE(rig.plugin->selectPreset(12));
    const auto v = rig.plugin->engine.voicing();
    // The engine holds scaled amounts, written here as a share of full scale: 0.75 x 4800 = 3600
    // for the envelope depth and 0.4 x 7200 = 2880 for the velocity tracking.
    EXPECT_FLOAT_EQ(v.filegDepth, 0.75f * 4800.0f);
    EXPECT_FLOAT_EQ(v.filVeltrack, 0.4f * 7200.0f);
    EXPECT_FLOAT_EQ(v.reverbWet, 14.0f);
}

TEST(KeysPlugin, RotorHoldsTheChorusRateAfterEveryPush)
{
    Rig rig;
    ASSERT_TRUE(rig.plugin->selectPreset(0)); // Tine Bell: Chorus Rate 0.55, Rotor 0
    rig.render(kBlock);
    // Loading the program pushes its own Chorus Rate of 0.55 too, yet the rate in force is the
    // 0.05 of Rotor 0. In a full push Rotor therefore has the last word.
    EXPECT_FLOAT_EQ(rig.plugin->fx.chorus.lfoRate, 0.05f);
    // Set alone, Chorus Rate does reach the chorus. It holds only until the next full push, which
    // puts the Rotor speed back although 3.0 was the last rate set.
    rig.plugin->setParameter(qm1::kChorusRate, 3.0f);
    rig.render(kBlock);
    EXPECT_FLOAT_EQ(rig.plugin->fx.chorus.lfoRate, 3.0f);
    rig.plugin->pushAllParams();
    rig.render(kBlock);
    EXPECT_FLOAT_EQ(rig.plugin->fx.chorus.lfoRate, 0.05f);
    // Position 0 comes last so that the step back from 6.5 to 0.05 is covered, not just the steps
    // upwards.
    for (const auto& [rotor, hz] : {std::pair{1.0f, 0.8f}, {2.0f, 6.5f}, {0.0f, 0.05f}}) {
        rig.plugin->setParameter(qm1::kRotor, rotor);
        rig.render(kBlock);
        EXPECT_FLOAT_EQ(rig.plugin->fx.chorus.lfoRate, hz) << rotor;
    }
}

// Three keys, each sounding only at one exact 7-bit velocity.
constexpr const char* kVelocityProbe = "<region> sample=tone.wav lokey=60 hikey=60 lovel=96 hivel=96 "
                                       "pitch_keycenter=60 loop_mode=loop_continuous\n"
                                       "<region> sample=tone.wav lokey=62 hikey=62 lovel=64 hivel=64 "
                                       "pitch_keycenter=62 loop_mode=loop_continuous\n"
                                       "<region> sample=tone.wav lokey=64 hikey=64 lovel=22 hivel=22 "
                                       "pitch_keycenter=64 loop_mode=loop_continuous\n";

ondrel::sfzengine::MemorySamples toneSample()
{
    // The name must match the sample= entries in the region texts. At 48 kHz the 48000 frames hold
    // exactly 480 cycles of 100 frames, so the loop joins without a phase jump. The pitch
    // measurement below depends on that, because it reads past the end of the sample.
    return {{"tone.wav", sfzengine_test::floatWav(sfzengine_test::sineFrames(480.0, kRate, 48000), 1, 48000)}};
}

TEST(KeysPlugin, DynamicsCurvesVelocity)
{
    // c^(exponent) x 127 + 0.5 at c = 0.5: exponents 0.4, 1 and 2.5 give 96, 64 and 22.
    const struct {
        // The curved value is cut to a whole number after adding 0.5. For dynamics 0, 0.5^0.4 is
        // about 0.758, times 127 is 96.25, plus 0.5 is 96.75, which gives 96. One step more or
        // less would miss the only region on that key.
        float dynamics;
        int soundingKey;
    } cases[] = {{0.0f, 60}, {0.5f, 62}, {1.0f, 64}};
    for (const auto& c : cases) {
        Rig rig(false);
        // A length of 12 hands over the header alone, which is accepted as a state with no values
        // and no program. It must come before prepare, which would otherwise select the first
        // program.
        rig.plugin->loadState(blob({}, -1, "").data(), 12); // nothing to select on prepare
        rig.plugin->prepare(kRate, kBlock);
        ASSERT_TRUE(rig.plugin->engine.loadPresetTextWithSamples("/probe/velocity.sfz", kVelocityProbe, toneSample()));
        rig.plugin->setParameter(qm1::kDynamics, c.dynamics);
        for (int key : {60, 62, 64}) {
            rig.plugin->noteOn(key, 0.5f, 0);
            const float peak = peakOf(rig.render(kBlock * 4));
            rig.plugin->allNotesOff();
            rig.plugin->reset();
            // The silent keys are compared with exactly zero, so a block is rendered after the
            // reset to keep any remainder of this key out of the next measurement.
            rig.render(kBlock);
            if (key == c.soundingKey)
                EXPECT_GT(peak, 0.01f) << "dynamics " << c.dynamics << " key " << key;
            else
                EXPECT_EQ(peak, 0.0f) << "dynamics " << c.dynamics << " key " << key;
        }
    }
}

// Frequency of a steady sine near `guess` from the phase drift between two
// Hann-windowed stretches a second apart.
double measuredHz(const std::vector<float>& x, size_t from, double guess)
{
    // The caller must supply at least from + gap + n samples; the bend test needs 12000 + 48000 +
    // 9600 = 69600 of its 96000. With a gap of one second the result is unambiguous only if the
    // guess is within half a hertz of the true frequency.
    const size_t n = 9600, gap = 48000;
    auto phaseAt = [&](size_t start) {
        std::complex<double> acc = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
            // The reference sine runs on the absolute sample index, so both stretches are measured
            // against the same oscillator. Counting from the start of each stretch would add the
            // phase that passes during the gap.
            acc += w * double(x[start + i]) * std::polar(1.0, -2.0 * M_PI * guess * double(start + i) / kRate);
        }
        return std::arg(acc);
    };
    double d = phaseAt(from + gap) - phaseAt(from);
    // Each angle lies within half a turn either side of zero, so their difference can be a full
    // turn off. This brings it back to the shortest drift.
    d = std::remainder(d, 2.0 * M_PI);
    // Drift in turns divided by the gap in seconds is the error in hertz: 0.01 of a turn over one
    // second means the tone is 0.01 Hz above the guess.
    return guess + d / (2.0 * M_PI * double(gap) / kRate);
}

TEST(KeysPlugin, BendReachesTheWheelEnds)
{
    // +-2 semitones are the wheel's ends, 16383 and 0; the engine bends by
    // 200 cents x (wheel - 8192) / 8191, so one step off either end would be
    // 0.024 cents away.
    const struct {
        // One semitone up is wheel 8192 + 4096 = 12288, and 200 x 4096 / 8191 is the 100 x 8192 /
        // 8191 cents listed. Two semitones up would be 16384 and stops at 16383, exactly 200
        // cents; 5 semitones ends at the same place. The lower end has one step more, hence
        // slightly over 200 cents.
        float semitones;
        double cents;
    } cases[] = {
        {2.0f, 200.0}, {-2.0f, -200.0 * 8192.0 / 8191.0}, {0.0f, 0.0}, {5.0f, 200.0}, {1.0f, 100.0 * 8192.0 / 8191.0}};
    for (const auto& c : cases) {
        Rig rig(false);
        rig.plugin->loadState(blob({}, -1, "").data(), 12);
        rig.plugin->prepare(kRate, kBlock);
        ASSERT_TRUE(rig.plugin->engine.loadPresetTextWithSamples(
            "/probe/bend.sfz",
            "<region> sample=tone.wav lokey=60 hikey=60 pitch_keycenter=60 loop_mode=loop_continuous\n", toneSample()));
        rig.plugin->pitchBend(c.semitones, 0);
        rig.plugin->noteOn(60, 1.0f, 0);
        const auto r = rig.render(48000 * 2);
        const double expected = 480.0 * std::pow(2.0, c.cents / 1200.0);
        const double hz = measuredHz(r.left, 12000, expected);
        // The tolerance is about a fifth of one wheel step, so being a single step off fails.
        EXPECT_NEAR(1200.0 * std::log2(hz / 480.0), c.cents, 0.005) << c.semitones;
        // The reported bend is the value as given: it reads 5 even though the pitch stops at 2
        // semitones.
        EXPECT_EQ(rig.plugin->bendSemitones.load(), c.semitones);
    }
}

TEST(KeysPlugin, UiRingHoldsSixtyFourEvents)
{
    Rig rig;
    // Nothing is rendered between the posts, so nothing drains the ring and all 64 places fill.
    // The notes cycle through 40 to 69.
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(rig.plugin->postUiEvent(QM1Plugin::kUiNoteOn, 40 + i % 30, 0.7f)) << i;
    EXPECT_FALSE(rig.plugin->postUiEvent(QM1Plugin::kUiNoteOn, 80, 0.7f));
    EXPECT_EQ(rig.plugin->uiWrite.load(), 64u);
    rig.render(kBlock);
    // Both counters are running totals, not slot positions. After draining, the read count equals
    // the write count at 64 instead of returning to 0.
    EXPECT_EQ(rig.plugin->uiRead.load(), 64u);
    EXPECT_NE(rig.plugin->heldNotes[0].load(), 0u) << "the drained notes are held";
    EXPECT_TRUE(rig.plugin->postUiEvent(QM1Plugin::kUiNoteOff, 40, 0.0f));
    rig.render(kBlock);
    // Note 40 was switched on three times, at i = 0, 30 and 60, and one note-off clears it: the
    // mask holds a bit per note, not a count.
    EXPECT_EQ(rig.plugin->heldNotes[0].load() & (uint64_t(1) << 40), 0u);
}

TEST(KeysPlugin, HeldNotesFollowTheHost)
{
    Rig rig;
    rig.plugin->noteOn(100, 0.5f, 0);
    rig.plugin->noteOn(3, 0.5f, 0);
    // Each word covers 64 notes, so note 100 is bit 100 - 64 = 36 of the second word. Notes from
    // the host show at once, without a render in between.
    EXPECT_EQ(rig.plugin->heldNotes[1].load(), uint64_t(1) << 36);
    EXPECT_EQ(rig.plugin->heldNotes[0].load(), uint64_t(1) << 3);
    rig.plugin->noteOff(100, 0);
    EXPECT_EQ(rig.plugin->heldNotes[1].load(), 0u);
    rig.plugin->allNotesOff();
    EXPECT_EQ(rig.plugin->heldNotes[0].load(), 0u);
}

TEST(KeysPlugin, NotesOutsideTheMidiRangeAreIgnored)
{
    Rig rig;
    ASSERT_TRUE(rig.plugin->selectPreset(23)); // a sustained organ
    // The first two, 188 and -68, would both turn into note 60 if only the low seven bits were
    // kept. The other two lie just outside each end of the range.
    for (int note : {60 + 128, 60 - 128, -1, 128}) {
        rig.plugin->noteOn(note, 1.0f, 0);
        EXPECT_EQ(peakOf(rig.render(kBlock * 8)), 0.0f) << note;
        EXPECT_EQ(rig.plugin->heldNotes[0].load() | rig.plugin->heldNotes[1].load(), 0u) << note;
    }
    rig.plugin->noteOn(60, 1.0f, 0);
    // A valid note must sound on the same instance, otherwise the silence above would prove
    // nothing.
    EXPECT_GT(peakOf(rig.render(kBlock * 8)), 0.01f);
    // The release follows the same rule: 188 must not let go of the held 60.
    rig.plugin->noteOff(60 + 128, 0);
    EXPECT_NE(rig.plugin->heldNotes[0].load(), 0u);
}

TEST(KeysPlugin, ValuesAreLimitedToTheirRangesWhenStored)
{
    Rig rig;
    const struct {
        uint32_t id;
        float given, stored;
    } cases[] = {{qm1::kOutput, 200.0f, 12.0f},   {qm1::kOutput, -1e30f, -24.0f}, {qm1::kPolyphony, 1e9f, 256.0f},
                 {qm1::kTime, 0.0f, 20.0f},       {qm1::kTone, -3.0f, -1.0f},     {qm1::kDynamics, 0.25f, 0.25f},
                 {qm1::kChorusRate, 100.0f, 8.0f}};
    for (const auto& c : cases) {
        rig.plugin->setParameter(c.id, c.given);
        EXPECT_EQ(rig.plugin->getParameter(c.id), c.stored) << c.id;
    }
    rig.plugin->setParameter(qm1::kOutput, 200.0f);
    // The gain comes from the limited value, 10^(12/20) or about 3.98, not from the 200 dB that
    // was asked for.
    EXPECT_FLOAT_EQ(rig.plugin->outputGain.load(), std::pow(10.0f, 12.0f / 20.0f));
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        // A known value is stored first in each round because a non-finite one is dropped, not
        // limited: infinity leaves -6 instead of moving to the 12 dB end. Polyphony likewise keeps
        // the 256 stored by the table above.
        rig.plugin->setParameter(qm1::kOutput, -6.0f);
        rig.plugin->setParameter(qm1::kOutput, bad);
        EXPECT_EQ(rig.plugin->getParameter(qm1::kOutput), -6.0f);
        rig.plugin->setParameter(qm1::kPolyphony, bad);
        EXPECT_EQ(rig.plugin->getParameter(qm1::kPolyphony), 256.0f);
    }
    std::vector<float> values = defaults();
    values[qm1::kOutput] = 200.0f;
    values[qm1::kTone] = NAN;
    // Restored values obey the same rules as set ones. Tone is moved off its previous value first,
    // to show that a NaN in the blob keeps the current setting.
    rig.plugin->setParameter(qm1::kTone, 0.5f);
    ASSERT_TRUE(rig.plugin->loadState(blob(values, -1, "", false).data(), 12 + 4 * 30));
    EXPECT_EQ(rig.plugin->getParameter(qm1::kOutput), 12.0f);
    EXPECT_EQ(rig.plugin->getParameter(qm1::kTone), 0.5f);
    EXPECT_EQ(rig.plugin->getParameter(99), 0.0f);
}

TEST(KeysPlugin, StateBlobCarriesValuesRowAndPath)
{
    Rig rig;
    ASSERT_TRUE(rig.plugin->selectPreset(9)); // Tine Wash
    const std::string path = rowFile(9);
    const int size = rig.plugin->saveState(nullptr, 0);
    // The fixed part is 12 bytes of header, 30 values of 4 bytes, 4 for the row and 4 for the path
    // length, 140 in all. The path follows without a terminator.
    ASSERT_EQ(size, 140 + int(path.size()));
    std::vector<unsigned char> b(size_t(size) - 1);
    EXPECT_EQ(rig.plugin->saveState(b.data(), int(b.size())), size) << "too small: answers the size";
    b.resize(size_t(size));
    ASSERT_EQ(rig.plugin->saveState(b.data(), size), size);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZDM1");
    // The expected blob is built by the test's own writer from the values read back, so comparing
    // all bytes also checks the order and place of every field.
    const std::vector<unsigned char> expected = blob(
        [&] {
            std::vector<float> v;
            for (uint32_t id = 0; id < 30; ++id)
                v.push_back(rig.plugin->getParameter(id));
            return v;
        }(),
        9, path);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(rig.plugin->getParameter(qm1::kTime), 420.0f);

    // A prepared instance starts on row 0, so row 9, its file and its Ping-Pong can only have come
    // from the blob.
    Rig other;
    ASSERT_TRUE(other.plugin->loadState(b.data(), size));
    EXPECT_EQ(other.plugin->currentRow.load(), 9);
    EXPECT_EQ(other.loadedPath(), path);
    EXPECT_EQ(other.plugin->getParameter(qm1::kPingPong), 1.0f);
}

TEST(KeysPlugin, LoadStateRefusesWhatIsNotItsBlob)
{
    Rig rig;
    const uint32_t before = rig.plugin->revision.load();
    std::vector<unsigned char> b = blob(defaults(), 0, "");
    EXPECT_FALSE(rig.plugin->loadState(nullptr, 100));
    // One byte less than the 12-byte header.
    EXPECT_FALSE(rig.plugin->loadState(b.data(), 11));
    EXPECT_FALSE(rig.plugin->loadState(b.data(), 12 + 4 * 30 - 1)) << "shorter than its values";
    b[4] = 3;
    EXPECT_FALSE(rig.plugin->loadState(b.data(), int(b.size())));
    // The accepted number is put back before the tag is spoiled, so that the next refusal can only
    // be due to the tag.
    b[4] = 2;
    b[0] = 'Y';
    EXPECT_FALSE(rig.plugin->loadState(b.data(), int(b.size())));
    EXPECT_EQ(rig.plugin->revision.load(), before);
    // Sixteen values restore ids 0 to 15 and keep the rest.
    rig.plugin->setParameter(qm1::kFeedback, 0.8f);
    std::vector<float> sixteen(16, 0.0f);
    sixteen[qm1::kOutput] = -3.0f;
    // The last argument leaves out the row and path, so the 0 passed as row never reaches the
    // blob.
    const auto s = blob(sixteen, 0, "", false);
    ASSERT_TRUE(rig.plugin->loadState(s.data(), int(s.size())));
    EXPECT_EQ(rig.plugin->getParameter(qm1::kOutput), -3.0f);
    EXPECT_EQ(rig.plugin->getParameter(qm1::kFeedback), 0.8f);
    EXPECT_EQ(rig.plugin->currentRow.load(), 0) << "values only: the row stays";
    // The whole restore counts once. The refused blobs and the single setParameter call before it
    // add nothing.
    EXPECT_EQ(rig.plugin->revision.load(), before + 1);
}

TEST(KeysPlugin, RestoringPlaysTheRowWhenTheStoredFileIsNotUnderARoot)
{
    // A sound file outside every root, with the instrument's own name.
    const std::string elsewhere = ::testing::TempDir() + "keys_elsewhere";
    std::filesystem::create_directories(elsewhere);
    // This file exists and could be read, so falling back to the row's own file has to come from
    // where it lies, not from a failed open.
    const std::string foreign = elsewhere + "/FM-Piano1.sfz";
    std::ofstream(foreign) << "<region> sample=*silence\n";
    const struct {
        std::string stored;
        int row;
        std::string expected;
        int32_t status;
    } cases[] = {
        {foreign, 3, rowFile(3), QM1Plugin::kLoaded},
        {"/another/machine/QM-1 Content/ElectricPiano/FM-Tines/FM-Tines.sfz", 1, rowFile(1), QM1Plugin::kLoaded},
        {"", 23, rowFile(23), QM1Plugin::kLoaded},
        {rowFile(27), 5, rowFile(27), QM1Plugin::kLoaded}, // a file under a root plays as stored
        {"/another/machine/AccurateGrand.sfz", 34, "", QM1Plugin::kNotFound},
    };
    for (const auto& c : cases) {
        // Without prepare nothing is loaded yet, so the path stays empty when neither the stored
        // file nor the row's file can be used. The restore itself still succeeds and keeps the
        // row; the failure shows only in the status.
        Rig rig(false);
        const auto b = blob(defaults(), c.row, c.stored);
        ASSERT_TRUE(rig.plugin->loadState(b.data(), int(b.size())));
        EXPECT_EQ(rig.loadedPath(), c.expected) << c.stored;
        EXPECT_EQ(rig.plugin->loadStatus.load(), c.status) << c.stored;
        EXPECT_EQ(rig.plugin->currentRow.load(), c.row);
    }
    std::filesystem::remove_all(elsewhere);
}

// A restore whose program is not here keeps the blob's row and path: saved
// again they come back as they were, not with the file the engine still
// plays, until another program loads.
TEST(KeysPlugin, ARestoredProgramThatIsMissingIsSavedAsItWas)
{
    const auto saved = [](Rig& rig) {
        std::vector<unsigned char> b(size_t(rig.plugin->saveState(nullptr, 0)));
        // A non-fatal check is needed here, because the fatal ones return without a value and
        // cannot be used in a lambda that returns the bytes.
        EXPECT_EQ(rig.plugin->saveState(b.data(), int(b.size())), int(b.size()));
        return b;
    };
    const std::string elsewhere = "/another/machine/QM-1 Content/AcousticPiano/ConcertGrand/ConcertGrand.sfz";
    std::vector<float> values = defaults();
    values[qm1::kOutput] = -4.0f;
    const struct {
        int row;
        std::string path;
        int32_t status;
    } cases[] = {
        {35, elsewhere, QM1Plugin::kNotFound}, {35, "", QM1Plugin::kNotFound}, {60, elsewhere, QM1Plugin::kNoSuchRow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.path);
        // This instance is prepared and already plays row 0, so saving the engine's own file or
        // row instead of the blob's would show up in the comparison.
        Rig rig;
        ASSERT_EQ(rig.loadedPath(), rowFile(0));
        const auto stored = blob(values, c.row, c.path);
        ASSERT_TRUE(rig.plugin->loadState(stored.data(), int(stored.size())));
        EXPECT_EQ(rig.plugin->loadStatus.load(), c.status);
        EXPECT_EQ(rig.loadedPath(), rowFile(0)) << "the engine keeps what it had";
        EXPECT_EQ(saved(rig), stored);
        // Selecting a program that is not here either changes nothing.
        EXPECT_FALSE(rig.plugin->selectPreset(40));
        EXPECT_EQ(saved(rig), stored);
    }
    // Another program loading, by selection or by a restore, ends it.
    Rig rig;
    const auto missing = blob(values, 35, elsewhere);
    ASSERT_TRUE(rig.plugin->loadState(missing.data(), int(missing.size())));
    ASSERT_TRUE(rig.plugin->selectPreset(3));
    const std::vector<unsigned char> selected = saved(rig);
    ASSERT_EQ(selected.size(), 140 + rowFile(3).size());
    // The row starts at 132, after 12 + 30 x 4 bytes. It is stored low byte first, so a small row
    // can be read from that one byte.
    EXPECT_EQ(int32_t(selected[132]), 3);
    EXPECT_EQ(std::string(selected.begin() + 140, selected.end()), rowFile(3));
    // The selection ended the earlier state, so the missing program is restored again before the
    // second way out of it is tried.
    ASSERT_TRUE(rig.plugin->loadState(missing.data(), int(missing.size())));
    const auto present = blob(defaults(), 9, rowFile(9));
    ASSERT_TRUE(rig.plugin->loadState(present.data(), int(present.size())));
    EXPECT_EQ(saved(rig), present);
}

TEST(KeysPlugin, PrepareKeepsRestoredValues)
{
    // Values only, a blob without a program and one whose program is missing:
    // prepare leaves what was restored instead of selecting the first program.
    std::vector<float> values = defaults();
    values[qm1::kOutput] = -3.5f;
    values[qm1::kTone] = 0.4f;
    const std::vector<std::vector<unsigned char>> blobs = {blob(values, 0, "", false), blob(values, -1, ""),
                                                           blob(values, 40, "/gone/ParlourUpright.sfz")};
    for (const auto& b : blobs) {
        Rig rig(false);
        // The order matters: the state arrives before prepare, as prepare is what would select the
        // first program and overwrite these values.
        ASSERT_TRUE(rig.plugin->loadState(b.data(), int(b.size())));
        rig.plugin->prepare(kRate, kBlock);
        EXPECT_EQ(rig.plugin->getParameter(qm1::kOutput), -3.5f) << b.size();
        EXPECT_EQ(rig.plugin->getParameter(qm1::kTone), 0.4f) << b.size();
    }
    // For contrast, an instance with nothing restored does get the first program from prepare.
    Rig fresh;
    EXPECT_EQ(fresh.plugin->currentRow.load(), 0);
    EXPECT_EQ(fresh.loadedPath(), rowFile(0));
}

TEST(KeysPlugin, OutputGainAndChainApplyToTheRenderedVoices)
{
    Rig rig;
    ASSERT_TRUE(rig.plugin->selectPreset(23)); // Drawbar Soft
    // From -7 to +5 is a step of 12 dB, with both settings inside the allowed range. With the
    // chorus mixed out, its movement cannot change the level between the two measurements.
    rig.plugin->setParameter(qm1::kOutput, -7.0f);
    rig.plugin->setParameter(qm1::kChorusMix, 0.0f);
    rig.plugin->setParameter(qm1::kTone, 0.0f);
    rig.plugin->noteOn(60, 1.0f, 0);
    auto rms = [](const sfzengine_test::Rendered& r) {
        double e = 0.0;
        for (float v : r.left)
            e += double(v) * v;
        return std::sqrt(e / double(r.left.size()));
    };
    // The first second is thrown away so that the note's start does not count, and the streams are
    // awaited so that both measurements cover the steady, held sound.
    rig.render(48000);
    rig.awaitStreams();
    const double quiet = rms(rig.render(48000));
    rig.plugin->setParameter(qm1::kOutput, 5.0f);
    // A tenth of a second is dropped after the change to keep the transition out of the second
    // measurement.
    rig.render(4800);
    const double loud = rms(rig.render(48000));
    EXPECT_NEAR(20.0 * std::log10(loud / quiet), 12.0, 0.05);
}

} // namespace
} // namespace keystest::plugin
