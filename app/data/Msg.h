#pragma once
// The nine unit labels shown beside values and in the reports, set once from the library's
// pressure unit and unit system. Each names the unit its values are in: weights and heights
// stay in kg and cm in the imperial system too.
#include <QString>

namespace orvo99 {

extern QString UnitPressure, UnitSurface, UnitLength, UnitArea, UnitSpeed, UnitWeight, UnitHeight,
    UnitPosition, UnitInvLength;

// pressureUnit: 1 KPa, 2 psi, anything else g/cm². system: 0 metric, 1 imperial; any other
// system leaves the eight other labels empty.
void SetUnitLabels(int pressureUnit, int system);

} // namespace orvo99
