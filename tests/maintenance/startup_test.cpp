// Start-up: settings and aliases, gates, switches, the hidden access, real runs of the program.
#include "Fixture.h"

#include <basekeep/Windows.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QThread>

using namespace bktest;
using namespace basekeep;

// Each case deletes both settings files and writes only its own before opening the data module.
// With none, the alias is ORVOQMR, and ORVO.INI outranks DURSEL.INI. In every case the alias must
// point at the data folder.
TEST_F(BasekeepFixture, AliasComesFromTheSettingsFile)
{
    makeDatabase();
    struct Case { const char* what; QString orvoIni; QString durselIni; QString alias; };
    const QList<Case> cases{
        {"no settings file", {}, {}, "ORVOQMR"},
        {"ORVO.INI", "[Main]\r\nNomAlias=PRATIQUE\r\n", {}, "PRATIQUE"},
        {"DURSEL.INI only", {}, "[Main]\r\nNomAlias=CABINET\r\n", "CABINET"},
        {"ORVO.INI before DURSEL.INI", "[Main]\r\nNomAlias=UN\r\n", "[Main]\r\nNomAlias=DEUX\r\n", "UN"},
    };
    for (const Case& c : cases) {
        QFile::remove(file("ORVO.INI"));
        QFile::remove(file("DURSEL.INI"));
        if (!c.orvoIni.isEmpty()) writeIni("ORVO.INI", c.orvoIni);
        if (!c.durselIni.isEmpty()) writeIni("DURSEL.INI", c.durselIni);
        openDataModule();
        EXPECT_EQ(dm_->AliasName(), c.alias) << c.what;
        EXPECT_TRUE(dm_->DB.Connected()) << c.what;
        EXPECT_EQ(QDir(dbe::session().aliasPath(c.alias)).canonicalPath(), QDir(data()).canonicalPath()) << c.what;
        EXPECT_EQ(AppDir, app()) << c.what;
        // Destroying the module clears AppDir, which it set while alive.
        dm_.reset();
        EXPECT_TRUE(AppDir.isEmpty());
    }
}

TEST_F(BasekeepFixture, ExistingAliasIsUsedWhenNotRecreatedAndAMissingOneStopsTheStart)
{
    makeDatabase();
    // With CreateAlias=0 the alias is not created, so an unregistered name leaves the database
    // closed, asks for termination and shows one message.
    writeIni("ORVO.INI", "[Main]\r\nCreateAlias=0\r\nNomAlias=EXTERNE\r\n");
    openDataModule();
    EXPECT_FALSE(dm_->DB.Connected());
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(dialogs_.shownTexts(), QStringList{"Information BDE : alias EXTERNE non trouvé !"});
    dm_.reset();
    // The termination request persists after the failed open and would be seen by the second one
    // unless cleared.
    ClearTerminateRequest();
    // Once the alias is registered on the data folder, the same settings connect.
    dbe::session().AddStandardAlias("EXTERNE", data(), "PARADOX");
    openDataModule();
    EXPECT_TRUE(dm_->DB.Connected());
    EXPECT_FALSE(TerminateRequested());
}

TEST_F(BasekeepFixture, GatesFollowTheLowestVersion)
{
    // From the cases: lowest 1.2 opens both, 1.1 only the import, and 0.9 or no version (lowest 0)
    // opens neither.
    struct Case { QList<double> versions; float lowest; bool compress; bool import; };
    const QList<Case> cases{
        {{}, 0.0f, false, false},
        {{2.0, 1.2}, 1.2f, true, true},
        {{1.1, 2.0}, 1.1f, false, true},
        {{0.9}, 0.9f, false, false},
    };
    for (const Case& c : cases) {
        makeDatabase(false, c.versions);
        openDataModule();
        EXPECT_FLOAT_EQ(dm_->LowestVersion(), c.lowest);
        TfmMain w({});
        dialogs_.clear();
        w.mnuCompressClick();
        const bool compressRefused = dialogs_.shownTexts().contains(TfmMain::gateMessage());
        EXPECT_EQ(!compressRefused, c.compress) << c.lowest;
        // Opening is checked apart from the refusal message. The scripted dialog service records a
        // Dialog entry carrying the form's class name.
        bool compressOpened = false;
        for (const auto& s : dialogs_.shown())
            if (s.kind == orvo::platform::ScriptedDialogService::Kind::Dialog && s.text == "TfmCompress") compressOpened = true;
        EXPECT_EQ(compressOpened, c.compress) << c.lowest;
        dialogs_.clear();
        w.mnuImportBDClick();
        EXPECT_EQ(!dialogs_.shownTexts().contains(TfmMain::gateMessage()), c.import) << c.lowest;
        dialogs_.clear();
        w.mnuUpgradeClick();   // never gated
        EXPECT_FALSE(dialogs_.shownTexts().contains(TfmMain::gateMessage()));
        dm_.reset();
    }
}

