// Bar series and the control grid: bars standing whole on their points, marks in value or
// percent of the series total, a colour per bar, 3D sides, upright point labels that keep their
// room and the legend under the axis; panels that follow the cursor of a real table.
#include <orvo/platform/Chart.h>
#include <orvo/platform/DBCtrlGrid.h>

#include <orvo/common/Delphi.h>
#include <dbe/Dbe.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvo::platform;

namespace {

std::shared_ptr<ChartSeries> bars(const QVector<std::pair<const char*, double>>& values, QColor c = Qt::red) {
    auto s = std::make_shared<ChartSeries>(QStringLiteral("Hommes et femmes"), ChartSeries::Kind::Bar);
    s->setColor(c);
    for (const auto& [label, v] : values)
        s->add(ChartPoint::value(v, QString::fromUtf8(label)));
    return s;
}

struct French {
    orvo::common::FormatSettings saved = orvo::common::formatSettings();
    French() { orvo::common::setFormatSettings(orvo::common::frenchFormatSettings()); }
    ~French() { orvo::common::setFormatSettings(saved); }
};

TEST(BarSeries, MarksShowValuesOrShares) {
    French fr;
    auto s = bars({{"a", 1}, {"b", 3}, {"c", 0}});
    s->setMarkFormat(QStringLiteral("#,##0.###  "));
    s->setPercentFormat(QStringLiteral("##0.0 %"));
    EXPECT_EQ(s->markText(1), QStringLiteral("3  "));
    s->setPercentMarks(true);
    EXPECT_EQ(s->markText(0), QStringLiteral("25,0 %"));
    EXPECT_EQ(s->markText(1), QStringLiteral("75,0 %"));
    EXPECT_EQ(s->markText(2), QStringLiteral("0,0 %"));
    auto empty = bars({{"z", 0}});
    empty->setPercentMarks(true);
    EXPECT_EQ(empty->markText(0), QStringLiteral("#"));
    // A colour per bar on demand: its own when set, else the palette by index.
    EXPECT_EQ(s->pointColor(2), QColor(Qt::red));
    s->setColorEachPoint(true);
    EXPECT_EQ(s->pointColor(0), ChartSeries::paletteColor(0));
    EXPECT_NE(s->pointColor(1), s->pointColor(0));
}

TEST(BarSeries, BarsStandWholeFromZeroWithTheirColours) {
    Chart ch;
    auto s = bars({{"un", 2}, {"deux", 4}});
    s->setBarWidth(60);
    ch.addSeries(s);
    const ChartGeometry g = ch.geometryFor(QSize(400, 300));
    EXPECT_DOUBLE_EQ(g.xMin, -0.5);
    EXPECT_DOUBLE_EQ(g.xMax, 1.5);
    EXPECT_DOUBLE_EQ(g.yMin, 0);
    QImage img = ch.toImage(QSize(400, 300));
    // The middle of each bar is red, between them is not.
    const int y = int(g.yToPixel(1));
    EXPECT_EQ(img.pixelColor(int(g.xToPixel(0)), y), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(int(g.xToPixel(1)), y), QColor(Qt::red));
    EXPECT_NE(img.pixelColor(int(g.xToPixel(0.5)), y), QColor(Qt::red));
    // 60 %: the bar's edge is 0.3 from its point.
    EXPECT_NE(img.pixelColor(int(g.xToPixel(0.35)), y), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(int(g.xToPixel(0.25)), y), QColor(Qt::red));
    s->setColorEachPoint(true);
    img = ch.toImage(QSize(400, 300));
    EXPECT_EQ(img.pixelColor(int(g.xToPixel(1)), y), ChartSeries::paletteColor(1));
    // 3D: a lighter top beside the front face.
    ch.setView3D(true);
    ch.setDepthPercent(10);
    const ChartGeometry g3 = ch.geometryFor(QSize(400, 300));
    img = ch.toImage(QSize(400, 300));
    const QPoint top(int(g3.xToPixel(0)) + g3.depth.x() / 2, int(g3.yToPixel(2)) + g3.depth.y() / 2);
    EXPECT_EQ(img.pixelColor(top), ChartSeries::paletteColor(0).lighter(120));
}

TEST(BarSeries, UprightLabelsAndLegendKeepTheirRoom) {
    Chart ch;
    QVector<std::pair<const char*, double>> values;
    for (int i = 0; i < 40; ++i)
        values.append({"Pathologie au nom assez long", double(i % 5 + 1)});
    ch.addSeries(bars(values));
    ch.setBottomLabels(Chart::BottomLabels::PointLabels);
    const ChartGeometry level = ch.geometryFor(QSize(1000, 600));
    EXPECT_LT(ch.ticksFor(level).bottom.size(), 40); // level texts do not all fit
    ch.setBottomLabelAngle(90);
    const ChartGeometry upright = ch.geometryFor(QSize(1000, 600));
    EXPECT_EQ(ch.ticksFor(upright).bottom.size(), 40);
    EXPECT_LT(upright.plot.bottom(), level.plot.bottom() - 100); // room for the long texts
    EXPECT_GE(upright.plot.height(), 600 * 50 / 100 - 40);       // at most 40 % taken
    ch.setLegendVisible(true);
    const ChartGeometry legend = ch.geometryFor(QSize(1000, 600));
    EXPECT_LT(legend.plot.bottom(), upright.plot.bottom());
    // The legend's colour box is drawn under the title band, in the series colour.
    const QImage img = ch.toImage(QSize(1000, 600));
    bool red = false;
    for (int y = legend.titleBottom; y < 600 && !red; ++y)
        for (int x = 0; x < 1000 && !red; ++x)
            red = img.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_TRUE(red);
}

class CtrlGrid : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dbe::Table t(tmp.path(), "Exam.DB");
        t.FieldDefs = {{"ID", dbe::FieldType::AutoInc}, {"TITLE", dbe::FieldType::String, 20}, {"NOTE", dbe::FieldType::Memo, 40}};
        t.IndexDefs = {{"", "ID", dbe::ixPrimary | dbe::ixUnique}};
        t.CreateTable();
        t.Open();
        for (int i = 0; i < 6; ++i) {
            t.Append();
            t.FieldByName("TITLE")->setAsString(QStringLiteral("Examen %1").arg(i));
            t.FieldByName("NOTE")->setAsString(QStringLiteral("note %1\r\nsuite").arg(i));
            t.Post();
        }
    }
    QTemporaryDir tmp;
};

