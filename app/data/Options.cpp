/*
 * Keeps the option values in one function-local static and holds two replaceable hooks: the
 * options dialog's link, which sends operator writes and the filter box to the live dialog, and
 * the exchange import.
 */
#include "Options.h"

#include <dbe/Dbe.h>

namespace orvo99 {

namespace {
OptionsDialogLink g_dialog;
ExchangeImport g_import;
} // namespace

OptionControls& Options()
{
    static OptionControls o;
    return o;
}

void setOptionsDialogLink(OptionsDialogLink link) { g_dialog = std::move(link); }

void setExchangeImport(ExchangeImport import) { g_import = std::move(import); }
const ExchangeImport& exchangeImport() { return g_import; }

void setOperatorKey(const QString& key)
{
    Options().edUser = key;
    // Without a dialog link, only Options() keeps the key.
    if (g_dialog.setOperator)
        g_dialog.setOperator(key);
}

int currentOperatorKey()
{
    bool ok = false;
    const int key = Options().edUser.trimmed().toInt(&ok);
    if (!ok || key <= 0)
        return 0;
    // a remembered number (the library's LastUser) may name nobody: a key with no row is none
    try {
        // An engine error opening USER.DB or locating the key counts as no operator.
        dbe::Table users(QStringLiteral("DB"), QStringLiteral("USER.DB"));
        users.Open();
        return users.Locate(QStringLiteral("PK_USE"), QVariant(key)) ? key : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::optional<int> userFilterKey()
{
    const bool on = g_dialog.userFilterChecked ? g_dialog.userFilterChecked() : Options().cbUserFilter;
    if (!on)
        return std::nullopt;
    bool ok = false;
    const int key = Options().edUser.trimmed().toInt(&ok);
    // A key that is not a number yields 0 rather than nullopt, so the filter stays on and matches
    // operator 0.
    return ok ? key : 0;
}

} // namespace orvo99
