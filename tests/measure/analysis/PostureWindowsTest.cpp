// The posture windows through the C interface: spectrum, stabilogram, trace and comparison on
// hand-made posture rows of a 16 x 16 plate and on simulator sways, with their live controls,
// print requests, files, clipboard copies and host kind 2.
#include "ExportsFixture.h"

#include "acq/ResultPosturo.h"
#include "analysis/ExportGraphData.h"
#include "analysis/GraphFFT.h"
#include "analysis/PostComp.h"
#include "analysis/Posturo.h"
#include "draw/Colors.h"
#include "analysis/Stabilo.h"
#include "dialogs/MsgBox.h"
#include "analysis/UtilFFT.h"
#include "core/Globals.h"
#include "acq/CurrentAcq.h"
#include "core/RunFlags.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/Messages.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QImage>
#include <QMouseEvent>
#include <orvo/platform/FileNameEdit.h>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QThread>
#include <QSet>
#include <QSlider>
#include <QTimer>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>

using namespace orvobox;
using namespace orvobox::test;
using namespace orvobox::analysis;

namespace {

// RAII switch of the program's number format: `saved` is initialised before the constructor body
// runs, so it holds the settings in force before the switch, and the destructor puts them back
// when the scope ends, including when an assertion leaves the test early.
struct FrenchScope {
    orvo::common::FormatSettings saved = orvo::common::formatSettings();
    explicit FrenchScope(bool french = true)
    {
        orvo::common::FormatSettings s = orvo::common::frenchFormatSettings();
        // With `french` false the rest of the French settings stay and only the decimal separator
        // becomes a point, so one test body can run with either separator.
        if (!french) s.DecimalSeparator = QLatin1Char('.');
        orvo::common::setFormatSettings(s);
    }
    ~FrenchScope() { orvo::common::setFormatSettings(saved); }
};

// Sway of image i: one loaded sensor at (row, column).
QPoint swayAt(int i)
{
    // The first coordinate is the x that postureRow uses as the column, the second the row:
    // columns run from 5 to 11 and rows from 6 to 10. For example, i = 0 gives (8, 10), since sin
    // 0 = 0 and 2·cos 0 = 2; i = 1 gives (9, 10), since 3·sin 0.3 ≈ 0.89 rounds to 1 and 2·cos
    // 0.17 ≈ 1.97 rounds to 2.
    return {8 + int(std::lround(3 * std::sin(i * 0.3))), 8 + int(std::lround(2 * std::cos(i * 0.17)))};
}

} // namespace

// Fixture for the posture windows: it records what the host receives, can run code while a print
// request is being handled, and keeps written files in a private temporary directory.
class PostureWindowsTest : public ExportsTest {
protected:
    // One message as the host's handler received it: the message code and its two parameters.
    struct Got {
        uint32_t msg;
        intptr_t w, l;
    };
    // Every message the fixture's handler saw, in order of arrival. Tests clear it just before
    // clicking print, so the first entry is the print request. Tests that install their own
    // handler stop filling it.
    std::vector<Got> got;
    // Runs inside the host handler when a print request arrives, before the handler answers. The
    // window is therefore still open, and its SaveToFile entry points can be called from here.
    std::function<void()> onPrint;
    // Directory for every file a test writes. QTemporaryDir removes it with the fixture by
    // default.
    QTemporaryDir dir;

    // Puts the simulator in sway mode, writes an ini naming the plate and a static section,
    // installs a host handler that records every message and answers 1, then initialises the
    // library with the host window and the ini path. A handle of 0 or less fails the assertion.
    void startLib(uint32_t flags = 2047)
    {
        // Assigning the ScopedEnv to the fixture member keeps it alive until the member is reset
        // or the fixture is destroyed.
        mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "sway");
        env->writeIni(QStringLiteral("[PLATE]\r\nNAME=PORT1\r\n[STATIC]\r\nNBSCAN=1\r\n"));
        // Recording comes first, so a print request is already in `got` when onPrint runs. Every
        // message is marked handled with a result of 1.
        orvo::platform::setMessageHandler(host.get(), [this](uint32_t msg, intptr_t w, intptr_t l, intptr_t& r) {
            got.push_back({msg, w, l});
            if (msg == OV_WM_PRINTREQUEST && onPrint) onPrint();
            r = 1;
            return true;
        });
        // OVInit returns the library handle, which must be positive for the rest of the test to
        // make sense.
        const int32_t h = OVInit(0, handle(), env->aliasUtf8().constData(), int32_t(flags));
        ASSERT_GT(h, 0) << "OVInit " << h;
        OVSetHostHandle(handle());
    }

    // A posture row of n images at freq Hz; image i has one sensor at at(i) (x column, y row),
    // none when the column is negative.
    int32_t postureRow(int n, int freq, std::function<QPoint(int)> at = swayAt, int kind = 2)
    {
        // Builds n images of the given kind, each with at most one loaded sensor of value 200, and
        // inserts them as one measurement row.
        Frames16 f(kind, n);
        for (int i = 0; i < n; ++i) {
            const QPoint p = at(i);
            // A negative column leaves the image without any loaded sensor.
            // TraceNavigationZoomAndPan uses this to get an image that has no centre.
            if (p.x() >= 0) f.set(i, p.y(), p.x(), 200);
        }
        // Returns the new row's id. The default kind 2 is the one the posture windows accept;
        // tests pass 0 or 1 to get rows that those windows refuse.
        return insertRow(kind, n, freq, f.withMax());
    }

    int shown(const QString& id) const
    {
        int n = 0;
        for (const auto& s : env->dialogs.shown()) n += s.text == id;
        return n;
    }
    // The name may contain a subdirectory that does not exist, which tests use to make a save
    // fail.
    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Handles messages until done() holds or 10 s have passed.
    void pump(std::function<bool()> done)
    {
        // Each round handles the platform's pending messages, then up to 10 ms of Qt events, then
        // sleeps 2 ms. Running out of time returns quietly, so the caller's next expectation is
        // what reports the failure.
        QDeadlineTimer limit(10000);
        while (!done() && !limit.hasExpired()) {
            orvo::platform::ProcessMessages();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }
};

// --- Spectrum ---------------------------------------------------------------------------------