TEST_F(CtrlGrid, PanelsFollowTheCursorAndClicksMoveIt) {
    dbe::Table t(tmp.path(), "Exam.DB");
    t.Open();
    DBCtrlGrid g;
    g.setFields({{"TITLE", "Titre"}, {"NOTE", "Note", true}});
    g.setDataSet(&t);
    g.resize(400, 500);
    ASSERT_EQ(g.rowCount(), 4);
    EXPECT_EQ(g.panelText(0, "TITLE"), "Examen 0");
    EXPECT_EQ(g.panelText(3, "note"), "note 3\nsuite");
    t.Last();
    EXPECT_EQ(g.topRow(), 2);
    EXPECT_EQ(g.panelText(3, "TITLE"), "Examen 5");
    // A click on a panel moves the cursor to its row; nothing is edited.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.panel(0), &press);
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_EQ(t.State(), dbe::DataSetState::Browse);
    // Fewer rows than panels: the others are empty and disabled.
    t.setFilter("ID < 3");
    t.setFiltered(true);
    EXPECT_TRUE(g.panelUsed(1));
    EXPECT_FALSE(g.panelUsed(2));
    EXPECT_FALSE(g.panel(3)->isEnabled());
    t.Close();
    EXPECT_FALSE(g.panelUsed(0));
}

} // namespace
