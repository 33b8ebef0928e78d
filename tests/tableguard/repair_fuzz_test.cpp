// Repairs of a realistic table (texts, numbers, dates, memos, blobs up to 20 KB) damaged in many
// ways, through the four repair paths: the internal rebuild with and without IsKillData, the
// table utility and the alias-wide check. Which rows sat on intact pages is known from SQLite's
// dbstat table before the damage; none of them may be lost or changed, success may only be
// logged when nothing was left behind, and neither sqlite3's own ".recover" nor plain SQLite
// looking rows up by row id may read whole a row that the repair lost.
#include "Fixture.h"
#include "FuzzSupport.h"

#include <tableguard/Salvage.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <sqlite3.h>

#include <functional>

using namespace tgtest;

namespace {

const QStringList kFields{"ID", "NOM", "PRENOM", "NAISS", "POIDS", "TAILLE", "ACTIF",
                          "CREE", "HEURE", "MEMO", "PHOTO", "MONTANT", "CODE"};

void createFuzzTable(const QString& path) {
    dbe::Table t;
    t.setDatabaseName(QFileInfo(path).absolutePath());
    t.setTableName(QFileInfo(path).fileName());
    t.FieldDefs = {dbe::FieldDef("ID", dbe::FieldType::AutoInc),    dbe::FieldDef("NOM", dbe::FieldType::String, 40),
                   dbe::FieldDef("PRENOM", dbe::FieldType::String, 30), dbe::FieldDef("NAISS", dbe::FieldType::Date),
                   dbe::FieldDef("POIDS", dbe::FieldType::Float),    dbe::FieldDef("TAILLE", dbe::FieldType::Smallint),
                   dbe::FieldDef("ACTIF", dbe::FieldType::Boolean),  dbe::FieldDef("CREE", dbe::FieldType::DateTime),
                   dbe::FieldDef("HEURE", dbe::FieldType::Time),     dbe::FieldDef("MEMO", dbe::FieldType::Memo),
                   dbe::FieldDef("PHOTO", dbe::FieldType::Blob),     dbe::FieldDef("MONTANT", dbe::FieldType::Currency),
                   dbe::FieldDef("CODE", dbe::FieldType::Integer)};
    t.IndexDefs = {dbe::IndexDef("", "ID", dbe::ixPrimary | dbe::ixUnique),
                   dbe::IndexDef("ByNom", "NOM", dbe::ixCaseInsensitive)};
    t.CreateTable();
}

void fillFuzzTable(const QString& path, int rows) {
    tableguard::RawTableWriter w;
    ASSERT_TRUE(w.open(path, kFields.mid(1))) << w.error().toStdString();
    QRandomGenerator gen(7);
    for (int i = 1; i <= rows; ++i) {
        QByteArray photo;
        if (i % 8 == 0) {
            photo.resize(gen.bounded(1000, 20 * 1024));
            for (char& c : photo)
                c = char(gen.bounded(256));
        }
        QString memo;
        if (i % 3 == 0)
            memo = QStringLiteral("Remarque %1 : ").arg(i) + QString(gen.bounded(10, 900), QChar(u'é' + i % 5));
        QVariantList v{QStringLiteral("Nom%1").arg(i),
                       i % 7 ? QVariant(QStringLiteral("Prénom %1").arg(i % 97)) : QVariant(),
                       QDate(1930 + i % 80, 1 + i % 12, 1 + i % 28).toString(Qt::ISODate),
                       40.0 + (i % 700) / 10.0,
                       qlonglong(140 + i % 60),
                       qlonglong(i % 2),
                       QStringLiteral("2026-12-%1T10:11:12.345").arg(1 + i % 28, 2, 10, QChar('0')),
                       QStringLiteral("08:%1:00.000").arg(i % 60, 2, 10, QChar('0')),
                       memo.isEmpty() ? QVariant() : QVariant(memo),
                       photo.isEmpty() ? QVariant() : QVariant(photo),
                       (i % 1000) * 1.25,
                       (qlonglong(i) * 1000003) % 2147483647};   // a long integer field holds 32 bits
        ASSERT_TRUE(w.write(v));
    }
    ASSERT_TRUE(w.commit());
}

// Rows that sqlite3's ".recover" finds in a damaged file and that equal an original row:
// from the table itself or from its lost-and-found table (row id in "id", values in c0..).
QSet<qint64> recoveredByShell(const QString& damaged, const RowMap& original, const QString& work) {
    QSet<qint64> found;
    const QString out = work + "/recovered.db";
    QFile::remove(out);
    QProcess dump;
    dump.start("sqlite3", {damaged, ".recover"});
    if (!dump.waitForFinished(60000))
        return found;
    QProcess load;
    load.start("sqlite3", {out});
    load.waitForStarted();
    load.write(dump.readAllStandardOutput());
    load.closeWriteChannel();
    load.waitForFinished(60000);
    const RowMap direct = readRowsOf(out);
    for (auto it = direct.cbegin(); it != direct.cend(); ++it)
        if (sameRow(original.value(it.key()), it.value()))
            found.insert(it.key());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(out).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM lost_and_found", -1, &st, nullptr) == SQLITE_OK) {
            const int cols = sqlite3_column_count(st);
            int idCol = -1, c0 = -1;
            for (int i = 0; i < cols; ++i) {
                const QString n = QString::fromUtf8(sqlite3_column_name(st, i));
                if (n == "id") idCol = i;
                if (n == "c0") c0 = i;
            }
            while (idCol >= 0 && c0 >= 0 && sqlite3_step(st) == SQLITE_ROW) {
                const qint64 id = sqlite3_column_int64(st, idCol);
                QVariantList v = columnValues(st, c0);
                if (!v.isEmpty())
                    v[0] = QVariant(id);  // the rowid alias is stored as null
                while (v.size() < original.value(id).size())
                    v << QVariant();
                if (original.contains(id) && sameRow(original.value(id), v))
                    found.insert(id);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return found;
}

// Rows that plain SQLite reads whole from a damaged file, looked up one by one by row id, and
// that equal an original row.
QSet<qint64> readableByLookup(const QString& damaged, const RowMap& original) {
    QSet<qint64> found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(damaged).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return found;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid, * FROM Patient WHERE rowid = ?", -1, &st, nullptr) == SQLITE_OK) {
        for (auto it = original.cbegin(); it != original.cend(); ++it) {
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, it.key());
            if (sqlite3_step(st) != SQLITE_ROW)
                continue;
            const QVariantList v = columnValues(st);
            if (sameRow(v, it.value()))
                found.insert(it.key());
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

struct Damage {
    const char* name;
    std::function<void(QByteArray& file, QRandomGenerator& gen, const QString& path)> apply;
    int seed = 0;   // the random generator's seed; 0: the next of the run's seeds
};

void flip(QByteArray& f, QRandomGenerator& gen, int count, qsizetype from = 0, qsizetype to = -1) {
    if (to < 0)
        to = f.size();
    for (int i = 0; i < count; ++i)
        f[from + gen.bounded(qint64(to - from))] ^= char(1 + gen.bounded(255));
}

void fillPage(QByteArray& f, int page, QRandomGenerator* gen, int pageSize = 4096) {
    for (int i = 0; i < pageSize && (page - 1) * pageSize + i < f.size(); ++i)
        f[(page - 1) * pageSize + i] = gen ? char(gen->bounded(256)) : char(0);
}

// Runs an SQL statement on the file (the damage done through SQLite itself).
void runSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

struct Pristine;

class RepairFuzzTest : public GuardFixture {
protected:
    tgtest::UtcZone zone_;
    static constexpr int kRows = 400;
    void runDamages(const Pristine& p, const QList<Damage>& damages, int firstSeed);
};

// A generated table before its damage: its rows, the pages of each row and a few pages of the
// data tree by role, for the targeted damages.
struct Pristine {
    QString path;
    RowMap original;
    QMap<qint64, QSet<int>> pages;
    QByteArray clean;
    int pageCount = 0;
    QList<int> leaves, overflow;
    int interior = 0;
};

constexpr int P = 4096;

void makePristine(Pristine& p, const QString& work, int rows) {
    p.path = work + "/Patient.DB";
    createFuzzTable(p.path);
    fillFuzzTable(p.path, rows);
    p.original = readRowsOf(p.path);
    ASSERT_EQ(p.original.size(), rows);
    p.pages = pagesOfRows(p.path);
    {
        QFile f(p.path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        p.clean = f.readAll();
    }
    p.pageCount = int(p.clean.size() / P);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(p.path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno, pagetype FROM dbstat WHERE name='Patient' ORDER BY pageno", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        if (type == "internal" && !p.interior) p.interior = sqlite3_column_int(st, 0);
        if (type == "leaf") p.leaves << sqlite3_column_int(st, 0);
        if (type == "overflow") p.overflow << sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    ASSERT_GT(p.leaves.size(), 10);
    ASSERT_GT(p.overflow.size(), 10);
    ASSERT_GT(p.interior, 0);
}

// Damages a copy of the table each way (seeds from firstSeed on) and repairs it through the four
// paths: no row whose pages came through unchanged may be lost or changed.
void RepairFuzzTest::runDamages(const Pristine& p, const QList<Damage>& damages, int firstSeed) {
    const QString work = QFileInfo(p.path).absolutePath();
    const RowMap& original = p.original;
    const QByteArray& clean = p.clean;
    const int pageCount = p.pageCount;
    createFuzzTable(file(bak(), "Patient.DB"));

    struct Path {
        const char* name;
        bool killData, tutil, alias;
    };
    const Path paths[] = {{"internal rebuild", false, false, false},
                          {"internal rebuild with IsKillData", true, false, false},
                          {"table utility", false, true, false},
                          {"alias-wide check", false, true, true}};
    useTUtil(true);
    const QString table = file(data(), "Patient.DB");

    int seed = firstSeed;
    for (const Damage& d : damages) {
        ++seed;
        if (d.seed)
            seed = d.seed;
        QFile::remove(work + "/damaged.DB");
        QFile::copy(p.path, work + "/damaged.DB");
        QByteArray damaged = clean;
        QRandomGenerator gen(quint32(seed * 7919));
        d.apply(damaged, gen, work + "/damaged.DB");
        {
            QFile out(work + "/damaged.DB");
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(damaged);
        }
        // Rows whose leaf and overflow pages came through unchanged.
        QSet<int> hit;
        for (int pg = 1; pg <= pageCount; ++pg)
            if (damaged.size() < qsizetype(pg) * P || damaged.mid((pg - 1) * P, P) != clean.mid((pg - 1) * P, P))
                hit.insert(pg);
        QList<qint64> intact;
        for (auto it = p.pages.cbegin(); it != p.pages.cend(); ++it)
            if (!it.value().intersects(hit))
                intact << it.key();
        QSet<qint64> byShell = recoveredByShell(work + "/damaged.DB", original, work);
        byShell.unite(readableByLookup(work + "/damaged.DB", original));

        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(d.name) + " (seed " + std::to_string(seed) + ") / " + path.name);
            for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(file(data(), f));
            QFile::remove(logFile());
            ASSERT_TRUE(QFile::copy(work + "/damaged.DB", table));
            if (path.alias) {
                tableguard::TRebuilder r;
                r.ProtectedAlias = "TGDATA";
                r.BackUpStrAlias = "TGBAK";
                r.ErrorLogFile = logFile();
                r.TUtilDLLinstalled = true;
                r.UseTUtilForRepair = true;
                r.setTableNameList({"Patient.DB"});
                EXPECT_NO_THROW(r.CheckAlias());
            } else {
                auto pr = makeProtector();
                pr->IsKillData = path.killData;
                pr->TUtilDLLinstalled = path.tutil;
                pr->UseTUtilForRepair = path.tutil;
                EXPECT_NO_THROW(pr->RepairTable(true, "Fuzz"));
            }
            // The table opens, or the open fails with an engine error.
            try {
                dbe::Table t(data(), "Patient.DB");
                t.Open();
                t.Close();
            } catch (const dbe::EngineError&) {
            } catch (...) {
                ADD_FAILURE() << "the open after the repair raised something other than an engine error";
            }
            const QString log = GuardFixture::log(logFile());
            // The damaged file left in place (the repair gave up), or a table that reads whole.
            bool readable = false;
            const RowMap after = readRowsOf(table, &readable);
            if (!readable) {
                EXPECT_EQ(bytes(table), damaged) << "a table the repair wrote cannot be read";
                EXPECT_FALSE(log.contains("successully repaired")) << log.toStdString();
                continue;
            }
            int lost = 0, changed = 0;
            QString firstChange, firstLoss;
            for (qint64 id : intact) {
                if (!after.contains(id)) {
                    if (!lost++)
                        firstLoss = QStringLiteral("row %1").arg(id);
                } else if (!sameRow(after.value(id), original.value(id))) {
                    if (!changed++) {
                        const QVariantList& a = after.value(id);
                        const QVariantList& o = original.value(id);
                        int col = 0;
                        while (col < a.size() && col < o.size() && sameValue(a[col], o[col]))
                            ++col;
                        firstChange = QStringLiteral("row %1, field %2 is now %3, was %4")
                                          .arg(id)
                                          .arg(kFields.value(col))
                                          .arg(tableguard::describeValues({a.value(col)}).left(120),
                                               tableguard::describeValues({o.value(col)}).left(120));
                    }
                }
            }
            EXPECT_EQ(lost, 0) << "rows on intact pages lost, of " << intact.size() << ", first " << firstLoss.toStdString();
            EXPECT_EQ(changed, 0) << "rows on intact pages changed: " << firstChange.toStdString();
            int lostToShell = 0;
            for (qint64 id : byShell)
                if (!after.contains(id) || !sameRow(after.value(id), original.value(id)))
                    ++lostToShell;
            QString firstLostToShell;
            for (qint64 id : byShell)
                if (!after.contains(id) || !sameRow(after.value(id), original.value(id))) {
                    firstLostToShell = QStringLiteral("row %1%2").arg(id).arg(intact.contains(id) ? " (intact page)" : "");
                    break;
                }
            EXPECT_EQ(lostToShell, 0) << "rows that plain SQLite reads whole and the repair lost, first " << firstLostToShell.toStdString();
            // Success only when nothing was left behind.
            if (log.contains("successully repaired")) {
                EXPECT_EQ(after.size(), original.size()) << log.toStdString();
            }
            if (!path.killData) {
                EXPECT_FALSE(after.isEmpty()) << "a table with rows replaced by an empty one";
            }
        }
    }
}

TEST_F(RepairFuzzTest, EveryRowOnAnIntactPageComesBackThroughEveryRepairPath) {
    const QString work = root() + "/work";
    QDir(root()).mkpath("work");
    Pristine p;
    makePristine(p, work, kRows);
    const int pageCount = p.pageCount;
    const QList<int>& leaves = p.leaves;
    const QList<int>& overflow = p.overflow;
    const int interior = p.interior;
    const QList<Damage> damages = {
        {"truncated at 90 %", [](QByteArray& f, QRandomGenerator&, const QString&) { f.truncate(f.size() * 9 / 10); }},
        {"truncated at 50 %", [](QByteArray& f, QRandomGenerator&, const QString&) { f.truncate(f.size() / 2); }},
        {"truncated at a random offset",
         [](QByteArray& f, QRandomGenerator& g, const QString&) { f.truncate(g.bounded(qint64(P), qint64(f.size()))); }},
        {"truncated inside page 2", [](QByteArray& f, QRandomGenerator&, const QString&) { f.truncate(P + 100); }},
        {"header zeroed", [](QByteArray& f, QRandomGenerator&, const QString&) { f.replace(0, 100, QByteArray(100, 0)); }},
        {"page 1 zeroed", [](QByteArray& f, QRandomGenerator&, const QString&) { fillPage(f, 1, nullptr); }},
        {"20 bytes flipped in page 1", [](QByteArray& f, QRandomGenerator& g, const QString&) { flip(f, g, 20, 0, P); }},
        {"a column renamed in the stored definition",
         [](QByteArray& f, QRandomGenerator&, const QString&) {
             const qsizetype at = f.indexOf("\"PRENOM\"");
             ASSERT_GT(at, 0);
             f[at + 3] = 'X';
         }},
        {"page size in the header wrong",
         [](QByteArray& f, QRandomGenerator&, const QString&) { f[16] = 0x04; f[17] = 0x00; }},
        {"random page (leaf)", [&](QByteArray& f, QRandomGenerator& g, const QString&) { fillPage(f, leaves[leaves.size() / 2], &g); }},
        {"zeroed page (leaf)", [&](QByteArray& f, QRandomGenerator&, const QString&) { fillPage(f, leaves[3], nullptr); }},
        {"random page (interior)", [&](QByteArray& f, QRandomGenerator& g, const QString&) { fillPage(f, interior, &g); }},
        {"zeroed page (interior)", [&](QByteArray& f, QRandomGenerator&, const QString&) { fillPage(f, interior, nullptr); }},
        {"zeroed page (overflow)", [&](QByteArray& f, QRandomGenerator&, const QString&) { fillPage(f, overflow[5], nullptr); }},
        {"random pages (five)",
         [&](QByteArray& f, QRandomGenerator& g, const QString&) {
             for (int i = 0; i < 5; ++i)
                 fillPage(f, 2 + g.bounded(pageCount - 1), &g);
         }},
        {"two leaves swapped",
         [&](QByteArray& f, QRandomGenerator&, const QString&) {
             const int a = leaves[2], b = leaves[leaves.size() - 3];
             const QByteArray pa = f.mid((a - 1) * P, P);
             f.replace((a - 1) * P, P, f.mid((b - 1) * P, P));
             f.replace((b - 1) * P, P, pa);
         }},
        {"1 byte flipped", [](QByteArray& f, QRandomGenerator& g, const QString&) { flip(f, g, 1); }},
        {"10 bytes flipped", [](QByteArray& f, QRandomGenerator& g, const QString&) { flip(f, g, 10); }},
        {"100 bytes flipped", [](QByteArray& f, QRandomGenerator& g, const QString&) { flip(f, g, 100); }},
        {"1000 bytes flipped", [](QByteArray& f, QRandomGenerator& g, const QString&) { flip(f, g, 1000); }},
        {"garbage", [](QByteArray& f, QRandomGenerator& g, const QString&) { flip(f, g, int(f.size()) * 4); }},
        {"field list dropped",
         [](QByteArray& f, QRandomGenerator&, const QString& path) {
             runSql(path, "DROP TABLE _dbe_fields");
             f = GuardFixture::bytes(path);
         }},
        {"table information dropped",
         [](QByteArray& f, QRandomGenerator&, const QString& path) {
             runSql(path, "DROP TABLE _dbe_info");
             f = GuardFixture::bytes(path);
         }},
        {"field list renamed",
         [](QByteArray& f, QRandomGenerator&, const QString& path) {
             runSql(path, "ALTER TABLE _dbe_fields RENAME TO other_fields");
             f = GuardFixture::bytes(path);
         }},
        {"data table renamed",
         [](QByteArray& f, QRandomGenerator&, const QString& path) {
             runSql(path, "ALTER TABLE Patient RENAME TO Someone");
             f = GuardFixture::bytes(path);
         }},
    };
    runDamages(p, damages, 1);
}

} // namespace

namespace {

// Rows whose only damage is a byte that is no UTF-8 (in a name, in a memo), on pages after one
// that stops plain SQLite's scan: plain SQLite still reads them by row id, and every path brings
// them back, the bad bytes read as U+FFFD and every other value intact, and says so.
TEST_F(RepairFuzzTest, ARowWithADamagedCharacterComesBackThroughEveryRepairPath) {
    const QString work = root() + "/work";
    QDir(root()).mkpath("work");
    Pristine p;
    makePristine(p, work, kRows);
    QByteArray damaged = p.clean;
    RowMap expected = p.original;
    const int zeroed = p.leaves[1];
    // The bytes of a row's text inside its own leaf page (not the index's copy of a name).
    auto spoil = [&](qint64 id, const QByteArray& text, int offset, char byte) {
        int leaf = 0;
        for (int page : p.pages.value(id))
            if (p.leaves.contains(page))
                leaf = page;
        ASSERT_GT(leaf, 0);
        ASSERT_NE(leaf, zeroed);
        const qsizetype at = damaged.indexOf(text, qsizetype(leaf - 1) * P);
        ASSERT_GE(at, 0) << text.constData();
        ASSERT_LT(at + text.size(), qsizetype(leaf) * P) << text.constData();
        damaged[at + offset] = byte;
        // the same byte in the row's value (the columns in the order the file stores them)
        QVariantList& row = expected[id];
        int field = 0;
        while (field < row.size() && !row[field].toString().toUtf8().contains(text))
            ++field;
        ASSERT_LT(field, row.size());
        QByteArray stored = row[field].toString().toUtf8();
        stored[stored.indexOf(text) + offset] = byte;
        row[field] = QString::fromUtf8(stored);
        ASSERT_TRUE(row[field].toString().contains(QChar(0xFFFD))) << id;
    };
    spoil(77, "Nom77", 1, char(0xE9));                   // "N\xE9m77": a Latin-1 byte in the name
    spoil(123, "Remarque 123 : ", 15, char(0xFF));       // the first "é" of the memo broken
    spoil(300, "Remarque 300 : ", 16, char(0x41));       // its second byte: a lead byte alone
    fillPage(damaged, zeroed, nullptr);
    QSet<qint64> lost;
    for (auto it = p.pages.cbegin(); it != p.pages.cend(); ++it)
        if (it.value().contains(zeroed))
            lost.insert(it.key());
    ASSERT_FALSE(lost.isEmpty());
    for (qint64 id : lost)
        expected.remove(id);
    {
        const QString copy = work + "/damaged.DB";
        QFile::remove(copy);
        QFile out(copy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
        out.close();
        bool whole = true;
        readRowsOf(copy, &whole);
        ASSERT_FALSE(whole) << "plain SQLite's scan stops at the zeroed leaf";
        const QSet<qint64> looked = readableByLookup(copy, expected);
        for (qint64 id : {77, 123, 300})
            EXPECT_TRUE(looked.contains(id)) << "plain SQLite reads row " << id;
    }
    createFuzzTable(file(bak(), "Patient.DB"));
    useTUtil(true);
    const QString table = file(data(), "Patient.DB");
    struct Path {
        const char* name;
        bool killData, tutil, alias;
    };
    const Path paths[] = {{"internal rebuild", false, false, false},
                          {"internal rebuild with IsKillData", true, false, false},
                          {"table utility", false, true, false},
                          {"alias-wide check", false, true, true}};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(data(), f));
        QFile::remove(logFile());
        {
            QFile out(table);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(damaged);
        }
        if (path.alias) {
            tableguard::TRebuilder r;
            r.ProtectedAlias = "TGDATA";
            r.BackUpStrAlias = "TGBAK";
            r.ErrorLogFile = logFile();
            r.TUtilDLLinstalled = true;
            r.UseTUtilForRepair = true;
            r.setTableNameList({"Patient.DB"});
            EXPECT_NO_THROW(r.CheckAlias());
        } else {
            auto pr = makeProtector();
            pr->IsKillData = path.killData;
            pr->TUtilDLLinstalled = path.tutil;
            pr->UseTUtilForRepair = path.tutil;
            EXPECT_NO_THROW(pr->RepairTable(true, "Fuzz"));
        }
        bool readable = false;
        const RowMap after = readRowsOf(table, &readable);
        ASSERT_TRUE(readable) << GuardFixture::log(logFile()).toStdString();
        // Only the rows of the zeroed leaf are missing: every other is there, the three with
        // their character replaced and nothing else changed.
        EXPECT_EQ(after.size(), expected.size());
        for (qint64 id : {77, 123, 300, 1, 200, 400}) {
            EXPECT_TRUE(sameRow(after.value(id), expected.value(id)))
                << "row " << id << ": " << tableguard::describeValues(after.value(id)).left(200).toStdString();
        }
        const QString log = GuardFixture::log(logFile());
        EXPECT_FALSE(log.contains("successully repaired")) << log.toStdString();
        EXPECT_TRUE(log.contains("3 rows with damaged characters")) << log.toStdString();
    }
}

// Random byte flips over a 5,000-row table, 1,000 of them, through every path (the alias-wide
// check among them). With seed 7 a cell of a damaged page has its row id turned into the id of
// a row on an intact page: the intact record keeps its row. The other seeds damage a page
// where plain SQLite still reads a row whole: a cell pointer with a flipped high bit (SQLite
// masks it to the page size), a damaged free-block pointer in a leaf's header, a damaged link
// on the last page of an overflow chain (never read), and a record header whose null became a
// reserved serial type (read as a null).
TEST_F(RepairFuzzTest, FlipsOverAFiveThousandRowTable) {
    const QString work = root() + "/work";
    QDir(root()).mkpath("work");
    Pristine p;
    makePristine(p, work, 5000);
    const auto flips = [](QByteArray& f, QRandomGenerator& g, const QString&) { flip(f, g, 1000); };
    QList<Damage> damages;
    for (int seed : {7, 12, 15, 18, 32})
        damages << Damage{"1000 bytes flipped over 5,000 rows", flips, seed};
    runDamages(p, damages, 6);
}

// --- precedence, record by record

// A leaf page of a table file: its cells' offsets in the file.
QList<qsizetype> cellsOf(const QByteArray& file, int page) {
    const qsizetype base = qsizetype(page - 1) * P;
    const auto u = [&](qsizetype at) { return (uchar(file[at]) << 8) | uchar(file[at + 1]); };
    QList<qsizetype> cells;
    for (int i = 0, n = u(base + 3); i < n; ++i)
        cells << base + u(base + 8 + 2 * i);
    return cells;
}

// Leaf pages of the data table in key order, each with its row ids.
QList<QPair<int, QList<qint64>>> leavesOf(const QString& path, const QString& table) {
    QList<QPair<int, QList<qint64>>> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QList<qint64> ids;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rowid FROM " + table + " ORDER BY rowid").toUtf8().constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        ids << sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, ("SELECT pageno, ncell FROM dbstat WHERE name='" + table + "' AND pagetype='leaf' ORDER BY path")
                               .toUtf8().constData(), -1, &st, nullptr);
    int next = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QList<qint64> rows = ids.mid(next, sqlite3_column_int(st, 1));
        next += int(rows.size());
        out << qMakePair(sqlite3_column_int(st, 0), rows);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// A record of a damaged page never takes the key of a record of an intact page, on the row id
// nor on a unique index, whichever SQLite reads first; the loser is handed to the problem
// table, nothing readable is dropped.
TEST_F(RepairFuzzTest, ARecordOfADamagedPageNeverTakesTheKeyOfAnIntactOne) {
    const QString src = file(root(), "Keys.DB"), dest = file(root(), "Rebuilt.DB");
    auto create = [](const QString& path) {
        dbe::Table t;
        t.setDatabaseName(QFileInfo(path).absolutePath());
        t.setTableName(QFileInfo(path).fileName());
        t.FieldDefs = {dbe::FieldDef("ID", dbe::FieldType::AutoInc), dbe::FieldDef("NOM", dbe::FieldType::String, 10),
                       dbe::FieldDef("MEMO", dbe::FieldType::String, 250)};
        t.IndexDefs = {dbe::IndexDef("", "ID", dbe::ixPrimary | dbe::ixUnique), dbe::IndexDef("ByNom", "NOM", dbe::ixUnique)};
        t.CreateTable();
    };
    create(src);
    {
        tableguard::RawTableWriter w;
        ASSERT_TRUE(w.open(src, {"NOM", "MEMO"}));
        for (int i = 1; i <= 400; ++i)
            ASSERT_TRUE(w.write({QString("N%1").arg(i, 5, 10, QChar('0')), QString(150, QChar('a' + i % 26))}));
        ASSERT_TRUE(w.commit());
    }
    const auto leaves = leavesOf(src, "Keys");
    ASSERT_GE(leaves.size(), 10);
    // Every id stays below 16384: a row id is a two-byte varint from 128 on.
    const auto& [pageA, rowsA] = leaves[7];    // a cell's row id turned into one of leaf B's
    const auto& [pageC, rowsC] = leaves[8];    // a cell's name turned into one of leaf B's, another made unreadable
    const auto& [pageB, rowsB] = leaves.last();
    ASSERT_GE(rowsA.first(), 128);
    QByteArray f;
    {
        QFile in(src);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        f = in.readAll();
    }
    const qint64 takenId = rowsB[2];
    {
        const qsizetype cell = cellsOf(f, pageA)[3];   // payload size (2 bytes), then the row id
        ASSERT_EQ(uchar(f[cell + 2]) & 0x80, 0x80);
        f[cell + 2] = char(0x80 | (takenId >> 7));
        f[cell + 3] = char(takenId & 0x7F);
    }
    const QByteArray takenName = QString("N%1").arg(rowsB[5], 5, 10, QChar('0')).toUtf8();
    const qint64 nameThief = rowsC[4];
    {
        const QByteArray own = QString("N%1").arg(nameThief, 5, 10, QChar('0')).toUtf8();
        const qsizetype at = f.indexOf(own, qsizetype(pageC - 1) * P);
        ASSERT_GT(at, 0);
        ASSERT_LT(at, qsizetype(pageC) * P);
        f.replace(at, own.size(), takenName);
        const QByteArray other = QString("N%1").arg(rowsC[6], 5, 10, QChar('0')).toUtf8();
        const qsizetype bad = f.indexOf(other, qsizetype(pageC - 1) * P);
        ASSERT_LT(bad, qsizetype(pageC) * P);
        f[bad + 1] = char(0xFF);   // a damaged character: the page is not sound
    }
    {
        QFile out(src);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(f);
    }

    create(dest);
    QList<tableguard::SalvagedRow> refused;
    const tableguard::SalvageResult r = tableguard::salvageInto(
        src, dest, [&](const tableguard::SalvagedRow& row, tableguard::RejectReason reason, const QString&) {
            EXPECT_EQ(reason, tableguard::RejectReason::KeyViolation);
            refused << row;
            return true;
        });
    const RowMap after = [&] {
        RowMap m;
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(dest).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid, NOM FROM Rebuilt", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            m.insert(sqlite3_column_int64(st, 0), {QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))});
        sqlite3_finalize(st);
        sqlite3_close(db);
        return m;
    }();
    // Leaf B came through whole, each row under its own id and name.
    for (qint64 id : rowsB)
        EXPECT_EQ(after.value(id).value(0).toString(), QString("N%1").arg(id, 5, 10, QChar('0'))) << "row " << id;
    // The two records that claimed its keys went to the problem table.
    ASSERT_EQ(refused.size(), 2);
    QSet<qint64> refusedIds;
    for (const auto& row : refused)
        refusedIds.insert(row.rowId);
    EXPECT_EQ(refusedIds, (QSet<qint64>{takenId, nameThief}));
    EXPECT_EQ(r.keptAside, 2);
    EXPECT_TRUE(r.everyReadableRowKept());
    EXPECT_FALSE(r.complete());
}

} // namespace
