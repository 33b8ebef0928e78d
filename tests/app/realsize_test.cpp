// Real-size printing: the scales from the measurement's plate, the frame of each paper format,
// the stored format, dragging, the print without preview, and the printed pitch read back from
// the PDF (the embedded picture and its resolution, and a 600 dpi raster of the page).
// Pictures go to $ORVO_LOOK_SHOTS when it is set.
#include "Looks.h"
#include "Started.h"

#include "Define.h"
#include "Preview.h"
#include "Print.h"
#include "RealSize.h"
#include "pages/DetailPage.h"

#include <orvo/platform/DialogService.h>
#include <orvo/platform/FrameOverlay.h>
#include <orvo/platform/RadioGroup.h>
#include <orvo/platform/report/PrintReport.h>
#include <orvo/platform/report/Report.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <cmath>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo::platform::report;

namespace {

TEST(RealSizeScaleTest, ThePlateGivesThePanelThePictureAndTheFrames)
{
    struct Case { const char* plate; double w, h; double s; QSize panel, bitmap; };
    const Case cases[] = {
        {"PORT32, 320 mm", 320, 320, 1.7, {544, 544}, {1209, 1209}},
        {"QMR38, 48 x 8 = 384 mm", 384, 384, 544.0 / 384, {544, 544}, {1451, 1451}},
        {"PORT24, 240 x 160 mm", 240, 160, 544.0 / 240, {544, 363}, {907, 605}},
        {"unknown plate: 320 mm", 0, 0, 1.7, {544, 544}, {1209, 1209}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plate);
        const RealSizeScale r = RealSizeScale::of(c.w, c.h);
        EXPECT_NEAR(r.s, c.s, 1e-9);
        EXPECT_EQ(r.panel, c.panel);
        EXPECT_EQ(r.bitmap, c.bitmap);
        // The whole panel is the whole picture.
        EXPECT_EQ(r.crop(QRect(QPoint(0, 0), r.panel)), QRect(QPoint(0, 0), r.bitmap));
    }
    // The frames of the four papers on a 320 mm plate, and where a frame lands in the picture.
    const RealSizeScale p32 = RealSizeScale::of(320, 320);
    const QSize frames[] = {{323, 459}, {459, 323}, {459, 646}, {544, 544}};
    for (size_t i = 0; i < PaperFormats.size(); ++i)
        EXPECT_EQ(QSize(p32.px(PaperFormats[i].width()), p32.px(PaperFormats[i].height())), frames[i]) << i;
    EXPECT_EQ(p32.crop(QRect(100, 50, 323, 459)), QRect(222, 111, 718, 1020));
}

// The centre of the coloured pixels of each blob of a picture (grey, black and white are paper,
// text and outlines), largest blobs first.
std::vector<QPointF> blobCentres(const QImage& src)
{
    const QImage img = src.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
    auto coloured = [&](int x, int y) {
        const QRgb c = img.pixel(x, y);
        const int hi = std::max({qRed(c), qGreen(c), qBlue(c)}), lo = std::min({qRed(c), qGreen(c), qBlue(c)});
        return hi - lo > 60;
    };
    struct Blob { double sx = 0, sy = 0; int n = 0; };
    std::vector<Blob> blobs;
    std::vector<QPoint> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * w + x] || !coloured(x, y))
                continue;
            Blob b;
            stack.push_back({x, y});
            seen[size_t(y) * w + x] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                b.sx += p.x();
                b.sy += p.y();
                ++b.n;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h || seen[size_t(q.y()) * w + q.x()])
                        continue;
                    seen[size_t(q.y()) * w + q.x()] = 1;
                    if (coloured(q.x(), q.y()))
                        stack.push_back(q);
                }
            }
            blobs.push_back(b);
        }
    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.n > b.n; });
    std::vector<QPointF> out;
    for (const Blob& b : blobs)
        out.push_back(QPointF(b.sx / b.n, b.sy / b.n));
    return out;
}

