// The radio group chosen by index (clicks, indexes outside the items, its stored ItemIndex) and
// the frame laid over a picture (the mouse goes through, only the part over the picture shows,
// it follows the picture).
#include <orvo/platform/FormStorage.h>
#include <orvo/platform/FrameOverlay.h>
#include <orvo/platform/RadioGroup.h>

#include <QApplication>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvo::platform;

namespace {

TEST(RadioGroupTest, ClicksAndIndexesOutsideTheItems)
{
    RadioGroup rg;
    rg.setObjectName("rgFormats");
    rg.setItems({"A4 Portrait", "A4 Paysage", "A3 Portrait", "Personalisé"});
    ASSERT_EQ(rg.count(), 4);
    EXPECT_EQ(rg.itemIndex(), -1);
    QList<int> clicks, changes;
    QObject::connect(&rg, &RadioGroup::clicked, [&](int i) { clicks << i; });
    QObject::connect(&rg, &RadioGroup::itemIndexChanged, [&](int i) { changes << i; });

    rg.button(2)->click();
    EXPECT_EQ(rg.itemIndex(), 2);
    EXPECT_EQ(clicks, QList<int>{2});
    rg.button(2)->click();   // a click on the checked button: clicked again, no change
    EXPECT_EQ(clicks, (QList<int>{2, 2}));

    struct Case { int set; int index; };
    const Case cases[] = {{1, 1}, {7, -1}, {3, 3}, {-5, -1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        rg.setItemIndex(c.set);
        EXPECT_EQ(rg.itemIndex(), c.index);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rg.button(i)->isChecked(), i == c.index) << i;
    }
    // Set in code: a change, no click.
    EXPECT_EQ(clicks.size(), 2);
    EXPECT_EQ(changes, (QList<int>{2, 1, -1, 3, -1, 0}));
}

TEST(RadioGroupTest, FormStorageKeepsItsItemIndex)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("ORVO.INI");
    auto storageOf = [&](RadioGroup& rg) {
        auto s = std::make_unique<FormStorage>();
        s->setIniFileName(ini);
        s->setIniSection("Options");
        s->add(&rg, "ItemIndex");
        return s;
    };
    {
        RadioGroup rg;
        rg.setObjectName("rgFormats");
        rg.setItems({"a", "b", "c", "d"});
        rg.setItemIndex(0);
        rg.button(3)->click();
        EXPECT_EQ(storageOf(rg)->keys(), QStringList{"rgFormats_ItemIndex"});
        ASSERT_TRUE(storageOf(rg)->SaveFormPlacement());
    }
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("rgFormats_ItemIndex=3"));
    f.close();

    // Read back into a new group: the stored index, and its change signal ran.
    struct Case { const char* stored; int index; };
    const Case cases[] = {{nullptr, 3}, {"7", -1}, {"x", 0}, {"2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "saved");
        if (c.stored) {
            QFile w(ini);
            ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
            w.write(QByteArray("[Options]\r\nrgFormats_ItemIndex=") + c.stored + "\r\n");
        }
        RadioGroup rg;
        rg.setObjectName("rgFormats");
        rg.setItems({"a", "b", "c", "d"});
        rg.setItemIndex(0);
        int changed = 0;
        QObject::connect(&rg, &RadioGroup::itemIndexChanged, [&](int) { ++changed; });
        storageOf(rg)->RestoreFormPlacement();
        EXPECT_EQ(rg.itemIndex(), c.index);
        EXPECT_EQ(changed, c.index == 0 ? 0 : 1);
    }
}

// The colour of a pixel of the parent's picture.
QRgb pixel(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

TEST(FrameOverlayTest, TheMouseGoesThroughAndOnlyThePartOverTheTargetShows)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::gray);
    parent.setPalette(pal);
    QWidget target(&parent);
    target.setGeometry(20, 10, 100, 80);
    target.setAutoFillBackground(true);
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    target.setPalette(pal);
    int presses = 0;
    struct Counter : QObject {
        int& n;
        explicit Counter(int& c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress)
                ++n;
            return false;
        }
    } counter(presses);
    target.installEventFilter(&counter);
    FrameOverlay overlay(&target);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(overlay.geometry(), target.geometry());

    // A frame reaching past the target's right and bottom edges.
    overlay.setFrame(QRect(10, 20, 150, 100));
    EXPECT_EQ(overlay.frame(), QRect(10, 20, 150, 100));
    QImage img = parent.grab().toImage();
    const QRgb black = 0x000000, white = 0xFFFFFF, blue = 0x0000FF, gray = QColor(Qt::gray).rgb() & 0xFFFFFF;
    EXPECT_EQ(pixel(img, 20 + 10, 10 + 50), black);        // left edge
    EXPECT_EQ(pixel(img, 20 + 11, 10 + 50), white);        // its inner line
    EXPECT_EQ(pixel(img, 20 + 50, 10 + 20), black);        // top edge
    EXPECT_EQ(pixel(img, 20 + 50, 10 + 50), blue);         // inside: the picture untouched
    EXPECT_EQ(pixel(img, 20 + 99, 10 + 50), blue);         // no edge drawn where the target ends
    EXPECT_EQ(pixel(img, 20 + 50, 10 + 79), blue);
    EXPECT_EQ(pixel(img, 20 + 130, 10 + 50), gray);        // nothing beyond the target
    EXPECT_EQ(pixel(img, 20 + 50, 10 + 95), gray);

    // A press inside the frame reaches the target under it.
    QWidget* under = parent.childAt(20 + 50, 10 + 50);
    EXPECT_EQ(under, &target);
    QTest::mouseClick(under, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(presses, 1);

    // It follows the target and shows nothing for an empty frame.
    target.setGeometry(40, 30, 120, 90);
    EXPECT_EQ(overlay.geometry(), target.geometry());
    overlay.setFrame(QRect());
    img = parent.grab().toImage();
    EXPECT_EQ(pixel(img, 40 + 10, 30 + 50), blue);
}

} // namespace
