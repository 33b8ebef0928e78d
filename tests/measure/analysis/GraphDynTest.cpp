// The gait-curves window through the C interface and its live controls: hand-made dynamic rows
// of a 16 x 16 plate with known curves, the exports' answers, marks, print request, files,
// host kind 2, and pictures of the window.
#include "DrawnTexts.h"
#include "ExportsFixture.h"

#include "acq/CurrentAcq.h"
#include "analysis/ExportGraphData.h"
#include "analysis/GraphDyn.h"
#include "draw/Colors.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/Messages.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLayout>
#include <orvo/platform/FileNameEdit.h>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtEndian>

using namespace orvobox;
using namespace orvobox::test;
using orvobox::analysis::TfmGraphDyn;
using orvo::platform::ChartSeries;

namespace {

// The load written into every sensor that walk() sets.
constexpr uint8_t kLoad = 200;

// A dynamic row whose image i has a single loaded sensor at column col(i), row 4; images
// listed in noCentre are empty; image `three` (when >= 0) has three loaded sensors.
Frames16 walk(int n, std::function<int(int)> col, QList<int> noCentre = {}, int three = -1)
{
    Frames16 f(1, n);
    for (int i = 0; i < n; ++i) {
        // Images listed in noCentre stay empty, so they have no centre of pressure.
        if (noCentre.contains(i)) continue;
        f.set(i, 4, col(i), kLoad);
        // Rows 5 and 6 of the same column are loaded too, which gives that image a surface of
        // three sensors (see the left curve in CurvesOfEachTypeReadBack).
        if (i == three) {
            f.set(i, 5, col(i), kLoad);
            f.set(i, 6, col(i), kLoad);
        }
    }
    return f;
}

QList<double> values(const ChartSeries* s)
{
    QList<double> out;
    // A gap becomes NaN so it can be told apart from a real 0. Because NaN never compares equal,
    // lists that hold a gap are checked value by value with std::isnan.
    for (const auto& p : s->points()) out.append(p.null ? std::nan("") : p.y);
    return out;
}

QString legend(int16_t index, const char* preset = "keep")
{
    // The buffer is preset so that a call writing nothing leaves the preset readable; index 0
    // gives back "keep". The preset is shorter than 64 bytes, so strncpy leaves it terminated.
    char buf[64];
    std::strncpy(buf, preset, sizeof buf);
    OVGraphDynGetLegend(buf, sizeof buf, index);
    return QString::fromUtf8(buf);
}

} // namespace

class GraphDynTest : public ExportsTest {
protected:
    // One host message as received: its id and its two parameters.
    struct Got {
        uint32_t msg;
        intptr_t w, l;
    };
    std::vector<Got> got;
    // Runs from the message handler while a print request is being delivered, that is, while the
    // window is still inside its print handling.
    std::function<void()> onPrint;

    // 2047 sets bits 0..10. AnswersWithoutTheWindow shows that clearing bit 0 leaves no window,
    // and NoPopupsWithoutBitNine shows that bit 9 gives the charts their popup menus.
    void startGraphs(uint32_t flags = 2047)
    {
        mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "stand");
        env->writeIni(QStringLiteral("[PLATE]\r\nNAME=PORT1\r\n[STATIC]\r\nNBSCAN=1\r\n"));
        // Every message is recorded and answered with 1. A print request also runs onPrint
        // synchronously, so the test can inspect the window mid-request.
        orvo::platform::setMessageHandler(host.get(), [this](uint32_t msg, intptr_t w, intptr_t l, intptr_t& r) {
            got.push_back({msg, w, l});
            if (msg == OV_WM_PRINTREQUEST && onPrint) onPrint();
            r = 1;
            return true;
        });
        // OVInit answers a positive handle on success, and the window must exist right after it.
        const int32_t h = OVInit(0, handle(), env->aliasUtf8().constData(), int32_t(flags));
        ASSERT_GT(h, 0) << "OVInit " << h;
        OVSetHostHandle(handle());
        ASSERT_NE(window(), nullptr);
    }
    TfmGraphDyn* window() { return analysis::fmGraphDyn(); }

    // Normality rows of a type: n points, min = -k, max = k (k = 1..n).
    void refRows(int type, int n)
    {
        // Point k of the band has min −k and max k, so a band of n points spans −n..n.
        dbe::Table t(env->alias(), QStringLiteral("RefValue.DB"));
        t.Open();
        for (int k = 1; k <= n; ++k) {
            t.Append();
            t.FieldByName(QStringLiteral("Type"))->setAsInteger(type);
            t.FieldByName(QStringLiteral("N"))->setAsInteger(k);
            t.FieldByName(QStringLiteral("MinVal"))->setAsFloat(-k);
            t.FieldByName(QStringLiteral("MaxVal"))->setAsFloat(k);
            t.Post();
        }
        t.FlushBuffers();
        t.Close();
    }

    // Reads I1..I8 of the Data.DB row whose ID_Acq equals id. With no such row the array stays all
    // zeros; if several rows match, the last one read wins.
    std::array<int32_t, 8> storedMarks(int32_t id)
    {
        dbe::Table t(env->alias(), QStringLiteral("Data.DB"));
        t.Open();
        std::array<int32_t, 8> out{};
        while (!t.Eof()) {
            if (t.FieldByName(QStringLiteral("ID_Acq"))->AsInteger() == id)
                for (int k = 0; k < 8; ++k) out[k] = t.FieldByName(QStringLiteral("I%1").arg(k + 1))->AsInteger();
            t.Next();
        }
        t.Close();
        return out;
    }

    // A dynamic row of n images whose single sensor cycles through columns 1..8, one column per
    // image.
    int32_t stepRow(int n = 10, int freq = 50) { return insertRow(1, n, freq, walk(n, [](int i) { return 1 + i % 8; }).withMax()); }
};

