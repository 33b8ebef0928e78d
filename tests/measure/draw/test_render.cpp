// Rendering of pressure images: levels, cell geometry, views, overlays and the output modes.
#include "OrvoBox.h"
#include "SyntheticFeet.h"
#include "acq/Acqui.h"
#include "acq/Util.h"
#include "core/Globals.h"
#include "draw/AcquiDraw.h"
#include "draw/Colors.h"
#include "draw/GdiCanvas.h"
#include "draw/Output.h"
#include "draw/Renderer.h"
#include "hw/Plate.h"

#include <orvo/platform/DisplayPanel.h>
#include <orvo/platform/Handles.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace orvobox;
using namespace orvobox::draw;

namespace {

// Options with nothing but the cells: no overlays, no interpolation, squares of full size unless changed.
TDisplayOptions bareOptions() {
    TDisplayOptions o;
    o.Overlays = false;
    o.InterpFactor = 0;
    o.Squares = true;
    o.FullSize = true;
    return o;
}

RenderEnv envWith(const TDisplayOptions& o) {
    RenderEnv e;
    e.options = o;
    e.threshold = 30;
    e.iniRead = true;
    return e;
}

struct Frames {
    int cols, rows;
    std::vector<uint8_t> bytes;
    RenderSource source(int kind, int nbImages) const {
        RenderSource s;
        s.kind = kind;
        s.columns = cols;
        s.rows = rows;
        s.nbImages = nbImages;
        s.frames = bytes.data();
        s.imageCount = int(bytes.size() / size_t(cols * rows));
        return s;
    }
};

class Render : public ::testing::Test {
protected:
    void SetUp() override { initColors(); }
    void TearDown() override { initColors(); }
};

TEST_F(Render, PressureLevelBoundaries) {
    struct { int v, level; } cases[] = {{1, 1},   {45, 1},   {46, 2},   {63, 2},   {64, 3},   {102, 6},
                                        {103, 7}, {180, 14}, {181, 15}, {240, 19}, {241, 20}, {255, 20}};
    for (auto c : cases) EXPECT_EQ(pressureLevel(uint8_t(c.v)), c.level) << c.v;
}

// Cells of 45, 46, 241 and a value equal to the threshold, full-size squares of 20 x 20 pixels.
TEST_F(Render, LevelColoursAndTheThresholdValue) {
    Frames f{4, 1, {45, 46, 241, 30}};
    const QImage img = renderView(f.source(0, 1), 0, dvPressureMap, 0, QSize(80, 20), nullptr, envWith(bareOptions()));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(10, 10), rgb32(1));
    EXPECT_EQ(img.pixel(30, 10), rgb32(2));
    EXPECT_EQ(img.pixel(50, 10), rgb32(20));
    EXPECT_EQ(img.pixel(70, 10), rgb32(0)); // equal to the threshold: not drawn
}

int spanAt(const QImage& img, int y, QRgb c, int* first = nullptr) {
    int n = 0, f = -1;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) == c) {
            if (f < 0) f = x;
            ++n;
        }
    if (first) *first = f;
    return n;
}

TEST_F(Render, CellSpansGrowWithTheLevel) {
    // cw = 20: a level-20 cell has half-width 10 (21 pixels), a level-1 cell the minimum 1 (3 pixels).
    for (bool squares : {true, false}) {
        TDisplayOptions o = bareOptions();
        o.FullSize = false;
        o.Squares = squares;
        Frames f{4, 1, {0, 255, 0, 0}};
        QImage img = renderView(f.source(0, 1), 0, dvPressureMap, 0, QSize(80, 20), nullptr, envWith(o));
        int first = -1;
        EXPECT_EQ(spanAt(img, 10, rgb32(20), &first), 21) << squares;
        EXPECT_EQ(first, 20);
        Frames g{4, 1, {0, 40, 0, 0}};
        img = renderView(g.source(0, 1), 0, dvPressureMap, 0, QSize(80, 20), nullptr, envWith(o));
        EXPECT_EQ(spanAt(img, 10, rgb32(1), &first), 3) << squares;
        EXPECT_EQ(first, 29);
    }
    // Before ORVOBOX.INI was read the minimum is 0: a single pixel.
    TDisplayOptions o = bareOptions();
    o.FullSize = false;
    RenderEnv e = envWith(o);
    e.iniRead = false;
    Frames g{4, 1, {0, 40, 0, 0}};
    const QImage img = renderView(g.source(0, 1), 0, dvPressureMap, 0, QSize(80, 20), nullptr, e);
    EXPECT_EQ(spanAt(img, 10, rgb32(1)), 1);
}

TEST_F(Render, CellOutlinesInColour34) {
    TDisplayOptions o = bareOptions();
    o.CellOutlines = true;
    setColor(clCellOutline, 0x00FF00);
    Frames f{4, 1, {0, 255, 0, 0}};
    const QImage img = renderView(f.source(0, 1), 0, dvPressureMap, 0, QSize(80, 20), nullptr, envWith(o));
    EXPECT_EQ(img.pixel(20, 10), rgb32(clCellOutline));
    EXPECT_EQ(img.pixel(30, 10), rgb32(20));
}

