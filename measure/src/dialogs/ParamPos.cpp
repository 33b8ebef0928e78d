/*
 * Posture-acquisition parameter dialog: the duration and the averaging factor are typed, the
 * frequency comes fixed from the settings, and the image count follows from them. FormCreate fills
 * the fields, and CalcNbImages turns them into the public ScanFact, Freq, Duree, NbImages and
 * NbImagesFull. ShowModal recomputes and then runs the dialog. btnOKClick checks the ranges and,
 * when they hold, replaces Freq with the frequency reduced by the averaging factor.
 */
#include "dialogs/ParamPos.h"

#include "dialogs/DialogUtil.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QLineEdit>
#include <QPushButton>

namespace orvobox {

using namespace dialogutil;

TfmParamPos::TfmParamPos(const PosDialogSettings& settings, QWidget* parent)
    : TfmParamDialog(QStringLiteral("fmParamPos"), Qt::Dialog, parent), m_settings(settings) {
    EditDuree = new QLineEdit(this);
    EditDuree->setObjectName(QStringLiteral("EditDuree"));
    EditScan = new QLineEdit(this);
    EditScan->setObjectName(QStringLiteral("EditScan"));
    EditNbImage = new QLineEdit(this);
    EditNbImage->setObjectName(QStringLiteral("EditNbImage"));
    // EditFreq below is read-only as well; only the duration and the averaging factor are typed.
    setEditable(EditNbImage, false); // computed and fixed fields: read-only, and shown as such
    EditFreq = new QLineEdit(this);
    EditFreq->setObjectName(QStringLiteral("EditFreq"));
    setEditable(EditFreq, false);
    layOut(nullptr, {{QStringLiteral("Durée"), EditDuree, QStringLiteral("s")},
                     {QStringLiteral("Facteur de moyennage"), EditScan, {}},
                     {QStringLiteral("Nombre d'images"), EditNbImage, {}},
                     {QStringLiteral("Fréquence"), EditFreq, QStringLiteral("Hz")}});

    // Both typed fields recompute on each change and when their editing ends.
    for (QLineEdit* e : {EditScan, EditDuree})
        numericField(e, [this] { CalcNbImages(); }, [this] { CalcNbImages(); });
    editBackground(EditDuree);
    editBackground(EditScan);

    FormCreate();
}

void TfmParamPos::FormCreate() {
    // Blocks recomputation until every field is filled; otherwise it would run with an empty
    // averaging factor.
    const QSignalBlocker b1(EditDuree), b2(EditScan);
    Duree = m_settings.duration;
    // The duration is shown with no decimal places.
    EditDuree->setText(orvo::common::Format(QStringLiteral("%3.0f"), {Duree}));
    NbImgMax = m_settings.nbImgMax;
    Freq = m_settings.freq;
    EditFreq->setText(QString::number(Freq));
    EditScan->setText(QString::number(m_settings.scanFact));
    setWindowState(Qt::WindowNoState);
}

int TfmParamPos::ShowModal() {
    m_validated = false;
    setWindowState(Qt::WindowNoState);
    // Shows the count for the fields as filled; unlike the dynamic dialog, there is no blinking
    // message.
    CalcNbImages();
    return runModal(QStringLiteral("TfmParamPos"));
}

void TfmParamPos::CalcNbImages() {
    // The frequency is read back from its read-only field, not from the settings.
    const int64_t f = fieldInteger(EditFreq, m_settings.freq);
    Freq = uint16_t(std::clamp<int64_t>(f, 0, 0xFFFF));
    Duree = fieldNumber(EditDuree, nullptr);
    const int64_t scan = fieldInteger(EditScan, m_settings.scanFact);
    ScanFact = uint16_t(std::clamp<int64_t>(scan, 0, 0xFFFF));
    // The range check reads the full count; the 16-bit value would wrap.
    NbImagesFull = scan != 0 ? roundEven(Duree * double(f) / double(scan)) : 0;
    NbImages = uint16_t(std::clamp<int64_t>(NbImagesFull, 0, 0xFFFF));
    EditNbImage->setText(orvo::common::Format(QStringLiteral("%d"), {qint64(NbImagesFull)}));
}

void TfmParamPos::btnOKClick() {
    CalcNbImages();
    QString error;
    // The averaging factor must be 1..100 and the full count 1..NbImgMax.
    if (ScanFact < 1 || ScanFact > 100 || NbImagesFull <= 0 || NbImagesFull > NbImgMax) {
        error = QStringLiteral("Paramètre hors limite");
    } else {
        // Example: 100 Hz with a factor of 50 gives 2 Hz. If the checks below then fail, the next
        // OK still starts from the field's frequency, because CalcNbImages reads it again.
        Freq = uint16_t(roundEven(double(Freq) / double(ScanFact)));
        if (Freq == 0) error = QStringLiteral("La fréquence doit être supérieure à zéro !");
        else if (!(Duree > 0)) error = QStringLiteral("La durée doit être supérieure à zéro !");
    }
    acceptUnless(error);
}

} // namespace orvobox
