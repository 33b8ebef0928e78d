// Queries across table files, structure statements, batch moves.
#include "dbe_fixture.h"

#include <QFile>

using namespace dbe;
using namespace orvo::common;

namespace {
// Opens a cursor on the spec's table name in folder or alias `db` and creates that table from the
// spec's fields and indexes.
void create(const QString& db, const TableSpec& spec)
{
    Table t(db, spec.name);
    t.CreateTable(spec);
}
// Appends one row, sets only the listed fields and posts it. Fields left out keep whatever Append
// gave them, as with FK_PRO for the second and third patients below.
void add(Table& t, const QList<std::pair<const char*, QVariant>>& values)
{
    t.Append();
    for (const auto& [f, v] : values) t.FieldByName(f)->setValue(v);
    t.Post();
}
} // namespace

// Each test starts from the same layout-A tables filled by SetUp. The tests read their expected
// counts straight off these rows and assume keys numbered from 1 in insertion order.
class QueryTest : public DbeTest {
protected:
    void SetUp() override
    {
        DbeTest::SetUp();
        for (const TableSpec* s : allLayoutATables()) create("TST", *s);
        Table pat("TST", "Patient"), exa("TST", "Examen"), path("TST", "Path"), pres("TST", "Pres");
        pat.Open();
        add(pat, {{"NOM", "DUPONT"}, {"PRENOM", "Jean"}, {"SEXE", "M"}, {"POINTURE", "42"}, {"FK_PRO", 0}});
        add(pat, {{"NOM", "DURAND"}, {"PRENOM", "Anne"}, {"SEXE", "F"}, {"POINTURE", "38"}});
        // MARTIN's empty POINTURE is meant to fail the `Pointure>0.0` test in
        // JoinAcrossTableFiles, so only DUPONT's 42 is counted there.
        add(pat, {{"NOM", "MARTIN"}, {"PRENOM", "Paul"}, {"SEXE", "M"}, {"POINTURE", ""}});
        path.Open();
        add(path, {{"NOM", "Hallux valgus"}});
        add(path, {{"NOM", "Pied plat"}});
        pres.Open();
        add(pres, {{"NOM", "Dr Who"}, {"PRENOM", "X"}});
        exa.Open();
        // patient 1: three examinations of pathology 1; patient 2: one of 1, one of 2
        for (auto [pat_, pth] : {std::pair{1, 1}, {1, 1}, {1, 1}, {2, 1}, {2, 2}})
            add(exa, {{"FK_PAT", pat_}, {"FK_PTH", pth}, {"FK_PRE", 1}, {"FK_USE", 7}});
    }
};

TEST_F(QueryTest, JoinAcrossTableFiles)
{
    Query q("TST");
    // The five examinations give the (PK_PTH, FK_PAT) pairs (1,1) three times, (1,2) and (2,2), so
    // DISTINCT leaves 3 rows. The lone ";" line is part of the statement text.
    q.SQL = QStringList{"SELECT DISTINCT Path.PK_PTH, Examen.FK_PAT",
                        "FROM (Examen INNER JOIN Path ON Examen.FK_PTH = Path.PK_PTH) INNER JOIN Patient ON Examen.FK_PAT = Patient.PK_PAT",
                        ";"};
    q.Open();
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.Fields(0)->FieldName(), "PK_PTH");
    // statistics: the distinct pairs copied into Buffer.db, then counted
    Table buffer("TST", "Buffer.db");
    // Copy mode writes into Buffer.db, which does not exist before this move; the file check below
    // shows the move creates it.
    BatchMove bm;
    bm.Source = &q;
    bm.Destination = &buffer;
    bm.Mode = BatchMode::Copy;
    bm.Execute();
    EXPECT_EQ(bm.MovedCount(), 3);
    EXPECT_TRUE(QFile::exists(folder + "/Buffer.db"));
    Query stat("TST");
    // Of the 3 buffered pairs, Hallux valgus has (1,1) and (1,2), so 2; Pied plat has 1. Without
    // DISTINCT above, Hallux valgus would count 4.
    stat.SQL = QStringList{"SELECT Path.Nom AS Item, Count(Buffer.PK_PTH) AS Cpt", "FROM Buffer INNER JOIN Path ON Buffer.PK_PTH = Path.PK_PTH",
                           "GROUP BY Path.Nom", "ORDER BY Path.Nom;"};
    stat.Open();
    ASSERT_EQ(stat.RecordCount(), 2);
    EXPECT_EQ(stat.FieldByName("Item")->AsString(), "Hallux valgus");
    EXPECT_EQ(stat.FieldByName("Cpt")->AsInteger(), 2);   // a patient counts once
    // double-quoted texts read as strings, user text goes through parameters
    Query men("TST");
    men.SQL = QStringList{"SELECT Pointure AS Item, Count(Patient.Pointure) AS Cpt", "FROM Patient",
                          "WHERE not Pointure is null and Pointure>0.0 and Sexe=\"M\" ", "GROUP BY Pointure;"};
    men.Open();
    EXPECT_EQ(men.RecordCount(), 1);
    EXPECT_EQ(men.FieldByName("Item")->AsString(), "42");
    Query p("TST");
    // The bound text "7 OR 1=1" is compared as one value and matches nothing. The integer 7
    // matches all 5 examinations. "user" and "USER" name the same parameter, and an unknown name
    // throws.
    p.SQL = QStringList{"SELECT COUNT(*) FROM EXAMEN", "WHERE FK_USE=:user", ";"};
    p.ParamByName("user")->setAsString("7 OR 1=1");
    EXPECT_EQ(p.scalar().toInt(), 0);
    p.ParamByName("USER")->setAsInteger(7);
    EXPECT_EQ(p.scalar().toInt(), 5);
    EXPECT_THROW(p.ParamByName("nope"), DatabaseError);
}

