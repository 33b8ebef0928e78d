/*
 * Shows the patient page of the main window: its edits, memo and combos are bound to tPat, and the
 * page's record commands come in through RecordPage. New and Modify put tPat into insert or edit
 * and call the main window's Maj. Validate checks what was typed, sets FLAG, posts, and after an
 * insert moves on to a new examination. Cancel drops the row and releases the write lock taken for
 * a new one. A profession typed outside the list is added through addLookupName, and the card can
 * be copied or printed.
 */
#include "PatientPage.h"

#include "Data.h"
#include "Define.h"
#include "MainWindow.h"
#include "Msg.h"
#include "Options.h"
#include "PageTools.h"
#include "Print.h"
#include "pages/ui_PatientPage.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QClipboard>

namespace orvo99 {

using namespace pagetools;
using orvo::platform::ShowMessage;
using orvo::base::translateText;

PatientPage::PatientPage(TfmOrvoMain& main, TF_Data* data) : RecordPage(main, data), ui(main)
{
    ui.setupUi(this);
    // Translation runs after setupUi so it reaches the texts the form just created.
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    // The order follows Commands, so Load fills the Search slot and Del the Delete slot.
    setCommands({ui.B_Pat_New, ui.B_Pat_Load, ui.B_Pat_Modif, ui.B_Pat_OK, ui.B_Pat_Cancel, ui.B_Pat_Del});
    // The key and the creation date are shown but never typed: setEditing leaves them out, so they
    // stay read-only.
    setEditable({ui.T_NO, ui.T_DateCreat}, false);
    ui.T_BirthDT->setEditMask(QStringLiteral("!99/99/0099;1;_"));
    ui.T_Pointure->setEditMask(QStringLiteral("99;1; "));
    ui.T_Taille->setEditMask(QStringLiteral("999;1; "));
    // Sex is shown by translated name, but the SEXE field stores "M" or "F".
    ui.DCB_Sexe->setItems({translateText(QStringLiteral("Masculin")), translateText(QStringLiteral("Féminin"))},
                          {QStringLiteral("M"), QStringLiteral("F")});
    filterWeightKeys(ui.T_Poids);
    // The operator who created the row: New sets it, nothing changes it.
    ui.dbPatUser->setDataReadOnly(true);
    ui.dbPatUser->setEnabled(false);
    // Without data the controls stay unbound. dbProfNotInList and PopCopyClipClick check data_
    // before using it.
    if (data_) {
        dbe::Table* t = &data_->tPat;
        const std::pair<orvo::platform::DBEdit*, const char*> fields[] = {
            {ui.T_NO, "PK_PAT"},       {ui.T_Nom, "NOM"},       {ui.T_Prenom, "PRENOM"},   {ui.T_BirthDT, "BIRTHDT"},
            {ui.T_LieuNais, "BIRTHPLACE"}, {ui.T_DateCreat, "DATE"}, {ui.T_Pointure, "POINTURE"}, {ui.T_Poids, "POIDS"},
            {ui.T_Taille, "TAILLE"},   {ui.T_Adresse, "ADRESSE"}, {ui.T_CP, "CP"},           {ui.T_Ville, "VILLE"},
            {ui.T_TelOff, "TELOFF"},   {ui.T_TelPrv, "TELPRV"}};
        for (const auto& [edit, field] : fields)
            edit->setDataField(t, QString::fromLatin1(field));
        ui.TM_Note->setDataField(t, QStringLiteral("NOTE"));
        ui.DCB_Sexe->setDataField(t, QStringLiteral("SEXE"));
        // Each look-up combo shows the NOM of the row whose key equals the patient's foreign key.
        ui.dbProf->setLookup(&data_->tProfs, QStringLiteral("PK_PRO"), QStringLiteral("NOM"));
        ui.dbProf->setDataField(t, QStringLiteral("FK_PRO"));
        ui.dbPatUser->setLookup(&data_->tUser, QStringLiteral("PK_USE"), QStringLiteral("NOM"));
        ui.dbPatUser->setDataField(t, QStringLiteral("FK_USE"));
    }
    connect(ui.dbProf, &orvo::platform::DBLookupCombo::notInList, this,
            [this](const QString& text, bool* accepted) { *accepted = dbProfNotInList(text); });
    connect(ui.PopCopyClip, &QAction::triggered, this, &PatientPage::PopCopyClipClick);
    connect(ui.B_Pat_Print, &QToolButton::clicked, this, &PatientPage::B_Pat_PrintClick);
    connect(ui.btnPrintPatient, &QToolButton::clicked, this, &PatientPage::btnPrintPatientClick);
}

void PatientPage::setEditing(bool on)
{
    // T_NO, T_DateCreat and dbPatUser are left out of this list, so they never take input.
    setEditable({ui.DCB_Sexe, ui.dbProf, ui.T_Adresse, ui.T_BirthDT, ui.T_LieuNais, ui.T_CP, ui.T_Nom,
                 ui.T_Poids, ui.T_Pointure, ui.T_Prenom, ui.T_Taille, ui.T_TelOff, ui.T_TelPrv, ui.T_Ville, ui.TM_Note},
                on);
    ui.B_Pat_OK->setEnabled(on);
    ui.B_Pat_Cancel->setEnabled(on);
    // While editing, only OK and Cancel can be used.
    for (QToolButton* b : {ui.B_Pat_Load, ui.B_Pat_Modif, ui.B_Pat_New, ui.B_Pat_Del, ui.B_Pat_Print})
        b->setEnabled(!on);
}

void PatientPage::updateCommands()
{
    // New and Search are always allowed, even on an empty table.
    ui.B_Pat_New->setEnabled(true);
    ui.B_Pat_Load->setEnabled(true);
    const bool has = hasCurrent(data_->tPat);
    // Without a patient there is no card or list to print either.
    for (QToolButton* b : {ui.B_Pat_Modif, ui.B_Pat_Del, ui.B_Pat_Print, ui.btnPrintPatient})
        b->setEnabled(has);
}

void PatientPage::New()
{
    dbe::Table& t = data_->tPat;
    // The table is locked, then the row appended. If Append throws, the lock is released and the
    // exception reaches the caller.
    startNewRow(t, [&] { t.Append(); });
    // The row takes its defaults after the append: today's date and the current operator, which is
    // 0 when none is chosen.
    t.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
    t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperator());
    main_.Maj(true, pmPatient);
    ui.T_Nom->setFocus();
}

