// Masked line edits under real mouse clicks and key presses: the masks of the patient and
// examination pages (birth date, prescription date, height, shoe size), empty, half typed and
// full, clicked at several places; what is typed afterwards must land in the field.
#include "support.h"

#include <orvo/platform/MaskEdit.h>

#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace orvo::platform;

namespace {

// The x of a click that the line edit takes for position i: the middle of the pixels whose
// nearest character boundary is the one before character i.
int xOf(QLineEdit* e, int i) {
    int first = -1, last = -1;
    for (int x = 0; x < e->width(); ++x) {
        if (e->cursorPositionAt(QPoint(x, e->height() / 2)) == i) {
            if (first < 0) first = x;
            last = x;
        }
    }
    return first < 0 ? -1 : (first + last) / 2;
}

// Where a click lands: at a position, or at an x given as a share of the field's width (past
// the text for the masks below).
struct Click {
    int position = -1;
    double share = 0;
};

struct Case {
    const char* what;
    const char* mask;
    const char* before;  // typed into the field beforehand ("" for empty)
    Click click;
    const char* typed;
    const char* after;   // displayText() afterwards
};

class MaskEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 60);
        edit = new MaskEdit(&window);
        edit->setGeometry(10, 10, 220, 26);
        other = new QLineEdit(&window);
        other->setGeometry(10, 40, 100, 18);
        window.show();
        ASSERT_TRUE(platform_test::waitUntil([this] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }
    // Sets the mask and the text typed beforehand, with the focus elsewhere.
    void prepare(const QString& mask, const QString& before) {
        other->setFocus();
        edit->setInputMask(mask);
        edit->clear();
        edit->setCursorPosition(0);
        edit->insert(before);
        ASSERT_EQ(edit->displayText().left(before.size()), before);
    }
    QPoint pointOf(const Click& c) {
        if (c.position < 0)
            return {int(edit->width() * c.share), edit->height() / 2};
        const int x = xOf(edit, c.position);
        EXPECT_GE(x, 0) << "position " << c.position;
        return {x, edit->height() / 2};
    }
    QWidget window;
    MaskEdit* edit = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(MaskEditTest, AClickNeverStrandsTheCursorAndTypingEntersText) {
    const Click first{0, 0}, middle{-1, 0.5}, right{-1, 0.95};
    const Case cases[] = {
        // birth date "99/99/0099;_"
        {"empty date, first character", "99/99/0099;_", "", first, "01021990", "01/02/1990"},
        {"empty date, middle", "99/99/0099;_", "", middle, "01021990", "01/02/1990"},
        {"empty date, right end", "99/99/0099;_", "", right, "01021990", "01/02/1990"},
        {"empty date, on the year's blanks", "99/99/0099;_", "", Click{7, 0}, "0102", "01/02/____"},
        {"half-typed date, past the text", "99/99/0099;_", "01/02", right, "1990", "01/02/1990"},
        {"half-typed date, on a blank after the first", "99/99/0099;_", "01/02", Click{8, 0}, "1990", "01/02/1990"},
        {"full date, on the year's third digit", "99/99/0099;_", "01/02/1990", Click{8, 0}, "8", "01/02/1980"},
        {"full date, on the month", "99/99/0099;_", "01/02/1990", Click{3, 0}, "11", "01/11/1990"},
        {"full date, on a separator", "99/99/0099;_", "01/02/1990", Click{2, 0}, "03", "01/03/1990"},
        {"full date, past the text", "99/99/0099;_", "01/02/1990", right, "5", "01/02/1995"},
        // prescription date "99/99/0099; "
        {"empty prescription date, middle", "99/99/0099; ", "", middle, "31122025", "31/12/2025"},
        {"empty prescription date, right end", "99/99/0099; ", "", right, "3112", "31/12/    "},
        // height "999; "
        {"empty height, middle", "999; ", "", middle, "172", "172"},
        {"empty height, right end", "999; ", "", right, "172", "172"},
        {"short height, past the text", "999; ", "95", right, "1", "951"},
        {"full height, on its second digit", "999; ", "172", Click{1, 0}, "8", "182"},
        {"full height, past the text", "999; ", "172", right, "5", "175"},
        // shoe size "99; "
        {"empty size, first character", "99; ", "", first, "42", "42"},
        {"empty size, middle", "99; ", "", middle, "42", "42"},
        {"empty size, right end", "99; ", "", right, "42", "42"},
        {"one-digit size, past the text", "99; ", "4", right, "3", "43"},
        {"full size, on its first digit", "99; ", "42", first, "3", "32"},
        {"full size, past the text", "99; ", "42", right, "3", "43"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(QString::fromUtf8(c.mask), QString::fromUtf8(c.before));
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, pointOf(c.click));
        ASSERT_TRUE(edit->hasFocus());
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit->displayText(), QString::fromUtf8(c.after));
    }
}

TEST_F(MaskEditTest, KeysTypedAtTheEndGoToTheFirstBlank) {
    prepare(QStringLiteral("99/99/0099;_"), QStringLiteral("01/02"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("2001"));
    EXPECT_EQ(edit->displayText(), QStringLiteral("01/02/2001"));
}

TEST_F(MaskEditTest, ShiftClickAndAFieldWithoutMaskKeepTheLineEditsWays) {
    prepare(QStringLiteral("99/99/0099;_"), QStringLiteral("01/02/1990"));
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, pointOf(Click{0, 0}));
    QTest::mouseClick(edit, Qt::LeftButton, Qt::ShiftModifier, pointOf(Click{-1, 0.95}));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("01/02/1990"));

    prepare(QString(), QString());
    edit->setText(QStringLiteral("Dupont"));
    other->setFocus();
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, pointOf(Click{-1, 0.95}));
    EXPECT_EQ(edit->cursorPosition(), 6);
    EXPECT_EQ(edit->placeForClick(3), 3);
}

} // namespace
