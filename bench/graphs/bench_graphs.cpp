// Times OVGraphDynInit and four OVGraphDynAdd of 3,500-frame zipped 48 x 48 dynamic rows (the
// window is not shown) next to a plain loop over the same rows: blob read, zlib uncompress and
// one pass per frame for its load and moments. Prints both and their ratio (goal <= 1.5).
#include <OrvoBox.h>

#include "acq/Acqui.h"
#include "hw/Plate.h"
#include "hw/ScanSpeed.h"
#include "BenchTiming.h"
#include "StandingPractice.h"
#include "SyntheticRecording.h"

#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvobox;
using bench::medianMs;

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    // The temporary folder is made before QApplication, and its path gets the trailing '/' that
    // prepareStandingPractice expects.
    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    QApplication app(argc, argv);
    const QString data = prepareStandingPractice(appDir);
    const int runs = 7;
    const int frames = 3500;

    std::vector<int32_t> ids;
    {
        dbe::Table rows(data, QStringLiteral("Data.DB"));
        rows.Open();
        // Writes four dynamic rows with seeds 1234 to 1237, so the rows differ. Each row holds
        // 3,500 frames plus 2 maximum images.
        for (uint32_t k = 0; k < 4; ++k) {
            TAcqui a;
            bench::fillWalk(a, {.kind = mkDynamic, .frames = frames, .frequency = 100, .maxImages = 2}, 1234 + k);
            ids.push_back(a.InsertRecord(rows));
        }
        rows.Close();
        // The alias name is the one OVInit opens below, pointing at the same DATA folder.
        dbe::session().AddStandardAlias(QStringLiteral("ORVOBENCH"), data, QStringLiteral("PARADOX"));
    }

    ScanSpeedMeasureMs = 100;
    // Zero or a negative value means the library did not start.
    if (OVInit(0, 0, "ORVOBENCH", 1) <= 0) {
        std::printf("OVInit failed\n");
        return 1;
    }

    int added = 0;
    // Each run starts a fresh graph and adds all four rows; added counts the adds that returned 1.
    const double libMs = medianMs(runs, [&] {
        OVGraphDynInit("bench", 0, 0);
        added = 0;
        for (int32_t id : ids) added += OVGraphDynAdd("walk", id) == 1;
    });

    // The plain loop over the same rows.
    dbe::Table rows(data, QStringLiteral("Data.DB"));
    // The index on ID_Acq lets FindKey look rows up by the stored ids.
    rows.setIndexFieldNames(QStringLiteral("ID_Acq"));
    rows.Open();
    const size_t frameBytes = 48 * 48;
    // (3500 + 2) * 2304 = 8,068,608 bytes, enough for every frame and both maxima.
    const size_t expected = (frames + 2) * frameBytes;
    QByteArray raw(qsizetype(expected), '\0');
    double check = 0;
    const double plainMs = medianMs(runs, [&] {
        check = 0;
        for (int32_t id : ids) {
            rows.Refresh();
            rows.FindKey({id});
            const QByteArray z = rows.FieldByName(QStringLiteral("Data"))->AsBytes();
            // n is reset for each row because uncompress overwrites it with the number of bytes it
            // wrote.
            uLongf n = uLongf(raw.size());
            uncompress(reinterpret_cast<Bytef*>(raw.data()), &n, reinterpret_cast<const Bytef*>(z.constData()),
                       uLong(z.size()));
            for (int f = 0; f < frames + 2; ++f) {
                const auto* img = reinterpret_cast<const uint8_t*>(raw.constData()) + f * frameBytes;
                int64_t load = 0, sx = 0, sy = 0, count = 0;
                int peak = 0;
                for (int r = 0; r < 48; ++r)
                    for (int c = 0; c < 48; ++c) {
                        const int v = img[r * 48 + c];
                        // Uses the same threshold as the library, with 30 itself excluded.
                        if (v <= 30) continue;
                        load += v;
                        // Coordinates here are one-based (c + 1, r + 1).
                        sx += int64_t(v) * (c + 1);
                        sy += int64_t(v) * (r + 1);
                        ++count;
                        peak = std::max(peak, v);
                    }
                // Sums each frame's results into check so that the loop's work has a printed
                // result; frames with no load add nothing.
                check += load ? double(sx) / load + double(sy) / load + count + peak : 0;
            }
        }
    });
    rows.Close();

    std::printf("gait curves: OVGraphDynInit + 4 x OVGraphDynAdd of %d-frame zipped 48 x 48 dynamic rows\n", frames);
    std::printf("median of %d runs\n", runs);
    std::printf("  library (load, inflate, results, curves)   %8.2f ms   (%d added)\n", libMs, added);
    std::printf("  plain (blob read, uncompress, one pass)    %8.2f ms   (check %.0f)\n", plainMs, check);
    std::printf("  library / plain                            %8.2f      (goal <= 1.5)\n", libMs / plainMs);
    OVExit();
    // Exits 0 only when all four adds returned 1.
    return added == 4 ? 0 : 1;
}
