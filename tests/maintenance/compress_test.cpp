// The compression pass and the clean-up.
#include "Fixture.h"

#include <basekeep/Compressor.h>
#include <basekeep/Windows.h>

#include <orvo/common/ZCodec.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <zlib.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace bktest;
using namespace basekeep;

namespace {

QByteArray plainCompress2(const QByteArray& in)
{
    uLongf len = compressBound(uLong(in.size()));
    QByteArray out(int(len), 0);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.constData()),
                        uLong(in.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(int(len));
    return out;
}

struct Row {
    QByteArray blob;
    QString zipped;
};

QMap<int, Row> readRows(const QString& folder)
{
    QMap<int, Row> out;
    dbe::Table t(folder, "Data.DB");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        out.insert(t.FieldByName("ID_Acq")->AsInteger(),
                   {t.FieldByName("Data")->AsBytes(), t.FieldByName("ZIPPED")->IsNull() ? QString("<null>")
                                                                                        : t.FieldByName("ZIPPED")->AsString()});
    return out;
}

} // namespace

TEST_F(BasekeepFixture, PassCompressesLargeRawRowsMarkedZeroOnly)
{
    makeDatabase(false, {1.2});
    // 87 frames of 2304 bytes (200448) pass the threshold; 200000 exactly does not (both
    // factors are short integers in the table)
    struct Case { const char* what; int nb; int dim; QByteArray blob; QString zipped; bool compressed; };
    const QByteArray big = frames(87), exact = frames(100, 40, 50);
    const QList<Case> cases{
        {"at the threshold", 100, 2000, exact, "0", false},
        {"just above", 12, 16667, frames(12, 16667, 1), "0", true},
        {"large, mark empty", 87, 2304, big, "", false},
        {"large, already 1", 87, 2304, big, "1", false},
        {"small", 10, 2304, frames(10), "0", false},
        {"large, raw", 87, 2304, big, "0", true},
    };
    QList<int> ids;
    for (const Case& c : cases) ids << addDataRow(c.nb, c.dim, c.blob, c.zipped);
    openDataModule();
    auto log = MaintLog::open("COMPRESS.log");
    CompressPass pass(*log);
    QStringList report;
    CompressPass::Hooks hooks;
    hooks.report = [&](const QString& l) { report << l; };
    pass.setHooks(hooks);
    ASSERT_EQ(pass.run(), CompressPass::Outcome::Done);
    const auto rows = readRows(data());
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Row& r = rows[ids[i]];
        if (c.compressed) {
            EXPECT_EQ(r.zipped, "1") << c.what;
            EXPECT_EQ(r.blob, plainCompress2(c.blob)) << c.what;   // the very bytes of compress2
            QByteArray back;
            ASSERT_EQ(orvo::common::zInflate(r.blob.constData(), size_t(r.blob.size()), back, 64u << 20),
                      orvo::common::InflateStatus::Ok);
            EXPECT_EQ(back, c.blob) << c.what;
        } else {
            EXPECT_EQ(r.blob, c.blob) << c.what;
            EXPECT_EQ(r.zipped, c.zipped.isEmpty() ? QString("<null>") : c.zipped) << c.what;
        }
    }
    EXPECT_EQ(pass.compressedRows(), 2);
    // the start line, how many were compressed, and the space the raw recordings left given back
    ASSERT_EQ(report.size(), 3) << report.join('|').toStdString();
    EXPECT_EQ(report.mid(0, 2), (QStringList{"- Blob initial vide", "2 enregistrement(s) compressé(s)"}));
    EXPECT_TRUE(report[2].startsWith("Espace rendu au système : ")) << report[2].toStdString();
    EXPECT_GT(pass.freedBytes(), 0);
    const QString freed = report.value(2);

    // a second pass of the same window changes nothing and starts with the last key
    report.clear();
    ASSERT_EQ(pass.run(), CompressPass::Outcome::Done);
    EXPECT_EQ(pass.compressedRows(), 0);
    EXPECT_EQ(report, (QStringList{QString::number(ids.last()) + "- Blob initial vide", "0 enregistrement(s) compressé(s)"}));
    EXPECT_EQ(readRows(data())[ids.last()].blob, plainCompress2(big));
    log.reset();
    EXPECT_EQ(QString::fromUtf8(readFile(file("COMPRESS.log"))),
              "04/03/2026 09:05:07 : - Blob initial vide\r\n04/03/2026 09:05:07 : 2 enregistrement(s) compressé(s)\r\n"
              "04/03/2026 09:05:07 : " + freed + "\r\n" +
              "04/03/2026 09:05:07 : " + QString::number(ids.last()) + "- Blob initial vide\r\n"
              "04/03/2026 09:05:07 : 0 enregistrement(s) compressé(s)\r\n");
}

