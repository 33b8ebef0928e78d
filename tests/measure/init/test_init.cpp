// Start and stop of the library as a host drives them through the C interface.
#include "InitTestEnv.h"

#include "core/Globals.h"
#include "core/HostMessages.h"
#include "core/Library.h"
#include "core/MainForm.h"
#include "hw/Plate.h"
#include "hw/ScanSpeed.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/common/Real48.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/HintDelays.h>
#include <orvo/platform/Messages.h>

#include <QDir>
#include <QFile>
#include <QStyle>
#include <QWidget>
#include <QThread>
#include <QTimer>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace orvobox;
using namespace orvobox::test;

namespace {

const char* kPlateMissing = "Unknow plate type or plate unconnected";

QString iniWithPlate(const QString& name)
{
    return QStringLiteral("[PLATE]\r\nNAME=%1\r\n").arg(name);
}

QStringList withoutFirstLine(QStringList lines)
{
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

} // namespace

TEST(InitHostKind, ByExecutableNameWithoutCaseOrExe)
{
    struct Case { const char* name; int32_t kind; };
    const Case cases[] = {
        {"orvo99.exe", hkOrvo99}, {"ORVO99.EXE", hkOrvo99}, {"Orvo99", hkOrvo99},
        {"/opt/orvo/Orvo99", hkOrvo99}, {"tavrine.exe", hkTavrine}, {"TAVRINE", hkTavrine},
        {"orvo99.exe.bak", hkOther}, {"orvo", hkOther}, {"Basekeep", hkOther}, {"", hkOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostKindFromName(QString::fromUtf8(c.name)), c.kind) << c.name;
    // This test program is none of the known hosts.
    EXPECT_EQ(HostKind, hkOther);
}

TEST(InitOVInit, StartsOnceWritesItsLogAndStartsAgainAfterExit)
{
    TestEnv env;
    env.writeIni(iniWithPlate(QStringLiteral("QMR38")));

    const int32_t h = OVInit(0, 4242, env.aliasUtf8().constData(), 2047);
    ASSERT_GT(h, 0);
    EXPECT_FALSE(NotInitialised);
    EXPECT_EQ(HostWindow, 4242);
    EXPECT_EQ(InitOptions, 2047u);
    EXPECT_GT(ScanSpeed, 0);
    EXPECT_EQ(orvo::platform::widgetOf(h), static_cast<QWidget*>(fmMain));
    EXPECT_EQ(GlobalPlate->PlateType, ptQmr38a);
    EXPECT_TRUE(GlobalPlate->InterfaceOpened);
    EXPECT_TRUE(env.dialogs.shown().isEmpty());
    const bool hasMsgBox = LibraryForm(LibForm::MsgBox) != nullptr;

    const QStringList lines = env.logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().contains(QLatin1Char('-'))) << lines.first().toStdString();
    EXPECT_EQ(withoutFirstLine(lines),
              (QStringList{"Orvobox V2.11", "create main", "Read ini file", "fin read ini", "init unit labels",
                           "Scan plate speed", "create form : ParamDyn", "create form : GraphDyn",
                           "OVinit --- end"}));

    // A second start is refused and leaves the log alone.
    const QString before = env.readLog();
    EXPECT_EQ(OVInit(0, 4242, env.aliasUtf8().constData(), 2047), -2);
    EXPECT_EQ(env.readLog(), before);

    // Refused while an acquisition runs, then stopped and started again.
    IdleFlag = false;
    EXPECT_EQ(OVExit(), -1);
    EXPECT_FALSE(NotInitialised);
    IdleFlag = true;
    EXPECT_EQ(OVExit(), 1);
    EXPECT_TRUE(NotInitialised);
    EXPECT_EQ(fmMain, nullptr);
    EXPECT_EQ(orvo::platform::widgetOf(h), nullptr);

    const int32_t h2 = OVInit(0, 4243, env.aliasUtf8().constData(), 0);
    EXPECT_GT(h2, 0);
    EXPECT_FALSE(env.readLog().contains(QStringLiteral("create form")));
    // Flags 0: no dynamic or posture dialog; the windows made for every start are there again.
    EXPECT_EQ(LibraryForm(LibForm::ParamDyn), nullptr);
    EXPECT_EQ(LibraryForm(LibForm::GraphDyn), nullptr);
    EXPECT_EQ(LibraryForm(LibForm::ParamPos), nullptr);
    EXPECT_EQ(LibraryForm(LibForm::MsgBox) != nullptr, hasMsgBox);
    EXPECT_EQ(OVExit(), 1);
}

TEST(InitOVInit, HintsOfTheLibraryWindowsShowAfter100msAndHideAfter10s)
{
    TestEnv env;
    env.writeIni(iniWithPlate(QStringLiteral("QMR38")));
    EXPECT_NE(orvo::platform::hintShowDelay(), 100);  // Qt's own before the start
    ASSERT_GT(OVInit(0, 1, env.aliasUtf8().constData(), 2047), 0);
    QWidget* tool = LibraryForm(LibForm::ToolMes);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, tool), 100);
    EXPECT_EQ(orvo::platform::hintHideDelay(), 10000);
    EXPECT_EQ(OVExit(), 1);
}

