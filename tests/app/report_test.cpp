// The measurement reports on a started program: legends by display mode, reference keys of 0,
// ages, an empty plate half, the posturography values and their "#", the comparison frames, the
// line legend, the choice of report, and the picture hand-over through "_SYSTEM.BMP". Pictures of
// the seven reports go to $ORVO_LOOK_SHOTS when it is set.
#include "Started.h"

#include "Forms.h"
#include "Msg.h"
#include "Preview.h"
#include "Print.h"
#include "PrintParts.h"
#include "analysis/PostComp.h"
#include "analysis/Posturo.h"
#include "core/Globals.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/report/PrintReport.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <orvo/platform/Handles.h>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo::platform::report;

namespace {

class ReportTest : public StartedTest {
protected:
    void SetUp() override {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        pr = F_Print();
        ASSERT_NE(pr, nullptr);
        QFile::remove(TF_Print::SystemBmp());
    }
    void TearDown() override {
        // The hand-over file never outlives a routine.
        EXPECT_FALSE(QFile::exists(TF_Print::SystemBmp()));
        StartedTest::TearDown();
    }

    TF_Data& d() { return *F_Data(); }
    QString cap(Report& r, const QString& name) { return r.item<ReportLabel>(name).caption; }
    ReportImage& img(Report& r, const QString& name) { return r.item<ReportImage>(name); }
    ReportShape& shp(Report& r, const QString& name) { return r.item<ReportShape>(name); }
    QString page(Report& r) { return r.generate().pageText(0); }

    // A Data.DB row of plate 1 (16 x 16) from frames (256 bytes each).
    int addRow(int kind, const QList<QByteArray>& frames, int freq) {
        QByteArray bytes;
        for (const QByteArray& f : frames)
            bytes += f;
        const int total = int(frames.size()) - (kind == 2 ? 1 : 0);
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        t.Append();
        t.FieldByName("TypeAcq")->setAsInteger(kind);
        t.FieldByName("NbImages")->setAsInteger(total);
        t.FieldByName("DimImage")->setAsInteger(256);
        t.FieldByName("ID_Pla")->setAsInteger(1);
        t.FieldByName("Poids")->setAsFloat(70);
        t.FieldByName("Frequence")->setAsInteger(freq);
        if (dbe::Field* f = t.FindField("VP"))
            f->setAsInteger(100);
        if (dbe::Field* f = t.FindField("ZIPPED"))
            f->setAsInteger(0);
        t.FieldByName("Data")->setBytes(bytes);
        for (int k = 1; k <= 8; ++k)
            if (dbe::Field* f = t.FindField(QStringLiteral("I%1").arg(k)))
                f->setAsInteger(-1);
        t.Post();
        return t.FieldByName("ID_Acq")->AsInteger();
    }
    // A foot on columns c0..c1, rows 3..12.
    static QByteArray foot(int c0, int c1) {
        QByteArray f(256, '\0');
        for (int r = 3; r < 13; ++r)
            for (int c = c0; c <= c1; ++c)
                f[r * 16 + c] = char(60 + (r * 5 + c * 3) % 120);
        return f;
    }
    // The picture the library gives for these arguments, as finely as a report asks for it.
    QImage render(int id, int image, int side, int view, int w, int h) {
        const QString file = QDir(folder->dir()).filePath("expected.bmp");
        QFile::remove(file);
        const uint8_t former = OVSetSaveScale(uint8_t(parts::HandOver::kPrintScale));
        const bool saved = OVSaveToFile(id, uint16_t(image), uint8_t(side), uint8_t(view), 0, 0, w, h, file.toUtf8().constData());
        OVSetSaveScale(former);
        if (!saved)
            return QImage();
        QImage i(file);
        QFile::remove(file);
        i.setDevicePixelRatio(parts::HandOver::kPrintScale);
        return i;
    }
    // A report picture's size in the report (screen pixels).
    static QSize boxSize(const QImage& i) { return i.deviceIndependentSize().toSize(); }
    void setSlot(int s, int id, int mode, int foot = 0) {
        ASSERT_TRUE(load(s, id));
        M->DisplayMode[size_t(s)] = uint8_t(mode);
        if (foot)
            M->Foot[size_t(s)] = uint8_t(foot);
    }