TEST_F(BasekeepFixture, EmptyBlobIsAProblemLineAndThePassGoesOn)
{
    makeDatabase(false, {1.2});
    const int empty = addDataRow(87, 2304, {}, "0");
    const int next = addDataRow(87, 2304, frames(87, 48, 48, 3), "0");
    openDataModule();
    auto log = MaintLog::open("COMPRESS.log");
    CompressPass pass(*log);
    QStringList report;
    CompressPass::Hooks hooks;
    hooks.report = [&](const QString& l) { report << l; };
    pass.setHooks(hooks);
    ASSERT_EQ(pass.run(), CompressPass::Outcome::Done);
    EXPECT_EQ(report.mid(0, 3), (QStringList{"- Blob initial vide", "*" + QString::number(empty) + "- Blob initial vide",
                                            "1 enregistrement(s) compressé(s)"}));
    const auto rows = readRows(data());
    EXPECT_EQ(rows[empty].zipped, "0");
    EXPECT_EQ(rows[next].zipped, "1");
    EXPECT_EQ(pass.problemRows(), 1);
    EXPECT_TRUE(QString::fromUtf8(readFile(file("COMPRESS.log"))).contains(" : *" + QString::number(empty) + "- Blob initial vide\r\n"));
}

// A pass killed in the middle of its work (kill -9 right after a given row was read) loses
// at most the rows of its open group; every row is whole, compressed with its mark or raw
// with its mark "0", and the next pass finishes the table.
TEST_F(BasekeepFixture, APassKilledHalfWayLosesAtMostOneGroup)
{
    makeDatabase(false, {1.2});
    constexpr int kRows = 90;
    QList<int> ids;
    for (int i = 0; i < kRows; ++i) ids << addDataRow(87, 2304, frames(87, 48, 48, i + 1), "0");
    openDataModule();
    auto log = MaintLog::open("COMPRESS.log");
    for (const int killAt : {5, 40, 75}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CompressPass pass(*log);
            CompressPass::Hooks hooks;
            hooks.progress = [&](int position) { if (position == killAt) raise(SIGKILL); };
            pass.setHooks(hooks);
            pass.run();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << killAt;

        const auto rows = readRows(data());
        ASSERT_EQ(rows.size(), kRows) << killAt;
        int compressed = 0, rawBefore = 0;
        for (int i = 0; i < kRows; ++i) {
            const Row& r = rows[ids[i]];
            const QByteArray raw = frames(87, 48, 48, i + 1);
            if (r.zipped == "1") {
                EXPECT_EQ(r.blob, plainCompress2(raw)) << killAt << " row " << i;
                ++compressed;
            } else {
                EXPECT_EQ(r.zipped, "0") << killAt << " row " << i;
                EXPECT_EQ(r.blob, raw) << killAt << " row " << i;
                if (i < killAt) ++rawBefore;
            }
        }
        // rows past the one being read were not stored; of those before, one group at most is lost
        EXPECT_LE(compressed, killAt) << killAt;
        EXPECT_LE(rawBefore, 31 + 2) << killAt;   // the open group (31 rows stored at most) and the two rows on the workers
    }
    CompressPass pass(*log);
    ASSERT_EQ(pass.run(), CompressPass::Outcome::Done);
    const auto rows = readRows(data());
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(rows[ids[i]].zipped, "1") << i;
        EXPECT_EQ(rows[ids[i]].blob, plainCompress2(frames(87, 48, 48, i + 1))) << i;
    }
}