// The pressure map drawn plainly: the grid doubled F times, then every cell above the threshold
// stamped in turn, row by row, through the canvas (the maximum image's cells first).
QImage plainPressureMap(const Frames& f, int image, int bgImage, QSize size, const RenderEnv& env) {
    const TDisplayOptions& o = env.options;
    int C = f.cols, R = f.rows;
    std::vector<uint8_t> data(f.bytes.begin() + size_t(image) * C * R, f.bytes.begin() + size_t(image + 1) * C * R);
    std::vector<uint8_t> bg;
    if (bgImage >= 0) bg.assign(f.bytes.begin() + size_t(bgImage) * C * R, f.bytes.begin() + size_t(bgImage + 1) * C * R);
    const int F = o.InterpFactor;
    for (int k = 2; k <= F; k *= 2) {
        std::vector<uint8_t> a(size_t(C) * R * 4), b(a.size());
        Interpolate2x(data.data(), a.data(), uint16_t(C), uint16_t(R));
        data.swap(a);
        if (!bg.empty()) {
            Interpolate2x(bg.data(), b.data(), uint16_t(C), uint16_t(R));
            bg.swap(b);
        }
        C *= 2;
        R *= 2;
    }
    auto rnd = [](double v) { return int(std::nearbyint(v)); };
    const float cw = float(size.width()) / float(C), ch = float(size.height()) / float(R);
    int fullW = rnd(cw * 0.5), fullH = rnd(ch * 0.5);
    if (F == 8) { ++fullW; ++fullH; }
    const double off = F == 2 ? 0.5 : F == 4 ? 1.5 : F == 8 ? 3.75 : 0;
    const int OX = rnd(cw * off), OY = rnd(ch * off);
    auto stampOf = [&](int hw, int hh) {
        return o.Squares ? Stamp::rectangle(2 * hw + 1, 2 * hh + 1) : Stamp::ellipse(2 * hw + 1, 2 * hh + 1);
    };
    QImage img(size, QImage::Format_RGB32);
    GdiCanvas cv(img);
    cv.fill(rgb32(clBackground));
    auto x = [&](int c) { return rnd(c * double(cw) + cw / 2.0) + OX; };
    auto y = [&](int r) { return rnd(r * double(ch) + ch / 2.0) + OY; };
    for (size_t i = 0; i < bg.size(); ++i) {
        if (bg[i] <= env.threshold) continue;
        const uint32_t brush = rgb32(clMaxBehind);
        cv.stamp(x(int(i) % C) - fullW, y(int(i) / C) - fullH, stampOf(fullW, fullH),
                 o.CellOutlines ? rgb32(clCellOutline) : brush, brush);
    }
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] <= env.threshold) continue;
        const int k = pressureLevel(data[i]);
        const int minHalf = env.iniRead ? 1 : 0;
        const int hw = o.FullSize ? fullW : std::max(rnd(k * double(cw) * 0.025), minHalf);
        const int hh = o.FullSize ? fullH : std::max(rnd(k * double(ch) * 0.025), minHalf);
        cv.stamp(x(int(i) % C) - hw, y(int(i) / C) - hh, stampOf(hw, hh), o.CellOutlines ? rgb32(clCellOutline) : rgb32(k),
                 rgb32(k));
    }
    cv.finish();
    return img;
}

// The pressure map is painted a row of pixels at a time: the very picture of stamping every
// cell in turn, for every interpolation, cell shape and size, outline, maximum image behind and
// picture size (pictures whose cells are smaller or larger than a pixel, cut at the edges) and
// threshold.
TEST_F(Render, PressureMapIsThePictureOfStampingEveryCell) {
    Frames f{48, 48, {}};
    const auto step = synthetic::stepFrame(48, 48, false, 0.4);
    const auto stand = synthetic::standing(48, 48);
    f.bytes.insert(f.bytes.end(), step.begin(), step.end());     // frame 0, left foot
    f.bytes.insert(f.bytes.end(), step.begin(), step.end());     // frame 1, right foot
    f.bytes.insert(f.bytes.end(), stand.begin(), stand.end());   // left maximum image
    f.bytes.insert(f.bytes.end(), stand.begin(), stand.end());   // right maximum image
    setColor(clCellOutline, 0x00FF00);
    for (const int interp : {0, 2, 4, 8})
        for (const QSize size : {QSize(400, 400), QSize(203, 151), QSize(1100, 700), QSize(60, 45)})
            for (const int shape : {0, 1, 2, 3})   // squares, full size
                for (const bool outlines : {false, true})
                    for (const bool behind : {false, true})
                        for (const bool ini : {true, false}) {   // with thresholds below and above 128
                            TDisplayOptions o = bareOptions();
                            o.InterpFactor = uint8_t(interp);
                            o.Squares = shape & 1;
                            o.FullSize = shape & 2;
                            o.CellOutlines = outlines;
                            o.MaxBehind = behind;
                            RenderEnv e = envWith(o);
                            e.iniRead = ini;
                            e.threshold = ini ? 30 : 150;
                            const QImage got = renderView(f.source(1, 2), 0, dvPressureMap, 0, size, nullptr, e);
                            const QImage want = plainPressureMap(f, 0, behind ? 2 : -1, size, e);
                            ASSERT_EQ(got, want) << "interp " << interp << " size " << size.width() << "x" << size.height()
                                                 << " shape " << shape << " outlines " << outlines << " behind " << behind
                                                 << " ini " << ini << " threshold " << int(e.threshold);
                        }
}

// A dynamic acquisition of 4 frames: 0, 1 left foot; 2, 3 right foot; then the two maximum images.
Frames dynamicFrames() {
    Frames f{4, 1, {}};
    const std::vector<std::vector<uint8_t>> imgs = {
        {100, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 100}, {0, 0, 0, 0},
        {100, 200, 0, 0}, // left maximum image
        {0, 0, 200, 100}, // right maximum image
    };
    for (const auto& i : imgs) f.bytes.insert(f.bytes.end(), i.begin(), i.end());
    return f;
}

