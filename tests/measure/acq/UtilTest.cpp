/*
 * Tests the acquisition helpers on small hand-made arrays whose expected outputs are worked out in
 * the assertions: the start trigger, frame averaging and maximum, thresholding, quarter turns,
 * plate-centre offsets and the real-number list's range errors. The 2x interpolation is checked
 * twice. Hand-built cases cover tiny images, and a plainly written doubling covers random images
 * of many sizes.
 */
#include "acq/Util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvobox;

TEST(AcqImageUtil, StartTriggerNeverLooksAtTheFirstSensor)
{
    const uint8_t onlyFirst[4] = {200, 0, 0, 0};
    // Only index 0 is above 30, and asking for one value above 30 fails, so index 0 is never
    // counted; asking for zero always passes.
    EXPECT_FALSE(EnoughAbove(onlyFirst, 4, 30, 1));
    EXPECT_TRUE(EnoughAbove(onlyFirst, 4, 30, 0));
    const uint8_t two[4] = {0, 31, 30, 31};
    EXPECT_TRUE(EnoughAbove(two, 4, 30, 2));   // 30 is not above 30
    // Only indexes 1 and 3 exceed 30, so asking for three values above fails.
    EXPECT_FALSE(EnoughAbove(two, 4, 30, 3));
}

TEST(AcqImageUtil, AveragingTruncatesAndThresholdKeepsItsValue)
{
    const uint8_t frames[2] = {3, 4};
    uint8_t out = 0;
    // Arguments are frames, output, sensors per frame, frame count: (3 + 4) / 2 = 3.5 truncates to
    // 3, while (10 + 11 + 12) / 3 is exactly 11.
    AverageFrames(frames, &out, 1, 2);
    EXPECT_EQ(out, 3);
    const uint8_t three[3] = {10, 11, 12};
    AverageFrames(three, &out, 1, 3);
    EXPECT_EQ(out, 11);

    uint8_t buf[3] = {4, 5, 6};
    // A value equal to the threshold is kept; only values below it become 0.
    ApplyThreshold(buf, 3, 5);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(buf[2], 6);
}

TEST(AcqImageUtil, MaxAndMaxOfFrames)
{
    const uint8_t zeros[3] = {0, 0, 0};
    uint8_t m = 9;
    int32_t idx = 9;
    // m and idx start at 9 so the test shows both are overwritten, even when every value is 0.
    ImageMax(zeros, 3, m, idx);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(idx, 0);
    const uint8_t ties[4] = {1, 7, 3, 7};
    // With 7 at indexes 1 and 3, the first index is reported.
    ImageMax(ties, 4, m, idx);
    EXPECT_EQ(m, 7);
    EXPECT_EQ(idx, 1);

    const uint8_t frames[6] = {1, 9, 4, 5, 2, 6};  // three frames of two sensors
    uint8_t out[2];
    // Frames lie one after another: {1,9}, {4,5}, {2,6}; sensor 0 peaks at 4 in the second frame,
    // sensor 1 at 9 in the first.
    EXPECT_EQ(MaxOfFrames(frames, out, 2, 3), 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 9);
}

// One hand-worked doubling: the source grid, its size, and the 4 * cols * rows expected values.
struct InterpCase {
    std::vector<uint8_t> src;
    int cols, rows;
    std::vector<uint8_t> expected;
};

TEST(AcqImageUtil, Interpolate2xSmallImages)
{
    const InterpCase cases[] = {
        {{200}, 1, 1, {200, 100, 100, 50}},
        {{100, 200}, 2, 1, {100, 150, 200, 100, 50, 75, 100, 50}},
        // 2 x 2: the middle row averages, the centre takes the four diagonals.
        {{100, 200, 40, 80},
         2,
         2,
         {100, 150, 200, 100, /**/ 70, 105, 140, 70, /**/ 40, 60, 80, 40, /**/ 20, 30, 40, 20}},
    };
    for (const auto& c : cases) {
        // Filled with 0xEE so any cell the function leaves unwritten shows up as a mismatch.
        std::vector<uint8_t> dst(4 * c.cols * c.rows, 0xEE);
        Interpolate2x(c.src.data(), dst.data(), static_cast<uint16_t>(c.cols), static_cast<uint16_t>(c.rows));
        EXPECT_EQ(dst, c.expected) << c.cols << "x" << c.rows;
    }
}

