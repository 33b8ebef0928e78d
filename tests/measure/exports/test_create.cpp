// Recording through OVCreate with the plate simulator: every outcome, the output-level rules
// and what is stored.
#include "ExportsFixture.h"

#include "exports/ExportState.h"

#include <algorithm>
#include <vector>

using namespace orvobox;
using namespace orvobox::test;

namespace {

bool positioningBoxShown(const orvo::platform::ScriptedDialogService& d)
{
    for (const auto& s : d.shown())
        if (s.kind == orvo::platform::ScriptedDialogService::Kind::Dialog && s.text == QLatin1String("TfmMsgBox") &&
            s.caption == QLatin1String("Etalonnage..."))
            return true;
    return false;
}

} // namespace

TEST_F(ExportsTest, CreateRefusalsChangeNothing)
{
    start(QStringLiteral("FENWA"));
    uint16_t vp = 0;
    const int rows = rowCount();

    // Another host kind accepts only plate type 8.
    HostKind = hkTavrine;
    EXPECT_EQ(OVCreate(0, real48(70), &vp), -7);
    HostKind = savedHostKind;

    // No drawing target.
    ASSERT_EQ(OVInitDraw(-1, 0, 0, 0, 0), 1);
    EXPECT_EQ(OVCreate(0, real48(70), &vp), -2);
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 240, 240), 1);

    // Already running: a second OVCreate and the exports that would replace what the live
    // display fills refuse from a handler during the live display.
    int32_t inner = 0, initDraw = 0, load = 0, draw = 0, move = 0, filter = 0;
    when(liveRunning, [&] {
        uint16_t v2 = 0;
        inner = OVCreate(0, real48(70), &v2);
        initDraw = OVInitDraw(handle(), 0, 0, 10, 10);
        load = OVLoadData(1, nullptr, 0);
        draw = OVDraw(1, 1, 0, 1);
        move = OVMove(0, 0);
        filter = OVSetFilter(40, 20);
        OVCancel();
    });
    EXPECT_EQ(OVCreate(0, real48(70), &vp), -3);
    EXPECT_EQ(inner, -3);
    EXPECT_EQ(initDraw, -3);
    EXPECT_EQ(load, -3);
    EXPECT_EQ(draw, -3);
    EXPECT_EQ(move, -3);
    EXPECT_EQ(filter, -3);
    EXPECT_EQ(OVGetFilter(), 30);
    EXPECT_EQ(DrawRect, QRect(0, 0, 240, 240));
    EXPECT_EQ(rowCount(), rows);
    EXPECT_TRUE(IdleFlag);
    // Once over, the same exports work again.
    EXPECT_EQ(OVInitDraw(handle(), 0, 0, 240, 240), 1);
}

TEST_F(ExportsTest, CancelAndRefusedDialogsRestoreOptionsAndStoreNothing)
{
    start(QStringLiteral("FENWA"));
    OVConfig(22, 1);
    OVConfig(23, 1);
    OVConfig(24, 0);
    uint16_t vp = 0;
    const int rows = rowCount();

    // Dynamic: the overlays 22..24 are off during the live display, back afterwards.
    bool toeDuring = true, angleDuring = true;
    when(liveRunning, [&] {
        toeDuring = Display.ToeLines;
        angleDuring = Display.AngleLines;
        OVCancel();
    });
    EXPECT_EQ(OVCreate(1, real48(70), &vp), -3);
    EXPECT_FALSE(toeDuring);
    EXPECT_FALSE(angleDuring);
    EXPECT_TRUE(Display.ToeLines);
    EXPECT_TRUE(Display.AngleLines);
    EXPECT_FALSE(Display.RepartPercent);
    // The current acquisition holds the last live frame, not stored.
    EXPECT_EQ(CurrentAcq->ID_Acq, -1);
    EXPECT_TRUE(CurrentAcq->Loaded);

    // Parameter dialogs answered Cancel: -1. While the dialog is up the library cannot be stopped.
    int32_t exitDuringDialog = 0;
    env->dialogs.answerDialog(QStringLiteral("TfmParamDyn"), [&](QDialog*) {
        exitDuringDialog = OVExit();
        return int(orvo::platform::mrCancel);
    });
    EXPECT_EQ(createValidated(1, vp), -1);
    EXPECT_EQ(exitDuringDialog, -1);
    EXPECT_TRUE(Display.ToeLines);
    answerPosture(10, 10, 1.0, orvo::platform::mrCancel);
    EXPECT_EQ(createValidated(2, vp), -1);
    EXPECT_EQ(rowCount(), rows);
    EXPECT_TRUE(IdleFlag);
    // No positioning box on a fenwa plate.
    EXPECT_FALSE(positioningBoxShown(env->dialogs));
}

