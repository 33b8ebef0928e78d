// The coupling between processes: the practice software writes EXCHANGE.TXT and sends its notice
// with orvo-notify, to a running Orvo99 and to this process's program.
#include "Seed.h"
#include "Started.h"

#include "Define.h"
#include "Exchange.h"
#include "Forms.h"
#include "OptionsDialog.h"
#include "Options.h"

#include <orvo/base/Ipc.h>
#include <orvo/platform/Messages.h>

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

using namespace orvo99;
using namespace orvo99::test;

namespace {

QByteArray record(const QByteArray& nom)
{
    return "A\r\n" + nom + "\r\nPaul\r\n03/04/1960\r\nM\r\n81,5\r\n1.82\r\n43\r\n2 place Neuve\r\nNantes\r\n44000\r\n0600000000\r\n";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

int notify(const QStringList& args)
{
    QProcess n;
    n.start(binDir() + "/orvo-notify", args);
    waitFor([&] { return n.state() == QProcess::NotRunning; }, 30000);
    return n.exitCode();
}

// A record of any command and names.
QByteArray command(const QByteArray& cmd, const QByteArray& nom, const QByteArray& prenom = "Jean",
                   const QByteArray& birth = "02/01/1970")
{
    return cmd + "\r\n" + nom + "\r\n" + prenom + "\r\n" + birth + "\r\nM\r\n70\r\n170\r\n42\r\n\r\nLyon\r\n\r\n\r\n";
}

class CouplingNoticeTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        exchange::installExchangeImport();
    }
    void TearDown() override
    {
        setExchangeImport(nullptr);
        StartedTest::TearDown();
    }
    void notice(qint64 key = 0) { orvo::platform::SendMessage(orvo::platform::handleOf(m), orvo::base::WM_EXTERNALPATIENT, key, 0); }
    int currentPatient() { return p.data->tPat.FieldByName("PK_PAT")->AsInteger(); }
};

} // namespace

TEST_F(CouplingNoticeTest, TheNoticeReadsTheFileOnlyWhenCoupled)
{
    const QString file = AppDir + "EXCHANGE.TXT";
    writeFile(file, record("HORS"));
    Options().cbLink = false;
    EXPECT_EQ(notify({}), 0);
    orvo::platform::ProcessMessages();
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='HORS'"), 0);
    EXPECT_EQ(QFile(file).size(), record("HORS").size());

    Options().cbLink = true;
    EXPECT_EQ(notify({}), 0);
    EXPECT_TRUE(waitFor([&] { return folder->rows(folder->data(), "Patient.DB", "NOM='HORS'") == 1; }));
    EXPECT_TRUE(waitFor([&] { return m->pageMode() == int(pmExamen); }));
    EXPECT_EQ(p.data->tPat.FieldByName("NOM")->AsString(), "HORS");
    EXPECT_EQ(QFile(file).size(), 0);
}

TEST_F(AppTest, RunningOrvo99TakesThePatientOnTheNotice)
{
    folder->writeOrvoIni("[Main]\r\nCreateAlias=1\r\n[Options]\r\ncbLink_Checked=True\r\n");
    const QString exe = folder->dir() + "Orvo99";
    for (const char* f : {"Orvo99", "libOrvoBox.so", "libOrvoCommon.so", "libOrvoDbe.so", "libOrvoPlatform.so"})
        QFile::link(binDir() + "/" + f, folder->dir() + f);
    const int key = addPatient(folder->data(), "CIBLE", 1, 0).patient;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(exe);
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitFor([] { return orvo::base::findWindow("TfmOrvoMain"); }, 60000));

    const QString file = folder->dir() + "EXCHANGE.TXT";
    writeFile(file, record("NOUVEAU"));
    EXPECT_EQ(notify({}), 0);
    EXPECT_TRUE(waitFor([&] { return folder->rows(folder->data(), "Patient.DB", "NOM='NOUVEAU'") == 1; }, 60000));
    EXPECT_TRUE(waitFor([&] { return QFile(file).size() == 0; }, 60000));
    {
        dbe::Table t(folder->data(), "Patient.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("NOM", "NOUVEAU"));
        EXPECT_EQ(t.FieldByName("TAILLE")->AsString(), "182");
        EXPECT_EQ(t.FieldByName("FLAG")->AsString(), "A");
    }
    EXPECT_EQ(notify({QString::number(key)}), 0);
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
}

