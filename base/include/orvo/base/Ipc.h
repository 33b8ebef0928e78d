#pragma once
// Messages between processes of the same user, and the single-instance guard, without windows
// (orvo-notify uses these alone; the window that other programs reach is platform's LocalWindow).
//
// A LocalEndpoint stands in for a top-level window that other programs can find and send
// messages to (FindWindow / SendMessage across processes). Each one listens on a local
// (Unix domain) socket in the per-user folder ipcFolder():
//   - the folder is $ORVO_IPC_DIR when set (tests), else $XDG_RUNTIME_DIR/orvo, else
//     /tmp/orvo-<uid>; it is created with mode 0700 and refused unless it is a real
//     folder (not a link) owned by the user with no access for group or others;
//   - the socket file is "w-<class>-<pid>-<n>.sock" (<class> lower-cased, characters
//     outside [a-z0-9_] written %XX, long names hashed), so several windows of a class may
//     exist; window classes compare case-insensitively;
//   - every accepted connection's peer user id is read with SO_PEERCRED and the
//     connection is dropped unless it is this user's (root too, unless we are root); the
//     client checks the listener's user id the same way.
//
// Wire format (native byte order, one request per connection):
//   request  28 bytes: "ORVO", u8 version (1), u8 kind, u16 0, u32 msg, i64 wParam, i64 lParam
//            kind 1 = send (wait for the result), 2 = post (queued, result 0),
//                 3 = query (title only), 4 = bring to front
//   reply    "ORVR", u8 status (0 done, 1 refused), u8 flags, u16 0, i64 result,
//            u32 title length, title in UTF-8 (at most 4096 bytes);
//            flags bit 0: u32 instance length and the instance in UTF-8 (at most 4096 bytes)
//            follow the title (a reader of the title alone ignores them)
#include <orvo/base/WindowMessages.h>

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace orvo::base {

// The per-user folder of sockets and locks, created when missing; empty (with *error set)
// when it cannot be made safe.
QString ipcFolder(QString* error = nullptr);

class LocalEndpoint : public QObject {
    Q_OBJECT
public:
    explicit LocalEndpoint(const QString& windowClass, const QString& title = QString(),
                           QObject* parent = nullptr);
    ~LocalEndpoint() override;

    // Called for messages when no window takes them (a posted message runs it from the event
    // loop).
    void setHandler(MessageHandler handler);

    QString windowClass() const { return class_; }
    // The title other programs find it by.
    virtual QString title() const;
    void setTitle(const QString& title);
    // What tells this window from the other windows of its class: the program folder of the
    // program that shows it, so that a notice reaches the program of its own practice.
    QString instance() const { return instance_; }
    void setInstance(const QString& instance);

    // Starts listening; false with errorString() when the folder or socket cannot be made.
    bool listen();
    void close();
    bool isListening() const;
    QString errorString() const { return error_; }
    QString socketPath() const { return path_; }
    // Connections dropped because the peer was another user (or unreadable).
    int refusedPeers() const { return refused_; }

    // Delivers a message as if it came from another process (used in-process).
    LRESULT deliver(uint32_t msg, WPARAM wParam, LPARAM lParam, bool post);
    void bringToFront();

signals:
    void messageReceived(uint msg, qint64 wParam, qint64 lParam);
    void activateRequested();
    void peerRefused(uint peerUid);

protected:
    // An endpoint that stands for a window hands the message to it: true when it took it (its
    // result in *result), false to leave it to the handler.
    virtual bool deliverToWindow(uint32_t msg, WPARAM wParam, LPARAM lParam, bool post, LRESULT* result);
    // Shows the window an endpoint stands for in front; nothing without one.
    virtual void showWindow() {}

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QString class_;
    QString title_;
    QString instance_;
    MessageHandler handler_;
    QLocalServer* server_ = nullptr;
    QString path_;
    QString error_;
    int refused_ = 0;
};

// True when a window of the class exists in this user's session; an empty title matches
// any window, otherwise the title compares case-insensitively.
bool findWindow(const QString& windowClass, const QString& title = QString());
// Sends a message to the first matching window and waits for its result (timeoutMs).
// False when no window matches or it does not answer in time.
bool sendToWindow(const QString& windowClass, const QString& title, uint32_t msg,
                  WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr, int timeoutMs = 5000);
// Queues a message in the first matching window; false when none matches.
bool postToWindow(const QString& windowClass, const QString& title, uint32_t msg,
                  WPARAM wParam, LPARAM lParam, int timeoutMs = 5000);
// Queues a message in the window of the class whose instance is `instance` (LocalEndpoint::
// setInstance); false when none is, with the instances of the class's other windows in `others`.
bool postToInstance(const QString& windowClass, const QString& instance, uint32_t msg, WPARAM wParam,
                    LPARAM lParam, QStringList* others = nullptr, int timeoutMs = 5000);
// Shows, raises and activates the first matching window (of that instance when one is given);
// false when none matches.
bool bringWindowToFront(const QString& windowClass, const QString& title = QString(),
                        int timeoutMs = 5000, const QString& instance = QString());

// The canonical path of the running executable (links resolved).
QString canonicalExecutablePath();
// The instance of a program folder (LocalEndpoint::setInstance): its canonical path (links
// resolved, no trailing separator), or its clean absolute path when it cannot be resolved.
QString programFolderInstance(const QString& folder);

// Single-instance guard: an exclusive flock on "instance-<hash of key>.lock" in
// ipcFolder(), held for the life of the object (the kernel drops it when the process
// ends, however it ends). The key defaults to the canonical executable path, so every
// start of the same executable uses the same lock.
class SingleInstance {
public:
    explicit SingleInstance(QString key = canonicalExecutablePath());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True in the first instance (the lock is taken on the first call and kept).
    // When the per-user folder is unsafe or the lock file cannot be opened the guard
    // cannot work: it answers true (the program runs) and errorString() says why.
    bool isFirst();
    QString key() const { return key_; }
    QString lockPath() const { return lockPath_; }
    QString errorString() const { return error_; }
    void release();

private:
    QString key_;
    QString lockPath_;
    QString error_;
    int fd_ = -1;
    int state_ = 0; // 0 not asked, 1 first, 2 second
};

} // namespace orvo::base