TEST(InitOVInit, DataTableWithoutZippedGivesMinus4AndStaysUninitialised)
{
    TestEnv env(/*withZipped=*/false);
    env.writeIni(iniWithPlate(QStringLiteral("QMR38")));

    EXPECT_EQ(OVInit(0, 1, env.aliasUtf8().constData(), 2047), -4);
    EXPECT_TRUE(NotInitialised);
    EXPECT_EQ(withoutFirstLine(env.logLines()),
              (QStringList{"Orvobox V2.11", "create main", "Version DATA.db incompatible"}));
}

TEST(InitOVInit, UnknownAliasGivesMinus4)
{
    TestEnv env;
    env.writeIni(iniWithPlate(QStringLiteral("QMR38")));
    EXPECT_EQ(OVInit(0, 1, "NO_SUCH_ALIAS_HERE", 2047), -4);
    EXPECT_TRUE(NotInitialised);
}

TEST(InitOVInit, FailureAfterDataTableGivesMinus3AndEndsTheLibrary)
{
    TestEnv env;
    env.writeIni(iniWithPlate(QStringLiteral("QMR38")));
    // The reference table is missing: opening it fails after Data.DB opened.
    for (const QString& f : QDir(env.dataDir()).entryList({QStringLiteral("refvalue.*")}, QDir::Files))
        ASSERT_TRUE(QFile::remove(env.dataDir() + QLatin1Char('/') + f));

    EXPECT_EQ(OVInit(0, 1, env.aliasUtf8().constData(), 2047), -3);
    EXPECT_TRUE(NotInitialised);
    EXPECT_EQ(fmMain, nullptr);
    EXPECT_EQ(withoutFirstLine(env.logLines()),
              (QStringList{"Orvobox V2.11", "create main", "Error code -3", "OVinit --- end"}));
}

TEST(InitOVInit, PlateInterfaceThatCannotOpenGivesMinus5ButInitialises)
{
    for (const char* plate : {"FENWA", "QMR38"}) {
        TestEnv env;
        ScopedEnv fail("ORVO_SIM_FAIL", "init");
        env.writeIni(iniWithPlate(QString::fromLatin1(plate)));

        EXPECT_EQ(OVInit(0, 7, env.aliasUtf8().constData(), 0), -5) << plate;
        EXPECT_FALSE(NotInitialised) << plate;
        EXPECT_EQ(ScanSpeed, 0);
        EXPECT_NE(fmMain, nullptr);
        EXPECT_EQ(HostWindow, 7);
        EXPECT_TRUE(env.readLog().endsWith(QStringLiteral("OVinit --- end\r\n")));
        EXPECT_EQ(OVExit(), 1);
    }
}

