// Table cursors that list their rows as they are needed, compared with a plain SQLite reading of
// the same view on a real file of 3,000 rows (many listings, values read window by window):
// orders, filters, ranges, master/detail, moves and jumps, grids reading rows by index, batch
// moves, Locate, FindKey and FindNearest, bookmarks after deletes, and another program changing
// the file between moves or while a row is being edited.
#include "dbe_fixture.h"

#include <dbe/NameCollation.h>

#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

using namespace dbe;

namespace {

constexpr int kRows = 3000;

// A row as the comparisons see it: row id, NAME, AGE, GRP (null as an invalid QVariant).
using Rows = QList<QVariantList>;

class OnDemandTest : public DbeTest {
protected:
    QString file() const { return folder + "/Big.DB"; }
    void SetUp() override
    {
        DbeTest::SetUp();
        Table t("TST", "Big.DB");
        t.FieldDefs = {{"ID", FieldType::AutoInc}, {"NAME", FieldType::String, 20}, {"AGE", FieldType::Smallint},
                       {"SCORE", FieldType::Float}, {"NOTE", FieldType::Memo, 20}, {"GRP", FieldType::Integer},
                       {"PIC", FieldType::Blob}};
        t.IndexDefs = {{"", "ID", ixPrimary | ixUnique},
                       {"ByName", "NAME", ixUnique | ixCaseInsensitive},
                       {"ByGroup", "GRP;NAME", 0},
                       {"ByAgeDesc", "AGE", ixDescending}};
        t.CreateTable();
        // names with accents and every case, one without name; some ages and groups unknown
        sql("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
            "INSERT INTO Big(NAME, AGE, SCORE, NOTE, GRP, PIC) SELECT "
            "CASE WHEN i = 777 THEN NULL ELSE "
            "  CASE i % 5 WHEN 0 THEN 'élodie' WHEN 1 THEN 'Élise' WHEN 2 THEN 'zoé' WHEN 3 THEN 'ALBERT' ELSE 'bernard' END"
            "  || substr('0000' || i, -4) END, "
            "CASE WHEN i % 113 = 0 THEN NULL ELSE i % 90 END, i / 7.0, "
            "CASE WHEN i % 3 = 0 THEN 'note ' || i END, CASE WHEN i % 131 = 0 THEN NULL ELSE i % 7 END, "
            "CASE WHEN i % 10 = 0 THEN randomblob(300) END FROM c");
    }
    // One statement on the file through plain SQLite, in this program.
    void sql(const QString& statement)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &db), SQLITE_OK);
        char* err = nullptr;
        const int rc = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
    // One statement on the file by another program (plain SQLite).
    void otherProgram(const QString& statement)
    {
        const QString helper = helperPath();
        ASSERT_FALSE(helper.isEmpty());
        QProcess p;
        p.start(helper, {"sql", folder, "Big.DB", statement});
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
    // The view as plain SQLite reads it: "SELECT rowid, NAME, AGE, GRP FROM Big " + tail.
    Rows plain(const QString& tail, const QVariantList& binds = {})
    {
        Rows out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(file()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        dbe::RegisterNameCollations(db);   // the engine's order of names
        sqlite3_stmt* st = nullptr;
        const QByteArray q = ("SELECT rowid, NAME, AGE, GRP FROM Big " + tail).toUtf8();
        EXPECT_EQ(sqlite3_prepare_v2(db, q.constData(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (int i = 0; i < binds.size(); ++i) {
            const QVariant& v = binds[i];
            if (v.typeId() == QMetaType::QString) {
                const QByteArray u = v.toString().toUtf8();
                sqlite3_bind_text(st, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(st, i + 1, v.toLongLong());
            }
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            QVariantList r{qlonglong(sqlite3_column_int64(st, 0))};
            r << (sqlite3_column_type(st, 1) == SQLITE_NULL ? QVariant()
                                                            : QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))));
            for (int c : {2, 3}) r << (sqlite3_column_type(st, c) == SQLITE_NULL ? QVariant() : QVariant(qlonglong(sqlite3_column_int64(st, c))));
            out << r;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    static QVariantList current(DataSet& t)
    {
        return {t.FieldByName("ID")->Value(), t.FieldByName("NAME")->Value(), t.FieldByName("AGE")->Value(),
                t.FieldByName("GRP")->Value()};
    }
    static Rows walk(DataSet& t)
    {
        Rows out;
        for (t.First(); !t.Eof(); t.Next()) out << current(t);
        return out;
    }
    static Rows walkBack(DataSet& t)
    {
        Rows out;
        for (t.Last(); !t.Bof(); t.Prior()) out.prepend(current(t));
        return out;
    }
    static int indexOf(const Rows& rows, qlonglong id)
    {
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i][0].toLongLong() == id) return i;
        return -1;
    }
};

struct ViewCase {
    const char* name;
    std::function<void(Table&)> set;
    QString plainTail;
};

const QList<ViewCase>& viewCases()
{
    static const QList<ViewCase> cases{
        {"primary index", [](Table&) {}, "ORDER BY ID"},
        {"unique name index, case-insensitive", [](Table& t) { t.setIndexName("ByName"); }, "ORDER BY NAME COLLATE ORVO_NAME_CI, rowid"},
        {"group then name", [](Table& t) { t.setIndexName("ByGroup"); }, "ORDER BY GRP, NAME COLLATE ORVO_NAME, rowid"},
        {"descending age", [](Table& t) { t.setIndexName("ByAgeDesc"); }, "ORDER BY AGE DESC, rowid"},
        {"fields without an index", [](Table& t) { t.setIndexFieldNames("SCORE;AGE"); }, "ORDER BY SCORE, AGE, rowid"},
        {"filter",
         [](Table& t) {
             t.setFilter("AGE > 40 and GRP <> 3");
             t.setFiltered(true);
         },
         "WHERE AGE > 40 AND GRP <> 3 ORDER BY ID"},
        {"range of groups",
         [](Table& t) {
             t.setIndexName("ByGroup");
             t.SetRange({2}, {4});
         },
         "WHERE GRP >= 2 AND GRP <= 4 ORDER BY GRP, NAME COLLATE ORVO_NAME, rowid"},
        {"range of names",
         [](Table& t) {
             t.setIndexName("ByName");
             t.SetRange({"b"}, {"e"});
         },
         "WHERE NAME >= 'b' COLLATE ORVO_NAME_CI AND NAME <= 'e' COLLATE ORVO_NAME_CI ORDER BY NAME COLLATE ORVO_NAME_CI, rowid"},
    };
    return cases;
}

} // namespace

// Each view read every way a caller reads it gives the rows plain SQLite gives, in its order.
TEST_F(OnDemandTest, EveryViewReadsAsPlainSqliteReadsIt)
{
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.name);
        const Rows want = plain(c.plainTail);
        ASSERT_GT(want.size(), 200);
        auto opened = [&](Table& t) {
            t.setDatabaseName("TST");
            t.setTableName("Big.DB");
            t.Open();
            c.set(t);
        };
        {
            Table t;
            opened(t);
            EXPECT_EQ(t.RecordCount(), want.size());   // counted before anything was listed
            EXPECT_EQ(walk(t), want);
            EXPECT_EQ(walkBack(t), want);
        }
        {
            // jumps and a grid reading rows by index, far before any listing reaches them
            Table t;
            opened(t);
            for (const int k : {int(want.size()), 1, int(want.size()) / 2, int(want.size()) * 2 / 3}) {
                t.setRecNo(k);
                EXPECT_EQ(t.RecNo(), k);
                EXPECT_EQ(current(t), want[k - 1]) << k;
            }
            Table g;
            opened(g);
            for (const int r : {int(want.size()) - 1, 0, int(want.size()) / 3, 65, 64, 63}) {
                EXPECT_EQ(g.ValueAt(r, "NAME"), want[r][1]) << r;
                EXPECT_EQ(g.TextAt(r, "ID"), want[r][0].toString()) << r;
            }
            EXPECT_FALSE(g.ValueAt(int(want.size()), "NAME").isValid());
        }
        {
            // a batch move reads the whole view
            Table src;
            opened(src);
            Table dst("TST", "Copy.DB");
            BatchMove bm;
            bm.Source = &src;
            bm.Destination = &dst;
            bm.Mode = BatchMode::Copy;
            bm.Execute();
            EXPECT_EQ(bm.MovedCount(), want.size());
            dst.Open();
            Rows copied = walk(dst), sorted = want;
            std::sort(sorted.begin(), sorted.end(), [](const QVariantList& a, const QVariantList& b) { return a[0].toLongLong() < b[0].toLongLong(); });
            EXPECT_EQ(copied, sorted);
            dst.Close();
            dst.DeleteTable();
        }
    }
}

