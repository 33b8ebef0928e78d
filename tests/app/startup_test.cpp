// Start-up: settings, unit labels, the splash, aliases, the library's start-up codes, and the
// single-instance guard between two real processes.
#include "AppFixture.h"
#include "RawTable.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "MainWindow.h"
#include "Msg.h"
#include "Options.h"
#include "Program.h"
#include "core/Globals.h"
#include "hw/Plate.h"

#include <orvo/base/Ipc.h>
#include <orvo/common/Paths.h>
#include <QFileInfo>
#include <QDateTime>
#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>

#include <QFile>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <orvo/common/Schema.h>
#include <QLabel>
#include <QProcess>
#include <QTabBar>
#include <orvo/platform/DataControls.h>
#include <QHelpEvent>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <sqlite3.h>
#include <sys/mount.h>

using namespace orvo99;
using namespace orvo99::test;

namespace {

struct SettingsCase {
    const char* name;
    const char* ini;   // nullptr: no ORVO.INI
    bool createAlias, realSize, lockTables;
    int language;
    const char* saveDir;
    bool saveActive;
};

class SettingsTest : public AppTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, ReadsTheTwoIniFiles)
{
    const SettingsCase& c = GetParam();
    QFile::remove(folder->dir() + QStringLiteral("ORVO.INI"));
    if (c.ini)
        folder->writeOrvoIni(QString::fromUtf8(c.ini));
    Define();
    EXPECT_EQ(IniCreateAlias, c.createAlias);
    EXPECT_EQ(IniRealSizePreview, c.realSize);
    EXPECT_EQ(IniLockTables, c.lockTables);
    EXPECT_EQ(IniLanguage, c.language);
    // Without a SaveDir key: data.sav in the program folder.
    EXPECT_EQ(IniSaveDir, QString::fromUtf8(c.saveDir).replace(QStringLiteral("<AppDir>"), QDir::toNativeSeparators(AppDir)));
    EXPECT_EQ(IniSaveActive, c.saveActive);
    EXPECT_EQ(PlateName, QStringLiteral("QMR38"));
    EXPECT_TRUE(AppDir.endsWith(QLatin1Char('/')));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTest,
    ::testing::Values(
        SettingsCase{"absent", nullptr, false, false, false, 0, "", false},
        SettingsCase{"noMain", "[Other]\r\nX=1\r\n", true, true, false, 0, "<AppDir>data.sav", false},
        SettingsCase{"installed", "[Main]\r\nCreateAlias=1\r\nRealSizePreview=1\r\n", true, true, false, 0,
                     "<AppDir>data.sav", false},
        SettingsCase{"values", "[Main]\r\nCreateAlias=0\r\nRealSizePreview=0\r\nLockTables=5\r\nLanguage=2\r\n"
                               "[Options]\r\nSaveDir=d:\\sauve\r\nSaveActive=1\r\n",
                     false, false, true, 2, "d:\\sauve", true},
        SettingsCase{"hexadecimal", "[Main]\r\nCreateAlias=0x0\r\nLockTables=0x10\r\nLanguage=0x1\r\n", false, true,
                     true, 1, "<AppDir>data.sav", false},
        SettingsCase{"notANumber", "[Main]\r\nCreateAlias=oui\r\nLockTables=vrai\r\nLanguage=x\r\n", true, true, false,
                     0, "<AppDir>data.sav", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, PlateLabelStaysEmptyWithoutOrvoboxIni)
{
    QFile::remove(folder->dir() + QStringLiteral("ORVOBOX.INI"));
    Define();
    EXPECT_TRUE(PlateName.isEmpty());
}

struct UnitCase { int pressure, system; const char16_t *p, *surface, *length, *area, *speed, *weight, *height, *position, *inv; };

TEST_F(AppTest, SplashTextFollowsTheLanguage)
{
    for (int language : {0, 1, 2}) {
        folder->writeOrvoIni(QString("[Main]\r\nLanguage=%1\r\n").arg(language));
        Define();
        TF_About about;
        EXPECT_EQ(about.labWait->text(), splashWaitText(language));
        EXPECT_EQ(about.windowTitle(), "A propos  de Orvo 99");
        EXPECT_EQ(about.height(), 490);
        EXPECT_EQ(about.width(), 556);
        EXPECT_FALSE(about.btnClose->isVisibleTo(&about));
    }
}

TEST(UnitLabels, FollowPressureUnitAndSystem)
{
    const UnitCase cases[] = {
        {0, 0, u"g/cm²", u"cm²", u"mm", u"mm²", u"mm/s", u"Kg", u"cm", u"cm", u"1/mm"},
        {1, 0, u"KPa", u"cm²", u"mm", u"mm²", u"mm/s", u"Kg", u"cm", u"cm", u"1/mm"},
        {2, 1, u"psi", u"in²", u"in", u"in²", u"in/s", u"Kg", u"cm", u"x10in", u"1/in"},
        {0, 1, u"g/cm²", u"in²", u"in", u"in²", u"in/s", u"Kg", u"cm", u"x10in", u"1/in"},
        {7, 3, u"g/cm²", u"", u"", u"", u"", u"", u"", u"", u""},
    };
    for (const UnitCase& c : cases) {
        SetUnitLabels(c.pressure, c.system);
        SCOPED_TRACE(testing::Message() << c.pressure << "/" << c.system);
        EXPECT_EQ(UnitPressure, QString::fromUtf16(c.p));
        EXPECT_EQ(UnitSurface, QString::fromUtf16(c.surface));
        EXPECT_EQ(UnitLength, QString::fromUtf16(c.length));
        EXPECT_EQ(UnitArea, QString::fromUtf16(c.area));
        EXPECT_EQ(UnitSpeed, QString::fromUtf16(c.speed));
        EXPECT_EQ(UnitWeight, QString::fromUtf16(c.weight));
        EXPECT_EQ(UnitHeight, QString::fromUtf16(c.height));
        EXPECT_EQ(UnitPosition, QString::fromUtf16(c.position));
        EXPECT_EQ(UnitInvLength, QString::fromUtf16(c.inv));
    }
}

TEST(Splash, LibraryVersionUnderBothSeparators)
{
    auto fs = orvo::common::frenchFormatSettings();
    orvo::common::setFormatSettings(fs);
    EXPECT_EQ(libraryVersionText(211), QStringLiteral("OrvoBox V2,11"));
    EXPECT_EQ(libraryVersionText(100), QStringLiteral("OrvoBox V1,00"));
    fs.DecimalSeparator = QLatin1Char('.');
    orvo::common::setFormatSettings(fs);
    EXPECT_EQ(libraryVersionText(211), QStringLiteral("OrvoBox V2.11"));
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    EXPECT_EQ(splashWaitText(1), QStringLiteral("Load in progress... Please, wait."));
    EXPECT_EQ(splashWaitText(0), QStringLiteral("Chargement en cours... Patientez S.V.P."));
    EXPECT_EQ(splashWaitText(2), QStringLiteral("Chargement en cours... Patientez S.V.P."));
}

TEST(Weights, CommaAndPointOnEveryLocale)
{
    for (QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
        auto fs = orvo::common::frenchFormatSettings();
        fs.DecimalSeparator = sep;
        orvo::common::setFormatSettings(fs);
        double w = 0;
        EXPECT_TRUE(parseWeight(QStringLiteral("70,5"), w));
        EXPECT_DOUBLE_EQ(w, 70.5);
        EXPECT_TRUE(parseWeight(QStringLiteral("70.5"), w));
        EXPECT_DOUBLE_EQ(w, 70.5);
        EXPECT_FALSE(parseWeight(QStringLiteral(""), w));
        EXPECT_FALSE(parseWeight(QStringLiteral("7a"), w));
    }
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
}

// ---------------------------------------------------------------- aliases

TEST_F(AppTest, CreateAliasRecreatesBothAliasesAndSavesThem)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    dbe::session().AddStandardAlias(QStringLiteral("ORVOQMR"), QStringLiteral("/nowhere"), QStringLiteral("PARADOX"));
    Define();
    TF_Data data;
    data.F_DataCreate();
    EXPECT_FALSE(data.TerminateRequested) << messages().join('|').toStdString();
    EXPECT_EQ(QDir(dbe::session().aliasPath("ORVOQMR")), QDir(folder->data()));
    EXPECT_EQ(QDir(dbe::session().aliasPath("ORVOQMR_SAVE")), QDir(folder->backup()));
    // The other programs find them in the shared file once the program saves them (it does once
    // the library came up on the database).
    data.SaveAliases();
    orvo::common::IniFile shared(folder->dir() + "dbe.ini");
    EXPECT_EQ(QDir(shared.ReadString("Aliases", "ORVOQMR", {})), QDir(folder->data()));
    EXPECT_EQ(QDir(shared.ReadString("Aliases", "ORVOQMR_SAVE", {})), QDir(folder->backup()));
    EXPECT_TRUE(data.tPat.Active());
    EXPECT_TRUE(data.tData.Active());
    EXPECT_TRUE(data.tUsers.Active());
}

// A start that fails (no DATA folder beside the program, a database the library refuses with
// -4) leaves the shared aliases file naming the practice that worked before: the maintenance
// program and the curve editor go on working there. A start that comes up writes it.
TEST_F(AppTest, OnlyAStartThatCameUpWritesTheSharedAlias)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    const QString before = QStringLiteral("[Aliases]\nORVOQMR=/cabinet/ancien/DATA\nORVOQMR_SAVE=/cabinet/ancien/DATA.BAK\n");
    auto sharedAlias = [&] {
        dbe::session().reloadConfig();
        return orvo::common::IniFile(folder->dir() + "dbe.ini").ReadString("Aliases", "ORVOQMR", {});
    };
    const struct {
        const char* what;
        std::function<void()> spoil;
        const char* said;   // in the message that ends the start
    } cases[] = {
        {"no DATA folder", [&] { ASSERT_TRUE(QDir(folder->data()).removeRecursively()); }, "est introuvable"},
        {"Data.DB without ZIPPED", [&] {
             orvo::common::TableSpec spec = orvo::common::dataTableSpec();
             spec.fields.removeIf([](const orvo::common::FieldSpec& f) { return f.name.compare("ZIPPED", Qt::CaseInsensitive) == 0; });
             dbe::Table t(folder->data(), "Data.DB");
             t.CreateTable(spec);
         },
         "Exécutez Basekeep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        folder->writeFile("dbe.ini", before.toUtf8());
        dbe::session().reloadConfig();
        c.spoil();
        {
            Program p;
            p.start(false);
            EXPECT_NE(p.stopped, 0);
            EXPECT_TRUE(messages().join('|').contains(QString::fromUtf8(c.said))) << messages().join('|').toStdString();
            p.finish();
        }
        EXPECT_EQ(sharedAlias(), "/cabinet/ancien/DATA");
        // the database made whole again for the next case and the start that comes up
        QDir(folder->data()).removeRecursively();
        QDir(folder->backup()).removeRecursively();
        ASSERT_EQ(QProcess::execute(binDir() + "/orvo-newdb", {folder->data(), "--backup", folder->backup()}), 0);
    }
    folder->writeFile("dbe.ini", before.toUtf8());
    dbe::session().reloadConfig();
    {
        Program p;
        p.start(false);
        ASSERT_EQ(p.stopped, 0) << messages().join('|').toStdString();
        p.finish();
    }
    EXPECT_EQ(QDir(sharedAlias()), QDir(folder->data()));
}

TEST_F(AppTest, MissingAliasWithoutCreateAliasEndsTheProgram)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=0\r\n"));
    Define();
    TF_Data data;
    bool ended = false;
    data.OnTerminate = [&] { ended = true; };
    data.F_DataCreate();
    EXPECT_TRUE(data.TerminateRequested);
    EXPECT_TRUE(ended);
    EXPECT_EQ(messages(), QStringList{"BDE information : alias ORVOQMR not found !"});
    EXPECT_FALSE(data.tPat.Active());
}

