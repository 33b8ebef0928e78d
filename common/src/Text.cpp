/*
 * Reads text of unknown encoding and writes it back as UTF-8. decodeText strips a UTF-8 byte order
 * mark and keeps the UTF-8 reading when it decodes without error; otherwise it reinterprets all
 * the bytes as Windows-1252 through fromWindows1252. readTextFile feeds it a whole file, and
 * writeLinesCRLF ends every line it writes with CRLF.
 */
#include "orvo/common/Text.h"

#include <QFile>
#include <QStringDecoder>

namespace orvo::common {

namespace {

// Windows-1252 code points of bytes 0x80..0x9F (the five unassigned bytes map to themselves).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

// Gives one character per byte, so the result is as long as the input. Bytes outside 0x80 to 0x9F
// map to the same code point, and bytes inside go through the table.
QString fromWindows1252(const QByteArray& bytes)
{
    QString s;
    s.resize(bytes.size());
    QChar* d = s.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        d[i] = (c >= 0x80 && c <= 0x9F) ? QChar(kCp1252High[c - 0x80]) : QChar(char16_t(c));
    }
    return s;
}

QString decodeText(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(view);
    if (!dec.hasError())
        return s;
    return fromWindows1252(bytes);
}

// When ok is given, it is false for a missing or unopenable file and otherwise reports whether
// reading failed. An empty file gives an empty string with ok true.
QString readTextFile(const QString& path, bool* ok)
{
    QFile f(path);
    if (!f.exists()) {
        if (ok) *ok = false;
        return {};
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok) *ok = false;
        return {};
    }
    const QByteArray bytes = f.readAll();
    if (ok) *ok = f.error() == QFile::NoError;
    return decodeText(bytes);
}

QString upperWithAccents(const QString& s)
{
    // One character for one, like the Windows upper-casing ("ß" stays).
    QString r = s;
    // QChar::toUpper works on a single UTF-16 unit, so the length never changes. Characters whose
    // upper case needs several letters, and surrogate halves, stay as they are.
    for (QChar& c : r) {
        const QChar u = c.toUpper();
        c = u;
    }
    return r;
}

// Builds all the text first and writes it in one call. Every line, the last included, ends with
// CRLF, and an empty list just creates or truncates the file. Success needs every byte written and
// no error after close, which also catches a failed flush.
bool writeLinesCRLF(const QString& path, const QStringList& lines, bool append)
{
    QFile f(path);
    if (!f.open(append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate)))
        return false;
    QByteArray out;
    for (const QString& l : lines) {
        out += l.toUtf8();
        out += "\r\n";
    }
    const bool ok = f.write(out) == out.size();
    f.close();
    return ok && f.error() == QFile::NoError;
}

bool appendLineCRLF(const QString& path, const QString& line)
{
    return writeLinesCRLF(path, QStringList{line}, true);
}

} // namespace orvo::common
