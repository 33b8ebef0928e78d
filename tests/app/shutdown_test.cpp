// The end of the program: when closing is refused, what is saved, and the copy of the data
// folder made once the data module has closed its tables.
#include "Started.h"

#include "DataCopy.h"
#include "Define.h"
#include "Options.h"

#include <OrvoBox.h>
#include <analysis/LiveView.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <sqlite3.h>

using namespace orvo99;
using namespace orvo99::test;

namespace {

const QString EditMode = "Mode édition activé ... Vous devez valider ou annuler !";

QString integrity(const QString& path)
{
    sqlite3* db = nullptr;
    QString v = "cannot open";
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return v;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class ShutdownTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        dialogs.clear();
        save = folder->dir() + "data.sav";
        IniSaveDir = "c:\\orvo99\\data.sav";   // the program folder's data.sav
        IniSaveActive = true;
    }
    // Asks the main window to close, answering the question with `answer`; then ends the
    // program as its loop would. Returns whether the window accepted to close.
    bool quit(int answer = orvo::platform::mrOk)
    {
        answerConfirm(answer);
        const bool closed = m->close();
        if (closed)
            p.finish();
        return closed;
    }
    QStringList tableFiles() const
    {
        return QDir(folder->data()).entryList({"*.DB", "*.db"}, QDir::Files, QDir::Name);
    }
    QString save;
};

} // namespace

TEST_F(ShutdownTest, ClosingIsRefusedWhileSomethingIsPending)
{
    // An edit pending.
    m->B_NewClick();
    EXPECT_FALSE(quit());
    EXPECT_EQ(messages(), QStringList{EditMode});
    EXPECT_TRUE(confirmTexts.isEmpty());
    m->B_CancelClick();

    // Cancel.
    dialogs.clear();
    EXPECT_FALSE(quit(orvo::platform::mrCancel));
    EXPECT_EQ(confirmTexts, QStringList{"Voulez-vous quitter ?"});

    // A live window of the library: OVExit refuses, the window stays without a message.
    confirmTexts.clear();
    bool closed = true;
    dialogs.answerDialog("TfmLive", [&](QDialog* d) {
        auto* live = static_cast<orvobox::analysis::TfmLive*>(d);
        QTimer::singleShot(0, live, [live] { live->btStart->click(); });
        // Once frames come, the user asks to quit.
        auto* poll = new QTimer(live);
        QObject::connect(poll, &QTimer::timeout, live, [&, live, poll] {
            if (live->FramesShown < 1)
                return;
            poll->stop();
            closed = quit();
            OVCancel();
        });
        poll->start(20);
        return live->exec();
    });
    EXPECT_EQ(OVLive(20), 2);
    EXPECT_FALSE(closed);
    EXPECT_EQ(confirmTexts, QStringList{"Voulez-vous quitter ?"});
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(save));

    // Nothing pending any more: it closes, and copies.
    EXPECT_TRUE(quit());
    EXPECT_TRUE(QFileInfo::exists(save + "/Patient.DB"));
}

TEST_F(ShutdownTest, OperatorAndLibrarySettingsAreSaved)
{
    struct Case { QString edUser; int lastUser; };
    const Case cases[] = {{"2", 2}, {"", 99}, {"abc", 99}};
    for (const Case& c : cases) {
        OVSetLastUser(99);
        QFile::remove(folder->dir() + "ORVOBOX.INI");
        Options().edUser = c.edUser;
        m->FormClose();
        EXPECT_EQ(OVGetLastUser(), c.lastUser) << c.edUser.toStdString();
        // OVSaveIni ran all the same.
        EXPECT_TRUE(readBytes(folder->dir() + "ORVOBOX.INI").contains(QString("LastUser=%1").arg(c.lastUser).toUtf8()))
            << c.edUser.toStdString();
        EXPECT_TRUE(m->DataCopyRequested);
    }
    // An empty operator still copies.
    Options().edUser.clear();
    EXPECT_TRUE(quit());
    EXPECT_EQ(QDir(save).entryList({"*.DB", "*.db"}, QDir::Files, QDir::Name), tableFiles());
}

TEST_F(ShutdownTest, NoCopyWithoutSaveActive)
{
    IniSaveActive = false;
    EXPECT_TRUE(quit());
    EXPECT_FALSE(QFileInfo::exists(save));
    EXPECT_TRUE(messages().isEmpty());
}