// Each row keeps its acquisition, compressed: the groups journal the pages they rewrite, not
// the raw blobs they free (a pass used to write about a raw blob per row into the journal), and
// the rows are stored in table order while two are compressed at once.
TEST_F(BasekeepFixture, APassJournalsTheRowsItRewritesNotTheRawBlobsItFrees)
{
    makeDatabase(false, {1.2});
    constexpr int kRows = 12;
    QList<int> ids;
    for (int i = 0; i < kRows; ++i) ids << addDataRow(87, 2304, frames(87, 48, 48, i + 1), "0");
    openDataModule();
    auto log = MaintLog::open("COMPRESS.log");
    CompressPass pass(*log);
    qint64 largestJournal = 0;
    QStringList keys;
    CompressPass::Hooks hooks;
    hooks.progress = [&](int) { largestJournal = std::max(largestJournal, QFileInfo(data() + "/Data.DB-journal").size()); };
    hooks.current = [&](const QString& key) { keys << key; };
    pass.setHooks(hooks);
    ASSERT_EQ(pass.run(), CompressPass::Outcome::Done);
    EXPECT_EQ(pass.compressedRows(), kRows);
    EXPECT_LT(largestJournal, 87 * 2304);   // less than a single raw blob
    QStringList expected;
    for (const int id : ids) expected << QString::number(id);
    EXPECT_EQ(keys, expected);
    const auto rows = readRows(data());
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(rows[ids[i]].zipped, "1") << i;
        EXPECT_EQ(rows[ids[i]].blob, plainCompress2(frames(87, 48, 48, i + 1))) << i;
    }
}

TEST_F(BasekeepFixture, TableWithoutZippedChangesNothing)
{
    makeDatabase(false, {1.2});
    makeOldDataTable();
    addDataRow(87, 2304, frames(87));
    openDataModule();
    TfmCompress w;
    EXPECT_FALSE(w.KompressClick());
    EXPECT_TRUE(dialogs_.shownTexts().contains("Champ Zipped non trouvé"));
    dbe::Table t(data(), "Data.DB");
    t.Open();
    t.First();
    EXPECT_EQ(t.FieldByName("Data")->AsBytes(), frames(87));
}

TEST_F(BasekeepFixture, PassWorksOnTheConfiguredAlias)
{
    // the data module connects to another alias name; the pass follows the connection
    // Departure: the configured alias, not always ORVOQMR (see docs/departures.md).
    makeDatabase(false, {1.2});
    const int id = addDataRow(87, 2304, frames(87), "0");
    writeIni("ORVO.INI", "[Main]\r\nCreateAlias=1\r\nNomAlias=AUTRE\r\n");
    openDataModule();
    EXPECT_EQ(dm_->AliasName(), "AUTRE");
    EXPECT_FALSE(dbe::session().IsAlias("ORVOQMR"));
    TfmCompress w;
    EXPECT_TRUE(w.KompressClick());
    EXPECT_EQ(readRows(data())[id].zipped, "1");
    EXPECT_EQ(w.lIdAcq->text(), QString::number(id));
}

TEST_F(BasekeepFixture, ButtonsAndCloseAreRefusedDuringAPass)
{
    makeDatabase(false, {1.2});
    for (int i = 0; i < 3; ++i) addDataRow(87, 2304, frames(87, 48, 48, i), "0");
    openDataModule();
    TfmCompress w;
    w.show();
    bool checked = false;
    // the window processes events during the pass: a click or a close then does nothing
    QObject::connect(w.lIdAcq, &QLineEdit::textChanged, &w, [&] {
        if (checked) return;
        checked = true;
        EXPECT_TRUE(w.running());
        EXPECT_FALSE(w.Kompress->isEnabled());
        EXPECT_FALSE(w.btQuit->isEnabled());
        w.reject();
        w.close();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.KompressClick());
    });
    EXPECT_TRUE(w.KompressClick());
    EXPECT_TRUE(checked);
    EXPECT_TRUE(w.Kompress->isEnabled());
    EXPECT_EQ(w.LabProg->text(), "Compression terminée");
    w.btQuit->click();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(BasekeepFixture, CleanUpDeletesMeasurementsWithoutAcquisitionButKeepsPostureOnes)
{
    makeDatabase(false, {1.2});
    const int kept = addDataRow(1, 2304, frames(1));
    const int a = addMesure(kept);
    const int gone1 = addMesure(9001), gone2 = addMesure(9002), gone3 = addMesure(9003);
    // Departure: posture measurements are kept (see docs/departures.md).
    const int posture = addMesure(4, "W");   // its row is in Posturo.DB
    const int b = addMesure(kept, "D");
    openDataModule();
    TfmCompress w;
    EXPECT_EQ(w.CleanClick(), 3);
    dbe::Table m(data(), "Mesure.DB");
    m.Open();
    QList<int> left;
    for (m.First(); !m.Eof(); m.Next()) left << m.FieldByName("PK_MES")->AsInteger();
    EXPECT_EQ(left, (QList<int>{a, posture, b}));
    const QString log = QString::fromUtf8(readFile(file("COMPRESS.log")));
    for (int g : {gone1, gone2, gone3}) EXPECT_TRUE(log.contains("Mesure supprimée : " + QString::number(g))) << g;
    EXPECT_EQ(w.lIdAcq->text(), QString::number(b));
}

