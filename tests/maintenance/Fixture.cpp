/*
 * Gives each maintenance test its own program folder with a DATA subfolder and its own engine
 * configuration folder, both temporary, and points the environment at them so the engine session
 * and any child process use them. SetUp has to run before the other helpers because it creates
 * DATA and reloads the session configuration. The table helpers then fill DATA, and the run
 * helpers start the program binary on the same folders. TearDown frees the data module, the dialog
 * scope and the log clock, then deletes every alias the session holds.
 */
#include "Fixture.h"

#include <QStandardPaths>

#include <orvo/common/Delphi.h>
#include <orvo/common/ZCodec.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace bktest {

void BasekeepFixture::SetUp()
{
    ASSERT_TRUE(appDir_.isValid());
    ASSERT_TRUE(config_.isValid());
    // The variables are set before reloadConfig so the session reads this test's dbe.ini and not a
    // shared one.
    qputenv("ORVO_APPDIR", app().toUtf8());
    qputenv("ORVO_DBE_CONFIG", (config_.path() + "/dbe.ini").toUtf8());
    dbe::session().reloadConfig();
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    // Log lines take their time from clock_, captured through this; TearDown removes the clock
    // before the fixture is destroyed.
    basekeep::MaintLog::setClock([this] { return clock_; });
    basekeep::ClearTerminateRequest();
    scope_ = std::make_unique<orvo::platform::ScopedDialogService>(&dialogs_);
    QDir().mkpath(data());
}

void BasekeepFixture::TearDown()
{
    // The data module goes first, while the scripted dialog service is still installed by scope_.
    dm_.reset();
    scope_.reset();
    basekeep::MaintLog::setClock(nullptr);
    basekeep::ClearTerminateRequest();
    for (const QString& a : dbe::session().GetAliasNames())
        dbe::session().DeleteAlias(a);
}

void BasekeepFixture::makeDatabase(bool layoutB, QList<double> versions)
{
    using namespace orvo::common;
    const QList<const TableSpec*> tables = layoutB ? allLayoutBTables() : allDatabaseTables();
    for (const TableSpec* spec : tables) {
        dbe::Table t(data(), spec->name);
        t.CreateTable(*spec);
    }
    dbe::Table v(data(), "Version.db");
    v.Open();
    int i = 0;
    for (double version : versions) {
        v.Append();
        // Only the first version row is named "Data" and every later one "Patient"; for example
        // {1.2, 2.0} stores Data 1.2, then Patient 2.0.
        v.FieldByName("NomTable")->setAsString(i == 0 ? "Data" : QString("Patient"));
        v.FieldByName("Version")->setAsFloat(version);
        v.Post();
        ++i;
    }
}

void BasekeepFixture::makeOldDataTable()
{
    dbe::Table t(data(), "Data.DB");
    t.CreateTable(orvo::common::dataTableSpecV1());
}

void BasekeepFixture::makeBackup()
{
    QDir().mkpath(backup());
    // Only field and index definitions are copied, so each DATA.BAK table is created empty even
    // when its DATA table has rows.
    for (const QString& name : dbe::session().GetTableNames(data())) {
        dbe::Table source(data(), name);
        source.UpdateFieldDefs();
        source.UpdateIndexDefs();
        dbe::Table copy(backup(), name);
        copy.FieldDefs = source.FieldDefs;
        copy.IndexDefs = source.IndexDefs;
        copy.CreateTable();
    }
}

int BasekeepFixture::addDataRow(int nbImages, int dimImage, const QByteArray& blob, const QString& zipped)
{
    dbe::Table t(data(), "Data.DB");
    t.Open();
    t.Append();
    t.FieldByName("TypeAcq")->setAsInteger(1);
    t.FieldByName("NbImages")->setAsInteger(nbImages);
    t.FieldByName("DimImage")->setAsInteger(dimImage);
    t.FieldByName("ID_Pla")->setAsInteger(5);
    if (!blob.isEmpty()) t.FieldByName("Data")->setBytes(blob);
    // An old Data table has no ZIPPED field; FindField then gives nothing and the mark is skipped.
    if (dbe::Field* z = t.FindField("ZIPPED")) z->setAsString(zipped);
    t.Post();
    // ID_Acq is never set here; it is read back from the posted record.
    return int(t.FieldByName("ID_Acq")->AsInteger());
}

