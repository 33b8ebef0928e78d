// The measuring tool through the C interface, with mouse input on a window showing an image drawn
// by OVInitDraw/OVDraw: items, result texts, the redraw message and the feedback layer.
#include "ExportsFixture.h"

#include "core/ToolItems.h"
#include "draw/Output.h"
#include "tool/ToolMes.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/Messages.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <QPainter>

using namespace orvobox;
using namespace orvobox::test;
using orvobox::tool::fmToolMes;

namespace {

// A panel that forwards its mouse to the tool as a host does.
class Panel : public QWidget {
protected:
    void mouseMoveEvent(QMouseEvent* e) override { OVMesureMove(e->position().toPoint().x(), e->position().toPoint().y()); }
    void mousePressEvent(QMouseEvent* e) override { lastSet = OVMesureSet(e->position().toPoint().x(), e->position().toPoint().y()); }
public:
    int lastSet = -1;
};

void mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
void click(QWidget* w, QPoint p)
{
    mouse(w, QEvent::MouseMove, p);
    mouse(w, QEvent::MouseButtonPress, p);
    mouse(w, QEvent::MouseButtonRelease, p);
}

bool waitFor(const std::function<bool()>& f)
{
    QDeadlineTimer t(10000);
    while (!f() && !t.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return f();
}

class ToolExports : public ExportsTest {
protected:
    orvo::common::FormatSettings savedFormat;
    int redraws = 0;
    Panel* panel = nullptr;
    int32_t id = 0;

    void SetUp() override
    {
        ExportsTest::SetUp();
        savedFormat = orvo::common::formatSettings();
        auto point = savedFormat;
        point.DecimalSeparator = QLatin1Char('.');
        orvo::common::setFormatSettings(point);
        host = std::make_unique<Panel>();
        host->resize(240, 240);
        panel = static_cast<Panel*>(host.get());
        panel->setMouseTracking(true);
    }
    void TearDown() override
    {
        orvo::common::setFormatSettings(savedFormat);
        ExportsTest::TearDown();
    }
    // A static image of the 16 x 16 plate (8 mm sensors) drawn in (0,0)-(160,160), a foot in
    // columns 3..6, rows 4..11; the tool bound to the panel.
    void drawFoot()
    {
        start(QStringLiteral("FENWA"));
        HostWindow = handle();
        orvo::platform::onMessage(host.get(), 0x7F12, [this](orvo::platform::WPARAM, orvo::platform::LPARAM) {
            ++redraws;
            return orvo::platform::LRESULT(0);
        });
        Frames16 s(0, 1);
        for (int r = 3; r < 11; ++r)
            for (int c = 2; c < 6; ++c) s.set(0, r, c, uint8_t(80 + 10 * r));
        id = insertRow(0, 1, 0, s.withMax());
        ASSERT_EQ(OVInitDraw(handle(), 0, 0, 160, 160), 1);
        ASSERT_EQ(OVDraw(id, 1, 0, 1), 1);
        OVMesureInit(handle(), 0xFFFFFF);
    }
};

} // namespace

TEST_F(ToolExports, SetBeforeBindingDoesNothing)
{
    start(QStringLiteral("FENWA"));
    auto* tool = fmToolMes();
    ASSERT_NE(tool, nullptr);
    tool->btnLength->click();
    EXPECT_EQ(OVMesureSet(10, 10), 0);
    EXPECT_EQ(tool->Items.Count(), 0);
    OVMesureShow(1);
    EXPECT_FALSE(tool->isVisible());

    // Bound, but with an empty drawing rectangle: nothing to convert with.
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 0, 0), 1);
    OVMesureInit(handle(), 0);
    tool->btnLength->click();
    OVMesureMove(10, 10);
    EXPECT_EQ(OVMesureSet(10, 10), 0);
    EXPECT_EQ(OVMesureSet(20, 10), 0);
    EXPECT_EQ(tool->Items.Count(), 0);
}

