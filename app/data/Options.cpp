#include "Options.h"

namespace orvo99 {

namespace {
OptionsDialogLink g_dialog;
} // namespace

OptionControls& Options()
{
    static OptionControls o;
    return o;
}

void setOptionsDialogLink(OptionsDialogLink link) { g_dialog = std::move(link); }

void setOperatorKey(const QString& key)
{
    Options().edUser = key;
    if (g_dialog.setOperator)
        g_dialog.setOperator(key);
}

std::optional<int> userFilterKey()
{
    const bool on = g_dialog.userFilterChecked ? g_dialog.userFilterChecked() : Options().cbUserFilter;
    if (!on)
        return std::nullopt;
    bool ok = false;
    const int key = Options().edUser.trimmed().toInt(&ok);
    return ok ? key : 0;
}

} // namespace orvo99