// The doubling written plainly, value by value from the doubled grid with the values beyond
// the right and bottom edges counting as 0: the library's row-wise version must match it.
std::vector<uint8_t> plainInterpolate2x(const std::vector<uint8_t>& src, int cols, int rows)
{
    const int W = 2 * cols, H = 2 * rows;
    std::vector<uint8_t> d(size_t(W) * H, 0);
    auto get = [&](int r, int c) -> int { return (r < H && c < W) ? d[size_t(r) * W + c] : 0; };
    auto at = [&](int r, int c) -> uint8_t& { return d[size_t(r) * W + c]; };
    // Source values land on even rows and even columns of the doubled grid.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) at(2 * r, 2 * c) = src[size_t(r) * cols + c];
    // Even rows: odd columns average left and right; the last column halves its left neighbour,
    // since its right one is outside.
    for (int r = 0; r < H; r += 2) {
        for (int c = 1; c < W - 1; c += 2) at(r, c) = uint8_t((get(r, c - 1) + get(r, c + 1)) / 2);
        at(r, W - 1) = uint8_t(get(r, W - 2) / 2);
    }
    // Inner odd rows: even columns average above and below, odd columns average the four
    // diagonals, and the last column averages its two filled neighbours.
    for (int r = 1; r < H - 1; r += 2) {
        for (int c = 0; c < W; c += 2) at(r, c) = uint8_t((get(r - 1, c) + get(r + 1, c)) / 2);
        for (int c = 1; c < W - 1; c += 2)
            at(r, c) = uint8_t((get(r - 1, c - 1) + get(r - 1, c + 1) + get(r + 1, c - 1) + get(r + 1, c + 1)) / 4);
        at(r, W - 1) = uint8_t((get(r - 1, W - 1) + get(r + 1, W - 1)) / 2);
    }
    // Last row: only the row above exists, so even columns take half of it and odd columns a
    // quarter of their two diagonals; in the 2 x 2 case this gives 40/2 = 20, (40+80)/4 = 30, 80/2
    // = 40, 80/4 = 20.
    for (int c = 0; c < W; c += 2) at(H - 1, c) = uint8_t(get(H - 2, c) / 2);
    for (int c = 1; c < W; c += 2) at(H - 1, c) = uint8_t((get(H - 2, c - 1) + get(H - 2, c + 1)) / 4);
    return d;
}

TEST(AcqImageUtil, Interpolate2xMatchesThePlainDoublingOnAnySize)
{
    uint32_t seed = 7;
    // A fixed-seed linear congruential generator, so every run draws the same pixels.
    auto next = [&] { seed = seed * 1103515245u + 12345u; return uint8_t(seed >> 16); };
    for (const auto& [cols, rows] : {std::pair{1, 1}, {1, 5}, {5, 1}, {2, 3}, {48, 48}, {96, 48}, {17, 31}}) {
        std::vector<uint8_t> src(size_t(cols) * rows);
        for (auto& v : src) v = next();
        // Corners forced to 255 so edge sums go past a byte before their division.
        src[0] = 255;
        src.back() = 255;
        std::vector<uint8_t> dst(4 * src.size(), 0xEE);
        Interpolate2x(src.data(), dst.data(), uint16_t(cols), uint16_t(rows));
        EXPECT_EQ(dst, plainInterpolate2x(src, cols, rows)) << cols << "x" << rows;
    }
}

TEST(AcqImageUtil, QuarterTurnsBothWays)
{
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t right[4], left[4];
    // Source rows (1,2),(3,4): a right turn gives rows (3,1),(4,2), a left turn (2,4),(1,3).
    RotateImageRight(src, right, 2, 2);
    RotateImageLeft(src, left, 2, 2);
    EXPECT_EQ(std::vector<uint8_t>(right, right + 4), (std::vector<uint8_t>{3, 1, 4, 2}));
    EXPECT_EQ(std::vector<uint8_t>(left, left + 4), (std::vector<uint8_t>{2, 4, 1, 3}));

    // A right turn undone by a left turn, on a 3 x 3 image.
    const uint8_t img[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t a[9], b[9];
    RotateImageRight(img, a, 3, 3);
    // The first row of the right turn is the first column read bottom up: 7, 4, 1.
    EXPECT_EQ(std::vector<uint8_t>(a, a + 9), (std::vector<uint8_t>{7, 4, 1, 8, 5, 2, 9, 6, 3}));
    RotateImageLeft(a, b, 3, 3);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 9), std::vector<uint8_t>(img, img + 9));
}

TEST(AcqImageUtil, PlateCentreAndReplaceChar)
{
    // Centimetres from the middle sensor of the row or column, upwards positive.
    EXPECT_EQ(PlateCentreX(10, 32, 15.5), 0.0);
    EXPECT_EQ(PlateCentreY(10, 32, 15.5), 0.0);
    EXPECT_EQ(PlateCentreY(10, 32, 20.5), -5.0);
    EXPECT_EQ(PlateCentreX(10, 32, 3.25), 3.25 - 15.5);
    EXPECT_DOUBLE_EQ(PlateCentreX(8, 48, 23.5), 0.0);
    // The middle of 96 sensors is 47.5; 57.5 is 10 sensors to the right, times 8/10 gives 8; for Y
    // below, 18.5 is 5 rows above 23.5, giving +4.
    EXPECT_DOUBLE_EQ(PlateCentreX(8, 96, 57.5), 8.0);
    EXPECT_DOUBLE_EQ(PlateCentreY(8, 48, 18.5), 4.0);
    QString s = QStringLiteral("1,5,2");
    ReplaceChar(s, QLatin1Char(','), QLatin1Char('.'));
    EXPECT_EQ(s, QStringLiteral("1.5.2"));
}

TEST(AcqRealList, IndexesOutsideTheListAreRangeErrors)
{
    TRealList l;
    // AddReal answers the index the new value takes.
    EXPECT_EQ(l.AddReal(1.5), 0);
    EXPECT_EQ(l.AddReal(-2.0), 1);
    EXPECT_DOUBLE_EQ(l.GetReal(1), -2.0);
    for (int bad : {2, -1, -32768}) {
        try {
            l.GetReal(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const ERangeError& e) {
            EXPECT_STREQ(e.what(), "RealList : Index out of bounds");
        }
    }
    // After ClearAll even index 0 is out of range.
    l.ClearAll();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_THROW(l.GetReal(0), ERangeError);
}
