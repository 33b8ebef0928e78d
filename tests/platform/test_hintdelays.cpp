// Tool tips of the programs show after 100 ms of rest and hide 10 s after showing.
#include <orvo/platform/HintDelays.h>

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace orvo::platform;

TEST(PlatformHintDelays, TipsShowAfterTheRestAndStayTheTimeSetWhateverTheirLength)
{
    // Qt's own: 700 ms, and a tip long of text stays longer than 10 s.
    EXPECT_NE(hintShowDelay(), 100);
    setHintDelays(100, 10000);
    QStyle* style = QApplication::style();
    setHintDelays(100, 10000);  // the style is wrapped once
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_EQ(hintShowDelay(), 100);
    EXPECT_EQ(hintHideDelay(), 10000);

    QWidget window;
    auto* shortTip = new QPushButton(QStringLiteral("Nouveau"), &window);
    shortTip->setGeometry(10, 10, 100, 30);
    shortTip->setToolTip(QStringLiteral("Nouveau"));
    auto* longTip = new QPushButton(QStringLiteral("Note"), &window);
    longTip->setGeometry(10, 50, 100, 30);
    longTip->setToolTip(QString(300, QLatin1Char('x')));
    auto* ownTime = new QPushButton(QStringLiteral("Aide"), &window);
    ownTime->setGeometry(10, 90, 100, 30);
    ownTime->setToolTip(QStringLiteral("Aide"));
    ownTime->setToolTipDuration(3000);
    window.resize(200, 140);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(shortTip->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, shortTip), 100);

    struct Case { QPushButton* button; int duration; };
    for (const Case& c : {Case{shortTip, 10000}, Case{longTip, 10000}, Case{ownTime, 3000}}) {
        QToolTip::hideText();
        QTest::mouseMove(c.button);  // through the window system, no button down
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible() && QToolTip::text() == c.button->toolTip(), 10000);
        EXPECT_EQ(c.button->toolTipDuration(), c.duration) << c.button->text().toStdString();
    }
    QToolTip::hideText();
}