// A recording marked "0" that is already a stream of the codec (its mark lost, then cleared by an
// upgrade) is not compressed a second time: only its mark comes back, and the report says so.
TEST_F(BasekeepFixture, ARecordingCompressedAlreadyGetsItsMarkBackOnly)
{
    makeDatabase(false, {1.2});
    const QByteArray raw = frames(87, 48, 48, 9);
    const int stream = addDataRow(87, 2304, plainCompress2(raw), "0");
    const int rawRow = addDataRow(87, 2304, raw, "0");
    openDataModule();
    auto log = MaintLog::open("COMPRESS.log");
    CompressPass pass(*log);
    QStringList report;
    CompressPass::Hooks hooks;
    hooks.report = [&](const QString& l) { report << l; };
    pass.setHooks(hooks);
    ASSERT_EQ(pass.run(), CompressPass::Outcome::Done);
    const auto rows = readRows(data());
    EXPECT_EQ(rows[stream].zipped, "1");
    EXPECT_EQ(rows[stream].blob, plainCompress2(raw));
    EXPECT_EQ(rows[rawRow].zipped, "1");
    EXPECT_EQ(rows[rawRow].blob, plainCompress2(raw));
    EXPECT_EQ(pass.compressedRows(), 1);
    EXPECT_EQ(pass.marksSet(), 1);
    EXPECT_EQ(report.mid(0, 3), (QStringList{"- Blob initial vide", "1 enregistrement(s) compressé(s)",
                                            "1 enregistrement(s) déjà compressé(s) : marque de compression rétablie"}));
}

// A pass that fails half-way (another program holds Data for writing) ends its wait: the label
// no longer says the compression is under way, and the report gives the reason.
TEST_F(BasekeepFixture, AFailedPassEndsItsWaitLabel)
{
    makeDatabase(false, {1.2});
    for (int i = 0; i < 3; ++i) addDataRow(87, 2304, frames(87, 48, 48, i + 1), "0");
    QProcess holder;
    holder.start(binDir() + "/tableguard_lockholder", {data(), "Data.DB"});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_TRUE(holder.readAll().startsWith("locked"));
    openDataModule();
    TfmCompress w;
    w.show();
    w.Kompress->click();
    EXPECT_EQ(w.LabProg->text(), "Compression interrompue");
    EXPECT_TRUE(w.LabProg->isVisible());
    EXPECT_TRUE(w.mErr->toPlainText().contains("Compression interrompue : ")) << w.mErr->toPlainText().toStdString();
    EXPECT_EQ(dialogs_.shownTexts().size(), 1);
    EXPECT_TRUE(w.Kompress->isEnabled());
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    // The next pass runs to its end.
    dialogs_.clear();
    w.Kompress->click();
    EXPECT_EQ(w.LabProg->text(), "Compression terminée");
    EXPECT_TRUE(w.mErr->toPlainText().contains("3 enregistrement(s) compressé(s)")) << w.mErr->toPlainText().toStdString();
}

