/*
 * Draws line, area, bar and pie series onto any QPainter, both for the widget and for image, BMP,
 * metafile, SVG and clipboard export. render() gets a ChartGeometry from geometryFor(), which
 * takes its value ranges from ranges() and sideRange() and sizes the plot rectangle around tick
 * texts, titles and legend. renderPlot() then draws bars, the other series, value marks and axes
 * using ticksFor(); an active pie series switches render() to renderPie() instead. ChartGeometry
 * converts between axis values and pixels. Mouse handlers map positions back to values, find the
 * nearest point, and set the zoom fields that ranges() applies on the next paint.
 */
#include <orvo/platform/Chart.h>
#include <orvo/platform/Metafile.h>

#include <orvo/common/Delphi.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace orvo::platform {

using orvo::common::FloatToStr;
using orvo::common::FloatToStrF;
using orvo::common::FloatFormat;
using orvo::common::FormatFloat;

// ---------------------------------------------------------------------------------------------
// Series data

bool ChartSeries::valueRange(double& min, double& max) const
{
    // Null points are skipped; with no non-null point, min and max are left untouched and false is
    // returned.
    bool any = false;
    for (const ChartPoint& p : m_points) {
        if (p.null) continue;
        if (!any) {
            min = max = p.y;
            any = true;
        } else {
            min = std::min(min, p.y);
            max = std::max(max, p.y);
        }
    }
    return any;
}

bool ChartSeries::xRange(double& min, double& max) const
{
    bool any = false;
    for (int i = 0; i < m_points.size(); ++i) {
        if (m_points[i].null) continue;
        const double x = xOf(i);
        // The first non-null point sets both bounds, and each later one widens them; positions
        // come from xOf(i) rather than from the index.
        min = any ? std::min(min, x) : x;
        max = any ? std::max(max, x) : x;
        any = true;
    }
    return any;
}

QColor ChartSeries::paletteColor(int i)
{
    static const QColor palette[] = {
        QColor(255, 0, 0),   QColor(0, 128, 0),   QColor(255, 255, 0), QColor(0, 0, 255),   QColor(255, 0, 255),
        QColor(0, 128, 128), QColor(128, 0, 0),   QColor(0, 255, 0),   QColor(128, 128, 0), QColor(128, 0, 128),
        QColor(0, 0, 128),   QColor(255, 128, 0), QColor(0, 255, 255), QColor(128, 128, 128), QColor(192, 192, 192)};
    const int n = int(std::size(palette));
    // Wraps any index, negative ones included, into the 15 colours: i = -1 gives (-1 + 15) % 15 =
    // 14, the last colour, and i = 16 gives 1.
    return palette[((i % n) + n) % n];
}

QColor ChartSeries::pointColor(int i) const
{
    // Only bar series with per-point colouring vary by point: a point's own valid colour wins,
    // otherwise the palette colour for its index. Every other case uses the series colour.
    if (m_kind == Kind::Bar && m_colorEach) {
        if (i >= 0 && i < m_points.size() && m_points[i].color.isValid()) return m_points[i].color;
        return paletteColor(i);
    }
    return m_color;
}

QString ChartSeries::markText(int i, const QString& axisFormat) const
{
    if (i < 0 || i >= m_points.size()) return QString();
    const double y = m_points[i].y;
    // Percent marks divide by the sum of all non-null values: with points 1 and 3 the total is 4,
    // so the mark for 3 is 75 in m_percentFormat. A zero total gives "#". Otherwise the mark
    // format, then the axis format, then plain FloatToStr are tried in that order.
    if (m_percentMarks) {
        double total = 0;
        for (const ChartPoint& p : m_points)
            if (!p.null) total += p.y;
        if (total == 0) return QStringLiteral("#");
        return FormatFloat(m_percentFormat, 100.0 * y / total);
    }
    if (!m_markFormat.isEmpty()) return FormatFloat(m_markFormat, y);
    return axisFormat.isEmpty() ? FloatToStr(y) : FormatFloat(axisFormat, y);
}

