#pragma once
// The options dialog "Options de configuration": card address and noise thresholds, unit system
// and pressure unit, drawing resolution, animation speed, the colour table, the colour legend,
// the practice-software coupling, the current operator and its data filter, and the folder of
// the data copy made on exit. Created once at start-up (its creation applies the stored settings
// to the library and to the main window), shown modally from the menu, destroyed at the end of
// the program (its controls are then stored in ORVO.INI [Options]).
#include "Options.h"
#include "ui_OptionsDialog.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>

namespace orvo::platform { class FormStorage; }

namespace orvo99 {

class TMesures;

// The layout is the form OptionsDialog.ui, whose controls (component names) are the dialog's own.
class TfmOptions : public QDialog, public Ui::OptionsForm {
    Q_OBJECT
public:
    explicit TfmOptions(QWidget* parent = nullptr);
    ~TfmOptions() override;

    // Shape[n] is the swatch of colour entry n (0..33 and 36; 34 and 35 are null).
    std::array<orvo::platform::TColorSwatch*, 37> Shape{};
    std::unique_ptr<orvo::platform::FormStorage> SaveForm;

    bool PressureUnitNoticeShown = false;
    bool UnitSystemNoticeShown = false;

    // --- handlers
    void FormCreate();
    void SaveFormRestorePlacement();
    void FormActivate();
    void FormDestroy();
    void btnCloseClick();
    // The card address typed: committed when the edit is left or Enter is pressed.
    void EditCartEditingFinished();
    void SetFilterChange();
    void tbSpeedChange();
    void rbNormalClick(int tag);
    void cbTextClick();
    void cbBordClick();
    void cbDynGloClick();
    void ColMouseDown(int tag);
    void btnResetClick();
    void cbSampleClick();
    void cbxUnitPressureChange();
    void rdbMetricClick();
    void edUserChange();
    void cbUserFilterClick();
    void BitBtn1Click();
    void dblUserChoose();
    void dblUserHide();
    // dbUser shows the current operator's name, or nothing when the key names no row.
    void showOperator();
    void Edit1Exit();
    void TBOptionsChange();
    // The save folder as the page shows it.
    static QString shownSaveDir();

    // Repaints what shows pressure images: the four comparison panels on the comparison page,
    // otherwise the active panel.
    void RepaintPanels();
    // The number of repaints asked so far (tests).
    int RepaintCount = 0;

    // The display slots that the drawing options redraw: the main window's, given when it connects
    // the dialog (nothing is drawn while there are none).
    std::function<TMesures*()> DisplaySlots;

signals:
    // The coupling files read at the creation held commands: the display is to follow the
    // current rows; when patientShown, the examination page of the patient they name is shown.
    void couplingImported(bool patientShown);
    // The colour legend switch changed (and once at the end of the creation).
    void colorLegendChanged();
    // The animation speed changed: the interval of the animation timer, in milliseconds.
    void animationIntervalChanged(int interval);
    // The current operator changed after the creation (its filter may have moved the current
    // patient).
    void operatorChanged();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void sendFilters();
    void setIsoSwatch(int tag, uint32_t colour);
    bool creating_ = false;
    bool centred_ = false;
};

// The dialog of the program (nullptr before it is created and after it is destroyed).
TfmOptions* fmOptions();

// The practice-software import (coupling) through the hook of the data layer (setExchangeImport):
// its ExchangeOutcome, eoNoCommand until the coupling installs it.
int ImportExchangeFile(int kind, const QString& file);
// Whether an import is running (it processes pending events between records: a notice that
// comes meanwhile waits for its end).
bool ExchangeImportRunning();

} // namespace orvo99
