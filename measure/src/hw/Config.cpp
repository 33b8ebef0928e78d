// ORVOBOX.INI: read at every OVInit, four keys written back by OVSaveIni.
#include "hw/Config.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "core/MainForm.h"
#include "hw/Plate.h"

#include <orvo/common/IniFile.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/DialogService.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <limits>

namespace orvobox {

using orvo::common::IniFile;
namespace pf = orvo::platform;

QString IniFileName()
{
    // The file keeps its Windows name; any case of it is accepted.
    return orvo::common::findFileNoCase(HostFolder(), QStringLiteral("ORVOBOX.INI"));
}

namespace {

// Integers are held in the width of their setting. A value outside that width is refused:
// the log names it and the default is kept. Cut to its low bits or clamped, a mistyped value
// becomes another one that nobody chose (a threshold of 300 would be 44 or 255, and 255 lets no
// sensor count as load, so that every image is empty).
template <class T>
T readInWidth(const IniFile& ini, const char* section, const char* key, T def)
{
    const QString s = QString::fromLatin1(section), k = QString::fromLatin1(key);
    const int64_t v = ini.ReadInteger(s, k, int(def));
    constexpr int64_t low = std::numeric_limits<T>::min(), high = std::numeric_limits<T>::max();
    if (v >= low && v <= high)
        return T(v);
    WriteLog(QStringLiteral("ORVOBOX.INI [%1] %2=%3 refusé : hors de %4 à %5, valeur par défaut %6 gardée")
                 .arg(s, k)
                 .arg(v)
                 .arg(low)
                 .arg(high)
                 .arg(int64_t(def)));
    return def;
}

// A real written with '.' as the decimal separator, whatever the process format setting.
double readDotReal(const IniFile& ini, const char* section, const char* key, const char* def, double defValue)
{
    const QString text = ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key),
                                        QString::fromLatin1(def)).trimmed();
    bool ok = false;
    const double v = text.toDouble(&ok);  // C locale: '.' only
    return ok ? v : defValue;
}

int askForIniFile()
{
    const int answer = pf::dialogs().messageBox(
        QStringLiteral("Please find the file \"ORVOBOX.INI\" and place it in the \"ORVOBOX.DLL\" directory."),
        QStringLiteral("Warning"), pf::Buttons::OkCancel, pf::Icon::Warning);
    // A scripted service without a queued answer would say OK for ever: take it as Cancel.
    if (auto* scripted = dynamic_cast<pf::ScriptedDialogService*>(&pf::dialogs()))
        if (!scripted->shown().isEmpty() && !scripted->shown().last().scripted)
            return pf::mrCancel;
    return answer;
}

} // namespace

void ReadIniFile()
{
    while (!QFileInfo::exists(IniFileName())) {
        if (askForIniFile() != pf::mrOk) {
            // Ask the host's message loop to end; reading goes on with the defaults.
            if (QCoreApplication::instance())
                QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
            break;
        }
    }

    const IniFile ini(IniFileName());
    TIniSettings& s = Ini;

    s.UnitPressure = ini.ReadInteger("CONFIG", "UnitPressure", 0);
    s.MesureSystem = ini.ReadInteger("CONFIG", "MesureSystem", 0);
    s.Positioneur = ini.ReadInteger("CONFIG", "Positioneur", 0);
    s.LastUser = ini.ReadInteger("Main", "LastUser", 99);

    PlateName = ini.ReadString("PLATE", "NAME", QStringLiteral("QMR38")).left(20);
    {
        bool selected = false;
        if (GlobalPlate && fmMain && fmMain->TPla)
            selected = GlobalPlate->SelectByName(PlateName, *fmMain->TPla);
        if (!selected)
            pf::dialogs().messageBox(QStringLiteral("Unknow plate type or plate unconnected"),
                                     QStringLiteral("Warning"), pf::Buttons::Ok, pf::Icon::Warning);
    }

    s.Filter = readInWidth<uint8_t>(ini, "PLATE", "Filter", 30);
    ActiveThreshold = s.Filter;
    s.UsbFilter = readInWidth<uint8_t>(ini, "PLATE", "UsbFilter", 15);
    s.AcquiFilter = readInWidth<uint8_t>(ini, "PLATE", "AcquiFilter", 5);
    s.Adress = readInWidth<uint16_t>(ini, "PLATE", "Adress", 768);
    s.FreqMax = readInWidth<uint16_t>(ini, "PLATE", "FreqMax", 200);
    s.HorlogeDelay = ini.ReadInteger("PLATE", "HorlogeDelay", 30);
    s.Enabled = ini.ReadBool("PLATE", "Enabled", true);
    s.Sensitivity = readInWidth<uint8_t>(ini, "PLATE", "Sensitivity", 4);
    s.CalibrateMinVal = readInWidth<uint8_t>(ini, "PLATE", "CalibrateMinVal", 255);
    s.UseRealPorts = ini.ReadBool("PLATE", "RealPorts", false);
    if (GlobalPlate)
        GlobalPlate->SetPortBase(s.Adress);

    s.NbScan = readInWidth<uint8_t>(ini, "STATIC", "NBSCAN", 10);

    s.DynDuration = readDotReal(ini, "DYNAMIC", "Duration", "1.0", 1.0);
    s.DynNbImg = readInWidth<uint16_t>(ini, "DYNAMIC", "NBImg", 20);
    s.DynNbImgMax = readInWidth<uint16_t>(ini, "DYNAMIC", "NBImgMax", 200);
    s.DynFreq = readInWidth<uint16_t>(ini, "DYNAMIC", "Freq", 60);
    s.FreqSlow = readInWidth<uint16_t>(ini, "DYNAMIC", "FreqSlow", 30);
    s.FreqNorm = readInWidth<uint16_t>(ini, "DYNAMIC", "FreqNorm", 60);
    s.FreqFast = readInWidth<uint16_t>(ini, "DYNAMIC", "FreqFast", 80);
    s.FreqRun = readInWidth<uint16_t>(ini, "DYNAMIC", "FreqRun", 100);
    s.NbStart = readInWidth<uint8_t>(ini, "DYNAMIC", "NbStart", 5);
    s.OverCal = readInWidth<uint8_t>(ini, "DYNAMIC", "OverCal", 10);

    s.PostDuration = readDotReal(ini, "POSTURO", "Duration", "51.2", 51.2);
    s.PostNbImgMax = readInWidth<uint16_t>(ini, "POSTURO", "NBImgMax", 512);
    s.PostFreq = readInWidth<uint16_t>(ini, "POSTURO", "Freq", 100);
    s.ScanFact = readInWidth<uint16_t>(ini, "POSTURO", "ScanFact", 50);

    s.IsoPC[0] = readInWidth<uint8_t>(ini, "IsoPression", "PC1", 75);
    s.IsoPC[1] = readInWidth<uint8_t>(ini, "IsoPression", "PC2", 50);
    s.IsoPC[2] = readInWidth<uint8_t>(ini, "IsoPression", "PC3", 30);

    s.rotation = readInWidth<uint8_t>(ini, "DYNAMIC", "rotation", 0);

    IniFileRead = true;
    WriteLog(QStringLiteral("fin read ini"));
}

void SaveIniFile()
{
    IniFile ini(IniFileName());
    ini.WriteInteger("Dynamic", "Freq", Ini.DynFreq);
    ini.WriteInteger("Config", "UnitPressure", Ini.UnitPressure);
    ini.WriteInteger("Config", "MesureSystem", Ini.MesureSystem);
    ini.WriteInteger("Main", "LastUser", Ini.LastUser);
}

} // namespace orvobox