TEST_F(AppTest, ExistingAliasElsewhereIsTheDatabaseAndItsBackupFollows)
{
    // The database lives in another folder; its PATH may end with a separator.
    AppFolder other;
    for (const QString& path : {other.data(), other.data() + "/"}) {
        SCOPED_TRACE(path.toStdString());
        dialogs.clear();
        ResetSettings();
        folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=0\r\n"));
        dbe::session().AddStandardAlias("ORVOQMR", path, "PARADOX");
        Define();
        TF_Data data;
        data.F_DataCreate();
        EXPECT_FALSE(data.TerminateRequested) << messages().join('|').toStdString();
        EXPECT_EQ(QDir(data.DB->Directory()), QDir(other.data()));
        EXPECT_EQ(dbe::session().aliasPath("ORVOQMR_SAVE"), other.data() + ".BAK");
        data.F_DataDestroy();
    }
}

// ---------------------------------------------------------------- the program's start

TEST_F(AppTest, EmptyDatabaseStartsOnThePatientPage)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\nRealSizePreview=1\r\n"));
    Program p;
    p.start(false);
    ASSERT_EQ(p.stopped, 0) << messages().join('|').toStdString();
    EXPECT_TRUE(StartupOk);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    TfmOrvoMain& m = *p.main;
    EXPECT_EQ(m.PC_PAGE->currentIndex(), 0);
    EXPECT_TRUE(m.windowTitle().startsWith("Orvo 99 - "));
    EXPECT_TRUE(m.isMaximized() || (m.windowState() & Qt::WindowMaximized));
    EXPECT_TRUE(m.B_Pat_New->isEnabled());
    EXPECT_TRUE(m.B_Pat_Load->isEnabled());
    for (QToolButton* b : {m.B_Pat_Modif, m.B_Pat_OK, m.B_Pat_Cancel, m.B_Pat_Del, m.B_Pat_Print, m.btnPrintPatient})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // The splash has become the about box, in front until "&Ok".
    EXPECT_TRUE(p.about->isVisible());
    EXPECT_TRUE(p.about->btnClose->isVisibleTo(p.about.get()));
    EXPECT_FALSE(p.about->labWait->isVisibleTo(p.about.get()));
    EXPECT_EQ(p.about->dllVersion->text(), libraryVersionText(OVGetVersionInt()));
    EXPECT_EQ(p.about->lbPlate->text(), "QMR38");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_NE(F_Iso(), nullptr);
    EXPECT_EQ(MesureTypeNames[1], "Dynamique");
    p.about->btnCloseClick();
    EXPECT_FALSE(p.about->isVisible());
}