TEST_F(ExportsTest, ReadCancelledGivesNothingAcquired)
{
    // An empty plate: the dynamic read waits for a foot until cancelled.
    start(QStringLiteral("FENWA"), "empty");
    answerDynamic(10, 50, 0.2);
    uint16_t vp = 0;
    const int rows = rowCount();
    // Validated during the live display, cancelled once the reading has turned a while.
    when(liveRunning, [this] {
        OVValidate();
        when([] { return ValidateFlag; }, [this] { afterTurns(50, [] { OVCancel(); }); });
    });
    EXPECT_EQ(OVCreate(1, real48(70), &vp), -5);
    EXPECT_EQ(rowCount(), rows);
    EXPECT_TRUE(IdleFlag);
}

TEST_F(ExportsTest, ValidateWhilePausedWaitsForThePauseToEnd)
{
    start(QStringLiteral("FENWA"));
    uint16_t vp = 0;
    bool stillRunning = false;
    // Paused and validated during the live display; many turns of the paused loop later the
    // acquisition still waits, and ends once the pause does.
    when(liveRunning, [&, this] {
        EXPECT_EQ(OVPause(), 1);
        afterTurns(2, [&, this] {
            OVValidate();
            afterTurns(30, [&] {
                stillRunning = AcquisitionBusy() && PauseFlag;
                EXPECT_EQ(OVPause(), 0);
            });
        });
    });
    const int32_t id = OVCreate(3, real48(80), &vp);
    EXPECT_TRUE(stillRunning);
    EXPECT_GT(id, 0);
}

TEST_F(ExportsTest, StaticAndSingleFrameRowsAreStored)
{
    start(QStringLiteral("FENWA"));
    uint16_t vp = 0;
    const int32_t s = createValidated(0, vp);
    ASSERT_GT(s, 0);
    EXPECT_EQ(OVType(s), 0);
    EXPECT_EQ(OVNbImg(s), 1);
    EXPECT_EQ(OVSize(s), 48 * 48);
    EXPECT_EQ(CurrentAcq->ID_Acq, s);  // current without reload
    OVReal48 v[3];
    EXPECT_EQ(OVResult(s, 1, 0, v), 1);
    EXPECT_GT(fromReal48(v[0]), 0);

    // Kind 3: the last live frame, one static image without frequency.
    const int32_t t = createValidated(3, vp);
    ASSERT_GT(t, 0);
    EXPECT_NE(t, s);
    EXPECT_EQ(OVType(t), 0);
    EXPECT_EQ(OVNbImg(t), 1);
    EXPECT_EQ(OVGetFreq(t), 0);
    EXPECT_EQ(OVGetDuree(t), 0.0);
    EXPECT_EQ(OVGetPlateAcq(), 4);
}

TEST_F(ExportsTest, DynamicAndPostureRecordings)
{
    start(QStringLiteral("FENWA"), "walk");
    uint16_t vp = 0;
    answerDynamic(10, 50, 0.2);
    const int32_t d = createValidated(1, vp, 50);
    ASSERT_GT(d, 0);
    EXPECT_EQ(OVType(d), 1);
    EXPECT_GE(OVNbImg(d), 1);
    EXPECT_LE(OVNbImg(d), 10);
    EXPECT_EQ(OVGetFreq(d), 50);
    EXPECT_TRUE(IdleFlag);

    OVExit();
    env->dialogs.clear();
    start(QStringLiteral("FENWA"), "sway");
    answerPosture(10, 10, 1.0);
    const int32_t p = createValidated(2, vp, 50);
    ASSERT_GT(p, 0);
    EXPECT_EQ(OVType(p), 2);
    EXPECT_EQ(OVNbImg(p), 10);
    OVReal48 post[18];
    EXPECT_EQ(OVResultPost(p, post), 1);
    // Path length of a swaying patient: positive as soon as two stored frames differ. On a
    // loaded machine the one second of sway may come from a single scan, resampled into every
    // frame; the path is then 0, and must be.
    std::vector<char> frames(size_t(OVNbImg(p)) * size_t(OVSize(p)));
    ASSERT_GE(OVLoadData(p, frames.data(), int32_t(frames.size())), 0);
    const size_t dim = size_t(OVSize(p));
    bool moved = false;
    for (size_t i = dim; i < frames.size() && !moved; i += dim)
        moved = !std::equal(frames.begin() + i, frames.begin() + i + dim, frames.begin());
    if (moved)
        EXPECT_GT(fromReal48(post[0]), 0);
    else
        EXPECT_EQ(fromReal48(post[0]), 0);
}