// With the operator filter on, the patient a notice names is the one shown all the same: a
// patient the notice adds takes the current operator, and another operator's patient is let
// through the filter. A patient that cannot be shown is said, and nothing changes.
TEST_F(CouplingNoticeTest, TheNamedPatientIsShownWhateverTheOperatorFilter)
{
    Seed seed(folder->data());
    ASSERT_EQ(seed.ref("USER.DB", "ADMIN"), 1);
    ASSERT_EQ(seed.ref("USER.DB", "KINE"), 2);
    {
        dbe::Table t(folder->data(), "Patient.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("PK_PAT", pat.patient));
        t.Edit();
        t.FieldByName("FK_USE")->setAsInteger(1);
        t.Post();
    }
    const int other = seed.patient({.nom = "AUTRE", .prenom = "Luc", .user = 2});
    const int third = seed.patient({.nom = "TIERS", .prenom = "Marc", .user = 2});
    const int keyed = seed.patient({.nom = "CLE", .prenom = "Eve", .user = 2});
    p.data->tPat.Refresh();
    setOperatorKey("1");
    Options().cbLink = true;
    TfmOptions* o = fmOptions();
    ASSERT_TRUE(o);
    const QString file = AppDir + "EXCHANGE.TXT";
    struct Case {
        const char* what;
        QByteArray record;   // empty: the keyed notice
        const int* patient;  // null: the patient the notice adds
    };
    int added = 0;
    const std::vector<Case> cases{
        {"A", command("A", "NOUVEAU"), nullptr},
        {"M", command("M", "AUTRE", "Luc"), &other},
        {"R", command("R", "TIERS", "Marc"), &third},
        {"key", {}, &keyed},
    };
    for (bool filtered : {false, true}) {
        o->cbUserFilter->setChecked(filtered);
        ASSERT_EQ(p.data->tPat.Filtered(), filtered);
        for (const Case& c : cases) {
            const std::string what = c.what + std::string(filtered ? " filtered" : "");
            m->showPage(pmPatient);
            ASSERT_TRUE(p.data->tPat.Locate("PK_PAT", pat.patient)) << what;
            if (c.record.isEmpty()) {
                notice(*c.patient);
            } else {
                writeFile(file, c.record);
                notice();
                EXPECT_EQ(QFile(file).size(), 0) << what;
                EXPECT_EQ(m->pageMode(), int(pmExamen)) << what;
            }
            if (c.patient) {
                EXPECT_EQ(currentPatient(), *c.patient) << what;
            } else {
                EXPECT_EQ(p.data->tPat.FieldByName("NOM")->AsString(), "NOUVEAU") << what;
                EXPECT_EQ(p.data->tPat.FieldByName("FK_USE")->AsInteger(), 1) << what;
                if (added) {
                    EXPECT_EQ(currentPatient(), added) << what;
                }
                added = currentPatient();
            }
        }
        // one patient let through the filter at a time: the last one shown
        if (filtered) {
            EXPECT_EQ(p.data->tPat.Filter(), QStringLiteral("(FK_USE=1) or PK_PAT=%1").arg(keyed));
        }
        // nobody to show: said, and the page and the patient stay
        for (const QByteArray& r : {command("R", "PERSONNE"), command("M", "PERSONNE"), QByteArray()}) {
            dialogs.clear();
            m->showPage(pmPatient);
            ASSERT_TRUE(p.data->tPat.Locate("PK_PAT", pat.patient));
            if (r.isEmpty()) {
                notice(99999);
            } else {
                writeFile(file, r);
                notice();
            }
            EXPECT_EQ(messages(), QStringList{r.isEmpty() ? "Introuvable : 99999"
                                                          : "Introuvable : PERSONNE JEAN\n1 enregistrement mis de côté dans "
                                                            "EXCHANGE.REJ :\n- patient introuvable (1)"});
            EXPECT_EQ(currentPatient(), pat.patient);
            EXPECT_EQ(m->pageMode(), int(pmPatient));
        }
    }
    // a change of operator filters on the operator alone again
    o->cbUserFilter->setChecked(false);
    o->cbUserFilter->setChecked(true);
    EXPECT_EQ(p.data->tPat.Filter(), "FK_USE=1");
    EXPECT_FALSE(p.data->tPat.Locate("PK_PAT", other));
    o->cbUserFilter->setChecked(false);
}

// COUPLAGE.INI is read only when EXCHANGE.TXT held no record at all: a record refused, failed,
// set aside while reading or still being written keeps the INI's patient out; a file that is
// empty, or blank, lets it in.
TEST_F(CouplingNoticeTest, CouplageIniIsReadOnlyWhenTheExchangeFileHeldNoRecord)
{
    Options().cbLink = true;
    writeFile(AppDir + "COUPLAGE.INI", "[Patient]\r\nNom=Ancien\r\nPrenom=Paul\r\nDateNaissance=19600101\r\n");
    const QString file = AppDir + "EXCHANGE.TXT";
    answerConfirm(orvo::platform::mrCancel);
    const QByteArray longAddress((1 << 20) + 10, 'a');
    struct Case {
        const char* what;
        QByteArray text;
        int iniPatients;
    };
    const std::vector<Case> cases{
        {"refused", command("S", "DUPONT"), 0},   // DUPONT has an examination
        {"nobody of that name", command("M", "PERSONNE"), 0},
        {"unknown and empty letters", command("X", "INCONNU") + command("", "VIDE"), 0},
        {"a control byte", command("A", QByteArray("NUL\0", 4)), 0},
        {"longer than the read limit",
         "A\r\nENORME\r\nJean\r\n02/01/1970\r\nM\r\n70\r\n170\r\n42\r\n" + longAddress + "\r\nLyon\r\n\r\n\r\n", 0},
        {"still being written", "A\r\nPLUSTARD\r\n", 0},
        {"blank", "\r\n  \r\n", 1},
        {"empty", "", 1},
    };
    for (const Case& c : cases) {
        QFile::remove(file);
        writeFile(file, c.text);
        dialogs.clear();
        notice();
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='ANCIEN'"), c.iniPatients) << c.what;
        if (c.iniPatients) {
            ASSERT_TRUE(p.data->tPat.Locate("NOM", "ANCIEN"));
            p.data->DeleteRow(p.data->tPat);
        }
    }
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='DUPONT'"), 1);
}

// Two practices of one user, each with its own Orvo99 (two program folders): the practice
// software's notice goes to the Orvo99 of the program folder orvo-notify is run for, never to the
// other practice's, and says so when that practice's Orvo99 is not running.
TEST_F(AppTest, TheNoticeGoesToTheOrvo99OfItsOwnProgramFolder)
{
    QTemporaryDir secondFolder;
    const QString a = folder->dir(), b = secondFolder.path() + "/";
    ASSERT_EQ(QProcess::execute(binDir() + "/orvo-newdb", {b + "DATA", "--backup", b + "DATA.BAK"}), 0);
    const QByteArray ini = "[Main]\r\nCreateAlias=1\r\n[Options]\r\ncbLink_Checked=True\r\n";
    for (const QString& dir : {a, b}) {
        writeFile(dir + "ORVO.INI", ini);
        QFile::copy(binDir() + "/ORVOBOX.INI", dir + "ORVOBOX.INI");
        // a copy of the program in each folder, as two installs have (one program file would be
        // one single instance)
        QFile::remove(dir + "Orvo99");
        ASSERT_TRUE(QFile::copy(binDir() + "/Orvo99", dir + "Orvo99"));
        QFile::setPermissions(dir + "Orvo99", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* f : {"libOrvoBox.so", "libOrvoCommon.so", "libOrvoDbe.so", "libOrvoPlatform.so", "DLLVexor.so",
                              "TUTIL32.so"})
            QFile::link(binDir() + "/" + f, dir + f);
    }
    auto environment = [](const QString& dir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ORVO_APPDIR", dir);
        return env;
    };
    auto reachable = [](const QString& dir) {
        return orvo::base::bringWindowToFront("TfmOrvoMain", {}, 2000, orvo::base::programFolderInstance(dir));
    };
    auto patients = [&](const QString& dir, const char* nom) {
        return folder->rows(dir + "DATA", "Patient.DB", QString("NOM='%1'").arg(nom));
    };
    // each program reads its exchange file as it starts: the record of its start says it is up
    writeFile(a + "EXCHANGE.TXT", record("DEBUTA"));
    writeFile(b + "EXCHANGE.TXT", record("DEBUTB"));
    auto started = [&](const QString& dir, const char* nom) {
        return reachable(dir) && patients(dir, nom) == 1 && QFile(dir + "EXCHANGE.TXT").size() == 0;
    };
    QProcess programA, programB;
    programA.setProcessEnvironment(environment(a));
    programA.start(a + "Orvo99");
    ASSERT_TRUE(programA.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return started(a, "DEBUTA"); }, 60000));
    programB.setProcessEnvironment(environment(b));
    programB.start(b + "Orvo99");
    ASSERT_TRUE(programB.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return started(b, "DEBUTB"); }, 60000));

    struct Notice {
        int code;
        QString error;
    };
    auto notifyFor = [&](const QString& dir) {
        QProcess n;
        n.setProcessEnvironment(environment(dir));
        n.start(binDir() + "/orvo-notify", {});
        waitFor([&] { return n.state() == QProcess::NotRunning; }, 30000);
        return Notice{n.exitCode(), QString::fromUtf8(n.readAllStandardError())};
    };
    writeFile(a + "EXCHANGE.TXT", record("PRATIQUEA"));
    writeFile(b + "EXCHANGE.TXT", record("PRATIQUEB"));
    // the second practice's notice, though its Orvo99 started second
    EXPECT_EQ(notifyFor(b).code, 0);
    EXPECT_TRUE(waitFor([&] { return patients(b, "PRATIQUEB") == 1; }, 60000));
    EXPECT_EQ(patients(a, "PRATIQUEA"), 0);
    EXPECT_EQ(QFile(a + "EXCHANGE.TXT").size(), record("PRATIQUEA").size());
    // the first practice's
    EXPECT_EQ(notifyFor(a).code, 0);
    EXPECT_TRUE(waitFor([&] { return patients(a, "PRATIQUEA") == 1; }, 60000));
    EXPECT_EQ(patients(b, "PRATIQUEA") + patients(a, "PRATIQUEB"), 0);
    // the first practice's Orvo99 gone: its notice says it cannot reach it, and the other
    // practice's Orvo99 reads nothing
    programA.kill();
    programA.waitForFinished();
    writeFile(b + "EXCHANGE.TXT", record("EGAREE"));
    const Notice lost = notifyFor(a);
    EXPECT_EQ(lost.code, 1);
    EXPECT_TRUE(lost.error.contains("aucun Orvo99")) << lost.error.toStdString();
    EXPECT_TRUE(lost.error.contains(orvo::base::programFolderInstance(a))) << lost.error.toStdString();
    orvo::platform::ProcessMessages();
    EXPECT_EQ(QFile(b + "EXCHANGE.TXT").size(), record("EGAREE").size());
    EXPECT_EQ(patients(b, "EGAREE"), 0);
    programB.kill();
    programB.waitForFinished();
}

