// The mosaic report: a range of images of one measurement drawn as a grid by the library, under
// the patient block, with the gait times of a dynamic measurement.
#include "Print.h"

#include "PrintParts.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>

#include <cmath>

namespace orvo99 {

using namespace orvo::platform::report;
using namespace orvo99::parts;
using orvo::base::translateText;

namespace {

// The seven times: T1..T4, then the phases Ph1..Ph3; the item names' stems and captions.
struct TimeItem {
    const char* value;    // the value in ms
    const char* caption;  // "T1" .. "Ph3"
    const char* percent;  // the value in %
};
constexpr TimeItem kTimes[] = {
    {"ppMosaicT1", "T1", "ppMosaicT1PC"},   {"ppMosaicT2", "T2", "ppMosaicT2PC"},   {"ppMosaicT3", "T3", "ppMosaicT3PC"},
    {"ppMosaicT4", "T4", "ppMosaicT4PC"},   {"ppMosaicPH1", "Ph1", "ppMosaicPh1PC"}, {"ppMosaicPH2", "Ph2", "ppMosaicPh2PC"},
    {"ppMosaicPH3", "Ph3", "ppMosaicPh3PC"},
};

QString stem(const char* value) { return QString::fromLatin1(value).mid(8); } // "T1", "PH1"

} // namespace

void TF_Print::buildMosaicTemplate() {
    Report& r = ppMosaic;
    measurementTemplate(r, QStringLiteral("ppMosaic"), QString());
    r.title = QStringLiteral("Mosaïque");
    r.detail.setHeightMm(246);
    patientBlock(*this, r, 8.5);
    image(r.detail, QStringLiteral("ppMosaicImg"), 4.0, 35.7, 187.1, 187.1);

    // The times under the grid: the four times on the left, the three phases on the right, each
    // its caption, its value in ms and in %.
    Band& b = r.detail;
    const double top = 225.5, row = 4.6;
    label(b, QStringLiteral("ppMosaicLabTemps"), 4.0, top, 60, row, QStringLiteral("Temps"), 10, true);
    label(b, QStringLiteral("ppMosaicLabPhases"), 112.0, top, 60, row, QStringLiteral("Phases"), 10, true);
    for (int i = 0; i < 7; ++i) {
        const TimeItem& t = kTimes[i];
        const double x = i < 4 ? 4.0 + i * 26.0 : 112.0 + (i - 4) * 26.0;
        const QString s = stem(t.value);
        label(b, QStringLiteral("ppMosaicLab") + s, x, top + row, 24, row, QString::fromLatin1(t.caption), 10, true);
        label(b, QString::fromLatin1(t.value), x, top + 2 * row, 15, row, QString(), 10, false, Qt::AlignRight | Qt::AlignTop);
        label(b, QStringLiteral("ppMosaicMs") + s, x + 16, top + 2 * row, 8, row, QStringLiteral("ms"));
        label(b, QString::fromLatin1(t.percent), x, top + 3 * row, 15, row, QString(), 10, false,
              Qt::AlignRight | Qt::AlignTop);
        label(b, QStringLiteral("ppMosaicPc") + s, x + 16, top + 3 * row, 8, row, QStringLiteral("%"));
    }
}

void TF_Print::printMosaic(const MosaicSheet& sheet) {
    Report& r = ppMosaic;
    auto& img = r.item<ReportImage>(QStringLiteral("ppMosaicImg"));
    img.clear();
    {
        HandOver file;
        const int w = int(std::lround(img.widthPx())), h = int(std::lround(img.heightPx()));
        // The library answers 1 only when the grid was drawn; a range it refuses (a single
        // image) leaves the box empty.
        const int32_t drawn = OVDrawMultiSave(sheet.id, sheet.first, sheet.last, uint16_t(h), uint16_t(w),
                                              HandOver::name().constData());
        file.take(img, drawn == 1);
    }
    r.item<ReportLabel>(QStringLiteral("ppMosaicTitle")).caption = translateText(QStringLiteral("Mosaïque Print"));

    const GaitTimeTexts& g = sheet.times;
    const QString* values[] = {&g.t[0], &g.t[1], &g.t[2], &g.t[3], &g.ph[0], &g.ph[1], &g.ph[2]};
    const QString* percents[] = {&g.tPc[0], &g.tPc[1], &g.tPc[2], &g.tPc[3], &g.phPc[0], &g.phPc[1], &g.phPc[2]};
    for (const char* heading : {"ppMosaicLabTemps", "ppMosaicLabPhases"})
        r.item<ReportLabel>(QString::fromLatin1(heading)).visible = sheet.dynamic;
    for (int i = 0; i < 7; ++i) {
        const TimeItem& t = kTimes[i];
        const QString s = stem(t.value);
        auto& value = r.item<ReportLabel>(QString::fromLatin1(t.value));
        auto& percent = r.item<ReportLabel>(QString::fromLatin1(t.percent));
        value.caption = sheet.dynamic ? *values[i] : QString();
        percent.caption = sheet.dynamic ? *percents[i] : QString();
        for (ReportLabel* l : {&value, &percent, &r.item<ReportLabel>(QStringLiteral("ppMosaicLab") + s),
                               &r.item<ReportLabel>(QStringLiteral("ppMosaicMs") + s),
                               &r.item<ReportLabel>(QStringLiteral("ppMosaicPc") + s)})
            l->visible = sheet.dynamic;
    }
}

} // namespace orvo99