// A single line of SQL is swapped between Close and Open, then the whole list is restored. The
// next Open must run the lines as they stand at that moment.
TEST_F(QueryTest, SqlLinesCanBeChangedAndRestored)
{
    Query q("TST");
    const QStringList design{"SELECT Path.Nom, Patient.Nom || ' ' || Patient.Prenom AS PatName, Patient.BirthDT",
                             "FROM (Path INNER JOIN Examen ON Path.PK_PTH = Examen.FK_PTH) INNER JOIN Patient ON Examen.FK_PAT = Patient.PK_PAT",
                             "WHERE ((Not (Path.Nom) Is Null))", "ORDER BY Path.Nom, PatName;"};
    q.SQL = design;
    // DUPONT's 3 and DURAND's 2 examinations give 5 rows; MARTIN has no examination, so "MA%"
    // gives 0.
    q.SQL[2] = "WHERE upper(Patient.Nom) like \"DU%\"";
    q.Open();
    EXPECT_EQ(q.RecordCount(), 5);
    q.Close();
    q.SQL[2] = "WHERE upper(Patient.Nom) like \"MA%\"";
    q.Open();
    EXPECT_EQ(q.RecordCount(), 0);
    q.Close();
    q.SQL = design;
    q.Open();
    // Ordered by Path.Nom then PatName, the first row is Hallux valgus with "DUPONT Jean", which
    // sorts before "DURAND Anne".
    EXPECT_EQ(q.FieldByName("PatName")->AsString(), "DUPONT Jean");
    // This join's result cannot be edited: CanModify is false and Edit throws.
    EXPECT_FALSE(q.CanModify());
    EXPECT_THROW(q.Edit(), DatabaseError);
    // a filter on the result's columns
    q.setFilter("PatName='DURAND Anne'");
    q.setFiltered(true);
    EXPECT_EQ(q.RecordCount(), 2);
    q.setFilter("PatName='x'' or 1=1 --'");
    EXPECT_EQ(q.RecordCount(), 0);
}

