// The chart layer: series text, gaps, axis texts and their spacing, output at any size (bitmap,
// metafile, clipboard) with the widget left as it was, the after-draw hook, free-x profiles on
// inverted axes without margins, and pies.
#include <orvo/platform/Chart.h>
#include <orvo/platform/Metafile.h>

#include <orvo/common/Delphi.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace orvo::platform;
using orvo::common::FormatSettings;

namespace {

// Saves the global format settings before the constructor body runs, because a default member
// initializer is evaluated first. It then changes only the decimal separator and restores the
// whole saved set on destruction. Each case in a loop gets its own separator, and later tests see
// the settings as they were.
struct SeparatorScope {
    FormatSettings saved = orvo::common::formatSettings();
    explicit SeparatorScope(QChar sep)
    {
        FormatSettings s = saved;
        s.DecimalSeparator = sep;
        orvo::common::setFormatSettings(s);
    }
    ~SeparatorScope() { orvo::common::setFormatSettings(saved); }
};

// Builds a series named "s" with the given points, colour and width 3. Pixel checks in this file
// look for red above 200 with green below 80, so the red default lets them find the line. The
// checks also search a few pixels around the exact position, because the line is more than one
// pixel wide.
std::shared_ptr<ChartSeries> line(const QVector<ChartPoint>& pts, QColor c = Qt::red)
{
    auto s = std::make_shared<ChartSeries>(QStringLiteral("s"));
    s->setPoints(pts);
    s->setColor(c);
    s->setWidth(3);
    return s;
}

// Records of an EMF file: (type, offset). Empty when the records do not walk to the end.
QList<std::pair<quint32, qsizetype>> emfRecords(const QByteArray& data)
{
    // Each record starts with a little-endian 32-bit type and a 32-bit size, and the size includes
    // those 8 bytes. For example, a 100-byte header record at 0 followed by an 8-byte end record
    // at 100 walks to exactly 108 bytes and gives two entries.
    QList<std::pair<quint32, qsizetype>> out;
    qsizetype at = 0;
    while (at + 8 <= data.size()) {
        const quint32 type = qFromLittleEndian<quint32>(data.constData() + at);
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        // A size below 8 could never advance past the record's own header, and with zero it would
        // loop forever. A size running past the data means the file is cut short. Either way the
        // walk gives up with an empty list.
        if (size < 8 || at + qsizetype(size) > data.size()) return {};
        out.append({type, at});
        at += size;
    }
    // Fewer than 8 leftover bytes end the loop without reaching the end, so the records do not
    // tile the data exactly.
    if (at != data.size()) return {};
    return out;
}

// Gives an empty array when the file cannot be opened, so checks on the contents fail instead of
// reading a missing file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Table-driven. Each non-empty series gives one line ended by CRLF, with fields joined by ';'. The
// first value is in general form and the later ones are fixed with two decimals. A null point is
// written as zero, and each case installs its own separator.
TEST(SeriesText, LinesPerSeriesWithGeneralThenFixedValues)
{
    struct Case {
        const char* name;
        QList<QVector<double>> series;  // NaN stands for a null point
        QChar separator;
        QString expected;
    };
    // NaN marks a gap in the table. NaN never compares equal to itself, so the loop tests it with
    // std::isnan rather than ==.
    const double gap = std::nan("");
    const Case cases[] = {
        {"no series", {}, QLatin1Char(','), QString()},
        {"only empty series", {{}, {}}, QLatin1Char(','), QString()},
        {"one point", {{7}}, QLatin1Char(','), QStringLiteral("7\r\n")},
        {"comma", {{0, 12.5, 3}}, QLatin1Char(','), QStringLiteral("0;12,50;3,00\r\n")},
        {"point", {{0, 12.5, 3}}, QLatin1Char('.'), QStringLiteral("0;12.50;3.00\r\n")},
        {"general first value", {{12.5, -0.125}}, QLatin1Char(','), QStringLiteral("12,5;-0,13\r\n")},
        {"null as zero", {{0, gap, 4}}, QLatin1Char(','), QStringLiteral("0;0,00;4,00\r\n")},
        {"five significant digits", {{0, 1234.567}}, QLatin1Char(','), QStringLiteral("0;1234,60\r\n")},
        {"empty series skipped", {{1, 2}, {}, {3}}, QLatin1Char(','), QStringLiteral("1;2,00\r\n3\r\n")},
    };
    for (const Case& c : cases) {
        // The scope lives inside the loop body, so the separator is restored after each case,
        // before the next one sets its own.
        SeparatorScope sep(c.separator);
        // The shared pointers keep every series alive while the list hands raw const pointers to
        // seriesText.
        std::vector<std::shared_ptr<ChartSeries>> owned;
        QList<const ChartSeries*> list;
        for (const auto& values : c.series) {
            QVector<ChartPoint> pts;
            for (double v : values) pts.append(std::isnan(v) ? ChartPoint::gap() : ChartPoint::value(v));
            owned.push_back(line(pts));
            list.append(owned.back().get());
        }
        // Example from the table: {12.5, -0.125} with ',' gives "12,5;-0,13". The first value
        // keeps its general form, and the second is rounded to two decimals.
        EXPECT_EQ(seriesText(list), c.expected) << c.name;
    }
}

TEST(SeriesText, LargeValuesFollowTheFixedConversion)
{
    // 1234.5 has four integer digits and fits in fixed form as "1234.50". 123456 has six integer
    // digits, more than the five significant digits, and is expected in exponent form.
    SeparatorScope sep(QLatin1Char('.'));
    // Precision 5: five significant digits, two decimals shown.
    auto s = line({ChartPoint::value(0), ChartPoint::value(1234.5), ChartPoint::value(123456)});
    // trimmed drops the trailing CRLF first, so the last field is "123456"-like text and not
    // followed by an empty field.
    const QStringList fields = seriesText({s.get()}).trimmed().split(QLatin1Char(';'));
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[1], QStringLiteral("1234.50"));
    EXPECT_TRUE(fields[2].contains(QLatin1Char('E'))) << fields[2].toStdString();
}