TEST_F(ToolExports, LengthByMouseMakesOneItemAndOneRedraw)
{
    drawFoot();
    auto* tool = fmToolMes();
    ASSERT_NE(tool, nullptr);
    OVMesureShow(1);
    EXPECT_TRUE(tool->isVisible());
    ASSERT_TRUE(waitFor([&] { return redraws == 1; }));

    tool->btnLength->click();
    EXPECT_FALSE(tool->btnZone->isEnabled());
    click(panel, {20, 20});
    EXPECT_EQ(panel->lastSet, 1);
    const QImage before = draw::windowSurfaceImage(handle());
    mouse(panel, QEvent::MouseMove, {30, 20});
    EXPECT_EQ(tool->mRes->toPlainText(), QStringLiteral("  0.80 cm"));
    // Moves show a feedback figure over the window and leave the picture alone.
    EXPECT_EQ(draw::windowSurfaceImage(handle()), before);
    click(panel, {30, 20});
    EXPECT_EQ(panel->lastSet, 0);
    ASSERT_EQ(tool->Items.Count(), 1);
    EXPECT_EQ(tool->Items[0].Text, QStringLiteral("  0.80 cm"));
    EXPECT_DOUBLE_EQ(tool->Items[0].X1, 3.0);
    EXPECT_DOUBLE_EQ(tool->Items[0].X2, 2.0);
    EXPECT_EQ(tool->cbResults->currentText(), QStringLiteral("Longueur/  0.80 cm"));
    EXPECT_TRUE(tool->btnZone->isEnabled());
    EXPECT_TRUE(waitFor([&] { return redraws == 2; }));
    ASSERT_NE(toolItems(), nullptr);
    EXPECT_EQ(toolItems()->size(), 1);

    // Cancel in the middle of an angle: no item.
    tool->BtnAngle->click();
    click(panel, {50, 50});
    tool->btnCancel->click();
    EXPECT_EQ(OVMesureSet(60, 60), 0);
    EXPECT_EQ(tool->Items.Count(), 1);

    // Clear with nothing selected does nothing; clear all empties the list.
    tool->cbResults->setCurrentIndex(-1);
    tool->btnClear->click();
    EXPECT_EQ(tool->Items.Count(), 1);
    tool->btnClearAll->click();
    EXPECT_EQ(tool->Items.Count(), 0);
    EXPECT_EQ(tool->cbResults->count(), 0);
}

TEST_F(ToolExports, CaptionsAndResultWordsFollowTheLibraryDictionary)
{
    {
        QFile mld(env->appDir() + QStringLiteral("OrvoBox.mld"));
        ASSERT_TRUE(mld.open(QIODevice::WriteOnly));
        mld.write("Fran\xc3\xa7" "ais\tEnglish\n"
                  "Mesures\tMeasures\nLongueur\tLength\nAnnuler\tCancel\nZone\tArea\n"
                  "Surf.\tSurf\nP.Max.\tPeak\nP.Moy.\tMean\nTemps\tTime\n");
    }
    drawFoot();
    auto* tool = fmToolMes();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(OVTranslate(1), 1);
    EXPECT_EQ(tool->windowTitle(), QStringLiteral("Measures"));
    EXPECT_EQ(tool->btnLength->text(), QStringLiteral("Length"));
    EXPECT_EQ(tool->btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(tool->BtnAngle->text(), QStringLiteral("Angle"));  // no entry: French

    tool->btnLength->click();
    click(panel, {20, 20});
    click(panel, {30, 20});
    EXPECT_EQ(tool->cbResults->currentText(), QStringLiteral("Length/  0.80 cm"));
    tool->btnZone->click();
    click(panel, {101, 101});
    click(panel, {139, 139});
    EXPECT_EQ(tool->cbResults->currentText(), QStringLiteral("Area/(10/10),(14/14)"));
    const QString zone = tool->Items[1].Text;
    EXPECT_TRUE(zone.startsWith(QStringLiteral("Surf "))) << zone.toStdString();
    EXPECT_TRUE(zone.contains(QStringLiteral("\r\nPeak "))) << zone.toStdString();
    EXPECT_TRUE(zone.contains(QStringLiteral("\rMean "))) << zone.toStdString();
    EXPECT_TRUE(zone.endsWith(QStringLiteral("\rTime     0 ms"))) << zone.toStdString();

    // Back to French.
    OVTranslate(0);
    EXPECT_EQ(tool->btnLength->text(), QStringLiteral("Longueur"));
    tool->btnLength->click();
    click(panel, {20, 20});
    click(panel, {30, 20});
    EXPECT_EQ(tool->cbResults->currentText(), QStringLiteral("Longueur/  0.80 cm"));
}

TEST_F(ToolExports, ZoneAndPressureReadTheShownImage)
{
    drawFoot();
    auto* tool = fmToolMes();
    ASSERT_NE(tool, nullptr);

    // An empty corner of the plate.
    tool->btnZone->click();
    click(panel, {101, 101});
    click(panel, {139, 139});
    ASSERT_EQ(tool->Items.Count(), 1);
    EXPECT_TRUE(tool->Items[0].Text.startsWith(QStringLiteral("Surf.")));
    EXPECT_TRUE(tool->Items[0].Text.endsWith(QStringLiteral("Temps     0 ms"))) << tool->Items[0].Text.toStdString();
    EXPECT_EQ(tool->cbResults->currentText(), QStringLiteral("Zone/(10/10),(14/14)"));

    // Over the foot the zone has a surface.
    tool->btnZone->click();
    click(panel, {20, 30});
    click(panel, {60, 110});
    ASSERT_EQ(tool->Items.Count(), 2);
    EXPECT_FALSE(tool->Items[1].Text.startsWith(QStringLiteral("Surf.     0"))) << tool->Items[1].Text.toStdString();

    // The pressure under the first click is that of OVGetValue on the same image.
    tool->btnPressure->click();
    click(panel, {35, 65});
    const float v = OVGetValue(id, 1, 0, 35, 65);
    ASSERT_GT(v, 0.0f);
    const QString expected = orvo::common::Format(Units.PressureFormat, {double(v)}) + QLatin1Char(' ') + Units.PressureLabel;
    EXPECT_EQ(tool->mRes->toPlainText(), expected);
    click(panel, {70, 65});
    ASSERT_EQ(tool->Items.Count(), 3);
    EXPECT_EQ(tool->Items[2].Text, expected);

    // Showing with a reset ends the measurement and empties the list; hiding keeps items.
    tool->btnLength->click();
    click(panel, {10, 10});
    OVMesureShow(1);
    EXPECT_EQ(tool->PointsNeeded, 0);
    EXPECT_EQ(tool->Items.Count(), 0);
    EXPECT_EQ(tool->cbResults->count(), 0);
    tool->btnLength->click();
    click(panel, {10, 10});
    click(panel, {20, 10});
    EXPECT_EQ(OVMesureVisible(), 1);
    OVMesureHide();
    EXPECT_FALSE(tool->isVisible());
    EXPECT_EQ(OVMesureVisible(), 0);
    OVMesureShow(0);
    EXPECT_EQ(OVMesureVisible(), 1);
    EXPECT_EQ(tool->Items.Count(), 1);

    OVMesureClear();
    EXPECT_EQ(tool->Items.Count(), 0);
}

namespace {

// Where pictures for a look by eye go: $ORVO_LOOK_SHOTS when set, else the test's program folder.
QString shotPath(const TestEnv& env, const QString& name)
{
    const QString kept = qEnvironmentVariable("ORVO_LOOK_SHOTS");
    if (!kept.isEmpty()) {
        QDir().mkpath(kept);
        return QDir(kept).filePath(name);
    }
    return env.appDir() + name;
}

QImage markIcon(QColor c)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(c);
    p.setPen(Qt::black);
    p.drawEllipse(4, 4, 24, 24);
    return img;
}

} // namespace

