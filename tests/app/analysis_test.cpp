// The analysis commands of the detail and comparison pages: the library's windows opened on the
// current slot, the graphs popup and what it enables, the framing of slot 1's footprint, the
// measuring tool on the detail panel, and the image popup (copy, save, series export).
#include "Started.h"

#include "pages/DetailPage.h"
#include "pages/ImagePopup.h"
#include "SeriesExport.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest/QTest>

#include <cmath>
#include <vector>

using namespace orvo99;
using namespace orvo99::test;

namespace {

class AnalysisTest : public StartedTest {
protected:
    void setSlot(int s, int id, int image = 1, int mode = 1)
    {
        ASSERT_TRUE(load(s, id));
        M->CurrentImage[size_t(s)] = image;
        M->DisplayMode[size_t(s)] = uint8_t(mode);
    }
    // Shows the detail page on slot 1 holding id.
    void detailOn(int id)
    {
        setSlot(1, id);
        M->CurrentSlot = 1;
        m->showPage(pmDetail);
        m->TestNavigation();
    }
    // Records the library windows shown (id and title) and closes each at once; during calls
    // `inside` while the window is open.
    struct Opened { QString id, title; };
    void recordWindows(QList<Opened>& out, std::function<void()> inside = {})
    {
        for (const char* id : {"TfmGraphDyn", "TfmStabilo", "TfmGraphDynSP", "TfmGraphDynLR", "TfmFFT", "Tfm3D",
                               "TfmRepart", "TfmPosturo", "TfmPostComp"}) {
            const QString name = QString::fromLatin1(id);
            dialogs.answerDialog(name, [&out, name, inside](QDialog* d) {
                out.append({name, d->windowTitle()});
                if (inside)
                    inside();
                return 0;
            });
        }
    }
    DetailPage& detail() { return *m->TS_Detail; }
    QString file(const QString& name) const { return QDir(folder->dir()).filePath(name); }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The stored frames of an acquisition, read by a cursor of our own.
    QByteArray storedFrames(int id)
    {
        dbe::Table d(folder->data(), "Data.DB");
        d.Open();
        return d.Locate("ID_Acq", id) ? d.FieldByName("Data")->AsBytes() : QByteArray();
    }
};

// Each command opens its window on the current slot, with the application title before the
// caption where the window takes one; the trace of a dynamic measurement opens nothing.
TEST_F(AnalysisTest, CommandsOpenTheirWindowOnTheCurrentSlot)
{
    struct Case { const char* what; int kind; std::function<void(DetailPage&)> click; const char* window; bool titled; };
    const Case cases[] = {
        {"3D static", 0, [](DetailPage& d) { d.B_3D_DetClick(); }, "Tfm3D", true},
        {"repartition static", 0, [](DetailPage& d) { d.B_RepartClick(); }, "TfmRepart", true},
        {"trace posture", 2, [](DetailPage& d) { d.B_TracePosClick(); }, "TfmPosturo", true},
        {"trace dynamic", 1, [](DetailPage& d) { d.B_TracePosClick(); }, nullptr, false},
        {"Ruvedir dynamic", 1, [](DetailPage& d) { d.popGraphClick(); }, "TfmGraphDyn", false},
        {"Ruvedir posture", 2, [](DetailPage& d) { d.popGraphClick(); }, "TfmStabilo", true},
        {"comparison posture", 2, [](DetailPage& d) { d.B_GraphClick(); }, "TfmStabilo", true},
        {"superposition SP", 1, [](DetailPage& d) { d.popGraphSPClick(); }, "TfmGraphDynSP", false},
        {"superposition LR", 1, [](DetailPage& d) { d.popGraphCompClick(); }, "TfmGraphDynLR", false},
        {"FFT", 2, [](DetailPage& d) { d.popGraphFFTClick(); }, "TfmFFT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = c.kind == 0 ? stat : c.kind == 1 ? dyn : post;
        detailOn(id);
        const QString caption = m->ChangeCaption(1);
        ASSERT_FALSE(caption.isEmpty());
        m->SetTimer(true);
        dialogs.clear();
        QList<Opened> opened;
        recordWindows(opened);
        c.click(detail());
        EXPECT_FALSE(m->TT_Timer.isActive()) << "the animation stops";
        if (!c.window) {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.shownTexts().join('|').toStdString();
            continue;
        }
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].id, QString::fromLatin1(c.window));
        // The gait graph carries the application title; the other windows the slot's caption.
        if (c.titled)
            EXPECT_EQ(opened[0].title.toStdString(), (QStringLiteral("Orvo 99 - ") + caption).toStdString());
        else if (opened[0].id == QStringLiteral("TfmGraphDyn"))
            EXPECT_EQ(opened[0].title, QStringLiteral("Orvo 99"));
        else
            EXPECT_TRUE(opened[0].title.contains(caption)) << opened[0].title.toStdString();
    }
}

