// exchange_bench [folder]: the practice software hands Orvo99 an EXCHANGE.TXT of 10,000 records
// (EXCHANGE_BENCH_RECORDS to change) and sends its notice, as a program of its own beside a
// running Orvo99 (this program started again with --run) on a practice of 10,000 patients
// (bench/app's generator, made once in the folder, default build/bench-exchange). Three rounds:
// the records add 10,000 new patients (A), the same records again (A of patients there), then
// modify them (M). For each round, printed with the machine's load:
//  - the time from the notice to the file emptied and every record in Patient.DB;
//  - how the window answers the practice software meanwhile: a look-up of the window every
//    100 ms (what orvo-notify does before it posts), its median and longest answer, and the
//    look-ups not answered within orvo-notify's 5 s.
#include "Practice.h"

#include "Define.h"
#include "Exchange.h"
#include "MainWindow.h"
#include "Program.h"
#include "hw/ScanSpeed.h"

#include "BenchTiming.h"

#include <dbe/Dbe.h>
#include <orvo/base/Ipc.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

int records()
{
    const int n = qEnvironmentVariableIntValue("EXCHANGE_BENCH_RECORDS");
    return n > 0 ? n : 10000;
}

QString loadAverage()
{
    QFile f("/proc/loadavg");
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
}

void setupFolder(const QString& dir)
{
    const QString bin = QCoreApplication::applicationDirPath();
    QFile::remove(dir + "/ORVO.INI");
    QFile f(dir + "/ORVO.INI");
    f.open(QIODevice::WriteOnly);
    f.write("[Main]\r\nCreateAlias=1\r\n[Options]\r\ncbLink_Checked=True\r\n");
    f.close();
    QFile::remove(dir + "/ORVOBOX.INI");
    QFile::copy(bin + "/ORVOBOX.INI", dir + "/ORVOBOX.INI");
    for (const char* lib : {"DLLVexor.so", "TUTIL32.so"})
        QFile::link(bin + "/" + lib, dir + "/" + lib);
    QDir().mkpath(dir + "/ipc");
    QFile::setPermissions(dir + "/ipc", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ORVO_APPDIR", (dir + "/").toUtf8());
    qputenv("ORVO_DBE_CONFIG", (dir + "/dbe.ini").toUtf8());
    qputenv("ORVO_IPC_DIR", (dir + "/ipc").toUtf8());
}

// The child: Orvo99 on the folder until it is killed.
int run(const QString& dir)
{
    setupFolder(dir);
    dbe::session().reloadConfig();
    orvobox::ScanSpeedMeasureMs = 20;
    orvo99::exchange::installExchangeImport();
    orvo99::Program prog;
    prog.start(false);
    if (prog.stopped) {
        std::printf("ERROR the program did not start (%d)\n", prog.stopped);
        return 1;
    }
    std::printf("started\n");
    std::fflush(stdout);
    return qApp->exec();
}

int patientRows(const QString& data)
{
    dbe::Table t(data, "Patient.DB");
    t.Open();
    return t.RecordCount();
}

QByteArray exchangeText(char command, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray(1, command) + "\r\nCOUPLE" + QByteArray::number(i).rightJustified(5, '0')
                + "\r\nPaul\r\n03/04/1960\r\nM\r\n" + (command == 'M' ? "82" : "81") + "\r\n182\r\n43\r\n2 place Neuve\r\nNantes\r\n44000\r\n0600000000\r\n";
    return text;
}

struct Round {
    const char* what;
    char command;
    int patientsAfter;
};

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == "--run")
        return run(args[1]);
    const QString dir = !args.isEmpty() ? QDir(args[0]).absolutePath()
                                        : QDir(QCoreApplication::applicationDirPath() + "/../bench-exchange").absolutePath();
    if (!QFile::exists(dir + "/generated")) {
        benchpractice::generate(dir, {10000, 10000, 10000});
        QFile done(dir + "/generated");
        done.open(QIODevice::WriteOnly);
    }
    // the patients of an earlier run go
    {
        dbe::Query q(dir + "/DATA");
        q.SQL << "DELETE FROM Patient WHERE NOM LIKE 'COUPLE%'";
        q.ExecSQL();
    }
    setupFolder(dir);
    dbe::session().reloadConfig();
    const QString data = dir + "/DATA";
    const QString file = dir + "/EXCHANGE.TXT";
    QFile::remove(file);
    QFile::remove(dir + "/EXCHANGE.REJ");
    const int n = records();
    const int base = patientRows(data);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--run", dir});
    if (!child.waitForReadyRead(120000) || !child.readLine().startsWith("started")) {
        std::printf("ERROR Orvo99 did not start\n");
        return 1;
    }
    std::printf("%d records, practice of %d patients; load average %s (8 cores)\n", n, base, qPrintable(loadAverage()));
    const std::vector<Round> rounds{{"add (A, new patients)", 'A', base + n},
                                    {"add again (A, patients there)", 'A', base + n},
                                    {"modify (M)", 'M', base + n}};
    for (const Round& r : rounds) {
        {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(exchangeText(r.command, n));
        }
        QElapsedTimer clock;
        clock.start();
        if (!orvo::base::postToWindow("TfmOrvoMain", QString(), orvo::base::WM_EXTERNALPATIENT, 0, 0)) {
            std::printf("ERROR no Orvo99 window\n");
            return 1;
        }
        std::vector<double> answers;
        int unanswered = 0;
        for (;;) {
            QElapsedTimer a;
            a.start();
            if (orvo::base::findWindow("TfmOrvoMain"))
                answers.push_back(a.nsecsElapsed() / 1e6);
            else
                ++unanswered;
            if (QFileInfo(file).size() == 0 && (r.command == 'M' || patientRows(data) == r.patientsAfter))
                break;
            if (clock.elapsed() > 3600 * 1000) {
                std::printf("ERROR not done within the hour\n");
                break;
            }
            QThread::msleep(100);
        }
        const double seconds = clock.elapsed() / 1000.0;
        const bench::Spread s = bench::spread(answers);
        std::printf("%-30s %7.1f s  %6.0f records/s  window answers: median %.1f ms, longest %.0f ms, %d not answered\n", r.what,
                    seconds, n / seconds, s.median, s.max, unanswered);
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    child.kill();
    child.waitForFinished();
    return 0;
}