namespace {

QString integrityOf(const QString& file)
{
    sqlite3* db = nullptr;
    QString out;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Kills this process when SQLite starts cutting a main file whose name ends with `suffix` to a
// new length: the moment a compaction has committed its new content (the journal gone) and the
// file still has its old length. Installed as the default file layer of the process.
class KillAtTruncate {
public:
    static void install(const char* suffix)
    {
        suffix_ = suffix;
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "kill-at-truncate";
        vfs_.szOsFile = real_->szOsFile + int(sizeof(Extra));
        vfs_.xOpen = &open;
        sqlite3_vfs_register(&vfs_, 1);
    }

private:
    // Kept after the real file's own bytes: its methods, with the cut replaced.
    struct Extra {
        sqlite3_io_methods methods;
    };
    static Extra* extraOf(sqlite3_file* f) { return reinterpret_cast<Extra*>(reinterpret_cast<char*>(f) + real_->szOsFile); }
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        const int rc = real_->xOpen(real_, name, f, flags, outFlags);
        const QByteArray n(name ? name : "");
        if (rc == SQLITE_OK && f->pMethods && (flags & SQLITE_OPEN_MAIN_DB) && n.endsWith(suffix_)) {
            Extra* e = extraOf(f);
            e->methods = *f->pMethods;
            e->methods.xTruncate = [](sqlite3_file*, sqlite3_int64) -> int {
                raise(SIGKILL);
                return SQLITE_IOERR;
            };
            f->pMethods = &e->methods;
        }
        return rc;
    }
    static inline const char* suffix_ = nullptr;
    static inline sqlite3_vfs* real_ = nullptr;
    static inline sqlite3_vfs vfs_{};
};

} // namespace

// The pages the raw recordings leave are given back to the system after the pass; a program
// killed while it gives them back leaves the table whole (before or after), and the next pass
// gives them back.
TEST_F(BasekeepFixture, FreePagesGoBackToTheSystemSafelyAgainstAKill)
{
    makeDatabase(false, {1.2});
    constexpr int kRows = 60;
    QList<int> ids;
    for (int i = 0; i < kRows; ++i) ids << addDataRow(87, 2304, frames(87, 48, 48, i + 1), "0");
    const qint64 rawSize = QFileInfo(data() + "/Data.DB").size();
    openDataModule();
    auto log = MaintLog::open("COMPRESS.log");
    auto checkWhole = [&](const char* when) {
        EXPECT_EQ(integrityOf(data() + "/Data.DB"), "ok") << when;
        const auto rows = readRows(data());
        ASSERT_EQ(rows.size(), kRows) << when;
        for (int i = 0; i < kRows; ++i) {
            const Row& r = rows[ids[i]];
            const QByteArray raw = frames(87, 48, 48, i + 1);
            EXPECT_TRUE((r.zipped == "1" && r.blob == plainCompress2(raw)) || (r.zipped == "0" && r.blob == raw))
                << when << " row " << i;
        }
    };
    int killedWhileCompacting = 0;
    for (const int delayMs : {0, 3, 15, 40, 90}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CompressPass pass(*log);
            CompressPass::Hooks hooks;
            hooks.compacting = [delayMs] {
                std::thread([delayMs] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    raise(SIGKILL);
                }).detach();
            };
            pass.setHooks(hooks);
            pass.run();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        killedWhileCompacting += WIFSIGNALED(status) ? 1 : 0;
        checkWhole(QString("killed %1 ms into the compaction").arg(delayMs).toUtf8().constData());
    }
    EXPECT_GT(killedWhileCompacting, 0);
    CompressPass pass(*log);
    QStringList report;
    CompressPass::Hooks hooks;
    hooks.report = [&](const QString& l) { report << l; };
    pass.setHooks(hooks);
    ASSERT_EQ(pass.run(), CompressPass::Outcome::Done);
    checkWhole("after the last pass");
    const qint64 after = QFileInfo(data() + "/Data.DB").size();
    EXPECT_LT(after, rawSize / 4) << rawSize << " -> " << after;
    EXPECT_EQ(dbe::FreeSpace(data() + "/Data.DB"), 0);
    ASSERT_FALSE(report.isEmpty());
    EXPECT_TRUE(report.last().startsWith("Espace rendu au système : ") || pass.freedBytes() == 0) << report.join('|').toStdString();
}