// A file of a few pages sorts its whole view at the first listing and stops reading after the
// first rows; the rows after them, back from the end and far down must still be the view's.
TEST_F(OnDemandTest, EveryViewOfASmallFileReadsAsPlainSqliteReadsIt)
{
    for (const int n : {70, 33, 32, 31, 1, 0}) {
        sql(QStringLiteral("DELETE FROM Big WHERE rowid > %1; VACUUM").arg(n));
        ASSERT_LE(QFileInfo(file()).size(), 64 * 1024);
        for (const ViewCase& c : viewCases()) {
            SCOPED_TRACE(QStringLiteral("%1 rows, %2").arg(n).arg(c.name).toStdString());
            const Rows want = plain(c.plainTail);
            Table t("TST", "Big.DB");
            t.Open();
            c.set(t);
            if (!want.isEmpty()) {
                t.setRecNo(int(want.size()));
                EXPECT_EQ(current(t), want.last());
            }
            EXPECT_EQ(t.RecordCount(), want.size());
            EXPECT_EQ(walk(t), want);
            EXPECT_EQ(walkBack(t), want);
            Table g("TST", "Big.DB");
            g.Open();
            c.set(g);
            for (int r = 0; r < int(want.size()); r += 7) EXPECT_EQ(g.ValueAt(r, "NAME"), want[r][1]) << r;
        }
    }
}

