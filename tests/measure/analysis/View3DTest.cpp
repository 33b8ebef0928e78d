// The 3D view: palette, heights and frame stepping as computations, then the window through its
// exports on hand-made rows of a 16 x 16 plate and a simulator recording.
#include "ExportsFixture.h"

#include "acq/CurrentAcq.h"
#include "analysis/Surface3D.h"
#include "analysis/View3D.h"

#include <orvo/platform/Messages.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

using namespace orvobox;
using namespace orvobox::analysis;
using namespace orvobox::test;

namespace {

// Each pair holds a height and the palette entry it must map to. The pairs test both sides of the
// listed boundaries (44.9/45, 72/73, 212.9/213), so a height just under a boundary stays on the
// lower entry. Every height from 213 up to 255 maps to the top entry, 19.
TEST(Surface3D, PaletteLevels)
{
    const std::pair<double, int> table[] = {{0, 1},     {44, 1},    {44.9, 1},  {45, 3},   {72, 3},   {73, 5},
                                            {212, 17},  {212.9, 17}, {213, 19}, {239, 19}, {240, 19}, {255, 19}};
    // Streaming y into the assertion makes a failure report which height went wrong.
    for (const auto& [y, entry] : table) EXPECT_EQ(paletteEntry3D(y), entry) << y;
}

// The buffer is 4 columns by 3 rows. yValue takes a mirrored column first and a row second. Column
// argument x reads buffer column c2 - x, so x = 1 reads column 3 and x = 3 reads column 1. A
// height must be strictly above the threshold, so the 30 itself yields 0. Column arguments 0 and
// c2, and row r2, are all outside the grid and give 0, even though x = 4 would map to column 0
// holding 50.
TEST(Surface3D, HeightsMirroredAndThresholded)
{
    Surface3D s;
    s.c2 = 4;
    s.r2 = 3;
    s.buffer = {10, 20, 30, 40,  //
                50, 60, 70, 80,  //
                90, 100, 110, 120};
    s.threshold = 30;
    EXPECT_EQ(s.yValue(1, 1), 80);   // row 1, column 3
    EXPECT_EQ(s.yValue(3, 1), 60);   // row 1, column 1
    EXPECT_EQ(s.yValue(1, 0), 40);
    EXPECT_EQ(s.yValue(2, 0), 0);    // 30: not above the threshold
    EXPECT_EQ(s.yValue(3, 0), 0);    // 20
    EXPECT_EQ(s.yValue(3, 2), 100);
    EXPECT_EQ(s.yValue(0, 1), 0);    // outside the grid
    EXPECT_EQ(s.yValue(4, 1), 0);
    EXPECT_EQ(s.yValue(1, 3), 0);

    // Doubling a 2 x 2 image gives a 4 x 4 buffer.
    const uint8_t img[4] = {0, 100, 200, 255};
    // setImage overwrites the hand-set 4 x 3 size with twice the image's own size in each
    // direction.
    s.setImage(img, 2, 2);
    EXPECT_EQ(s.c2, 4);
    EXPECT_EQ(s.r2, 4);
    EXPECT_EQ(s.buffer.size(), 16);
}

// The first argument picks the kind of recording: 1 is dynamic, 2 is posturography and 0 is
// static. The third argument picks the side. For a dynamic recording each side sees half of the
// frames, and the two global images follow the 40 frames: side 1 gets 40 and side 2 gets 41.
TEST(Surface3D, FrameStepping)
{
    // 40 dynamic frames seen from side 2: frames 20..39, global 41.
    Frames3D f = Frames3D::of(1, 40, 2);
    EXPECT_EQ(f.first, 20);
    EXPECT_EQ(f.last, 39);
    EXPECT_EQ(f.global, 41);
    EXPECT_EQ(f.count, 20);
    EXPECT_EQ(f.shown, 20);
    EXPECT_EQ(f.counter(), QStringLiteral("0/20"));
    // Stepping forms a ring: the last frame goes to the global image, and the global image goes
    // back to the first frame. prior walks the same ring backwards. The counter shows the shown
    // frame minus first, over count, and shows "G" on the global image, so frame 39 of side 2
    // reads "19/20".
    f.shown = 39;
    f.next();
    EXPECT_EQ(f.shown, 41);
    EXPECT_EQ(f.counter(), QStringLiteral("G/20"));
    f.next();
    EXPECT_EQ(f.shown, 20);
    f.prior();
    EXPECT_EQ(f.shown, 41);
    f.prior();
    EXPECT_EQ(f.shown, 39);
    EXPECT_EQ(f.counter(), QStringLiteral("19/20"));
    // Side 1: frames 0..19, global 40.
    Frames3D l = Frames3D::of(1, 40, 1);
    EXPECT_EQ(l.global, 40);
    l.shown = 7;
    EXPECT_EQ(l.counter(), QStringLiteral("7/20"));
    // Posturography of 512 frames.
    Frames3D p = Frames3D::of(2, 512, 1);
    EXPECT_EQ(p.counter(), QStringLiteral("0/512"));
    p.shown = 511;
    EXPECT_EQ(p.counter(), QStringLiteral("511/512"));
    p.next();
    EXPECT_EQ(p.counter(), QStringLiteral("512/512"));
    // Static: no counter.
    EXPECT_EQ(Frames3D::of(0, 1, 1).counter(), QString());
}

// A 6 x 6 plateau sits at rows and columns 5..10 of a 16 x 16 image. Under a range of 100, both
// 200 and 255 exceed the range, are clipped to the same height and reach the same top row. Under
// 700 neither is clipped, so the 255 plateau reaches a smaller y.
TEST(Surface3D, HeightsAboveTheRangeAreClipped)
{
    // The top of a plateau of 255 and of one of 200 stand as high under a range of 100, not under 700.
    auto draw = [](uint8_t value, double vmax) {
        QVector<uint8_t> img(16 * 16, 0);
        for (int r = 5; r < 11; ++r)
            for (int c = 5; c < 11; ++c) img[r * 16 + c] = value;
        Surface3D s;
        s.setImage(img.data(), 16, 16);
        View3D v;
        v.verticalMax = vmax;
        v.depthPercent = 1;  // the back row stays low
        // Every palette entry draws black, so any pixel of the surface counts when the rows are
        // scanned.
        v.colour = [](int) { return QColor(Qt::black); };
        QImage out(300, 300, QImage::Format_RGB32);
        QPainter p(&out);
        drawSurface3D(p, out.size(), s, v);
        p.end();
        // The scan goes top-down, so the first black pixel found gives the smallest y. It returns
        // -1 if nothing was drawn in black.
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (QColor(out.pixel(x, y)) == Qt::black) return y;  // topmost drawn row
        return -1;
    };
    EXPECT_EQ(draw(255, 100), draw(200, 100));
    EXPECT_LT(draw(255, 700), draw(200, 700));
}

TEST(Surface3D, PixelPictureMatchesThePaintedOne)
{
    // Two feet-like bumps of a 24 x 24 image: the picture written into pixels (screen, bitmaps)
    // and the one drawn through QPainter (vector outputs) differ at most by one-pixel shifts
    // along edges, solid or wire frame.
    QVector<uint8_t> img(24 * 24, 0);
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 24; ++c) {
            const double a = std::hypot(r - 8.0, c - 6.0), b = std::hypot(r - 15.0, c - 17.0);
            img[r * 24 + c] = uint8_t(std::clamp(255.0 - 28 * std::min(a, b), 0.0, 255.0));
        }
    Surface3D s;
    s.threshold = 30;
    s.setImage(img.data(), 24, 24);
    for (bool wire : {false, true}) {
        View3D v;
        v.wire = wire;
        v.verticalMax = 300;
        // Each palette entry gets its own hue (entry 19 gives hue 228), so a face drawn with the
        // wrong entry shows up as a differing pixel.
        v.colour = [](int entry) { return QColor::fromHsv(entry * 12, 255, 220); };
        const QSize size(400, 300);
        const QImage pixels = surface3DImage(size, s, v);
        QImage painted(size, QImage::Format_RGB32);
        {
            QPainter p(&painted);
            drawSurface3D(p, size, s, v);
        }
        ASSERT_EQ(pixels.size(), size);
        int differ = 0, unexplained = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // A differing pixel counts as explained when the painted image has the same colour
                // at any pixel of the surrounding 3 x 3 block. The contains check keeps border
                // pixels from reading outside the image.
                if (pixels.pixel(x, y) == painted.pixel(x, y)) continue;
                ++differ;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const QPoint q(x + dx, y + dy);
                        near = painted.rect().contains(q) && painted.pixel(q) == pixels.pixel(x, y);
                    }
                if (!near) ++unexplained;
            }
        // With 400 x 300 = 120000 pixels, at most 5999 may differ and at most 239 may be
        // unexplained.
        const int all = size.width() * size.height();
        EXPECT_LT(differ, all / 20) << wire;
        EXPECT_LT(unexplained, all / 500) << wire;
    }
    // A zero width yields a null image rather than a drawing.
    EXPECT_TRUE(surface3DImage(QSize(0, 10), s, View3D{}).isNull());
}

} // namespace