TEST_F(QueryTest, VersionOneUpgradeStatements)
{
    // a version-1 database in its own folder
    const QString v1 = tmp.path() + "/V1";
    QDir().mkpath(v1);
    for (const TableSpec* s : {&patientTableSpecV1(), &examenTableSpecV1(), &mesureTableSpecV1(), &dataTableSpecV1(),
                               &presTableSpecV1(), &pathTableSpecV1()})
        create(v1, *s);
    {
        Table pat(v1, "Patient.DB");
        pat.Open();
        add(pat, {{"NOM", "A"}, {"PRENOM", "B"}});
    }
    Database db;
    db.DatabaseName = "DB";
    db.Params << "PATH=" + v1;
    db.Open();
    const QStringList statements{
        "ALTER TABLE Patient ADD FLAG CHAR(1),ADD FLAG1 INTEGER,ADD FLAG2 INTEGER",
        "DROP INDEX Patient.DOSSIER",
        "DROP INDEX Patient.\"Patient Existant\"",
        "CREATE UNIQUE INDEX Patient_Existant ON \"Patient.db\" (Nom,Prenom,BirthDT)",
        "ALTER TABLE Examen  ADD VP INTEGER,ADD FLAG1 INTEGER,ADD FLAG2 INTEGER",
        "ALTER TABLE Mesure  ADD FLAG1 INTEGER,ADD FLAG2 INTEGER",
        "DROP INDEX Mesure.HEURE",
        "ALTER TABLE Data    ADD VP INTEGER,ADD I1 INTEGER,ADD I2 INTEGER,ADD I3 INTEGER,ADD I4 INTEGER,ADD I5 INTEGER,ADD I6 INTEGER,ADD I7 INTEGER,ADD I8 INTEGER",
        "ALTER TABLE Pres    ADD IDENT CHAR(15)",
        "DROP INDEX Path.NOM",
    };
    // A Query built with no alias gets its database through setDatabaseName. SQL is cleared before
    // each statement because `<<` appends lines to the previous statement.
    Query up;
    up.setDatabaseName("DB");
    for (const QString& s : statements) {
        up.SQL.clear();
        up.SQL << s;
        ASSERT_NO_THROW(up.ExecSQL()) << s.toStdString();
    }
    // the upgraded tables carry the fields and indexes of a new database (ZIPPED apart)
    for (const TableSpec* s : {&patientTableSpec(), &examenTableSpec(), &mesureTableSpec(), &presTableSpec(), &pathTableSpec()}) {
        // UpdateFieldDefs and UpdateIndexDefs read the structure without opening the cursor. Equal
        // sizes plus `contains` for each wanted index make the two index lists match.
        Table t("DB", s->name);
        t.UpdateFieldDefs();
        t.UpdateIndexDefs();
        QStringList got;
        for (const FieldDef& f : t.FieldDefs) got << f.Name;
        EXPECT_EQ(got, s->fieldNames()) << s->name.toStdString();
        QList<IndexDef> want;
        for (const IndexSpec& i : s->indexes) want << IndexDef::fromSpec(i);
        EXPECT_EQ(t.IndexDefs.size(), want.size()) << s->name.toStdString();
        for (const IndexDef& w : want) EXPECT_TRUE(t.IndexDefs.contains(w)) << s->name.toStdString() << " " << w.Name.toStdString();
    }
    Table pat("DB", "Patient");
    pat.Open();
    EXPECT_EQ(pat.FieldByName("FLAG")->Size(), 1);
    EXPECT_TRUE(pat.FieldByName("FLAG1")->IsNull());
    // This row repeats the existing A/B name, and the unique index created by the upgrade is
    // expected to refuse it. Cancel drops the pending append.
    pat.Append();
    pat.FieldByName("Nom")->setAsString("A");
    pat.FieldByName("Prenom")->setAsString("B");
    EXPECT_THROW(pat.Post(), EngineError);   // the new unique index
    pat.Cancel();
    // a failing statement is an engine error
    up.SQL = QStringList{"DROP INDEX Patient.DOSSIER"};
    try {
        up.ExecSQL();
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::NoSuchIndex);
    }
    up.SQL = QStringList{"SELEC nonsense"};
    // ExecSQL reports a syntax error and an unknown table as EngineError too.
    EXPECT_THROW(up.ExecSQL(), EngineError);
    up.SQL = QStringList{"SELECT * FROM NoSuchTable"};
    EXPECT_THROW(up.ExecSQL(), EngineError);
}