// "Comparaison de mesures" gathers the measurements on one gait graph; "Ruvedir" starts anew.
TEST_F(AnalysisTest, GaitGraphGathersMeasurementsUntilRuvedir)
{
    const int other = addMeasure(1, 8);
    QList<int> counts;
    QList<Opened> opened;
    QStringList legends;
    recordWindows(opened, [&] {
        counts << OVGraphDynCount();
        legends.clear();
        for (int16_t k = 1; k <= 4; ++k) {
            char buf[256] = {};
            OVGraphDynGetLegend(buf, sizeof buf, k);
            legends << QString::fromUtf8(buf);
        }
    });
    detailOn(dyn);
    const QString a = m->ChangeCaption(1);
    detail().B_GraphClick();
    detailOn(other);
    const QString b = m->ChangeCaption(1);
    detail().B_GraphClick();
    ASSERT_EQ(counts, (QList<int>{1, 2}));
    EXPECT_EQ(legends.mid(0, 2), (QStringList{a, b}));
    EXPECT_TRUE(legends[2].isEmpty());
    detail().popGraphClick();
    EXPECT_EQ(counts.last(), 1);
}

// The spectrum is slot 1's even when another posture was loaded since.
TEST_F(AnalysisTest, SpectrumIsSlotOnesWhateverWasLoadedSince)
{
    const int other = addMeasure(2, 16);
    auto spectrum = [&](bool otherCurrent) {
        detailOn(post);
        if (otherCurrent) {
            EXPECT_GE(OVLoadData(other, nullptr, 0), 0);
        }
        const QString name = file(otherCurrent ? "after.bmp" : "fresh.bmp");
        QList<Opened> opened;
        recordWindows(opened, [&] { OVGraphFFTSaveToFile(0, name.toUtf8().constData(), 0, 0, 300, 200, 0); });
        detail().popGraphFFTClick();
        EXPECT_EQ(opened.size(), 1);
        return QImage::fromData(read(name));
    };
    const QImage fresh = spectrum(false);
    ASSERT_FALSE(fresh.isNull());
    EXPECT_EQ(spectrum(true), fresh);
}

