// A practice whose table files were written before the engine stored memos and blobs after the
// other fields (Data with its recordings before VP..ZIPPED): the start rebuilds every table and
// structure backup once, keeping every row and every recording byte; a rebuild killed at any
// point leaves whole files and the next start finishes it.
#include "AppFixture.h"

#include "Data.h"
#include "Define.h"
#include "OldLayout.h"
#include "Program.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace orvo99;
using namespace orvo99::test;

namespace {

QStringList tableFiles(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (name.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive)) out << name;
    return out;
}

// Every row of every table file of a folder by field name (row id first) and the autoincrement
// counter, read with plain SQLite. An unreadable file reads as a line saying so.
using Snapshot = QMap<QString, QList<QVariantList>>;
Snapshot snapshot(const QString& folder)
{
    Snapshot out;
    for (const QString& name : tableFiles(folder)) {
        QList<QVariantList>& rows = out[name];
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(folder + '/' + name).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        auto column = [](sqlite3_stmt* st, int i) -> QVariant {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: return qlonglong(sqlite3_column_int64(st, i));
            case SQLITE_FLOAT: return sqlite3_column_double(st, i);
            case SQLITE_TEXT: return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            case SQLITE_BLOB: return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
            default: return {};
            }
        };
        auto query = [&](const QString& sql, const std::function<void(sqlite3_stmt*)>& row) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
                rows << QVariantList{QStringLiteral("unreadable: ") + QString::fromUtf8(sqlite3_errmsg(db))};
                return;
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
            if (rc != SQLITE_DONE) rows << QVariantList{QStringLiteral("unreadable")};
            sqlite3_finalize(st);
        };
        QString inner;
        QStringList fields;
        query(QStringLiteral("SELECT value FROM _dbe_info WHERE key = 'table'"), [&](sqlite3_stmt* st) { inner = column(st, 0).toString(); });
        query(QStringLiteral("SELECT name FROM _dbe_fields ORDER BY pos"), [&](sqlite3_stmt* st) { fields << '"' + column(st, 0).toString() + '"'; });
        query(QStringLiteral("SELECT rowid, %1 FROM \"%2\" ORDER BY rowid").arg(fields.join(','), inner), [&](sqlite3_stmt* st) {
            QVariantList r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) r << column(st, i);
            rows << r;
        });
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT seq FROM sqlite_sequence", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            rows << QVariantList{QStringLiteral("counter"), qlonglong(sqlite3_column_int64(st, 0))};
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    return out;
}

ino_t inodeOf(const QString& path)
{
    struct stat s {};
    return ::stat(QFile::encodeName(path).constData(), &s) == 0 ? s.st_ino : 0;
}

class StorageOrderStart : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder->writeOrvoIni("[Main]\r\nCreateAlias=1\r\n");
        Define();
        addPatient(folder->data(), "DUPONT", 2, 3);
        // recordings of 2 MB, raw (as before the compression pass)
        for (int i = 0; i < 24; ++i) {
            const int id = addAcquisition(folder->data(), 2, 8000 + i);
            recordings << id;
        }
        oldLayout();
        const QStringList dataOrder = orvotest::storedColumnOrder(folder->data() + "/Data.DB").split(',');
        ASSERT_LT(dataOrder.indexOf("Data"), dataOrder.indexOf("VP"));
        ASSERT_LT(dataOrder.indexOf("Data"), dataOrder.indexOf("ZIPPED"));
        before = snapshot(folder->data());
        backupBefore = snapshot(folder->backup());
        for (const QVariantList& r : before["Data.DB"])   // row id, ID_Acq, TypeAcq, NbImages, ..., Data
            if (recordings.contains(r[0].toInt())) frames.insert(r[0].toInt(), r[8].toByteArray().left(r[3].toInt() * 256));
        ASSERT_EQ(frames.size(), recordings.size());
    }
    // Every table file of both folders written again in field order.
    void oldLayout()
    {
        for (const QString& dir : {folder->data(), folder->backup()})
            for (const QString& name : tableFiles(dir)) {
                QString why;
                ASSERT_TRUE(orvotest::rewriteInFieldOrder(dir + '/' + name, &why)) << name.toStdString() << why.toStdString();
            }
        ASSERT_FALSE(dbe::TablesToReorder(folder->data()).isEmpty());
    }
    // Nothing lost or changed, whatever order each file stores.
    void expectSameRows()
    {
        EXPECT_EQ(snapshot(folder->data()), before);
        EXPECT_EQ(snapshot(folder->backup()), backupBefore);
    }
    // The program started on the folder: every file stores its large fields last, every row and
    // recording as before, the library loads the same frames, no rebuild left a file behind.
    void startAndCheck()
    {
        Program p;
        p.start(false);
        ASSERT_EQ(p.stopped, 0) << messages().join('|').toStdString();
        EXPECT_TRUE(dbe::TablesToReorder(folder->data()).isEmpty());
        EXPECT_TRUE(dbe::TablesToReorder(folder->backup()).isEmpty());
        EXPECT_LT(orvotest::storedColumnOrder(folder->data() + "/Data.DB").split(',').indexOf("ZIPPED"),
                  orvotest::storedColumnOrder(folder->data() + "/Data.DB").split(',').indexOf("Data"));
        expectSameRows();
        for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
            QByteArray buffer(it.value().size(), '\0');
            ASSERT_EQ(OVLoadData(it.key(), buffer.data(), int32_t(buffer.size())), it.value().size() / 256) << it.key();
            ASSERT_EQ(buffer, it.value()) << it.key();
        }
        p.finish();
        for (const QString& dir : {folder->data(), folder->backup()})
            EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("*.reorder*")}, QDir::Files).isEmpty()) << dir.toStdString();
    }
    QList<int> recordings;
    QMap<int, QByteArray> frames;
    Snapshot before, backupBefore;
};

} // namespace