TEST_F(PostureWindowsTest, SpectrumOfHandMadeSway)
{
    // French settings, so the frequency labels and figures use a comma.
    FrenchScope french;
    startLib();
    // 512 images at 10 Hz, made current so that OVGraphFFT below opens its spectrum.
    const int32_t id = postureRow(512, 10);
    ASSERT_GE(loadCurrent(id), 0);
    bool ran = false;
    env->dialogs.answerDialog(QStringLiteral("TfmFFT"), [&](QDialog* d) {
        auto* w = static_cast<TfmFFT*>(d);
        ran = true;
        EXPECT_EQ(w->windowTitle(), "Spectre du patient");
        // 513 points run from 0 Hz to 5 Hz, half of 10 Hz, in steps of 5/512 ≈ 0.0098 Hz. Point 1
        // therefore rounds to "0,01", point 2 (≈ 0.0195) to "0,02", and point 512 is exactly
        // "5,00".
        EXPECT_EQ(w->sAnt->count(), 513);
        EXPECT_EQ(w->sLat->count(), 513);
        EXPECT_EQ(w->sAnt->points()[0].label, "0,00");
        EXPECT_EQ(w->sAnt->points()[1].label, "0,01");
        EXPECT_EQ(w->sAnt->points()[2].label, "0,02");
        EXPECT_EQ(w->sAnt->points()[512].label, "5,00");
        // 0 Hz: the squared mean deviation from the first frame over the 1024 entries.
        double sumX = 0, sumY = 0;
        for (int i = 0; i < 512; ++i) {
            sumX += swayAt(0).x() - swayAt(i).x();
            sumY += swayAt(0).y() - swayAt(i).y();
        }
        EXPECT_NEAR(w->sLat->points()[0].y, std::pow(sumX / 1024, 2), 1e-5);
        EXPECT_NEAR(w->sAnt->points()[0].y, std::pow(sumY / 1024, 2), 1e-5);
        // One vertical scale for both.
        EXPECT_FALSE(w->chAnt->leftAxis().automatic);
        EXPECT_EQ(w->chAnt->leftAxis().minimum, w->chLat->leftAxis().minimum);
        EXPECT_EQ(w->chAnt->leftAxis().maximum, w->chLat->leftAxis().maximum);

        // Logarithm: the strongest component of each chart at 10, nothing below 0.
        w->cbLog->click();
        for (const auto& s : {w->sAnt, w->sLat}) {
            double lo = 0, hi = 0;
            EXPECT_TRUE(s->valueRange(lo, hi));
            EXPECT_FLOAT_EQ(hi, 10);
            EXPECT_GE(lo, 0);
        }
        // Pen width stops at 10 and at 1.
        for (int k = 0; k < 12; ++k) w->sbWidthUp->click();
        EXPECT_EQ(w->PenWidth, 10);
        EXPECT_EQ(w->sAnt->width(), 10);
        for (int k = 0; k < 12; ++k) w->sbWidthDown->click();
        EXPECT_EQ(w->PenWidth, 1);
        // One 3D box switches both charts.
        w->cb3D->click();
        EXPECT_TRUE(w->chAnt->view3D());
        EXPECT_TRUE(w->chLat->view3D());
        // OVShowDlgbox reaches the window by code 36.
        OVShowDlgbox(36, 5);
        EXPECT_TRUE(w->isVisible());
        OVShowDlgbox(36, 0);
        EXPECT_FALSE(w->isVisible());
        // The series export of the upper chart: antero-posterior, then lateral; the window is
        // not on top meanwhile, and always on top after it, whatever it was before.
        const QString txt = file("fft.txt");
        // Clearing on-top first makes the later check meaningful: the window ends up on top even
        // though it was not on top before the export.
        w->setOnTop(false);
        bool onTopDuringExport = true;
        // This answer runs while the export dialog is open, so it reads the window's on-top state
        // in the middle of the export.
        env->dialogs.answerDialog(QStringLiteral("TfmExportGraphData"), [&](QDialog* e) {
            onTopDuringExport = w->onTop();
            auto* x = static_cast<TfmExportGraphData*>(e);
            x->edtFileName->setText(txt);
            x->btnExport->click();
            return x->result();
        });
        // The third action of the upper chart's menu opens the series export that the answer above
        // completes.
        w->popAnt->actions().at(2)->trigger();
        EXPECT_FALSE(onTopDuringExport);
        EXPECT_TRUE(w->onTop());
        QFile f(txt);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // The file must equal seriesText of the two series in the order antero-posterior, then
        // lateral. The NE check shows that the opposite order gives different text, so the order
        // is really tested.
        const QString expected = orvo::platform::seriesText({w->sAnt.get(), w->sLat.get()});
        EXPECT_EQ(QString::fromUtf8(f.readAll()), expected);
        EXPECT_EQ(expected.count(QStringLiteral("\r\n")), 2);
        EXPECT_NE(expected, orvo::platform::seriesText({w->sLat.get(), w->sAnt.get()}));
        return 1;
    });
    // The answer runs while the window is open. Once OVGraphFFT returns, no spectrum window is
    // current any more.
    OVGraphFFT("Spectre du patient");
    EXPECT_TRUE(ran);
    EXPECT_EQ(TfmFFT::current(), nullptr);
}

TEST_F(PostureWindowsTest, SpectrumRefusals)
{
    startLib();
    int runs = 0;
    env->dialogs.answerDialog(QStringLiteral("TfmFFT"), [&](QDialog*) {
        ++runs;
        return 1;
    });
    // Not posture, frequency 0, nothing current: nothing shown.
    ASSERT_GE(loadCurrent(postureRow(20, 10, swayAt, 0)), 0);
    OVGraphFFT("x");
    ASSERT_GE(loadCurrent(postureRow(20, 0)), 0);
    OVGraphFFT("x");
    EXPECT_EQ(runs, 0);
    // A still sway: zero everywhere.
    ASSERT_GE(loadCurrent(postureRow(40, 10, [](int) { return QPoint(5, 5); })), 0);
    env->dialogs.answerDialog(QStringLiteral("TfmFFT"), [&](QDialog* d) {
        ++runs;
        auto* w = static_cast<TfmFFT*>(d);
        double lo = 1, hi = 1;
        EXPECT_TRUE(w->sAnt->valueRange(lo, hi));
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 0);
        // Log scaling of a series whose largest value is 0 leaves it at 0 instead of dividing by
        // that maximum.
        w->cbLog->click();  // a maximum of 0: still 0
        EXPECT_TRUE(w->sLat->valueRange(lo, hi));
        EXPECT_EQ(hi, 0);
        return 1;
    });
    OVGraphFFT("x");
    EXPECT_EQ(runs, 1);
    // 2048 frames: 1025 points.
    ASSERT_GE(loadCurrent(postureRow(2048, 10)), 0);
    env->dialogs.answerDialog(QStringLiteral("TfmFFT"), [&](QDialog* d) {
        ++runs;
        EXPECT_EQ(static_cast<TfmFFT*>(d)->sAnt->count(), 1025);
        return 1;
    });
    OVGraphFFT("x");
    EXPECT_EQ(runs, 2);
    // While acquiring: nothing.
    {
        // The running flag is set for this block only; with it set, OVGraphFFT shows nothing.
        FlagScope busy(CreateRunning);
        OVGraphFFT("x");
    }
    EXPECT_EQ(runs, 2);
    // With no spectrum window open, saving a chart answers 0.
    EXPECT_EQ(OVGraphFFTSaveToFile(0, file("none.bmp").toUtf8().constData(), 0, 0, 100, 100, 0), 0);
}

TEST_F(PostureWindowsTest, SpectrumPrintRequestAndFiles)
{
    startLib();
    // 100 images at 20 Hz.
    ASSERT_GE(loadCurrent(postureRow(100, 20)), 0);
    QList<uint8_t> answers;
    int nested = 0;
    QImage antDrawn;
    // Runs while the window handles its print click. Chart 0 to a bitmap and chart 1 to a metafile
    // (last argument 1) succeed. Chart 2, a missing directory and a width of 30000 each answer 0.
    // A second spectrum window is also attempted.
    onPrint = [&] {
        answers.append(OVGraphFFTSaveToFile(0, file("ant.bmp").toUtf8().constData(), 0, 0, 300, 200, 0));
        // The window's own rendering of chart 0 at the requested 300 × 200, taken to compare pixel
        // for pixel with the saved file.
        if (TfmFFT* w = TfmFFT::current())
            antDrawn = w->chAnt->toImage(QSize(300, 200));
        answers.append(OVGraphFFTSaveToFile(1, file("lat.emf").toUtf8().constData(), 0, 0, 400, 300, 1));
        answers.append(OVGraphFFTSaveToFile(2, file("two.bmp").toUtf8().constData(), 0, 0, 300, 200, 0));
        answers.append(OVGraphFFTSaveToFile(0, file("no/dir.bmp").toUtf8().constData(), 0, 0, 300, 200, 0));
        answers.append(OVGraphFFTSaveToFile(0, file("big.bmp").toUtf8().constData(), 0, 0, 30000, 200, 0));
        // A second spectrum window from the print handler: refused.
        env->dialogs.answerDialog(QStringLiteral("TfmFFT"), [&](QDialog*) {
            ++nested;
            return 1;
        });
        OVGraphFFT("again");
    };
    env->dialogs.answerDialog(QStringLiteral("TfmFFT"), [&](QDialog* d) {
        auto* w = static_cast<TfmFFT*>(d);
        // Set on top before printing, to check that printing leaves it on top and enables the
        // print button again.
        w->setOnTop(true);
        got.clear();
        w->btnPrint->click();
        EXPECT_TRUE(w->onTop());
        EXPECT_TRUE(w->btnPrint->isEnabled());
        return 1;
    });
    OVGraphFFT("x");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].msg, uint32_t(OV_WM_PRINTREQUEST));
    EXPECT_EQ(got[0].w, 7);
    EXPECT_EQ(got[0].l, 0);
    EXPECT_EQ(answers, (QList<uint8_t>{1, 1, 0, 0, 0}));
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(QImage(file("ant.bmp")).size(), QSize(300, 200));
    // Report mode (the flags of the main program) adds no bottom margin: the file is the chart as
    // the window draws it at that size.
    ASSERT_FALSE(antDrawn.isNull());
    // Both images are converted to RGB32 first, so a format difference from loading the bitmap
    // cannot make equal pixels compare unequal.
    EXPECT_TRUE(QImage(file("ant.bmp")).convertToFormat(QImage::Format_RGB32) == antDrawn.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(QFile::exists(file("lat.emf")));
    // The refused chart 2 writes no file.
    EXPECT_FALSE(QFile::exists(file("two.bmp")));
}