// The patient shown after a notice is the last one its records named that is still there, or
// the one shown before: a deletion never leaves the window on a third patient.
TEST_F(CouplingNoticeTest, TheLastPatientNamedIsShownNeverOneADeletionLeftTheCursorOn)
{
    Seed seed(folder->data());
    const int lefevre = seed.patient({.nom = "LEFEVRE", .prenom = "Luc"});
    const int obrien = seed.patient({.nom = "O'BRIEN", .prenom = "Sean"});
    seed.patient({.nom = "ALPHA", .prenom = "Anne"});
    for (const char* nom : {"MULLER", "MULLER2", "MULLER3", "MULLER4"})
        seed.patient({.nom = nom, .prenom = "Jurgen"});
    p.data->tPat.Refresh();
    Options().cbLink = true;
    const QString file = AppDir + "EXCHANGE.TXT";
    struct Case {
        const char* what;
        QByteArray text;
        const char* shown;   // NOM of the patient shown
        bool examPage;
    };
    const std::vector<Case> cases{
        {"R then S", command("R", "O'BRIEN", "Sean", "02/01/1970") + command("S", "MULLER", "Jurgen", "02/01/1970"), "O'BRIEN", true},
        {"S alone", command("S", "MULLER2", "Jurgen", "02/01/1970"), "LEFEVRE", true},
        {"R then S of the same", command("R", "O'BRIEN", "Sean", "02/01/1970") + command("S", "O'BRIEN", "Sean", "02/01/1970"),
         "LEFEVRE", true},
        {"A then S of another", command("A", "NOUVEAU", "Paul") + command("S", "MULLER3", "Jurgen", "02/01/1970"), "NOUVEAU", true},
        {"S then R of nobody", command("S", "MULLER4", "Jurgen", "02/01/1970") + command("R", "PERSONNE"), "LEFEVRE", true},
        {"nothing applied", command("R", "PERSONNE"), "LEFEVRE", false},
    };
    for (const Case& c : cases) {
        m->showPage(pmPatient);
        ASSERT_TRUE(p.data->tPat.Locate("PK_PAT", lefevre)) << c.what;
        writeFile(file, c.text);
        notice();
        EXPECT_EQ(p.data->tPat.FieldByName("NOM")->AsString(), c.shown) << c.what;
        EXPECT_EQ(m->pageMode(), int(c.examPage ? pmExamen : pmPatient)) << c.what;
    }
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='O''BRIEN'"), 0);
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "PK_PAT=" + QString::number(obrien)), 0);
}

