/*
 * Fixture for the repair tests. SetUp creates DATA and DATA.BAK in a temporary root, points the
 * engine's config and program folder at temporary places, and registers the aliases. It also fixes
 * the clock and French formats and routes dialogs and engine notices to a scripted service;
 * TearDown undoes these steps. The two fixture tables name Patient.DB in each alias, and
 * makeProtector wires them into a protector. The static helpers create Patient tables, read them
 * through the engine or raw SQLite, and damage files on disk.
 */
#include "Fixture.h"

#include <tableguard/Salvage.h>

#include <orvo/common/Delphi.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>
#include <unistd.h>

namespace tgtest {

void GuardFixture::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(appDir_.isValid());
    QDir(root()).mkpath("DATA");
    QDir(root()).mkpath("DATA.BAK");
    // Set before reloadConfig so that the session reads its configuration from the temporary root.
    qputenv("ORVO_DBE_CONFIG", (root() + "/dbe.ini").toUtf8());
    // By default the program folder has no TUTIL32.so; tests that need the utility call
    // useTUtil(true).
    useTUtil(false);
    dbe::session().reloadConfig();
    dbe::session().AddStandardAlias("TGDATA", data(), "PARADOX");
    dbe::session().AddStandardAlias("TGBAK", bak(), "PARADOX");
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    // A fixed instant, so that the times the repair writes are the same on every run.
    tableguard::setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(8, 30, 15)); });
    scope_ = std::make_unique<orvo::platform::ScopedDialogService>(&dialogs_);
    // The engine's notices shown as the data module shows them, so that the script answers them.
    tableguard::setNoticeHandler([](tableguard::NoticeKind kind, const QString& text) {
        using namespace orvo::platform;
        // Lock and busy notices become a Retry/Ignore question and return true only on Retry;
        // every other notice is shown as an error box and returns false.
        if (kind == tableguard::NoticeKind::LockRefused || kind == tableguard::NoticeKind::TableBusy)
            return messageBox(text, QStringLiteral("Confirm"), Buttons::RetryIgnore, Icon::Question) == mrRetry;
        messageBox(text, QStringLiteral("Error"), Buttons::Ok, Icon::Error);
        return false;
    });
    tableguard::detail::forgetTUtilLibrariesForTests();
    char cwd[4096];
    // Saved so that TearDown can return to it; it is left empty when getcwd fails, and TearDown
    // then skips the chdir.
    oldCwd_ = getcwd(cwd, sizeof cwd) ? QByteArray(cwd) : QByteArray();
    table_.Name = "tPat";
    table_.setDatabaseName("TGDATA");
    table_.setTableName("Patient.DB");
    backup_.Name = "tPatBak";
    backup_.setDatabaseName("TGBAK");
    backup_.setTableName("Patient.DB");
}

void GuardFixture::TearDown() {
    // The tables are closed first, while the handlers and aliases they were opened with still
    // exist.
    table_.Close();
    backup_.Close();
    tableguard::setNoticeHandler({});
    scope_.reset();
    tableguard::setClock({});
    tableguard::detail::forgetTUtilLibrariesForTests();
    if (!oldCwd_.isEmpty())
        (void)chdir(oldCwd_.constData());
    // Removing an alias may throw; the exception is swallowed so the teardown is not cut short.
    try {
        dbe::session().DeleteAlias("TGDATA");
        dbe::session().DeleteAlias("TGBAK");
    } catch (...) {
    }
}

void GuardFixture::useTUtil(bool present) {
    const QString app = appDir_.path();
    // Removed first, so that present=false really leaves the folder without the library.
    QFile::remove(app + "/TUTIL32.so");
    if (present) {
        const QString built = QCoreApplication::applicationDirPath() + "/TUTIL32.so";
        ASSERT_TRUE(QFile::copy(built, app + "/TUTIL32.so")) << built.toStdString();
    }
    // The folder is given with a trailing slash.
    qputenv("ORVO_APPDIR", (app + "/").toUtf8());
}