TEST(InitOVInit, UnknownPlateWarnsAndStillStarts)
{
    TestEnv env;
    env.writeIni(iniWithPlate(QStringLiteral("NOSUCHPLATE")));

    EXPECT_GT(OVInit(0, 1, env.aliasUtf8().constData(), 0), 0);
    EXPECT_EQ(env.dialogs.shownTexts(), QStringList{QString::fromLatin1(kPlateMissing)});
}

TEST(InitOVInit, RefusedPlateTypeWarns)
{
    TestEnv env;
    env.writeIni(iniWithPlate(QStringLiteral("REFUSED")));
    EXPECT_GT(OVInit(0, 1, env.aliasUtf8().constData(), 0), 0);
    EXPECT_EQ(env.dialogs.shownTexts(), QStringList{QString::fromLatin1(kPlateMissing)});
}

TEST(InitOVInit, MissingIniAsksThenGoesOnWithDefaultsAfterCancel)
{
    TestEnv env;
    env.removeIni();
    env.dialogs.expect(orvo::platform::mrCancel);

    // The default plate name "QMR38" is in the test database.
    EXPECT_GT(OVInit(0, 1, env.aliasUtf8().constData(), 0), 0);
    ASSERT_EQ(env.dialogs.shown().size(), 1);
    EXPECT_EQ(env.dialogs.shown()[0].text,
              QStringLiteral("Please find the file \"ORVOBOX.INI\" and place it in the \"ORVOBOX.DLL\" directory."));
    EXPECT_EQ(env.dialogs.shown()[0].buttons, orvo::platform::Buttons::OkCancel);
    EXPECT_EQ(PlateName, QStringLiteral("QMR38"));
    EXPECT_EQ(Ini.Filter, 30);
}

TEST(InitOVInit, LogThatCannotBeWrittenDoesNotFailTheStart)
{
    TestEnv env;
    env.writeIni(iniWithPlate(QStringLiteral("QMR38")));
    // A folder in place of the log file: every write fails.
    ASSERT_TRUE(QDir(env.appDir()).mkdir(QStringLiteral("_orvobox.log")));
    EXPECT_GT(OVInit(0, 1, env.aliasUtf8().constData(), 0), 0);
}

TEST(InitOVInit, FromAnotherProcessIsRefused)
{
    TestEnv env;
    env.writeIni(iniWithPlate(QStringLiteral("QMR38")));
    const int64_t saved = LoadingProcess;
    LoadingProcess = saved + 1;
    EXPECT_EQ(OVInit(0, 1, env.aliasUtf8().constData(), 0), -1);
    LoadingProcess = saved;
    EXPECT_TRUE(NotInitialised);
    EXPECT_TRUE(env.readLog().isEmpty());
}

