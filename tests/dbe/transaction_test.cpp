// Transactions over several table files: all files or none, seen by a plain SQLite reader,
// also when the process dies before or during the commit.
#include "dbe_fixture.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Rows of a table file counted by a plain SQLite connection (it rolls a hot journal back
// or forgets a committed one by itself, as any reader would).
int plainCount(const QString& path, const QString& table)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, 5000);
    int n = -1;
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

QStringList plainColumns(const QString& path, const QString& table)
{
    sqlite3* db = nullptr;
    QStringList out;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QStringLiteral("SELECT name FROM pragma_table_info('%1') UNION ALL SELECT '_dbe:' || name FROM _dbe_fields").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

class TransactionTest : public DbeTest {
protected:
    const QStringList tables{"Pat", "Exam", "Mes"};

    void SetUp() override
    {
        DbeTest::SetUp();
        // three files, each with a unique name index and two rows
        for (const QString& name : tables) {
            dbe::Table t("TST", name + ".DB");
            t.FieldDefs = {{"ID", dbe::FieldType::AutoInc}, {"NAME", dbe::FieldType::String, 20}, {"PIC", dbe::FieldType::Blob}};
            t.IndexDefs = {{"", "ID", dbe::ixPrimary | dbe::ixUnique}, {"ByName", "NAME", dbe::ixUnique}};
            t.CreateTable();
            t.Open();
            for (const char* n : {"one", "two"}) {
                t.Append();
                t.FieldByName("NAME")->setAsString(n);
                t.Post();
            }
        }
    }
    QString file(const QString& name) const { return folder + "/" + name + ".DB"; }
    std::vector<int> counts() const
    {
        std::vector<int> out;
        for (const QString& t : tables) out.push_back(plainCount(file(t), t));
        return out;
    }
    // Files beside the tables (journals, super-journals): none between operations.
    QStringList strayFiles() const
    {
        QStringList out;
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (!f.endsWith(".DB") && !f.endsWith(".lck")) out << f;
        return out;
    }
    // One change in each file: a row appended to Pat by a cursor, one to Exam by SQL, a row
    // of Mes deleted by a cursor.
    void changeAll(dbe::Database& db)
    {
        dbe::Table pat(db.DatabaseName, "Pat");
        pat.Open();
        pat.Append();
        pat.FieldByName("NAME")->setAsString("three");
        pat.Post();
        dbe::Query q(db.DatabaseName);
        q.SQL = {"INSERT INTO Exam (NAME) VALUES (:n)"};
        q.ParamByName("n")->setAsString("three");
        q.ExecSQL();
        EXPECT_EQ(q.RowsAffected(), 1);
        dbe::Table mes(db.DatabaseName, "Mes");
        mes.Open();
        mes.First();
        mes.Delete();
    }
};

TEST_F(TransactionTest, CommitShowsEveryFileTogether)
{
    dbe::Database db("TXDB", "TST");
    db.Open();
    dbe::Table other("TST", "Pat");   // a cursor opened before the transaction
    other.Open();
    db.StartTransaction({"Pat", "Exam.DB", "mes"});
    EXPECT_TRUE(db.InTransaction());
    changeAll(db);
    // a change far bigger than the page cache stays in memory: readers are never locked out
    {
        dbe::Query q("TXDB");
        q.SQL = {"INSERT INTO Exam (NAME, PIC) VALUES ('big', :pic)"};
        q.ParamByName("pic")->setBytes(QByteArray(16 << 20, 'x'));
        q.ExecSQL();
    }
    // the transaction sees its own changes; outside readers do not, yet
    {
        dbe::Query q("TXDB");
        q.SQL = {"SELECT (SELECT count(*) FROM Pat) + (SELECT count(*) FROM Exam) + (SELECT count(*) FROM Mes)"};
        EXPECT_EQ(q.scalar().toInt(), 3 + 4 + 1);
    }
    EXPECT_EQ(counts(), (std::vector<int>{2, 2, 2}));
    db.Commit();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(counts(), (std::vector<int>{3, 4, 1}));
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(",").toStdString();
    other.Refresh();
    EXPECT_EQ(names(other), (QStringList{"one", "two", "three"}));
    // after the commit each post commits at once again
    other.Append();
    other.FieldByName("NAME")->setAsString("four");
    other.Post();
    EXPECT_EQ(plainCount(file("Pat"), "Pat"), 4);
}

TEST_F(TransactionTest, RollbackLeavesEveryRowAndTheCursorsFollow)
{
    dbe::Database db("TXDB", "TST");
    dbe::Table early("TST", "Exam");   // opened before: it joins the transaction too
    early.Open();
    db.StartTransaction({"Pat", "Exam", "Mes"});
    dbe::Table pat("TXDB", "Pat");
    pat.Open();
    pat.First();
    pat.Edit();
    pat.FieldByName("NAME")->setAsString("renamed");
    pat.Post();
    changeAll(db);
    early.Append();
    early.FieldByName("NAME")->setAsString("early");
    early.Post();
    early.Refresh();   // reads through the transaction: its own rows and the others'
    EXPECT_EQ(early.RecordCount(), 4);
    db.Rollback();
    EXPECT_EQ(counts(), (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(strayFiles().isEmpty());
    // the cursors that posted show the files again
    EXPECT_EQ(names(pat), (QStringList{"one", "two"}));
    EXPECT_EQ(names(early), (QStringList{"one", "two"}));
    db.Rollback();   // nothing to undo: no error
    EXPECT_THROW(db.Commit(), dbe::DatabaseError);
}

TEST_F(TransactionTest, FailureHalfWayThenRollbackLosesNothing)
{
    dbe::Database db("TXDB", "TST");
    db.StartTransaction({"Pat", "Exam", "Mes"});
    try {
        changeAll(db);
        dbe::Table exam("TXDB", "Exam");
        exam.Open();
        exam.Append();
        exam.FieldByName("NAME")->setAsString("one");   // unique name taken: key violation
        exam.Post();
        FAIL() << "the duplicate was posted";
    } catch (const dbe::EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), dbe::Err::KeyViol);
        db.Rollback();
    }
    EXPECT_EQ(counts(), (std::vector<int>{2, 2, 2}));
    // the files take a new transaction at once
    db.StartTransaction({"Pat"});
    db.ExecSQL("DELETE FROM Pat");
    db.Commit();
    EXPECT_EQ(plainCount(file("Pat"), "Pat"), 0);
}

TEST_F(TransactionTest, WrongUsesAreRefused)
{
    dbe::Database db("TXDB", "TST");
    db.StartTransaction({"Pat", "Exam"});
    EXPECT_THROW(db.StartTransaction({"Mes"}), dbe::DatabaseError);
    // a statement mixing tables of the transaction with others would commit apart
    dbe::Query q("TXDB");
    q.SQL = {"INSERT INTO Pat (NAME) SELECT NAME || 'x' FROM Mes"};
    try {
        q.ExecSQL();
        FAIL() << "mixed statement ran";
    } catch (const dbe::EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), dbe::Err::InvalidParam);
    }
    // a second database cannot take a table of the running transaction
    dbe::Database other("OTHER", "TST");
    try {
        other.StartTransaction({"Exam", "Mes"});
        FAIL() << "second transaction on the same file";
    } catch (const dbe::EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), dbe::Err::FileLocked);
    }
    EXPECT_FALSE(other.InTransaction());
    EXPECT_THROW(dbe::Table("TST", "Pat").DeleteTable(), dbe::EngineError);
    db.Rollback();
    EXPECT_THROW(db.StartTransaction({"Pat", "Nowhere"}), dbe::EngineError);
    EXPECT_THROW(db.StartTransaction({}), dbe::DatabaseError);
    {
        QStringList many;
        for (int i = 0; i < 12; ++i) {
            many << QString("T%1").arg(i);
            dbe::Table t("TST", many.last());
            t.FieldDefs = {{"NAME", dbe::FieldType::String, 5}};
            t.CreateTable();
        }
        db.StartTransaction(many.mid(0, 11));   // the most one connection attaches
        db.Rollback();
        try {
            db.StartTransaction(many);
            FAIL() << "twelve tables in one transaction";
        } catch (const dbe::EngineError& e) {
            EXPECT_EQ(e.ErrorCode(), dbe::Err::InvalidParam);
        }
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_THROW(db.Savepoint("a"), dbe::DatabaseError);
    EXPECT_EQ(counts(), (std::vector<int>{2, 2, 2}));
}

