/*
 * Writes the records of the repair log: engine errors, table-utility errors, information, and
 * differences in index or field structure. Each record is built as a list of lines framed by star
 * or underscore rules and stamped by logDateTime. append then flattens every line and adds it to
 * the log file. The date and time come from a replaceable clock.
 */
#include <tableguard/ErrorLog.h>

#include <dbe/Errors.h>
#include <orvo/common/Delphi.h>

#include <QFile>
#include <QRegularExpression>
#include <mutex>

namespace tableguard {

namespace {
// The slot is created on first use. An empty Clock means the system clock is read.
Clock& clockSlot() {
    static Clock clock;
    return clock;
}
} // namespace

// Passing an empty Clock restores the system clock.
void setClock(Clock clock) { clockSlot() = std::move(clock); }

QDateTime currentDateTime() {
    const Clock& clock = clockSlot();
    return clock ? clock() : QDateTime::currentDateTime();
}

QString logDateTime() {
    const QDateTime now = currentDateTime();
    return orvo::common::DateToStr(now.date()) + QLatin1Char(' ') + orvo::common::TimeToStr(now.time());
}

namespace ErrorLog {

const QString Stars = QString(42, QLatin1Char('*'));
const QString Underscores = QString(23, QLatin1Char('_'));

QStringList engineErrorLines(const dbe::EngineError& error, const QString& otherInfo, const QString& caller) {
    QStringList lines;
    // The layout is a star rule, the error count, eight lines for each entry (seven fields and a
    // blank line), then a star rule. An error with two entries gives 1 + 1 + 16 + 1 = 19 lines.
    lines << Stars << QStringLiteral("Number of Errors: ") + QString::number(error.Errors.size());
    for (const dbe::ErrorEntry& e : error.Errors) {
        // The time is read again for each entry, so the entries of one error can show different
        // seconds.
        const QString when = logDateTime();
        lines << QStringLiteral("Message: ") + e.Message
              << QStringLiteral("Category: ") + QString::number(unsigned(e.Category))
              << QStringLiteral("SubCode: ") + QString::number(unsigned(e.SubCode))
              << QStringLiteral("NativeError: ") + QString::number(e.NativeError)
              << QStringLiteral("Other Info: ") + otherInfo
              << QStringLiteral("Calling procedure: ") + caller
              << QStringLiteral("Log Date and time: ") + when
              << QString();
    }
    lines << Stars;
    return lines;
}

QStringList tutilErrorLines(uint16_t code, const QString& errorString, const QString& otherInfo,
                            const QString& caller) {
    // A table-utility record always has seven lines. errorString is whatever the caller obtained
    // for the code.
    return {Stars,
            QStringLiteral("Error integer value: ") + QString::number(unsigned(code)),
            QStringLiteral("Error String: ") + errorString,
            QStringLiteral("Other Info: ") + otherInfo,
            QStringLiteral("Calling procedure: ") + caller,
            QStringLiteral("Log Date and time: ") + logDateTime(),
            Stars};
}

QStringList infoLines(const QString& info, const QString& caller) {
    // Information records are framed by 23 underscores instead of 42 stars, so they stand apart
    // from error records in the log.
    return {Underscores,
            QStringLiteral("Info: ") + info,
            QStringLiteral("Calling procedure: ") + caller,
            QStringLiteral("Log Date and time: ") + logDateTime(),
            Underscores};
}

QStringList indexStructureLines(const QString& tableName, const QString& otherInfo, const QString& caller) {
    // This record and the field-structure record differ only in their message. Both keep a blank
    // line before the closing rule, as engine records do.
    return {Stars,
            QStringLiteral("Message: ") + tableName +
                QStringLiteral(" has difference in the index structure with BackUpStructure"),
            QStringLiteral("Other Info: ") + otherInfo,
            QStringLiteral("Calling procedure: ") + caller,
            QStringLiteral("Log Date and time: ") + logDateTime(),
            QString(),
            Stars};
}

QStringList fieldStructureLines(const QString& tableName, const QString& otherInfo, const QString& caller) {
    return {Stars,
            QStringLiteral("Message: ") + tableName +
                QStringLiteral(" has difference in the field structure with BackUpStructure"),
            QStringLiteral("Other Info: ") + otherInfo,
            QStringLiteral("Calling procedure: ") + caller,
            QStringLiteral("Log Date and time: ") + logDateTime(),
            QString(),
            Stars};
}

// A record's field is one physical line whatever its text holds: the lines of a message (the
// engine's details, the integrity check's findings, the repair's LF CR texts) are joined with
// " - ", blank lines left out, so every record keeps its fixed line count.
QString oneLine(const QString& text) {
    // The pattern matches runs of breaks, so "\r\n" splits only once. For example, "a\r\n\r\n b "
    // becomes "a - b".
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    // Text with no break is returned untouched, spaces included.
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QStringList parts;
    for (const QString& part : text.split(breaks)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(QStringLiteral(" - "));
}

// This never throws. It returns false when the file name is empty, the file cannot be opened for
// appending, or the write is short or does not flush.
bool append(const QString& file, const QStringList& lines) noexcept {
    if (file.isEmpty())
        return false;
    try {
        QByteArray bytes;
        for (const QString& line : lines) {
            // Each line is flattened and ended with CRLF. The whole record is gathered first and
            // then written with a single write call.
            bytes += oneLine(line).toUtf8();
            bytes += "\r\n";
        }
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const bool ok = f.write(bytes) == bytes.size() && f.flush();
        f.close();
        return ok;
    } catch (...) {
        return false;
    }
}

} // namespace ErrorLog
} // namespace tableguard
