// Second program for the tests of locks and visibility between processes.
//   dbe-test-helper append <folder> <table> <name>     appends a row (NAME) and posts it
//   dbe-test-helper hold <folder> <table> X|P|W <go>    opens exclusively / takes a persistent
//       or write lock, prints "ready", waits until the file <go> exists, releases, exits 0
//   dbe-test-helper open <folder> <table>               opens and closes; exit 0, or 3 when
//       the engine refused (the error's code printed)
//   dbe-test-helper write <folder> <table> <field> <stop>  appends rows whose blob or memo field
//       holds 64 KB, each posted (committed) at once, prints "ready" after the first, and goes on
//       until the file <stop> exists; prints the number of rows written
//   dbe-test-helper sql <folder> <table> <statement>   runs one statement on the table file with
//       plain SQLite (a program that writes the file without the engine); exit 0, or 5
//   dbe-test-helper edit <folder> <table> <id> <field> <value> [<go>]   another workstation: puts
//       the row of that ID in edit and sets the field; with <go>, prints "editing" and waits until
//       that file exists; then posts and prints "posted", or "refused <code>" (exit 4)
#include <dbe/Dbe.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <sqlite3.h>

int main(int argc, char** argv)
{
    if (argc < 4) return 2;
    const QString cmd = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString table = QString::fromLocal8Bit(argv[3]);
    try {
        if (cmd == "append" && argc >= 5) {
            dbe::Table t(folder, table);
            t.Open();
            t.Append();
            t.FieldByName("NAME")->setAsString(QString::fromLocal8Bit(argv[4]));
            t.Post();
            t.FlushBuffers();
            std::printf("%lld\n", static_cast<long long>(t.LastInsertId()));
            return 0;
        }
        if (cmd == "edit" && argc >= 7) {
            dbe::Table t(folder, table);
            t.Open();
            if (!t.Locate("ID", QString::fromLocal8Bit(argv[4]).toLongLong())) return 6;
            t.Edit();
            t.FieldByName(QString::fromLocal8Bit(argv[5]))->setAsString(QString::fromLocal8Bit(argv[6]));
            if (argc >= 8) {
                const QString go = QString::fromLocal8Bit(argv[7]);
                std::printf("editing\n");
                std::fflush(stdout);
                for (int i = 0; i < 3000 && !QFileInfo::exists(go); ++i) QThread::msleep(10);
            }
            try {
                t.Post();
            } catch (const dbe::EngineError& e) {
                std::printf("refused %04x\n", unsigned(e.ErrorCode()));
                return 4;
            }
            std::printf("posted\n");
            return 0;
        }
        if (cmd == "hold" && argc >= 6) {
            const QString mode = QString::fromLocal8Bit(argv[4]);
            const QString go = QString::fromLocal8Bit(argv[5]);
            dbe::Table t(folder, table);
            dbe::Database db;
            if (mode == "X") {
                t.Exclusive = true;
                t.Open();
            } else if (mode == "W") {
                t.Open();
                t.LockTable(dbe::LockType::Write);
            } else {
                db.DatabaseName = "helperdb";
                db.Params << "PATH=" + folder;
                db.Open();
                db.AcqPersistTableLock(table);
                db.Close();   // the lock outlives the database
            }
            std::printf("ready\n");
            std::fflush(stdout);
            for (int i = 0; i < 3000 && !QFileInfo::exists(go); ++i) QThread::msleep(10);
            if (mode == "P") {
                db.Open();
                db.RelPersistTableLock(table);
            }
            return 0;
        }
        if (cmd == "write" && argc >= 6) {
            const QString field = QString::fromLocal8Bit(argv[4]);
            const QString stop = QString::fromLocal8Bit(argv[5]);
            dbe::Table t(folder, table);
            t.Open();
            int n = 0;
            do {
                t.Append();
                t.FieldByName(field)->setBytes(QByteArray(64 * 1024, char('a' + n % 26)));
                t.Post();
                if (++n == 1) {
                    std::printf("ready\n");
                    std::fflush(stdout);
                }
            } while (!QFileInfo::exists(stop));
            std::printf("%d\n", n);
            return 0;
        }
        if (cmd == "sql" && argc >= 5) {
            sqlite3* db = nullptr;
            if (sqlite3_open(QFile::encodeName(folder + '/' + table).constData(), &db) != SQLITE_OK) return 5;
            sqlite3_busy_timeout(db, 5000);
            char* err = nullptr;
            const int rc = sqlite3_exec(db, argv[4], nullptr, nullptr, &err);
            if (err) std::printf("%s\n", err);
            sqlite3_free(err);
            sqlite3_close(db);
            return rc == SQLITE_OK ? 0 : 5;
        }
        if (cmd == "open") {
            dbe::Table t(folder, table);
            t.Open();
            t.Close();
            return 0;
        }
    } catch (const dbe::EngineError& e) {
        std::printf("%d\n", int(e.ErrorCode()));
        return 3;
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 4;
    }
    return 2;
}
