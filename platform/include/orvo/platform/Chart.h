#pragma once
// Chart: the two-axis chart of the analysis windows (line and area series over point indexes).
//
// What it draws, in this order: the background (and the plotting rectangle in its own colour
// when set); in 3D the back wall with its depth; the grid of the left axis; the bottom grid;
// the active series (a null point splits a line; an area is filled down to 0; stretch factors
// multiply values as they are drawn; cross marks; value marks); the axes with their tick texts
// and titles; then the after-draw hook, with the painter, the plotting rectangle and the value
// <-> pixel mapping. The same drawing serves the screen and
// every output (bitmap, metafile, clipboard), at any size, without touching the widget.
//
// Axes:
//  - left axis: automatic range from the active series (both ends widened by nothing; a flat
//    range is widened to 0..1 when 0, else by one unit each way), or a fixed range; the tick
//    distance is the axis increment when set, doubled until texts do not overlap, else a round
//    step (1, 2, 5 x 10^n) leaving at least two text heights between ticks. Tick texts go
//    through FormatFloat with the axis format (FloatToStr when empty), so they carry the
//    process-wide decimal separator.
//  - bottom axis: range 0 .. (most points of an active series - 1) x horizontal stretch, or
//    fixed. Texts are either values (a round step whose texts stand at least labelSeparation
//    pixels apart and never overlap) or the labels of the points of the longest active series
//    that has labels, kept only when at least labelSeparation pixels from the previous kept one
//    and not overlapping it (empty labels are skipped). With an increment n, only the labels of
//    points 0, n, 2n ... are candidates.
//  - right axis: shown when an active series is drawn against it; its range follows the rules of
//    the left axis over those series only (the left axis then ranges over the others).
// Bars: with an active bar series the bottom axis spans -0.5 .. last index + 0.5 so that every
// bar stands whole, and the left axis starts at 0 at the latest; in 3D a bar has a top and a
// right side of the chart's depth. Point labels may stand at 90 degrees (reading upwards, ending
// at the axis; the space below the axis takes the longest, at most 40 % of the height).
// Value marks stand above their points; one that would cover the previous mark of its series is
// left out.
// Legend: when on, a line under the bottom axis (and its title) with a colour box and the title
// of each active series.
// The bottom margin, in percent of the height (at least bottomMarginMinimum pixels), is left
// free below the bottom axis's title band (the hook may draw there). The legend is drawn only when on; a chart
// title, when set, is written centred above the plot in bold, in its colour.
// Zero margins: the plot takes the whole chart and no axis, tick text or title is drawn, so that
// a profile lines up with the pixels of a picture of the same size beside it.
// Pie: when an active series is a pie, the chart draws that pie (the first one) instead of the
// grid, axes and other series: its slices counter-clockwise from three o'clock in the order of
// the points, seen from a little above (the height of the ellipse three quarters of its width),
// in 3D with a darker rim below of depthPercent of the width, and around it each slice's value
// through the series's mark format in a circle joined to its slice. Then the title and the
// after-draw hook as for any chart.
// Mouse: presses, moves and releases are reported in axis values; a press also tells the
// series and point under the pointer (within 4 pixels). With zoom on, dragging right and down
// zooms to the dragged rectangle and dragging left resets.
#include <orvo/platform/ChartSeries.h>

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

class QPainter;