TEST_F(GraphDynTest, ExportAnswers)
{
    startGraphs();
    const int32_t a = stepRow(), b = stepRow(11);
    // Add needs an OVGraphDynInit first and answers −1 without one.
    EXPECT_EQ(OVGraphDynAdd("A", a), -1);  // before any OVGraphDynInit
    OVGraphDynInit("Titre", 0, 0);
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Titre"));
    EXPECT_EQ(OVGraphDynCount(), 0);
    // Show with no measurement answers 0 and opens no dialog.
    EXPECT_EQ(OVGraphDynShow(), 0);
    EXPECT_TRUE(env->dialogs.shown().isEmpty());

    Frames16 one(1, 1);
    Frames16 stat(0, 1);
    stat.set(0, 4, 4, kLoad);
    struct Refused { const char* name; int32_t id; };
    // Each refused id is a row the curves cannot use: no row at all, a static row, a 0 Hz row, and
    // a row of a single image.
    const Refused refused[] = {
        {"unknown row", 999999},
        {"static row", insertRow(0, 1, 0, stat.withMax())},
        {"0 Hz", insertRow(1, 10, 0, walk(10, [](int) { return 3; }).withMax())},
        {"one frame", insertRow(1, 1, 50, one.withMax())},
    };
    // loadCurrent answers the row's image count. Making b current lets the loop see that no
    // refusal replaces it.
    ASSERT_EQ(loadCurrent(b), 11);
    for (const Refused& r : refused) {
        EXPECT_EQ(OVGraphDynAdd("x", r.id), -1) << r.name;
        EXPECT_EQ(CurrentAcq->ID_Acq, b) << r.name;  // the current acquisition stays
    }
    EXPECT_EQ(OVGraphDynCount(), 0);

    EXPECT_EQ(OVGraphDynAdd("Première", a), 1);
    EXPECT_EQ(OVGraphDynAdd("B", b), 1);
    EXPECT_EQ(OVGraphDynCount(), 2);
    EXPECT_EQ(legend(1), QStringLiteral("Première"));
    EXPECT_EQ(legend(2), QStringLiteral("B"));
    // Indexes past the count or below 1 give an empty legend. Index 0 leaves the buffer untouched,
    // and a null buffer answers −1.
    EXPECT_EQ(legend(3), QString());
    EXPECT_EQ(legend(5), QString());
    EXPECT_EQ(legend(-1), QString());
    EXPECT_EQ(legend(0), QStringLiteral("keep"));
    EXPECT_EQ(OVGraphDynGetLegend(nullptr, 0, 0), -1);

    EXPECT_EQ(OVGraphDynAdd("C", a), 1);
    EXPECT_EQ(OVGraphDynAdd("D", b), 1);
    // At most four measurements are kept, so the fifth Add is refused and the count stays 4.
    EXPECT_EQ(OVGraphDynAdd("E", a), -1);  // a fifth
    EXPECT_EQ(OVGraphDynCount(), 4);

    // While an acquisition runs, Init, Add and Show refuse.
    IdleFlag = false;
    // The refused Init does not clear the list either: the count is still 4 afterwards.
    OVGraphDynInit("x", 1, 0);
    EXPECT_EQ(OVGraphDynAdd("E", a), -1);
    EXPECT_EQ(OVGraphDynShow(), 0);
    EXPECT_EQ(OVGraphDynCount(), 4);
    IdleFlag = true;

    OVGraphDynInit("x", 5, 0);  // a type above 4 changes nothing
    EXPECT_EQ(OVGraphDynCount(), 4);
    // An Init with a type the window accepts clears the list, and Show then has nothing to run.
    OVGraphDynInit("Nouveau", 1, 0);
    EXPECT_EQ(OVGraphDynCount(), 0);
    EXPECT_EQ(OVGraphDynShow(), 0);
}

TEST_F(GraphDynTest, AnswersWithoutTheWindow)
{
    // Bit 0 clear: no window, so every export answers "nothing".
    mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "stand");
    // Flags 2046 clear only bit 0, so OVInit succeeds without creating the window.
    env->writeIni(QStringLiteral("[PLATE]\r\nNAME=PORT1\r\n"));
    ASSERT_GT(OVInit(0, 0, env->aliasUtf8().constData(), 2046), 0);
    EXPECT_EQ(analysis::fmGraphDyn(), nullptr);
    const int32_t id = stepRow();
    OVGraphDynInit("t", 0, 0);
    EXPECT_EQ(OVGraphDynAdd("a", id), -1);
    EXPECT_EQ(OVGraphDynCount(), 0);
    EXPECT_EQ(OVGraphDynShow(), 0);
    // Without the window, saving a chart also answers 0 and the legend answers −1.
    EXPECT_EQ(OVGraphDynSaveToFile(1, "x.bmp", 0, 0, 100, 100, 0), 0);
    EXPECT_EQ(OVGraphDynGetLegend(nullptr, 0, 1), -1);
}

