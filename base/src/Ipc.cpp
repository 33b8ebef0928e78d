/*
 * Carries window messages between processes of one user over Unix-domain sockets in a private
 * folder. Each LocalEndpoint listens on a socket named from its class, process id and a sequence
 * number. A sender lists the class's sockets, queries each for its title and instance, then sends
 * a 28-byte request and reads a reply of header, title and instance. Both ends check the other
 * side's user id with SO_PEERCRED, and a window of the calling process is reached directly through
 * liveWindows() rather than a socket. SingleInstance uses an flock()ed file in the same folder to
 * tell whether another process holds a key.
 */
#include <orvo/base/Ipc.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvo::base {

namespace {

constexpr char kRequestMagic[4] = {'O', 'R', 'V', 'O'};
constexpr char kReplyMagic[4] = {'O', 'R', 'V', 'R'};
constexpr quint8 kVersion = 1;
// Request bytes: 0-3 magic, 4 version, 5 kind, 6-7 zero, 8-11 msg, 12-19 wParam, 20-27 lParam, all
// in host byte order.
constexpr int kRequestSize = 28;
// Reply header: 0-3 magic, 4 status, 5 flags, 6-7 zero, 8-15 result, 16-19 title length. The
// title, a 4-byte instance length and the instance follow it.
constexpr int kReplyHeaderSize = 20;
// Caps both title and instance in bytes: longer ones are cut when written, and a larger length
// read back rejects the reply.
constexpr quint32 kMaxTitle = 4096;
constexpr int kIdleConnectionMs = 10000;

enum Kind : quint8 { KindSend = 1, KindPost = 2, KindQuery = 3, KindFront = 4 };

struct Request {
    quint8 kind = 0;
    quint32 msg = 0;
    qint64 wParam = 0;
    qint64 lParam = 0;
};

struct Reply {
    // Nonzero means failure; both places that answer set 0.
    quint8 status = 1;
    qint64 result = 0;
    QString title;
    QString instance;
};

constexpr quint8 kReplyHasInstance = 1;

QByteArray encodeRequest(const Request& r) {
    QByteArray b(kRequestSize, '\0');
    char* p = b.data();
    std::memcpy(p, kRequestMagic, 4);
    p[4] = char(kVersion);
    p[5] = char(r.kind);
    std::memcpy(p + 8, &r.msg, 4);
    std::memcpy(p + 12, &r.wParam, 8);
    std::memcpy(p + 20, &r.lParam, 8);
    return b;
}

bool decodeRequest(const QByteArray& b, Request& r) {
    if (b.size() != kRequestSize || std::memcmp(b.constData(), kRequestMagic, 4) != 0 ||
        quint8(b[4]) != kVersion)
        return false;
    const char* p = b.constData();
    r.kind = quint8(p[5]);
    std::memcpy(&r.msg, p + 8, 4);
    std::memcpy(&r.wParam, p + 12, 8);
    std::memcpy(&r.lParam, p + 20, 8);
    // Only kinds 1 to 4 are accepted; any other value makes the request invalid.
    return r.kind >= KindSend && r.kind <= KindFront;
}

QByteArray encodeReply(const Reply& r) {
    QByteArray title = r.title.toUtf8().left(kMaxTitle);
    QByteArray b(kReplyHeaderSize, '\0');
    char* p = b.data();
    std::memcpy(p, kReplyMagic, 4);
    p[4] = char(r.status);
    // Always set, so the instance length is always written, even when it is zero.
    p[5] = char(kReplyHasInstance);
    std::memcpy(p + 8, &r.result, 8);
    const quint32 len = quint32(title.size());
    std::memcpy(p + 16, &len, 4);
    const QByteArray instance = r.instance.toUtf8().left(kMaxTitle);
    const quint32 instanceLen = quint32(instance.size());
    QByteArray tail(4, '\0');
    std::memcpy(tail.data(), &instanceLen, 4);
    return b + title + tail + instance;
}

// The user id of the process at the other end of a connected local socket.
bool peerUid(qintptr fd, uid_t& uid) {
    if (fd < 0)
        return false;
    ucred cred{};
    socklen_t len = sizeof cred;
    // Linux-specific; a short or failed answer counts as an unknown peer.
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    uid = cred.uid;
    return true;
}

// Lowercases, keeps a-z, 0-9 and '_', and writes every other UTF-8 byte as %hh, so "My App"
// becomes "my%20app". A result over 40 characters becomes "h" plus 32 hex digits of its SHA-256.
QString encodeClass(const QString& cls) {
    const QByteArray utf8 = cls.toLower().toUtf8();
    QString out;
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    if (out.size() > 40) // keep the socket path well within the 108 bytes of sun_path
        out = QStringLiteral("h") +
              QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(32));
    return out;
}

