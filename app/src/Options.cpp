/*
 * Holds the one option record shared by the whole program. From its operator text it derives the
 * current operator key and the user filter key. The dialog's live checkbox is read when the
 * options dialog exists.
 */
#include "Options.h"

#include "OptionsDialog.h"

#include <dbe/Dbe.h>

#include <QCheckBox>
#include <QLineEdit>

namespace orvo99 {

OptionControls& Options()
{
    // A function-local static: built on the first call and shared by every caller afterwards.
    static OptionControls o;
    return o;
}

void setOperatorKey(const QString& key)
{
    Options().edUser = key;
    // The field is written only when the dialog exists and shows other text, so the same key is
    // not written again.
    if (TfmOptions* o = fmOptions(); o && o->edUser->text() != key)
        o->edUser->setText(key);
}

int currentOperatorKey()
{
    bool ok = false;
    const int key = Options().edUser.trimmed().toInt(&ok);
    // Text that is not a number, or is zero or negative, means no operator: " 12" gives 12, "abc"
    // gives 0.
    if (!ok || key <= 0)
        return 0;
    // a remembered number (the library's LastUser) may name nobody: a key with no row is none
    try {
        dbe::Table users(QStringLiteral("DB"), QStringLiteral("USER.DB"));
        users.Open();
        return users.Locate(QStringLiteral("PK_USE"), QVariant(key)) ? key : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::optional<int> userFilterKey()
{
    TfmOptions* o = fmOptions();
    const bool on = o ? o->cbUserFilter->isChecked() : Options().cbUserFilter;
    if (!on)
        return std::nullopt;
    bool ok = false;
    const int key = Options().edUser.trimmed().toInt(&ok);
    // With the filter on and text that is not a number, the filter uses key 0 rather than
    // switching off.
    return ok ? key : 0;
}

} // namespace orvo99
