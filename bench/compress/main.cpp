// compress-bench [folder]
//
// Writes a Data.DB of raw acquisition rows (COMPRESS_BENCH_ROWS, default 1000; each 434
// simulator frames of 48 x 48, about 1 MB, ZIPPED 0), then times in one run:
//   - plain compress2 at the default level over the same blobs held in memory;
//   - Basekeep's compression pass over the table (read, compress and write row by row, committed
//     in groups).
// Prints both, their ratio, and checks that the stored bytes are compress2's.
#include <basekeep/Compressor.h>
#include <basekeep/DataModule.h>
#include <basekeep/MaintLog.h>

#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>
#include <orvo/drivers/sim/FeetModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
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

    // plain compress2 over the same blobs in memory
    qint64 plainNs = 0;
    qint64 plainBytes = 0;
    for (int r = 0; r < rows; ++r) {
        const QByteArray blob = makeBlob(r);
        QElapsedTimer timer;
        timer.start();
        const QByteArray z = compress2Of(blob);
        plainNs += timer.nsecsElapsed();
        plainBytes += z.size();
    }

    // the pass
    basekeep::AppDir = folder + "/";
    dbe::session().AddStandardAlias("BENCHDB", data, "PARADOX");
    dbe::Database db("DB", "BENCHDB");
    db.Open();
    auto log = basekeep::MaintLog::open("COMPRESS.log");
    basekeep::CompressPass pass(*log);
    QElapsedTimer timer;
    timer.start();
    pass.run();
    const qint64 passNs = timer.nsecsElapsed();

    // the stored bytes are compress2's
    int same = 0;
    {
        dbe::Table t("DB", "Data.DB");
        t.Open();
        int r = 0;
        for (t.First(); !t.Eof(); t.Next(), ++r)
            if (t.FieldByName("ZIPPED")->AsString() == "1" && t.FieldByName("Data")->AsBytes() == compress2Of(makeBlob(r))) ++same;
    }
    std::printf("plain compress2 in memory : %8.1f ms (%.1f MB -> %.1f MB)\n", plainNs / 1e6,
                double(rows) * kFrames * kCols * kRows / 1e6, plainBytes / 1e6);
    std::printf("compression pass          : %8.1f ms (%d rows compressed)\n", passNs / 1e6, pass.compressedRows());
    std::printf("ratio pass / compress2    : %8.2fx\n", double(passNs) / double(plainNs));
    std::printf("rows stored as compress2  : %d of %d\n", same, rows);
    return same == rows ? 0 : 1;
}