// A compaction killed after it committed and before it cut the file to its new length leaves
// the old pages past the table's last page, which no free-page count shows: the next pass gives
// them back, and says so.
TEST_F(BasekeepFixture, AFileLeftLongByAKilledCompactionIsCutByTheNextPass)
{
    makeDatabase(false, {1.2});
    constexpr int kRows = 20;
    QList<int> ids;
    for (int i = 0; i < kRows; ++i) ids << addDataRow(87, 2304, frames(87, 48, 48, i + 1), "0");
    const qint64 rawSize = QFileInfo(data() + "/Data.DB").size();
    openDataModule();
    auto log = MaintLog::open("COMPRESS.log");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KillAtTruncate::install("/Data.DB");
        CompressPass pass(*log);
        pass.run();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the compaction never cut the file";
    // What the kill left: the compacted table, committed, in a file of the old length.
    EXPECT_FALSE(QFileInfo::exists(data() + "/Data.DB-journal"));
    EXPECT_GE(QFileInfo(data() + "/Data.DB").size(), rawSize);
    EXPECT_EQ(integrityOf(data() + "/Data.DB"), "ok");
    EXPECT_GT(dbe::FreeSpace(data() + "/Data.DB"), rawSize / 2);

    CompressPass pass(*log);
    QStringList report;
    CompressPass::Hooks hooks;
    hooks.report = [&](const QString& l) { report << l; };
    pass.setHooks(hooks);
    ASSERT_EQ(pass.run(), CompressPass::Outcome::Done);
    EXPECT_EQ(pass.compressedRows(), 0);
    EXPECT_GT(pass.freedBytes(), rawSize / 2);
    ASSERT_FALSE(report.isEmpty());
    EXPECT_TRUE(report.last().startsWith("Espace rendu au système : ")) << report.join('|').toStdString();
    EXPECT_LT(QFileInfo(data() + "/Data.DB").size(), rawSize / 4);
    EXPECT_EQ(dbe::FreeSpace(data() + "/Data.DB"), 0);
    EXPECT_EQ(integrityOf(data() + "/Data.DB"), "ok");
    const auto rows = readRows(data());
    ASSERT_EQ(rows.size(), kRows);
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(rows[ids[i]].zipped, "1") << i;
        EXPECT_EQ(rows[ids[i]].blob, plainCompress2(frames(87, 48, 48, i + 1))) << i;
    }
}

// A Data table the program cannot write (its folder and file read-only for the user running it):
// the pass starts with "CanModify = False", says that nothing was compressed and what to do, and
// changes nothing.
TEST_F(BasekeepFixture, AReadOnlyTableStartsWithCanModifyFalse)
{
    makeDatabase(false, {1.2});
    const int id = addDataRow(87, 2304, frames(87), "0");
    // The program runs as "nobody": the program folder (logs) is writable, DATA and its files not.
    QString err;
    const int code = runBasekeepWithReadOnlyData({"zip_data", "no_ihm"}, &err);
    if (code == -3)
        GTEST_SKIP() << "setpriv is needed to run the program as another user";
    EXPECT_EQ(code, 1) << err.toStdString();
    const QString log = QString::fromUtf8(readFile(file("COMPRESS.log")));
    EXPECT_TRUE(log.contains(" : CanModify = False\r\n")) << log.toStdString();
    EXPECT_FALSE(log.contains("Blob initial vide")) << log.toStdString();
    EXPECT_EQ(log.count(CompressPass::kReadOnlyText), 1) << log.toStdString();   // the pass's line, not the box again
    const auto rows = readRows(data());
    EXPECT_EQ(rows[id].zipped, "0");
    EXPECT_EQ(rows[id].blob, frames(87));
}

// Free pages that could not be given back: the reason in French with what to do, and on a full
// disk the room the compaction needs (about twice what the table keeps), never SQLite's words.
TEST(CompactFailureText, SaysWhyInFrenchAndTheRoomAFullDiskNeeds)
{
    const struct {
        dbe::EngineError error;
        const char* said;
    } cases[] = {
        {dbe::EngineError(dbe::Err::WriteErr, "database or disk is full", 13),
         "L'espace libre de Data.DB (9,0 Mo) n'a pas pu être rendu au système : le disque est plein. Il faut environ "
         "92,0 Mo de libre sur le disque pour cette opération : libérez de la place, puis relancez la compression"},
        {dbe::EngineError(dbe::Err::FileLocked, "Table is locked.\nTable: Data.DB"),
         "L'espace libre de Data.DB (9,0 Mo) n'a pas pu être rendu au système : la table est ouverte dans un autre "
         "programme ; fermez-le, puis relancez la compression"},
    };
    for (const auto& c : cases) {
        const QString said = CompactFailureText(c.error, 9000000, 55000000);
        EXPECT_EQ(said, QString::fromUtf8(c.said));
        EXPECT_FALSE(said.contains("disk is full"));
    }
    const QString other = CompactFailureText(dbe::EngineError(dbe::Err::FileCorrupt, "database disk image is malformed", 11), 1000, 5000);
    EXPECT_FALSE(other.contains("malformed")) << other.toStdString();
    EXPECT_FALSE(other.endsWith(".")) << other.toStdString();
}
