#pragma once
// The statistics window: patients counted by pathology, shoe size, prescriber or profession, for
// every patient or men or women only, as a bar chart or a list, with the totals of patients,
// examinations and measurements; it prints either form. The statements come from StatQueries;
// the data module's queries qStatCpt, QStatCptM and QStatCptF run them.
#include "StatQueries.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

namespace orvo::platform {
class Chart;
class ChartSeries;
class DBGrid;
} // namespace orvo::platform

namespace Ui { class TfmStat; }

namespace orvo99 {

class TfmStat : public QDialog {
    Q_OBJECT
public:
    explicit TfmStat(QWidget* parent = nullptr);
    ~TfmStat() override;

    // Builds the statements of the kind (0 pathologies, 1 sizes, 2 prescribers, 3 professions),
    // counts, fills the chart and shows the window modally (dialog id "fmStat").
    int ShowModal(int kind);
    // Everything ShowModal does before showing the window.
    void prepare(int kind);

    void rbAllClick();
    void rbGraphClick();
    void cb3DClick();
    void cbPercentClick();
    void cbLibClick();
    void cbColorClick();
    void btPrintClick();
    // Closes the queries and gives qStatCpt back its design text.
    void FormDestroy();

    int kind() const { return kind_; }

    QLabel *NbPat, *NbExa, *NbMes;
    QRadioButton *rbGraph, *rbList, *rbAll, *rbMale, *rbFemale;
    QFrame* panGraph;
    QCheckBox *cbLib, *cbPercent, *cb3D, *cbColor;
    QPushButton *btPrint, *btClose;
    orvo::platform::Chart* ch;
    orvo::platform::DBGrid* dbg;
    std::shared_ptr<orvo::platform::ChartSeries> sAll, sMale, sFemale;

private:
    void fillSeries(stats::Series s);
    std::unique_ptr<Ui::TfmStat> ui;
    int kind_ = 0;
    bool destroyed_ = false;
};

// The menu's action: the measuring tool hidden, the window shown modally with the kind, freed.
int showStatistics(int kind, QWidget* owner);

} // namespace orvo99