// The framing edits slot 1's acquisition even when another row was loaded since.
TEST_F(AnalysisTest, FramingActsOnSlotOneAndWritesItsRow)
{
    const int other = addMeasure(0, 1);
    detailOn(stat);
    const QByteArray before = storedFrames(stat), otherBefore = storedFrames(other);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_GE(OVLoadData(other, nullptr, 0), 0);   // another row current in the library
    m->findChild<QToolButton*>("B_MoveRight")->click();
    const QByteArray after = storedFrames(stat);
    ASSERT_EQ(after.size(), before.size());
    // One column to the right: every stored sensor moved by one.
    for (int r = 0; r < 16; ++r)
        for (int c = 1; c < 16; ++c)
            ASSERT_EQ(after[r * 16 + c], before[r * 16 + c - 1]) << r << "," << c;
    EXPECT_EQ(storedFrames(other), otherBefore);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// "Centrer" through its button: the footprint goes to the same place wherever it stood, and the
// row keeps it.
TEST_F(AnalysisTest, CentreButtonPutsTheFootprintInOnePlace)
{
    detailOn(stat);
    auto* centre = m->findChild<QToolButton*>("B_Center");
    ASSERT_NE(centre, nullptr);
    centre->click();
    const QByteArray centred = storedFrames(stat);
    ASSERT_FALSE(centred.isEmpty());
    m->findChild<QToolButton*>("B_MoveRight")->click();
    m->findChild<QToolButton*>("B_MoveDown")->click();
    m->findChild<QToolButton*>("B_MoveRight")->click();
    ASSERT_NE(storedFrames(stat), centred);
    centre->click();
    EXPECT_EQ(storedFrames(stat), centred);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// "Comparaison données posturographiques" of the comparison page: slot 1 under the first
// caption, slot 2 under the second.
TEST_F(AnalysisTest, PostureComparisonButtonPassesTheSlotsCaptionsInOrder)
{
    const int other = addMeasure(2, 12);
    setSlot(1, post);
    setSlot(2, other);
    M->MeasureTime[2] = QStringLiteral("10:30");   // two measurements of one examination told apart
    m->showPage(pmCompare);
    const QString first = m->ChangeCaption(1), second = m->ChangeCaption(2);
    ASSERT_NE(first, second);
    // The x of the label of each caption over the two columns.
    int xFirst = -1, xSecond = -1, opened = 0;
    dialogs.answerDialog(QStringLiteral("TfmPostComp"), [&](QDialog* d) {
        ++opened;
        for (QLabel* l : d->findChildren<QLabel*>()) {
            if (l->text() == first)
                xFirst = l->x();
            else if (l->text() == second)
                xSecond = l->x();
        }
        return 0;
    });
    auto* button = m->findChild<QToolButton*>("B_PostComp");
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_EQ(opened, 1);
    ASSERT_GE(xFirst, 0);
    ASSERT_GE(xSecond, 0);
    EXPECT_LT(xFirst, xSecond);
}

TEST_F(AnalysisTest, FramingAtTheEdgeChangesNothing)
{
    // A footprint touching the leftmost column, never loaded before.
    const int edge = addMeasure(0, 1);
    {
        dbe::Table d(folder->data(), "Data.DB");
        d.Open();
        ASSERT_TRUE(d.Locate("ID_Acq", edge));
        QByteArray f = d.FieldByName("Data")->AsBytes();
        for (int r = 3; r < 13; ++r)
            f[r * 16] = char(200);
        d.Edit();
        d.FieldByName("Data")->setBytes(f);
        d.Post();
    }
    detailOn(edge);
    const QByteArray before = storedFrames(edge);
    m->findChild<QToolButton*>("B_MoveLeft")->click();
    const QByteArray after = storedFrames(edge);
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], before[i]) << i;
    // The save is still asked for (the table skips unchanged columns) and succeeds.
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// A turn of a plate whose columns and rows differ is refused: the frames stay as they were.
TEST_F(AnalysisTest, TurnOnANonSquarePlateIsRefused)
{
    const int wide = addMeasure(0, 1);
    {
        dbe::Table d(folder->data(), "Data.DB");
        d.Open();
        ASSERT_TRUE(d.Locate("ID_Acq", wide));
        QByteArray f(24 * 16, '\0');
        for (int r = 3; r < 13; ++r)
            for (int c = 8; c < 14; ++c)
                f[r * 24 + c] = char(80 + r * 5 + c);
        d.Edit();
        d.FieldByName("ID_Pla")->setAsInteger(2);   // 24 columns x 16 rows
        d.FieldByName("DimImage")->setAsInteger(24 * 16);
        d.FieldByName("Data")->setBytes(f);
        d.Post();
    }
    detailOn(wide);
    const QByteArray before = storedFrames(wide);
    m->findChild<QToolButton*>("B_RotLeft")->click();
    m->findChild<QToolButton*>("B_RotRight")->click();
    EXPECT_EQ(storedFrames(wide), before);
    // A move is not refused there.
    m->findChild<QToolButton*>("B_MoveDown")->click();
    const QByteArray moved = storedFrames(wide);
    ASSERT_EQ(moved.size(), before.size());
    EXPECT_EQ(moved.mid(24, 24 * 15), before.left(24 * 15));
}

// The pressure under the mouse on the detail panel, empty outside the footprint's image.
TEST_F(AnalysisTest, MeasuringToolAndValueUnderTheMouse)
{
    detailOn(stat);
    m->show();
    QWidget* panel = m->P_Detail;
    m->B_Mesurer->click();
    const int w = panel->width(), h = panel->height();
    ASSERT_GT(w, 50);
    // Somewhere on the footprint a value shows, formatted as the library formats pressures.
    QString shown;
    float value = -1;
    for (int y = h / 4; y < 3 * h / 4 && shown.isEmpty(); y += 4)
        for (int x = w / 4; x < 3 * w / 4 && shown.isEmpty(); x += 4) {
            detail().P_DetailMouseMove(QPoint(x, y));
            value = OVGetValue(M->Id[1], uint16_t(M->CurrentImage[1]), M->Foot[1], x, y);
            if (value > 0)
                shown = m->edVal->text();
        }
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.contains(QString::number(int(value)))) << shown.toStdString() << " for " << value;
    // Outside the picture: nothing.
    detail().P_DetailMouseMove(QPoint(w + 40, h + 40));
    EXPECT_EQ(m->edVal->text(), QString());
    // A press and a move on the panel place the tool's points (no message, no crash).
    detail().P_DetailMouseDown(QPoint(w / 3, h / 3));
    detail().P_DetailMouseMove(QPoint(w / 2, h / 2));
    detail().P_DetailMouseDown(QPoint(w / 2, h / 2));
    EXPECT_TRUE(messages().isEmpty());
}

