// backup-bench [megabytes]: lays out a data folder of about 500 MB (by default): a Data.DB of
// acquisition rows of 256 KB of frames (not compressible), the small tables of a practice and a
// text file; then copies it the way the program does at its end (CopyDataFolder: the engine's
// online backup of each table, "<name>.tmp" flushed then renamed) and, in the same run, with a
// plain QFile::copy of each file followed by fsync. A warm-up round, then five rounds each
// (BACKUP_BENCH_ROUNDS), the sides taking turns at going first; min / median / max of each side
// and the ratio of the medians are printed.
#include "BenchTiming.h"
#include "DataCopy.h"

#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void createTable(const QString& folder, const orvo::common::TableSpec& spec)
{
    dbe::Table t(folder, spec.name);
    for (const auto& f : spec.fields)
        t.FieldDefs << dbe::FieldDef::fromSpec(f);
    for (const auto& i : spec.indexes)
        t.IndexDefs << dbe::IndexDef::fromSpec(i);
    t.CreateTable();
}

bool fillData(const QString& path, qint64 bytes)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Data(TypeAcq, NbImages, Frequence, DimImage, ID_Pla, Poids, Data, VP, ZIPPED) "
                           "VALUES (1, 1000, 50, 256, 5, 70.0, ?, 100, 1)", -1, &st, nullptr);
    QByteArray blob(256 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < bytes; done += blob.size()) {
        auto* w = reinterpret_cast<quint32*>(blob.data());
        QRandomGenerator::global()->fillRange(w, blob.size() / 4);
        sqlite3_bind_blob(st, 1, blob.constData(), int(blob.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            return false;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

bool plainCopy(const QString& from, const QString& to)
{
    const QDir src(from);
    QDir().mkpath(to);
    for (const QString& name : src.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString target = QDir(to).filePath(name);
        if (!QFile::copy(src.filePath(name), target) || !dbe::SyncPath(target))
            return false;
    }
    return dbe::SyncPath(to);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 500;
    QTemporaryDir tmp(QDir::currentPath() + QStringLiteral("/backup-bench-XXXXXX"));
    const QString data = tmp.filePath(QStringLiteral("DATA"));
    QDir().mkpath(data);
    for (const auto* spec : orvo::common::allLayoutATables())
        createTable(data, *spec);
    createTable(data, orvo::common::dataTableSpec());
    if (!fillData(data + QStringLiteral("/Data.DB"), mb * 1024 * 1024))
        return 1;
    {
        QFile f(data + QStringLiteral("/lisezmoi.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("notes\n");
    }
    qint64 total = 0;
    int files = 0;
    for (const QFileInfo& fi : QDir(data).entryInfoList(QDir::Files | QDir::Hidden)) {
        total += fi.size();
        ++files;
    }
    std::printf("data folder: %d files, %.0f MB\n", files, double(total) / (1024 * 1024));

    std::vector<double> ours, plain;
    const int rounds = qEnvironmentVariableIntValue("BACKUP_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BACKUP_BENCH_ROUNDS") : 5;
    // Round 0 warms the caches and is not counted. The copies of the round before are deleted and
    // the deletion written out before either side is timed, and the sides take turns at going
    // first, so that neither always runs in the wake of the other.
    for (int round = 0; round <= rounds; ++round) {
        const QString a = tmp.filePath(QStringLiteral("sav"));
        const QString b = tmp.filePath(QStringLiteral("plain"));
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
        ::sync();
        double oursMs = 0, plainMs = 0;
        auto timeOurs = [&] {
            QElapsedTimer t;
            t.start();
            const QStringList failures = orvo99::CopyDataFolder(data, a);
            oursMs = double(t.nsecsElapsed()) / 1e6;
            if (!failures.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(failures.join(QLatin1Char('\n'))));
            return failures.isEmpty();
        };
        auto timePlain = [&] {
            QElapsedTimer t;
            t.start();
            const bool ok = plainCopy(data, b);
            plainMs = double(t.nsecsElapsed()) / 1e6;
            return ok;
        };
        const bool oursFirst = round % 2 == 1;
        if (oursFirst ? !(timeOurs() && timePlain()) : !(timePlain() && timeOurs()))
            return 1;
        if (round == 0)
            continue;
        ours.push_back(oursMs);
        plain.push_back(plainMs);
        std::printf("round %d (%s first): shut-down copy %.0f ms, QFile::copy + fsync %.0f ms\n", round,
                    oursFirst ? "shut-down copy" : "plain copy", oursMs, plainMs);
    }
    const bench::Spread o = bench::spread(ours), p = bench::spread(plain);
    std::printf("shut-down copy   min / median / max: %.0f / %.0f / %.0f ms\n", o.min, o.median, o.max);
    std::printf("QFile::copy+fsync min / median / max: %.0f / %.0f / %.0f ms\n", p.min, p.median, p.max);
    std::printf("ratio of the medians %.2fx (goal 1.5x)\n", o.median / p.median);
    return 0;
}