TEST_F(Render, MaximumImageBehindADynamicFrame) {
    TDisplayOptions o = bareOptions();
    o.MaxBehind = true;
    const Frames f = dynamicFrames();
    const RenderSource src = f.source(1, 4);
    const QSize size(80, 20);
    QImage img = renderView(src, 0, dvPressureMap, 0, size, nullptr, envWith(o));
    EXPECT_EQ(img.pixel(10, 10), rgb32(pressureLevel(100)));
    EXPECT_EQ(img.pixel(30, 10), rgb32(clMaxBehind));
    EXPECT_EQ(img.pixel(50, 10), rgb32(0));
    img = renderView(src, 2, dvPressureMap, 0, size, nullptr, envWith(o));
    EXPECT_EQ(img.pixel(50, 10), rgb32(clMaxBehind));
    EXPECT_EQ(img.pixel(30, 10), rgb32(0));
    EXPECT_EQ(img.pixel(70, 10), rgb32(pressureLevel(100)));
    // A maximum image never shows a background image.
    img = renderView(src, 4, dvPressureMap, 0, size, nullptr, envWith(o));
    EXPECT_EQ(img.pixel(30, 10), rgb32(pressureLevel(200)));
    for (int x = 0; x < 80; ++x) EXPECT_NE(img.pixel(x, 10), rgb32(clMaxBehind));
    // Nor does another kind.
    Frames s{4, 1, {100, 0, 0, 0}};
    img = renderView(s.source(0, 1), 0, dvPressureMap, 0, size, nullptr, envWith(o));
    for (int x = 0; x < 80; ++x) EXPECT_NE(img.pixel(x, 10), rgb32(clMaxBehind));
}

// Renders text the way the views do, for comparing regions.
QImage referenceText(QSize size, const QRect& box, const QString& text, bool opaque) {
    QImage ref(size, QImage::Format_RGB32);
    ref.fill(QColor::fromRgb(rgb32(0)));
    GdiCanvas cv(ref);
    cv.setFont(ansiVarFont());
    cv.setTextColor(rgb32(clText));
    cv.setBkColor(rgb32(clBackground));
    cv.setBkOpaque(opaque);
    cv.drawTextCentered(box, text);
    cv.finish();
    return ref;
}

