// The image mosaic: paging and zoom of the grid, the image under the mouse, the gait marks set by
// clicks (stored in the acquisition's row, read back by a cursor of its own), the times and
// phases, a double click that chooses the image (the pair for a dynamic measurement, the current
// slot alone otherwise), and the mosaic report. Pictures go to $ORVO_LOOK_SHOTS when it is set.
#include "Looks.h"
#include "Started.h"

#include "Mosaiq.h"
#include "Preview.h"
#include "Print.h"
#include "PrintParts.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/report/Report.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo::platform::report;

namespace {

// A number text of the tests ("25.0") with the program's decimal separator.
QString dec(const QString& s)
{
    QString out = s;
    return out.replace(QLatin1Char('.'), orvo::common::formatSettings().DecimalSeparator);
}
template <size_t N>
std::array<QString, N> dec(const std::array<QString, N>& a)
{
    std::array<QString, N> out;
    for (size_t k = 0; k < N; ++k)
        out[k] = dec(a[k]);
    return out;
}

// ---- the grid without a window

struct Shown { int n, first, last; bool zoomIn, zoomOut; };

void expectShown(const MosaicPaging& p, const Shown& want)
{
    EXPECT_EQ(p.n, want.n);
    EXPECT_EQ(p.first, want.first);
    EXPECT_EQ(p.last, want.last);
    EXPECT_EQ(p.zoomInEnabled, want.zoomIn);
    EXPECT_EQ(p.zoomOutEnabled, want.zoomOut);
}

TEST(MosaicPagingTest, ZoomAndPagesStepByTheGrid)
{
    using T = MosaicPaging::Tag;
    struct Case { const char* what; int count; std::vector<int> steps; Shown want; };
    const Case cases[] = {
        {"37 images open on a 7 x 7 grid", 37, {}, {7, 1, 37, true, false}},
        {"zoom in: 6 x 6, images 1 to 36", 37, {T::ZoomIn}, {6, 1, 36, true, true}},
        {"then the next page: 2 to 37 (the last image is the next page's first)", 37, {T::ZoomIn, T::GoNext}, {6, 2, 37, true, true}},
        {"back: 1 to 36", 37, {T::ZoomIn, T::GoNext, T::GoPrev}, {6, 1, 36, true, true}},
        {"zoomed out again: every image, nothing more to show", 37, {T::ZoomIn, T::ZoomOut}, {7, 1, 37, true, false}},
        {"36 images: a grid that holds them all turns zoom out off", 36, {T::ZoomIn, T::ZoomOut}, {6, 1, 36, true, false}},
        {"down to 2 x 2: zoom in off", 37, {T::ZoomIn, T::ZoomIn, T::ZoomIn, T::ZoomIn, T::ZoomIn}, {2, 1, 4, false, true}},
        {"no smaller than 2 x 2", 37, {T::ZoomIn, T::ZoomIn, T::ZoomIn, T::ZoomIn, T::ZoomIn, T::ZoomIn}, {2, 1, 4, false, true}},
        {"pages of a 3 x 3 grid run 1-9, 9-17 ... to the end", 30, {T::ZoomIn, T::ZoomIn, T::ZoomIn, T::GoNext, T::GoNext, T::GoNext, T::GoNext},
         {3, 22, 30, true, true}},
        {"zoom out near the end keeps the last image", 30, {T::ZoomIn, T::ZoomIn, T::ZoomIn, T::GoNext, T::GoNext, T::GoNext, T::ZoomOut},
         {4, 15, 30, true, true}},
        {"4 images: a 2 x 2 grid from the start", 4, {}, {2, 1, 4, false, false}},
        {"one image", 1, {T::ZoomIn, T::GoNext}, {1, 1, 1, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MosaicPaging p;
        p.start(c.count, std::min(c.count, 100));
        for (int tag : c.steps)
            p.step(tag);
        expectShown(p, c.want);
    }
    // More than 100 images open on the first 100.
    MosaicPaging p;
    p.start(250, 100);
    expectShown(p, {10, 1, 100, true, false});
    p.step(T::GoNext);
    expectShown(p, {10, 100, 199, true, false});
}

TEST(MosaicPagingTest, TheImageUnderTheMouse)
{
    MosaicPaging p;
    p.start(37, 37);   // 7 x 7 over 700 x 350: cells of 100 x 50
    struct Case { int x, y, image; };
    const Case cases[] = {
        {0, 0, 1},      {99, 49, 1},   {100, 0, 2},   {699, 0, 7},   {0, 50, 8},
        {150, 175, 23}, {100, 250, 37},
        {200, 250, 0},  // after the last image
        {699, 349, 0},  // the last cell, empty
        {700, 10, 0},   {10, 350, 0}, {-1, 10, 0},   // beyond the cells
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.imageAt(c.x, c.y, 700, 350), c.image) << c.x << "," << c.y;
    // An area whose width the grid does not divide: its right edge still picks the last column.
    EXPECT_EQ(p.imageAt(1004, 0, 1005, 350), 7);
}

TEST(MosaicPagingTest, GaitTimesAndPhases)
{
    struct Case { std::array<int32_t, 4> marks; double d; int count; GaitTimeTexts want; };
    const Case cases[] = {
        {{10, -1, -1, -1}, 10.0, 40, {{"100", "", "", ""}, {"25.0", "", "", ""}, {"", "", ""}, {"", "", ""}}},
        {{2, 10, 30, 38}, 10.0, 40, {{"20", "100", "300", "380"}, {"5.0", "25.0", "75.0", "95.0"}, {"80", "200", "80"}, {"20.0", "50.0", "20.0"}}},
        // A missing mark empties its phases only; 3 ms per image in single precision.
        {{1, -1, 3, 4}, 1000.0 / 300, 3, {{"3", "", "10", "13"}, {"33.3", "", "100.0", "133.3"}, {"", "", "3"}, {"", "", "33.3"}}},
        {{5, 5, -1, -1}, 20.0, 0, {{"100", "100", "", ""}, {"#", "#", "", ""}, {"0", "", ""}, {"#", "", ""}}},
    };
    for (const Case& c : cases) {
        const GaitTimeTexts g = gaitTimeTexts(c.marks, c.d, c.count);
        EXPECT_EQ(g.t, c.want.t);
        EXPECT_EQ(g.tPc, dec(c.want.tPc));
        EXPECT_EQ(g.ph, c.want.ph);
        EXPECT_EQ(g.phPc, dec(c.want.phPc));
    }
}

// ---- the window on a started program

class MosaicTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        AcqShape walk;
        walk.frequency = 100;   // 10 ms per image
        walk40 = addMeasure(1, 40, walk);
        m->showPage(pmDetail);
        ASSERT_TRUE(load(1, walk40));
        M->CurrentSlot = 1;
    }

    // The eight marks of an acquisition as its row holds them.
    std::array<int, 8> marks(int id)
    {
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        std::array<int, 8> out{};
        EXPECT_TRUE(t.Locate("ID_Acq", id));
        for (int k = 0; k < 8; ++k)
            out[size_t(k)] = t.FieldByName(QStringLiteral("I%1").arg(k + 1))->AsInteger();
        return out;
    }

    // The centre of image k's cell in the mosaic area.
    static QPoint cellOf(const TfmMosaiq& w, int k)
    {
        const int n = w.paging().n, i = k - w.paging().first;
        const double cw = double(w.panMosaic->width()) / n, ch = double(w.panMosaic->height()) / n;
        return QPoint(int((i % n + 0.5) * cw), int((i / n + 0.5) * ch));
    }
    static void clickImage(TfmMosaiq& w, int k)
    {
        const QPoint p = cellOf(w, k);
        w.FormMouseDown(p.x(), p.y());
        w.FormClick();
    }
    static QStringList times(const TfmMosaiq& w)
    {
        QStringList out;
        for (QLabel* l : {w.stT1, w.stT2, w.stT3, w.stT4, w.stT1PC, w.stT2PC, w.stT3PC, w.stT4PC, w.stPH1, w.stPH2,
                          w.stPH3, w.stPH1PC, w.stPH2PC, w.stPH3PC})
            out << l->text();
        return out;
    }

    // Runs "Mosaïque" with the window shown at 1000 x 700; body acts on it while it is open.
    void runMosaic(const std::function<int(TfmMosaiq&)>& body)
    {
        ran = false;
        dialogs.answerDialog("fmMosaiq", [&](QDialog* dlg) {
            auto& w = *static_cast<TfmMosaiq*>(dlg);
            w.setWindowState(Qt::WindowNoState);
            w.resize(1000, 700);
            w.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
            ran = true;
            const int result = body(w);
            w.hide();
            return result;
        });
        m->TS_Detail->B_MosClick();
        EXPECT_TRUE(ran);
    }

    int walk40 = 0;
    bool ran = false;
};

TEST_F(MosaicTest, ClicksMarkTheGaitTimesOfEachFoot)
{
    runMosaic([&](TfmMosaiq& w) {
        EXPECT_TRUE(w.windowTitle().startsWith("Orvo 99 - "));
        EXPECT_TRUE(w.panDyn->isVisible());
        EXPECT_TRUE(w.B_LeftFoot->isVisible() && w.B_LeftFoot->isChecked());
        EXPECT_EQ(w.paging().count, 40);
        EXPECT_EQ(w.paging().last, 40);
        EXPECT_EQ(w.paging().n, 7);
        EXPECT_FALSE(w.B_ZoomOut->isEnabled());
        lookShot(&w, "mosaic-dynamic-empty");

        // Five images clicked: T1..T4, the fifth ignored.
        for (int k : {10, 12, 30, 38, 39})
            clickImage(w, k);
        EXPECT_EQ(marks(walk40), (std::array<int, 8>{10, 12, 30, 38, -1, -1, -1, -1}));
        EXPECT_EQ(times(w), QStringList({"100", "120", "300", "380", dec("25.0"), dec("30.0"), dec("75.0"), dec("95.0"),
                                         "20", "180", "80", dec("5.0"), dec("45.0"), dec("20.0")}));
        lookShot(&w, "mosaic-dynamic-marked");

        // The right foot has marks of its own; its images follow the left foot's.
        w.B_RightFoot->click();
        EXPECT_EQ(w.sheet().first, 41);
        EXPECT_EQ(w.sheet().last, 80);
        EXPECT_TRUE(times(w).join("").isEmpty());
        clickImage(w, 5);
        EXPECT_EQ(marks(walk40), (std::array<int, 8>{10, 12, 30, 38, 5, -1, -1, -1}));
        EXPECT_EQ(w.stT1->text(), "50");

        // "RAZ Phases" clears the shown foot only.
        w.btRAZ->click();
        EXPECT_EQ(marks(walk40), (std::array<int, 8>{10, 12, 30, 38, -1, -1, -1, -1}));
        w.B_LeftFoot->click();
        EXPECT_EQ(w.stT4->text(), "380");
        w.btRAZ->click();
        EXPECT_EQ(marks(walk40), (std::array<int, 8>{-1, -1, -1, -1, -1, -1, -1, -1}));
        EXPECT_TRUE(times(w).join("").isEmpty());

        // A click after the last image sets nothing.
        clickImage(w, 45);
        EXPECT_EQ(marks(walk40)[0], -1);

        // The mouse: a click acts once the double-click time has passed.
        QTest::mouseClick(w.panMosaic, Qt::LeftButton, {}, cellOf(w, 3));
        EXPECT_TRUE(waitFor([&] { return marks(walk40)[0] == 3; }));
        EXPECT_EQ(w.stT1->text(), "30");

        // A mark the library cannot store (its row is gone): a message, nothing shown.
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        EXPECT_TRUE(t.Locate("ID_Acq", walk40));
        t.Delete();
        const int before = int(dialogs.shown().size());
        clickImage(w, 7);
        EXPECT_EQ(int(dialogs.shown().size()), before + 1);
        if (int(dialogs.shown().size()) == before + 1) {
            EXPECT_EQ(dialogs.shown().back().text, QString::fromUtf8("Impossible d'enregistrer le temps de marche !"));
        }
        EXPECT_EQ(w.stT2->text(), "");
        return 1;
    });
}

TEST_F(MosaicTest, ADoubleClickChoosesTheImageForThePairAndCloses)
{
    m->B_LeftFoot->setChecked(true);
    runMosaic([&](TfmMosaiq& w) {
        w.B_RightFoot->click();
        // A double click on an empty cell does nothing.
        QTest::mouseDClick(w.panMosaic, Qt::LeftButton, {}, cellOf(w, 45));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.ChosenImage, 0);
        QTest::mouseDClick(w.panMosaic, Qt::LeftButton, {}, cellOf(w, 17));
        // The double click's first click is no click of its own.
        EXPECT_FALSE(w.clickPending());
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), orvo::platform::mrOk);
        EXPECT_EQ(w.ChosenImage, 17);
        return w.result();
    });
    EXPECT_EQ(marks(walk40), (std::array<int, 8>{-1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(M->CurrentImage[1], 17);
    EXPECT_EQ(M->CurrentImage[2], 17);
    EXPECT_EQ(M->Foot[2], 2);
    EXPECT_TRUE(m->B_RightFoot->isChecked());
    EXPECT_EQ(M->Foot[1], 2);   // the main window's right foot, pressed
}

TEST_F(MosaicTest, APostureIsItsCurrentSlotAlone)
{
    ASSERT_TRUE(load(3, post));   // 10 images
    M->CurrentSlot = 3;
    M->CurrentImage[1] = M->CurrentImage[2] = 4;
    runMosaic([&](TfmMosaiq& w) {
        EXPECT_FALSE(w.dynamic());
        EXPECT_FALSE(w.panDyn->isVisible());
        EXPECT_FALSE(w.B_LeftFoot->isVisible());
        EXPECT_EQ(w.paging().last, 10);
        EXPECT_EQ(w.sheet().first, 1);
        EXPECT_EQ(w.sheet().last, 10);
        lookShot(&w, "mosaic-posture");
        clickImage(w, 2);   // no marks for a posture
        const QPoint p = cellOf(w, 6);
        w.FormMouseDown(p.x(), p.y());
        w.FormDblClick();
        return 1;
    });
    EXPECT_EQ(marks(post), (std::array<int, 8>{-1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(M->CurrentImage[3], 6);
    EXPECT_EQ(M->Foot[3], 0);
    EXPECT_EQ(M->CurrentImage[1], 4);
    EXPECT_EQ(M->CurrentImage[2], 4);
}

// When the mosaic closes the toe and angle lines (options 22 and 23) are back as the detail page
// keeps them, whatever the library held before.
TEST_F(MosaicTest, TheLineOptionsComeBackAsTheDetailPageKeepsThem)
{
    const QString file = QDir(folder->dir()).filePath(QStringLiteral("lines.bmp"));
    auto picture = [&] {
        QFile::remove(file);
        if (!OVSaveToFile(stat, 1, 0, 1, 0, 0, 300, 300, file.toUtf8().constData()))
            return QImage();
        return QImage(file);
    };
    auto lines = [&](bool toe, bool angle) {
        OVConfig(22, toe ? 1 : 0);
        OVConfig(23, angle ? 1 : 0);
        return picture();
    };
    const QImage off = lines(false, false);
    ASSERT_FALSE(off.isNull());
    ASSERT_NE(lines(true, true), off) << "the lines show on the picture";
    struct Case { bool toe, angle; };
    for (const Case& c : {Case{true, true}, Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "toe " << c.toe << " angle " << c.angle);
        m->DetailToeLines = c.toe;
        m->DetailAngleLines = c.angle;
        lines(!c.toe, !c.angle);
        runMosaic([&](TfmMosaiq&) { return 0; });
        const QImage after = picture();
        EXPECT_EQ(after, lines(c.toe, c.angle));
    }
}

TEST_F(MosaicTest, TheReportPrintsTheGridAndTheTimes)
{
    TF_Print* pr = F_Print();
    ASSERT_NE(pr, nullptr);
    Report* shown = nullptr;
    bool buttonOff = false;
    runMosaic([&](TfmMosaiq& w) {
        for (int k : {4, 9})
            clickImage(w, k);
        dialogs.answerDialog("fmPreview", [&](QDialog* dlg) {
            shown = static_cast<TfmPreview*>(dlg)->ppViewer1->report();
            buttonOff = !w.btPrint->isEnabled();
            EXPECT_EQ(dlg->parentWidget(), &w);
            return 0;
        });
        w.btPrint->click();
        EXPECT_TRUE(w.btPrint->isEnabled());
        return 1;
    });
    ASSERT_EQ(shown, &pr->ppMosaic);
    EXPECT_TRUE(buttonOff);
    Report& r = pr->ppMosaic;
    const auto& img = r.item<ReportImage>("ppMosaicImg");
    // The box's size, drawn at print resolution like the other reports' pictures.
    EXPECT_EQ(img.picture.deviceIndependentSize().toSize(), QSize(707, 707));
    EXPECT_EQ(img.picture.devicePixelRatio(), double(parts::HandOver::kPrintScale));
    EXPECT_EQ(img.picture.size(), QSize(707, 707) * parts::HandOver::kPrintScale);
    const int k = parts::HandOver::kPrintScale;
    EXPECT_EQ(img.picture.pixel(2 * k + 1, 2 * k + 1) & 0xFFFFFF, 0xFFFFFFu);   // white paper behind the grid
    const QString page = r.generate().pageText(0);
    for (const char* t : {"Mosaïque Print", "DUPONT", "Temps", "T1", "40", "10.0", "Ph1", "50", "12.5", "ms", "%"})
        EXPECT_TRUE(page.contains(dec(QString::fromUtf8(t)))) << t;
    lookReport(r, "report-ppMosaic");

    // A posture: no times; a single image: an empty box.
    MosaicSheet one;
    one.id = post;
    one.first = one.last = 3;
    pr->printMosaic(one);
    EXPECT_TRUE(r.item<ReportImage>("ppMosaicImg").picture.isNull());
    const QString posture = r.generate().pageText(0);
    EXPECT_TRUE(posture.contains("Mosaïque Print"));
    for (const char* t : {"Temps", "Phases", "T1", "Ph3", "ms"})
        EXPECT_FALSE(posture.contains(QString::fromUtf8(t))) << t;
    one.last = 10;
    pr->printMosaic(one);
    EXPECT_EQ(r.item<ReportImage>("ppMosaicImg").picture.deviceIndependentSize().toSize(), QSize(707, 707));
    lookReport(r, "report-ppMosaic-posture");
}

} // namespace
