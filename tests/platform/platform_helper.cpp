// Second process of the tests between processes (the platform's and the maintenance program's).
//   listen <class> <title>       a window of that class; answers 0x7F13 with wParam + lParam,
//                                prints every message, ends on 0x7FFF
//   send <class> <title> <msg> <wParam> <lParam>
//                                sends and prints "RESULT <r>", or "NOTFOUND" (exit 1)
//   zip <kill|wait> <archive> <notes> <file>...
//                                writes the archive with its note in the folder notes; once
//                                bytes are written, kill ends the process at once (SIGKILL),
//                                wait prints WRITING and waits for standard input to close
#include <orvo/platform/Ipc.h>
#include <orvo/platform/Messages.h>
#include <orvo/platform/Zip.h>

#include <csignal>
#include <iostream>
#include <string>

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

using namespace orvo::base;
using namespace orvo::platform;

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

constexpr uint32_t kQuit = 0x7FFF;
constexpr uint32_t kExternal = 0x7F13;

int runWindow(QApplication& app, const QString& cls, const QString& title) {
    QWidget w;
    w.setWindowTitle(title);
    LocalWindow lw(cls);
    lw.setTarget(&w);
    setMessageHandler(&w, [&](uint32_t msg, WPARAM wp, LPARAM lp, LRESULT& result) {
        say(QStringLiteral("MSG %1 %2 %3").arg(msg).arg(qint64(wp)).arg(qint64(lp)));
        if (msg == kExternal) {
            result = wp + lp;
            return true;
        }
        if (msg == kQuit) {
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            result = 1;
            return true;
        }
        return false;
    });
    QObject::connect(&lw, &LocalWindow::activateRequested, [] { say(QStringLiteral("ACTIVATED")); });
    QObject::connect(&lw, &LocalWindow::peerRefused, [](uint uid) { say(QStringLiteral("REFUSED %1").arg(uid)); });
    if (!lw.listen()) {
        say(QStringLiteral("ERROR ") + lw.errorString());
        return 2;
    }
    say(QStringLiteral("READY"));
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("listen") && a.size() >= 4)
        return runWindow(app, a[2], a[3]);
    if (mode == QLatin1String("send") && a.size() >= 7) {
        const uint32_t msg = a[4].toUInt(nullptr, 0);
        const WPARAM wp = WPARAM(a[5].toLongLong());
        const LPARAM lp = LPARAM(a[6].toLongLong());
        LRESULT r = 0;
        if (!sendToWindow(a[2], a[3], msg, wp, lp, &r)) {
            say(QStringLiteral("NOTFOUND"));
            return 1;
        }
        say(QStringLiteral("RESULT %1").arg(qint64(r)));
        return 0;
    }
    if (mode == QLatin1String("zip") && a.size() >= 6) {
        const bool kill = a[2] == QLatin1String("kill");
        bool waited = false;
        ZipProgress progress;
        progress.processed = [&](int64_t) {
            if (kill)
                std::raise(SIGKILL);
            if (waited)
                return;
            waited = true;
            say(QStringLiteral("WRITING"));
            std::string line;
            while (std::getline(std::cin, line)) {
            }
        };
        try {
            const int added = OrvoZip::write(a[3], a.mid(5), progress, a[4]);
            say(QStringLiteral("ADDED %1").arg(added));
            return 0;
        } catch (const ZipError& e) {
            say(QStringLiteral("FAILED ") + e.Message());
            return 1;
        }
    }
    say(QStringLiteral("usage"));
    return 64;
}