bool sameRegion(const QImage& a, const QImage& b, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

TEST_F(Render, NumericViewWritesPercentOfTheMaximum) {
    Frames f{4, 1, {0, 100, 200, 50}};
    const QSize size(160, 40);
    const QImage img = renderView(f.source(0, 1), 0, dvValues, 0, size, nullptr, envWith(bareOptions()));
    // cw = 40: centres at Round(c * 40 + 20.5), half-sizes 20.
    struct { int c; const char* text; } cells[] = {{1, "50"}, {2, "%"}, {3, "25"}};
    for (auto cell : cells) {
        const int x = int(std::nearbyint(cell.c * 40 + 20.5)), y = int(std::nearbyint(20.5));
        const QRect box(x - 20, y - 20, 40, 40);
        EXPECT_TRUE(sameRegion(img, referenceText(size, box, cell.text, true), box.intersected(img.rect())))
            << cell.text;
        EXPECT_FALSE(sameRegion(img, referenceText(size, box, "99", true), box.intersected(img.rect())));
    }
    // Column 0 (not loaded) stays empty.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 40; ++y) ASSERT_EQ(img.pixel(x, y), rgb32(0));
}

TEST_F(Render, ImageNumberTexts) {
    std::vector<uint8_t> none(size_t(4) * 42, 0);
    RenderSource dyn;
    dyn.kind = 1;
    dyn.columns = 4;
    dyn.rows = 1;
    dyn.nbImages = 40;
    dyn.frames = none.data();
    dyn.imageCount = 42;
    TDisplayOptions o;
    EXPECT_EQ(imageNumberText(dyn, 40, o), "G/20");
    EXPECT_EQ(imageNumberText(dyn, 41, o), "G/20");
    EXPECT_EQ(imageNumberText(dyn, 0, o), "1/20");
    EXPECT_EQ(imageNumberText(dyn, 25, o), "6/20");
    dyn.marks = {1, 5, -1, -1, -1, 6, -1, -1};
    EXPECT_EQ(imageNumberText(dyn, 0, o), "1/20 - T1");
    EXPECT_EQ(imageNumberText(dyn, 4, o), "5/20 - T2");
    EXPECT_EQ(imageNumberText(dyn, 25, o), "6/20 - T2");
    o.ImageCount = false;
    EXPECT_EQ(imageNumberText(dyn, 40, o), "G");
    RenderSource post = dyn;
    post.kind = 2;
    post.nbImages = 41;
    o.ImageCount = true;
    EXPECT_EQ(imageNumberText(post, 41, o), "G/41");
    EXPECT_EQ(imageNumberText(post, 2, o), "3/41");
}

TEST_F(Render, ImageNumberDrawnAtTheTopLeft) {
    std::vector<uint8_t> none(size_t(4) * 42, 0);
    RenderSource dyn;
    dyn.kind = 1;
    dyn.columns = 4;
    dyn.rows = 4;
    dyn.nbImages = 40;
    none.resize(size_t(16) * 42, 0);
    dyn.frames = none.data();
    dyn.imageCount = 42;
    TDisplayOptions o = bareOptions();
    o.Overlays = true;
    o.CenterLines = false;
    o.ImageNumber = true;
    const QImage img = renderView(dyn, 40, dvPressureMap, 0, QSize(120, 120), nullptr, envWith(o));
    QImage ref(img.size(), QImage::Format_RGB32);
    ref.fill(QColor::fromRgb(rgb32(0)));
    {
        GdiCanvas cv(ref);
        cv.setBkOpaque(false);
        cv.setTextColor(rgb32(clText));
        cv.textOut(1, 1, "G/20");
    }
    EXPECT_TRUE(sameRegion(img, ref, img.rect()));
}

// A posture trace on the maximum image joins every frame's centre and ends on the maximum image's own.
TEST_F(Render, PosturePathEndsOnTheMaximumImageCentre) {
    setColor(clCopPath, 0x0000FF); // red
    setColor(clLines, 0x00FF00);   // green
    Frames f{10, 10, std::vector<uint8_t>(400, 0)};
    RenderSource src = f.source(2, 3);
    src.points.resize(4);
    const double pts[4][2] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    for (int i = 0; i < 4; ++i) {
        src.points[size_t(i)].cop = true;
        src.points[size_t(i)].copX = pts[i][0];
        src.points[size_t(i)].copY = pts[i][1];
    }
    TDisplayOptions o = bareOptions();
    o.Overlays = true;
    o.CenterLines = false;
    QImage img = renderView(src, 3, dvPressureMap, 0, QSize(100, 100), nullptr, envWith(o));
    EXPECT_EQ(img.pixel(35, 15), rgb32(clCopPath)); // frame 0 -> 1
    EXPECT_EQ(img.pixel(55, 35), rgb32(clCopPath)); // frame 1 -> 2
    EXPECT_EQ(img.pixel(35, 55), rgb32(clCopPath)); // frame 2 -> the maximum image's centre
    // Drawn on the last frame, the trace stops there.
    img = renderView(src, 2, dvPressureMap, 0, QSize(100, 100), nullptr, envWith(o));
    EXPECT_EQ(img.pixel(55, 35), rgb32(clCopPath));
    EXPECT_EQ(img.pixel(35, 55), rgb32(0));
    // A path of one point is that point, in the colour of the lines.
    img = renderView(src, 0, dvPressureMap, 0, QSize(100, 100), nullptr, envWith(o));
    EXPECT_EQ(img.pixel(15, 15), rgb32(clLines));
    EXPECT_EQ(img.pixel(16, 15), rgb32(0));
}

TEST_F(Render, CentreLineStyles) {
    Frames f{4, 4, std::vector<uint8_t>(16, 0)};
    TDisplayOptions o = bareOptions();
    o.Overlays = true;
    o.MarkCOP = o.MarkLeft = o.MarkRight = o.MarkPeak = false;
    auto draw = [&](int style) { return renderView(f.source(0, 1), 0, dvPressureMap, style, QSize(40, 40), nullptr, envWith(o)); };
    QImage img = draw(1);
    EXPECT_EQ(img.pixel(20, 0), rgb32(clLines));  // dotted: three on, three off
    EXPECT_EQ(img.pixel(20, 3), rgb32(0));
    EXPECT_EQ(img.pixel(0, 20), rgb32(clLines));
    img = draw(3);
    EXPECT_EQ(img.pixel(39, 39), rgb32(clLines));
    EXPECT_EQ(img.pixel(0, 39), rgb32(clLines));
    EXPECT_EQ(img.pixel(20, 20), rgb32(0));
    img = draw(0);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(img.pixel(20, y), rgb32(0));
    o.CenterLines = false;
    img = draw(3);
    EXPECT_EQ(img.pixel(39, 39), rgb32(0));
}

TEST_F(Render, MeasuringToolItems) {
    setColor(clLines, 0x00FF00);
    setColor(clText, 0x00FFFF);
    Frames f{10, 10, std::vector<uint8_t>(100, 0)};
    TDisplayOptions o = bareOptions();
    o.Overlays = true;
    o.CenterLines = false;
    ToolItems items;
    ToolItem length;
    length.kind = 0;
    length.x1 = 1; length.y1 = 8; length.x2 = 9; length.y2 = 8; // (10, 80) -> (90, 80) at 10 px a sensor
    length.text = "12,34 mm";
    length.icon = 0;
    items << length;
    ToolItem zone;
    zone.kind = 6;
    zone.x1 = 2; zone.y1 = 2; zone.x2 = 5; zone.y2 = 5;
    zone.text = "a\nb";
    items << zone;
    const QImage img = renderView(f.source(0, 1), 0, dvPressureMap, 0, QSize(100, 100), &items, envWith(o));
    EXPECT_EQ(img.pixel(50, 80), rgb32(clLines));   // the line
    EXPECT_EQ(img.pixel(20, 40), rgb32(clLines));   // the zone's frame, left edge
    EXPECT_EQ(img.pixel(49, 40), rgb32(clLines));   // right edge (right excluded: 49)
    EXPECT_EQ(img.pixel(50, 40), rgb32(0));
    EXPECT_EQ(img.pixel(35, 35), rgb32(0));         // unfilled
    // The text is written at point 1 on the background colour (opaque).
    int text = 0;
    for (int y = 80; y < 95; ++y)
        for (int x = 10; x < 60; ++x) text += img.pixel(x, y) == rgb32(clText);
    EXPECT_GT(text, 10);
    // Option 20 off: none of it.
    o.ToolItems = false;
    const QImage none = renderView(f.source(0, 1), 0, dvPressureMap, 0, QSize(100, 100), &items, envWith(o));
    EXPECT_EQ(none.pixel(50, 80), rgb32(0));
    EXPECT_EQ(none.pixel(20, 40), rgb32(0));
}

TEST_F(Render, ToeLinesAtTheLowestLoadedRowOfEachHalf) {
    setColor(clAngleLines, 0x00FF00);
    Frames f{8, 8, std::vector<uint8_t>(64, 0)};
    for (int r = 2; r <= 5; ++r) f.bytes[size_t(r) * 8 + 1] = 100; // left half only, rows 2..5
    TDisplayOptions o = bareOptions();
    o.Overlays = true;
    o.CenterLines = false;
    o.ToeLines = true;
    o.MarkCOP = o.MarkLeft = o.MarkRight = o.MarkPeak = false;
    const QImage img = renderView(f.source(0, 1), 0, dvPressureMap, 0, QSize(80, 80), nullptr, envWith(o));
    EXPECT_EQ(img.pixel(30, 60), rgb32(clAngleLines)); // y = Round((5 + 1) * 10), left half
    EXPECT_EQ(img.pixel(70, 60), rgb32(0));            // nothing loaded on the right
    // The scale bar from (W/2 - 5, Round((rows div 4 - 1) * 3 * ch)) to (W/2 + 6, Round(rows * ch)).
    EXPECT_EQ(img.pixel(35, 31), rgb32(clAngleLines));
    EXPECT_EQ(img.pixel(45, 79), rgb32(clAngleLines));
    EXPECT_EQ(img.pixel(46, 50), rgb32(0));
    EXPECT_EQ(img.pixel(35, 29), rgb32(0));
    // Not for a dynamic acquisition.
    Frames d = f;
    d.bytes.resize(64 * 4, 0);
    const QImage dyn = renderView(d.source(1, 2), 0, dvPressureMap, 0, QSize(80, 80), nullptr, envWith(o));
    EXPECT_EQ(dyn.pixel(30, 60), rgb32(0));
}

TEST_F(Render, UnknownViewOrMissingImageDrawsNothing) {
    Frames f{4, 1, {100, 0, 0, 0}};
    EXPECT_TRUE(renderView(f.source(0, 1), 0, 5, 0, QSize(80, 20), nullptr, envWith(bareOptions())).isNull());
    EXPECT_TRUE(renderView(f.source(0, 1), 1, 1, 0, QSize(80, 20), nullptr, envWith(bareOptions())).isNull());
    EXPECT_TRUE(renderView(f.source(0, 1), 0, 1, 0, QSize(0, 20), nullptr, envWith(bareOptions())).isNull());
}

TEST_F(Render, IsoViewCellsAndOutlines) {
    // Values classified with the default levels: 100 -> class 1, 60 -> class 2, 40 -> class 3.
    Frames f{4, 1, {100, 60, 40, 0}};
    TDisplayOptions o = bareOptions();
    QImage img = renderView(f.source(0, 1), 0, dvIso, 0, QSize(80, 20), nullptr, envWith(o));
    auto centre = [](int c) { return int(std::nearbyint(c * 20 + 10.5)); };
    EXPECT_EQ(img.pixel(centre(0), 10), rgb32(clIso1));
    EXPECT_EQ(img.pixel(centre(1), 10), rgb32(clIso2));
    EXPECT_EQ(img.pixel(centre(2), 10), rgb32(clIso3));
    EXPECT_EQ(img.pixel(centre(3), 10), rgb32(0));
    // View 3: outline points only.
    setColor(clIsoOutline, 0x00FFFF);
    img = renderView(f.source(0, 1), 0, dvIsoOutline, 0, QSize(80, 20), nullptr, envWith(o));
    EXPECT_EQ(img.pixel(centre(0), 10), rgb32(clIsoOutline));
    EXPECT_EQ(img.pixel(centre(0) + 5, 10), rgb32(0));
}

// The overlay options that mark a picture, each on one hand-made 40 x 40 frame drawn at 10 pixels a
// sensor: angle lines (23), repartition percentages (24), the centre markers (5 to 8, their
// "_PRINT" icons for files and the clipboard) and the peak path (12) with its ticks. Texts and
// icons: the picture is the one without the option, with just them written where they belong;
// lines: their pixels.
TEST_F(Render, OverlayOptionsPutTheirMarksWhereTheyBelong) {
    setColor(clAngleLines, 0x00FF00);
    setColor(clPeakPath, 0xFF0000);
    setColor(clText, 0x00FFFF);
    const int C = 40, R = 40;
    const QSize size(400, 400);
    // Eight images of the same load: a quarter in the upper left, a quarter in the lower left,
    // a tenth in the upper right and four tenths in the lower right.
    std::vector<uint8_t> frame(size_t(C) * R, 0);
    frame[10 * C + 10] = 100;
    frame[30 * C + 10] = 100;
    frame[10 * C + 30] = 40;
    frame[30 * C + 30] = 160;
    Frames f{C, R, {}};
    for (int i = 0; i < 8; ++i) f.bytes.insert(f.bytes.end(), frame.begin(), frame.end());
    auto source = [&](int kind) {
        // Static: 1 frame; posture: 7 and the maximum image; dynamic: 3 + 3 and both maximum images.
        RenderSource src = f.source(kind, kind == 0 ? 1 : kind == 2 ? 7 : 6);
        src.points.resize(8);
        for (int i = 0; i < 8; ++i) {
            ImagePoints& p = src.points[size_t(i)];
            p.cop = p.left = p.right = p.peak = true;
            p.copX = 20, p.copY = 20;    // pixel (205, 205)
            p.leftX = 10, p.leftY = 20;  // (105, 205)
            p.rightX = 30, p.rightY = 20;  // (305, 205)
            p.peakX = 5, p.peakY = 5 + 10 * (i % 3);  // (55, 55), (55, 155), (55, 255)
        }
        return src;
    };
    TDisplayOptions base = bareOptions();
    base.Overlays = true;
    base.CenterLines = false;
    base.MarkCOP = base.MarkLeft = base.MarkRight = base.MarkPeak = false;
    base.PathCOP = base.PathLeft = base.PathRight = base.PathPeak = false;
    base.PathTicks = false;

    struct Text { QPoint at; const char* text; };
    struct Icon { QPoint at; const char* name; };
    struct Pixel { QPoint at; uint32_t colour; };
    struct Case {
        const char* what;
        int kind;
        OutputMode mode;
        int image;
        std::function<void(TDisplayOptions&)> set;
        std::vector<Text> texts;
        std::vector<Icon> icons;
        std::vector<Pixel> pixels;  // when given, these pixels; else the picture with the texts and icons
        std::function<void(TDisplayOptions&)> without = {};  // the picture without it: base options unless set
    };
    const uint32_t bg = rgb32(clBackground), grey = rgb32(clAngleLines), peak = rgb32(clPeakPath);
    const Case cases[] = {
        // From (200, y) up to (200 -+ Round(y tan 15), 0), y = Round(10 n ch): n = 2 passes row 100
        // at 200 -+ 27, n = 3 at 200 -+ 53.
        {"angle lines", 0, OutputMode::Window, 0, [](TDisplayOptions& o) { o.AngleLines = true; }, {}, {},
         {{{200, 200}, grey}, {{227, 100}, grey}, {{173, 100}, grey}, {{253, 100}, grey}, {{147, 100}, grey},
          {{200, 100}, bg}, {{240, 100}, bg}}},
        {"no angle lines on a walk", 1, OutputMode::Window, 0, [](TDisplayOptions& o) { o.AngleLines = true; }, {}, {},
         {{{227, 100}, bg}, {{173, 100}, bg}, {{253, 100}, bg}}},
        {"repartition", 0, OutputMode::Window, 0, [](TDisplayOptions& o) { o.RepartPercent = true; },
         {{{1, 16}, "25 %"}, {{1, 368}, "25 %"}, {{1, 384}, "50 %"},
          {{370, 16}, "10 %"}, {{370, 368}, "40 %"}, {{370, 384}, "50 %"}}, {}, {}},
        {"repartition of a posture", 2, OutputMode::Window, 7, [](TDisplayOptions& o) { o.RepartPercent = true; },
         {{{1, 16}, "25 %"}, {{1, 368}, "25 %"}, {{1, 384}, "50 %"},
          {{370, 16}, "10 %"}, {{370, 368}, "40 %"}, {{370, 384}, "50 %"}}, {}, {}},
        {"centre marker", 0, OutputMode::Window, 0, [](TDisplayOptions& o) { o.MarkCOP = true; }, {},
         {{{200, 200}, "ICO_CGC"}}, {}},
        {"centre marker on paper", 0, OutputMode::SaveToFile, 0, [](TDisplayOptions& o) { o.MarkCOP = true; }, {},
         {{{200, 200}, "ICO_CGC_PRINT"}}, {}},
        {"foot markers", 0, OutputMode::Window, 0, [](TDisplayOptions& o) { o.MarkLeft = o.MarkRight = true; }, {},
         {{{100, 200}, "ICO_CG"}, {{300, 200}, "ICO_CG"}}, {}},
        {"foot markers on the clipboard", 0, OutputMode::Clipboard, 0,
         [](TDisplayOptions& o) { o.MarkLeft = o.MarkRight = true; }, {},
         {{{100, 200}, "ICO_CG_PRINT"}, {{300, 200}, "ICO_CG_PRINT"}}, {}},
        // Markers 5 to 7 belong to static pictures.
        {"no centre marker on a posture", 2, OutputMode::Window, 7, [](TDisplayOptions& o) { o.MarkCOP = true; }, {}, {},
         {}},
        {"no foot markers on a walk", 1, OutputMode::Window, 0,
         [](TDisplayOptions& o) { o.MarkLeft = o.MarkRight = o.PathCOP = true; }, {}, {}, {},
         [](TDisplayOptions& o) { o.PathCOP = true; }},
        {"no repartition on a walk", 1, OutputMode::Window, 0, [](TDisplayOptions& o) { o.RepartPercent = o.PathCOP = true; },
         {}, {}, {}, [](TDisplayOptions& o) { o.PathCOP = true; }},
        {"peak marker", 0, OutputMode::Window, 0, [](TDisplayOptions& o) { o.MarkPeak = true; }, {},
         {{{50, 50}, "ICO_MAX"}}, {}},
        {"peak marker on paper", 0, OutputMode::SaveToFile, 0, [](TDisplayOptions& o) { o.MarkPeak = true; }, {},
         {{{50, 50}, "ICO_MAX_PRINT"}}, {}},
        // A walk without its centre path shows its centre as a marker, option 5 or not.
        {"centre marker of a walk without path", 1, OutputMode::Window, 0, [](TDisplayOptions&) {}, {},
         {{{200, 200}, "ICO_CGC"}}, {}, [](TDisplayOptions& o) { o.PathCOP = true; }},
        // Left maximum image of the walk: the peaks of frames 0..2 joined, a tick from x - 3 to x + 3
        // (the end excluded) at each; no peak marker beside the peak path.
        {"peak path with ticks", 1, OutputMode::Window, 6,
         [](TDisplayOptions& o) { o.PathPeak = o.PathTicks = o.MarkPeak = o.PathCOP = true; }, {}, {},
         {{{55, 105}, peak}, {{55, 205}, peak}, {{52, 155}, peak}, {{57, 155}, peak}, {{58, 155}, bg},
          {{52, 255}, peak}, {{55, 300}, bg}, {{50, 50}, bg}}},
        {"peak path without ticks", 1, OutputMode::Window, 6, [](TDisplayOptions& o) { o.PathPeak = o.PathCOP = true; },
         {}, {}, {{{55, 105}, peak}, {{55, 205}, peak}, {{52, 155}, bg}, {{57, 155}, bg}}},
        {"no peak path on a posture", 2, OutputMode::Window, 7, [](TDisplayOptions& o) { o.PathPeak = o.PathTicks = true; },
         {}, {}, {{{55, 105}, bg}, {{52, 155}, bg}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RenderSource src = source(c.kind);
        TDisplayOptions with = base;
        c.set(with);
        RenderEnv env = envWith(with);
        env.mode = c.mode;
        const QImage got = renderView(src, c.image, dvPressureMap, 0, size, nullptr, env);
        ASSERT_FALSE(got.isNull());
        if (!c.pixels.empty()) {
            for (const Pixel& p : c.pixels)
                EXPECT_EQ(got.pixel(p.at), p.colour) << p.at.x() << "," << p.at.y();
            continue;
        }
        env.options = base;
        if (c.without) c.without(env.options);
        QImage want = renderView(src, c.image, dvPressureMap, 0, size, nullptr, env);
        {
            GdiCanvas cv(want);
            cv.setFont(ansiVarFont());
            cv.setBkOpaque(false);
            cv.setTextColor(rgb32(clText));
            for (const Text& t : c.texts) cv.textOut(t.at.x(), t.at.y(), QString::fromLatin1(t.text));
            for (const Icon& i : c.icons) {
                const QImage icon = markerIcon(QString::fromLatin1(i.name));
                ASSERT_FALSE(icon.isNull()) << i.name;
                cv.drawImage(i.at.x(), i.at.y(), icon);
            }
            cv.finish();
        }
        if (!c.texts.empty() || !c.icons.empty()) {
            EXPECT_NE(got, renderView(src, c.image, dvPressureMap, 0, size, nullptr, env));
        }
        EXPECT_EQ(got, want);
    }
    // The six icons are all different pictures, so the comparisons above tell them apart.
    QSet<QString> seen;
    for (const char* n : {"ICO_CG", "ICO_CGC", "ICO_MAX", "ICO_CG_PRINT", "ICO_CGC_PRINT", "ICO_MAX_PRINT"}) {
        const QImage icon = markerIcon(QString::fromLatin1(n));
        QByteArray bytes(reinterpret_cast<const char*>(icon.constBits()), int(icon.sizeInBytes()));
        seen.insert(QString::fromLatin1(bytes.toHex()));
    }
    EXPECT_EQ(seen.size(), 6);
}

// ---------------------------------------------------------------------------------------------
// Through the acquisition object and the output modes.

class AcquiDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        initColors();
        savedDisplay = orvobox::Display;
        savedThreshold = ActiveThreshold;
        ActiveThreshold = 30;
        IniFileRead = true;
        acq.Plate().Columns = 16;
        acq.Plate().Rows = 16;
        acq.Plate().SensorWidth = 10;
        acq.Plate().SensorHeight = 10;
        acq.Plate().SensorCount = 256;
        acq.TypeAcq = mkStatic;
        acq.NbImages = 1;
        acq.DimImage = 256;
        acq.Poids = 70;
        const auto feet = synthetic::standing(16, 16);
        acq.Frames = QByteArray(reinterpret_cast<const char*>(feet.data()), int(feet.size()));
        acq.Loaded = true;
        acq.CalcResults();
    }
    void TearDown() override {
        orvobox::Display = savedDisplay;
        ActiveThreshold = savedThreshold;
        setOutputMode(OutputMode::Window);
        initColors();
    }
    TAcqui acq;
    TDisplayOptions savedDisplay;
    uint8_t savedThreshold = 30;
};

TEST_F(AcquiDrawing, FootprintViewKeepsTheOptionsButTurnsToolItemsAndTicksOn) {
    orvobox::Display.Squares = false;
    orvobox::Display.FullSize = false;
    orvobox::Display.InterpFactor = 8;
    orvobox::Display.MarkCOP = true;
    orvobox::Display.ToeLines = true;
    orvobox::Display.ToolItems = false;
    orvobox::Display.PathTicks = false;
    orvobox::Display.Overlays = false;
    TDisplayOptions expected = orvobox::Display;
    expected.ToolItems = true;
    expected.PathTicks = true;

    QTemporaryDir dir;
    const QString path = dir.filePath("view0.bmp");
    {
        ScopedOutputMode mode(OutputMode::SaveToFile, path);
        acq.Draw(0, 0, dvFootprint, 0, QRect(0, 0, 160, 160));
    }
    EXPECT_EQ(std::memcmp(&orvobox::Display, &expected, sizeof(TDisplayOptions)), 0);
    // Full-size squares without interpolation: every loaded sensor fills its 10 x 10 cell.
    const QImage img(path);
    ASSERT_EQ(img.size(), QSize(160, 160));
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(acq.Frames.constData());
    int checked = 0;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const uint8_t v = frame[r * 16 + c];
            if (v <= 30) continue;
            const QRgb want = rgb32(pressureLevel(v));
            EXPECT_EQ(img.pixel(c * 10 + 1, r * 10 + 1), want);
            EXPECT_EQ(img.pixel(c * 10 + 9, r * 10 + 9), want);
            ++checked;
        }
    EXPECT_GT(checked, 20);
    EXPECT_EQ(acq.CurImage, 0);
}

