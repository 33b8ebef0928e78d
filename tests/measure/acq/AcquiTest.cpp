/*
 * Checks TAcqui, the acquisition object, on small hand-built recordings: a fresh object's
 * defaults, the static pause and posture-resampling helpers, image-number checks that report
 * through the dialog service, dynamic trimming, moving, centring, rotating and normalising frames,
 * and the load-only row and column means. Each test describes a plate with describePlate,
 * allocates frames with makeFrames, writes single sensors with setSensor and reads them back with
 * sensor. Tests that touch shared settings or dialogs first hold a GlobalsGuard, and where dialogs
 * are checked a ScriptedDialogService is installed through ScopedDialogService, so shown() lists
 * every box the object raised.
 */
#include "AcqFixture.h"

#include <orvo/platform/DialogService.h>

#include <gtest/gtest.h>

using namespace acqtest;
using orvo::platform::ScopedDialogService;
using orvo::platform::ScriptedDialogService;

TEST(AcqObject, FreshObject)
{
    TAcqui a;
    EXPECT_EQ(a.ID_Acq, -1);
    EXPECT_FALSE(a.Loaded);
    EXPECT_EQ(a.NbMarksLeft, 0);
    EXPECT_EQ(a.NbMarksRight, 0);
    for (int32_t m : a.I) EXPECT_EQ(m, -1);
}

TEST(AcqObject, PauseAndResampling)
{
    EXPECT_EQ(TAcqui::DynamicPause(2000, 40, 100), 40);
    EXPECT_EQ(TAcqui::DynamicPause(2000, 40, 10), 0);
    EXPECT_EQ(TAcqui::DynamicPause(2000, 0, 10), 0);

    // 5120 raw frames into 512 gives a step of 10, but the list is shifted by one: index 0 is
    // repeated and index k is (k - 1) * 10, so the last kept frame is 5100 and frames 5110 onwards
    // are never sampled.
    const auto idx = TAcqui::PostureResampleIndices(5120, 512);
    ASSERT_EQ(idx.size(), 512u);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 0);
    EXPECT_EQ(idx[2], 10);
    EXPECT_EQ(idx[511], 5100);
    for (int k = 1; k < 512; ++k) EXPECT_EQ(idx[k], (k - 1) * 10);
}

TEST(AcqObject, CheckImageNumber)
{
    GlobalsGuard guard;
    ScriptedDialogService dlg;
    ScopedDialogService scope(&dlg);

    TAcqui a;
    describePlate(a, 4, 4);
    makeFrames(a, mkDynamic, 40);
    a.ID_Acq = 12;
    // A dynamic recording of 40 frames accepts numbers 1 to 42, that is two images past NbImages,
    // without any box and without touching the number.
    for (uint16_t n = 1; n <= 42; ++n) {
        uint16_t img = n;
        EXPECT_TRUE(a.CheckImageNumber(img, QStringLiteral("OVDraw"))) << n;
        EXPECT_EQ(img, n);
    }
    EXPECT_TRUE(dlg.shown().isEmpty());
    uint16_t img = 43;
    // Out of range: the number is reset to 1 and one box names the function, the ID, the type (1
    // for dynamic here) and the image count.
    EXPECT_FALSE(a.CheckImageNumber(img, QStringLiteral("OVResult")));
    EXPECT_EQ(img, 1);
    ASSERT_EQ(dlg.shown().size(), 1);
    EXPECT_EQ(dlg.shown()[0].text,
              QStringLiteral("Invalid img nr : 43\n\rFunction       :OVResult\n\rAcqui ID       :12\n\r"
                             "Acqui type     :1\n\rAcqui NbImg    :40"));

    makeFrames(a, mkSingle, 1);
    img = 1;
    // For a single acquisition even image 1 is expected to be refused; a posture of 10 frames
    // accepts 11, one past NbImages, and refuses 0.
    EXPECT_FALSE(a.CheckImageNumber(img, QStringLiteral("OVDraw")));
    makeFrames(a, mkPosturo, 10);
    img = 11;
    EXPECT_TRUE(a.CheckImageNumber(img, QStringLiteral("OVDraw")));
    img = 0;
    EXPECT_FALSE(a.CheckImageNumber(img, QStringLiteral("OVDraw")));

    dlg.clear();
    a.Loaded = false;
    img = 5;
    // When not loaded the number stays as given, and the box wording differs from the range box in
    // padding and in the case of Type, so both strings must match exactly.
    EXPECT_FALSE(a.CheckImageNumber(img, QStringLiteral("OVCopyToClip")));
    EXPECT_EQ(img, 5);
    ASSERT_EQ(dlg.shown().size(), 1);
    EXPECT_EQ(dlg.shown()[0].text,
              QStringLiteral("Acqui not loaded : 5\n\rFunction         :OVCopyToClip\n\rAcqui ID         :12\n\r"
                             "Acqui Type       :2\n\rAcqui NbImg      :10"));
}

