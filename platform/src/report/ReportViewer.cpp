/*
 * Shows one page of a generated report at a time inside a scroll area and drives its printing. A
 * nested page widget paints the current page from the viewer's document, scale and page number,
 * which regenerate, updateScale and showPage keep in step: regenerate replaces the document,
 * recomputes the scale and moves to page 1, or to 0 when there are no pages. Zoom changes and
 * resizes only recompute the scale and the page widget's size. The busy flag is set during
 * generation and printing, stops print from starting a second job, and reports each change through
 * printStateChanged.
 */
#include <orvo/platform/report/ReportViewer.h>

#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace orvo::platform::report {

namespace {
constexpr int kPageGap = 10; // screen pixels around the page
}

class ReportViewer::PageWidget : public QWidget {
public:
    explicit PageWidget(ReportViewer* viewer) : QWidget(viewer), v_(viewer) {}

protected:
    // Paints a black shadow offset by 3 pixels, then the white sheet, centred horizontally but
    // never closer than kPageGap to the left edge; page 0 means no page, so only the dark
    // background is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        if (v_->page_ < 1)
            return;
        const QSizeF paper = v_->doc_.paperPx * v_->scale_;
        const QRectF sheet(QPointF(std::max<double>(kPageGap, (width() - paper.width()) / 2), kPageGap), paper);
        p.fillRect(sheet.translated(3, 3), Qt::black);
        p.fillRect(sheet, Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(sheet.topLeft());
        // page_ counts from 1 while paintPageOn takes an index from 0; the painter's origin is
        // moved to the sheet's corner so the page paints in its own coordinates.
        v_->doc_.paintPageOn(p, v_->page_ - 1, kUnitsPerInch * v_->scale_);
    }

private:
    ReportViewer* v_;
};

ReportViewer::ReportViewer(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("ppViewer1"));
    pageWidget_ = new PageWidget(this);
    setWidget(pageWidget_);
    // Not resizable: updateScale sizes the page widget itself, and the scroll bars follow that
    // size.
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundRole(QPalette::Dark);
}

ReportViewer::~ReportViewer() { cancel_ = true; }

void ReportViewer::setReport(Report* report) {
    report_ = report;
    regenerate();
}

void ReportViewer::regenerate() {
    // The old document and page are cleared first, so a generate that throws leaves an empty
    // document rather than the previous one.
    doc_ = ReportDocument();
    page_ = 0;
    if (report_) {
        setBusy(true);
        try {
            doc_ = report_->generate();
        } catch (...) {
            // Busy is cleared before the exception goes on, so printStateChanged(false) still
            // follows printStateChanged(true).
            setBusy(false);
            throw;
        }
        setBusy(false);
    }
    updateScale();
    showPage(doc_.pageCount() > 0 ? 1 : 0);
}

void ReportViewer::setZoomSetting(ZoomSetting zoom) {
    zoom_ = zoom;
    updateScale();
}

void ReportViewer::setZoomPercentage(int percent) {
    // Setting a percentage also switches the mode; e.g. 5 becomes 10 and 1000 becomes 800.
    percent_ = std::clamp(percent, 10, 800);
    zoom_ = ZoomSetting::Percentage;
    updateScale();
}

void ReportViewer::updateScale() {
    // With an empty paper size the scale is computed for a 210 by 297 mm sheet.
    const QSizeF paper = doc_.paperPx.isEmpty() ? QSizeF(mm(210), mm(297)) : doc_.paperPx;
    const QSize room = viewport()->size() - QSize(2 * kPageGap, 2 * kPageGap);
    switch (zoom_) {
    case ZoomSetting::WholePage:
        // E.g. room 580x780 and paper 600x800 give min(0.967, 0.975) = 0.967, so the whole sheet
        // fits.
        scale_ = std::min(room.width() / paper.width(), room.height() / paper.height());
        break;
    case ZoomSetting::PageWidth:
        // The vertical scroll bar's width is kept free so the sheet still fits once that scroll
        // bar appears.
        scale_ = (room.width() - verticalScrollBar()->sizeHint().width()) / paper.width();
        break;
    case ZoomSetting::Percentage:
        scale_ = percent_ / 100.0 * logicalDpiX() / kUnitsPerInch;
        break;
    }
    // The floor keeps the scale positive when the viewport is smaller than the gaps.
    scale_ = std::max(scale_, 0.05);
    const QSize need(int(std::ceil(paper.width() * scale_)) + 2 * kPageGap,
                     int(std::ceil(paper.height() * scale_)) + 2 * kPageGap);
    // Never smaller than the viewport, so the dark background fills it around a small page.
    pageWidget_->resize(need.expandedTo(viewport()->size()));
    pageWidget_->update();
}

void ReportViewer::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    updateScale();
}

void ReportViewer::showPage(int page) {
    const int n = doc_.pageCount();
    // Out-of-range pages are clamped, so priorPage on page 1 and nextPage on the last page stay
    // put.
    page = n == 0 ? 0 : std::clamp(page, 1, n);
    const bool changed = page != page_;
    page_ = page;
    verticalScrollBar()->setValue(0);
    pageWidget_->update();
    // Emitted for any nonzero page even when unchanged, and for 0 only when it is a change.
    if (changed || page != 0)
        emit pageChanged(page_);
}

void ReportViewer::firstPage() { showPage(1); }
void ReportViewer::priorPage() { showPage(page_ - 1); }
void ReportViewer::nextPage() { showPage(page_ + 1); }
void ReportViewer::lastPage() { showPage(doc_.pageCount()); }
void ReportViewer::gotoPage(int page) { showPage(page); }

void ReportViewer::setBusy(bool on) {
    if (busy_ == on)
        return;
    busy_ = on;
    emit printStateChanged(on);
}

void ReportViewer::print() {
    if (busy_ || !report_ || doc_.pageCount() == 0)
        return;
    cancel_ = false;
    setBusy(true);
    PrintJob job;
    job.parent = this;
    // Pumping events while the job asks lets a cancelPrint from the interface set cancel_ while
    // print is still running.
    job.cancelled = [this] {
        QCoreApplication::processEvents();
        return cancel_;
    };
    job.pagePrinted = [this](int page) {
        if (pagePrinted)
            pagePrinted(page);
    };
    // Blocks until printReport returns; its result is kept in outcome_.
    outcome_ = printReport(*report_, doc_, job);
    setBusy(false);
}

void ReportViewer::cancelPrint() {
    if (busy_)
        cancel_ = true;
}

} // namespace orvo::platform::report
