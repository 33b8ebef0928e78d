#pragma once
// Text files: read as UTF-8, falling back to Windows-1252; written as UTF-8 with CR LF.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvo::common {

// ok (when given) is false when the file cannot be read; a missing file gives "".
QString readTextFile(const QString& path, bool* ok = nullptr);
// UTF-8 (a leading BOM is dropped) or, when not valid UTF-8, Windows-1252.
QString decodeText(const QByteArray&);
// Windows-1252 bytes to text.
QString fromWindows1252(const QByteArray&);
// Upper case that keeps accents ("é" -> "É").
QString upperWithAccents(const QString&);
// Each line followed by CR LF, UTF-8.
bool writeLinesCRLF(const QString& path, const QStringList& lines, bool append = false);
bool appendLineCRLF(const QString& path, const QString& line);

} // namespace orvo::common
