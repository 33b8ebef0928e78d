// dbe-bench [folder]: times the engine against plain SQLite doing the same work.
//   append+post of 10,000 rows (each committed at once; the two sides take turns by batches), find-key of 100,000 random keys
//   in a 100,000-row table, a full scan reading every field (open included; the two sides take
//   turns run by run), loading one 8 MB blob. The two sides take turns run by run, the plain side
//   first in every other run, so that neither always meets the other's after-effects; each line
//   prints the min / median / max of each side's runs and the ratio of the medians (with the
//   ratio's range from the fastest to the slowest pairing).
//   DBE_BENCH_RUNS=n changes the number of runs of each read measurement (default 7);
//   DBE_BENCH_SIDE=dbe or sqlite runs only that side of them (for a profile).
//   DBE_BENCH_APPEND=n changes the number of appended rows; DBE_BENCH_ONLY=find,scan (any of
//   append, find, scan, blob) runs only those lines, for profiling one of them.
//   The two sides' results are compared: a difference ends the program with an error, since a
//   ratio over different work means nothing.
#include "BenchTiming.h"

#include <dbe/Dbe.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <vector>
#include <sqlite3.h>

namespace {

const dbe::FieldDef kFields[] = {
    {"ID", dbe::FieldType::AutoInc}, {"TypeAcq", dbe::FieldType::Smallint}, {"NbImages", dbe::FieldType::Smallint},
    {"Poids", dbe::FieldType::Float}, {"Name", dbe::FieldType::String, 20}, {"Data", dbe::FieldType::Blob}};

void createTable(const QString& folder, const QString& name)
{
    dbe::Table t(folder, name);
    for (const auto& f : kFields) t.FieldDefs << f;
    t.IndexDefs << dbe::IndexDef("", "ID", dbe::ixPrimary);
    t.CreateTable();
}

sqlite3* openPlain(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return db;
}

void plainCreate(const QString& path)
{
    QFile::remove(path);
    sqlite3* db = openPlain(path);
    sqlite3_exec(db, "CREATE TABLE t(ID INTEGER PRIMARY KEY AUTOINCREMENT, TypeAcq SMALLINT, NbImages SMALLINT, Poids DOUBLE, "
                     "Name VARCHAR(20), Data BLOB)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// min / median / max of a side's runs
struct Runs {
    std::vector<double> ms;
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
};

void line(const char* what, const Runs& layer, const Runs& plain)
{
    std::printf("%-40s %8.1f %8.1f %8.1f ms  %8.1f %8.1f %8.1f ms  %6.2fx (%.2f-%.2fx)\n", what, layer.min(), layer.median(), layer.max(),
                plain.min(), plain.median(), plain.max(), plain.median() > 0 ? layer.median() / plain.median() : 0.0,
                plain.max() > 0 ? layer.min() / plain.max() : 0.0, plain.min() > 0 ? layer.max() / plain.min() : 0.0);
}

double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// The two sides run in turn, run by run, so that a busy machine slows both alike; the plain side
// goes first in every other run. DBE_BENCH_SIDE=dbe or sqlite runs one side only (to profile it).
void alternate(int runs, const std::function<void()>& layer, const std::function<void()>& plain, Runs& a, Runs& b)
{
    const QByteArray side = qgetenv("DBE_BENCH_SIDE");
    const auto runLayer = [&] { if (side != "sqlite") a.ms.push_back(timed(layer)); };
    const auto runPlain = [&] { if (side != "dbe") b.ms.push_back(timed(plain)); };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            runLayer();
            runPlain();
        } else {
            runPlain();
            runLayer();
        }
    }
}

// The two sides' results differ: the program ends with an error.
template <typename T>
void sameWork(const char* what, T ours, T plain)
{
    if (ours == plain || !qgetenv("DBE_BENCH_SIDE").isEmpty()) return;
    std::fprintf(stderr, "dbe-bench: ERROR %s: the engine and plain SQLite give different results (%s against %s)\n", what,
                 qPrintable(QString::number(ours)), qPrintable(QString::number(plain)));
    std::exit(1);
}

bool wanted(const char* part)
{
    const QByteArray only = qgetenv("DBE_BENCH_ONLY");
    return only.isEmpty() || only.split(',').contains(QByteArray(part));
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(folder);
    std::printf("folder: %s (load %s)\n", qPrintable(folder), qPrintable(bench::loadAverage()));
    std::printf("%-40s %-32s %-32s %s\n", "operation", "dbe min / median / max", "sqlite min / median / max", "ratio of medians");
    const int runs = qEnvironmentVariableIntValue("DBE_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("DBE_BENCH_RUNS") : 7;

    createTable(folder, "Append.DB");
    plainCreate(folder + "/plain_append.db");
    // ---- append + post, each row committed at once
    const int appendRows = qEnvironmentVariableIntValue("DBE_BENCH_APPEND") > 0 ? qEnvironmentVariableIntValue("DBE_BENCH_APPEND") : 10000;
    // both sides take turns by batches of 500 rows, so that the disk's load falls on both alike
    Runs appendLayer, appendPlain;   // each batch
    if (wanted("append")) {
        dbe::Table t(folder, "Append.DB");
        t.Open();
        sqlite3* db = openPlain(folder + "/plain_append.db");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(TypeAcq, NbImages, Poids, Name, Data) VALUES (?,?,?,?,?)", -1, &st, nullptr);
        const int batch = 500;
        for (int from = 0; from < appendRows; from += batch) {
            const int to = std::min(appendRows, from + batch);
            const auto appendToLayer = [&] {
                for (int i = from; i < to; ++i) {
                    t.Append();
                    t.Fields(1)->setAsInteger(i % 4);
                    t.Fields(2)->setAsInteger(i % 300);
                    t.Fields(3)->setAsFloat(70.5);
                    t.Fields(4)->setAsString(QStringLiteral("row %1").arg(i));
                    t.Post();
                }
            };
            const auto appendToPlain = [&] {
                for (int i = from; i < to; ++i) {
                    sqlite3_reset(st);
                    sqlite3_bind_int(st, 1, i % 4);
                    sqlite3_bind_int(st, 2, i % 300);
                    sqlite3_bind_double(st, 3, 70.5);
                    const QByteArray name = QStringLiteral("row %1").arg(i).toUtf8();
                    sqlite3_bind_text(st, 4, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_null(st, 5);
                    sqlite3_step(st);
                }
            };
            if ((from / batch) % 2 == 0) {
                appendLayer.ms.push_back(timed(appendToLayer));
                appendPlain.ms.push_back(timed(appendToPlain));
            } else {
                appendPlain.ms.push_back(timed(appendToPlain));
                appendLayer.ms.push_back(timed(appendToLayer));
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    if (wanted("append"))
        line(qPrintable(QStringLiteral("append+post %1 rows, per 500").arg(appendRows)), appendLayer, appendPlain);

    // ---- a 100,000-row table (filled in one transaction on both sides)
    const int bigRows = 100000;
    createTable(folder, "Big.DB");
    plainCreate(folder + "/plain_big.db");
    for (const QString& path : {folder + "/Big.DB", folder + "/plain_big.db"}) {
        sqlite3* db = openPlain(path);
        const char* tbl = path.endsWith("Big.DB") ? "Big" : "t";
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO \"%1\"(TypeAcq, NbImages, Poids, Name) VALUES (?,?,?,?)").arg(tbl).toUtf8().constData(), -1, &st, nullptr);
        for (int i = 0; i < bigRows; ++i) {
            sqlite3_reset(st);
            sqlite3_bind_int(st, 1, i % 4);
            sqlite3_bind_int(st, 2, i % 300);
            sqlite3_bind_double(st, 3, 60.0 + i % 40);
            const QByteArray name = QStringLiteral("patient %1").arg(i).toUtf8();
            sqlite3_bind_text(st, 4, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    QRandomGenerator rng(42);
    if (wanted("find")) {
        // ---- find-key
        std::vector<int> keys(100000);
        for (int& k : keys) k = 1 + int(rng.bounded(bigRows));
        long long check1 = 0, check2 = 0;
        auto findLayer = [&] {
            check1 = 0;
            dbe::Table t(folder, "Big.DB");
            t.Open();
            dbe::Field* f = t.Fields(2);
            for (int k : keys)
                if (t.FindKey({k})) check1 += f->AsInteger();
        };
        auto findPlain = [&] {
            check2 = 0;
            sqlite3* db = openPlain(folder + "/plain_big.db");
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT ID, TypeAcq, NbImages, Poids, Name FROM t WHERE ID = ?", -1, &st, nullptr);
            for (int k : keys) {
                sqlite3_reset(st);
                sqlite3_bind_int(st, 1, k);
                if (sqlite3_step(st) == SQLITE_ROW) check2 += sqlite3_column_int(st, 2);
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        };
        Runs a, b;
        alternate(runs, findLayer, findPlain, a, b);
        line("find-key 100,000 keys, 100,000 rows", a, b);
        sameWork("find-key", check1, check2);
    }

    if (wanted("scan")) {
        // ---- full scan reading every field, open included
        double sum1 = 0, sum2 = 0;
        auto scanLayer1 = [&] {
            sum1 = 0;
            dbe::Table t(folder, "Big.DB");
            t.Open();
            dbe::Field* f0 = t.Fields(0);
            dbe::Field* f1 = t.Fields(1);
            dbe::Field* f2 = t.Fields(2);
            dbe::Field* f3 = t.Fields(3);
            dbe::Field* f4 = t.Fields(4);
            for (t.First(); !t.Eof(); t.Next())
                sum1 += f0->AsInteger() + f1->AsInteger() + f2->AsInteger() + f3->AsFloat() + f4->AsString().size();
        };
        auto scanPlain1 = [&] {
            sum2 = 0;
            sqlite3* db = openPlain(folder + "/plain_big.db");
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT ID, TypeAcq, NbImages, Poids, Name FROM t ORDER BY ID", -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)), sqlite3_column_bytes(st, 4));
                sum2 += sqlite3_column_int(st, 0) + sqlite3_column_int(st, 1) + sqlite3_column_int(st, 2) + sqlite3_column_double(st, 3) + name.size();
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        };
        // the two sides take turns, so that both find the process's memory alike (the pages
        // SQLite's cache takes come from memory freed before, or fresh from the system)
        Runs scanLayer, scanPlain;
        alternate(runs, scanLayer1, scanPlain1, scanLayer, scanPlain);
        line("full scan of 100,000 rows (with open)", scanLayer, scanPlain);
        sameWork("full scan", sum1, sum2);
    }

    if (wanted("blob")) {
        // ---- one 8 MB blob
        QByteArray blob(8 * 1024 * 1024, '\0');
        for (int i = 0; i < blob.size(); ++i) blob[i] = char(rng.bounded(256));
        {
            dbe::Table t(folder, "Append.DB");
            t.Open();
            t.First();
            t.Edit();
            t.Fields(5)->setBytes(blob);
            t.Post();
            // a second row to move to, also when no row was appended above
            if (t.RecordCount() < 2) {
                t.Append();
                t.Post();
            }
        }
        {
            sqlite3* db = openPlain(folder + "/plain_append.db");
            sqlite3_stmt* st = nullptr;
            // the first row, also when no row was appended above
            sqlite3_exec(db, "INSERT OR IGNORE INTO t(ID) VALUES (1)", nullptr, nullptr, nullptr);
            sqlite3_prepare_v2(db, "UPDATE t SET Data = ? WHERE ID = 1", -1, &st, nullptr);
            sqlite3_bind_blob(st, 1, blob.constData(), int(blob.size()), SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        qint64 size1 = 0, size2 = 0;
        dbe::Table blobTable(folder, "Append.DB");
        blobTable.Open();
        sqlite3* plainDb = openPlain(folder + "/plain_append.db");
        sqlite3_stmt* blobSt = nullptr;
        sqlite3_prepare_v2(plainDb, "SELECT Data FROM t WHERE ID = ?", -1, &blobSt, nullptr);
        auto blobLayer1 = [&] {
            blobTable.Next();           // another row: the cached blob is dropped
            blobTable.FindKey({1});
            size1 = blobTable.Fields(5)->AsBytes().size();
        };
        auto blobPlain1 = [&] {
            sqlite3_reset(blobSt);
            sqlite3_bind_int(blobSt, 1, 1);
            if (sqlite3_step(blobSt) == SQLITE_ROW) {
                QByteArray b(static_cast<const char*>(sqlite3_column_blob(blobSt, 0)), sqlite3_column_bytes(blobSt, 0));
                size2 = b.size();
            }
        };
        Runs blobLayer, blobPlain;
        alternate(std::max(runs, 10), blobLayer1, blobPlain1, blobLayer, blobPlain);
        sqlite3_finalize(blobSt);
        sqlite3_close(plainDb);
        line("load one 8 MB blob", blobLayer, blobPlain);
        sameWork("blob", size1, size2);
    }
    std::printf("load %s\n", qPrintable(bench::loadAverage()));
    return 0;
}
