// ORVOBOX.INI, the display options and the units.
#include "InitTestEnv.h"

#include "core/Globals.h"
#include "hw/Config.h"
#include "hw/Plate.h"

#include <OrvoBox.h>
#include <orvo/common/IniFile.h>

#include <QFile>
#include <gtest/gtest.h>

using namespace orvobox;
using namespace orvobox::test;

namespace {

// Answers the missing-file warning with OK; puts the file in place at the second question.
class PlaceFileService : public orvo::platform::DialogService {
public:
    // Records every message text and the last buttons passed, and answers OK each time. Only on
    // the second question does it write the INI file, with Filter=42, so the first OK finds no
    // file and the reader must ask again.
    explicit PlaceFileService(QString path) : path_(std::move(path)) {}
    int messageBox(const QString& text, const QString&, orvo::platform::Buttons b, orvo::platform::Icon,
                   QWidget*) override
    {
        texts.append(text);
        buttons = b;
        if (texts.size() == 2) {
            QFile f(path_);
            f.open(QIODevice::WriteOnly);
            f.write("[PLATE]\r\nFilter=42\r\n");
        }
        return orvo::platform::mrOk;
    }
    // Declines every input request.
    bool inputBox(const QString&, const QString&, QString&, QWidget*) override { return false; }
    QStringList texts;
    orvo::platform::Buttons buttons = orvo::platform::Buttons::Ok;
private:
    QString path_;
};

// The buffer is zero-filled so that a getter that writes nothing gives an empty string; the
// getter's return value is ignored and only the text is compared.
std::string fmt(int32_t (*get)(char*, int32_t))
{
    char buf[32] = {};
    get(buf, sizeof buf);
    return buf;
}

} // namespace

// Every field is first set away from its default, so a reader that skipped a key would leave the
// wrong value and fail the check.
TEST(InitReadIniFile, EmptyFileGivesEveryDefault)
{
    TestEnv env;
    env.writeIni(QString());
    // Change everything first, so that each default must be set by the reader.
    Ini.UnitPressure = 9;
    Ini.LastUser = 1;
    Ini.Filter = 1;
    Ini.Adress = 1;
    Ini.HorlogeDelay = 1;
    Ini.Enabled = false;
    Ini.DynDuration = 9;
    Ini.DynFreq = 1;
    Ini.PostDuration = 9;
    Ini.IsoPC[2] = 1;
    Ini.rotation = 1;
    PlateName = QStringLiteral("X");
    ReadIniFile();

    EXPECT_EQ(Ini.UnitPressure, 0);
    EXPECT_EQ(Ini.MesureSystem, 0);
    EXPECT_EQ(Ini.Positioneur, 0);
    // The plate name and the last user both get defaults, even though neither key exists in the
    // file.
    EXPECT_EQ(Ini.LastUser, 99);
    EXPECT_EQ(PlateName, QStringLiteral("QMR38"));
    EXPECT_EQ(Ini.Filter, 30);
    // ActiveThreshold is checked together with Filter because the reader sets both from the same
    // value.
    EXPECT_EQ(ActiveThreshold, 30);
    EXPECT_EQ(Ini.UsbFilter, 15);
    EXPECT_EQ(Ini.AcquiFilter, 5);
    EXPECT_EQ(Ini.Adress, 768);
    EXPECT_EQ(Ini.FreqMax, 200);
    EXPECT_EQ(Ini.HorlogeDelay, 30);
    EXPECT_TRUE(Ini.Enabled);
    EXPECT_EQ(Ini.Sensitivity, 4);
    EXPECT_EQ(Ini.CalibrateMinVal, 255);
    EXPECT_FALSE(Ini.UseRealPorts);
    EXPECT_EQ(Ini.NbScan, 10);
    EXPECT_DOUBLE_EQ(Ini.DynDuration, 1.0);
    EXPECT_EQ(Ini.DynNbImg, 20);
    EXPECT_EQ(Ini.DynNbImgMax, 200);
    EXPECT_EQ(Ini.DynFreq, 60);
    EXPECT_EQ(Ini.FreqSlow, 30);
    EXPECT_EQ(Ini.FreqNorm, 60);
    EXPECT_EQ(Ini.FreqFast, 80);
    EXPECT_EQ(Ini.FreqRun, 100);
    EXPECT_EQ(Ini.NbStart, 5);
    EXPECT_EQ(Ini.OverCal, 10);
    EXPECT_DOUBLE_EQ(Ini.PostDuration, 51.2);
    EXPECT_EQ(Ini.PostNbImgMax, 512);
    EXPECT_EQ(Ini.PostFreq, 100);
    EXPECT_EQ(Ini.ScanFact, 50);
    EXPECT_EQ(Ini.IsoPC[0], 75);
    EXPECT_EQ(Ini.IsoPC[1], 50);
    EXPECT_EQ(Ini.IsoPC[2], 30);
    EXPECT_EQ(Ini.rotation, 0);
    EXPECT_TRUE(IniFileRead);
    // No plate table open: the plate cannot be selected.
    EXPECT_EQ(env.dialogs.shownTexts(), QStringList{QStringLiteral("Unknow plate type or plate unconnected")});
    EXPECT_TRUE(env.readLog().endsWith(QStringLiteral("fin read ini\r\n")));
}