// The distances between the corner sensor and the sensors 15 along its row and its column, in
// pixels of a picture, from the three largest blobs.
std::pair<double, double> rowAndColumnPixels(const QImage& img)
{
    std::vector<QPointF> c = blobCentres(img);
    if (c.size() < 3)
        return {0, 0};
    c.resize(3);
    // The corner is the vertex opposite the longest side.
    auto d = [](const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); };
    const double d01 = d(c[0], c[1]), d02 = d(c[0], c[2]), d12 = d(c[1], c[2]);
    const int k = d12 >= d01 && d12 >= d02 ? 0 : d02 >= d01 ? 1 : 2;
    const QPointF corner = c[size_t(k)], a = c[size_t((k + 1) % 3)], b = c[size_t((k + 2) % 3)];
    const QPointF inRow = std::abs(a.y() - corner.y()) < std::abs(b.y() - corner.y()) ? a : b;
    const QPointF inColumn = inRow == a ? b : a;
    return {std::hypot(inRow.x() - corner.x(), inRow.y() - corner.y()),
            std::hypot(inColumn.x() - corner.x(), inColumn.y() - corner.y())};
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

class RealSizeTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        IniRealSizePreview = false;
        setPrinterAvailability(0);
        m->showPage(pmDetail);
    }
    void TearDown() override
    {
        setPrinterAvailability(-1);
        StartedTest::TearDown();
    }

    // A static measurement on a plate with three loaded sensors: a corner one and the sensors 15
    // before it along its row and its column (all within 190 mm of the left edge and the 16 rows
    // of the smallest plate, and clear of the title of the print); shown in slot 1.
    int footOn(int plate)
    {
        AcqShape s = plateShape(plate);
        const int c1 = 17, r1 = 15;
        s.sensors = {{c1, r1, 200}, {c1 - 15, r1, 200}, {c1, r1 - 15, 200}};
        const int id = addMeasure(0, 1, s);
        EXPECT_TRUE(load(1, id));
        return id;
    }

    // Opens the framing window as Ctrl + "Imprimer" of the detail page does; body acts on it.
    void runRealSize(const std::function<void(TfmRealSize&)>& body)
    {
        bool ran = false;
        dialogs.answerDialog("fmRealSize", [&](QDialog* dlg) {
            auto& w = *static_cast<TfmRealSize*>(dlg);
            w.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
            ran = true;
            body(w);
            w.hide();
            return int(orvo::platform::mrCancel);
        });
        QToolButton* print = m->findChild<QToolButton*>("B_Det_Print");
        ASSERT_NE(print, nullptr);
        QTest::mouseClick(print, Qt::LeftButton, Qt::ControlModifier);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(m->RealSizeCtrl);
    }

    static void chooseFormat(TfmRealSize& w, int format) { w.rgFormats->button(format)->click(); }

    QString ini() const { return folder->dir() + "ORVO.INI"; }
};

TEST_F(RealSizeTest, FramesFollowThePaperAndThePlate)
{
    footOn(3);   // PORT32
    runRealSize([&](TfmRealSize& w) {
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Cadrage de l'impression taille réelle"));
        EXPECT_EQ(w.labPlate->text(), "320 mm/320 mm");
        EXPECT_EQ(w.panDisplay->size(), QSize(544, 544));
        EXPECT_EQ(w.format(), 0);
        struct Case { int format; QSize frame; int maxX, maxY; };
        const Case cases[] = {{1, {459, 323}, 270, 190}, {2, {459, 646}, 270, 380}, {3, {544, 544}, 320, 320},
                              {0, {323, 459}, 190, 270}};
        for (const Case& c : cases) {
            chooseFormat(w, c.format);
            EXPECT_EQ(w.frame(), QRect(QPoint(0, 0), c.frame)) << c.format;
            EXPECT_EQ(w.frameOverlay->frame(), w.frame());
            EXPECT_EQ(w.DimX->maximum(), c.maxX);
            EXPECT_EQ(w.DimY->maximum(), c.maxY);
            EXPECT_EQ(w.DimX->value(), c.maxX);
            lookShot(&w, QString("realsize-port32-format%1").arg(c.format));
        }
        // A smaller page narrows the frame; the spins stop at 50 mm and at the format's size.
        w.DimX->setValue(100);
        EXPECT_EQ(w.frame().width(), 170);
        w.DimX->setValue(10);
        EXPECT_EQ(w.DimX->value(), 50);
        w.DimY->setValue(400);
        EXPECT_EQ(w.DimY->value(), 270);

        // Dragging: grabbed inside, moved past the left and top edges: the frame stops at 0.
        w.panDisplayMouseDown(60, 80);
        EXPECT_TRUE(w.dragging());
        w.PanDisplayMouseMove(160, 130);
        EXPECT_EQ(w.frame().topLeft(), QPoint(100, 50));
        w.PanDisplayMouseMove(-40, -10);
        EXPECT_EQ(w.frame().topLeft(), QPoint(0, 0));
        w.PanDisplayMouseMove(400, 300);
        w.panDisplayMouseUp();
        EXPECT_FALSE(w.dragging());
        EXPECT_EQ(w.frame().topLeft(), QPoint(340, 220));
        // A press on the frame's edge or outside it does not grab.
        w.panDisplayMouseDown(340, 250);
        EXPECT_FALSE(w.dragging());
        w.panDisplayMouseDown(10, 10);
        EXPECT_FALSE(w.dragging());
        // The real mouse on the panel (the outline lets it through).
        QTest::mousePress(w.panDisplay, Qt::LeftButton, {}, QPoint(400, 300));
        EXPECT_TRUE(w.dragging());
        QTest::mouseRelease(w.panDisplay, Qt::LeftButton, {}, QPoint(400, 300));
        EXPECT_FALSE(w.dragging());
        chooseFormat(w, 2);
    });
    // The format is kept for the next time.
    QSettings s(ini(), QSettings::IniFormat);
    EXPECT_EQ(s.value("fmRealSize/rgFormats_ItemIndex").toString(), "2");
    runRealSize([&](TfmRealSize& w) {
        EXPECT_EQ(w.format(), 2);
        EXPECT_EQ(w.frame(), QRect(0, 0, 459, 646));
    });
}

