#pragma once
// The previous examinations of the current patient: the patient's name and birth date, each
// examination's date, title and note on a read-only panel (four at a time), and the print of
// them all (the notes report).
#include <QDialog>

#include <memory>

class QToolButton;
namespace orvo::platform { class DBCtrlGrid; class DBEdit; }
namespace Ui { class TfmNotes; }

namespace orvo99 {

class TfmNotes : public QDialog {
    Q_OBJECT
public:
    explicit TfmNotes(QWidget* parent = nullptr);
    ~TfmNotes() override;
    // The notes report over the current patient's examinations, previewed.
    void btPrintClick();
    void btcloseClick();

    orvo::platform::DBEdit *edNom, *edPrenom, *edBirth;
    orvo::platform::DBCtrlGrid* DBCtrlGrid;
    QToolButton *btPrint, *btclose;

private:
    std::unique_ptr<Ui::TfmNotes> ui;
};

// The "Examens antérieurs" button's action: with a current examination, the window shown
// modally (dialog id "fmNotes") and freed; false when there is no examination.
bool showPreviousExaminations(QWidget* owner);

} // namespace orvo99