TEST_F(TransactionTest, SavepointRollbackKeepsEarlierWork)
{
    dbe::Database db("TXDB", "TST");
    db.StartTransaction({"Pat", "Exam"});
    db.ExecSQL("INSERT INTO Pat (NAME) VALUES ('kept')");
    const QString name = "p\"1'; ROLLBACK; --";   // any text is a name, never SQL
    db.Savepoint(name);
    db.ExecSQL("INSERT INTO Pat (NAME) VALUES ('dropped')");
    db.ExecSQL("INSERT INTO Exam (NAME) VALUES ('dropped')");
    dbe::Table pat("TXDB", "Pat");
    pat.Open();
    EXPECT_EQ(pat.RecordCount(), 4);
    db.RollbackToSavepoint(name);
    EXPECT_EQ(names(pat), (QStringList{"one", "two", "kept"}));
    // the savepoint stays after going back to it
    db.ExecSQL("INSERT INTO Exam (NAME) VALUES ('again')");
    db.RollbackToSavepoint(name);
    db.Savepoint("second");
    db.ExecSQL("INSERT INTO Exam (NAME) VALUES ('after')");
    db.ReleaseSavepoint(name);   // releases "second" too
    EXPECT_THROW(db.RollbackToSavepoint("second"), dbe::EngineError);
    EXPECT_THROW(db.Savepoint(""), dbe::DatabaseError);
    EXPECT_TRUE(db.InTransaction());
    db.Commit();
    EXPECT_EQ(plainCount(file("Pat"), "Pat"), 3);
    EXPECT_EQ(plainCount(file("Exam"), "Exam"), 3);
}

