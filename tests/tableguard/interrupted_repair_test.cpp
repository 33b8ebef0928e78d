// Repairs that do not run their course: a process killed at each step of a rebuild, a table
// another program is writing (busy, not damaged), a disk too full for the repair, a file that is
// no table. What must hold: every row stays recoverable, a busy table is never rebuilt, a failed
// repair leaves no file of its own behind and says why.
#include "Fixture.h"

#include <tableguard/Salvage.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>
#include <csignal>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tgtest;

namespace {

constexpr int kRows = 1500;

class InterruptedRepairTest : public GuardFixture {
protected:
    void SetUp() override {
        GuardFixture::SetUp();
        createPatient(file(bak(), "Patient.DB"), 0);
    }
    // A table whose first 100 bytes are zeroed: the engine cannot open it, every row is still on
    // its page.
    static void zeroHeader(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(100, '\0'));
    }
    // The files a repair may leave in a folder besides the table and its lock.
    static QStringList leftovers(const QString& folder) {
        QStringList out;
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (f != "Patient.DB" && !f.endsWith(".lck"))
                out << f;
        return out;
    }
};

// A repair killed (SIGKILL) at each step of the rebuild, by the protector's internal rebuild and by
// the table utility (while it writes its new table, and once that took the old one's place):
// afterwards the table in place is the damaged file or the whole rebuilt table, and the next start
// gives every row back, as a plain SQLite reader sees it, and removes what the repair would have
// removed (its work table, the utility's backup of the old file), keeping the damaged copy.
TEST_F(InterruptedRepairTest, AKillAtAnyStepLeavesEveryRowForTheNextStart) {
    struct Kill {
        const char* step;   // the repair step the child dies at; empty: when the utility's new table appears
        bool tutil;
    };
    const Kill kills[] = {{"work table filled", false},
                          {"rebuilt table written", false},
                          {"replaced", false},
                          {"", true},
                          {"utility rebuilt", true}};
    const QString path = file(data(), "Patient.DB");
    for (const Kill& kill : kills) {
        SCOPED_TRACE(kill.tutil ? QString("table utility %1").arg(kill.step).toStdString() : std::string(kill.step));
        for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(data(), f));
        createPatient(path, kRows);
        const Rows original = readableById(path, kRows);
        ASSERT_EQ(original.size(), kRows);
        zeroHeader(path);
        const QByteArray damaged = bytes(path);
        useTUtil(kill.tutil);

        const QString rebuilt = tableguard::rebuiltFileFor(path);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto p = makeProtector();
            p->TUtilDLLinstalled = kill.tutil;
            p->UseTUtilForRepair = kill.tutil;
            const QString step = QString::fromLatin1(kill.step);
            p->OnRepairStep = [&](const QString& reached) {
                if (reached == step)
                    raise(SIGKILL);
            };
            p->ProtectedOpen();
            _exit(0);
        }
        const bool killedByStep = *kill.step != '\0';
        if (!killedByStep) {
            // The utility's new table is being written: the child dies now.
            QElapsedTimer t;
            t.start();
            while (!QFileInfo::exists(rebuilt) && t.elapsed() < 20000 && waitpid(child, nullptr, WNOHANG) == 0)
                QThread::usleep(200);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (killedByStep) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }

        // Right after the kill: the damaged file untouched, or every row in place.
        const Rows inPlace = readableById(path, kRows);
        EXPECT_TRUE(bytes(path) == damaged || inPlace == original)
            << "after the kill the table holds " << inPlace.size() << " rows";
        if (QString(kill.step) == "replaced" || QString(kill.step) == "utility rebuilt") {
            EXPECT_EQ(inPlace, original);
        }

        // The next start.
        auto p = makeProtector();
        p->TUtilDLLinstalled = kill.tutil;
        p->UseTUtilForRepair = kill.tutil;
        p->ProtectedOpen();
        EXPECT_TRUE(table_.Active());
        table_.Close();
        EXPECT_EQ(readableById(path, kRows), original);
        EXPECT_EQ(readAll(data(), "Patient.DB"), original);
        // Nothing a repair made stays but kept copies: no work table, no backup of the utility,
        // no new table beside the table, no mark; once the new table had taken the old one's
        // place, the one copy of the damaged file.
        EXPECT_FALSE(QFileInfo::exists(rebuilt));
        QStringList left = leftovers(data());
        left.removeIf([](const QString& f) { return f.endsWith(".damaged"); });
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
        if (QString(kill.step) == "replaced" || QString(kill.step) == "utility rebuilt") {
            ASSERT_EQ(damagedCopies(data()).size(), 1);
            EXPECT_EQ(bytes(file(data(), damagedCopies(data()).first())), damaged);
        }
    }
}