namespace orvo::platform {

struct ChartAxis {
    QString title;
    bool automatic = true;     // range from the series; else minimum .. maximum
    double minimum = 0;
    double maximum = 1;
    double increment = 0;      // tick distance; 0 chooses one
    QString format;            // FormatFloat mask of tick texts (left axis and bottom values)
    bool grid = true;
    QColor gridColor = QColor(192, 192, 192);  // silver
    int labelSeparation = 40;  // bottom axis: least distance between two texts, pixels
    bool visible = true;
    bool inverted = false;     // values grow to the left (bottom axis) or downwards (left axis)
};

// Where things are in one drawing of the chart, and the mapping between axis values and pixels.
struct ChartGeometry {
    QSize size;              // the whole drawing (a file's or the paper's, not the widget's)
    QRect plot;              // the plotting rectangle (front plane in 3D)
    int titleBottom = 0;     // bottom of the bottom axis's title band
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    QPoint depth;            // offset of the back plane in 3D (x right, y up as negative); 0 in 2D
    bool right = false;      // the right axis is shown
    double yMinR = 0, yMaxR = 1;
    bool xInverted = false;  // the bottom axis grows to the left
    bool yInverted = false;  // the left axis grows downwards

    double xToPixel(double x) const;
    double yToPixel(double y) const;
    double yToPixelRight(double y) const;
    double pixelToX(double px) const;
    double pixelToY(double py) const;
};

// The ticks of one drawing: left values, bottom positions (axis values) with their texts.
struct ChartTicks {
    QList<double> left;
    QList<double> right;
    QList<std::pair<double, QString>> bottom;
};

class Chart : public QWidget {
    Q_OBJECT
public:
    enum class BottomLabels { Values, PointLabels };
    using AfterDraw = std::function<void(QPainter&, const ChartGeometry&)>;

    explicit Chart(QWidget* parent = nullptr);
    ~Chart() override;

    // --- series (shared: a window may keep a series while it is off the chart) ---
    void addSeries(std::shared_ptr<ChartSeries> s);
    void removeSeries(const ChartSeries* s);
    void removeAllSeries();
    const QList<std::shared_ptr<ChartSeries>>& series() const { return m_series; }
    int seriesCount() const { return int(m_series.size()); }

    // --- axes and looks (call refresh() after changing them) ---
    ChartAxis& leftAxis() { return m_left; }
    ChartAxis& bottomAxis() { return m_bottom; }
    const ChartAxis& leftAxis() const { return m_left; }
    ChartAxis& rightAxis() { return m_right; }
    const ChartAxis& rightAxis() const { return m_right; }
    const ChartAxis& bottomAxis() const { return m_bottom; }
    BottomLabels bottomLabels() const { return m_bottomLabels; }
    void setBottomLabels(BottomLabels b) { m_bottomLabels = b; update(); }
    // Angle of the bottom point labels: 0 (level) or 90 (upright).
    int bottomLabelAngle() const { return m_labelAngle; }
    void setBottomLabelAngle(int degrees) { m_labelAngle = degrees == 90 ? 90 : 0; update(); }
    bool legendVisible() const { return m_legend; }
    void setLegendVisible(bool on) { m_legend = on; update(); }
    int bottomMargin() const { return m_bottomMargin; }   // percent of the height
    void setBottomMargin(int percent) { m_bottomMargin = percent < 0 ? 0 : percent; update(); }
    // Least free space below the title band, in pixels, whatever the height.
    int bottomMarginMinimum() const { return m_bottomMarginMinimum; }
    void setBottomMarginMinimum(int pixels) { m_bottomMarginMinimum = pixels < 0 ? 0 : pixels; update(); }
    QColor background() const { return m_background; }
    void setBackground(const QColor& c) { m_background = c; update(); }
    // Colour of the plotting rectangle alone (2D); invalid (the default): the background's.
    QColor plotBackground() const { return m_plotBackground; }
    void setPlotBackground(const QColor& c) { m_plotBackground = c; update(); }
    bool view3D() const { return m_view3D; }
    void setView3D(bool on) { m_view3D = on; update(); }
    int depthPercent() const { return m_depthPercent; }  // of the plot's smaller side (pie: of its width)
    void setDepthPercent(int p) { m_depthPercent = p; update(); }
    bool zeroMargins() const { return m_zeroMargins; }
    void setZeroMargins(bool on) { m_zeroMargins = on; update(); }
    bool zoomEnabled() const { return m_zoomEnabled; }
    void setZoomEnabled(bool on);
    void resetZoom();
    // Font of every text (pixel-sized, so that outputs at any size read alike).
    QFont chartFont() const { return m_font; }
    QString title() const { return m_title; }
    void setTitle(const QString& t) { m_title = t; update(); }
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& c) { m_titleColor = c; update(); }

