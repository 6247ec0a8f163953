#include "ParamRows.h"
#include "ValueFormat.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ValueFormat, TableOfCases)
{
    struct Case {
        const char* unit;
        float min, max, value;
        const char* want;
    };
    const Case cases[] = {
        // No unit: 0 decimals from |v| = 100, else 2.
        {"", 0, 2000, 1250, "1250"},
        {"", 0, 1, 0.75f, "0.75"},
        {"", 0, 200, 99.999f, "100.00"},
        {"", -200, 200, -100, "-100"},
        // "%": a parameter within -1..1 is a fraction.
        {"%", 0, 1, 0.75f, "75%"},
        {"%", 0, 100, 75, "75%"},
        {"%", -1, 1, -0.5f, "-50%"},
        {"%", 0, 200, 150, "150%"},
        // "Hz" from 1000 up in kHz: 1 decimal from 10000, else 2.
        {"Hz", 20, 20000, 999, "999 Hz"},
        {"Hz", 20, 20000, 1000, "1.00 kHz"},
        {"Hz", 20, 20000, 2500, "2.50 kHz"},
        {"Hz", 20, 20000, 9999, "10.00 kHz"},
        {"Hz", 20, 20000, 12000, "12.0 kHz"},
        {"Hz", 20, 20000, 20000, "20.0 kHz"},
        {"Hz", 20, 20000, 440, "440 Hz"},
        {"Hz", 0, 100, 12.5f, "12.5 Hz"},
        // Any other unit: 0 decimals from 100, 1 from 10, else 2.
        {"ms", 0, 100, 10, "10.0 ms"},
        {"ms", 0, 100, 12.5f, "12.5 ms"},
        {"ms", 0, 1000, 250, "250 ms"},
        {"dB", -60, 0, -3, "-3.00 dB"},
        {"dB", -60, 0, -0.004f, "0.00 dB"}, // rounds to zero: no sign
        {"dB", -60, 0, -12.34f, "-12.3 dB"},
        // Units that only begin like the special ones take the generic rule.
        {"%/s", 0, 1, 0.5f, "0.50 %/s"},
        {"Hzs", 20, 20000, 2500, "2500 Hzs"},
        {"kHz", 0, 20, 1.5f, "1.50 kHz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zdpui::formatValue(paramRow(1, "P", c.unit, c.min, c.max), c.value).toStdString(), c.want)
            << c.unit << " " << c.value;
}

TEST(ValueFormat, UnitFillingItsWholeFieldIsReadToItsEnd)
{
    auto info = paramRow(1, "P", "", 0, 1000);
    std::memcpy(info.unit, "abcdefghijklmnop", 16); // no terminator
    info.minValue = 0;                              // the field after the unit
    EXPECT_EQ(zdpui::formatValue(info, 500).toStdString(), "500 abcdefghijklmnop");
}

// signedFixedText signs only what does not round to zero; plusOrMinusText
// counts what rounds to zero as positive. Neither reads "-0".
TEST(ValueFormat, SignedTextsNeverReadASignedZero)
{
    struct Case {
        double value;
        int decimals;
        const char* signedWant;
        const char* plusOrMinusWant;
    };
    const Case cases[] = {
        {1.5, 1, "+1.5", "+1.5"},    {-1.5, 1, "-1.5", "-1.5"},     {0.0, 1, "0.0", "+0.0"},  {-0.0, 1, "0.0", "+0.0"},
        {0.04, 1, "0.0", "+0.0"},    {-0.04, 1, "0.0", "+0.0"},     {1e-4, 0, "0", "+0"},     {-1e-4, 0, "0", "+0"},
        {0.05, 1, "+0.1", "+0.1"},   {-0.006, 2, "-0.01", "-0.01"}, {100, 0, "+100", "+100"}, {-100, 0, "-100", "-100"},
        {0.004, 2, "0.00", "+0.00"}, {-1e-6, 2, "0.00", "+0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zdpui::signedFixedText(c.value, c.decimals).toStdString(), c.signedWant) << c.value;
        EXPECT_EQ(zdpui::plusOrMinusText(c.value, c.decimals).toStdString(), c.plusOrMinusWant) << c.value;
    }
}
