// Colour table, iso-pressure levels, iso classes and outlines.
#include "OrvoBox.h"
#include "core/Globals.h"
#include "draw/Colors.h"
#include "draw/IsoLevels.h"

#include <QLineEdit>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace orvobox;

namespace {

// The colour table is reset before and after each test, so colours set by one test never reach
// another.
class ColorTable : public ::testing::Test {
protected:
    void SetUp() override { OVInitColors(); }
    void TearDown() override { OVInitColors(); }
};

TEST_F(ColorTable, DefaultsOfTheScaleAndTheFixedEntries) {
    // The values are stored as 0x00BBGGRR, so 0x0000FF at index 20 is pure red.
    struct { int index; uint32_t color; } cases[] = {
        {0, 0x000000}, {1, 0xFF0000}, {2, 0xFF6000}, {10, 0x00FF00}, {13, 0x00FFFF}, {19, 0x0040DD},
        {20, 0x0000FF}, {21, 0xFFFFFF}, {23, 0xFFFFFF}, {24, 0x0000FF}, {25, 0x008000}, {26, 0xFF0000},
        {30, 0xFF00FF}, {32, 0x800080}, {33, 0x800080}, {34, 0x000000}, {35, 0xFFFFFF}, {36, 0x808080},
    };
    for (auto c : cases) EXPECT_EQ(OVGetColor(c.index), c.color) << "index " << c.index;
    // $00BBGGRR: index 20 is red, index 1 blue.
    EXPECT_EQ(qcolor(20), QColor(255, 0, 0));
    EXPECT_EQ(qcolor(1), QColor(0, 0, 255));
}

TEST_F(ColorTable, SetGetAndInitColorsRestores) {
    OVSetColor(5, 0x123456);
    EXPECT_EQ(OVGetColor(5), 0x123456u);
    // 0x123456 splits into blue 0x12, green 0x34 and red 0x56.
    EXPECT_EQ(qcolor(5), QColor(0x56, 0x34, 0x12));
    OVInitColors();
    EXPECT_EQ(OVGetColor(5), 0xFFAAAAu);
}

// The table has 37 entries: an index beyond it must neither write past the table nor read garbage.
TEST_F(ColorTable, IndexOutsideTheTableIsIgnored) {
    std::vector<uint32_t> before;
    for (int i = 0; i < kColorCount; ++i) before.push_back(OVGetColor(i));
    // The indices cover just past the end, well past it, past a byte, and negative. Each read
    // returns 0.
    for (int index : {37, 38, 100, 255, 256, -1}) {
        OVSetColor(index, 0xABCDEF);
        EXPECT_EQ(OVGetColor(index), 0u) << index;
    }
    // After all these writes, no entry of the table has changed.
    for (int i = 0; i < kColorCount; ++i) EXPECT_EQ(OVGetColor(i), before[size_t(i)]) << i;
}

TEST_F(ColorTable, Index35RecoloursRegisteredEditBoxes) {
    auto* edit = new QLineEdit;
    registerEditBackground(edit);
    // In 0x00BBGGRR order, 0x00FFFF means full red and green with no blue, which is yellow.
    OVSetColor(35, 0x00FFFF); // yellow
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 0));
    EXPECT_EQ(OVGetColor(35), 0x00FFFFu);
    delete edit; // a destroyed control is forgotten
    // Setting index 35 after the edit box is deleted must not touch the destroyed control.
    OVSetColor(35, 0xFFFFFF);
    EXPECT_EQ(OVGetColor(35), 0xFFFFFFu);
}

TEST(IsoLevels, SetAndGetThroughTheExports) {
    // The current levels are saved and restored at the end, so later tests see the global settings
    // unchanged.
    const uint8_t saved[3] = {Ini.IsoPC[0], Ini.IsoPC[1], Ini.IsoPC[2]};
    OVIsoSetPc(80, 60, 20);
    int32_t a = 0, b = 0, c = 0;
    OVIsoGetPc(&a, &b, &c);
    EXPECT_EQ(a, 80);
    EXPECT_EQ(b, 60);
    EXPECT_EQ(c, 20);
    isoSetPc(saved[0], saved[1], saved[2]);
}

