/*
 * Shows the platform's open-file dialog with a translated title, starting from FileName and
 * changing it only when the dialog is accepted.
 */
#include "Data.h"

#include <orvo/platform/DialogService.h>
#include <orvo/platform/Dictionary.h>

namespace orvo99 {

bool TOpenDialog::Execute(QWidget* parent)
{
    QString name = FileName;
    if (!orvo::platform::dialogs().openFileName(orvo::platform::translateText(Title), name, Filter, parent))
        return false;
    FileName = name;
    return true;
}

} // namespace orvo99