TEST_F(AcquiDrawing, BitmapFileReadsBackWithTheRectangleSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath("_SYSTEM.BMP");
    orvobox::Display.InterpFactor = 4;
    {
        ScopedOutputMode mode(OutputMode::SaveToFile, path);
        acq.Draw(0, 0, dvPressureMap, 1, QRect(5, 7, 203, 151));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(2), QByteArray("BM"));
    f.close();
    const QImage img(path);
    EXPECT_EQ(img.size(), QSize(203, 151));
}

// The hand-over file is written from the picture's own pixels and is the file the 24-bit
// conversion written by Qt's BMP writer was: byte for byte, for the pictures the library draws
// (32 bits a pixel, finer than the screen for a report) and for other formats, odd widths too.
TEST(BitmapFile, IsTheTwentyFourBitFileOfThePicture) {
    auto gradient = [](QSize size, QImage::Format format, int alpha) {
        QImage img(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                img.setPixel(x, y, qRgba((x * 7) & 255, (y * 5) & 255, (x + y) & 255, alpha));
        return img.convertToFormat(format);
    };
    struct Case {
        const char* what;
        QImage picture;
        qreal ratio;
    } cases[] = {
        {"a picture at 288 ppi", gradient({609, 453}, QImage::Format_RGB32, 255), 3.0},
        {"an odd width", gradient({203, 151}, QImage::Format_RGB32, 255), 1.0},
        {"with alpha", gradient({33, 17}, QImage::Format_ARGB32, 128), 1.0},
        {"premultiplied", gradient({33, 17}, QImage::Format_ARGB32_Premultiplied, 100), 2.0},
        {"24 bits", gradient({31, 9}, QImage::Format_RGB888, 255), 1.0},
        {"indexed", gradient({30, 10}, QImage::Format_Indexed8, 255), 1.0},
        {"one pixel", gradient({1, 1}, QImage::Format_RGB32, 255), 1.0},
    };
    QTemporaryDir dir;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.picture.setDevicePixelRatio(c.ratio);
        const QString ours = dir.filePath("_SYSTEM.BMP"), qt = dir.filePath("qt.bmp");
        ASSERT_TRUE(saveBitmap(c.picture, ours));
        QImage converted = c.picture.convertToFormat(QImage::Format_RGB888);
        if (c.ratio > 1.0) {
            converted.setDotsPerMeterX(int(std::lround(96.0 * c.ratio / 0.0254)));
            converted.setDotsPerMeterY(int(std::lround(96.0 * c.ratio / 0.0254)));
        }
        ASSERT_TRUE(converted.save(qt, "BMP"));
        QFile a(ours), b(qt);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        const QByteArray written = a.readAll(), expected = b.readAll();
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
        EXPECT_EQ(QImage(ours).convertToFormat(QImage::Format_RGB888), converted);
    }
    EXPECT_FALSE(saveBitmap(QImage(), dir.filePath("none.bmp")));
    EXPECT_FALSE(saveBitmap(cases[1].picture, dir.filePath("missing/folder.bmp")));
}

