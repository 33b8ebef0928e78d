// A cursor opened again on a file takes what an earlier cursor read of its structure only while
// the file is the same: changed by another program, replaced or re-created, it is read again.
#include "dbe_fixture.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <sqlite3.h>

using namespace dbe;

namespace {

// Runs statements on a file as another program would, without the engine.
void plainExec(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

QStringList fieldNames(Table& t)
{
    QStringList out;
    for (int i = 0; i < t.FieldCount(); ++i) out << t.Fields(i)->FieldName();
    return out;
}

} // namespace

TEST_F(DbeTest, ACursorOpenedAgainSeesTheStructureTheFileHasNow)
{
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> change;
        QStringList fields;
    };
    const QStringList people = {"ID", "NAME", "AGE", "SCORE", "BORN", "AT", "STAMP", "OK", "NOTE", "PIC"};
    const Case cases[] = {
        {"a field added by another program in one transaction",
         [](const QString& folder) {
             plainExec(folder + "/People.DB", "BEGIN; ALTER TABLE People ADD COLUMN EXTRA INTEGER; "
                                                "INSERT INTO _dbe_fields(pos, name, kind, size, required) VALUES (10, 'EXTRA', 'S', 0, 0); "
                                                "COMMIT;");
         },
         people + QStringList{"EXTRA"}},
        {"the file replaced by a copy of another table",
         [](const QString& folder) {
             const QString other = folder + "/other";
             QDir().mkpath(other);
             Table o(other, "People.DB");
             o.FieldDefs = {{"QTY", FieldType::Integer}, {"CODE", FieldType::String, 8}};
             o.CreateTable();
             QFile::remove(folder + "/People.DB");
             ASSERT_TRUE(QFile::copy(other + "/People.DB", folder + "/People.DB"));
         },
         {"QTY", "CODE"}},
        {"the table deleted and created again with other fields",
         [](const QString&) {
             Table t("TST", "People.DB");
             t.DeleteTable();
             t.FieldDefs = {{"ID", FieldType::AutoInc}, {"LABEL", FieldType::String, 12}};
             t.IndexDefs = {{"", "ID", ixPrimary | ixUnique}};
             t.CreateTable();
         },
         {"ID", "LABEL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makePeople();
        {
            Table t("TST", "People.DB");
            t.Open();
            addPerson(t, "Ann", 30);
            t.Close();
            t.Open();   // the structure kept from the first open
            EXPECT_EQ(fieldNames(t), people);
            EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Ann");
        }
        c.change(folder);
        Table t("TST", "People.DB");
        t.Open();
        EXPECT_EQ(fieldNames(t), c.fields);
        t.UpdateFieldDefs();
        EXPECT_EQ(t.FieldDefs.size(), c.fields.size());
        t.Append();
        t.Fields(1)->setAsString("x");
        EXPECT_NO_THROW(t.Post());
        t.Close();
        t.DeleteTable();
    }
}

// A table another program holds under its exclusive lock is reported locked when its structure
// cannot be read, not as a damaged file the user would be sent to repair.
TEST_F(DbeTest, AStructureHeldByAnotherProgramIsLockedNotCorrupt)
{
    makePeople("Held.DB");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(folder + "/Held.DB").constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Table t("TST", "Held.DB");
    t.ReadOnly = true;
    uint16_t code = 0;
    try {
        t.Open();
    } catch (const EngineError& e) {
        code = e.ErrorCode();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(code, Err::FileLocked);
    // released, the same cursor opens
    EXPECT_NO_THROW(t.Open());
    EXPECT_TRUE(t.Active());
}
