#pragma once
// Printing a laid-out report. With a printer installed the print dialog is asked through the
// dialog service (id "PrintDialog") and the pages go to the printer chosen. Without one, a save
// dialog proposes "<title>.pdf" (the title as a portable file name) in the folder of the last
// file dialog, the documents folder first; the PDF is written under a temporary
// name beside the target and renamed when every page is done, so a cancelled or failed print
// leaves no file. A name ending in ".txt", for a report that has a text-file name, writes the
// detail rows as tab-separated text instead, and so does printing to a file of that name from
// the print dialog. Cancellation is checked between pages.
#include <orvo/platform/report/Report.h>

#include <functional>

class QWidget;

namespace orvo::platform::report {

enum class PrintOutcome { Printed, SavedPdf, SavedText, Cancelled, Failed };

struct PrintJob {
    QWidget* parent = nullptr;
    // Asked before each page; true stops the print.
    std::function<bool()> cancelled;
    // Called after each page (0-based) went out.
    std::function<void(int page)> pagePrinted;
};

// Whether a printer is installed; setPrinterAvailability(0 or 1) fixes the answer (tests, a
// machine with a broken print service), -1 asks the system again.
bool printersAvailable();
void setPrinterAvailability(int forced);

PrintOutcome printReport(const Report& report, const ReportDocument& doc, const PrintJob& job = {});

// A title as a file name that every disk a practice copies to takes (a USB stick's, a shared
// folder's): \ / : * ? " < > | become "-" (so " : " reads " - "), control characters a blank,
// blanks are collapsed, and no blank, dot or "-" starts or ends it. Nothing left: the fallback's
// name, or "document".
QString portableFileName(const QString& title, const QString& fallback = QString());

// Writes the pages to a PDF file (temporary name, renamed at the end); false when cancelled or
// the file could not be written, and then no file of that name was made.
bool writePdf(const ReportDocument& doc, const QString& fileName, const PrintJob& job = {},
              const QString& title = QString());

} // namespace orvo::platform::report