// "My App" gives "w-my%20app-"; the trailing '-' keeps class "a" from matching sockets of class
// "ab".
QString classPrefix(const QString& cls) { return QStringLiteral("w-") + encodeClass(cls) + QLatin1Char('-'); }

// Every endpoint constructed in this process, added by the constructor and removed by the
// destructor.
QList<LocalEndpoint*>& liveWindows() {
    static QList<LocalEndpoint*> list;
    return list;
}

LocalEndpoint* localWindowAt(const QString& path) {
    for (LocalEndpoint* w : liveWindows())
        if (w->isListening() && w->socketPath() == path)
            return w;
    return nullptr;
}

// Sockets of a class, in name order.
QStringList candidates(const QString& cls) {
    const QString folder = ipcFolder();
    if (folder.isEmpty() || cls.isEmpty())
        return {};
    const QString prefix = classPrefix(cls);
    QStringList out;
    const QStringList names = QDir(folder).entryList(QStringList{prefix + QStringLiteral("*.sock")},
                                                     QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
    // QDir name filters ignore case by default, so this also drops names that differ only in case.
    for (const QString& n : names)
        if (n.startsWith(prefix))
            out << folder + QLatin1Char('/') + n;
    return out;
}

bool exchange(const QString& path, const Request& req, Reply& reply, int timeoutMs) {
    if (LocalEndpoint* w = localWindowAt(path)) {
        // A window of this process: no socket, which would wait on our own event loop.
        reply.status = 0;
        reply.title = w->title();
        reply.instance = w->instance();
        reply.result = 0;
        if (req.kind == KindSend || req.kind == KindPost)
            reply.result = w->deliver(req.msg, WPARAM(req.wParam), LPARAM(req.lParam), req.kind == KindPost);
        else if (req.kind == KindFront)
            w->bringToFront();
        return true;
    }
    // A negative timeout is treated as zero.
    QDeadlineTimer deadline(timeoutMs < 0 ? 0 : timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    uid_t uid = 0;
    // A socket served by another user is dropped before anything is written to it.
    if (!peerUid(socket.socketDescriptor(), uid) || uid != geteuid()) {
        socket.abort();
        return false;
    }
    socket.write(encodeRequest(req));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    QByteArray data;
    // Data is gathered until a whole reply is present, the deadline passes or the peer
    // disconnects.
    for (;;) {
        data += socket.readAll();
        if (data.size() >= kReplyHeaderSize) {
            if (std::memcmp(data.constData(), kReplyMagic, 4) != 0)
                return false;
            quint32 len = 0;
            std::memcpy(&len, data.constData() + 16, 4);
            if (len > kMaxTitle)
                return false;
            const qsizetype titleEnd = kReplyHeaderSize + qsizetype(len);
            // a reply without instance ends with its title (a window of an older program)
            const bool withInstance = quint8(data[5]) & kReplyHasInstance;
            qsizetype end = titleEnd;
            quint32 instanceLen = 0;
            // When the instance length has not arrived yet, end is set just past it so that the
            // loop waits for more data.
            if (withInstance && data.size() >= titleEnd + 4) {
                std::memcpy(&instanceLen, data.constData() + titleEnd, 4);
                if (instanceLen > kMaxTitle)
                    return false;
                end = titleEnd + 4 + qsizetype(instanceLen);
            } else if (withInstance) {
                end = titleEnd + 4;
            }
            if (data.size() >= end) {
                reply.status = quint8(data[4]);
                std::memcpy(&reply.result, data.constData() + 8, 8);
                reply.title = QString::fromUtf8(data.constData() + kReplyHeaderSize, len);
                reply.instance = withInstance ? QString::fromUtf8(data.constData() + titleEnd + 4, instanceLen) : QString();
                // A complete reply counts as success only with status 0.
                return reply.status == 0;
            }
        }
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            return false;
        // A failed wait still continues when bytes are already buffered.
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.bytesAvailable() == 0)
            return false;
    }
}

bool titleMatches(const QString& wanted, const QString& actual) {
    return wanted.isEmpty() || wanted.compare(actual, Qt::CaseInsensitive) == 0;
}

// The first live window of the class with the title (any title when empty) and of the instance
// (any instance when empty); the instances of the other windows of the class go to `others`.
QString findPath(const QString& cls, const QString& title, int timeoutMs, const QString& instance = QString(),
                 QStringList* others = nullptr) {
    // Each candidate is given the full timeout, so with three unreachable sockets and 2000 ms the
    // search can take about six seconds.
    for (const QString& path : candidates(cls)) {
        Request q;
        q.kind = KindQuery;
        Reply r;
        if (!exchange(path, q, r, timeoutMs) || !titleMatches(title, r.title))
            continue;
        if (instance.isEmpty() || instance == r.instance)
            return path;
        if (others)
            *others << r.instance;
    }
    return QString();
}

bool processAlive(qint64 pid) {
    if (pid <= 0)
        return false;
    // Signal 0 only tests for the process; EPERM means it exists under another user, so only ESRCH
    // counts as gone.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Removes socket files of the class left by processes that no longer exist.
void removeStaleSockets(const QString& folder, const QString& prefix) {
    const QStringList names = QDir(folder).entryList(QStringList{prefix + QStringLiteral("*.sock")},
                                                     QDir::System | QDir::Files | QDir::Hidden);
    for (const QString& n : names) {
        const QString rest = n.mid(prefix.size());
        bool ok = false;
        // What follows the prefix is "<pid>-<seq>.sock", so "4711-2.sock" gives 4711. A name
        // without a number is left in place.
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (ok && !processAlive(pid))
            QFile::remove(folder + QLatin1Char('/') + n);
    }
}

bool ensurePrivateFolder(const QString& path, QString* error) {
    const QByteArray p = QFile::encodeName(path);
    // An existing folder is accepted here and checked by the steps below.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // lstat() does not follow a symlink, so a symlink fails the folder check.
    if (::lstat(p.constData(), &st) != 0) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (st.st_uid != geteuid()) {
        if (error)
            *error = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    // Any group or other permission bit refuses the folder; the mode is reported in octal, for
    // example 755.
    if ((st.st_mode & 077) != 0) {
        if (error)
            *error = QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

} // namespace

QString ipcFolder(QString* error) {
    QString folder;
    // ORVO_IPC_DIR wins, then XDG_RUNTIME_DIR/orvo when that path is absolute, then
    // /tmp/orvo-<euid>.
    const QByteArray own = qgetenv("ORVO_IPC_DIR");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!own.isEmpty()) {
        folder = QFile::decodeName(own);
    } else if (!runtime.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(runtime))) {
        folder = QFile::decodeName(runtime) + QStringLiteral("/orvo");
    } else {
        folder = QStringLiteral("/tmp/orvo-%1").arg(geteuid());
    }
    // "/run/x/" becomes "/run/x", but "/" stays.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // Only a relative ORVO_IPC_DIR can reach this.
    if (!QDir::isAbsolutePath(folder)) {
        if (error)
            *error = QStringLiteral("Folder of local windows is not absolute: %1").arg(folder);
        return QString();
    }
    if (!ensurePrivateFolder(folder, error))
        return QString();
    return folder;
}

// ---- LocalEndpoint

LocalEndpoint::LocalEndpoint(const QString& windowClass, const QString& title, QObject* parent)
    : QObject(parent), class_(windowClass), title_(title) {
    liveWindows().append(this);
}

LocalEndpoint::~LocalEndpoint() {
    // Taken off the list first, so exchange() no longer treats it as local.
    liveWindows().removeAll(this);
    close();
}

void LocalEndpoint::setHandler(MessageHandler handler) { handler_ = std::move(handler); }

QString LocalEndpoint::title() const { return title_; }

void LocalEndpoint::setTitle(const QString& title) { title_ = title; }
void LocalEndpoint::setInstance(const QString& instance) { instance_ = instance; }

bool LocalEndpoint::listen() {
    close();
    error_.clear();
    if (class_.isEmpty()) {
        error_ = QStringLiteral("A local window needs a class");
        return false;
    }
    const QString folder = ipcFolder(&error_);
    if (folder.isEmpty())
        return false;
    const QString prefix = classPrefix(class_);
    // Sockets of dead processes are cleared first, so findPath() does not waste its timeout on
    // them.
    removeStaleSockets(folder, prefix);
    // Shared by every endpoint of the process, so two windows of one class get distinct paths such
    // as "w-cls-4711-1.sock" and "w-cls-4711-2.sock".
    static int sequence = 0;
    path_ = folder + QLatin1Char('/') + prefix + QString::number(::getpid()) + QLatin1Char('-') +
            QString::number(++sequence) + QStringLiteral(".sock");
    QFile::remove(path_);
    server_ = new QLocalServer(this);
    // Limits access to the socket file to the owning user, in addition to the peer uid check.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        error_ = QStringLiteral("Cannot listen on %1: %2").arg(path_, server_->errorString());
        delete server_;
        server_ = nullptr;
        path_.clear();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &LocalEndpoint::onNewConnection);
    return true;
}

void LocalEndpoint::close() {
    if (server_) {
        server_->close(); // removes the socket file
        delete server_;
        server_ = nullptr;
        // Removes the file in case the server's close left it behind.
        QFile::remove(path_);
    }
    path_.clear();
}

bool LocalEndpoint::isListening() const { return server_ && server_->isListening(); }

void LocalEndpoint::onNewConnection() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* s = server_->nextPendingConnection();
        if (!s)
            break;
        uid_t uid = uid_t(-1);
        // uid_t(-1) is reported when the peer's id could not be read.
        if (!peerUid(s->socketDescriptor(), uid) || uid != geteuid()) {
            ++refused_;
            s->abort();
            s->deleteLater();
            emit peerRefused(uint(uid));
            continue;
        }
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] { onReadyRead(s); });
        // A peer that connects and sends nothing is dropped; one whose request is being
        // handled (a handler may run a modal dialog) is kept until it has its reply.
        QTimer::singleShot(kIdleConnectionMs, s, [s] {
            if (!s->property("_orvo_busy").toBool()) {
                s->abort();
                s->deleteLater();
            }
        });
        // Data may already be buffered before the readyRead connection exists.
        if (s->bytesAvailable() > 0)
            onReadyRead(s);
    }
}