// The program's hints show after 100 ms of rest and hide 10 s after showing.
TEST_F(AppTest, HintsShowAfter100msAndHideAfter10s)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    Program p;
    p.start(false);
    ASSERT_EQ(p.stopped, 0) << messages().join('|').toStdString();
    QToolButton* button = p.main->B_Pat_New;
    EXPECT_EQ(button->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, button), 100);
    QHelpEvent ask(QEvent::ToolTip, button->rect().center(), button->mapToGlobal(button->rect().center()));
    QApplication::sendEvent(button, &ask);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Nouveau"));
    EXPECT_EQ(button->toolTipDuration(), 10000);
    QToolTip::hideText();
}

// The alias-wide check of the structure backups at a start skips a backup table unchanged since
// its last clean check, and checks again one that changed since.
TEST_F(AppTest, StartChecksOnlyTheBackupTablesChangedSinceTheirCleanCheck)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    // The data module's check runs before the library starts; the library stays started in this
    // process after the first start, so the later starts are looked at up to the data module.
    bool first = true;
    const auto checkedAtStart = [&] {
        Program p;
        p.start(false);
        if (first) {
            EXPECT_EQ(p.stopped, 0) << messages().join('|').toStdString();
        }
        first = false;
        return F_Data() ? F_Data()->Rebuilder.CheckedTables() : QStringList{"no data module"};
    };
    const QStringList all = checkedAtStart();
    EXPECT_TRUE(all.contains("Patient.DB", Qt::CaseInsensitive)) << all.join(',').toStdString();
    const QStringList second = checkedAtStart();
    EXPECT_EQ(second, QStringList()) << second.join(",").toStdString();

    const QString patient = orvo::common::findFileNoCase(folder->backup(), "Patient.DB");
    QFile f(patient);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    f.close();
    const QStringList again = checkedAtStart();
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].compare(QFileInfo(patient).fileName(), Qt::CaseInsensitive), 0) << again[0].toStdString();
}

