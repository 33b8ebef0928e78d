// The display panel: its own painting, painting handed to a handler, and Clear blanking what
// was drawn into it from outside (the window drawing surface the measurement library uses).
#include <orvo/platform/DisplayPanel.h>
#include <orvo/platform/WindowSurface.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

using orvo::platform::TDisplayPanel;
using orvo::platform::WindowSurface;

namespace {

const QColor kPanel(10, 120, 200);

// Whether the window of w is shown by the platform (within a generous bound): repaint() paints
// at once only on such a window.
bool waitExposed(QWidget& w)
{
    QElapsedTimer t;
    t.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return w.windowHandle() && w.windowHandle()->isExposed();
}

struct PanelTest : ::testing::Test {
    TDisplayPanel panel;
    void SetUp() override
    {
        panel.resize(120, 80);
        panel.setColor(kPanel);
        panel.show();
        // repaint() paints at once only on a window the platform shows
        ASSERT_TRUE(waitExposed(panel));
    }
    QRgb at(int x, int y) { return panel.grab().toImage().pixel(x, y); }
    // What another drawer (the library through the window handle) puts into the panel.
    void drawFromOutside(const QRect& r, Qt::GlobalColor c)
    {
        WindowSurface* s = WindowSurface::of(&panel, true);
        QPainter(&s->image()).fillRect(r, c);
        s->changed(r);
    }
};

TEST_F(PanelTest, PaintsItselfOrHandsThePaintingOver)
{
    EXPECT_EQ(at(60, 5), kPanel.rgb());
    panel.setCaption("Mesure");
    const QImage withCaption = panel.grab().toImage();
    bool text = false;
    for (int x = 0; x < 120 && !text; ++x) text = withCaption.pixel(x, 40) != kPanel.rgb();
    EXPECT_TRUE(text) << "caption not drawn";

    int calls = 0;
    QObject* sender = nullptr;
    panel.OnPaint = [&](QObject* s) {
        ++calls;
        sender = s;
        panel.Canvas()->fillRect(QRect(0, 0, 10, 10), Qt::green);
    };
    panel.repaint();
    EXPECT_EQ(calls, 0) << "handler called while the panel paints itself";
    panel.ActiveOnPaint = true;
    panel.repaint();   // at once, not through the event queue
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, &panel);
    EXPECT_EQ(at(5, 5), QColor(Qt::green).rgb());
    EXPECT_EQ(at(60, 40), kPanel.rgb()) << "caption drawn while the painting is handed over";
    EXPECT_EQ(panel.Canvas(), nullptr);
    panel.OnPaint = nullptr;
    EXPECT_EQ(at(5, 5), kPanel.rgb());
}

TEST_F(PanelTest, ClearBlanksWhatWasDrawnFromOutside)
{
    panel.ActiveOnPaint = true;
    drawFromOutside(QRect(20, 20, 30, 30), Qt::red);
    EXPECT_EQ(at(30, 30), QColor(Qt::red).rgb());
    EXPECT_EQ(at(5, 5), kPanel.rgb());   // the surface is transparent elsewhere
    panel.Clear();
    EXPECT_EQ(at(30, 30), kPanel.rgb());
    EXPECT_EQ(qAlpha(WindowSurface::of(&panel, false)->image().pixel(30, 30)), 0);

    // from the handler itself: what it and the library drew goes, the colour stays
    bool clearing = true;
    panel.OnPaint = [&](QObject*) {
        panel.Canvas()->fillRect(panel.rect(), Qt::yellow);
        if (clearing) panel.Clear();
    };
    drawFromOutside(QRect(0, 0, 120, 80), Qt::red);
    panel.repaint();
    EXPECT_EQ(at(30, 30), kPanel.rgb());
    clearing = false;
    EXPECT_EQ(at(30, 30), QColor(Qt::yellow).rgb());
}

TEST_F(PanelTest, SurfaceFollowsTheWindowAndKeepsItsPixels)
{
    EXPECT_EQ(WindowSurface::of(&panel, false), nullptr);
    EXPECT_EQ(WindowSurface::of(nullptr, true), nullptr);
    drawFromOutside(QRect(0, 0, 10, 10), Qt::red);
    WindowSurface* s = WindowSurface::of(&panel, true);
    EXPECT_EQ(s, WindowSurface::of(&panel, false));   // one surface a window
    panel.resize(200, 150);
    EXPECT_EQ(s->geometry(), panel.rect());
    EXPECT_EQ(s->image().size(), QSize(200, 150));
    EXPECT_EQ(s->image().pixel(5, 5), QColor(Qt::red).rgb());
    EXPECT_EQ(qAlpha(s->image().pixel(150, 100)), 0);
    EXPECT_TRUE(s->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Opaque parts of the surface are copied over the window instead of blended: the window shows
// the same pixels as blending every part, wherever the panel sits in its window, and a part
// drawn over later (translucent) or redrawn with an unknown cover is blended again.
TEST(PanelSurface, OpaquePartsShowAsBlendingThemWould)
{
    QWidget window;
    window.resize(220, 160);
    auto* panel = new TDisplayPanel(&window);
    panel->setGeometry(37, 21, 120, 80);
    panel->setColor(kPanel);
    panel->ActiveOnPaint = true;
    panel->OnPaint = [panel](QObject*) { panel->Canvas()->fillRect(panel->rect(), kPanel); };
    window.show();
    ASSERT_TRUE(waitExposed(window));

    WindowSurface* s = WindowSurface::of(panel, true);
    QImage picture(70, 50, QImage::Format_RGB32);   // no alpha channel: opaque
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 3, y * 5, 200 - x));
    {
        QPainter p(&s->image());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(5, 4), picture);
    }
    s->changed(QRect(QPoint(5, 4), picture.size()), WindowSurface::Cover::Opaque);
    {
        QPainter p(&s->image());   // translucent, partly over the opaque picture
        p.fillRect(QRect(60, 30, 50, 40), QColor(255, 0, 0, 100));
    }
    s->changed(QRect(60, 30, 50, 40), WindowSurface::Cover::Blended);
    {
        QPainter p(&s->image());   // made transparent again, said as unknown
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(10, 10, 8, 8), Qt::transparent);
    }
    s->changed(QRect(10, 10, 8, 8));

    QImage want(panel->size(), QImage::Format_ARGB32_Premultiplied);
    want.fill(kPanel);
    QPainter(&want).drawImage(0, 0, s->image());
    for (int round = 0; round < 2; ++round) {
        panel->repaint();
        const QImage shown = window.screen()->grabWindow(window.winId(), 37, 21, 120, 80).toImage();
        ASSERT_EQ(shown.size(), want.size());
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                ASSERT_EQ(shown.pixel(x, y) | 0xFF000000u, want.pixel(x, y) | 0xFF000000u) << x << "," << y;
        window.resize(260, 170);   // the window grows: the copy still lands under the panel
    }
}

// The panel fills its colour itself and only where no opaque picture hides it: wherever the
// picture is not opaque, or stops being so in a paint, the colour is under it, never what an
// earlier paint left; a translucent colour lets the parent show through as before.
TEST(PanelSurface, ColourShowsWhereNoOpaquePictureHidesIt)
{
    const QColor parentColour(250, 250, 0);
    QWidget window;
    window.resize(200, 120);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, parentColour);
    window.setPalette(pal);
    auto* panel = new TDisplayPanel(&window);
    panel->setGeometry(20, 10, 120, 80);
    panel->setColor(kPanel);
    panel->ActiveOnPaint = true;
    std::function<void()> draw;
    panel->OnPaint = [&](QObject*) {
        if (draw) draw();
    };
    window.show();
    ASSERT_TRUE(waitExposed(window));
    auto shown = [&](int x, int y) {
        return window.screen()->grabWindow(window.winId(), 20 + x, 10 + y, 1, 1).toImage().pixel(0, 0) | 0xFF000000u;
    };
    WindowSurface* s = WindowSurface::of(panel, true);
    auto whole = [&](QRgb c) {
        QImage picture(panel->size(), QImage::Format_RGB32);
        picture.fill(c);
        return s->adopt(std::move(picture));
    };
    const QRgb green = qRgb(0, 180, 0), red = qRgb(200, 0, 0);

    // An opaque picture over the left half: the colour on the right.
    draw = [&] {
        QPainter(&s->image()).fillRect(QRect(0, 0, 60, 80), green);
        s->changed(QRect(0, 0, 60, 80), WindowSurface::Cover::Opaque);
    };
    panel->repaint();
    EXPECT_EQ(shown(10, 40), green);
    EXPECT_EQ(shown(100, 40), kPanel.rgb());

    // A whole opaque picture, then one with a transparent hole drawn in the same paint: the hole
    // shows the colour, not the earlier picture.
    draw = [&] { ASSERT_TRUE(whole(red)); };
    panel->repaint();
    EXPECT_EQ(shown(100, 40), red);
    draw = [&] {
        ASSERT_TRUE(whole(red));
        QPainter p(&s->image());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(50, 30, 20, 20), Qt::transparent);
        s->changed(QRect(50, 30, 20, 20));
    };
    panel->repaint();
    EXPECT_EQ(shown(60, 40), kPanel.rgb());
    EXPECT_EQ(shown(10, 10), red);
    panel->repaint();   // and again, from the hole already known
    EXPECT_EQ(shown(60, 40), kPanel.rgb());

    // Clear inside the paint after a whole picture: the colour everywhere.
    draw = [&] {
        ASSERT_TRUE(whole(green));
        panel->Clear();
    };
    panel->repaint();
    EXPECT_EQ(shown(10, 10), kPanel.rgb());
    EXPECT_EQ(shown(110, 70), kPanel.rgb());

    // Other sizes and formats are not taken.
    EXPECT_FALSE(s->adopt(QImage(10, 10, QImage::Format_RGB32)));
    QImage alpha(panel->size(), QImage::Format_ARGB32_Premultiplied);
    alpha.fill(Qt::transparent);
    EXPECT_FALSE(s->adopt(std::move(alpha)));

    // A translucent colour: the panel is not opaque, the parent shows through where nothing is drawn.
    draw = nullptr;
    panel->Clear();
    panel->setColor(QColor(0, 0, 0, 0));
    EXPECT_FALSE(panel->testAttribute(Qt::WA_OpaquePaintEvent));
    panel->repaint();
    EXPECT_EQ(shown(60, 40), QColor(parentColour).rgb());
    panel->setColor(kPanel);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_OpaquePaintEvent));
}

} // namespace
