// Views in the order of names are listed whole once and the listing is kept, by the cursor and
// for the next cursors on the same state of the file: whatever changed the file since (this
// program through another connection in the same clock tick, another program, an older copy of
// the file written over it, the cursor's own posts, a transaction and its rollback), a cursor
// reads the view as the file holds it, and views of other values keep their own rows.
#include "dbe_fixture.h"

#include <dbe/NameCollation.h>
#include <orvo/common/NameOrder.h>

#include <QFile>
#include <QProcess>

#include <sqlite3.h>

using namespace dbe;

namespace {

class KeptListingTest : public DbeTest {
protected:
    QString file() const { return folder + "/Names.DB"; }
    void SetUp() override
    {
        DbeTest::SetUp();
        Table t("TST", "Names.DB");
        t.FieldDefs = {{"ID", FieldType::AutoInc}, {"NOM", FieldType::String, 30}, {"GRP", FieldType::Integer}};
        t.IndexDefs = {{"", "ID", ixPrimary | ixUnique}, {"ByNom", "NOM", ixCaseInsensitive}};
        t.CreateTable();
        sql("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) "
            "INSERT INTO Names(NOM, GRP) SELECT CASE i % 4 WHEN 0 THEN 'Élise' WHEN 1 THEN 'zoé' WHEN 2 THEN 'Albert' "
            "ELSE 'du Pont' END || ' ' || substr('0000' || i, -4), i % 5 FROM c");
    }
    void sql(const QString& statement)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
    // The names of the view as plain SQLite lists them, in the engine's order of names.
    QStringList plain(const QString& where = {})
    {
        QStringList out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(file()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        RegisterNameCollations(db);
        sqlite3_stmt* st = nullptr;
        const QByteArray q = ("SELECT NOM FROM Names " + where + " ORDER BY NOM COLLATE ORVO_NAME_CI, rowid").toUtf8();
        EXPECT_EQ(sqlite3_prepare_v2(db, q.constData(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    static QStringList view(Table& t) { return names(t, "NOM"); }
    // A cursor on the view in the order of names, open, far down the view.
    void open(Table& t)
    {
        t.setDatabaseName("TST");
        t.setTableName("Names.DB");
        t.setIndexName("ByNom");
        t.Open();
        t.setRecNo(1500);
    }
};

} // namespace

TEST_F(KeptListingTest, ACursorReadsTheFileAsItIsWhateverChangedIt)
{
    QFile::copy(file(), folder + "/older.copy");
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        // the same size, maybe within the clock tick of the listing: the file's own counter moves then
        {"a name moved by another connection", [&] { sql("UPDATE Names SET NOM = 'aaa 0007' WHERE ID = 7"); }},
        {"a row deleted and one added", [&] { sql("DELETE FROM Names WHERE ID = 1200; INSERT INTO Names(NOM, GRP) VALUES ('Zz', 1)"); }},
        {"another program",
         [&] {
             const QString helper = helperPath();
             ASSERT_FALSE(helper.isEmpty());
             QProcess p;
             p.start(helper, {"sql", folder, "Names.DB", "UPDATE Names SET NOM = 'Ève ' || ID WHERE ID % 100 = 0"});
             ASSERT_TRUE(p.waitForFinished(20000));
             ASSERT_EQ(p.exitCode(), 0);
         }},
        {"an older copy written over the file",
         [&] {
             QFile from(folder + "/older.copy"), to(file());
             ASSERT_TRUE(from.open(QIODevice::ReadOnly));
             ASSERT_TRUE(to.open(QIODevice::ReadWrite));   // the same file, written over in place
             ASSERT_TRUE(to.resize(0));
             to.write(from.readAll());
         }},
        {"a post of another cursor of this program",
         [&] {
             Table w("TST", "Names.DB");
             w.Open();
             w.Append();
             w.FieldByName("NOM")->setAsString("Benoît");
             w.Post();
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Table before;
        open(before);   // lists the view, and keeps the listing
        const QVariant here = before.FieldByName("ID")->Value();
        c.apply();
        const QStringList now = plain();
        Table after;
        open(after);
        EXPECT_EQ(after.RecordCount(), now.size());
        EXPECT_EQ(after.FieldByName("NOM")->AsString(), now[1499]);
        EXPECT_EQ(view(after), now);
        // the cursor that listed before reads the file again at Refresh, on the same row
        before.Refresh();
        EXPECT_EQ(before.FieldByName("ID")->Value(), here);
        EXPECT_EQ(before.FieldByName("NOM")->AsString(), now[before.RecNo() - 1]);
        EXPECT_EQ(view(before), now);
    }
}

TEST_F(KeptListingTest, ViewsOfOtherValuesKeepTheirOwnRows)
{
    // filters and ranges bind their values: the same statement, other rows
    Table a, b, c, all;
    a.setFilter("GRP = 1");
    a.setFiltered(true);
    b.setFilter("GRP = 2");
    b.setFiltered(true);
    open(a);
    open(b);
    open(c);
    c.SetRange({"B"}, {"E"});
    open(all);
    EXPECT_EQ(view(a), plain("WHERE GRP = 1"));
    EXPECT_EQ(view(b), plain("WHERE GRP = 2"));
    EXPECT_EQ(view(c), plain("WHERE NOM >= 'B' COLLATE ORVO_NAME_CI AND NOM <= 'E' COLLATE ORVO_NAME_CI"));
    EXPECT_EQ(view(all), plain());
    // a detail in the order of names follows its master's values
    Table groups("TST", "Names.DB");
    groups.setIndexFieldNames("GRP");
    groups.Open();
    Table detail("TST", "Names.DB");
    detail.setIndexName("ByNom");
    detail.DetailFields = "GRP";
    detail.setMasterSource(&groups);
    detail.setMasterFields("GRP");
    detail.Open();
    for (groups.First(); !groups.Eof(); groups.MoveBy(400)) {
        const int g = groups.FieldByName("GRP")->AsInteger();
        EXPECT_EQ(view(detail), plain(QStringLiteral("WHERE GRP = %1").arg(g))) << g;
    }
}

TEST_F(KeptListingTest, PostsInsideATransactionAndItsRollback)
{
    const QStringList before = plain();
    Database db("TXDB", "TST");
    Table t;
    open(t);
    db.StartTransaction({"Names.DB"});
    t.Append();
    t.FieldByName("NOM")->setAsString("Bérénice");
    t.Post();
    t.Append();
    t.FieldByName("NOM")->setAsString("zzz");
    t.Post();
    QStringList with = before;
    with.insert(int(std::lower_bound(with.begin(), with.end(), QString("Bérénice"),
                                     [](const QString& x, const QString& y) { return orvo::common::compareNames(x, y, true) < 0; }) -
                    with.begin()),
                "Bérénice");
    with << "zzz";
    EXPECT_EQ(view(t), with);
    {
        // a cursor opened meanwhile reads through the transaction
        Table inside;
        open(inside);
        EXPECT_EQ(view(inside), with);
    }
    db.Rollback();
    EXPECT_EQ(view(t), before);
    Table after;
    open(after);
    EXPECT_EQ(view(after), before);
    EXPECT_EQ(plain(), before);
}

// The listing is sorted by the engine itself: it gives SQLite's order under the name collations
// for names that read alike but for case, accents, ligatures, blanks and punctuation, nulls and
// empty texts another program wrote, texts that are not ASCII, in ascending and descending
// orders, on one field and on two.
TEST_F(KeptListingTest, TheListingsOrderIsSqlitesOrderOfNames)
{
    Table t("TST", "Tricky.DB");
    t.FieldDefs = {{"ID", FieldType::AutoInc}, {"NOM", FieldType::String, 30}, {"PRE", FieldType::String, 30}};
    t.IndexDefs = {{"", "ID", ixPrimary | ixUnique},
                   {"Pair", "NOM;PRE", ixUnique},
                   {"Down", "NOM", ixDescending | ixCaseInsensitive}};
    t.CreateTable();
    const QString path = folder + "/Tricky.DB";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* ins = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO Tricky(NOM, PRE) VALUES (?, ?)", -1, &ins, nullptr), SQLITE_OK);
    const char* const noms[] = {"Durand", "DURAND", "durand", "Dürand", "du Pont", "du-pont", "DU PONT", "Dupont", "Œdipe",
                                "oedipe", "Oedipe", "straße", "strasse", "Ωmega", "ωmega", "e\xcc\x81lise", "élise", "Élise",
                                "Zoé", "ZOE", "zoe", "a", "A", "ab", "O'Brien", "obrien", "1er", "10e", "9e", nullptr, ""};
    int n = 0;
    for (const char* nom : noms) {
        for (const char* pre : {"Jean", "anne", "Émile"}) {
            // a null and an empty name are one key of the unique index: each with its own first name
            if (!nom && QByteArray(pre) != "Jean") continue;
            if (nom && !*nom && QByteArray(pre) != "anne") continue;
            if (nom) sqlite3_bind_text(ins, 1, nom, -1, SQLITE_STATIC);
            else sqlite3_bind_null(ins, 1);
            sqlite3_bind_text(ins, 2, pre, -1, SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE) << sqlite3_errmsg(db);
            sqlite3_reset(ins);
            ++n;
        }
    }
    sqlite3_finalize(ins);
    RegisterNameCollations(db);
    auto plainIds = [&](const char* order) {
        QList<qlonglong> ids;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, (QByteArray("SELECT rowid FROM Tricky ORDER BY ") + order).constData(), -1, &st, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) ids << sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return ids;
    };
    const struct {
        const char* index;
        const char* order;
    } cases[] = {{"Pair", "ifnull(NOM, '') COLLATE ORVO_NAME, ifnull(PRE, '') COLLATE ORVO_NAME, rowid"},
                 {"Down", "NOM COLLATE ORVO_NAME_CI DESC, rowid"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Table v("TST", "Tricky.DB");
        v.setIndexName(c.index);
        v.Open();
        QList<qlonglong> ids;
        for (v.First(); !v.Eof(); v.Next()) ids << v.FieldByName("ID")->AsInteger();
        EXPECT_EQ(ids.size(), n);
        EXPECT_EQ(ids, plainIds(c.order));
    }
    sqlite3_close(db);
}

// Cursors that took a kept listing edit and post the rows they show: the first row, read alone at
// the opening, and the others, read a window at a time, are compared at the post with the row as
// the file holds it, field by field, every kind; a post of one cursor is refused on another that
// showed the row before it, and the next cursors list the view as the posts left it. A cursor that
// posted in another order reads the first row of the order of names as it is stored.
TEST_F(KeptListingTest, CursorsOnAKeptListingPostTheRowsTheyShow)
{
    Table w;
    fill(w);
    // every field holds a value
    int n = 0;
    for (w.First(); !w.Eof(); w.Next(), ++n) {
        w.Edit();
        w.FieldByName("BORN")->setAsDate(QDate(1970 + n, 3, 1 + n));
        w.FieldByName("AT")->setAsTime(QTime(8 + n, 30, 15, 250));
        w.FieldByName("STAMP")->setAsDateTime(QDateTime(QDate(2024, 5, 1 + n), QTime(10, n, 0, 125)));
        w.FieldByName("OK")->setAsBoolean(n % 2 == 0);
        w.FieldByName("NOTE")->setAsString(QStringLiteral("note %1").arg(n));
        w.FieldByName("PIC")->setBytes(QByteArray(100 + n, char('a' + n)));
        w.Post();
    }
    w.Close();
    auto stored = [&](const char* name, const char* field) {
        Table t("TST", "People.DB");
        t.Open();
        EXPECT_TRUE(t.Locate("NAME", name, loCaseInsensitive)) << name;
        return t.FieldByName(field)->Value();
    };
    auto byName = [](Table& t) {
        t.setDatabaseName("TST");
        t.setTableName("People.DB");
        t.setIndexName("ByName");
        t.Open();
    };
    Table a;
    byName(a);   // lists the view whole and keeps the listing
    Table b;
    byName(b);   // takes the kept listing; its first row read alone
    ASSERT_EQ(b.FieldByName("NAME")->AsString(), "Alice");
    EXPECT_EQ(b.FieldByName("AGE")->AsInteger(), 25);
    EXPECT_EQ(b.FieldByName("BORN")->AsDate(), QDate(1971, 3, 2));
    EXPECT_EQ(b.FieldByName("NOTE")->AsString(), "note 1");
    b.Edit();
    b.FieldByName("AGE")->setAsInteger(26);
    EXPECT_NO_THROW(b.Post());
    EXPECT_EQ(stored("Alice", "AGE").toInt(), 26);
    // a row read in a window, renamed so that it moves to the front
    b.Last();
    ASSERT_EQ(b.FieldByName("NAME")->AsString(), "Eve");
    b.Edit();
    b.FieldByName("NAME")->setAsString("Aaron");
    EXPECT_NO_THROW(b.Post());
    EXPECT_EQ(b.RecNo(), 1);
    const QStringList now{"Aaron", "Alice", "bob", "carol", "dave"};
    EXPECT_EQ(names(b), now);
    // a cursor opened after the posts lists the view as they left it
    Table c;
    byName(c);
    EXPECT_EQ(c.FieldByName("NAME")->AsString(), "Aaron");
    EXPECT_EQ(c.FieldByName("AGE")->AsInteger(), 40);
    EXPECT_EQ(names(c), now);

    // a showed Alice at 25: its post is refused, and shows the row as b left it
    ASSERT_EQ(a.FieldByName("NAME")->AsString(), "Alice");
    a.Edit();
    a.FieldByName("SCORE")->setAsFloat(9.5);
    try {
        a.Post();
        ADD_FAILURE() << "a's post written over b's";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::RecChanged);
    }
    EXPECT_EQ(a.State(), DataSetState::Edit);
    EXPECT_EQ(a.FieldByName("AGE")->AsInteger(), 26);
    a.FieldByName("SCORE")->setAsFloat(9.5);
    EXPECT_NO_THROW(a.Post());
    EXPECT_EQ(stored("Alice", "AGE").toInt(), 26);
    EXPECT_DOUBLE_EQ(stored("Alice", "SCORE").toDouble(), 9.5);
    a.Refresh();
    EXPECT_EQ(names(a), now);

    // a cursor that posted in the order of row ids, then put in the order of names
    Table d("TST", "People.DB");
    d.Open();
    d.Edit();
    d.FieldByName("AGE")->setAsInteger(31);
    EXPECT_NO_THROW(d.Post());
    d.setIndexName("ByName");
    d.First();
    EXPECT_EQ(d.FieldByName("NAME")->AsString(), "Aaron");
    EXPECT_EQ(d.FieldByName("AGE")->AsInteger(), 40);
    EXPECT_EQ(d.FieldByName("STAMP")->AsDateTime(), QDateTime(QDate(2024, 5, 5), QTime(10, 4, 0, 125)));
    EXPECT_EQ(names(d), now);
}
