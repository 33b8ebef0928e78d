/*
 * Builds a throwaway program folder and test database for each test, and resets the library's
 * shared globals around it. The TestEnv constructor points the environment variables at a
 * temporary folder, links the driver library and creates the three tables in DATA. It then fills
 * Plates from testPlates(), registers the alias and puts the shared library state back to fixed
 * values. The destructor calls OVExit first and then resets the same state. ScopedEnv saves one
 * environment variable, overrides it and puts it back when the scope ends.
 */
#include "InitTestEnv.h"

#include "core/Globals.h"
#include "hw/Plate.h"
#include "hw/Ports.h"
#include "hw/ScanSpeed.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace orvobox::test {

// Each row lists, in order, id, name, maxVp, cols and rows, matching PlateDef's field order; the
// constructor writes them to columns 0 to 4 by position.
QList<PlateDef> testPlates()
{
    return {
        {1, QStringLiteral("PORT1"), 255, 16, 16},
        {3, QStringLiteral("QUAD32"), 0, 32, 32},
        {4, QStringLiteral("FENWA"), 0, 48, 48},
        {5, QStringLiteral("QMR38"), 255, 48, 48},
        {6, QStringLiteral("QMR38XL"), 255, 96, 48},
        {7, QStringLiteral("REFUSED"), 0, 16, 16},
        {8, QStringLiteral("FENWA8"), 0, 48, 48},
    };
}

namespace {

// The spec is taken by value, and the table file is named after spec.name inside folder.
void createTable(const QString& folder, orvo::common::TableSpec spec)
{
    dbe::Table t(folder, spec.name);
    t.CreateTable(spec);
}

} // namespace

// The header declares dialogs before scope_, so dialogs already exists when its address is
// installed as the dialog service for the life of this object.
TestEnv::TestEnv(bool withZipped)
    : scope_(&dialogs)
{
    EXPECT_TRUE(dir_.isValid());
    qputenv("ORVO_APPDIR", dir_.path().toUtf8());
    qputenv("ORVO_DBE_CONFIG", (dir_.path() + QStringLiteral("/dbe.ini")).toUtf8());
    qputenv("ORVO_SIM_RATE", "0");
    // This is cleared so that a simulator failure setting from the outer environment does not
    // reach the test.
    qunsetenv("ORVO_SIM_FAIL");

    // The driver library beside the program.
    const QString driver = QCoreApplication::applicationDirPath() + QStringLiteral("/DLLVexor.so");
    QFile::link(driver, appDir() + QStringLiteral("DLLVexor.so"));

    QDir(dir_.path()).mkdir(QStringLiteral("DATA"));
    orvo::common::TableSpec data = orvo::common::dataTableSpec();
    // Only a copy of the spec is trimmed; the field list of dataTableSpec() itself is left alone.
    if (!withZipped) {
        for (int i = 0; i < data.fields.size(); ++i)
            if (data.fields[i].name.compare(QStringLiteral("ZIPPED"), Qt::CaseInsensitive) == 0)
                data.fields.removeAt(i--);
    }
    createTable(dataDir(), data);
    createTable(dataDir(), orvo::common::platesTableSpec());
    createTable(dataDir(), orvo::common::refValueTableSpec());

    {
        dbe::Table t(dataDir(), orvo::common::platesTableSpec().name);
        t.Open();
        // Fields are set by column index, so this order must match the column order of
        // platesTableSpec().
        for (const PlateDef& p : testPlates()) {
            t.Append();
            t.Fields(0)->setAsInteger(p.id);
            t.Fields(1)->setAsString(p.name);
            t.Fields(2)->setAsInteger(p.maxVp);
            t.Fields(3)->setAsInteger(p.cols);
            t.Fields(4)->setAsInteger(p.rows);
            t.Fields(5)->setAsFloat(8.0);
            t.Fields(6)->setAsFloat(8.0);
            t.Post();
        }
        t.Close();
    }
    // The alias maps to DATA; OVInit and plates() both open tables through it.
    dbe::session().AddStandardAlias(alias(), dataDir(), QStringLiteral("PARADOX"));

    // Library state a test may have changed.
    SetPortInterface(nullptr);
    // The constructor sets 100 here, while the destructor sets 1000.
    ScanSpeedMeasureMs = 100;
    Ini = TIniSettings{};
    *GlobalPlate = TPlate{};
    IdleFlag = true;
    PauseFlag = false;
}

TestEnv::~TestEnv()
{
    // The library is ended before its globals and the plate cursor are reset under it.
    OVExit();
    plates_.reset();
    SetPortInterface(nullptr);
    ScanSpeedMeasureMs = 1000;
    *GlobalPlate = TPlate{};
    Ini = TIniSettings{};
    qunsetenv("ORVO_SIM_FAIL");
    qunsetenv("ORVO_SIM_RATE");
}

QString TestEnv::appDir() const { return dir_.path() + QLatin1Char('/'); }
QString TestEnv::dataDir() const { return dir_.path() + QStringLiteral("/DATA"); }

void TestEnv::writeIni(const QString& text)
{
    QFile f(appDir() + QStringLiteral("ORVOBOX.INI"));
    // Truncate makes an empty text leave an empty file rather than the old contents.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

void TestEnv::removeIni()
{
    QFile::remove(appDir() + QStringLiteral("ORVOBOX.INI"));
}

QString TestEnv::readLog() const
{
    QFile f(appDir() + QStringLiteral("_orvobox.log"));
    // A missing log file gives an empty string.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QStringList TestEnv::logLines() const
{
    // Each log line ends in CRLF, so the split leaves a trailing empty entry. For example,
    // "a\r\nb\r\n" gives ["a","b",""], which becomes ["a","b"]; an empty log gives an empty list.
    QStringList lines = readLog().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

dbe::Table& TestEnv::plates()
{
    // The cursor is opened on the first call and reused after that.
    if (!plates_) {
        plates_ = std::make_unique<dbe::Table>(alias(), QStringLiteral("Plates.db"));
        plates_->Open();
    }
    return *plates_;
}

// had_ is kept apart from old_ because qgetenv returns an empty array both for an unset variable
// and for one set to empty.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

} // namespace orvobox::test