QString seriesText(const QList<const ChartSeries*>& series)
{
    QString out;
    for (const ChartSeries* s : series) {
        if (!s || s->count() == 0) continue;
        const auto& pts = s->points();
        // One line per non-empty series, values separated by ';' and lines ended by CRLF. Null
        // points are written as 0, and only the first value uses FloatToStr while the rest use
        // fixed format with the arguments 5 and 2.
        QString line = FloatToStr(pts[0].null ? 0.0 : pts[0].y);
        for (int i = 1; i < pts.size(); ++i)
            line += QLatin1Char(';') + FloatToStrF(pts[i].null ? 0.0 : pts[i].y, FloatFormat::Fixed, 5, 2);
        out += line + QStringLiteral("\r\n");
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Geometry

double ChartGeometry::xToPixel(double x) const
{
    const double span = xMax - xMin;
    // A zero span maps every x to the left edge. With xMin 0, xMax 10, plot left 50 and width 200,
    // x = 2 gives 90, or 210 when inverted.
    const double f = span == 0 ? 0 : (x - xMin) / span;
    return plot.left() + (xInverted ? 1 - f : f) * plot.width();
}
double ChartGeometry::yToPixel(double y) const
{
    const double span = yMax - yMin;
    const double f = span == 0 ? 0 : (y - yMin) / span;
    // Upright axes measure from bottom() + 1, the line just below the plot, so yMax lands on
    // top(); inverted axes put yMin at top() and yMax at bottom() + 1.
    return yInverted ? plot.top() + f * plot.height() : plot.bottom() + 1 - f * plot.height();
}
double ChartGeometry::yToPixelRight(double y) const
{
    // Same mapping as yToPixel over the right axis range, and it shares the same inversion flag.
    const double span = yMaxR - yMinR;
    const double f = span == 0 ? 0 : (y - yMinR) / span;
    return yInverted ? plot.top() + f * plot.height() : plot.bottom() + 1 - f * plot.height();
}
double ChartGeometry::pixelToX(double px) const
{
    // Inverse of xToPixel; a zero-width plot returns xMin instead of dividing by zero.
    if (plot.width() == 0) return xMin;
    const double f = (px - plot.left()) / plot.width();
    return xMin + (xInverted ? 1 - f : f) * (xMax - xMin);
}
double ChartGeometry::pixelToY(double py) const
{
    if (plot.height() == 0) return yMin;
    // Inverse of yToPixel, including the same + 1 offset; results are always in left-axis units.
    const double f = yInverted ? (py - plot.top()) / plot.height() : (plot.bottom() + 1 - py) / plot.height();
    return yMin + f * (yMax - yMin);
}

namespace {

// A round step (1, 2, 5 x 10^n) of at least minStep.
double roundStep(double minStep)
{
    // A non-positive, NaN or infinite request falls back to a step of 1.
    if (!(minStep > 0) || !std::isfinite(minStep)) return 1;
    const double p = std::pow(10.0, std::floor(std::log10(minStep)));
    // p is the power of ten at or below minStep; for 0.037, p is 0.01 and the first multiple that
    // reaches it is 5, giving 0.05. The tolerance keeps a minStep of exactly 2p from sliding to 5p
    // through rounding in log10 and pow.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= minStep * (1 - 1e-9)) return m * p;
    return 10 * p;
}

// Ticks k x step within [lo, hi], as values without the noise of repeated additions.
QList<double> ticksWithin(double lo, double hi, double step)
{
    QList<double> out;
    // A non-positive step or a reversed range yields no ticks.
    if (!(step > 0) || hi < lo) return out;
    // The tolerance lets lo itself count as a tick when the division lands just above a whole
    // number, such as 3.0000000000000004 starting at 3 rather than 4.
    const double first = std::ceil(lo / step - 1e-9);
    // The 2000-tick cap bounds the list when the step is tiny compared with the range.
    for (double k = first; k * step <= hi + step * 1e-9 && out.size() < 2000; k += 1) {
        double v = k * step;
        // Values within rounding noise of zero become exactly 0, so they print as 0 instead of a
        // tiny exponent.
        if (std::fabs(v) < step * 1e-9) v = 0;
        // Keep at most 12 significant digits so that 0.1 x 3 reads 0.3.
        v = QString::number(v, 'g', 12).toDouble();
        out.append(v);
    }
    return out;
}

QString axisText(const ChartAxis& axis, double v)
{
    return axis.format.isEmpty() ? FloatToStr(v) : FormatFloat(axis.format, v);
}

// Left ticks: the axis increment doubled until texts do not overlap, or a round step leaving
// two text heights between ticks.
QList<double> leftTicks(const ChartAxis& axis, double yMin, double yMax, int plotHeight, int th)
{
    const double span = yMax - yMin;
    const int height = std::max(1, plotHeight);
    // Without an increment, the first guess leaves two text heights per tick: span 100, th 14 and
    // height 280 give 100 * 2 * 14 / 280 = 10. An increment of 1 is doubled while the ticks need
    // more than the height: 100 * 16 = 1600 > 280, so it doubles through 2 and 4 to 8, where 12.5
    // * 16 = 200 fits.
    double step = axis.increment > 0 ? axis.increment : roundStep(span * 2.0 * th / height);
    while (span / step * (th + 2) > height && step < span * 1e6) step *= 2;
    return ticksWithin(yMin, yMax, step);
}

} // namespace

Chart::Chart(QWidget* parent) : QWidget(parent)
{
    m_font = QFont(QStringLiteral("Liberation Sans"));
    m_font.setPixelSize(11);
    // Mouse tracking makes mouseMoveEvent, and so mouseMoved, fire even with no button held.
    setMouseTracking(true);
    // render() fills the whole widget with the background, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(120, 100);
}

Chart::~Chart() = default;

void Chart::addSeries(std::shared_ptr<ChartSeries> s)
{
    // Null series are ignored; the chart shares ownership of each series it holds.
    if (!s) return;
    m_series.append(std::move(s));
    update();
}

void Chart::removeSeries(const ChartSeries* s)
{
    // Matches by pointer and drops every entry that holds that series.
    m_series.removeIf([s](const std::shared_ptr<ChartSeries>& p) { return p.get() == s; });
    update();
}

void Chart::removeAllSeries()
{
    m_series.clear();
    update();
}

void Chart::setZoomEnabled(bool on)
{
    m_zoomEnabled = on;
    // Turning zoom off also drops any zoom already applied.
    if (!on) resetZoom();
}

void Chart::resetZoom()
{
    // Only the flag is cleared; the stored zoom bounds stay but ranges() ignores them.
    m_zoomed = false;
    update();
}

const ChartSeries* Chart::pieSeries() const
{
    // The first active pie series, if any; its presence makes render() draw only the pie.
    for (const auto& s : m_series)
        if (s->active() && s->kind() == ChartSeries::Kind::Pie) return s.get();
    return nullptr;
}

const ChartSeries* Chart::labelSeries() const
{
    const ChartSeries* best = nullptr;
    for (const auto& s : m_series) {
        // Among active series with at least one non-empty label, the one with the most points; on
        // equal counts the earlier series stays, because equal counts are skipped.
        if (!s->active() || (best && s->count() <= best->count())) continue;
        if (std::any_of(s->points().begin(), s->points().end(), [](const ChartPoint& p) { return !p.label.isEmpty(); }))
            best = s.get();
    }
    return best;
}

void Chart::ranges(double& xMin, double& xMax, double& yMin, double& yMax) const
{
    if (m_bottom.automatic) {
        // Index series span 0 .. last index; free-x series their own x range.
        bool any = false, indexed = false;
        double lo = 0, hi = 0;
        for (const auto& s : m_series) {
            if (!s->active() || s->count() == 0) continue;
            // An index series spans 0 to (count - 1) * hStretch, so 5 points with hStretch 2 span
            // 0 to 8.
            double a = 0, b = (s->count() - 1) * s->hStretch();
            if (s->freeX()) {
                if (!s->xRange(a, b)) continue;
                a *= s->hStretch();
                b *= s->hStretch();
                // A negative stretch reverses the scaled range, so the ends are swapped back.
                if (a > b) std::swap(a, b);
            } else {
                indexed = true;
            }
            lo = any ? std::min(lo, a) : a;
            hi = any ? std::max(hi, b) : b;
            any = true;
        }
        // Any index series pulls the range down to include 0.
        if (indexed) lo = std::min(lo, 0.0);
        xMin = any ? lo : 0;
        // No data gives 0 to 1, and a single x value gets a span of 1 above it.
        xMax = any && hi > lo ? hi : xMin + 1;
        if (hasBars()) {
            // Every bar stands whole: half a point's distance on either side.
            int most = 0;
            for (const auto& s : m_series)
                if (s->active() && s->kind() == ChartSeries::Kind::Bar) most = std::max(most, s->count());
            xMin = -0.5;
            // Bars replace the automatic x range: with 4 points in the longest bar series the axis
            // runs from -0.5 to 3.5.
            xMax = std::max(most, 1) - 0.5;
        }
    } else {
        xMin = m_bottom.minimum;
        xMax = m_bottom.maximum;
    }
    // The y range of the geometry comes from the left axis only; the right axis gets its own range
    // in geometryFor.
    sideRange(m_left, false, yMin, yMax);
    // A manual bottom axis may be empty or reversed, so it is normalized here as well.
    if (xMin == xMax) xMax = xMin + 1;
    if (xMin > xMax) std::swap(xMin, xMax);
    if (m_zoomed) {
        // An active zoom replaces all four bounds, whether the axes are automatic or manual; the
        // right axis range is not zoomed.
        xMin = m_zoomX0;
        xMax = m_zoomX1;
        yMin = m_zoomY0;
        yMax = m_zoomY1;
    }
}

bool Chart::hasRightSeries() const
{
    return std::any_of(m_series.begin(), m_series.end(), [](const auto& s) { return s->active() && s->onRightAxis(); });
}

bool Chart::sideRange(const ChartAxis& axis, bool right, double& yMin, double& yMax) const
{
    // Without a series on the right, every series counts for the left axis.
    const bool split = hasRightSeries();
    if (axis.automatic) {
        bool any = false;
        for (const auto& s : m_series) {
            double lo = 0, hi = 0;
            // A series is skipped when it is inactive, when it belongs to the other side while a
            // split is in force, or when it has no non-null point.
            if (!s->active() || (split && s->onRightAxis() != right) || !s->valueRange(lo, hi)) continue;
            lo *= s->vStretch();
            hi *= s->vStretch();
            // A negative vStretch reverses the scaled bounds, so they are swapped back.
            if (lo > hi) std::swap(lo, hi);
            yMin = any ? std::min(yMin, lo) : lo;
            yMax = any ? std::max(yMax, hi) : hi;
            any = true;
        }
        bool bars = false, marks = false;
        for (const auto& s : m_series)
            if (s->active() && s->kind() == ChartSeries::Kind::Bar && (!split || s->onRightAxis() == right)) {
                bars = true;
                marks = marks || s->valueMarks();
            }
        if (any && bars) {
            // Bars grow from zero, so a side with bars always includes 0; the mark room added
            // below turns 0 to 50 into 0 to 54.
            yMin = std::min(yMin, 0.0);
            yMax = std::max(yMax, 0.0);
            // Room above the highest bar for its mark.
            if (marks && yMax > 0) yMax += (yMax - yMin) * 0.08;
        }
        // No data gives 0 to 1; a single value v gives v - 1 to v + 1, or 0 to 1 when v is 0.
        if (!any) {
            yMin = 0;
            yMax = 1;
        } else if (yMin == yMax) {
            if (yMin == 0) {
                yMax = 1;
            } else {
                yMin -= 1;
                yMax += 1;
            }
        }
        // True when at least one series counted; a manual axis always returns true after
        // normalizing its bounds.
        return any;
    }
    yMin = axis.minimum;
    yMax = axis.maximum;
    if (yMin == yMax) yMax = yMin + 1;
    if (yMin > yMax) std::swap(yMin, yMax);
    return true;
}

bool Chart::hasBars() const
{
    return std::any_of(m_series.begin(), m_series.end(),
                       [](const auto& s) { return s->active() && s->kind() == ChartSeries::Kind::Bar; });
}

bool Chart::hasPoints() const
{
    return std::any_of(m_series.begin(), m_series.end(), [](const auto& s) { return s->active() && s->count() > 0; });
}

// The height of the bottom tick texts: one line, or the longest upright label (at most 40 % of
// the height).
int Chart::bottomLabelSpace(const QSize& size) const
{
    const QFontMetrics fm(m_font);
    if (m_labelAngle != 90 || m_bottomLabels != BottomLabels::PointLabels) return fm.height();
    int widest = fm.height();
    if (const ChartSeries* s = labelSeries())
        for (const ChartPoint& p : s->points()) widest = std::max(widest, fm.horizontalAdvance(p.label.trimmed()) + 2);
    // Capped at 40 % of the height but never below one line: at height 300 with a 14-pixel font
    // the cap is 120, so a 180-pixel label gets 120.
    return std::min(widest, std::max(fm.height(), size.height() * 40 / 100));
}

int Chart::legendHeight() const
{
    if (!m_legend) return 0;
    const bool any = std::any_of(m_series.begin(), m_series.end(), [](const auto& s) { return s->active(); });
    // One text line plus 10 pixels, or nothing when the legend is off or no series is active;
    // geometryFor reserves this much.
    return any ? QFontMetrics(m_font).height() + 10 : 0;
}

void Chart::renderLegend(QPainter& p, const QSize& size, int top) const
{
    const QFontMetrics fm(m_font);
    const int th = fm.height();
    QList<const ChartSeries*> shown;
    int width = 0;
    for (const auto& s : m_series) {
        if (!s->active()) continue;
        shown.append(s.get());
        // Each entry takes a 14-pixel swatch and gap, its title and a 16-pixel gap; the same sum
        // advances x in the drawing loop below.
        width += 14 + fm.horizontalAdvance(s->title()) + 16;
    }
    if (shown.isEmpty()) return;
    // The row is centred, but it starts at x = 2 when it is wider than the chart.
    int x = std::max(2, (size.width() - width) / 2);
    const int y = top + 5;
    p.save();
    for (const ChartSeries* s : shown) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(s->color());
        p.drawRect(QRect(x, y + 2, 10, th - 4));
        p.drawText(QRect(x + 14, y, fm.horizontalAdvance(s->title()) + 2, th), Qt::AlignLeft | Qt::AlignVCenter, s->title());
        x += 14 + fm.horizontalAdvance(s->title()) + 16;
    }
    p.restore();
}

// Active bar series side by side in each point's slot: the left and right edge of bar i of the
// k-th of n bar series, in axis values.
static void barEdges(const ChartSeries& s, int i, int k, int n, double& left, double& right)
{
    // barWidth is a percentage of one point's slot, shared among the n series. With barWidth 80, n
    // = 2, i = 3 and hStretch 1, series 0 covers 2.6 to 3.0 and series 1 covers 3.0 to 3.4.
    const double whole = s.barWidth() / 100.0;
    const double one = whole / std::max(1, n);
    left = i * s.hStretch() - whole / 2 + k * one;
    right = left + one;
}

void Chart::renderBars(QPainter& p, const ChartGeometry& g) const
{
    QList<const ChartSeries*> bars;
    for (const auto& s : m_series)
        if (s->active() && s->kind() == ChartSeries::Kind::Bar) bars.append(s.get());
    const int n = int(bars.size());
    const QPoint d = g.depth;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int k = 0; k < n; ++k) {
        const ChartSeries& s = *bars[k];
        // A series uses right-axis pixels only when the geometry shows a right axis.
        const bool right = g.right && s.onRightAxis();
        auto yPx = [&](double v) { return right ? g.yToPixelRight(v) : g.yToPixel(v); };
        // The baseline is clamped into the plot, so with a range of 10 to 50 the bars rise from
        // the plot bottom.
        const double zero = std::clamp(yPx(0), double(g.plot.top()), double(g.plot.bottom() + 1));
        for (int i = 0; i < s.count(); ++i) {
            const ChartPoint& pt = s.points()[i];
            if (pt.null) continue;
            double l = 0, r = 0;
            barEdges(s, i, k, n, l, r);
            const double x0 = g.xToPixel(l), x1 = g.xToPixel(r);
            const double top = yPx(pt.y * s.vStretch());
            // Normalized from both corners, so negative values and inverted axes still give a
            // valid rectangle.
            const QRectF front = QRectF(QPointF(std::min(x0, x1), std::min(top, zero)),
                                        QPointF(std::max(x0, x1), std::max(top, zero)));
            const QColor c = s.pointColor(i);
            p.setPen(QPen(c.darker(160), 1));
            // The depth is non-zero only in 3D, where it points up and right; the lid and side
            // come first so the front covers their shared edges.
            if (d != QPoint()) {
                // The top and the right side, then the front.
                QPolygonF lid;
                lid << front.topLeft() << front.topRight() << front.topRight() + QPointF(d) << front.topLeft() + QPointF(d);
                p.setBrush(c.lighter(120));
                p.drawPolygon(lid);
                QPolygonF side;
                side << front.topRight() << front.bottomRight() << front.bottomRight() + QPointF(d)
                     << front.topRight() + QPointF(d);
                p.setBrush(c.darker(130));
                p.drawPolygon(side);
            }
            p.setBrush(c);
            p.drawRect(front);
        }
    }
    p.restore();
}

