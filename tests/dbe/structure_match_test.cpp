// Bringing one table file's structure to another's: the fields it lacks, the indexes it holds
// otherwise; nothing it holds is dropped, and a second run changes nothing.
#include "dbe_fixture.h"

#include <orvo/common/Schema.h>

#include <QDir>
#include <QFile>

namespace {

class StructureMatchTest : public DbeTest {};

TEST_F(StructureMatchTest, MissingFieldsAndDifferingIndexesComeFromTheModelAndRowsStay)
{
    using dbe::FieldDef;
    using dbe::FieldType;
    using dbe::IndexDef;
    const QString model = folder + "/Model.DB";
    const QString target = tmp.path() + "/Target.DB";
    {
        dbe::Table t(QString(), model);
        t.FieldDefs = {FieldDef("ID", FieldType::AutoInc), FieldDef("NOM", FieldType::String, 30),
                       FieldDef("VP", FieldType::Integer), FieldDef("IDENT", FieldType::String, 15)};
        t.IndexDefs = {IndexDef("", "ID", dbe::ixPrimary | dbe::ixUnique), IndexDef("Nom_Unique", "NOM", dbe::ixUnique)};
        t.CreateTable();
    }
    {
        dbe::Table t(QString(), target);
        t.FieldDefs = {FieldDef("ID", FieldType::AutoInc), FieldDef("NOM", FieldType::String, 30),
                       FieldDef("OLD", FieldType::Integer)};
        t.IndexDefs = {IndexDef("", "ID", dbe::ixPrimary | dbe::ixUnique), IndexDef("Nom_Unique", "NOM", 0),
                       IndexDef("DOSSIER", "OLD", 0)};
        t.CreateTable();
        t.Open();
        for (const char* nom : {"A", "B"}) {
            t.Append();
            t.FieldByName("NOM")->setAsString(nom);
            t.FieldByName("OLD")->setAsInteger(7);
            t.Post();
        }
    }
    const dbe::StructureDifference before = dbe::CompareStructure(model, target);
    EXPECT_EQ(before.missingFields, (QStringList{"VP", "IDENT"}));
    EXPECT_EQ(before.indexes, (QStringList{"Nom_Unique", "DOSSIER"}));

    EXPECT_EQ(dbe::MatchStructure(model, target),
              (QStringList{"field VP added", "field IDENT added", "index Nom_Unique dropped", "index Nom_Unique made",
                           "index DOSSIER dropped"}));
    EXPECT_TRUE(dbe::CompareStructure(model, target).empty());
    dbe::Table t(QString(), target);
    t.UpdateFieldDefs();
    t.Open();
    QStringList fields;
    for (const FieldDef& f : t.FieldDefs)
        fields << f.Name;
    EXPECT_EQ(fields, (QStringList{"ID", "NOM", "OLD", "VP", "IDENT"}));   // its own field kept, with its values
    EXPECT_EQ(t.RecordCount(), 2);
    for (t.First(); !t.Eof(); t.Next())
        EXPECT_EQ(t.FieldByName("OLD")->AsInteger(), 7);
    t.Close();
    EXPECT_EQ(dbe::MatchStructure(model, target), QStringList{});
}

// A file holds its own table while it has the key field of the table's definition (or, for a
// table without key, any of its fields), whatever else an older structure lacks, unless its fields
// and indexes are those of another table of the programs (a temporary twin); the file of another
// table copied in its place does not.
TEST_F(StructureMatchTest, AFileOfAnotherTableIsToldFromAnOlderStructureOfItsOwn)
{
    using namespace orvo::common;
    struct Case {
        const TableSpec& file;   // what the file holds
        const TableSpec& own;    // the definition of the table whose name it has
        bool other;
    };
    const Case cases[] = {
        {presTableSpec(), presTableSpec(), false},   {presTableSpecV1(), presTableSpec(), false},
        {patientTableSpecV1(), patientTableSpec(), false}, {patientTableSpecB(), patientTableSpec(), false},
        {profTableSpec(), presTableSpec(), true},    {examenTableSpec(), patientTableSpec(), true},
        {clefsTableSpec(), clefsTableSpec(), false}, {versionTableSpec(), clefsTableSpec(), true},
        // a temporary twin has the table's key: its whole structure tells it
        {tmpMesTableSpec(), mesureTableSpec(), true},  {mesureTableSpecV1(), mesureTableSpec(), false},
        {tmpDataTableSpec(), dataTableSpec(), true},   {dataTableSpecV1(), dataTableSpec(), false},
        {tmpPatTableSpec(), patientTableSpec(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.file.name + " as " + c.own.name).toStdString());
        const QString path = folder + "/" + c.own.name;
        QFile::remove(path);
        dbe::Table t(QString(), path);
        t.CreateTable(c.file);
        const QString why = dbe::OtherTableReason(path, c.own);
        EXPECT_EQ(!why.isEmpty(), c.other) << why.toStdString();
    }
    EXPECT_EQ(dbe::OtherTableReason(folder + "/Pres.DB", presTableSpec()),
              "it has no field PK_PRE; its fields are PK_PRO, Nom");
    EXPECT_TRUE(dbe::OtherTableReason(folder + "/Patient.DB", patientTableSpec()).startsWith("it has the fields and indexes of TmpPat.DB"));
}

TEST_F(StructureMatchTest, FreeSpaceIsGivenBackAndTheRowsStay)
{
    const QString file = folder + "/Blobs.DB";
    dbe::Table t(QString(), file);
    t.FieldDefs = {dbe::FieldDef("ID", dbe::FieldType::AutoInc), dbe::FieldDef("B", dbe::FieldType::Blob)};
    t.IndexDefs = {dbe::IndexDef("", "ID", dbe::ixPrimary | dbe::ixUnique)};
    t.CreateTable();
    t.Open();
    for (int i = 0; i < 20; ++i) {
        t.Append();
        t.FieldByName("B")->setBytes(QByteArray(100000, char(i)));
        t.Post();
    }
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        t.FieldByName("B")->setBytes(QByteArray(10, char(t.FieldByName("ID")->AsInteger())));
        t.Post();
    }
    t.Close();
    const qint64 free = dbe::FreeSpace(file);
    EXPECT_GT(free, 1000000);
    // The table must be free.
    dbe::Table other(QString(), file);
    other.Open();
    EXPECT_THROW(dbe::Compact(file), dbe::EngineError);
    other.Close();
    EXPECT_GE(dbe::Compact(file), free);
    EXPECT_EQ(dbe::FreeSpace(file), 0);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 20);
    for (t.First(); !t.Eof(); t.Next())
        EXPECT_EQ(t.FieldByName("B")->AsBytes(), QByteArray(10, char(t.FieldByName("ID")->AsInteger())));
}

} // namespace
