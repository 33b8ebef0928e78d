/*
 * Runs the platform's open and save dialogs under the translated Title, starting from FileName and
 * writing the chosen path back only when the user confirms.
 */
#include "Data.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DialogService.h>

#include <QFileInfo>

namespace orvo99 {

bool TOpenDialog::Execute(QWidget* parent)
{
    QString name = FileName;
    if (!orvo::platform::dialogs().openFileName(orvo::base::translateText(Title), name, Filter, parent))
        return false;
    FileName = name;
    return true;
}

bool TSaveDialog::Execute(QWidget* parent)
{
    QString name = FileName;
    if (!orvo::platform::dialogs().saveFileName(orvo::base::translateText(Title), name, Filter, parent))
        return false;
    // A name typed without a suffix gets DefaultExt appended; a name with any suffix keeps its
    // own.
    if (!DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + DefaultExt;
    FileName = name;
    return true;
}

} // namespace orvo99
