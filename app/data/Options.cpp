#include "Options.h"

#include "OptionsDialog.h"

#include <QCheckBox>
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

std::optional<int> userFilterKey()
{
    TfmOptions* o = fmOptions();
    const bool on = o ? o->cbUserFilter->isChecked() : Options().cbUserFilter;
    if (!on)
        return std::nullopt;
    bool ok = false;
    const int key = Options().edUser.trimmed().toInt(&ok);
    return ok ? key : 0;
}

} // namespace orvo99