TEST_F(PostureWindowsTest, SpectrumCompactHostCopiesBothCharts)
{
    // The host kind is set before OVInit, so the spectrum window is built for the compact host and
    // is frameless.
    HostKind = hkTavrine;
    startLib();
    ASSERT_GE(loadCurrent(postureRow(64, 10)), 0);
    QList<int> notices;
    QList<bool> images;
    // This handler replaces the fixture's one, so `got` and onPrint are not used here. For each
    // copy notice it records the parameter and whether the clipboard holds an image at that
    // moment.
    orvo::platform::setMessageHandler(host.get(), [&](uint32_t msg, intptr_t wp, intptr_t, intptr_t&) {
        if (msg == OV_WM_CHARTCOPIED) {
            notices.append(int(wp));
            images.append(QApplication::clipboard()->mimeData()->hasImage());
        }
        return true;
    });
    env->dialogs.answerDialog(QStringLiteral("TfmFFT"), [&](QDialog* d) {
        EXPECT_TRUE(d->windowFlags().testFlag(Qt::FramelessWindowHint));
        // The copies happen through the event loop after the window is shown, so the answer pumps
        // until two notices have arrived.
        pump([&] { return notices.size() >= 2; });
        return 1;
    });
    OVGraphFFT("x");
    // One notice per chart, in this order, and each arrived with an image on the clipboard.
    EXPECT_EQ(notices, (QList<int>{351, 352}));
    EXPECT_EQ(images, (QList<bool>{true, true}));
}

// --- Stabilogram ------------------------------------------------------------------------------

