// What an open table holds of its rows: values of every kind read back exactly (also data
// that other programs wrote by SQL), searches over them, and views of big tables opened one
// after the other.
#include "dbe_fixture.h"

using namespace dbe;

namespace {

void exec(const QStringList& sql)
{
    Query q("TST");
    q.SQL = sql;
    q.ExecSQL();
}

// Value() of every field of every row, in the order of the view.
QList<QVariantList> allValues(DataSet& ds)
{
    QList<QVariantList> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QVariantList row;
        for (int i = 0; i < ds.FieldCount(); ++i) row << ds.Fields(i)->Value();
        out << row;
    }
    return out;
}

} // namespace

TEST_F(DbeTest, TableViewReadsWhatAQueryReads)
{
    makePeople();
    // rows as other programs may write them: empty texts, numbers as text, texts as numbers,
    // accents and characters beyond 16 bits, every kind of null
    exec({"INSERT INTO People(NAME, AGE, SCORE, BORN, AT, STAMP, OK, NOTE) VALUES",
          "('Élodie', 31, 1.25, '2024-02-29', '13:45:10.250', '2024-02-29T13:45:10.250', 1, 'mémo 😀'),",
          "('x2', ' 12 ', '2.5', '1970-05-17', '08:00:00.000', '1999-12-31T23:59:59.999', 'T', ''),",
          "(42, 'abc', 'x', 'not a date', 'not a time', 'not a stamp', 'no', 7),",
          "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),",
          "('plain', 2.9, 3, '2001-01-01', '00:00:00.000', '2001-01-01T00:00:00.000', 0, 'x')"});
    Query q("TST");
    q.SQL = QStringList{"SELECT * FROM People ORDER BY ID"};
    q.Open();
    const QList<QVariantList> expected = allValues(q);
    q.Close();
    ASSERT_EQ(expected.size(), 5);

    Table t("TST", "People.DB");
    t.Open();
    const QList<QVariantList> got = allValues(t);
    ASSERT_EQ(got.size(), expected.size());
    for (int r = 0; r < got.size(); ++r) {
        for (int c = 0; c < got[r].size(); ++c) {
            const QVariant& a = got[r][c];
            const QVariant& b = expected[r][c];
            EXPECT_EQ(a.isValid(), b.isValid()) << "row " << r << " field " << c;
            EXPECT_EQ(a.typeId(), b.typeId()) << "row " << r << " field " << c;
            EXPECT_EQ(a, b) << "row " << r << " field " << c;
            if (a.typeId() == QMetaType::QString) {
                EXPECT_EQ(a.toString().isNull(), b.toString().isNull());
            }
        }
    }

    // the typed readers on the same rows
    t.First();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QString("Élodie"));
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), QString("mémo 😀"));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
    EXPECT_FALSE(t.FieldByName("OK")->IsNull());
    EXPECT_TRUE(t.FieldByName("OK")->AsBoolean());
    EXPECT_DOUBLE_EQ(t.FieldByName("SCORE")->AsFloat(), 1.25);
    EXPECT_EQ(t.FieldByName("SCORE")->AsInteger(), 1);
    t.Next();
    EXPECT_FALSE(t.FieldByName("NOTE")->IsNull());   // an empty text, not a null
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), QString(""));
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 12);
    EXPECT_EQ(t.FieldByName("AGE")->AsString(), QString("12"));
    EXPECT_DOUBLE_EQ(t.FieldByName("SCORE")->AsFloat(), 2.5);
    t.Next();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QString("42"));
    EXPECT_TRUE(t.FieldByName("AGE")->IsNull());     // text that is no number
    EXPECT_TRUE(t.FieldByName("BORN")->IsNull());
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), QString("7"));
    t.Next();
    for (const char* f : {"NAME", "AGE", "SCORE", "BORN", "AT", "STAMP", "OK", "NOTE", "PIC"}) {
        EXPECT_TRUE(t.FieldByName(f)->IsNull()) << f;
        EXPECT_EQ(t.FieldByName(f)->AsString(), QString()) << f;
    }
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 0);
    EXPECT_FALSE(t.FieldByName("OK")->AsBoolean());
    t.Next();
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 2);   // a real in an integer field is cut
    EXPECT_FALSE(t.FieldByName("OK")->AsBoolean());

    // an edited row reads its new values, before and after a refresh
    t.First();
    t.Edit();
    t.FieldByName("NAME")->setAsString("Zoë");
    t.FieldByName("AGE")->setAsInteger(7);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QString("Zoë"));
    t.Post();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QString("Zoë"));
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 7);
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
    t.Refresh();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QString("Zoë"));
    EXPECT_EQ(t.FieldByName("AGE")->Value(), QVariant(qlonglong(7)));
}

