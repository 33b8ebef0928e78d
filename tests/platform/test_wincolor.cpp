// Colours as the tables store them: $00BBGGRR integers.
#include <orvo/platform/WinColor.h>

#include <gtest/gtest.h>

using namespace orvo::platform;

TEST(WinColor, BgrIntegers)
{
    EXPECT_EQ(fromWinColor(0x000000FF), QColor(255, 0, 0));
    EXPECT_EQ(fromWinColor(0x00FF0000), QColor(0, 0, 255));
    EXPECT_EQ(fromWinColor(0x00123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(toWinColor(QColor(0x56, 0x34, 0x12)), 0x00123456u);
    EXPECT_EQ(toWinColor(QColor(Qt::green)), 0x0000FF00u);
    // The top byte of a stored colour is not part of it.
    EXPECT_EQ(toWinColor(fromWinColor(0x00ABCDEF)), 0x00ABCDEFu);
    EXPECT_EQ(toWinColor(QColor::fromHsv(120, 255, 255)), 0x0000FF00u);
}