// Five points at height 1 with a gap at index 2. A line is expected on 0→1 and 3→4, but nothing
// from 1 to 3: no segment into the gap, out of it, or bridging it.
TEST(Chart, NullPointSplitsTheLine)
{
    Chart chart;
    // A fixed left range of 0..2 and no grid lines keep the value-1 row mid-plot and leave the
    // line as the only red.
    chart.leftAxis().automatic = false;
    chart.leftAxis().minimum = 0;
    chart.leftAxis().maximum = 2;
    chart.leftAxis().grid = chart.bottomAxis().grid = false;
    chart.addSeries(line({ChartPoint::value(1), ChartPoint::value(1), ChartPoint::gap(), ChartPoint::value(1),
                          ChartPoint::value(1)}));
    const QSize size(400, 300);
    const QImage img = chart.toImage(size);
    const ChartGeometry g = chart.geometryFor(size);
    const int y = int(std::lround(g.yToPixel(1)));
    auto redAround = [&](double x) {
        for (int dy = -2; dy <= 2; ++dy)
            if (QColor(img.pixel(int(x), y + dy)).red() > 200 && QColor(img.pixel(int(x), y + dy)).green() < 80) return true;
        return false;
    };
    EXPECT_TRUE(redAround(g.xToPixel(0.5)));
    // x = 1.5 is halfway into the gap, 2.0 is the gap itself and 2.5 is halfway out of it.
    EXPECT_FALSE(redAround(g.xToPixel(1.5)));
    EXPECT_FALSE(redAround(g.xToPixel(2.0)));
    EXPECT_FALSE(redAround(g.xToPixel(2.5)));
    EXPECT_TRUE(redAround(g.xToPixel(3.5)));
}

// Point 2 holds 20 at x = 2. With a horizontal stretch of 2 and a vertical stretch of 3, it is
// drawn where x = 4 and y = 60 would be. The hit test there must find point 2 while the stored
// value stays 20.
TEST(Chart, StretchFactorsScaleTheDrawingNotThePoints)
{
    Chart chart;
    auto s = line({ChartPoint::value(0), ChartPoint::value(10), ChartPoint::value(20)});
    chart.addSeries(s);
    chart.leftAxis().automatic = false;
    chart.leftAxis().maximum = 100;
    chart.bottomAxis().automatic = false;
    chart.bottomAxis().maximum = 10;
    s->setHStretch(2);
    s->setVStretch(3);
    const QSize size(400, 300);
    const ChartGeometry g = chart.geometryFor(size);
    // Both outputs start at -1, so a hit that does not fill them would not pass as point 0.
    int si = -1, pi = -1;
    // The widget is given the same 400×300 size as the computed geometry, so hit testing in widget
    // pixels matches the coordinates above.
    chart.resize(size);
    ASSERT_TRUE(chart.pointAt(QPointF(g.xToPixel(4), g.yToPixel(60)), si, pi));
    EXPECT_EQ(pi, 2);
    EXPECT_EQ(s->points()[2].y, 20);
}

TEST(Chart, AxisRangesAndMapping)
{
    Chart chart;
    chart.addSeries(line({ChartPoint::value(-3), ChartPoint::gap(), ChartPoint::value(8), ChartPoint::value(2)}));
    ChartGeometry g = chart.geometryFor(QSize(500, 300));
    // With automatic axes x runs over the point indexes 0..3, and the gap still counts as an
    // index. y runs from the lowest to the highest non-gap value, -3..8.
    EXPECT_EQ(g.xMin, 0);
    EXPECT_EQ(g.xMax, 3);
    EXPECT_EQ(g.yMin, -3);
    EXPECT_EQ(g.yMax, 8);
    for (double v : {-3.0, 0.0, 2.5, 8.0}) EXPECT_NEAR(g.pixelToY(g.yToPixel(v)), v, 1e-9);
    EXPECT_NEAR(g.pixelToX(g.xToPixel(1.25)), 1.25, 1e-9);

    // With no data the left range falls back to 0..1. With all values at 0, the maximum becomes 1,
    // so the range never has zero width.
    Chart empty;
    g = empty.geometryFor(QSize(500, 300));
    EXPECT_EQ(g.yMin, 0);
    EXPECT_EQ(g.yMax, 1);
    Chart flat;
    flat.addSeries(line({ChartPoint::value(0), ChartPoint::value(0)}));
    g = flat.geometryFor(QSize(500, 300));
    EXPECT_EQ(g.yMax, 1);
}