TEST_F(RealSizeTest, AStoredFormatOutsideTheListReadsTheFirst)
{
    footOn(3);
    folder->writeOrvoIni("[Main]\r\nCreateAlias=1\r\n[fmRealSize]\r\nrgFormats_ItemIndex=7\r\n");
    runRealSize([&](TfmRealSize& w) {
        EXPECT_EQ(w.rgFormats->itemIndex(), 0);
        EXPECT_EQ(w.frame(), QRect(0, 0, 323, 459));
    });
}

TEST_F(RealSizeTest, OtherPlatesScaleTheWindow)
{
    struct Case { int plate; const char* label; QSize panel; QSize a4p; };
    const Case cases[] = {
        {5, "384 mm/384 mm", {544, 544}, {269, 382}},   // QMR38: 544 / 384 px per mm, 382.5 to even
        {2, "240 mm/160 mm", {544, 363}, {431, 612}},   // PORT24: 544 / 240 px per mm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        footOn(c.plate);
        runRealSize([&](TfmRealSize& w) {
            EXPECT_EQ(w.labPlate->text(), c.label);
            EXPECT_EQ(w.panDisplay->size(), c.panel);
            EXPECT_EQ(w.frame().size(), c.a4p);
            lookShot(&w, QString("realsize-plate%1").arg(c.plate));
        });
    }
}

TEST_F(RealSizeTest, PrintsWithoutPreviewOrWithIt)
{
    footOn(3);
    const QString pdf = folder->dir() + "real.pdf";
    // Preview off, no printer: the save dialog, then the PDF.
    dialogs.expectSaveFile(pdf);
    runRealSize([&](TfmRealSize& w) {
        w.btPrint->click();
        EXPECT_TRUE(w.btPrint->isEnabled());
    });
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_FALSE(QFile::exists(TF_Print::SystemBmp()));
    EXPECT_TRUE(run("pdfinfo", {pdf}).contains("595 x 842 pts (A4)")) << run("pdfinfo", {pdf}).toStdString();

    // Preview on: the report of the format in the preview.
    IniRealSizePreview = true;
    Report* shown = nullptr;
    runRealSize([&](TfmRealSize& w) {
        chooseFormat(w, 1);
        dialogs.answerDialog("fmPreview", [&](QDialog* dlg) {
            shown = static_cast<TfmPreview*>(dlg)->ppViewer1->report();
            return 0;
        });
        w.btPrint->click();
    });
    TF_Print* pr = F_Print();
    ASSERT_EQ(shown, &pr->ppRealSizeA4L);
    EXPECT_EQ(pr->realSizeImage(1).picture.size(), QSize(1020, 718));   // 459 x 323 panel pixels
    EXPECT_TRUE(shown->generate().pageText(0).contains(m->windowTitle()));
    lookReport(*shown, "report-ppRealSizeA4L", 1);

    // A footprint the library cannot render: nothing printed, the button back on.
    IniRealSizePreview = false;
    const int before = int(dialogs.shown().size());
    runRealSize([&](TfmRealSize& w) {
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("ID_Acq", M->Id[1]));
        t.Delete();
        t.Close();
        M->Id[1] = 999999;
        w.btPrint->click();
        EXPECT_TRUE(w.btPrint->isEnabled());
    });
    // The window only: no save dialog, no message.
    EXPECT_EQ(int(dialogs.shown().size()), before + 1) << dialogs.shownTexts().join("|").toStdString();
    EXPECT_FALSE(QFile::exists(TF_Print::SystemBmp()));
}