// The lowercase section and key names ("[plate]", "filter", "[config]") are still read, so lookup
// ignores case. "$310" is read as hexadecimal, giving 0x310 = 784, and a HorlogeDelay of 100000 is
// kept, so that key is not limited to 16 bits.
TEST(InitReadIniFile, ValuesOutOfTheirWidthAreRefusedAndBadTextGivesTheDefault)
{
    TestEnv env;
    env.writeIni(QStringLiteral(
        "[plate]\r\nfilter=300\r\nUsbFilter=-4\r\nAcquiFilter=abc\r\nAdress=$310\r\nFreqMax=70000\r\n"
        "Sensitivity=7\r\nEnabled=0\r\nHorlogeDelay=100000\r\nCalibrateMinVal=255\r\n"
        "[Dynamic]\r\nDuration=1,5\r\nFreq=12\r\nrotation=2\r\n"
        "[POSTURO]\r\nDuration=25.6\r\n[config]\r\nunitpressure=2\r\n"));
    ReadIniFile();
    // A value outside its width keeps the default, never its low bits (300 would be 44) nor the
    // nearest value (255, under which no sensor counts as load: every image empty).
    EXPECT_EQ(Ini.Filter, 30);
    EXPECT_EQ(ActiveThreshold, 30);
    EXPECT_EQ(Ini.UsbFilter, 15);
    EXPECT_EQ(Ini.FreqMax, 200);
    // A non-numeric value falls back to its default without any log line; only the three range
    // refusals below are logged.
    EXPECT_EQ(Ini.AcquiFilter, 5);       // not a number
    EXPECT_EQ(Ini.Adress, 0x310);
    EXPECT_EQ(Ini.Sensitivity, 7);
    EXPECT_EQ(Ini.CalibrateMinVal, 255);  // the top of its width is a value of it
    EXPECT_FALSE(Ini.Enabled);
    EXPECT_EQ(Ini.HorlogeDelay, 100000);
    // "1,5" is not accepted as 1.5, so the default of 1.0 stays.
    EXPECT_DOUBLE_EQ(Ini.DynDuration, 1.0);  // ',' is not the separator of this file
    EXPECT_DOUBLE_EQ(Ini.PostDuration, 25.6);
    EXPECT_EQ(Ini.DynFreq, 12);
    EXPECT_EQ(Ini.rotation, 2);
    EXPECT_EQ(Ini.UnitPressure, 2);
    // Each refusal is one line of the log, before the end of the reading; nothing is asked.
    const QStringList lines = env.logLines();
    const QStringList refused = lines.filter(QStringLiteral("refusé"));
    EXPECT_EQ(refused, (QStringList{
                           QStringLiteral("ORVOBOX.INI [PLATE] Filter=300 refusé : hors de 0 à 255, valeur par défaut 30 gardée"),
                           QStringLiteral("ORVOBOX.INI [PLATE] UsbFilter=-4 refusé : hors de 0 à 255, valeur par défaut 15 gardée"),
                           QStringLiteral("ORVOBOX.INI [PLATE] FreqMax=70000 refusé : hors de 0 à 65535, valeur par défaut 200 gardée"),
                       }));
    ASSERT_FALSE(lines.isEmpty());
    // The refusals come before this line because it is the last one in the log.
    EXPECT_EQ(lines.last(), QStringLiteral("fin read ini"));
    // Apart from the plate warning, the refused values raise no dialog.
    EXPECT_EQ(env.dialogs.shownTexts(), QStringList{QStringLiteral("Unknow plate type or plate unconnected")});
}

