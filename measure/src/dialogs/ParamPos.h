// Posture acquisition parameters: duration, averaging factor, giving the number of images.
#pragma once

#include <QDialog>
#include <cstdint>

class QLineEdit;
class QPushButton;

namespace orvobox {

struct PosDialogSettings {
    double duration = 51.2;  // [POSTURO] Duration, seconds
    uint16_t nbImgMax = 512; // [POSTURO] NBImgMax
    uint16_t freq = 100;     // [POSTURO] Freq
    uint16_t scanFact = 50;  // [POSTURO] ScanFact
};

class TfmParamPos : public QDialog {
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
    void btnOKClick();
    void btnCancelClick();

    QLineEdit* EditDuree = nullptr;
    QLineEdit* EditScan = nullptr;
    QLineEdit* EditNbImage = nullptr;
    QLineEdit* EditFreq = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    const PosDialogSettings& settings() const { return m_settings; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PosDialogSettings m_settings;
    bool m_validated = false;  // OK accepted the values: they stay as validated
};

} // namespace orvobox
