#pragma once
// Zip archives (libzip): written whole or not at all, read entry by entry under a byte cap.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace orvo::platform {

// What an archive operation could not do: the archive (or the file) and the reason.
class ZipError : public std::runtime_error {
public:
    explicit ZipError(const QString& message);
    QString Message() const { return message_; }
private:
    QString message_;
};

// Progress of an archive operation, in bytes of the files (uncompressed).
struct ZipProgress {
    std::function<void(int64_t total)> started;     // the bytes the operation will process
    std::function<void(int64_t bytes)> processed;   // bytes processed since the last call
};

class OrvoZip {
public:
    // Writes an archive of the files, each stored under its file name without folders and
    // compressed at level 9, into a temporary file beside the destination that is renamed over
    // it once complete and flushed: an existing archive stays as it was until then, and a
    // failure leaves it untouched. Returns the number of files added. Raises ZipError.
    // With a notes folder, the write keeps a note there of its temporary files while it runs,
    // locked by the writing process, so that removeLeftovers can remove what a killed write left
    // (a folder that cannot be made keeps no note and stops nothing).
    static int write(const QString& destination, const QStringList& files, const ZipProgress& progress = {},
                     const QString& notes = {});
    // Removes the temporary files of the writes noted in the folder notes whose process no longer
    // runs (a note no process holds locked), and their notes. Only the noted names are removed:
    // the hidden ".<archive>.XXXXXX" file and its libzip companions ".<archive>.XXXXXX.YYYYYY".
    // Returns the number of files removed.
    static int removeLeftovers(const QString& notes);

    enum class Kind { File, Folder, Link, Other };
    struct Entry {
        QString name;            // as stored (UTF-8, or guessed from the archive's encoding)
        int64_t size = 0;        // uncompressed size the archive declares
        int64_t compressedSize = 0;
        uint32_t crc = 0;
        Kind kind = Kind::File;  // from the entry's attributes and name
        bool encrypted = false;
    };
    // The entries of an archive in stored order. Raises ZipError for a file that is no readable
    // archive (missing, truncated, inconsistent).
    static QList<Entry> list(const QString& archive);

    // Extracts the entry at index into destination, a new file (an existing file or link there is
    // an error, never written through). At most cap bytes are written; the entry must decompress
    // to exactly its declared size with its declared CRC. On any failure the partial file is
    // removed and ZipError raised.
    static void extract(const QString& archive, int index, const QString& destination, int64_t cap,
                        const ZipProgress& progress = {});
};

} // namespace orvo::platform
