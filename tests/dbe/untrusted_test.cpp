// Table files from outside: checked before a cursor reads them, and read through a defensive,
// read-only connection.
#include "dbe_fixture.h"

#include <dbe/Untrusted.h>

#include <QFile>
#include <sqlite3.h>

namespace {

// Fixture that reaches table files by raw path in the test folder, changes them with plain SQLite
// outside the engine, and reports which error code the check gives.
class Untrusted : public DbeTest {
protected:
    QString file(const QString& name) const { return folder + "/" + name; }
    // Opens the named file with plain SQLite, which creates it if it is absent, and runs sql; a
    // failure fails the test and prints SQLite's message.
    void exec(const QString& name, const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file(name).toUtf8().constData(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
    // Returns the EngineError code that CheckUntrustedTable throws for the file, or 0 when it
    // accepts the file; other exception types pass through.
    uint16_t refusal(const QString& name)
    {
        try {
            dbe::CheckUntrustedTable(file(name));
        } catch (const dbe::EngineError& e) {
            return e.ErrorCode();
        }
        return 0;
    }
};

} // namespace

TEST_F(Untrusted, AnEngineTableIsReadReadOnly)
{
    dbe::Table t("TST", "People.DB");
    fill(t);
    t.Close();
    EXPECT_EQ(refusal("People.DB"), 0);
    EXPECT_EQ(dbe::CheckUntrustedTable(file("People.DB")).size(), 10);
    dbe::Table r("TST", "People.DB");
    dbe::OpenUntrusted(r);
    EXPECT_GT(r.RecordCount(), 0);
    EXPECT_FALSE(r.CanModify());
    EXPECT_THROW(r.Edit(), std::exception);
}

TEST_F(Untrusted, FilesThatAreNotSoundEngineTablesAreRefused)
{
    dbe::Table t("TST", "People.DB");
    fill(t);
    t.Close();
    // Bytes of a sound table file; reset writes them under each new name, so every case damages
    // its own copy.
    const QByteArray sound = [&] { QFile f(file("People.DB")); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    auto reset = [&](const QString& name) {
        QFile::remove(file(name));
        QFile f(file(name));
        f.open(QIODevice::WriteOnly);
        f.write(sound);
    };
    // a trigger or a view in the schema
    reset("Trig.DB");
    exec("Trig.DB", "CREATE TRIGGER t AFTER INSERT ON People BEGIN DELETE FROM People; END;");
    EXPECT_EQ(refusal("Trig.DB"), dbe::Err::FileCorrupt);
    reset("View.DB");
    exec("View.DB", "CREATE VIEW v AS SELECT 1;");
    EXPECT_EQ(refusal("View.DB"), dbe::Err::FileCorrupt);
    // a plain SQLite file without the engine's field list, or whose listed column is missing
    exec("Plain.DB", "CREATE TABLE x (a);");
    EXPECT_EQ(refusal("Plain.DB"), dbe::Err::FileCorrupt);
    reset("Cols.DB");
    // Renaming a listed field to a name the table has no column for makes the field list and the
    // columns disagree.
    exec("Cols.DB", "UPDATE _dbe_fields SET name='GHOST' WHERE name='NAME';");
    EXPECT_EQ(refusal("Cols.DB"), dbe::Err::FileCorrupt);
    // damaged pages
    reset("Bad.DB");
    {
        QFile f(file("Bad.DB"));
        f.open(QIODevice::ReadWrite);
        QByteArray b = f.readAll();
        // Overwrites every 97th byte, starting at 4096 + 8 = 4104, and leaves the start of the
        // file untouched.
        for (int i = 4096 + 8; i < b.size(); i += 97)
            b[i] = char(0xA5);
        f.seek(0);
        f.write(b);
    }
    // Any refusal is accepted here because the error code depends on what the damaged bytes hit.
    EXPECT_NE(refusal("Bad.DB"), 0);
    // not SQLite at all, and empty
    {
        QFile f(file("Text.DB"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4096, 'A'));
        QFile e(file("Empty.DB"));
        e.open(QIODevice::WriteOnly);
    }
    EXPECT_NE(refusal("Text.DB"), 0);
    EXPECT_EQ(refusal("Empty.DB"), dbe::Err::HeaderCorrupt);
    EXPECT_EQ(refusal("Missing.DB"), dbe::Err::NoSuchTable);
    dbe::Table r("TST", "Trig.DB");
    // A file the check refuses cannot be opened untrusted, and the cursor stays closed.
    EXPECT_THROW(dbe::OpenUntrusted(r), dbe::EngineError);
    EXPECT_FALSE(r.Active());
}
