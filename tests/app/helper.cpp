// Second process for the tests of Orvo99:
//   app_test_helper upgrade <folder> <n>   runs the schema upgrade on the folder and is killed
//                                          right after its statement number n (0-based)
//   app_test_helper lock <folder> <table>  write-locks the table until standard input closes
//   app_test_helper reorder <folder> <backup>  rebuilds the tables of both folders whose large
//                                          fields are not stored last, as the start does
//   app_test_helper import-archive <file> <marker>
//                                          imports the archive into $ORVO_APPDIR/DATA and, after
//                                          three rows, writes the marker and waits to be killed
//   app_test_helper write-exchange <file> <n>  the practice software keeping EXCHANGE.TXT open:
//                                          appends n records through one handle, each followed by
//                                          the notice to this user's Orvo99 window, prints
//                                          "written <notices not taken>" and keeps the file open
//                                          until standard input closes
#include "Archive.h"
#include "Upgrade.h"

#include <orvo/common/Paths.h>

#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <orvo/platform/Ipc.h>

#include <dbe/Dbe.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    try {
        if (mode == QLatin1String("upgrade")) {
            const int stopAfter = std::atoi(argv[3]);
            orvo99::runUpgrade(folder, folder, [stopAfter](int i) {
                if (i == stopAfter)
                    std::raise(SIGKILL);
            });
            return 0;
        }
        if (mode == QLatin1String("reorder")) {
            orvo99::reorderStorage(folder);
            orvo99::reorderStorage(QString::fromLocal8Bit(argv[3]));
            return 0;
        }
        if (mode == QLatin1String("import-archive")) {
            dbe::Database db(QStringLiteral("DB"));
            db.Params = QStringList{QStringLiteral("PATH=") + orvo::common::AppDir() + QStringLiteral("DATA")};
            db.Open();
            orvo99::TArchiveImport import;
            orvo99::ArchiveHooks hooks;
            const QString marker = QString::fromLocal8Bit(argv[3]);
            hooks.rowWritten = [marker](int rows) {
                if (rows < 3)
                    return;
                QFile f(marker);
                f.open(QIODevice::WriteOnly);
                f.close();
                for (;;)
                    QThread::sleep(1);
            };
            import.setHooks(hooks);
            std::printf("%s\n", import.Run(folder).toUtf8().constData());
            return 0;
        }
        if (mode == QLatin1String("write-exchange")) {
            QFile f(folder);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
                return 1;
            const int n = std::atoi(argv[3]);
            int unanswered = 0;
            for (int i = 0; i < n; ++i) {
                const QByteArray nom = "ECRIT" + QByteArray::number(i).rightJustified(4, '0');
                f.write("A\r\n" + nom + "\r\nPaul\r\n03/04/1960\r\nM\r\n81\r\n182\r\n43\r\n\r\nNantes\r\n44000\r\n\r\n");
                f.flush();
                if (!orvo::platform::postToWindow(QStringLiteral("TfmOrvoMain"), QString(), 0x7F13, 0, 0))
                    ++unanswered;
                QThread::msleep(QRandomGenerator::global()->bounded(8));
            }
            std::printf("written %d\n", unanswered);
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line)) {
            }
            return 0;
        }
        if (mode == QLatin1String("lock")) {
            dbe::Table t(folder, QString::fromLocal8Bit(argv[3]));
            t.Open();
            t.LockTable(dbe::LockType::Write);
            std::printf("locked\n");
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line)) {
            }
            return 0;
        }
    } catch (const std::exception& e) {
        std::printf("failed %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
    return 2;
}