TEST_F(GraphDynTest, CurvesOfEachTypeReadBack)
{
    startGraphs();
    refRows(0, 4);
    // 10 images at 50 Hz; image 2 has three loaded sensors; the left foot walks to larger
    // columns by one sensor per image, the right foot steps back.
    const int32_t id = insertRow(1, 10, 50, walk(10, [](int i) { return i < 5 ? 2 + i : 12 - i; }, {}, 2).withMax());
    OVGraphDynInit("T", 0, 0);
    ASSERT_EQ(OVGraphDynAdd("A", id), 1);
    TfmGraphDyn* w = window();
    auto left = [&] { return w->measurementSeries(1).at(0); };
    auto right = [&] { return w->measurementSeries(2).at(0); };
    const QString fmt = Units.SurfFormat;

    // Surface: one sensor (1) per image, three on image 2.
    EXPECT_EQ(values(left()), (QList<double>{0, 1, 1, 3, 1, 1}));
    // The right foot has no three-sensor image, so every point after the leading 0 is one sensor.
    EXPECT_EQ(values(right()), (QList<double>{0, 1, 1, 1, 1, 1}));
    // Point 3 is image 2 at 60 ms (3 × 20 at 50 Hz), formatted with the surface format as in
    // GaitCurvesTest.
    EXPECT_EQ(left()->points()[3].label, orvo::common::Format(fmt, {60.0}));
    EXPECT_EQ(w->GLeft->leftAxis().minimum, 0);
    // The axis stops 5 % above the largest value: 1.05 × 3.
    EXPECT_DOUBLE_EQ(w->GLeft->leftAxis().maximum, 1.05 * 3);
    EXPECT_EQ(w->GLeft->leftAxis().title, Units.SurfaceLabel);

    // Rotation, straight: the left foot moves to larger columns, so the values go down.
    w->rbRotation->click();
    EXPECT_EQ(w->GraphType, 4);
    const double L = Units.LengthFactor;
    QList<double> lv = values(left());
    ASSERT_EQ(lv.size(), 6);
    EXPECT_TRUE(std::isnan(lv[0]));
    // Point p holds image p − 1, which is p − 1 columns past image 0, giving −(p − 1) × 10 × L.
    for (int p = 1; p <= 5; ++p) EXPECT_NEAR(lv[p], -(p - 1) * 10 * L, 1e-9) << p;
    EXPECT_NEAR(w->GLeft->leftAxis().minimum, 1.05 * -40 * L, 1e-9);
    // Left values reach −40·L and right values +40·L, because the right centre moves to smaller
    // columns. Each axis extends 5 % past its extreme.
    EXPECT_NEAR(w->GRight->leftAxis().maximum, 1.05 * 40 * L, 1e-9);

    // Speed: first two points 0.
    w->rbSpeed->click();
    EXPECT_EQ(values(left()).mid(0, 2), (QList<double>{0, 0}));
    // Speed has H = 5 points, one fewer than the other types.
    EXPECT_EQ(left()->count(), 5);

    // The series export of the left chart: one line per measurement, CR LF.
    orvo::common::FormatSettings fs = orvo::common::formatSettings();
    // The decimal separator is switched to a comma for the export check and restored afterwards,
    // so later code sees the original settings.
    const orvo::common::FormatSettings saved = fs;
    fs.DecimalSeparator = QLatin1Char(',');
    orvo::common::setFormatSettings(fs);
    w->rbSurface->click();
    // The first point is written as a bare 0 and the others with two decimals, separated by ';'
    // and ended by CR LF.
    EXPECT_EQ(orvo::platform::seriesText(w->measurementSeries(1)), QStringLiteral("0;1,00;1,00;3,00;1,00;1,00\r\n"));
    orvo::common::setFormatSettings(saved);
}

TEST_F(GraphDynTest, AllZeroCurvesGetARange)
{
    startGraphs();
    // Every frame is empty, so every curve value is 0.
    const int32_t id = insertRow(1, 10, 50, Frames16(1, 10).withMax());
    OVGraphDynInit("T", 2, 0);
    ASSERT_EQ(OVGraphDynAdd("A", id), 1);
    EXPECT_EQ(window()->GLeft->leftAxis().minimum, 0);
    // With every value at 0, the axis still gets the range 0..1 instead of an empty one.
    EXPECT_EQ(window()->GLeft->leftAxis().maximum, 1);
}

