/*
 * Dynamic-acquisition parameter dialog: it takes a duration per foot and a walk type, and derives
 * a frequency and an image count from them. FormCreate fills the fields and the five-entry
 * frequency table from the settings. Changes to the walk type, the frequency or the duration all
 * end in CalcNbImg, which sets the public Freq, Duree, NbImg and NbImgFull that the caller reads
 * after OK. ShowModal starts the blinking message, recomputes, and runs the dialog. btnOKClick
 * checks the derived values before it sets ResultCode and closes.
 */
#include "dialogs/ParamDyn.h"

#include "dialogs/DialogUtil.h"
#include "dialogs/Dialogs.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orvobox {

using namespace dialogutil;

TfmParamDyn::TfmParamDyn(const DynDialogSettings& settings, QWidget* parent)
    : TfmParamDialog(QStringLiteral("fmParamDyn"), Qt::Tool, parent), m_settings(settings) {
    // Shown above the grid and blinked by TimerTimer while the dialog is open.
    labMsg = new QLabel(QStringLiteral("Faites descendre le patient de la plateforme"), this);
    labMsg->setObjectName(QStringLiteral("labMsg"));
    QFont bold = labMsg->font();
    bold.setBold(true);
    labMsg->setFont(bold);
    labMsg->setStyleSheet(QStringLiteral("color: blue;"));
    labMsg->setAlignment(Qt::AlignCenter);
    // The message blinks: its place stays reserved so that the fields below do not jump.
    QSizePolicy keep = labMsg->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    labMsg->setSizePolicy(keep);

    cbType = new QComboBox(this);
    cbType->setObjectName(QStringLiteral("cbType"));
    // The order of the items matches the FreqTable indices, so the current index selects the
    // frequency directly.
    cbType->addItems({QStringLiteral("Personnalisée"), QStringLiteral("Lente"), QStringLiteral("Normale"),
                      QStringLiteral("Rapide"), QStringLiteral("Course")});
    EditDuree = new QLineEdit(this);
    EditDuree->setObjectName(QStringLiteral("EditDuree"));
    EditNbImg = new QLineEdit(this);
    EditNbImg->setObjectName(QStringLiteral("EditNbImg"));
    // NbImg is written only by CalcNbImg, so the user cannot edit it.
    setEditable(EditNbImg, false); // computed: read-only, and shown as such
    EditFreq = new QLineEdit(this);
    EditFreq->setObjectName(QStringLiteral("EditFreq"));
    // labMsg goes above the grid.
    layOut(labMsg, {{QStringLiteral("Durée"), EditDuree, QStringLiteral("s")},
                    {QStringLiteral("Type de marche"), cbType, {}},
                    {QStringLiteral("Nombre d'images"), EditNbImg, {}},
                    {QStringLiteral("Fréquence"), EditFreq, QStringLiteral("Hz")}});

    Timer = new QTimer(this);
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });

    // Events.
    // Once OK has validated the values, closing the dialog (which ends the field's editing)
    // recomputes nothing.
    connect(cbType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        // Both this and the focus-out filter call cbTypeChange, so the table frequency is applied
        // again each time the combo is left.
        if (!m_validated) cbTypeChange();
    });
    numericField(EditFreq, [this] { EditFreqChange(); }, [this] { EditFreqExit(); });
    // The duration has no exit step, so both editing a duration and leaving its field only
    // recompute the image count.
    numericField(EditDuree, [this] { EditDureeChange(); }, [this] { EditDureeChange(); });
    // Lets eventFilter see the combo losing focus.
    cbType->installEventFilter(this);

    editBackground(EditDuree);
    editBackground(cbType);

    FormCreate();
}

TfmParamDyn::~TfmParamDyn() = default;

void TfmParamDyn::FormCreate() {
    // Index 0 (custom) starts from [DYNAMIC] Freq; indices 1 to 4 start from the per-type
    // frequencies.
    FreqTable[0] = m_settings.freq;
    FreqTable[1] = m_settings.freqSlow;
    FreqTable[2] = m_settings.freqNorm;
    FreqTable[3] = m_settings.freqFast;
    FreqTable[4] = m_settings.freqRun;
    LastFreq = m_settings.freq;
    {
        // Without the blocker, setting "Normale" would run cbTypeChange before Duree and the
        // fields are filled.
        const QSignalBlocker block(cbType);
        // The dialog always opens on "Normale" (index 2), with EditFreq read-only and holding
        // freqNorm.
        cbType->setCurrentIndex(2);
    }
    setEditable(EditFreq, false);
    Duree = m_settings.duration;
    {
        const QSignalBlocker block(EditDuree);
        // One decimal, e.g. 1.0 for the default duration.
        EditDuree->setText(orvo::common::Format(QStringLiteral("%2.1f"), {Duree}));
    }
    Freq = m_settings.freqNorm;
    EditFreq->setText(QString::number(Freq));
    setWindowState(Qt::WindowNoState);
}

