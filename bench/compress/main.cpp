// compress-bench [folder]
//
// Writes a Data.DB of raw acquisition rows (COMPRESS_BENCH_ROWS, default 1000; each 434
// simulator frames of 48 x 48, about 1 MB, ZIPPED 0) and keeps a copy of it, then times in
// turn, COMPRESS_BENCH_ROUNDS rounds (default 3; the side going first changes every round):
//   - plain compress2 at the default level over the same blobs held in memory (only the
//     compress2 calls are timed);
//   - Basekeep's compression pass over the table put back raw from its copy (read, compress
//     and write row by row, committed in groups); the return of its free pages to the
//     system after the rows is timed apart.
// Prints each round, min / median / max of both sides and of their ratio, and checks that the
// stored bytes are compress2's.
#include "BenchTiming.h"

#include <basekeep/Compressor.h>
#include <basekeep/DataModule.h>
#include <basekeep/MaintLog.h>

#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>
#include <orvo/drivers/sim/FeetModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kFrames = 434, kCols = 48, kRows = 48;

QByteArray makeBlob(int row)
{
    using namespace orvo::drivers::sim;
    const Mode modes[3] = {Mode::Walk, Mode::Stand, Mode::Sway};
    FeetModel model(kCols, kRows, modes[row % 3], uint32_t(row + 1));
    QByteArray out(kFrames * kCols * kRows, 0);
    for (int f = 0; f < kFrames; ++f)
        model.frame(row * 0.37 + f / 100.0, 200.0, reinterpret_cast<uint8_t*>(out.data()) + f * kCols * kRows);
    return out;
}

QByteArray compress2Of(const QByteArray& in)
{
    uLongf len = compressBound(uLong(in.size()));
    QByteArray out(int(len), 0);
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.constData()), uLong(in.size()),
              Z_DEFAULT_COMPRESSION);
    out.resize(int(len));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = qEnvironmentVariableIsSet("COMPRESS_BENCH_ROWS") ? qEnvironmentVariableIntValue("COMPRESS_BENCH_ROWS") : 1000;
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : tmp.path();
    QDir().mkpath(folder + "/DATA");
    qputenv("ORVO_DBE_CONFIG", (folder + "/dbe.ini").toUtf8());
    dbe::session().reloadConfig();
    const QString data = folder + "/DATA";

    std::printf("compress-bench: %d rows of %d frames %dx%d (%d bytes) in %s\n", rows, kFrames, kCols, kRows,
                kFrames * kCols * kRows, qPrintable(data));
    {
        dbe::Table t(data, "Data.DB");
        t.CreateTable(orvo::common::dataTableSpec());
        t.Open();
        for (int r = 0; r < rows; ++r) {
            t.Append();
            t.FieldByName("TypeAcq")->setAsInteger(2);
            t.FieldByName("NbImages")->setAsInteger(kFrames);
            t.FieldByName("DimImage")->setAsInteger(kCols * kRows);
            t.FieldByName("ID_Pla")->setAsInteger(5);
            t.FieldByName("Data")->setBytes(makeBlob(r));
            t.FieldByName("ZIPPED")->setAsString("0");
            t.Post();
        }
    }

    // the raw table, put back before each pass
    const QString table = data + "/Data.DB";
    const QString raw = folder + "/Data.DB.raw";
    QFile::remove(raw);
    // both flushed, so that writing them back does not fall into the first round
    if (!QFile::copy(table, raw) || !dbe::SyncPath(raw) || !dbe::SyncPath(table)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(table));
        return 2;
    }

    // plain compress2 over the same blobs in memory; only the compress2 calls are timed
    auto plain = [&] {
        qint64 ns = 0;
        for (int r = 0; r < rows; ++r) {
            const QByteArray blob = makeBlob(r);
            QElapsedTimer timer;
            timer.start();
            const QByteArray z = compress2Of(blob);
            ns += timer.nsecsElapsed();
            if (z.isEmpty()) std::abort();
        }
        return double(ns) / 1e6;
    };

    // the pass
    basekeep::AppDir = folder + "/";
    dbe::session().AddStandardAlias("BENCHDB", data, "PARADOX");
    dbe::Database db("DB", "BENCHDB");
    db.Open();
    auto log = basekeep::MaintLog::open("COMPRESS.log");
    int compressed = 0;
    double compactMs = 0;
    qint64 freed = 0;
    auto pass = [&] {
        QFile::remove(table);
        // flushed before the clock starts: the pass's own flushes would write the copy
        if (!QFile::copy(raw, table) || !dbe::SyncPath(table)) std::abort();
        basekeep::CompressPass pass(*log);
        QElapsedTimer timer;
        // the rows are timed up to the return of the free pages, which is timed apart
        qint64 rowsNs = -1;
        basekeep::CompressPass::Hooks hooks;
        hooks.compacting = [&] { rowsNs = timer.nsecsElapsed(); };
        pass.setHooks(hooks);
        timer.start();
        pass.run();
        const qint64 total = timer.nsecsElapsed();
        if (rowsNs < 0) rowsNs = total;
        compactMs = double(total - rowsNs) / 1e6;
        freed = pass.freedBytes();
        compressed = pass.compressedRows();
        return double(rowsNs) / 1e6;
    };

    const int rounds = qEnvironmentVariableIsSet("COMPRESS_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("COMPRESS_BENCH_ROUNDS") : 3;
    std::vector<double> plainMs, passMs, ratios;
    for (int i = 0; i < rounds; ++i) {
        double p = 0, q = 0;
        if (i % 2 == 0) {
            p = plain();
            q = pass();
        } else {
            q = pass();
            p = plain();
        }
        plainMs.push_back(p);
        passMs.push_back(q);
        ratios.push_back(q / p);
        std::printf("round %d (%s first): compress2 %8.1f ms, pass %8.1f ms (%d rows), ratio %.2fx; "
                    "free pages given back %8.1f ms (%.1f MB)\n", i + 1,
                    i % 2 == 0 ? "compress2" : "pass", p, q, compressed, q / p, compactMs, double(freed) / 1e6);
        std::fflush(stdout);
    }
    QFile::remove(raw);

    // the stored bytes are compress2's, and the table is back to its rollback journal
    int same = 0;
    {
        dbe::Table t("DB", "Data.DB");
        t.Open();
        int r = 0;
        for (t.First(); !t.Eof(); t.Next(), ++r)
            if (t.FieldByName("ZIPPED")->AsString() == "1" && t.FieldByName("Data")->AsBytes() == compress2Of(makeBlob(r))) ++same;
    }
    const bool walLeft = QFile::exists(table + "-wal");
    const bench::Spread a = bench::spread(plainMs), b = bench::spread(passMs), c = bench::spread(ratios);
    std::printf("plain compress2 in memory : min %8.1f  median %8.1f  max %8.1f ms (%.1f MB)\n", a.min, a.median, a.max,
                double(rows) * kFrames * kCols * kRows / 1e6);
    std::printf("compression pass          : min %8.1f  median %8.1f  max %8.1f ms\n", b.min, b.median, b.max);
    std::printf("ratio pass / compress2    : min %8.2f  median %8.2f  max %8.2f x (ratio of medians %.2fx)\n", c.min,
                c.median, c.max, b.median / a.median);
    std::printf("rows stored as compress2  : %d of %d%s\n", same, rows, walLeft ? " (a log is left beside the table!)" : "");
    return same == rows && !walLeft ? 0 : 1;
}
