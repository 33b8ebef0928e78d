#pragma once
// The compression pass over table Data and the clean-up of measurements without their
// acquisition row, without windows: the window gives hooks for its report, progress and
// key field, and for processing pending events.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace dbe { class EngineError; }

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
        std::function<void()> compacting;                // the free pages are being given back
    };
    enum class Outcome { Done, NoZippedField, ReadOnly };

    // The report line of a pass on a table that cannot be written.
    static const QString kReadOnlyText;

    // databaseName: the connection the program works on ("DB").
    explicit CompressPass(MaintLog& log, QString databaseName = QStringLiteral("DB"));
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // One pass: every raw row above the threshold whose mark reads "0" gets its zlib blob
    // and the mark "1", each row whole (blob and mark together); rows are committed in
    // groups of 32 rows or 250 ms of work, so a pass cut short loses at most its last group,
    // whose rows stay raw and marked "0" for the next pass. A row marked "0" whose recording is
    // already a stream of the blob codec (its mark lost) is not compressed again: it gets its
    // mark "1" back. The first report line is the key of the last row seen by an earlier pass
    // of this object followed by "- Blob initial vide" ("CanModify = False" on a table that
    // cannot be written). After the rows, the report and the log say how many recordings were
    // compressed (and marks set back), and the pages the pass left free are given back to the
    // system (dbe::Compact: the table whole before and after, also when the program is killed
    // meanwhile) with a line saying how much; a table another program has open keeps them, and
    // a line says so. Engine errors of the rows are raised; the rows finished stay done.
    Outcome run();

    // Deletes measurements whose FK_DAT names no Data row. Posture measurements (TYPE "W"),
    // whose acquisition lives in Posturo.DB, are kept. Each deletion is logged. Returns the
    // number of rows deleted.
    int clean();

    QString lastKey() const { return lastKey_; }
    int compressedRows() const { return compressed_; }
    int problemRows() const { return problems_; }
    int marksSet() const { return marksSet_; }
    // Bytes the last pass gave back to the system (0 when none).
    qint64 freedBytes() const { return freed_; }

private:
    void setKey(const QString& key);
    void line(const QString& text, bool toLog);
    MaintLog& log_;
    QString db_;
    Hooks hooks_;
    QString lastKey_;
    void giveBackFreePages(const QString& file);
    int compressed_ = 0;
    int problems_ = 0;
    int marksSet_ = 0;
    qint64 freed_ = 0;
};

// A size in bytes as the reports give it: "87,3 Mo", "512 Ko", "300 octets".
QString SizeText(qint64 bytes);

// The report line of free pages that could not be given back (free bytes of a table file of
// fileSize bytes): in French, with what to do; on a full disk, with about the room it needs.
QString CompactFailureText(const dbe::EngineError& e, qint64 free, qint64 fileSize);

} // namespace basekeep
