/*
 * Edits the examination rows of the current patient and binds the page's edit boxes and lookup
 * combos to the examination table, with patient name fields read only. Editing runs through New or
 * Modify, then Validate or Cancel, while Maj switches the main window in and out of editing.
 * Validating a new examination also copies weight, height and shoe size back to the patient and
 * opens a new measurement. Every validation writes the examination's weight into its measurements'
 * acquisition rows. The lookup combos can add a missing pathology or prescriber from the typed
 * text.
 */
#include "ExamenPage.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "MainWindow.h"
#include "Msg.h"
#include "Notes.h"
#include "PageTools.h"
#include "pages/ui_ExamenPage.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>

namespace orvo99 {

using namespace pagetools;
using orvo::platform::ShowMessage;
using orvo::base::translateText;

ExamenPage::ExamenPage(TfmOrvoMain& main, TF_Data* data) : RecordPage(main, data), ui(main)
{
    ui.setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    setCommands({ui.B_Exa_New, ui.B_Exa_Load, ui.B_Exa_Modif, ui.B_Exa_OK, ui.B_Exa_Cancel, ui.B_Exa_Del});
    setEditable({ui.T_Date2, ui.T_NomPat2, ui.T_PrenomPat2}, false);
    ui.T_PrescDT2->setEditMask(QStringLiteral("!99/99/0099;1; "));
    filterWeightKeys(ui.T_Poids2);
    // The operator who created the row: New sets it, nothing changes it.
    ui.dbExaUser->setDataReadOnly(true);
    ui.dbExaUser->setEnabled(false);
    // Without data the fields stay unbound and the page shows nothing.
    if (data_) {
        dbe::Table* t = &data_->tExa;
        const std::pair<orvo::platform::DBEdit*, const char*> fields[] = {
            {ui.T_Date2, "DATE"},     {ui.T_Intitule2, "INTITULE"}, {ui.T_PrescDT2, "PRESCDT"}, {ui.T_Presc2, "PRESC"},
            {ui.T_Poids2, "POIDS"},   {ui.T_Taille2, "TAILLE"},     {ui.T_Pointure2, "POINTURE"}};
        for (const auto& [edit, field] : fields)
            edit->setDataField(t, QString::fromLatin1(field));
        ui.TM_Note2->setDataField(t, QStringLiteral("NOTE"));
        ui.T_NomPat2->setDataField(&data_->tPat, QStringLiteral("NOM"));
        ui.T_PrenomPat2->setDataField(&data_->tPat, QStringLiteral("PRENOM"));
        // The combos list the lookup table's names but store its key in the examination's foreign
        // key field.
        ui.dbPath->setLookup(&data_->tPaths, QStringLiteral("PK_PTH"), QStringLiteral("NOM"));
        ui.dbPath->setDataField(t, QStringLiteral("FK_PTH"));
        ui.dbPres->setLookup(&data_->tPress, QStringLiteral("PK_PRE"), QStringLiteral("NOM;PRENOM"));
        ui.dbPres->setDataField(t, QStringLiteral("FK_PRE"));
        ui.dbExaUser->setLookup(&data_->tUser, QStringLiteral("PK_USE"), QStringLiteral("NOM"));
        ui.dbExaUser->setDataField(t, QStringLiteral("FK_USE"));
    }
    // The handler reports through accepted whether a row for the typed text was added.
    connect(ui.dbPath, &orvo::platform::DBLookupCombo::notInList, this,
            [this](const QString& text, bool* accepted) { *accepted = dbPathNotInList(text); });
    connect(ui.dbPres, &orvo::platform::DBLookupCombo::notInList, this,
            [this](const QString& text, bool* accepted) { *accepted = dbPresNotInList(text); });
    connect(ui.btNotes, &QToolButton::clicked, this, &ExamenPage::btNotesClick);
}

// While editing, only OK and Cancel are usable, so no navigation or other command can leave a
// half-edited row.
void ExamenPage::setEditing(bool on)
{
    setEditable({ui.dbPath, ui.dbPres, ui.T_Intitule2, ui.T_Poids2, ui.T_Pointure2, ui.T_Taille2,
                 ui.T_Presc2, ui.T_PrescDT2, ui.TM_Note2},
                on);
    ui.B_Exa_OK->setEnabled(on);
    ui.B_Exa_Cancel->setEnabled(on);
    for (QToolButton* b : {ui.B_Exa_Load, ui.B_Exa_Modif, ui.B_Exa_New, ui.B_Exa_Del, ui.btNotes})
        b->setEnabled(!on);
}

void ExamenPage::updateCommands()
{
    // New needs a current patient; Modify and Delete need a current examination.
    ui.B_Exa_New->setEnabled(hasCurrent(data_->tPat));
    const bool has = hasCurrent(data_->tExa);
    ui.B_Exa_Modif->setEnabled(has);
    ui.B_Exa_Del->setEnabled(has);
}

void ExamenPage::New()
{
    if (!hasCurrent(data_->tPat))
        return;
    dbe::Table& t = data_->tExa;
    dbe::Table& pat = data_->tPat;
    // The patient goes into edit before the examination is appended; if either step throws, a
    // patient edit already started is cancelled and the error is rethrown, so the patient is not
    // left in edit.
    startNewRow(t, [&] {
        try {
            pat.Edit();
            t.Append();
        } catch (...) {
            if (pat.State() == dbe::DataSetState::Edit)
                pat.Cancel();
            throw;
        }
    });
    t.FieldByName(QStringLiteral("FK_PAT"))->setAsInteger(fieldInt(pat, "PK_PAT"));
    t.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
    // The patient's weight, height and shoe size become the new examination's defaults.
    for (const char* f : {"POIDS", "TAILLE", "POINTURE"})
        setFieldText(t, f, pat.FieldByName(QString::fromLatin1(f))->AsString());
    t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperator());
    // true puts the main window into editing for this page.
    main_.Maj(true, pmExamen);
    ui.T_Intitule2->setFocus();
}

