#pragma once
// The page area of a preview: shows one page of a report's document at a zoom (whole page,
// page width or a percentage), moves between pages (clamped to the pages there are) and prints.
// busy() is true while the document is generated or printed; printStateChanged tells when that
// changes, pageChanged when another page shows.
#include <orvo/platform/report/PrintReport.h>
#include <orvo/platform/report/Report.h>

#include <QScrollArea>

#include <functional>

namespace orvo::platform::report {

class ReportViewer : public QScrollArea {
    Q_OBJECT
public:
    enum class ZoomSetting { WholePage, PageWidth, Percentage };

    explicit ReportViewer(QWidget* parent = nullptr);
    ~ReportViewer() override;

    void setReport(Report* report);
    Report* report() const { return report_; }
    // Lays the report out again and shows its first page.
    void regenerate();
    const ReportDocument& document() const { return doc_; }

    ZoomSetting zoomSetting() const { return zoom_; }
    void setZoomSetting(ZoomSetting zoom);
    int zoomPercentage() const { return percent_; }
    void setZoomPercentage(int percent);
    // Report units to screen pixels at the zoom in force.
    double scale() const { return scale_; }

    // 1-based; 0 when there are no pages.
    int currentPage() const { return page_; }
    int pageCount() const { return doc_.pageCount(); }
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void gotoPage(int page);

    bool busy() const { return busy_; }
    void print();
    void cancelPrint();
    PrintOutcome lastOutcome() const { return outcome_; }
    // Called after each printed page (tests slow the print down with it).
    std::function<void(int page)> pagePrinted;

signals:
    void pageChanged(int page);
    void printStateChanged(bool busy);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void setBusy(bool on);
    void updateScale();
    void showPage(int page);

    Report* report_ = nullptr;
    ReportDocument doc_;
    ZoomSetting zoom_ = ZoomSetting::WholePage;
    int percent_ = 100;
    double scale_ = 1;
    int page_ = 0;
    bool busy_ = false;
    bool cancel_ = false;
    PrintOutcome outcome_ = PrintOutcome::Cancelled;
    class PageWidget;
    PageWidget* pageWidget_ = nullptr;
};

} // namespace orvo::platform::report