// Inverting the bottom axis maps index 0 to the plot's right edge and the last index to its left
// edge. Mapping back still gives the same x.
TEST(Chart, InvertedBottomAxisDrawsTheFirstPointAtTheRight)
{
    Chart chart;
    chart.leftAxis().automatic = false;
    chart.leftAxis().minimum = 0;
    chart.leftAxis().maximum = 2;
    chart.leftAxis().grid = chart.bottomAxis().grid = false;
    chart.bottomAxis().visible = false;
    chart.bottomAxis().inverted = true;
    // Low at point 0, high at the last point: the high end must be drawn at the left.
    chart.addSeries(line({ChartPoint::value(0.5), ChartPoint::value(0.5), ChartPoint::value(1.5), ChartPoint::value(1.5)}));
    const QSize size(400, 300);
    const ChartGeometry g = chart.geometryFor(size);
    EXPECT_NEAR(g.xToPixel(0), g.plot.left() + g.plot.width(), 1e-9);
    EXPECT_NEAR(g.xToPixel(3), g.plot.left(), 1e-9);
    for (double x : {0.0, 1.25, 3.0}) EXPECT_NEAR(g.pixelToX(g.xToPixel(x)), x, 1e-9);
    const QImage img = chart.toImage(size);
    // Rounds x to its pixel column and scans five rows around the row of the given value.
    auto redAt = [&](double x, double y) {
        const int py = int(std::lround(g.yToPixel(y)));
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor c(img.pixel(int(std::lround(g.xToPixel(x))), py + dy));
            if (c.red() > 200 && c.green() < 80) return true;
        }
        return false;
    };
    // 2.8 lies on the last segment, at height 1.5, and 0.2 on the first, at 0.5. The ordering
    // check below confirms the high end is drawn further left.
    EXPECT_TRUE(redAt(2.8, 1.5));
    EXPECT_TRUE(redAt(0.2, 0.5));
    EXPECT_LT(g.xToPixel(2.8), g.xToPixel(0.2));
    // The mouse reports the value under the pointer on the inverted axis.
    chart.resize(size);
    EXPECT_NEAR(chart.valueAt(QPointF(g.xToPixel(2), g.yToPixel(1))).x(), 2, 1e-9);

    // A plot colour of its own fills the plotting rectangle only.
    chart.setBackground(QColor(0, 0, 255));
    chart.setPlotBackground(QColor(0, 255, 0));
    const QImage coloured = chart.toImage(size);
    // The pixel sits 5 pixels inside the plot's top-left corner. The two corner pixels of the
    // image lie outside the plot and must show the chart background instead.
    EXPECT_EQ(QColor(coloured.pixel(g.plot.left() + 5, g.plot.top() + 5)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(coloured.pixel(2, 2)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(coloured.pixel(size.width() - 2, size.height() - 2)), QColor(0, 0, 255));
}

TEST(Chart, LeftTicksFollowTheMaskAndTheDecimalSeparator)
{
    // With ',' as separator, the '.' in the mask "0.00" is written as ','. So 0.25 reads "0,25".
    SeparatorScope sep(QLatin1Char(','));
    Chart chart;
    chart.leftAxis().automatic = false;
    chart.leftAxis().minimum = 0;
    chart.leftAxis().maximum = 1;
    chart.leftAxis().increment = 0.25;
    chart.leftAxis().format = QStringLiteral("0.00");
    const ChartGeometry g = chart.geometryFor(QSize(400, 400));
    const ChartTicks t = chart.ticksFor(g);
    // At 400 pixels high, the fixed range 0..1 with increment 0.25 gives all five ticks.
    EXPECT_EQ(t.left, (QList<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(orvo::common::FormatFloat(chart.leftAxis().format, t.left[1]), QStringLiteral("0,25"));
    // On a low chart the given increment is doubled until the texts fit.
    const ChartTicks low = chart.ticksFor(chart.geometryFor(QSize(400, 80)));
    // At 80 pixels high the five texts do not fit, so fewer ticks are expected.
    EXPECT_LT(low.left.size(), 5);
}

TEST(Chart, BottomTextsStandApart)
{
    Chart chart;
    QVector<ChartPoint> pts;
    // 101 points with values cycling 0..6, each labelled with its index times 20. The label at
    // index 1 is cleared.
    for (int i = 0; i <= 100; ++i) pts.append(ChartPoint::value(i % 7, QString::number(i * 20)));
    pts[1].label.clear();
    chart.addSeries(line(pts));
    // A longer series without labels (a reference band) does not take the labels away.
    QVector<ChartPoint> band(150, ChartPoint::value(1));
    // The second series is longer, 150 points, and has no labels. In point-label mode the texts
    // must still come from the labelled series.
    chart.addSeries(line(band));
    chart.bottomAxis().automatic = false;
    chart.bottomAxis().maximum = 100;
    // Runs both label modes at three widths. Every pair of neighbouring ticks must be at least 40
    // pixels apart, with a small tolerance for floating-point error.
    for (auto mode : {Chart::BottomLabels::Values, Chart::BottomLabels::PointLabels}) {
        chart.setBottomLabels(mode);
        for (int width : {250, 500, 1200}) {
            const ChartGeometry g = chart.geometryFor(QSize(width, 300));
            const ChartTicks t = chart.ticksFor(g);
            ASSERT_GE(t.bottom.size(), 2) << width;
            for (int i = 1; i < t.bottom.size(); ++i)
                EXPECT_GE(g.xToPixel(t.bottom[i].first) - g.xToPixel(t.bottom[i - 1].first), 40.0 - 1e-6) << width;
            if (mode == Chart::BottomLabels::PointLabels) {
                EXPECT_EQ(t.bottom[0].second, QStringLiteral("0"));
                // Each tick's text must be the label of the point at its rounded x, index × 20. So
                // the tick at x = 5 reads "100".
                for (const auto& b : t.bottom) EXPECT_EQ(b.second, QString::number(int(std::lround(b.first)) * 20));
            } else {
                // In value mode each text is the tick value written by FloatToStr.
                for (const auto& b : t.bottom) EXPECT_EQ(b.second, orvo::common::FloatToStr(b.first));
            }
        }
    }
}

TEST(Chart, PointLabelsAtAnIncrement)
{
    Chart chart;
    QVector<ChartPoint> pts;
    // Twenty points labelled 1..20, so the point at index i carries the text i + 1.
    for (int i = 0; i < 20; ++i) pts.append(ChartPoint::value(i, QString::number(i + 1)));
    chart.addSeries(line(pts));
    chart.setBottomLabels(Chart::BottomLabels::PointLabels);
    // Increment 5 picks indexes 0, 5, 10 and 15, whose labels are "1", "6", "11" and "16".
    chart.bottomAxis().increment = 5;
    const ChartTicks t = chart.ticksFor(chart.geometryFor(QSize(800, 300)));
    QStringList texts;
    for (const auto& b : t.bottom) texts << b.second;
    EXPECT_EQ(texts, (QStringList{"1", "6", "11", "16"}));
    // too narrow for every fifth label: fewer, still only from points 0, 5, 10, 15
    const ChartTicks narrow = chart.ticksFor(chart.geometryFor(QSize(120, 300)));
    ASSERT_FALSE(narrow.bottom.isEmpty());
    // At 120 pixels wide some of these are dropped. Those left must still fall on multiples of 5.
    for (const auto& b : narrow.bottom) EXPECT_EQ(int(std::lround(b.first)) % 5, 0);
}

TEST(Chart, OnePointChangedInPlace)
{
    Chart chart;
    // The middle point is a gap carrying the label "b".
    auto s = line({ChartPoint::value(1, "a"), ChartPoint::gap("b"), ChartPoint::value(1, "c")});
    chart.addSeries(s);
    chart.leftAxis().automatic = false;
    chart.leftAxis().minimum = 0;
    chart.leftAxis().maximum = 10;
    // setValue turns the gap at index 1 into the value 8 and keeps its label. Indexes -1 and 3 lie
    // outside the three points, return false and leave the count at 3.
    EXPECT_TRUE(s->setValue(1, 8));
    EXPECT_EQ(s->points()[1], ChartPoint::value(8, "b"));
    for (int bad : {-1, 3}) EXPECT_FALSE(s->setValue(bad, 5)) << bad;
    EXPECT_EQ(s->count(), 3);
    // the drawing follows: the line now climbs to 8 at point 1
    const QSize size(400, 300);
    const QImage img = chart.toImage(size);
    const ChartGeometry g = chart.geometryFor(size);
    const int x = int(std::lround(g.xToPixel(1))), y = int(std::lround(g.yToPixel(8)));
    bool red = false;
    // Searches a 5×5 block around the pixel of point 1 at value 8 for the red line.
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            if (QColor(img.pixel(x + dx, y + dy)).red() > 200 && QColor(img.pixel(x + dx, y + dy)).green() < 80) red = true;
    EXPECT_TRUE(red);
}

TEST(Chart, OutputsAtAnySizeLeaveTheWidgetAlone)
{
    QTemporaryDir dir;
    Chart chart;
    chart.resize(321, 123);
    chart.leftAxis().title = QStringLiteral("cm²");
    chart.bottomAxis().title = QStringLiteral("Images");
    chart.addSeries(line({ChartPoint::value(0), ChartPoint::value(5), ChartPoint::gap(), ChartPoint::value(2)}));
    QList<QSize> hookSizes;
    // The after-draw hook records the painter's device size on every call, so each output is
    // expected to call it once at its own size. The bottom title must also lie below the plot.
    chart.setAfterDraw([&](QPainter& p, const ChartGeometry& g) {
        hookSizes.append(QSize(p.device()->width(), p.device()->height()));
        EXPECT_GT(g.titleBottom, g.plot.bottom());
    });

    const QString bmp = dir.filePath(QStringLiteral("c.bmp"));
    ASSERT_TRUE(chart.saveBitmap(bmp, QSize(600, 400)));
    const QImage back(bmp, "BMP");
    EXPECT_EQ(back.size(), QSize(600, 400));
    // A BMP file starts with the two bytes "BM".
    EXPECT_EQ(readAll(bmp).left(2), QByteArray("BM"));

    const QString emf = dir.filePath(QStringLiteral("c.emf"));
    ASSERT_TRUE(chart.saveMetafile(emf, QSize(640, 480)));
    const QByteArray data = readAll(emf);
    const auto records = emfRecords(data);
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.first().first, 1u);                          // header
    // The header's 32-bit file-size field at byte 48 must equal the number of bytes actually
    // written.
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 48), quint32(data.size()));
    EXPECT_EQ(records.last().first, 14u);                          // end of file
    bool text = false;
    // The UTF-16 bytes of "Images": 6 characters × 2 bytes = 12. They are searched from the start
    // of any ExtTextOutW record onward.
    const QByteArray images = QByteArray(reinterpret_cast<const char*>(QStringLiteral("Images").utf16()), 12);
    for (const auto& r : records)
        if (r.first == 84 && data.indexOf(images, r.second) > r.second) text = true;  // ExtTextOutW
    EXPECT_TRUE(text);

    // With true the clipboard also gets SVG data next to the image. With false that format is left
    // out.
    ASSERT_TRUE(chart.copyToClipboard(QSize(300, 200), true));
    const QMimeData* m = QApplication::clipboard()->mimeData();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->hasImage());
    EXPECT_TRUE(m->data(QStringLiteral("image/svg+xml")).contains("<svg"));
    // The clipboard image has the requested size, not the widget's 321×123.
    EXPECT_EQ(qvariant_cast<QImage>(m->imageData()).size(), QSize(300, 200));
    ASSERT_TRUE(chart.copyToClipboard(QSize(300, 200), false));
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/svg+xml")));

    EXPECT_EQ(chart.size(), QSize(321, 123));
    EXPECT_TRUE(hookSizes.contains(QSize(600, 400)));
    EXPECT_TRUE(hookSizes.contains(QSize(640, 480)));
    EXPECT_TRUE(hookSizes.contains(QSize(300, 200)));
}

