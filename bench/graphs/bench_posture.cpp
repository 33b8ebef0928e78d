// Times the posture computations next to plain equivalents, in one run:
//  - FFT of 1024 single-precision points against a plain radix-2 std::complex<double> transform
//    whose twiddle table is made once;
//  - TAcqPost::DrawTrace of 3,500 images with the sensors at 500 x 500 against plain QPainter
//    drawPolyline of the same three paths and fillRect of the same sensor dots.
// Prints both and their ratio (goal <= 1.5).
#include "analysis/AcqPost.h"
#include "analysis/UtilFFT.h"
#include "core/Globals.h"
#include "hw/Plate.h"

#include "BenchTiming.h"
#include "SyntheticRecording.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

using namespace orvobox;
using namespace orvobox::analysis;
using bench::medianMs;

namespace {

// The plain transform: bit reversal, then butterflies with a table made once.
struct PlainFFT {
    int n;
    std::vector<std::complex<double>> w;
    explicit PlainFFT(int n_) : n(n_), w(size_t(n_ / 2))
    {
        for (int k = 0; k < n / 2; ++k) w[size_t(k)] = std::polar(1.0, -2 * std::numbers::pi * k / n);
    }
    void run(std::vector<std::complex<double>>& a) const
    {
        for (int i = 1, j = 0; i < n; ++i) {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(a[size_t(i)], a[size_t(j)]);
        }
        for (int len = 2; len <= n; len <<= 1) {
            const int step = n / len;
            for (int i = 0; i < n; i += len)
                for (int k = 0; k < len / 2; ++k) {
                    const std::complex<double> u = a[size_t(i + k)], v = a[size_t(i + k + len / 2)] * w[size_t(k * step)];
                    a[size_t(i + k)] = u + v;
                    a[size_t(i + k + len / 2)] = u - v;
                }
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    const int runs = 9;

    // --- FFT of 1024 points, 2000 transforms per timing.
    const int N = 1024, reps = 2000;
    std::vector<float> src(N);
    for (int i = 0; i < N; ++i) src[size_t(i)] = float(std::sin(i * 0.3) + 0.5 * std::cos(i * 0.07));
    std::vector<float> re(N), im(N);
    double sink = 0;
    FFT(re.data(), im.data(), N);  // tables of the length made before timing, as the plain one
    const double ours = medianMs(runs, [&] {
        for (int r = 0; r < reps; ++r) {
            std::copy(src.begin(), src.end(), re.begin());
            std::fill(im.begin(), im.end(), 0.0f);
            FFT(re.data(), im.data(), N);
            sink += re[1];
        }
    });
    PlainFFT plain(N);
    std::vector<std::complex<double>> a(N);
    const double base = medianMs(runs, [&] {
        for (int r = 0; r < reps; ++r) {
            for (int i = 0; i < N; ++i) a[size_t(i)] = {src[size_t(i)], 0.0};
            plain.run(a);
            sink += a[1].real();
        }
    });
    std::printf("FFT 1024 points:        ours %8.2f us   plain complex<double> %8.2f us   ratio %.2f\n",
                ours * 1000 / reps, base * 1000 / reps, ours / base);

    // --- Trace of 3,500 images with the sensors at 500 x 500.
    // A 48 x 48 posture acquisition of 3,500 frames: two feet, a centre that sways.
    TAcqPost acq;
    bench::fillSwayingBars(acq, {.kind = mkPosturo, .frames = 3500, .frequency = 50});
    acq.ID_Acq = 1;
    acq.CalcResults();
    const TraceColors ink = TraceColors::paper();
    QImage traced;
    auto ourTrace = [&] { traced = acq.DrawTrace(500, 500, acq.NbImages, true, true, true, ink, std::nullopt); };
    // The same points and dots, found the same way, drawn with plain QPainter calls.
    auto plainTrace = [&] {
        QImage img(500, 500, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(Qt::black);
        const double sx = 500.0 / 48, sy = 500.0 / 48;
        const uint8_t* mx = acq.Image(acq.NbImages);
        for (int v = 0; v < 48; ++v)
            for (int u = 0; u < 48; ++u)
                if (mx[v * 48 + u] > ActiveThreshold)
                    p.fillRect(int(std::lround(u * sx + sx / 2)), int(std::lround(v * sy + sy / 2)), 2, 2, Qt::black);
        for (int path = 0; path < 3; ++path) {
            QVector<QPoint> pts;
            pts.reserve(acq.NbImages);
            for (int i = 0; i < acq.NbImages; ++i) {
                const TResults* r = acq.Results[size_t(i)].get();
                const bool ok = path == 0 ? r->COPValid : (path == 1 ? r->LeftCOPValid : r->RightCOPValid);
                if (!ok) continue;
                const double x = path == 0 ? r->COPX : (path == 1 ? r->LeftCOPX : r->RightCOPX);
                const double y = path == 0 ? r->COPY : (path == 1 ? r->LeftCOPY : r->RightCOPY);
                pts.append(QPoint(int(std::lround(x * sx + sx / 2)), int(std::lround(y * sy + sy / 2))));
            }
            p.drawPolyline(pts.constData(), int(pts.size()));
        }
        p.end();
        sink += img.pixel(0, 0);
    };
    // Both once before timing (fonts, caches), then in turn so that a busy machine weighs on both.
    ourTrace();
    plainTrace();
    const auto [drawMs, plainMs] = bench::alternatingMediansMs(4 * runs, ourTrace, plainTrace);
    std::printf("Trace 3,500 images:     ours %8.2f ms   plain drawPolyline+fillRect %8.2f ms   ratio %.2f\n",
                drawMs, plainMs, drawMs / plainMs);
    return sink == 12345.678 ? 1 : 0;
}