TEST_F(PostureWindowsTest, StabilogramRefusesOtherKindsAndLeavesTheCurrentAcquisition)
{
    startLib();
    int runs = 0;
    env->dialogs.answerDialog(QStringLiteral("TfmStabilo"), [&](QDialog*) {
        ++runs;
        return 1;
    });
    // A kind 0 row, a kind 1 row and a posture row. 9999 is an id no row has. Each refusal answers
    // -1, and so does a posture row while acquiring.
    const int32_t stat = postureRow(3, 10, swayAt, 0);
    const int32_t dyn = postureRow(10, 10, swayAt, 1);
    const int32_t post = postureRow(30, 10);
    EXPECT_EQ(OVStabilo("s", stat), -1);
    EXPECT_EQ(OVStabilo("s", dyn), -1);
    EXPECT_EQ(OVStabilo("s", 9999), -1);
    {
        FlagScope busy(CreateRunning);
        EXPECT_EQ(OVStabilo("s", post), -1);
    }
    EXPECT_EQ(runs, 0);
    // The posture window opens for any posture row id. The current acquisition stays the kind 0
    // row, and no stabilogram window is current once the call returns.
    ASSERT_GE(loadCurrent(stat), 0);
    EXPECT_EQ(OVStabilo("s", post), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(CurrentAcq->ID_Acq, stat);
    EXPECT_EQ(TfmStabilo::current(), nullptr);
}

TEST_F(PostureWindowsTest, StabilogramCurvesFieldsAndPointText)
{
    FrenchScope french;
    startLib();
    // Rows go up by two, columns right by three, then a flat antero-posterior curve.
    const int32_t id = postureRow(40, 10, [](int i) { return i < 10 ? QPoint(5 + i % 4, 8 - i % 3) : QPoint(8, 8); });
    env->dialogs.answerDialog(QStringLiteral("TfmStabilo"), [&](QDialog* d) {
        auto* w = static_cast<TfmStabilo*>(d);
        EXPECT_EQ(w->windowTitle(), "Stabilo");
        OVShowDlgbox(34, 5);
        EXPECT_TRUE(w->isVisible());
        OVShowDlgbox(34, 0);
        EXPECT_FALSE(w->isVisible());
        // One point per image on each of the four curves.
        EXPECT_EQ(w->SAnt->count(), 40);
        EXPECT_EQ(w->SLat->count(), 40);
        EXPECT_EQ(w->sIns->count(), 40);
        EXPECT_EQ(w->sAveIns->count(), 40);
        // Both deviation charts on the same fixed range.
        EXPECT_FALSE(w->GAnt->leftAxis().automatic);
        EXPECT_EQ(w->GAnt->leftAxis().minimum, w->GLat->leftAxis().minimum);
        EXPECT_EQ(w->GAnt->leftAxis().maximum, w->GLat->leftAxis().maximum);
        // The instability chart's lower bound is the window's own InsMin.
        EXPECT_EQ(w->GIns->leftAxis().minimum, w->curves().InsMin);
        // Fields with the program's decimal separator, as every other figure of the program.
        TResultPosturo r(&w->acquisition());
        r.Calc();
        const QChar sep = orvo::common::formatSettings().DecimalSeparator;
        EXPECT_EQ(w->fields["edLength"]->text(), orvo::common::Str(r.PathLength, 3, 2).replace('.', sep).left(10));
        EXPECT_TRUE(w->fields["edLength"]->text().contains(sep));
        // "#" stands for a sway surface of 0. Otherwise the field shows path length over surface
        // with one decimal.
        EXPECT_EQ(w->fields["edLS"]->text(), r.SwaySurface == 0 ? QString("#") : orvo::common::Str(r.PathLength / r.SwaySurface, 3, 1).replace('.', sep).left(10));
        EXPECT_TRUE(w->fields["edEtdAnt"]->isReadOnly());
        // A click on point 5 of the lateral curve: image number and time, then the value and its
        // unit on a line of their own.
        QString text, caption;
        int textHeight = 0, lineHeight = 0;
        env->dialogs.answerDialog(QStringLiteral("TfmMsgBox"), [&](QDialog* box) {
            auto* m = static_cast<TfmMsgBox*>(box);
            text = m->Label1->text();
            caption = m->windowTitle();
            textHeight = m->Label1->heightForWidth(m->Label1->width());
            lineHeight = m->Label1->fontMetrics().height();
            return 1;
        });
        // The handler takes the series it is given, so passing the lateral series with index 5
        // asks about image 5 of that curve. Worked example: %3.0f of 5 gives "  5", and %4.0f of
        // 500 gives " 500" (5 images of 100 ms at 10 Hz).
        w->SAntClick(w->SLat.get(), 5);
        EXPECT_EQ(caption, "Information...");
        EXPECT_EQ(text, orvo::common::Format("N° Image%3.0f - %4.0f ms\n%fmm", {5.0, 500.0, w->SLat->points()[5].y}));
        EXPECT_TRUE(text.startsWith("N° Image  5 -  500 ms\n"));
        // The line break in the text has to show as a second line, so the label is at least two
        // lines high.
        EXPECT_GE(textHeight, 2 * lineHeight);
        // The same through a click on a point of a chart; the speed unit for the instability.
        w->setWindowState(Qt::WindowNoState);
        w->resize(800, 600);
        w->show();
        w->layoutHalves();
        text.clear();
        // Sends a press and a release at the pixel where the given data point is drawn, as a
        // user's click would.
        auto clickAt = [](orvo::platform::Chart* c, double x, double y) {
            const orvo::platform::ChartGeometry g = c->currentGeometry();
            const QPointF at(g.xToPixel(x), g.yToPixel(y));
            QMouseEvent press(QEvent::MouseButtonPress, at, c->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, c->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(c, &press);
            QApplication::sendEvent(c, &release);
        };
        // The message box answer registered above is still in place and fills `text` for these
        // clicks.
        clickAt(w->GLat, 5, w->SLat->points()[5].y);
        EXPECT_TRUE(text.startsWith("N° Image  5 -  500 ms")) << text.toStdString();
        text.clear();
        // Point 20 of the instability chart is given in mm/s.
        clickAt(w->GIns, 20, w->sIns->points()[20].y);
        EXPECT_TRUE(text.endsWith("mm/s")) << text.toStdString();
        w->hide();
        // Pen width, labels and 3D.
        for (int k = 0; k < 12; ++k) w->sbWidthUp->click();
        EXPECT_EQ(w->sAveIns->width(), 10);
        // Labels go on the curves, but the average instability series gets no value marks.
        w->cbLib->click();
        EXPECT_TRUE(w->SAnt->valueMarks());
        EXPECT_FALSE(w->sAveIns->valueMarks());
        w->cb3D->click();
        EXPECT_TRUE(w->GIns->view3D());
        return 1;
    });
    EXPECT_EQ(OVStabilo("Stabilo", id), 1);
}

TEST_F(PostureWindowsTest, StabilogramSeriesExportAndSaveItems)
{
    startLib();
    const int32_t id = postureRow(512, 10);
    // Six images at 0 Hz whose sensor moves one column right per image: x = 4 + i, with the row
    // fixed at 4.
    const int32_t still = postureRow(6, 0, [](int i) { return QPoint(4 + i, 4); });
    // The whole export runs once with a comma and once with a point as the program's separator.
    for (bool french : {true, false}) {
        FrenchScope fmt(french);
        const QString txt = file(french ? "fr.txt" : "pt.txt");
        QStringList proposed;
        // Records each proposed file name with its default suffix. The first dialog saves the
        // series text; each later one saves a picture to chart.bmp, overwriting the last.
        env->dialogs.answerDialog(QStringLiteral("SaveDia"), [&](QDialog* d) {
            auto* fd = static_cast<QFileDialog*>(d);
            proposed << QFileInfo(fd->selectedFiles().value(0)).fileName() + "|" + fd->defaultSuffix();
            fd->selectFile(proposed.size() == 1 ? txt : file("chart.bmp"));
            return int(QDialog::Accepted);
        });
        env->dialogs.answerDialog(QStringLiteral("TfmStabilo"), [&](QDialog* d) {
            auto* w = static_cast<TfmStabilo*>(d);
            w->resize(800, 600);
            w->layoutHalves();
            // The third action of the first menu exports the series, and the second action of each
            // of the three menus saves a picture, which gives the four proposals checked below.
            w->popAnt->actions().at(2)->trigger();
            for (QMenu* m : {w->popAnt, w->popLat, w->popIns}) m->actions().at(1)->trigger();
            return 1;
        });
        ASSERT_EQ(OVStabilo("s", id), 1);
        EXPECT_EQ(proposed, (QStringList{"stabilo.txt|txt", "stabilo.bmp|bmp", "stabilo.bmp|bmp", "stabilo.bmp|bmp"}));
        QFile f(txt);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString all = QString::fromUtf8(f.readAll());
        QStringList lines = all.split("\r\n");
        ASSERT_EQ(lines.takeLast(), "");
        // With the empty piece after the final CRLF removed: two header lines, the column titles,
        // then 512 data lines.
        ASSERT_EQ(lines.size(), 515);
        const QString c = french ? "," : ".";
        // 512 images at 100 ms each make 51200 ms.
        EXPECT_EQ(lines[0], "Duration (ms):;51200" + c + "00");
        EXPECT_EQ(lines[1], "Frequency (Hz):;10" + c + "00");
        EXPECT_EQ(lines[2], "Point;Ant/Pos dev; Lat dev; Postural Instability");
        // The first point is 0 on every column: deviations are measured from the first image.
        EXPECT_EQ(lines[3], "0" + c + "00;0" + c + "00;0" + c + "00;0" + c + "00");
        // Deviations in mm: 8 mm a sensor step on this plate.
        const QPoint p1 = swayAt(1), p0 = swayAt(0);
        const double ant = (p0.y() - p1.y()) * 8.0, lat = (p1.x() - p0.x()) * 8.0;
        EXPECT_TRUE(lines[4].startsWith(orvo::common::Format("%3.2f;%3.2f;%3.2f;", {1.0, ant, lat}))) << lines[4].toStdString();
        EXPECT_EQ(QImage(file("chart.bmp")).isNull(), false);
    }
    // 0 Hz: no period, an empty instability field.
    FrenchScope point(false);
    const QString txt0 = file("zero.txt");
    env->dialogs.answerDialog(QStringLiteral("SaveDia"), [&](QDialog* d) {
        static_cast<QFileDialog*>(d)->selectFile(txt0);
        return int(QDialog::Accepted);
    });
    env->dialogs.answerDialog(QStringLiteral("TfmStabilo"), [&](QDialog* d) {
        auto* w = static_cast<TfmStabilo*>(d);
        // At 0 Hz the instability curve has no points. The export is called directly rather than
        // through the menu.
        EXPECT_EQ(w->sIns->count(), 0);
        w->pop_Ant_ExportClick();
        return 1;
    });
    ASSERT_EQ(OVStabilo("s", still), 1);
    QFile f0(txt0);
    ASSERT_TRUE(f0.open(QIODevice::ReadOnly));
    const QStringList l0 = QString::fromUtf8(f0.readAll()).split("\r\n");
    EXPECT_EQ(l0[0], "Duration (ms):;0.00");
    EXPECT_EQ(l0[1], "Frequency (Hz):;0.00");
    // Point 1 is one column right of image 0, giving 8 mm of lateral deviation; the field after
    // the last separator is empty.
    EXPECT_EQ(l0[4], "1.00;0.00;8.00;");
}

TEST_F(PostureWindowsTest, StabilogramPrintRequestFilesAndClipboard)
{
    startLib();
    const int32_t id = postureRow(60, 10);
    QList<uint8_t> answers;
    int nested = 0;
    onPrint = [&] {
        // Charts 0, 1 and 2 are saved with widths 320, 321 and 322, so each file can be matched to
        // its own request. Chart 3 and a missing directory answer 0, a metafile of chart 0 answers
        // 1, and a second stabilogram answers -1 (255 as a byte) without being shown.
        for (uint8_t c : {0, 1, 2})
            answers.append(OVStabiloSaveToFile(c, file(qPrintable(QString("c%1.bmp").arg(c))).toUtf8().constData(), 0, 0,
                                               320 + c, 200, 0));
        answers.append(OVStabiloSaveToFile(3, file("c3.bmp").toUtf8().constData(), 0, 0, 320, 200, 0));
        answers.append(OVStabiloSaveToFile(0, file("c.emf").toUtf8().constData(), 0, 0, 320, 200, 1));
        answers.append(OVStabiloSaveToFile(0, file("x/c.bmp").toUtf8().constData(), 0, 0, 320, 200, 0));
        env->dialogs.answerDialog(QStringLiteral("TfmStabilo"), [&](QDialog*) {
            ++nested;
            return 1;
        });
        answers.append(uint8_t(OVStabilo("again", id)));
    };
    // Text placed on the clipboard beforehand, compared after the window has closed.
    QApplication::clipboard()->setText(QStringLiteral("the user's text"));
    env->dialogs.answerDialog(QStringLiteral("TfmStabilo"), [&](QDialog* d) {
        auto* w = static_cast<TfmStabilo*>(d);
        got.clear();
        w->btnPrint->click();
        return 1;
    });
    ASSERT_EQ(OVStabilo("s", id), 1);
    // Host kind 0 keeps the user's clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), "the user's text");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].msg, uint32_t(OV_WM_PRINTREQUEST));
    EXPECT_EQ(got[0].w, 1);
    EXPECT_EQ(got[0].l, id);
    EXPECT_EQ(answers, (QList<uint8_t>{1, 1, 1, 0, 1, 0, uint8_t(-1)}));
    EXPECT_EQ(nested, 0);
    for (int c : {0, 1, 2}) EXPECT_EQ(QImage(file(qPrintable(QString("c%1.bmp").arg(c)))).size(), QSize(320 + c, 200));
    // Once the window has closed, saving a chart answers 0.
    EXPECT_EQ(OVStabiloSaveToFile(0, file("late.bmp").toUtf8().constData(), 0, 0, 320, 200, 0), 0);
}

TEST_F(PostureWindowsTest, StabilogramCompactHostCopiesThreeCharts)
{
    HostKind = hkTavrine;
    startLib();
    const int32_t id = postureRow(60, 10);
    QList<int> notices;
    orvo::platform::setMessageHandler(host.get(), [&](uint32_t msg, intptr_t wp, intptr_t, intptr_t&) {
        if (msg == OV_WM_CHARTCOPIED) notices.append(int(wp));
        return true;
    });
    env->dialogs.answerDialog(QStringLiteral("TfmStabilo"), [&](QDialog* d) {
        auto* w = static_cast<TfmStabilo*>(d);
        // For the compact host, the save and export items of the first chart's menu are hidden.
        EXPECT_FALSE(w->popAnt->actions().at(1)->isVisible());
        EXPECT_FALSE(w->popAnt->actions().at(2)->isVisible());
        // The three charts are copied through the event loop; the answer waits for all three
        // notices.
        pump([&] { return notices.size() >= 3; });
        return 1;
    });
    ASSERT_EQ(OVStabilo("s", id), 1);
    EXPECT_EQ(notices, (QList<int>{331, 332, 333}));
    // The clipboard ends up holding the last copied chart, and its width of more than 200 pixels
    // shows the picture is not empty.
    const QImage last = qvariant_cast<QImage>(QApplication::clipboard()->mimeData()->imageData());
    EXPECT_GT(last.width(), 200);
}

// --- Trace ------------------------------------------------------------------------------------

namespace {

// The trace window with a 500 x 500 trace area.
void squareTrace(TfmPosturo* w)
{
    // A normal window with 221 pixels of width beside the trace area, which leaves a 500 × 500
    // trace area, as TraceNavigationZoomAndPan checks. Processing events applies the layout before
    // anything is measured.
    w->setWindowState(Qt::WindowNoState);
    w->resize(221 + 500, 500);
    w->show();
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(PostureWindowsTest, TraceNavigationZoomAndPan)
{
    startLib();
    // Index 4 is left empty; images are numbered from 1, so that is image 5.
    const int32_t id = postureRow(30, 10, [](int i) { return i == 4 ? QPoint(-1, 0) : swayAt(i); });
    // A kind 0 row and an unknown id are both refused with -1.
    EXPECT_EQ(OVTracePost("t", postureRow(3, 10, swayAt, 0), 1), -1);
    EXPECT_EQ(OVTracePost("t", 4242, 1), -1);
    env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
        auto* w = static_cast<TfmPosturo*>(d);
        OVShowDlgbox(35, 0);
        EXPECT_FALSE(w->isVisible());
        squareTrace(w);
        EXPECT_EQ(w->PanTrace->size(), QSize(500, 500));
        EXPECT_EQ(w->windowTitle(), "Trace");
        // The window opens on the last image: 30 images of 100 ms at 10 Hz put it at 3000 ms.
        EXPECT_EQ(w->CurrentImage, 30);
        EXPECT_EQ(w->edNumImg->text(), "30/30");
        EXPECT_EQ(w->edTime->text(), "3000");
        EXPECT_TRUE(w->panData->isVisible());
        // Wrapping both ways.
        w->btnNext->click();
        EXPECT_EQ(w->CurrentImage, 1);
        EXPECT_EQ(w->edNumImg->text(), "1/30");
        w->btnPrior->click();
        EXPECT_EQ(w->CurrentImage, 30);
        EXPECT_FALSE(w->ReplayForward);
        w->btnFirst->click();
        EXPECT_EQ(w->CurrentImage, 1);
        w->btnLast->click();
        EXPECT_EQ(w->CurrentImage, 30);
        // Image 5 has no centre: "C de G" empty; image 6 has one.
        w->CurrentImage = 5;
        // The image is set directly, then painted, so the centre fields are filled from that
        // image.
        w->PanTracePaint();
        EXPECT_TRUE(w->edCX2->text().isEmpty());
        EXPECT_TRUE(w->edCY2->text().isEmpty());
        w->CurrentImage = 6;
        w->PanTracePaint();
        EXPECT_FALSE(w->edCX2->text().isEmpty());

        // The bar starts at 500 and the timer at 100 ms until the bar moves: (maximum - position + 1) ms.
        EXPECT_EQ(w->Speed->value(), 500);
        EXPECT_EQ(w->Timer->interval(), 100);
        w->Speed->setValue(1000);
        EXPECT_EQ(w->Timer->interval(), 1);
        w->Speed->setValue(0);
        EXPECT_EQ(w->Timer->interval(), 1001);
        w->Speed->setValue(900);
        // Replay runs until a press stops it.
        w->btnPlay->click();
        const int at = w->CurrentImage;
        pump([&] { return w->CurrentImage != at; });
        EXPECT_NE(w->CurrentImage, at);
        // Leaving the window for another one stops the replay.
        w->activateWindow();
        pump([&] { return w->isActiveWindow(); });
        QWidget other;
        other.show();
        other.activateWindow();
        pump([&] { return !w->Timer->isActive(); });
        EXPECT_FALSE(w->Timer->isActive());
        other.close();
        w->activateWindow();
        pump([&] { return w->isActiveWindow(); });
        w->btnPlay->click();
        EXPECT_TRUE(w->Timer->isActive());

        // A box of 100 x 50 drawn rightwards from (200, 100): pan (200, 100), zoom 5, replay again.
        w->tracePress(Qt::LeftButton, {200, 100});
        EXPECT_FALSE(w->Timer->isActive());
        w->traceMove({300, 150});
        EXPECT_EQ(w->selectionBox(), QRect(QPoint(200, 100), QPoint(300, 150)));
        w->traceRelease();
        EXPECT_EQ(w->acquisition().PanX, 200);
        EXPECT_EQ(w->acquisition().PanY, 100);
        EXPECT_DOUBLE_EQ(w->acquisition().Zoom, 5.0);
        EXPECT_TRUE(w->Timer->isActive());
        EXPECT_TRUE(w->selectionBox().isEmpty());
        // A box of 15 x 15: shifts back, zoom kept.
        w->tracePress(Qt::LeftButton, {50, 50});
        w->traceMove({65, 65});
        w->traceRelease();
        EXPECT_EQ(w->acquisition().PanX, 200);
        EXPECT_EQ(w->acquisition().PanY, 100);
        EXPECT_DOUBLE_EQ(w->acquisition().Zoom, 5.0);
        // A leftwards box: whole plate, replay stays stopped.
        w->tracePress(Qt::LeftButton, {300, 300});
        w->traceMove({100, 350});
        w->traceRelease();
        EXPECT_EQ(w->acquisition().PanX, 0);
        EXPECT_EQ(w->acquisition().PanY, 0);
        EXPECT_DOUBLE_EQ(w->acquisition().Zoom, 1.0);
        EXPECT_FALSE(w->Timer->isActive());
        // A right-button pan: by the pointer's movement, never below 0.
        w->tracePress(Qt::RightButton, {100, 100});
        w->traceMove({60, 90});
        EXPECT_EQ(w->acquisition().PanX, 40);
        EXPECT_EQ(w->acquisition().PanY, 10);
        w->traceMove({200, 200});
        w->traceRelease();
        EXPECT_EQ(w->acquisition().PanX, 0);
        EXPECT_EQ(w->acquisition().PanY, 0);
        // Any zoom set directly is reset to 1 by the zoom-1 button.
        w->acquisition().Zoom = 2.5;
        w->btnZoom1->click();
        EXPECT_DOUBLE_EQ(w->acquisition().Zoom, 1.0);
        w->hide();
        return 1;
    });
    EXPECT_EQ(OVTracePost("Trace", id, 1), 1);
}

// Where a picture of the trace has ink (anything but its background) below the zoom text, as
// fractions of its width and height.
static QRectF inkBox(const QImage& img, QRgb background)
{
    // The top twentieth of the picture is skipped. The bounding box covers every pixel whose RGB
    // differs from the background, alpha ignored, and no such pixel gives an empty rectangle.
    // Right and bottom are exclusive. Worked example: ink from column 70 to 139 of a 280-pixel
    // picture gives 0.25 to 0.5.
    const int top = img.height() / 20;
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = top; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    const double w = img.width(), h = img.height();
    return QRectF(QPointF(x0 / w, y0 / h), QPointF((x1 + 1) / w, (y1 + 1) / h));
}

// A trace zoomed with the mouse (a box of a 1.68th or a 9.14th of the trace area's side, as
// "Zoom X 1,68" and "Zoom X 9,14") prints, into a report's picture of another size, the part of
// the plate the window shows: not the path cut at the left edge, nor an empty picture.
TEST_F(PostureWindowsTest, AZoomedTracePrintsWhatTheWindowShows)
{
    startLib();
    // Centres of pressure on columns 6 to 10 and rows 7 to 9 of the 16 x 16 plate.
    const int32_t id = postureRow(30, 10, [](int i) { return QPoint(6 + i % 5, 7 + i % 3); });
    struct Case { double at, zoom; };
    // `at` places the box's top-left corner as a fraction of the side; `zoom` is the intended
    // factor.
    for (const Case& c : {Case{0.30, 1.68}, Case{0.489, 9.14}}) {
        SCOPED_TRACE(c.zoom);
        const QString printed = file("printed.bmp");
        QRectF shown;
        double zoom = 0, expected = 0;
        // Every print request saves the trace at 280 × 280, a size other than the window's.
        onPrint = [&] { OVTracePostSaveToFile(0, 0, 280, 280, printed.toUtf8().constData()); };
        env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
            auto* w = static_cast<TfmPosturo*>(d);
            w->setWindowState(Qt::WindowNoState);
            // The window may end up smaller than asked, but its trace area must be at least 500
            // pixels wide.
            w->resize(221 + 900, 900);  // as large as the screen lets it be
            w->show();
            QCoreApplication::processEvents();
            const int side = w->PanTrace->width();
            EXPECT_GE(side, 500);
            // The box side is rounded to whole pixels, so the zoom to expect is the side over that
            // box. Worked example: a side of 500 at 1.68 gives a box of round(297.6) = 298 and a
            // zoom of 500 / 298 ≈ 1.678; at 9.14 it gives 55 and ≈ 9.09.
            const int box = int(std::lround(side / c.zoom));
            const QPoint from(int(side * c.at), int(side * c.at));
            expected = double(side) / box;
            w->cbJoin->click();  // one point per image: no axes across the picture
            w->tracePress(Qt::LeftButton, from);
            w->traceMove(from + QPoint(box, box));
            w->traceRelease();
            zoom = w->acquisition().Zoom;
            // The window draws the trace on black, while the printed picture has a white
            // background.
            shown = inkBox(w->TraceImage(), 0xFF000000u);
            w->btnPrint->click();
            w->hide();
            return 1;
        });
        // A file left over from the previous case is removed, so the size check proves that this
        // print wrote it.
        QFile::remove(printed);
        ASSERT_EQ(OVTracePost("t", id, 1), 1);
        EXPECT_NEAR(zoom, expected, 1e-9);
        ASSERT_FALSE(shown.isEmpty());
        const QImage paper(printed);
        ASSERT_EQ(paper.size(), QSize(280, 280));
        const QRectF onPaper = inkBox(paper, 0xFFFFFFFFu);
        ASSERT_FALSE(onPaper.isEmpty()) << "nothing but the zoom text on paper";
        // The same framing, to a pixel or two of the smaller picture.
        EXPECT_NEAR(onPaper.left(), shown.left(), 0.01);
        EXPECT_NEAR(onPaper.top(), shown.top(), 0.01);
        EXPECT_NEAR(onPaper.right(), shown.right(), 0.01);
        EXPECT_NEAR(onPaper.bottom(), shown.bottom(), 0.01);
    }
}