TEST_F(GraphDynTest, NormalityBandsAndStretchFactors)
{
    startGraphs();
    refRows(4, 5);
    refRows(0, 3);
    TfmGraphDyn* w = window();
    for (const auto& s : {w->slRefMin, w->slRefMax, w->srRefMin, w->srRefMax}) {
        // The stretches are set before Init, so the checks below show that Init puts every band
        // back to 1.
        s->setHStretch(2);
        s->setVStretch(3);
    }
    OVGraphDynInit("T", 4, 0);
    for (const auto& s : {w->slRefMin, w->slRefMax, w->srRefMin, w->srRefMax}) {
        EXPECT_EQ(s->hStretch(), 1);
        EXPECT_EQ(s->vStretch(), 1);
    }
    // Point n at x = n - 1; the right band negated for the rotation on both paths.
    // Departure: negated at the opening too, and the right bands' stretch back to 1 (see docs/departures.md).
    EXPECT_EQ(values(w->slRefMax.get()), (QList<double>{1, 2, 3, 4, 5}));
    // srRefMax holds −k and srRefMin holds +k: the band's signs are exchanged on the right chart.
    EXPECT_EQ(values(w->srRefMax.get()), (QList<double>{-1, -2, -3, -4, -5}));
    EXPECT_EQ(values(w->srRefMin.get()), (QList<double>{1, 2, 3, 4, 5}));
    w->rbSurface->click();
    // Back on surface, the right band is the three type-0 rows, positive again.
    EXPECT_EQ(values(w->srRefMax.get()), (QList<double>{1, 2, 3}));
    w->btnMoveLeftRClick(1);
    w->rbRotation->click();
    // The negation is redone each time rotation is chosen, even after the right band was changed
    // by the button with tag 1.
    EXPECT_EQ(values(w->srRefMax.get()), (QList<double>{-1, -2, -3, -4, -5}));
    EXPECT_EQ(w->srRefMax->vStretch(), 1);

    // Stretch buttons by tag, on their own chart only.
    w->btnMoveLeftClick(2);
    // Tag 2 stretches the left band horizontally and tag 1 vertically, by 1.05 each; the right
    // band stays at 1.
    w->btnMoveLeftClick(1);
    EXPECT_DOUBLE_EQ(w->slRefMin->hStretch(), 1.05);
    EXPECT_DOUBLE_EQ(w->slRefMax->vStretch(), 1.05);
    EXPECT_EQ(w->srRefMin->hStretch(), 1);
    w->btnMoveLeftClick(0);
    w->btnMoveLeftClick(3);
    // The clicks on tags 0 and 3 bring both left stretches back to 1 within rounding.
    EXPECT_NEAR(w->slRefMin->hStretch(), 1, 1e-12);
    EXPECT_NEAR(w->slRefMin->vStretch(), 1, 1e-12);

    // "Références" off: no band, the stretch buttons disabled.
    w->cbRef->click();
    EXPECT_FALSE(w->slRefMin->active());
    for (int t = 0; t < 4; ++t) {
        // btMoveL and btMoveR each hold four buttons, and all of them are disabled while the bands
        // are off.
        EXPECT_FALSE(w->btMoveL[t]->isEnabled());
        EXPECT_FALSE(w->btMoveR[t]->isEnabled());
    }
    w->cbRef->click();
    // Turning references back on enables the buttons again.
    EXPECT_TRUE(w->btMoveR[3]->isEnabled());
}

TEST_F(GraphDynTest, PenWidthAndCheckBoxes)
{
    startGraphs();
    OVGraphDynInit("T", 0, 0);
    ASSERT_EQ(OVGraphDynAdd("A", stepRow()), 1);
    TfmGraphDyn* w = window();
    // Twelve clicks overshoot both ends, so the width is clamped to 10 at the top and to 1 at the
    // bottom.
    for (int i = 0; i < 12; ++i) w->sbWidthUp->click();
    EXPECT_EQ(w->PenWidth, 10);
    // The width is applied to every series of the right chart.
    for (const auto& s : w->GRight->series()) EXPECT_EQ(s->width(), 10);
    for (int i = 0; i < 12; ++i) w->sbWidthDown->click();
    EXPECT_EQ(w->PenWidth, 1);
    EXPECT_EQ(w->GLeft->series().last()->width(), 1);

    w->cbLib->click();
    // Value marks go to the measurement curves, not to the band.
    EXPECT_TRUE(w->measurementSeries(1).at(0)->valueMarks());
    EXPECT_FALSE(w->slRefMax->valueMarks());
    w->cb3D->click();
    EXPECT_TRUE(w->GLeft->view3D());
    w->rdbTime->click();
    // The time abscissa shows the points' own labels under the title "Temps (ms)".
    EXPECT_EQ(w->GLeft->bottomLabels(), orvo::platform::Chart::BottomLabels::PointLabels);
    EXPECT_EQ(w->GLeft->bottomAxis().title, QStringLiteral("Temps (ms)"));
}

