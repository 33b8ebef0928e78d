#pragma once
// The table-protection log (DBERROR.TXT): plain text, CR LF line ends, records only ever
// appended. Four record kinds: engine error, TUtility error, information, index structure.
// Writing a record never raises and never fails an operation: a record that cannot be
// written is dropped.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace dbe { class EngineError; }

namespace tableguard {

// The clock of the log records (local date and time). Tests fix it; an empty function
// restores the system clock.
using Clock = std::function<QDateTime()>;
void setClock(Clock clock);
QDateTime currentDateTime();
// "Log Date and time: " value: short date, a blank, long time, in the process's format setting.
QString logDateTime();

namespace ErrorLog {

extern const QString Stars;        // 42 asterisks
extern const QString Underscores;  // 23 underscores

QStringList engineErrorLines(const dbe::EngineError& error, const QString& otherInfo, const QString& caller);
QStringList tutilErrorLines(uint16_t code, const QString& errorString, const QString& otherInfo,
                            const QString& caller);
QStringList infoLines(const QString& info, const QString& caller);
QStringList indexStructureLines(const QString& tableName, const QString& otherInfo, const QString& caller);
// The same record for a difference of the field lists.
QStringList fieldStructureLines(const QString& tableName, const QString& otherInfo, const QString& caller);

// The text as one physical line: its lines joined with " - ", blank ones left out.
QString oneLine(const QString& text);

// Appends the lines, each made one line (oneLine) and followed by CR LF, to file (created
// when missing). An empty file name writes nothing. A relative name resolves against the process's current folder.
// Returns false when the record could not be written; never raises.
bool append(const QString& file, const QStringList& lines) noexcept;

} // namespace ErrorLog
} // namespace tableguard
