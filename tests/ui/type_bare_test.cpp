// Runs in a process whose fontconfig sees only DejaVu (BareFontsMain.cpp).
#include "InterFonts.h"
#include "Type.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

using zdpui::Type;

TEST(TypeWithoutInter, KeepsTheBaseFamilyAndStillSetsTheWeight)
{
    // An installed Inter would change the families expected below, so the test stops here if there
    // is one.
    ASSERT_FALSE(QFontDatabase::families().contains(QStringLiteral("Inter")))
        << "this process was meant to see no Inter";
    QFont base;
    base.setFamilies({QStringLiteral("DejaVu Sans")});
    // "Inter Black" is left unasked for the next test.
    for (int weight : {300, 500, 600, 800}) {
        // Each of these weights would put an Inter face first in the list if that face were
        // registered.
        const QFont f = Type::px(base, 14, weight, 0);
        EXPECT_EQ(f.families(), QStringList({QStringLiteral("DejaVu Sans")})) << weight;
        EXPECT_EQ(f.weight(), QFont::Weight(weight));
    }
}

TEST(TypeWithoutInter, AFaceRegisteredLaterIsNotSeenOnceAskedButIsWhenNew)
{
    if (interFace("Inter-Medium.otf").isEmpty() || interFace("Inter-Black.otf").isEmpty())
        GTEST_SKIP() << "Debian's fonts-inter is not installed";
    // This has to be asked before the registration below, since the later checks rely on the "no"
    // being remembered.
    EXPECT_FALSE(Type::isRegistered(QStringLiteral("Inter Medium")));
    ASSERT_TRUE(registerInterFace("Inter-Medium.otf"));
    ASSERT_TRUE(registerInterFace("Inter-Black.otf"));
    EXPECT_FALSE(Type::isRegistered(QStringLiteral("Inter Medium"))) << "answers are kept for the bundle's life";

    QFont base;
    base.setFamilies({QStringLiteral("DejaVu Sans")});
    // Weight 500 still gets the remembered "no" for Inter Medium. Weight 900 asks for Inter Black
    // for the first time after its registration, and finds it.
    EXPECT_EQ(Type::px(base, 14, 500, 0).families(), QStringList({QStringLiteral("DejaVu Sans")}));
    EXPECT_EQ(Type::px(base, 14, 900, 0).families(),
              QStringList({QStringLiteral("Inter Black"), QStringLiteral("DejaVu Sans")}));
}
