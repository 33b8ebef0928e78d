#include <orvo/platform/report/PrintReport.h>

#include <orvo/platform/DialogParent.h>
#include <orvo/platform/DialogService.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace orvo::platform::report {

namespace {

int g_printers = -1;

QPageLayout layoutOf(const ReportDocument& doc) {
    const QSizeF paperMm(toMm(doc.paperPx.width()), toMm(doc.paperPx.height()));
    return QPageLayout(QPageSize(paperMm, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF());
}

// Paints the pages from..to (0-based) on an open printer; false when cancelled.
bool paintPages(QPrinter& printer, const ReportDocument& doc, int from, int to, const PrintJob& job) {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Pictures go into a PDF as they are (Flate), never through JPEG: the lines, small texts
    // and colour steps of charts and pressure maps stay as drawn.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const double dpi = printer.resolution();
    for (int i = from; i <= to; ++i) {
        if (job.cancelled && job.cancelled()) {
            printer.abort();
            painter.end();
            return false;
        }
        if (i > from)
            printer.newPage();
        doc.paintPageOn(painter, i, dpi);
        if (job.pagePrinted)
            job.pagePrinted(i);
    }
    if (job.cancelled && job.cancelled()) {
        printer.abort();
        painter.end();
        return false;
    }
    return painter.end();
}

// The mode a new file of this user gets (0666 less the process's umask), as Qt permissions.
QFile::Permissions newFilePermissions() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;
    QFile::Permissions p;
    if (mode & S_IRUSR) p |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & S_IWUSR) p |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & S_IRGRP) p |= QFile::ReadGroup;
    if (mode & S_IWGRP) p |= QFile::WriteGroup;
    if (mode & S_IROTH) p |= QFile::ReadOther;
    if (mode & S_IWOTH) p |= QFile::WriteOther;
    return p;
}

bool writeText(const Report& report, const QString& fileName) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(report.detailText().toUtf8());
    return f.commit();
}

} // namespace

bool printersAvailable() {
    if (g_printers >= 0)
        return g_printers == 1;
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void setPrinterAvailability(int forced) { g_printers = forced < 0 ? -1 : (forced ? 1 : 0); }

bool writePdf(const ReportDocument& doc, const QString& fileName, const PrintJob& job, const QString& title) {
    const QFileInfo target(fileName);
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        return false;
    tmp.close();
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(tmp.fileName());
        printer.setFullPage(true);
        printer.setPageLayout(layoutOf(doc));
        printer.setDocName(title);
        printer.setCreator(QStringLiteral("Orvo"));
        if (doc.pageCount() == 0 || !paintPages(printer, doc, 0, doc.pageCount() - 1, job))
            return false;
    }
    // The temporary file is private (0600): the PDF takes the mode of the file it replaces, or
    // the user's usual mode for a new file, as any file saved in place would.
    const QFile::Permissions mode = target.exists() ? QFile::permissions(target.absoluteFilePath()) : newFilePermissions();
    tmp.setPermissions(mode);
    QFile::remove(target.absoluteFilePath());
    if (!tmp.rename(target.absoluteFilePath()))
        return false;
    tmp.setAutoRemove(false);
    return true;
}

QString portableFileName(const QString& title, const QString& fallback) {
    // What FAT and exFAT sticks and Windows shares refuse: \ / : * ? " < > | and control
    // characters; a name ending in a blank or a dot.
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(title.size());
    for (const QChar c : title) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QLatin1Char(' ');
        else if (refused.contains(c))
            out += QLatin1Char('-');
        else
            out += c;
    }
    out = out.simplified();
    auto trimmable = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('-'); };
    while (!out.isEmpty() && trimmable(out.back()))
        out.chop(1);
    while (!out.isEmpty() && trimmable(out.front()))
        out.remove(0, 1);
    if (out.isEmpty() && !fallback.isEmpty() && fallback != title)
        return portableFileName(fallback, QString());
    return out.isEmpty() ? QStringLiteral("document") : out;
}

PrintOutcome printReport(const Report& report, const ReportDocument& doc, const PrintJob& job) {
    if (doc.pageCount() == 0)
        return PrintOutcome::Failed;
    if (printersAvailable()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setFullPage(true);
        printer.setPageLayout(QPageLayout(report.page.pageSize, report.page.orientation, QMarginsF()));
        printer.setDocName(report.title);
        QPrintDialog dlg(&printer, job.parent);
        dlg.setMinMax(1, doc.pageCount());
        if (dialogs().execDialog(&dlg, QStringLiteral("PrintDialog")) != QDialog::Accepted)
            return PrintOutcome::Cancelled;
        // Printing to a file named "*.txt": the detail rows as text, for a report that has them.
        const QString out = printer.outputFileName();
        if (!report.page.textFileName.isEmpty() && out.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            return writeText(report, out) ? PrintOutcome::SavedText : PrintOutcome::Failed;
        int from = 0, to = doc.pageCount() - 1;
        if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
            from = std::clamp(printer.fromPage() - 1, 0, to);
            to = std::clamp(printer.toPage() - 1, from, to);
        }
        return paintPages(printer, doc, from, to, job) ? PrintOutcome::Printed : PrintOutcome::Cancelled;
    }
    // The save dialog opens where the last file dialog was left, as every file dialog of the
    // program does, on the title as a name any disk takes. The first time that is the documents
    // folder, made when missing (a dialog given a folder that does not exist opens elsewhere).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        QDir().mkpath(documents);
    QString name = dialogStartPath(portableFileName(report.title, report.name) + QStringLiteral(".pdf"));
    const bool textAllowed = !report.page.textFileName.isEmpty();
    QString filter = QStringLiteral("PDF (*.pdf)");
    if (textAllowed)
        filter += QStringLiteral(";;Texte (*.txt)");
    if (!dialogs().saveFileName(QStringLiteral("Enregistrer sous"), name, filter, job.parent))
        return PrintOutcome::Cancelled;
    rememberDialogFolder(name);
    if (textAllowed && name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        return writeText(report, name) ? PrintOutcome::SavedText : PrintOutcome::Failed;
    if (writePdf(doc, name, job, report.title))
        return PrintOutcome::SavedPdf;
    return (job.cancelled && job.cancelled()) ? PrintOutcome::Cancelled : PrintOutcome::Failed;
}

} // namespace orvo::platform::report
