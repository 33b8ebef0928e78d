// The electro-stabilogram: the window's curves and alarms fed with chosen frames, its limit lines
// dragged by mouse, and whole runs on the swaying-patient simulator (speed, scale, closing,
// flags and NBSCAN afterwards).
#include "ExportsFixture.h"
#include "LiveTestSupport.h"

#include "acq/Results.h"
#include "analysis/Electro.h"
#include "core/RunFlags.h"
#include "hw/Plate.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace orvobox;
using namespace orvobox::test;
using orvobox::analysis::TfmElectro;

namespace {

class Electro : public ExportsTest {
protected:
    int plays[2] = {0, 0};  // Ant, Lat in the order the window makes them
    int made = 0;
    bool soundsOk = true;
    analysis::TfmLive::SoundMaker saved;
    void SetUp() override
    {
        ExportsTest::SetUp();
        saved = TfmElectro::soundMaker();
        TfmElectro::soundMaker() = [this] { return std::make_unique<CountingSound>(&plays[made++ % 2], soundsOk); };
    }
    void TearDown() override
    {
        TfmElectro::soundMaker() = saved;
        ExportsTest::TearDown();
    }

    static TResults frame(double x, double y, bool valid = true)
    {
        TResults r(nullptr);
        r.COPValid = valid;
        r.COPX = x;
        r.COPY = y;
        return r;
    }
};

QVector<double> values(const orvo::platform::ChartSeries& s)
{
    QVector<double> out;
    for (const auto& p : s.points()) out.append(p.y);
    return out;
}

} // namespace

TEST_F(Electro, RefusedCallsOpenNoWindow)
{
    start(QStringLiteral("FENWA"), "sway");
    int opened = 0;
    env->dialogs.answerDialog(QStringLiteral("TfmElectro"), [&](QDialog*) { return ++opened, 1; });
    for (int32_t n : {0, -1, 65536, int32_t(0x80000000)}) {
        EXPECT_EQ(OVElectroPosturo(n), -1) << n;
        EXPECT_TRUE(IdleFlag) << n;
    }
    {
        FlagScope creating(CreateRunning);
        EXPECT_EQ(OVElectroPosturo(100), -3);
    }
    IdleFlag = false;  // another live window is open
    EXPECT_EQ(OVElectroPosturo(100), -3);
    IdleFlag = true;
    EXPECT_EQ(opened, 0);
    // The largest count is accepted.
    EXPECT_EQ(OVElectroPosturo(65535), 1);
    EXPECT_EQ(opened, 1);
}

