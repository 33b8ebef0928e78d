#include "Options.h"

#include "OptionsDialog.h"

#include <QLineEdit>

namespace orvo99 {

OptionControls& Options()
{
    static OptionControls o;
    return o;
}

void setOperatorKey(const QString& key)
{
    Options().edUser = key;
    if (TfmOptions* o = fmOptions(); o && o->edUser->text() != key)
        o->edUser->setText(key);
}

} // namespace orvo99