// A practice software that keeps EXCHANGE.TXT open and appends to it while its notices come:
// every record it writes arrives, every notice is taken, and the file is emptied once it lets
// go of the file.
TEST_F(CouplingNoticeTest, AWriterHoldingTheFileOpenLosesNothing)
{
    Options().cbLink = true;
    const QString file = AppDir + "EXCHANGE.TXT";
    writeFile(file, "");
    const int before = folder->rows(folder->data(), "Patient.DB");
    constexpr int kRecords = 300;
    QProcess writer;
    writer.start(binDir() + "/app_test_helper", {"write-exchange", file, QString::number(kRecords)});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(waitFor([&] { return (said += writer.readAllStandardOutput()).contains('\n'); }, 300000));
    EXPECT_EQ(said.trimmed(), "written 0");
    // what its last notices left to read
    ASSERT_TRUE(waitFor([&] { return !m->PatientNoticePending && !ExchangeImportRunning(); }));
    notice();
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), before + kRecords);
    // while it holds the file, what was taken stays as blank bytes in place
    const QByteArray held = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_GT(held.size(), 0);
    EXPECT_TRUE(std::all_of(held.cbegin(), held.cend(), [](char b) { return b == ' ' || b == '\r' || b == '\n'; }));
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(30000));
    notice();
    EXPECT_EQ(QFile(file).size(), 0);
    EXPECT_FALSE(QFile::exists(AppDir + "EXCHANGE.REJ"));
}

