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
//   app_test_helper set <folder> <table> <keyField> <key> <field> <value>
//                                          another workstation: puts that row in edit, sets the
//                                          field and posts; prints "posted" or "refused <code>"
//   app_test_helper delete-patient <folder> <PK_PAT>
//                                          another workstation deletes the patient with its
//                                          examinations, measurements and recordings, in one
//                                          transaction; prints "deleted"
//   app_test_helper read-only-text <folder> -  prints what the start says of a data folder that
//                                          cannot be written (nothing when it can)
//   app_test_helper export-archive <file> <nom>
//                                          exports the ticked examinations of patient <nom> of
//                                          $ORVO_APPDIR/DATA to the file and kills itself once the
//                                          archive's first bytes are written
#include "Archive.h"
#include "Data.h"
#include "Upgrade.h"

#include <orvo/base/Ipc.h>
#include <orvo/common/Paths.h>

#include <QFile>
#include <QRandomGenerator>
#include <QThread>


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
        if (mode == QLatin1String("read-only-text")) {
            std::cout << orvo99::readOnlyDataText(folder).toStdString() << std::endl;
            return 0;
        }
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
                if (!orvo::base::postToWindow(QStringLiteral("TfmOrvoMain"), QString(), orvo::base::WM_EXTERNALPATIENT, 0, 0))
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
        if (mode == QLatin1String("set") && argc >= 8) {
            dbe::Table t(folder, QString::fromLocal8Bit(argv[3]));
            t.Open();
            if (!t.Locate(QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]).toInt()))
                return 6;
            t.Edit();
            t.FieldByName(QString::fromLocal8Bit(argv[6]))->setAsString(QString::fromLocal8Bit(argv[7]));
            try {
                t.Post();
            } catch (const dbe::EngineError& e) {
                std::printf("refused %04x\n", unsigned(e.ErrorCode()));
                return 4;
            }
            std::printf("posted\n");
            return 0;
        }
        if (mode == QLatin1String("delete-patient")) {
            const int key = QString::fromLocal8Bit(argv[3]).toInt();
            dbe::Database db(QStringLiteral("WS"));
            db.Params = QStringList{QStringLiteral("PATH=") + folder};
            db.Open();
            db.StartTransaction({QStringLiteral("Patient"), QStringLiteral("Examen"), QStringLiteral("Mesure"),
                                 QStringLiteral("Data")});
            const QString exams = QStringLiteral("SELECT PK_EXA FROM Examen WHERE FK_PAT = %1").arg(key);
            db.ExecSQL(QStringLiteral("DELETE FROM Data WHERE ID_Acq IN (SELECT FK_DAT FROM Mesure WHERE FK_EXA IN (%1))").arg(exams));
            db.ExecSQL(QStringLiteral("DELETE FROM Mesure WHERE FK_EXA IN (%1)").arg(exams));
            db.ExecSQL(QStringLiteral("DELETE FROM Examen WHERE FK_PAT = %1").arg(key));
            db.ExecSQL(QStringLiteral("DELETE FROM Patient WHERE PK_PAT = %1").arg(key));
            db.Commit();
            std::printf("deleted\n");
            return 0;
        }
        if (mode == QLatin1String("export-archive")) {
            dbe::Database db(QStringLiteral("DB"));
            db.Params = QStringList{QStringLiteral("PATH=") + orvo::common::AppDir() + QStringLiteral("DATA")};
            db.Open();
            orvo99::TArchiveExport archive;
            archive.Patient.Locate(QStringLiteral("NOM"), QString::fromLocal8Bit(argv[3]));
            orvo99::ArchiveHooks hooks;
            hooks.zipProcessed = [](int64_t) { std::raise(SIGKILL); };
            archive.setHooks(hooks);
            std::printf("%s\n", archive.Run(folder).toUtf8().constData());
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