struct ClassifyCase {
    const char* name;
    std::vector<uint8_t> image;
    IsoLevels levels;
    uint8_t threshold;
    std::vector<uint8_t> expected;
};

// Levels are percentages of the frame's maximum, and a value must be strictly above a level to
// reach its class. With a maximum of 100 and levels 75/50/30, the value 76 gives 24, 75 gives 25,
// 50 gives 26 and 30 gives 0. With a maximum of 200, 20 % is 40, which falls below the threshold
// 50 and is raised to it, so only 51..100 give 26.
TEST(IsoClassify, Table) {
    const ClassifyCase cases[] = {
        {"max 100, default levels", {100, 76, 75, 51, 50, 31, 30, 0}, {75, 50, 30}, 0,
         {24, 24, 25, 25, 26, 26, 0, 0}},
        // t3 = 12 and t2 = 20 are raised to the threshold 30; t1 = 30 stays.
        {"max 40, threshold 30", {40, 35, 31, 30, 25, 20, 12, 0}, {75, 50, 30}, 30, {24, 24, 24, 0, 0, 0, 0, 0}},
        {"empty frame", {0, 0, 0, 0}, {75, 50, 30}, 30, {0, 0, 0, 0}},
        // Only t3 falls below the threshold: t2 keeps its level.
        {"max 200, threshold 50", {200, 151, 150, 101, 100, 51, 50}, {75, 50, 20}, 50, {24, 24, 25, 25, 26, 26, 0}},
    };
    for (const auto& c : cases) {
        // Filling with 99 shows any cell the function leaves unwritten, since every expected class
        // is 0, 24, 25 or 26.
        std::vector<uint8_t> classes(c.image.size(), 99);
        IsoClassify(c.image.data(), classes.data(), int(c.image.size()), c.levels, c.threshold);
        EXPECT_EQ(classes, c.expected) << c.name;
    }
}

// '#' becomes 50, well above the 30 passed at the call, and '.' becomes 0.
std::vector<uint8_t> parseGrid(const std::vector<std::string>& rows) {
    std::vector<uint8_t> out;
    for (const auto& r : rows)
        for (char ch : r) out.push_back(ch == '#' ? 50 : 0);
    return out;
}

// Only cells marked with kIsoOutline show as 'o', so any other class value reads as '.'.
std::vector<std::string> outlineGrid(const std::vector<uint8_t>& classes, int cols) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < classes.size(); i += size_t(cols)) {
        std::string s;
        for (int c = 0; c < cols; ++c) s += classes[i + size_t(c)] == kIsoOutline ? 'o' : '.';
        rows.push_back(s);
    }
    return rows;
}

// firstCol and lastCol count columns from 1 and include both ends. With columns 3..5 on a 5-wide
// grid, the outline covers grid columns 2..4 and leaves the left columns and the interior
// untouched.
TEST(IsoOutline, Table) {
    struct Case {
        const char* name;
        std::vector<std::string> image;
        int firstCol, lastCol;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"blob: first loaded sensor of every line from every side",
         {".###.", "#####", ".###."}, 1, 5,
         {".ooo.", "o...o", ".ooo."}},
        {"a single row", {"..##."}, 1, 5, {"..oo."}},
        {"nothing loaded", {".....", "....."}, 1, 5, {".....", "....."}},
        {"right half only (columns 3..5)",
         {"#####", "#####", "#####", "#####"}, 3, 5,
         {"..ooo", "..o.o", "..o.o", "..ooo"}},
    };
    for (const auto& c : cases) {
        const int cols = int(c.image[0].size()), rows = int(c.image.size());
        const auto img = parseGrid(c.image);
        // The classes start at 0, so only cells the outline marks can show as 'o'.
        std::vector<uint8_t> classes(img.size(), 0);
        IsoOutline(img.data(), classes.data(), 1, cols, c.lastCol, rows, c.firstCol, 30);
        EXPECT_EQ(outlineGrid(classes, cols), c.expected) << c.name;
    }
}

} // namespace