TEST_F(Electro, LastNSamplesNewestAtTheLeftScaledBySensorSize)
{
    start(QStringLiteral("FENWA"), "sway");
    GlobalPlate->SensorWidth = 5;    // lateral: columns of 5 mm
    GlobalPlate->SensorHeight = 8;   // antero-posterior: rows of 8 mm
    TfmElectro w;
    w.resize(800, 600);
    EXPECT_EQ(w.SetNbImages(100), 0);
    ASSERT_EQ(w.sAnt->count(), 100);
    ASSERT_EQ(w.sLat->count(), 100);
    EXPECT_EQ(values(*w.sAnt), QVector<double>(100, 0.0));

    // Departure: samples in cm of the plate's sensors, and no sample without a valid centre (see
    // docs/departures.md).
    // Nobody on the plate yet: no sample, no reference.
    EXPECT_FALSE(w.AddFrame(frame(0, 0, false)));
    EXPECT_FALSE(w.HasReference);
    EXPECT_EQ(values(*w.sAnt), QVector<double>(100, 0.0));
    // The first valid frame is the reference: its sample is 0.
    ASSERT_TRUE(w.AddFrame(frame(20, 30)));
    EXPECT_EQ(w.X0, 20);
    EXPECT_EQ(w.Y0, 30);
    // 150 frames more, one of them empty in the middle: only the last 100 samples stay.
    QVector<double> ant, lat;
    for (int k = 1; k <= 150; ++k) {
        if (k == 75) {
            EXPECT_FALSE(w.AddFrame(frame(0, 0, false)));
        }
        const double x = 20 + k * 0.01, y = 30 - k * 0.01;
        ASSERT_TRUE(w.AddFrame(frame(x, y)));
        ant.append((30 - y) * 8 / 10);
        lat.append((20 - x) * 5 / 10);
    }
    const QVector<double> lastAnt = ant.mid(50), lastLat = lat.mid(50);
    const QVector<double> gotAnt = values(*w.sAnt), gotLat = values(*w.sLat);
    ASSERT_EQ(gotAnt.size(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_NEAR(gotAnt[i], lastAnt[i], 1e-5) << i;
        EXPECT_NEAR(gotLat[i], lastLat[i], 1e-5) << i;
    }
    // Index N - 1, the newest, is drawn at the left edge of the plot.
    const orvo::platform::ChartGeometry g = w.chAnt->geometryFor(w.chAnt->size());
    EXPECT_NEAR(g.xToPixel(99), g.plot.left(), 1e-9);
    EXPECT_NEAR(g.xToPixel(0), g.plot.left() + g.plot.width(), 1e-9);

    // RAZ: every point back to 0, the reference moves to the last frame.
    w.btRAZ->click();
    EXPECT_EQ(values(*w.sAnt), QVector<double>(100, 0.0));
    EXPECT_FLOAT_EQ(w.X0, float(20 + 1.5));
    ASSERT_TRUE(w.AddFrame(frame(20 + 1.5, 30 - 1.5)));
    EXPECT_NEAR(w.sAnt->points()[99].y, 0, 1e-6);
}

TEST_F(Electro, AlarmsColourTheChartAndPlayTheirSound)
{
    start(QStringLiteral("FENWA"), "sway");
    GlobalPlate->SensorWidth = GlobalPlate->SensorHeight = 10;
    TfmElectro w;
    w.SetNbImages(10);
    w.cbSound->setChecked(true);
    ASSERT_TRUE(w.AddFrame(frame(10, 10)));  // reference
    const QColor white(Qt::white), red(255, 0, 0);
    struct Case {
        double antUp, antLow, latUp, latLow;
        double x, y;          // centre of pressure; samples are 10 - y and 10 - x
        bool antAlarm, latAlarm;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 10, 10, false, false},
        {1, 1, 1, 1, 10, 8.5, true, false},    // 1.5 above the upper line
        {1, 1, 1, 1, 10, 11.5, true, false},   // 1.5 below the lower line
        {1, 1, 1, 1, 11.5, 10, false, true},
        {1, 1, 1, 1, 10, 9, false, false},     // on the line: no alarm
        {0, 1, 1, 0, 7, 7, false, true},       // upper antero-posterior off; lateral +3 over 1
        {0, 1, 1, 0, 13, 13, true, false},     // lateral lower off; antero-posterior -3
        {0, 0, 0, 0, 0, 30, false, false},     // every limit off
    };
    for (const Case& c : cases) {
        w.AntUpper = c.antUp;
        w.AntLower = c.antLow;
        w.LatUpper = c.latUp;
        w.LatLower = c.latLow;
        const int antBefore = plays[0], latBefore = plays[1];
        ASSERT_TRUE(w.AddFrame(frame(c.x, c.y)));
        EXPECT_EQ(w.AntAlarm, c.antAlarm) << c.x << "," << c.y;
        EXPECT_EQ(w.LatAlarm, c.latAlarm) << c.x << "," << c.y;
        EXPECT_EQ(w.chAnt->plotBackground(), c.antAlarm ? red : white);
        EXPECT_EQ(w.chLat->plotBackground(), c.latAlarm ? red : white);
        EXPECT_EQ(plays[0] - antBefore, c.antAlarm ? 1 : 0);
        EXPECT_EQ(plays[1] - latBefore, c.latAlarm ? 1 : 0);
    }
    // Without "Alarme sonore" the charts still colour, silently.
    w.cbSound->setChecked(false);
    w.AntUpper = 1;
    const int before = plays[0];
    ASSERT_TRUE(w.AddFrame(frame(10, 5)));
    EXPECT_EQ(w.chAnt->plotBackground(), red);
    EXPECT_EQ(plays[0], before);

    // The swatch's colour, chosen in the colour dialog, is used from the next alarm on; a
    // cancelled dialog changes nothing.
    env->dialogs.answerDialog(QStringLiteral("ColorDia"), [](QDialog* d) {
        EXPECT_EQ(static_cast<QColorDialog*>(d)->currentColor(), QColor(255, 0, 0));
        static_cast<QColorDialog*>(d)->setCurrentColor(QColor(255, 200, 0));
        return int(QDialog::Accepted);
    });
    w.shAlarmMouseDown();
    ASSERT_TRUE(w.AddFrame(frame(10, 5)));
    EXPECT_EQ(w.chAnt->plotBackground(), QColor(255, 200, 0));
    env->dialogs.answerDialog(QStringLiteral("ColorDia"), [](QDialog* d) {
        static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0, 255, 0));
        return int(QDialog::Rejected);
    });
    w.shAlarmMouseDown();
    EXPECT_EQ(w.AlarmColor, QColor(255, 200, 0));
}