// A long file does not stop the window: a notice sent while it is read is answered at once and
// taken once the file is done.
TEST_F(CouplingNoticeTest, ANoticeDuringALongReadingIsTakenAfterIt)
{
    Options().cbLink = true;
    const QString file = AppDir + "EXCHANGE.TXT";
    constexpr int kRecords = 4000;
    QByteArray text;
    for (int i = 0; i < kRecords; ++i)
        text += command("A", "LONG" + QByteArray::number(i).rightJustified(5, '0'));
    writeFile(file, text);
    const int before = folder->rows(folder->data(), "Patient.DB");
    m->showPage(pmPatient);
    // the please-wait window the reading shows, by its title
    QStringList titles;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (TfmDisplay* d = TfmDisplay::instance(); d && d->isVisible() && !titles.contains(d->windowTitle()))
            titles << d->windowTitle();
    });
    look.start(20);
    orvo::platform::PostMessage(orvo::platform::handleOf(m), orvo::base::WM_EXTERNALPATIENT, 0, 0);
    QProcess keyed;
    keyed.start(binDir() + "/orvo-notify", {QString::number(pat.patient)});
    ASSERT_TRUE(waitFor([&] { return keyed.state() == QProcess::NotRunning; }, 300000));
    EXPECT_EQ(keyed.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return folder->rows(folder->data(), "Patient.DB") == before + kRecords; }, 300000));
    ASSERT_TRUE(waitFor([&] { return !m->PatientNoticePending && !ExchangeImportRunning(); }));
    EXPECT_EQ(QFile(file).size(), 0);
    EXPECT_EQ(currentPatient(), pat.patient);
    EXPECT_EQ(titles, QStringList{"Couplage"});
}

