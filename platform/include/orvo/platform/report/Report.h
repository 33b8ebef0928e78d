#pragma once
// A banded report: a page setup, a header, a detail and a footer band, optional groups over a
// driving pipeline, and items placed in the bands in units of 1/96 inch ("report pixels").
// generate() lays the report out once into a ReportDocument, which the viewer paints and the
// printer prints page by page: every page looks the same on the screen, in a PDF or on paper.
#include <QBrush>
#include <QColor>
#include <QGlyphRun>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;

namespace orvo::platform::report {

// Millimetres to report units (1/96 inch) and back.
constexpr double kUnitsPerInch = 96.0;
constexpr double mm(double millimetres) { return millimetres * kUnitsPerInch / 25.4; }
constexpr double toMm(double units) { return units * 25.4 / kUnitsPerInch; }

// Raised by Report::item() for a name that no item has.
class UnknownItem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows a report reads. A pipeline is opened when generation starts and closed when it ends;
// a driving pipeline is walked with first()/next().
class ReportPipeline {
public:
    virtual ~ReportPipeline() = default;
    virtual void open() {}
    virtual void close() {}
    // Driving: positions on the first row; false when there is none.
    virtual bool first() = 0;
    // Driving: the next row; false after the last.
    virtual bool next() = 0;
    // The value and text of a field of the current row (empty for an unknown field).
    virtual QVariant value(const QString& field) const = 0;
    virtual QString text(const QString& field) const = 0;
};

class Report;
class Band;

class ReportItem {
public:
    explicit ReportItem(QString name) : name_(std::move(name)) {}
    virtual ~ReportItem() = default;
    ReportItem(const ReportItem&) = delete;
    ReportItem& operator=(const ReportItem&) = delete;

    const QString& name() const { return name_; }
    // Position and size in report units, relative to the top left corner of the band.
    QRectF geometry;
    bool visible = true;

    double leftPx() const { return geometry.left(); }
    double topPx() const { return geometry.top(); }
    double widthPx() const { return geometry.width(); }
    double heightPx() const { return geometry.height(); }
    void setWidthPx(double w) { geometry.setWidth(w); }
    void setHeightPx(double h) { geometry.setHeight(h); }
    // Position and size in millimetres.
    void setMm(double left, double top, double width, double height) {
        geometry = QRectF(mm(left), mm(top), mm(width), mm(height));
    }

private:
    QString name_;
};

// Text in a font, aligned in its box; wrapped on word boundaries when wordWrap, and then the
// box (and its band) grows when stretch is set. onGetText may change the text as it prints.
class ReportText : public ReportItem {
public:
    using ReportItem::ReportItem;
    QFont font = defaultFont();
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool wordWrap = false;
    bool stretch = false;
    std::function<void(QString&)> onGetText;
    // The text before onGetText, for the row or page being printed.
    virtual QString rawText(const Report& report, int page) const = 0;
    static QFont defaultFont(double points = 10, bool bold = false);
};

class ReportLabel : public ReportText {
public:
    using ReportText::ReportText;
    QString caption;
    QString rawText(const Report&, int) const override { return caption; }
};

// A field of a pipeline's current row.
class ReportDBText : public ReportText {
public:
    using ReportText::ReportText;
    ReportPipeline* pipeline = nullptr;
    QString field;
    QString rawText(const Report&, int) const override;
};

// A memo field: wrapped, and its band grows to hold it.
class ReportDBMemo : public ReportDBText {
public:
    explicit ReportDBMemo(QString name) : ReportDBText(std::move(name)) {
        wordWrap = true;
        stretch = true;
    }
};

// The print date or the page number, after an optional prefix ("Page" and a blank).
class ReportSystemVariable : public ReportText {
public:
    enum class Kind { PrintDate, PageNumber };
    using ReportText::ReportText;
    Kind kind = Kind::PrintDate;
    QString prefix;
    QString dateFormat = QStringLiteral("dd/MM/yyyy");
    QString rawText(const Report& report, int page) const override;
};

// A picture: stretched over the box, or one picture pixel per report unit from the top left
// corner, cut at the box. A box of width 0 prints nothing.
class ReportImage : public ReportItem {
public:
    using ReportItem::ReportItem;
    QImage picture;
    bool stretch = true;
    void clear() { picture = QImage(); }
    bool loadFromFile(const QString& fileName);
};

// A rectangle with a pen and a solid or clear brush.
class ReportShape : public ReportItem {
public:
    using ReportItem::ReportItem;
    QPen pen{Qt::black, 1};
    bool solid = false;          // clear brush when false
    QColor brushColor = Qt::white;
};

// A line along the top edge of its box (horizontal), or its left edge when vertical.
class ReportLine : public ReportItem {
public:
    using ReportItem::ReportItem;
    QPen pen{Qt::black, 1};
    bool vertical = false;
};

class Band {
public:
    double heightPx = 0;
    bool visible = true;
    const std::vector<std::unique_ptr<ReportItem>>& items() const { return items_; }