TEST_F(PostureWindowsTest, TraceWithoutDataCrossesAtThePlateCentre)
{
    startLib();
    // The centre stays in the upper left quarter: the mean is far from the plate centre.
    const int32_t id = postureRow(20, 10, [](int i) { return QPoint(2 + i % 3, 2 + i % 2); });
    // Counts the pixels drawn in the line colour in the lower half of one column of a 500 × 500
    // trace. A vertical axis through that column adds up to 250 of them.
    auto column = [](const QImage& img, int x) {
        int n = 0;
        for (int y = 250; y < 500; ++y) n += img.pixel(x, y) == rgb32(clLines);
        return n;
    };
    for (uint8_t showData : {0, 1}) {
        env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
            auto* w = static_cast<TfmPosturo*>(d);
            squareTrace(w);
            EXPECT_EQ(w->panData->isVisible(), showData == 1);
            EXPECT_EQ(w->edXAvg->text().isEmpty(), showData == 0);
            EXPECT_EQ(w->edY0->text().isEmpty(), showData == 0);
            // Clearing the box makes the axes go through the mean. With data shown the mean is
            // known and lies far up and left, so column 250 holds almost no line pixels. Without
            // data the axes still cross at the plate centre, which is column 250.
            w->cbAxePlate->click();  // cleared: through the mean when it is known
            const QImage img = w->TraceImage();
            if (showData) {
                EXPECT_LT(column(img, 250), 20);
                EXPECT_EQ(w->dataFields["edLengthTime"]->text().isEmpty(), false);
            } else {
                EXPECT_GT(column(img, 250), 100);
            }
            w->hide();
            return 1;
        });
        EXPECT_EQ(OVTracePost("t", id, showData), 1);
    }
}

