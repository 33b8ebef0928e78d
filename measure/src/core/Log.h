#pragma once
// _orvobox.log in the host folder: plain text, one line per entry.
#include <QString>

namespace orvobox {

// Appends Text as one line. A failed write is ignored: logging never fails an operation.
void WriteLog(const QString& text);
// Starts the log again with the date-time line and "Orvobox " + version (OVInit).
void RewriteLog();
// Full path of the log file.
QString LogFileName();

} // namespace orvobox