// Which commands the detail page offers by the current slot's kind.
TEST_F(AnalysisTest, CommandsFollowTheKindOfTheCurrentSlot)
{
    struct Case { int kind; bool graphs, ruvedir, gait, fft, trace; };
    const Case cases[] = {{0, false, false, false, false, false}, {1, true, true, true, false, false}, {2, true, true, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        detailOn(c.kind == 0 ? stat : c.kind == 1 ? dyn : post);
        EXPECT_EQ(m->btGraph->isEnabled(), c.graphs);
        EXPECT_EQ(detail().popGraph->isEnabled(), c.ruvedir);
        for (QAction* a : {detail().B_Graph, detail().popGraphSP, detail().popGraphComp})
            EXPECT_EQ(a->isEnabled(), c.gait) << a->objectName().toStdString();
        EXPECT_EQ(detail().popGraphFFT->isEnabled(), c.fft);
        EXPECT_EQ(m->B_TracePos->isEnabled(), c.trace);
    }
}

// The image popup acts on the slot of its panel, as that panel draws it.
TEST_F(AnalysisTest, ImageSavedIsThePanelsSlot)
{
    setSlot(1, stat, 1);
    setSlot(2, post, 3, 2);
    M->IsoLevel1[2] = 20, M->IsoLevel2[2] = 40, M->IsoLevel3[2] = 80;
    ImagePopup& pop = *m->Images;
    auto saveFrom = [&](QWidget* panel, const QString& name) {
        dialogs.expectSaveFile(file(name));
        pop.popupFor(panel, QPoint(0, 0));
        pop.popCopy->hide();
        pop.popCopyToFileClick();
        return read(file(name));
    };
    const QByteArray detailPic = saveFrom(m->P_Detail, "detail.bmp");
    const QImage detailImage = QImage::fromData(detailPic);
    EXPECT_EQ(detailImage.size(), QSize(500, 500));
    // Top right of the comparison page: slot 2, in its levels, pixel for pixel the library's.
    const QByteArray dh = saveFrom(m->P_DH, "dh.bmp");
    OVIsoSetPc(20, 40, 80);
    ASSERT_TRUE(OVSaveToFile(post, 3, M->Foot[2], 2, 0, 0, 500, 500, file("lib.bmp").toUtf8().constData()));
    EXPECT_EQ(QImage::fromData(dh), QImage::fromData(read(file("lib.bmp"))));
    EXPECT_NE(QImage::fromData(dh), detailImage);
    // The clipboard gets the same picture.
    pop.popupFor(m->P_DH, QPoint(0, 0));
    pop.popCopy->hide();
    pop.popCopyToClipClick();
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              QImage::fromData(dh).convertToFormat(QImage::Format_RGB32));
    // The default extension is added to a name without one.
    saveFrom(m->P_DH, "noext");
    EXPECT_TRUE(QFile::exists(file("noext.bmp")));
    // An empty slot: no dialog, no file.
    M->Clear(4);
    dialogs.clear();
    pop.popupFor(m->P_DB, QPoint(0, 0));
    pop.popCopy->hide();
    pop.popCopyToFileClick();
    pop.popCopyToClipClick();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // A file that cannot be written is reported.
    dialogs.expectSaveFile(file("missing/dir/x.bmp"));
    pop.popupFor(m->P_GH, QPoint(0, 0));
    pop.popCopy->hide();
    pop.popCopyToFileClick();
    EXPECT_EQ(messages().size(), 1) << messages().join('|').toStdString();
}

// The left panels draw their slot as a left foot whatever the slot's foot.
TEST_F(AnalysisTest, LeftPanelSavesTheLeftFoot)
{
    setSlot(1, dyn, 2);
    setSlot(2, dyn, 2);
    M->CurrentImage[1] = M->CurrentImage[2] = 2;
    M->Foot[1] = 2;
    ImagePopup& pop = *m->Images;
    dialogs.expectSaveFile(file("gh.bmp"));
    pop.popupFor(m->P_GH, QPoint(0, 0));
    pop.popCopy->hide();
    pop.popCopyToFileClick();
    OVIsoSetPc(M->IsoLevel1[1], M->IsoLevel2[1], M->IsoLevel3[1]);
    ASSERT_TRUE(OVSaveToFile(dyn, 2, 1, M->DisplayMode[1], 0, 0, 500, 500, file("left.bmp").toUtf8().constData()));
    ASSERT_TRUE(OVSaveToFile(dyn, 2, 2, M->DisplayMode[1], 0, 0, 500, 500, file("right.bmp").toUtf8().constData()));
    const QImage gh = QImage::fromData(read(file("gh.bmp")));
    EXPECT_EQ(gh, QImage::fromData(read(file("left.bmp"))));
    EXPECT_NE(gh, QImage::fromData(read(file("right.bmp"))));
}