void LocalEndpoint::onReadyRead(QLocalSocket* s) {
    // Each connection handles one request and waits until all 28 bytes are there.
    if (s->property("_orvo_busy").toBool() || s->bytesAvailable() < kRequestSize)
        return;
    // Marked before the handler runs, so a nested event loop neither starts a second request nor
    // lets the idle timer drop the connection.
    s->setProperty("_orvo_busy", true);
    Request req;
    if (!decodeRequest(s->read(kRequestSize), req)) {
        s->abort();
        s->deleteLater();
        return;
    }
    // The handler may destroy the socket or this endpoint; both are checked before replying.
    QPointer<QLocalSocket> guard(s);
    QPointer<LocalEndpoint> self(this);
    Reply reply;
    reply.status = 0;
    switch (req.kind) {
    case KindSend:
    case KindPost:
        reply.result = deliver(req.msg, WPARAM(req.wParam), LPARAM(req.lParam), req.kind == KindPost);
        break;
    case KindFront:
        bringToFront();
        break;
    default:
        break;
    }
    if (!guard)
        return;
    // When the endpoint is gone, the reply carries an empty title and instance.
    if (self) {
        reply.title = title();
        reply.instance = instance();
    }
    guard->write(encodeReply(reply));
    guard->flush();
    guard->disconnectFromServer();
}

