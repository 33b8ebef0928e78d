/*
 * Writes the plain-text log _orvobox.log in the host folder. Every entry opens the file, writes
 * one line and closes it again when the QFile goes out of scope. RewriteLog truncates the file
 * with a date-time line and then appends the version line.
 */
#include "core/Log.h"
#include "core/Globals.h"

#include <orvo/common/Delphi.h>

#include <QDateTime>
#include <QFile>

namespace orvobox {

QString LogFileName()
{
    return HostFolder() + QStringLiteral("_orvobox.log");
}

namespace {
void writeLine(const QString& text, QIODevice::OpenMode mode)
{
    // A log that cannot be written is skipped: the operation that logs goes on.
    QFile f(LogFileName());
    // WriteOnly is combined with either Append or Truncate, so the same helper both adds lines and
    // restarts the log.
    if (!f.open(mode | QIODevice::WriteOnly))
        return;
    f.write(text.toUtf8());
    // Each entry ends with CR LF.
    f.write("\r\n");
}
} // namespace

void WriteLog(const QString& text)
{
    writeLine(text, QIODevice::Append);
}

void RewriteLog()
{
    const auto& fs = orvo::common::formatSettings();
    const QDateTime now = QDateTime::currentDateTime();
    // The stamp follows the format settings' short date and long time formats, joined by a hyphen.
    const QString stamp = now.date().toString(fs.ShortDateFormat) + QStringLiteral("-")
        + now.time().toString(fs.LongTimeFormat);
    writeLine(stamp, QIODevice::Truncate);
    WriteLog(QStringLiteral("Orvobox ") + QString::fromLatin1(OrvoBoxVersionText));
}

} // namespace orvobox