TEST_F(Electro, MissingSoundsDisableOnlyTheSoundBox)
{
    start(QStringLiteral("FENWA"), "sway");
    soundsOk = false;
    TfmElectro w;
    w.SetNbImages(10);
    EXPECT_FALSE(w.cbSound->isEnabled());
    w.cbSound->setChecked(true);
    ASSERT_TRUE(w.AddFrame(frame(10, 10)));
    ASSERT_TRUE(w.AddFrame(frame(10, 0)));
    EXPECT_TRUE(w.AntAlarm);
    EXPECT_EQ(w.chAnt->plotBackground(), QColor(255, 0, 0));
    EXPECT_EQ(plays[0] + plays[1], 0);
}

TEST_F(Electro, ScaleAndDraggedLimitLines)
{
    start(QStringLiteral("FENWA"), "sway");
    TfmElectro w;
    w.SetNbImages(100);
    w.resize(800, 600);
    w.show();
    // "Echelle" 4: -2..2 by 0.5; 3 and below: steps of 0.1.
    struct Scale { int v; double min, max, inc; };
    for (const Scale& s : {Scale{3, -1.5, 1.5, 0.1}, Scale{10, -5, 5, 0.5}, Scale{4, -2, 2, 0.5}}) {
        w.seAnt->setValue(s.v);
        for (auto* c : {w.chAnt, w.chLat}) {
            EXPECT_EQ(c->leftAxis().minimum, s.min) << s.v;
            EXPECT_EQ(c->leftAxis().maximum, s.max) << s.v;
            EXPECT_EQ(c->leftAxis().increment, s.inc) << s.v;
        }
    }
    EXPECT_EQ(w.AntUpper, 1);
    EXPECT_EQ(w.AntLower, 1);

    // "Vitesse" takes no typed value, only its arrows (and the arrow keys) change it.
    w.seAvgFact->selectAll();
    QTest::keyClicks(w.seAvgFact, QStringLiteral("3"));
    QTest::keyClick(w.seAvgFact, Qt::Key_Backspace);
    QTest::keyClick(w.seAvgFact, Qt::Key_Delete);
    EXPECT_EQ(w.seAvgFact->text(), QStringLiteral("20"));
    EXPECT_EQ(w.seAvgFact->value(), 20);
    QTest::keyClick(w.seAvgFact, Qt::Key_Up);
    EXPECT_EQ(w.seAvgFact->value(), 22);
    w.seAvgFact->stepBy(-1);
    EXPECT_EQ(w.seAvgFact->value(), 20);

    // The limit lines are drawn in red at 1 and -1, the zero line in grey.
    const QImage shot = w.chAnt->grab().toImage();
    const orvo::platform::ChartGeometry g = w.chAnt->geometryFor(w.chAnt->size());
    const int mid = g.plot.left() + g.plot.width() / 2;
    auto colourAt = [&](double v) { return QColor(shot.pixel(mid, int(g.yToPixel(v)))); };
    EXPECT_EQ(colourAt(1), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(-1), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(0), QColor(0x80, 0x80, 0x80));

    // Drag with the pointer at an axis value.
    auto at = [&](double v) { return QPoint(mid, int(std::lround(g.yToPixel(v)))); };
    auto drag = [&](double from, std::initializer_list<double> path) {
        mouse(w.chAnt, QEvent::MouseButtonPress, at(from));
        for (double v : path) mouse(w.chAnt, QEvent::MouseMove, at(v));
        mouse(w.chAnt, QEvent::MouseButtonRelease, at(*(path.end() - 1)));
    };
    drag(1, {2.4});
    EXPECT_EQ(w.AntUpper, 2);                 // whole values only
    drag(2, {0.3, -0.5, -1.6});
    EXPECT_EQ(w.AntUpper, 2);                 // 0.3 and -0.5 round to 0: never 0 or below
    EXPECT_EQ(w.AntLower, 1);                 // the upper line does not move the lower one
    drag(2, {2.6});
    EXPECT_EQ(w.AntUpper, 2);                 // 3 is past the axis maximum
    drag(-1, {-1.7});
    EXPECT_EQ(w.AntLower, 2);
    drag(-2, {0.4, 1.2});
    EXPECT_EQ(w.AntLower, 2);                 // a lower line stays below 0
    drag(0.3, {1.2});                         // a press away from both lines grabs nothing
    EXPECT_EQ(w.AntUpper, 2);
    EXPECT_EQ(w.LatUpper, 1);                 // the other chart's limits are its own
    EXPECT_EQ(w.LatLower, 1);
    // A move after the release drags nothing.
    mouse(w.chAnt, QEvent::MouseMove, at(1));
    EXPECT_EQ(w.AntUpper, 2);
}

