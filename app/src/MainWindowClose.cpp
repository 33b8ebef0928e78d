// The main window's shut-down, window messages and menus.
#include "MainWindow.h"

#include "Define.h"
#include "Options.h"

#include <OrvoBox.h>

namespace orvo99 {

void TfmOrvoMain::FormClose()
{
    // A key that is not a number is not sent; the rest of the shut-down runs.
    bool ok = false;
    const int user = Options().edUser.trimmed().toInt(&ok);
    if (ok)
        OVSetLastUser(user);
    OVSaveIni();
    DataCopyRequested = IniSaveActive;
}

} // namespace orvo99
