/*
 * Lets the user pick one of the dictionary's languages from a list and, when accepted, makes it
 * the dictionary's current language. The dialog shows translated title and button texts and
 * preselects the current language; chooseLanguage builds it, runs it through the dialog service
 * and applies the chosen row.
 */
#include "orvo/platform/LanguageDialog.h"

#include "orvo/platform/DialogService.h"
#include "orvo/base/Dictionary.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvo::platform {

LanguageDialog::LanguageDialog(const orvo::base::Dictionary& dictionary, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LanguageDialog"));
    setWindowTitle(dictionary.translate(QStringLiteral("Langue")));
    auto* lay = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->addItems(dictionary.languages());
    // An index past the end falls back to row 0, e.g. language 5 with three entries selects the
    // first; a negative index still passes the test and leaves no row selected, which
    // chooseLanguage treats as no choice.
    list_->setCurrentRow(dictionary.language() < list_->count() ? dictionary.language() : 0);
    lay->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(dictionary.translate(QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(dictionary.translate(QStringLiteral("Annuler")));
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click on an entry accepts just like OK.
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(260, 220);
}

int LanguageDialog::chosen() const { return list_->currentRow(); }

bool chooseLanguage(orvo::base::Dictionary& dictionary, QWidget* parent)
{
    // With no languages the dialog is never shown and nothing changes.
    if (dictionary.languages().isEmpty())
        return false;
    LanguageDialog dlg(dictionary, parent);
    if (dialogs().execDialog(&dlg, QStringLiteral("LanguageDialog")) != QDialog::Accepted || dlg.chosen() < 0)
        return false;
    // The row number is used as the language index, since the list was filled from languages() in
    // order.
    dictionary.setLanguage(dlg.chosen());
    return true;
}

} // namespace orvo::platform
