// Keyed look-ups, row copies and read scopes, checked against what plain SQLite reads of the files.
#include "dbe_fixture.h"

#include <dbe/RowCopy.h>

#include <sqlite3.h>

#include <QDate>
#include <QProcess>
#include <QDateTime>
#include <QTime>

namespace {

// What a plain SQLite connection reads of one row: each column's type and bytes as stored.
struct PlainCell {
    int type = SQLITE_NULL;
    QByteArray bytes;
    bool operator==(const PlainCell&) const = default;
};
using PlainRow = std::map<QString, PlainCell>;

sqlite3* openPlain(const QString& path)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    return db;
}

PlainRow plainRow(const QString& path, const QString& table, int64_t rowId)
{
    PlainRow row;
    sqlite3* db = openPlain(path);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\" WHERE rowid = ?").arg(table).toUtf8();
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int64(st, 1, rowId);
    if (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            PlainCell cell;
            cell.type = sqlite3_column_type(st, c);
            const void* p = sqlite3_column_blob(st, c);
            cell.bytes = QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st, c));
            row[QString::fromUtf8(sqlite3_column_name(st, c)).toUpper()] = cell;
        }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return row;
}

int plainCount(const QString& path, const QString& table)
{
    sqlite3* db = openPlain(path);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table).toUtf8();
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

QByteArray bigBlob(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((uint32_t(i) * 7919u) >> 3);
    return b;
}

class RowCopyTest : public DbeTest {
protected:
    // Copy.DB: the same fields as People, NAME only 5 characters wide, and FROM_ID to take a key
    void makeCopy()
    {
        dbe::Table t("TST", "Copy.DB");
        t.FieldDefs = {{"ID", dbe::FieldType::AutoInc}, {"NAME", dbe::FieldType::String, 5},
                       {"AGE", dbe::FieldType::Smallint}, {"SCORE", dbe::FieldType::Float},
                       {"BORN", dbe::FieldType::Date}, {"AT", dbe::FieldType::Time},
                       {"STAMP", dbe::FieldType::DateTime}, {"OK", dbe::FieldType::Boolean},
                       {"NOTE", dbe::FieldType::Memo, 20}, {"PIC", dbe::FieldType::Blob},
                       {"FROM_ID", dbe::FieldType::Integer}};
        t.IndexDefs = {{"", "ID", dbe::ixPrimary | dbe::ixUnique}};
        t.CreateTable();
    }
    // One person with every kind of value, the picture of the given bytes (null when null).
    void addFull(dbe::Table& t, const QString& name, int age, const QByteArray& pic, bool picNull = false)
    {
        t.Append();
        t.FieldByName("NAME")->setAsString(name);
        t.FieldByName("AGE")->setAsInteger(age);
        t.FieldByName("SCORE")->setAsFloat(age + 0.25);
        t.FieldByName("BORN")->setValue(QDate(1980, 2, 29));
        t.FieldByName("AT")->setValue(QTime(13, 14, 15, 160));
        t.FieldByName("STAMP")->setValue(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)));
        t.FieldByName("OK")->setValue(true);
        t.FieldByName("NOTE")->setAsString(QStringLiteral("note de %1").arg(name));
        if (!picNull)
            t.FieldByName("PIC")->setBytes(pic);
        t.Post();
    }
    static QList<dbe::RowCopy::Copied> allFields()
    {
        QList<dbe::RowCopy::Copied> f;
        for (const char* n : {"NAME", "AGE", "SCORE", "BORN", "AT", "STAMP", "OK", "NOTE", "PIC"})
            f << dbe::RowCopy::Copied{QString::fromLatin1(n), {}, {}};
        return f;
    }
    QString path(const char* file) const { return folder + "/" + file; }
};

} // namespace

// Every kind of value lands in the target file as SQLite stores it in the source, a text cut to
// the target's width; blobs of every size (none, empty, one byte, megabytes) byte for byte.
TEST_F(RowCopyTest, CopiedRowsHoldWhatTheSourceFileHolds)
{
    struct Case {
        const char* name;
        QByteArray pic;
        bool picNull;
    };
    const Case cases[] = {
        {"Alice", bigBlob(3 * 1024 * 1024 + 17), false},
        {"Bob", QByteArray(""), false},
        {"Carol", QByteArray("x"), false},
        {"Dave", QByteArray(), true},
        {"Evelyne", bigBlob(5000), false},
    };
    dbe::Table people("TST", "People.DB");
    makePeople();
    makeCopy();
    people.Open();
    for (const Case& c : cases)
        addFull(people, c.name, 30, c.pic, c.picNull);
    dbe::Table copy("TST", "Copy.DB");
    copy.Open();
    dbe::RowCopy rc(people, "NAME", copy, allFields());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(people.Locate("NAME", QString::fromLatin1(c.name)));
        const int64_t sourceId = people.FieldByName("ID")->AsInteger();
        const int64_t id = rc.append(QString::fromLatin1(c.name), {{"FROM_ID", qlonglong(sourceId)}});
        ASSERT_GT(id, 0);
        EXPECT_EQ(copy.LastInsertId(), id);
        // the cursor stands on the new row
        EXPECT_EQ(copy.FieldByName("ID")->AsInteger(), id);
        EXPECT_EQ(copy.FieldByName("FROM_ID")->AsInteger(), sourceId);

        PlainRow from = plainRow(path("People.DB"), "People", sourceId);
        PlainRow to = plainRow(path("Copy.DB"), "Copy", id);
        ASSERT_FALSE(to.empty());
        for (const char* f : {"AGE", "SCORE", "BORN", "AT", "STAMP", "OK", "NOTE", "PIC"}) {
            SCOPED_TRACE(f);
            EXPECT_EQ(to[f].type, from[f].type);
            EXPECT_TRUE(to[f].bytes == from[f].bytes);
        }
        EXPECT_EQ(to["NAME"].bytes, from["NAME"].bytes.left(5));
        // and the engine reads the blob back as it was given
        if (c.picNull)
            EXPECT_TRUE(copy.FieldByName("PIC")->IsNull());
        else
            EXPECT_TRUE(copy.FieldByName("PIC")->AsBytes() == c.pic);
    }
    EXPECT_EQ(plainCount(path("Copy.DB"), "Copy"), int(std::size(cases)));
}

