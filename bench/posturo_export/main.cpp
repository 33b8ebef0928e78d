// posturo_export: a 6,000-image 48 x 48 posture recording (a sway), stored once in a temporary
// database and loaded by the library; then, in one run, the median of 15 runs of each, alternating:
//  - ours: postureSeriesText + writeWholeFile, the series export of the main program;
//  - plain: the same OVResult / OVResultDet calls, each number put with snprintf("%.2f") into
//    one buffer, written with one fwrite.
// Prints both medians, their ratio (goal <= 1.3) and the line count of each file.
#include <OrvoBox.h>

#include "SeriesExport.h"
#include "BenchTiming.h"
#include "StandingPractice.h"
#include "SyntheticRecording.h"

#include "acq/Acqui.h"
#include "hw/Plate.h"
#include "hw/ScanSpeed.h"

#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace orvobox;

namespace {

constexpr int Images = 6000;

QByteArray plainText(int32_t id)
{
    std::string out;
    out.reserve(size_t(96) * (Images + 2));
    char buf[64];
    auto put = [&](const OVReal48& v, bool sep) {
        const int n = std::snprintf(buf, sizeof buf, sep ? ";%.2f" : "%.2f", OVReal48ToDouble(v));
        out.append(buf, size_t(n));
    };
    OVReal48 summary[3] = {};
    OVResult(id, uint16_t(Images + 1), 0, summary);
    out += "P max;";
    put(summary[1], false);
    out += ";P moy;";
    put(summary[2], false);
    out += "\r\nleft bottom area;left bottom thrust;left bottom distrib;left up area;left up thrust;left up distrib;"
           "right bottom area;right bottom thrust;right bottom distrib;right up area;right up thrust;right up distrib\r\n";
    for (int image = 1; image <= Images; ++image) {
        OVReal48 up[2][3] = {}, bottom[2][3] = {};
        for (int side = 0; side < 2; ++side)
            OVResultDet(id, uint16_t(image), uint8_t(side + 1), up[side], bottom[side]);
        bool first = true;
        for (int side = 0; side < 2; ++side)
            for (const OVReal48* part : {bottom[side], up[side]})
                for (int k = 0; k < 3; ++k) {
                    put(part[k], !first);
                    first = false;
                }
        out += "\r\n";
    }
    return QByteArray::fromStdString(out);
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    QApplication app(argc, argv);
    const QString data = prepareStandingPractice(appDir);
    int32_t id = 0;
    {
        dbe::Table rows(data, QStringLiteral("Data.DB"));
        rows.Open();
        // Two feet standing, their load swaying slowly front to back and side to side.
        TAcqui a;
        bench::fillSwayingFeet(a, {.kind = mkPosturo, .frames = Images, .frequency = 50}, bench::SwayingFeet{});
        id = a.InsertRecord(rows);
        rows.Close();
        dbe::session().AddStandardAlias(QStringLiteral("ORVOBENCH"), data, QStringLiteral("PARADOX"));
    }
    ScanSpeedMeasureMs = 100;
    if (OVInit(0, 0, "ORVOBENCH", 1) <= 0 || OVLoadData(id, nullptr, 0) < 0) {
        std::printf("OVInit or OVLoadData failed\n");
        return 1;
    }
    // The two alternate run by run, so that a busy machine slows both alike.
    const int runs = 15;
    const QString oursFile = appDir + QStringLiteral("posturo.txt");
    const QByteArray plainFile = (appDir + QStringLiteral("plain.txt")).toLocal8Bit();
    QByteArray ours, plain;
    const auto [oursMs, plainMs] = bench::alternatingMediansMs(
        runs,
        [&] {
            ours = orvo99::postureSeriesText(id, Images, 0);
            QString error;
            if (!orvo99::writeWholeFile(oursFile, ours, error))
                std::printf("write failed: %s\n", qPrintable(error));
        },
        [&] {
            plain = plainText(id);
            if (FILE* f = std::fopen(plainFile.constData(), "wb")) {
                std::fwrite(plain.constData(), 1, size_t(plain.size()), f);
                std::fclose(f);
            }
        });
    std::printf("posturo.txt, %d images 48 x 48 (median of %d runs each)\n", Images, runs);
    std::printf("  ours  (postureSeriesText + writeWholeFile): %8.1f ms, %lld lines\n", oursMs, (long long)ours.count("\r\n"));
    std::printf("  plain (snprintf into one buffer, fwrite)  : %8.1f ms, %lld lines\n", plainMs, (long long)plain.count("\r\n"));
    std::printf("  ratio ours / plain: %.2f (goal <= 1.3)\n", oursMs / plainMs);
    OVExit();
    return 0;
}
