// The library's dialogs and small windows, created by OVInit and freed by OVExit.
#pragma once

#include "dialogs/MsgBox.h"
#include "dialogs/ParamDyn.h"
#include "dialogs/ParamPos.h"
#include "dialogs/Progress.h"

#include <QString>

namespace orvobox {

// OVInit creates the dialogs through the library's form factories (registered at load):
// TfmParamDyn when bit 0 of its flags is set, TfmParamPos when bit 1 is set, TfmMsgBox and
// TfmProgress always, with the settings of ORVOBOX.INI then in force.
DynDialogSettings dynSettingsFromIni();
PosDialogSettings posSettingsFromIni();

// The live dialogs, or nullptr when not created.
TfmParamDyn* fmParamDyn();
TfmParamPos* fmParamPos();
TfmMsgBox* fmMsgBox();
TfmProgress* fmProgress();

// The library's message box (a temporary one when none was created): 1 OK, 2 Cancel.
int libMessageBox(const QString& caption, const QString& message, bool showCancel = false);

} // namespace orvobox
