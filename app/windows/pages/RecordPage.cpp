/*
 * Provides the shared base of the record pages: it binds a page's six tool buttons to the main
 * window's handlers and brackets a new row with a write lock. It also asks questions through the
 * confirm form, adds names to look-up tables, and sorts the engine's refusals of a post. A
 * subclass calls setCommands once in its constructor. lockForNewRow and unlockIfInserting pair up
 * around an insert and do nothing without IniLockTables.
 */
#include "RecordPage.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "MainWindow.h"
#include "Options.h"
#include "PatientLookup.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DialogService.h>

#include <QToolButton>

namespace orvo99 {

// The page has no parent. data may be null, and the methods below that use it check it first.
RecordPage::RecordPage(TfmOrvoMain& main, TF_Data* data) : QWidget(nullptr), main_(main), data_(data) {}

void RecordPage::setCommands(const Commands& c)
{
    commands_ = c;
    connect(c.New, &QToolButton::clicked, &main_, &TfmOrvoMain::B_NewClick);
    connect(c.Search, &QToolButton::clicked, &main_, &TfmOrvoMain::B_LookClick);
    connect(c.Modify, &QToolButton::clicked, &main_, &TfmOrvoMain::B_ModifClick);
    connect(c.Validate, &QToolButton::clicked, &main_, &TfmOrvoMain::B_ValidClick);
    connect(c.Cancel, &QToolButton::clicked, &main_, &TfmOrvoMain::B_CancelClick);
    QToolButton* del = c.Delete;
    // Tag is read at each click, so a value set after setCommands still counts.
    connect(del, &QToolButton::clicked, &main_, [this, del] { main_.B_DeleteClick(del->property("Tag").toInt()); });
}

int RecordPage::currentOperator() { return currentOperatorKey(); }

QString RecordPage::patientAsked() const { return data_ ? PatientNamed(data_->tPat) : QString(); }

void RecordPage::lockForNewRow(dbe::Table& t)
{
    if (IniLockTables)
        t.LockTable(dbe::LockType::Write);
}

void RecordPage::unlockIfInserting(dbe::Table& t, bool wasInserting)
{
    if (IniLockTables && wasInserting) {
        // An unlock error is swallowed so the caller's post or cancel path carries on.
        try {
            t.UnlockTable(dbe::LockType::Write);
        } catch (...) {
        }
    }
}

RecordPage::Refusal RecordPage::refusalOf(const std::exception& e)
{
    // Any exception other than an engine error gives None.
    const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
    if (!engine)
        return Refusal::None;
    switch (engine->ErrorCode()) {
    case dbe::Err::RecChanged: return Refusal::Changed;
    case dbe::Err::RecNotFound: return Refusal::Deleted;
    case dbe::Err::MasterMissing: return Refusal::ParentGone;
    default: return Refusal::None;
    }
}

void RecordPage::showRowsAsTheyAre(int pageMode)
{
    if (!data_)
        return;
    // The rows are dropped child first (measurement, examination, patient). Each cancel error is
    // swallowed, so the others are still dropped and the lock of a new row is released.
    for (dbe::Table* t : {&data_->tMes, &data_->tExa, &data_->tPat}) {
        const bool inserting = t->State() == dbe::DataSetState::Insert;
        try {
            t->Cancel();
        } catch (...) {
        }
        unlockIfInserting(*t, inserting);
    }
    main_.Maj(false, pageMode);
    // Rows are read again parent first; a refresh error is shown and the loop goes on.
    for (dbe::Table* t : {&data_->tPat, &data_->tExa, &data_->tMes}) {
        try {
            if (t->Active())
                t->Refresh();
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    main_.TestNavigation();
    main_.ChangeMesure();
}

bool RecordPage::ask(const QString& question) { return F_Confirm()->ShowModal(question) == orvo::platform::mrOk; }

namespace {
QString question(const QString& french, const QString& about)
{
    const QString text = orvo::base::translateText(french);
    // For example, an about of "DUPONT Jean" gives the translated question, a blank line, then the
    // name.
    return about.isEmpty() ? text : text + QStringLiteral("\n\n") + about;
}
} // namespace

bool RecordPage::confirm(const QString& french, const QString& about) { return ask(question(french, about)); }

bool RecordPage::confirmDelete(const QString& french, const QString& about)
{
    return F_Confirm()->AskDelete(question(french, about)) == orvo::platform::mrOk;
}

bool RecordPage::addLookupName(dbe::Table& table, const char* keyField, dbe::Table& list, dbe::Table& edited,
                               const char* field, const QString& what, const QString& text)
{
    // A refusal returns false with nothing written.
    if (!ask(orvo::base::translateText(what) + QStringLiteral(" : \"") + text + QStringLiteral("\"")))
        return false;
    try {
        table.Append();
        table.FieldByName(QStringLiteral("NOM"))->setAsString(text);
        table.Post();
        table.FlushBuffers();
        // The key is read after the post and flush, before the refreshes.
        const QVariant key = table.FieldByName(QString::fromLatin1(keyField))->Value();
        table.Refresh();
        list.Refresh();
        // The new key is set only while edited is in edit or insert; otherwise the name is still
        // added and true is returned.
        if (edited.State() == dbe::DataSetState::Edit || edited.State() == dbe::DataSetState::Insert)
            edited.FieldByName(QString::fromLatin1(field))->setValue(key);
    } catch (const std::exception& e) {
        // A failed append still pending is dropped, so the table is not left mid-insert.
        if (table.State() != dbe::DataSetState::Browse)
            table.Cancel();
        ShowError(e);
        return false;
    }
    return true;
}

} // namespace orvo99