TEST_F(ToolExports, MarksComeFromIconFilesAndEveryKindIsDrawn)
{
    // Icons beside the program, in any letter case; an unreadable one ends the scan.
    ASSERT_TRUE(markIcon(Qt::red).save(env->appDir() + QStringLiteral("arrow.ico"), "ICO"));
    ASSERT_TRUE(markIcon(Qt::green).save(env->appDir() + QStringLiteral("Heel.ICO"), "ICO"));
    {
        QFile bad(env->appDir() + QStringLiteral("Pbroken.ico"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not an icon");
    }
    ASSERT_TRUE(markIcon(Qt::blue).save(env->appDir() + QStringLiteral("toe.ico"), "ICO"));
    drawFoot();
    auto* tool = fmToolMes();
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(tool->lvMark->count(), 2);
    EXPECT_EQ(tool->lvMark->item(0)->text(), QStringLiteral("ARROW"));
    EXPECT_EQ(tool->lvMark->item(1)->text(), QStringLiteral("HEEL"));

    OVMesureShow(1);
    ASSERT_TRUE(waitFor([&] { return redraws == 1; }));
    const QImage narrow = tool->grab().toImage();
    EXPECT_EQ(narrow.width(), 170);
    tool->btnMark->click();
    EXPECT_EQ(tool->width(), 287);
    EXPECT_EQ(tool->btnMark->text(), QStringLiteral("<<<"));

    // A larger picture for the look: 300 x 300 pixels, 18.75 a sensor.
    host->resize(320, 320);
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 300, 300), 1);
    ASSERT_EQ(OVDraw(id, 1, 0, 1), 1);

    // A mark, then one item of every other kind.
    tool->lvMark->setCurrentRow(1);
    tool->lvMarkClick();
    mouse(panel, QEvent::MouseMove, {225, 75});
    click(panel, {225, 75});
    ASSERT_EQ(tool->Items.Count(), 1);
    EXPECT_EQ(tool->Items[0].Mark.size(), QSize(32, 32));
    EXPECT_EQ(tool->cbResults->currentText(), QStringLiteral("HEEL/(12.0/4.0)"));

    auto two = [&](QPushButton* b, QPoint a, QPoint c) {
        b->click();
        click(panel, a);
        mouse(panel, QEvent::MouseMove, c);
        click(panel, c);
    };
    two(tool->btnLength, {20, 270}, {120, 270});
    tool->BtnAngle->click();
    click(panel, {280, 170});
    click(panel, {220, 170});
    click(panel, {220, 120});
    two(tool->BtnArea, {130, 200}, {200, 250});
    tool->cbComment->setEditText(QStringLiteral("talon"));
    two(tool->btnComment, {20, 230}, {60, 245});
    two(tool->btnZone, {38, 56}, {94, 206});
    ASSERT_EQ(tool->Items.Count(), 6);
    EXPECT_EQ(tool->Items[2].Text, QString::fromUtf8("90.0°"));
    EXPECT_EQ(tool->Items[4].Text, QStringLiteral("talon"));
    EXPECT_EQ(tool->cbComment->count(), 1);
    // One redraw message per finished item.
    EXPECT_TRUE(waitFor([&] { return redraws == 7; })) << redraws;

    // The host repaints: the items are drawn with the image, the length line at its pixels.
    ASSERT_EQ(OVDraw(id, 1, 0, 1), 1);
    const QImage drawn = draw::windowSurfaceImage(handle());
    EXPECT_NE(drawn.pixel(90, 270), drawn.pixel(90, 276));

    // A rubber band in progress, its text on the left, over the picture.
    tool->rbLeft->setChecked(true);
    tool->BtnArea->click();
    click(panel, {230, 10});
    mouse(panel, QEvent::MouseMove, {290, 50});
    EXPECT_EQ(draw::windowSurfaceImage(handle()), drawn);
    const QImage withBand = host->grab().toImage();
    EXPECT_NE(withBand.pixel(280, 56), drawn.pixel(280, 56));
    EXPECT_EQ(withBand.pixel(295, 56), drawn.pixel(295, 56));
    withBand.save(shotPath(*env, QStringLiteral("tool_image.png")));
    tool->grab().toImage().save(shotPath(*env, QStringLiteral("tool_wide.png")));
    narrow.save(shotPath(*env, QStringLiteral("tool_narrow.png")));
    tool->btnCancel->click();
    EXPECT_TRUE(waitFor([&] { return redraws == 8; }));
}

