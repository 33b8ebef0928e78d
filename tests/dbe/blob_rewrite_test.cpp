// Rewriting large blobs: what a transaction does with the pages a change frees, and blobs read
// by row id on a reader's own connection.
#include "dbe_fixture.h"

#include <dbe/BlobReader.h>

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// A blob of `size` bytes that is easy to find in a file: a tag repeated.
QByteArray tagged(int size, char tag)
{
    QByteArray out;
    out.reserve(size);
    const QByteArray word = QByteArray("RAW-BLOB-") + tag + "-";
    while (out.size() < size) out += word;
    out.truncate(size);
    return out;
}

// Whether the system's SQLite overwrites freed pages with zeros by default.
bool clearsFreedPagesByDefault()
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* st = nullptr;
    int on = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA secure_delete", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        on = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return on == 1;
}

// The blob of row `id` read by a plain SQLite connection (NULL reads as a null array).
QByteArray plainBlob(const QString& path, const QString& table, int id)
{
    sqlite3* db = nullptr;
    QByteArray out;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QStringLiteral("SELECT PIC FROM \"%1\" WHERE ID = ?").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(st, 1, id);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
                out = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

class BlobRewriteTest : public DbeTest {
protected:
    void SetUp() override
    {
        DbeTest::SetUp();
        makeScans("Scans");
    }
    // Rows 1 to 5: a 1 MB blob, one of 300,000 bytes, a null, an empty one, one byte.
    void makeScans(const QString& name)
    {
        dbe::Table t("TST", name + ".DB");
        t.FieldDefs = {{"ID", dbe::FieldType::AutoInc}, {"PIC", dbe::FieldType::Blob}};
        t.IndexDefs = {{"", "ID", dbe::ixPrimary | dbe::ixUnique}};
        t.CreateTable();
        t.Open();
        for (const QByteArray& pic : {tagged(1 << 20, 'A'), tagged(300000, 'B'), QByteArray(), QByteArray("", 0), QByteArray("x")}) {
            t.Append();
            if (!pic.isNull()) t.FieldByName("PIC")->setBytes(pic);
            t.Post();
        }
    }
    QString path(const QString& name = "Scans") const { return folder + "/" + name + ".DB"; }
    int64_t rowIdOf(int id)
    {
        dbe::Table t("TST", "Scans.DB");
        t.Open();
        EXPECT_TRUE(t.FindKey({id}));
        return t.GetBookmark().rowId;
    }
};

} // namespace

// A large blob replaced by a small one inside a transaction: with the freed pages cleared the
// rollback journal saves every one of them first; left as they are, it saves only the pages the
// change rewrites. Either way the commit holds the new blob for any reader.
TEST_F(BlobRewriteTest, FreedPagesLeftAreNotJournaled)
{
    const bool clears = clearsFreedPagesByDefault();
    struct Case {
        dbe::Database::FreedPages freed;
        const char* what;
    };
    for (const Case& c : {Case{dbe::Database::FreedPages::Cleared, "Cleared"}, Case{dbe::Database::FreedPages::Left, "Left"}}) {
        makeScans(c.what);
        dbe::Database db("TXDB", "TST");
        db.Open();
        db.StartTransaction({c.what}, c.freed);
        dbe::Table t("TXDB", QString(c.what) + ".DB");
        t.Open();
        ASSERT_TRUE(t.FindKey({1})) << c.what;
        t.Edit();
        t.FieldByName("PIC")->setBytes(QByteArray(10000, 'z'));
        t.Post();
        const qint64 journal = QFileInfo(path(c.what) + "-journal").size();
        db.Commit();
        t.Close();

        if (c.freed == dbe::Database::FreedPages::Left) {
            EXPECT_LT(journal, 256 * 1024) << c.what;   // a few b-tree and freelist pages, the new blob's
        } else if (clears) {
            EXPECT_GT(journal, 1 << 20) << c.what;      // every freed page of the 1 MB blob
        }
        EXPECT_EQ(plainBlob(path(c.what), c.what, 1), QByteArray(10000, 'z')) << c.what;
        EXPECT_EQ(plainBlob(path(c.what), c.what, 2), tagged(300000, 'B')) << c.what;
        EXPECT_FALSE(QFile::exists(path(c.what) + "-journal")) << c.what;
        if (c.freed == dbe::Database::FreedPages::Cleared && clears) {
            // the replaced blob leaves no trace in the file
            QFile f(path(c.what));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_FALSE(f.readAll().contains("RAW-BLOB-A-RAW-BLOB-A-")) << c.what;
        }
    }
}

// A reader reads a row's blob straight into the caller's buffer, by row id, and sees the
// committed rows only: a transaction's change is not seen before its commit, and a read in
// between does not keep the commit waiting.
TEST_F(BlobRewriteTest, ReaderReadsCommittedBlobsByRowId)
{
    dbe::BlobReader reader(path(), "pic");   // field names in any case
    QByteArray buf;
    struct Case {
        int id;
        bool found;
        QByteArray bytes;
    };
    for (const Case& c : {Case{1, true, tagged(1 << 20, 'A')}, Case{2, true, tagged(300000, 'B')}, Case{3, false, {}},
                          Case{4, false, {}}, Case{5, true, "x"}}) {
        EXPECT_EQ(reader.read(rowIdOf(c.id), buf), c.found) << c.id;
        EXPECT_EQ(buf, c.bytes) << c.id;
    }
    // a smaller row goes into the allocation of a larger one read before
    ASSERT_TRUE(reader.read(rowIdOf(1), buf));
    const char* before = buf.constData();
    ASSERT_TRUE(reader.read(rowIdOf(2), buf));
    EXPECT_EQ(buf.constData(), before);
    // a row that is gone
    EXPECT_FALSE(reader.read(9999, buf));
    EXPECT_TRUE(buf.isEmpty());

    // an uncommitted change is not seen, the commit after the read goes through, then it is
    dbe::Database db("TXDB", "TST");
    db.Open();
    db.StartTransaction({"Scans"}, dbe::Database::FreedPages::Left);
    {
        dbe::Table t("TXDB", "Scans.DB");
        t.Open();
        ASSERT_TRUE(t.FindKey({2}));
        t.Edit();
        t.FieldByName("PIC")->setBytes("small");
        t.Post();
        ASSERT_TRUE(reader.read(rowIdOf(2), buf));
        EXPECT_EQ(buf, tagged(300000, 'B'));
        db.Commit();
    }
    ASSERT_TRUE(reader.read(rowIdOf(2), buf));
    EXPECT_EQ(buf, QByteArray("small"));

    EXPECT_THROW(dbe::BlobReader(path(), "NOPE"), dbe::DatabaseError);
    EXPECT_THROW(dbe::BlobReader(folder + "/Missing.DB", "PIC"), dbe::EngineError);
}