// The window paints before the measurement current at the start is loaded; it goes into slot 1
// right after, with the captions of its rows, and the pages follow.
TEST_F(AppTest, TheWindowPaintsBeforeTheStartsMeasurementIsLoaded)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    const PatientRows pat = addPatient(folder->data(), "DUPONT", 1, 1, "70", 1);
    struct AtFirstPaint : QObject {
        TfmOrvoMain* main = nullptr;
        bool painted = false, loadedThen = true;
        int slotThen = -1;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (main && !painted && e->type() == QEvent::Paint && o->isWidgetType() &&
                static_cast<QWidget*>(o)->window() == main) {
                painted = true;
                loadedThen = main->FirstMeasurementLoaded();
                slotThen = main->Mesures->Id[1];
            }
            return false;
        }
    } watch;
    Program p;
    p.start(false);
    ASSERT_EQ(p.stopped, 0) << messages().join('|').toStdString();
    TfmOrvoMain& m = *p.main;
    int signalled = 0;
    QObject::connect(&m, &TfmOrvoMain::firstMeasurementLoaded, [&] { ++signalled; });
    watch.main = &m;
    qApp->installEventFilter(&watch);
    ASSERT_TRUE(waitFor([&] { return m.FirstMeasurementLoaded(); }));
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(watch.painted);
    EXPECT_FALSE(watch.loadedThen);
    EXPECT_EQ(watch.slotThen, 0) << "the measurement was loaded before the window painted";
    EXPECT_EQ(signalled, 1);
    TMesures& M = *m.Mesures;
    EXPECT_EQ(M.Id[1], pat.acquisitions[0]);
    EXPECT_EQ(M.Kind[1], 1);
    EXPECT_EQ(M.Id[2], pat.acquisitions[0]);   // the pair of a walk
    EXPECT_EQ(M.PatientName[1], "DUPONT Jean");
    EXPECT_EQ(M.NoteLine[1], QString::fromUtf8("première ligne"));
    EXPECT_TRUE(m.windowTitle().contains("DUPONT Jean")) << m.windowTitle().toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The detail page shows it.
    m.showPage(pmDetail);
    EXPECT_TRUE(m.TB_Nav->isVisible());
    EXPECT_FALSE(m.edTime->text().isEmpty());
}

// What the user does before that load stands: a measurement chosen is the one shown; rows moved
// without choosing leave slot 1 to the start's measurement with its own patient's captions.
TEST_F(AppTest, AChoiceMadeBeforeTheStartsLoadStands)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    const PatientRows a = addPatient(folder->data(), "DUPONT", 1, 1, "70", 1);
    const PatientRows b = addPatient(folder->data(), "MARTIN", 1, 1, "80", 0);
    struct Case { const char* what; bool choose; };
    for (const Case c : {Case{"a measurement chosen", true}, Case{"rows moved only", false}}) {
        SCOPED_TRACE(c.what);
        Program p;
        p.start(false);
        ASSERT_EQ(p.stopped, 0) << messages().join('|').toStdString();
        TfmOrvoMain& m = *p.main;
        TF_Data& d = *p.data;
        ASSERT_FALSE(m.FirstMeasurementLoaded());
        const int startAcq = d.tMes.FieldByName("FK_DAT")->AsInteger();
        const QString startName = d.tPat.FieldByName("NOM")->AsString() + " Jean";
        const PatientRows& other = startAcq == a.acquisitions[0] ? b : a;
        ASSERT_TRUE(d.tPat.Locate("PK_PAT", other.patient));
        ASSERT_EQ(d.tMes.FieldByName("FK_DAT")->AsInteger(), other.acquisitions[0]);
        if (c.choose)
            m.ChangeMesure();
        ASSERT_TRUE(waitFor([&] { return m.FirstMeasurementLoaded(); }));
        TMesures& M = *m.Mesures;
        if (c.choose) {
            EXPECT_EQ(M.Id[1], other.acquisitions[0]);
            EXPECT_EQ(M.PatientName[1], d.tPat.FieldByName("NOM")->AsString() + " Jean");
        } else {
            EXPECT_EQ(M.Id[1], startAcq);
            EXPECT_EQ(M.PatientName[1], startName);
        }
        EXPECT_EQ(M.PatientName[1] == startName, !c.choose);
        p.finish();
        OVExit();   // the next start starts the library again
    }
}