LRESULT LocalEndpoint::deliver(uint32_t msg, WPARAM wParam, LPARAM lParam, bool post) {
    // Emitted for each sent or posted message, before any handler sees it.
    emit messageReceived(uint(msg), qint64(wParam), qint64(lParam));
    LRESULT taken = 0;
    // The base version always returns false, so the handler is used.
    if (deliverToWindow(msg, wParam, lParam, post, &taken))
        return taken;
    if (!handler_)
        return 0;
    // A posted message runs the handler on a later turn of the event loop and answers 0 right
    // away.
    if (post) {
        QTimer::singleShot(0, this, [this, msg, wParam, lParam] {
            if (auto h = handler_) {
                LRESULT ignored = 0;
                h(msg, wParam, lParam, ignored);
            }
        });
        return 0;
    }
    // A copy keeps the function alive even if the handler replaces itself while running.
    auto h = handler_;
    LRESULT result = 0;
    if (!h(msg, wParam, lParam, result))
        return 0;
    return result;
}

bool LocalEndpoint::deliverToWindow(uint32_t, WPARAM, LPARAM, bool, LRESULT*) { return false; }

void LocalEndpoint::bringToFront() {
    emit activateRequested();
    showWindow();
}

// ---- finding and sending

bool findWindow(const QString& windowClass, const QString& title) {
    // Each candidate gets 2000 ms.
    return !findPath(windowClass, title, 2000).isEmpty();
}