int BasekeepFixture::addMesure(int fkDat, const QString& type)
{
    dbe::Table t(data(), "Mesure.DB");
    t.Open();
    t.Append();
    t.FieldByName("FK_EXA")->setAsInteger(1);
    t.FieldByName("FK_DAT")->setAsInteger(fkDat);
    t.FieldByName("TYPE")->setAsString(type);
    t.Post();
    return int(t.FieldByName("PK_MES")->AsInteger());
}

void BasekeepFixture::writeIni(const QString& name, const QString& text)
{
    QFile f(file(name));
    // ASSERT_TRUE leaves this void helper early, so nothing is written when the file cannot be
    // opened.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

void BasekeepFixture::openDataModule()
{
    dm_ = std::make_unique<basekeep::TF_Data>();
}

QByteArray BasekeepFixture::readFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file returns the same empty array as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray BasekeepFixture::frames(int n, int w, int h, int seed)
{
    QByteArray out;
    out.reserve(n * w * h);
    QRandomGenerator rng{quint32(seed)};
    for (int f = 0; f < n; ++f) {
        // The disc's centre moves by (f % 7) - 3 across and (f % 5) - 2 down, so consecutive
        // frames differ.
        const int cx = w / 2 + (f % 7) - 3, cy = h / 2 + (f % 5) - 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                // Only pixels with d2 below 60 are lit: d2 = 0 gives 200 to 204 after the noise,
                // d2 = 59 gives 23 to 27. The same seed always gives the same bytes, and the size
                // is n*w*h, e.g. 87*48*48 = 200448.
                int v = d2 < 60 ? 200 - d2 * 3 : 0;
                if (v > 0) v += int(rng.bounded(5));
                out.append(char(std::clamp(v, 0, 255)));
            }
    }
    return out;
}

QString BasekeepFixture::binDir() { return QStringLiteral(ORVO_BIN_DIR); }

int BasekeepFixture::runBasekeep(const QStringList& args, QString* stderrText, const QString& ipcDir)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVO_APPDIR", app());
    env.insert("ORVO_DBE_CONFIG", config_.path() + "/dbe.ini");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C");
    if (!ipcDir.isEmpty()) env.insert("ORVO_IPC_DIR", ipcDir);
    p.setProcessEnvironment(env);
    p.start(binDir() + "/Basekeep", args);
    // After 120 s the child is killed and -1 is returned; a crash gives -2, so neither can be
    // mistaken for an exit code.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (stderrText) *stderrText = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

int BasekeepFixture::runBasekeepWithReadOnlyData(const QStringList& args, QString* stderrText)
{
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        return -3;
    const QString run = app() + "run";
    QDir().mkpath(run);
    auto chmodTree = [](const QString& path, QFile::Permissions dirs, QFile::Permissions files) {
        QFile::setPermissions(path, dirs);
        for (const QString& f : QDir(path).entryList(QDir::Files | QDir::Hidden))
            QFile::setPermissions(path + "/" + f, files);
    };
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    chmodTree(app(), all, all);
    chmodTree(config_.path(), all, all);
    QFile::setPermissions(run, all);
    // DATA stays listable and enterable but not writable, and its files become read-only.
    chmodTree(data(), readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther, readable);
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVO_APPDIR", app());
    env.insert("ORVO_DBE_CONFIG", config_.path() + "/dbe.ini");
    env.insert("ORVO_IPC_DIR", run);
    env.insert("XDG_RUNTIME_DIR", run);
    env.insert("HOME", run);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C");
    p.setProcessEnvironment(env);
    // Uid and gid 65534 with no groups means only the "other" bits apply, which is why app and
    // config get write rights for everyone.
    p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", binDir() + "/Basekeep"} + args);
    const bool finished = p.waitForFinished(120000);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    // Rights come back even after a timeout, so TearDown and later helpers can write DATA again.
    chmodTree(data(), all, all);
    if (stderrText) *stderrText = QString::fromUtf8(p.readAllStandardError());
    if (!finished) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace bktest
