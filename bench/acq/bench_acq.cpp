// Times the storage of a 3,500-frame 48 x 48 posturography acquisition in Data.DB and the
// computation of its results, next to plain zlib on the same bytes.
#include "acq/Acqui.h"
#include "acq/BlobCodec.h"
#include "core/Globals.h"
#include "hw/Plate.h"

#include "BenchTiming.h"
#include "SyntheticRecording.h"

#include <dbe/Table.h>
#include <orvo/common/Schema.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>
#include <vector>

using namespace orvobox;
using bench::medianMs;

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // Points the dbe configuration and the application folder at the temporary folder before the
    // application object or any table exists.
    qputenv("ORVO_DBE_CONFIG", (dir.path() + "/dbe.ini").toUtf8());
    qputenv("ORVO_APPDIR", dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int runs = 9;

    dbe::Table data(dir.path(), QStringLiteral("Data.DB"));
    data.CreateTable(orvo::common::dataTableSpec());
    data.setIndexFieldNames(QStringLiteral("ID_Acq"));
    data.Open();
    // The plate row's 1, 48, 48 and 8.5 mirror the plateType, grid and sensorMm given to
    // fillSwayingFeet below.
    dbe::Table plates(dir.path(), QStringLiteral("Plates.db"));
    plates.CreateTable(orvo::common::platesTableSpec());
    plates.Open();
    plates.Append();
    plates.Fields(0)->setAsInteger(1);
    plates.Fields(1)->setAsString(QStringLiteral("BENCH48"));
    plates.Fields(2)->setAsInteger(255);
    plates.Fields(3)->setAsInteger(48);
    plates.Fields(4)->setAsInteger(48);
    plates.Fields(5)->setAsFloat(8.5);
    plates.Fields(6)->setAsFloat(8.5);
    plates.Post();

    TAcqui acq;
    // Two feet whose pressure sways slowly, with sensor noise.
    bench::fillSwayingFeet(acq, {.plateType = 1, .sensorMm = 8.5f, .kind = mkPosturo, .frames = 3500, .frequency = 100},
                           {.leftFrom = 8, .leftTo = 23, .rightFrom = 25, .rightTo = 40, .radiusX = 6, .radiusY = 15,
                            .base = 0, .peak = 220, .noise = true});
    // The uncompressed frames serve as the reference for the round-trip check and as the cap for
    // every capped inflation.
    const QByteArray raw = acq.Frames;
    const double mb = raw.size() / 1e6;

    int32_t id = -1;
    // Each run stores the recording; id keeps the key returned by the last run, which every later
    // step reads.
    const double insertMs = medianMs(runs, [&] { id = acq.InsertRecord(data); });

    QByteArray stored;
    const double readMs = medianMs(runs, [&] {
        // Refresh comes before FindKey in every run, so each read goes through the table again
        // rather than reusing a positioned cursor.
        data.Refresh();
        data.FindKey({id});
        stored = data.FieldByName(QStringLiteral("Data"))->AsBytes();
    });

    // The library keeps what its last two inflations gave; two other recordings inflated before
    // each run make the timed load inflate the row afresh, as when another measurement is shown.
    std::vector<QByteArray> others;
    for (char mark : {'\x01', '\x02'}) {
        // Marking the first byte with 1 or 2 makes two recordings that differ from raw and from
        // each other, so they compress to different blobs.
        QByteArray other = raw;
        other[0] = mark;
        others.push_back(blob::compress(other));
    }
    const auto inflateOthers = [&] {
        QByteArray out;
        for (const QByteArray& o : others)
            blob::inflateCapped(o.constData(), static_cast<size_t>(o.size()), out, static_cast<size_t>(raw.size()));
    };
    TAcqui loaded;
    int loadResult = 0;
    const double loadMs =
        medianMs(runs, [&] { loadResult = loaded.LoadFromTable(id, data, plates); }, inflateOthers);
    // Compared after the cold loads, before the warm reloads overwrite loaded.
    const bool same = loaded.Frames == raw;
    const double reloadMs = medianMs(runs, [&] { loadResult = loaded.LoadFromTable(id, data, plates); });

    const double calcMs = medianMs(runs, [&] { loaded.CalcResults(); });

    // compressBound gives the largest output zlib can produce for raw.size() bytes, so compress2
    // never runs out of room.
    QByteArray z(static_cast<qsizetype>(compressBound(static_cast<uLong>(raw.size()))), '\0');
    uLongf zlen = 0;
    const double compressMs = medianMs(runs, [&] {
        // compress2 replaces zlen with the length it wrote, so the capacity is restored before
        // each run.
        zlen = static_cast<uLongf>(z.size());
        compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.constData()),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
    });
    QByteArray back(raw.size(), '\0');
    const double inflateMs = medianMs(runs, [&] {
        // uncompress overwrites n the same way, so it starts at full capacity in each run.
        uLongf n = static_cast<uLongf>(back.size());
        uncompress(reinterpret_cast<Bytef*>(back.data()), &n, reinterpret_cast<const Bytef*>(z.constData()), zlen);
    });

    QByteArray mine;
    const double libInflateMs = medianMs(
        runs,
        [&] {
            // Inflates the blob actually read from Data.DB, with the same cap the loader would
            // use.
            blob::inflateCapped(stored.constData(), static_cast<size_t>(stored.size()), mine,
                                static_cast<size_t>(raw.size()));
        },
        inflateOthers);

    std::printf("posturography acquisition: 3500 frames + 1 maximum image of 48 x 48 = %.2f MB, zlib %.2f MB\n", mb,
                stored.size() / 1e6);
    std::printf("median of %d runs\n", runs);
    std::printf("  insert (compress + store)          %8.2f ms\n", insertMs);
    std::printf("  load (read + inflate + results)    %8.2f ms   (result %d, frames identical: %s)\n", loadMs,
                loadResult, same ? "yes" : "NO");
    std::printf("  the same row loaded again          %8.2f ms   (its inflation kept)\n", reloadMs);
    std::printf("    blob read alone                  %8.2f ms\n", readMs);
    std::printf("  CalcResults alone                  %8.2f ms   (%.0f MB/s of frames)\n", calcMs, mb / (calcMs / 1e3));
    std::printf("  plain zlib compress2               %8.2f ms\n", compressMs);
    std::printf("  plain zlib uncompress              %8.2f ms\n", inflateMs);
    std::printf("  library inflate (capped) alone     %8.2f ms\n", libInflateMs);
    // With a 30 ms load, a 50 ms uncompress and a 10 ms read, the ratio is 30 / 60 = 0.50, just at
    // the goal.
    std::printf("  load / (uncompress + blob read)    %8.2f      (goal <= 0.50)\n", loadMs / (inflateMs + readMs));
    // Exits 0 only when the frames came back identical and LoadFromTable returned 3500.
    return same && loadResult == 3500 ? 0 : 1;
}