// "posturo.txt": the summary line, the header and one line per image, CR LF, on the popup's slot.
TEST_F(AnalysisTest, PostureSeriesFileMatchesTheGoldenFile)
{
    const int four = addMeasure(2, 4);
    const QByteArray golden = read(QStringLiteral(ORVO_APP_TEST_DIR "/golden/posturo.txt"));
    ASSERT_FALSE(golden.isEmpty());
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "French");
        auto settings = orvo::common::frenchFormatSettings();
        if (english)
            settings.DecimalSeparator = QLatin1Char('.');
        orvo::common::setFormatSettings(settings);
        setSlot(1, four, 3);
        setSlot(2, post, 2);
        const QString name = file(english ? "en.txt" : "fr.txt");
        dialogs.expectSaveFile(name);
        m->Images->popupFor(m->P_Detail, QPoint(0, 0));
        m->Images->popCopy->hide();
        m->Images->popExportSeriesClick();
        QByteArray expected = golden;
        if (english)
            expected.replace(',', '.');
        EXPECT_EQ(read(name).toStdString(), expected.toStdString());
        EXPECT_EQ(M->CurrentImage[1], 3) << "the slot keeps its image";
        EXPECT_EQ(messages().last(), QStringLiteral("Export completed successfully."));
    }
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
}

TEST_F(AnalysisTest, PostureSeriesOtherSlotsAndRefusals)
{
    // From the top right panel: slot 2's measurement.
    setSlot(1, stat, 1);
    setSlot(2, post, 1);
    dialogs.expectSaveFile(file("dh.txt"));
    m->Images->popupFor(m->P_DH, QPoint(0, 0));
    m->Images->popCopy->hide();
    m->Images->popExportSeriesClick();
    EXPECT_EQ(read(file("dh.txt")), postureSeriesText(post, 10, M->Foot[2]));
    EXPECT_EQ(read(file("dh.txt")).count("\r\n"), 12);

    // Static: a message, no dialog, no file.
    dialogs.clear();
    m->Images->popupFor(m->P_Detail, QPoint(0, 0));
    m->Images->popCopy->hide();
    m->Images->popExportSeriesClick();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("No serie for static acquisition.")});

    // A file that cannot be written: the error only, nothing left behind.
    setSlot(1, post, 1);
    dialogs.clear();
    dialogs.expectSaveFile(file("missing/posturo.txt"));
    m->Images->popupFor(m->P_Detail, QPoint(0, 0));
    m->Images->popCopy->hide();
    m->Images->popExportSeriesClick();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_NE(messages()[0], QStringLiteral("Export completed successfully.")) << messages()[0].toStdString();
    EXPECT_FALSE(QDir(file("missing")).exists());
}

// A dynamic measurement: the library's gait-line file; success or the failed write is told.
TEST_F(AnalysisTest, GaitLinesOfADynamicSlot)
{
    setSlot(1, dyn, 1);
    struct Case { const char* file; bool written; };
    for (const Case& c : {Case{"gait.txt", true}, Case{"missing/gait.txt", false}}) {
        SCOPED_TRACE(c.file);
        dialogs.clear();
        const QString target = file(QString::fromLatin1(c.file));
        dialogs.answerDialog(QStringLiteral("SaveDia"), [target](QDialog* d) {
            static_cast<QFileDialog*>(d)->selectFile(target);
            return int(QDialog::Accepted);
        });
        m->Images->popupFor(m->P_Detail, QPoint(0, 0));
        m->Images->popCopy->hide();
        m->Images->popExportSeriesClick();
        EXPECT_EQ(QFile::exists(file(QString::fromLatin1(c.file))), c.written);
        ASSERT_EQ(messages().size(), 1);
        EXPECT_EQ(messages()[0] == QStringLiteral("Export completed successfully."), c.written) << messages()[0].toStdString();
    }
}