bool sendToWindow(const QString& windowClass, const QString& title, uint32_t msg, WPARAM wParam, LPARAM lParam,
                  LRESULT* result, int timeoutMs) {
    // Finds the first window with a matching title; the same timeout applies to the search and to
    // the send.
    const QString path = findPath(windowClass, title, timeoutMs);
    if (path.isEmpty())
        return false;
    Request req;
    req.kind = KindSend;
    req.msg = msg;
    req.wParam = qint64(wParam);
    req.lParam = qint64(lParam);
    Reply r;
    if (!exchange(path, req, r, timeoutMs))
        return false;
    if (result)
        *result = LRESULT(r.result);
    return true;
}

namespace {
bool postTo(const QString& path, uint32_t msg, WPARAM wParam, LPARAM lParam, int timeoutMs) {
    Request req;
    req.kind = KindPost;
    req.msg = msg;
    req.wParam = qint64(wParam);
    req.lParam = qint64(lParam);
    Reply r;
    return exchange(path, req, r, timeoutMs);
}
} // namespace

bool postToWindow(const QString& windowClass, const QString& title, uint32_t msg, WPARAM wParam, LPARAM lParam,
                  int timeoutMs) {
    const QString path = findPath(windowClass, title, timeoutMs);
    return !path.isEmpty() && postTo(path, msg, wParam, lParam, timeoutMs);
}

bool postToInstance(const QString& windowClass, const QString& instance, uint32_t msg, WPARAM wParam, LPARAM lParam,
                    QStringList* others, int timeoutMs) {
    // The title is ignored here; `others` collects the instances of the windows that did not
    // match.
    const QString path = findPath(windowClass, QString(), timeoutMs, instance, others);
    return !path.isEmpty() && postTo(path, msg, wParam, lParam, timeoutMs);
}

bool bringWindowToFront(const QString& windowClass, const QString& title, int timeoutMs, const QString& instance) {
    const QString path = findPath(windowClass, title, timeoutMs, instance);
    if (path.isEmpty())
        return false;
    Request req;
    req.kind = KindFront;
    Reply r;
    return exchange(path, req, r, timeoutMs);
}

QString programFolderInstance(const QString& folder) {
    if (folder.isEmpty())
        return QString();
    const QFileInfo fi(folder);
    const QString canonical = fi.canonicalFilePath();
    // canonicalFilePath() is empty for a missing folder, so "/opt/a/../b/" then gives "/opt/b".
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

QString canonicalExecutablePath() {
    // Resolves the running executable through Linux's /proc link, following symlinks.
    char* resolved = ::realpath("/proc/self/exe", nullptr);
    if (!resolved)
        return QString();
    const QString path = QFile::decodeName(resolved);
    std::free(resolved);
    return path;
}

// ---- single instance

SingleInstance::SingleInstance(QString key) : key_(std::move(key)) {}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::isFirst() {
    // 0 means not asked yet, 1 first, 2 another holds the lock; the answer is cached.
    if (state_ != 0)
        return state_ == 1;
    // Any failure below counts as first, with error_ explaining why, so errors never block the
    // program from starting.
    state_ = 1; // unless another process holds the lock
    const QString folder = ipcFolder(&error_);
    if (folder.isEmpty())
        return true;
    // Any key becomes a fixed 32-hex-digit file name.
    const QByteArray digest = QCryptographicHash::hash(key_.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    lockPath_ = folder + QStringLiteral("/instance-") + QString::fromLatin1(digest) + QStringLiteral(".lock");
    const QByteArray p = QFile::encodeName(lockPath_);
    // O_NOFOLLOW refuses a symlink at the lock path, and O_CLOEXEC keeps the descriptor out of
    // child processes.
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("Cannot open %1: %2").arg(lockPath_, QString::fromLocal8Bit(std::strerror(errno)));
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        error_ = QStringLiteral("%1 is not a lock file of this user").arg(lockPath_);
        return true;
    }
    // A non-blocking exclusive lock; EWOULDBLOCK means another process holds it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            state_ = 2;
            return false;
        }
        error_ = QStringLiteral("Cannot lock %1: %2").arg(lockPath_, QString::fromLocal8Bit(std::strerror(e)));
        return true;
    }
    // The descriptor stays open to keep the lock until release() or the end of the process.
    fd_ = fd;
    // The holder's process id, for whoever looks at the folder.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd_, 0) == 0 && ::write(fd_, pid.constData(), size_t(pid.size())) < 0) {
        // informative only
    }
    return true;
}

void SingleInstance::release() {
    // The lock file is left in place; only the lock is given up.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace orvo::base
