// The colour set against a host theme, note names and the value formatters,
// as tables of the cases the editor's readouts must show.
#include "SamplerLook.h"
#include "SamplerWidgets.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWidget>

#include <gtest/gtest.h>

namespace sampler_editor_test {
namespace {

using namespace ysampler::ui;

struct Formatted {
    QString (*format)(double);
    double value;
    const char* text;
};

// The unit and the number of decimals follow the value before rounding. So 999.7 stays in
// milliseconds and reads "1000 ms", and 9.96 keeps its one decimal and reads "10.0 ms". Pan rounds
// to whole percent: 0.004 becomes 0 and reads "C", 0.005 becomes 1 and reads "R1".
TEST(SamplerLook, FormattersWriteTheReadoutTexts)
{
    const Formatted cases[] = {
        {fmtMs, 2, "2.0 ms"},      {fmtMs, 300, "300 ms"},     {fmtMs, 1500, "1.50 s"},   {fmtMs, 12000, "12.0 s"},
        {fmtMs, 999.7, "1000 ms"}, {fmtMs, 9.96, "10.0 ms"},   {fmtMs, 10000, "10.0 s"},  {fmtPct, 60, "60 %"},
        {fmtDb, -6, "-6.0 dB"},    {fmtSt, 7, "+7 st"},        {fmtSt, -12, "-12 st"},    {fmtSt, 0, "0 st"},
        {fmtCt, 15, "+15 ct"},     {fmtCt, -20, "-20 ct"},     {fmtOct, 2, "+2.0 oct"},   {fmtOct, -1.5, "-1.5 oct"},
        {fmtHz, 440, "440 Hz"},    {fmtHz, 20000, "20.0 kHz"}, {fmtHz, 999.7, "1000 Hz"}, {fmtHz, 1000, "1.0 kHz"},
        {fmtPan, 0, "C"},          {fmtPan, -0.5, "L50"},      {fmtPan, 1, "R100"},       {fmtPan, 0.004, "C"},
        {fmtPan, 0.005, "R1"},     {fmtPan, -1, "L100"},
    };
    for (const Formatted& c : cases)
        EXPECT_EQ(c.format(c.value).toStdString(), c.text) << c.value;
}

// Notes outside 0 to 127 take the name of the nearest end. Key 60 is C4 because 60 / 12 - 1 = 4,
// which puts key 0 in octave -1.
TEST(SamplerLook, KeyNamesAndBlackKeys)
{
    const std::pair<int, const char*> names[] = {{60, "C4"},  {0, "C-1"}, {127, "G9"}, {-5, "C-1"},
                                                 {200, "G9"}, {36, "C2"}, {69, "A4"},  {61, "C#4"}};
    for (auto [note, text] : names)
        EXPECT_EQ(keyName(note).toStdString(), text) << note;
    // Wrapped into an octave, -11 would be pitch class 1, a black key. The expected answer is
    // white, as for key 0.
    const std::pair<int, bool> black[] = {{61, true}, {64, false}, {-11, false}, {66, true},
                                          {68, true}, {70, true},  {63, true},   {60, false}};
    for (auto [note, expected] : black)
        EXPECT_EQ(isBlack(note), expected) << note;
}

// The colours are cached, so each change of the property is followed by invalidateLook() before
// look() is read. Copies of the default and themed sets are kept, since the comparison needs both
// after the cache has been rebuilt.
TEST(SamplerLook, FollowsTheHostThemeKeyByKey)
{
    auto* app = QCoreApplication::instance();
    const QVariant before = app->property("zdpHostTheme");
    // An invalid variant stands for a host without a theme, which gives the built-in colours
    // whatever the property held before.
    app->setProperty("zdpHostTheme", QVariant());
    invalidateLook();
    const Look defaults = look();
    EXPECT_EQ(defaults.accent, QColor(0x40, 0xB2, 0xE9));
    EXPECT_EQ(defaults.panelBg, QColor(0x11, 0x16, 0x1A));
    EXPECT_EQ(defaults.meterHigh, QColor(0xE5, 0x48, 0x4D));

    app->setProperty("zdpHostTheme", QVariantMap{{"accent", "#FF8800"}});
    invalidateLook();
    const Look themed = look();
    EXPECT_EQ(themed.accent, QColor(0xFF, 0x88, 0x00));
    // Pointers to members let one loop check that a theme naming just the accent leaves these
    // other colours at their defaults. A new colour has to be added here to be covered.
    QColor Look::*const others[] = {&Look::workspaceBg,  &Look::panelBg,       &Look::panelBgAlt, &Look::surfaceRaised,
                                    &Look::border,       &Look::borderSubtle,  &Look::accentDim,  &Look::accentBright,
                                    &Look::textStandard, &Look::textSecondary, &Look::textMuted,  &Look::textActive,
                                    &Look::textBright,   &Look::textOnAccent,  &Look::gridBar,    &Look::gridBeat,
                                    &Look::rulerTick,    &Look::playhead,      &Look::buttonBg,   &Look::buttonActiveBg,
                                    &Look::buttonBorder, &Look::waveTop,       &Look::waveBottom, &Look::meterHigh};
    for (QColor Look::*field : others)
        EXPECT_EQ(themed.*field, defaults.*field);

    // A text that is no colour falls back to the default for that key alone. The valid name beside
    // it is still taken, so one bad entry does not discard the theme.
    app->setProperty("zdpHostTheme", QVariantMap{{"accent", "not a colour"}, {"waveTop", "steelblue"}});
    invalidateLook();
    EXPECT_EQ(look().accent, QColor(0x40, 0xB2, 0xE9));
    EXPECT_EQ(look().waveTop, QColor(70, 130, 180));

    // The theme is read once per build: a later change waits for the next invalidation.
    app->setProperty("zdpHostTheme", QVariantMap{{"accent", "#000001"}});
    EXPECT_EQ(look().accent, QColor(0x40, 0xB2, 0xE9));
    // The property belongs to the application that all tests share, so it is put back and the
    // cache dropped before the next test reads a colour.
    app->setProperty("zdpHostTheme", before);
    invalidateLook();
}

// section() hands back its layout through body, so the second call replaces the first section's
// layout and row(body) adds to the last section. The samplerLast property set here is the one the
// quick strip reads to leave out a separator.
TEST(SamplerLook, SectionsMarkTheLastAndRowsAreSpaced)
{
    QWidget column;
    QVBoxLayout* body = nullptr;
    Caption* title = nullptr;
    QWidget* first = section(&column, "First", nullptr, body, false, &title);
    ASSERT_TRUE(body);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "First");
    EXPECT_EQ(body->contentsMargins(), QMargins(12, 10, 12, 11));
    EXPECT_EQ(body->spacing(), 7);
    EXPECT_FALSE(first->property("samplerLast").toBool());
    QWidget* last = section(&column, "Last", nullptr, body, true);
    EXPECT_TRUE(last->property("samplerLast").toBool());
    EXPECT_EQ(row(body)->spacing(), 6);
}

} // namespace
} // namespace sampler_editor_test