TEST_F(TransactionTest, StructureChangesAreWholeOrAbsent)
{
    dbe::Database db("TXDB", "TST");
    db.Open();
    const QStringList before = plainColumns(file("Pat"), "Pat");
    ASSERT_TRUE(before.contains("_dbe:NAME"));
    // a failing second column leaves neither the first column nor its definition
    EXPECT_THROW(db.ExecSQL("ALTER TABLE Pat ADD A1 INTEGER, ADD A1 INTEGER"), dbe::EngineError);
    EXPECT_EQ(plainColumns(file("Pat"), "Pat"), before);
    // an index that cannot be built leaves no definition behind
    EXPECT_THROW(db.ExecSQL("CREATE UNIQUE INDEX Dup ON Pat (PIC)"), dbe::EngineError);
    dbe::Table pat("TST", "Pat");
    pat.UpdateIndexDefs();
    EXPECT_EQ(pat.IndexDefs.size(), 2);
    // a new column and the values given to it: both, or neither
    for (bool commit : {false, true}) {
        db.StartTransaction({"Pat"});
        db.ExecSQL("ALTER TABLE Pat ADD ZIPPED SMALLINT");
        EXPECT_EQ(db.ExecSQL("UPDATE Pat SET ZIPPED = 0"), 2);
        {
            dbe::Table inside("TST", "Pat");   // opened within: the new column is there
            inside.Open();
            ASSERT_NE(inside.FindField("ZIPPED"), nullptr);
            EXPECT_EQ(inside.FieldByName("ZIPPED")->AsInteger(), 0);
            EXPECT_FALSE(inside.FieldByName("ZIPPED")->IsNull());
        }
        commit ? db.Commit() : db.Rollback();
        EXPECT_EQ(plainColumns(file("Pat"), "Pat").contains("_dbe:ZIPPED"), commit);
        EXPECT_EQ(plainColumns(file("Pat"), "Pat").contains("ZIPPED"), commit);
    }
    pat.Open();
    EXPECT_FALSE(pat.FieldByName("ZIPPED")->IsNull());
    EXPECT_EQ(pat.FieldByName("ZIPPED")->AsInteger(), 0);
}

// ---- a process that dies during a transaction

sqlite3_vfs* baseVfs = nullptr;
sqlite3_vfs shimVfs;
enum class DieAt { Nowhere, SuperJournalDelete, JournalDelete, SecondJournalDelete };
DieAt dieAt = DieAt::Nowhere;
int journalDeletes = 0;