TEST_F(OnDemandTest, DetailsFollowTheirMasterThroughItsWholeView)
{
    Table groups("TST", "Big.DB");
    groups.setIndexName("ByAgeDesc");
    groups.Open();
    Table detail("TST", "Big.DB");
    detail.setIndexName("ByGroup");
    detail.setMasterSource(&groups);
    detail.setMasterFields("GRP");
    detail.Open();
    // the master moved far down, one row of each group and a row without group
    int checked = 0;
    for (groups.First(); !groups.Eof() && checked < 40; groups.MoveBy(97), ++checked) {
        const QVariant grp = groups.FieldByName("GRP")->Value();
        const Rows want = grp.isValid() ? plain("WHERE GRP = ? ORDER BY GRP, NAME COLLATE ORVO_NAME, rowid", {grp}) : Rows();
        ASSERT_EQ(walk(detail), want) << "group " << grp.toString().toStdString();
        EXPECT_EQ(detail.RecordCount(), want.size());
    }
}

// Locate and Lookup find the first row of the view that matches, as QString compares texts.
TEST_F(OnDemandTest, LocateFindsTheFirstMatchOfTheView)
{
    const Rows view = plain("ORDER BY NAME COLLATE ORVO_NAME_CI, rowid");
    struct Case {
        const char* fields;
        QVariantList values;
        LocateOptions options;
    };
    const Case cases[] = {
        {"NAME", {"élodie0005"}, 0},
        {"NAME", {"ÉLODIE0005"}, 0},
        {"NAME", {"ÉLODIE0005"}, loCaseInsensitive},
        {"NAME", {"Éli"}, loPartialKey},
        {"NAME", {"éli"}, loPartialKey | loCaseInsensitive},
        {"NAME", {"zz"}, loPartialKey},
        {"NAME", {"ZOÉ29"}, loPartialKey | loCaseInsensitive},
        {"NAME", {""}, 0},
        {"AGE", {45}, 0},
        {"AGE", {"45"}, 0},
        {"AGE;GRP", {45, 3}, 0},
        {"GRP", {QVariant()}, 0},
        {"AGE", {1000}, 0},
    };
    auto matches = [](const QVariant& have, const QVariant& want, LocateOptions o) {
        const bool wantNull = !want.isValid() || want.toString().isEmpty();
        if (!have.isValid() || wantNull) return !have.isValid() && wantNull;
        if (have.typeId() == QMetaType::QString) {
            const auto cs = (o & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            return (o & loPartialKey) ? have.toString().startsWith(want.toString(), cs) : have.toString().compare(want.toString(), cs) == 0;
        }
        return have.toLongLong() == want.toLongLong();
    };
    Table t("TST", "Big.DB");
    t.setIndexName("ByName");
    t.Open();
    for (const Case& c : cases) {
        const QStringList fields = QString(c.fields).split(';');
        auto first = [&](LocateOptions o) {
            for (int r = 0; r < view.size(); ++r) {
                bool all = true;
                for (int k = 0; k < fields.size(); ++k)
                    all = all && matches(view[r][fields[k] == "NAME" ? 1 : fields[k] == "AGE" ? 2 : 3], c.values[k], o);
                if (all) return r;
            }
            return -1;
        };
        const int expected = first(c.options), exact = first(0);
        SCOPED_TRACE(QString("%1 = %2").arg(c.fields, c.values.first().toString()).toStdString());
        t.setRecNo(1200);
        const QVariant before = t.FieldByName("ID")->Value();
        EXPECT_EQ(t.Lookup(c.fields, c.values, "ID"), exact < 0 ? QVariant() : view[exact][0]);   // without options
        EXPECT_EQ(t.FieldByName("ID")->Value(), before);   // Lookup does not move
        ASSERT_EQ(t.Locate(c.fields, c.values, c.options), expected >= 0);
        if (expected >= 0) {
            EXPECT_EQ(t.RecNo(), expected + 1);
            EXPECT_EQ(current(t), view[expected]);
        }
    }
}

// FindKey, FindNearest and GotoKey seek with the order of the index, between keys, before the
// first and past the last.
TEST_F(OnDemandTest, KeysSeekInTheOrderOfTheIndex)
{
    Table t("TST", "Big.DB");
    t.Open();
    t.setIndexName("ByGroup");
    const Rows byGroup = plain("ORDER BY GRP, NAME COLLATE ORVO_NAME, rowid");
    auto firstFrom = [&](const QString& cond, const QVariantList& binds) {
        const Rows r = plain("WHERE " + cond + " ORDER BY GRP, NAME COLLATE ORVO_NAME, rowid LIMIT 1", binds);
        return r.isEmpty() ? -1 : indexOf(byGroup, r[0][0].toLongLong());
    };
    struct Case {
        QVariantList key;
        int at;   // position expected, -1: past the end
    };
    const Case nearest[] = {
        {{3, "c"}, firstFrom("GRP > 3 OR (GRP = 3 AND NAME >= 'c' COLLATE ORVO_NAME)", {})},
        {{3}, firstFrom("GRP >= 3", {})},
        {{5, "zoé9999"}, firstFrom("GRP > 5 OR (GRP = 5 AND NAME >= 'zoé9999' COLLATE ORVO_NAME)", {})},
        {{-1}, firstFrom("GRP >= -1", {})},
        {{99}, -1},
    };
    for (const Case& c : nearest) {
        SCOPED_TRACE(c.key.first().toString().toStdString());
        t.FindNearest(c.key);
        if (c.at < 0) {
            EXPECT_TRUE(t.Eof());
            EXPECT_EQ(current(t), byGroup.last());
        } else {
            EXPECT_FALSE(t.Eof());
            EXPECT_EQ(t.RecNo(), c.at + 1);
            EXPECT_EQ(current(t), byGroup[c.at]);
        }
    }
    const QVariantList row = byGroup[2345];
    ASSERT_TRUE(t.FindKey({row[3], row[1]}));
    EXPECT_EQ(current(t), row);
    EXPECT_FALSE(t.FindKey({row[3], row[1].toString() + "x"}));
    t.SetKey();
    t.FieldByName("GRP")->setValue(row[3]);
    t.FieldByName("NAME")->setValue(row[1]);
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(current(t), row);

    // the case-insensitive unique index: only ASCII letters fold
    t.setIndexName("ByName");
    const Rows byName = plain("ORDER BY NAME COLLATE ORVO_NAME_CI, rowid");
    ASSERT_TRUE(t.FindKey({"BERNARD0004"}));
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "bernard0004");
    EXPECT_FALSE(t.FindKey({"ÉLODIE0005"}));
    t.FindNearest({"C"});
    EXPECT_EQ(current(t), plain("WHERE NAME >= 'C' COLLATE ORVO_NAME_CI ORDER BY NAME COLLATE ORVO_NAME_CI, rowid LIMIT 1").first());
    t.FindNearest({""});
    EXPECT_EQ(current(t), byName.first());   // the row without name
}

