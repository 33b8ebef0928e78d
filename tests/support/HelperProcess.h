#pragma once
// A helper program of the tests run as a process of its own, its output lines collected, and
// waiting with the event loop on. Each folder's support.h names its helper program.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

namespace orvo_test {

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

// The program (a file of the test program's folder) started with args, its messages between
// processes in ipcDir, its windows (if any) on the offscreen platform.
class HelperProcess {
public:
    HelperProcess(const QString& program, const QStringList& args, const QString& ipcDir) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVO_IPC_DIR"), ipcDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
        process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program, args);
    }
    ~HelperProcess() {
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

} // namespace orvo_test