// Without ORVO.INI the save folder is empty: nothing is copied (into the program folder).
TEST_F(ShutdownTest, NoCopyWithoutSaveFolder)
{
    IniSaveDir.clear();
    EXPECT_TRUE(quit());
    EXPECT_FALSE(QFileInfo::exists(folder->dir() + "Patient.DB"));
    EXPECT_TRUE(messages().isEmpty());
}

// Every file of DATA but lock files and journals, in a folder created when missing, each table a
// whole state of the file even while another program posts to it.
TEST_F(ShutdownTest, CopyWhileAnotherProgramWrites)
{
    folder->writeFile("DATA/.Patient.DB.lck", "123 R\n");
    folder->writeFile("DATA/Examen.DB-journal", "stale");
    folder->writeFile("DATA/lisezmoi.txt", "notes");
    QProcess writer;
    const QString stop = folder->dir() + "stop";
    writer.start(binDir() + "/dbe-test-helper", {"write", folder->data(), "Data.DB", "Data", stop});
    ASSERT_TRUE(writer.waitForStarted());
    ASSERT_TRUE(writer.waitForReadyRead(30000)) << writer.readAllStandardError().toStdString();

    EXPECT_TRUE(quit());
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(writer.waitForFinished(30000));
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAll().toStdString();

    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    const QStringList copied = QDir(save).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList expected = tableFiles();
    expected << "lisezmoi.txt";
    expected.sort();
    EXPECT_EQ(copied, expected);
    for (const QString& t : tableFiles())
        EXPECT_EQ(integrity(save + "/" + t), "ok") << t.toStdString();
    EXPECT_GE(folder->rows(save, "Data.DB"), 4);   // the three of the fixture and the writer's first
    EXPECT_EQ(readBytes(save + "/lisezmoi.txt"), "notes");
}

TEST_F(ShutdownTest, FailuresAreListedOnceAndOlderCopiesStay)
{
    // An older copy; Patient.DB cannot be written this time (its temporary name is taken by a
    // folder).
    QDir().mkpath(save + "/Patient.DB.tmp");
    folder->writeFile("data.sav/Patient.DB", "older copy");
    EXPECT_TRUE(quit());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith("La copie des données dans " + save + " est incomplète :"));
    EXPECT_TRUE(messages()[0].contains("\nPatient.DB : "));
    EXPECT_EQ(messages()[0].count('\n'), 2);   // the title, a blank line, one failure
    EXPECT_EQ(readBytes(save + "/Patient.DB"), "older copy");
    EXPECT_EQ(integrity(save + "/Examen.DB"), "ok");
}

TEST(DataCopy, FoldersThatCannotHoldTheCopy)
{
    QTemporaryDir tmp;
    const QString data = tmp.filePath("DATA");
    QDir().mkpath(data);
    QFile f(data + "/x.txt");
    f.open(QIODevice::WriteOnly);
    f.write("x");
    f.close();
    QFile plain(tmp.filePath("file"));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    struct Case { QString save; const char* why; };
    const Case cases[] = {
        {data, "ce répertoire est celui des données"},
        {data + "/sav", "ce répertoire est celui des données"},
        {tmp.filePath("DATA/../DATA/./sav"), "ce répertoire est celui des données"},
        {tmp.filePath("file/sav"), "le répertoire ne peut pas être créé"},
    };
    for (const Case& c : cases) {
        const QStringList failures = CopyDataFolder(data, c.save);
        ASSERT_EQ(failures.size(), 1) << c.save.toStdString();
        EXPECT_TRUE(failures[0].endsWith(QString::fromUtf8(c.why))) << failures[0].toStdString();
    }
    EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"x.txt"});
    // A folder beside DATA whose name starts the same is not inside it.
    EXPECT_TRUE(CopyDataFolder(data, tmp.filePath("DATA2")).isEmpty());
    EXPECT_EQ(readBytes(tmp.filePath("DATA2/x.txt")), "x");
}

TEST_F(ShutdownTest, DataAsTheSaveFolderIsRefused)
{
    IniSaveDir = "DATA";
    const QStringList before = QDir(folder->data()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_TRUE(quit());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].contains("ce répertoire est celui des données"));
    QStringList after = QDir(folder->data()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& n : after)
        EXPECT_FALSE(n.endsWith(".tmp")) << n.toStdString();
}
