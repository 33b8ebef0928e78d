#include "dialogs/ParamPos.h"

#include "dialogs/DialogUtil.h"
#include "dialogs/Dialogs.h"
#include "draw/Colors.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvobox {

using namespace dialogutil;

TfmParamPos::TfmParamPos(const PosDialogSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_settings(settings) {
    setObjectName(QStringLiteral("fmParamPos"));
    setWindowTitle(QStringLiteral("Paramètres d'acquisition"));
    setModal(true);

    EditDuree = new QLineEdit(this);
    EditDuree->setObjectName(QStringLiteral("EditDuree"));
    EditScan = new QLineEdit(this);
    EditScan->setObjectName(QStringLiteral("EditScan"));
    EditNbImage = new QLineEdit(this);
    EditNbImage->setObjectName(QStringLiteral("EditNbImage"));
    setEditable(EditNbImage, false); // computed and fixed fields: read-only, and shown as such
    EditFreq = new QLineEdit(this);
    EditFreq->setObjectName(QStringLiteral("EditFreq"));
    setEditable(EditFreq, false);
    btnOK = new QPushButton(QStringLiteral("&Ok"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Annuler"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Durée"), this), 0, 0);
    grid->addWidget(EditDuree, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("s"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Facteur de moyennage"), this), 1, 0);
    grid->addWidget(EditScan, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Nombre d'images"), this), 2, 0);
    grid->addWidget(EditNbImage, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Fréquence"), this), 3, 0);
    grid->addWidget(EditFreq, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hz"), this), 3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);

    for (QLineEdit* e : {EditScan, EditDuree}) {
        // Once OK has validated the values, closing the dialog (which ends the field's editing)
        // recomputes nothing.
        connect(e, &QLineEdit::textChanged, this, [this](const QString&) {
            if (!m_validated) CalcNbImages();
        });
        connect(e, &QLineEdit::editingFinished, this, [this] {
            if (!m_validated) CalcNbImages();
        });
        e->installEventFilter(this);
    }
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    applyEditBackground(EditDuree, qcolor(clEditBackground));
    applyEditBackground(EditScan, qcolor(clEditBackground));
    registerEditBackground(EditDuree);
    registerEditBackground(EditScan);

    FormCreate();
}

void TfmParamPos::FormCreate() {
    const QSignalBlocker b1(EditDuree), b2(EditScan);
    Duree = m_settings.duration;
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
    CalcNbImages();
    int r = orvo::platform::dialogs().execDialog(this, QStringLiteral("TfmParamPos"));
    if (r != orvo::platform::mrOk) r = orvo::platform::mrCancel;
    return r;
}

void TfmParamPos::CalcNbImages() {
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
    if (ScanFact < 1 || ScanFact > 100 || NbImagesFull <= 0 || NbImagesFull > NbImgMax) {
        error = QStringLiteral("Paramètre hors limite");
    } else {
        Freq = uint16_t(roundEven(double(Freq) / double(ScanFact)));
        if (Freq == 0) error = QStringLiteral("La fréquence doit être supérieure à zéro !");
        else if (!(Duree > 0)) error = QStringLiteral("La durée doit être supérieure à zéro !");
    }
    if (!error.isEmpty()) {
        libMessageBox(QStringLiteral("Erreur"), error, false);
        return;
    }
    m_validated = true;
    done(orvo::platform::mrOk);
}

void TfmParamPos::btnCancelClick() { done(orvo::platform::mrCancel); }

bool TfmParamPos::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
        if ((watched == EditDuree || watched == EditScan) && !numericKeyAllowed(ke->text())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvobox
