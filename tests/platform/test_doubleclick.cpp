// A command button takes one click of a double click, also when its first click opened a window
// under the mouse.
#include <orvo/platform/DoubleClickGuard.h>

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace orvo::platform;

namespace {

using Kind = DoubleClickRule::Kind;

// A widget that counts the mouse presses and double clicks it takes.
class Counter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0, doubleClicks = 0;
protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

// One press or release of the left button at the centre of a widget, at a given time (ms), as
// the window system hands it over.
void mouse(QWidget* w, QEvent::Type type, int time, QPointF global = {})
{
    if (global.isNull())
        global = w->mapToGlobal(QPointF(w->rect().center()));
    const QPointF local = w->window()->mapFromGlobal(global);
    const Qt::MouseButtons state = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    qt_handleMouseEvent(w->window()->windowHandle(), local, global, state, Qt::LeftButton, type, {}, time);
}

} // namespace

TEST(DoubleClickRule, WhatIsDropped)
{
    const QObject a, b;
    struct Step { Kind kind; unsigned long time; bool onButton; const QObject* window; bool dropped; };
    struct Case { const char* name; std::vector<Step> steps; };
    const Case cases[] = {
        {"double click on a button: its second click goes",
         {{Kind::Press, 1000, true, &a, false}, {Kind::Release, 1050, true, &a, false},
          {Kind::Press, 1100, true, &a, false}, {Kind::DoubleClick, 1100, true, &a, true},
          {Kind::Release, 1150, true, &a, false}}},
        {"the first click opened a window: the second click in it goes, press to release",
         {{Kind::Press, 1000, true, &a, false}, {Kind::Release, 1050, true, &a, false},
          {Kind::Press, 1100, false, &b, true}, {Kind::DoubleClick, 1100, false, &b, true},
          {Kind::Release, 1150, false, &b, true}}},
        {"a click in that window after the double-click time is taken",
         {{Kind::Press, 1000, true, &a, false}, {Kind::Release, 1050, true, &a, false},
          {Kind::Press, 1000 + 401, false, &b, false}, {Kind::Release, 1500, false, &b, false}}},
        {"a double click on anything but a button is taken",
         {{Kind::Press, 1000, false, &a, false}, {Kind::Release, 1050, false, &a, false},
          {Kind::Press, 1100, false, &a, false}, {Kind::DoubleClick, 1100, false, &a, false},
          {Kind::Press, 1200, false, &b, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoubleClickRule rule;
        int i = 0;
        for (const Step& s : c.steps)
            EXPECT_EQ(rule.drop(s.kind, s.time, s.onButton, s.window, 400), s.dropped) << "step " << i++;
    }
}

// With the window system's own double click: a button clicked twice quickly clicks once, and the
// window its first click opened over it takes neither a press nor a double click.
TEST(DoubleClickGuard, ButtonsIgnoreTheSecondClick)
{
    installDoubleClickGuard();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QWidget main;
    main.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("Mosaïque"), &main);
    button->setGeometry(20, 20, 120, 30);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    int clicks = 0;
    Counter* grid = nullptr;
    std::unique_ptr<QDialog> mosaic;
    QObject::connect(button, &QPushButton::clicked, [&] {
        ++clicks;
        if (!mosaic)
            return;
        // The window the click opens lies under the mouse; the second click comes meanwhile.
        mosaic->setGeometry(QRect(main.mapToGlobal(QPoint(0, 0)), main.size()));
        mosaic->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mosaic.get()));
        grid->setGeometry(mosaic->rect());
    });
    int t = 5000000;
    // A double click on the button alone.
    mouse(button, QEvent::MouseButtonPress, t);
    mouse(button, QEvent::MouseButtonRelease, t + 20);
    mouse(button, QEvent::MouseButtonPress, t + 60);
    mouse(button, QEvent::MouseButtonRelease, t + 80);
    EXPECT_EQ(clicks, 1);

    // Its first click opens a window over it.
    t += 10 * interval;
    mosaic = std::make_unique<QDialog>(&main, Qt::Dialog | Qt::FramelessWindowHint);
    grid = new Counter(mosaic.get());
    mouse(button, QEvent::MouseButtonPress, t);
    mouse(button, QEvent::MouseButtonRelease, t + 20);
    ASSERT_TRUE(mosaic->isVisible());
    // The second click where the first one was: over the button, in the new window.
    const QPointF at = button->mapToGlobal(QPointF(button->rect().center()));
    mouse(grid, QEvent::MouseButtonPress, t + 60, at);
    mouse(grid, QEvent::MouseButtonRelease, t + 80, at);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(grid->presses, 0);
    EXPECT_EQ(grid->doubleClicks, 0);
    // A later click in it is its own.
    mouse(grid, QEvent::MouseButtonPress, t + 80 + 2 * interval);
    mouse(grid, QEvent::MouseButtonRelease, t + 100 + 2 * interval);
    EXPECT_EQ(grid->presses, 1);
}
