#pragma once
// The compression pass over table Data and the clean-up of measurements without their
// acquisition row, without windows: the window gives hooks for its report, progress and
// key field, and for processing pending events.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace basekeep {

class MaintLog;

// Size above which (NbImages × DimImage) an acquisition blob is stored as zlib.
constexpr int kZipThreshold = 200000;

// The zlib form of a raw blob: the same bytes as compress2 at the default level.
QByteArray CompressBlob(const QByteArray& source);

class CompressPass {
public:
    struct Hooks {
        std::function<void()> pump;                      // process pending events
        std::function<void(int count)> started;          // rows to walk
        std::function<void(int position)> progress;      // rows done
        std::function<void(const QString& key)> current; // key of the row being processed
        std::function<void(const QString& line)> report; // a line of the report
    };
    enum class Outcome { Done, NoZippedField };

    // databaseName: the connection the program works on ("DB").
    explicit CompressPass(MaintLog& log, QString databaseName = QStringLiteral("DB"));
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // One pass: every raw row above the threshold whose mark reads "0" gets its zlib blob
    // and the mark "1", each row whole (blob and mark together); rows are committed in
    // groups of 32 rows or 250 ms of work, so a pass cut short loses at most its last group,
    // whose rows stay raw and marked "0" for the next pass. The first report line is the key of the last row
    // seen by an earlier pass of this object followed by "- Blob initial vide" ("CanModify =
    // False" on a read-only table). Engine errors are raised; the rows finished stay done.
    Outcome run();

    // Deletes measurements whose FK_DAT names no Data row. Posture measurements (TYPE "W"),
    // whose acquisition lives in Posturo.DB, are kept. Each deletion is logged. Returns the
    // number of rows deleted.
    int clean();

    QString lastKey() const { return lastKey_; }
    int compressedRows() const { return compressed_; }
    int problemRows() const { return problems_; }

private:
    void setKey(const QString& key);
    void line(const QString& text, bool toLog);
    MaintLog& log_;
    QString db_;
    Hooks hooks_;
    QString lastKey_;
    int compressed_ = 0;
    int problems_ = 0;
};

} // namespace basekeep
