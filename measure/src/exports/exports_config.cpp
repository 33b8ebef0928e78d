// C exports: configuration, display options, units and the remembered user.
#include "OrvoBox.h"

#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "hw/Config.h"

using namespace orvobox;

extern "C" {

OV_EXPORT void OVSaveIni(void)
{
    // Before the file was ever read the settings are only the defaults: writing them would
    // replace the user's own.
    NoThrowVoid([] {
        if (IniFileRead) SaveIniFile();
    });
}

OV_EXPORT int32_t OVConfig(uint8_t code, uint8_t on)
{
    // Any nonzero on enables the option, so 2 works like 1. SetDisplayOption's true or false
    // becomes 1 or -1.
    return SetDisplayOption(code, on != 0) ? 1 : -1;
}

OV_EXPORT void OVSaveConfig(void)
{
    SaveConfigSet1();
}

OV_EXPORT void OVRestoreConfig(void)
{
    RestoreConfigSet1();
}

OV_EXPORT int32_t OVGetUnitPressure(void)
{
    return Ini.UnitPressure;
}

OV_EXPORT int32_t OVSetUnitPressure(int32_t unit)
{
    // The unit is stored without a range check. The value passed in is echoed back, not the
    // previous one, and the same holds for OVSetMesureSystem and OVSetLastUser.
    Ini.UnitPressure = unit;
    return unit;
}

OV_EXPORT int32_t OVGetMesureSystem(void)
{
    return Ini.MesureSystem;
}

OV_EXPORT int32_t OVSetMesureSystem(int32_t system)
{
    Ini.MesureSystem = system;
    return system;
}

OV_EXPORT int32_t OVGetPressureFormat(char* format, int32_t size)
{
    // NoThrow turns an exception from CopyOut into 0; otherwise CopyOut's own result is returned.
    // The other three format getters follow the same pattern.
    return NoThrow<int32_t>(0, [&] { return CopyOut(Units.PressureFormat, format, size); });
}

OV_EXPORT int32_t OVGetSurfFormat(char* format, int32_t size)
{
    return NoThrow<int32_t>(0, [&] { return CopyOut(Units.SurfFormat, format, size); });
}

OV_EXPORT int32_t OVGetPathFieldFormat(char* format, int32_t size)
{
    return NoThrow<int32_t>(0, [&] { return CopyOut(Units.LengthFormat, format, size); });
}

OV_EXPORT int32_t OVGetPositionFormat(char* format, int32_t size)
{
    return NoThrow<int32_t>(0, [&] { return CopyOut(Units.PositionFormat, format, size); });
}

OV_EXPORT int32_t OVGetLastUser(void)
{
    return Ini.LastUser;
}

OV_EXPORT int32_t OVSetLastUser(int32_t user)
{
    Ini.LastUser = user;
    return user;
}

} // extern "C"
