// Aliases, databases, locks between programs.
#include "dbe_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>

using namespace dbe;

TEST_F(DbeTest, AliasesAndDatabases)
{
    Session& s = session();
    EXPECT_TRUE(s.IsAlias("tst"));
    EXPECT_EQ(s.GetAliasParams("Tst").first(), "PATH=" + folder);
    EXPECT_FALSE(s.IsAlias("ORVOQMR"));
    try {
        s.GetAliasParams("ORVOQMR");
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_FALSE(e.Errors.isEmpty());
    }
    // saved aliases are seen by a new session (another program)
    s.AddStandardAlias("ORVOQMR", folder, "PARADOX");
    s.AddStandardAlias("ORVOQMR_SAVE", folder + ".BAK", "PARADOX");
    {
        Session other;
        EXPECT_FALSE(other.IsAlias("ORVOQMR"));
    }
    s.SaveConfigFile();
    {
        Session other;
        EXPECT_TRUE(other.IsAlias("orvoqmr"));
        EXPECT_EQ(other.aliasPath("ORVOQMR_SAVE"), folder + ".BAK");
        other.DeleteAlias("ORVOQMR");       // the session's own change only
        EXPECT_FALSE(other.IsAlias("ORVOQMR"));
    }
    EXPECT_TRUE(s.IsAlias("ORVOQMR"));
    s.DeleteAlias("ORVOQMR");
    s.DeleteAlias("ORVOQMR_SAVE");
    EXPECT_THROW(s.DeleteAlias("ORVOQMR"), EngineError);
    s.SaveConfigFile();
    EXPECT_FALSE(Session().IsAlias("ORVOQMR_SAVE"));

    makePeople();
    Database db;
    db.DatabaseName = "DB";
    db.AliasName = "TST";
    db.Open();
    EXPECT_EQ(db.directory(), folder);
    EXPECT_EQ(db.GetTableNames(), QStringList{"People.DB"});
    Table t("DB", "People.DB");
    t.Open();
    // a private database whose alias is the database name of another
    Database priv;
    priv.AliasName = "DB";
    priv.DatabaseName = "gs4djw97";
    EXPECT_NO_THROW(priv.Open());
    EXPECT_EQ(priv.directory(), folder);
    Database dup;
    dup.DatabaseName = "db";
    dup.AliasName = "TST";
    EXPECT_THROW(dup.Open(), EngineError);
    Database none;
    none.DatabaseName = "x";
    none.AliasName = "NOALIAS";
    EXPECT_THROW(none.Open(), EngineError);
    Table bad("NOALIAS", "People.DB");
    EXPECT_THROW(bad.Open(), EngineError);
}

class LockTest : public DbeTest {
protected:
    QString helper;
    void SetUp() override
    {
        DbeTest::SetUp();
        helper = helperPath();
        if (helper.isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
        makePeople();
    }
    // starts a helper that holds a lock until `go` exists
    void hold(QProcess& p, const char* mode, const QString& go)
    {
        p.start(helper, {"hold", folder, "People.DB", mode, go});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(p.waitForReadyRead(10000));
        ASSERT_EQ(p.readLine().trimmed(), "ready");
    }
    void finish(QProcess& p, const QString& go)
    {
        QFile f(go);
        f.open(QIODevice::WriteOnly);
        f.close();
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
    }
};

TEST_F(LockTest, AnotherProgramSeesAPostedRowAtOnce)
{
    Table t("TST", "People.DB");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    QProcess p;
    p.start(helper, {"append", folder, "People.DB", "remote"});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    t.Refresh();
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "remote");
    // and the other way round: our post is read by the other program
    t.Append();
    t.FieldByName("NAME")->setAsString("local");
    t.Post();
    QProcess p2;
    p2.start(helper, {"append", folder, "People.DB", "local"});   // the unique index refuses it
    ASSERT_TRUE(p2.waitForFinished(10000));
    EXPECT_EQ(p2.exitCode(), 3);
    EXPECT_EQ(p2.readAll().trimmed(), "9729");
}

