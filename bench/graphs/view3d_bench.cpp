// Prints the time to draw one 48 x 48 frame (96 x 96 doubled) as the 3D relief into 600 x 600
// (the picture of the screen and bitmaps, written into pixels, and the same drawing through
// QPainter as the vector outputs make it), beside the 2D pressure map of the same frame at the
// same size, then the animation path of the 3D window back to back (next frame, doubling,
// rebuild, drawing) in frames per second. "--png FOLDER" writes the relief of both paths.
#include "SyntheticFeet.h"
#include "analysis/Surface3D.h"
#include "draw/Colors.h"
#include "draw/Renderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cstdio>

using namespace orvobox;
using namespace orvobox::analysis;

namespace {

template <class F>
double msPerRound(F f, int rounds)
{
    f();  // warm-up
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) f();
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = 48;
    const std::vector<uint8_t> frame = synthetic::standing(n, n);
    const QSize size(600, 600);

    Surface3D s;
    s.threshold = 30;
    View3D v;
    v.colour = [](int entry) { return orvobox::qcolor(entry); };
    QImage out(size, QImage::Format_RGB32);
    const int rounds = 100;
    const double relief = msPerRound([&] {
        s.setImage(frame.data(), n, n);
        out = surface3DImage(size, s, v);
    }, rounds);
    const double painted = msPerRound([&] {
        s.setImage(frame.data(), n, n);
        QPainter p(&out);
        drawSurface3D(p, size, s, v);
    }, rounds);

    draw::RenderSource src;
    src.kind = 0;
    src.columns = src.rows = n;
    src.nbImages = 1;
    src.frames = frame.data();
    src.imageCount = 1;
    src.points.resize(1);
    draw::RenderEnv env;
    env.threshold = 30;
    env.iniRead = true;
    const double map = msPerRound([&] { draw::renderView(src, 0, draw::dvPressureMap, 1, size, nullptr, env); }, rounds);
    std::printf("one 48x48 frame into 600x600: 3D relief %.2f ms (through QPainter %.2f ms), 2D pressure map %.2f ms\n",
                relief, painted, map);
    // "--png FOLDER": the relief (solid and wire frame) as pictures, to compare two builds.
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--png")); at >= 0 && at + 1 < args.size()) {
        s.setImage(frame.data(), n, n);
        for (bool wire : {false, true}) {
            View3D w = v;
            w.wire = wire;
            const QString name = wire ? QStringLiteral("wire") : QStringLiteral("solid");
            QImage pic(size, QImage::Format_RGB32);
            {
                QPainter p(&pic);
                drawSurface3D(p, size, s, w);
            }
            pic.save(args[at + 1] + QStringLiteral("/relief_%1_painter.png").arg(name));
            surface3DImage(size, s, w).save(args[at + 1] + QStringLiteral("/relief_%1.png").arg(name));
        }
    }

    // The animation: 24 frames of a step stepped through back to back.
    std::vector<std::vector<uint8_t>> steps;
    for (int i = 0; i < 24; ++i) steps.push_back(synthetic::stepFrame(n, n, false, i / 23.0));
    Frames3D f = Frames3D::of(1, 48, 1);
    int shown = 0;
    const double step = msPerRound([&] {
        f.next();
        shown = f.shown < 24 ? f.shown : 0;
        s.setImage(steps[size_t(shown)].data(), n, n);
        out = surface3DImage(size, s, v);
    }, 200);
    std::printf("3D animation path (step, double, rebuild, draw 600x600): %.1f frames/s\n", 1000.0 / step);
    return 0;
}
