#pragma once
// Messages between processes of the same user, and the single-instance guard.
//
// A LocalWindow stands in for a top-level window that other programs can find and send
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
#include <orvo/platform/Messages.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace orvo::platform {

// The per-user folder of sockets and locks, created when missing; empty (with *error set)
// when it cannot be made safe.
QString ipcFolder(QString* error = nullptr);

class LocalWindow : public QObject {
    Q_OBJECT
public:
    // title: the window's title; when a target widget is set, its live windowTitle()
    // is used instead.
    explicit LocalWindow(const QString& windowClass, const QString& title = QString(),
                         QObject* parent = nullptr);
    ~LocalWindow() override;

    // Messages go to this widget through SendMessage / PostMessage (by its handle), and
    // "bring to front" shows, raises and activates its window; a minimised window comes back
    // in the state it was last shown in (maximised, full screen or normal).
    void setTarget(QWidget* widget);
    QWidget* target() const;
    // Called for messages when no target is set (a posted message runs it from the
    // event loop).
    void setHandler(MessageHandler handler);

    QString windowClass() const { return class_; }
    QString title() const;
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QString class_;
    QString title_;
    QString instance_;
    QPointer<QWidget> target_;
    Qt::WindowStates shownState_;   // the target window's last state that was not minimised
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
// Queues a message in the window of the class whose instance is `instance` (LocalWindow::
// setInstance); false when none is, with the instances of the class's other windows in `others`.
bool postToInstance(const QString& windowClass, const QString& instance, uint32_t msg, WPARAM wParam,
                    LPARAM lParam, QStringList* others = nullptr, int timeoutMs = 5000);
// Shows, raises and activates the first matching window (of that instance when one is given);
// false when none matches.
bool bringWindowToFront(const QString& windowClass, const QString& title = QString(),
                        int timeoutMs = 5000, const QString& instance = QString());

// The second start's part of the guard: brings the running instance's window of the class
// (of that instance when one is given) to the front; when there is none yet (the first instance
// is still starting), shows programName + " already running !" through dialogs() (caption
// programName, error icon, OK). Returns whether the window was found. Ending the process is the
// caller's.
bool announceRunningInstance(const QString& windowClass, const QString& programName,
                             const QString& instance = QString());

// The canonical path of the running executable (links resolved).
QString canonicalExecutablePath();
// The instance of a program folder (LocalWindow::setInstance): its canonical path (links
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

} // namespace orvo::platform
