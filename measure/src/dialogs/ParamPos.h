// Posture acquisition parameters: duration, averaging factor, giving the number of images.
#pragma once

#include "dialogs/ParamDialog.h"

#include <cstdint>

class QLineEdit;

namespace orvobox {

// [POSTURO] of ORVOBOX.INI: Duration (seconds), NBImgMax, Freq and ScanFact.
struct PosDialogSettings {
    double duration = 51.2;
    uint16_t nbImgMax = 512, freq = 100, scanFact = 50;
};

// The duration and the averaging factor are typed; the number of images and, after OK, the
// reduced frequency follow from them.
class TfmParamPos : public TfmParamDialog {
    Q_OBJECT
public:
    explicit TfmParamPos(const PosDialogSettings& settings, QWidget* parent = nullptr);

    // Modal through the dialog service (id "TfmParamPos").
    int ShowModal();

    uint16_t ScanFact = 0;
    uint16_t NbImages = 0;
    int64_t NbImagesFull = 0; // the same before narrowing (checked against NbImgMax)
    uint16_t NbImgMax = 0;
    uint16_t Freq = 0;     // after a valid OK: the reduced frequency Freq / ScanFact
    double Duree = 0.0;

    void FormCreate();
    void CalcNbImages();
    void btnOKClick() override;

    QLineEdit *EditDuree = nullptr, *EditScan = nullptr, *EditNbImage = nullptr, *EditFreq = nullptr;

    const PosDialogSettings& settings() const { return m_settings; }

private:
    PosDialogSettings m_settings;
};

} // namespace orvobox
