/*
 * Builds the world each application test runs in. ScopedEnv sets one environment variable and, on
 * destruction, puts back the old value or unsets it. AppFolder uses three of them to point the
 * program at a temporary folder, optionally fills that folder with a new database, and then has
 * the dbe session reload its configuration. addAcquisition and addPatient append rows through
 * cursors of their own and return the keys the tables give on Post. AppTest's SetUp and TearDown
 * put the settings, the dialog scope and the folder in place and take them down again in a fixed
 * order.
 */
#include "AppFixture.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Options.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/common/Delphi.h>

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>

namespace orvo99::test {

// had_ is taken before the variable is overwritten; it is the only way to tell an unset variable
// from one set to an empty value, since qgetenv gives an empty array for both.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name))
{
    old_ = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

// The state is tested before the clock, so a state that is already true returns true at once. Each
// failed test spends up to 20 ms on events and then sleeps 5 ms. The timeout is checked only after
// a false state, so a state that turns true on the last pass still counts.
bool waitFor(const std::function<bool()>& state, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!state()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString binDir() { return QCoreApplication::applicationDirPath(); }

// The child gets the current process environment, which already holds ORVO_DBE_CONFIG and
// ORVO_IPC_DIR while an AppFolder lives, plus the offscreen platform and the folder as
// ORVO_APPDIR.
int runBasekeep(const AppFolder& f, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORVO_APPDIR", f.dir());
    p.setProcessEnvironment(env);
    p.start(binDir() + "/Basekeep", args);
    // After two minutes the child is killed and reaped before returning -1. A run that ends
    // abnormally gives -2 rather than its exit code.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

AppFolder::AppFolder(bool newDatabase)
{
    // The variables are set before orvo-newdb runs, so the child inherits them. reloadConfig comes
    // last, once every variable and file is in place.
    const QString d = dir();
    appdir_ = std::make_unique<ScopedEnv>("ORVO_APPDIR", d.toUtf8());
    config_ = std::make_unique<ScopedEnv>("ORVO_DBE_CONFIG", (d + QStringLiteral("dbe.ini")).toUtf8());
    QDir().mkpath(d + QStringLiteral("ipc"));
    // The ipc folder is restricted to the owner (read, write and enter, mode 0700).
    QFile::setPermissions(d + QStringLiteral("ipc"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ipc_ = std::make_unique<ScopedEnv>("ORVO_IPC_DIR", (d + QStringLiteral("ipc")).toUtf8());
    if (newDatabase) {
        const int rc = QProcess::execute(binDir() + QStringLiteral("/orvo-newdb"),
                                         {data(), QStringLiteral("--backup"), backup()});
        // A failure is recorded, but construction goes on with whatever orvo-newdb left.
        EXPECT_EQ(rc, 0) << "orvo-newdb";
    }
    QFile::copy(binDir() + QStringLiteral("/ORVOBOX.INI"), d + QStringLiteral("ORVOBOX.INI"));
    // The two libraries are symbolic links into the build folder rather than copies.
    for (const char* lib : {"DLLVexor.so", "TUTIL32.so"})
        QFile::link(binDir() + QLatin1Char('/') + QLatin1String(lib), d + QLatin1String(lib));
    dbe::session().reloadConfig();
}

AppFolder::~AppFolder() = default;

// The path ends with '/', so callers append file names directly, as in dir() + "ipc".
QString AppFolder::dir() const { return tmp_.path() + QLatin1Char('/'); }

void AppFolder::writeOrvoIni(const QString& text) { writeFile(QStringLiteral("ORVO.INI"), text.toUtf8()); }

void AppFolder::writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(dir() + name);
    // If the file cannot be opened, the assertion returns from writeFile and nothing is written.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int AppFolder::rows(const QString& folder, const QString& table, const QString& filter) const
{
    dbe::Table t(folder, table);
    // The filter is applied only when it is non-empty; an empty filter counts every row.
    if (!filter.isEmpty()) {
        t.setFilter(filter);
        t.setFiltered(true);
    }
    t.Open();
    const int n = t.RecordCount();
    t.Close();
    return n;
}

AcqShape plateShape(int plate)
{
    AcqShape s;
    s.plate = plate;
    // Any other number falls back to plate 1 at 16 x 16. For example, plate 4 gives plate 1.
    switch (plate) {
    case 2: s.columns = 24; s.rows = 16; break;
    case 3: s.columns = 32; s.rows = 32; break;
    case 5: s.columns = 48; s.rows = 48; break;
    default: s.plate = 1; s.columns = 16; s.rows = 16; break;
    }
    return s;
}

int addAcquisition(const QString& folder, int kind, int images, double weight, const AcqShape& shape)
{
    const int cols = shape.columns, size = shape.columns * shape.rows;
    // A footprint that moves a little from image to image, or the sensors given.
    auto frame = [&](int i) {
        // With sensors given, every frame is identical, because i is not used on that path.
        QByteArray f(size, '\0');
        if (!shape.sensors.empty()) {
            for (const auto& [c, r, v] : shape.sensors)
                f[r * cols + c] = char(v);
            return f;
        }
        // Rows 3 to 12 are filled, with columns 5 to 9 on even images and 6 to 10 on odd ones, so
        // the plate needs at least 11 columns and 13 rows. For r = 3, c = 5, i = 0 the value is 40
        // + 36 % 150 = 76. Values always lie between 40 and 189.
        for (int r = 3; r < 13; ++r)
            for (int c = 5 + (i % 2); c < 10 + (i % 2); ++c)
                f[r * cols + c] = char(40 + (r * 7 + c * 3 + i) % 150);
        return f;
    };
    int total = kind == 1 ? images * 2 : images;
    QByteArray bytes;
    for (int i = 0; i < total; ++i)
        bytes += frame(i);
    // Takes the per-sensor maximum of n frames starting at frame first. Bytes are compared as
    // unsigned, so 200 beats 100 rather than reading as negative.
    auto maxOf = [&](int first, int n) {
        QByteArray m(size, '\0');
        for (int i = first; i < first + n; ++i)
            for (int k = 0; k < size; ++k)
                m[k] = char(std::max<uint8_t>(uint8_t(m[k]), uint8_t(bytes[i * size + k])));
        return m;
    };
    // Frame count example: kind 1 with 6 images gives 12 frames plus 2 maximum frames, one per
    // half (14 frames, NbImages 12). Kind 2 with 10 images gives 10 frames plus 1. Kind 0 gets no
    // maximum frame.
    if (kind == 1)
        bytes += maxOf(0, images) + maxOf(images, images);
    if (kind == 2)
        bytes += maxOf(0, images);
    dbe::Table t(folder, QStringLiteral("Data.DB"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("TypeAcq"))->setAsInteger(kind);
    t.FieldByName(QStringLiteral("NbImages"))->setAsInteger(total);
    t.FieldByName(QStringLiteral("DimImage"))->setAsInteger(size);
    t.FieldByName(QStringLiteral("ID_Pla"))->setAsInteger(shape.plate);
    t.FieldByName(QStringLiteral("Poids"))->setAsFloat(weight);
    // A positive shape.frequency wins; otherwise a static row gets 1 and any other kind gets 50.
    t.FieldByName(QStringLiteral("Frequence"))->setAsInteger(shape.frequency > 0 ? shape.frequency : kind == 0 ? 1 : 50);
    // VP, ZIPPED and I1 to I8 are written only when the table has those fields.
    if (dbe::Field* f = t.FindField(QStringLiteral("VP")))
        f->setAsInteger(100);
    if (dbe::Field* f = t.FindField(QStringLiteral("ZIPPED")))
        f->setAsInteger(0);
    t.FieldByName(QStringLiteral("Data"))->setBytes(bytes);
    for (int k = 1; k <= 8; ++k)
        if (dbe::Field* f = t.FindField(QStringLiteral("I%1").arg(k)))
            f->setAsInteger(-1);
    t.Post();
    // The key is read after Post, once the table has assigned it.
    const int id = t.FieldByName(QStringLiteral("ID_Acq"))->AsInteger();
    t.Close();
    return id;
}

// For each exam, measuresPerExam acquisitions are added, each with its own Mesure row. They have 1
// image when static and 6 otherwise. For example, 2 exams with 3 measures give 2 exams, 6 measures
// and 6 acquisitions, in insertion order.
PatientRows addPatient(const QString& folder, const QString& name, int exams, int measuresPerExam, const QString& weight,
                       int kind)
{
    PatientRows out;
    dbe::Table p(folder, QStringLiteral("Patient.DB"));
    p.Open();
    p.Append();
    p.FieldByName(QStringLiteral("NOM"))->setAsString(name);
    p.FieldByName(QStringLiteral("PRENOM"))->setAsString(QStringLiteral("Jean"));
    p.FieldByName(QStringLiteral("BIRTHDT"))->setAsDate(QDate(1970, 1, 2));
    p.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
    p.FieldByName(QStringLiteral("POIDS"))->setAsString(weight);
    p.Post();
    out.patient = p.FieldByName(QStringLiteral("PK_PAT"))->AsInteger();
    p.Close();
    dbe::Table e(folder, QStringLiteral("Examen.DB"));
    dbe::Table m(folder, QStringLiteral("Mesure.DB"));
    e.Open();
    m.Open();
    for (int i = 0; i < exams; ++i) {
        e.Append();
        e.FieldByName(QStringLiteral("FK_PAT"))->setAsInteger(out.patient);
        e.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
        e.FieldByName(QStringLiteral("INTITULE"))->setAsString(QStringLiteral("Examen %1").arg(i + 1));
        e.FieldByName(QStringLiteral("POIDS"))->setAsString(weight);
        e.Post();
        const int exa = e.FieldByName(QStringLiteral("PK_EXA"))->AsInteger();
        out.exams << exa;
        for (int k = 0; k < measuresPerExam; ++k) {
            // addAcquisition opens its own Data.DB cursor while e and m stay open.
            const int acq = addAcquisition(folder, kind, kind == 0 ? 1 : 6);
            out.acquisitions << acq;
            m.Append();
            m.FieldByName(QStringLiteral("FK_EXA"))->setAsInteger(exa);
            m.FieldByName(QStringLiteral("FK_DAT"))->setAsInteger(acq);
            m.FieldByName(QStringLiteral("TYPE"))->setAsString(kind == 0 ? QStringLiteral("S") : kind == 1 ? QStringLiteral("D") : QStringLiteral("P"));
            // The time is 10:k:00, so each measurement of an exam differs by one minute.
            m.FieldByName(QStringLiteral("HEURE"))->setAsTime(QTime(10, k, 0));
            m.FieldByName(QStringLiteral("NOTE"))->setAsString(QStringLiteral("première ligne\r\nseconde"));
            m.Post();
            out.measures << m.FieldByName(QStringLiteral("PK_MES"))->AsInteger();
        }
    }
    return out;
}

void AppTest::SetUp()
{
    // The French format settings and the default options are in place before the dialog scope and
    // the folder are created.
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    ResetSettings();
    Options() = OptionControls{};
    scope = std::make_unique<orvo::platform::ScopedDialogService>(&dialogs);
    folder = std::make_unique<AppFolder>();
}

void AppTest::TearDown()
{
    // The library and shared dialogs go first, then the two aliases if they exist. The dialog
    // scope is released before the folder restores the environment, and the settings are reset
    // once more at the end.
    OVExit();
    DestroySharedDialogs();
    for (const QString& a : {QStringLiteral("ORVOQMR"), QStringLiteral("ORVOQMR_SAVE")})
        if (dbe::session().IsAlias(a))
            dbe::session().DeleteAlias(a);
    scope.reset();
    folder.reset();
    ResetSettings();
}

void AppTest::answerConfirm(int result)
{
    // Every F_Confirm shown gets this result, and its label text is appended to confirmTexts in
    // order.
    dialogs.answerDialog(QStringLiteral("F_Confirm"), [this, result](QDialog* d) {
        confirmTexts << static_cast<TF_Confirm*>(d)->labMsg->text();
        return result;
    });
}

QStringList AppTest::messages() const
{
    QStringList out;
    // Only message boxes are kept, in the order they were shown.
    for (const auto& s : dialogs.shown())
        if (s.kind == orvo::platform::ScriptedDialogService::Kind::MessageBox)
            out << s.text;
    return out;
}

} // namespace orvo99::test
