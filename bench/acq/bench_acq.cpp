// Times the storage of a 3,500-frame 48 x 48 posturography acquisition in Data.DB and the
// computation of its results, next to plain zlib on the same bytes.
#include "acq/Acqui.h"
#include "acq/BlobCodec.h"
#include "core/Globals.h"
#include "hw/Plate.h"

#include <dbe/Table.h>
#include <orvo/common/Schema.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvobox;

namespace {

// The median of f's times; before each run, untimed, setup (when given).
double medianMs(int runs, const std::function<void()>& f, const std::function<void()>& setup = {})
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (setup) setup();
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Two feet whose pressure sways slowly, with sensor noise.
void fillPosture(TAcqui& a, int frames)
{
    TPlate& p = a.Plate();
    p.PlateType = 1;
    p.Columns = p.Rows = 48;
    p.SensorWidth = p.SensorHeight = 8.5f;
    p.SensorCount = 48 * 48;
    a.DimImage = 48 * 48;
    a.TypeAcq = mkPosturo;
    a.NbImages = static_cast<uint16_t>(frames);
    a.Frequence = 100;
    a.MsPerImage = 10;
    a.Poids = 75;
    a.Frames = QByteArray(static_cast<qsizetype>(frames + 1) * a.DimImage, '\0');
    uint32_t seed = 12345;
    for (int f = 0; f < frames; ++f) {
        uint8_t* img = a.Image(f);
        const double sx = 1.5 * std::sin(f * 0.013), sy = 2.0 * std::cos(f * 0.007);
        for (int foot = 0; foot < 2; ++foot) {
            const double cx = (foot ? 31 : 16) + sx, cy = 24 + sy;
            for (int r = 6; r < 42; ++r)
                for (int c = foot ? 25 : 8; c < (foot ? 40 : 23); ++c) {
                    const double dx = (c - cx) / 6.0, dy = (r - cy) / 15.0;
                    const double d = dx * dx + dy * dy;
                    if (d > 1) continue;
                    seed = seed * 1664525u + 1013904223u;
                    const int v = static_cast<int>(220 * (1 - d)) + static_cast<int>(seed >> 29) - 4;
                    img[r * 48 + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                }
        }
    }
    a.BuildMaxImages();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    qputenv("ORVO_DBE_CONFIG", (dir.path() + "/dbe.ini").toUtf8());
    qputenv("ORVO_APPDIR", dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int runs = 9;

    dbe::Table data(dir.path(), QStringLiteral("Data.DB"));
    data.CreateTable(orvo::common::dataTableSpec());
    data.setIndexFieldNames(QStringLiteral("ID_Acq"));
    data.Open();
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
    fillPosture(acq, 3500);
    const QByteArray raw = acq.Frames;
    const double mb = raw.size() / 1e6;

    int32_t id = -1;
    const double insertMs = medianMs(runs, [&] { id = acq.InsertRecord(data); });

    QByteArray stored;
    const double readMs = medianMs(runs, [&] {
        data.Refresh();
        data.FindKey({id});
        stored = data.FieldByName(QStringLiteral("Data"))->AsBytes();
    });

    // The library keeps what its last two inflations gave; two other recordings inflated before
    // each run make the timed load inflate the row afresh, as when another measurement is shown.
    std::vector<QByteArray> others;
    for (char mark : {'\x01', '\x02'}) {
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
    const bool same = loaded.Frames == raw;
    const double reloadMs = medianMs(runs, [&] { loadResult = loaded.LoadFromTable(id, data, plates); });

    const double calcMs = medianMs(runs, [&] { loaded.CalcResults(); });

    QByteArray z(static_cast<qsizetype>(compressBound(static_cast<uLong>(raw.size()))), '\0');
    uLongf zlen = 0;
    const double compressMs = medianMs(runs, [&] {
        zlen = static_cast<uLongf>(z.size());
        compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.constData()),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
    });
    QByteArray back(raw.size(), '\0');
    const double inflateMs = medianMs(runs, [&] {
        uLongf n = static_cast<uLongf>(back.size());
        uncompress(reinterpret_cast<Bytef*>(back.data()), &n, reinterpret_cast<const Bytef*>(z.constData()), zlen);
    });

    QByteArray mine;
    const double libInflateMs = medianMs(
        runs,
        [&] {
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
    std::printf("  load / (uncompress + blob read)    %8.2f      (goal <= 0.50)\n", loadMs / (inflateMs + readMs));
    return same && loadResult == 3500 ? 0 : 1;
}