TEST_F(StorageOrderStart, TheFirstStartRebuildsEveryTableOnceAndLogsIt)
{
    startAndCheck();
    QFile log(folder->dir() + "DBERROR.TXT");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    for (const QString& dir : {folder->data(), folder->backup()})
        for (const char* name : {"Data.DB", "Patient.DB"})
            EXPECT_TRUE(text.contains("Info: Table " + QDir(dir).filePath(name) + " rebuilt with its memo and blob fields stored after the others"))
                << name;
    // the next start of the data module finds nothing to do and writes nothing
    const ino_t data = inodeOf(folder->data() + "/Data.DB");
    {
        TF_Data again;
        again.F_DataCreate();
        EXPECT_FALSE(again.TerminateRequested);
        EXPECT_TRUE(again.tData.Active());
    }
    EXPECT_EQ(inodeOf(folder->data() + "/Data.DB"), data);
    log.seek(0);
    EXPECT_EQ(QString::fromUtf8(log.readAll()), text);
}

// The rebuild is killed (kill -9) when its new file appears, when it holds half the recordings,
// and just after the acquisition table was replaced (the others and the backups still to do):
// every file is whole and reads as before each time, and the next start finishes the work.
TEST_F(StorageOrderStart, ARebuildKilledAtAnyPointFinishesAtTheNextStart)
{
    const QString data = folder->data() + "/Data.DB";
    const QString fresh = data + ".reorder";
    const qint64 size = QFileInfo(data).size();
    const struct {
        const char* when;
        std::function<bool()> reached;
    } points[] = {
        {"new file created", [&] { return QFile::exists(fresh); }},
        {"half the rows copied", [&] { return QFileInfo(fresh).size() >= size / 2; }},
        {"acquisition table replaced", [&] { return !QFile::exists(fresh) && inodeOf(data) != 0 && dbe::StorageOrderCurrent(data); }},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.when);
        QProcess child;
        child.start(binDir() + "/app_test_helper", {"reorder", folder->data(), folder->backup()});
        ASSERT_TRUE(child.waitForStarted());
        bool killed = false;
        while (child.state() == QProcess::Running) {
            if (point.reached()) {
                child.kill();
                killed = true;
                break;
            }
            QThread::usleep(100);
        }
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_TRUE(killed) << "the rebuild ended before the point was seen";
        expectSameRows();
        oldLayout();   // the next kill starts from a practice written the old way again
    }
    // killed once more at the last point, then started
    QProcess child;
    child.start(binDir() + "/app_test_helper", {"reorder", folder->data(), folder->backup()});
    ASSERT_TRUE(child.waitForStarted());
    while (child.state() == QProcess::Running && !(!QFile::exists(fresh) && dbe::StorageOrderCurrent(data))) QThread::usleep(100);
    child.kill();
    ASSERT_TRUE(child.waitForFinished(60000));
    expectSameRows();
    startAndCheck();
}
