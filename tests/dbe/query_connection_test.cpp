// Queries keep their connection between read-only statements: every change of a table file
// is still read, and an idle connection neither locks a file nor keeps a deleted one.
#include "dbe_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <functional>

using namespace dbe;

namespace {

// Whether this process has a descriptor on a file whose path contains `part` (a deleted file
// reads "<path> (deleted)").
bool processHolds(const QString& part)
{
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget().contains(part)) return true;
    return false;
}

// Waits up to 30 s for `done`; its last answer.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

class QueryConnectionTest : public DbeTest {
protected:
    void SetUp() override
    {
        DbeTest::SetUp();
        makePeople();
        Table t("TST", "People.DB");
        t.Open();
        addPerson(t, "Ann", 30);
        addPerson(t, "Bob", 40);
    }
    // The people counted by a query (the query object is new each time, as the statistics
    // and list windows make them).
    int count(const QString& table = "People")
    {
        Query q("TST");
        q.SQL << "SELECT COUNT(*) FROM " + table;
        return q.scalar().toInt();
    }
    // Counts until the query's connection is kept idle (a file that has just changed is let
    // settle first).
    bool countKept(int expected)
    {
        return waitFor([&] { return count() == expected && processHolds("People.DB"); });
    }
    int runHelper(const QStringList& args)
    {
        QProcess p;
        p.start(helperPath(), args);
        if (!p.waitForFinished(10000)) return -1;
        return p.exitCode();
    }
    // A copy of People with five rows, as the file Other.DB.
    QString otherFile()
    {
        makePeople("Other.DB");
        Table t("TST", "Other.DB");
        t.Open();
        for (const char* n : {"Cy", "Di", "Ed", "Flo", "Gus"}) addPerson(t, n, 20);
        t.Close();
        return folder + "/Other.DB";
    }
};

TEST_F(QueryConnectionTest, EveryChangeOfTheFileIsReadByTheNextQuery)
{
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    struct Case {
        const char* what;
        std::function<void()> change;
        int expected;
    };
    const QString people = folder + "/People.DB";
    const std::vector<Case> cases{
        {"another program posts a row", [&] { ASSERT_EQ(runHelper({"append", folder, "People.DB", "Remote"}), 0); }, 3},
        {"another program writes without the engine",
         [&] { ASSERT_EQ(runHelper({"sql", folder, "People.DB", "DELETE FROM People WHERE NAME='Ann'"}), 0); }, 1},
        {"a cursor of this program posts a row",
         [&] {
             Table t("TST", "People.DB");
             t.Open();
             addPerson(t, "Local", 50);
         },
         3},
        {"the file is replaced by another one",
         [&] {
             const QString other = otherFile();
             ASSERT_TRUE(QFile::remove(people));
             ASSERT_TRUE(QFile::rename(other, people));
         },
         5},
        {"the file is written over in place",
         [&] {
             QFile src(otherFile());
             ASSERT_TRUE(src.open(QIODevice::ReadOnly));
             QFile dst(people);
             ASSERT_TRUE(dst.open(QIODevice::ReadWrite | QIODevice::Truncate));
             dst.write(src.readAll());
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // each case on a fresh People table of two rows, read once so that a connection is kept
        Table("TST", "People.DB").DeleteTable();
        if (QFile::exists(folder + "/Other.DB")) Table("TST", "Other.DB").DeleteTable();
        SetUp();
        ASSERT_TRUE(countKept(2));
        c.change();
        EXPECT_EQ(count(), c.expected);
        // and a join over the changed file and another one
        Query q("TST");
        q.SQL << "SELECT COUNT(*) FROM People p JOIN People q ON q.ID = p.ID";
        EXPECT_EQ(q.scalar().toInt(), c.expected);
    }
}

TEST_F(QueryConnectionTest, ADeletedFileIsNotReadAnyMore)
{
    ASSERT_TRUE(countKept(2));
    ASSERT_TRUE(QFile::remove(folder + "/People.DB"));
    EXPECT_THROW(count(), EngineError);
    // a new file under the name is read, not the deleted one
    otherFile();
    ASSERT_TRUE(QFile::rename(folder + "/Other.DB", folder + "/People.DB"));
    EXPECT_EQ(count(), 5);
}

TEST_F(QueryConnectionTest, AnIdleConnectionLocksNothingAndLetsADeletedFileGo)
{
    ASSERT_TRUE(countKept(2));
    // no lock line: another program opens the table exclusively, this one too
    if (!helperPath().isEmpty()) {
        QProcess p;
        const QString go = tmp.path() + "/go";
        p.start(helperPath(), {"hold", folder, "People.DB", "X", go});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(p.waitForReadyRead(10000));
        EXPECT_EQ(p.readLine().trimmed(), "ready");
        QFile(go).open(QIODevice::WriteOnly);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    {
        Table t("TST", "People.DB");
        t.Exclusive = true;
        t.Open();
        // taking the file for itself, the program let the idle connection go
        ASSERT_TRUE(processHolds("People.DB"));   // the exclusive cursor's own connection
        t.Close();
        EXPECT_FALSE(processHolds("People.DB"));
    }
    // a statement that writes leaves nothing open
    {
        Query q("TST");
        q.SQL << "UPDATE People SET AGE = AGE + 1";
        q.ExecSQL();
        EXPECT_EQ(q.RowsAffected(), 2);
        EXPECT_FALSE(processHolds("People.DB"));
    }
    // a file deleted by another program while the connection is idle is let go
    ASSERT_TRUE(countKept(2));
    ASSERT_TRUE(QFile::remove(folder + "/People.DB"));
    EXPECT_TRUE(waitFor([] { return !processHolds("People.DB"); }));
}

TEST_F(QueryConnectionTest, TheProgramDeletesAndRebuildsTablesAQueryRead)
{
    ASSERT_TRUE(countKept(2));
    // the engine's own delete and re-creation of the file
    Table("TST", "People.DB").DeleteTable();
    EXPECT_FALSE(processHolds("People.DB"));
    makePeople();
    EXPECT_EQ(count(), 0);
    // a structural change through a query, then a query on the new structure
    Query q("TST");
    q.SQL << "ALTER TABLE People ADD EXTRA INTEGER";
    q.ExecSQL();
    Query s("TST");
    s.SQL << "SELECT * FROM People";
    s.Open();
    EXPECT_EQ(s.FieldCount(), 11);
    EXPECT_EQ(s.Fields(10)->FieldName(), "EXTRA");
}
