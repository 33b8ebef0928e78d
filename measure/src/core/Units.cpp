// Unit labels, factors and number formats from the unit codes in force.
#include "core/Globals.h"
#include "core/MainForm.h"

#include <orvo/base/Dictionary.h>

namespace orvobox {

// While no main form or dictionary exists (before OVInit, or after the form is freed), the French
// text is returned untranslated.
QString LibText(const QString& french)
{
    if (fmMain && fmMain->IvMainDico) return fmMain->IvMainDico->translate(french);
    return french;
}

namespace {
// The literals are read as UTF-8 so that labels such as "g/cm²" keep their ² character.
QString tr(const char* french)
{
    return LibText(QString::fromUtf8(french));
}
} // namespace

void InitUnitLabels()
{
    TUnits& u = Units;
    // Any pressure code other than kPa and psi falls to g/cm² with factor 1. Example for kPa: 1000
    // g/cm² times 0.09807 gives 98.07, printed with "%4.1f" as 98.1.
    switch (Ini.UnitPressure) {
    case puKPa:
        u.PressureLabel = tr("KPa");
        u.PressureFactor = 0.09807f;
        u.PressureFormat = QStringLiteral("%4.1f");
        break;
    case puPsi:
        u.PressureLabel = tr("psi");
        u.PressureFactor = 0.01422f;
        u.PressureFormat = QStringLiteral("%4.1f");
        break;
    default:
        u.PressureLabel = tr("g/cm²");
        u.PressureFactor = 1.0f;
        u.PressureFormat = QStringLiteral("%5.0f");
        break;
    }
    // Any system other than msImperial takes the metric branch. The imperial factors convert the
    // metric base units: 10 cm² x 0.155 = 1.55 in², and 25.4 mm x 0.03937 is about 1.0 in.
    if (Ini.MesureSystem == msImperial) {
        u.SurfaceLabel = tr("in²");
        u.SurfaceFactor = 0.155f;
        u.LengthFactor = 0.03937f;
        u.SurfFormat = QStringLiteral("%3.2f");
        u.LengthFormat = QStringLiteral("%2.2f");
        // Tens of inches: two decimals would step by 2.5 mm, where the metric positions step by 1.
        u.PositionFormat = QStringLiteral("%3.3f");
        u.SpeedLabel1 = tr("in/s");
        u.SpeedLabel2 = tr("in/s");
        u.LengthLabel1 = tr("in");
        u.LengthLabel2 = tr("in");
        u.SmallSurfaceLabel = tr("in²");
        u.ScaleLabel = tr("x10in");
    } else {
        u.SurfaceLabel = tr("cm²");
        u.SurfaceFactor = 1.0f;
        u.LengthFactor = 1.0f;
        u.SurfFormat = QStringLiteral("%5.0f");
        u.LengthFormat = QStringLiteral("%3.1f");
        u.PositionFormat = QStringLiteral("%3.1f");
        u.SpeedLabel1 = tr("mm/s");
        u.SpeedLabel2 = tr("mm/s");
        u.LengthLabel1 = tr("mm");
        u.LengthLabel2 = tr("mm");
        u.SmallSurfaceLabel = tr("mm²");
        u.ScaleLabel = tr("cm");
    }
}

} // namespace orvobox
