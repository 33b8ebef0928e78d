// The graph reports: the library's analysis windows ask the main window for printing (their
// "&Imprimer"), the report of the window's kind is filled from the open window at the size of its
// boxes and previewed; a chart the window cannot give ends in a message and no preview.
#include "Printing.h"

#include "Mesures.h"
#include "Msg.h"
#include "PrintParts.h"

#include <OrvoBox.h>
#include <orvo/platform/WinColor.h>

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <functional>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo::platform::report;

namespace {

class GraphReportsTest : public PrintingTest {
protected:
    // A posture measurement whose frames never change: no path, no surface.
    int addStillPosture(int images, bool empty = false)
    {
        const int acq = addMeasure(2, images);
        dbe::Table d(folder->data(), "Data.DB");
        d.Open();
        EXPECT_TRUE(d.Locate("ID_Acq", acq));
        QByteArray f = d.FieldByName("Data")->AsBytes();
        for (int i = 1; i <= images; ++i)   // every frame and the summary as the first
            std::copy(f.begin(), f.begin() + 256, f.begin() + i * 256);
        if (empty)
            f.fill('\0');
        d.Edit();
        d.FieldByName("Data")->setBytes(f);
        d.Post();
        return acq;
    }
    // Opens a library window whose own print button is clicked at once; returns what the
    // preview showed.
    Previewed printFrom(const QString& window, const std::function<void()>& open)
    {
        Previewed seen;
        recordPreviews(seen);
        bool clicked = false;
        clickLibraryPrint(window, clicked);
        open();
        EXPECT_TRUE(clicked) << window.toStdString();
        return seen;
    }
    // The picture's size in the report (screen pixels); the library draws it finer, for paper.
    QSize pictureSize(Report& r, const char* name)
    {
        const QImage& p = r.item<ReportImage>(QString::fromLatin1(name)).picture;
        EXPECT_EQ(p.devicePixelRatio(), double(parts::HandOver::kPrintScale)) << name;
        EXPECT_EQ(p.size(), p.deviceIndependentSize().toSize() * parts::HandOver::kPrintScale) << name;
        return p.deviceIndependentSize().toSize();
    }
    QString caption(Report& r, const char* name) { return r.item<ReportLabel>(QString::fromLatin1(name)).caption; }
};

// Each window prints its report with pictures of the boxes' sizes in screen pixels, drawn finer
// for paper.
TEST_F(GraphReportsTest, EachWindowPrintsItsReportAtTheBoxSizes)
{
    setSlot(1, dyn, 2);
    setSlot(2, dyn, 2);
    const int post2 = addMeasure(2, 12);
    struct Pic { const char* name; QSize size; };
    struct Case {
        const char* window;
        std::function<void()> open;
        Report* report;
        std::vector<Pic> pictures;
        const char* text;
    };
    const Case cases[] = {
        {"TfmGraphDyn", [&] { OVGraphDynInit("Orvo 99", 2, 0); OVGraphDynAdd("A", dyn); OVGraphDynShow(); }, &pr->ppGrDyn,
         {{"ppGrDynImgLeft", {320, 320}}, {"ppGrDynImgRight", {320, 320}}}, "Graphique dynamique"},
        {"TfmGraphDynSP", [&] { OVGraphDynSP(dyn, 1, "SP"); }, &pr->ppGrDynSP, {{"ppGrDynSPImg", {652, 559}}},
         "Graphique dynamique : évolution pressions et surfaces"},
        {"TfmGraphDynLR", [&] { OVGraphDynLR(dyn, 2, 1, "LR"); }, &pr->ppGrDynLR,
         {{"ppGrDynLRSurf", {345, 228}}, {"ppGrDynLRAvg", {345, 227}}, {"ppGrDynLRMax", {345, 227}},
          {"ppGrDynLRLeft", {340, 340}}, {"ppGrDynLRRight", {340, 340}}},
         "Graphique dynamique : superposition pied gauche - pied droit"},
        {"TfmFFT", [&] { OVLoadData(post, nullptr, 0); OVGraphFFT("FFT"); }, &pr->ppGraphFFT,
         {{"ppGraphFFTLat", {680, 301}}, {"ppGraphFFTAnt", {680, 301}}}, "Analyse spectrale"},
        {"TfmStabilo", [&] { OVStabilo("Stab", post); }, &pr->ppStabGraph,
         {{"ppStabGraphImage1", {320, 320}}, {"ppStabGraphImage2", {320, 320}}, {"ppStabGraphImage3", {320, 320}}},
         "Données globales"},
        {"TfmRepart", [&] { OVRepart("Rep", stat, 1, 0); }, &pr->ppRepart, {{"ppRepartImg", {400, 400}}},
         "Répartition des pressions"},
        {"TfmPostComp", [&] { setSlot(1, post, 1); setSlot(2, post2, 1); OVPostComp("Fermés", "Ouverts", post, post2); },
         &pr->ppPostComp, {{"ppPostCompImage1", {320, 320}}, {"ppPostCompImage2", {320, 320}}}, "Romberg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const Previewed seen = printFrom(QString::fromLatin1(c.window), c.open);
        ASSERT_EQ(seen.count, 1) << messages().join('|').toStdString();
        EXPECT_EQ(seen.report, c.report->name);
        EXPECT_EQ(seen.owner, m);
        EXPECT_TRUE(seen.text.contains(QString::fromUtf8(c.text))) << seen.text.toStdString();
        for (const Pic& p : c.pictures)
            EXPECT_EQ(pictureSize(*c.report, p.name), p.size) << p.name;
        EXPECT_FALSE(QFile::exists(TF_Print::SystemBmp()));
    }
    // The titles of the report list (the windows keep their own captions).
    struct Title { Report* report; const char* text; };
    for (const Title& t : {Title{&pr->ppGrDynSP, "Graphique dynamique : évolution pressions et surfaces"},
                           Title{&pr->ppGrDynLR, "Graphique dynamique : superposition pied gauche - pied droit"},
                           Title{&pr->ppGraphFFT, "Analyse spectrale"}, Title{&pr->ppStabGraph, "Stabilographie"},
                           Title{&pr->ppPostComp, "Comparaison des résultats posturologiques"}})
        EXPECT_EQ(caption(*t.report, (t.report->name + QStringLiteral("Title")).toLatin1().constData()), QString::fromUtf8(t.text));
    // The repartition's other parts are stretched over their boxes.
    EXPECT_FALSE(pr->ppRepart.item<ReportImage>("ppRepartPieL").picture.isNull());
    EXPECT_TRUE(pr->ppRepart.item<ReportImage>("ppRepartPieL").stretch);
    EXPECT_FALSE(pr->ppRepart.item<ReportImage>("ppRepartImg").stretch);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// Two measurements on the gait graph: the comparison report, with a legend per measurement and
// the colour of each of the four lines.
TEST_F(GraphReportsTest, TwoGaitMeasurementsPrintTheComparison)
{
    const int other = addMeasure(1, 8);
    const Previewed seen = printFrom(QStringLiteral("TfmGraphDyn"), [&] {
        OVGraphDynInit("Orvo 99", 1, 0);
        OVGraphDynAdd("Mesure A", dyn);
        OVGraphDynAdd("Mesure B", other);
        OVGraphDynShow();
    });
    ASSERT_EQ(seen.count, 1) << messages().join('|').toStdString();
    Report& r = pr->ppGrDynComp;
    EXPECT_EQ(seen.report, r.name);
    EXPECT_EQ(pictureSize(r, "ppGrDynCompImgLeft"), QSize(320, 464));
    EXPECT_EQ(pictureSize(r, "ppGrDynCompImgRight"), QSize(320, 464));
    EXPECT_EQ(caption(r, "ppGrDynCompLeg1"), QStringLiteral("Mesure A"));
    EXPECT_EQ(caption(r, "ppGrDynCompLeg2"), QStringLiteral("Mesure B"));
    EXPECT_TRUE(caption(r, "ppGrDynCompLeg3").isEmpty());
    EXPECT_TRUE(caption(r, "ppGrDynCompLeg4").isEmpty());
    // A colour bar for each curve drawn, none for the lines the window does not draw.
    for (int k = 1; k <= 4; ++k) {
        const auto& bar = r.item<ReportShape>(QStringLiteral("ppGrDynCompLegCol%1").arg(k));
        EXPECT_TRUE(bar.solid);
        EXPECT_EQ(bar.visible, k <= 2) << k;
        EXPECT_EQ(bar.brushColor, orvo::platform::fromWinColor(OVGetColor(26 + k))) << k;
    }
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Mesure A")) && seen.text.contains(QStringLiteral("Mesure B")));
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Pressions moyennes"))) << seen.text.toStdString();
}

// Three curves: three legend entries, the fourth line stays off the page.
TEST_F(GraphReportsTest, ThreeGaitMeasurementsPrintThreeLegendEntries)
{
    const int b = addMeasure(1, 8), c = addMeasure(1, 7);
    const Previewed seen = printFrom(QStringLiteral("TfmGraphDyn"), [&] {
        OVGraphDynInit("Orvo 99", 1, 0);
        OVGraphDynAdd("Mesure A", dyn);
        OVGraphDynAdd("Mesure B", b);
        OVGraphDynAdd("Mesure C", c);
        OVGraphDynShow();
    });
    ASSERT_EQ(seen.count, 1) << messages().join('|').toStdString();
    Report& r = pr->ppGrDynComp;
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const bool drawn = k <= 3;
        EXPECT_EQ(r.item<ReportShape>(QStringLiteral("ppGrDynCompLegCol%1").arg(k)).visible, drawn);
        EXPECT_EQ(r.item<ReportLabel>(QStringLiteral("ppGrDynCompLeg%1").arg(k)).visible, drawn);
    }
    // What the page shows: the report's shapes as drawn on it.
    const ReportDocument doc = r.generate();
    ASSERT_GE(doc.pageCount(), 1);
    int bars = 0;
    for (const ReportDocument::Step& step : doc.pages[0].steps)
        bars += step.kind == ReportDocument::Step::Kind::Rect && std::abs(step.rect.width() - mm(16)) < 1.5 &&
                std::abs(step.rect.height() - mm(2.6)) < 1.5;
    EXPECT_EQ(bars, 3);
    EXPECT_TRUE(seen.text.contains(QStringLiteral("Mesure C"))) << seen.text.toStdString();
}

// A walk on the repartition window: one foot in its picture, no right profile nor right pie on
// the window, none on the page either (an empty pie would print "0%" everywhere).
TEST_F(GraphReportsTest, RepartitionOfAWalkPrintsWhatTheWindowShows)
{
    setSlot(1, dyn, 2);
    setSlot(2, dyn, 2);
    const Previewed seen = printFrom(QStringLiteral("TfmRepart"), [&] { OVRepart("Rep", dyn, 2, M->Foot[1]); });
    ASSERT_EQ(seen.count, 1) << messages().join('|').toStdString();
    Report& r = pr->ppRepart;
    for (const char* shown : {"ppRepartImg", "ppRepartPieL", "ppRepartBottom", "ppRepartLeft"})
        EXPECT_FALSE(r.item<ReportImage>(QString::fromLatin1(shown)).picture.isNull()) << shown;
    for (const char* hidden : {"ppRepartRight", "ppRepartPieR"})
        EXPECT_TRUE(r.item<ReportImage>(QString::fromLatin1(hidden)).picture.isNull()) << hidden;
    // A static measurement keeps both feet's charts.
    setSlot(1, stat, 1);
    ASSERT_EQ(printFrom(QStringLiteral("TfmRepart"), [&] { OVRepart("Rep", stat, 1, 0); }).count, 1);
    for (const char* both : {"ppRepartRight", "ppRepartPieR"})
        EXPECT_FALSE(r.item<ReportImage>(QString::fromLatin1(both)).picture.isNull()) << both;
}

// The stabilogram's values are the library's; a still posture has no surface: "# ".
TEST_F(GraphReportsTest, StabilogramValuesAndAStillPosture)
{
    // A recording of two images is too short for a path: every value 0, the surface too.
    const int shortOne = addMeasure(2, 2);
    for (int kind : {0, 1, 2}) {
        const bool still = kind == 1;
        SCOPED_TRACE(kind == 0 ? "moving" : still ? "still" : "too short");
        const int id = kind == 0 ? post : still ? addStillPosture(6) : shortOne;
        const Previewed seen = printFrom(QStringLiteral("TfmStabilo"), [&] { OVStabilo("Stab", id); });
        ASSERT_EQ(seen.count, 1);
        OVReal48 v[18] = {};
        ASSERT_EQ(OVResultPost(id, v), 1);
        Report& r = pr->ppStabGraph;
        const QString length = caption(r, "ppStabGraphL_LongTrac");
        EXPECT_TRUE(length.startsWith(QString::number(OVReal48ToDouble(v[0]), 'f', 1).replace('.', ','))) << length.toStdString();
        // Length per surface; "# " without a surface (the library gives a still posture one
        // sensor's surface, so its ratio is 0).
        const double surface = OVReal48ToDouble(v[1]);
        const QString perSurface = surface > 0 ? QString::number(OVReal48ToDouble(v[0]) / surface, 'f', 1).replace('.', ',') + ' '
                                               : QStringLiteral("# ");
        EXPECT_TRUE(caption(r, "ppStabGraphL_Longsurfa").startsWith(perSurface)) << caption(r, "ppStabGraphL_Longsurfa").toStdString();
        if (still) {
            EXPECT_TRUE(length.startsWith(QStringLiteral("0,0 ")));
        }
        if (kind == 2) {
            EXPECT_EQ(surface, 0.0);
            EXPECT_EQ(caption(r, "ppStabGraphL_Longsurfa"), QStringLiteral("# ") + UnitInvLength);
            EXPECT_TRUE(seen.text.contains(QStringLiteral("# ") + UnitInvLength)) << seen.text.toStdString();
        }
        EXPECT_TRUE(seen.text.contains(caption(r, "EtendueG").trimmed())) << seen.text.toStdString();
    }
}

// Romberg: eyes open still (no path) gives "#" for the ratios on the length; a ratio is a number
// exactly when its divisor is above 0.
TEST_F(GraphReportsTest, RombergColumnWithAStillEyesOpenMeasurement)
{
    const int still = addStillPosture(6);
    setSlot(1, post, 1);
    setSlot(2, still, 1);
    const Previewed seen = printFrom(QStringLiteral("TfmPostComp"), [&] { OVPostComp("Fermés", "Ouverts", post, still); });
    ASSERT_EQ(seen.count, 1);
    Report& r = pr->ppPostComp;
    for (const char* f : {"ppPostCompRL", "ppPostCompRLSE", "ppPostCompRLT"})
        EXPECT_EQ(caption(r, f), QStringLiteral("#")) << f;
    // Moving against moving: numbers everywhere.
    const int moving = addMeasure(2, 8);
    setSlot(2, moving, 1);
    ASSERT_EQ(printFrom(QStringLiteral("TfmPostComp"), [&] { OVPostComp("Fermés", "Ouverts", post, moving); }).count, 1);
    OVReal48 raw[18] = {};
    ASSERT_EQ(OVResultPost(moving, raw), 1);
    struct Ratio { const char* field; int divisor; };
    for (const Ratio& q : {Ratio{"ppPostCompRL", 0}, Ratio{"ppPostCompREnv", 17}, Ratio{"ppPostCompRRect", 15},
                           Ratio{"ppPostCompRRMS", 16}, Ratio{"ppPostCompRLSE", 17}, Ratio{"ppPostCompRLT", 0}}) {
        const bool number = OVReal48ToDouble(raw[q.divisor]) > 0;
        EXPECT_EQ(QRegularExpression(QStringLiteral("^\\d+,\\d$")).match(caption(r, q.field)).hasMatch(), number)
            << q.field << " " << caption(r, q.field).toStdString();
        if (!number) {
            EXPECT_EQ(caption(r, q.field), QStringLiteral("#"));
        }
    }
    EXPECT_EQ(caption(r, "ppPostCompDur1"), QString::number(M->Duration[1]) + QStringLiteral(" ms"));
}

// A box the library refuses (width 0): a message and no preview; the hand-over file is gone,
// and one planted beforehand never reaches a report.
TEST_F(GraphReportsTest, ARefusedChartShowsAMessageAndNoPreview)
{
    setSlot(1, dyn, 2);
    setSlot(2, dyn, 2);
    struct Case { const char* window; Report* report; const char* box; std::function<void()> open; };
    const Case cases[] = {
        {"TfmGraphDynLR", &pr->ppGrDynLR, "ppGrDynLRAvg", [&] { OVGraphDynLR(dyn, 2, 1, "LR"); }},
        {"TfmGraphDynSP", &pr->ppGrDynSP, "ppGrDynSPImg", [&] { OVGraphDynSP(dyn, 1, "SP"); }},
        {"TfmFFT", &pr->ppGraphFFT, "ppGraphFFTAnt", [&] { OVLoadData(post, nullptr, 0); OVGraphFFT("FFT"); }},
        {"TfmGraphDyn", &pr->ppGrDyn, "ppGrDynImgRight", [&] { OVGraphDynInit("Orvo 99", 0, 0); OVGraphDynAdd("A", dyn); OVGraphDynShow(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        auto& box = c.report->item<ReportImage>(QString::fromLatin1(c.box));
        const double width = box.widthPx();
        box.setWidthPx(0);
        QFile planted(TF_Print::SystemBmp());
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        QImage(10, 10, QImage::Format_RGB32).save(&planted, "BMP");
        planted.close();
        dialogs.clear();
        const Previewed seen = printFrom(QString::fromLatin1(c.window), c.open);
        box.setWidthPx(width);
        EXPECT_EQ(seen.count, 0);
        EXPECT_EQ(messages().size(), 1) << messages().join('|').toStdString();
        if (QString::fromLatin1(c.window) != QStringLiteral("TfmGraphDyn")) {
            EXPECT_EQ(messages().value(0), QStringLiteral("Impossible de créer le graphique !"));
        }
        EXPECT_TRUE(box.picture.isNull());
        EXPECT_FALSE(QFile::exists(TF_Print::SystemBmp()));
    }
}

} // namespace
