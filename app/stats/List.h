#pragma once
// The patient lists: the patients by prescriber, by pathology or by profession, filtered by the
// beginning of the reference's name (StatQueries), shown in a grid and printed.
#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;

namespace orvo::platform { class DBGrid; }
namespace Ui { class TfmList; }

namespace orvo99 {

class TfmList : public QDialog {
    Q_OBJECT
public:
    explicit TfmList(QWidget* parent = nullptr);
    ~TfmList() override;

    void FormCreate();
    // Kind 0 by prescriber, 1 by pathology, 2 by profession: caption, grid, the query without
    // its design filter; then shown modally (dialog id "fmList").
    int ShowModal(int kind);
    void prepare(int kind);
    // Runs the kind's query again with the filter typed.
    void edFilterChange();
    void btPrintClick();

    int kind() const { return kind_; }

    QLineEdit* edFilter;
    QPushButton *btPrint, *btClose;
    orvo::platform::DBGrid *dbgPres, *dbgPath;

private:
    std::unique_ptr<Ui::TfmList> ui;
    int kind_ = 0;
};

// The menu's action: the measuring tool hidden, the window shown modally with the kind, freed.
int showPatientList(int kind, QWidget* owner);

} // namespace orvo99