TEST_F(DbeTest, SearchesCompareTextsLikeQString)
{
    makePeople();
    exec({"INSERT INTO People(NAME, AGE) VALUES ('Élodie', 31), ('eve', 40), ('Émile', 50), ('zoe', 20), ('Ève', 45)"});
    Table t("TST", "People.DB");
    t.Open();
    struct Case {
        const char* field;
        QVariant value;
        LocateOptions options;
        bool found;
        int age;
    };
    const Case cases[] = {
        {"NAME", "Élodie", 0, true, 31},
        {"NAME", "élodie", 0, false, 0},
        {"NAME", "élodie", loCaseInsensitive, true, 31},
        {"NAME", "EVE", loCaseInsensitive, true, 40},
        {"NAME", "EVE", 0, false, 0},
        {"NAME", "ÈVE", loCaseInsensitive, true, 45},
        {"NAME", "Ém", loPartialKey, true, 50},
        {"NAME", "él", loPartialKey | loCaseInsensitive, true, 31},
        {"NAME", "Z", loPartialKey, false, 0},
        {"NAME", "Z", loPartialKey | loCaseInsensitive, true, 20},
        {"NAME", "", 0, false, 0},
        {"AGE", 45, 0, true, 45},
        {"AGE", "50", 0, true, 50},
        {"AGE", 45.0, 0, true, 45},
        {"AGE", 46, 0, false, 0},
    };
    for (const Case& c : cases) {
        t.First();
        EXPECT_EQ(t.Locate(c.field, c.value, c.options), c.found) << c.field << " " << c.value.toString().toStdString();
        if (c.found) {
            EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), c.age) << c.value.toString().toStdString();
        }
    }
    EXPECT_EQ(t.Lookup("NAME", {"ève"}, "AGE"), QVariant());
    EXPECT_EQ(t.Lookup("AGE", {20}, "NAME"), QVariant(QString("zoe")));

    // keys on the case-insensitive name index (listed in the order of names, case and accents
    // aside), and on the primary index
    t.setIndexName("ByName");
    EXPECT_EQ(names(t), (QStringList{"Élodie", "Émile", "eve", "Ève", "zoe"}));
    EXPECT_TRUE(t.FindKey({"ZOE"}));
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 20);
    EXPECT_TRUE(t.FindKey({"Émile"}));
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 50);
    EXPECT_FALSE(t.FindKey({"émile"}));   // only ASCII letters fold in the index's order
    t.setIndexName("");
    EXPECT_TRUE(t.FindKey({3}));
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QString("Émile"));
    EXPECT_FALSE(t.FindKey({99}));
}

TEST_F(DbeTest, BigViewsOpenedOneAfterTheOther)
{
    // views big enough to take memory that closed views left
    makePeople("Big1.DB");
    makePeople("Big2.DB");
    const QString fill = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                         "INSERT INTO %2(NAME, AGE, SCORE, NOTE) SELECT '%3' || x, x % 100, x / 4.0, 'note ' || x FROM c";
    exec({fill.arg(6000).arg("Big1", "a")});
    exec({fill.arg(4000).arg("Big2", "bé")});
    auto check = [](Table& t, int rows, const QString& prefix) {
        ASSERT_EQ(t.RecordCount(), rows);
        int n = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            ++n;
            ASSERT_EQ(t.FieldByName("ID")->AsInteger(), n);
            ASSERT_EQ(t.FieldByName("NAME")->AsString(), prefix + QString::number(n));
            ASSERT_EQ(t.FieldByName("AGE")->AsInteger(), n % 100);
            ASSERT_DOUBLE_EQ(t.FieldByName("SCORE")->AsFloat(), n / 4.0);
            ASSERT_EQ(t.FieldByName("NOTE")->AsString(), "note " + QString::number(n));
            ASSERT_TRUE(t.FieldByName("BORN")->IsNull());
        }
        ASSERT_EQ(n, rows);
    };
    for (int round = 0; round < 3; ++round) {
        Table a("TST", "Big1.DB");
        a.Open();
        check(a, 6000, "a");
        a.Close();
        Table b("TST", "Big2.DB");
        b.Open();
        check(b, 4000, "bé");
        // both open at once, the first reopened while the second still holds its rows
        a.Open();
        check(a, 6000, "a");
        check(b, 4000, "bé");
        ASSERT_TRUE(a.FindKey({5999}));
        EXPECT_EQ(a.FieldByName("NAME")->AsString(), QString("a5999"));
        EXPECT_TRUE(b.Locate("NAME", QString("BÉ3999"), loCaseInsensitive));
        EXPECT_EQ(b.FieldByName("ID")->AsInteger(), 3999);
    }
    // a reopened view sees the rows another connection changed
    Table a("TST", "Big1.DB");
    a.Open();
    exec({"UPDATE Big1 SET NAME = 'changed' WHERE ID = 10"});
    exec({"DELETE FROM Big1 WHERE ID > 5000"});
    a.Refresh();
    EXPECT_EQ(a.RecordCount(), 5000);
    ASSERT_TRUE(a.Locate("ID", 10));
    EXPECT_EQ(a.FieldByName("NAME")->AsString(), QString("changed"));
}