// A gait chart printed in a report's box (320 pixels, 84.7 mm) prints the four times and the
// three phases whole, each with its unit, in milliseconds and in percent.
TEST_F(GraphDynTest, TimeMarksPrintWholeInTheReportsBox)
{
    startGraphs();
    // With 40 images at 12 Hz, one image lasts 1000 / 12 ≈ 83.3 ms, so the later times need four
    // digits.
    const int32_t id = stepRow(40, 12);  // H = 20, 83.3 ms per image
    OVGraphDynInit("T", 0, 0);
    ASSERT_EQ(OVGraphDynAdd("A", id), 1);
    TfmGraphDyn* w = window();
    for (double m : {3, 7, 10, 16}) {  // T3 at 833 ms, T4 at 1333 ms
        // Each mark is a press followed by a release, the way a click on the chart arrives.
        w->markPress(1, m);
        w->markRelease(1);
    }
    // The chart is rendered into the report box itself. Every time or phase text found there must
    // lie inside the box, end with its unit, and not overlap any text found before it.
    const QSize box(320, 320);
    for (bool percent : {false, true}) {
        w->cbPC->setChecked(percent);
        DrawnTexts paper(box);
        {
            QPainter p(&paper);
            w->GLeft->render(p, box);
        }
        QList<DrawnTexts::Text> times;
        for (const char* name : {"T1 / ", "T2 / ", "T3 / ", "T4 / ", "Ph1 / ", "Ph2 / ", "Ph3 / "}) {
            const DrawnTexts::Text t = paper.find(QString::fromLatin1(name));
            EXPECT_TRUE(paper.inside(t)) << name << (percent ? " %" : " ms") << " at " << t.box.left() << ".."
                                         << t.box.right() << " " << t.text.toStdString();
            EXPECT_TRUE(t.text.endsWith(percent ? QStringLiteral(" %") : QStringLiteral(" ms"))) << t.text.toStdString();
            for (const DrawnTexts::Text& o : times)
                EXPECT_FALSE(o.box.intersects(t.box)) << o.text.toStdString() << " | " << t.text.toStdString();
            times.append(t);
        }
    }
}

TEST_F(GraphDynTest, TimeMarks)
{
    startGraphs();
    orvo::common::FormatSettings fs = orvo::common::formatSettings();
    const orvo::common::FormatSettings saved = fs;
    fs.DecimalSeparator = QLatin1Char(',');
    orvo::common::setFormatSettings(fs);

    // Two rows of 40 images at 50 Hz, so each foot has H = 20 images of 20 ms.
    const int32_t other = stepRow(40);
    const int32_t id = stepRow(40);  // H = 20, 50 Hz
    OVGraphDynInit("T", 0, 0);
    ASSERT_EQ(OVGraphDynAdd("A", other), 1);
    ASSERT_EQ(OVGraphDynAdd("B", id), 1);
    TfmGraphDyn* w = window();

    // Another acquisition became current meanwhile: marks still go to the last added one.
    ASSERT_EQ(loadCurrent(other), int(40));
    // The press at 5.2 stores image 5 in I1 of the last added row and makes that row current
    // again.
    w->markPress(1, 5.2);
    w->markRelease(1);
    EXPECT_EQ(CurrentAcq->ID_Acq, id);
    EXPECT_EQ(storedMarks(id)[0], 5);
    EXPECT_EQ(storedMarks(other)[0], -1);

    // Texts: percent of the foot, or milliseconds.
    w->cbPC->setChecked(true);
    auto texts = [&](int side) {
        QStringList out;
        for (const auto& t : w->markTexts(side)) out << t.text;
        return out;
    };
    // Percent is the image's share of the foot: 5 / 20 = 25,0 %, using the comma set above.
    EXPECT_EQ(texts(1), QStringList{QStringLiteral("T1 / 25,0 %")});
    w->cbPC->setChecked(false);
    w->btRazLeftClick();
    w->markPress(1, 6);
    // 6 × 20 ms = 120 ms, right-aligned in four characters.
    EXPECT_EQ(texts(1), QStringList{QStringLiteral("T1 /  120 ms")});

    // Presses beyond the curve add nothing; three marks show two phases.
    w->markPress(1, 0.2);
    w->markPress(1, 25);
    // Neither 0.2 nor 25 lands on the curve (25 is past H = 20), so the mark count stays 1.
    EXPECT_EQ(CurrentAcq->NbMarksLeft, 1);
    w->markPress(1, 8);
    w->markPress(1, 11);
    // Marks at 6, 8 and 11 give 120, 160 and 220 ms. Each phase is the gap between two marks: 40
    // and 60 ms.
    EXPECT_EQ(texts(1), (QStringList{QStringLiteral("T1 /  120 ms"), QStringLiteral("T2 /  160 ms"),
                                     QStringLiteral("T3 /  220 ms"), QStringLiteral("Ph1 /   40 ms"),
                                     QStringLiteral("Ph2 /   60 ms")}));
    w->markPress(1, 14);
    // Four marks per chart is the limit.
    EXPECT_EQ(CurrentAcq->NbMarksLeft, 4);
    // A fifth press adds nothing and picks the mark under the pointer; a drag moves it on
    // the chart's own axis, beyond the axis it stays.
    w->markPress(1, 8.4);
    // The press at 8.4 picks mark 2, the one at image 8, instead of adding a fifth mark.
    EXPECT_EQ(TfmGraphDyn::PickedMark[1], 2);
    EXPECT_EQ(CurrentAcq->NbMarksLeft, 4);
    w->markMove(1, 9.1);
    // Moving to 9.1 stores image 9 in I2 at once.
    EXPECT_EQ(storedMarks(id)[1], 9);
    w->markMove(1, 500);
    // Moving past the axis leaves the mark where it was.
    EXPECT_EQ(CurrentAcq->I[1], 9);
    w->markRelease(1);
    // Release drops the pick, so the later move changes nothing.
    EXPECT_EQ(TfmGraphDyn::PickedMark[1], 0);
    w->markMove(1, 3);
    EXPECT_EQ(CurrentAcq->I[1], 9);

    // The right chart keeps its own marks; "D" clears them in the table.
    w->markPress(2, 4);
    // Right marks are stored in I5..I8, so the press at 4 writes I5.
    EXPECT_EQ(storedMarks(id)[4], 4);
    w->btRazRightClick();
    EXPECT_EQ(storedMarks(id)[4], -1);
    w->btRazLeftClick();
    // "D" on the left clears I1..I4, leaving all eight marks at −1.
    EXPECT_EQ(storedMarks(id), (std::array<int32_t, 8>{-1, -1, -1, -1, -1, -1, -1, -1}));

    // Closing writes the marks of the current acquisition.
    env->dialogs.answerDialog(QStringLiteral("TfmGraphDyn"), [&](QDialog*) {
        // Right marks are changed in memory only, so the stored 7 checked below can only come from
        // the close.
        CurrentAcq->NbMarksRight = 1;
        CurrentAcq->I[4] = 7;
        w->btncloseClick();
        return w->result();
    });
    // Show runs the window modally and answers its result, which is 1 after the close button.
    EXPECT_EQ(OVGraphDynShow(), 1);
    EXPECT_EQ(storedMarks(id)[4], 7);
    orvo::common::setFormatSettings(saved);
}

