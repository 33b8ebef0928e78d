// Drawing exports: the target, single images, the mosaic and its picture file, image files,
// with the colours and options in force before each call in force after it.
#include "ExportsFixture.h"

#include "core/Pictures.h"
#include "core/RunFlags.h"
#include "draw/Colors.h"
#include "draw/Output.h"

#include <orvo/platform/WinColor.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <functional>

using namespace orvobox;
using namespace orvobox::test;

namespace {

// 24-bit Windows bitmap file size of w x h pixels.
qint64 bmpSize(int w, int h)
{
    // Each pixel row takes 3 bytes and is padded to a multiple of 4 bytes, after a 54-byte header.
    // For example, w = 1 gives (3 + 3) & ~3 = 4 bytes per row, and 200 x 150 gives 54 + 600 * 150
    // = 90054 bytes.
    return 54 + qint64((w * 3 + 3) & ~3) * h;
}

std::vector<uint32_t> colorTable()
{
    // Snapshots all 37 entries that OVGetColor answers for, so tests can require that an export
    // leaves every colour as it found it.
    std::vector<uint32_t> c;
    for (int i = 0; i < 37; ++i) c.push_back(OVGetColor(i));
    return c;
}

bool sameOptions(const TDisplayOptions& a, const TDisplayOptions& b)
{
    // Compares every byte of the two option blocks, so a change to any field counts as different.
    return std::memcmp(&a, &b, sizeof(TDisplayOptions)) == 0;
}

// Whether any pixel of the cell differs from colour.
bool cellDrawn(const QImage& img, const QRect& cell, QRgb background)
{
    // Both bounds are inclusive (QRect bottom and right), and only the low 24 bits are compared,
    // so alpha differences never count as drawn.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) return true;
    return false;
}

Frames16 dynamicFrames(int n)
{
    // Each frame loads rows 3 to 11 in columns 2 to 5 for the first half of the frames and columns
    // 9 to 12 for the second half. The value rises by 4 per frame: 60 at frame 0, 216 at frame 39
    // of 40, still within a byte.
    Frames16 f(1, n);
    for (int k = 0; k < n; ++k)
        for (int r = 3; r < 12; ++r)
            for (int c = (k < n / 2 ? 2 : 9); c < (k < n / 2 ? 6 : 13); ++c) f.set(k, r, c, uint8_t(60 + 4 * k));
    return f;
}

} // namespace

TEST_F(ExportsTest, DrawNeedsATargetAndAValidImage)
{
    start(QStringLiteral("FENWA"));
    Frames16 s(0, 1);
    s.set(0, 4, 4, 200);
    const int32_t st = insertRow(0, 1, 0, s.withMax());
    // A negative handle is accepted by OVInitDraw, but the draw that follows must report -2
    // because there is no target.
    ASSERT_EQ(OVInitDraw(-1, 0, 0, 0, 0), 1);
    EXPECT_EQ(OVDraw(st, 1, 0, 1), -2);
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 160, 160), 1);
    EXPECT_EQ(DrawRect, QRect(0, 0, 160, 160));
    EXPECT_EQ(OVDraw(st, 1, 0, 1), 1);
    // The static row holds a single image, so asking for image 2 must give -5.
    EXPECT_EQ(OVDraw(st, 2, 0, 1), -5);
    // Views 0 to 4 are all expected to draw.
    for (int view = 0; view <= 4; ++view) EXPECT_EQ(OVDraw(st, 1, 0, uint8_t(view)), 1);
    const QImage drawn = draw::windowSurfaceImage(handle());
    ASSERT_FALSE(drawn.isNull());
    // Passing 0 as the background means some pixel in the rectangle must be other than black after
    // drawing.
    EXPECT_TRUE(cellDrawn(drawn, QRect(0, 0, 160, 160), 0));

    // A missing acquisition clears the rectangle to the background colour.
    EXPECT_EQ(OVDraw(999999, 1, 0, 1), -1);
    const QImage cleared = draw::windowSurfaceImage(handle());
    // After the failed draw, every pixel of the rectangle must match colour table entry 0.
    EXPECT_FALSE(cellDrawn(cleared, QRect(0, 0, 160, 160), orvo::platform::fromWinColor(OVGetColor(0)).rgb()));

    // Dynamic image 25 of side 2 of 40 frames: the right maximum image (index 41).
    const int32_t dy = insertRow(1, 40, 50, dynamicFrames(40).withMax());
    // With 40 frames, an image number past the per-side count is expected to select that side's
    // maximum image: 41 for side 2 and 40 for side 1, while image 3 of side 2 lands on 22.
    EXPECT_EQ(OVDraw(dy, 25, 2, 1), 1);
    EXPECT_EQ(CurrentAcq->CurImage, 41);
    EXPECT_EQ(CurrentAcq->CurSide, 2);
    EXPECT_EQ(OVDraw(dy, 25, 1, 1), 1);
    EXPECT_EQ(CurrentAcq->CurImage, 40);
    EXPECT_EQ(OVDraw(dy, 3, 2, 1), 1);
    EXPECT_EQ(CurrentAcq->CurImage, 22);
}