TEST_F(AppTest, CurrentOperatorReachesTheOptions)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    {
        dbe::Table u(folder->data(), "USER.DB");
        u.Open();
        for (const char* n : {"ADMIN", "KINE"}) {
            u.Append();
            u.FieldByName("NOM")->setAsString(n);
            u.Post();
        }
    }
    // The library remembers operator 1: the options take it and the operator row is on it.
    QFile lib(folder->dir() + "ORVOBOX.INI");
    ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
    const QByteArray text = lib.readAll().replace("LastUser=99", "LastUser=1");
    lib.close();
    folder->writeFile("ORVOBOX.INI", text);
    Program p;
    p.start(false);
    ASSERT_EQ(p.stopped, 0);
    EXPECT_EQ(orvo99::Options().edUser, "1");
    p.data->tUsers.Next();
    EXPECT_EQ(orvo99::Options().edUser, "2");
    // A row being inserted is not an operator yet.
    p.data->tUsers.Append();
    EXPECT_EQ(orvo99::Options().edUser, "2");
    p.data->tUsers.Cancel();
}

TEST_F(AppTest, NoPlateWarnsOnceAndStarts)
{
    // The library keeps its plate for the life of the process, as a loaded library does: an
    // interface that an earlier start in this process opened still counts as open, and would not
    // be opened (and fail) again. Forget it, as a fresh process would.
    if (orvobox::GlobalPlate)
        orvobox::GlobalPlate->InterfaceOpened = false;
    ScopedEnv fail("ORVO_SIM_FAIL", "init");
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    Program p;
    p.start(false);
    EXPECT_EQ(p.stopped, 0);
    EXPECT_TRUE(StartupOk);
    EXPECT_EQ(messages(), QStringList{"Carte interface introuvable ou plate-forme absente ou défectueuse !"});
    EXPECT_NE(F_Iso(), nullptr);
}

// An older practice opened before the maintenance program's upgrade: the library refuses it
// (-4), and the practice is told what to do rather than the library's code.
TEST_F(AppTest, LibraryErrorEndsBeforeTheOtherWindows)
{
    // A Data.DB the data module accepts but the library cannot use (no ZIPPED field).
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    for (const QString& f : {folder->data(), folder->backup()}) {
        dbe::Table t(f, "Data.DB");
        t.DeleteTable();
        orvo::common::TableSpec spec = orvo::common::dataTableSpec();
        spec.fields.removeIf([](const orvo::common::FieldSpec& s) { return s.name.compare("ZIPPED", Qt::CaseInsensitive) == 0; });
        dbe::Table n(f, "Data.DB");
        n.CreateTable(spec);
    }
    Program p;
    p.start(false);
    EXPECT_EQ(p.stopped, 3);
    EXPECT_FALSE(StartupOk);
    EXPECT_EQ(messages(), QStringList{"La version de base de donnée ne correspond pas.\n\rFermez ORVO99 et Exécutez Basekeep "
                                      "pour mettre à jour la base de donnée"});
    EXPECT_EQ(F_Iso(), nullptr);
}

// Data.DB replaced by a text file: the repair cannot rebuild it, and every message of the start
// says why in words (no bare code of the measurement library), the last one included.
TEST_F(AppTest, AnAcquisitionTableThatIsNoTableIsSaidInWords)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    {
        QFile f(folder->data() + "/Data.DB");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int i = 0; i < 100; ++i)
            f.write("Ceci est une note, pas une table.\n");
    }
    Program p;
    p.start(false);
    EXPECT_FALSE(StartupOk);
    const QStringList shown = messages();
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& m : shown)
        EXPECT_FALSE(m.contains("code : -")) << m.toStdString();
    EXPECT_EQ(shown.count(shown.first()), 1) << "the same notice twice";
    EXPECT_TRUE(shown.join('|').contains("Le fichier Data.DB n'est pas une table")) << shown.join('|').toStdString();
    // No copy of the text file, work table or new table is left beside it.
    const QStringList left = QDir(folder->data()).entryList({"Data_*", "FIX_BAK*", "*.rebuilt", "PROBLEM*"}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}

TEST_F(AppTest, DataModuleFailureEndsBeforeTheLibraryStarts)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=0\r\n"));
    Program p;
    p.start(false);
    EXPECT_EQ(p.stopped, 2);
    EXPECT_EQ(p.main, nullptr);
    EXPECT_EQ(messages(), QStringList{"BDE information : alias ORVOQMR not found !"});
}

TEST_F(AppTest, SecondProcessEndsAndTheFirstStays)
{
    folder->writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    // Both processes start the same executable from the program folder.
    const QString exe = folder->dir() + "Orvo99";
    for (const char* f : {"Orvo99", "libOrvoBox.so", "libOrvoCommon.so", "libOrvoDbe.so", "libOrvoPlatform.so"})
        QFile::link(binDir() + "/" + f, folder->dir() + f);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitFor([] { return orvo::base::findWindow("TfmOrvoMain"); }, 60000));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

} // namespace

namespace {
// The leaf pages of a file's data table, from SQLite's dbstat table, in page order.
QList<int> leafPages(const QString& file, const QString& table)
{
    QList<int> pages;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = "SELECT pageno FROM dbstat WHERE name='" + table.toUtf8() + "' AND pagetype='leaf' ORDER BY pageno";
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        pages << sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (pages.isEmpty())
        pages << orvotest::tableRootPage(file, table);   // a table of one page: its root is its leaf
    return pages;
}
} // namespace

