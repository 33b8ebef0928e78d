#include "Msg.h"

#include <orvo/base/Dictionary.h>

namespace orvo99 {

QString UnitPressure, UnitSurface, UnitLength, UnitArea, UnitSpeed, UnitWeight, UnitHeight, UnitPosition,
    UnitInvLength;

void SetUnitLabels(int pressureUnit, int system)
{
    using orvo::base::translateText;
    switch (pressureUnit) {
    case 1: UnitPressure = translateText(QStringLiteral("KPa")); break;
    case 2: UnitPressure = translateText(QStringLiteral("psi")); break;
    default: UnitPressure = translateText(QStringLiteral("g/cm²")); break;
    }
    struct Labels { const char16_t *surface, *length, *area, *speed, *weight, *height, *position; };
    // Weights and heights are typed, stored and passed to the library in kg and cm whatever the
    // system, so they keep those labels; the library converts the results and the positions
    // (tens of inches: "x10in").
    static const Labels metric{u"cm²", u"mm", u"mm²", u"mm/s", u"Kg", u"cm", u"cm"};
    static const Labels imperial{u"in²", u"in", u"in²", u"in/s", u"Kg", u"cm", u"x10in"};
    if (system != 0 && system != 1) {
        UnitSurface.clear(); UnitLength.clear(); UnitArea.clear(); UnitSpeed.clear();
        UnitWeight.clear(); UnitHeight.clear(); UnitPosition.clear(); UnitInvLength.clear();
        return;
    }
    const Labels& l = system == 0 ? metric : imperial;
    auto t = [](const char16_t* s) { return translateText(QString::fromUtf16(s)); };
    UnitSurface = t(l.surface);
    UnitLength = t(l.length);
    UnitArea = t(l.area);
    UnitSpeed = t(l.speed);
    UnitWeight = t(l.weight);
    UnitHeight = t(l.height);
    UnitPosition = t(l.position);
    UnitInvLength = QStringLiteral("1/") + UnitLength;
}

} // namespace orvo99
