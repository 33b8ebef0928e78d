// Dynamic acquisition parameters: duration per foot, walk type and frequency, giving the
// number of images per foot.
#pragma once

#include "dialogs/ParamDialog.h"

#include <QTimer>
#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QComboBox;

namespace orvobox {

// Values from ORVOBOX.INI that the dialog starts from.
struct DynDialogSettings {
    double duration = 1.0;     // [DYNAMIC] Duration, seconds per foot
    uint16_t freq = 60;        // [DYNAMIC] Freq (custom walk type)
    uint16_t freqSlow = 30;    // [DYNAMIC] FreqSlow
    uint16_t freqNorm = 60;    // [DYNAMIC] FreqNorm
    uint16_t freqFast = 80;    // [DYNAMIC] FreqFast
    uint16_t freqRun = 100;    // [DYNAMIC] FreqRun
    uint16_t nbImgMax = 200;   // [DYNAMIC] NBImgMax
    uint16_t freqMax = 200;    // [PLATE] FreqMax
};

class TfmParamDyn : public TfmParamDialog {
    Q_OBJECT
public:
    explicit TfmParamDyn(const DynDialogSettings& settings, QWidget* parent = nullptr);
    ~TfmParamDyn() override;

    // Shows the dialog modally through the dialog service (id "TfmParamDyn"); OK (1) only after a
    // valid OK, Cancel (2) otherwise.
    int ShowModal();

    // Values read by the caller after OK.
    uint16_t NbImg = 0;   // images per foot
    int64_t NbImgFull = 0; // the same before narrowing (checked against NBImgMax)
    uint16_t Freq = 0;    // Hz
    double Duree = 0.0;   // seconds per foot
    int32_t ResultCode = -1; // 0 after OK, -1 after Cancel

    // Walk-type table: 0 custom, 1 slow, 2 normal, 3 fast, 4 run; and the last accepted frequency.
    uint16_t FreqTable[5] = {0, 0, 0, 0, 0};
    uint16_t LastFreq = 0;

    // Called when the frequency field is left: the value [DYNAMIC] Freq takes (written back by OVSaveIni).
    std::function<void(uint16_t)> onFrequencyAccepted;

    // Handlers (public so that tests and the library can drive them).
    void FormCreate();
    void CalcNbImg();
    void cbTypeChange();
    void EditFreqChange();
    void EditFreqExit();
    void EditDureeChange();
    void btnOKClick() override;
    void btnCancelClick() override;
    void TimerTimer();

    QLabel* labMsg = nullptr;
    QComboBox* cbType = nullptr;
    QLineEdit *EditDuree = nullptr, *EditNbImg = nullptr, *EditFreq = nullptr;
    QTimer* Timer = nullptr;

    const DynDialogSettings& settings() const { return m_settings; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DynDialogSettings m_settings;
    bool m_inFreqChange = false;
};

} // namespace orvobox
