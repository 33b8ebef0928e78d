// Views on alphanumeric fields list names in the order of names (case and accents aside), with
// their searches and ranges; the files stay plain SQLite files that any program reads and writes.
#include "dbe_fixture.h"

#include <dbe/NameCollation.h>

#include <orvo/common/NameOrder.h>

#include <sqlite3.h>

using namespace dbe;

namespace {

class NameOrderTest : public DbeTest {
protected:
    void SetUp() override
    {
        DbeTest::SetUp();
        Table t("TST", "Names.DB");
        t.FieldDefs = {{"ID", FieldType::AutoInc}, {"NOM", FieldType::String, 30}, {"PRENOM", FieldType::String, 30}};
        t.IndexDefs = {{"", "ID", ixPrimary | ixUnique},
                       {"Existant", "NOM;PRENOM", ixUnique},              // case-sensitive, as the patients'
                       {"ByNomCI", "NOM", ixCaseInsensitive}};             // as the references'
        t.CreateTable();
        t.Open();
        for (const char* nom : {"Zoé", "Étudiant", "du Pont", "Durand", "Étienne", "DURAND", "Dupond", "abel", "Émile"}) {
            t.Append();
            t.FieldByName("NOM")->setAsString(QString::fromUtf8(nom));
            t.FieldByName("PRENOM")->setAsString("Jean");
            t.Post();
        }
    }
};

} // namespace

TEST_F(NameOrderTest, ViewsSearchesAndRangesFollowTheOrderOfNames)
{
    struct Case {
        const char* index;
        QStringList order;   // names that read alike: by their exact text, or as stored when case-insensitive
    };
    const Case cases[] = {
        {"Existant", {"abel", "du Pont", "Dupond", "DURAND", "Durand", "Émile", "Étienne", "Étudiant", "Zoé"}},
        {"ByNomCI", {"abel", "du Pont", "Dupond", "Durand", "DURAND", "Émile", "Étienne", "Étudiant", "Zoé"}},
    };
    QStringList added;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const bool ci = QByteArray(c.index) == "ByNomCI";
        Table t("TST", "Names.DB");
        t.setIndexName(c.index);
        t.Open();
        QStringList order = c.order;
        for (const QString& a : added)
            order.insert(order.indexOf(QString::fromUtf8("Étienne")), a);
        EXPECT_EQ(names(t, "NOM"), order);
        // the letters typed, without case or accents, land on the first name starting with them
        t.FindNearest({"DUR"});
        EXPECT_EQ(t.FieldByName("NOM")->AsString(), order[3]);
        t.FindNearest({"ETU"});
        EXPECT_EQ(t.FieldByName("NOM")->AsString(), QString::fromUtf8("Étudiant"));
        t.FindNearest({"ZZ"});
        EXPECT_TRUE(t.Eof());
        // a key is found as it is: the case-sensitive index tells DURAND from Durand
        EXPECT_TRUE(t.FindKey({"Durand"}));
        EXPECT_EQ(t.FieldByName("NOM")->AsString(), "Durand");
        EXPECT_EQ(t.FindKey({"durand"}), ci);
        EXPECT_FALSE(t.FindKey({"Etienne"}));
        t.SetRange({"D"}, {"E"});
        EXPECT_EQ(names(t, "NOM"), order.mid(1, 4));
        t.CancelRange();
        // a row posted through the cursor takes its place
        const QString name = QString::fromUtf8("éric") + (ci ? "A" : "B");
        t.Append();
        t.FieldByName("NOM")->setAsString(name);
        t.FieldByName("PRENOM")->setAsString("Paul");
        t.Post();
        order.insert(order.indexOf(QString::fromUtf8("Étienne")) - (added.isEmpty() ? 0 : 1), name);
        EXPECT_EQ(names(t, "NOM"), order);
        added << name;
    }
}