TEST_F(ExportsTest, MosaicCodesAndGrid)
{
    start(QStringLiteral("FENWA"));
    Frames16 s(0, 1);
    const int32_t st = insertRow(0, 1, 0, s.withMax());
    const int32_t dy = insertRow(1, 12, 50, dynamicFrames(12).withMax());
    // Saved so the test can check that neither refused nor successful mosaic calls change the
    // display options.
    const TDisplayOptions before = Display;

    ASSERT_EQ(OVInitDraw(-1, 0, 0, 0, 0), 1);
    // The test expects one code per refusal: -2 with no target, -1 for an unknown acquisition, -3
    // for a static row, and -5 for the ranges 3..3, 0..3, 5..13 on 12 frames, and 5..4.
    EXPECT_EQ(OVDrawMulti(dy, 1, 5), -2);
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 240, 240), 1);
    EXPECT_EQ(OVDrawMulti(999999, 1, 5), -1);
    EXPECT_EQ(OVDrawMulti(st, 1, 2), -3);
    EXPECT_EQ(OVDrawMulti(dy, 3, 3), -5);
    EXPECT_EQ(OVDrawMulti(dy, 0, 3), -5);
    EXPECT_EQ(OVDrawMulti(dy, 5, 13), -5);
    EXPECT_EQ(OVDrawMulti(dy, 5, 4), -5);
    // A target whose window is gone: no device context.
    {
        // The widget is destroyed after its handle is taken, so the stored target names a window
        // that no longer exists and the mosaic must give -4.
        auto gone = std::make_unique<QWidget>();
        const int32_t h = orvo::platform::handleOf(gone.get());
        gone.reset();
        ASSERT_EQ(OVInitDraw(h, 0, 0, 240, 240), 1);
        EXPECT_EQ(OVDrawMulti(dy, 1, 5), -4);
        // Restores the live target so the steps that follow draw into the test window again.
        ASSERT_EQ(OVInitDraw(handle(), 0, 0, 240, 240), 1);
    }
    EXPECT_TRUE(sameOptions(Display, before));

    // Five images: a 3 x 3 grid of 80-pixel cells, the last four empty.
    draw::invalidateWindowSurface(handle());
    EXPECT_EQ(OVDrawMulti(dy, 1, 5), 1);
    EXPECT_TRUE(sameOptions(Display, before));
    EXPECT_EQ(DrawRect, QRect(0, 0, 240, 240));
    const QImage grid = draw::windowSurfaceImage(handle());
    ASSERT_FALSE(grid.isNull());
    const QRgb bg = orvo::platform::fromWinColor(OVGetColor(0)).rgb();
    for (int cell = 0; cell < 9; ++cell) {
        // A 240-pixel square split 3 x 3 gives 80-pixel cells. Each test area is inset by 2 pixels
        // to stay clear of cell edges; cell 4, for example, covers x and y from 82 to 157.
        const QRect r((cell % 3) * 80 + 2, (cell / 3) * 80 + 2, 76, 76);
        EXPECT_EQ(cellDrawn(grid, r, bg), cell < 5) << "cell " << cell;
    }
    // Nine images fill the grid.
    EXPECT_EQ(OVDrawMulti(dy, 2, 10), 1);
    const QImage full = draw::windowSurfaceImage(handle());
    // Images 2 to 10 are nine images, so the last cell, starting at 2 * 80 + 2 = 162, must now be
    // drawn as well.
    EXPECT_TRUE(cellDrawn(full, QRect(162, 162, 76, 76), bg));
}