// The fixture drives the 3D window through the library's exports. got records every message the
// host handler receives, as the message and its wParam. onPrint runs inside the handling of a
// print request, so a test can call exports while the window is mid-print.
class View3DTest : public ExportsTest {
protected:
    std::vector<std::pair<uint32_t, intptr_t>> got;
    std::function<void()> onPrint;

    void startLib()
    {
        mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "stand");
        env->writeIni(QStringLiteral("[PLATE]\r\nNAME=PORT1\r\n[STATIC]\r\nNBSCAN=1\r\n"));
        // The handler answers every message with 1 and reports it handled. For a print request it
        // packs wParam and lParam as w * 100000 + l, and the test later matches this against 2 *
        // 100000 + id.
        orvo::platform::setMessageHandler(host.get(), [this](uint32_t msg, intptr_t w, intptr_t l, intptr_t& r) {
            got.push_back({msg, w});
            if (msg == OV_WM_PRINTREQUEST) {
                got.back().second = w * 100000 + l;
                if (onPrint) onPrint();
            }
            r = 1;
            return true;
        });
        // ASSERT inside a helper only returns from the helper, so a failed init does not stop the
        // calling test.
        ASSERT_GT(OVInit(0, handle(), env->aliasUtf8().constData(), 2047), 0);
        OVSetHostHandle(handle());
    }
    bool ran = false;
    // The answer for the "Tfm3D" dialog first pumps pending messages 50 times so the window has
    // settled, then runs f on it and closes it with 1. ran stays false when OVShow3D returns
    // without ever opening the window.
    int32_t show(int32_t id, uint16_t image, uint8_t side, std::function<void(Tfm3D*)> f)
    {
        ran = false;
        env->dialogs.answerDialog(QStringLiteral("Tfm3D"), [&](QDialog* d) {
            ran = true;
            for (int i = 0; i < 50; ++i) orvo::platform::ProcessMessages();
            f(static_cast<Tfm3D*>(d));
            return 1;
        });
        return OVShow3D("Vue 3D", id, image, side);
    }
    // 40 frames: frame i has sensor (4, i % 16) at 60 + 4 i.
    int32_t dynamicRow()
    {
        Frames16 f(1, 40);
        // Frame i holds sensor (4, i % 16) at 60 + 4 i, so the last frame, 39, stores 216 and
        // still fits a byte.
        for (int i = 0; i < 40; ++i) f.set(i, 4, i % 16, uint8_t(60 + 4 * i));
        return insertRow(1, 40, 50, f.withMax());
    }
};

