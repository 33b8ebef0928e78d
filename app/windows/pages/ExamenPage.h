#pragma once
// The page "Examen" of the main window: the current examination's fields bound to the examination
// table, its New / Modify / Validate / Cancel / Delete (a new examination leads on to its first
// measurement, its weight goes into the acquisitions of its measurements), and the pathologies
// and prescribers typed that the lists do not hold.
#include "RecordPage.h"

namespace Ui { class ExamenForm; }

namespace orvo99 {

class ExamenPage : public RecordPage {
    Q_OBJECT
public:
    ExamenPage(TfmOrvoMain& main, TF_Data* data);

    void New() override;
    void Modify() override;
    void Validate() override;
    void Cancel() override;
    bool Delete() override;
    void setEditing(bool on) override;
    void updateCommands() override;

    bool dbPathNotInList(const QString& text);
    // A prescriber typed: once confirmed, the new-prescriber dialog asks for the name and first
    // name; an existing pair is refused.
    bool dbPresNotInList(const QString& text);
    // The previous examinations of the patient, with a current examination.
    void btNotesClick();
    void SetLabels();

private:
    void writeExamWeightIntoAcquisitions(int pkExa, double weight);
    Ui::ExamenForm& ui;
};

} // namespace orvo99