// The measurement library's own tables, damaged: every byte of a leaf of REFVALUE.DB inverted
// (its rows there lost), the cell pointers of Plates.db turned to its page's free space (SQLite
// reads rows of nulls without an error). The start checks them as the tables of the practice,
// repairs them before the library reads them and says so, naming the table, when rows were lost;
// the library then starts on the rows that could be read.
TEST_F(AppTest, TheLibrarysTablesDamagedAreRepairedBeforeItStarts)
{
    struct Case {
        const char* table;
        const char* inner;
        bool rowsLost;
    };
    for (const Case& c : {Case{"REFVALUE.DB", "REFVALUE", true}, Case{"Plates.db", "Plates", false}}) {
        SCOPED_TRACE(c.table);
        AppFolder f;
        f.writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
        dialogs.clear();
        const QString path = f.data() + "/" + c.table;
        int rows = 0;
        if (QString(c.inner) == "REFVALUE") {
            // Points of curves the library does not draw, so that the table spans several leaves.
            dbe::Table t(f.data(), c.table);
            t.Open();
            for (int i = 1; i <= 400; ++i) {
                t.Append();
                t.FieldByName("Type")->setAsInteger(9);
                t.FieldByName("N")->setAsInteger(i);
                t.FieldByName("MinVal")->setAsFloat(i);
                t.FieldByName("MaxVal")->setAsFloat(i + 1);
                t.Post();
            }
            t.Close();
        }
        rows = f.rows(f.data(), c.table);
        const QList<int> leaves = leafPages(path, c.inner);
        ASSERT_FALSE(leaves.isEmpty());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const qint64 base = qint64(c.rowsLost ? leaves.last() - 1 : leaves.first() - 1) * 4096;
            file.seek(base);
            QByteArray page = file.read(4096);
            if (c.rowsLost) {
                for (char& b : page)
                    b = char(~b);
            } else {
                const int cells = (uchar(page[3]) << 8) | uchar(page[4]);
                const int gap = 8 + 2 * cells + 4;   // in the zeros after the cell pointers
                for (int k = 0; k < 4; ++k) {
                    page[8 + 2 * k] = char(gap >> 8);
                    page[9 + 2 * k] = char(gap & 0xff);
                }
            }
            file.seek(base);
            file.write(page);
        }
        Program p;
        p.start(false);
        EXPECT_TRUE(StartupOk) << messages().join('|').toStdString();
        const int after = f.rows(f.data(), c.table);
        QFile log(f.dir() + "DBERROR.TXT");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(text.contains(QString("Table: %1").arg(path))) << text.toStdString();
        EXPECT_TRUE(text.contains("trying initial table open - will try to repair now")) << text.toStdString();
        // A box, when there is one, names the table (one whose rows are all back may still count
        // what it could not read whole).
        const QStringList shown = messages();
        EXPECT_LE(shown.size(), 1) << shown.join('|').toStdString();
        for (const QString& m : shown) {
            EXPECT_TRUE(m.startsWith(QString("Un problème a été détecté dans la table %1 !").arg(c.table))) << m.toStdString();
            EXPECT_TRUE(m.contains(QString("La table %1 a été reconstruite : %2 lignes récupérées").arg(c.table).arg(after)))
                << m.toStdString();
        }
        if (c.rowsLost) {
            EXPECT_GT(after, 0);
            EXPECT_LT(after, rows);
            EXPECT_EQ(shown.size(), 1);
        } else {
            EXPECT_EQ(after, rows);
            QStringList names;
            dbe::Table t(f.data(), c.table);
            t.Open();
            for (t.First(); !t.Eof(); t.Next())
                names << t.FieldByName("Name")->AsString();
            EXPECT_EQ(names.size(), 7);
            for (const char* name : {"PORT16", "PORT24", "PORT32", "fenwa"})
                EXPECT_TRUE(names.contains(name)) << name;
        }
        p.finish();
        OVExit();
    }
}