TEST(AcqObject, TrimDynamic)
{
    GlobalsGuard guard;
    TAcqui a;
    describePlate(a, 4, 4);
    makeFrames(a, mkDynamic, 40);
    for (int p = 0; p <= 11; ++p) setSensor(a, p, 1, 1, 100);
    for (int p = 20; p <= 34; ++p) setSensor(a, p, 2, 2, static_cast<uint8_t>(100 + p));
    // The left foot is loaded in 12 frames, the right in 15; each half is padded to the longer
    // foot, giving 30 images plus the two maximum images counted in the 32 frames.
    a.TrimDynamic();
    EXPECT_EQ(a.NbImages, 30);
    EXPECT_EQ(a.Frames.size(), 32 * 16);
    // The right foot's first frame, originally 20, lands at 15, right after the left half.
    for (int p = 15; p <= 29; ++p) EXPECT_EQ(sensor(a, p, 2, 2), 100 + p + 5) << p;
    for (int p = 0; p <= 11; ++p) EXPECT_EQ(sensor(a, p, 1, 1), 100);

    // Loaded only in the first sensor of each frame: the trigger rule does not see it.
    TAcqui b;
    describePlate(b, 4, 4);
    makeFrames(b, mkDynamic, 10);
    for (int p = 0; p < 10; ++p) setSensor(b, p, 0, 0, 200);
    b.TrimDynamic();
    EXPECT_EQ(b.NbImages, 2);  // L = 1, R = 0
}

TEST(AcqObject, MoveRefusesToDropLoad)
{
    GlobalsGuard guard;
    TAcqui a;
    describePlate(a, 4, 4);
    makeFrames(a, mkStatic, 1);
    setSensor(a, 0, 1, 0, 31);  // above the threshold in column 0
    setSensor(a, 0, 2, 2, 90);
    const QByteArray before = a.Frames;
    // Any load above 30 in the column that a left shift would push off the plate refuses the move
    // and leaves the frame bytes as they were.
    EXPECT_EQ(a.Move(0, mdLeft), -1);
    EXPECT_EQ(a.Frames, before);

    setSensor(a, 0, 1, 0, 30);  // at the threshold: dropped by the shift
    // The left shift moves every column one place and clears the vacated column 3.
    EXPECT_EQ(a.Move(0, mdLeft), 1);
    EXPECT_EQ(sensor(a, 0, 1, 0), 0);
    EXPECT_EQ(sensor(a, 0, 2, 1), 90);
    EXPECT_EQ(sensor(a, 0, 2, 3), 0);
    EXPECT_EQ(a.Move(0, mdDown), 1);
    EXPECT_EQ(sensor(a, 0, 3, 1), 90);
    // The load now sits on row 3, the last of 4, so a second downward move is refused.
    EXPECT_EQ(a.Move(0, mdDown), -1);
    EXPECT_EQ(a.Move(0, mdUp), 1);
    EXPECT_EQ(a.Move(0, mdRight), 1);
    EXPECT_EQ(sensor(a, 0, 2, 2), 90);
    // The moves leave one result whose COPX equals the load's final column, 2.
    ASSERT_EQ(a.Results.size(), 1u);
    EXPECT_DOUBLE_EQ(a.Results[0]->COPX, 2);

    // A range is refused as a whole: the right foot's frames stay when one of them is at the edge.
    TAcqui d;
    describePlate(d, 4, 4);
    makeFrames(d, mkDynamic, 4);
    setSensor(d, 2, 1, 1, 100);
    setSensor(d, 3, 1, 3, 100);
    setSensor(d, 0, 1, 3, 100);  // left foot: not in the range
    // Frame 3 has load in column 3, the plate's last, so the right move is refused for frames 2
    // and 3 together.
    EXPECT_EQ(d.Move(2, mdRight), -1);
    EXPECT_EQ(d.Move(2, mdLeft), 1);
    EXPECT_EQ(sensor(d, 2, 1, 0), 100);
    EXPECT_EQ(sensor(d, 3, 1, 2), 100);
    EXPECT_EQ(sensor(d, 0, 1, 3), 100);
    // Maximum images are rebuilt.
    EXPECT_EQ(sensor(d, 5, 1, 0), 100);
    EXPECT_EQ(sensor(d, 5, 1, 2), 100);
}

TEST(AcqObject, CenterVertically)
{
    GlobalsGuard guard;
    TAcqui a;
    describePlate(a, 32, 32);
    makeFrames(a, mkStatic, 1);
    for (int r = 3; r <= 10; ++r) setSensor(a, 0, r, 5, 100);
    // Eight loaded rows on 32 leave 24 empty; half of them, 12, go above, so rows 3 to 10 move to
    // 12 to 19.
    a.CenterVertically(0);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(sensor(a, 0, r, 5), (r >= 12 && r <= 19) ? 100 : 0) << r;

    a.CenterHorizontally(0);  // one column: Empty 31, Wanted 15
    EXPECT_EQ(sensor(a, 0, 12, 15), 100);

    // Dynamic with side 0: nothing is done.
    TAcqui d;
    describePlate(d, 4, 4);
    makeFrames(d, mkDynamic, 2);
    setSensor(d, 0, 0, 1, 100);
    setSensor(d, 0, 1, 1, 100);
    d.BuildMaxImages();
    d.CenterVertically(0);
    EXPECT_EQ(sensor(d, 0, 0, 1), 100);
    d.CenterVertically(1);  // rows 0..1 of the left maximum image: Empty 2, Wanted 1
    // Rows 0 and 1 move down to 1 and 2, so row 0 empties, row 2 fills, and the left maximum image
    // at frame 2 moves with them.
    EXPECT_EQ(sensor(d, 0, 0, 1), 0);
    EXPECT_EQ(sensor(d, 0, 2, 1), 100);
    EXPECT_EQ(sensor(d, 2, 2, 1), 100);
}

