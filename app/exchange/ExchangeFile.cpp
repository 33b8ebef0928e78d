#include "ExchangeFile.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo99::exchange {

namespace {

constexpr int64_t kPiece = 1 << 16;

// Writes all of `bytes` at `offset`.
bool writeAt(int fd, const QByteArray& bytes, int64_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The bytes taken, overwritten with spaces in place (line ends kept, so that the lines after
// them keep theirs). Only the pieces that hold something else are written.
bool blankInPlace(int fd, int64_t taken)
{
    QByteArray piece;
    for (int64_t pos = 0; pos < taken;) {
        piece.resize(qsizetype(qMin(kPiece, taken - pos)));
        const ssize_t n = ::pread(fd, piece.data(), size_t(piece.size()), off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        piece.resize(n);
        bool changed = false;
        for (char& b : piece)
            if (!isBlankByte(b)) {
                b = ' ';
                changed = true;
            }
        if (changed && !writeAt(fd, piece, pos))
            return false;
        pos += n;
    }
    return true;
}

// Empties the file when no other program holds it open and it holds nothing but the bytes
// taken. While the write lease is held, a program that opens the file waits in its open() until
// the lease is released; the kernel tells the holder with SIGIO, which is ignored meanwhile
// (the lease is given back at once anyway).
bool emptyWhenAlone(int fd, int64_t taken)
{
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGIO, &ignore, &before) != 0)
        return false;
    bool emptied = false;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && int64_t(st.st_size) == taken)
            emptied = ::ftruncate(fd, 0) == 0;
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    ::sigaction(SIGIO, &before, nullptr);
    return emptied;
}

} // namespace

ExchangeFileState exchangeFileState(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ExchangeFileState::Missing : ExchangeFileState::Unreadable;
    if (S_ISLNK(st.st_mode))
        return ExchangeFileState::Link;
    if (!S_ISREG(st.st_mode))
        return ExchangeFileState::NotAFile;
    // opened as the reading opens it, and as its end opens it to empty it (nothing is written)
    for (const int mode : {O_RDONLY, O_WRONLY}) {
        const int fd = ::open(name.constData(), mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP)
                return ExchangeFileState::Link;   // made a link meanwhile
            return mode == O_RDONLY ? ExchangeFileState::Unreadable : ExchangeFileState::Unwritable;
        }
        ::close(fd);
    }
    return ExchangeFileState::Usable;
}

int64_t exchangeFileSize(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

bool openExchangeFile(QFile& f, const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool isBlankByte(char b) { return b == ' ' || b == '\r' || b == '\n'; }

int64_t blankEnd(QFile& f, int64_t from, QCryptographicHash* hash)
{
    const int64_t size = f.size();
    int64_t pos = from;
    if (!f.seek(from))
        return from;
    if (from == 0) {
        const QByteArray bom("\xEF\xBB\xBF");
        if (f.peek(3) == bom) {
            f.read(3);
            if (hash)
                hash->addData(bom);
            pos = 3;
        }
    }
    while (pos < size) {
        const QByteArray piece = f.read(kPiece);
        if (piece.isEmpty())
            break;
        qsizetype k = 0;
        while (k < piece.size() && isBlankByte(piece.at(k)))
            ++k;
        if (hash)
            hash->addData(QByteArrayView(piece).first(k));
        pos += k;
        if (k < piece.size())
            break;
    }
    return pos;
}

int64_t recordEnd(QFile& f, int64_t start)
{
    const int64_t size = f.size();
    if (!f.seek(start))
        return -1;
    int lineEnds = 0;
    int64_t pos = start;
    bool tail = false;       // bytes after the last line end
    bool afterCr = false;    // the last byte read was a CR: an LF right after it is the same end
    while (pos < size) {
        const QByteArray piece = f.read(qMin(kPiece, size - pos));
        if (piece.isEmpty())
            return -1;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const char b = piece.at(i);
            if (b == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = b == '\r';
            tail = true;
            if (b == '\n' || b == '\r') {
                tail = false;
                if (++lineEnds == 12) {
                    int64_t end = pos + i + 1;
                    // the LF of a CR LF goes with it
                    if (b == '\r') {
                        char next = 0;
                        if (i + 1 < piece.size() ? piece.at(i + 1) == '\n' : (f.seek(end) && f.getChar(&next) && next == '\n'))
                            ++end;
                    }
                    return end;
                }
            }
        }
        pos += piece.size();
    }
    return lineEnds == 11 && tail ? size : -1;
}

bool removeTakenBytes(const QString& path, int64_t taken)
{
    if (taken <= 0)
        return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const bool done = emptyWhenAlone(fd, taken) || blankInPlace(fd, taken);
    ::close(fd);
    return done;
}

} // namespace orvo99::exchange