TEST_F(LockTest, ExclusiveAndPersistentLocksRefuseOthersUntilReleased)
{
    for (const char* mode : {"X", "P"}) {
        const QString go = tmp.path() + "/go-" + mode;
        QProcess p;
        hold(p, mode, go);
        Table t("TST", "People.DB");
        try {
            t.Open();
            FAIL() << mode;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.ErrorCode(), Err::FileLocked) << mode;
        }
        Database db;
        db.DatabaseName = "locker";
        db.AliasName = "TST";
        db.Open();
        EXPECT_THROW(db.AcqPersistTableLock("People.DB"), EngineError);
        finish(p, go);
        EXPECT_NO_THROW(t.Open()) << mode;
        t.Close();
    }
}

TEST_F(LockTest, WriteLockRefusesPostsNotReads)
{
    const QString go = tmp.path() + "/go-w";
    QProcess p;
    hold(p, "W", go);
    Table t("TST", "People.DB");
    t.Open();
    t.Append();
    t.FieldByName("NAME")->setAsString("x");
    EXPECT_THROW(t.Post(), EngineError);
    t.Cancel();
    finish(p, go);
    t.Append();
    t.FieldByName("NAME")->setAsString("x");
    EXPECT_NO_THROW(t.Post());
}

TEST_F(LockTest, OurPersistentLockOutlivesTheDatabaseAndStaleLocksAreIgnored)
{
    {
        Database db;
        db.DatabaseName = "gs4djw97";
        db.AliasName = "TST";
        db.Open();
        db.AcqPersistTableLock("People.DB", "PARADOX");
    }
    // our own open is allowed, the other program's is refused
    Table t("TST", "People.DB");
    EXPECT_NO_THROW(t.Open());
    t.Close();
    QProcess p;
    p.start(helper, {"open", folder, "People.DB"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 3);
    session().RelPersistTableLock("TST", "People.DB");
    QProcess p2;
    p2.start(helper, {"open", folder, "People.DB"});
    ASSERT_TRUE(p2.waitForFinished(10000));
    EXPECT_EQ(p2.exitCode(), 0);
    // a program that died holding a lock does not block anyone
    QProcess p3;
    p3.start(helper, {"hold", folder, "People.DB", "X", tmp.path() + "/never"});
    ASSERT_TRUE(p3.waitForReadyRead(10000));
    p3.kill();
    p3.waitForFinished(5000);
    EXPECT_NO_THROW(t.Open());
}

TEST_F(DbeTest, ADatabaseConnectsWhenOneOfItsTablesOpens)
{
    makePeople();
    Database back;
    back.DatabaseName = "DBBack";
    back.AliasName = "TST";
    EXPECT_FALSE(back.Connected());
    Table t("DBBack", "People.DB");
    t.Open();
    EXPECT_TRUE(back.Connected());
    // a detail outlives its master without harm
    auto* master = new Table("TST", "People.DB");
    master->Open();
    Table detail("TST", "People.DB");
    detail.setIndexName("ByName");
    detail.setMasterSource(master);
    detail.setMasterFields("NAME");
    detail.Open();
    delete master;
    EXPECT_EQ(detail.MasterSource(), nullptr);
}

TEST_F(LockTest, PersistentLockSurvivesDeletingAndRecreatingTheTable)
{
    Database db;
    db.DatabaseName = "gs4djw97";
    db.AliasName = "TST";
    db.Open();
    db.AcqPersistTableLock("People.DB");
    Table t("TST", "People.DB");
    t.DeleteTable();
    makePeople();
    QProcess p;
    p.start(helper, {"open", folder, "People.DB"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 3);   // still locked for the other program
    db.RelPersistTableLock("People.DB");
    QProcess p2;
    p2.start(helper, {"open", folder, "People.DB"});
    ASSERT_TRUE(p2.waitForFinished(10000));
    EXPECT_EQ(p2.exitCode(), 0);
}

// Another program opening the table exclusively: 0 when it could, 3 when the engine refused.
static int exclusiveOpenByAnother(const QString& helper, const QString& folder, const QString& go)
{
    QFile f(go);
    f.open(QIODevice::WriteOnly);   // it lets the table go as soon as it has it
    f.close();
    QProcess p;
    p.start(helper, {"hold", folder, "People.DB", "X", go});
    if (!p.waitForFinished(10000)) return -1;
    return p.exitCode();
}

TEST_F(LockTest, TheProcessHoldsATableUntilItsLastCursorCloses)
{
    const QString lockFile = folder + "/.People.DB.lck";
    const QString go = tmp.path() + "/go";
    Table a("TST", "People.DB"), b("TST", "People.DB"), c("TST", "People.DB");
    a.Open();
    b.Open();
    c.Open();
    {
        QFile f(lockFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + " S\n");   // one line for three cursors
    }
    a.Close();
    EXPECT_EQ(exclusiveOpenByAnother(helper, folder, go), 3);
    c.Close();
    b.Open();   // already open: nothing changes
    EXPECT_EQ(exclusiveOpenByAnother(helper, folder, go), 3);
    b.Close();
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_EQ(exclusiveOpenByAnother(helper, folder, go), 0);
    // and a cursor opened again after that takes the table again
    a.Open();
    EXPECT_EQ(exclusiveOpenByAnother(helper, folder, go), 3);
}

// The lock file is rewritten in place: a text shorter than the one before (a stale line dropped,
// our line gone beside another program's) must leave nothing of the longer one behind.
TEST_F(LockTest, TheLockFileHoldsExactlyTheLiveLinesAsTheyComeAndGo)
{
    const QString lockFile = folder + "/.People.DB.lck";
    auto text = [&] {
        QFile f(lockFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const QByteArray me = QByteArray::number(QCoreApplication::applicationPid());
    // a line of a process that no longer runs, longer than ours (no pid gets that high)
    {
        QFile f(lockFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("2147483600 S\n2147483601 R\n");
    }
    Table t("TST", "People.DB");
    t.Open();
    EXPECT_EQ(text(), me + " S\n");
    t.Close();
    EXPECT_FALSE(QFile::exists(lockFile));
    // another program's lines stay, ours come and go after them
    const QString go = tmp.path() + "/go";
    QProcess p;
    hold(p, "W", go);
    const QByteArray theirs = text();
    const QByteArray other = QByteArray::number(p.processId());
    EXPECT_EQ(theirs, other + " S\n" + other + " W\n");
    t.Open();
    EXPECT_EQ(text(), theirs + me + " S\n");
    t.Close();
    EXPECT_EQ(text(), theirs);
    finish(p, go);
    EXPECT_FALSE(QFile::exists(lockFile));
}

TEST_F(LockTest, AWriteLockTakenBetweenPostsRefusesTheNextPost)
{
    const QString lockFile = folder + "/.People.DB.lck";
    // right after the cursor's own line was written, and once the lock file has not changed for
    // a while (a clean check of it is then remembered)
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "settled" : "fresh");
        Table t("TST", "People.DB");
        t.Open();
        addPerson(t, settled ? "s1" : "f1", 1);
        if (settled) {
            for (int i = 0; i < 500 && QFileInfo(lockFile).lastModified().msecsTo(QDateTime::currentDateTime()) < 400; ++i)
                QThread::msleep(10);
            addPerson(t, "s2", 2);
        }
        const QString go = tmp.path() + (settled ? "/go-s" : "/go-f");
        QProcess p;
        hold(p, "W", go);
        t.Append();
        t.FieldByName("NAME")->setAsString(settled ? "s3" : "f3");
        EXPECT_THROW(t.Post(), EngineError);
        t.Cancel();
        t.First();
        ASSERT_FALSE(t.Eof());
        t.Edit();
        t.FieldByName("AGE")->setAsInteger(40);
        EXPECT_THROW(t.Post(), EngineError);
        t.Cancel();
        EXPECT_THROW(t.Delete(), EngineError);
        finish(p, go);
        t.Append();
        t.FieldByName("NAME")->setAsString(settled ? "s3" : "f3");
        EXPECT_NO_THROW(t.Post());
    }
}