void GuardFixture::createPatient(const QString& path, int rows, bool withNomIndex) {
    dbe::Table t;
    // The folder of path serves as the database name, so the table is made at that path directly
    // rather than through an alias.
    t.setDatabaseName(QFileInfo(path).absolutePath());
    t.setTableName(QFileInfo(path).fileName());
    t.FieldDefs = {dbe::FieldDef("ID", dbe::FieldType::AutoInc), dbe::FieldDef("NOM", dbe::FieldType::String, 40),
                   dbe::FieldDef("MEMO", dbe::FieldType::String, 250)};
    t.IndexDefs = {dbe::IndexDef("", "ID", dbe::ixPrimary | dbe::ixUnique)};
    if (withNomIndex)
        t.IndexDefs << dbe::IndexDef("ByNom", "NOM", dbe::ixCaseInsensitive);
    t.CreateTable();
    // With no rows, the empty table the engine made is left as it is.
    if (rows <= 0)
        return;
    tableguard::RawTableWriter w;
    // Only NOM and MEMO are written; ID is the autoincrement field.
    ASSERT_TRUE(w.open(path, {"NOM", "MEMO"})) << w.error().toStdString();
    // Row i gets NOM "Patient i" and a MEMO of 200 copies of one letter: i = 1 gives 'b', and i =
    // 26 gives 'a'.
    for (int i = 1; i <= rows; ++i)
        ASSERT_TRUE(w.write({QStringLiteral("Patient %1").arg(i), QString(200, QChar('a' + i % 26))}));
    ASSERT_TRUE(w.commit());
}

Rows GuardFixture::readAll(const QString& folder, const QString& name) {
    Rows rows;
    dbe::Table t(folder, name);
    t.Open();
    // Rows are keyed by ID, so a duplicate ID keeps the last NOM read.
    for (t.First(); !t.Eof(); t.Next())
        rows.insert(t.FieldByName("ID")->AsLargeInt(), t.FieldByName("NOM")->AsString());
    t.Close();
    return rows;
}

Rows GuardFixture::readableById(const QString& path, int maxId) {
    Rows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_exec(db, "PRAGMA writable_schema=1", nullptr, nullptr, nullptr);
    // Each id gets its own statement, so an id whose lookup fails is simply missing from the
    // result and the remaining ids are still tried.
    for (int id = 1; id <= maxId; ++id) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT NOM FROM Patient WHERE rowid = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(st, 1, id);
            if (sqlite3_step(st) == SQLITE_ROW)
                rows.insert(id, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

QByteArray GuardFixture::bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void GuardFixture::overwriteWithGarbage(const QString& path) {
    QFile f(path);
    // The size is taken before the truncating open empties the file.
    const qint64 size = f.size();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A fixed seed gives the same junk on every run, exactly as long as the old file.
    QRandomGenerator gen(42);
    QByteArray junk(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        junk[i] = char(gen.bounded(256));
    f.write(junk);
}

void GuardFixture::truncateTo(const QString& path, double fraction) {
    QFile f(path);
    // Keeps whole 4096-byte blocks plus 1000 bytes of the next one: a 100000-byte file at 0.5
    // gives 50000 / 4096 = 12 blocks, so 49152 + 1000 = 50152 bytes.
    ASSERT_TRUE(f.resize(qint64(f.size() * fraction) / 4096 * 4096 + 1000));
}

QString GuardFixture::log(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList GuardFixture::damagedCopies(const QString& folder) {
    // Returns file names only, sorted by name.
    return QDir(folder).entryList({"*.damaged"}, QDir::Files, QDir::Name);
}

// The protector points at the fixture's tables, so it must not outlive the fixture.
std::unique_ptr<tableguard::TProtector> GuardFixture::makeProtector() {
    auto p = std::make_unique<tableguard::TProtector>();
    p->ProtectedTable = &table_;
    p->StructureBackUp = &backup_;
    p->ErrorLogFile = logFile();
    return p;
}

} // namespace tgtest
