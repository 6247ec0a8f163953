// Before any application object exists (gtest's own main, no QApplication).
#include "FramePacing.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(FramePacingWithoutApplication, FallsBackToSixtyHertz)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(zdpui::hostFramePulse(), nullptr);
    EXPECT_EQ(zdpui::frameIntervalMs(nullptr), 17);
    zdpui::applyFrameInterval(nullptr, nullptr);
}