    void setAfterDraw(AfterDraw hook) { m_afterDraw = std::move(hook); update(); }
    void refresh() { update(); }

    // --- geometry ---
    ChartGeometry geometryFor(const QSize& size) const;
    ChartGeometry currentGeometry() const { return geometryFor(size()); }
    // The ticks and their texts. An automatic axis of a chart without any point (no active
    // series holds one) has none: an empty chart shows bare axes, not a made-up 0 .. 1 range.
    ChartTicks ticksFor(const ChartGeometry& g) const;
    // Axis values under a pixel of the widget.
    QPointF valueAt(const QPointF& pixel) const;
    // The series index and point index within 4 pixels of pixel; false when none.
    bool pointAt(const QPointF& pixel, int& seriesIndex, int& pointIndex) const;

    // --- drawing and output at any size ---
    void render(QPainter& painter, const QSize& size) const;
    QImage toImage(const QSize& size) const;
    // The chart of size drawn scale times finer (its device pixel ratio), for paper.
    QImage toImage(const QSize& size, qreal scale) const;
    // Windows bitmap of size; false when the size is empty or the file cannot be written.
    bool saveBitmap(const QString& fileName, const QSize& size) const;
    // Enhanced metafile of size pixels; false when the file cannot be written.
    bool saveMetafile(const QString& fileName, const QSize& size) const;
    // The chart on the clipboard as an image, with an SVG copy when withSvg.
    bool copyToClipboard(const QSize& size, bool withSvg = true) const;

signals:
    void mousePressed(Qt::MouseButton button, QPointF value, int seriesIndex, int pointIndex);
    void mouseMoved(Qt::MouseButtons buttons, QPointF value);
    void mouseReleased(Qt::MouseButton button, QPointF value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void ranges(double& xMin, double& xMax, double& yMin, double& yMax) const;
    // Vertical range of the series on one side (the left axis's rules); false when none is active.
    bool sideRange(const ChartAxis& axis, bool right, double& yMin, double& yMax) const;
    bool hasRightSeries() const;
    const ChartSeries* labelSeries() const;
    const ChartSeries* pieSeries() const;
    void renderPie(QPainter& p, const QSize& size, const ChartSeries& s) const;
    void renderPlot(QPainter& p, const QSize& size, const ChartGeometry& g) const;

    QList<std::shared_ptr<ChartSeries>> m_series;
    ChartAxis m_left, m_bottom, m_right;
    BottomLabels m_bottomLabels = BottomLabels::Values;
    bool hasBars() const;
    bool hasPoints() const;
    int bottomLabelSpace(const QSize& size) const;
    int legendHeight() const;
    void renderBars(QPainter& p, const ChartGeometry& g) const;
    void renderLegend(QPainter& p, const QSize& size, int top) const;
    int m_labelAngle = 0;
    bool m_legend = false;
    int m_bottomMargin = 0;
    int m_bottomMarginMinimum = 0;
    QColor m_background = Qt::white;
    QColor m_plotBackground;
    bool m_view3D = false;
    int m_depthPercent = 15;
    bool m_zoomEnabled = false;
    bool m_zeroMargins = false;
    bool m_zoomed = false;
    double m_zoomX0 = 0, m_zoomX1 = 1, m_zoomY0 = 0, m_zoomY1 = 1;
    bool m_dragging = false;
    QPoint m_dragStart, m_dragNow;
    QFont m_font;
    QString m_title;
    QColor m_titleColor = Qt::blue;
    AfterDraw m_afterDraw;
};

} // namespace orvo::platform
