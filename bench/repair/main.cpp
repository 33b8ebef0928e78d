// repair-bench [megabytes]: repairs a Data.DB of acquisitions (100 MB by default) whose pages are
// 10 % damaged (random bytes over random pages, page 1 spared), through the internal rebuild of
// the table protection, and times it beside a plain SQLite "VACUUM INTO" of the undamaged file
// (the cheapest whole copy SQLite makes). REPAIR_BENCH_ROUNDS rounds (5), each on a fresh copy of
// the damaged file, the two sides taking turns at going first; the first (cold) round and
// min / median / max of all rounds are printed. REPAIR_BENCH_DAMAGE=percent changes the share of
// damaged pages.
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
    const QStringList cols{"TypeAcq", "NbImages", "Frequence", "DimImage", "ID_Pla", "Poids", "Data", "VP", "I1", "I2",
                           "I3", "I4", "I5", "I6", "I7", "I8", "ZIPPED"};
    if (!w.open(path, cols)) {
        std::fprintf(stderr, "%s\n", qPrintable(w.error()));
        return 0;
    }
    QRandomGenerator gen(2026);
    qint64 total = 0;
    int rows = 0;
    while (total < bytes) {
        QByteArray frames(gen.bounded(4 * 1024, 60 * 1024), Qt::Uninitialized);
        for (qsizetype i = 0; i + 4 <= frames.size(); i += 4) {
            const quint32 v = gen.generate();
            std::memcpy(frames.data() + i, &v, 4);
        }
        total += frames.size();
        ++rows;
        QVariantList v{qlonglong(rows % 3), qlonglong(frames.size() / 2304 + 1), qlonglong(100), qlonglong(2304),
                       qlonglong(5), 70.5 + rows % 30, frames, qlonglong(120)};
        for (int k = 1; k <= 8; ++k)
            v << qlonglong(-1);
        v << qlonglong(1);
        w.write(v);
    }
    w.commit();
    return rows;
}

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
    QFile::remove(into);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(sound).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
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
int rowsIn(const QString& folder) {
    dbe::Table after(folder, QStringLiteral("Data.DB"));
    try {
        after.Open();
        return after.RecordCount();
    } catch (...) {
        return -1;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    const int rows = fill(sound, megabytes * 1024 * 1024);
    const QByteArray clean = [&] {
        QFile f(sound);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const int pageSize = pageSizeOf(sound);
    const int pages = int(clean.size() / pageSize);

    // 10 % of the pages (page 1 spared) overwritten with random bytes.
    QByteArray damaged = clean;
    QRandomGenerator gen(7);
    QSet<int> hit;
    while (hit.size() < pages * damagePercent / 100) {
        const int p = 2 + gen.bounded(pages - 1);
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
        const double taken = bench::timeMs([&] { ok = protector.RepairTable(true, QStringLiteral("repair-bench")) && ok; });
        table.Close();
        rescued = rowsIn(folder);
        QDir(folder).removeRecursively();
        return taken;
    };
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
    std::printf("rows back: %d of %d (result %s)\n", rescued, rows, ok ? "success" : "partial");
    return 0;
}
