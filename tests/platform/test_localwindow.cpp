// The window other programs reach: messages from another process go to its widget, a second
// start brings it back as it was shown (the sockets, the per-user folder and the guard itself
// are tested in tests/base).
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Ipc.h>
#include <orvo/platform/Messages.h>

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "support.h"

using namespace orvo::base;
using namespace orvo::platform;
using platform_test::Helper;

namespace {

constexpr uint32_t kQuit = 0x7FFF;

class LocalWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(base.isValid());
        ipcDir = base.filePath("ipc");
        old = qgetenv("ORVO_IPC_DIR");
        qputenv("ORVO_IPC_DIR", ipcDir.toUtf8());
    }
    void TearDown() override {
        if (old.isNull())
            qunsetenv("ORVO_IPC_DIR");
        else
            qputenv("ORVO_IPC_DIR", old);
    }
    QTemporaryDir base;
    QString ipcDir;
    QByteArray old;
};

} // namespace

// Messages sent from another process reach the widget's handler by its handle, both ways, and
// the title other programs find is the window's own.
TEST_F(LocalWindowTest, MessagesFromAnotherProcessReachTheWidget) {
    Helper listener({"listen", "TfmOrvoMain", "Orvo 99 - Examens"}, ipcDir);
    ASSERT_TRUE(listener.waitForLine("READY")) << listener.lines.join('|').toStdString();
    EXPECT_TRUE(findWindow("TfmOrvoMain", "orvo 99 - examens"));
    LRESULT result = -1;
    ASSERT_TRUE(sendToWindow("TfmOrvoMain", "", WM_EXTERNALPATIENT, 40, 2, &result));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(listener.waitForLine("MSG 32531 40 2"));

    QWidget main;
    main.setWindowTitle(QStringLiteral("Principal"));
    LocalWindow here(QStringLiteral("TfmHere"));
    here.setTarget(&main);
    std::vector<WPARAM> got;
    onMessage(&main, WM_EXTERNALPATIENT, [&](WPARAM wp, LPARAM) {
        got.push_back(wp);
        return LRESULT(wp * 2);
    });
    ASSERT_TRUE(here.listen()) << here.errorString().toStdString();
    Helper sender({"send", "TfmHere", "principal", "0x7F13", "21", "0"}, ipcDir);
    ASSERT_TRUE(sender.waitForExit());
    EXPECT_EQ(sender.lines, QStringList{"RESULT 42"});
    EXPECT_EQ(got, std::vector<WPARAM>{21});
    // The window's title as it stands now is the one found.
    main.setWindowTitle(QStringLiteral("Autre"));
    Helper oldTitle({"send", "TfmHere", "Principal", "0x7F13", "1", "0"}, ipcDir);
    ASSERT_TRUE(oldTitle.waitForExit());
    EXPECT_EQ(oldTitle.lines, QStringList{"NOTFOUND"});
    EXPECT_EQ(got.size(), 1u);

    ASSERT_TRUE(sendToWindow("TfmOrvoMain", "", kQuit, 0, 0, &result));
    ASSERT_TRUE(listener.waitForExit());
    EXPECT_EQ(listener.process.exitCode(), 0);
}

TEST_F(LocalWindowTest, AnnouncingTheRunningInstance) {
    ScriptedDialogService dialogsSeen;
    ScopedDialogService scope(&dialogsSeen);
    // The first instance has no window yet: the message box.
    EXPECT_FALSE(announceRunningInstance(QStringLiteral("TfmOrvoMain"), QStringLiteral("Orvo99")));
    ASSERT_EQ(dialogsSeen.shown().size(), 1);
    EXPECT_EQ(dialogsSeen.shown()[0].text, QStringLiteral("Orvo99 already running !"));
    EXPECT_EQ(dialogsSeen.shown()[0].caption, QStringLiteral("Orvo99"));
    EXPECT_EQ(dialogsSeen.shown()[0].icon, Icon::Error);
    EXPECT_EQ(dialogsSeen.shown()[0].buttons, Buttons::Ok);

    // Its window exists: it comes to the front, no box.
    QWidget main;
    main.setWindowTitle(QStringLiteral("Orvo 99"));
    LocalWindow w(QStringLiteral("TfmOrvoMain"));
    w.setTarget(&main);
    ASSERT_TRUE(w.listen());
    EXPECT_TRUE(announceRunningInstance(QStringLiteral("TfmOrvoMain"), QStringLiteral("Orvo99")));
    EXPECT_EQ(dialogsSeen.shown().size(), 1);
    EXPECT_TRUE(main.isVisible());
}

// A second start while the running program's window is minimised: the window comes back in
// the state it was shown in, whether the minimised state still carries it or not.
TEST_F(LocalWindowTest, AMinimisedWindowComesBackAsItWasShown) {
    struct Case {
        const char* what;
        Qt::WindowStates shown;
        bool keepsShownState;   // the minimised state still carries the shown one
    };
    const Case cases[] = {
        {"maximised, minimised keeping the flag", Qt::WindowMaximized, true},
        {"maximised, minimised by a manager that drops the flag", Qt::WindowMaximized, false},
        {"full screen", Qt::WindowFullScreen, false},
        {"normal", Qt::WindowNoState, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget main;
        main.resize(690, 610);
        LocalWindow w(QStringLiteral("TfmOrvoMain"));
        w.setTarget(&main);
        ASSERT_TRUE(w.listen());
        main.setWindowState(c.shown);
        main.show();
        main.setWindowState(c.keepsShownState ? (c.shown | Qt::WindowMinimized) : Qt::WindowStates(Qt::WindowMinimized));
        ASSERT_TRUE(main.isMinimized());
        EXPECT_TRUE(announceRunningInstance(QStringLiteral("TfmOrvoMain"), QStringLiteral("Orvo99")));
        EXPECT_FALSE(main.isMinimized());
        EXPECT_EQ(main.windowState() & ~Qt::WindowActive, c.shown);
        EXPECT_TRUE(main.isVisible());
    }
}