// Two workstations on one DATA folder, each given the same 200 new patients by its practice
// software: station B (an Orvo99 of its own program folder, its aliases on this DATA) takes them
// while this station's reading is under way, its index of names made before B's rows. Each A
// that meets B's row in the patients' unique index updates it: 200 patients, nothing set aside.
TEST_F(CouplingNoticeTest, TwoWorkstationsGivenTheSamePatientsEndWithEachOnceAndNothingSetAside)
{
    QTemporaryDir second;
    const QString b = second.path() + "/";
    // ORVOQMR as the aliases file has it: this station's DATA
    writeFile(b + "ORVO.INI", "[Main]\r\nCreateAlias=0\r\n[Options]\r\ncbLink_Checked=True\r\n");
    QFile::copy(binDir() + "/ORVOBOX.INI", b + "ORVOBOX.INI");
    // a copy of the program (one program file would be one single instance)
    ASSERT_TRUE(QFile::copy(binDir() + "/Orvo99", b + "Orvo99"));
    QFile::setPermissions(b + "Orvo99", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* f : {"libOrvoBox.so", "libOrvoCommon.so", "libOrvoDbe.so", "libOrvoPlatform.so", "DLLVexor.so", "TUTIL32.so"})
        QFile::link(binDir() + "/" + f, b + f);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORVO_APPDIR", b);
    // -1 while the other station holds the table
    auto patients = [&](const QString& filter) {
        try {
            return folder->rows(folder->data(), "Patient.DB", filter);
        } catch (const std::exception&) {
            return -1;
        }
    };
    // B's first record, read as it starts, lands in this DATA
    writeFile(b + "EXCHANGE.TXT", record("STATIONB"));
    QProcess stationB;
    stationB.setProcessEnvironment(env);
    stationB.start(b + "Orvo99");
    ASSERT_TRUE(stationB.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return patients("NOM='STATIONB'") == 1 && QFile(b + "EXCHANGE.TXT").size() == 0; }, 60000));

    constexpr int kPatients = 200;
    QByteArray same;
    for (int i = 0; i < kPatients; ++i)
        same += record("COMMUN" + QByteArray::number(i).rightJustified(3, '0'));
    const int before = patients({});
    // this station's reading asks first about deleting DUPONT: meanwhile B takes the 200
    bool takenByB = false;
    dialogs.answerDialog("F_Confirm", [&](QDialog*) {
        writeFile(b + "EXCHANGE.TXT", same);
        QProcess n;
        n.setProcessEnvironment(env);
        n.start(binDir() + "/orvo-notify", {});
        waitFor([&] { return n.state() == QProcess::NotRunning; }, 30000);
        takenByB = n.exitCode() == 0
                   && waitFor([&] { return patients({}) == before + kPatients && QFile(b + "EXCHANGE.TXT").size() == 0; }, 120000);
        return int(orvo::platform::mrOk);
    });
    Options().cbLink = true;
    writeFile(AppDir + "EXCHANGE.TXT", command("S", "DUPONT") + same);
    notice();
    stationB.kill();
    stationB.waitForFinished();
    ASSERT_TRUE(takenByB);
    EXPECT_EQ(QFile(AppDir + "EXCHANGE.TXT").size(), 0);
    EXPECT_EQ(patients({}), before + kPatients - 1);   // each once, DUPONT deleted
    EXPECT_EQ(patients("NOM='COMMUN000'") + patients("NOM='COMMUN123'") + patients("NOM='COMMUN199'"), 3);
    EXPECT_FALSE(QFile::exists(AppDir + "EXCHANGE.REJ")) << QString::fromUtf8([&] {
        QFile f(AppDir + "EXCHANGE.REJ");
        f.open(QIODevice::ReadOnly);
        return f.read(300);
    }()).toStdString();
    EXPECT_FALSE(QFile::exists(b + "EXCHANGE.REJ"));
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    // the patients as this station's records wrote them over B's rows
    EXPECT_EQ(patients("NOM='COMMUN199' AND TAILLE='182'"), 1);
}