// Dies where a power cut could strike during a commit over several files: before the
// super-journal is deleted (the commit point not reached) or after it (reached).
int dyingDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    const QByteArray n(name);
    if (dieAt == DieAt::SuperJournalDelete && n.contains("-mj")) _exit(9);
    if (dieAt == DieAt::JournalDelete && n.endsWith("-journal")) _exit(9);
    if (dieAt == DieAt::SecondJournalDelete && n.endsWith("-journal") && ++journalDeletes == 2) _exit(9);
    return baseVfs->xDelete(baseVfs, name, syncDir);
}

class TransactionCrashTest : public TransactionTest, public ::testing::WithParamInterface<int> {
protected:
    // Runs changeAll in a child process under a transaction and kills it (or lets it die)
    // at the given point; returns when the child is gone.
    void runChild(int point)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            baseVfs = sqlite3_vfs_find(nullptr);
            shimVfs = *baseVfs;
            shimVfs.zName = "dying";
            shimVfs.xDelete = dyingDelete;
            sqlite3_vfs_register(&shimVfs, 1);
            try {
                dbe::Database db("TXDB", "TST");
                db.StartTransaction({"Pat", "Exam", "Mes"});
                changeAll(db);
                if (point == 0) {
                    // killed from outside before the commit
                    if (write(fds[1], "r", 1) != 1) _exit(3);
                    for (;;) pause();
                }
                dieAt = point == 1 ? DieAt::SuperJournalDelete : DieAt::JournalDelete;
                db.Commit();
            } catch (...) {
                _exit(4);
            }
            _exit(5);   // the commit ended without passing the point
        }
        close(fds[1]);
        if (point == 0) {
            char c = 0;
            ASSERT_EQ(read(fds[0], &c, 1), 1);
            kill(pid, SIGKILL);
        }
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (point == 0) EXPECT_TRUE(WIFSIGNALED(status));
        else EXPECT_EQ(WEXITSTATUS(status), 9);
    }
};

TEST_P(TransactionCrashTest, NextOpenFindsAllFilesOldOrAllNew)
{
    const int point = GetParam();
    runChild(point);
    EXPECT_FALSE(strayFiles().isEmpty());   // hot journals are left behind
    const bool committed = point == 2;
    const std::vector<int> expected = committed ? std::vector<int>{3, 3, 1} : std::vector<int>{2, 2, 2};
    EXPECT_EQ(counts(), expected);
    // journals of a commit that began are dealt with at once; one killed before its commit
    // only leaves journals that SQLite ignores (nothing reached the files)
    if (point > 0) {
        EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(",").toStdString();
    }
    dbe::Table exam("TST", "Exam");
    exam.Open();
    EXPECT_EQ(names(exam), committed ? (QStringList{"one", "two", "three"}) : (QStringList{"one", "two"}));
}

// 0: killed before the commit; 1: dies in the commit before its commit point; 2: after it
INSTANTIATE_TEST_SUITE_P(Points, TransactionCrashTest, ::testing::Values(0, 1, 2));

// A process that dies within a structural statement (at the second commit of the file, if the
// statement took more than one) leaves the columns and their definitions in agreement.
TEST_F(TransactionTest, StructureSurvivesADeathHalfWay)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        baseVfs = sqlite3_vfs_find(nullptr);
        shimVfs = *baseVfs;
        shimVfs.zName = "dying";
        shimVfs.xDelete = dyingDelete;
        sqlite3_vfs_register(&shimVfs, 1);
        dieAt = DieAt::SecondJournalDelete;
        try {
            dbe::Database db("TXDB", "TST");
            db.ExecSQL("ALTER TABLE Pat ADD A1 INTEGER, ADD A2 INTEGER");
            db.ExecSQL("CREATE INDEX ByA1 ON Pat (A1)");
        } catch (...) {
            _exit(4);
        }
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const QStringList cols = plainColumns(file("Pat"), "Pat");
    for (const QString c : {"A1", "A2"})
        EXPECT_EQ(cols.contains(c), cols.contains("_dbe:" + c)) << c.toStdString() << ": " << cols.join(",").toStdString();
    // the table opens and reads as either structure
    dbe::Table pat("TST", "Pat");
    pat.Open();
    EXPECT_EQ(pat.RecordCount(), 2);
    EXPECT_EQ(pat.FindField("A1") != nullptr, cols.contains("A1"));
}

} // namespace
