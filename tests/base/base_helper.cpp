// Second process of the base tests between processes, without windows (as orvo-notify).
//   listen <class> <title>       an endpoint of that class; answers 0x7F13 with wParam + lParam,
//                                prints every message, ends on 0x7FFF
//   send <class> <title> <msg> <wParam> <lParam>
//                                sends and prints "RESULT <r>", or "NOTFOUND" (exit 1)
//   instance <key> [nowindow]    the single-instance guard: first start prints FIRST and keeps
//                                running (with an endpoint of class OrvoInstanceTest unless
//                                nowindow) until 0x7FFF; a second start brings the first to the
//                                front and prints SECOND FOUND / SECOND NOTFOUND (exit 3)
#include <orvo/base/Ipc.h>

#include <QCoreApplication>

#include <cstdio>

using namespace orvo::base;

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

constexpr uint32_t kQuit = 0x7FFF;
constexpr uint32_t kExternal = 0x7F13;

int runEndpoint(QCoreApplication& app, const QString& cls, const QString& title) {
    LocalEndpoint endpoint(cls, title);
    endpoint.setHandler([&](uint32_t msg, WPARAM wp, LPARAM lp, LRESULT& result) {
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
    QObject::connect(&endpoint, &LocalEndpoint::activateRequested, [] { say(QStringLiteral("ACTIVATED")); });
    if (!endpoint.listen()) {
        say(QStringLiteral("ERROR ") + endpoint.errorString());
        return 2;
    }
    say(QStringLiteral("READY"));
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("listen") && a.size() >= 4)
        return runEndpoint(app, a[2], a[3]);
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
    if (mode == QLatin1String("instance") && a.size() >= 3) {
        SingleInstance guard(a[2]);
        if (!guard.isFirst()) {
            const bool found = bringWindowToFront(QStringLiteral("OrvoInstanceTest"));
            say(found ? QStringLiteral("SECOND FOUND") : QStringLiteral("SECOND NOTFOUND"));
            return 3;
        }
        say(QStringLiteral("FIRST"));
        if (a.value(3) == QLatin1String("nowindow")) {
            say(QStringLiteral("READY"));
            return app.exec();   // ended by the test
        }
        return runEndpoint(app, QStringLiteral("OrvoInstanceTest"), QStringLiteral("Orvo"));
    }
    say(QStringLiteral("usage"));
    return 64;
}