int TfmParamDyn::ShowModal() {
    // Cleared so that this run's edits recompute again; a previous valid OK had frozen them.
    m_validated = false;
    setWindowState(Qt::WindowNoState);
    labMsg->setVisible(true);
    // Starts the blinking; it is stopped once runModal returns, so it runs only while the dialog
    // is shown.
    Timer->start(500);
    // The image count field must match the current fields before the dialog is first shown.
    CalcNbImg();
    const int r = runModal(QStringLiteral("TfmParamDyn"));
    Timer->stop();
    return r;
}

void TfmParamDyn::TimerTimer() {
    // Each tick flips the message, and the interval then sets the next phase: visible 800 ms,
    // hidden 250 ms.
    labMsg->setVisible(!labMsg->isVisible());
    Timer->setInterval(labMsg->isVisible() ? 800 : 250);
}

void TfmParamDyn::CalcNbImg() {
    Freq = uint16_t(fieldInteger(EditFreq, m_settings.freqNorm));
    bool ok = false;
    const double d = fieldNumber(EditDuree, &ok);
    // A duration that does not parse sets Duree to 0 and leaves NbImgFull and NbImg as they were.
    Duree = ok ? d : 0.0;
    if (!ok) return;
    // The range check reads the full product: a 16-bit image count would wrap (1093 s at 60 Hz).
    NbImgFull = roundEven(d * Freq);
    // NbImg is clamped to 0..65535; NbImgFull keeps the true count for the OK check, e.g. 65580 at
    // 1093 s and 60 Hz.
    NbImg = uint16_t(std::clamp<int64_t>(NbImgFull, 0, 0xFFFF));
    const QSignalBlocker block(EditNbImg);
    EditNbImg->setText(QString::number(NbImgFull));
}

void TfmParamDyn::cbTypeChange() {
    // The clamp keeps index -1 (no selection) inside the table.
    const int type = std::clamp(cbType->currentIndex(), 0, 4);
    Freq = FreqTable[type];
    EditFreq->setText(QString::number(Freq));
    CalcNbImg();
    // Only the custom type (0) lets the user type a frequency.
    setEditable(EditFreq, type == 0);
}

void TfmParamDyn::EditFreqChange() {
    // The setText calls below fire this handler again; the flag stops that recursion.
    if (m_inFreqChange) return;
    m_inFreqChange = true;
    // An emptied field becomes "0", so the count is computed for 0 Hz.
    if (EditFreq->text().isEmpty()) EditFreq->setText(QStringLiteral("0"));
    const int64_t f = fieldInteger(EditFreq, 0);
    // Example: with freqMax 200, typing 250 shows the error and puts back LastFreq, 60 at first.
    if (f > m_settings.freqMax) {
        libMessageBox(QStringLiteral("Erreur"),
                      QStringLiteral("La fréquence maximale est limitée à ") + QString::number(m_settings.freqMax) +
                          QStringLiteral(" !"),
                      false);
        Freq = LastFreq;
        EditFreq->setText(QString::number(Freq));
        CalcNbImg();
    } else {
        Freq = uint16_t(f);
        CalcNbImg();
    }
    m_inFreqChange = false;
}

void TfmParamDyn::EditFreqExit() {
    // The accepted frequency is reported to the caller each time the field is left.
    if (onFrequencyAccepted) onFrequencyAccepted(Freq);
    // Storing the frequency under the current type means a later cbTypeChange, such as on
    // focus-out, brings back the edited value and not the starting one.
    FreqTable[std::clamp(cbType->currentIndex(), 0, 4)] = Freq;
    LastFreq = Freq;
}

void TfmParamDyn::EditDureeChange() { CalcNbImg(); }

void TfmParamDyn::btnOKClick() {
    // Recomputing first makes the checks read the fields as they now stand.
    CalcNbImg();
    QString error;
    // A zero frequency or a zero duration already gives a count of 0 and is caught here. The
    // duration message covers a duration that does not parse, because CalcNbImg then sets Duree to
    // 0 but keeps the old count.
    if (NbImgFull <= 0 || NbImgFull > m_settings.nbImgMax)
        error = QStringLiteral("Paramètre hors limite");
    else if (Freq == 0)
        error = QStringLiteral("La fréquence doit être supérieure à zéro !");
    else if (!(Duree > 0))
        error = QStringLiteral("La durée doit être supérieure à zéro !");
    // ResultCode becomes 0 only for values that pass every check.
    if (error.isEmpty()) ResultCode = 0;
    acceptUnless(error);
}

void TfmParamDyn::btnCancelClick() {
    ResultCode = -1;
    TfmParamDialog::btnCancelClick();
}

bool TfmParamDyn::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed to the base class, so leaving the combo also applies its
    // frequency.
    if (event->type() == QEvent::FocusOut && watched == cbType) cbTypeChange();
    return TfmParamDialog::eventFilter(watched, event);
}

} // namespace orvobox