TEST_F(GraphDynTest, PopupMenus)
{
    startGraphs();
    refRows(1, 3);
    // The type-1 chart gets a band, which the series export must leave out.
    OVGraphDynInit("T", 1, 0);
    ASSERT_EQ(OVGraphDynAdd("A", stepRow()), 1);
    ASSERT_EQ(OVGraphDynAdd("B", stepRow(12)), 1);
    TfmGraphDyn* w = window();
    EXPECT_EQ(w->GLeft->contextMenuPolicy(), Qt::CustomContextMenu);
    QTemporaryDir dir;

    // "Exporter les séries": the measurement curves of that chart, without the band.
    const QString txt = dir.filePath(QStringLiteral("s.txt"));
    env->dialogs.answerDialog(QStringLiteral("TfmExportGraphData"), [&](QDialog* d) {
        auto* e = static_cast<analysis::TfmExportGraphData*>(d);
        e->edtFileName->setText(txt);
        e->btnExport->click();
        return e->result();
    });
    // Action 2 of the right chart's menu opens the export dialog, which is answered above by
    // naming the file and clicking Export.
    w->popCopyRight->actions().at(2)->trigger();
    QFile f(txt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // There is one line per measurement, each ended by a newline, so splitting leaves a trailing
    // empty part.
    ASSERT_EQ(lines.size(), 3);  // two lines and the end
    EXPECT_TRUE(lines[0].startsWith("0;"));
    // 10 images give 5 right-foot points plus the leading one, so six values and five separators;
    // 12 images give seven values.
    EXPECT_EQ(lines[0].count(';'), 5);  // right foot of 10 images: 5 + the first point
    EXPECT_EQ(lines[1].count(';'), 6);

    // "Enregistrer dans un fichier": the library's save dialog, then a bitmap of the chart.
    const QString bmp = dir.filePath(QStringLiteral("g.bmp"));
    env->dialogs.answerDialog(QStringLiteral("SaveDia"), [&](QDialog* d) {
        static_cast<QFileDialog*>(d)->selectFile(bmp);
        return int(QDialog::Accepted);
    });
    w->resize(900, 600);
    // Activating the layout gives the chart its real size before the save, and the bitmap must
    // match that size.
    w->layout()->activate();
    w->popCopyLeft->actions().at(1)->trigger();
    EXPECT_EQ(QImage(bmp).size(), w->GLeft->size());

    // "Copier dans le presse-papier": image and SVG.
    w->popCopyLeft->actions().at(0)->trigger();
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasImage());
    // The copy puts both a bitmap and an SVG version on the clipboard.
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/svg+xml")));
}

