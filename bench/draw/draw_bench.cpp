// Prints the time to draw one 48 x 48 frame into a 400 x 400 picture as a pressure map at 8x
// interpolation and as an iso view (the live display draws one per plate scan), and the time to
// write a report's 288-ppi picture as the hand-over file "_SYSTEM.BMP" beside the previous way
// (its 24-bit conversion through Qt's BMP writer), the two in turn, min / median / max.
// With --shots DIR also writes every view of a standing footprint and of a gait frame as PNG files.
#include "SyntheticFeet.h"
#include "core/Globals.h"
#include "draw/Colors.h"
#include "draw/Output.h"
#include "draw/Renderer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace orvobox;
using namespace orvobox::draw;

namespace {

// Acq keeps the frame bytes that src.frames points into, so frames is filled completely before the
// pointer is taken and is not appended to afterwards.
struct Acq {
    std::vector<uint8_t> frames;
    RenderSource src;
};

// Weights each cell above thr by its value to get centroids: the whole image gives cop, columns
// below cols / 2 give left and the rest give right. For example, 40 at column 10 and 60 at column
// 20 give copX = (400 + 1200) / 100 = 16. Because the test is a strict >, the peak is the first
// cell of highest value in row-major order.
ImagePoints pointsOf(const uint8_t* img, int cols, int rows, uint8_t thr) {
    ImagePoints p;
    double s = 0, sx = 0, sy = 0, ls = 0, lx = 0, ly = 0, rs = 0, rx = 0, ry = 0;
    int peak = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int v = img[r * cols + c];
            // Values equal to thr are skipped too, so with 30 only 31 and above count.
            if (v <= thr) continue;
            s += v; sx += c * v; sy += r * v;
            if (c < cols / 2) { ls += v; lx += c * v; ly += r * v; }
            else { rs += v; rx += c * v; ry += r * v; }
            if (v > peak) { peak = v; p.peak = true; p.peakX = c; p.peakY = r; }
        }
    // Each flag is set only when its sum is positive, which also keeps the divisions away from
    // zero.
    if (s > 0) { p.cop = true; p.copX = sx / s; p.copY = sy / s; }
    if (ls > 0) { p.left = true; p.leftX = lx / ls; p.leftY = ly / ls; }
    if (rs > 0) { p.right = true; p.rightX = rx / rs; p.rightY = ry / rs; }
    return p;
}

// A single standing frame of kind 0, with one image and one points entry.
Acq staticAcq(int n) {
    Acq a;
    a.frames = synthetic::standing(n, n);
    a.src.kind = 0;
    a.src.columns = a.src.rows = n;
    a.src.nbImages = 1;
    a.src.frames = a.frames.data();
    a.src.imageCount = 1;
    // The threshold 30 matches env.threshold in main, so these points agree with what the renderer
    // thresholds.
    a.src.points = {pointsOf(a.frames.data(), n, n, 30)};
    return a;
}

// 2 x 12 frames of a step on each foot, then the two maximum images.
Acq dynamicAcq(int n) {
    Acq a;
    const int half = 12;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < half; ++k) {
            // Progress k / (half - 1) runs from 0 at k = 0 to exactly 1.0 at k = 11; side 1 passes
            // true for the other foot.
            const auto f = synthetic::stepFrame(n, n, side == 1, double(k) / (half - 1));
            a.frames.insert(a.frames.end(), f.begin(), f.end());
        }
    // For n = 48, dim is 2304 bytes per frame.
    const size_t dim = size_t(n) * n;
    for (int side = 0; side < 2; ++side) {
        std::vector<uint8_t> m(dim, 0);
        for (int k = 0; k < half; ++k)
            for (size_t i = 0; i < dim; ++i) m[i] = std::max(m[i], a.frames[(side * half + k) * dim + i]);
        // The two maxima are appended after the 24 step frames, so they become images 24 (side 0)
        // and 25 (side 1).
        a.frames.insert(a.frames.end(), m.begin(), m.end());
    }
    a.src.kind = 1;
    a.src.columns = a.src.rows = n;
    // nbImages counts only the step frames, while imageCount also counts the two maxima; points
    // gets one entry per imageCount.
    a.src.nbImages = 2 * half;
    // The pointer is taken only after every insert, because an insert may reallocate the buffer.
    a.src.frames = a.frames.data();
    a.src.imageCount = 2 * half + 2;
    for (int i = 0; i < a.src.imageCount; ++i) a.src.points.push_back(pointsOf(a.frames.data() + i * dim, n, n, 30));
    a.src.marks = {1, 4, 8, 12, 1, 4, 8, 12};
    return a;
}