TEST_F(BasekeepFixture, MainWindowShowsItsVersionAndKeepsTheImportsHidden)
{
    makeDatabase();
    openDataModule();
    TfmMain w({});
    EXPECT_EQ(w.windowTitle(), "Basekeep (ORVO99)");
    EXPECT_EQ(w.lVersion->text(), "Version 1");
    // The import menu, its Access entry and the import button all start hidden.
    EXPECT_FALSE(w.mnuImportations->menuAction()->isVisible());
    EXPECT_FALSE(w.mnuImportAccess->isVisible());
    EXPECT_FALSE(w.btImport->isVisibleTo(&w));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Ctrl+I while the form previews keys shows the Access import and its menu
    QTest::keyClick(w.btQuit, Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(w.mnuImportations->menuAction()->isVisible());
    EXPECT_TRUE(w.mnuImportAccess->isVisible());
}

TEST_F(BasekeepFixture, HiddenAccessEndsAtTheFifthTick)
{
    makeDatabase();
    openDataModule();
    TfmMain w({});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 4; ++i) w.TimerTimer();
    EXPECT_TRUE(w.KeyPreview());
    w.TimerTimer();
    EXPECT_FALSE(w.KeyPreview());
    EXPECT_FALSE(w.Timer->isActive());
    QTest::keyClick(&w, Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(w.mnuImportAccess->isVisible());
    // the real timer gets there by itself
    TfmMain w2({});
    // A second window left alone reaches the same fifth tick through its own timer, within 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(!w2.KeyPreview(), 30000);
    EXPECT_EQ(w2.Ticks(), 5);
}

TEST_F(BasekeepFixture, SwitchesRunInOrderInTheWindowsCreation)
{
    makeDatabase(false, {0.5});   // no gate applies to a switch
    makeOldDataTable();
    const int id = addDataRow(87, 2304, frames(87), "");
    openDataModule();
    {
        // Switch names match whatever their case, and one with a leading '/' is ignored. zip_data
        // given twice runs two passes, and no_ihm ends without showing the window.
        TfmMain w({"Update_BD_Brisal", "/zip_data", "zip_data", "ZIP_DATA", "no_ihm"});
        EXPECT_EQ(w.FailedSwitches(), 0);
        EXPECT_TRUE(TerminateRequested());
        EXPECT_FALSE(w.isVisible());
        DestroySwitchWindows();
    }
    // after the upgrade the row reads 0, so the first pass compresses it
    dbe::Table t(data(), "Data.DB");
    t.Open();
    ASSERT_TRUE(t.Locate("ID_Acq", id));
    EXPECT_EQ(t.FieldByName("ZIPPED")->AsString(), "1");
    const QString log = QString::fromUtf8(readFile(file("COMPRESS.log")));
    // Two log entries, one per pass of the two accepted zip_data switches.
    EXPECT_EQ(log.count("Blob initial vide"), 2);   // two passes, "/zip_data" ignored
    EXPECT_TRUE(readFile(file("UPGRADE.log")).contains("Mise \xc3\xa0 jour de la table Data"));
    EXPECT_TRUE(dialogs_.shown().isEmpty());
}

// ---- the program itself

TEST_F(BasekeepFixture, ProgramExitCodesAndLogsOfUnattendedRuns)
{
    // Exit codes seen below: 1 when a switch stops, 0 when all switches end, 2 when the start
    // itself is refused.
    makeDatabase(false, {2.0});
    makeOldDataTable();
    addDataRow(87, 2304, frames(87), "");
    QString err;
    // the compression alone stops: no Zipped field yet
    EXPECT_EQ(runBasekeep({"zip_data", "no_ihm"}, &err), 1);
    EXPECT_TRUE(err.contains("Champ Zipped non trouvé")) << err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(readFile(file("COMPRESS.log"))).contains(" : Champ Zipped non trouvé\r\n"));
    // upgrade then compress then end
    EXPECT_EQ(runBasekeep({"UPDATE_BD_BRISAL", "Zip_Data", "NO_IHM"}, &err), 0) << err.toStdString();
    dbe::Table t(data(), "Data.DB");
    t.Open();
    t.First();
    EXPECT_EQ(t.FieldByName("ZIPPED")->AsString(), "1");
    t.Close();
    // a switch with something added is ignored
    QFile::remove(file("UPGRADE.log"));
    // The prefixed switch is ignored, so nothing is upgraded and no log is written, yet the run
    // still ends with 0.
    EXPECT_EQ(runBasekeep({"/update_bd_brisal", "no_ihm"}), 0);
    EXPECT_FALSE(QFile::exists(file("UPGRADE.log")));
    // the alias cannot be found: nothing runs
    writeIni("DURSEL.INI", "[Main]\r\nCreateAlias=0\r\nNomAlias=INCONNU\r\n");
    // An alias that cannot be found stops the start with code 2, the message goes to stderr, and
    // no switch runs.
    EXPECT_EQ(runBasekeep({"update_bd_brisal", "no_ihm"}, &err), 2);
    EXPECT_TRUE(err.contains("Information BDE : alias INCONNU non trouvé !")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(file("UPGRADE.log")));
}

