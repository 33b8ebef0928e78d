// The coupling between processes: the practice software writes EXCHANGE.TXT and sends its notice
// with orvo-notify, to a running Orvo99 and to this process's program.
#include "Seed.h"
#include "Started.h"

#include "Define.h"
#include "Exchange.h"
#include "OptionsDialog.h"
#include "Options.h"

#include <orvo/platform/Ipc.h>
#include <orvo/platform/Messages.h>

#include <QCheckBox>
#include <QFile>
#include <QProcess>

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
    void notice(qint64 key = 0) { orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, key, 0); }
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
    ASSERT_TRUE(waitFor([] { return orvo::platform::findWindow("TfmOrvoMain"); }, 60000));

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
                if (added)
                    EXPECT_EQ(currentPatient(), added) << what;
                added = currentPatient();
            }
        }
        // one patient let through the filter at a time: the last one shown
        if (filtered)
            EXPECT_EQ(p.data->tPat.Filter(), QStringLiteral("(FK_USE=1) or PK_PAT=%1").arg(keyed));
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
            EXPECT_EQ(messages(), QStringList{r.isEmpty() ? "Introuvable : 99999" : "Introuvable : PERSONNE JEAN"});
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

// COUPLAGE.INI is read only when EXCHANGE.TXT held no command: a command refused or failed keeps
// the INI's patient out; a file of records that are no commands lets it in.
TEST_F(CouplingNoticeTest, CouplageIniIsReadOnlyWhenTheExchangeFileHeldNoCommand)
{
    Options().cbLink = true;
    writeFile(AppDir + "COUPLAGE.INI", "[Patient]\r\nNom=Ancien\r\nPrenom=Paul\r\nDateNaissance=19600101\r\n");
    const QString file = AppDir + "EXCHANGE.TXT";
    answerConfirm(orvo::platform::mrCancel);
    struct Case {
        QByteArray text;
        int iniPatients;
    };
    const std::vector<Case> cases{
        {command("S", "DUPONT"), 0},                                 // refused: DUPONT has an examination
        {command("M", "PERSONNE"), 0},                               // nobody of that name
        {command("X", "INCONNU") + command("", "VIDE"), 1},          // no command at all
    };
    for (const Case& c : cases) {
        writeFile(file, c.text);
        notice();
        EXPECT_EQ(QFile(file).size(), 0) << c.text.left(1).toStdString();
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='ANCIEN'"), c.iniPatients) << c.text.left(1).toStdString();
    }
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='DUPONT'"), 1);
}