TEST_F(View3DTest, DynamicFramesOnTheWindowsOwnCopy)
{
    startLib();
    // Two identical rows are inserted and the second one is loaded as the current acquisition.
    // This lets the final checks show that the window worked on its own copy of id and left the
    // current acquisition untouched.
    const int32_t id = dynamicRow();
    const int32_t other = dynamicRow();
    ASSERT_EQ(loadCurrent(other), 40);
    const QByteArray currentBefore = CurrentAcq->Frames;
    EXPECT_EQ(show(id, 3, 2, [&](Tfm3D* w) {
        EXPECT_EQ(analysis::openView3D(), w);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Vue 3D"));
        EXPECT_EQ(w->surfaceImage(), 41);  // the global image of side 2
        EXPECT_EQ(w->frames.shown, 20);
        EXPECT_TRUE(w->Label1->text().isEmpty());
        EXPECT_FALSE(w->btNext->isHidden());
        // The window's copy is turned half a turn: frame 20's sensor (4, 4) is now at (11, 11).
        EXPECT_EQ(w->Acq->Image(20)[11 * 16 + 11], 60 + 80);
        // Next goes from frame 20 to 21, which reads "1/20". Last jumps to the global image. Next
        // from the global image wraps back to "0/20".
        w->btNextClick();
        EXPECT_EQ(w->surfaceImage(), 21);
        EXPECT_EQ(w->Label1->text(), QStringLiteral("1/20"));
        w->btLastClick();
        EXPECT_EQ(w->Label1->text(), QStringLiteral("G/20"));
        w->btNextClick();
        EXPECT_EQ(w->Label1->text(), QStringLiteral("0/20"));
        // The animation steps by the timer and stops on a print request.
        w->btAnimateClick();
        EXPECT_TRUE(w->Timer1->isActive());
        EXPECT_EQ(w->Timer1->interval(), 300);
        // The timer slot is called directly, so one animation step happens without waiting 300 ms.
        w->Anim3dTimer();
        EXPECT_EQ(w->Label1->text(), QStringLiteral("1/20"));
        QTemporaryDir dir;
        const QString bmp = dir.filePath("v.bmp");
        // During the print request, saving at 640 x 480 succeeds. A zero width fails and writes no
        // file, and a folder that cannot be written fails too.
        onPrint = [&] {
            EXPECT_EQ(OV3DSaveToFile(0, 0, 640, 480, bmp.toUtf8().constData(), 0), 1);
            EXPECT_EQ(OV3DSaveToFile(0, 0, 0, 480, dir.filePath("e.bmp").toUtf8().constData(), 0), 0);
            EXPECT_EQ(OV3DSaveToFile(0, 0, 64, 48, "/nonexistent-folder/a.bmp", 0), 0);
        };
        // Clearing on-top first means the later onTop() check proves the print request set it.
        w->setOnTop(false);
        w->btnPrintClick();
        EXPECT_FALSE(w->Timer1->isActive());
        EXPECT_TRUE(w->onTop());  // always on top after the request
        EXPECT_EQ(QImage(bmp).size(), QSize(640, 480));
        EXPECT_FALSE(QFile::exists(dir.filePath("e.bmp")));
        // Square plate: quarter turns allowed; "Hauteur" 10 gives a range of 100.
        EXPECT_TRUE(w->btnRotLeft->isEnabled());
        w->tbHeight->setValue(10);
        EXPECT_EQ(w->ch3D->view.verticalMax, 100);
        w->tbWidth->setValue(30);
        EXPECT_EQ(w->ch3D->view.depthPercent, 30);
        w->cbWire->click();
        EXPECT_TRUE(w->ch3D->view.wire);
    }), 1);
    EXPECT_TRUE(ran);
    bool printed = false;
    // The print request must have reached the host with wParam 2 and the row id as lParam.
    for (const auto& g : got) printed = printed || (g.first == OV_WM_PRINTREQUEST && g.second == 2 * 100000 + id);
    EXPECT_TRUE(printed);
    // Once the window has closed, saving has nothing to draw and returns 0.
    EXPECT_EQ(OV3DSaveToFile(0, 0, 64, 48, "x.bmp", 0), 0);  // window closed
    EXPECT_EQ(CurrentAcq->ID_Acq, other);
    EXPECT_EQ(CurrentAcq->Frames, currentBefore);
}

