#pragma once
// The page "Patient" of the main window: the current patient's fields bound to the patient table,
// its New / Modify / Validate / Cancel / Delete, a profession typed that the list does not hold,
// and the patient card copied to the clipboard.
#include "RecordPage.h"

namespace Ui { class PatientForm; }

namespace orvo99 {

class PatientPage : public RecordPage {
    Q_OBJECT
public:
    PatientPage(TfmOrvoMain& main, TF_Data* data);

    void New() override;
    void Modify() override;
    void Validate() override;
    void Cancel() override;
    bool Delete() override;
    void setEditing(bool on) override;
    void updateCommands() override;

    // A profession typed that the list does not hold: once confirmed it is added to Prof and
    // becomes the patient's. Returns whether it was taken.
    bool dbProfNotInList(const QString& text);
    // The patient card (ten lines) to the clipboard, through the hidden memo ClipMemo.
    void PopCopyClipClick();
    // The list of the patients (as the patient table is filtered) and the card of the page shown.
    void B_Pat_PrintClick();
    void btnPrintPatientClick();
    // The unit labels behind the weight and the height.
    void SetLabels();

private:
    // The practice software's patients: the question before modifying or deleting one.
    // deleting: the question leads to a delete (Enter answers "&Annuler").
    bool coupledPatientAllowed(const QString& question, bool deleting = false);
    Ui::PatientForm& ui;
};

} // namespace orvo99