TEST_F(ToolExports, ZoneContactTimeCountsTheLoadedFramesOfTheShownFoot)
{
    start(QStringLiteral("FENWA"));
    // Ten frames at 50 Hz: the left foot (columns 3..6) carries load in frames 2..4 only, the
    // right foot (columns 10..13) in all five of its frames.
    Frames16 f(1, 10);
    for (int k = 0; k < 10; ++k)
        for (int r = 3; r < 11; ++r) {
            if (k >= 1 && k <= 3)
                for (int c = 2; c < 6; ++c) f.set(k, r, c, 120);
            if (k >= 5)
                for (int c = 9; c < 13; ++c) f.set(k, r, c, 120);
        }
    const int32_t dyn = insertRow(1, 10, 50, f.withMax());
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 160, 160), 1);
    OVMesureInit(handle(), 0xFFFFFF);
    auto* tool = fmToolMes();
    ASSERT_NE(tool, nullptr);
    auto zoneTime = [&](QPoint a, QPoint b) {
        tool->btnZone->click();
        click(panel, a);
        click(panel, b);
        const QString t = tool->Items[tool->Items.Count() - 1].Text;
        return t.mid(t.lastIndexOf(QStringLiteral("Temps")));
    };
    struct Case { int image, side; QPoint a, b; const char* time; };
    const Case cases[] = {
        {2, 1, {20, 30}, {60, 110}, "Temps    60 ms"},   // three of the left foot's frames
        {2, 2, {90, 30}, {130, 110}, "Temps   100 ms"},  // five of the right foot's
        {2, 1, {90, 30}, {130, 110}, "Temps     0 ms"},  // the right foot's area on the left frames
        {2, 1, {5, 5}, {15, 15}, "Temps     0 ms"},      // outside any foot
    };
    for (const Case& c : cases) {
        ASSERT_EQ(OVDraw(dyn, uint16_t(c.image), uint8_t(c.side), 1), 1);
        EXPECT_EQ(zoneTime(c.a, c.b), QString::fromUtf8(c.time)) << c.time;
    }
}
