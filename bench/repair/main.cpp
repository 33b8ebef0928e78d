// repair-bench [megabytes]: repairs a Data.DB of acquisitions (100 MB by default) whose pages are
// 10 % damaged (random bytes over random pages, page 1 spared), through the internal rebuild of
// the table protection, and times it beside a plain SQLite "VACUUM INTO" of the undamaged file
// (the cheapest whole copy SQLite makes). REPAIR_BENCH_ROUNDS rounds (5), each on a fresh copy of
// the damaged file, the two sides taking turns at going first; the first (cold) round and
// min / median / max of all rounds are printed. REPAIR_BENCH_DAMAGE=percent changes the share of
// damaged pages.
//
// repair-bench patients [seed...]: a patients' table of 5,000 rows (names with accents, notes of up
// to 230 characters) with 1,000 bytes changed at random offsets (seeds 1, 2 and 3 by default: plain
// SQLite reads most rows of each), repaired through the internal rebuild and through the table
// utility, each timed beside a plain copy of the rows plain SQLite reads from the damaged file (its
// scan as far as it goes, then a look-up of every key it did not give, inserted into an empty
// table of the same structure and committed), in the same rounds (REPAIR_BENCH_ROUNDS, 7).
#include "BenchTiming.h"

#include <tableguard/Protector.h>
#include <tableguard/Salvage.h>

#include <orvo/common/Schema.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Makes an empty Data.DB in the folder, with fields and indexes from the shared data table spec.
// main calls it for both the working folder and DATA.BAK; the empty table in DATA.BAK is then
// given to each repair as its structure backup.
void createData(const QString& folder) {
    dbe::Table t(folder, QStringLiteral("Data.DB"));
    for (const auto& f : orvo::common::dataTableSpec().fields)
        t.FieldDefs << dbe::FieldDef::fromSpec(f);
    for (const auto& i : orvo::common::dataTableSpec().indexes)
        t.IndexDefs << dbe::IndexDef::fromSpec(i);
    t.CreateTable();
}

// Acquisition rows of 4 to 60 KB of frames (as compressed frames look: not compressible).
int fill(const QString& path, qint64 bytes) {
    tableguard::RawTableWriter w;
    // The 17 names here set the order of the values built below: 8 leading values, then -1 for
    // each of I1 to I8, then 1 for ZIPPED.
    const QStringList cols{"TypeAcq", "NbImages", "Frequence", "DimImage", "ID_Pla", "Poids", "Data", "VP", "I1", "I2",
                           "I3", "I4", "I5", "I6", "I7", "I8", "ZIPPED"};
    // On failure it prints the writer's error and reports 0 rows, and main carries on with that
    // count.
    if (!w.open(path, cols)) {
        std::fprintf(stderr, "%s\n", qPrintable(w.error()));
        return 0;
    }
    // The seed is fixed, so every run builds the same rows and the same file for a given size.
    QRandomGenerator gen(2026);
    qint64 total = 0;
    int rows = 0;
    // Only frame bytes count toward the target, not file overhead, and the last row can pass the
    // target by up to one row of under 60 KB.
    while (total < bytes) {
        // The size is drawn from [4096, 61440). Filling with random 32-bit words makes the data
        // behave like compressed frames, which do not shrink.
        QByteArray frames(gen.bounded(4 * 1024, 60 * 1024), Qt::Uninitialized);
        for (qsizetype i = 0; i + 4 <= frames.size(); i += 4) {
            const quint32 v = gen.generate();
            std::memcpy(frames.data() + i, &v, 4);
        }
        total += frames.size();
        ++rows;
        // NbImages is derived from the frame size. For example, 10,000 bytes gives 10000 / 2304 =
        // 4, plus 1, so 5. Poids runs from 70.5 to 99.5 as rows % 30 cycles.
        QVariantList v{qlonglong(rows % 3), qlonglong(frames.size() / 2304 + 1), qlonglong(100), qlonglong(2304),
                       qlonglong(5), 70.5 + rows % 30, frames, qlonglong(120)};
        for (int k = 1; k <= 8; ++k)
            v << qlonglong(-1);
        v << qlonglong(1);
        w.write(v);
    }
    // The commit has to come before main reads the file back as the clean image.
    w.commit();
    return rows;
}