TEST_F(PostureWindowsTest, TraceFilesClipboardAndPrintRequest)
{
    startLib();
    const int32_t id = postureRow(50, 10);
    // The colours of four palette entries are kept, to check after the window closes that making
    // the black-on-white picture left them unchanged.
    uint32_t colours[4];
    const int idx[4] = {0, 21, 22, 23};
    for (int k = 0; k < 4; ++k) colours[k] = getColor(idx[k]);
    QList<uint8_t> answers;
    onPrint = [&] {
        // A save answers 1, a missing directory 0, a zero width 0, and a second trace window -1.
        answers.append(OVTracePostSaveToFile(0, 0, 300, 200, file("p.bmp").toUtf8().constData()));
        answers.append(OVTracePostSaveToFile(0, 0, 300, 200, file("none/p.bmp").toUtf8().constData()));
        answers.append(OVTracePostSaveToFile(0, 0, 0, 200, file("z.bmp").toUtf8().constData()));
        answers.append(uint8_t(OVTracePost("again", id, 1)));
    };
    env->dialogs.answerDialog(QStringLiteral("SaveDia"), [&](QDialog* d) {
        auto* fd = static_cast<QFileDialog*>(d);
        // The save dialog proposes "Posturo.bmp" and is redirected into the temporary directory.
        EXPECT_EQ(QFileInfo(fd->selectedFiles().value(0)).fileName(), "Posturo.bmp");
        fd->selectFile(file("menu.bmp"));
        return int(QDialog::Accepted);
    });
    env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
        auto* w = static_cast<TfmPosturo*>(d);
        squareTrace(w);
        // The window is enlarged to 700 before the menu is used, to show that the saved file and
        // the clipboard picture keep their own size.
        w->resize(221 + 700, 700);
        // The first two actions of the menu produce the saved file and the clipboard picture that
        // are checked after the window closes.
        w->PopupMenu1->actions().at(1)->trigger();
        w->PopupMenu1->actions().at(0)->trigger();
        got.clear();
        w->btnPrint->click();
        w->hide();
        return 1;
    });
    ASSERT_EQ(OVTracePost("t", id, 1), 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].msg, uint32_t(OV_WM_PRINTREQUEST));
    EXPECT_EQ(got[0].w, 3);
    EXPECT_EQ(got[0].l, id);
    EXPECT_EQ(answers, (QList<uint8_t>{1, 0, 0, uint8_t(-1)}));
    EXPECT_EQ(QImage(file("p.bmp")).size(), QSize(300, 200));
    // The menu's file: 500 x 500, black lines on white, whatever the window's size.
    const QImage menu(file("menu.bmp"));
    ASSERT_EQ(menu.size(), QSize(500, 500));
    QSet<QRgb> inks;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x) inks.insert(menu.pixel(x, y) & 0xFFFFFF);
    // Both white and black appear in the saved picture.
    EXPECT_TRUE(inks.contains(0xFFFFFF));
    EXPECT_TRUE(inks.contains(0x000000));
    const QImage clip = qvariant_cast<QImage>(QApplication::clipboard()->mimeData()->imageData());
    EXPECT_EQ(clip.size(), QSize(500, 500));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(getColor(idx[k]), colours[k]);
    // Once the window has closed, saving the trace answers 0.
    EXPECT_EQ(OVTracePostSaveToFile(0, 0, 300, 200, file("late.bmp").toUtf8().constData()), 0);
}