TEST_F(ExportsTest, MosaicPictureFileKeepsColoursOptionsAndTarget)
{
    start(QStringLiteral("FENWA"));
    const int32_t dy = insertRow(1, 12, 50, dynamicFrames(12).withMax());
    OVSetColor(0, 0x00102030);
    OVConfig(18, 1);
    const auto colors = colorTable();
    const TDisplayOptions options = Display;
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/mosaic.bmp");

    // Height 150 is passed before width 200, so the file must measure 200 x 150 (90054 bytes).
    EXPECT_EQ(OVDrawMultiSave(dy, 1, 5, 150, 200, file.toUtf8().constData()), 1);
    EXPECT_EQ(QFileInfo(file).size(), bmpSize(200, 150));
    QImage pic(file);
    ASSERT_EQ(pic.size(), QSize(200, 150));
    EXPECT_EQ(pic.pixel(199, 149) & 0xFFFFFF, 0xFFFFFFu);  // an empty cell on white
    // The first cell spans about a third of each side, roughly 66 x 50 pixels, and must differ
    // from the white background.
    EXPECT_TRUE(cellDrawn(pic, QRect(0, 0, 66, 50), qRgb(255, 255, 255)));
    EXPECT_EQ(colorTable(), colors);
    EXPECT_TRUE(sameOptions(Display, options));
    // Saving to a file must leave the window target, its rectangle and its kind unchanged.
    EXPECT_EQ(DrawHandle, handle());
    EXPECT_EQ(DrawRect, QRect(0, 0, 240, 240));
    EXPECT_FALSE(TargetIsDC);

    // The real outcome: a bad range, a file that cannot be written, the clipboard.
    EXPECT_EQ(OVDrawMultiSave(dy, 4, 4, 150, 200, file.toUtf8().constData()), -5);
    const QString bad = dir.path() + QStringLiteral("/missing/mosaic.bmp");
    // A folder that does not exist must make the save fail with -6.
    EXPECT_EQ(OVDrawMultiSave(dy, 1, 5, 150, 200, bad.toUtf8().constData()), -6);
    // A null file name sends the mosaic to the clipboard and still returns 1.
    EXPECT_EQ(OVDrawMultiSave(dy, 1, 5, 150, 200, nullptr), 1);
    EXPECT_EQ(colorTable(), colors);
    EXPECT_TRUE(sameOptions(Display, options));
    EXPECT_EQ(DrawHandle, handle());
}

TEST_F(ExportsTest, ImageFileOfOneImage)
{
    start(QStringLiteral("FENWA"));
    Frames16 s(0, 1);
    for (int r = 3; r < 12; ++r)
        for (int c = 3; c < 12; ++c) s.set(0, r, c, 180);
    const int32_t st = insertRow(0, 1, 0, s.withMax());
    const int32_t dy = insertRow(1, 40, 50, dynamicFrames(40).withMax());
    OVSetColor(31, 0xFFFFFF);
    const auto colors = colorTable();
    const QRect rectBefore = DrawRect;
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/img.bmp");

    // The four numbers are corners: 10,20 to 170,140 gives a 160 x 120 picture, that is 54 + 480 *
    // 120 bytes.
    EXPECT_EQ(OVSaveToFile(st, 1, 0, 1, 10, 20, 170, 140, file.toUtf8().constData()), 1);
    EXPECT_EQ(QFileInfo(file).size(), bmpSize(160, 120));
    EXPECT_EQ(OVSaveToFile(dy, 25, 2, 1, 0, 0, 96, 96, file.toUtf8().constData()), 1);
    EXPECT_EQ(QImage(file).size(), QSize(96, 96));
    EXPECT_EQ(colorTable(), colors);
    EXPECT_EQ(DrawRect, rectBefore);

    // Refusals and a file that cannot be written.
    EXPECT_EQ(OVSaveToFile(st, 2, 0, 1, 0, 0, 50, 50, file.toUtf8().constData()), 0);
    EXPECT_EQ(OVSaveToFile(999999, 1, 0, 1, 0, 0, 50, 50, file.toUtf8().constData()), 0);
    const QString bad = dir.path() + QStringLiteral("/missing/img.bmp");
    EXPECT_EQ(OVSaveToFile(st, 1, 0, 1, 0, 0, 50, 50, bad.toUtf8().constData()), 0);
    // A failed write must not leave a partial file behind.
    EXPECT_FALSE(QFileInfo::exists(bad));
    EXPECT_EQ(colorTable(), colors);
    // The clipboard form; a relative name goes to the private temporary folder.
    EXPECT_EQ(OVCopyToClipBoard(st, 1, 0, 1, 0, 0, 64, 64), 1);
    EXPECT_EQ(colorTable(), colors);
    // A name without a folder is resolved through outputPath, so the file is looked up there.
    EXPECT_EQ(OVSaveToFile(st, 1, 0, 1, 0, 0, 32, 32, "_SYSTEM.BMP"), 1);
    EXPECT_EQ(QFileInfo(outputPath(QStringLiteral("_SYSTEM.BMP"))).size(), bmpSize(32, 32));
}

