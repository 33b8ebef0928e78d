/*
 * The previous-examinations window binds three read-only boxes to the data module's patient table
 * (tPat) and a control grid to its examination table (tExa) in the constructor. The destructor
 * unbinds them, so no control still points at those tables once the window is gone. The print
 * button hands the notes report to the print module. showPreviousExaminations builds, runs and
 * deletes the window, but only after checking that the examination table is open and has rows.
 */
#include "Notes.h"

#include "Data.h"
#include "Print.h"
#include "ui_Notes.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DBCtrlGrid.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>
#include <orvo/platform/WindowFit.h>

#include <QPointer>
#include <QToolButton>

namespace orvo99 {

using orvo::base::appDictionary;
using orvo::base::translateText;
using namespace orvo::platform;

TfmNotes::TfmNotes(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmNotes>()) {
    ui->setupUi(this);
    orvo::platform::translateWidgets(appDictionary(), this);
    edNom = ui->edNom;
    edPrenom = ui->edPrenom;
    edBirth = ui->edBirth;
    DBCtrlGrid = ui->DBCtrlGrid;
    btPrint = ui->btPrint;
    btclose = ui->btclose;
    // The grid shows three fields of each examination row. The note column is the only entry given
    // a third, true argument.
    DBCtrlGrid->setFields({{QStringLiteral("DATE"), translateText(QStringLiteral("Date"))},
                           {QStringLiteral("INTITULE"), translateText(QStringLiteral("Titre"))},
                           {QStringLiteral("NOTE"), translateText(QStringLiteral("Note")), true}});
    // Without a data module the controls stay unbound and the window opens empty.
    if (TF_Data* d = F_Data()) {
        const std::pair<DBEdit*, const char*> binds[] = {{edNom, "NOM"}, {edPrenom, "PRENOM"}, {edBirth, "BIRTHDT"}};
        for (const auto& [edit, field] : binds) {
            edit->setDataField(&d->tPat, QString::fromLatin1(field));
            edit->setDataReadOnly(true);
        }
        DBCtrlGrid->setDataSet(&d->tExa);
    }
    connect(btPrint, &QToolButton::clicked, this, &TfmNotes::btPrintClick);
    connect(btclose, &QToolButton::clicked, this, &TfmNotes::btcloseClick);
    // Whole on a small screen, its last panel and the scroll bar's arrows too.
    orvo::platform::fitToScreen(this);
}

TfmNotes::~TfmNotes() {
    // The grid and boxes are detached while they still exist, before the form that owns them is
    // destroyed.
    DBCtrlGrid->setDataSet(nullptr);
    for (DBEdit* e : {edNom, edPrenom, edBirth})
        e->setDataField(nullptr, QString());
}

void TfmNotes::btPrintClick() {
    if (TF_Print* pr = F_Print())
        pr->ShowReport(pr->ppNotes, this);
}

void TfmNotes::btcloseClick() { accept(); }

bool showPreviousExaminations(QWidget* owner) {
    TF_Data* d = F_Data();
    if (!d || !d->tExa.Active() || d->tExa.IsEmpty())
        return false;
    // If the window is destroyed while execDialog runs, the QPointer turns null, and the delete
    // below does nothing.
    QPointer<TfmNotes> w = new TfmNotes(owner);
    dialogs().execDialog(w, QStringLiteral("fmNotes"));
    delete w.data();
    return true;
}

} // namespace orvo99
