// The real-size reports: a framed part of a footprint printed one picture pixel per 1/96 inch,
// so that a millimetre of the plate is a millimetre of paper, on four papers. Each has a detail
// band only: the picture and a title (the main window's caption) over its top left corner.
#include "Print.h"

#include "PrintParts.h"

#include <QPageSize>
#include <QWidget>

namespace orvo99 {

using namespace orvo::platform::report;
using namespace orvo99::parts;

namespace {

struct RealSizePaper {
    const char* name;
    QPageSize::PageSizeId size;      // QPageSize::Custom: 340 x 340 mm
    QPageLayout::Orientation orientation;
    double x, y, w, h;               // the picture's box in the detail band (mm)
};
// The boxes take the whole printable size of their format (190 x 270, 270 x 190, 270 x 380 and
// 320 x 320 mm), so that a frame of that size prints uncut.
constexpr RealSizePaper kPapers[] = {
    {"ppRealSizeA4P", QPageSize::A4, QPageLayout::Portrait, 6.6, 7.9, 190, 270},
    {"ppRealSizeA4L", QPageSize::A4, QPageLayout::Landscape, 7.9, 0, 270, 190},
    {"ppRealSizeA3P", QPageSize::A3, QPageLayout::Portrait, 6.6, 7.9, 270, 380},
    {"ppRealSize", QPageSize::Custom, QPageLayout::Portrait, 2.6, 0, 320, 320},
};

int formatIndex(int format) { return format >= 0 && format < 4 ? format : 0; }

} // namespace

void TF_Print::buildRealSizeTemplates() {
    Report* reports[] = {&ppRealSizeA4P, &ppRealSizeA4L, &ppRealSizeA3P, &ppRealSize};
    for (int i = 0; i < 4; ++i) {
        const RealSizePaper& p = kPapers[i];
        Report& r = *reports[i];
        r.name = QString::fromLatin1(p.name);
        r.title = QStringLiteral("Taille réelle");
        r.page.pageSize = p.size == QPageSize::Custom ? QPageSize(QSizeF(340, 340), QPageSize::Millimeter, QStringLiteral("340 x 340 mm"))
                                                      : QPageSize(p.size);
        r.page.orientation = p.orientation;
        r.page.pageLimit = 1;
        r.header.visible = false;
        r.footer.visible = false;
        const QSizeF paper = r.page.paperPx();
        r.detail.heightPx = paper.height() - mm(r.page.marginsMm.top() + r.page.marginsMm.bottom());
        auto& img = r.detail.add<ReportImage>(r.name + QStringLiteral("Img"), p.x, p.y, p.w, p.h);
        img.stretch = false;
        auto& title = label(r.detail, r.name + QStringLiteral("Title"), 0, 0, p.w, 6, QString(), 12);
        title.onGetText = [this](QString& s) { ppRealSizeTitleGetText(s); };
    }
}

Report& TF_Print::realSizeReport(int format) {
    Report* reports[] = {&ppRealSizeA4P, &ppRealSizeA4L, &ppRealSizeA3P, &ppRealSize};
    return *reports[formatIndex(format)];
}

ReportImage& TF_Print::realSizeImage(int format) {
    Report& r = realSizeReport(format);
    return r.item<ReportImage>(r.name + QStringLiteral("Img"));
}

void TF_Print::ppRealSizeTitleGetText(QString& text) const {
    if (Owner)
        text = Owner->window()->windowTitle();
}

} // namespace orvo99
