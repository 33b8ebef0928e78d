#pragma once
// EXCHANGE.TXT as a file the practice software may keep open while it appends to it: what the
// readings took leaves it in place, the file is never replaced by another (a program writing
// through a handle it opened before would go on writing into a file nobody reads).
#include <QByteArray>
#include <QString>

#include <cstdint>

class QCryptographicHash;
class QFile;

namespace orvo99::exchange {

// What the program can do with EXCHANGE.TXT. It reads the file only when it is a regular file of
// the program folder, not a link (a link would have its target emptied and its lines copied into
// EXCHANGE.REJ), that it can read and then empty: a file it cannot empty would be applied again at
// every notice and every start.
enum class ExchangeFileState {
    Usable,
    Missing,
    Link,         // a symbolic link
    NotAFile,     // a folder, a pipe, a device, a socket
    Unreadable,
    Unwritable,   // another user's, read-only, immutable, on a read-only mount
};
ExchangeFileState exchangeFileState(const QString& path);
// The size of the file (its own, a link not followed); -1 when there is none.
int64_t exchangeFileSize(const QString& path);

// Opens the file for reading into `f` only when it is a regular file and not a link.
bool openExchangeFile(QFile& f, const QString& path);

// Blank bytes: the spaces and line ends that earlier readings left in place of what they took
// while another program held the file open, and the blank lines between records.
bool isBlankByte(char b);

// The offset of the first byte from `from` on that is not blank (the size of the file when
// there is none); the bytes passed over are added to `hash` when given. A UTF-8 byte-order mark
// at the very start of the file counts as blank.
int64_t blankEnd(QFile& f, int64_t from, QCryptographicHash* hash);

// Where the record starting at `start` ends: after its twelfth line end (CR LF, LF or CR), or
// at the end of the file when its twelfth line has none. -1 when its twelve lines are not all
// written yet. Read in pieces.
int64_t recordEnd(QFile& f, int64_t start);

// Takes the first `taken` bytes out of the file. When no other program holds the file open
// (a write lease on it says so, and keeps anyone who opens it meanwhile waiting until it is
// released) and the file holds nothing more, it is emptied; otherwise the bytes taken are
// overwritten in place with spaces, their line ends kept, and the bytes after them stay where
// they are, so that whatever another program appends meanwhile through its own handle stays.
// False when the file cannot be written, or is no longer a regular file (a link is not followed).
bool removeTakenBytes(const QString& path, int64_t taken);

} // namespace orvo99::exchange