// The main program's display panel blanks what the library drew into it through its handle.
TEST_F(AcquiDrawing, DisplayPanelClearBlanksTheLibrarysDrawing) {
    orvo::platform::TDisplayPanel panel;
    panel.resize(200, 200);
    panel.setColor(Qt::white);
    panel.ActiveOnPaint = true;
    const auto h = orvo::platform::handleOf(&panel);
    acq.Draw(h, 0, dvPressureMap, 1, QRect(0, 0, 200, 200));
    ASSERT_EQ(qAlpha(windowSurfaceImage(h).pixel(100, 100)), 255);
    EXPECT_NE(panel.grab().toImage().pixel(100, 100), QColor(Qt::white).rgb());
    panel.Clear();
    EXPECT_EQ(qAlpha(windowSurfaceImage(h).pixel(100, 100)), 0);
    EXPECT_EQ(panel.grab().toImage().pixel(100, 100), QColor(Qt::white).rgb());
}

TEST_F(AcquiDrawing, IntoAWindowAndADeviceContext) {
    QWidget w;
    w.resize(300, 300);
    const auto h = orvo::platform::handleOf(&w);
    acq.Draw(h, 0, dvPressureMap, 1, QRect(20, 30, 160, 160));
    const QImage surf = windowSurfaceImage(h);
    ASSERT_EQ(surf.size(), QSize(300, 300));
    EXPECT_EQ(qAlpha(surf.pixel(10, 10)), 0);     // outside the rectangle: nothing drawn
    EXPECT_EQ(qAlpha(surf.pixel(21, 31)), 255);   // inside: the picture
    acq.ClearDrawing(h, QRect(20, 30, 160, 160));
    EXPECT_EQ(windowSurfaceImage(h).pixel(100, 100), rgb32(0));
    invalidateWindowSurface(h);
    EXPECT_EQ(qAlpha(windowSurfaceImage(h).pixel(100, 100)), 0);

    // A window handle that is not live: nothing at all.
    acq.CurImage = 5;
    acq.Draw(999999, 0, dvPressureMap, 1, QRect(0, 0, 10, 10));
    EXPECT_EQ(acq.CurImage, 5);

    QImage target(200, 200, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        orvo::platform::PainterHandle dc(&p);
        ScopedOutputMode mode(OutputMode::DeviceContext);
        acq.Draw(dc, 0, dvIso, 0, QRect(40, 40, 100, 100));
    }
    EXPECT_EQ(target.pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(41, 41), rgb32(0));
}

