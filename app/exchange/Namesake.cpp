/*
 * Builds the namesake question's wording and the dialog that asks it. NamesakeQuestion turns the
 * received names and birth date, and the stored patients with those names, into the question text
 * and one row per patient. TfmNamesake puts these into its label and list, passes each row change
 * to choose(), and enables Oui only while canUpdate() holds. askNamesake runs the dialog through
 * the dialog service, deletes it, and maps an accepted dialog to the chosen patient's key and
 * anything else to -1.
 */
#include "Namesake.h"

#include "ui_Namesake.h"

#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>
#include <orvo/platform/WindowFit.h>

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

namespace orvo99::exchange {

using orvo::base::translateText;

namespace {

QString bornOn(const QDate& d)
{
    // An invalid date, meaning none is stored, gets its own wording instead of an empty date
    // string.
    return d.isValid() ? translateText(QStringLiteral("né(e) le %1")).arg(orvo::common::DateToStr(d))
                       : translateText(QStringLiteral("sans date de naissance"));
}

} // namespace

NamesakeQuestion::NamesakeQuestion(const QString& nom, const QString& prenom, const QDate& birth, QList<Namesake> namesakes)
    : nom_(nom), prenom_(prenom), birth_(birth), namesakes_(std::move(namesakes))
{
    // With exactly one namesake she is chosen at once, so Oui works without a list. With several,
    // chosen_ stays -1 until a row is picked.
    if (namesakes_.size() == 1)
        chosen_ = 0;
}

QString NamesakeQuestion::text() const
{
    const QString received = translateText(QStringLiteral("Patient reçu : %1 %2, %3")).arg(nom_, prenom_, bornOn(birth_));
    // With one patient, her line comes from rows().constFirst(), which relies on the list holding
    // exactly that patient.
    if (!several())
        return translateText(QStringLiteral("Ce patient existe avec une autre date de naissance. OUI pour mettre à jour la date "
                                            "de naissance ou NON pour créer un autre patient"))
               + QStringLiteral("\n\n") + received + QLatin1Char('\n')
               + translateText(QStringLiteral("Patient existant : %1")).arg(rows().constFirst());
    // With several patients, the text gives only their count; the list widget shows them through
    // rows().
    return translateText(QStringLiteral("%1 patients portent ce nom avec une autre date de naissance. Choisissez celui dont la "
                                        "date de naissance doit être mise à jour puis OUI, ou NON pour créer un autre patient"))
               .arg(namesakes_.size())
           + QStringLiteral("\n\n") + received;
}

QStringList NamesakeQuestion::rows() const
{
    QStringList out;
    // The key fills %1, the one three-argument call fills %2 to %4, and the examination count
    // fills %5.
    for (const Namesake& n : namesakes_)
        out << translateText(QStringLiteral("N° Dossier %1, %2 %3, %4, %5 examen(s)"))
                   .arg(n.key)
                   .arg(n.nom, n.prenom, bornOn(n.birth))
                   .arg(n.examinations);
    return out;
}

void NamesakeQuestion::choose(int row)
{
    // A row out of range, such as the -1 a cleared list reports, clears the choice, and Oui
    // becomes disabled.
    chosen_ = row >= 0 && row < namesakes_.size() ? row : -1;
}

TfmNamesake::TfmNamesake(NamesakeQuestion& question, QWidget* parent)
    : QDialog(parent), question_(question), ui(std::make_unique<Ui::TfmNamesake>())
{
    ui->setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    labQuestion = ui->labQuestion;
    lbNamesakes = ui->lbNamesakes;
    btnYes = ui->btnYes;
    btnNo = ui->btnNo;
    labQuestion->setText(question_.text());
    lbNamesakes->addItems(question_.rows());
    lbNamesakes->setVisible(question_.several());
    // With several patients, any earlier choice is dropped, so Oui waits for a row picked in the
    // list.
    if (question_.several())
        question_.choose(-1);
    btnYes->setEnabled(question_.canUpdate());
    // Enter keeps every patient as she is: "Non" is the default and has the focus
    btnNo->setDefault(true);
    btnNo->setFocus();
    // Each change of the current row updates the question's choice and Oui's state together.
    connect(lbNamesakes, &QListWidget::currentRowChanged, this, &TfmNamesake::rowChanged);
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
    // one patient: the box is as high as its text, as wide as the form
    if (!question_.several()) {
        // The form's designed width is kept as the minimum, so adjustSize only fits the height to
        // the text.
        setMinimumWidth(width());
        adjustSize();
    }
    orvo::platform::fitToScreen(this);
}

TfmNamesake::~TfmNamesake() = default;

void TfmNamesake::rowChanged(int row)
{
    question_.choose(row);
    btnYes->setEnabled(question_.canUpdate());
}

qint64 askNamesake(NamesakeQuestion& question)
{
    // If the dialog is destroyed during execDialog, the QPointer becomes null and the delete below
    // does nothing.
    QPointer<TfmNamesake> w = new TfmNamesake(question);
    const int r = orvo::platform::dialogs().execDialog(w, QStringLiteral("fmNamesake"));
    delete w.data();
    // Only Oui accepts the dialog, and answer() checks canUpdate() again. Non, Esc or closing the
    // window therefore give -1.
    return question.answer(r == QDialog::Accepted);
}

} // namespace orvo99::exchange