TEST(Chart, UnwritableTargetsFail)
{
    QTemporaryDir dir;
    Chart chart;
    chart.addSeries(line({ChartPoint::value(1), ChartPoint::value(2)}));
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/x"));
    // Paths under folders that do not exist make both saves return false.
    EXPECT_FALSE(chart.saveBitmap(missing + QStringLiteral(".bmp"), QSize(100, 100)));
    EXPECT_FALSE(chart.saveMetafile(missing + QStringLiteral(".emf"), QSize(100, 100)));
    // A zero-width bitmap fails, and no file may be left behind.
    EXPECT_FALSE(chart.saveBitmap(dir.filePath(QStringLiteral("e.bmp")), QSize(0, 100)));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("e.bmp"))));
}

TEST(Metafile, ImagesShapesAndTextBecomeRecords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.emf"));
    {
        Metafile mf(path, QSize(200, 100));
        ASSERT_TRUE(mf.isOpen());
        {
            QPainter p(&mf);
            p.setPen(Qt::blue);
            p.setBrush(Qt::green);
            p.drawEllipse(QRect(10, 10, 30, 20));
            p.drawPolygon(QPolygon({QPoint(50, 10), QPoint(80, 10), QPoint(65, 40)}));
            // An open cubic path drawn with no brush is expected to come out as a polyline record.
            QPainterPath path;
            path.moveTo(90, 10);
            path.cubicTo(120, 0, 130, 50, 150, 30);
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
            QImage img(8, 4, QImage::Format_RGB32);
            img.fill(Qt::red);
            // An 8×4 image drawn into a 16×8 rectangle is expected as a StretchDIBits record.
            p.drawImage(QRect(160, 10, 16, 8), img);
            p.drawText(QPoint(10, 80), QStringLiteral("Évé ü"));
        }
        EXPECT_TRUE(mf.finish());
    }
    const QByteArray data = readAll(path);
    QList<quint32> types;
    for (const auto& r : emfRecords(data)) types.append(r.first);
    ASSERT_FALSE(types.isEmpty());
    EXPECT_TRUE(types.contains(42u));  // Ellipse
    EXPECT_TRUE(types.contains(3u) || types.contains(86u));   // Polygon (32 or 16-bit points)
    EXPECT_TRUE(types.contains(4u) || types.contains(87u));   // Polyline
    EXPECT_TRUE(types.contains(81u));  // StretchDIBits
    EXPECT_TRUE(types.contains(84u));  // ExtTextOutW
    // "Évé ü" has 5 UTF-16 code units, so 10 bytes. They must appear as written, accented letters
    // included.
    EXPECT_TRUE(data.contains(QByteArray(reinterpret_cast<const char*>(QStringLiteral("Évé ü").utf16()), 10)));
    // The last record must be the end-of-file record.
    EXPECT_EQ(types.last(), 14u);
}

