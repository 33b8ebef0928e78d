// The live centre-of-gravity window on the swaying-patient simulator: points drawn, the limit
// rectangle by mouse, warnings and counted alarm plays, pause, the flags after closing.
#include "ExportsFixture.h"
#include "LiveTestSupport.h"

#include "analysis/LiveView.h"
#include "core/RunFlags.h"
#include "draw/Colors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

using namespace orvobox;
using namespace orvobox::test;
using orvobox::analysis::TfmLive;

namespace {

// Fixture that swaps the window's sound factory for one making counting players; SetUp saves the
// previous factory and TearDown puts it back before the base teardown, so later tests get the
// factory they expect.
class LiveView : public ExportsTest {
protected:
    int plays[2] = {0, 0};  // Ant, Lat in the order the window makes them
    int made = 0;
    bool soundsOk = true;
    TfmLive::SoundMaker saved;
    void SetUp() override
    {
        ExportsTest::SetUp();
        saved = TfmLive::soundMaker();
        // Each sound the window makes counts into plays[made % 2], so the first made counts into
        // plays[0], the second into plays[1], a third into plays[0] again; soundsOk decides what
        // open and isOpen report.
        TfmLive::soundMaker() = [this] { return std::make_unique<CountingSound>(&plays[made++ % 2], soundsOk); };
    }
    void TearDown() override
    {
        TfmLive::soundMaker() = saved;
        ExportsTest::TearDown();
    }
};

} // namespace

TEST_F(LiveView, RefusedWhileAcquiring)
{
    start(QStringLiteral("FENWA"), "sway");
    // With CreateRunning held by the scope, OVLive is expected to refuse with -3 instead of
    // opening its window.
    FlagScope creating(CreateRunning);
    EXPECT_EQ(OVLive(20), -3);
}

TEST_F(LiveView, TraceLimitsWarningsAndClosing)
{
    start(QStringLiteral("FENWA"), "sway");
    // NbScan is set here and checked at the end, so the live window must leave Ini.NbScan as it
    // found it.
    Ini.NbScan = 3;
    int32_t exitWhileOpen = 0;
    bool sawTrace = false, sawNoWarning = false, sawLateral = false, pauseKept = false, idleWhileOpen = true;
    int shownBefore = 0;
    QRect limits;
    Script script;
    env->dialogs.answerDialog(QStringLiteral("TfmLive"), [&](QDialog* d) {
        auto* w = static_cast<TfmLive*>(d);
        d->resize(800, 600);
        // The press corner is (590, 560); dragging back by 20 ends at (570, 540), which the check
        // after OVLive expects normalised to the rectangle from (570, 540) to (590, 560).
        const QPoint corner(790 - 170 - 30, 590 - 30);
        auto always = [] { return true; };
        script.steps = {
            {always, [w] { QTimer::singleShot(0, w, [w] { w->btStart->click(); }); }},
            {[w] { return w->FramesShown >= 5; }, [&, w] {
                // Read while the live loop is still running: the idle flag must be off and OVExit
                // must answer -1.
                idleWhileOpen = IdleFlag;
                exitWhileOpen = OVExit();
                // Points in colour 31, no warning without a rectangle.
                const QImage trace = w->panTrace->Backing;
                const QRgb c31 = qcolor(31).rgb();
                for (int y = 0; y < trace.height() && !sawTrace; ++y)
                    for (int x = 0; x < trace.width(); ++x)
                        if (trace.pixel(x, y) == c31) { sawTrace = true; break; }
                sawNoWarning = w->WarnL->isHidden() && w->WarnR->isHidden() && w->WarnU->isHidden() && w->WarnD->isHidden();
                // A small rectangle drawn backwards, away from the patient, while the user paused.
                w->cbSound->setChecked(true);
                w->Button3->click();
                mouse(w->panTrace, QEvent::MouseButtonPress, corner);
                mouse(w->panTrace, QEvent::MouseMove, corner - QPoint(20, 20));
                mouse(w->panTrace, QEvent::MouseButtonRelease, corner - QPoint(20, 20));
                // In the clamping test a press sets PauseFlag and a release clears it, so the flag
                // is expected clear again once this release is sent.
                pauseKept = !PauseFlag;
                limits = w->Limits;
                // Recorded so the next step waits for three more frames drawn with the new
                // rectangle before it checks the warnings.
                shownBefore = w->FramesShown;
            }},
            {[&, w] { return w->FramesShown >= shownBefore + 3; }, [&, w] {
                // The patient is up and left of the rectangle: only the sideways warning and sound.
                sawLateral = w->WarnL->isVisible() && w->WarnU->isHidden();
                w->grab().save(env->appDir() + QStringLiteral("live.png"));
                // An extra copy of the screenshot goes to the folder named by ORVO_LOOK_SHOTS,
                // only when that variable is set.
                if (!qEnvironmentVariable("ORVO_LOOK_SHOTS").isEmpty())
                    w->grab().save(qEnvironmentVariable("ORVO_LOOK_SHOTS") + QStringLiteral("/live.png"));
                w->btClose->click();
            }},
        };
        script.start(w);
        return d->exec();
    });
    // Closing with btClose makes OVLive return 1; the cancel test expects 2 instead.
    EXPECT_EQ(OVLive(20), 1);
    // A value of 3 means every scripted step ran before the window closed.
    EXPECT_EQ(script.at, 3);
    EXPECT_FALSE(idleWhileOpen);
    EXPECT_EQ(exitWhileOpen, -1);
    EXPECT_TRUE(sawTrace);
    EXPECT_TRUE(sawNoWarning);
    EXPECT_TRUE(pauseKept);
    EXPECT_EQ(limits, QRect(QPoint(790 - 170 - 50, 590 - 50), QPoint(790 - 170 - 30, 590 - 30)));
    EXPECT_TRUE(sawLateral);
    // Only the second player made has counted plays, matching a lateral warning with no anterior
    // one.
    EXPECT_GT(plays[1], 0);
    EXPECT_EQ(plays[0], 0);
    EXPECT_TRUE(IdleFlag);
    EXPECT_FALSE(PauseFlag);
    EXPECT_EQ(Ini.NbScan, 3);
}