// One millimetre of the plate prints as one millimetre of paper: two sensors 15 apart in a row
// and in a column, measured in the PDF's picture (pixels / its ppi) and on a 600 dpi raster.
TEST_F(RealSizeTest, ThePrintedPitchIsThePlatesPitch)
{
    struct Case { int plate; double pitch; int format; const char* paper; };
    const Case cases[] = {
        {3, 10.0, 3, "964 x 964 pts"},   // PORT32 on the 340 mm paper
        {3, 10.0, 0, "(A4)"},
        {5, 8.0, 3, "964 x 964 pts"},    // QMR38
        {5, 8.0, 0, "(A4)"},
        {2, 10.0, 0, "(A4)"},                  // PORT24: white below the plate
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("plate %1, format %2").arg(c.plate).arg(c.format).toStdString());
        footOn(c.plate);
        const QString pdf = folder->dir() + QString("pitch%1.pdf").arg(++k);
        dialogs.expectSaveFile(pdf);
        runRealSize([&](TfmRealSize& w) {
            chooseFormat(w, c.format);
            w.btPrint->click();
        });
        ASSERT_TRUE(QFile::exists(pdf));
        if (!lookFolder().isEmpty())
            QFile::copy(pdf, QDir(lookFolder()).filePath(QString("realsize-plate%1-format%2.pdf").arg(c.plate).arg(c.format)));
        EXPECT_TRUE(run("pdfinfo", {pdf}).contains(c.paper)) << run("pdfinfo", {pdf}).toStdString();

        // The embedded picture and its resolution.
        const QString list = run("pdfimages", {"-list", pdf});
        const QStringList lines = list.split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3) << list.toStdString();
        const QStringList cols = lines[2].split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(cols.size(), 14);
        const double xppi = cols[12].toDouble(), yppi = cols[13].toDouble();
        const QString stem = folder->dir() + QString("img%1").arg(k);
        run("pdfimages", {"-png", pdf, stem});
        const QImage picture(stem + "-000.png");
        ASSERT_FALSE(picture.isNull());
        const auto [rowPx, colPx] = rowAndColumnPixels(picture);
        EXPECT_NEAR(rowPx / xppi * 25.4 / 15, c.pitch, c.pitch * 0.005);
        EXPECT_NEAR(colPx / yppi * 25.4 / 15, c.pitch, c.pitch * 0.005);
        if (c.plate == 2 && c.format == 0) {
            // 160 mm of plate in a 270 mm frame: the rest prints white.
            const QRgb below = picture.pixel(picture.width() / 2, picture.height() - 5);
            EXPECT_EQ(below & 0xFFFFFF, 0xFFFFFFu);
        }

        // The page at 600 dpi.
        const QString raster = folder->dir() + QString("page%1").arg(k);
        run("pdftoppm", {"-r", "600", "-png", "-singlefile", pdf, raster});
        QImageReader::setAllocationLimit(1024);   // an A4 page at 600 dpi is 139 MB
        const QImage page(raster + ".png");
        ASSERT_FALSE(page.isNull());
        const auto [rowDots, colDots] = rowAndColumnPixels(page);
        EXPECT_NEAR(rowDots / 600 * 25.4 / 15, c.pitch, c.pitch * 0.005);
        EXPECT_NEAR(colDots / 600 * 25.4 / 15, c.pitch, c.pitch * 0.005);
    }
}

} // namespace