TEST_F(QueryTest, BatchMovesAppendAndUpdate)
{
    const QString bak = tmp.path() + "/BAK";
    QDir().mkpath(bak);
    // The BAK copy of Path is empty, so the Copy move below creates FIX_BAK.DB with Path's
    // structure and no rows.
    create(bak, pathTableSpec());
    Table src("TST", "Path.DB");
    Table fix("TST", "FIX_BAK.DB");
    BatchMove copy;
    copy.Source = new Table(bak, "Path.DB");
    copy.Destination = &fix;
    copy.Mode = BatchMode::Copy;
    copy.Execute();
    delete copy.Source;
    EXPECT_TRUE(fix.Exists());
    BatchMove app;
    app.Source = &src;
    app.Destination = &fix;
    app.Mode = BatchMode::Append;
    // Append moves Path's 2 rows with their keys, which is why FindKey({2}) then finds "Pied
    // plat".
    app.Execute();
    EXPECT_EQ(app.MovedCount(), 2);
    fix.Open();
    EXPECT_TRUE(fix.FindKey({2}));   // keys kept
    EXPECT_EQ(fix.FieldByName("NOM")->AsString(), "Pied plat");
    fix.Edit();
    fix.FieldByName("NOM")->setAsString("Pied creux");
    fix.Post();
    add(fix, {{"NOM", "Talalgie"}});
    fix.Close();
    BatchMove upd;
    upd.Source = &fix;
    upd.Destination = &src;
    // AppendUpdate moves 3 rows: keys 1 and 2 update the existing rows (key 2 becomes "Pied
    // creux"), and Talalgie with key 3 is appended. Path ends with 3 rows.
    upd.Mode = BatchMode::AppendUpdate;
    upd.Execute();
    EXPECT_EQ(upd.MovedCount(), 3);
    src.Open();
    EXPECT_EQ(src.RecordCount(), 3);
    EXPECT_TRUE(src.FindKey({2}));
    EXPECT_EQ(src.FieldByName("NOM")->AsString(), "Pied creux");
    src.Close();
    fix.DeleteTable();
    // a key violation on a secondary unique index aborts the move by default
    Table dup(bak, "Path.DB");
    dup.Open();
    add(dup, {{"NOM", "Hallux valgus"}});
    dup.Close();
    BatchMove viol;
    viol.Source = &dup;
    viol.Destination = &src;
    viol.Mode = BatchMode::Append;
    try {
        viol.Execute();
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), 9729);
    }
}

TEST_F(QueryTest, OrvoUpperFoldsEveryLetterOnEveryConnection)
{
    Table path("TST", "Path");
    path.Open();
    // These two rows get keys 3 and 4 after the two SetUp rows; the first query reads key 3.
    add(path, {{"NOM", QString::fromUtf8("école")}});
    add(path, {{"NOM", QString::fromUtf8("Œdème ß")}});
    Query q("TST");
    // SQLite's own upper() leaves "é" as it is; ORVO_UPPER does not.
    q.SQL = QStringList{"SELECT upper(NOM), ORVO_UPPER(NOM), ORVO_UPPER(NULL), ORVO_UPPER(12) FROM Path WHERE PK_PTH = 3"};
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), QString::fromUtf8("éCOLE"));
    EXPECT_EQ(q.Fields(1)->AsString(), QString::fromUtf8("ÉCOLE"));
    EXPECT_TRUE(q.Fields(2)->IsNull());
    EXPECT_EQ(q.Fields(3)->AsString(), "12");
    q.Close();
    // A bound prefix compared on the upper-cased name: wildcards and quotes are plain characters.
    q.SQL = QStringList{"SELECT NOM FROM Path WHERE substr(ORVO_UPPER(NOM), 1, length(:p)) = :p ORDER BY NOM"};
    for (const auto& [prefix, count] : {std::pair{"É", 1}, {"%", 0}, {"_", 0}, {"' OR 1=1 --", 0}, {"Œ", 1}, {"", 4}}) {
        q.ParamByName("p")->Value = QString::fromUtf8(prefix);
        q.Open();
        EXPECT_EQ(q.RecordCount(), count) << prefix;
        q.Close();
    }
    // Inside a transaction the statement runs on the transaction's connection: it knows it too.
    Database db("txn", "TST");
    db.Open();
    db.StartTransaction({"Path"});
    Query inTxn("txn");
    inTxn.SQL = QStringList{"UPDATE Path SET NOM = ORVO_UPPER(NOM) WHERE PK_PTH = 3"};
    inTxn.ExecSQL();
    db.Commit();
    // Refresh rereads Path, so Locate sees the committed upper-cased name.
    path.Refresh();
    ASSERT_TRUE(path.Locate("PK_PTH", 3));
    EXPECT_EQ(path.FieldByName("NOM")->AsString(), QString::fromUtf8("ÉCOLE"));
}