// The first source row of the key in row-id order is copied; a key no row has, or a null key,
// writes nothing. Given values win over copied ones; a null or absent source field takes ifNull.
TEST_F(RowCopyTest, KeysValuesAndNulls)
{
    dbe::Table people("TST", "People.DB");
    fill(people);   // bob 30, Alice 25, carol 35, dave 25, Eve 40
    makeCopy();
    dbe::Table copy("TST", "Copy.DB");
    copy.Open();
    dbe::RowCopy byAge(people, "AGE", copy,
                       {{"NAME", {}, {}}, {"NOTE", {}, QStringLiteral("sans note")}, {"MISSING", "FROM_ID", 7}, {"SCORE", "AGE", {}}});
    struct Case {
        QVariant key;
        QList<std::pair<QString, QVariant>> values;
        bool written;
        QString name;
        QString note;
        int fromId;
        int age;
    };
    const Case cases[] = {
        {25, {}, true, "Alice", "sans note", 7, 2},              // Alice is before dave; SCORE 2.5 into a whole number
        {40, {{"NAME", "Zoé"}, {"FROM_ID", 99}}, true, "Zoé", "sans note", 99, 5},
        {41, {}, false, {}, {}, 0, 0},
        {QVariant(), {}, false, {}, {}, 0, 0},
    };
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        const int64_t id = byAge.append(c.key, c.values);
        EXPECT_EQ(id > 0, c.written);
        if (!c.written)
            continue;
        ++rows;
        ASSERT_TRUE(copy.Locate("ID", qlonglong(id)));
        EXPECT_EQ(copy.FieldByName("NAME")->AsString(), c.name);
        EXPECT_EQ(copy.FieldByName("NOTE")->AsString(), c.note);
        EXPECT_EQ(copy.FieldByName("FROM_ID")->AsInteger(), c.fromId);
        EXPECT_EQ(copy.FieldByName("AGE")->AsInteger(), c.age);
    }
    EXPECT_EQ(plainCount(path("Copy.DB"), "Copy"), rows);
    EXPECT_EQ(copy.RecordCount(), rows);
    // by row id: an empty key field
    dbe::RowCopy byRow(people, QString(), copy, {{"NAME", {}, {}}});
    ASSERT_TRUE(people.Locate("NAME", "carol"));
    const int64_t id = byRow.append(qlonglong(people.GetBookmark().rowId));
    ASSERT_GT(id, 0);
    EXPECT_EQ(copy.FieldByName("NAME")->AsString(), "carol");
    // wrong uses
    EXPECT_THROW(dbe::RowCopy(people, "NOPE", copy, {}), dbe::DatabaseError);
    EXPECT_THROW(dbe::RowCopy(people, "AGE", copy, {{"NAME", "NOPE", {}}}), dbe::DatabaseError);
    EXPECT_THROW(byAge.append(25, {{"NOPE", 1}}), dbe::DatabaseError);
    copy.Edit();
    EXPECT_THROW(byAge.append(25), dbe::DatabaseError);
    copy.Cancel();
}