// Opens the file read-only only to ask its page size. If prepare or step fails, 4096 is returned,
// and main uses that value to cut the byte image into pages.
int pageSizeOf(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int size = 4096;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        size = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return size;
}

// Plain SQLite: VACUUM INTO of the sound file. A failure ends the program.
void vacuumInto(const QString& sound, const QString& into) {
    // SQLite's VACUUM INTO will not write over an existing non-empty file, so the target from the
    // previous round is removed first.
    QFile::remove(into);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(sound).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The target path goes into the SQL as a single-quoted string literal.
    const QByteArray sql = "VACUUM INTO '" + QFile::encodeName(into) + "'";
    char* err = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "repair-bench: ERROR VACUUM INTO: %s\n", err);
        std::exit(1);
    }
    sqlite3_free(err);
    sqlite3_close(db);
}

// The rows of the table in the folder (-1 when it cannot be opened).
int rowsIn(const QString& folder, const QString& table = QStringLiteral("Data.DB")) {
    // Any exception from Open or RecordCount becomes -1, so a table the repair left unreadable
    // still prints as a row count.
    dbe::Table after(folder, table);
    try {
        after.Open();
        return after.RecordCount();
    } catch (...) {
        return -1;
    }
}

// ---- the patients' table

void createPatients(const QString& folder) {
    dbe::Table t(folder, QStringLiteral("Patient.DB"));
    t.CreateTable(*orvo::common::findTableSpec(QStringLiteral("Patient.DB")));
}

// Column names follow the spec's field order. Each row's value is looked up in the map by the
// upper-cased name, so any spec field not in the map is written as a null QVariant.
void fillPatients(const QString& path) {
    const orvo::common::TableSpec& spec = *orvo::common::findTableSpec(QStringLiteral("Patient.DB"));
    QStringList names;
    for (const auto& f : spec.fields)
        names << f.name;
    tableguard::RawTableWriter w;
    if (!w.open(path, names)) {
        std::fprintf(stderr, "%s\n", qPrintable(w.error()));
        std::exit(1);
    }
    // The fixed seed gives the same 5,000 rows on every run.
    QRandomGenerator g(52);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzéèêëàâçîïôûü");
    // A word's length is uniform in [from, to]. Letters are drawn from a set that includes
    // accented letters, and the first letter is upper-cased.
    auto word = [&](int from, int to) {
        QString out;
        for (int i = 0, n = g.bounded(from, to + 1); i < n; ++i)
            out += letters[g.bounded(int(letters.size()))];
        out[0] = out[0].toUpper();
        return out;
    };
    for (int k = 1; k <= 5000; ++k) {
        QString note;
        // The note length is 0 to 230. Words are added until the length is reached, then the note
        // is cut there, so it can end mid-word. An empty note is stored as null.
        const int length = g.bounded(0, 231);
        while (note.size() < length)
            note += word(2, 9) + QLatin1Char(' ');
        note.truncate(length);
        // Every value comes from k. For example, with k = 13: FK_USE is 1 + 13 % 3 = 2, SEXE is
        // "M", CP is 10000 + 91 % 89999 = 10091, and TELPRV is null, because only rows with k % 4
        // == 0 get a private number.
        const QMap<QString, QVariant> row{
            {"PK_PAT", qlonglong(k)}, {"FK_USE", qlonglong(1 + k % 3)},
            {"DATE", QDate(2020 + k % 6, 1 + k % 12, 1 + k % 28).toString(Qt::ISODate)},
            {"NOM", word(8, 20).toUpper()}, {"PRENOM", word(8, 20)},
            {"BIRTHDT", QDate(1930 + k % 80, 1 + k % 12, 1 + k % 28).toString(Qt::ISODate)},
            {"BIRTHPLACE", word(4, 12)}, {"SEXE", k % 2 ? "M" : "F"},
            {"ADRESSE", QStringLiteral("%1 rue ").arg(1 + k % 120) + word(6, 16)},
            {"CP", QString::number(10000 + k * 7 % 89999)}, {"VILLE", word(5, 14)},
            {"TELOFF", QStringLiteral("01 45 %1 %2").arg(k % 90 + 10).arg(k % 77 + 10)},
            {"TELPRV", k % 4 ? QVariant() : QVariant(QStringLiteral("06 12 34 %1").arg(k % 90 + 10))},
            {"FK_PRO", qlonglong(k % 9)}, {"NOTE", note.isEmpty() ? QVariant() : QVariant(note)},
            {"POINTURE", QString::number(35 + k % 12)}, {"POIDS", QStringLiteral("%1,%2").arg(50 + k % 50).arg(k % 10)},
            {"TAILLE", QString::number(150 + k % 45)}, {"FLAG", "A"}, {"FLAG1", qlonglong(0)}, {"FLAG2", qlonglong(0)}};
        QVariantList v;
        for (const QString& n : names)
            v << row.value(n.toUpper());
        w.write(v);
    }
    w.commit();
}