// A view in row-id order lists a window of rows where a search lands, far from its first row:
// moves, places and reads before and after the window give the rows plain SQLite gives.
TEST_F(OnDemandTest, AViewInRowIdOrderJumpsToFarRows)
{
    sql("DELETE FROM Big WHERE ID IN (1200, 1201, 2999)");
    const Rows want = plain("ORDER BY ID");
    Table t("TST", "Big.DB");
    t.Open();
    auto at = [&](int place) {
        SCOPED_TRACE(place);
        EXPECT_EQ(current(t), want[place]);
        EXPECT_EQ(t.RecNo(), place + 1);
    };
    ASSERT_TRUE(t.FindKey({want[2500][0]}));
    at(2500);
    t.MoveBy(-700);
    at(1800);
    t.MoveBy(-1000);
    at(800);
    t.Prior();
    at(799);
    EXPECT_EQ(t.ValueAt(5, "NAME"), want[5][1]);
    EXPECT_EQ(t.ValueAt(2995, "NAME"), want[2995][1]);
    t.FindNearest({1200});   // a deleted row: the next one
    at(1199);
    t.FindNearest({99999});
    EXPECT_TRUE(t.Eof());
    at(int(want.size()) - 1);
    ASSERT_TRUE(t.Locate("NAME", want[2800][1]));
    at(2800);
    const Bookmark far = t.GetBookmark();
    t.First();
    at(0);
    t.GotoBookmark(far);
    at(2800);
    t.setRecNo(10);
    at(9);
    ASSERT_TRUE(t.FindKey({want[2100][0]}));
    t.Last();
    at(int(want.size()) - 1);
    t.MoveBy(-3);
    at(int(want.size()) - 4);
    ASSERT_TRUE(t.FindKey({want[2500][0]}));
    EXPECT_EQ(t.RecordCount(), want.size());
    // another program deletes rows before the current one: the place counts the rows as they are
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    otherProgram("DELETE FROM Big WHERE ID <= 20");
    const Rows after = plain("ORDER BY ID");
    t.Refresh();
    EXPECT_EQ(current(t), want[2500]);
    EXPECT_EQ(t.RecNo(), indexOf(after, want[2500][0].toLongLong()) + 1);
    EXPECT_EQ(walk(t), after);
}

