#pragma once
// The maintenance logs (UPGRADE.log, COMPRESS.log, IMPORT.log): plain text in the program
// folder, lines ended by CR LF, UTF-8. An entry is "<short date> <long time> : <text>".
// Opening an existing file appends to it after a line holding one space; a new file starts
// with its first entry.
//
// A log is one file for the whole program: a second opening of the same file while it is
// open shares it (no second separator line) and the file is closed by the last holder.
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class QFile;

namespace basekeep {

// An input/output error on a log (opening or writing); shown by the program's handler.
class LogError : public std::runtime_error {
public:
    explicit LogError(const QString& message);
    QString Message() const { return message_; }
private:
    QString message_;
};

class MaintLog {
public:
    // Opens AppDir + name (see above). Throws LogError.
    static std::shared_ptr<MaintLog> open(const QString& name);
    ~MaintLog();
    MaintLog(const MaintLog&) = delete;
    MaintLog& operator=(const MaintLog&) = delete;

    // Writes one entry. Throws LogError.
    void Write(const QString& text);
    QString path() const { return path_; }

    // The clock of the entries (tests fix it); nullptr restores the system clock.
    static void setClock(std::function<QDateTime()> clock);
    // Writes into the log opened last that is still open; false when none is open. A message
    // whose text is that log's last entry already (the pass logged it, then showed it) is not
    // written again.
    static bool writeToLatest(const QString& text);

private:
    explicit MaintLog(QString path);
    QString path_;
    QString lastText_;   // text of the last entry written
    std::unique_ptr<QFile> file_;
};

} // namespace basekeep