bool PatientPage::coupledPatientAllowed(const QString& question, bool deleting)
{
    // A coupled patient holds the practice software's key in FLAG1 (any value but 0).
    return !Options().cbLink || fieldInt(data_->tPat, "FLAG1") == 0 ||
           (deleting ? confirmDelete(question, patientAsked()) : confirm(question, patientAsked()));
}

void PatientPage::Modify()
{
    // Without a row, or when the question is refused, the page stays in browse state.
    if (!hasCurrent(data_->tPat) ||
        !coupledPatientAllowed(QStringLiteral(
            "Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même modifier ce patient ?")))
        return;
    data_->tPat.Edit();
    main_.Maj(true, pmPatient);
    ui.T_Nom->setFocus();
}

void PatientPage::Validate()
{
    // The fields are written into the row by the post itself; what is checked first is what the
    // operator typed, in this order.
    dbe::Table& t = data_->tPat;
    // Name, first name, weight and birth date are required. An untyped birth date shows as slashes
    // and blanks in the mask; once they are removed the text is empty, so it counts as missing.
    if (ui.T_Nom->text().trimmed().isEmpty() || ui.T_Prenom->text().trimmed().isEmpty() ||
        ui.T_Poids->text().trimmed().isEmpty() ||
        ui.T_BirthDT->Text().remove(QLatin1Char('/')).remove(QLatin1Char(' ')).isEmpty()) {
        ShowMessage(translateText(
            QStringLiteral("Le nom, le prénom, la date de naissance et le poids du patient sont obligatoires !")));
        return;
    }
    double w = 0;
    // The weight must parse and be above 0, so "0" is refused as well as text that does not parse.
    if (!parseWeight(ui.T_Poids->text(), w) || w <= 0) {
        ShowMessage(translateText(weightFormatText()));
        return;
    }
    QDate birth;
    // Only a parsed date after today is refused here; text TryStrToDate cannot read passes this
    // check.
    if (orvo::common::TryStrToDate(ui.T_BirthDT->Text(), birth) && birth > QDate::currentDate()) {
        ShowMessage(translateText(QStringLiteral("La date de naissance est postérieure à aujourd'hui ... Corrigez S.V.P. !")));
        return;
    }
    // The state is read before Post, which ends the insert.
    const bool inserting = t.State() == dbe::DataSetState::Insert;
    try {
        // New rows get FLAG "A", and an edited row whose FLAG is "V" gets "M"; any other FLAG is
        // kept.
        if (inserting)
            setFieldText(t, "FLAG", QStringLiteral("A"));
        else if (t.FieldByName(QStringLiteral("FLAG"))->AsString() == QStringLiteral("V"))
            setFieldText(t, "FLAG", QStringLiteral("M"));
        t.Post();
        t.FlushBuffers();
    } catch (const dbe::EngineError& e) {
        // On Changed, nothing is cancelled, so the row stays in edit for the operator to redo or
        // cancel. ParentGone and other refusals fall through to the checks below.
        switch (refusalOf(e)) {
        case Refusal::Changed:
            // the page shows the patient as stored now, still in edit
            ShowMessage(translateText(QStringLiteral(
                "Ce patient a été modifié sur un autre poste depuis son affichage : il est affiché tel qu'il est "
                "maintenant, sans vos changements. Refaites-les puis validez, ou annulez.")));
            return;
        case Refusal::Deleted:
            ShowMessage(translateText(
                QStringLiteral("Ce patient a été supprimé sur un autre poste : vos changements ne sont pas enregistrés.")));
            showRowsAsTheyAre(pmPatient);
            return;
        default:
            break;
        }
        // A key violation means the patient already exists.
        if (e.ErrorCode() == dbe::Err::KeyViol)
            ShowMessage(translateText(
                QStringLiteral("Patient existant ... Annuler les modifications et rechercher le patient !")));
        else
            ShowError(e);
        return;
    } catch (const std::exception& e) {
        ShowError(e);
        return;
    }
    // The lock of a new row is released only after a successful post; on every failure above the
    // row is still inserting and the lock is held.
    unlockIfInserting(t, inserting);
    main_.Maj(false, pmPatient);
    main_.TestNavigation();
    // After a new patient, the examination page opens and a new examination starts there.
    if (inserting) {
        main_.showPage(pmExamen);
        main_.B_NewClick();
    }
    main_.ChangeMesure();
}