// Plain SQLite: the rows it reads from the damaged file (its scan as far as it goes, then every
// key from 1 to lastKey it did not give, looked up) inserted into a copy of the empty table, in
// one transaction. The number of rows copied.
int plainCopy(const QString& damaged, const QString& emptyTable, const QString& into, int lastKey) {
    // The target starts as a copy of the empty table in DATA.BAK, so it has the same structure as
    // the repaired table.
    QFile::remove(into);
    QFile::copy(emptyTable, into);
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    sqlite3_open_v2(QFile::encodeName(damaged).constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(QFile::encodeName(into).constData(), &dst, SQLITE_OPEN_READWRITE, nullptr);
    // Each connection runs in one transaction, and the inserts are committed together at the end.
    sqlite3_exec(src, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(dst, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* scan = nullptr;
    sqlite3_stmt* look = nullptr;
    sqlite3_stmt* insert = nullptr;
    // The scan returns the rows SQLite reaches in rowid order. The look-up statement fetches
    // single keys the scan missed.
    sqlite3_prepare_v2(src, "SELECT rowid, * FROM Patient", -1, &scan, nullptr);
    sqlite3_prepare_v2(src, "SELECT rowid, * FROM Patient WHERE rowid = ?", -1, &look, nullptr);
    int columns = 0;
    {
        sqlite3_stmt* probe = nullptr;
        // The column count of the target table, read from a prepared but unstepped statement, sets
        // the number of placeholders in the insert.
        sqlite3_prepare_v2(dst, "SELECT * FROM Patient", -1, &probe, nullptr);
        columns = sqlite3_column_count(probe);
        sqlite3_finalize(probe);
    }
    // OR IGNORE lets a row whose key is already present be skipped instead of failing the insert.
    QByteArray sql = "INSERT OR IGNORE INTO Patient VALUES (?";
    for (int i = 1; i < columns; ++i)
        sql += ",?";
    sql += ")";
    sqlite3_prepare_v2(dst, sql.constData(), -1, &insert, nullptr);
    QSet<qint64> copied;
    // Column 0 of the source row is its rowid, so the source values are read from column i + 1 to
    // fill placeholder i + 1.
    auto copy = [&](sqlite3_stmt* st) {
        copied.insert(sqlite3_column_int64(st, 0));
        sqlite3_reset(insert);
        for (int i = 0; i < columns; ++i)
            sqlite3_bind_value(insert, i + 1, sqlite3_column_value(st, i + 1));
        sqlite3_step(insert);
    };
    // The scan ends at the first step that is not SQLITE_ROW, for example an error on a damaged
    // page. Rows beyond that point can only come back through the look-ups below.
    while (scan && sqlite3_step(scan) == SQLITE_ROW)
        copy(scan);
    // Each key from 1 to lastKey that the scan did not give is looked up on its own. Keys whose
    // rows cannot be read yield nothing and are skipped.
    for (int k = 1; look && k <= lastKey; ++k) {
        if (copied.contains(k))
            continue;
        sqlite3_reset(look);
        sqlite3_bind_int64(look, 1, k);
        if (sqlite3_step(look) == SQLITE_ROW)
            copy(look);
    }
    sqlite3_finalize(scan);
    sqlite3_finalize(look);
    sqlite3_finalize(insert);
    sqlite3_exec(src, "COMMIT", nullptr, nullptr, nullptr);
    if (sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "repair-bench: ERROR plain copy: %s\n", sqlite3_errmsg(dst));
        std::exit(1);
    }
    sqlite3_close(src);
    sqlite3_close(dst);
    // The count is the distinct rowids SQLite returned, not the number of successful inserts.
    return int(copied.size());
}

int patients(const QList<int>& seeds) {
    QTemporaryDir dir;
    // DATA.BAK holds an empty Patient.DB. It is both the structure backup for the repairs and the
    // empty table the plain copy starts from.
    const QString bak = dir.path() + "/DATA.BAK";
    QDir().mkpath(bak);
    createPatients(dir.path());
    createPatients(bak);
    const QString sound = dir.path() + "/Patient.DB";
    fillPatients(sound);
    // The undamaged bytes are kept in memory, and each seed damages its own copy of them.
    const QByteArray clean = [&] {
        QFile f(sound);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The table utility, for its road.
    const QString app = dir.path() + "/app/";
    QDir().mkpath(app);
    // The table utility library is copied into its own folder, and ORVO_APPDIR is set to that
    // folder before any repair runs.
    QFile::copy(QCoreApplication::applicationDirPath() + "/TUTIL32.so", app + "TUTIL32.so");
    qputenv("ORVO_APPDIR", app.toUtf8());
    // REPAIR_BENCH_ROUNDS is used only when it is positive; otherwise there are 7 rounds.
    const int rounds = qEnvironmentVariableIntValue("REPAIR_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("REPAIR_BENCH_ROUNDS") : 7;
    std::printf("Patient.DB: 5000 rows, %.1f MB, 1000 bytes changed at random offsets; load %s\n",
                double(clean.size()) / 1048576.0, qPrintable(bench::loadAverage()));
    std::printf("%d rounds, the sides taking turns at going first: cold (first round), then min / median / max ms\n", rounds);
    for (int seed : seeds) {
        QByteArray damaged = clean;
        QRandomGenerator gen{quint32(seed)};
        // Each of the 1,000 offsets is XORed with 1 to 255, so the byte always changes. An offset
        // drawn twice is changed twice.
        for (int i = 0; i < 1000; ++i) {
            const qsizetype at = qsizetype(gen.bounded(qint64(damaged.size())));
            damaged[at] = char(damaged[at] ^ char(1 + gen.bounded(255)));
        }
        const QString damagedFile = dir.path() + "/damaged.DB";
        {
            QFile f(damagedFile);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(damaged);
        }
        int round = 0, copiedRows = 0, internalRows = 0, utilityRows = 0;
        // Each repair works on a fresh copy of the damaged file in a folder named after the round.
        // The folder is deleted afterwards, so no repair sees another's output.
        const auto repairOnce = [&](bool utility) {
            const QString folder = dir.path() + QStringLiteral("/round%1").arg(round);
            QDir().mkpath(folder);
            QFile::copy(damagedFile, folder + "/Patient.DB");
            dbe::Table table(folder, QStringLiteral("Patient.DB"));
            dbe::Table backup(bak, QStringLiteral("Patient.DB"));
            tableguard::TProtector protector;
            protector.ProtectedTable = &table;
            protector.StructureBackUp = &backup;
            protector.ErrorLogFile = folder + "/DBERROR.TXT";
            protector.TUtilDLLinstalled = utility;
            protector.UseTUtilForRepair = utility;
            // Only RepairTable is timed. Closing the table and counting its rows are not part of
            // the figure.
            const double taken = bench::timeMs([&] { protector.RepairTable(true, QStringLiteral("repair-bench")); });
            table.Close();
            (utility ? utilityRows : internalRows) = rowsIn(folder, QStringLiteral("Patient.DB"));
            QDir(folder).removeRecursively();
            return taken;
        };
        const auto copyOnce = [&] {
            return bench::timeMs([&] { copiedRows = plainCopy(damagedFile, bak + "/Patient.DB", dir.path() + "/copy.DB", 5000); });
        };
        std::vector<double> copies, internal, utility;
        // Even rounds start with the plain copy and odd rounds with the utility repair, so disk
        // and cache warmth favour neither side throughout.
        for (round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                copies.push_back(copyOnce());
                internal.push_back(repairOnce(false));
                utility.push_back(repairOnce(true));
            } else {
                utility.push_back(repairOnce(true));
                internal.push_back(repairOnce(false));
                copies.push_back(copyOnce());
            }
        }
        // front() is the first, cold round. The spread covers all rounds, including that one.
        const bench::Spread c = bench::spread(copies), i = bench::spread(internal), u = bench::spread(utility);
        std::printf("seed %d: plain SQLite reads %d rows; back after the internal rebuild %d, after the table utility %d\n",
                    seed, copiedRows, internalRows, utilityRows);
        std::printf("  %-44s %8.1f | %8.1f %8.1f %8.1f\n", "plain copy of the rows SQLite reads", copies.front(), c.min,
                    c.median, c.max);
        // The ratio is printed as 0 when the copy median is 0, which avoids dividing by zero.
        std::printf("  %-44s %8.1f | %8.1f %8.1f %8.1f   %.2fx\n", "repair (internal rebuild)", internal.front(), i.min,
                    i.median, i.max, c.median > 0 ? i.median / c.median : 0.0);
        std::printf("  %-44s %8.1f | %8.1f %8.1f %8.1f   %.2fx\n", "repair (table utility)", utility.front(), u.min,
                    u.median, u.max, c.median > 0 ? u.median / c.median : 0.0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A first argument of "patients" selects the patients run, and any further arguments are its
    // seeds. With no seeds, 1, 2 and 3 are used; a non-numeric seed becomes 0.
    if (argc > 1 && QByteArray(argv[1]) == "patients") {
        QList<int> seeds;
        for (int i = 2; i < argc; ++i)
            seeds << QByteArray(argv[i]).toInt();
        return patients(seeds.isEmpty() ? QList<int>{1, 2, 3} : seeds);
    }
    // Otherwise the first argument is the size in megabytes, 100 by default.
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const int damagePercent = qEnvironmentVariableIsSet("REPAIR_BENCH_DAMAGE")
                                  ? qEnvironmentVariableIntValue("REPAIR_BENCH_DAMAGE")
                                  : 10;
    QTemporaryDir dir;
    const QString bak = dir.path() + "/DATA.BAK";
    QDir().mkpath(bak);
    const QString sound = dir.path() + "/Data.DB";
    createData(dir.path());
    createData(bak);
    // The target is in bytes: 100 MB is 104,857,600 bytes of frames.
    const int rows = fill(sound, megabytes * 1024 * 1024);
    const QByteArray clean = [&] {
        QFile f(sound);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const int pageSize = pageSizeOf(sound);
    // For example, a file of about 100 MB with 4096-byte pages has about 25,600 pages. At 10 %,
    // about 2,560 of them are damaged.
    const int pages = int(clean.size() / pageSize);

    // 10 % of the pages (page 1 spared) overwritten with random bytes.
    QByteArray damaged = clean;
    QRandomGenerator gen(7);
    QSet<int> hit;
    // The number of pages to damage is pages * percent / 100, with integer division.
    while (hit.size() < pages * damagePercent / 100) {
        // bounded(pages - 1) gives 0 to pages - 2, so p runs from 2 to pages and page 1, which
        // holds the file header, is never hit. Page p starts at byte (p - 1) * pageSize.
        const int p = 2 + gen.bounded(pages - 1);
        // Pages already hit are drawn again, so exactly the target number of distinct pages is
        // overwritten.
        if (hit.contains(p))
            continue;
        hit.insert(p);
        for (int i = 0; i < pageSize; ++i)
            damaged[qsizetype(p - 1) * pageSize + i] = char(gen.bounded(256));
    }
    const int rounds = qEnvironmentVariableIntValue("REPAIR_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("REPAIR_BENCH_ROUNDS") : 5;

    // One round of each side: the repair of a fresh copy of the damaged file in a folder of its own.
    int round = 0, rescued = -1;
    bool ok = true;
    // The damaged bytes are written out again each round because the repair changes its table's
    // file.
    const auto repairOnce = [&] {
        const QString folder = dir.path() + QStringLiteral("/round%1").arg(round);
        QDir().mkpath(folder);
        {
            QFile f(folder + "/Data.DB");
            f.open(QIODevice::WriteOnly);
            f.write(damaged);
        }
        dbe::Table table(folder, QStringLiteral("Data.DB"));
        dbe::Table backup(bak, QStringLiteral("Data.DB"));
        tableguard::TProtector protector;
        protector.ProtectedTable = &table;
        protector.StructureBackUp = &backup;
        protector.ErrorLogFile = folder + "/DBERROR.TXT";
        // ok goes false for good once any round's RepairTable returns false. The call comes before
        // the && so it runs in every round.
        const double taken = bench::timeMs([&] { ok = protector.RepairTable(true, QStringLiteral("repair-bench")) && ok; });
        table.Close();
        // The row count printed is that of the last repair round.
        rescued = rowsIn(folder);
        QDir(folder).removeRecursively();
        return taken;
    };
    // The vacuum reads the undamaged file, so it measures a whole copy with no damage to work
    // around.
    const auto vacuumOnce = [&] { return bench::timeMs([&] { vacuumInto(sound, dir.path() + "/vacuum.db"); }); };

    std::vector<double> repairs, vacuums;
    for (round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            vacuums.push_back(vacuumOnce());
            repairs.push_back(repairOnce());
        } else {
            repairs.push_back(repairOnce());
            vacuums.push_back(vacuumOnce());
        }
    }
    const bench::Spread r = bench::spread(repairs), v = bench::spread(vacuums);
    std::printf("Data.DB: %d rows, %.1f MB, %d pages of %d bytes, %d damaged (%d %%); load %s\n", rows,
                double(clean.size()) / 1048576.0, pages, pageSize, int(hit.size()), damagePercent,
                qPrintable(bench::loadAverage()));
    std::printf("%d rounds, the two sides taking turns at going first: cold (first round), then min / median / max ms\n", rounds);
    std::printf("%-48s %9.1f | %9.1f %9.1f %9.1f\n", "plain SQLite: VACUUM INTO of the sound file", vacuums.front(), v.min,
                v.median, v.max);
    std::printf("%-48s %9.1f | %9.1f %9.1f %9.1f   ratio of the medians %.2fx\n", "repair of the damaged file (internal rebuild)",
                repairs.front(), r.min, r.median, r.max, v.median > 0 ? r.median / v.median : 0.0);
    // "partial" means at least one round's RepairTable returned false.
    std::printf("rows back: %d of %d (result %s)\n", rescued, rows, ok ? "success" : "partial");
    return 0;
}