TEST_F(PostureWindowsTest, TraceCompactHostPostsNotice34)
{
    HostKind = hkTavrine;
    startLib();
    const int32_t id = postureRow(20, 10);
    QList<int> notices;
    orvo::platform::setMessageHandler(host.get(), [&](uint32_t msg, intptr_t wp, intptr_t, intptr_t&) {
        if (msg == OV_WM_CHARTCOPIED) notices.append(int(wp));
        return true;
    });
    env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
        // For the compact host, the window does not take the caption it was given.
        EXPECT_NE(d->windowTitle(), "caption");
        pump([&] { return !notices.isEmpty(); });
        return 1;
    });
    // Opened without data; the trace is still copied once, as a 500 × 500 image.
    ASSERT_EQ(OVTracePost("caption", id, 0), 1);
    EXPECT_EQ(notices, (QList<int>{34}));
    EXPECT_EQ(qvariant_cast<QImage>(QApplication::clipboard()->mimeData()->imageData()).size(), QSize(500, 500));
}

// --- Comparison -------------------------------------------------------------------------------

// Each title is shown whole (patient, weight, date and the time that tells two measurements of a
// day apart), and the centre's position rows carry the position unit of the trace window.
TEST_F(PostureWindowsTest, ComparisonTitlesWholeAndPositionUnit)
{
    startLib();
    const int32_t a = postureRow(60, 10);
    // The title is long enough that a label unable to wrap or grow would cut it. heightForWidth no
    // greater than the height means all of it fits.
    const QString title = QStringLiteral("DUPONT-LAMBERTINE Jean-Christophe 72,0 Kg - 14/12/2026 - 09:01:27");
    bool checked = false;
    env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), [&](QDialog* d) {
        auto* w = static_cast<TfmPostComp*>(d);
        for (QLabel* l : {w->Label1, w->Label2}) {
            EXPECT_EQ(l->text(), title);
            EXPECT_LE(l->heightForWidth(l->width()), l->height()) << "the title is cut";
        }
        // The fields are keyed by name, with 1 for the first measurement's column.
        const QWidget* x0 = w->fields.value(QStringLiteral("edX01"));
        const QWidget* length = w->fields.value(QStringLiteral("edLong1"));
        EXPECT_TRUE(x0 && length);
        // Returns the text of a label on the same line as the box that starts further right than
        // twice the box's width past the box's left edge, or "?" when there is none, which fails
        // both checks.
        auto unitBeside = [w](const QWidget* box) {
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->y() == box->y() && l->x() > box->x() + 2 * box->width())
                    return l->text();
            return QStringLiteral("?");
        };
        if (x0 && length) {
            EXPECT_EQ(unitBeside(x0), Units.ScaleLabel);
            EXPECT_EQ(unitBeside(length), Units.LengthLabel1);
            // The two units differ, so the two checks cannot both pass on the same label.
            EXPECT_NE(Units.ScaleLabel, Units.LengthLabel1);
        }
        checked = true;
        return 1;
    });
    ASSERT_EQ(OVPostComp(title.toUtf8().constData(), title.toUtf8().constData(), a, a), 1);
    EXPECT_TRUE(checked);
}

// The centre's positions read the same in the trace window and in the comparison window: one
// decimal and the program's decimal separator, whichever separator the program uses.
TEST_F(PostureWindowsTest, CentrePositionsReadTheSameInTraceAndComparison)
{
    startLib();
    // Columns 3 to 5 and rows 9 to 10.
    const int32_t id = postureRow(60, 10, [](int i) { return QPoint(3 + i % 3, 9 + i % 2); });
    const orvo::common::FormatSettings saved = orvo::common::formatSettings();
    for (const QChar separator : {QLatin1Char(','), QLatin1Char('.')}) {
        orvo::common::FormatSettings fs = saved;
        fs.DecimalSeparator = separator;
        orvo::common::setFormatSettings(fs);
        // An optional minus sign, digits, the current separator and exactly one digit.
        const QRegularExpression oneDecimal(QStringLiteral("^-?\\d+") + QRegularExpression::escape(separator) +
                                            QStringLiteral("\\d$"));
        QStringList trace, compared;
        env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
            auto* w = static_cast<TfmPosturo*>(d);
            trace = {w->edX0->text(), w->edY0->text(), w->edXAvg->text(), w->edYAvg->text()};
            w->hide();
            return 1;
        });
        ASSERT_EQ(OVTracePost("t", id, 1), 1);
        env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), [&](QDialog* d) {
            auto* w = static_cast<TfmPostComp*>(d);
            // The loops run field by field and column by column, so entries 2i and 2i + 1 are the
            // two columns of trace field i. Both columns show the same row, so both equal the
            // trace.
            for (const char* box : {"edX0", "edY0", "edXAvg", "edYAvg"})
                for (const char* k : {"1", "2"})
                    if (QLineEdit* e = qobject_cast<QLineEdit*>(w->fields.value(QLatin1String(box) + QLatin1String(k))))
                        compared << e->text();
            return 1;
        });
        ASSERT_EQ(OVPostComp("a", "b", id, id), 1);
        ASSERT_EQ(trace.size(), 4);
        ASSERT_EQ(compared.size(), 8);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(oneDecimal.match(trace[i]).hasMatch()) << trace[i].toStdString();
            EXPECT_EQ(compared[2 * i], trace[i]);
            EXPECT_EQ(compared[2 * i + 1], trace[i]);
        }
    }
    orvo::common::setFormatSettings(saved);
}

// Every figure of the trace window's block and of the comparison window is written with the
// program's one decimal separator, as the centre rows beside them; in imperial units the trace
// window's block takes the two decimals the pages give, so that a small area is no "0,0".
// (A deliberate departure: the block wrote a point whatever the settings; see docs/departures.md.)
TEST_F(PostureWindowsTest, OneDecimalSeparatorInTheTraceAndComparisonWindows)
{
    startLib();
    const int32_t id = postureRow(60, 10, [](int i) { return QPoint(3 + i % 4, 9 + i % 3); });
    const orvo::common::FormatSettings saved = orvo::common::formatSettings();
    // The measure system is restored at the end, and InitUnitLabels is called after every change
    // so the unit labels follow it.
    const int32_t savedSystem = Ini.MesureSystem;
    struct Case {
        QChar separator;
        int32_t system;
        int traceDecimals;
    };
    for (const Case& c : {Case{QLatin1Char(','), msMetric, 1}, Case{QLatin1Char('.'), msMetric, 1},
                          Case{QLatin1Char(','), msImperial, 2}}) {
        SCOPED_TRACE(QStringLiteral("'%1' %2").arg(c.separator).arg(c.system).toStdString());
        orvo::common::FormatSettings fs = saved;
        fs.DecimalSeparator = c.separator;
        orvo::common::setFormatSettings(fs);
        Ini.MesureSystem = c.system;
        InitUnitLabels();
        // Any line edit holding the other separator is listed as wrong.
        const QChar other = c.separator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
        // The trace block's figures need exactly the case's number of decimals after the current
        // separator.
        const QRegularExpression traceValue(QStringLiteral("^-?\\d+") + QRegularExpression::escape(c.separator) +
                                            QStringLiteral("\\d{%1}$").arg(c.traceDecimals));
        QStringList wrong;
        int traceFields = 0, comparedFields = 0;
        env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
            auto* w = static_cast<TfmPosturo*>(d);
            w->PanTracePaint();
            for (QLineEdit* e : w->findChildren<QLineEdit*>())
                if (e->text().contains(other))
                    wrong << e->objectName() + QStringLiteral("=") + e->text();
            for (const char* box : {"edLong", "edEnvArea", "edRectArea", "edRMSArea", "edLengthTime", "edVMoy"}) {
                const QString t = w->dataFields.value(QLatin1String(box))->text();
                ++traceFields;
                if (!traceValue.match(t).hasMatch())
                    wrong << QLatin1String(box) + QStringLiteral("=") + t;
            }
            w->hide();
            return 1;
        });
        ASSERT_EQ(OVTracePost("t", id, 1), 1);
        env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), [&](QDialog* d) {
            auto* w = static_cast<TfmPostComp*>(d);
            for (auto it = w->fields.begin(); it != w->fields.end(); ++it)
                if (auto* e = qobject_cast<QLineEdit*>(it.value())) {
                    ++comparedFields;
                    if (e->text().contains(other))
                        wrong << it.key() + QStringLiteral("=") + e->text();
                }
            return 1;
        });
        ASSERT_EQ(OVPostComp("a", "b", id, id), 1);
        EXPECT_EQ(traceFields, 6);
        // More than 20 comparison line edits are checked for the other separator.
        EXPECT_GT(comparedFields, 20);
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral(" ")).toStdString();
    }
    orvo::common::setFormatSettings(saved);
    Ini.MesureSystem = savedSystem;
    InitUnitLabels();
}