// Makes one untimed call, then returns the mean milliseconds per call. For example, 300 rounds
// taking 150,000,000 ns give 150 / 300 = 0.5 ms.
double timeIt(const std::function<void()>& f, int rounds) {
    f(); // warm up
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) f();
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char** argv) {
    // Forces offscreen only when no platform is set, so QApplication starts without a display but
    // a caller's choice is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The shots folder is used only when argv[1] is exactly "--shots" and a folder follows;
    // otherwise the PNG part at the end is skipped.
    const QString shots = (argc > 2 && std::strcmp(argv[1], "--shots") == 0) ? QString::fromLocal8Bit(argv[2]) : QString();

    const Acq st = staticAcq(48);
    const Acq dy = dynamicAcq(48);
    RenderEnv env;
    env.threshold = 30;
    env.iniRead = true;

    // The live display: a static frame as a pressure map with centre lines and markers.
    const int rounds = 300;
    // Factor 0 is the plain map; each factor prints its own line.
    for (int f : {0, 2, 4, 8}) {
        // Options are reset on every pass so that flags from an earlier case do not carry into the
        // next one.
        env.options = TDisplayOptions{};
        env.options.InterpFactor = uint8_t(f);
        const double ms = timeIt([&] { renderView(st.src, 0, dvPressureMap, 1, QSize(400, 400), nullptr, env); }, rounds);
        std::printf("pressure map 48x48 -> 400x400, interpolation %dx: %.3f ms/frame\n", f, ms);
    }
    env.options = TDisplayOptions{};
    env.options.InterpFactor = 8;
    env.options.Squares = true;
    double ms = timeIt([&] { renderView(st.src, 0, dvPressureMap, 1, QSize(400, 400), nullptr, env); }, rounds);
    std::printf("pressure map 48x48 -> 400x400, interpolation 8x, squares: %.3f ms/frame\n", ms);
    // InterpFactor is still 8 from above; only Squares is turned back off.
    env.options.FullSize = true;
    env.options.Squares = false;
    ms = timeIt([&] { renderView(st.src, 0, dvPressureMap, 1, QSize(400, 400), nullptr, env); }, rounds);
    std::printf("pressure map 48x48 -> 400x400, interpolation 8x, full-size ellipses: %.3f ms/frame\n", ms);
    env.options = TDisplayOptions{};
    ms = timeIt([&] { renderView(st.src, 0, dvIso, 1, QSize(400, 400), nullptr, env); }, rounds);
    std::printf("iso view 48x48 -> 400x400: %.3f ms/frame\n", ms);
    env.options.IsoOutlines = true;
    env.options.IsoNumbers = true;
    ms = timeIt([&] { renderView(st.src, 0, dvIso, 1, QSize(400, 400), nullptr, env); }, rounds);
    std::printf("iso view 48x48 -> 400x400, outlines and level numbers: %.3f ms/frame\n", ms);
    env.options = TDisplayOptions{};
    env.options.InterpFactor = 8;
    env.options.MaxBehind = true;
    env.options.ImageNumber = true;
    // Image 6 is a step frame of the first foot; dynamic frames pass style 0 where the static
    // frame passes 1.
    ms = timeIt([&] { renderView(dy.src, 6, dvPressureMap, 0, QSize(400, 400), nullptr, env); }, rounds);
    std::printf("dynamic frame, 8x, maximum image behind, paths: %.3f ms/frame\n", ms);

    // The hand-over file of a report's picture: the static footprint of a 250 x 300 box drawn at
    // 288 ppi (three times finer), written as the library writes "_SYSTEM.BMP" and as it wrote it
    // before (converted to 24 bits, which Qt's BMP writer converts back to 32 bits to write it).
    {
        env.options = TDisplayOptions{};
        env.options.InterpFactor = 4;
        // 750 x 900 is the 250 x 300 box at three times the pixels, and the device pixel ratio of
        // 3.0 keeps its logical size at 250 x 300.
        QImage picture = renderView(st.src, 0, dvPressureMap, 1, QSize(750, 900), nullptr, env);
        picture.setDevicePixelRatio(3.0);
        QTemporaryDir dir;
        // into the file, and into /dev/null: the pixels' work without the file system's
        for (const QString& file : {dir.filePath("_SYSTEM.BMP"), QStringLiteral("/dev/null")}) {
            auto previous = [&] {
                QImage out = picture.convertToFormat(QImage::Format_RGB888);
                // 288 ppi / 0.0254 m per inch ≈ 11339 dots per metre.
                out.setDotsPerMeterX(11339);
                out.setDotsPerMeterY(11339);
                QImageWriter(file, "bmp").write(out);
            };
            std::vector<double> ours, before;
            // Each way writes once before sampling so the file already exists when the first
            // sample is taken.
            saveBitmap(picture, file);
            previous();
            // Takes 41 samples of each way, each the mean of 5 writes. Even rounds run ours first
            // and odd rounds run it second, so neither way always follows the other.
            for (int i = 0; i < 41; ++i) {
                const bool first = i % 2 == 0;
                if (first) ours.push_back(timeIt([&] { saveBitmap(picture, file); }, 5));
                before.push_back(timeIt(previous, 5));
                if (!first) ours.push_back(timeIt([&] { saveBitmap(picture, file); }, 5));
            }
            // With 41 sorted samples, the median is index 20.
            std::sort(ours.begin(), ours.end());
            std::sort(before.begin(), before.end());
            // The last figure is ours median / previous median, so below 1 means the hand-over
            // writer is faster.
            std::printf("hand-over file of a 288-ppi picture (750 x 900) %s: %.3f / %.3f / %.3f ms; "
                        "previous way %.3f / %.3f / %.3f ms (min / median / max); %.2fx\n",
                        file.startsWith(QLatin1String("/dev")) ? "into /dev/null" : "into a file", ours.front(), ours[ours.size() / 2],
                        ours.back(), before.front(), before[before.size() / 2], before.back(),
                        ours[ours.size() / 2] / before[before.size() / 2]);
        }
    }

    if (!shots.isEmpty()) {
        // mkpath also creates missing parent folders and accepts a folder that already exists.
        QDir().mkpath(shots);
        struct Shot { const char* name; const Acq* a; int image; int view; int style; TDisplayOptions o; };
        TDisplayOptions base;
        base.ImageNumber = true;
        std::vector<Shot> list;
        // Copies base, which has ImageNumber on, then lets the lambda change it, so each shot
        // starts from the same base.
        auto with = [&](auto fn) { TDisplayOptions o = base; fn(o); return o; };
        list.push_back({"static_view0_footprint", &st, 0, 0, 1, base});
        list.push_back({"static_view1_plain", &st, 0, 1, 1, base});
        list.push_back({"static_view1_interp2", &st, 0, 1, 1, with([](auto& o) { o.InterpFactor = 2; })});
        list.push_back({"static_view1_interp4", &st, 0, 1, 1, with([](auto& o) { o.InterpFactor = 4; })});
        list.push_back({"static_view1_interp8", &st, 0, 1, 1, with([](auto& o) { o.InterpFactor = 8; })});
        list.push_back({"static_view1_squares_full", &st, 0, 1, 3, with([](auto& o) { o.Squares = true; o.FullSize = true; o.CellOutlines = true; })});
        list.push_back({"static_view1_lines_percent", &st, 0, 1, 1, with([](auto& o) {
                            o.InterpFactor = 4; o.ToeLines = true; o.AngleLines = true; o.RepartPercent = true; })});
        list.push_back({"static_view2_iso", &st, 0, 2, 1, with([](auto& o) { o.IsoNumbers = true; o.IsoOutlines = true; })});
        list.push_back({"static_view3_outline", &st, 0, 3, 1, base});
        list.push_back({"static_view4_values", &st, 0, 4, 1, base});
        list.push_back({"dynamic_frame6_view1_interp8_maxbehind", &dy, 6, 1, 0, with([](auto& o) { o.InterpFactor = 8; o.MaxBehind = true; })});
        list.push_back({"dynamic_frame6_view1_plain", &dy, 6, 1, 0, base});
        // Image 24 is the maximum of the first foot's twelve frames.
        list.push_back({"dynamic_leftmax_view1_interp8", &dy, 24, 1, 0, with([](auto& o) { o.InterpFactor = 8; })});
        list.push_back({"dynamic_frame3_view2_iso", &dy, 3, 2, 0, with([](auto& o) { o.IsoOutlines = true; })});
        list.push_back({"dynamic_frame20_view4_values", &dy, 20, 4, 0, base});
        list.push_back({"dynamic_frame20_view0", &dy, 20, 0, 0, base});
        for (const Shot& s : list) {
            // The copy keeps threshold 30 and iniRead and replaces only the options.
            RenderEnv e = env;
            e.options = s.o;
            const QImage img = renderView(s.a->src, s.image, s.view, s.style, QSize(400, 400), nullptr, e);
            const QString path = shots + "/" + s.name + ".png";
            // The format follows from the .png suffix.
            img.save(path);
            std::printf("wrote %s\n", qPrintable(path));
        }
    }
    return 0;
}