    TF_Print* pr = nullptr;
};

TEST_F(ReportTest, StaticLegendFollowsTheDisplayMode) {
    // Mode 2 first, then each mode: nothing of an earlier legend stays.
    for (int mode : {2, 1, 2, 3, 4, 1}) {
        setSlot(1, stat, mode);
        pr->printStatic();
        Report& r = pr->ppStatic;
        SCOPED_TRACE(mode);
        const bool iso = mode == 2, strip = mode == 1;
        EXPECT_EQ(qRound(img(r, "ppStaticImg_Ech").widthPx()), strip ? 679 : 0);
        EXPECT_EQ(img(r, "ppStaticImg_Ech").picture.isNull(), !strip);
        EXPECT_EQ(cap(r, "ppStaticMoins"), strip ? "-" : "");
        EXPECT_EQ(cap(r, "ppStaticPlus"), strip ? "+" : "");
        EXPECT_EQ(cap(r, "ppStaticIsoNiv1"), iso ? "1 : 75 %" : "");
        EXPECT_EQ(cap(r, "ppStaticIsoNiv2"), iso ? "2 : 50 %" : "");
        EXPECT_EQ(cap(r, "ppStaticIsoNiv3"), iso ? "3 : 30 %" : "");
        QFrame* panels[] = {F_Iso()->P_Iso1, F_Iso()->P_Iso2, F_Iso()->P_Iso3};
        for (int i = 0; i < 3; ++i) {
            auto& s = shp(r, QStringLiteral("ppStaticShapeIso%1").arg(i + 1));
            EXPECT_EQ(s.solid, iso);
            EXPECT_EQ(s.visible, iso);
            if (iso) {
                EXPECT_EQ(s.brushColor, panels[i]->palette().color(QPalette::Window));
            }
        }
        // The footprint is the library's picture of that mode at the box's size.
        const QImage& pic = img(r, "ppStaticFootImage").picture;
        EXPECT_EQ(boxSize(pic), QSize(600, 600));
        EXPECT_EQ(pic.convertToFormat(QImage::Format_RGB32), render(stat, 1, 0, mode, 600, 600).convertToFormat(QImage::Format_RGB32));
        const QString text = page(r);
        EXPECT_TRUE(text.contains("Analyse statique"));
        EXPECT_EQ(text.contains("1 : 75 %"), iso);
    }
}

TEST_F(ReportTest, PatientBlockAndReferenceKeys) {
    // A pathology, a prescriber and a profession, with the cursors on them.
    auto addRef = [&](dbe::Table& t, const char* field, const QString& name) {
        t.Append();
        t.FieldByName(field)->setAsString(name);
        t.Post();
    };
    addRef(d().tPath, "NOM", "Hallux valgus");
    const int pth = d().tPath.FieldByName("PK_PTH")->AsInteger();
    addRef(d().tPath, "NOM", "Pied creux");
    addRef(d().tPres, "NOM", "Médecin");
    const int pre = d().tPres.FieldByName("PK_PRE")->AsInteger();
    addRef(d().tProf, "Nom", "Boulanger");
    addRef(d().tClefs, "Nom", "Cabinet Lemaire");
    setSlot(1, stat, 1);

    // Keys of 0: empty fields whatever row the reference cursors are on.
    const QString empty = page(pr->ppStatic);
    for (const char* name : {"Pied creux", "Hallux valgus", "Médecin", "Boulanger"})
        EXPECT_FALSE(empty.contains(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(empty.contains("DUPONT"));
    EXPECT_TRUE(empty.contains("Jean"));
    EXPECT_TRUE(empty.contains("Cabinet Lemaire"));
    EXPECT_TRUE(empty.contains(QStringLiteral("70 ") + UnitWeight));

    // The examination's keys print their rows, also with the cursor on another row.
    d().tExa.Edit();
    d().tExa.FieldByName("FK_PTH")->setAsInteger(pth);
    d().tExa.FieldByName("FK_PRE")->setAsInteger(pre);
    d().tExa.Post();
    ASSERT_TRUE(d().tPath.Locate("NOM", "Pied creux"));
    const QString filled = page(pr->ppStatic);
    EXPECT_TRUE(filled.contains("Hallux valgus"));
    EXPECT_FALSE(filled.contains("Pied creux"));
    EXPECT_TRUE(filled.contains(QString::fromUtf8("Médecin")));
    EXPECT_FALSE(filled.contains("Boulanger"));
}

TEST_F(ReportTest, Ages) {
    struct Case { QDate birth, today; int years; };
    const Case cases[] = {
        {QDate(1990, 6, 20), QDate(2020, 6, 10), 29},  // birthday later this month
        {QDate(1990, 6, 10), QDate(2020, 6, 10), 30},  // on the birthday
        {QDate(1990, 7, 1), QDate(2020, 6, 30), 29},   // next month
        {QDate(1990, 2, 1), QDate(2020, 6, 30), 30},
        {QDate(2000, 2, 29), QDate(2021, 2, 28), 20},
        {QDate(), QDate(2020, 6, 30), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TF_Print::Age(c.birth, c.today), c.years) << c.birth.toString().toStdString();

    // The handler on the current patient: full years and "ans"; no birth date, no age.
    QString text;
    pr->ppStaticAgeGetText(text);
    EXPECT_EQ(text, QStringLiteral("%1 ans").arg(TF_Print::Age(QDate(1970, 1, 2), QDate::currentDate())));
    d().tPat.Edit();
    d().tPat.FieldByName("BIRTHDT")->Clear();
    d().tPat.Post();
    text = QStringLiteral("x");
    pr->ppStaticAgeGetText(text);
    EXPECT_EQ(text, "");
}

TEST_F(ReportTest, EmptyLeftHalfPrintsZeros) {
    const int right = addRow(0, {foot(9, 13)}, 1);
    setSlot(1, right, 1);
    pr->printStatic();
    Report& r = pr->ppStatic;
    char format[32] = {};
    OVGetSurfFormat(format, sizeof format);
    const QString zero = orvo::common::Format(QString::fromUtf8(format), {0.0}) + QStringLiteral(" ") + UnitSurface;
    EXPECT_EQ(cap(r, "ppStaticSurfPG"), zero);
    EXPECT_TRUE(cap(r, "ppStaticPresMaxPG").trimmed().startsWith("0"));
    EXPECT_EQ(cap(r, "ppStaticThrustPG"), "0 %");
    EXPECT_EQ(cap(r, "ppStaticThrustPD"), "100 %");
    for (const char* q : {"ppStaticThrust_Top_Left", "ppStaticThrust_Bot_Left", "ppStaticDistri_Top_Left", "ppStaticDistri_Bot_Left"})
        EXPECT_EQ(cap(r, q), "0 %") << q;
    EXPECT_NE(cap(r, "ppStaticSurfPD"), zero);
}

TEST_F(ReportTest, PosturographyFromDetailPageAndFromTraceWindow) {
    // The image number drawn on a dynamic picture is back on after each print.
    const QImage numbered = render(dyn, 1, 1, 1, 320, 320);
    setSlot(1, post, 2);
    M->CurrentImage[1] = 3;
    Report& r = pr->ppPosturo;
    // Detail page (flag 0): footprint unstretched in the slot's mode, iso legend, time.
    pr->PrintPosturo(post, 3, M->Foot[1], 0);
    EXPECT_FALSE(img(r, "ppPosturoFootImage").picture.isNull());
    EXPECT_FALSE(img(r, "ppPosturoFootImage").stretch);
    EXPECT_EQ(cap(r, "ppPosturoIsoNiv1"), "1 : 75 %");
    EXPECT_EQ(cap(r, "ppPosturoTime"), QStringLiteral("%1/%2 ms").arg(OVGetTime(post, 3)).arg(M->Duration[1]));
    EXPECT_NE(cap(r, "ppPosturoLength"), "");
    EXPECT_TRUE(cap(r, "ppPosturoVarX").endsWith(QStringLiteral(" ") + UnitLength));
    EXPECT_TRUE(cap(r, "ppPosturoVarY").endsWith(QStringLiteral(" ") + UnitLength));
    EXPECT_TRUE(cap(r, "ppPosturoRMSArea").endsWith(QStringLiteral(" ") + UnitArea));

    // Trace window (flag 1), mode 1: the trace stretched, no strip, no legend, no time. Without
    // an open trace window nothing is written, and the box stays empty.
    M->DisplayMode[1] = 1;
    pr->PrintPosturo(post, 3, M->Foot[1], 1);
    EXPECT_TRUE(img(r, "ppPosturoFootImage").stretch);
    EXPECT_TRUE(img(r, "ppPosturoFootImage").picture.isNull());
    EXPECT_EQ(qRound(img(r, "ppPosturoImg_Ech").widthPx()), 0);
    EXPECT_EQ(cap(r, "ppPosturoIsoNiv1"), "");
    EXPECT_EQ(cap(r, "ppPosturoPlus"), "");
    EXPECT_EQ(cap(r, "ppPosturoTime"), "");

    // Mode 1 from the detail page: the strip.
    pr->PrintPosturo(post, 3, M->Foot[1], 0);
    EXPECT_EQ(qRound(img(r, "ppPosturoImg_Ech").widthPx()), 679);
    EXPECT_EQ(cap(r, "ppPosturoMoins"), "-");
    EXPECT_EQ(render(dyn, 1, 1, 1, 320, 320), numbered);
    // A failed save restores it too.
    pr->PrintPosturo(999999, 1, 0, 0);
    EXPECT_TRUE(img(r, "ppPosturoFootImage").picture.isNull());
    EXPECT_EQ(render(dyn, 1, 1, 1, 320, 320), numbered);
    OVConfig(15, 0);
    EXPECT_NE(render(dyn, 1, 1, 1, 320, 320), numbered); // the check can see the difference
    OVConfig(15, 1);
}

TEST_F(ReportTest, StillPostureAndFailedPostureResults) {
    QList<QByteArray> frames;
    for (int i = 0; i < 11; ++i)
        frames << foot(3, 12);
    const int still = addRow(2, frames, 50);
    setSlot(1, still, 3);
    Report& r = pr->ppPosturo;
    pr->PrintPosturo(still, 1, M->Foot[1], 0);
    EXPECT_EQ(cap(r, "ppPosturoLES"), "#");
    EXPECT_TRUE(page(r).contains("Long./Surf. Env. :"));
    M->Duration[1] = 0;
    pr->PrintPosturo(still, 1, M->Foot[1], 0);
    EXPECT_EQ(cap(r, "ppPosturoLT"), "#");

    // Not a posturography: its values print empty.
    setSlot(1, stat, 3);
    pr->PrintPosturo(stat, 1, 0, 0);
    for (const char* f : {"ppPosturoLength", "ppPosturoLS", "ppPosturoLES", "ppPosturoLT", "ppPosturoX0"})
        EXPECT_EQ(cap(r, f), "") << f;
}

TEST_F(ReportTest, ComparisonFrames) {
    M->Clear(1);
    setSlot(2, stat, 1);
    Report& r = pr->pp2imgs;
    pr->print2images();
    EXPECT_EQ(cap(r, "PatNom1"), "");
    EXPECT_EQ(cap(r, "ExaDate1"), "");
    EXPECT_EQ(img(r, "pp2imgsImg1").widthPx(), 0);
    EXPECT_EQ(cap(r, "PatNom2"), "DUPONT Jean");
    EXPECT_EQ(cap(r, "TypeMes2"), "note 0");
    EXPECT_EQ(boxSize(img(r, "pp2imgsImg2").picture), QSize(320, 320));
    // The title counts the measurements printed.
    EXPECT_EQ(cap(r, "pp2imgsTitle"), "Comparaison de 1 mesure");

    setSlot(1, post, 2);
    pr->print2images();
    EXPECT_EQ(cap(r, "pp2imgsTitle"), "Comparaison de 2 mesures");
    M->Clear(3);
    M->Clear(4);
    pr->Print4Images();
    EXPECT_EQ(cap(pr->pp4imgs, "pp4imgsTitle"), "Comparaison de 2 mesures");
    setSlot(3, stat, 1);
    setSlot(4, stat, 1);
    pr->Print4Images();
    EXPECT_EQ(cap(pr->pp4imgs, "pp4imgsTitle"), "Comparaison de 4 mesures");
    for (const char* n : {"pp2imgsImg1", "pp2imgsImg2"}) {
        EXPECT_EQ(img(r, n).widthPx(), 320) << n;
        EXPECT_EQ(boxSize(img(r, n).picture), QSize(320, 320)) << n;
    }
    EXPECT_EQ(cap(r, "TypeMes1"), M->NoteLine[1]);
}

TEST_F(ReportTest, FourFramesShowEachFootOfADynamicPair) {
    setSlot(1, dyn, 1, 2);  // the slots chose the other feet
    setSlot(3, stat, 1);
    M->Foot[1] = 2;
    M->Foot[2] = 1;
    M->Clear(4);
    Report& r = pr->pp4imgs;
    pr->Print4Images();
    const int img1 = M->CurrentImage[1], img2 = M->CurrentImage[2];
    EXPECT_EQ(img(r, "pp4imgsImage1").picture, render(M->Id[1], img1, 1, 1, 320, 320));
    EXPECT_EQ(img(r, "pp4imgsImage2").picture, render(M->Id[2], img2, 2, 1, 320, 320));
    EXPECT_NE(img(r, "pp4imgsImage1").picture, img(r, "pp4imgsImage2").picture);
    EXPECT_EQ(img(r, "pp4imgsImage3").picture, render(stat, 1, 0, 1, 320, 320));
    EXPECT_EQ(img(r, "pp4imgsImage4").widthPx(), 0);
    EXPECT_EQ(cap(r, "PatNom4"), "");
}

TEST_F(ReportTest, DynamicReportsAndTheLineLegend) {
    setSlot(1, dyn, 1);
    ASSERT_GE(M->Id[2], 1);
    const uint32_t saved = OVGetColor(31);
    OVSetColor(31, 0x00FFFFFF);
    bool gait = true;
    pr->GaitLineChecked = [&] { return gait; };
    pr->MaxLineChecked = [] { return false; };
    Report& r = pr->ppDyn1;
    pr->PrintDyn1();
    EXPECT_TRUE(shp(r, "ppDyn1ColGaitLine").solid);
    EXPECT_TRUE(shp(r, "ppDyn1ColGaitLine").visible);
    EXPECT_EQ(shp(r, "ppDyn1ColGaitLine").brushColor, QColor(Qt::black));
    EXPECT_FALSE(shp(r, "ppDyn1ColMaxLine").visible);
    EXPECT_TRUE(page(r).contains("GaitLine"));
    EXPECT_FALSE(page(r).contains("MaxLine"));
    EXPECT_EQ(cap(r, "ppDyn1Foot"), M->Foot[1] == 1 ? "Pied gauche" : "Pied droit");
    EXPECT_FALSE(img(r, "ppDyn1FootImage").picture.isNull());
    gait = false;
    pr->PrintDyn1();
    EXPECT_FALSE(page(r).contains("GaitLine"));
    OVSetColor(31, saved);

    M->DisplayMode[1] = 2;
    Report& r2 = pr->ppDyn2;
    pr->PrintDyn2();
    EXPECT_EQ(img(r2, "ppDyn2Image1").picture, render(M->Id[1], M->CurrentImage[1], 1, 2, 320, 320));
    EXPECT_EQ(img(r2, "ppDyn2Image3").picture, render(M->Id[2], M->CurrentImage[2], 2, 2, 320, 320));
    EXPECT_EQ(cap(r2, "ppDyn2L_IsoNiv3"), "3 : 30 %");
    EXPECT_EQ(qRound(img(r2, "ppDyn2Image2").widthPx()), 0);
    EXPECT_NE(cap(r2, "ppDyn2L_SurfG"), "");
}

TEST_F(ReportTest, Print3DUsesTheMeasurementItIsGiven) {
    setSlot(1, stat, 1);
    Report& r = pr->pp3D;
    // The posturography's own results, though slot 1 holds the static measurement.
    pr->Print3D(post, 2, 0, 1);
    OVReal48 a[3], b[3];
    OVResultDet(post, 2, 1, a, b);
    EXPECT_EQ(cap(r, "pp3DThrustPG"), QStringLiteral("%1 %").arg(qRound(OVReal48ToDouble(a[1]) + OVReal48ToDouble(b[1]))));
    EXPECT_EQ(cap(r, "pp3DPlus"), "+");
    EXPECT_EQ(qRound(img(r, "pp3DImg_Ech").widthPx()), 679);
    // No 3D window open: the picture box stays empty.
    EXPECT_TRUE(img(r, "pp3DFootImage").picture.isNull());
}

// A walk's first image, a heel of 7 sensors of 8 mm (4.48 cm², shown as 4): its mean pressure is
// the load over those 4.48 cm², under its peak pressure, on the detail page and in its report alike.
TEST_F(ReportTest, AWalksFirstImageHasItsMeanUnderItsPeakOnThePageAndInPrint) {
    AcqShape heel = plateShape(5);
    for (int k = 0; k < 7; ++k)
        heel.sensors.push_back({20 + k % 3, 30 + k / 3, k == 4 ? 110 : 100});
    const int walk = addAcquisition(folder->data(), 1, 30, 70.0, heel);
    m->showPage(pmDetail);
    setSlot(1, walk, 1, 1);
    M->CurrentImage[1] = 1;
    M->CurrentSlot = 1;
    m->Calcul();
    auto field = [&](const char* name) { return m->findChild<QLineEdit*>(name)->text().trimmed(); };
    EXPECT_EQ(field("T_SurfaceT").toStdString(), "4");
    // 70 kg x 710 / 710 over 4.48 cm², and 110 on one sensor's 0.64 cm² of the 710.
    EXPECT_EQ(field("T_PMoy").toStdString(), "15625");
    EXPECT_EQ(field("T_PMax").toStdString(), "16945");
    EXPECT_LT(field("T_PMoy").toInt(), field("T_PMax").toInt());
    pr->PrintDyn1(1);
    Report& r = pr->ppDyn1;
    EXPECT_EQ(cap(r, "ppDyn1Surf").simplified().toStdString(), (field("T_SurfaceT") + " " + UnitSurface).toStdString());
    EXPECT_EQ(cap(r, "ppDyn1PresMax").simplified().toStdString(), (field("T_PMax") + " " + UnitPressure).toStdString());
    EXPECT_EQ(cap(r, "ppDyn1PresMoy").simplified().toStdString(), (field("T_PMoy") + " " + UnitPressure).toStdString());
}

// The 3D view of a walk shows one foot: its group holds the figures of the detail page, the
// other foot's group and the thrusts (the page has none for a walk) stay empty.
TEST_F(ReportTest, Print3DOfAWalkPrintsTheFiguresOfThePage) {
    Report& r = pr->pp3D;
    m->showPage(pmDetail);
    for (int foot : {1, 2}) {
        SCOPED_TRACE(foot);
        setSlot(1, dyn, 1, foot);
        M->CurrentImage[1] = 3;
        M->CurrentSlot = 1;
        m->Calcul();
        pr->Print3D(dyn, 3, uint8_t(foot), 1);
        const QString shown = foot == 1 ? "PG" : "PD", other = foot == 1 ? "PD" : "PG";
        const QLineEdit* surface = m->findChild<QLineEdit*>("T_SurfaceT");
        ASSERT_NE(surface, nullptr);
        ASSERT_GT(surface->text().trimmed().toDouble(), 0);
        EXPECT_EQ(cap(r, "pp3DSurf" + shown).simplified(), surface->text().trimmed() + " " + UnitSurface);
        EXPECT_EQ(cap(r, "pp3DPresMax" + shown).simplified(),
                  m->findChild<QLineEdit*>("T_PMax")->text().trimmed() + " " + UnitPressure);
        EXPECT_EQ(cap(r, "pp3DPresMoy" + shown).simplified(),
                  m->findChild<QLineEdit*>("T_PMoy")->text().trimmed() + " " + UnitPressure);
        for (const QString& f : QStringList{"pp3DThrustPG", "pp3DThrustPD", "pp3DSurf" + other, "pp3DPresMax" + other, "pp3DPresMoy" + other})
            EXPECT_EQ(cap(r, f), "") << f.toStdString();
        // The page prints no caption without its value: the shown foot's group alone, no thrust.
        const QString text = page(r);
        EXPECT_FALSE(text.contains("Poussée")) << text.toStdString();
        EXPECT_EQ(text.contains("Résultats pied gauche"), foot == 1) << text.toStdString();
        EXPECT_EQ(text.contains("Résultats pied droit"), foot == 2) << text.toStdString();
        EXPECT_EQ(text.count("P. maximale"), 1) << text.toStdString();
    }
    // A standing patient's 3D report prints both groups with their thrusts again.
    setSlot(1, stat, 1);
    pr->Print3D(stat, 0, 0, 1);
    const QString text = page(r);
    EXPECT_EQ(text.count("Poussée"), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("Résultats pied gauche") && text.contains("Résultats pied droit")) << text.toStdString();
}

// The positions of the centre read the same in the trace and comparison windows as on their
// reports, with the decimals of their unit: 1 cm from the plate's centre is "1,0" cm, or "0,039"
// x10in (where the window said "0,0" and the paper "0,04").
TEST_F(ReportTest, PositionsReadAlikeOnScreenAndPaperInEitherUnitSystem) {
    // A still patient centred between four sensors, 1 cm right of the plate's centre and 1 cm above.
    QByteArray still(256, '\0');
    for (int r = 6; r <= 7; ++r)
        for (int c = 8; c <= 9; ++c)
            still[r * 16 + c] = char(100);
    const int id = addRow(2, QList<QByteArray>(11, still), 50);
    setSlot(1, id, 1);
    setSlot(2, id, 1);
    const int32_t savedSystem = OVGetMesureSystem();
    struct Case { int32_t system; const char* value; const char* unit; };
    for (const Case& c : {Case{0, "1.0", "cm"}, Case{1, "0.039", "x10in"}}) {
        SCOPED_TRACE(c.unit);
        OVSetMesureSystem(c.system);
        orvobox::InitUnitLabels();
        SetUnitLabels(OVGetUnitPressure(), c.system);
        const QString unit = QStringLiteral(" ") + QString::fromUtf8(c.unit);
        auto plain = [](QString t) { return t.replace(QLatin1Char(','), QLatin1Char('.')); };
        auto all = [](int n, const QString& text) { return QStringList(n, text).join(QStringLiteral(" | ")).toStdString(); };
        auto joined = [](const QStringList& l) { return l.join(QStringLiteral(" | ")).toStdString(); };

        QStringList shown, printed;
        dialogs.answerDialog("TfmPosturo", [&](QDialog* dlg) {
            auto* w = static_cast<orvobox::analysis::TfmPosturo*>(dlg);
            w->PanTracePaint();
            for (QLineEdit* e : {w->edCX2, w->edCY2, w->edXAvg, w->edYAvg, w->edX0, w->edY0})
                shown << plain(e->text());
            pr->PrintPosturo(id, 1, M->Foot[1], 1);
            for (const char* f : {"ppPosturoXAvg", "ppPosturoYAvg", "ppPosturoX0", "ppPosturoY0"})
                printed << plain(cap(pr->ppPosturo, f));
            return 1;
        });
        ASSERT_EQ(OVTracePost("Trace", id, 1), 1);
        EXPECT_EQ(joined(shown), all(6, QString::fromUtf8(c.value)));
        EXPECT_EQ(joined(printed), all(4, QString::fromUtf8(c.value) + unit));

        shown.clear();
        dialogs.answerDialog("TfmPostComp", [&](QDialog* dlg) {
            auto* w = static_cast<orvobox::analysis::TfmPostComp*>(dlg);
            for (const char* f : {"edXAvg1", "edYAvg1", "edX01", "edY01", "edXAvg2", "edX02"})
                shown << plain(w->fields.value(QLatin1String(f))->text());
            return 1;
        });
        ASSERT_EQ(OVPostComp("a", "b", id, id), 1);
        EXPECT_EQ(joined(shown), all(6, QString::fromUtf8(c.value)));
        pr->PrintPostComp();
        printed.clear();
        for (const char* f : {"ppPostCompXAvg1", "ppPostCompYAvg1", "ppPostCompX01", "ppPostCompY01", "ppPostCompXAvg2",
                              "ppPostCompX02"})
            printed << plain(cap(pr->ppPostComp, f));
        EXPECT_EQ(joined(printed), all(6, QString::fromUtf8(c.value)));
        EXPECT_EQ(cap(pr->ppPostComp, "ppPostCompX0U").toStdString(), c.unit);
    }
    OVSetMesureSystem(savedSystem);
    orvobox::InitUnitLabels();
    SetUnitLabels(OVGetUnitPressure(), savedSystem);
}

TEST_F(ReportTest, PicturesOfTheOpen3DAndTraceWindows) {
    // While the library's window is open (modal), the print request's routine asks it for its
    // picture.
    setSlot(1, post, 1);
    bool printed = false;
    dialogs.answerDialog("Tfm3D", [&](QDialog*) {
        pr->Print3D(post, 2, 0, 1);
        printed = true;
        return 1;
    });
    EXPECT_EQ(OVShow3D("3D", post, 2, 0), 1);
    ASSERT_TRUE(printed);
    EXPECT_EQ(boxSize(img(pr->pp3D, "pp3DFootImage").picture), QSize(620, 620));

    printed = false;
    dialogs.answerDialog("TfmPosturo", [&](QDialog*) {
        pr->PrintPosturo(post, 1, M->Foot[1], 1);
        printed = true;
        return 1;
    });
    EXPECT_EQ(OVTracePost("Trace", post, 1), 1);
    ASSERT_TRUE(printed);
    auto& trace = img(pr->ppPosturo, "ppPosturoFootImage");
    EXPECT_TRUE(trace.stretch);
    EXPECT_EQ(boxSize(trace.picture), QSize(530, 530));
    EXPECT_EQ(cap(pr->ppPosturo, "ppPosturoTime"), "");
}

TEST_F(ReportTest, StaticRecordingOfTheSimulator) {
    QWidget target;
    target.resize(240, 240);
    target.show();
    ASSERT_EQ(OVInitDraw(orvo::platform::handleOf(&target), 0, 0, 240, 240), 1);
    // Validated as soon as the live display runs.
    QTimer validate;
    validate.setInterval(50);
    QObject::connect(&validate, &QTimer::timeout, [] { OVValidate(); });
    validate.start();
    uint16_t vp = 100;
    const int id = OVCreate(0, OVDoubleToReal48(70), &vp);
    validate.stop();
    ASSERT_GE(id, 1);
    setSlot(1, id, 1);
    pr->printStatic();
    Report& r = pr->ppStatic;
    EXPECT_FALSE(img(r, "ppStaticFootImage").picture.isNull());
    // A standing patient: both feet carry load, and the thrusts make 100 %.
    const int left = cap(r, "ppStaticThrustPG").section(' ', 0, 0).toInt();
    const int right = cap(r, "ppStaticThrustPD").section(' ', 0, 0).toInt();
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_NEAR(left + right, 100, 1);

    // The detail print, then "Imprimer" in the preview: without a printer, a PDF.
    setPrinterAvailability(0);
    const QString pdf = QDir(folder->dir()).filePath("statique.pdf");
    dialogs.expectSaveFile(pdf);
    dialogs.answerDialog("fmPreview", [](QDialog* dlg) {
        static_cast<TfmPreview*>(dlg)->spbPreviewPrint->click();
        return 0;
    });
    pr->PrintMono(M->DisplayMode[1]);
    setPrinterAvailability(-1);
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess t;
    t.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(t.waitForFinished(60000));
    const QString text = QString::fromUtf8(t.readAllStandardOutput());
    EXPECT_TRUE(text.contains("Analyse statique"));
    EXPECT_TRUE(text.contains("DUPONT"));
}

TEST_F(ReportTest, ChoiceOfReport) {
    struct Case { int kind1; bool fourDown; bool fillAll; const char* report; };
    pr->FourFramesDown = [] { return false; };
    // PrintMono by the kind of slot 1.
    for (auto [id, report] : {std::pair{stat, "ppStatic"}, std::pair{post, "ppPosturo"}, std::pair{dyn, "ppDyn1"}}) {
        setSlot(1, id, 1);
        pr->LastShown = nullptr;
        pr->PrintMono(1);
        ASSERT_NE(pr->LastShown, nullptr);
        EXPECT_EQ(pr->LastShown->name, report);
    }
    // PrintMulti: with "4 cadres" up at most two slots count.
    setSlot(1, stat, 1);
    setSlot(2, post, 1);
    setSlot(3, stat, 1);
    setSlot(4, post, 1);
    bool four = false;
    pr->FourFramesDown = [&] { return four; };
    pr->PrintMulti();
    EXPECT_EQ(pr->LastShown->name, "pp2imgs");
    four = true;
    pr->PrintMulti();
    EXPECT_EQ(pr->LastShown->name, "pp4imgs");
    four = false;
    setSlot(1, dyn, 1);
    pr->PrintMulti();
    EXPECT_EQ(pr->LastShown->name, "ppDyn2");
    // The preview was asked each time, and freed.
    int previews = 0;
    for (const auto& s : dialogs.shown())
        previews += s.text == "fmPreview";
    EXPECT_EQ(previews, 6);
}

TEST_F(ReportTest, PlantedOrStaleHandOverFilesAreNeverPrinted) {
    // A red picture planted in the current folder and in the private folder.
    QImage red(600, 600, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString cwd = QDir::current().filePath("_SYSTEM.BMP");
    const bool cwdWritable = red.save(cwd, "BMP");
    ASSERT_TRUE(red.save(TF_Print::SystemBmp(), "BMP"));

    // A good print first, then the same slot once its row is gone: the box is empty.
    setSlot(1, stat, 3);
    pr->printStatic();
    const QImage good = img(pr->ppStatic, "ppStaticFootImage").picture;
    ASSERT_FALSE(good.isNull());
    EXPECT_NE(good.pixel(2, 2), QColor(Qt::red).rgb());
    EXPECT_FALSE(QFile::exists(TF_Print::SystemBmp()));

    ASSERT_TRUE(red.save(TF_Print::SystemBmp(), "BMP"));
    dbe::Table data(folder->data(), "Data.DB");
    data.Open();
    ASSERT_TRUE(data.Locate("ID_Acq", stat));
    data.Delete();
    data.Close();
    OVLoadData(post, nullptr, 0); // another current acquisition, so the deleted row is read again
    pr->printStatic();
    EXPECT_TRUE(img(pr->ppStatic, "ppStaticFootImage").picture.isNull());
    EXPECT_FALSE(QFile::exists(TF_Print::SystemBmp()));
    if (cwdWritable) {
        EXPECT_TRUE(QFile::exists(cwd)); // not ours to remove, and never read
        QFile::remove(cwd);
    }
}

TEST_F(ReportTest, LookOfTheSevenReports) {
    const QString shots = qEnvironmentVariable("ORVO_LOOK_SHOTS");
    const QString dir = shots.isEmpty() ? folder->dir() : shots;
    QDir().mkpath(dir);
    d().tClefs.Append();
    d().tClefs.FieldByName("Nom")->setAsString("Cabinet de podologie Lemaire");
    d().tClefs.FieldByName("Adresse")->setAsString("12 rue des Lilas, 75011 Paris");
    d().tClefs.FieldByName("Tel")->setAsString("01 23 45 67 89");
    d().tClefs.Post();
    pr->GaitLineChecked = [] { return true; };
    pr->MaxLineChecked = [] { return true; };
    std::vector<std::pair<Report*, std::function<void()>>> reports = {
        {&pr->ppStatic, [&] { setSlot(1, stat, 2); pr->printStatic(); }},
        {&pr->ppPosturo, [&] { setSlot(1, post, 1); pr->PrintPosturo(post, 1, M->Foot[1], 0); }},
        {&pr->ppDyn1, [&] { setSlot(1, dyn, 2); pr->PrintDyn1(); }},
        {&pr->ppDyn2, [&] { setSlot(1, dyn, 1); pr->PrintDyn2(); }},
        {&pr->pp3D, [&] {
             setSlot(1, stat, 1);
             dialogs.answerDialog("Tfm3D", [&](QDialog*) { pr->Print3D(stat, 1, 0); return 1; });
             OVShow3D("3D", stat, 1, 0);
         }},
        {&pr->pp2imgs, [&] { setSlot(1, stat, 1); setSlot(2, post, 2); pr->print2images(); }},
        {&pr->pp4imgs, [&] { setSlot(1, dyn, 1); setSlot(3, stat, 2); setSlot(4, post, 4); pr->Print4Images(); }},
    };
    for (auto& [report, fill] : reports) {
        fill();
        const ReportDocument doc = report->generate();
        ASSERT_EQ(doc.pageCount(), 1) << report->name.toStdString();
        const QString pdf = QDir(dir).filePath(report->name + ".pdf");
        ASSERT_TRUE(writePdf(doc, pdf));
        QProcess p;
        p.start("pdftoppm", {"-r", "96", "-png", "-singlefile", pdf, QDir(dir).filePath(report->name)});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QImage png(QDir(dir).filePath(report->name + ".png"));
        ASSERT_FALSE(png.isNull()) << report->name.toStdString();
        EXPECT_NEAR(png.width(), 794, 1);
        // Each text of the page is in the PDF.
        QProcess t;
        t.start("pdftotext", {pdf, "-"});
        ASSERT_TRUE(t.waitForFinished(60000));
        const QString text = QString::fromUtf8(t.readAllStandardOutput()).simplified();
        EXPECT_TRUE(text.contains(report->title)) << report->name.toStdString();
    }
    // The static report in the preview at page width.
    setSlot(1, stat, 1);
    pr->printStatic();
    TfmPreview preview;
    preview.setAttribute(Qt::WA_DeleteOnClose, false);
    preview.setReport(&pr->ppStatic);
    preview.showNormal();
    preview.resize(1024, 768);
    preview.spbPreviewWidth->click();
    QApplication::processEvents();
    const QImage shot = preview.grab().toImage();
    ASSERT_TRUE(shot.save(QDir(dir).filePath("preview_ppStatic.png")));
    EXPECT_EQ(preview.mskPreviewPage->text(), "1");
}

// The library's pictures of the reports (pressure maps and their colour strip, the posture trace,
// the 3D relief) go into the PDF losslessly and finer than the screen: at the printer's
// resolution in boxes that keep their size on the page.
TEST_F(ReportTest, LibraryPicturesGoIntoThePdfAtPrintResolution) {
    const QString dir = folder->dir();
    std::vector<std::pair<Report*, std::function<void()>>> reports = {
        {&pr->ppStatic, [&] { setSlot(1, stat, 1); pr->printStatic(); }},
        {&pr->ppPosturo, [&] { setSlot(1, post, 1); pr->PrintPosturo(post, 1, M->Foot[1], 0); }},
        {&pr->ppDyn1, [&] { setSlot(1, dyn, 2); pr->PrintDyn1(); }},
        {&pr->pp3D, [&] {
             setSlot(1, stat, 1);
             dialogs.answerDialog("Tfm3D", [&](QDialog*) { pr->Print3D(stat, 1, 0); return 1; });
             OVShow3D("3D", stat, 1, 0);
         }},
    };
    for (auto& [report, fill] : reports) {
        SCOPED_TRACE(report->name.toStdString());
        fill();
        const ReportDocument doc = report->generate();
        const QString pdf = QDir(dir).filePath(report->name + "-fine.pdf");
        ASSERT_TRUE(writePdf(doc, pdf));
        QProcess p;
        p.start("pdfimages", {"-list", pdf});
        ASSERT_TRUE(p.waitForFinished(60000));
        // Two header lines, then "page num type width height color comp bpc enc interp object ID
        // x-ppi y-ppi size ratio" per picture.
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_GT(lines.size(), 2) << "no picture";
        for (int i = 2; i < lines.size(); ++i) {
            const QStringList cols = lines[i].simplified().split(' ');
            ASSERT_GE(cols.size(), 14) << lines[i].toStdString();
            EXPECT_EQ(cols[8], QStringLiteral("image")) << lines[i].toStdString();
            EXPECT_GE(cols[12].toInt(), 250) << lines[i].toStdString();
            EXPECT_GE(cols[13].toInt(), 250) << lines[i].toStdString();
        }
        // The boxes keep their size: the pictures' places on the page are those of the boxes.
        for (const auto& step : doc.pages[0].steps)
            if (step.kind == ReportDocument::Step::Kind::Image && !step.image.isNull()) {
                EXPECT_GT(step.image.devicePixelRatio(), 1.0);
            }
    }
}

} // namespace
