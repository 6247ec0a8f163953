/*
 * Checks how widgets are tied to parameters and how value changes are noticed. tagAutomatable
 * stores a parameter's id and name as dynamic properties, which the tests read back from the
 * widget. isolateFromHostStyle is run on a small widget tree. ParamFollow is asked several times
 * in a row, so each answer there depends on the looks before it.
 */
#include "ParamBinding.h"
#include "ParamFollow.h"
#include "ParamRows.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

TEST(ParamBinding, TagsTheWidgetWithIdAndName)
{
    QWidget w;
    zdpui::tagAutomatable(&w, paramRow(0xfffffff0u, "Threshold", "dB", -60, 0));
    const QVariant id = w.property("zdpParamId");
    // The type matters as well as the value: 0xfffffff0 is above the largest signed 32-bit int.
    EXPECT_EQ(id.typeId(), QMetaType::UInt);
    EXPECT_EQ(id.toUInt(), 0xfffffff0u);
    EXPECT_EQ(w.property("zdpParamName").typeId(), QMetaType::QString);
    EXPECT_EQ(w.property("zdpParamName").toString(), QStringLiteral("Threshold"));
}

TEST(ParamBinding, NameFillingAllFortyEightBytesIsUsedWhole)
{
    auto info = paramRow(3, "", "dB", 0, 1);
    const char name[] = "Wet level of the second delay tap, in decibels!!"; // 48 characters
    static_assert(sizeof name == 49);
    std::memcpy(info.name, name, 48); // no terminator; unit follows directly
    QWidget w;
    zdpui::tagAutomatable(&w, info);
    EXPECT_EQ(w.property("zdpParamName").toString(), QString::fromLatin1(name));
}

TEST(ParamBinding, NameIsUtf8)
{
    QWidget w;
    zdpui::tagAutomatable(&w, paramRow(4, "Dämpfung", "", 0, 1));
    EXPECT_EQ(w.property("zdpParamName").toString(), QStringLiteral("Dämpfung"));
}

TEST(ParamBinding, NullWidgetIsIgnored)
{
    // No expectation is needed: the test passes if both calls return.
    zdpui::tagAutomatable(nullptr, paramRow(1, "P", "", 0, 1));
    zdpui::isolateFromHostStyle(nullptr);
}

TEST(ParamBinding, IsolationClearsStyledBackgroundDownTheTree)
{
    QWidget root;
    auto* child = new QWidget(&root);
    auto* grandChild = new QWidget(child);
    for (QWidget* w : {&root, child, grandChild})
        w->setAttribute(Qt::WA_StyledBackground, true);
    zdpui::isolateFromHostStyle(&root);
    for (QWidget* w : {&root, child, grandChild})
        EXPECT_FALSE(w->testAttribute(Qt::WA_StyledBackground));
}

TEST(ParamFollow, TellsWhenAValueMovedSinceTheLastLook)
{
    std::vector<float> values = {0.5f, -12.0f, 3.0f};
    // Captured by reference, so the edits to values below are seen by the next look.
    const auto read = [&values](uint32_t id) { return values[id]; };
    zdpui::ParamFollow follow;
    EXPECT_TRUE(follow.moved(3, read)) << "the first look takes everything";
    EXPECT_FALSE(follow.moved(3, read));
    values[1] = -11.0f;
    EXPECT_TRUE(follow.moved(3, read));
    EXPECT_FALSE(follow.moved(3, read)) << "taken once";
    // NaN compares unequal even to itself, so a plain float comparison would report a move on each
    // look.
    values[2] = std::nanf("");
    EXPECT_TRUE(follow.moved(3, read));
    EXPECT_FALSE(follow.moved(3, read)) << "a value that is not a number moves once, not on every look";
    EXPECT_TRUE(follow.moved(2, read)) << "another count is another set of values";
}
