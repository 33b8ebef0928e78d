// Copies of a table file taken while another program writes to it.
#include "dbe_fixture.h"

#include <QFile>
#include <QProcess>
#include <sqlite3.h>

using namespace dbe;

namespace {

// What an independent SQLite connection says of a file: integrity_check's answer and the rows.
struct Check { QString integrity; int rows = -1; };
// Opens the file read-only on a connection of its own, so the result does not pass through the
// engine under test. If opening fails it returns an empty integrity and -1 rows; sqlite3_close
// still runs because SQLite may hand back a handle even on failure, and closing a null handle does
// nothing.
Check check(const QString& path, const QString& table)
{
    Check c;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return c;
    }
    // Runs one statement and returns the text of its first row's first column, or an empty string
    // when preparing fails or no row comes back; the statement is finalized on every path.
    auto one = [db](const QString& sql) {
        QString v;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return v;
    };
    c.integrity = one(QStringLiteral("PRAGMA integrity_check"));
    const QString n = one(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
    // count(*) always yields a row, so an empty answer means the query failed, for instance on a
    // missing table, and maps to -1 rather than 0.
    c.rows = n.isEmpty() ? -1 : n.toInt();
    sqlite3_close(db);
    return c;
}

} // namespace

class BackupTest : public DbeTest {};

TEST_F(BackupTest, CopiesTakenWhileAnotherProgramPostsAreWholeStates)
{
    const QString helper = helperPath();
    if (helper.isEmpty())
        GTEST_SKIP() << "dbe-test-helper not found";
    {
        // The block destroys the Table once the file exists, so the test holds no cursor on it
        // while the helper writes.
        Table t("TST", "Blobs.DB");
        t.FieldDefs = {{"ID", FieldType::AutoInc}, {"PIC", FieldType::Blob}};
        t.IndexDefs = {{"", "ID", ixPrimary | ixUnique}};
        t.CreateTable();
    }
    const QString source = folder + "/Blobs.DB";
    const QString stop = tmp.path() + "/stop";
    QProcess writer;
    // The helper writes rows into PIC until the stop file appears, then prints how many it wrote,
    // which is read at the end; copying starts only after it reports ready.
    writer.start(helper, {"write", folder, "Blobs.DB", "PIC", stop});
    ASSERT_TRUE(writer.waitForStarted());
    ASSERT_TRUE(writer.waitForReadyRead(20000));
    ASSERT_EQ(writer.readLine().trimmed(), "ready");

    int previous = 0;
    for (int i = 0; i < 5; ++i) {
        const QString copy = tmp.path() + QStringLiteral("/copy%1.DB").arg(i);
        ASSERT_NO_THROW(BackupTableFile(source, copy)) << i;
        const Check c = check(copy, "Blobs");
        EXPECT_EQ(c.integrity, "ok") << i;
        // Rows only grow: each copy holds at least what the one before held.
        EXPECT_GE(c.rows, std::max(previous, 1)) << i;
        previous = c.rows;
        // The copy is a table of the engine: it opens with its fields.
        Table t(tmp.path(), QStringLiteral("copy%1.DB").arg(i));
        ASSERT_NO_THROW(t.Open()) << i;
        EXPECT_EQ(t.RecordCount(), c.rows);
        EXPECT_EQ(t.FieldByName("PIC")->AsBytes().size(), 64 * 1024);
        EXPECT_FALSE(QFile::exists(copy + "-journal"));
    }
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(writer.waitForFinished(20000));
    const QByteArray out = writer.readAll().trimmed();
    EXPECT_EQ(writer.exitCode(), 0) << out.toStdString();
    // Every copy was taken before the stop file existed, so the last copy's count cannot exceed
    // the total the helper reports.
    const int written = out.toInt();
    EXPECT_LE(previous, written);
    EXPECT_GT(written, 1);
}

TEST_F(BackupTest, ReplacesAnOlderCopyAndRefusesWhatIsNoTable)
{
    Table t;
    fill(t);
    t.Close();
    const QString copy = tmp.path() + "/People.copy";
    {
        // A 10,000-byte file of 'z' already sits at the destination; reading five rows from it
        // afterwards shows it was replaced.
        QFile stale(copy);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(10000, 'z'));
    }
    BackupTableFile(folder + "/People.DB", copy);
    EXPECT_EQ(check(copy, "People").rows, 5);

    QFile text(folder + "/notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("not a table at all\n").repeated(40));
    text.close();
    QFile(folder + "/empty.DB").open(QIODevice::WriteOnly);

    // A code of 0 accepts any EngineError, as for a destination in a folder that does not exist;
    // an exception of another type leaves the loop and fails the test.
    struct Case { QString source, destination; uint16_t code; };
    const Case cases[] = {
        {folder + "/Missing.DB", tmp.path() + "/m.DB", Err::NoSuchTable},
        {folder + "/empty.DB", tmp.path() + "/e.DB", Err::HeaderCorrupt},
        {folder + "/notes.txt", tmp.path() + "/n.DB", Err::HeaderCorrupt},
        {folder + "/People.DB", tmp.path() + "/no/such/folder/p.DB", 0},
    };
    for (const Case& c : cases) {
        try {
            BackupTableFile(c.source, c.destination);
            ADD_FAILURE() << c.source.toStdString() << " was copied";
        } catch (const EngineError& e) {
            if (c.code) {
                EXPECT_EQ(e.ErrorCode(), c.code) << c.source.toStdString() << ": " << e.what();
            }
        }
        // Whatever the failure, no destination file may be left behind, not even a partial one.
        EXPECT_FALSE(QFile::exists(c.destination)) << c.destination.toStdString();
    }
}

// A file in WAL mode holds committed rows in its log as long as a connection keeps it open: the
// copy has them.
TEST_F(BackupTest, WalFileWithRowsStillInItsLog)
{
    const QString path = folder + "/wal.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // wal_autocheckpoint=0 keeps the committed rows in the -wal file instead of moving them into
    // the main file, so a copy of the main file alone would miss them.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(x);"
                     "INSERT INTO t VALUES (1),(2),(3);", nullptr, nullptr, nullptr);
    ASSERT_TRUE(QFile::exists(path + "-wal"));
    const QString copy = tmp.path() + "/wal.copy";
    // The copy is taken while this connection still holds the database open; closing the last
    // connection normally checkpoints the log into the file and removes it.
    BackupTableFile(path, copy);
    sqlite3_close(db);
    const Check c = check(copy, "t");
    EXPECT_EQ(c.integrity, "ok");
    EXPECT_EQ(c.rows, 3);
}