TEST_F(GraphDynTest, NoPopupsWithoutBitNine)
{
    // Every bit but 9 is set, so neither chart gets a popup menu.
    startGraphs(2047 & ~(1u << 9));
    EXPECT_EQ(window()->GLeft->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(window()->GRight->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(GraphDynTest, LiveModalRunWithPrintRequest)
{
    startGraphs();
    // Type 3 is chosen so the print request's wParam below can be checked as 3 × 256.
    OVGraphDynInit("T", 3, 0);
    ASSERT_EQ(OVGraphDynAdd("A", stepRow()), 1);
    TfmGraphDyn* w = window();
    bool visibleDuringPrint = false, onTopAfter = false, printed = false;
    int32_t showAgain = -7;
    onPrint = [&] { visibleDuringPrint = w->isVisible(); };
    env->dialogs.answerDialog(QStringLiteral("TfmGraphDyn"), [&](QDialog* d) {
        // Queued from inside exec(), so these steps run while the window is modal.
        QTimer::singleShot(0, w, [&] {
            showAgain = OVGraphDynShow();  // already shown
            w->setOnTop(true);
            w->btnPrint->click();
            // The print request has been delivered synchronously by the time click() returns.
            printed = !got.empty();
            onTopAfter = w->onTop();
            w->btnclose->click();
        });
        return d->exec();
    });
    EXPECT_EQ(OVGraphDynShow(), 1);
    EXPECT_EQ(showAgain, 0);
    EXPECT_TRUE(printed);
    EXPECT_TRUE(visibleDuringPrint);
    EXPECT_TRUE(onTopAfter);
    ASSERT_FALSE(got.empty());
    // wParam carries the graph type times 256, which is 768 for type 3.
    EXPECT_EQ(got[0].w, 3 * 256);
}

TEST_F(GraphDynTest, CloseButtonEscapeAndCloseBox)
{
    startGraphs();
    OVGraphDynInit("T", 0, 0);
    ASSERT_EQ(OVGraphDynAdd("A", stepRow()), 1);
    TfmGraphDyn* w = window();
    // Each way of closing the modal window, with the result Show should answer.
    struct Case { const char* name; std::function<void()> act; int expected; };
    const Case cases[] = {
        {"Fermer", [&] { w->btnclose->click(); }, 1},
        {"Escape", [&] {
             QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(w, &e);
         }, 1},
        {"close box", [&] {
             QCloseEvent e;
             QCoreApplication::sendEvent(w, &e);
         }, 2},
    };
    for (const Case& c : cases) {
        env->dialogs.answerDialog(QStringLiteral("TfmGraphDyn"), [&](QDialog*) {
            // The result is reset before each run, so a stale value from the previous case cannot
            // pass.
            w->setResult(0);
            c.act();
            return w->result();
        });
        // The close button and Escape answer 1; the close box answers 2.
        EXPECT_EQ(OVGraphDynShow(), c.expected) << c.name;
    }
}

TEST_F(GraphDynTest, PrintRequestAndChartFiles)
{
    startGraphs();
    const int32_t id = stepRow();
    OVGraphDynInit("T", 2, 0);
    ASSERT_EQ(OVGraphDynAdd("A", id), 1);
    TfmGraphDyn* w = window();
    QTemporaryDir dir;
    const QString left = dir.filePath(QStringLiteral("left.bmp"));
    const QString right = dir.filePath(QStringLiteral("right.emf"));
    bool printDisabled = false;
    // Runs during the request, while the button is disabled. Both charts are saved: the left as a
    // bitmap (format 0) and the right in format 1, which is checked below as EMF.
    onPrint = [&] {
        printDisabled = !w->btnPrint->isEnabled();
        EXPECT_EQ(OVGraphDynSaveToFile(1, left.toUtf8().constData(), 0, 0, 600, 400, 0), 1);
        EXPECT_EQ(OVGraphDynSaveToFile(2, right.toUtf8().constData(), 0, 0, 500, 300, 1), 1);
    };
    // After the request the window is always on top, whatever it was before.
    w->setOnTop(false);
    // The request puts the window on top even when it was not on top before.
    w->btnPrintClick();
    EXPECT_TRUE(w->onTop());
    got.clear();
    w->setOnTop(true);
    w->btnPrintClick();
    // got was cleared, so this click sent exactly one message: the print request carrying the type
    // and the row id.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, uint32_t(OV_WM_PRINTREQUEST));
    EXPECT_EQ(got[0].w, 2 * 256);
    EXPECT_EQ(got[0].l, id);
    EXPECT_TRUE(printDisabled);
    EXPECT_TRUE(w->btnPrint->isEnabled());
    EXPECT_TRUE(w->onTop());
    EXPECT_EQ(QImage(left).size(), QSize(600, 400));
    QFile emf(right);
    ASSERT_TRUE(emf.open(QIODevice::ReadOnly));
    const QByteArray data = emf.readAll();
    qsizetype at = 0;
    quint32 last = 0;
    // Walks the EMF records, each starting with a 4-byte type and a 4-byte size, little-endian. A
    // size under 8 fails the assertion, so the loop always advances.
    while (at + 8 <= data.size()) {
        last = qFromLittleEndian<quint32>(data.constData() + at);
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        ASSERT_GE(size, 8u);
        at += size;
    }
    // The record sizes must add up to the file length, and the last record must be type 14,
    // EMR_EOF in the EMF format.
    EXPECT_EQ(at, data.size());
    EXPECT_EQ(last, 14u);

    // Outside 1..2, beyond the limits, a missing folder: 0 and no file.
    const QString missing = dir.filePath(QStringLiteral("none/x.bmp"));
    // There is no chart 3, so nothing is written.
    EXPECT_EQ(OVGraphDynSaveToFile(3, dir.filePath(QStringLiteral("3.bmp")).toUtf8().constData(), 0, 0, 60, 40, 0), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("3.bmp"))));
    EXPECT_EQ(OVGraphDynSaveToFile(1, missing.toUtf8().constData(), 0, 0, 60, 40, 0), 0);
    // An oversized or negative width is refused as well.
    EXPECT_EQ(OVGraphDynSaveToFile(1, dir.filePath(QStringLiteral("big.bmp")).toUtf8().constData(), 0, 0, 20000, 40, 0), 0);
    EXPECT_EQ(OVGraphDynSaveToFile(1, dir.filePath(QStringLiteral("neg.bmp")).toUtf8().constData(), 0, 0, -5, 40, 0), 0);
    // A relative name lands in the private temporary folder.
    EXPECT_EQ(OVGraphDynSaveToFile(1, "_SYSTEM.BMP", 0, 0, 120, 80, 0), 1);
    // The relative name is joined to privateTempDir(), and the saved image takes the width and
    // height passed.
    EXPECT_EQ(QImage(orvo::common::joinPath(orvo::common::privateTempDir(), QStringLiteral("_SYSTEM.BMP"))).size(),
              QSize(120, 80));
    // The charts kept their place: each fills its half beside the panel.
    w->setWindowState(Qt::WindowNoState);
    w->resize(1000, 600);
    w->show();
    const QSize before = w->GLeft->size();
    EXPECT_EQ(OVGraphDynSaveToFile(1, left.toUtf8().constData(), 0, 0, 600, 400, 0), 1);
    // Saving renders at the requested size without resizing the chart on screen.
    EXPECT_EQ(w->GLeft->size(), before);
    // Each chart takes half of what the left panel leaves, within a pixel.
    EXPECT_NEAR(w->GLeft->width(), (w->width() - w->panLeft->width()) / 2, 1);
    w->hide();

    // Without a measurement the print button does nothing.
    OVGraphDynInit("T", 2, 0);
    // Init emptied the measurement list, and got is cleared so any message from the click would
    // show up.
    got.clear();
    w->btnPrintClick();
    EXPECT_TRUE(got.empty());
}

TEST_F(GraphDynTest, CompactHostCopiesBothChartsBeforeShowing)
{
    // This host kind makes the window frameless and always on top, and leaves a single visible
    // action in each popup.
    HostKind = hkTavrine;
    startGraphs();
    TfmGraphDyn* w = window();
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    for (QMenu* m : {w->popCopyLeft, w->popCopyRight}) {
        int visible = 0;
        for (QAction* a : m->actions()) visible += a->isVisible();
        EXPECT_EQ(visible, 1);
    }
    OVGraphDynInit("T", 0, 0);
    ASSERT_EQ(OVGraphDynAdd("A", stepRow()), 1);
    QList<int> notices;
    QList<bool> clipboardHadImage;
    // Replaces the handler from startGraphs. It records only the chart-copied notices and whether
    // the clipboard held an image as each one arrived.
    orvo::platform::setMessageHandler(host.get(), [&](uint32_t msg, intptr_t wp, intptr_t, intptr_t&) {
        if (msg == OV_WM_CHARTCOPIED) {
            notices.append(int(wp));
            clipboardHadImage.append(QApplication::clipboard()->mimeData()->hasImage());
        }
        return true;
    });
    env->dialogs.answerDialog(QStringLiteral("TfmGraphDyn"), [&](QDialog*) {
        // The notices were posted before the window runs; let them arrive.
        for (int i = 0; i < 50 && notices.size() < 2; ++i) orvo::platform::ProcessMessages();
        return 1;
    });
    EXPECT_EQ(OVGraphDynShow(), 1);
    // There is one notice per chart, 231 then 232, and the clipboard held an image when each
    // arrived.
    EXPECT_EQ(notices, (QList<int>{231, 232}));
    EXPECT_EQ(clipboardHadImage, (QList<bool>{true, true}));
    // The compact copy puts only a bitmap on the clipboard, with no SVG, and the right chart is
    // copied last.
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/svg+xml")));
    // The right chart as laid out in the window (800 wide, the panel, two halves).
    const QImage copied = qvariant_cast<QImage>(QApplication::clipboard()->mimeData()->imageData());
    // The copy has the right chart's on-screen size.
    EXPECT_EQ(copied.size(), w->GRight->size());
    EXPECT_GT(copied.width(), 250);
}

TEST_F(GraphDynTest, SimulatorWalksInEveryType)
{
    start(QStringLiteral("QMR38"), "walk");
    QList<int32_t> ids;
    for (int k = 0; k < 2; ++k) {
        // Two recorded walks from the simulator, each created and validated as a dynamic row.
        answerDynamic(10, 50, 0.2);
        uint16_t vp = 0;
        const int32_t id = createValidated(1, vp, 50);
        ASSERT_GT(id, 0) << "OVCreate " << id;
        ids.append(id);
    }
    for (int type = 0; type <= 4; ++type) {
        for (uint8_t dia : {0, 1}) {
            // Init clears the list, so each type and mode starts from the same two measurements.
            OVGraphDynInit("Marche", uint8_t(type), dia);
            for (int32_t id : ids) ASSERT_EQ(OVGraphDynAdd("m", id), 1) << type;
            TfmGraphDyn* w = window();
            ASSERT_EQ(w->measurementSeries(1).size(), 2);
            const int n = CurrentAcq->NbImages;
            const int H = n / 2;
            // Types 0..2 give H + 1 points and speed gives H. Rotation gives H on the diagonal and
            // H + 1 straight, as in GaitCurvesTest.
            const int expectedLeft = type <= 2 ? H + 1 : (type == 3 ? H : (dia ? H : H + 1));
            EXPECT_EQ(w->measurementSeries(1).last()->count(), expectedLeft) << type;
            // Each axis range contains 0, whatever the curve's values.
            EXPECT_LE(w->GLeft->leftAxis().minimum, 0);
            EXPECT_GE(w->GLeft->leftAxis().maximum, 0);
            for (const auto* s : w->measurementSeries(2))
                for (const auto& p : s->points()) EXPECT_TRUE(std::isfinite(p.y));
        }
    }
}
