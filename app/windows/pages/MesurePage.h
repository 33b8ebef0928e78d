#pragma once
// The page "Mesure" of the main window: the current measurement's fields bound to the measurement
// table with a summary of its patient and examination, the recording of a new measurement through
// the library's live display (and the buttons that steer it), the platform test and the library's
// live windows, the edit of a measurement's note, and the image of slot 1 in P_Mesure.
#include "RecordPage.h"

#include <cstdint>
#include <functional>

namespace Ui { class MesureForm; }

namespace orvo99 {

class MesurePage : public RecordPage {
    Q_OBJECT
public:
    MesurePage(TfmOrvoMain& main, TF_Data* data);

    // New records a measurement (NewMeasurement); Modify edits the note of the current one.
    void New() override;
    void Modify() override;
    void Validate() override;
    void Cancel() override;
    bool Delete() override;
    void setEditing(bool on) override;
    void updateCommands() override;

    // The kind dialog, the live display and acquisition, and the stored row.
    void NewMeasurement();
    void B_Mes_OKClick();
    void B_Mes_CancelClick();
    void B_PauseClick();
    void B_EtalClick();
    void seVPChange(int value);
    void cbAutoClick();
    // The platform test: a live display that can only be paused or cancelled, nothing stored.
    void B_Mes_TestClick();
    void btLiveClick();
    void btElectroClick();
    void P_MesurePaint(QWidget* panel);
    // The patient and examination of the current rows, and the examination's plate level.
    void showSummary();

private:
    // The new-measurement road: post the recorded row, keep it in edit after a failed post,
    // drop everything (with a recorded acquisition), release the measurement table's lock.
    void postNewMeasurement();
    void keepNewMeasurementInEdit();
    void abandonNewMeasurement();
    // The examination of a recorded measurement was deleted on another workstation: the
    // recording and its row go, the operator is told, the rows are read again.
    void examinationGone();
    void releaseMesureLock();
    // Only the note takes input: the recording's buttons off, the tool bar's Validate and Cancel on.
    void editNoteOnly();
    void initLiveDraw();
    // A live window of the library: it reads the plate in its own loop in this thread.
    void runLiveWindow(const std::function<void()>& window);

    Ui::MesureForm& ui;
    int pendingAcq_ = 0;       // recorded acquisition whose Mesure row is not posted yet
    int newExam_ = 0;          // the examination the new measurement is for
    bool mesLocked_ = false;   // the new-measurement road holds Mesure's write lock
};

} // namespace orvo99
