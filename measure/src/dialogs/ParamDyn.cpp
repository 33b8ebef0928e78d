#include "dialogs/ParamDyn.h"

#include "dialogs/DialogUtil.h"
#include "dialogs/Dialogs.h"
#include "draw/Colors.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvobox {

using namespace dialogutil;

TfmParamDyn::TfmParamDyn(const DynDialogSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_settings(settings) {
    setObjectName(QStringLiteral("fmParamDyn"));
    setWindowTitle(QStringLiteral("Paramètres d'acquisition"));
    setModal(true);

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
    cbType->addItems({QStringLiteral("Personnalisée"), QStringLiteral("Lente"), QStringLiteral("Normale"),
                      QStringLiteral("Rapide"), QStringLiteral("Course")});
    EditDuree = new QLineEdit(this);
    EditDuree->setObjectName(QStringLiteral("EditDuree"));
    EditNbImg = new QLineEdit(this);
    EditNbImg->setObjectName(QStringLiteral("EditNbImg"));
    setEditable(EditNbImg, false); // computed: read-only, and shown as such
    EditFreq = new QLineEdit(this);
    EditFreq->setObjectName(QStringLiteral("EditFreq"));
    btnOK = new QPushButton(QStringLiteral("&Ok"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Annuler"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Durée"), this), 0, 0);
    grid->addWidget(EditDuree, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("s"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Type de marche"), this), 1, 0);
    grid->addWidget(cbType, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Nombre d'images"), this), 2, 0);
    grid->addWidget(EditNbImg, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Fréquence"), this), 3, 0);
    grid->addWidget(EditFreq, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hz"), this), 3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(labMsg);
    top->addLayout(grid);
    top->addLayout(buttons);

    Timer = new QTimer(this);
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });

    // Events.
    // Once OK has validated the values, closing the dialog (which ends the field's editing)
    // recomputes nothing.
    connect(cbType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!m_validated) cbTypeChange();
    });
    connect(EditFreq, &QLineEdit::textChanged, this, [this](const QString&) {
        if (!m_validated) EditFreqChange();
    });
    connect(EditFreq, &QLineEdit::editingFinished, this, [this] {
        if (!m_validated) EditFreqExit();
    });
    connect(EditDuree, &QLineEdit::textChanged, this, [this](const QString&) {
        if (!m_validated) EditDureeChange();
    });
    connect(EditDuree, &QLineEdit::editingFinished, this, [this] {
        if (!m_validated) EditDureeChange();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    EditDuree->installEventFilter(this);
    EditFreq->installEventFilter(this);
    cbType->installEventFilter(this);

    applyEditBackground(EditDuree, qcolor(clEditBackground));
    applyEditBackground(cbType, qcolor(clEditBackground));
    registerEditBackground(EditDuree);
    registerEditBackground(cbType);

    FormCreate();
}

TfmParamDyn::~TfmParamDyn() = default;

void TfmParamDyn::FormCreate() {
    FreqTable[0] = m_settings.freq;
    FreqTable[1] = m_settings.freqSlow;
    FreqTable[2] = m_settings.freqNorm;
    FreqTable[3] = m_settings.freqFast;
    FreqTable[4] = m_settings.freqRun;
    LastFreq = m_settings.freq;
    {
        const QSignalBlocker block(cbType);
        cbType->setCurrentIndex(2);
    }
    setEditable(EditFreq, false);
    Duree = m_settings.duration;
    {
        const QSignalBlocker block(EditDuree);
        EditDuree->setText(orvo::common::Format(QStringLiteral("%2.1f"), {Duree}));
    }
    Freq = m_settings.freqNorm;
    EditFreq->setText(QString::number(Freq));
    setWindowState(Qt::WindowNoState);
}

int TfmParamDyn::ShowModal() {
    m_validated = false;
    setWindowState(Qt::WindowNoState);
    labMsg->setVisible(true);
    Timer->start(500);
    CalcNbImg();
    int r = orvo::platform::dialogs().execDialog(this, QStringLiteral("TfmParamDyn"));
    Timer->stop();
    if (r != orvo::platform::mrOk) r = orvo::platform::mrCancel;
    return r;
}

void TfmParamDyn::TimerTimer() {
    labMsg->setVisible(!labMsg->isVisible());
    Timer->setInterval(labMsg->isVisible() ? 800 : 250);
}

void TfmParamDyn::CalcNbImg() {
    Freq = uint16_t(fieldInteger(EditFreq, m_settings.freqNorm));
    bool ok = false;
    const double d = fieldNumber(EditDuree, &ok);
    Duree = ok ? d : 0.0;
    if (!ok) return;
    // The range check reads the full product: a 16-bit image count would wrap (1093 s at 60 Hz).
    NbImgFull = roundEven(d * Freq);
    NbImg = uint16_t(std::clamp<int64_t>(NbImgFull, 0, 0xFFFF));
    const QSignalBlocker block(EditNbImg);
    EditNbImg->setText(QString::number(NbImgFull));
}

void TfmParamDyn::cbTypeChange() {
    const int type = std::clamp(cbType->currentIndex(), 0, 4);
    Freq = FreqTable[type];
    EditFreq->setText(QString::number(Freq));
    CalcNbImg();
    setEditable(EditFreq, type == 0);
}

void TfmParamDyn::EditFreqChange() {
    if (m_inFreqChange) return;
    m_inFreqChange = true;
    if (EditFreq->text().isEmpty()) EditFreq->setText(QStringLiteral("0"));
    const int64_t f = fieldInteger(EditFreq, 0);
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
    if (onFrequencyAccepted) onFrequencyAccepted(Freq);
    FreqTable[std::clamp(cbType->currentIndex(), 0, 4)] = Freq;
    LastFreq = Freq;
}

void TfmParamDyn::EditDureeChange() { CalcNbImg(); }

void TfmParamDyn::btnOKClick() {
    CalcNbImg();
    QString error;
    if (NbImgFull <= 0 || NbImgFull > m_settings.nbImgMax)
        error = QStringLiteral("Paramètre hors limite");
    else if (Freq == 0)
        error = QStringLiteral("La fréquence doit être supérieure à zéro !");
    else if (!(Duree > 0))
        error = QStringLiteral("La durée doit être supérieure à zéro !");
    if (!error.isEmpty()) {
        libMessageBox(QStringLiteral("Erreur"), error, false);
        return;
    }
    ResultCode = 0;
    m_validated = true;
    done(orvo::platform::mrOk);
}

void TfmParamDyn::btnCancelClick() {
    ResultCode = -1;
    done(orvo::platform::mrCancel);
}

bool TfmParamDyn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
        if ((watched == EditDuree || watched == EditFreq) && !numericKeyAllowed(ke->text())) return true;
    } else if (event->type() == QEvent::FocusOut && watched == cbType) {
        cbTypeChange();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvobox
