#pragma once
// The data of one chart series, without any widget: computations fill it, charts draw it,
// the series text export writes it.
//
// A series is a list of points whose horizontal value is their index (0, 1, 2 ...), or, for a
// series with a free x, the point's own x (in any order: a row profile stands beside an image
// with its values across and the row numbers down). Each point has a vertical value, a text
// label (shown on the bottom axis when the chart shows point labels) and a null flag: a null
// point keeps its place and its label but draws nothing, so a line is split there. The stretch
// factors multiply the horizontal and vertical values when the series is drawn; the stored
// points never change.
//
// A pie series draws its points as the slices of a pie (the values not above 0 are left out),
// each in its own colour, instead of the chart's axes and lines.
//
// A bar series draws each point as a bar from 0 centred on its index, barWidth percent of the
// distance between two points wide (active bar series share that width side by side), in the
// series colour or, with colorEachPoint, in a colour of its own per point (the point's colour
// when set, else the standard palette by index). Its value marks show the value through
// markFormat or, with percentMarks, the point's share of the series total (in percent) through
// percentFormat.
#include <QColor>
#include <QList>
#include <QString>
#include <QVector>

namespace orvo::platform {

struct ChartPoint {
    double y = 0;
    QString label;
    bool null = false;
    double x = 0;      // series with a free x only
    QColor color;      // pie slices; invalid: the series colour

    static ChartPoint value(double y, const QString& label = QString()) { return {y, label, false, 0.0, {}}; }
    static ChartPoint gap(const QString& label = QString()) { return {0.0, label, true, 0.0, {}}; }
    static ChartPoint at(double x, double y) { return {y, QString(), false, x, {}}; }
    static ChartPoint slice(double y, const QColor& color) { return {y, QString(), false, 0.0, color}; }
    bool operator==(const ChartPoint&) const = default;
};

class ChartSeries {
public:
    enum class Kind { Line, Area, Pie, Bar }; // Area fills down to the value 0
    enum class PenStyle { Solid, Dot };

    explicit ChartSeries(const QString& title = QString(), Kind kind = Kind::Line)
        : m_title(title), m_kind(kind) {}

    // --- points (x = index) ---
    void setPoints(QVector<ChartPoint> points) { m_points = std::move(points); }
    void clear() { m_points.clear(); }
    void add(const ChartPoint& p) { m_points.append(p); }
    // Changes the value of point index in place (its label kept, a null point drawn again);
    // false, and nothing changed, when there is no such point. The chart shows it at its
    // next refresh().
    bool setValue(int index, double y)
    {
        if (index < 0 || index >= m_points.size()) return false;
        m_points[index].y = y;
        m_points[index].null = false;
        return true;
    }
    const QVector<ChartPoint>& points() const { return m_points; }
    int count() const { return int(m_points.size()); }
    // Smallest and largest value of the points that are not null; false when there is none.
    bool valueRange(double& min, double& max) const;
    // Smallest and largest x of the points that are not null (their index without a free x).
    bool xRange(double& min, double& max) const;
    // The horizontal value of point i before stretching: its x, or its index.
    double xOf(int i) const { return m_freeX && i >= 0 && i < m_points.size() ? m_points[i].x : double(i); }
    bool freeX() const { return m_freeX; }
    void setFreeX(bool on) { m_freeX = on; }

    // --- looks ---
    QString title() const { return m_title; }
    void setTitle(const QString& t) { m_title = t; }
    Kind kind() const { return m_kind; }
    void setKind(Kind k) { m_kind = k; }
    QColor color() const { return m_color; }          // line colour, area fill
    void setColor(const QColor& c) { m_color = c; }
    QColor outline() const { return m_outline; }      // area border and mark outlines
    void setOutline(const QColor& c) { m_outline = c; }
    int width() const { return m_width; }             // line width in pixels, at least 1
    void setWidth(int w) { m_width = w < 1 ? 1 : w; }
    PenStyle penStyle() const { return m_penStyle; }
    void setPenStyle(PenStyle s) { m_penStyle = s; }
    bool crossMarks() const { return m_crossMarks; }  // a diagonal cross on every point
    void setCrossMarks(bool on) { m_crossMarks = on; }
    bool active() const { return m_active; }          // an inactive series is not drawn
    void setActive(bool on) { m_active = on; }
    bool onRightAxis() const { return m_rightAxis; }  // drawn against the chart's right axis
    void setOnRightAxis(bool on) { m_rightAxis = on; }
    bool valueMarks() const { return m_valueMarks; }  // the value written above every point
    void setValueMarks(bool on) { m_valueMarks = on; }
    // FormatFloat mask of the value marks (pie: the slice marks, circled); empty: the left
    // axis's format.
    QString markFormat() const { return m_markFormat; }
    void setMarkFormat(const QString& mask) { m_markFormat = mask; }

    // --- bars ---
    int barWidth() const { return m_barWidth; }       // percent of the point distance, 1..100
    void setBarWidth(int percent) { m_barWidth = percent < 1 ? 1 : percent > 100 ? 100 : percent; }
    bool colorEachPoint() const { return m_colorEach; }
    void setColorEachPoint(bool on) { m_colorEach = on; }
    bool percentMarks() const { return m_percentMarks; }
    void setPercentMarks(bool on) { m_percentMarks = on; }
    QString percentFormat() const { return m_percentFormat; }
    void setPercentFormat(const QString& mask) { m_percentFormat = mask; }
    // The colour of point i as drawn (bars with colorEachPoint: its own; else the series colour).
    QColor pointColor(int i) const;
    // The text of the value mark of point i: its value through markFormat (axisFormat when that
    // is empty), or with percentMarks its share of the total of the points that are not null,
    // 100 x y / total, through percentFormat ("#" for a total of 0).
    QString markText(int i, const QString& axisFormat = QString()) const;
    // The standard palette of colorEachPoint (index taken modulo its size).
    static QColor paletteColor(int i);

    // --- stretch factors applied when drawn ---
    double hStretch() const { return m_hStretch; }
    double vStretch() const { return m_vStretch; }
    void setHStretch(double f) { m_hStretch = f; }
    void setVStretch(double f) { m_vStretch = f; }

private:
    QString m_title;
    Kind m_kind = Kind::Line;
    QVector<ChartPoint> m_points;
    QColor m_color = Qt::red;
    QColor m_outline = Qt::black;
    int m_width = 1;
    PenStyle m_penStyle = PenStyle::Solid;
    bool m_crossMarks = false;
    bool m_active = true;
    bool m_valueMarks = false;
    bool m_rightAxis = false;
    QString m_markFormat;
    int m_barWidth = 70;
    bool m_colorEach = false;
    bool m_percentMarks = false;
    QString m_percentFormat = QStringLiteral("##0 %");
    bool m_freeX = false;
    double m_hStretch = 1.0;
    double m_vStretch = 1.0;
};

// The values of the series as text, one line per series that has points, in list order:
// the first value in general notation (FloatToStr), then ";" and each further value in fixed
// notation with two decimals and precision 5 (FloatToStrF), null points written as 0; every
// line ends with CR LF. Decimal separator: the process-wide format setting.
QString seriesText(const QList<const ChartSeries*>& series);

} // namespace orvo::platform