TEST_F(OnDemandTest, BookmarksAfterDeletes)
{
    Table t("TST", "Big.DB");
    t.Open();
    const Rows view = plain("ORDER BY ID");
    t.setRecNo(11);
    const Bookmark near = t.GetBookmark();
    t.setRecNo(1501);
    const Bookmark middle = t.GetBookmark();
    t.Last();
    const Bookmark last = t.GetBookmark();
    // this cursor deletes the middle row: its bookmark is gone, the others lead to their rows
    t.GotoBookmark(middle);
    t.Delete();
    EXPECT_EQ(current(t), view[1501]);
    EXPECT_FALSE(t.BookmarkValid(middle));
    EXPECT_THROW(t.GotoBookmark(middle), EngineError);
    t.GotoBookmark(near);
    EXPECT_EQ(current(t), view[10]);
    // another program deletes the near row: gone once the rows are listed again
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    otherProgram(QString("DELETE FROM Big WHERE ID = %1").arg(view[10][0].toLongLong()));
    t.Refresh();
    EXPECT_FALSE(t.BookmarkValid(near));
    EXPECT_EQ(current(t), view[11]);   // the row at its place
    t.GotoBookmark(last);
    EXPECT_EQ(current(t), view.last());
    EXPECT_EQ(t.RecordCount(), kRows - 2);
}

