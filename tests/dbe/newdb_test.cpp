// orvo-newdb: a new database folder and its structure backups.
#include "dbe_fixture.h"

#include <QFile>
#include <QProcess>

using namespace dbe;
using namespace orvo::common;

// Runs the built orvo-newdb tool on a folder that does not exist yet and checks every table
// against its spec, the plates content, one curve sequence, and that a second run refuses the
// folder.
TEST_F(DbeTest, NewDatabaseFolderHoldsEveryTableAndThePlates)
{
    QString tool;
    // When both candidates exist, the later one wins, because the loop keeps assigning.
    for (const QString& p : {QStringLiteral("./orvo-newdb"), QStringLiteral(ORVO_BIN_DIR "/orvo-newdb")})
        if (QFile::exists(p)) tool = p;
    // The test skips rather than fails when neither binary is present.
    if (tool.isEmpty()) GTEST_SKIP() << "orvo-newdb not built";
    const QString data = tmp.path() + "/new/DATA", bak = tmp.path() + "/new/DATA.BAK";
    QProcess p;
    p.start(tool, {data, "--backup", bak});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Tool stderr is printed when the exit code is non-zero, so a failed creation shows its
    // reason.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    for (const TableSpec* spec : allDatabaseTables()) {
        Table a(data, spec->name), b(bak, spec->name);
        ASSERT_TRUE(a.Exists()) << spec->name.toStdString();
        ASSERT_TRUE(b.Exists()) << spec->name.toStdString();
        a.UpdateIndexDefs();
        b.UpdateIndexDefs();
        // The backup folder must carry the same indexes as the data folder, table by table.
        EXPECT_EQ(a.IndexDefs, b.IndexDefs) << spec->name.toStdString();
        a.UpdateFieldDefs();
        QStringList names;
        for (const FieldDef& f : a.FieldDefs) names << f.Name;
        // Field names are compared in order, so a reordered field fails even if every name is
        // present.
        EXPECT_EQ(names, spec->fieldNames());
    }
    // plates read by position and found through the indexes "Name" and "ID_Pla"
    Table plates(data, "Plates.db");
    plates.Open();
    EXPECT_EQ(plates.RecordCount(), deliveredPlates().size());
    plates.setIndexName("Name");
    ASSERT_TRUE(plates.FindKey({"QMR38"}));
    EXPECT_EQ(plates.Fields(0)->AsInteger(), 5);
    EXPECT_EQ(plates.Fields(3)->AsInteger() * plates.Fields(4)->AsInteger(), 2304);
    plates.setIndexName("ID_Pla");
    // Keys 4, 8, 5 and 6 must each be found, while key 7 must not be.
    for (int type : {4, 8, 5, 6}) EXPECT_TRUE(plates.FindKey({type})) << type;
    EXPECT_FALSE(plates.FindKey({7}));
    ASSERT_TRUE(plates.FindKey({3}));
    EXPECT_EQ(plates.Fields(3)->AsInteger(), 32);
    EXPECT_EQ(plates.Fields(4)->AsInteger(), 32);
    Table bakPlates(bak, "Plates.db");
    bakPlates.Open();
    // The backup holds the plates table's structure only, with no rows.
    EXPECT_TRUE(bakPlates.IsEmpty());
    // curves: N runs 1, 2, 3 ... within each type, in table order
    Table ref(data, "REFVALUE.DB");
    ref.setFilter("Type=0");
    ref.setFiltered(true);
    ref.Open();
    int n = 0;
    // With the filter on Type 0, N must run 1, 2, 3… with no gap in table order.
    for (ref.First(); !ref.Eof(); ref.Next()) EXPECT_EQ(ref.FieldByName("N")->AsInteger(), ++n);
    // This fails if the filter matched no row, which would let the loop above pass vacuously.
    EXPECT_GT(n, 0);
    // a folder that already holds tables is left alone
    QProcess again;
    again.start(tool, {data});
    ASSERT_TRUE(again.waitForFinished(30000));
    // The same data folder now holds tables, so any non-zero exit passes here.
    EXPECT_NE(again.exitCode(), 0);
}

// Layout b gets its own table list, with no backup folder.
TEST_F(DbeTest, NewLayoutBFolderHoldsThePostureTablesAndUsers)
{
    QString tool;
    for (const QString& p : {QStringLiteral("./orvo-newdb"), QStringLiteral(ORVO_BIN_DIR "/orvo-newdb")})
        if (QFile::exists(p)) tool = p;
    if (tool.isEmpty()) GTEST_SKIP() << "orvo-newdb not built";
    const QString data = tmp.path() + "/b/DATA";
    QProcess p;
    p.start(tool, {data, "--layout", "b"});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    for (const TableSpec* spec : allLayoutBTables()) {
        Table t(data, spec->name);
        ASSERT_TRUE(t.Exists()) << spec->name.toStdString();
        t.UpdateFieldDefs();
        QStringList names;
        for (const FieldDef& f : t.FieldDefs) names << f.Name;
        EXPECT_EQ(names, spec->fieldNames()) << spec->name.toStdString();
    }
    // Layout b leaves out the table that the default layout would include under this name.
    EXPECT_FALSE(Table(data, "USER.DB").Exists());
    Table pat(data, "Patient.DB");
    pat.UpdateFieldDefs();
    QStringList names;
    for (const FieldDef& f : pat.FieldDefs) names << f.Name;
    EXPECT_TRUE(names.contains("DATE_PAT"));
    // In this layout the patient date field is named DATE_PAT, and no plain DATE field exists.
    EXPECT_FALSE(names.contains("DATE"));
    Table norme(data, "Norme.DB");
    norme.UpdateFieldDefs();
    EXPECT_EQ(norme.FieldDefs.size(), 32);
    EXPECT_EQ(norme.FieldDefs[2].Name, QStringLiteral("SURF_Min"));
    EXPECT_EQ(norme.FieldDefs[31].Name, QStringLiteral("AN02Y_Moy"));
    Table version(data, "Version.db");
    version.Open();
    // Version must hold one row naming each of these tables.
    EXPECT_TRUE(version.Locate("NomTable", QVariant("Posturo")));
    EXPECT_TRUE(version.Locate("NomTable", QVariant("Users")));
    // an unknown layout is refused
    QProcess bad;
    bad.start(tool, {tmp.path() + "/c", "--layout", "C"});
    ASSERT_TRUE(bad.waitForFinished(30000));
    // An unknown layout name must give exit code 2 specifically.
    EXPECT_EQ(bad.exitCode(), 2);
}