// Another program writes the table (BEGIN EXCLUSIVE, one row inserted, not committed yet) when the
// protected open comes: the table is busy, not damaged. The user is told which table and what holds
// it, in French, and may wait; the table is not rebuilt, the other program's commit succeeds and
// its row is there once. A repair asked for the busy table asks the lock question and gives up.
TEST_F(InterruptedRepairTest, ABusyTableIsNeverRebuilt) {
    const QString path = file(data(), "Patient.DB");
    for (const bool throughRepair : {false, true}) {
        SCOPED_TRACE(throughRepair ? "repair called on the busy table" : "protected open");
        for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(data(), f));
        QFile::remove(logFile());
        createPatient(path, 40);
        QProcess holder;
        holder.start(QCoreApplication::applicationDirPath() + "/tableguard_lockholder", {"--write", path, "INSERT INTO Patient (NOM, MEMO) VALUES ('Held', 'held')"});
        ASSERT_TRUE(holder.waitForStarted(5000));
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("writing"));

        // Asked while the other program holds the table: it commits, then the answer is Retry
        // (the open) or Ignore (the repair, which then gives up).
        QStringList asked;
        QByteArray answer;
        tableguard::setNoticeHandler([&](tableguard::NoticeKind kind, const QString& text) {
            asked << text;
            // The open meets a busy table; the repair's lock step a damaged table it cannot lock.
            EXPECT_EQ(kind, throughRepair ? tableguard::NoticeKind::LockRefused : tableguard::NoticeKind::TableBusy);
            if (answer.isEmpty()) {
                holder.write("commit\n");
                holder.waitForBytesWritten(5000);
                while (!holder.canReadLine() && holder.waitForReadyRead(10000)) {
                }
                answer = holder.readLine().trimmed();
            }
            return !throughRepair;
        });
        auto p = makeProtector();
        p->TUtilDLLinstalled = true;
        p->UseTUtilForRepair = true;
        useTUtil(true);
        int rebuilds = 0;
        p->OnStartRebuild = [&](dbe::Table*, bool&) { ++rebuilds; };
        if (throughRepair)
            EXPECT_FALSE(p->RepairTable(true, "Test"));
        else
            p->ProtectedOpen();
        ASSERT_TRUE(holder.state() == QProcess::NotRunning || holder.waitForFinished(10000));

        EXPECT_EQ(answer, QByteArray("committed"));
        ASSERT_EQ(asked.size(), 1);
        if (throughRepair)
            EXPECT_TRUE(asked.first().startsWith("Error: Cannot lock the table :Patient.DB for repair"));
        else
            EXPECT_TRUE(asked.first().startsWith("La table Patient.DB est occupée : un autre programme ou un autre poste est "
                                                 "en train d'y écrire. Elle n'est pas endommagée et n'est pas réparée."))
                << asked.first().toStdString();
        EXPECT_EQ(rebuilds, throughRepair ? 1 : 0);
        EXPECT_EQ(table_.Active(), !throughRepair);
        table_.Close();
        EXPECT_TRUE(damagedCopies(data()).isEmpty());
        EXPECT_TRUE(leftovers(data()).isEmpty()) << leftovers(data()).join(", ").toStdString();
        const Rows after = readAll(data(), "Patient.DB");
        EXPECT_EQ(after.size(), 41);
        EXPECT_EQ(after.values().count("Held"), 1);
        EXPECT_FALSE(log(logFile()).contains("successully repaired"));
    }
}