// Another program inserts, deletes and changes rows while the cursor moves: the rows listed stay
// until a positioning call or Refresh lists them again from the file; the current row is kept.
// A find on the row id far from the rows listed reads that row alone, from the file as it is
// now: rows another program deleted, changed or added since the cursor listed its rows, the
// count, the place and the neighbours all follow; a row not found leaves the cursor where it was.
TEST_F(OnDemandTest, AFindOnTheRowIdReadsTheFileAsItIsNow)
{
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    Table t("TST", "Big.DB");
    t.Open();
    ASSERT_EQ(t.RecordCount(), kRows);   // counted before the changes
    t.MoveBy(10);
    otherProgram("DELETE FROM Big WHERE ID IN (1500, 2001, 2003); UPDATE Big SET AGE = 77 WHERE ID = 2500;"
                 "INSERT INTO Big(NAME, AGE, GRP) VALUES ('new', 5, 5)");
    const Rows after = plain("ORDER BY ID");
    for (const qlonglong missing : {1500LL, 9999LL}) {
        EXPECT_FALSE(t.FindKey({missing}));
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 11);
        EXPECT_EQ(t.RecNo(), 11);
    }
    for (const qlonglong key : {2500LL, 2002LL, qlonglong(kRows) + 1, 1LL, 1499LL}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(t.FindKey({key}));
        const int at = indexOf(after, key);
        ASSERT_GE(at, 0);
        EXPECT_EQ(current(t), after[at]);
        EXPECT_EQ(t.RecNo(), at + 1);
        EXPECT_EQ(t.RecordCount(), after.size());
        t.Next();
        EXPECT_EQ(t.Eof(), at + 1 == after.size());
        EXPECT_EQ(current(t), after[std::min(at + 1, int(after.size()) - 1)]);
        ASSERT_TRUE(t.FindKey({key}));
        t.Prior();
        EXPECT_EQ(t.Bof(), at == 0);
        EXPECT_EQ(current(t), after[std::max(at - 1, 0)]);
    }
    // the view's condition still holds
    Table f("TST", "Big.DB");
    f.setFilter("AGE > 40");
    f.setFiltered(true);
    f.Open();
    EXPECT_FALSE(f.FindKey({2002}));   // age 2002 % 90 = 22
    ASSERT_TRUE(f.FindKey({2500}));    // 77 now
    EXPECT_EQ(f.FieldByName("AGE")->AsInteger(), 77);
}

TEST_F(OnDemandTest, AnotherProgramChangesRowsBetweenMoves)
{
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    for (const char* order : {"", "ByName"}) {
        SCOPED_TRACE(*order ? order : "row id order");
        const QString tail = *order ? "ORDER BY NAME COLLATE ORVO_NAME_CI, rowid" : "ORDER BY ID";
        const Rows before = plain(tail);
        Table t("TST", "Big.DB");
        t.setIndexName(order);
        t.Open();
        t.MoveBy(100);
        ASSERT_EQ(current(t), before[100]);
        const qlonglong here = before[100][0].toLongLong();
        otherProgram(QString("INSERT INTO Big(NAME, AGE, GRP) VALUES ('aaa new', 1, 1), ('zzz new', 2, 2);"
                             "DELETE FROM Big WHERE ID IN (%1, %2);"
                             "UPDATE Big SET AGE = 99 WHERE ID = %3;")
                         .arg(before[50][0].toLongLong())
                         .arg(before[101][0].toLongLong())
                         .arg(before[2000][0].toLongLong()));
        const Rows after = plain(tail);
        // moves walk the rows listed
        t.Next();
        EXPECT_EQ(t.RecNo(), 102);
        EXPECT_EQ(t.FieldByName("ID")->Value(), before[101][0]);
        t.Prior();
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), here);
        // a move past the rows listed counts from the current row in the file as it is now
        t.MoveBy(1500);
        EXPECT_EQ(current(t), after[indexOf(after, here) + 1500]);
        // Refresh keeps the current row; First and a walk read the file as it is
        const qlonglong now = t.FieldByName("ID")->AsInteger();
        t.Refresh();
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), now);
        EXPECT_EQ(t.RecNo(), indexOf(after, now) + 1);
        EXPECT_EQ(walk(t), after);
        EXPECT_EQ(t.RecordCount(), after.size());
        t.Close();
        // back to the rows as they were for the next order
        otherProgram("DELETE FROM Big WHERE NAME IN ('aaa new', 'zzz new')");
    }
}