namespace {
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    // Positions are widget-local, with the global position mapped from them. A release reports no
    // buttons held, while a press or move reports the given button. sendEvent delivers the event
    // before returning, so its effects can be checked right away.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

TEST(Chart, MouseReportsValuesPointsAndZooms)
{
    Chart chart;
    chart.resize(400, 300);
    chart.addSeries(line({ChartPoint::value(0), ChartPoint::value(4), ChartPoint::value(2), ChartPoint::value(8)}));
    // currentGeometry follows the widget's 400×300 size set above.
    const ChartGeometry g = chart.currentGeometry();
    QList<std::pair<QPointF, std::pair<int, int>>> presses;
    // Records the value under the pointer, the series index and the point index for each report.
    QObject::connect(&chart, &Chart::mousePressed, [&](Qt::MouseButton, QPointF v, int s, int p) {
        presses.append({v, {s, p}});
    });
    const QPoint onPoint(int(std::lround(g.xToPixel(1))), int(std::lround(g.yToPixel(4))));
    mouse(&chart, QEvent::MouseButtonPress, onPoint, Qt::LeftButton);
    mouse(&chart, QEvent::MouseButtonRelease, onPoint, Qt::LeftButton);
    // A press and release on point 1 must give exactly one report. It carries about (1, 4), and
    // series 0 point 1.
    ASSERT_EQ(presses.size(), 1);
    EXPECT_NEAR(presses[0].first.x(), 1, 0.02);
    EXPECT_NEAR(presses[0].first.y(), 4, 0.05);
    EXPECT_EQ(presses[0].second, (std::pair<int, int>{0, 1}));
    // Zoom off: a drag changes nothing.
    const QPoint a(int(g.xToPixel(1)), int(g.yToPixel(6))), b(int(g.xToPixel(2)), int(g.yToPixel(2)));
    mouse(&chart, QEvent::MouseButtonPress, a, Qt::LeftButton);
    mouse(&chart, QEvent::MouseButtonRelease, b, Qt::LeftButton);
    // With zoom off the automatic range 0..3 stays.
    EXPECT_EQ(chart.currentGeometry().xMax, 3);
    // Zoom on: right and down zooms to the rectangle, leftwards resets.
    chart.setZoomEnabled(true);
    mouse(&chart, QEvent::MouseButtonPress, a, Qt::LeftButton);
    mouse(&chart, QEvent::MouseButtonRelease, b, Qt::LeftButton);
    // The zoomed ranges are the dragged rectangle: x 1..2 and y 2..6.
    ChartGeometry z = chart.currentGeometry();
    EXPECT_NEAR(z.xMin, 1, 0.02);
    EXPECT_NEAR(z.xMax, 2, 0.02);
    EXPECT_NEAR(z.yMin, 2, 0.05);
    EXPECT_NEAR(z.yMax, 6, 0.05);
    // Dragging the other way, leftwards and up, brings back the full range 0..3.
    mouse(&chart, QEvent::MouseButtonPress, b, Qt::LeftButton);
    mouse(&chart, QEvent::MouseButtonRelease, a, Qt::LeftButton);
    EXPECT_EQ(chart.currentGeometry().xMax, 3);
}

TEST(Chart, AreaFillsDownToZeroAndInactiveSeriesAreNotDrawn)
{
    Chart chart;
    chart.leftAxis().grid = chart.bottomAxis().grid = false;
    chart.leftAxis().automatic = false;
    // The left range -10..10 puts zero mid-plot. 2.5 lies between zero and the values of 5, and
    // -2.5 lies below zero.
    chart.leftAxis().minimum = -10;
    chart.leftAxis().maximum = 10;
    auto area = line({ChartPoint::value(5), ChartPoint::value(5), ChartPoint::value(5)}, Qt::blue);
    area->setKind(ChartSeries::Kind::Area);
    chart.addSeries(area);
    const QSize size(300, 200);
    const ChartGeometry g = chart.geometryFor(size);
    QImage img = chart.toImage(size);
    const int x = int(g.xToPixel(1));
    // The fill covers 2.5, while -2.5 stays white, so the area stops at zero rather than at the
    // axis minimum.
    EXPECT_EQ(QColor(img.pixel(x, int(g.yToPixel(2.5)))), QColor(Qt::blue));
    EXPECT_EQ(QColor(img.pixel(x, int(g.yToPixel(-2.5)))), QColor(Qt::white));
    // After deactivation the same pixel is white: an inactive series is not drawn.
    area->setActive(false);
    img = chart.toImage(size);
    EXPECT_EQ(QColor(img.pixel(x, int(g.yToPixel(2.5)))), QColor(Qt::white));
}

TEST(Chart, TitleBandAndRightAxis)
{
    Chart chart;
    auto left = std::make_shared<ChartSeries>(QStringLiteral("P"));
    auto right = std::make_shared<ChartSeries>(QStringLiteral("S"));
    // P spans 0..1000 and S spans 0..40.
    left->setPoints({ChartPoint::value(0), ChartPoint::value(1000), ChartPoint::value(500)});
    right->setPoints({ChartPoint::value(0), ChartPoint::value(10), ChartPoint::value(40)});
    right->setColor(Qt::blue);
    chart.addSeries(left);
    chart.addSeries(right);
    const QSize size(500, 300);
    const ChartGeometry plain = chart.geometryFor(size);
    // Until S is moved to the right axis there is no right axis, and the left range takes both
    // series, so its maximum is 1000.
    EXPECT_FALSE(plain.right);
    EXPECT_EQ(plain.yMax, 1000);  // every series on the left

    chart.setTitle(QStringLiteral("Pied gauche"));
    right->setOnRightAxis(true);
    chart.rightAxis().title = QStringLiteral("cm²");
    // The title pushes the plot down. Right-axis texts pull the plot's right edge in. The right
    // range 0..40 comes from S alone, and the left range still reaches 1000.
    const ChartGeometry g = chart.geometryFor(size);
    EXPECT_GT(g.plot.top(), plain.plot.top());  // room for the title
    ASSERT_TRUE(g.right);
    EXPECT_EQ(g.yMax, 1000);
    EXPECT_EQ(g.yMinR, 0);
    EXPECT_EQ(g.yMaxR, 40);
    EXPECT_LT(g.plot.right(), plain.plot.right());  // room for the right texts
    EXPECT_EQ(chart.ticksFor(g).right.last(), 40);
    // The right series reaches the top of the plot at its own maximum.
    const QImage img = chart.toImage(size);
    // S reaches 40 at point 2, the top of its own range. Since the line arrives from the lower
    // left, the search box reaches left and below that pixel.
    const int x = int(std::lround(g.xToPixel(2)));
    const int y = int(std::lround(g.yToPixelRight(40)));
    bool blue = false;
    for (int dx = -3; dx <= 0; ++dx)
        for (int dy = -1; dy <= 2; ++dy) {
            const QColor c(img.pixel(x + dx, y + dy));
            blue = blue || (c.blue() > 150 && c.red() < 100);
        }
    EXPECT_TRUE(blue);
    // Title text drawn in the band above the plot.
    bool drawn = false;
    // Any non-white pixel in columns 200..299 above the plot shows the title was drawn there.
    for (int yy = 0; yy < g.plot.top() - 2; ++yy)
        for (int xx = 200; xx < 300; ++xx) drawn = drawn || QColor(img.pixel(xx, yy)) != QColor(Qt::white);
    EXPECT_TRUE(drawn);
}

TEST(Chart, TitleAboveThePlotInItsColour)
{
    Chart c;
    c.addSeries(line({ChartPoint::value(1), ChartPoint::value(2)}));
    const QSize size(300, 200);
    // Plot top and image are taken without a title, for comparison.
    const int topWithout = c.geometryFor(size).plot.top();
    const QImage plain = c.toImage(size);
    c.setTitle(QStringLiteral("DEVIATION ANTERO-POSTERO"));
    c.setTitleColor(Qt::blue);
    const ChartGeometry g = c.geometryFor(size);
    EXPECT_GT(g.plot.top(), topWithout + 8);  // room for one line of text
    const QImage titled = c.toImage(size);
    int blue = 0, blueBefore = 0;
    for (int y = 0; y < g.plot.top(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Counts pure-blue pixels above the plot, with and without the title. Only the blue
            // title can produce them, since the series is red.
            blue += titled.pixelColor(x, y) == QColor(Qt::blue);
            blueBefore += plain.pixelColor(x, y) == QColor(Qt::blue);
        }
    EXPECT_GT(blue, 30);
    EXPECT_EQ(blueBefore, 0);
}

TEST(Chart, ValueMarksTakeTheSeriesMaskOverTheAxisFormat)
{
    // The mark box of 1.23456789 is as wide as its text: narrower with the series' mask.
    auto markWidth = [](const QString& mask) {
        Chart c;
        auto s = line({ChartPoint::value(0), ChartPoint::value(1.23456789), ChartPoint::value(0)});
        s->setValueMarks(true);
        s->setMarkFormat(mask);
        c.addSeries(s);
        c.leftAxis().automatic = false;
        c.leftAxis().minimum = 0;
        c.leftAxis().maximum = 3;
        const QImage img = c.toImage({400, 300});
        int widest = 0;
        // The widest run of the box's fill colour on one row (around the middle point).
        for (int y = 0; y < img.height(); ++y) {
            int first = -1, last = -1;
            // Columns 150..249 surround the middle point, index 1 of 0..2 on a 400-wide chart. The
            // box fill colour is (255, 255, 225).
            for (int x = 150; x < 250; ++x)
                if (img.pixelColor(x, y) == QColor(255, 255, 225)) {
                    if (first < 0) first = x;
                    last = x;
                }
            if (first >= 0) widest = std::max(widest, last - first + 1);
        }
        return widest;
    };
    // "#,##0.##" keeps at most two decimals, so its text is shorter than the text written with no
    // mask. The box must be more than 20 pixels narrower.
    const int full = markWidth(QString()), masked = markWidth(QStringLiteral("#,##0.##"));
    EXPECT_GT(masked, 0);
    EXPECT_LT(masked, full - 20);
}

TEST(Chart, DepthIsTakenFromTheSmallerSide)
{
    // A wide, low chart in 3D at 40 %: the depth follows the height, the plot keeps most of it.
    Chart c;
    c.addSeries(line({ChartPoint::value(1), ChartPoint::value(2)}));
    c.setView3D(true);
    c.setDepthPercent(40);
    // The same chart without 3D gives the plot the depth is compared with.
    const ChartGeometry flat = [&] {
        Chart d;
        d.addSeries(line({ChartPoint::value(1), ChartPoint::value(2)}));
        return d.geometryFor({800, 250});
    }();
    const ChartGeometry g = c.geometryFor({800, 250});
    // x and y offsets have equal size and opposite sign. With y growing downwards, the depth goes
    // right and up.
    EXPECT_EQ(g.depth.x(), -g.depth.y());
    // On an 800×250 chart the height is the smaller side. 40 % of the flat plot's height, within 2
    // pixels, is the depth, and the plot keeps more than half its flat height.
    EXPECT_NEAR(g.depth.x(), flat.plot.height() * 40 / 100, 2);
    EXPECT_GT(g.plot.height(), flat.plot.height() / 2);
    // A tall chart: from the width, as before.
    const ChartGeometry tall = c.geometryFor({300, 800});
    const ChartGeometry tallFlat = [&] {
        Chart d;
        d.addSeries(line({ChartPoint::value(1), ChartPoint::value(2)}));
        return d.geometryFor({300, 800});
    }();
    // On a 300×800 chart the width is the smaller side, so the depth is 40 % of the flat plot's
    // width.
    EXPECT_NEAR(tall.depth.x(), tallFlat.plot.width() * 40 / 100, 2);
}

TEST(Chart, FreeXProfileWithInvertedAxesFillsTheChart)
{
    // A row profile: value across growing to the left, rows 1..4 downwards, no margins. Row k
    // sits in the middle of the k-th quarter of the height.
    Chart c;
    c.setZeroMargins(true);
    c.leftAxis().automatic = c.bottomAxis().automatic = false;
    c.leftAxis().inverted = c.bottomAxis().inverted = true;
    c.leftAxis().grid = c.bottomAxis().grid = false;
    c.leftAxis().minimum = 0.5;
    c.leftAxis().maximum = 4.5;
    c.bottomAxis().minimum = 0;
    c.bottomAxis().maximum = 100;
    auto s = line({ChartPoint::at(0, 1), ChartPoint::at(100, 2), ChartPoint::at(50, 3), ChartPoint::at(0, 4)});
    s->setFreeX(true);
    c.addSeries(s);
    // With zero margins the plot is the whole 200×400 image.
    const ChartGeometry g = c.geometryFor({200, 400});
    EXPECT_EQ(g.plot, QRect(0, 0, 200, 400));
    // The inverted bottom axis puts x = 0 at pixel 200 and x = 100 at pixel 0. Back from pixel 50:
    // 100 − 50/200 × 100 = 75.
    EXPECT_DOUBLE_EQ(g.xToPixel(0), 200);
    EXPECT_DOUBLE_EQ(g.xToPixel(100), 0);
    // The inverted left range 0.5..4.5 runs down 400 pixels. Value 1 sits at (1 − 0.5)/4 × 400 =
    // 50 and value 4 at 350. Back from pixel 250: 0.5 + 250/400 × 4 = 3.
    EXPECT_DOUBLE_EQ(g.yToPixel(1), 50);
    EXPECT_DOUBLE_EQ(g.yToPixel(4), 350);
    EXPECT_DOUBLE_EQ(g.pixelToX(50), 75);
    EXPECT_DOUBLE_EQ(g.pixelToY(250), 3);
    const QImage img = c.toImage({200, 400});
    auto red = [&](int x, int y) { return QColor(img.pixel(x, y)).red() > 200 && QColor(img.pixel(x, y)).green() < 80; };
    // Row 2 (y = 150) holds value 100, at pixel 0; the check is 2 pixels in. Row 3 (y = 250) holds
    // 50, at pixel 100. Row 2 is not red at the middle of the width.
    EXPECT_TRUE(red(2, 150));    // row 2 at 100: the left edge
    EXPECT_TRUE(red(100, 250));  // row 3 at 50: the middle
    EXPECT_FALSE(red(100, 150));
    // The bottom-left corner pixel is white, so no axis line is drawn there.
    EXPECT_EQ(QColor(img.pixel(0, 399)), QColor(Qt::white));  // no axis line

    // Automatic ranges of a free-x series run over its own x values, unordered.
    Chart a;
    // The x values 30, -10 and 20 are out of order. The automatic range must still be their
    // minimum and maximum, -10..30, and not the indexes 0..2.
    auto f = line({ChartPoint::at(30, 1), ChartPoint::at(-10, 2), ChartPoint::at(20, 3)});
    f->setFreeX(true);
    a.addSeries(f);
    const ChartGeometry ga = a.geometryFor({300, 200});
    EXPECT_DOUBLE_EQ(ga.xMin, -10);
    EXPECT_DOUBLE_EQ(ga.xMax, 30);
    EXPECT_DOUBLE_EQ(ga.yMin, 1);
    EXPECT_DOUBLE_EQ(ga.yMax, 3);
}

TEST(Chart, PieSlicesColoursMarksAndRim)
{
    Chart c;
    c.setZeroMargins(true);
    c.setView3D(true);
    c.setDepthPercent(10);
    // A pie series with no name. Its mask "##0 %" is used for the texts in the mark boxes.
    auto pie = std::make_shared<ChartSeries>(QString(), ChartSeries::Kind::Pie);
    pie->setMarkFormat(QStringLiteral("##0 %"));
    // Counter-clockwise from three o'clock: green upper right, red upper left, blue lower half;
    // a zero slice is left out.
    pie->setPoints({ChartPoint::slice(25, Qt::green), ChartPoint::slice(0, Qt::yellow), ChartPoint::slice(25, Qt::red),
                    ChartPoint::slice(50, Qt::blue)});
    c.addSeries(pie);
    const QSize size(300, 300);
    const QImage img = c.toImage(size);
    auto at = [&](int x, int y) { return QColor(img.pixel(x, y)).rgb(); };
    // Down the column at x = 200: green face, then blue face, then the darker blue rim.
    int top = -1, faceBottom = -1, rimBottom = -1;
    for (int y = 0; y < size.height(); ++y) {
        if (at(200, y) == QColor(Qt::green).rgb() && top < 0) top = y;
        if (at(200, y) == QColor(Qt::blue).rgb()) faceBottom = y;
        if (at(200, y) == QColor(Qt::blue).darker(160).rgb()) rimBottom = y;
    }
    ASSERT_GT(top, 0);
    ASSERT_GT(faceBottom, top);
    EXPECT_GT(rimBottom, faceBottom);
    // The ellipse is three quarters as high as wide: the red slice mirrors the green one.
    EXPECT_EQ(at(100, top + 3), QColor(Qt::red).rgb());
    bool yellow = false;
    int marks[3] = {0, 0, 0};  // upper left, upper right, lower half
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            yellow = yellow || at(x, y) == QColor(Qt::yellow).rgb();
            // Mark-box pixels are counted by region, split at x = 150 and y = 150. Each slice
            // shown must have its own box.
            if (at(x, y) == QColor(255, 255, 225).rgb()) ++marks[y > 150 ? 2 : (x < 150 ? 0 : 1)];
        }
    // The zero slice is yellow, and no yellow pixel may appear anywhere.
    EXPECT_FALSE(yellow);
    for (int m : marks) EXPECT_GT(m, 20);
    // Without a pie slice above 0 nothing but the background is drawn.
    pie->setPoints({ChartPoint::slice(0, Qt::green)});
    const QImage none = c.toImage({60, 60});
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(QColor(none.pixel(x, y)), QColor(Qt::white));
}

TEST(Chart, AnEmptyChartHasBareAutomaticAxes)
{
    // Both label modes are checked on a fresh chart.
    for (auto mode : {Chart::BottomLabels::Values, Chart::BottomLabels::PointLabels}) {
        Chart chart;
        chart.setBottomLabels(mode);
        auto s = line({});
        chart.addSeries(s);
        // With only an empty series and automatic axes, neither the left nor the bottom axis gets
        // ticks.
        ChartTicks t = chart.ticksFor(chart.geometryFor(QSize(400, 300)));
        EXPECT_TRUE(t.left.isEmpty());
        EXPECT_TRUE(t.bottom.isEmpty());
        // An axis given its own range keeps its ticks.
        chart.leftAxis().automatic = false;
        chart.leftAxis().maximum = 10;
        t = chart.ticksFor(chart.geometryFor(QSize(400, 300)));
        EXPECT_FALSE(t.left.isEmpty());
        EXPECT_TRUE(t.bottom.isEmpty());
        // One point, or an inactive series with points, is data or none as it is shown.
        auto hidden = line({ChartPoint::value(3, "a")});
        hidden->setActive(false);
        chart.addSeries(hidden);
        EXPECT_TRUE(chart.ticksFor(chart.geometryFor(QSize(400, 300))).bottom.isEmpty());
        s->add(ChartPoint::value(2, "b"));
        EXPECT_FALSE(chart.ticksFor(chart.geometryFor(QSize(400, 300))).bottom.isEmpty());
    }
}
