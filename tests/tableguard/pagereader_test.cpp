// The page reader on files of every page size whose header and first page are gone: it finds
// the page size, the rows and their long values (overflow chains), without SQLite.
#include <tableguard/PageReader.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

TEST(PageReaderTest, FindsThePageSizeAndEveryRecordWithoutHeaderAndFirstPage) {
    QTemporaryDir dir;
    for (const int pageSize : {512, 1024, 4096, 16384, 65536}) {
        SCOPED_TRACE(pageSize);
        const QString path = dir.path() + QStringLiteral("/t%1.db").arg(pageSize);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        const QByteArray setup = "PRAGMA page_size=" + QByteArray::number(pageSize) +
                                 "; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL, data BLOB);"
                                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300) "
                                 "INSERT INTO t SELECT x, 'row ' || x, x / 4.0, "
                                 "CASE WHEN x % 10 = 0 THEN zeroblob(3000 + x) ELSE NULL END FROM c;";
        ASSERT_EQ(sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(pageSize, '\0'));  // header and schema gone
        f.close();

        tableguard::PageReader reader;
        ASSERT_TRUE(reader.open(path));
        EXPECT_EQ(reader.pageSize(), pageSize);
        EXPECT_FALSE(reader.headerIntact());
        QMap<qint64, QVariantList> rows;
        const auto scan = reader.dataRecords([&](const tableguard::PageRecord& r) { rows.insert(r.rowId, r.values); });
        EXPECT_EQ(scan.undecodable, 0);
        EXPECT_GE(scan.lostPages, 1);  // the first page
        ASSERT_EQ(rows.size(), 300);
        for (qint64 id : {1, 150, 300}) {
            const QVariantList v = rows.value(id);
            ASSERT_EQ(v.size(), 4);
            EXPECT_FALSE(v[0].isValid());  // the row id alias is stored as null
            EXPECT_EQ(v[1].toString(), QStringLiteral("row %1").arg(id));
            EXPECT_EQ(v[2].toDouble(), id / 4.0);
            if (id % 10 == 0)
                EXPECT_EQ(v[3].toByteArray(), QByteArray(3000 + int(id), '\0'));
            else
                EXPECT_FALSE(v[3].isValid());
        }
    }
}

// Records that are not whole are refused, never half read. A reserved serial type reads as a
// null, as SQLite reads it, and marks the record as damaged.
TEST(PageReaderTest, RecordsThatAreNotWholeAreRefused) {
    struct Case {
        const char* name;
        QByteArray payload;
        bool whole;
        bool reserved;
    };
    const Case cases[] = {
        {"integer and text", QByteArray::fromHex("03011561") + QByteArray("b"), false, false},  // text of 4 announced, 1 given
        {"integer and text", QByteArray::fromHex("03011505") + QByteArray("abcd"), true, false},
        {"reserved serial type", QByteArray::fromHex("020a"), true, true},
        {"reserved serial type with a body", QByteArray::fromHex("030b01") + QByteArray("\x05"), true, true},
        {"reserved serial type where a value was", QByteArray::fromHex("030a01") + QByteArray("\x05\x06"), false, true},
        {"header longer than the record", QByteArray::fromHex("09"), false, false},
        {"bytes after the body", QByteArray::fromHex("020100") + QByteArray("zz"), false, false},
        {"empty record", QByteArray::fromHex("01"), true, false},
    };
    for (const Case& c : cases) {
        QVariantList values;
        bool reserved = false;
        EXPECT_EQ(tableguard::PageReader::decodeRecord(c.payload, values, &reserved), c.whole) << c.name;
        if (c.whole) {
            EXPECT_EQ(reserved, c.reserved) << c.name;
            if (c.reserved) {
                EXPECT_FALSE(values.value(0).isValid()) << c.name;
            }
        }
    }
}

} // namespace