    template <class T>
    T& add(const QString& name) {
        auto p = std::make_unique<T>(name);
        T& ref = *p;
        items_.push_back(std::move(p));
        return ref;
    }
    template <class T>
    T& add(const QString& name, double leftMm, double topMm, double widthMm, double heightMm) {
        T& ref = add<T>(name);
        ref.setMm(leftMm, topMm, widthMm, heightMm);
        return ref;
    }
    void setHeightMm(double h) { heightPx = mm(h); }

private:
    std::vector<std::unique_ptr<ReportItem>> items_;
};

// Rows of the driving pipeline with the same key field value form a group: its header band
// prints before the first row (and, when reprintOnNewPage, at the top of each further page the
// group runs onto), its footer band after the last.
struct ReportGroup {
    QString keyField;
    Band header;
    Band footer;
    bool reprintOnNewPage = true;
};

struct PageSetup {
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF marginsMm{6.35, 6.35, 6.35, 6.35};
    // The most pages generated; 0 for no limit.
    int pageLimit = 0;
    // Default name of the tab-separated text file the report may be printed to; empty: no text.
    QString textFileName;

    // The paper in report units (orientation applied).
    QSizeF paperPx() const;
};

class ReportDocument;

class Report {
public:
    Report() = default;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    QString name;
    QString title;       // proposed file name of a PDF ("<title>.pdf")
    PageSetup page;
    Band header, detail, footer;
    // Printed once, under the first page's header, before the first detail; a stretching text
    // longer than the page goes on over the following pages, and the details follow it.
    Band titleBand;
    std::vector<std::unique_ptr<ReportGroup>> groups;
    // Detail once per row of this pipeline; once in all when null.
    ReportPipeline* pipeline = nullptr;
    // Opened and closed around generation besides the driving pipeline.
    std::vector<ReportPipeline*> pipelines;
    // Called before generation (a reset of the report's own state).
    std::function<void()> beforeGenerate;

    ReportGroup& addGroup(const QString& keyField);

    // The item of that name in any band; UnknownItem when there is none.
    ReportItem& itemBase(const QString& itemName) const;
    ReportItem* findItem(const QString& itemName) const;
    template <class T>
    T& item(const QString& itemName) const {
        auto* p = dynamic_cast<T*>(&itemBase(itemName));
        if (!p)
            throw UnknownItem(("Report " + name + ": item '" + itemName + "' is not of the kind asked").toStdString());
        return *p;
    }

    // Lays the report out (opening and closing its pipelines).
    ReportDocument generate() const;
    // The rows of the detail band as tab-separated lines (CR LF), each line the texts of the
    // band's text items from left to right.
    QString detailText() const;
};

// A laid-out report: pages of drawing steps in report units.
class ReportDocument {
public:
    struct Step {
        enum class Kind { Text, Rect, Line, Image } kind = Kind::Text;
        QRectF rect;          // box (text: its box; line: from top left to bottom right)
        QPen pen;
        QBrush brush;
        QImage image;         // Image
        QRectF source;        // Image: part of the picture drawn
        QString text;         // Text, one entry per line
        std::vector<QGlyphRun> runs; // Text: positioned from rect's top left
        QColor color;
    };
    struct Page {
        std::vector<Step> steps;
    };

    QSizeF paperPx;
    std::vector<Page> pages;

    int pageCount() const { return int(pages.size()); }
    // The texts of a page (0-based), one line each, in printing order.
    QString pageText(int index) const;
    // Paints a page (0-based) with the painter's coordinate system in report units, the paper's
    // top left corner at (0, 0).
    void paintPage(QPainter& painter, int index) const;
    // Paints a page scaled to a device of dpi dots per inch.
    void paintPageOn(QPainter& painter, int index, double dpi) const;
    // A picture of a page at dpi (white paper).
    QImage pageImage(int index, double dpi = kUnitsPerInch) const;
};

} // namespace orvo::platform::report