// The file changes while a row is in edit: a row another program changed meanwhile is not
// written (the row then shows what the file holds, still in edit, and posts once edited again
// from there), a row it deleted is not either, and a key another program took first is a key
// violation; the row stays in edit or insert then.
TEST_F(OnDemandTest, AnEditInProgressWhenTheFileChanges)
{
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    Table t("TST", "Big.DB");
    t.Open();
    t.setRecNo(900);
    const qlonglong a = t.FieldByName("ID")->AsInteger();
    const QString name = t.FieldByName("NAME")->AsString();
    t.Edit();
    t.FieldByName("NAME")->setAsString("edited");
    otherProgram(QString("UPDATE Big SET AGE = 77 WHERE ID = %1").arg(a));
    try {
        t.Post();
        ADD_FAILURE() << "posted over a row another program changed";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::RecChanged);
    }
    EXPECT_EQ(t.State(), DataSetState::Edit);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), name);
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 77);
    EXPECT_EQ(plain(QString("WHERE ID = %1").arg(a)).first()[1], name);
    t.FieldByName("NAME")->setAsString("edited");
    t.Post();
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 77);
    EXPECT_EQ(plain(QString("WHERE ID = %1").arg(a)).first(), (QVariantList{a, "edited", 77LL, plain(QString("WHERE ID = %1").arg(a)).first()[3]}));

    t.setRecNo(1900);
    const qlonglong b = t.FieldByName("ID")->AsInteger();
    t.Edit();
    t.FieldByName("AGE")->setAsInteger(5);
    otherProgram(QString("DELETE FROM Big WHERE ID = %1").arg(b));
    try {
        t.Post();
        ADD_FAILURE() << "posted a row another program deleted";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::RecNotFound);
    }
    EXPECT_EQ(t.State(), DataSetState::Edit);
    t.Cancel();

    t.Append();
    t.FieldByName("NAME")->setAsString("Taken");
    otherProgram("INSERT INTO Big(NAME) VALUES ('TAKEN')");   // the unique index ignores the case
    try {
        t.Post();
        ADD_FAILURE() << "posted a name another program took";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::KeyViol);
    }
    EXPECT_EQ(t.State(), DataSetState::Insert);
    t.Cancel();
    EXPECT_EQ(walk(t), plain("ORDER BY ID"));
}

