#pragma once
// Small fixture: a temporary database folder under an alias, and a table of people.
#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The second program of the tests between processes (dbe-test-helper); empty when not built.
inline QString helperPath()
{
    // tests run from the program folder
    for (const QString& p : {QStringLiteral("./dbe-test-helper"), QStringLiteral(ORVO_BIN_DIR "/dbe-test-helper")})
        if (QFile::exists(p)) return p;
    return {};
}

class DbeTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString folder;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.path() + "/DATA";
        QDir().mkpath(folder);
        qputenv("ORVO_DBE_CONFIG", (tmp.path() + "/dbe.ini").toUtf8());
        dbe::session().reloadConfig();
        dbe::session().AddStandardAlias("TST", folder, "PARADOX");
    }
    void TearDown() override
    {
        if (dbe::session().IsAlias("TST")) dbe::session().DeleteAlias("TST");
    }

    // People.DB: ID +, NAME A10, AGE S, SCORE N, BORN D, AT T, STAMP @, OK L, NOTE M20, PIC B
    // primary ID; "ByName" unique case-insensitive on NAME; "Age Name" on AGE;NAME
    void makePeople(const QString& name = "People.DB")
    {
        dbe::Table t("TST", name);
        t.FieldDefs = {{"ID", dbe::FieldType::AutoInc}, {"NAME", dbe::FieldType::String, 10},
                       {"AGE", dbe::FieldType::Smallint}, {"SCORE", dbe::FieldType::Float},
                       {"BORN", dbe::FieldType::Date}, {"AT", dbe::FieldType::Time},
                       {"STAMP", dbe::FieldType::DateTime}, {"OK", dbe::FieldType::Boolean},
                       {"NOTE", dbe::FieldType::Memo, 20}, {"PIC", dbe::FieldType::Blob}};
        t.IndexDefs = {{"", "ID", dbe::ixPrimary | dbe::ixUnique},
                       {"ByName", "NAME", dbe::ixUnique | dbe::ixCaseInsensitive},
                       {"Age Name", "AGE;NAME", 0}};
        t.CreateTable();
    }
    void addPerson(dbe::Table& t, const QString& name, int age, double score = 0)
    {
        t.Append();
        t.FieldByName("NAME")->setAsString(name);
        t.FieldByName("AGE")->setAsInteger(age);
        t.FieldByName("SCORE")->setAsFloat(score);
        t.Post();
    }
    // Opens People with five rows: bob 30, Alice 25, carol 35, dave 25, Eve 40.
    void fill(dbe::Table& t)
    {
        makePeople();
        t.setDatabaseName("TST");
        t.setTableName("People.DB");
        t.Open();
        addPerson(t, "bob", 30, 1.5);
        addPerson(t, "Alice", 25, 2.5);
        addPerson(t, "carol", 35, 3.5);
        addPerson(t, "dave", 25, 4.5);
        addPerson(t, "Eve", 40, 5.5);
    }
    static QStringList names(dbe::DataSet& t, const char* field = "NAME")
    {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next()) out << t.FieldByName(field)->AsString();
        return out;
    }
};
