// The coupling between processes: the practice software writes EXCHANGE.TXT and sends its notice
// with orvo-notify, to a running Orvo99 and to this process's program.
#include "Started.h"

#include "Define.h"
#include "Exchange.h"
#include "OptionsDialog.h"
#include "Options.h"

#include <orvo/platform/Ipc.h>
#include <orvo/platform/Messages.h>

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