// The INI file exists only in mixed case, and both reading and saving must use that file.
TEST(InitReadIniFile, FileNameInAnyCase)
{
    TestEnv env;
    env.removeIni();
    QFile f(env.appDir() + QStringLiteral("OrvoBox.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[PLATE]\r\nFilter=12\r\n");
    f.close();
    ReadIniFile();
    EXPECT_EQ(Ini.Filter, 12);
    OVSetLastUser(5);
    OVSaveIni();
    // Saving writes back to the mixed-case file found when reading and does not create an
    // upper-case one.
    EXPECT_FALSE(QFile::exists(env.appDir() + QStringLiteral("ORVOBOX.INI")));
    EXPECT_EQ(orvo::common::IniFile(f.fileName()).ReadInteger("Main", "LastUser", 0), 5);
}

TEST(InitReadIniFile, AdressMovesTheCardPortsOfAPortPlate)
{
    TestEnv env;
    // A port plate is selected before reading, so the address applies to its ports: base 800 gives
    // P[0]=800 and P[3]=803.
    GlobalPlate->PlateType = ptPort1;
    env.writeIni(QStringLiteral("[PLATE]\r\nAdress=800\r\n"));
    ReadIniFile();
    EXPECT_EQ(GlobalPlate->PortBase, 800);
    EXPECT_EQ(Ports.P[0], 800);
    EXPECT_EQ(Ports.P[3], 803);
}

TEST(InitReadIniFile, MissingFileIsAskedForUntilPlaced)
{
    TestEnv env;
    env.removeIni();
    PlaceFileService service(env.appDir() + QStringLiteral("ORVOBOX.INI"));
    // This scope replaces env.dialogs until the test ends, and it is destroyed before env.
    orvo::platform::ScopedDialogService scope(&service);
    ReadIniFile();
    EXPECT_EQ(Ini.Filter, 42);
    // Asked twice about the file (OK looks again), then the plate warning.
    ASSERT_EQ(service.texts.size(), 3);
    EXPECT_TRUE(service.texts[0].contains(QStringLiteral("ORVOBOX.INI")));
    EXPECT_TRUE(service.texts[1].contains(QStringLiteral("ORVOBOX.INI")));
    EXPECT_EQ(service.texts[2], QStringLiteral("Unknow plate type or plate unconnected"));
}

// The existing keys and the leading comment line must survive a save that writes only LastUser,
// UnitPressure, MesureSystem and the DYNAMIC Freq.
TEST(InitSaveIni, WritesItsFourKeysAndKeepsTheRest)
{
    TestEnv env;
    env.writeIni(QStringLiteral("; settings\r\n[PLATE]\r\nNAME=FENWA\r\nFilter=12\r\n"
                                "[DYNAMIC]\r\nFreq=60\r\nNbStart=3\r\n"));
    ReadIniFile();
    OVSetLastUser(7);
    OVSetUnitPressure(1);
    OVSetMesureSystem(1);
    // DynFreq is changed directly rather than through a setter, and it is still written by the
    // save.
    Ini.DynFreq = 75;
    OVSaveIni();

    orvo::common::IniFile ini(env.appDir() + QStringLiteral("ORVOBOX.INI"));
    EXPECT_EQ(ini.ReadInteger("Main", "LastUser", 0), 7);
    EXPECT_EQ(ini.ReadInteger("Config", "UnitPressure", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Config", "MesureSystem", 0), 1);
    EXPECT_EQ(ini.ReadInteger("DYNAMIC", "Freq", 0), 75);
    EXPECT_EQ(ini.ReadString("PLATE", "NAME", ""), QStringLiteral("FENWA"));
    EXPECT_EQ(ini.ReadInteger("PLATE", "Filter", 0), 12);
    EXPECT_EQ(ini.ReadInteger("DYNAMIC", "NbStart", 0), 3);

    QFile f(env.appDir() + QStringLiteral("ORVOBOX.INI"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comment line is still first, so the save updates the file in place instead of rebuilding
    // it only from Ini.
    EXPECT_TRUE(f.readAll().startsWith("; settings"));

    EXPECT_EQ(OVGetLastUser(), 7);
}

// Codes 1 to 25 are valid, and 0 and 26 return -1. Codes 1, 2 and 25 all write the single
// InterpFactor: 2 gives 4, 25 gives 8, and 1 with value 0 gives 0. Codes 3 to 24 are separate
// flags. Display is saved and restored around the test because it is a global.
TEST(InitConfig, CodesAndTheSharedInterpolationFactor)
{
    const TDisplayOptions saved = Display;
    EXPECT_EQ(OVConfig(0, 1), -1);
    EXPECT_EQ(OVConfig(26, 1), -1);
    EXPECT_EQ(OVConfig(2, 1), 1);
    EXPECT_EQ(Display.InterpFactor, 4);
    EXPECT_EQ(OVConfig(25, 1), 1);
    EXPECT_EQ(Display.InterpFactor, 8);
    EXPECT_EQ(OVConfig(1, 0), 1);        // the last one wins: off
    EXPECT_EQ(Display.InterpFactor, 0);
    // Each flag is switched on and then off, so every code from 3 to 24 must control its own
    // option.
    for (int code = 3; code <= 24; ++code) {
        ASSERT_EQ(OVConfig(uint8_t(code), 1), 1);
        EXPECT_TRUE(DisplayOption(code)) << code;
        ASSERT_EQ(OVConfig(uint8_t(code), 0), 1);
        EXPECT_FALSE(DisplayOption(code)) << code;
    }
    Display = saved;
}

// Starting from default options, 18 and 5 are left on after the first restore and 17 is left off.
// So the first set covers 5 and the interpolation factor, but not 18 or 17. The second pair
// restores 17, 24 and PathTicks, but not 21.
TEST(InitConfig, BackupSetsCoverTheirOwnOptionsOnly)
{
    const TDisplayOptions saved = Display;
    Display = TDisplayOptions{};

    OVSaveConfig();
    OVConfig(18, 1);   // in neither set
    OVConfig(5, 0);    // in the first set
    OVConfig(17, 0);   // only in the second set
    OVConfig(2, 1);
    OVRestoreConfig();
    EXPECT_TRUE(DisplayOption(18));
    EXPECT_TRUE(DisplayOption(5));
    EXPECT_FALSE(DisplayOption(17));
    // InterpFactor had been set to 4 by code 2, so the first restore must have covered it.
    EXPECT_EQ(Display.InterpFactor, 0);

    Display = TDisplayOptions{};
    SaveDisplayOptions();
    OVConfig(17, 0);
    OVConfig(21, 0);   // in neither set
    OVConfig(24, 1);
    Display.PathTicks = false;
    RestoreDisplayOptions();
    EXPECT_TRUE(DisplayOption(17));
    EXPECT_FALSE(DisplayOption(21));
    EXPECT_FALSE(DisplayOption(24));
    EXPECT_TRUE(Display.PathTicks);

    Display = saved;
}

// The unit setters only store codes, and the labels, factors and formats change at the next
// InitUnitLabels, which OVTranslate also triggers. For example, 1000 g/cm² shows as 98.07 kPa
// (×0.09807) or 14.22 psi (×0.01422).
TEST(InitUnits, FactorsLabelsAndFormatsFollowAtTheNextBuild)
{
    // The codes are written straight into Ini, so the starting state does not depend on an earlier
    // test.
    Ini.UnitPressure = 0;
    Ini.MesureSystem = 0;
    InitUnitLabels();
    EXPECT_EQ(fmt(OVGetPressureFormat), "%5.0f");
    EXPECT_EQ(fmt(OVGetSurfFormat), "%5.0f");
    EXPECT_EQ(fmt(OVGetPathFieldFormat), "%3.1f");
    EXPECT_EQ(fmt(OVGetPositionFormat), "%3.1f");

    EXPECT_EQ(OVSetUnitPressure(1), 1);
    EXPECT_EQ(OVGetUnitPressure(), 1);
    EXPECT_EQ(fmt(OVGetPressureFormat), "%5.0f");   // not rebuilt yet
    OVTranslate(0);
    EXPECT_EQ(fmt(OVGetPressureFormat), "%4.1f");
    EXPECT_EQ(Units.PressureLabel, QStringLiteral("KPa"));
    EXPECT_FLOAT_EQ(Units.PressureFactor, 0.09807f);

    OVSetUnitPressure(2);
    OVSetMesureSystem(1);
    InitUnitLabels();
    EXPECT_EQ(Units.PressureLabel, QStringLiteral("psi"));
    EXPECT_FLOAT_EQ(Units.PressureFactor, 0.01422f);
    EXPECT_EQ(Units.SurfaceLabel, QStringLiteral("in²"));
    EXPECT_FLOAT_EQ(Units.SurfaceFactor, 0.155f);
    EXPECT_FLOAT_EQ(Units.LengthFactor, 0.03937f);
    EXPECT_EQ(Units.ScaleLabel, QStringLiteral("x10in"));
    EXPECT_EQ(fmt(OVGetSurfFormat), "%3.2f");
    EXPECT_EQ(fmt(OVGetPathFieldFormat), "%2.2f");
    // With lengths in tens of inches, three decimals show 0.01-inch steps.
    EXPECT_EQ(fmt(OVGetPositionFormat), "%3.3f");  // tens of inches to 0.01 in

    // A pressure code outside the known ones falls back to g/cm² with a factor of 1.
    OVSetUnitPressure(9);   // unknown codes act as g/cm²
    OVSetMesureSystem(0);
    InitUnitLabels();
    EXPECT_EQ(Units.PressureLabel, QStringLiteral("g/cm²"));
    EXPECT_FLOAT_EQ(Units.PressureFactor, 1.0f);
    EXPECT_EQ(Units.SpeedLabel1, QStringLiteral("mm/s"));
    EXPECT_EQ(Units.SmallSurfaceLabel, QStringLiteral("mm²"));

    // Without a TestEnv this test leaves Ini and Units global, so it ends by putting the g/cm²
    // metric units back for later tests.
    OVSetUnitPressure(0);
    InitUnitLabels();
}
