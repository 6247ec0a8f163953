// The player's dial, key and drop plate with synthetic input: drag and wheel
// steps as fractions of the range, clamping, value texts, key clicks and
// widths, the plate's click; and the shared pieces (embedded font, parameter
// tags, grain).
#include "SoundFontControls.h"
#include "FontResource.h"
#include "Gestures.h"
#include "ParamBinding.h"
#include "SoundFontPlugin.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <vector>

namespace soundfont_test::controls {

namespace {

using namespace soundfont;

struct Change {
    uint32_t id;
    float value;
};

struct DialRig {
    Dial dial;
    std::vector<Change> changes;
    explicit DialRig(uint32_t id) : dial(soundfont::paramTable()[id], nullptr)
    {
        dial.onChange = [this](uint32_t i, float v) { changes.push_back({i, v}); };
    }
    void drag(double fromY, double toY, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(dial, QEvent::MouseButtonPress, QPointF(40, fromY), Qt::LeftButton, modifiers);
        mouse(dial, QEvent::MouseMove, QPointF(40, toY), Qt::LeftButton, modifiers);
        mouse(dial, QEvent::MouseButtonRelease, QPointF(40, toY), Qt::LeftButton, modifiers);
    }
};

TEST(SoundFontControls, DialStepsAreFractionsOfTheRange)
{
    struct Case {
        const char* what;
        uint32_t id;
        std::function<void(DialRig&)> act;
        float expected;
    } cases[] = {
        // 220 pixels for the full range, 1400 with Shift.
        {"110 px up on Attack", kAttack, [](DialRig& r) { r.drag(60, -50); }, 2.0f},
        {"110 px up with Shift", kAttack, [](DialRig& r) { r.drag(60, -50, Qt::ShiftModifier); }, 110.0f * 4 / 1400},
        {"down from the default stops at 0", kRelease, [](DialRig& r) { r.drag(0, 300); }, 0.0f},
        {"past the top stops at 4", kDecay, [](DialRig& r) { r.drag(300, -300); }, 4.0f},
        // A wheel notch is 1/60 of the range, 1/400 with Shift; one voice on the stepped Polyphony.
        {"a notch on Polyphony", kPolyphony, [](DialRig& r) { wheel(r.dial, 120); }, 65.0f},
        {"a notch with Shift on Polyphony", kPolyphony, [](DialRig& r) { wheel(r.dial, -120, Qt::ShiftModifier); },
         63.0f},
        {"a notch down with Shift", kOutput, [](DialRig& r) { wheel(r.dial, -120, Qt::ShiftModifier); }, -36.0f / 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialRig rig(c.id);
        c.act(rig);
        EXPECT_NEAR(rig.dial.value, c.expected, 1e-4);
        EXPECT_FALSE(rig.dial.dragging);
        if (!rig.changes.empty()) {
            EXPECT_EQ(rig.changes.back().id, c.id);
            EXPECT_FLOAT_EQ(rig.changes.back().value, rig.dial.value);
        }
    }
}

TEST(SoundFontControls, ClampedAndUnchangedValuesSendNothing)
{
    DialRig attack(kAttack);
    mouse(attack.dial, QEvent::MouseButtonPress, QPointF(40, 0));
    EXPECT_TRUE(attack.dial.dragging);
    EXPECT_TRUE(attack.dial.hot);
    for (int y = 20; y <= 200; y += 20)
        mouse(attack.dial, QEvent::MouseMove, QPointF(40, y)); // down from 0: already at the minimum
    EXPECT_TRUE(attack.changes.empty());
    for (int y = 180; y >= -400; y -= 20)
        mouse(attack.dial, QEvent::MouseMove, QPointF(40, y));
    EXPECT_FLOAT_EQ(attack.dial.value, 4.0f);
    const size_t sent = attack.changes.size();
    mouse(attack.dial, QEvent::MouseMove, QPointF(40, -600));
    EXPECT_EQ(attack.changes.size(), sent);
    mouse(attack.dial, QEvent::MouseButtonRelease, QPointF(40, -600));

    DialRig sustain(kSustain);
    mouse(sustain.dial, QEvent::MouseButtonDblClick, QPointF(40, 40)); // already at its default
    EXPECT_TRUE(sustain.changes.empty());
    wheel(sustain.dial, -240);
    mouse(sustain.dial, QEvent::MouseButtonDblClick, QPointF(40, 40));
    EXPECT_FLOAT_EQ(sustain.dial.value, 1.0f);
    EXPECT_EQ(sustain.changes.size(), 2u);
    EXPECT_TRUE(wheel(sustain.dial, 120)); // accepted even at the maximum

    ondrel::zdp::ZdpParamInfo fixed = soundfont::paramTable()[kOutput];
    fixed.minValue = fixed.maxValue = fixed.defaultValue = 3.0f;
    Dial flat(fixed, nullptr);
    int flatChanges = 0;
    flat.onChange = [&](uint32_t, float) { ++flatChanges; };
    wheel(flat, 120);
    mouse(flat, QEvent::MouseButtonPress, QPointF(40, 0));
    mouse(flat, QEvent::MouseMove, QPointF(40, -100));
    EXPECT_EQ(flatChanges, 0);
    EXPECT_FLOAT_EQ(flat.value, 3.0f);
}

TEST(SoundFontControls, ValueTextsFollowStepAndMagnitude)
{
    struct Case {
        uint32_t id;
        float value;
        const char* text;
    } cases[] = {
        {kAttack, 0.0f, "0.00 s"},     {kRelease, 1.25f, "1.25 s"},    {kSustain, 0.5f, "0.50"},
        {kResonance, 6.0f, "6.00 dB"}, {kResonance, 12.0f, "12.0 dB"}, {kTranspose, -12.0f, "-12.0 st"},
        {kTranspose, 3.0f, "3.00 st"}, {kPolyphony, 64.0f, "64"},      {kPolyphony, 68.1333f, "68"},
        {kOutput, -24.0f, "-24.0 dB"}, {kReverb, 100.0f, "100 %"},     {kChorus, 50.0f, "50.0 %"},
        {kChorus, 5.0f, "5.00 %"},
    };
    for (const Case& c : cases) {
        Dial dial(soundfont::paramTable()[c.id], nullptr);
        dial.value = c.value;
        EXPECT_EQ(dial.valueText(), c.text) << c.id;
    }
    Dial cutoff(soundfont::paramTable()[kCutoff], nullptr);
    cutoff.formatter = [](float v) { return QString::number(v, 'f', 0) + "!"; };
    cutoff.value = 12.0f;
    EXPECT_EQ(cutoff.valueText(), "12!");
}

TEST(SoundFontControls, DialsAreTaggedAndSized)
{
    for (int id = 0; id < soundfont::kParamCount; ++id) {
        const Dial dial(soundfont::paramTable()[id], nullptr);
        EXPECT_EQ(dial.property("zdpParamId").toUInt(), uint(id));
        EXPECT_EQ(dial.property("zdpParamName").toString(), QString::fromUtf8(soundfont::paramTable()[id].name));
        EXPECT_EQ(dial.caption, dial.property("zdpParamName").toString());
        EXPECT_EQ(dial.toolTip(), dial.caption);
        EXPECT_EQ(dial.size(), QSize(86, 96));
        EXPECT_FLOAT_EQ(dial.value, soundfont::paramTable()[id].defaultValue);
    }
    QWidget none;
    zdpui::tagAutomatable(nullptr, soundfont::paramTable()[0]);
    EXPECT_FALSE(none.property("zdpParamId").isValid());
}

TEST(SoundFontControls, KeysClickOnAReleaseInsideAfterAPress)
{
    const QFontMetrics metrics(tok::detail::make(13, QFont::Medium));
    Key browse(QString::fromUtf8("Browse\u2026"), Key::Icon::Folder, true, 24, nullptr);
    EXPECT_EQ(browse.width(), 24 + 14 + 6 + metrics.horizontalAdvance(browse.text));
    EXPECT_EQ(browse.height(), 24);
    Key clear("Clear", Key::Icon::None, false, 24, nullptr);
    EXPECT_EQ(clear.width(), 24 + metrics.horizontalAdvance("Clear"));
    for (Key::Icon icon :
         {Key::Icon::Cross, Key::Icon::Folder, Key::Icon::Previous, Key::Icon::Next, Key::Icon::List}) {
        Key bare("", icon, true, 26, nullptr);
        EXPECT_EQ(bare.width(), 32);
    }

    Key next("", Key::Icon::Next, true, 26, nullptr);
    int clicks = 0;
    next.onClick = [&] { ++clicks; };
    mouse(next, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_TRUE(next.pressed);
    mouse(next, QEvent::MouseButtonRelease, QPointF(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(next.pressed);
    mouse(next, QEvent::MouseButtonPress, QPointF(10, 10));
    mouse(next, QEvent::MouseButtonRelease, QPointF(60, 10)); // released outside
    mouse(next, QEvent::MouseButtonRelease, QPointF(10, 10)); // released without a press
    EXPECT_EQ(clicks, 1);
}

TEST(SoundFontControls, DropPlateClicksAndPaintsAnySize)
{
    DropPlate plate(nullptr);
    int clicks = 0;
    plate.onClick = [&] { ++clicks; };
    plate.resize(964, 214);
    mouse(plate, QEvent::MouseButtonRelease, QPointF(500, 100));
    mouse(plate, QEvent::MouseButtonRelease, QPointF(1000, 100));
    EXPECT_EQ(clicks, 1);
    const QImage cold = renderWidget(plate);
    plate.hot = true;
    const QImage hot = renderWidget(plate);
    EXPECT_NE(cold, hot);
    keepShot(plate, "soundfont_drop_plate");
    plate.resize(60, 40); // ten columns that do not fit are cut, not wrapped
    EXPECT_EQ(renderWidget(plate).size(), QSize(60, 40));
}

// The embedded face registers under its own family; a missing file gives
// nothing, so the fallback applies.
TEST(SoundFontControls, EmbeddedFontAndFallback)
{
    EXPECT_TRUE(zdpui::registerFontFamily(QStringLiteral(":/sf/fonts/missing.ttf")).isEmpty());
    EXPECT_TRUE(tok::detail::printFamily().startsWith("Barlow Condensed")) << tok::detail::printFamily().toStdString();
    const QFont f = tok::detail::make(13, QFont::Medium);
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_EQ(f.weight(), QFont::Medium);
    EXPECT_EQ(f.hintingPreference(), QFont::PreferVerticalHinting);
    EXPECT_EQ(QFontInfo(f).family(), tok::detail::printFamily());
}

// The grain's first pixels, from the generator's recurrence worked in Python:
// alphas 2, 2, 1, 10, 11, 5, the second, third and fifth white.
TEST(SoundFontControls, GrainFollowsItsGenerator)
{
    const QImage& tile = grainTile();
    ASSERT_EQ(tile.size(), QSize(96, 96));
    EXPECT_EQ(&tile, &grainTile());
    const auto* row = reinterpret_cast<const uint32_t*>(tile.constScanLine(0));
    const uint32_t expected[] = {0x02000000u, 0x02020202u, 0x01010101u, 0x0a000000u, 0x0b0b0b0bu, 0x05000000u};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(row[i], expected[i]) << i;
    int maxAlpha = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            maxAlpha = std::max(maxAlpha, qAlpha(tile.pixel(x, y)));
    EXPECT_EQ(maxAlpha, 13);
}

TEST(SoundFontControls, DialPaintsItsKnobOncePerRatio)
{
    Dial dial(soundfont::paramTable()[kAttack], nullptr);
    const QPixmap& first = dial.knobLayer(1.0);
    const qint64 key = first.cacheKey();
    EXPECT_EQ(dial.knobLayer(1.0).cacheKey(), key);
    EXPECT_EQ(dial.knobLayer(2.0).size(), QSize(120, 120));
    EXPECT_NE(dial.knobLayer(2.0).cacheKey(), key);
    dial.value = 2.0f;
    keepShot(dial, "soundfont_dial");
    EXPECT_EQ(renderWidget(dial).size(), QSize(86, 96));
}

} // namespace

} // namespace soundfont_test::controls