// The library's plate table gone at the start (its file removed), replaced by another table's
// file, or damaged so that the repair cannot read the rows of the delivered plates: the start puts
// the plates delivered with the program back, looked for by their ID_Pla, keeps every row the
// table holds as it is, and says so in its box; the library then starts on its plate and loads the
// stored measurements.
TEST_F(AppTest, TheDeliveredPlatesArePutBackIntoAPlateTableMadeAgainOrRepaired)
{
    const QList<orvo::common::PlateRow> delivered = orvo::common::deliveredPlates();
    enum Kind { Missing, OtherTable, Damaged };
    for (const Kind kind : {Missing, OtherTable, Damaged}) {
        SCOPED_TRACE(kind == Missing ? "missing" : kind == OtherTable ? "another table's file" : "damaged");
        const bool damaged = kind == Damaged;
        AppFolder f;
        f.writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
        dialogs.clear();
        const int onPort16 = addAcquisition(f.data(), 0, 1);
        const int onQmr38 = addAcquisition(f.data(), 0, 1, 70.0, plateShape(5));
        const QString path = f.data() + "/Plates.db";
        constexpr int kOwnPlates = 300;
        if (kind == Missing) {
            ASSERT_TRUE(QFile::remove(path));
        } else if (kind == OtherTable) {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::copy(f.data() + "/Prof.DB", path));
        } else {
            // The practice's own plates after the delivered ones, so that the table spans several
            // leaves, and the delivered QMR38 described otherwise in a later leaf; the first leaf,
            // which holds the other delivered plates, made unreadable.
            dbe::Table t(f.data(), "Plates.db");
            t.Open();
            ASSERT_TRUE(t.Locate("ID_Pla", 5));
            t.Delete();
            const auto append = [&](int id, const QString& name, int maxVp) {
                t.Append();
                t.FieldByName("ID_Pla")->setAsInteger(id);
                t.FieldByName("Name")->setAsString(name);
                t.FieldByName("MaxVP")->setAsInteger(maxVp);
                t.FieldByName("NbCol")->setAsInteger(48);
                t.FieldByName("NbRow")->setAsInteger(48);
                t.FieldByName("SensorWidth")->setAsFloat(8.0);
                t.FieldByName("SensorHeight")->setAsFloat(8.0);
                t.Post();
            };
            for (int i = 0; i < kOwnPlates; ++i)
                append(100 + i, QString("Plaque %1").arg(i), 255);
            append(5, "QMR38", 200);
            t.Close();
            const QList<int> leaves = leafPages(path, "Plates");
            ASSERT_GE(leaves.size(), 3);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(qint64(leaves.first() - 1) * 4096);
            QByteArray page = file.read(4096);
            for (char& b : page)
                b = char(~b);
            file.seek(qint64(leaves.first() - 1) * 4096);
            file.write(page);
        }
        Program p;
        p.start(false);
        EXPECT_TRUE(StartupOk) << messages().join('|').toStdString();

        struct Plate { QString name; int maxVp; };
        QMap<int, Plate> rows;
        {
            dbe::Table t(f.data(), "Plates.db");
            t.Open();
            for (t.First(); !t.Eof(); t.Next())
                rows.insert(t.FieldByName("ID_Pla")->AsInteger(), {t.FieldByName("Name")->AsString(), t.FieldByName("MaxVP")->AsInteger()});
        }
        for (const orvo::common::PlateRow& d : delivered) {
            ASSERT_TRUE(rows.contains(d.idPla)) << d.idPla;
            EXPECT_EQ(rows[d.idPla].name, d.name);
        }
        QStringList back;
        if (damaged) {
            EXPECT_EQ(rows[5].maxVp, 200);   // the table's own row, not the delivered one
            EXPECT_GT(rows.size(), delivered.size());
            EXPECT_LT(rows.size(), delivered.size() + kOwnPlates);
            for (const orvo::common::PlateRow& d : delivered)
                if (d.idPla != 5)
                    back << d.name;
        } else {
            EXPECT_EQ(rows.size(), delivered.size());
            EXPECT_EQ(rows[5].maxVp, 255);
            for (const orvo::common::PlateRow& d : delivered)
                back << d.name;
        }

        const QStringList shown = messages();
        ASSERT_EQ(shown.size(), 1) << shown.join("\n---\n").toStdString();
        const QString m = shown.first();
        const QString putBack = "Les plates-formes livrées avec le programme qui manquaient y ont été remises (" +
                                back.join(", ") + ") : les mesures faites sur ces plates-formes peuvent être affichées.";
        EXPECT_TRUE(m.contains(putBack)) << m.toStdString();
        if (kind != Missing)
            EXPECT_TRUE(m.startsWith("Un problème a été détecté dans la table Plates.db !")) << m.toStdString();
        else
            EXPECT_TRUE(m.startsWith("La table Plates.db manquait dans le dossier des données : elle a été recréée vide, ce "
                                     "qu'elle contenait (les descriptions des plates-formes) est perdu.\r" + putBack + "\r"))
                << m.toStdString();
        EXPECT_TRUE(m.endsWith("Notez le nom de la table et contactez le service technique.")) << m.toStdString();
        QFile log(f.dir() + "DBERROR.TXT");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("Delivered plates put back into " + path + ": " + back.join(", ")));

        // The library found its plate (QMR38 in ORVOBOX.INI) and reads the measurements.
        EXPECT_EQ(OVLoadData(onPort16, nullptr, 0), 1);
        EXPECT_EQ(OVLoadData(onQmr38, nullptr, 0), 1);
        p.finish();
        OVExit();

        // Told once: the next start finds the plates.
        dialogs.clear();
        Program again;
        again.start(false);
        EXPECT_TRUE(messages().isEmpty()) << messages().join("\n---\n").toStdString();
        again.finish();
        OVExit();
    }
}

