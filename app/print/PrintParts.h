#pragma once
// What the report module's templates and fill routines share (private to app/print): the item
// builders, the header and footer every template prints, the framed patient block, and the two
// guards of a picture taken from the library (the hand-over file, the image number switched off).
#include "Print.h"

#include <orvo/platform/report/Report.h>

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>

namespace orvo99::parts {

using orvo::platform::report::Band;
using orvo::platform::report::Report;
using orvo::platform::report::ReportDBText;
using orvo::platform::report::ReportImage;
using orvo::platform::report::ReportLabel;
using orvo::platform::report::ReportPipeline;
using orvo::platform::report::ReportShape;
using orvo::platform::report::ReportText;

// Width of the printable area of an A4 portrait page with 6.35 mm margins.
constexpr double kWidth = 210.0 - 2 * 6.35;

// A fixed text at (x, y) of size w x h millimetres.
ReportLabel& label(Band& b, const QString& name, double x, double y, double w, double h,
                   const QString& caption = QString(), double points = 10, bool bold = false,
                   Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);

// A field of a pipeline (T: ReportDBText or ReportDBMemo).
template <class T = ReportDBText>
T& dbText(Band& b, const QString& name, ReportPipeline* pipe, const QString& field, double x, double y, double w,
          double h, double points = 10, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto& t = b.template add<T>(name, x, y, w, h);
    t.pipeline = pipe;
    t.field = field;
    t.font = ReportText::defaultFont(points);
    t.alignment = align;
    return t;
}

// The size of an item in whole screen pixels (the size a picture is asked for).
inline int px(const orvo::platform::report::ReportItem& item, bool width) {
    return int(std::lround(width ? item.widthPx() : item.heightPx()));
}

// A format text of the library (OVGetPressureFormat, OVGetPositionFormat...).
QString libraryFormat(int32_t (*get)(char*, int32_t));

// A picture stretched over its box.
ReportImage& image(Band& b, const QString& name, double x, double y, double w, double h);
// A clear rectangle with a black pen.
ReportShape& shape(Band& b, const QString& name, double x, double y, double w, double h);

// The practice header (name bold 16 pt, address and telephone, the print date at the top right),
// 27 mm high; clefs: the pipeline of the practice row.
void buildHeader(Report& r, ReportPipeline* clefs);
// The footer line.
void buildFooter(Report& r);
// "Page" and the page number, at the right of the footer (name: the report's page label).
void pageLabel(Report& r, const QString& name);

// The framed patient and examination block of the measurement reports, 18 mm high from y, in
// the detail band; it reads the module's pipelines and text handlers.
void patientBlock(TF_Print& pr, Report& r, double y);

// The hand-over file for one routine: gone before each save, loaded only when the library
// reports success, and gone again when the routine ends, whichever way. Meanwhile the library
// draws the pictures it saves kPrintScale times finer than their box in screen pixels, and a
// picture taken keeps its box's size in the report and prints at its own resolution.
class HandOver {
public:
    // 288 dots per inch on paper.
    static constexpr int kPrintScale = 3;
    HandOver();
    ~HandOver();
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    static void remove();
    static QByteArray name();
    // Before a save.
    void prepare() { remove(); }
    // After a save that reported ok: loads the file into the picture (which stays empty otherwise).
    bool take(ReportImage& img, bool reported);

private:
    int formerScale_ = 1;
};

// The library's image-number text is off while a picture for a report is drawn, and on again
// however the drawing ends.
class ImageNumberOff {
public:
    ImageNumberOff();
    ~ImageNumberOff();
    ImageNumberOff(const ImageNumberOff&) = delete;
    ImageNumberOff& operator=(const ImageNumberOff&) = delete;
};

} // namespace orvo99::parts
