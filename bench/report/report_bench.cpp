// Prints the time to write the static measurement report (ppStatic, filled with prepared values
// and pictures) to a PDF file through the report engine: laid out, then printed through QPrinter.
// Beside it, the baseline: the same items drawn with plain QPainter calls (drawText into each
// box, drawImage, drawRect, drawLine) into a QPdfWriter, with the same lossless picture hint the
// engine prints with (without it the baseline writes its pictures lossy and does less work). Both
// in one run, taking turns run by run; the first (cold) run of each side and min / median / max of
// the others are printed, and the ratio of the medians should stay at or below 1.5.
#include "BenchTiming.h"
#include "Print.h"

#include <orvo/platform/report/PrintReport.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvo::platform::report;

namespace {

QImage picture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, ((x + y) * 127) / (w + h)));
    return img;
}

// Every text of the report gets a value; the pictures get pictures of their size.
void prepare(Report& r) {
    for (const Band* b : {&r.header, &r.detail, &r.footer})
        for (const auto& item : b->items()) {
            if (auto* l = dynamic_cast<ReportLabel*>(item.get()); l && l->caption.isEmpty())
                l->caption = QStringLiteral("123,4 cm²");
            if (auto* t = dynamic_cast<ReportDBText*>(item.get()))
                t->onGetText = [](QString& s) { s = QStringLiteral("Cabinet de podologie, 12 rue des Lilas"); };
            if (auto* s = dynamic_cast<ReportShape*>(item.get())) {
                s->visible = true;
                s->solid = true;
                s->brushColor = Qt::red;
            }
            if (auto* i = dynamic_cast<ReportImage*>(item.get())) {
                if (i->name().endsWith(QStringLiteral("Img_Ech")))
                    i->setWidthPx(679);
                i->picture = picture(qRound(i->widthPx()), qRound(i->heightPx()));
            }
        }
}

QString textOf(const ReportItem& item) {
    if (auto* l = dynamic_cast<const ReportLabel*>(&item))
        return l->caption;
    if (dynamic_cast<const ReportDBText*>(&item))
        return QStringLiteral("Cabinet de podologie, 12 rue des Lilas");
    if (dynamic_cast<const ReportSystemVariable*>(&item))
        return QStringLiteral("13/12/2026");
    return QString();
}

// The same page with plain QPainter calls.
void baseline(const Report& r, const QString& file) {
    QPdfWriter pdf(file);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF());
    pdf.setResolution(1200);
    QPainter p(&pdf);
    p.setRenderHint(QPainter::LosslessImageRendering);
    p.scale(1200 / 96.0, 1200 / 96.0);
    const double left = mm(6.35);
    double y = mm(6.35);
    const double footerTop = mm(297 - 6.35) - r.footer.heightPx;
    for (const auto& [band, top] : {std::pair{&r.header, y}, std::pair{&r.detail, y + r.header.heightPx},
                                    std::pair{&r.footer, footerTop}}) {
        for (const auto& item : band->items()) {
            if (!item->visible)
                continue;
            const QRectF box = item->geometry.translated(left, top);
            if (auto* t = dynamic_cast<const ReportText*>(item.get())) {
                p.setFont(t->font);
                p.setPen(t->color);
                p.drawText(box, int(t->alignment) | (t->wordWrap ? Qt::TextWordWrap : 0), textOf(*item));
            } else if (auto* i = dynamic_cast<const ReportImage*>(item.get())) {
                if (box.width() > 0 && !i->picture.isNull())
                    p.drawImage(box, i->picture);
            } else if (auto* s = dynamic_cast<const ReportShape*>(item.get())) {
                p.setPen(s->pen);
                p.setBrush(s->solid ? QBrush(s->brushColor) : QBrush(Qt::NoBrush));
                p.drawRect(box);
            } else if (auto* l = dynamic_cast<const ReportLine*>(item.get())) {
                p.setPen(l->pen);
                p.drawLine(box.topLeft(), box.topRight());
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir tmp;
    orvo99::TF_Print module(nullptr, nullptr);
    Report& r = module.ppStatic;
    r.beforeGenerate = nullptr;
    prepare(r);

    // The cold runs: fonts and the PDF engine met for the first time on either side.
    const double engineCold = bench::timeMs([&] { writePdf(r.generate(), tmp.filePath(QStringLiteral("warm.pdf"))); });
    const double plainCold = bench::timeMs([&] { baseline(r, tmp.filePath(QStringLiteral("warm2.pdf"))); });

    // the two sides take turns run by run, so that a busy machine slows both alike
    const auto [engineRuns, plainRuns] = bench::alternatingRunsMs(
        runs, [&] { writePdf(r.generate(), tmp.filePath(QStringLiteral("engine.pdf"))); },
        [&] { baseline(r, tmp.filePath(QStringLiteral("plain.pdf"))); });
    const bench::Spread engine = bench::spread(engineRuns), plain = bench::spread(plainRuns);

    std::printf("ppStatic to PDF, %d runs each, the two sides in turn (cold, then min / median / max ms a page)\n", runs);
    std::printf("  report engine (layout + QPrinter):   %8.2f | %8.2f %8.2f %8.2f\n", engineCold, engine.min, engine.median, engine.max);
    std::printf("  plain QPainter into QPdfWriter:      %8.2f | %8.2f %8.2f %8.2f\n", plainCold, plain.min, plain.median, plain.max);
    std::printf("  ratio of the medians engine / plain: %8.2f (goal <= 1.50)\n", engine.median / plain.median);
    return 0;
}
