// Messages between processes of one user, the per-user folder, and the single-instance guard,
// without windows (the window over them is tested in tests/platform).
#include <orvo/base/Ipc.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support.h"

using namespace orvo::base;
using base_test::Helper;
using base_test::waitUntil;

namespace {

// Message number the helper processes stop on. Sent to the listener, it ends with exit code 0.
// Sent to the instance helper's window, it ends that process.
constexpr uint32_t kQuit = 0x7FFF;

// Fixture that points ORVO_IPC_DIR at a folder inside a fresh temporary directory, so each test
// works on its own folder and not the user's real one.
class Ipc : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(base.isValid());
        ipcDir = base.filePath("ipc");
        // qgetenv gives a null array when the variable is unset, which lets TearDown tell unset
        // apart from set to empty.
        old = qgetenv("ORVO_IPC_DIR");
        qputenv("ORVO_IPC_DIR", ipcDir.toUtf8());
    }
    void TearDown() override {
        // Restores the variable as it was: unset again if it was unset, otherwise its old value,
        // even after a test pointed it at a bad folder.
        if (old.isNull())
            qunsetenv("ORVO_IPC_DIR");
        else
            qputenv("ORVO_IPC_DIR", old);
    }
    QTemporaryDir base;
    QString ipcDir;
    QByteArray old;
};

// Mode bits as lstat reports them, so a link gives its own mode and not its target's. If lstat
// fails, the zeroed struct gives 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode;
}

} // namespace

TEST_F(Ipc, FolderIsCreatedPrivateAndUnsafeFoldersAreRefused) {
    QString error;
    // The first call creates the folder, and it must come back with owner-only rights, 0700.
    EXPECT_EQ(ipcFolder(&error), ipcDir) << error.toStdString();
    EXPECT_EQ(modeOf(ipcDir) & 0777, 0700u);

    // Each case builds one kind of folder that ipcFolder must refuse. rootOnly marks the case that
    // hands the folder to uid 65534, which only root can do.
    struct Case { const char* name; std::function<void(const QString&)> make; bool rootOnly; };
    const Case cases[] = {
        {"open to group and others", [](const QString& p) { ::mkdir(QFile::encodeName(p), 0700); ::chmod(QFile::encodeName(p), 0755); }, false},
        {"group writable", [](const QString& p) { ::mkdir(QFile::encodeName(p), 0700); ::chmod(QFile::encodeName(p), 0770); }, false},
        {"a link to a private folder", [this](const QString& p) { ::symlink(QFile::encodeName(ipcDir), QFile::encodeName(p)); }, false},
        {"a file", [](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly); }, false},
        {"another user's folder", [](const QString& p) { ::mkdir(QFile::encodeName(p), 0700); if (::chown(QFile::encodeName(p), 65534, 65534) != 0) {} }, true},
    };
    // Counter that gives each case its own path (bad1, bad2 and so on), so no case reuses an
    // earlier folder.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped rather than failed when not root, since the chown would not succeed.
        if (c.rootOnly && geteuid() != 0)
            continue;
        const QString path = base.filePath(QStringLiteral("bad%1").arg(++n));
        c.make(path);
        qputenv("ORVO_IPC_DIR", path.toUtf8());
        error.clear();
        EXPECT_TRUE(ipcFolder(&error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
        // The refusal must reach the endpoint too: listen fails with a reason, and no window of
        // that class can be found.
        LocalEndpoint w(QStringLiteral("TfmOrvoMain"), QStringLiteral("Orvo"));
        EXPECT_FALSE(w.listen());
        EXPECT_FALSE(w.errorString().isEmpty());
        EXPECT_FALSE(findWindow(QStringLiteral("TfmOrvoMain")));
    }
}