// Pictures saved for paper: with a save scale the file is that many times finer than asked, the
// same drawing at the finer resolution, and records its resolution; the scale's answers are as
// documented.
TEST_F(ExportsTest, ImageFilesDrawnFinerForPaper)
{
    start(QStringLiteral("FENWA"));
    Frames16 s(0, 1);
    for (int r = 3; r < 12; ++r)
        for (int c = 3; c < 12; ++c) s.set(0, r, c, uint8_t(60 + 10 * ((r + c) % 12)));
    const int32_t st = insertRow(0, 1, 0, s.withMax());
    const int32_t dy = insertRow(1, 12, 50, dynamicFrames(12).withMax());
    QTemporaryDir dir;
    const QString coarseFile = dir.path() + QStringLiteral("/coarse.bmp");
    const QString fineFile = dir.path() + QStringLiteral("/fine.bmp");

    // The answers: the scale in force before; 0 is 1, above 8 is 8.
    EXPECT_EQ(OVSetSaveScale(3), 1);
    EXPECT_EQ(OVSetSaveScale(0), 3);
    EXPECT_EQ(OVSetSaveScale(200), 1);
    EXPECT_EQ(OVSetSaveScale(1), 8);

    // Share of the coarse picture's pixels found at the centre of their block in the fine one.
    auto agreement = [](const QImage& coarse, const QImage& fine, int k) {
        int same = 0;
        for (int y = 0; y < coarse.height(); ++y)
            for (int x = 0; x < coarse.width(); ++x)
                same += coarse.pixel(x, y) == fine.pixel(x * k + k / 2, y * k + k / 2);
        return double(same) / (coarse.width() * coarse.height());
    };
    struct Case {
        const char* what;
        std::function<bool(const QString&)> save;
        QSize asked;
    };
    const Case cases[] = {
        {"footprint", [&](const QString& f) { return OVSaveToFile(st, 1, 0, 0, 0, 0, 160, 160, f.toUtf8().constData()) == 1; }, {160, 160}},
        {"pressure map", [&](const QString& f) { return OVSaveToFile(st, 1, 0, 1, 0, 0, 150, 120, f.toUtf8().constData()) == 1; }, {150, 120}},
        {"iso-pressure", [&](const QString& f) { return OVSaveToFile(st, 1, 0, 2, 0, 0, 160, 160, f.toUtf8().constData()) == 1; }, {160, 160}},
        {"values", [&](const QString& f) { return OVSaveToFile(st, 1, 0, 4, 0, 0, 320, 320, f.toUtf8().constData()) == 1; }, {320, 320}},
        {"mosaic", [&](const QString& f) { return OVDrawMultiSave(dy, 1, 5, 150, 200, f.toUtf8().constData()) == 1; }, {200, 150}},
        {"colour strip", [&](const QString& f) {
             // The return value is ignored here; the case counts as saved when the file exists.
             OVColorSampleToFile(0, 0, 300, 24, 2, 1, f.toUtf8().constData());
             return QFileInfo::exists(f);
         }, {300, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(coarseFile);
        QFile::remove(fineFile);
        ASSERT_TRUE(c.save(coarseFile));
        // The scale is put back to 1 before saved is asserted, so a failed save cannot leave scale
        // 3 in force for the next case.
        OVSetSaveScale(3);
        const bool saved = c.save(fineFile);
        OVSetSaveScale(1);
        ASSERT_TRUE(saved);
        const QImage coarse(coarseFile), fine(fineFile);
        EXPECT_EQ(coarse.size(), c.asked);
        EXPECT_EQ(fine.size(), c.asked * 3);
        // Dots per metre times 0.0254 gives dots per inch; 288 is 3 times the 96 of the coarse
        // picture.
        EXPECT_NEAR(fine.dotsPerMeterX() * 0.0254, 288.0, 0.5);
        EXPECT_NEAR(fine.dotsPerMeterY() * 0.0254, 288.0, 0.5);
        // Requiring 85 % rather than an exact match leaves room for edges and lines that are drawn
        // differently at the finer resolution.
        EXPECT_GE(agreement(coarse.convertToFormat(QImage::Format_RGB32), fine.convertToFormat(QImage::Format_RGB32), 3), 0.85);
    }
}