// The collations order every pair of texts as compareNames orders them, whether the texts are
// plain ASCII (compared without conversion) or not.
TEST(NameCollation, OrdersEveryPairAsCompareNames)
{
    const char* const texts[] = {"", "a", "A", "ab", "aB", "Ab", "abc", "abd", "b", "B", "Durand", "DURAND", "durand",
                                 "Dupond", "du Pont", "du-pont", "Zoé", "zoe", "Zoe", "zoé", "Étienne", "etienne", "Etienne",
                                 "Émile", "Ève", "Œuvre", "oeuvre", "Oeuvre", "straße", "strasse", "Æsop", "aesop", "a\x01",
                                 "~", "Z", "z1", "z10", "z9", "\xc3", "ab\xff"};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    RegisterNameCollations(db);
    for (const bool ci : {false, true}) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QByteArray("SELECT CASE WHEN ?1 < ?2 COLLATE ") + (ci ? "ORVO_NAME_CI" : "ORVO_NAME") +
                               " THEN -1 WHEN ?1 = ?2 COLLATE " + (ci ? "ORVO_NAME_CI" : "ORVO_NAME") + " THEN 0 ELSE 1 END";
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
        for (const char* a : texts) {
            for (const char* b : texts) {
                sqlite3_reset(st);
                sqlite3_bind_text(st, 1, a, -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 2, b, -1, SQLITE_STATIC);
                ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
                const int want = orvo::common::compareNames(QString::fromUtf8(a), QString::fromUtf8(b), ci);
                EXPECT_EQ(sqlite3_column_int(st, 0), want < 0 ? -1 : want > 0 ? 1 : 0) << a << " / " << b << (ci ? " (CI)" : "");
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

TEST_F(NameOrderTest, FilesStayPlainSqliteFiles)
{
    // a program without the engine's collations writes and checks the file
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(folder + "/Names.DB").constData(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO Names(NOM, PRENOM) VALUES ('Ève', 'Anne'); "
                               "UPDATE Names SET NOM = 'dupond' WHERE NOM = 'Dupond'",
                           nullptr, nullptr, &err),
              SQLITE_OK)
        << (err ? err : "");
    sqlite3_free(err);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    // and reads the engine's order once it registers the collations
    RegisterNameCollations(db);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT NOM FROM Names ORDER BY NOM COLLATE ORVO_NAME", -1, &st, nullptr), SQLITE_OK);
    QStringList plain;
    while (sqlite3_step(st) == SQLITE_ROW)
        plain << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);

    Table t("TST", "Names.DB");
    t.setIndexName("Existant");
    t.Open();
    const QStringList engine = names(t, "NOM");
    EXPECT_EQ(engine, plain);
    EXPECT_EQ(engine, QStringList({"abel", "du Pont", "dupond", "DURAND", "Durand", "Émile", "Étienne", "Étudiant",
                                   "Ève", "Zoé"}));
}

// A name search (loNameSearch) finds the first row of the view whose name starts with the letters
// typed, whatever the case, accents, punctuation and blanks: in a view in the order of names, in
// the file's order, and in a query's rows.
TEST_F(NameOrderTest, NameSearchFindsTheFirstNameOfTheViewStartingWithTheLetters)
{
    Table add("TST", "Names.DB");
    add.Open();
    for (const char* nom : {"O'Brien", "Zoé Claire", "Jean-François", "d'Artagnan", "Obrist", "DU PONT-AVEN"}) {
        add.Append();
        add.FieldByName("NOM")->setAsString(QString::fromUtf8(nom));
        add.FieldByName("PRENOM")->setAsString("Jean");
        add.Post();
    }
    add.Append();   // a row without name
    add.FieldByName("PRENOM")->setAsString("Anonyme");
    add.Post();
    add.Close();
    const char* const typed[] = {"obr", "o'b", "O B R I S", "dup", "du p", "dupont", "jeanf", "dart", "d'a", "étu",
                                 "zoec", "zz", "dur"};
    Table byName("TST", "Names.DB"), byRowId("TST", "Names.DB");
    byName.setIndexName("ByNomCI");
    byName.Open();
    byRowId.Open();
    Query query("TST");
    query.SQL = {"SELECT ID, NOM FROM Names ORDER BY ID DESC"};
    query.Open();
    for (DataSet* view : std::initializer_list<DataSet*>{&byName, &byRowId, &query}) {
        const QStringList order = names(*view, "NOM");
        for (const char* t : typed) {
            const QString text = QString::fromUtf8(t);
            SCOPED_TRACE(text.toStdString());
            const QString letters = orvo::common::searchLetters(text);
            int want = -1;
            for (int r = 0; r < order.size() && want < 0; ++r)
                if (orvo::common::nameStartsWith(order[r], letters)) want = r;
            view->setRecNo(3);
            const QVariant before = view->FieldByName("ID")->Value();
            ASSERT_EQ(view->Locate("NOM", text, loNameSearch), want >= 0);
            if (want >= 0) EXPECT_EQ(view->RecNo(), want + 1);
            else EXPECT_EQ(view->FieldByName("ID")->Value(), before);   // nothing found: the cursor stays
        }
    }
}