TEST_F(Electro, LiveRunOnTheSimulator)
{
    start(QStringLiteral("FENWA"), "sway");
    Ini.NbScan = 3;
    int32_t exitWhileOpen = 0;
    bool idleWhileOpen = true;
    int scansAt20 = 0, scansAt40 = 0, readBefore = 0;
    int nonZero = 0, size = 0;
    bool alarmShown = false;
    Script script;
    env->dialogs.answerDialog(QStringLiteral("TfmElectro"), [&](QDialog* d) {
        auto* w = static_cast<TfmElectro*>(d);
        d->resize(900, 600);
        script.steps = {
            {[] { return true; }, [w] { QTimer::singleShot(0, w, [w] { w->BTStart->click(); }); }},
            {[w] { return w->FramesRead >= 3; }, [&, w] {
                idleWhileOpen = IdleFlag;
                exitWhileOpen = OVExit();
                scansAt20 = Ini.NbScan;
                w->seAvgFact->setValue(40);
                readBefore = w->FramesRead;
            }},
            {[&, w] { return w->FramesRead >= readBefore + 2; }, [&] { scansAt40 = Ini.NbScan; }},
            {[w] { return w->FramesShown >= 120; }, [&, w] {
                size = w->sAnt->count();
                for (const auto& p : w->sAnt->points()) nonZero += p.y != 0;
                // Tight limits (the patient sways by a few millimetres), sound on.
                w->AntUpper = w->AntLower = 0.2;
                w->cbSound->setChecked(true);
            }},
            {[w] { return w->AntAlarm; }, [&, w] {
                const QImage shot = w->grab().toImage();
                shot.save(env->appDir() + QStringLiteral("electro.png"));
                if (!qEnvironmentVariable("ORVO_LOOK_SHOTS").isEmpty())
                    shot.save(qEnvironmentVariable("ORVO_LOOK_SHOTS") + QStringLiteral("/electro.png"));
                auto plotCorner = [&](orvo::platform::Chart* c) {
                    return QColor(shot.pixel(c->mapTo(w, c->geometryFor(c->size()).plot.topLeft() + QPoint(2, 2))));
                };
                alarmShown = plotCorner(w->chAnt) == QColor(255, 0, 0) &&
                             plotCorner(w->chLat) == (w->LatAlarm ? QColor(255, 0, 0) : QColor(Qt::white));
                w->btClose->click();
            }},
        };
        script.start(w);
        return d->exec();
    });
    EXPECT_EQ(OVElectroPosturo(100), 1);
    EXPECT_EQ(script.at, 5);
    EXPECT_FALSE(idleWhileOpen);
    EXPECT_EQ(exitWhileOpen, -1);
    EXPECT_EQ(scansAt20, 21);
    EXPECT_EQ(scansAt40, 1);
    EXPECT_EQ(size, 100);
    EXPECT_GT(nonZero, 50);  // the patient sways: the curve is filled with real samples
    EXPECT_TRUE(alarmShown);
    EXPECT_GT(plays[0], 0);
    EXPECT_TRUE(IdleFlag);
    EXPECT_FALSE(PauseFlag);
    EXPECT_EQ(Ini.NbScan, 3);
}