// The detail page of a walk stays as it was through the gait-line export: its picture, results
// and time while the file dialog is open (the page repaints behind it) and after, and the
// mosaic still opens on it.
TEST_F(AnalysisTest, GaitLineExportLeavesTheDetailPageAsItWas)
{
    m->setWindowState(Qt::WindowNoState);
    m->resize(1024, 768);
    m->show();
    detailOn(dyn);
    M->CurrentImage[1] = 2;
    m->ChangeDisplay();
    ASSERT_TRUE(waitFor([&] { return m->P_Detail->isVisible(); }, 5000));
    auto page = [&] {
        return QStringList{m->T_SurfaceT->text(), m->T_PMax->text(), m->T_PMoy->text(), m->edTime->text()};
    };
    m->P_Detail->repaint();
    m->Calcul();
    const QStringList before = page();
    const QImage picture = m->P_Detail->grab().toImage();
    ASSERT_FALSE(before[0].trimmed().isEmpty());
    ASSERT_NE(before[0].trimmed(), QStringLiteral("0"));
    QStringList during;
    QImage duringPicture;
    const QString target = file("gait.txt");
    dialogs.answerDialog(QStringLiteral("SaveDia"), [&](QDialog* d) {
        m->P_Detail->repaint();
        during = page();
        duringPicture = m->P_Detail->grab().toImage();
        static_cast<QFileDialog*>(d)->selectFile(target);
        return int(QDialog::Accepted);
    });
    m->Images->popupFor(m->P_Detail, QPoint(0, 0));
    m->Images->popCopy->hide();
    m->Images->popExportSeriesClick();
    ASSERT_TRUE(QFile::exists(target));
    EXPECT_EQ(during, before);
    EXPECT_TRUE(duringPicture == picture);
    EXPECT_EQ(M->Id[1], dyn);
    m->P_Detail->repaint();
    EXPECT_EQ(page(), before);
    EXPECT_TRUE(m->P_Detail->grab().toImage() == picture);
    bool mosaic = false;
    dialogs.answerDialog(QStringLiteral("fmMosaiq"), [&](QDialog*) {
        mosaic = true;
        return 0;
    });
    m->TS_Detail->B_MosClick();
    EXPECT_TRUE(mosaic);
}

TEST_F(AnalysisTest, LongPostureGivesOneLinePerImage)
{
    const int big = addMeasure(2, 512);
    setSlot(1, big, 1);
    dialogs.expectSaveFile(file("big.txt"));
    m->Images->popupFor(m->P_Detail, QPoint(0, 0));
    m->Images->popCopy->hide();
    m->Images->popExportSeriesClick();
    const QByteArray text = read(file("big.txt"));
    EXPECT_EQ(text.count("\r\n"), 514);
    EXPECT_TRUE(text.endsWith("\r\n"));
    EXPECT_EQ(text.count('\n'), 514);
}

} // namespace

namespace {

// The series file's numbers are written by a fast path that must agree with FloatToStrF(Fixed,
// 5, 2): ties, carries, tiny and negative values, the switch to the exponent form, and a sweep.
TEST(SeriesText, FastNumbersAgreeWithFloatToStrF)
{
    std::vector<double> values = {0.0, -0.0, 0.001, -0.001, 0.004999, 0.005, -0.005, 0.125, 0.375, 2.675, 9.995, 99.995,
                                  999.995, 1234.565, 12345.5, 99999.4, 99999.5, 123456.0, 1e7, 1e-7, -57.92, 42.08,
                                  1839.3, 0.1 + 0.2, std::nan(""), INFINITY, -INFINITY};
    uint64_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = double(seed >> 11) / double(1ULL << 53);
        const int scale = int(seed % 9) - 3;   // 1e-3 .. 1e5
        values.push_back((seed & 1 ? -1 : 1) * unit * std::pow(10.0, scale));
        values.push_back(std::round(unit * 100000) / 1000);   // values on exact thousandths
    }
    for (char sep : {',', '.'}) {
        auto settings = orvo::common::frenchFormatSettings();
        settings.DecimalSeparator = QLatin1Char(sep);
        orvo::common::setFormatSettings(settings);
        for (double v : values) {
            QByteArray fast;
            appendFixed52(fast, v, sep);
            const QByteArray slow = orvo::common::FloatToStrF(v, orvo::common::FloatFormat::Fixed, 5, 2).toLatin1();
            ASSERT_EQ(fast.toStdString(), slow.toStdString()) << v;
        }
    }
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
}

} // namespace