ChartGeometry Chart::geometryFor(const QSize& size) const
{
    const QFontMetrics fm(m_font);
    const int th = fm.height();
    ChartGeometry g;
    g.size = size;
    ranges(g.xMin, g.xMax, g.yMin, g.yMax);
    g.xInverted = m_bottom.inverted;
    g.yInverted = m_left.inverted;
    if (m_zeroMargins) {
        // With zero margins the plot fills the whole size and no room is kept for axes, titles or
        // legend.
        g.plot = QRect(QPoint(0, 0), size.expandedTo(QSize(1, 1)));
        g.titleBottom = g.plot.bottom() + 1;
        return g;
    }

    // Top room is 10 pixels plus one title line when there is a title.
    const int top = 10 + (m_title.isEmpty() ? 0 : th + 4);
    const int bottomLabels = m_bottom.visible ? 6 + bottomLabelSpace(size) : 0;
    const int bottomTitle = m_bottom.title.isEmpty() ? 0 : th + 4;
    // The bottom margin is a percentage of the height with a floor: at height 400, 5 % gives 20,
    // so a minimum of 30 wins.
    const int margin = std::max(size.height() * m_bottomMargin / 100, m_bottomMarginMinimum);
    const int plotBottom = size.height() - margin - legendHeight() - bottomTitle - bottomLabels - 4;

    // Widest left tick text (the height of the plot does not depend on it; in 3D the depth
    // taken from the height is estimated from the whole width).
    int labelWidth = fm.horizontalAdvance(QStringLiteral("0"));
    if (m_left.visible) {
        const int depth = m_view3D ? std::min(size.width(), size.height()) * m_depthPercent / 100 : 0;
        for (double v : leftTicks(m_left, g.yMin, g.yMax, plotBottom - top - depth, th))
            labelWidth = std::max(labelWidth, fm.horizontalAdvance(axisText(m_left, v)));
    }
    const int leftTitle = m_left.title.isEmpty() ? 0 : th + 6;
    const int left = 6 + leftTitle + (m_left.visible ? labelWidth + 8 : 0);
    // Without a right axis the margin keeps room for half of a four-digit text.
    int right = 12 + fm.horizontalAdvance(QStringLiteral("0000")) / 2;
    g.right = hasRightSeries() && m_right.visible;
    if (g.right) {
        sideRange(m_right, true, g.yMinR, g.yMaxR);
        int rightWidth = fm.horizontalAdvance(QStringLiteral("0"));
        for (double v : leftTicks(m_right, g.yMinR, g.yMaxR, plotBottom - top, th))
            rightWidth = std::max(rightWidth, fm.horizontalAdvance(axisText(m_right, v)));
        // A visible right axis replaces the default margin with its widest tick text and its
        // title.
        right = 6 + rightWidth + 8 + (m_right.title.isEmpty() ? 0 : th + 6);
    }

    QRect plot(QPoint(left, top), QPoint(size.width() - right, plotBottom));
    if (m_view3D) {
        // The depth is a percentage of the smaller plot side; a 400 by 200 plot at 10 % gives 20,
        // and the plot loses 20 pixels at the top and right so the shifted back wall still fits.
        const int d = std::max(0, std::min(plot.width(), plot.height()) * m_depthPercent / 100);
        g.depth = QPoint(d, -d);
        plot.adjust(0, d, -d, 0);
    }
    // At least one pixel wide and high, so pixelToX and pixelToY never see a zero size.
    if (plot.width() < 1) plot.setWidth(1);
    if (plot.height() < 1) plot.setHeight(1);
    g.plot = plot;
    // Below the bottom labels and title; the legend is drawn from here.
    g.titleBottom = plot.bottom() + 1 + bottomLabels + bottomTitle + 2;
    return g;
}

QPointF Chart::valueAt(const QPointF& pixel) const
{
    const ChartGeometry g = currentGeometry();
    // The y value is always in left-axis units, even over a right-axis series.
    return {g.pixelToX(pixel.x()), g.pixelToY(pixel.y())};
}

bool Chart::pointAt(const QPointF& pixel, int& seriesIndex, int& pointIndex) const
{
    const ChartGeometry g = currentGeometry();
    // Only points within just over 4 pixels count. Series are searched from last to first with a
    // strict comparison, so on equal distance the later series and its lower index win; the
    // outputs are untouched when nothing is found.
    double best = 4.01;
    bool found = false;
    for (int si = int(m_series.size()) - 1; si >= 0; --si) {
        const ChartSeries& s = *m_series[si];
        if (!s.active()) continue;
        for (int i = 0; i < s.count(); ++i) {
            const ChartPoint& p = s.points()[i];
            if (p.null) continue;
            const double v = p.y * s.vStretch();
            const double py = g.right && s.onRightAxis() ? g.yToPixelRight(v) : g.yToPixel(v);
            const double d = std::hypot(g.xToPixel(s.xOf(i) * s.hStretch()) - pixel.x(), py - pixel.y());
            if (d < best) {
                best = d;
                seriesIndex = si;
                pointIndex = i;
                found = true;
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
// Drawing

ChartTicks Chart::ticksFor(const ChartGeometry& g) const
{
    const QFontMetrics fm(m_font);
    const int th = fm.height();
    const QRect& plot = g.plot;
    ChartTicks ticks;
    // With no points, automatic axes get no ticks, while manual axes still get theirs.
    const bool empty = !hasPoints();
    if (!(empty && m_left.automatic)) ticks.left = leftTicks(m_left, g.yMin, g.yMax, plot.height(), th);
    if (g.right && !(empty && m_right.automatic)) ticks.right = leftTicks(m_right, g.yMinR, g.yMaxR, plot.height(), th);
    if (empty && m_bottom.automatic) return ticks;
    // Ticks and texts of the bottom axis; point labels come from the longest series that has any.
    const ChartSeries* longest = labelSeries();
    if (m_bottomLabels == BottomLabels::PointLabels && longest) {
        double lastX = -1e9;
        double lastRight = -1e9;
        // An increment of 1 or more is a stride in points, 3 meaning every third point; smaller
        // values label every point.
        const int every = m_bottom.increment >= 1 ? int(m_bottom.increment) : 1;
        for (int i = 0; i < longest->count(); i += every) {
            const QString text = longest->points()[i].label.trimmed();
            if (text.isEmpty()) continue;
            const double x = i * longest->hStretch();
            // Labels outside the visible range, for example when zoomed, are skipped.
            if (x < g.xMin - 1e-9 || x > g.xMax + 1e-9) continue;
            const double px = g.xToPixel(x);
            const double w = fm.horizontalAdvance(text);
            if (m_labelAngle == 90) {
                // Upright texts need one line's height between them.
                if (px - lastX < fm.height() + 1) continue;
                ticks.bottom.append({x, text});
                lastX = px;
                continue;
            }
            // Flat labels need labelSeparation pixels from the previous centre and 4 pixels
            // between texts: if the previous one ended at 120, a 70-pixel label centred at 150
            // starts at 115 and is skipped.
            if (px - lastX < m_bottom.labelSeparation || px - w / 2 < lastRight + 4) continue;
            ticks.bottom.append({x, text});
            lastX = px;
            lastRight = px + w / 2;
        }
    } else {
        const double span = g.xMax - g.xMin;
        const int widest = std::max(fm.horizontalAdvance(axisText(m_bottom, g.xMax)),
                                    fm.horizontalAdvance(axisText(m_bottom, g.xMin)));
        // The step keeps ticks at least minPixels apart: span 100, minPixels 40 and width 400 give
        // roundStep(10) = 10; a manual increment is doubled until it fits instead.
        const double minPixels = std::max<double>(m_bottom.labelSeparation, widest + 8);
        double step = roundStep(span * minPixels / std::max(1, plot.width()));
        if (m_bottom.increment > 0) {
            step = m_bottom.increment;
            while (span / step * minPixels > plot.width() && step < span * 1e6) step *= 2;
        }
        for (double v : ticksWithin(g.xMin, g.xMax, step)) ticks.bottom.append({v, axisText(m_bottom, v)});
    }

    return ticks;
}


void Chart::render(QPainter& p, const QSize& size) const
{
    p.save();
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const int th = fm.height();
    const ChartGeometry g = geometryFor(size);

    // The whole area is filled first, because the widget paints opaquely.
    p.fillRect(QRect(QPoint(0, 0), size), m_background);

    // A pie replaces the plot, its axes and the legend.
    if (const ChartSeries* pie = pieSeries()) {
        renderPie(p, size, *pie);
    } else {
        // The plot background is left out in 3D.
        if (m_plotBackground.isValid() && !m_view3D) p.fillRect(g.plot, m_plotBackground);
        renderPlot(p, size, g);
    }

    if (m_legend && !pieSeries()) renderLegend(p, size, g.titleBottom);

    // Zoom rectangle being dragged.
    if (m_dragging && m_dragNow != m_dragStart) {
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawRect(QRect(m_dragStart, m_dragNow).normalized());
    }
    // Restored before the title, which sets its own bold font and resets it afterwards.
    p.restore();

    if (!m_title.isEmpty()) {
        QFont bold = m_font;
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(m_titleColor);
        p.drawText(QRect(0, 4, size.width(), th + 2), Qt::AlignHCenter | Qt::AlignVCenter, m_title);
        p.setFont(m_font);
    }
    // The callback runs last, over everything, with the geometry used here; save and restore keep
    // its painter changes from leaking out.
    if (m_afterDraw) {
        p.save();
        p.setFont(m_font);
        m_afterDraw(p, g);
        p.restore();
    }
}

void Chart::renderPlot(QPainter& p, const QSize& size, const ChartGeometry& g) const
{
    const QFontMetrics fm(m_font);
    const int th = fm.height();
    const QRect& plot = g.plot;
    const QPoint d = g.depth;
    const ChartTicks ticks = ticksFor(g);

    // Back wall and floor in 3D.
    if (m_view3D) {
        p.setPen(QColor(128, 128, 128));
        p.setBrush(Qt::NoBrush);
        // The back wall is the plot shifted by the depth, joined to three front corners.
        p.drawRect(plot.translated(d));
        p.drawLine(plot.bottomLeft(), plot.bottomLeft() + d);
        p.drawLine(plot.bottomRight(), plot.bottomRight() + d);
        p.drawLine(plot.topLeft(), plot.topLeft() + d);
    }
    // Grid.
    if (m_left.grid) {
        p.setPen(QPen(m_left.gridColor, 1, Qt::DotLine));
        for (double v : ticks.left) {
            // Grid lines lie on the back wall; in 3D each also runs across the left wall to the
            // front. Only left-axis ticks make horizontal grid lines.
            const int y = int(std::lround(g.yToPixel(v)));
            p.drawLine(QPoint(plot.left(), y) + d, QPoint(plot.right(), y) + d);
            if (m_view3D) p.drawLine(QPoint(plot.left(), y), QPoint(plot.left(), y) + d);
        }
    }
    if (m_bottom.grid) {
        p.setPen(QPen(m_bottom.gridColor, 1, Qt::DotLine));
        for (const auto& t : ticks.bottom) {
            const int x = int(std::lround(g.xToPixel(t.first)));
            p.drawLine(QPoint(x, plot.top()) + d, QPoint(x, plot.bottom()) + d);
        }
    }

    // Series, clipped to the plot (and its depth).
    p.save();
    // The clip covers the plot plus the depth band above and to the right, with a little slack on
    // every edge.
    p.setClipRect(plot.adjusted(0, d.y(), d.x(), 0).adjusted(-1, -1, 2, 2));
    p.setRenderHint(QPainter::Antialiasing, true);
    auto onRight = [&g](const ChartSeries& s) { return g.right && s.onRightAxis(); };
    QList<const ChartSeries*> active;
    for (const auto& s : m_series)
        if (s->active()) active.append(s.get());
    const int n = int(active.size());
    // Bars are drawn first, so line and area series lie over them.
    renderBars(p, g);
    // In 3D each series has its own slice of the depth, the first at the back.
    for (int k = 0; k < n; ++k) {
        const ChartSeries& s = *active[k];
        if (s.kind() == ChartSeries::Kind::Bar) continue;
        // With n = 2 and depth (20, -20), series 0 spans from (20, -20) back to (10, -10) and
        // series 1 from (10, -10) to the front.
        const QPointF z0 = m_view3D ? QPointF(d) * double(n - k) / n : QPointF();
        const QPointF z1 = m_view3D ? QPointF(d) * double(n - k - 1) / n : QPointF();
        // Runs of points that are not null.
        QList<QPolygonF> runs;
        QPolygonF run;
        for (int i = 0; i < s.count(); ++i) {
            const ChartPoint& pt = s.points()[i];
            // A null point ends the current run, leaving a gap in the line.
            if (pt.null) {
                if (!run.isEmpty()) runs.append(run);
                run.clear();
                continue;
            }
            const double v = pt.y * s.vStretch();
            run.append(QPointF(g.xToPixel(s.xOf(i) * s.hStretch()), onRight(s) ? g.yToPixelRight(v) : g.yToPixel(v)));
        }
        if (!run.isEmpty()) runs.append(run);

        QPen pen(s.color(), s.width(), s.penStyle() == ChartSeries::PenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        const double zeroY =
            std::clamp(onRight(s) ? g.yToPixelRight(0) : g.yToPixel(0), double(plot.top()), double(plot.bottom() + 1));
        for (const QPolygonF& r : runs) {
            if (m_view3D) {
                // A ribbon from the back of the slice to its front.
                p.setPen(QPen(s.color().darker(140), 1));
                p.setBrush(s.color());
                // A run of one point becomes a line across its depth slice; longer runs become one
                // quad per segment. continue skips the flat drawing, but cross marks still follow.
                if (r.size() == 1) p.drawLine(r[0] + z0, r[0] + z1);
                for (int i = 0; i + 1 < r.size(); ++i) {
                    QPolygonF quad;
                    quad << r[i] + z0 << r[i + 1] + z0 << r[i + 1] + z1 << r[i] + z1;
                    p.drawPolygon(quad);
                }
                continue;
            }
            if (s.kind() == ChartSeries::Kind::Area) {
                QPolygonF area = r;
                area << QPointF(r.last().x(), zeroY) << QPointF(r.first().x(), zeroY);
                p.setPen(QPen(s.outline(), 1));
                p.setBrush(s.color());
                p.drawPolygon(area);
            } else {
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                if (r.size() == 1)
                    p.drawPoint(r[0]);
                else
                    p.drawPolyline(r);
            }
        }
        // Cross marks are 6-pixel crosses at the front of the series' slice.
        if (s.crossMarks()) {
            p.setPen(QPen(s.outline(), 1));
            for (const QPolygonF& r : runs)
                for (const QPointF& c : r) {
                    p.drawLine(c + QPointF(-3, -3) + z1, c + QPointF(3, 3) + z1);
                    p.drawLine(c + QPointF(-3, 3) + z1, c + QPointF(3, -3) + z1);
                }
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // Value marks above the points, on top of every series.
    int barCount = 0;
    for (const ChartSeries* s : active)
        if (s->kind() == ChartSeries::Kind::Bar) ++barCount;
    int barIndex = -1;
    for (int k = 0; k < n; ++k) {
        const ChartSeries& s = *active[k];
        const bool bar = s.kind() == ChartSeries::Kind::Bar;
        if (bar) ++barIndex;
        if (!s.valueMarks()) continue;
        // Bar marks sit at half the depth; other series sit at the front of their own slice.
        const QPointF z1 = bar ? QPointF(d) / 2.0 : m_view3D ? QPointF(d) * double(n - k - 1) / n : QPointF();
        QRectF last;   // a mark that would cover the previous one of its series is left out
        for (int i = 0; i < s.count(); ++i) {
            const ChartPoint& pt = s.points()[i];
            if (pt.null) continue;
            const QString text = s.markText(i, m_left.format);
            const double v = pt.y * s.vStretch();
            double cx = g.xToPixel(s.xOf(i) * s.hStretch());
            if (bar) {
                double l = 0, r = 0;
                // barIndex counts only bar series in the same order as renderBars, so each mark
                // centres over its own bar.
                barEdges(s, i, barIndex, barCount, l, r);
                cx = (g.xToPixel(l) + g.xToPixel(r)) / 2;
            }
            const QPointF c = QPointF(cx, onRight(s) ? g.yToPixelRight(v) : g.yToPixel(v)) + z1;
            QRectF box(0, 0, fm.horizontalAdvance(text) + 4, th);
            // The box sits 4 pixels above the point.
            box.moveCenter(QPointF(c.x(), c.y() - th / 2.0 - 4));
            // A mark that overlaps the last mark drawn for its series, or comes within one pixel
            // of it sideways, is skipped.
            if (!last.isNull() && box.intersects(last.adjusted(-1, 0, 1, 0))) continue;
            last = box;
            p.setPen(QColor(128, 128, 128));
            p.setBrush(QColor(255, 255, 225));
            p.drawRect(box);
            p.setPen(Qt::black);
            p.drawText(box, Qt::AlignCenter, text);
        }
    }
    p.restore();

    // Zero margins leave no room, so no axes or texts are drawn.
    if (m_zeroMargins) return;
    // Axes, tick texts and titles.
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    if (m_left.visible) {
        p.drawLine(plot.topLeft(), plot.bottomLeft());
        for (double v : ticks.left) {
            const int y = int(std::lround(g.yToPixel(v)));
            p.drawLine(plot.left() - 4, y, plot.left(), y);
            const QString text = axisText(m_left, v);
            // Tick texts end 7 pixels left of the plot, centred on the tick.
            p.drawText(QRect(0, y - th / 2, plot.left() - 7, th), Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
    if (!m_left.title.isEmpty()) {
        p.save();
        p.translate(4, plot.center().y());
        p.rotate(-90);
        // Rotated by -90 degrees, so the left title reads upward.
        p.drawText(QRect(-plot.height() / 2, 0, plot.height(), th), Qt::AlignCenter, m_left.title);
        p.restore();
    }
    if (g.right) {
        p.drawLine(plot.topRight(), plot.bottomRight());
        for (double v : ticks.right) {
            const int y = int(std::lround(g.yToPixelRight(v)));
            p.drawLine(plot.right(), y, plot.right() + 4, y);
            p.drawText(QRect(plot.right() + 7, y - th / 2, size.width() - plot.right() - 7, th),
                       Qt::AlignLeft | Qt::AlignVCenter, axisText(m_right, v));
        }
        if (!m_right.title.isEmpty()) {
            p.save();
            p.translate(size.width() - 4, plot.center().y());
            // Rotated by +90 degrees, so the right title reads downward.
            p.rotate(90);
            p.drawText(QRect(-plot.height() / 2, 0, plot.height(), th), Qt::AlignCenter, m_right.title);
            p.restore();
        }
    }
    if (m_bottom.visible) {
        p.drawLine(plot.bottomLeft(), plot.bottomRight());
        for (const auto& t : ticks.bottom) {
            const int x = int(std::lround(g.xToPixel(t.first)));
            p.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
            if (m_labelAngle == 90) {
                const int room = bottomLabelSpace(size);
                p.save();
                p.translate(x, plot.bottom() + 6);
                p.rotate(-90);
                // After the -90 degree turn, this box lies below the axis, and right alignment
                // ends each text at its tick; texts longer than the room are elided.
                p.drawText(QRect(-room, -th / 2, room, th), Qt::AlignRight | Qt::AlignVCenter,
                           fm.elidedText(t.second, Qt::ElideRight, room));
                p.restore();
                continue;
            }
            const int w = fm.horizontalAdvance(t.second) + 2;
            p.drawText(QRect(x - w / 2, plot.bottom() + 6, w, th), Qt::AlignCenter, t.second);
        }
    }
    if (!m_bottom.title.isEmpty())
        p.drawText(QRect(plot.left(), g.titleBottom - th - 2, plot.width(), th), Qt::AlignCenter, m_bottom.title);

}

void Chart::renderPie(QPainter& p, const QSize& size, const ChartSeries& s) const
{
    const QFontMetrics fm(m_font);
    QList<int> shown;
    double total = 0;
    for (int i = 0; i < s.count(); ++i) {
        const ChartPoint& pt = s.points()[i];
        // Only non-null values above zero become slices; zero, negative and NaN values are
        // dropped.
        if (pt.null || !(pt.y > 0)) continue;
        shown.append(i);
        total += pt.y;
    }
    if (shown.isEmpty() || !(total > 0)) return;
    // Room around the pie for the circled marks.
    const QString widest = QStringLiteral("100 %");
    // Room for the marks is sized for the text "100 %".
    const int markW = fm.horizontalAdvance(widest) + 10;
    const int markH = fm.height() + 6;
    const int top = m_title.isEmpty() ? 0 : fm.height() + 6;
    const double availW = size.width() - 2.0 * (markW + 10);
    const double availH = size.height() - top - 2.0 * (markH + 6);
    const double depthFactor = m_view3D ? m_depthPercent / 100.0 : 0.0;
    // Width w: the ellipse is 0.75 w high, the rim depthFactor x w.
    const double w = std::max(8.0, std::min(availW, availH / (0.75 + depthFactor)));
    const double h = 0.75 * w;
    const double depth = w * depthFactor;
    // The centre is raised by half the rim depth, so the face and rim together stay centred.
    const QPointF centre(size.width() / 2.0, top + (size.height() - top - depth) / 2.0);
    const QRectF face(centre.x() - w / 2, centre.y() - h / 2, w, h);

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    auto colourOf = [&s](int i) {
        const QColor c = s.points()[i].color;
        return c.isValid() ? c : s.color();
    };
    auto spans = [&](auto&& each) {
        double start = 0;
        for (int i : shown) {
            // Angles are in degrees, from 0 at three o'clock going counterclockwise, and are
            // converted to sixteenths of a degree for Qt.
            const double span = s.points()[i].y / total * 360.0;
            each(i, start, span);
            start += span;
        }
    };
    // The rim: the lower half of each slice pushed down, darker, from the bottom up.
    if (depth > 0) {
        p.setPen(Qt::NoPen);
        // Layers go from the deepest offset up to 1 pixel, so each layer is covered by the one
        // above it and the face covers the top.
        for (double off = std::ceil(depth); off >= 1; off -= 1) {
            spans([&](int i, double start, double span) {
                p.setBrush(colourOf(i).darker(160));
                p.drawPie(face.translated(0, off), int(std::lround(start * 16)), int(std::lround(span * 16)));
            });
        }
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        // Outlines the lower half of the rim: from 180 degrees through a 180-degree span.
        p.drawArc(face.translated(0, depth), 180 * 16, 180 * 16);
        p.drawLine(face.topLeft() + QPointF(0, h / 2), face.topLeft() + QPointF(0, h / 2 + depth));
        p.drawLine(face.topRight() + QPointF(0, h / 2), face.topRight() + QPointF(0, h / 2 + depth));
    }
    p.setPen(QPen(Qt::black, 1));
    spans([&](int i, double start, double span) {
        p.setBrush(colourOf(i));
        // A single slice is drawn as a whole ellipse.
        if (shown.size() == 1)
            p.drawEllipse(face);
        else
            p.drawPie(face, int(std::lround(start * 16)), int(std::lround(span * 16)));
    });
    // Marks: each slice's value in a circle outside the pie, joined to the middle of its arc.
    p.setRenderHint(QPainter::Antialiasing, true);
    spans([&](int i, double start, double span) {
        const double a = (start + span / 2) * M_PI / 180.0;
        // cy is negated because screen y grows downward.
        const double cx = std::cos(a), cy = -std::sin(a);
        // Points on the lower half move down by the rim depth, so lines start at the rim's bottom
        // edge.
        const QPointF edge(centre.x() + cx * w / 2, centre.y() + cy * h / 2 + (cy > 0 ? depth : 0));
        const QPointF at(centre.x() + cx * (w / 2 + markW / 2.0 + 2), centre.y() + cy * (h / 2 + markH / 2.0 + 2) +
                                                                           (cy > 0 ? depth : 0));
        const double v = s.points()[i].y;
        // The series' mark format is used if set, otherwise the left axis format.
        const QString text = s.markFormat().isEmpty() ? axisText(m_left, v) : FormatFloat(s.markFormat(), v);
        QRectF box(0, 0, fm.horizontalAdvance(text) + 10, markH);
        box.moveCenter(at);
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(edge, at);
        p.setBrush(QColor(255, 255, 225));
        p.drawEllipse(box);
        p.drawText(box, Qt::AlignCenter, text);
    });
    p.restore();
}

QImage Chart::toImage(const QSize& size) const
{
    return toImage(size, 1.0);
}

QImage Chart::toImage(const QSize& size, qreal scale) const
{
    // An empty size or a non-positive scale gives a null image.
    if (size.isEmpty() || !(scale > 0)) return {};
    QImage img(QSize(qCeil(size.width() * scale), qCeil(size.height() * scale)), QImage::Format_RGB32);
    if (img.isNull()) return img;
    // The pixel size is scaled up, 200 by 100 at 1.5 becoming 300 by 150, while the ratio lets
    // render() work in the unscaled size.
    img.setDevicePixelRatio(scale);
    img.fill(m_background);
    QPainter p(&img);
    render(p, size);
    p.end();
    return img;
}

bool Chart::saveBitmap(const QString& fileName, const QSize& size) const
{
    const QImage img = toImage(size);
    if (img.isNull()) return false;
    return img.save(fileName, "BMP");
}

bool Chart::saveMetafile(const QString& fileName, const QSize& size) const
{
    if (size.isEmpty()) return false;
    Metafile mf(fileName, size);
    if (!mf.isOpen()) return false;
    {
        // The painter lives in its own scope, so it ends before finish() is called.
        QPainter p(&mf);
        if (!p.isActive()) return false;
        render(p, size);
    }
    return mf.finish();
}

bool Chart::copyToClipboard(const QSize& size, bool withSvg) const
{
    QClipboard* cb = QApplication::clipboard();
    const QImage img = toImage(size);
    if (!cb || img.isNull()) return false;
    // Ownership passes to the clipboard through setMimeData.
    auto* data = new QMimeData;
    data->setImageData(img);
    if (withSvg) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator gen;
        gen.setOutputDevice(&buffer);
        gen.setSize(size);
        gen.setViewBox(QRect(QPoint(0, 0), size));
        {
            QPainter p(&gen);
            render(p, size);
        }
        data->setData(QStringLiteral("image/svg+xml"), buffer.data());
    }
    cb->setMimeData(data);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Widget

void Chart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    render(p, size());
}

void Chart::mousePressEvent(QMouseEvent* e)
{
    int si = -1, pi = -1;
    if (!pointAt(e->position(), si, pi)) si = pi = -1;
    // Only a left press starts a zoom drag, and only when zoom is enabled; every press is still
    // reported.
    if (m_zoomEnabled && e->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStart = m_dragNow = e->position().toPoint();
    }
    // Reports the value under the cursor and the hit series and point, or -1 for both when nothing
    // is near.
    emit mousePressed(e->button(), valueAt(e->position()), si, pi);
}

void Chart::mouseMoveEvent(QMouseEvent* e)
{
    if (m_dragging) {
        // Repaints so the dashed drag rectangle follows the cursor.
        m_dragNow = e->position().toPoint();
        update();
    }
    emit mouseMoved(e->buttons(), valueAt(e->position()));
}

void Chart::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_dragging && e->button() == Qt::LeftButton) {
        m_dragging = false;
        const QPoint end = e->position().toPoint();
        // Releasing left of the start resets the zoom.
        if (end.x() < m_dragStart.x()) {
            resetZoom();
        } else if (end.x() - m_dragStart.x() > 4 && end.y() - m_dragStart.y() > 4) {
            const QPointF a = valueAt(m_dragStart), b = valueAt(end);
            // The corners are ordered, so the zoom bounds always run from low to high.
            m_zoomX0 = std::min(a.x(), b.x());
            m_zoomX1 = std::max(a.x(), b.x());
            m_zoomY0 = std::min(a.y(), b.y());
            m_zoomY1 = std::max(a.y(), b.y());
            m_zoomed = true;
        }
        update();
    }
    emit mouseReleased(e->button(), valueAt(e->position()));
}

} // namespace orvo::platform
