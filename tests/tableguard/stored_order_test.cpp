// Rows rescued from a table file land in their fields whatever order the file stores its columns
// in: large fields last (files written now) or the field order (files written before), read
// through SQLite or page by page, also when the schema page is lost or a column name in the
// stored definition is damaged.
#include "OldLayout.h"

#include <dbe/Dbe.h>
#include <tableguard/Salvage.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using Rows = QMap<qint64, QMap<QString, QVariant>>;

// Mixed.DB: ID +, NOTE M, NAME A, PIC B, AGE S, 120 rows, some pictures over several pages.
Rows makeMixed(const QString& path)
{
    dbe::Table t;
    t.setDatabaseName(QFileInfo(path).absolutePath());
    t.setTableName(QFileInfo(path).fileName());
    t.FieldDefs = {{"ID", dbe::FieldType::AutoInc}, {"NOTE", dbe::FieldType::Memo, 20}, {"NAME", dbe::FieldType::String, 10},
                   {"PIC", dbe::FieldType::Blob}, {"AGE", dbe::FieldType::Smallint}};
    t.IndexDefs = {{"", "ID", dbe::ixPrimary | dbe::ixUnique}, {"ByName", "NAME", dbe::ixCaseInsensitive}};
    t.CreateTable();
    t.Open();
    Rows expected;
    for (int i = 1; i <= 120; ++i) {
        QMap<QString, QVariant> r{{"ID", qlonglong(i)}, {"NOTE", QVariant()}, {"NAME", QString("name %1").arg(i)},
                                  {"PIC", QVariant()}, {"AGE", qlonglong(i % 90)}};
        if (i % 3 == 0) r["NOTE"] = QString("note %1 ").arg(i).repeated(i % 7 + 1);
        if (i % 4 == 0) r["PIC"] = QByteArray(300 + 97 * i, char(i));
        t.Append();
        for (const char* f : {"NOTE", "NAME", "PIC", "AGE"})
            if (r[f].isValid()) t.FieldByName(f)->setValue(r[f]);
        t.Post();
        expected.insert(i, r);
    }
    return expected;
}

Rows rescued(const QString& path, int* misfits)
{
    Rows out;
    const tableguard::SalvageResult r = tableguard::readRows(path, [&](const tableguard::SalvagedRow& row) {
        QMap<QString, QVariant> byName;
        for (int i = 0; i < row.columns.size(); ++i) byName.insert(row.columns[i].toUpper(), row.values.value(i));
        out.insert(row.rowId, byName);
        return true;
    });
    *misfits = r.misfits;
    return out;
}

void damage(const QString& path, const QString& how)
{
    if (how == "schema page lost") {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(4096, '\0'));
        return;
    }
    if (how == "a column renamed in the stored definition") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA writable_schema = ON;"
                               "UPDATE sqlite_master SET sql = replace(sql, '\"NAME\"', '\"NXME\"') WHERE name = 'Mixed';",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
}

} // namespace

TEST(StoredOrderTest, RescuedRowsLandInTheirFieldsWhateverTheStoredOrder)
{
    for (const bool oldLayout : {false, true})
        for (const QString how : {"sound", "schema page lost", "a column renamed in the stored definition"}) {
            SCOPED_TRACE((oldLayout ? "field order, " : "large fields last, ") + how.toStdString());
            QTemporaryDir dir;
            const QString path = dir.path() + "/Mixed.DB";
            const Rows expected = makeMixed(path);
            if (oldLayout) {
                ASSERT_TRUE(orvotest::rewriteInFieldOrder(path));
            }
            ASSERT_EQ(orvotest::storedColumnOrder(path), oldLayout ? "ID,NOTE,NAME,PIC,AGE" : "ID,NAME,AGE,NOTE,PIC");
            damage(path, how);
            int misfits = -1;
            const Rows got = rescued(path, &misfits);
            EXPECT_EQ(misfits, 0);
            ASSERT_EQ(got.size(), expected.size());
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                ASSERT_EQ(got.value(it.key()), it.value()) << "row " << it.key();
        }
}