TEST_F(LiveView, CancelEndsTheWindowAndMissingSoundsOnlyDisableTheSoundBox)
{
    start(QStringLiteral("FENWA"), "sway");
    // With soundsOk false every player reports a failed open; the window is expected to disable
    // the sound box and still run.
    soundsOk = false;
    bool soundDisabled = false;
    Script script;
    env->dialogs.answerDialog(QStringLiteral("TfmLive"), [&](QDialog* d) {
        auto* w = static_cast<TfmLive*>(d);
        soundDisabled = !w->cbSound->isEnabled();
        script.steps = {
            {[] { return true; }, [w] { QTimer::singleShot(0, w, [w] { w->btStart->click(); }); }},
            {[w] { return w->FramesShown >= 2; }, [] { OVCancel(); }},
        };
        script.start(w);
        return d->exec();
    });
    EXPECT_EQ(OVLive(20), 2);
    EXPECT_EQ(script.at, 2);
    EXPECT_TRUE(soundDisabled);
    EXPECT_TRUE(IdleFlag);
}

TEST_F(LiveView, LimitRectangleIsClampedToTheTraceAndNormalised)
{
    start(QStringLiteral("FENWA"), "sway");
    TfmLive w;
    // Cleared window state so the resize takes effect; the later width check makes sure the cases
    // fit inside the trace.
    w.setWindowState(Qt::WindowNoState);
    w.resize(600, 400);
    w.show();
    const QRect area = w.panTrace->rect();
    ASSERT_GT(area.width(), 100);
    // Right and bottom edges of the trace, where drags that leave the area are clamped.
    const int r = area.right(), b = area.bottom();
    struct Case { QPoint press; QList<QPoint> moves; QRect limits; };
    const Case cases[] = {
        {{50, 60}, {{80, 90}}, QRect(QPoint(50, 60), QPoint(80, 90))},
        {{80, 90}, {{50, 60}}, QRect(QPoint(50, 60), QPoint(80, 90))},                // drawn backwards
        {{50, 60}, {{-40, 5000}, {-30, 4000}}, QRect(QPoint(0, 60), QPoint(50, b))},   // dragged out left and down
        {{50, 60}, {{9000, -70}}, QRect(QPoint(50, 0), QPoint(r, 60))},                // out right and up
    };
    for (const Case& c : cases) {
        // Limits are cleared before each case so the press starts a new rectangle; PauseFlag is
        // reset so the check after the press proves the press set it.
        w.btRazLimits->click();
        PauseFlag = false;
        mouse(w.panTrace, QEvent::MouseButtonPress, c.press);
        EXPECT_TRUE(PauseFlag);
        for (QPoint m : c.moves) {
            mouse(w.panTrace, QEvent::MouseMove, m);
            // The rectangle must stay inside the trace after every move, not only after the
            // release.
            EXPECT_TRUE(area.contains(w.Limits)) << m.x() << "," << m.y();
        }
        mouse(w.panTrace, QEvent::MouseButtonRelease, c.moves.last());
        EXPECT_EQ(w.Limits, c.limits);
        EXPECT_TRUE(w.LimitsSet);
        EXPECT_FALSE(PauseFlag);
    }
    // With limits set a press starts nothing.
    mouse(w.panTrace, QEvent::MouseButtonPress, {5, 5});
    // Once LimitsSet holds, a press neither starts drawing nor pauses, and the limits of the last
    // case stay as they were.
    EXPECT_FALSE(w.Drawing);
    EXPECT_FALSE(PauseFlag);
    mouse(w.panTrace, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(w.Limits, cases[3].limits);
}
