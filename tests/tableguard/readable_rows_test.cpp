// Every row plain SQLite reads from a damaged table file, by its scan as far as it goes or by a
// look-up of its key, is kept by every repair road: the table utility's rebuild, the protected
// opening with and without the table utility, the alias-wide check. A table of cases: three
// tables of the program of different shapes (short rows, rows with long accented notes, rows
// that overflow their page), each damaged by byte flips drawn as Python's random.Random(seed)
// draws them (offset, then byte), over twenty seeds.
#include "Fixture.h"
#include "FuzzSupport.h"

#include <tableguard/Salvage.h>

#include <orvo/common/Schema.h>
#include <orvo/common/ZCodec.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <algorithm>
#include <tuple>

using namespace tgtest;

namespace {

// Writes rows into a table file made from the program's own definition; row(k) gives the values
// of key k by field name.
template <class Row>
void writeTable(const QString& path, int rows, Row row) {
    const orvo::common::TableSpec* spec = orvo::common::findTableSpec(QFileInfo(path).fileName());
    ASSERT_NE(spec, nullptr);
    dbe::Table t;
    t.setDatabaseName(QFileInfo(path).absolutePath());
    t.setTableName(QFileInfo(path).fileName());
    t.CreateTable(*spec);
    QStringList names;
    for (const orvo::common::FieldSpec& f : spec->fields)
        names << f.name;
    tableguard::RawTableWriter w;
    ASSERT_TRUE(w.open(path, names)) << w.error().toStdString();
    for (int k = 1; k <= rows; ++k) {
        const QMap<QString, QVariant> values = row(k);
        QVariantList v;
        for (const QString& n : names)
            v << values.value(n.toUpper());
        ASSERT_TRUE(w.write(v));
    }
    ASSERT_TRUE(w.commit());
}

QString word(QRandomGenerator& g, int from, int to) {
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzéèêëàâçîïôûü");
    QString w;
    for (int i = 0, n = g.bounded(from, to + 1); i < n; ++i)
        w += letters[g.bounded(int(letters.size()))];
    w[0] = w[0].toUpper();
    return w;
}

// Short rows: the measurements of a practice (numbers, a time, now and then a short note).
void makeMeasurements(const QString& path, int rows) {
    QRandomGenerator g(31);
    writeTable(path, rows, [&](int k) {
        return QMap<QString, QVariant>{
            {"PK_MES", qlonglong(k)},
            {"FK_USE", qlonglong(1 + k % 3)},
            {"HEURE", QStringLiteral("%1:%2:%3.000").arg(8 + k % 10, 2, 10, QChar('0')).arg(k % 60, 2, 10, QChar('0'))
                          .arg(k * 7 % 60, 2, 10, QChar('0'))},
            {"FK_EXA", qlonglong(1 + k / 4)},
            {"TYPE", QString(QChar('1' + k % 5))},
            {"FK_DAT", qlonglong(k)},
            {"NBIMAGE", qlonglong(g.bounded(1, 400))},
            {"DUREE", g.bounded(100) / 10.0},
            {"FREQUENCE", k % 2 ? 50.0 : 100.0},
            {"DIAGONALE", qlonglong(k % 2)},
            {"NOTE", k % 5 ? QVariant() : QVariant(word(g, 3, 12) + QStringLiteral(" gauche"))},
            {"FLAG1", qlonglong(0)},
            {"FLAG2", qlonglong(0)}};
    });
}

// The patients' table (keys 1 to 5,000): names of 8 to 20 letters with accents, notes of up to
// 230 characters, some rows without one, the other fields filled as the program fills them.
void makePatients(const QString& path, int rows) {
    QRandomGenerator g(52);
    writeTable(path, rows, [&](int k) {
        QString note;
        const int noteLength = g.bounded(0, 231);
        while (note.size() < noteLength)
            note += word(g, 2, 9) + QLatin1Char(' ');
        note.truncate(noteLength);
        return QMap<QString, QVariant>{
            {"PK_PAT", qlonglong(k)},
            {"FK_USE", qlonglong(1 + k % 3)},
            {"DATE", QDate(2020 + k % 6, 1 + k % 12, 1 + k % 28).toString(Qt::ISODate)},
            {"NOM", word(g, 8, 20).toUpper()},
            {"PRENOM", word(g, 8, 20)},
            {"BIRTHDT", QDate(1930 + k % 80, 1 + k % 12, 1 + k % 28).toString(Qt::ISODate)},
            {"BIRTHPLACE", word(g, 4, 12)},
            {"SEXE", k % 2 ? "M" : "F"},
            {"ADRESSE", QStringLiteral("%1 rue ").arg(1 + k % 120) + word(g, 6, 16)},
            {"CP", QStringLiteral("%1").arg(10000 + k * 7 % 89999)},
            {"VILLE", word(g, 5, 14)},
            {"TELOFF", QStringLiteral("01 45 %1 %2").arg(k % 90 + 10).arg(k % 77 + 10)},
            {"TELPRV", k % 4 ? QVariant() : QVariant(QStringLiteral("06 12 34 %1").arg(k % 90 + 10))},
            {"FK_PRO", qlonglong(k % 9)},
            {"NOTE", note.isEmpty() ? QVariant() : QVariant(note)},
            {"POINTURE", QString::number(35 + k % 12)},
            {"POIDS", QStringLiteral("%1,%2").arg(50 + k % 50).arg(k % 10)},
            {"TAILLE", QString::number(150 + k % 45)},
            {"FLAG", "A"},
            {"FLAG1", qlonglong(0)},
            {"FLAG2", qlonglong(0)}};
    });
}

// Rows that overflow their page: recordings of 5 to 12 KB, each a sound zlib stream (of noise, so
// that it stays that long) spread over a chain of overflow pages; one whose stream a flip damaged is
// set aside by the repair, as the library would refuse it.
void makeRecordings(const QString& path, int rows) {
    QRandomGenerator g(73);
    writeTable(path, rows, [&](int k) {
        QByteArray frames(g.bounded(5 * 1024, 12 * 1024), Qt::Uninitialized);
        for (char& c : frames)
            c = char(g.bounded(256));
        const QByteArray data = orvo::common::zCompress(frames);
        return QMap<QString, QVariant>{
            {"ID_ACQ", qlonglong(k)},        {"TYPEACQ", qlonglong(k % 3)},   {"NBIMAGES", qlonglong(g.bounded(1, 300))},
            {"FREQUENCE", qlonglong(100)},   {"DIMIMAGE", qlonglong(2304)},   {"ID_PLA", qlonglong(5)},
            {"POIDS", 40.0 + k % 60},        {"DATA", data},                  {"VP", qlonglong(2)},
            {"I1", qlonglong(k % 48)},       {"I2", qlonglong(k % 47)},       {"I3", qlonglong(k % 46)},
            {"I4", qlonglong(k % 45)},       {"I5", qlonglong(0)},            {"I6", qlonglong(0)},
            {"I7", qlonglong(0)},            {"I8", qlonglong(0)},            {"ZIPPED", qlonglong(1)}};
    });
}

struct Shape {
    const char* name;    // the case's name
    const char* file;    // the table's file
    const char* inner;   // its table inside the file
    int rows;
    int flips;           // bytes changed: about one in 2,000 of the file
    void (*make)(const QString& path, int rows);
};

const Shape kShapes[] = {
    {"ShortRows", "Mesure.DB", "Mesure", 5000, 240, makeMeasurements},        // 0.5 MB
    {"AccentedNotes", "Patient.DB", "Patient", 5000, 1000, makePatients},     // 1.9 MB
    {"OverflowingRows", "Data.DB", "Data", 300, 1450, makeRecordings},        // 2.8 MB
};

// Bytes changed at random offsets, each XOR a random non-zero byte, drawn as Python's
// random.Random(seed) draws them (offset, then byte).
QByteArray flipped(const QByteArray& clean, int flips, int seed) {
    QByteArray damaged = clean;
    PyRandom r{uint32_t(seed)};
    for (int i = 0; i < flips; ++i) {
        const qint64 at = r.randrange(0, damaged.size());
        damaged[at] = char(damaged[at] ^ char(r.randrange(1, 256)));
    }
    return damaged;
}

// The rows plain SQLite reads from a file: a scan as far as it goes, then a look-up of every key
// from 1 to lastKey (row id -> values as read). A record of row id 0 with no value is not
// counted: it is a cell pointer into a page's free space, no row.
QMultiMap<qint64, QVariantList> readBySqlite(const QString& path, const QString& table, int lastKey) {
    QMultiMap<qint64, QVariantList> rows;
    auto add = [&](sqlite3_stmt* st) {
        const qint64 id = sqlite3_column_int64(st, 0);
        const QVariantList v = columnValues(st);
        if (id == 0 && std::all_of(v.begin(), v.end(), [](const QVariant& x) {
                return !x.isValid() || (x.typeId() == QMetaType::LongLong && x.toLongLong() == 0);
            }))
            return;
        for (auto it = rows.constFind(id); it != rows.constEnd() && it.key() == id; ++it)
            if (sameRow(it.value(), v))
                return;
        rows.insert(id, v);
    };
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    const QByteArray select = ("SELECT rowid, * FROM \"" + table + "\"").toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, select.constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            add(st);
    sqlite3_finalize(st);
    st = nullptr;
    if (sqlite3_prepare_v2(db, (select + " WHERE rowid = ?").constData(), -1, &st, nullptr) == SQLITE_OK)
        for (int k = 1; k <= lastKey; ++k) {
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, k);
            while (sqlite3_step(st) == SQLITE_ROW)
                add(st);
        }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The row ids of the rows a repair set aside (PROBLEM_ROWID of a problem table, else the key).
QSet<qint64> setAsideIds(const QStringList& tables) {
    QSet<qint64> ids;
    for (const QString& path : tables) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            QString inner;
            QStringList columns;
            tableguard::readTableColumns(path, inner, columns);
            const QString idColumn = columns.contains("PROBLEM_ROWID") ? QString("PROBLEM_ROWID") : columns.value(0);
            sqlite3_stmt* st = nullptr;
            if (!idColumn.isEmpty() &&
                sqlite3_prepare_v2(db, ("SELECT \"" + idColumn + "\" FROM \"" + inner + "\"").toUtf8().constData(), -1,
                                   &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    ids.insert(sqlite3_column_int64(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    return ids;
}

// A value as the program reads it in a field of this kind: a date or a time by what its text
// says (the engine reads "1999-02*26" as the 26th of February 1999, and a rebuild that moves the
// row through the engine writes it as it reads it), an empty text as no value (the engine stores
// no empty text), anything else as stored.
QVariant asTheEngineReads(char kind, const QVariant& v) {
    if (v.typeId() != QMetaType::QString)
        return v;
    const QString s = v.toString();
    if (s.isEmpty() && (kind == 'A' || kind == 'M'))
        return QVariant();
    QVariant read;
    switch (kind) {
    case 'D': read = QDate::fromString(s.left(10), Qt::ISODate); break;
    case 'T': {
        QTime t = QTime::fromString(s, Qt::ISODateWithMs);
        if (!t.isValid())
            t = QTime::fromString(s, QStringLiteral("HH:mm:ss.zzz"));
        read = t;
        break;
    }
    case '@': read = QDateTime::fromString(s, Qt::ISODate); break;
    default: return v;
    }
    return read.isValid() && !read.isNull() ? read : v;
}

// Whether a row holds the values read, the dates and times as the program reads them.
bool holds(const QVariantList& row, const QVariantList& read, const QList<char>& kinds) {
    if (row.size() != read.size())
        return false;
    for (int i = 0; i < row.size(); ++i)
        if (!sameValue(row[i], read[i]) &&
            !sameValue(asTheEngineReads(kinds.value(i), row[i]), asTheEngineReads(kinds.value(i), read[i])))
            return false;
    return true;
}

QString firstIds(const QList<qint64>& ids) {
    QStringList out;
    for (int i = 0; i < ids.size() && i < 20; ++i)
        out << QString::number(ids[i]);
    return out.join(", ");
}

// The four roads of a repair over a damaged copy of one table.
class RepairRoadsTest : public GuardFixture {
protected:
    tgtest::UtcZone zone_;

    enum class Road { Utility, OpenWithout, OpenWith, Alias };
    // Repairs DATA's copy of the damaged file on one road; the tables holding what was set aside.
    QStringList repairOn(Road road, const Shape& shape, const QByteArray& damaged) {
        for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(data(), f));
        QFile::remove(logFile());
        {
            QFile out(file(data(), shape.file));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(damaged);
        }
        if (road == Road::Alias) {
            tableguard::TRebuilder rb;
            rb.ProtectedAlias = "TGDATA";
            rb.BackUpStrAlias = "TGBAK";
            rb.ErrorLogFile = logFile();
            rb.TUtilDLLinstalled = true;
            rb.UseTUtilForRepair = true;
            rb.setTableNameList({shape.file});
            EXPECT_NO_THROW(rb.CheckAlias());
            account_ = rb.LastRepair();
            return account_.setAsideIn;
        }
        table_.setTableName(shape.file);
        backup_.setTableName(shape.file);
        auto p = makeProtector();
        p->TUtilDLLinstalled = road != Road::OpenWithout;
        p->UseTUtilForRepair = road != Road::OpenWithout;
        if (road == Road::Utility)
            EXPECT_NO_THROW(p->RepairTable(true, "Fuzz"));
        else
            EXPECT_NO_THROW(p->ProtectedOpen());
        table_.Close();
        account_ = p->LastRepair();
        return account_.setAsideIn;
    }
    const QList<QPair<Road, const char*>> roads_{{Road::Utility, "the table utility's rebuild"},
                                                 {Road::OpenWithout, "the protected opening without the table utility"},
                                                 {Road::OpenWith, "the protected opening with the table utility"},
                                                 {Road::Alias, "the alias-wide check"}};
    tableguard::RepairAccount account_;   // of the last repair

};

using Case = std::tuple<int, int>;   // the shape, the seed

class ReadableRowsTest : public RepairRoadsTest, public ::testing::WithParamInterface<Case> {};

// On every road: each row plain SQLite reads is in the rebuilt table with the values SQLite
// reads, or in the problem table; each row whose pages came through the damage unchanged is in
// the rebuilt table unchanged; no row of key 0 is made.
TEST_P(ReadableRowsTest, EveryRowPlainSqliteReadsIsKeptOnEveryRoad) {
    const Shape& shape = kShapes[std::get<0>(GetParam())];
    const int seed = std::get<1>(GetParam());
    ASSERT_EQ(PyRandom(1).next32(), 577090037u) << "random.Random(1).getrandbits(32)";
    const QString work = root() + "/work";
    QDir(root()).mkpath("work");
    const QString pristine = work + "/" + shape.file;
    shape.make(pristine, shape.rows);
    const RowMap original = readRowsOf(pristine, nullptr, shape.inner);
    ASSERT_EQ(original.size(), shape.rows);
    const QMap<qint64, QSet<int>> pagesOf = pagesOfRows(pristine, shape.inner);
    QList<char> kinds;   // of the columns in the order the file stores them
    {
        QString inner;
        QStringList columns;
        ASSERT_TRUE(tableguard::readTableColumns(pristine, inner, columns));
        for (const QString& c : columns)
            kinds << orvo::common::findTableSpec(shape.file)->field(c)->type;
    }
    const QByteArray clean = bytes(pristine);
    const QByteArray damaged = flipped(clean, shape.flips, seed);
    const QString damagedFile = work + "/damaged.DB";
    {
        QFile out(damagedFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
    }
    const QMultiMap<qint64, QVariantList> readable = readBySqlite(damagedFile, shape.inner, shape.rows);
    // Rows whose leaf and overflow pages came through unchanged.
    constexpr int P = 4096;
    QSet<int> hit;
    for (qsizetype at = 0; at < clean.size(); at += P)
        if (damaged.mid(at, P) != clean.mid(at, P))
            hit.insert(int(at / P) + 1);
    QList<qint64> intact;
    for (auto it = pagesOf.cbegin(); it != pagesOf.cend(); ++it)
        if (!it.value().intersects(hit))
            intact << it.key();
    {
        dbe::Table b;
        b.setDatabaseName(bak());
        b.setTableName(shape.file);
        b.CreateTable(*orvo::common::findTableSpec(shape.file));
    }
    useTUtil(true);
    for (const auto& [road, name] : roads_) {
        SCOPED_TRACE(name);
        const QStringList setAside = repairOn(road, shape, damaged);
        const QString table = file(data(), shape.file);
        bool whole = false;
        const RowMap after = readRowsOf(table, &whole, shape.inner);
        ASSERT_TRUE(whole) << "the table cannot be read after the repair: " << log(logFile()).toStdString();
        EXPECT_FALSE(after.contains(0)) << "a row of nulls was kept as a row";
        const QSet<qint64> aside = setAsideIds(setAside);
        QList<qint64> lost;
        QString firstLost;
        for (auto it = readable.cbegin(); it != readable.cend(); ++it) {
            const qint64 id = it.key();
            if (aside.contains(id) || holds(after.value(id), it.value(), kinds))
                continue;
            if (lost.isEmpty())
                firstLost = QStringLiteral("row %1 read as %2, now %3")
                                .arg(id)
                                .arg(tableguard::describeValues(it.value()).left(300),
                                     after.contains(id) ? tableguard::describeValues(after.value(id)).left(300)
                                                        : QStringLiteral("nowhere"));
            lost << id;
        }
        EXPECT_TRUE(lost.isEmpty()) << lost.size() << " of the " << readable.size()
                                    << " rows sqlite3 reads are neither in the table as read nor set aside: "
                                    << firstIds(lost).toStdString() << "; " << firstLost.toStdString();
        QList<qint64> changed;
        for (qint64 id : intact)
            if (!sameRow(after.value(id), original.value(id)))
                changed << id;
        EXPECT_TRUE(changed.isEmpty()) << changed.size() << " of the " << intact.size()
                                       << " rows on intact pages are not in the table as they were: "
                                       << firstIds(changed).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReadableRowsTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kShapes))), ::testing::Range(1, 21)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(kShapes[std::get<0>(info.param)].name) + "_seed" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The pages of a table's tree from SQLite's dbstat table: its root (an interior page) and its
// leaves in key order, each with its path.
struct TreePages {
    int root = 0;
    QList<int> leaves;
};
TreePages treePages(const QString& path, const QString& table) {
    TreePages t;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno, pagetype, path FROM dbstat WHERE name = ? ORDER BY path", -1, &st, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QByteArray type(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        const QByteArray at(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        if (at == "/")
            t.root = sqlite3_column_int(st, 0);
        else if (type == "leaf")
            t.leaves << sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return t;
}

QString quickCheck(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out.join(" | ");
}

// The smallest damage seen to lose rows that SQLite reads: 7 bytes in 3 pages of the patients'
// table. A leaf: the payload size of one cell grown by one (that record overlaps the next; nobody
// reads it any more, and SQLite's scan stops there). The interior page: the pointer of a cell
// further on with high bits set (out of the page, as the quick check says; SQLite masks it to the
// page size and still follows it) and two bytes of its free space. The leaf that cell leads to:
// its first-freeblock field and a byte of its free space (SQLite reads its rows by key). Every road
// keeps every row plain SQLite reads, and the account counts the one record lost, no page.
TEST_F(RepairRoadsTest, SevenBytesInThreePagesLoseNoRowSqliteReads) {
    const Shape& shape = kShapes[1];
    const QString work = root() + "/work";
    QDir(root()).mkpath("work");
    const QString pristine = work + "/Patient.DB";
    makePatients(pristine, 5000);
    const TreePages tree = treePages(pristine, "Patient");
    ASSERT_GT(tree.root, 0);
    ASSERT_GT(tree.leaves.size(), 250);
    constexpr int P = 4096;
    QByteArray f = bytes(pristine);
    const auto u16 = [&](qsizetype at) { return (int(uchar(f[at])) << 8) | uchar(f[at + 1]); };
    const qsizetype interior = qsizetype(tree.root - 1) * P;
    ASSERT_EQ(uchar(f[interior]), 0x05);
    const int cells = u16(interior + 3);
    const int k = std::min(207, cells / 2);
    const int freeStart = 12 + 2 * cells, freeEnd = u16(interior + 5);
    ASSERT_GT(freeEnd - freeStart, 8);
    f[interior + 12 + 2 * k] = char(uchar(f[interior + 12 + 2 * k]) | 0x60);   // the cell's offset: 25,000 and more
    f[interior + freeStart + 3] = char(f[interior + freeStart + 3] ^ 0x21);
    f[interior + freeStart + 5] = char(f[interior + freeStart + 5] ^ 0x42);
    const auto leafOfCell = [&](int cell) {   // the child a cell of the interior page leads to
        const int offset = u16(interior + 12 + 2 * cell) & (P - 1);
        return (int(uchar(f[interior + offset])) << 24) | (int(uchar(f[interior + offset + 1])) << 16) |
               (int(uchar(f[interior + offset + 2])) << 8) | uchar(f[interior + offset + 3]);
    };
    const int leafA = leafOfCell(k);
    const qsizetype a = qsizetype(leafA - 1) * P;
    ASSERT_EQ(uchar(f[a]), 0x0D);
    ASSERT_LT(8 + 2 * u16(a + 3) + 10, u16(a + 5)) << "a byte of its free space";
    f[a + 1] = char(0xFF);   // the first free block: beyond the page
    f[a + 2] = char(0xF0);
    f[a + 8 + 2 * u16(a + 3) + 10] = char(f[a + 8 + 2 * u16(a + 3) + 10] ^ 0x11);
    const int leafB = leafOfCell(k - 40);
    const qsizetype b = qsizetype(leafB - 1) * P;
    ASSERT_EQ(uchar(f[b]), 0x0D);
    const int cellB = u16(b + 8 + 2 * 3);   // its fourth cell: payload size (2 bytes), row id
    ASSERT_EQ(uchar(f[b + cellB]) & 0x80, 0x80);
    f[b + cellB + 1] = char(uchar(f[b + cellB + 1]) + 1);
    QList<qint64> rowsA, rowsB;
    const QMap<qint64, QSet<int>> pagesOf = pagesOfRows(pristine);
    for (auto it = pagesOf.cbegin(); it != pagesOf.cend(); ++it) {
        if (it.value().contains(leafA)) rowsA << it.key();
        if (it.value().contains(leafB)) rowsB << it.key();
    }
    const QString damagedFile = work + "/damaged.DB";
    {
        QFile out(damagedFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f);
    }
    int changedBytes = 0;
    const QByteArray clean = bytes(pristine);
    for (qsizetype i = 0; i < f.size(); ++i)
        changedBytes += f[i] != clean[i];
    ASSERT_EQ(changedBytes, 7);
    EXPECT_TRUE(quickCheck(damagedFile).contains(QStringLiteral("On tree page %1 cell %2: Offset").arg(tree.root).arg(k)))
        << quickCheck(damagedFile).toStdString();
    bool whole = true;
    readRowsOf(damagedFile, &whole);
    EXPECT_FALSE(whole) << "plain SQLite's scan stops at the overlapping cell";
    const QMultiMap<qint64, QVariantList> readable = readBySqlite(damagedFile, "Patient", 5000);
    ASSERT_GE(rowsB.size(), 4);
    EXPECT_EQ(readable.size(), 4999);
    EXPECT_FALSE(readable.contains(rowsB[3])) << "the record whose size grew is read by nobody";
    for (qint64 id : rowsA)
        EXPECT_TRUE(readable.contains(id)) << "plain SQLite reads row " << id << " by its key";
    {
        dbe::Table bk;
        bk.setDatabaseName(bak());
        bk.setTableName(shape.file);
        bk.CreateTable(*orvo::common::findTableSpec(shape.file));
    }
    useTUtil(true);
    for (const auto& [road, name] : roads_) {
        SCOPED_TRACE(name);
        const QSet<qint64> aside = setAsideIds(repairOn(road, shape, f));
        bool read = false;
        const RowMap after = readRowsOf(file(data(), shape.file), &read);
        ASSERT_TRUE(read);
        QList<qint64> lost;
        for (auto it = readable.cbegin(); it != readable.cend(); ++it)
            if (!aside.contains(it.key()) && !sameRow(after.value(it.key()), it.value()))
                lost << it.key();
        EXPECT_TRUE(lost.isEmpty()) << "rows plain SQLite reads, lost: " << firstIds(lost).toStdString();
        EXPECT_EQ(account_.rowsRescued, 4999);
        EXPECT_EQ(account_.rowsSetAside, 0);
        EXPECT_EQ(account_.recordsUnreadable, 1);
        EXPECT_EQ(account_.pagesUnreadable, 0);
        EXPECT_FALSE(account_.complete);
    }
}

} // namespace