TEST_F(Electro, CancelPauseAndTheCloseBoxEndTheWindow)
{
    start(QStringLiteral("FENWA"), "sway");
    Ini.NbScan = 4;
    bool pausedHeld = false;
    int readAtPause = 0;
    Script script;
    env->dialogs.answerDialog(QStringLiteral("TfmElectro"), [&](QDialog* d) {
        auto* w = static_cast<TfmElectro*>(d);
        script.steps = {
            {[] { return true; }, [w] { QTimer::singleShot(0, w, [w] { w->BTStart->click(); }); }},
            {[w] { return w->FramesRead >= 2; }, [&, w] {
                w->btPause->click();
                readAtPause = w->FramesRead;
            }},
            // Paused: no frame is read while several timer turns pass.
            {[&, turns = 0]() mutable { return ++turns > 20; }, [&, w] {
                pausedHeld = PauseFlag && w->FramesRead <= readAtPause + 1;
                OVCancel();
            }},
        };
        script.start(w);
        return d->exec();
    });
    EXPECT_EQ(OVElectroPosturo(100), 2);
    EXPECT_EQ(script.at, 3);
    EXPECT_TRUE(pausedHeld);
    EXPECT_TRUE(IdleFlag);
    EXPECT_FALSE(PauseFlag);
    EXPECT_EQ(Ini.NbScan, 4);

    // Closed by its close box before the start: idle again, NBSCAN unchanged.
    env->dialogs.answerDialog(QStringLiteral("TfmElectro"), [&](QDialog* d) {
        QTimer::singleShot(0, d, [d] { d->close(); });
        return d->exec();
    });
    EXPECT_EQ(OVElectroPosturo(100), 2);
    EXPECT_TRUE(IdleFlag);
    EXPECT_EQ(Ini.NbScan, 4);
}

// The real alarm players find the wav files in the program folder, whatever the working folder.
TEST_F(Electro, AlarmFilesAreOpenedFromTheProgramFolder)
{
    start(QStringLiteral("FENWA"), "sway");
    TfmElectro::soundMaker() = saved;  // the real players
    for (const char* wav : {"AlarmAnt.wav", "AlarmLat.wav"})
        ASSERT_TRUE(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(wav)),
                                env->appDir() + QLatin1String(wav)));
    QTemporaryDir elsewhere;
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    {
        TfmElectro electro;
        analysis::TfmLive live;
        EXPECT_TRUE(electro.cbSound->isEnabled());
        EXPECT_TRUE(live.cbSound->isEnabled());
    }
    // Without them in the program folder (only in the working folder) the sound box is off.
    for (const char* wav : {"AlarmAnt.wav", "AlarmLat.wav"}) {
        QFile::copy(env->appDir() + QLatin1String(wav), QDir::current().filePath(QLatin1String(wav)));
        QFile::remove(env->appDir() + QLatin1String(wav));
    }
    {
        TfmElectro electro;
        EXPECT_FALSE(electro.cbSound->isEnabled());
    }
    QDir::setCurrent(cwd);
}