void ExamenPage::Modify()
{
    if (!hasCurrent(data_->tExa))
        return;
    data_->tExa.Edit();
    main_.Maj(true, pmExamen);
    ui.T_Intitule2->setFocus();
}

void ExamenPage::Validate()
{
    dbe::Table& t = data_->tExa;
    double w = 0;
    // A weight that does not parse, or parses to zero or less (for example "0"), is refused with
    // the format message and editing goes on.
    if (!parseWeight(ui.T_Poids2->text(), w) || w <= 0) {
        ShowMessage(translateText(weightFormatText()));
        return;
    }
    // Read before posting, because the post moves the table back to browsing.
    const bool inserting = t.State() == dbe::DataSetState::Insert;
    int key = 0;
    try {
        // a new examination only under a patient that still exists
        if (inserting)
            data_->PostUnder(t, QStringLiteral("Patient"), QStringLiteral("PK_PAT"), QStringLiteral("FK_PAT"));
        else
            t.Post();
        // The key is read after the flush so that a newly inserted row has its generated PK_EXA.
        t.FlushBuffers();
        key = fieldInt(t, "PK_EXA");
    } catch (const std::exception& e) {
        // On Changed the page returns still editing, so the user can redo the changes; on Deleted
        // or ParentGone the rows are shown again as stored; any other error is only shown.
        switch (refusalOf(e)) {
        case Refusal::Changed:
            ShowMessage(translateText(QStringLiteral(
                "Cet examen a été modifié sur un autre poste depuis son affichage : il est affiché tel qu'il est "
                "maintenant, sans vos changements. Refaites-les puis validez, ou annulez.")));
            return;
        case Refusal::Deleted:
            ShowMessage(translateText(
                QStringLiteral("Cet examen a été supprimé sur un autre poste : vos changements ne sont pas enregistrés.")));
            showRowsAsTheyAre(pmExamen);
            return;
        case Refusal::ParentGone:
            ShowMessage(translateText(
                QStringLiteral("Ce patient a été supprimé sur un autre poste : l'examen n'est pas enregistré.")));
            showRowsAsTheyAre(pmExamen);
            return;
        case Refusal::None:
            break;
        }
        ShowError(e);
        return;
    }
    // Done only after a successful post; the refused paths above return before it.
    unlockIfInserting(t, inserting);
    main_.Maj(false, pmExamen);
    dbe::Table& pat = data_->tPat;
    // Any patient edit still open, such as the one New started, is cancelled here before the
    // patient is edited again below.
    if (pat.State() != dbe::DataSetState::Browse)
        pat.Cancel();
    main_.TestNavigation();
    if (inserting) {
        main_.showPage(pmMesure);
        main_.NewMeasurement();
        // the patient follows the measurements of the examination just created
        try {
            pat.Edit();
            for (const char* f : {"POIDS", "TAILLE", "POINTURE"})
                setFieldText(pat, f, fieldText(t, f));
            pat.Post();
            pat.FlushBuffers();
        } catch (const std::exception& e) {
            if (pat.State() != dbe::DataSetState::Browse)
                pat.Cancel();
            ShowError(e);
        }
        // The patient's post reads its examinations again: the page stays on the new one.
        try {
            // Returns the page to the examination just saved, found by the key read after its
            // post.
            if (hasCurrent(t) && fieldInt(t, "PK_EXA") != key)
                t.Locate(QStringLiteral("PK_EXA"), key);
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    // Runs for a modification as well as for an insertion.
    writeExamWeightIntoAcquisitions(key, w);
    main_.ChangeMesure();
}

// For each measurement of the examination in tMes2, finds its acquisition row in tData by FK_DAT
// and writes the weight into Poids.
void ExamenPage::writeExamWeightIntoAcquisitions(int pkExa, double weight)
{
    dbe::Table& m2 = data_->tMes2;
    dbe::Table& d = data_->tData;
    // Nothing is written unless both tables are open.
    if (!m2.Active() || !d.Active())
        return;
    const QString oldFilter = m2.Filter();
    try {
        m2.setFilter(QStringLiteral("FK_EXA=%1").arg(pkExa));
        m2.setFiltered(true);
        for (m2.First(); !m2.Eof(); m2.Next()) {
            const int fkDat = m2.FieldByName(QStringLiteral("FK_DAT"))->AsInteger();
            // A measurement whose acquisition row is gone is left alone.
            if (fkDat < 1 || !d.FindKey({fkDat}))
                continue;
            d.Edit();
            d.FieldByName(QStringLiteral("Poids"))->setAsFloat(weight);
            d.Post();
        }
        // One flush after the loop writes every edited acquisition row.
        d.FlushBuffers();
    } catch (const std::exception& e) {
        // An error stops the loop; only the row being edited is cancelled, and the filter below is
        // still restored.
        if (d.State() != dbe::DataSetState::Browse)
            d.Cancel();
        ShowError(e);
    }
    m2.setFilter(oldFilter);
    // The library keeps its current acquisition in memory: read it again with the thresholds in
    // force so that its results use the new weight.
    OVSetFilter(uint8_t(OVGetFilter()), uint8_t(OVGetUsbFilter()));
}

void ExamenPage::Cancel()
{
    // Taken before Cancel, which leaves the insert state.
    const bool inserting = data_->tExa.State() == dbe::DataSetState::Insert;
    data_->tExa.Cancel();
    // Also drops the patient edit that New started.
    if (data_->tPat.State() != dbe::DataSetState::Browse)
        data_->tPat.Cancel();
    unlockIfInserting(data_->tExa, inserting);
}

// Returns true only when the row was passed to DeleteRow; the confirmation names the patient, then
// the examination's date and title.
bool ExamenPage::Delete()
{
    if (!hasCurrent(data_->tExa))
        return false;
    // whose examination, and which one
    const QString exam = translateText(QStringLiteral("Examen du %1 : %2"))
                             .arg(fieldText(data_->tExa, "DATE"), fieldText(data_->tExa, "INTITULE"));
    if (!confirmDelete(QStringLiteral("Voulez-vous supprimer cet examen et les mesures associées ?"),
                       patientAsked() + QLatin1Char('\n') + exam))
        return false;
    data_->DeleteRow(data_->tExa);
    return true;
}

// Without data nothing is added and the typed text is refused.
bool ExamenPage::dbPathNotInList(const QString& text)
{
    return data_ && addLookupName(data_->tPath, "PK_PTH", data_->tPaths, data_->tExa, "FK_PTH",
                                  QStringLiteral("Ajout de la pathologie"), text);
}

// Asks first; the dialog opens with the typed text as the name and an empty first name.
bool ExamenPage::dbPresNotInList(const QString& text)
{
    if (!data_ || !ask(translateText(QStringLiteral("Ajout du prescripteur")) + QStringLiteral(" : \"") + text +
                       QStringLiteral("\"")))
        return false;
    dbe::Table& t = data_->tPres;
    try {
        // FindKey searches the fields of this index, given here as name then first name.
        t.setIndexName(QStringLiteral("Prescripteur existant"));
        TfmNewPres* dlg = fmNewPres();
        if (dlg->ShowModal(text, QString()) != orvo::platform::mrOk)
            return false;
        const QString name = dlg->edName->text();
        const QString first = dlg->edFirstName->text();
        // A prescriber with the same name and first name is refused and nothing is appended.
        if (t.FindKey({name, first})) {
            ShowMessage(translateText(QStringLiteral("Référence existante ! Changez le nom ou annuler les modifications ...")));
            return false;
        }
        t.Append();
        t.FieldByName(QStringLiteral("NOM"))->setAsString(name);
        t.FieldByName(QStringLiteral("PRENOM"))->setAsString(first);
        t.Post();
        t.FlushBuffers();
        // Read after the flush so that the new row's key is known.
        const QVariant key = t.FieldByName(QStringLiteral("PK_PRE"))->Value();
        // The combo's list is read again so that it holds the new prescriber.
        data_->tPress.Refresh();
        dbe::Table& exa = data_->tExa;
        // The key is written into the examination only while it is being edited or inserted.
        if (exa.State() == dbe::DataSetState::Edit || exa.State() == dbe::DataSetState::Insert)
            exa.FieldByName(QStringLiteral("FK_PRE"))->setValue(key);
        return true;
    } catch (const std::exception& e) {
        // A failed append is cancelled so the prescriber table goes back to browsing.
        if (t.State() != dbe::DataSetState::Browse)
            t.Cancel();
        ShowError(e);
        return false;
    }
}

void ExamenPage::btNotesClick()
{
    // Ignored without data, while acquiring, or without a current examination; the timer is
    // stopped before the window opens.
    if (!data_ || main_.Acquiring() || !hasCurrent(data_->tExa))
        return;
    main_.SetTimer(false);
    showPreviousExaminations(&main_);
}

// Unit labels follow the current weight and height units.
void ExamenPage::SetLabels()
{
    ui.labPoidsUnit2->setText(UnitWeight);
    ui.labTailleUnit2->setText(UnitHeight);
}

} // namespace orvo99