TEST_F(Ipc, MessagesBetweenTwoProcesses) {
    // Child helper listening under class TfmOrvoMain with the given title. It prints a line for
    // each message it gets, and READY once its endpoint is up.
    Helper listener({"listen", "TfmOrvoMain", "Orvo 99 - Examens"}, ipcDir);
    ASSERT_TRUE(listener.waitForLine("READY")) << listener.lines.join('|').toStdString();

    // FindWindow by class and title; the title compares without case.
    struct Find { QString cls; QString title; bool found; };
    // Both class and title compare without case, and an empty title matches any title. Neither a
    // shorter class nor a title prefix matches.
    const Find finds[] = {
        {"TfmOrvoMain", "", true},
        {"tfmorvomain", "", true},
        {"TfmOrvoMain", "ORVO 99 - examens", true},
        {"TfmOrvoMain", "Orvo 99", false},
        {"TfmOther", "", false},
        {"TfmOrvoMai", "", false},
    };
    for (const Find& f : finds) {
        SCOPED_TRACE((f.cls + " / " + f.title).toStdString());
        EXPECT_EQ(findWindow(f.cls, f.title), f.found);
    }

    LRESULT result = -1;
    // The helper answers with the sum of the two parameters, so 40 and 2 give 42. It also prints
    // the message with both parameters.
    ASSERT_TRUE(sendToWindow("TfmOrvoMain", "", WM_EXTERNALPATIENT, 40, 2, &result));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(listener.waitForLine("MSG 32531 40 2"));
    // Values beyond 32 bits travel intact.
    ASSERT_TRUE(sendToWindow("TfmOrvoMain", "", WM_EXTERNALPATIENT, WPARAM(1) << 40, -5, &result));
    // 1 << 40 plus -5 only comes back as (1 << 40) - 5 if both parameters and the result keep
    // their full 64 bits.
    EXPECT_EQ(result, (LRESULT(1) << 40) - 5);
    // A message the window does not handle gives 0 without error.
    ASSERT_TRUE(sendToWindow("TfmOrvoMain", "", 0x1234, 1, 1, &result));
    EXPECT_EQ(result, 0);
    // A post returns no result, so arrival is checked on the helper's output instead.
    EXPECT_TRUE(postToWindow("TfmOrvoMain", "", WM_EXTERNALPATIENT, 7, 0));
    EXPECT_TRUE(listener.waitForLine("MSG 32531 7 0"));
    EXPECT_FALSE(sendToWindow("TfmOther", "", WM_EXTERNALPATIENT, 0, 0, &result));

    // The other way: a process sends to an endpoint of this process.
    LocalEndpoint here(QStringLiteral("TfmHere"), QStringLiteral("Principal"));
    std::vector<WPARAM> got;
    // Only WM_EXTERNALPATIENT is handled, answered with twice the first parameter. Returning false
    // leaves other messages unhandled.
    here.setHandler([&](uint32_t msg, WPARAM wp, LPARAM, LRESULT& r) {
        if (msg != WM_EXTERNALPATIENT)
            return false;
        got.push_back(wp);
        r = LRESULT(wp * 2);
        return true;
    });
    ASSERT_TRUE(here.listen()) << here.errorString().toStdString();
    // listen creates a socket file in the folder, and close must remove it again, as checked at
    // the end.
    EXPECT_TRUE(QFile::exists(here.socketPath()));
    // Child sending one message to this process. Its title "principal" differs from "Principal"
    // only in case, and the reply to 21 is 21 times 2, which is 42.
    Helper sender({"send", "TfmHere", "principal", "0x7F13", "21", "0"}, ipcDir);
    ASSERT_TRUE(sender.waitForExit());
    EXPECT_EQ(sender.lines, QStringList{"RESULT 42"});
    EXPECT_EQ(got, std::vector<WPARAM>{21});
    Helper wrongTitle({"send", "TfmHere", "Autre", "0x7F13", "1", "0"}, ipcDir);
    ASSERT_TRUE(wrongTitle.waitForExit());
    EXPECT_EQ(wrongTitle.lines, QStringList{"NOTFOUND"});

    // Ending the listener removes its endpoint.
    ASSERT_TRUE(sendToWindow("TfmOrvoMain", "", kQuit, 0, 0, &result));
    // The helper ends after kQuit, and once it is gone its class must no longer be found.
    ASSERT_TRUE(listener.waitForExit());
    EXPECT_EQ(listener.process.exitCode(), 0);
    EXPECT_FALSE(findWindow("TfmOrvoMain"));
    here.close();
    EXPECT_FALSE(QFile::exists(here.socketPath()));
}

TEST_F(Ipc, EndpointsOfThisProcessAreReachedDirectly) {
    LocalEndpoint w(QStringLiteral("TfmOrvoMain"), QStringLiteral("Orvo"));
    std::vector<uint32_t> got;
    // Handles every message, records its number and answers the first parameter plus one, so 9
    // gives 10.
    w.setHandler([&](uint32_t msg, WPARAM wp, LPARAM, LRESULT& r) {
        got.push_back(msg);
        r = wp + 1;
        return true;
    });
    int activated = 0;
    // Counts activation requests; bringWindowToFront must cause exactly one.
    QObject::connect(&w, &LocalEndpoint::activateRequested, [&] { ++activated; });
    ASSERT_TRUE(w.listen());
    EXPECT_TRUE(findWindow("TFMORVOMAIN", "orvo"));
    LRESULT r = 0;
    EXPECT_TRUE(sendToWindow("TfmOrvoMain", "Orvo", WM_EXTERNALPATIENT, 9, 0, &r));
    EXPECT_EQ(r, 10);
    EXPECT_TRUE(postToWindow("TfmOrvoMain", "", 0x7F12, 0, 0));
    EXPECT_EQ(got.size(), 1u) << "a posted message waits for the event loop";
    // The posted message is handled only once events are processed. waitUntil gives up after 5000
    // ms.
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }, 5000));
    EXPECT_TRUE(bringWindowToFront("TfmOrvoMain"));
    EXPECT_EQ(activated, 1);
}