// A walk by Next over a big view in row-id order keeps only the rows around it: each step, the
// place, bookmarks and reads far behind give what plain SQLite gives, and a walk cut short by an
// edit, a new filter or range, or another program's commit goes on as the file then holds it.
TEST_F(OnDemandTest, ALongWalkForgetsTheRowsBehindItAndKeepsItsMeaning)
{
    sql("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 17000) "
        "INSERT INTO Big(NAME, AGE, GRP) SELECT 'walk' || substr('00000' || i, -5), i % 90, i % 7 FROM c;"
        "DELETE FROM Big WHERE ID % 997 = 0");
    const Rows want = plain("ORDER BY ID");
    {
        Table t("TST", "Big.DB");
        t.Open();
        int place = 0;
        Bookmark early;
        for (t.First(); !t.Eof(); t.Next(), ++place) {
            ASSERT_EQ(current(t), want[place]);
            ASSERT_EQ(t.RecNo(), place + 1);
            if (place == 10) early = t.GetBookmark();
        }
        EXPECT_EQ(place, want.size());
        EXPECT_EQ(t.RecordCount(), want.size());
        t.MoveBy(-5000);   // far behind the rows kept
        EXPECT_EQ(current(t), want[want.size() - 5001]);
        EXPECT_EQ(t.RecNo(), want.size() - 5000);
        t.Prior();
        EXPECT_EQ(current(t), want[want.size() - 5002]);
        EXPECT_EQ(t.ValueAt(3, "NAME"), want[3][1]);
        t.GotoBookmark(early);
        EXPECT_EQ(current(t), want[10]);
        EXPECT_EQ(t.RecNo(), 11);
        EXPECT_EQ(walkBack(t), want);
    }

    struct Interruption {
        const char* name;
        std::function<void(Table&)> act;
        QString tail;   // the view after it
    };
    const Interruption cases[] = {
        {"an edit of the current row",
         [](Table& t) {
             t.Edit();
             t.FieldByName("NAME")->setAsString("edited in the walk");
             t.Post();
         },
         "ORDER BY ID"},
        {"a delete", [](Table& t) { t.Delete(); }, "ORDER BY ID"},
        {"a row appended, then back to where the walk was",
         [](Table& t) {
             const Bookmark here = t.GetBookmark();
             t.Append();
             t.FieldByName("NAME")->setAsString("appended in the walk");
             t.Post();
             t.GotoBookmark(here);
         },
         "ORDER BY ID"},
        {"a filter",
         [](Table& t) {
             t.setFilter("GRP <> 3");
             t.setFiltered(true);
         },
         "WHERE GRP <> 3 ORDER BY ID"},
        {"a range", [](Table& t) { t.SetRange({3000}, {15000}); }, "WHERE ID >= 3000 AND ID <= 15000 ORDER BY ID"},
    };
    for (const Interruption& c : cases) {
        SCOPED_TRACE(c.name);
        Table t("TST", "Big.DB");
        t.Open();
        t.First();
        for (int i = 0; i < 5000; ++i) t.Next();
        c.act(t);
        const Rows after = plain(c.tail);
        int place = indexOf(after, t.FieldByName("ID")->AsInteger());
        ASSERT_GE(place, 0);
        EXPECT_EQ(t.RecNo(), place + 1);
        for (; !t.Eof(); t.Next(), ++place) ASSERT_EQ(current(t), after[place]) << place;
        EXPECT_EQ(place, after.size());
        EXPECT_EQ(t.RecordCount(), after.size());
        EXPECT_EQ(walk(t), after);
    }

    // another program commits in the middle of the walk: the rows listed read as they were
    // listed, the walk goes on from its row in the file as it is, and ends on the file's last row
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    const Rows before = plain("ORDER BY ID");
    Table t("TST", "Big.DB");
    t.Open();
    t.First();
    for (int i = 0; i < 5000; ++i) t.Next();
    otherProgram(QString("DELETE FROM Big WHERE ID <= 40 OR ID = %1;"
                         "UPDATE Big SET AGE = 99 WHERE ID IN (%2, %3);"
                         "INSERT INTO Big(NAME, AGE, GRP) VALUES ('last new', 1, 1)")
                     .arg(before[9000][0].toLongLong())
                     .arg(before[5001][0].toLongLong())
                     .arg(before[15000][0].toLongLong()));
    const Rows after = plain("ORDER BY ID");
    Rows seen;
    for (; !t.Eof(); t.Next()) seen << current(t);
    ASSERT_FALSE(seen.isEmpty());
    for (int i = 0; i < seen.size(); ++i) {
        const qlonglong id = seen[i][0].toLongLong();
        if (i > 0) {
            ASSERT_GT(id, seen[i - 1][0].toLongLong());
        }
        const int b = indexOf(before, id), a = indexOf(after, id);
        ASSERT_TRUE((b >= 0 && seen[i] == before[b]) || (a >= 0 && seen[i] == after[a])) << id;
    }
    // no row the file holds is left out (a deleted row listed before may still be walked)
    QList<int> places;
    for (const QVariantList& r : seen)
        if (indexOf(after, r[0].toLongLong()) >= 0) places << indexOf(after, r[0].toLongLong());
    for (int i = 0; i + 1 < places.size(); ++i) EXPECT_EQ(places[i + 1], places[i] + 1) << i;
    EXPECT_EQ(seen.last(), after.last());
    EXPECT_EQ(t.RecNo(), after.size());
    EXPECT_EQ(t.RecordCount(), after.size());
    t.MoveBy(-8000);
    EXPECT_EQ(current(t), after[t.RecNo() - 1]);
    EXPECT_EQ(walk(t), after);
}