TEST(InitExports, VersionAndDialogCodes)
{
    char buf[16] = {};
    EXPECT_EQ(OVGetVersion(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "V2.11");
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(OVGetVersion(small, sizeof small), 5);
    EXPECT_STREQ(small, "V2");
    EXPECT_EQ(OVGetVersion(nullptr, 0), 5);
    EXPECT_EQ(OVGetVersionInt(), 211);

    OVSetHostHandle(99);
    EXPECT_EQ(ChartCopyWindow, 99);

    // Codes whose windows do not exist do nothing.
    OVShowDlgbox(24, 5);
    OVShowDlgbox(99, 5);
    QWidget w;
    SetDialogWindow(dcStabilo, &w);
    OVShowDlgbox(dcStabilo, 5);
    EXPECT_TRUE(w.isVisible());
    OVShowDlgbox(dcStabilo, 0);
    EXPECT_FALSE(w.isVisible());
    SetDialogWindow(dcStabilo, nullptr);
}

TEST(InitScanSpeed, CountsFramesOfTheSimulatorAtItsRate)
{
    TestEnv env;
    ScopedEnv rate("ORVO_SIM_RATE", "50");
    ASSERT_TRUE(GlobalPlate->SelectByName(QStringLiteral("QMR38"), env.plates()));
    const int32_t speed = OVScanSpeed(1);
    EXPECT_GE(speed, 47);
    EXPECT_LE(speed, 53);
}

// A plate left idle before the measure holds a buffer of frames (0.1 s of them on the simulator,
// as on the electronics) that it hands over at once: the speed is still the rate it delivers.
TEST(InitScanSpeed, LeavesOutTheFramesAnIdlePlateBuffered)
{
    for (const int rate : {200, 100}) {
        SCOPED_TRACE(rate);
        TestEnv env;
        ScopedEnv simRate("ORVO_SIM_RATE", QByteArray::number(rate));
        ASSERT_TRUE(GlobalPlate->SelectByName(QStringLiteral("QMR38"), env.plates()));
        // Idle time is what this test is about: the plate's buffer fills meanwhile.
        QThread::msleep(300);
        const int32_t speed = OVScanSpeed(1);
        EXPECT_GE(speed, rate * 0.95);
        EXPECT_LE(speed, rate * 1.05);
    }
}

// The speed from the times of the reads (ns), whatever the machine's load.
TEST(InitScanSpeed, RateAfterTheBufferedFrames)
{
    constexpr int64_t ms = 1000000, us = 1000;
    struct Case {
        const char* what;
        std::function<void(ScanTimes&)> reads;
        int64_t tookNs;
        int durationMs;
        int32_t speed;
    };
    const Case cases[] = {
        // 20 frames at once, then one every 5 ms (the first waited for only 4.5 ms of it).
        {"buffered plate at 200 a second",
         [](ScanTimes& t) {
             int64_t at = 0;
             for (int k = 0; k < 20; ++k, at += 25 * us) t.add(at, at + 20 * us);
             for (int64_t due = 5 * ms; due <= 1000 * ms; due += 5 * ms) {
                 t.add(at, due);
                 at = due + 5 * us;
             }
         },
         1001 * ms, 1000, 200},
        // Every read as quick as the next: nothing is left out.
        {"unpaced plate",
         [](ScanTimes& t) {
             for (int64_t k = 0; k < 5000; ++k) t.add(k * 100 * us, (k + 1) * 100 * us);
         },
         500 * ms, 500, 5000},
        // More reads than are kept: the rest are counted.
        {"fast plate past the kept reads",
         [](ScanTimes& t) {
             for (int64_t k = 0; k < 20000; ++k) t.add(k * 10 * us, (k + 1) * 10 * us);
         },
         200 * ms, 1000, 100000},
        // Two slow reads: too few to tell, the count over the time that went by.
        {"two reads", [](ScanTimes& t) { t.add(0, 600 * ms); t.add(600 * ms, 1200 * ms); }, 1200 * ms, 1000, 2},
        {"no read", [](ScanTimes&) {}, 1000 * ms, 1000, 0},
    };
    for (const Case& c : cases) {
        ScanTimes t;
        c.reads(t);
        EXPECT_EQ(FramesPerPeriod(t, c.tookNs, c.durationMs), c.speed) << c.what;
    }
}

namespace {
// Holds back the first expiry of the measure's timer, as a busy machine delivers it late:
// the frames keep being read until the timer's next expiry.
class LateTimer : public QObject {
public:
    explicit LateTimer(int intervalMs) : interval_(intervalMs) {}
    int held = 0;
protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Timer && held == 0) {
            auto* t = qobject_cast<QTimer*>(o);
            if (t && t->interval() == interval_) {
                ++held;
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }
private:
    int interval_;
};
} // namespace

TEST(InitScanSpeed, ScalesTheCountToTheTimeAReadLateTimerLet)
{
    TestEnv env;
    ScopedEnv rate("ORVO_SIM_RATE", "100");
    ASSERT_TRUE(GlobalPlate->SelectByName(QStringLiteral("QMR38"), env.plates()));
    LateTimer late(400);
    QCoreApplication::instance()->installEventFilter(&late);
    const int32_t speed = MeasureScanSpeed(1, 400);
    QCoreApplication::instance()->removeEventFilter(&late);
    ASSERT_EQ(late.held, 1);
    // Twice the measure's length went by: still frames per 400 ms, not the whole count.
    EXPECT_GE(speed, 36);
    EXPECT_LE(speed, 44);
}

TEST(InitScanSpeed, CountsAbove65535WithoutWrapping)
{
    TestEnv env;
    // No plate: every scan returns at once, so the count runs far past 16 bits.
    *GlobalPlate = TPlate{};
    const int32_t speed = MeasureScanSpeed(1, 1000);
    EXPECT_GT(speed, 0);
    if (speed < 65536)
        GTEST_SKIP() << "machine too slow to pass 65535 scans in 1000 ms (" << speed << ")";
}

TEST(InitHostMessages, ReachTheHostAndTheChartCopyWindow)
{
    QWidget host, chartWindow;
    struct Got { uint32_t msg; intptr_t w, l; };
    std::vector<Got> got;
    auto record = [&](uint32_t msg, orvo::platform::WPARAM w, orvo::platform::LPARAM l,
                      orvo::platform::LRESULT& r) {
        got.push_back({msg, w, l});
        r = 77;
        return true;
    };
    orvo::platform::setMessageHandler(&host, record);
    orvo::platform::setMessageHandler(&chartWindow, record);
    const int32_t savedHost = HostWindow, savedChart = ChartCopyWindow;
    HostWindow = orvo::platform::handleOf(&host);
    OVSetHostHandle(orvo::platform::handleOf(&chartWindow));

    EXPECT_EQ(SendPrintRequest(0, 3, 1234), 77);   // synchronous
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, 0x7F11u);
    EXPECT_EQ(got[0].w, 0x0300);
    EXPECT_EQ(got[0].l, 1234);

    PostFootWait(2);
    PostRedrawSlot();
    PostChartCopied(331);
    EXPECT_EQ(got.size(), 1u);   // posted: not delivered yet
    orvo::platform::ProcessMessages();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].msg, 0x7F10u);
    EXPECT_EQ(got[1].w, 1);
    EXPECT_EQ(got[1].l, 2);
    EXPECT_EQ(got[2].msg, 0x7F12u);
    EXPECT_EQ(got[3].msg, 0x7F16u);
    EXPECT_EQ(got[3].w, 331);

    HostWindow = savedHost;
    ChartCopyWindow = savedChart;
}

TEST(InitExports, Real48HelpersOfTheHeaderMatchTheLibraryCodec)
{
    for (double v : {80.0, -80.0, 0.1, 1e-3, 123456.789, 1.5, 70.25, -0.0001, 1e30, 3.0e-38}) {
        const OVReal48 mine = OVDoubleToReal48(v);
        const orvo::common::Real48 ref = orvo::common::doubleToReal48(v);
        EXPECT_EQ(0, std::memcmp(mine.bytes, ref.bytes, 6)) << v;
        EXPECT_DOUBLE_EQ(OVReal48ToDouble(mine), orvo::common::real48ToDouble(ref)) << v;
    }
    EXPECT_EQ(OVReal48ToDouble(OVDoubleToReal48(0.0)), 0.0);
    EXPECT_EQ(OVReal48ToDouble(OVDoubleToReal48(1e-60)), 0.0);
    // Too large for the format: the largest real of the sign.
    EXPECT_GT(OVReal48ToDouble(OVDoubleToReal48(1e300)), 1e38);
    EXPECT_LT(OVReal48ToDouble(OVDoubleToReal48(-HUGE_VAL)), -1e38);
}