// Another program writes a table (a plain SQLite connection in a write transaction, one row
// inserted and not committed) when the program starts: the table is busy, not damaged. The start
// says so once, in French, naming the table and what holds it, without the repair's question; it
// does not wait for it inside the engine, and "Ignorer" lets it go on (without the acquisition
// table the library cannot start, and says why in French). The table is not repaired and the other
// program's commit succeeds, its row there once.
TEST_F(AppTest, ATableAnotherProgramWritesIsSaidAndIgnoreLetsTheStartGoOn)
{
    struct Case {
        const char* table;
        const char* insert;
        bool libraryStarts;
    };
    for (const Case& c : {Case{"Patient.DB", "INSERT INTO Patient (NOM) VALUES ('TENU')", true},
                          Case{"Data.DB", "INSERT INTO Data (TypeAcq, NbImages) VALUES (0, 777)", false}}) {
        SCOPED_TRACE(c.table);
        AppFolder f;
        f.writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
        dialogs.clear();
        const QString path = f.data() + "/" + c.table;
        QProcess holder;
        holder.start(binDir() + "/tableguard_lockholder", {"--write", path, c.insert});
        ASSERT_TRUE(holder.waitForStarted(5000));
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("writing"));
        for (int i = 0; i < 5; ++i)
            dialogs.expect(orvo::platform::mrIgnore);
        {
            Program p;
            p.start(false);
            EXPECT_EQ(StartupOk, c.libraryStarts);
            p.finish();
            OVExit();
        }
        const auto& shown = dialogs.shown();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown[0].caption, "Table occupée");
        EXPECT_EQ(shown[0].buttons, orvo::platform::Buttons::RetryIgnore);
        EXPECT_TRUE(shown[0].text.startsWith(QString("La table %1 est occupée : un autre programme ou un autre poste est en "
                                                     "train d'y écrire. Elle n'est pas endommagée et n'est pas réparée.")
                                                 .arg(c.table)))
            << shown[0].text.toStdString();
        int busyBoxes = 0;
        for (const auto& s : shown) {
            EXPECT_FALSE(s.text.contains("Cannot lock")) << s.text.toStdString();
            busyBoxes += s.caption == "Table occupée";
        }
        EXPECT_EQ(busyBoxes, 1);
        if (!c.libraryStarts) {
            ASSERT_EQ(shown.size(), 2);
            EXPECT_TRUE(shown[1].text.startsWith(QString("Les mesures ne peuvent pas être affichées : la table des acquisitions "
                                                         "Data.DB ne s'ouvre pas.\rLa table Data.DB (dossier %1) est utilisée "
                                                         "par un autre programme ou un autre poste.")
                                                     .arg(f.data())))
                << shown[1].text.toStdString();
        } else {
            EXPECT_EQ(shown.size(), 1);
        }

        holder.write("commit\n");
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(10000));
        EXPECT_EQ(holder.readAll().trimmed(), QByteArray("committed"));
        EXPECT_EQ(f.rows(f.data(), c.table, c.libraryStarts ? "NOM = 'TENU'" : "NbImages = 777"), 1);
        EXPECT_TRUE(QDir(f.data()).entryList({"*.damaged", "FIX_BAK*", "*.rebuilt"}, QDir::Files).isEmpty());
    }
}

// The disk of the data folder too full for the start's repair of a damaged Data.DB (a real file
// system of fixed size): the table stays as it is, nothing the repair made is left, and the words
// say the disk is full, how much room the repair needs, and that the next start repairs the table
// once room is made, never that the file is no table to replace by a safety copy. Skipped where no
// file system can be mounted.
TEST_F(AppTest, AFullDiskDuringTheStartsRepairIsSaidAsSuch)
{
    AppFolder f;
    f.writeOrvoIni(QStringLiteral("[Main]\r\nCreateAlias=1\r\n"));
    dialogs.clear();
    {
        // Recordings enough for a table of about 3 MB.
        dbe::Table t(f.data(), "Data.DB");
        t.Open();
        for (int i = 0; i < 12; ++i) {
            t.Append();
            t.FieldByName("TypeAcq")->setAsInteger(0);
            t.FieldByName("NbImages")->setAsInteger(1);
            t.FieldByName("DimImage")->setAsInteger(256);
            t.FieldByName("Data")->setBytes(QByteArray(256 * 1024, char('a' + i)));
            t.Post();
        }
    }
    // The data folder on a file system with about 2 MB free besides its tables.
    const QString data = f.data();
    const QString kept = f.dir() + "DATA.kept";
    ASSERT_TRUE(QDir().rename(data, kept));
    ASSERT_TRUE(QDir().mkpath(data));
    qint64 used = 0;
    for (const QFileInfo& fi : QDir(kept).entryInfoList(QDir::Files | QDir::Hidden))
        used += fi.size();
    const QByteArray size = QByteArray::number((used >> 20) + 3) + "m";
    if (::mount("tmpfs", QFile::encodeName(data).constData(), "tmpfs", 0, ("size=" + size).constData()) != 0)
        GTEST_SKIP() << "no file system of fixed size can be mounted here";
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{data};
    for (const QString& name : QDir(kept).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(kept + "/" + name, data + "/" + name)) << name.toStdString();
    const QString path = data + "/Data.DB";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(100, '\0'));   // its header: the engine cannot open it, every row is on its page
    }
    const QByteArray damaged = [&] { QFile file(path); file.open(QIODevice::ReadOnly); return file.readAll(); }();

    Program p;
    p.start(false);
    EXPECT_FALSE(StartupOk);
    const QStringList shown = messages();
    ASSERT_FALSE(shown.isEmpty());
    const QString all = shown.join("\n---\n");
    EXPECT_FALSE(all.contains("n'est pas une table")) << all.toStdString();
    EXPECT_FALSE(all.contains("Remplacez")) << all.toStdString();
    EXPECT_TRUE(all.contains("Le disque est plein : la réparation de la table Data.DB a besoin d'environ ")) << all.toStdString();
    EXPECT_TRUE(all.contains("la table sera réparée au prochain démarrage")) << all.toStdString();
    p.finish();
    OVExit();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    const QStringList left = QDir(data).entryList({"Data_*", "FIX_BAK*", "*.rebuilt", "PROBLEM*", "REBUILD*", "VERIFY*", "KEYVIOL*"},
                                                  QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}