TEST(AcqObject, RotateSquareAndRefuseOthers)
{
    GlobalsGuard guard;
    TAcqui a;
    describePlate(a, 4, 4);
    makeFrames(a, mkPosturo, 2);
    setSensor(a, 0, 0, 1, 50);
    setSensor(a, 1, 3, 0, 60);
    a.BuildMaxImages();
    const QByteArray before = a.Frames;
    // Clockwise on a 4 x 4 plate maps (r, c) to (c, 3 - r): (0, 1) goes to (1, 3) and (3, 0) to
    // (0, 0), in every frame including the maximum image.
    EXPECT_EQ(a.Rotate(0, 2), 1);  // clockwise
    EXPECT_EQ(sensor(a, 0, 1, 3), 50);
    EXPECT_EQ(sensor(a, 1, 0, 0), 60);
    EXPECT_EQ(sensor(a, 2, 1, 3), 50);  // maximum image follows
    EXPECT_EQ(a.Rotate(0, 0), 1);  // and back
    EXPECT_EQ(a.Frames, before);

    TAcqui r;
    describePlate(r, 6, 4);
    makeFrames(r, mkStatic, 1);
    setSensor(r, 0, 0, 5, 70);
    const QByteArray keep = r.Frames;
    // A plate that is not square, 6 columns by 4 rows, refuses both directions and keeps its
    // bytes.
    EXPECT_EQ(r.Rotate(0, 0), -1);
    EXPECT_EQ(r.Rotate(0, 1), -1);
    EXPECT_EQ(r.Frames, keep);
}

TEST(AcqObject, NormalizeScalesToTheTarget)
{
    TAcqui a;
    describePlate(a, 2, 2);
    makeFrames(a, mkStatic, 1);
    a.Frames = QByteArray("\x00\x32\x64\x0a", 4);  // 0, 50, 100, 10
    a.Normalize(255);
    // The factor is held as a 4-byte float: 2.55 is 2.5499999..., so 50 -> 127.4999... -> 127.
    EXPECT_EQ(sensor(a, 0, 0, 1), 127);
    // The largest value, 100, is scaled to the target 255, and 10 becomes 25.
    EXPECT_EQ(sensor(a, 0, 1, 0), 255);
    EXPECT_EQ(sensor(a, 0, 1, 1), 25);
    EXPECT_EQ(sensor(a, 0, 0, 0), 0);

    TAcqui z;
    describePlate(z, 2, 2);
    makeFrames(z, mkStatic, 1);
    // A frame with no load has no maximum to scale from and is expected to stay all zero.
    z.Normalize(200);
    EXPECT_EQ(z.Frames, QByteArray(4, '\0'));
}

TEST(AcqObject, RowAndColumnMeansCountOnlyLoad)
{
    GlobalsGuard guard;
    TAcqui a;
    describePlate(a, 4, 4);
    makeFrames(a, mkStatic, 1);
    setSensor(a, 0, 1, 0, 100);
    setSensor(a, 0, 1, 1, 30);  // at the threshold: not load
    setSensor(a, 0, 1, 3, 60);
    // Only values above 30 are summed, but the divisor is the whole row: side 0 divides 100 + 60
    // by 4 columns, side 1 divides by the left 2 columns and side 2 by the right 2.
    EXPECT_FLOAT_EQ(a.RowMean(0, 0, 1), 160.0f / 4);
    EXPECT_FLOAT_EQ(a.RowMean(0, 1, 1), 100.0f / 2);
    EXPECT_FLOAT_EQ(a.RowMean(0, 2, 1), 60.0f / 2);
    EXPECT_FLOAT_EQ(a.ColumnMean(0, 0), 100.0f / 4);
    EXPECT_TRUE(a.RowLoaded(0, 1, 1));
    EXPECT_TRUE(a.RowLoaded(0, 2, 1));
    EXPECT_TRUE(a.RowLoaded(0, 7, 1));   // any other side: column 0 only
    EXPECT_FALSE(a.RowLoaded(0, 0, 0));
    // Column 1 holds only the value 30, which is not load.
    EXPECT_FALSE(a.ColumnLoaded(0, 1));
    EXPECT_TRUE(a.ColumnLoaded(0, 3));
    setSensor(a, 0, 1, 0, 0);
    EXPECT_FALSE(a.RowLoaded(0, 7, 1));
}