// A picture of the window's whole size becomes the window's kept pixels as it is (no copy); a
// smaller one is copied into its place and leaves the rest as it was.
TEST_F(AcquiDrawing, AWholeWindowPictureIsKeptAsItIs) {
    QWidget w;
    w.resize(120, 90);
    const auto h = orvo::platform::handleOf(&w);
    QImage whole(120, 90, QImage::Format_RGB32);
    whole.fill(qRgb(10, 200, 30));
    whole.setPixel(7, 8, qRgb(250, 1, 2));
    const uchar* bits = whole.constBits();
    ASSERT_TRUE(deliver(std::move(whole), h, QPoint(0, 0)));
    QImage kept = windowSurfaceImage(h);
    EXPECT_EQ(kept.constBits(), bits) << "the picture was copied";
    EXPECT_EQ(kept.pixel(7, 8), qRgb(250, 1, 2));
    EXPECT_EQ(kept.pixel(60, 40), qRgb(10, 200, 30));
    EXPECT_EQ(qAlpha(kept.pixel(119, 89)), 255);
    kept = QImage();

    QImage part(40, 30, QImage::Format_RGB32);
    part.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(deliver(part, h, QPoint(10, 10)));
    kept = windowSurfaceImage(h);
    EXPECT_NE(kept.constBits(), part.constBits());
    EXPECT_EQ(kept.pixel(20, 20), qRgb(0, 0, 255));
    EXPECT_EQ(kept.pixel(60, 40), qRgb(10, 200, 30)) << "the earlier picture around the part";
    EXPECT_EQ(kept.pixel(7, 8), qRgb(250, 1, 2));

    // A drawing of the library over the whole window: opaque everywhere.
    acq.Draw(h, 0, dvPressureMap, 1, QRect(0, 0, 120, 90));
    kept = windowSurfaceImage(h);
    for (int y = 0; y < kept.height(); y += 7)
        for (int x = 0; x < kept.width(); x += 7) ASSERT_EQ(qAlpha(kept.pixel(x, y)), 255) << x << "," << y;
}

TEST_F(AcquiDrawing, ToTheClipboard) {
    QGuiApplication::clipboard()->clear();
    {
        ScopedOutputMode mode(OutputMode::Clipboard);
        acq.Draw(0, 0, dvPressureMap, 1, QRect(0, 0, 120, 90));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(120, 90));
    EXPECT_EQ(outputMode(), OutputMode::Window);
}

TEST_F(AcquiDrawing, IsoOutlineViewTurnsIsoCellsBackOn) {
    orvobox::Display.IsoCells = false;
    QTemporaryDir dir;
    ScopedOutputMode mode(OutputMode::SaveToFile, dir.filePath("iso.bmp"));
    acq.Draw(0, 0, dvIsoOutline, 0, QRect(0, 0, 100, 100));
    EXPECT_TRUE(orvobox::Display.IsoCells);
}

} // namespace