void PatientPage::Cancel()
{
    // The state is read before Cancel ends the insert; otherwise the lock of a new row would never
    // be released.
    const bool inserting = data_->tPat.State() == dbe::DataSetState::Insert;
    data_->tPat.Cancel();
    unlockIfInserting(data_->tPat, inserting);
}

bool PatientPage::Delete()
{
    // A coupled patient is asked about twice: first the coupling, then the deletion naming the
    // patient. Refusing either returns false without deleting.
    if (!hasCurrent(data_->tPat) ||
        !coupledPatientAllowed(QStringLiteral(
            "Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même supprimer ce patient ?"), true) ||
        !confirmDelete(QStringLiteral("Voulez-vous supprimer ce patient, les examens et les mesures associés ?"),
                       patientAsked()))
        return false;
    // A failure in DeleteRow reaches the caller; true only after it returns.
    data_->DeleteRow(data_->tPat);
    return true;
}

bool PatientPage::dbProfNotInList(const QString& text)
{
    // The name is added to tProf, tProfs (the combo's list) is read again, and FK_PRO of the
    // patient takes the new key.
    return data_ && addLookupName(data_->tProf, "PK_PRO", data_->tProfs, data_->tPat, "FK_PRO",
                                  QStringLiteral("Ajout de la profession"), text);
}

void PatientPage::PopCopyClipClick()
{
    if (!data_ || !hasCurrent(data_->tPat))
        return;
    dbe::Table& t = data_->tPat;
    const QString tel = translateText(QStringLiteral("Téléphones"));
    // The labels come from the page, so the card is in the current language. An empty field still
    // gives its line with only the label.
    const QStringList lines{
        fieldText(t, "NOM") + QStringLiteral(" ") + fieldText(t, "PRENOM"),
        fieldText(t, "ADRESSE"),
        fieldText(t, "CP") + QStringLiteral(" ") + fieldText(t, "VILLE"),
        tel + QStringLiteral(" ") + ui.labTelPrv->text() + QStringLiteral(" : ") + fieldText(t, "TELPRV"),
        tel + QStringLiteral(" ") + ui.labTelOff->text() + QStringLiteral(" : ") + fieldText(t, "TELOFF"),
        ui.labBirth->text() + QStringLiteral(" : ") + fieldText(t, "BIRTHDT"),
        ui.labBirthPlace->text() + QStringLiteral(" : ") + fieldText(t, "BIRTHPLACE"),
        ui.labPoids->text() + QStringLiteral(" : ") + fieldText(t, "POIDS") + QStringLiteral(" ") + ui.labPoidsUnit->text(),
        ui.labTaille->text() + QStringLiteral(" : ") + fieldText(t, "TAILLE") + QStringLiteral(" ") + ui.labTailleUnit->text(),
        ui.labPointure->text() + QStringLiteral(" : ") + fieldText(t, "POINTURE"),
    };
    // The lines are joined with CR LF, and the clipboard gets the memo's text.
    ui.ClipMemo->setPlainText(lines.join(QStringLiteral("\r\n")));
    QApplication::clipboard()->setText(ui.ClipMemo->toPlainText());
}

void PatientPage::B_Pat_PrintClick()
{
    // When F_Print gives nothing, nothing is printed. The lambda captures by reference, which
    // holds because it runs inside printFrom.
    if (TF_Print* print = F_Print())
        main_.printFrom(ui.B_Pat_Print, [&] { print->printPatientList(&main_); });
}

void PatientPage::btnPrintPatientClick()
{
    if (TF_Print* print = F_Print())
        main_.printFrom(ui.btnPrintPatient, [&] { print->printPatientCard(this, &main_); });
}

void PatientPage::SetLabels()
{
    ui.labPoidsUnit->setText(UnitWeight);
    ui.labTailleUnit->setText(UnitHeight);
}

} // namespace orvo99