// A disk too small for the repair (a real file system of fixed size): the table stays as it was,
// nothing the repair made is left on the disk, and the account says the disk is full and how much
// room the repair needs. Skipped where no file system can be mounted.
TEST_F(InterruptedRepairTest, ARepairOnAFullDiskLeavesNoFileAndSaysWhy) {
    const QString mountPoint = root() + "/small";
    QDir(root()).mkpath("small");
    // A table of about 1.5 MB on a 2 MB file system.
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "no file system of fixed size can be mounted here";
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{mountPoint};
    dbe::session().DeleteAlias("TGDATA");
    dbe::session().AddStandardAlias("TGDATA", mountPoint, "PARADOX");
    const QString path = file(mountPoint, "Patient.DB");

    struct Case {
        const char* name;
        bool tutil;
    };
    for (const Case& c : {Case{"internal rebuild", false}, Case{"table utility", true}}) {
        SCOPED_TRACE(c.name);
        for (const QString& f : QDir(mountPoint).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(mountPoint, f));
        createPatient(path, 5000);
        ASSERT_GT(QFileInfo(path).size(), 1200 * 1024);
        zeroHeader(path);
        const QByteArray damaged = bytes(path);
        useTUtil(c.tutil);
        auto p = makeProtector();
        p->TUtilDLLinstalled = c.tutil;
        p->UseTUtilForRepair = c.tutil;
        QList<bool> ends;
        p->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
        p->ProtectedOpen();

        EXPECT_EQ(ends, QList<bool>{false});
        EXPECT_FALSE(table_.Active());
        EXPECT_EQ(bytes(path), damaged);
        EXPECT_TRUE(leftovers(mountPoint).isEmpty()) << leftovers(mountPoint).join(", ").toStdString();
        const tableguard::RepairAccount& a = p->LastRepair();
        EXPECT_EQ(a.cause, tableguard::RepairAccount::Cause::DiskFull);
        EXPECT_GT(a.bytesNeeded, a.bytesFree);
        EXPECT_TRUE(a.damagedCopy.isEmpty());
        EXPECT_TRUE(log(logFile()).contains("left the table as it was; removed "));
        EXPECT_TRUE(log(logFile()).contains("Info: The disk is full: a repair of Patient.DB needs about "));
        QFile::remove(logFile());
    }
}

// A table file replaced by a text file: nothing can be rescued, the file stays, the repair's own
// copy goes, and the account says the file is no table.
TEST_F(InterruptedRepairTest, AFileThatIsNoTableIsSaidSoAndLeavesNoCopy) {
    const QString path = file(data(), "Patient.DB");
    for (const bool tutil : {false, true}) {
        SCOPED_TRACE(tutil ? "table utility" : "internal rebuild");
        for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(data(), f));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            for (int i = 0; i < 200; ++i)
                f.write("Ceci est une note, pas une table.\n");
        }
        const QByteArray text = bytes(path);
        useTUtil(tutil);
        auto p = makeProtector();
        p->TUtilDLLinstalled = tutil;
        p->UseTUtilForRepair = tutil;
        p->ProtectedOpen();
        EXPECT_FALSE(table_.Active());
        EXPECT_EQ(bytes(path), text);
        EXPECT_TRUE(leftovers(data()).isEmpty()) << leftovers(data()).join(", ").toStdString();
        EXPECT_EQ(p->LastRepair().cause, tableguard::RepairAccount::Cause::NotATable);
    }
}

} // namespace

namespace {

// A repair finished, then the table's users deleted every row: the next opening (the protected
// open, the alias-wide check) leaves the table empty. Only a repair's own mark says a repair did
// not finish; an empty table written just after a damaged copy was kept is no such mark.
TEST_F(InterruptedRepairTest, ATableEmptiedAfterARepairStaysEmpty) {
    const QString path = file(data(), "Patient.DB");
    for (const bool aliasCheck : {false, true}) {
        SCOPED_TRACE(aliasCheck ? "alias-wide check" : "protected open");
        for (const QString& f : QDir(data()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(file(data(), f));
        QFile::remove(logFile());
        createPatient(path, 300);
        zeroHeader(path);
        {
            auto p = makeProtector();
            p->ProtectedOpen();
            ASSERT_TRUE(table_.Active());
            EXPECT_TRUE(p->LastRepair().replaced);
            while (!table_.IsEmpty())
                table_.Delete();
            table_.Close();
        }
        ASSERT_EQ(damagedCopies(data()).size(), 1);
        ASSERT_TRUE(readAll(data(), "Patient.DB").isEmpty());

        if (aliasCheck) {
            tableguard::TRebuilder r;
            r.ProtectedAlias = "TGDATA";
            r.BackUpStrAlias = "TGBAK";
            r.ErrorLogFile = logFile();
            r.setTableNameList({"Patient.DB"});
            EXPECT_NO_THROW(r.CheckAlias());
        } else {
            auto p = makeProtector();
            p->ProtectedOpen();
            ASSERT_TRUE(table_.Active());
            table_.Close();
        }
        EXPECT_TRUE(readAll(data(), "Patient.DB").isEmpty());
        EXPECT_FALSE(log(logFile()).contains("brought back")) << log(logFile()).toStdString();
        EXPECT_FALSE(log(logFile()).contains("did not finish")) << log(logFile()).toStdString();
    }
}

} // namespace