namespace {

class MeasuringToolTest : public AnalysisTest {
protected:
    QWidget* tool() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TfmToolMes"))
                return w;
        return nullptr;
    }
    QPushButton* toolButton(const QString& caption) const
    {
        for (QPushButton* b : tool()->findChildren<QPushButton*>())
            if (b->text() == caption)
                return b;
        return nullptr;
    }
    // The list of finished items (the read-only one of the tool's two combo boxes).
    QComboBox* results() const
    {
        for (QComboBox* c : tool()->findChildren<QComboBox*>())
            if (!c->isEditable())
                return c;
        return nullptr;
    }
    static QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
    // A press, a drag with the button held and a release on the picture, as the mouse does it.
    void pressDragRelease(QPoint from, QPoint to)
    {
        QWidget* panel = m->P_Detail;
        QTest::mousePress(panel, Qt::LeftButton, {}, from);
        for (int k = 1; k <= 8; ++k) {
            const QPoint at = from + (to - from) * k / 8;
            QMouseEvent move(QEvent::MouseMove, at, panel->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(panel, &move);
        }
        QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
    }
    void click(QPoint at) { QTest::mouseClick(m->P_Detail, Qt::LeftButton, {}, at); }
};

// The tool opens right of the picture, clear of the framing buttons and whole on the screen,
// whatever the size of the main window; moved by the operator, it stays there the next time.
TEST_F(MeasuringToolTest, OpensBesideThePictureClearOfTheFramingButtons)
{
    detailOn(dyn);
    m->setWindowState(Qt::WindowNoState);
    for (QSize size : {QSize(800, 600), QSize(1280, 1024)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        m->resize(size);
        m->move(0, 0);
        m->show();
        ASSERT_TRUE(waitFor([&] { return m->P_Detail->isVisible(); }, 10000));
        QCoreApplication::processEvents();
        m->B_Mesurer->click();
        ASSERT_TRUE(tool());
        ASSERT_TRUE(waitFor([&] { return tool()->isVisible(); }, 10000));
        const QRect framing = onScreen(m->findChild<QWidget*>(QStringLiteral("P_Cadrage")));
        const QRect window = tool()->frameGeometry();
        EXPECT_FALSE(window.intersects(framing));
        EXPECT_TRUE(tool()->screen()->availableGeometry().contains(window));
        // While the screen has room, the picture and the results stay clear too.
        const QRect free = tool()->screen()->availableGeometry();
        if (onScreen(m->P_Detail).right() + 8 + window.width() <= free.right()) {
            EXPECT_FALSE(window.intersects(onScreen(m->P_Detail)));
        }
        QRect results = onScreen(m->findChild<QWidget*>(QStringLiteral("grpImage")));
        for (const char* name : {"panRepartition", "P_DataPosturo"})
            if (QWidget* w = m->findChild<QWidget*>(QString::fromLatin1(name)); w && w->isVisible())
                results |= onScreen(w);
        if (results.bottom() + 8 + window.height() <= free.bottom()) {
            EXPECT_FALSE(window.intersects(results));
        }
        // The mark list widens it: still whole on the screen.
        toolButton(QStringLiteral(">>>"))->click();
        EXPECT_TRUE(free.contains(tool()->frameGeometry()));
        toolButton(QStringLiteral("<<<"))->click();
        // Moved by the operator, a second click on "Mesure" leaves it there.
        tool()->move(free.topLeft() + QPoint(3, 5));
        const QPoint moved = tool()->pos();
        m->B_Mesurer->click();
        EXPECT_EQ(tool()->pos(), moved);
        OVMesureHide();
    }
}

// Where the tool opens: right of the picture, below the framing buttons and below the results
// shown right of the picture.
TEST(MeasuringToolPlace, RightOfThePictureBelowTheButtonsAndTheResults)
{
    const QRect panel(10, 180, 440, 350), framing(12, 140, 250, 30);
    struct Case { const char* what; QRect results; QPoint place; };
    const Case cases[] = {
        {"no results", QRect(), {458, 180}},
        {"the quarters right of the picture", QRect(460, 75, 330, 370), {458, 453}},
        {"results ending above the picture", QRect(460, 75, 330, 60), {458, 180}},
        {"results left of the picture's right edge", QRect(0, 75, 300, 500), {458, 180}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetailPage::measuringToolPlace(panel, framing, c.results), c.place) << c.what;
    EXPECT_EQ(DetailPage::measuringToolPlace(panel, QRect(12, 140, 250, 60)), QPoint(458, 208));
}

// The tool, hidden while the detail page prints (the framing window of the real-size print or
// the preview), is back afterwards where it was, with its items and bound to the picture again,
// when it was open; closed, it stays closed.
TEST_F(MeasuringToolTest, BackAfterThePrintsWhenItWasOpen)
{
    detailOn(stat);
    m->setWindowState(Qt::WindowNoState);
    m->resize(800, 600);
    m->show();
    ASSERT_TRUE(waitFor([&] { return m->P_Detail->isVisible(); }, 10000));
    QToolButton* print = m->findChild<QToolButton*>("B_Det_Print");
    ASSERT_NE(print, nullptr);
    bool toolDuring = true;
    dialogs.answerDialog("fmRealSize", [&](QDialog*) {
        toolDuring = tool()->isVisible();
        return int(orvo::platform::mrCancel);
    });
    dialogs.answerDialog("fmPreview", [&](QDialog*) {
        toolDuring = tool()->isVisible();
        return 0;
    });
    struct Case { const char* what; Qt::KeyboardModifiers keys; };
    for (const Case& c : {Case{"real size", Qt::ControlModifier}, Case{"preview", Qt::NoModifier}}) {
        SCOPED_TRACE(c.what);
        m->B_Mesurer->click();
        ASSERT_TRUE(waitFor([&] { return tool() && tool()->isVisible(); }, 10000));
        tool()->move(tool()->pos() + QPoint(-20, 10));
        const QPoint at = tool()->pos();
        toolButton(QStringLiteral("Longueur"))->click();
        const int w = m->P_Detail->width(), h = m->P_Detail->height();
        pressDragRelease(QPoint(w / 3, h / 3), QPoint(w / 2, h / 3));
        QTest::mouseClick(m->P_Detail, Qt::LeftButton, {}, QPoint(w / 2, h / 3));
        const int items = results()->count();
        ASSERT_GT(items, 0);
        QTest::mouseClick(print, Qt::LeftButton, c.keys);
        EXPECT_FALSE(toolDuring);
        EXPECT_TRUE(waitFor([&] { return tool()->isVisible(); }, 10000));
        EXPECT_EQ(tool()->pos(), at);
        EXPECT_EQ(results()->count(), items);
        // Measuring goes on, on this page's picture.
        toolButton(QStringLiteral("Longueur"))->click();
        pressDragRelease(QPoint(w / 3, h / 2), QPoint(w / 2, h / 2));
        QTest::mouseClick(m->P_Detail, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
        EXPECT_EQ(results()->count(), items + 1);
        // Closed before the print, it stays closed.
        OVMesureHide();
        QTest::mouseClick(print, Qt::LeftButton, c.keys);
        QCoreApplication::processEvents();
        EXPECT_FALSE(tool()->isVisible());
    }
}

// Each kind of measurement made with the mouse on the detail picture gives its value and one unit
// in the tool's results list: nothing appended twice, nothing left of another text.
TEST_F(MeasuringToolTest, ResultTextsMadeWithTheMouse)
{
    detailOn(stat);
    m->setWindowState(Qt::WindowNoState);
    m->resize(800, 600);
    m->show();
    m->B_Mesurer->click();
    ASSERT_TRUE(waitFor([&] { return tool() && tool()->isVisible(); }, 10000));
    const int w = m->P_Detail->width(), h = m->P_Detail->height();
    const QPoint a(w / 3, h / 3), b(w / 2, h / 2), c(w / 3, h / 2);
    struct Case {
        QString button;
        bool angle;       // a third point
        QString pattern;  // the whole label
    };
    const Case cases[] = {
        {QStringLiteral("Longueur"), false, QStringLiteral("^Longueur/ *[0-9]+,[0-9]{2} cm$")},
        {QStringLiteral("Surface"), false, QStringLiteral("^Surf\\./ *[0-9]+,[0-9]{2} cm²$")},
        {QStringLiteral("Angle"), true, QStringLiteral("^Angle/[0-9]+,[0-9]°$")},
        {QStringLiteral("Pression"), false, QStringLiteral("^Pression/ *[0-9]+ g/cm²$")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.button.toStdString());
        const int before = results()->count();
        toolButton(k.button)->click();
        pressDragRelease(a, b);
        if (k.angle)
            pressDragRelease(b, c);
        click(k.angle ? c : b);
        ASSERT_EQ(results()->count(), before + 1);
        const QString label = results()->itemText(before);
        EXPECT_TRUE(QRegularExpression(k.pattern).match(label).hasMatch()) << label.toStdString();
    }
}

} // namespace
