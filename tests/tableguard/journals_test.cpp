// What a killed process leaves beside the tables: unfinished writes (hot rollback journals) and
// super-journals, cleaned at the next start; the alias-wide check reads a structure backup a
// killed write left behind instead of logging it unreadable.
#include "Fixture.h"

#include <tableguard/Journals.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

using namespace tgtest;

namespace {

class JournalsTest : public GuardFixture {
protected:
    // A write killed half-way: the sqlite3 shell changes every row of the table in a
    // transaction whose pages spill into the file, and is killed before it commits.
    void killInTheMiddleOfAWrite(const QString& table) {
        QProcess shell;
        shell.start("sqlite3", {table});
        ASSERT_TRUE(shell.waitForStarted(10000));
        const QString name = QFileInfo(table).completeBaseName();
        shell.write(QStringLiteral("PRAGMA journal_mode=DELETE;\nPRAGMA cache_size=2;\nBEGIN;\n"
                                   "UPDATE \"%1\" SET MEMO = 'changed ' || MEMO;\nSELECT 'ready';\n")
                        .arg(name)
                        .toUtf8());
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("ready") && t.elapsed() < 30000) {
            shell.waitForReadyRead(1000);
            out += shell.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("ready")) << shell.readAllStandardError().toStdString();
        shell.kill();
        shell.waitForFinished(10000);
        ASSERT_TRUE(QFileInfo::exists(table + "-journal"));
    }

    // A journal file that points at a super-journal, as SQLite ends one in a commit over several
    // files (name, its length, its checksum, the journal magic).
    static void writeJournalPointingAt(const QString& journal, const QString& superJournal) {
        const QByteArray name = QFile::encodeName(superJournal);
        quint32 sum = 0;
        for (char c : name)
            sum += quint32(int(static_cast<signed char>(c)));
        auto be32 = [](quint32 v) {
            const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            return QByteArray(b, 4);
        };
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(512, '\0') + be32(0x40001) + name + be32(quint32(name.size())) + be32(sum) +
                QByteArray("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8));
    }

    static void writeSuperJournal(const QString& path, const QStringList& journals) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& j : journals)
            f.write(QFile::encodeName(j) + QByteArray(1, '\0'));
    }
};

// After a kill in the middle of a write the structure backup (the live table) has a hot
// journal: a read-only open cannot roll it back, which was logged as a damaged header. The
// check rolls it back as the next write open would and compares: nothing logged, no repair,
// the rows as they were before the killed write.
TEST_F(JournalsTest, TheCheckRollsBackAKilledWriteOnAStructureBackupInsteadOfLoggingItUnreadable) {
    const QString live = file(data(), "Patient.DB");
    createPatient(live, 300);
    createPatient(file(bak(), "Patient.DB"), 300);
    const Rows before = readAll(data(), "Patient.DB");
    killInTheMiddleOfAWrite(live);
    {
        dbe::Table backup(data(), "Patient.DB");
        EXPECT_THROW(backup.UpdateIndexDefs(), dbe::EngineError) << "the killed write does not keep a reader out";
    }
    tableguard::TRebuilder r;
    r.ProtectedAlias = "TGBAK";
    r.BackUpStrAlias = "TGDATA";
    r.ErrorLogFile = logFile();
    int repairs = 0;
    r.OnEndRebuild = [&](dbe::Table*, bool) { ++repairs; };
    r.CheckAlias();
    EXPECT_EQ(log(logFile()).toStdString(), "");
    EXPECT_EQ(repairs, 0);
    EXPECT_FALSE(QFileInfo::exists(live + "-journal"));
    EXPECT_EQ(readAll(data(), "Patient.DB"), before);
}

// The clean-up at start: unfinished writes rolled back; a super-journal no journal points at
// removed; one a journal still points at, or whose table another program holds, kept.
TEST_F(JournalsTest, StartUpCleanUpRollsBackKilledWritesAndRemovesSuperJournalsNoLongerNeeded) {
    const QString d = data() + "/";
    createPatient(d + "Patient.DB", 3);
    createPatient(d + "Examen.DB", 200);
    createPatient(d + "Profil.DB", 3);
    const Rows examens = readAll(data(), "Examen.DB");
    killInTheMiddleOfAWrite(d + "Examen.DB");

    struct Super {
        const char* name;
        QStringList journals;   // the journals it lists
        bool kept;
    };
    const QList<Super> supers{
        {"Patient.DB-mj0A1B2C3D", {d + "Patient.DB-journal", d + "Examen.DB-journal"}, false},   // no journal points at it
        {"Patient.DB-mj11111111", {d + "Mesure.DB-journal"}, true},                            // Mesure.DB-journal does
        {"Profil.DB-mj22222222", {d + "Profil.DB-journal"}, true},                             // another program holds Profil.DB
        {"Gone.DB-mj33333333", {d + "Gone.DB-journal"}, false},                                // its table is gone too
        {"Patient.DB-mjNOTHEX12", {}, true},                                                   // not SQLite's name
    };
    for (const Super& s : supers)
        writeSuperJournal(d + s.name, s.journals);
    writeJournalPointingAt(d + "Mesure.DB-journal", d + "Patient.DB-mj11111111");
    EXPECT_EQ(tableguard::superJournalOf(d + "Mesure.DB-journal"), d + "Patient.DB-mj11111111");
    EXPECT_EQ(tableguard::superJournalOf(d + "Examen.DB-journal"), QString());

    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + "/tableguard_lockholder", {data(), "Profil.DB"});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));

    EXPECT_EQ(tableguard::cleanUpAfterKilledRuns(data()), 2);
    for (const Super& s : supers)
        EXPECT_EQ(QFileInfo::exists(d + s.name), s.kept) << s.name;
    EXPECT_FALSE(QFileInfo::exists(d + "Examen.DB-journal"));
    EXPECT_EQ(readAll(data(), "Examen.DB"), examens);
    EXPECT_TRUE(QFileInfo::exists(d + "Mesure.DB-journal")) << "a journal is never removed by hand";

    // Once the other program has let its table go, its super-journal goes too.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
    EXPECT_EQ(tableguard::cleanUpAfterKilledRuns(data()), 1);
    EXPECT_FALSE(QFileInfo::exists(d + "Profil.DB-mj22222222"));
    EXPECT_TRUE(QFileInfo::exists(d + "Patient.DB-mj11111111"));
    EXPECT_EQ(tableguard::cleanUpAfterKilledRuns(root() + "/no such folder"), 0);
}

} // namespace