namespace {

// In a child process acting as the given user: connects to the socket, sends a message and
// reports whether any reply came (exit 0 refused, 1 answered, 2 could not connect).
// With garbage the frame does not start with the magic bytes.
int connectAs(uid_t uid, const QString& socketPath, bool garbage) {
    // Encoded before the fork, so the child needs no Qt call.
    const QByteArray path = QFile::encodeName(socketPath);
    // 28-byte frame: four magic bytes, two more bytes set to 1, then the message number at offset
    // 8 and the two 64-bit parameters at offsets 12 and 20.
    char frame[28] = {'O', 'R', 'V', 'O', 1, 1};
    if (garbage)
        frame[0] = 'X';
    const uint32_t msg = 0x7F13;
    const int64_t wp = 5, lp = 0;
    std::memcpy(frame + 8, &msg, 4);
    std::memcpy(frame + 12, &wp, 8);
    std::memcpy(frame + 20, &lp, 8);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here.
        if (uid != 0) {
            // Groups are dropped before the user, since after setuid to a non-root user they could
            // no longer be changed. Exit 3 marks a failure here.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(2);
        // A failed or short write reports 0, the same as getting no reply.
        if (::write(fd, frame, sizeof frame) != ssize_t(sizeof frame))
            ::_exit(0);
        char reply[64];
        // Any byte read counts as an answer. End of stream or an error means the endpoint dropped
        // the connection.
        const ssize_t got = ::read(fd, reply, sizeof reply);
        ::_exit(got > 0 ? 1 : 0);
    }
    int status = -1;
    // Polls waitpid without blocking for up to 10000 ms. If the child has not ended by then,
    // status stays -1.
    waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(Ipc, PeersOfAnotherUserAreRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    LocalEndpoint w(QStringLiteral("TfmOrvoMain"));
    int handled = 0;
    w.setHandler([&](uint32_t msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != 0x7F13)
            return false;
        ++handled;
        r = 1;
        return true;
    });
    std::vector<uint> refused;
    QObject::connect(&w, &LocalEndpoint::peerRefused, [&](uint uid) { refused.push_back(uid); });
    ASSERT_TRUE(w.listen());
    // Open the way to the socket for the other user, as a careless folder would.
    const QByteArray b = QFile::encodeName(base.path()), d = QFile::encodeName(ipcDir),
                     s = QFile::encodeName(w.socketPath());
    // Execute-only on both folders lets another user reach the socket by its full path without
    // listing them. 0777 on the socket lets it connect, so only the peer check is left to refuse
    // it.
    ASSERT_EQ(::chmod(b, 0711), 0);
    ASSERT_EQ(::chmod(d, 0711), 0);
    ASSERT_EQ(::chmod(s, 0777), 0);

    struct Case { uid_t uid; bool garbage; int exitCode; int handled; int refused; };
    // Cases run in order and the counts carry over: handled stays 1 after the first case. The
    // garbage frame from this user leaves refusedPeers at 1, so only the other user counts as a
    // refused peer.
    const Case cases[] = {
        {0, false, 1, 1, 0},     // this user: answered
        {65534, false, 0, 1, 1}, // nobody: dropped before anything is read
        {0, true, 0, 1, 1},      // this user, not our frame: dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(connectAs(c.uid, w.socketPath(), c.garbage), c.exitCode);
        // Gives the endpoint up to 2000 ms to deal with the connection before the counts are
        // checked.
        waitUntil([&] { return handled == c.handled && int(refused.size()) == c.refused; }, 2000);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(w.refusedPeers(), c.refused);
    }
    // Only uid 65534 was signalled; the bad frame from this user raised no peerRefused.
    EXPECT_EQ(refused, std::vector<uint>{65534u});
    ::chmod(d, 0700);
    ::chmod(b, 0700);
}

TEST_F(Ipc, SingleInstanceWithinOneProcess) {
    SingleInstance a(QStringLiteral("/opt/orvo/Orvo99"));
    EXPECT_TRUE(a.isFirst()) << a.errorString().toStdString();
    EXPECT_TRUE(a.isFirst()) << "asking again keeps the answer";
    EXPECT_TRUE(a.errorString().isEmpty());
    // The lock file lives in the per-user folder set up by the fixture.
    EXPECT_TRUE(a.lockPath().startsWith(ipcDir));
    {
        SingleInstance b(QStringLiteral("/opt/orvo/Orvo99"));
        // The same key in the same process is already held, so a second object is not first. A
        // different key is independent.
        EXPECT_FALSE(b.isFirst());
        SingleInstance other(QStringLiteral("/opt/orvo/Basekeep"));
        EXPECT_TRUE(other.isFirst());
    }
    // release gives the lock up, so a new object with the same key is first again. Its lock file
    // is owner-only, 0600.
    a.release();
    SingleInstance c(QStringLiteral("/opt/orvo/Orvo99"));
    EXPECT_TRUE(c.isFirst());
    EXPECT_EQ(modeOf(c.lockPath()) & 0777, 0600u);

    // Default key: the canonical path of this executable.
    SingleInstance d;
    // The default key must equal canonicalExecutablePath, be absolute and be canonical already, so
    // resolving it again changes nothing.
    EXPECT_EQ(d.key(), canonicalExecutablePath());
    EXPECT_TRUE(QFileInfo(d.key()).isAbsolute());
    EXPECT_EQ(QFileInfo(d.key()).canonicalFilePath(), d.key());
}

TEST_F(Ipc, SingleInstanceWithUnsafeFolderStillRuns) {
    const QString open = base.filePath("open");
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open), 0777);
    qputenv("ORVO_IPC_DIR", open.toUtf8());
    SingleInstance a(QStringLiteral("k"));
    // An unsafe folder does not stop the program: isFirst still says first, and an error explains
    // that the folder was not used.
    EXPECT_TRUE(a.isFirst());
    EXPECT_FALSE(a.errorString().isEmpty());
    EXPECT_TRUE(QDir(open).entryList(QDir::Files).isEmpty()) << "no lock file in a folder others can write";
}