// A patient standing still off the centre of a 16 x 16 plate of 8 mm, on sensor (row 2, column 15):
// 7.5 steps right of the plate's centre and 5.5 above it, 6.0 and 4.4 cm. Every centre row of the
// trace window reads it in one unit, to a step of 1 mm at most: cm, or tens of inches under "x10in".
TEST_F(PostureWindowsTest, TraceCentreRowsInOneUnit)
{
    startLib();
    // Worked example: the middle of 16 columns is 7.5, so column 15 is 7.5 steps right and row 2
    // is 5.5 steps up; at 8 mm a step that is 60 and 44 mm. In inches that is 2.362 and 1.732,
    // which reads 0.236 and 0.173 in tens of inches.
    const int32_t id = postureRow(20, 10, [](int) { return QPoint(15, 2); });
    const int32_t savedSystem = Ini.MesureSystem;
    struct Case {
        int32_t system;
        const char* x;
        const char* y;
    };
    for (const Case& c : {Case{msMetric, "6.0", "4.4"}, Case{msImperial, "0.236", "0.173"}}) {
        SCOPED_TRACE(c.system == msMetric ? "metric" : "imperial");
        Ini.MesureSystem = c.system;
        InitUnitLabels();
        QStringList rows;
        env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
            auto* w = static_cast<TfmPosturo*>(d);
            w->PanTracePaint();
            for (QLineEdit* e : {w->edCX2, w->edCY2, w->edXAvg, w->edYAvg, w->edX0, w->edY0})
                rows << e->text().replace(QLatin1Char(','), QLatin1Char('.'));
            w->hide();
            return 1;
        });
        ASSERT_EQ(OVTracePost("t", id, 1), 1);
        // Every image has the same sensor, so each of the three pairs of rows reads the same x and
        // y.
        EXPECT_EQ(rows, (QStringList{c.x, c.y, c.x, c.y, c.x, c.y}));
    }
    Ini.MesureSystem = savedSystem;
    InitUnitLabels();
}

// The comparison heads its two measurement columns "Fermés" and "Ouverts" (the Romberg ratios are
// the first over the second).
TEST_F(PostureWindowsTest, ComparisonHeadsItsColumnsClosedAndOpen)
{
    startLib();
    const int32_t a = postureRow(30, 10);
    QStringList heads;
    env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), [&](QDialog* d) {
        auto* w = static_cast<TfmPostComp*>(d);
        // For each box, the label kept is the last one found that ends above the box, is centred
        // over it and lies right of the first title.
        for (const char* box : {"edLong1", "edLong2", "edRLength"}) {
            const QWidget* b = w->fields.value(QLatin1String(box));
            QString over;
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->geometry().bottom() < b->y() && l->geometry().center().x() >= b->x() &&
                    l->geometry().center().x() <= b->x() + b->width() && l->x() > w->Label1->geometry().right())
                    over = l->text();
            heads << over;
        }
        return 1;
    });
    ASSERT_EQ(OVPostComp("titre 1", "titre 2", a, a), 1);
    EXPECT_EQ(heads, (QStringList{"Fermés", "Ouverts", "Romberg"}));
}

TEST_F(PostureWindowsTest, ComparisonRatiosRefusalsAndPrintRequest)
{
    startLib();
    const int32_t a = postureRow(60, 10);
    // The sensor walks a 2 × 2 square: column 8 or 9, and row 8 for two images, then row 9 for
    // two.
    const int32_t b = postureRow(60, 10, [](int i) { return QPoint(8 + i % 2, 8 + (i / 2) % 2); });
    const int32_t stat = postureRow(3, 10, swayAt, 0);
    const int32_t dyn = postureRow(10, 10, swayAt, 1);
    ASSERT_GE(loadCurrent(stat), 0);
    int runs = 0;
    env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), [&](QDialog*) {
        ++runs;
        return 1;
    });
    // A kind 0 row in either place, a kind 1 row, or the unknown id 777: each is refused with -1
    // before any window shows.
    for (auto [x, y] : {std::pair{a, stat}, {stat, a}, {a, dyn}, {a, 777}}) EXPECT_EQ(OVPostComp("F", "O", x, y), -1);
    EXPECT_EQ(runs, 0);

    QMap<QString, QString> ab, ba;
    // Returns an answer that copies every field's text into the given map, checks the fixed size
    // and the title, and clicks print; clearing `got` first makes its first entry the print
    // request.
    auto grab = [&](QMap<QString, QString>& into) {
        return [&into, this](QDialog* d) {
            auto* w = static_cast<TfmPostComp*>(d);
            for (auto it = w->fields.begin(); it != w->fields.end(); ++it) into[it.key()] = it.value()->text();
            EXPECT_EQ(w->size(), QSize(792, 428));
            EXPECT_EQ(w->windowTitle(), "Comparaison des données posturologiques");
            EXPECT_EQ(w->Label1->text(), "Fermés");
            got.clear();
            w->btnPrint->click();
            EXPECT_TRUE(w->btnPrint->isEnabled());
            return 1;
        };
    };
    env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), grab(ab));
    ASSERT_EQ(OVPostComp("Fermés", "Ouverts", a, b), 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].w, 8);
    EXPECT_EQ(got[0].l, 0);
    env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), grab(ba));
    ASSERT_EQ(OVPostComp("Fermés", "Ouverts", b, a), 1);
    // 42 fields in all: 17 for each measurement and 8 more.
    EXPECT_EQ(ab.size(), 17 * 2 + 8);
    // Swapping the arguments turns every ratio r into 10000 / r.
    for (const char* r : {"edRLength", "edRRectArea", "edRRMSArea", "edRLT"}) {
        const double x = QString(ab[r]).replace(',', '.').toDouble(), y = QString(ba[r]).replace(',', '.').toDouble();
        ASSERT_GT(x, 0) << r;
        EXPECT_NEAR(x * y, 10000, 0.01 * (x + y) + 1) << r;
    }
    EXPECT_EQ(ab["edLong1"], ba["edLong2"]);
    // The same measurement twice: 100.00 (the program's separator), or "#" where a divisor is 0.
    const QString hundred = QStringLiteral("100") + orvo::common::formatSettings().DecimalSeparator + QStringLiteral("00");
    QMap<QString, QString> aa;
    env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), grab(aa));
    ASSERT_EQ(OVPostComp("Fermés", "Ouverts", a, a), 1);
    // Each ratio reads exactly 100 or "#"; the length ratio must be 100.
    for (const char* r : {"edRLength", "edREnvArea", "edRRectArea", "edRRMSArea", "edRSurf", "edRLT", "edRLSE", "edRLS"})
        EXPECT_TRUE(aa[r] == hundred || aa[r] == "#") << r << " " << aa[r].toStdString();
    EXPECT_EQ(aa["edRLength"], hundred);
    // The current acquisition was not touched.
    EXPECT_EQ(CurrentAcq->ID_Acq, stat);
}
