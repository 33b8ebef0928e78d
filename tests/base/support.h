#pragma once
// Shared bits of the base tests: the helper process and waiting with the event loop on.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

namespace base_test {

inline QString helperPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvo_base_helper");
}

// Runs the event loop until pred() holds or the time is up; returns pred().
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A helper process whose output lines are collected.
class Helper {
public:
    explicit Helper(const QStringList& args, const QString& ipcDir) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVO_IPC_DIR"), ipcDir);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            buffer += QString::fromUtf8(process.readAllStandardOutput());
            qsizetype nl;
            while ((nl = buffer.indexOf(QLatin1Char('\n'))) >= 0) {
                lines << buffer.left(nl);
                buffer.remove(0, nl + 1);
            }
        });
        process.start(helperPath(), args);
    }
    ~Helper() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool waitForLine(const QString& line, int timeoutMs = 10000) {
        return waitUntil([&] { return lines.contains(line); }, timeoutMs);
    }
    bool waitForExit(int timeoutMs = 10000) {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    QProcess process;
    QStringList lines;
    QString buffer;
};

} // namespace base_test