// Inside a transaction the copies belong to it: a plain reader sees them after the commit only,
// a rollback leaves nothing; source and target on the transaction's one connection copy blobs too.
TEST_F(RowCopyTest, CopiesBelongToTheTransaction)
{
    dbe::Table people("TST", "People.DB");
    makePeople();
    makeCopy();
    people.Open();
    const QByteArray pic = bigBlob(200000);
    addFull(people, "Alice", 25, pic);
    dbe::Table copy("TST", "Copy.DB");
    copy.Open();
    dbe::Database db("DBT", "TST");
    db.Open();
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        dbe::RowCopy rc(people, "NAME", copy, allFields());
        dbe::KeyedRows byName(copy, "NAME", {"PIC", "AGE"});
        db.StartTransaction({"People", "Copy"});
        const int64_t id = rc.append(QStringLiteral("Alice"));
        ASSERT_GT(id, 0);
        // the transaction's own reads see it; a plain reader does not yet
        const auto rows = byName.rows(QStringLiteral("Alice"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].rowId, id);
        EXPECT_FALSE(rows[0].values[0].isValid());   // a blob field reads null
        EXPECT_EQ(rows[0].values[1].toInt(), 25);
        EXPECT_EQ(plainCount(path("Copy.DB"), "Copy"), 0);
        if (commit)
            db.Commit();
        else
            db.Rollback();
        EXPECT_EQ(plainCount(path("Copy.DB"), "Copy"), commit ? 1 : 0);
        // after the transaction, the statements run on the cursor's own connection again
        EXPECT_EQ(byName.rows(QStringLiteral("Alice")).size(), commit ? 1 : 0);
        if (commit) {
            EXPECT_TRUE(plainRow(path("Copy.DB"), "Copy", id)["PIC"].bytes == pic);
        }
    }
}

// A keyed look-up reads the rows of the key in row-id order, as the file holds them at the call
// (a row another program adds between two calls included).
TEST_F(RowCopyTest, KeyedRowsReadTheFileAsItIsNow)
{
    dbe::Table people("TST", "People.DB");
    fill(people);   // bob 30, Alice 25, carol 35, dave 25, Eve 40
    dbe::KeyedRows byAge(people, "AGE", {"NAME", "SCORE"});
    auto names = [&](const QVariant& key) {
        QStringList out;
        for (const auto& r : byAge.rows(key))
            out << r.values[0].toString() + "/" + QString::number(r.values[1].toDouble());
        return out;
    };
    EXPECT_EQ(names(25), QStringList({"Alice/2.5", "dave/4.5"}));
    EXPECT_EQ(names(26), QStringList());
    EXPECT_EQ(names(QVariant()), QStringList());
    sqlite3* other = openPlain(path("People.DB"));
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO People (NAME, AGE, SCORE) VALUES ('fred', 25, 6.5)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(names(25), QStringList({"Alice/2.5", "dave/4.5", "fred/6.5"}));
    EXPECT_THROW(dbe::KeyedRows(people, "AGE", {"NOPE"}), dbe::DatabaseError);
}

// While a read scope lives, another connection cannot commit to the file, and the cursor and
// the look-ups read on; once it ends, the write goes through. A writable table has no scope.
TEST_F(RowCopyTest, AReadScopeHoldsOneReadUntilItEnds)
{
    makePeople();
    {
        dbe::Table people("TST", "People.DB");
        people.Open();
        addPerson(people, "bob", 30);
        addPerson(people, "Alice", 25);
        EXPECT_THROW(dbe::ReadScope scope(people), dbe::DatabaseError);
    }
    dbe::Table people("TST", "People.DB");
    people.ReadOnly = true;
    people.Open();
    dbe::KeyedRows byAge(people, "AGE", {"NAME"});
    sqlite3* other = openPlain(path("People.DB"));
    sqlite3_busy_timeout(other, 0);
    {
        dbe::ReadScope scope(people);
        ASSERT_EQ(byAge.rows(25).size(), 1);
        EXPECT_NE(sqlite3_exec(other, "INSERT INTO People (NAME, AGE) VALUES ('carol', 25)", nullptr, nullptr, nullptr), SQLITE_OK);
        people.First();
        EXPECT_EQ(names(people), QStringList({"bob", "Alice"}));
        EXPECT_EQ(byAge.rows(25).size(), 1);
    }
    EXPECT_EQ(sqlite3_exec(other, "INSERT INTO People (NAME, AGE) VALUES ('carol', 25)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(byAge.rows(25).size(), 2);
    people.Refresh();
    EXPECT_EQ(names(people), QStringList({"bob", "Alice", "carol"}));
}

// Another program's write lock on the target refuses a copy as it refuses a post, and nothing is
// written; once the lock is gone the copy goes through.
TEST_F(RowCopyTest, AnotherProgramsWriteLockRefusesTheCopy)
{
    const QString helper = helperPath();
    if (helper.isEmpty())
        GTEST_SKIP() << "dbe-test-helper not found";
    dbe::Table people("TST", "People.DB");
    fill(people);
    makeCopy();
    dbe::Table copy("TST", "Copy.DB");
    copy.Open();
    dbe::RowCopy rc(people, "NAME", copy, {{"NAME", {}, {}}});
    ASSERT_GT(rc.append(QStringLiteral("bob")), 0);
    const QString go = tmp.path() + "/go";
    QProcess p;
    p.start(helper, {"hold", folder, "Copy.DB", "W", go});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(p.waitForReadyRead(10000));
    ASSERT_EQ(p.readLine().trimmed(), "ready");
    EXPECT_THROW(rc.append(QStringLiteral("Alice")), dbe::EngineError);
    QFile f(go);
    f.open(QIODevice::WriteOnly);
    f.close();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(plainCount(path("Copy.DB"), "Copy"), 1);
    ASSERT_GT(rc.append(QStringLiteral("Alice")), 0);
    EXPECT_EQ(plainCount(path("Copy.DB"), "Copy"), 2);
}