TEST_F(ExportsTest, OutputLevelRulesOnAPlateWithGain)
{
    // QMR38: the positioning box, the gain search of the driver.
    start(QStringLiteral("QMR38"), "stand", QStringLiteral("[DYNAMIC]\r\nOverCal=200\r\n"));
    uint16_t vp = 0;

    // Automatic gain off: the level given is applied, the record keeps what the plate takes.
    OVConfig(21, 0);
    vp = 120;
    int32_t id = createValidated(3, vp);
    ASSERT_GT(id, 0);
    EXPECT_EQ(vp, 120);
    EXPECT_EQ(OVGetVP(id), 120);
    EXPECT_TRUE(positioningBoxShown(env->dialogs));
    vp = 300;
    id = createValidated(3, vp);
    ASSERT_GT(id, 0);
    EXPECT_EQ(vp, 255);
    EXPECT_EQ(OVGetVP(id), 255);

    // Posture with VP 0 and option 21 off: the gain search runs after the dialog.
    answerPosture(10, 10, 1.0);
    vp = 0;
    id = createValidated(2, vp);
    ASSERT_GT(id, 0);
    EXPECT_GT(vp, 0);
    EXPECT_EQ(OVGetVP(id), vp);

    // Automatic gain on: the level is the search's.
    OVConfig(21, 1);
    vp = 7;
    id = createValidated(0, vp);
    ASSERT_GT(id, 0);
    const int found = OVCalibrate();
    EXPECT_NEAR(vp, found, 8);
    EXPECT_GT(vp, 7);

    // OVSetVP keeps the applied level on the current acquisition; OVGetVP of a missing row.
    OVSetVP(400);
    EXPECT_EQ(CurrentAcq->VP, 255);
    EXPECT_EQ(OVGetVP(999999), -1);
}

TEST_F(ExportsTest, DynamicLevelIsRaisedByOverCalAndClamped)
{
    start(QStringLiteral("QMR38"), "walk", QStringLiteral("[DYNAMIC]\r\nOverCal=200\r\n"));
    answerDynamic(10, 50, 0.2);
    uint16_t vp = 0;
    const int32_t d = createValidated(1, vp, 50);
    ASSERT_GT(d, 0);
    EXPECT_EQ(vp, 255);
    EXPECT_EQ(OVGetVP(d), 255);
}

TEST_F(ExportsTest, DatabaseErrorWhileStoringBecomesANegativeResult)
{
    start(QStringLiteral("FENWA"));
    uint16_t vp = 0;
    // The table is closed under the library: the insertion throws inside.
    acqTable()->Close();
    const int32_t r = createValidated(0, vp);
    EXPECT_EQ(r, -3);
    EXPECT_EQ(CurrentAcq->ID_Acq, -1);
    EXPECT_TRUE(IdleFlag);
}

TEST_F(ExportsTest, ThresholdsPortAndCentreOfPressureProbe)
{
    start(QStringLiteral("FENWA"));
    EXPECT_EQ(OVSetFilter(40, 12), -1);  // nothing current: still stored
    EXPECT_EQ(OVGetFilter(), 40);
    EXPECT_EQ(OVGetUsbFilter(), 12);
    EXPECT_EQ(ActiveThreshold, 40);
    OVSetSensibility(9);
    EXPECT_EQ(OVGetSensibility(), 9);
    OVSetCalibrate(200);
    EXPECT_EQ(Ini.CalibrateMinVal, 200);
    const int port = OVGetCart();
    OVSetCart(0x280);  // ignored on a fenwa plate
    EXPECT_EQ(OVGetCart(), port);

    double x = -1, y = -1;
    EXPECT_EQ(OVReadPodoCG(&x, &y), 1);
    EXPECT_GT(x, 0);
    EXPECT_GT(y, 0);
    EXPECT_EQ(CurrentAcq->ID_Acq, -1);
    EXPECT_EQ(CurrentAcq->Poids, 80.0);
}

TEST_F(ExportsTest, CentreOfPressureProbeOnAnEmptyPlate)
{
    start(QStringLiteral("FENWA"), "empty");
    double x = -1, y = -1;
    EXPECT_EQ(OVReadPodoCG(&x, &y), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}
