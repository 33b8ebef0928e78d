// The live centre-of-gravity window on the swaying-patient simulator: points drawn, the limit
// rectangle by mouse, warnings and counted alarm plays, pause, the flags after closing.
#include "ExportsFixture.h"

#include "analysis/LiveView.h"
#include "draw/Colors.h"
#include "exports/ExportState.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

using namespace orvobox;
using namespace orvobox::test;
using orvobox::analysis::TfmLive;

namespace {

class CountingSound : public orvo::platform::Sound {
public:
    explicit CountingSound(int* plays, bool ok) : m_plays(plays), m_ok(ok) {}
    bool open(const QString&) override { return m_ok; }
    bool isOpen() const override { return m_ok; }
    void play() override { ++*m_plays; }
    bool isPlaying() const override { return false; }
    void stop() override {}
private:
    int* m_plays;
    bool m_ok;
};

void mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons bs = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), b, bs, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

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
    exports::FlagScope creating(exports::CreateRunning);
    EXPECT_EQ(OVLive(20), -3);
}

// Steps run by a timer between live frames (the live loop runs below every handler, so a
// handler must never wait itself): each tick runs the current step when its condition holds.
// The start button is pressed from a timer of its own: a timer does not fire again while its
// handler runs, and the live loop runs inside that handler.
struct Script {
    struct Step { std::function<bool()> ready; std::function<void()> act; };
    QList<Step> steps;
    int at = 0;
    QTimer timer;
    void start(QObject* context)
    {
        QObject::connect(&timer, &QTimer::timeout, context, [this] {
            if (at < steps.size() && steps[at].ready()) steps[at++].act();
        });
        timer.start(10);
    }
};

TEST_F(LiveView, TraceLimitsWarningsAndClosing)
{
    start(QStringLiteral("FENWA"), "sway");
    Ini.NbScan = 3;
    int32_t exitWhileOpen = 0;
    bool sawTrace = false, sawNoWarning = false, sawLateral = false, pauseKept = false, idleWhileOpen = true;
    int shownBefore = 0;
    QRect limits;
    Script script;
    env->dialogs.answerDialog(QStringLiteral("TfmLive"), [&](QDialog* d) {
        auto* w = static_cast<TfmLive*>(d);
        d->resize(800, 600);
        const QPoint corner(790 - 170 - 30, 590 - 30);
        auto always = [] { return true; };
        script.steps = {
            {always, [w] { QTimer::singleShot(0, w, [w] { w->btStart->click(); }); }},
            {[w] { return w->FramesShown >= 5; }, [&, w] {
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
                pauseKept = !PauseFlag;
                limits = w->Limits;
                shownBefore = w->FramesShown;
            }},
            {[&, w] { return w->FramesShown >= shownBefore + 3; }, [&, w] {
                // The patient is up and left of the rectangle: only the sideways warning and sound.
                sawLateral = w->WarnL->isVisible() && w->WarnU->isHidden();
                w->grab().save(env->appDir() + QStringLiteral("live.png"));
                if (!qEnvironmentVariable("ORVO_LOOK_SHOTS").isEmpty())
                    w->grab().save(qEnvironmentVariable("ORVO_LOOK_SHOTS") + QStringLiteral("/live.png"));
                w->btClose->click();
            }},
        };
        script.start(w);
        return d->exec();
    });
    EXPECT_EQ(OVLive(20), 1);
    EXPECT_EQ(script.at, 3);
    EXPECT_FALSE(idleWhileOpen);
    EXPECT_EQ(exitWhileOpen, -1);
    EXPECT_TRUE(sawTrace);
    EXPECT_TRUE(sawNoWarning);
    EXPECT_TRUE(pauseKept);
    EXPECT_EQ(limits, QRect(QPoint(790 - 170 - 50, 590 - 50), QPoint(790 - 170 - 30, 590 - 30)));
    EXPECT_TRUE(sawLateral);
    EXPECT_GT(plays[1], 0);
    EXPECT_EQ(plays[0], 0);
    EXPECT_TRUE(IdleFlag);
    EXPECT_FALSE(PauseFlag);
    EXPECT_EQ(Ini.NbScan, 3);
}

TEST_F(LiveView, CancelEndsTheWindowAndMissingSoundsOnlyDisableTheSoundBox)
{
    start(QStringLiteral("FENWA"), "sway");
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