TEST_F(BasekeepFixture, ProgramRefusesToRunBesideAListedProgram)
{
    makeDatabase();
    QTemporaryDir ipc;
    QFile::setPermissions(ipc.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess holder;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVO_IPC_DIR", ipc.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    holder.setProcessEnvironment(env);
    // The helper listens under the IPC folder it is given, which the program under test also
    // receives.
    holder.start(binDir() + "/orvo_platform_helper", {"listen", "TApplication", "TELMORA"});
    ASSERT_TRUE(holder.waitForStarted());
    // Waits for the socket file so the run cannot start before the helper is listening.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(ipc.path()).entryList({"*.sock"}, QDir::System | QDir::Files).isEmpty(), 30000);
    QString err;
    // While the listed program is there, the start is refused with code 2 and no switch runs.
    EXPECT_EQ(runBasekeep({"update_bd_brisal", "no_ihm"}, &err, ipc.path()), 2);
    EXPECT_TRUE(err.contains("Veuillez fermer toutes les applications Varnelle !")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(file("UPGRADE.log")));
    holder.kill();
    holder.waitForFinished();
    // another window title does not stop it
    EXPECT_EQ(runBasekeep({"update_bd_brisal", "no_ihm"}, &err, ipc.path()), 0) << err.toStdString();
    EXPECT_TRUE(QFile::exists(file("UPGRADE.log")));
}

TEST_F(BasekeepFixture, ProgramRunsOnNewDatabasesOfBothLayouts)
{
    // For each layout, a fresh database is built by the external tool and both logs are removed,
    // so the counts below see only this run.
    for (const char* layout : {"A", "B"}) {
        QDir(data()).removeRecursively();
        QProcess newdb;
        newdb.start(binDir() + "/orvo-newdb", {data(), "--layout", layout});
        ASSERT_TRUE(newdb.waitForFinished(60000));
        ASSERT_EQ(newdb.exitCode(), 0) << newdb.readAllStandardError().toStdString();
        QFile::remove(file("UPGRADE.log"));
        QFile::remove(file("COMPRESS.log"));
        // DURSEL.INI alone names the alias that is re-created on DATA
        QFile::remove(file("ORVO.INI"));
        writeIni("DURSEL.INI", "[Main]\r\nCreateAlias=1\r\nNomAlias=POSTURO\r\n");
        QString err;
        EXPECT_EQ(runBasekeep({"update_bd_brisal", "zip_data", "zip_data", "no_ihm"}, &err), 0) << layout << err.toStdString();
        // Two zip_data switches give two passes, one entry each.
        EXPECT_EQ(QString::fromUtf8(readFile(file("COMPRESS.log"))).count("- Blob initial vide"), 2) << layout;
        EXPECT_TRUE(QString::fromUtf8(readFile(file("UPGRADE.log"))).contains("Mise à jour de la table Data")) << layout;
        // no settings file at all: ORVOQMR on DATA
        QFile::remove(file("DURSEL.INI"));
        EXPECT_EQ(runBasekeep({"zip_data", "no_ihm"}, &err), 0) << layout << err.toStdString();
    }
}

TEST_F(BasekeepFixture, SwitchStoppedByALockedTableEndsWithOne)
{
    makeDatabase();
    makeOldDataTable();
    addDataRow(87, 2304, frames(87), "");
    QProcess holder;
    // The lock holder prints "locked" once it holds the table, so the run starts only after the
    // lock is in place.
    holder.start(binDir() + "/tableguard_lockholder", {data(), "Data.DB"});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_TRUE(holder.readAll().startsWith("locked"));
    QString err;
    // The locked table stops the upgrade switch with code 1 and a message on stderr.
    EXPECT_EQ(runBasekeep({"update_bd_brisal", "no_ihm"}, &err), 1);
    EXPECT_FALSE(err.isEmpty());
    // no upgrade entry after a stop, the table named with the reason instead
    EXPECT_FALSE(readFile(file("UPGRADE.log")).contains("Mise \xc3\xa0 jour de la table"));
    EXPECT_TRUE(readFile(file("UPGRADE.log")).contains("Mise \xc3\xa0 jour impossible de la table Data : "));
    // Closing its stdin makes the holder end and release the lock, after which the same run
    // succeeds and the ZIPPED field exists.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(runBasekeep({"update_bd_brisal", "no_ihm"}, &err), 0) << err.toStdString();
    dbe::Table t(data(), "Data.DB");
    t.Open();
    EXPECT_NE(t.FindField("ZIPPED"), nullptr);
}