TEST_F(View3DTest, QuarterTurnsGreyedOnAPlateThatIsNotSquare)
{
    // Departure: the quarter-turn buttons are greyed where columns and rows differ (see
    // docs/departures.md).
    startLib();
    // Plate 6: 96 columns, 48 rows; one static image with one loaded sensor.
    QByteArray image(96 * 48, '\0');
    // Plate 6 has 96 columns and 48 rows. The half turn moves (10, 20) to (47 - 10, 95 - 20),
    // which is (37, 75).
    image[10 * 96 + 20] = char(200);
    const int32_t id = insertRow(0, 1, 0, image, 6, 70.0, 96 * 48);
    EXPECT_EQ(show(id, 1, 1, [](Tfm3D* w) {
        EXPECT_FALSE(w->btnRotLeft->isEnabled());
        EXPECT_FALSE(w->btnRotRight->isEnabled());
        // The half turn of the opening still applies: the sensor is now at row 37, column 75.
        EXPECT_EQ(w->Acq->Columns(), 96);
        EXPECT_EQ(uint8_t(w->Acq->Image(0)[37 * 96 + 75]), 200);
    }), 1);
    EXPECT_TRUE(ran);
}

TEST_F(View3DTest, FailuresShowNothingAndStaticHasNoFrameButtons)
{
    startLib();
    // An unknown row id returns -1. Image numbers 0 and 43 on the 40-frame row both return -5. In
    // none of these cases does the window open.
    EXPECT_EQ(show(999999, 1, 1, [](Tfm3D*) {}), -1);
    EXPECT_FALSE(ran);
    const int32_t id = dynamicRow();
    EXPECT_EQ(show(id, 0, 1, [](Tfm3D*) {}), -5);
    EXPECT_FALSE(ran);
    EXPECT_EQ(show(id, 43, 1, [](Tfm3D*) {}), -5);
    EXPECT_FALSE(ran);

    Frames16 stat(0, 1);
    stat.set(0, 4, 4, 200);
    const int32_t s = insertRow(0, 1, 0, stat.withMax());
    // The compact host is used from here to the end of this test. The clipboard and the message
    // log are cleared, so the image and the copy notices can only come from the window.
    HostKind = hkTavrine;
    got.clear();
    QApplication::clipboard()->clear();
    EXPECT_EQ(show(s, 1, 1, [](Tfm3D* w) {
        EXPECT_TRUE(w->btFirst->isHidden());
        EXPECT_TRUE(w->btAnimate->isHidden());
        EXPECT_TRUE(w->Label1->text().isEmpty());
        EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasImage());
    }), 1);
    QList<intptr_t> notices;
    for (const auto& g : got)
        if (g.first == OV_WM_CHARTCOPIED) notices.append(g.second);
    EXPECT_EQ(notices, (QList<intptr_t>{12}));
    got.clear();
    // Each opening of the dynamic row, once per side, adds one copy notice, which gives the two
    // values checked below.
    EXPECT_EQ(show(id, 1, 1, [](Tfm3D*) {}), 1);
    EXPECT_EQ(show(id, 1, 2, [](Tfm3D*) {}), 1);
    notices.clear();
    for (const auto& g : got)
        if (g.first == OV_WM_CHARTCOPIED) notices.append(g.second);
    EXPECT_EQ(notices, (QList<intptr_t>{221, 222}));
}

// Screenshots for visual checks are written to the look folder: a solid view of a simulated walk,
// then a wire frame view at 40 % depth.
TEST_F(View3DTest, Look)
{
    std::unique_ptr<QTemporaryDir> temp;
    const QString folder = lookShotFolder(temp);
    start(QStringLiteral("QMR38"), "walk");
    answerDynamic(30, 50, 0.6);
    uint16_t vp = 0;
    const int32_t id = createValidated(1, vp, 50);
    ASSERT_GT(id, 0);
    EXPECT_EQ(show(id, 1, 1, [&](Tfm3D* w) {
        w->resize(900, 650);
        EXPECT_TRUE(w->grab().toImage().save(folder + "/view3d_solid.png"));
        w->cbWire->click();
        w->tbWidth->setValue(40);
        EXPECT_TRUE(w->grab().toImage().save(folder + "/view3d_wire.png"));
    }), 1);
}