TEST_F(Ipc, SingleInstanceBetweenTwoProcesses) {
    const QString key = base.filePath("Orvo99");
    // Held in a unique_ptr so the helper can be destroyed after it is killed and before the third
    // start.
    auto first = std::make_unique<Helper>(QStringList{"instance", key}, ipcDir);
    ASSERT_TRUE(first->waitForLine("READY")) << first->lines.join('|').toStdString();
    EXPECT_TRUE(first->lines.contains("FIRST"));

    // The second start finds the first's window, brings it to the front and ends.
    Helper second({"instance", key}, ipcDir);
    ASSERT_TRUE(second.waitForExit());
    // Exit code 3 is how the helper reports a second start. It found the first's window and asked
    // it forward, which the first prints as ACTIVATED.
    EXPECT_EQ(second.process.exitCode(), 3);
    EXPECT_EQ(second.lines, QStringList{"SECOND FOUND"});
    EXPECT_TRUE(first->waitForLine("ACTIVATED"));

    // Another executable is not held back.
    Helper otherKey({"instance", base.filePath("Basekeep"), "nowindow"}, ipcDir);
    EXPECT_TRUE(otherKey.waitForLine("FIRST"));

    // The lock ends with the process, however it ends.
    first->process.kill();
    // Killing the first without a clean exit must still free the lock, so the third start is first
    // again.
    ASSERT_TRUE(first->waitForExit());
    first.reset();
    Helper third({"instance", key}, ipcDir);
    ASSERT_TRUE(third.waitForLine("READY")) << third.lines.join('|').toStdString();
    EXPECT_TRUE(third.lines.contains("FIRST"));
    LRESULT r = 0;
    // The instance helper's window uses class OrvoInstanceTest, and kQuit ends it.
    ASSERT_TRUE(sendToWindow("OrvoInstanceTest", "", kQuit, 0, 0, &r));
    EXPECT_TRUE(third.waitForExit());
}

TEST_F(Ipc, SecondStartWhileTheFirstHasNoWindowYet) {
    const QString key = base.filePath("Orvo99");
    Helper first({"instance", key, "nowindow"}, ipcDir);
    ASSERT_TRUE(first.waitForLine("READY"));
    Helper second({"instance", key}, ipcDir);
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.process.exitCode(), 3);
    // When the first holds the lock but has no window, the second still ends with code 3 and
    // reports that it found no window to bring forward.
    EXPECT_EQ(second.lines, QStringList{"SECOND NOTFOUND"});
}
