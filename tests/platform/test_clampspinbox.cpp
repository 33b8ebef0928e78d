// A number typed beyond a spin box's range comes back to the bound and shows it.
#include <orvo/platform/ClampSpinBox.h>

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using orvo::platform::ClampSpinBox;

TEST(ClampSpinBox, TypedNumbersBeyondTheRangeComeBackToTheBound)
{
    struct Case { const char* typed; int value; const char* shown; };
    const Case cases[] = {
        {"999", 190, "190"},  // a plain spin box would keep 99
        {"120", 120, "120"},
        {"7", 50, "50"},
        {"1900", 190, "190"},
    };
    ClampSpinBox box;
    box.setRange(50, 190);
    box.setValue(100);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        box.setFocus();
        box.selectAll();
        QTest::keyClicks(&box, QString::fromLatin1(c.typed));
        QTest::keyClick(&box, Qt::Key_Return);
        EXPECT_EQ(box.value(), c.value);
        EXPECT_EQ(box.text(), QString::fromLatin1(c.shown));
    }
}
