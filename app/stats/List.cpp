/*
 * Builds the patient-list dialog, showing one of three kinds (prescriber, pathology, profession).
 * Its queries belong to the data module. The constructor opens the prescriber query. prepare picks
 * the grid and query for the kind, then runs the filter. Each edit of the filter rebuilds and
 * reopens the kind's query, and printing chooses the report that matches the kind. The destructor
 * closes all three queries and puts back their design statements.
 */
#include "List.h"

#include "Data.h"
#include "EditHelpers.h"
#include "Print.h"
#include "StatQueries.h"
#include "ui_List.h"

#include <OrvoBox.h>

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>

namespace orvo99 {

using orvo::base::appDictionary;
using orvo::base::translateText;
using namespace orvo::platform;

TfmList::TfmList(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmList>()) {
    ui->setupUi(this);
    orvo::platform::translateWidgets(appDictionary(), this);
    edFilter = ui->edFilter;
    btPrint = ui->btPrint;
    btClose = ui->btClose;
    dbgPres = ui->dbgPres;
    dbgPath = ui->dbgPath;
    setWindowState(Qt::WindowMaximized);
    // Both grids stay hidden until prepare shows the one for the kind.
    dbgPres->hide();
    dbgPath->hide();
    dbgPres->setColumns({{QStringLiteral("PresName"), translateText(QStringLiteral("Prescripteur")), 240},
                         {QStringLiteral("PatName"), translateText(QStringLiteral("Patient")), 240},
                         {QStringLiteral("BirthDt"), translateText(QStringLiteral("Date nais.")), 100}});
    dbgPath->setColumns({{QStringLiteral("Nom"), translateText(QStringLiteral("Pathologie")), 240},
                         {QStringLiteral("PatName"), translateText(QStringLiteral("Patient")), 240},
                         {QStringLiteral("BirthDT"), translateText(QStringLiteral("Date nais.")), 100}});
    // Typed text is upper case, as the filter compares it.
    upperCaseAsTyped(edFilter);
    connect(edFilter, &QLineEdit::textChanged, this, &TfmList::edFilterChange);
    connect(btPrint, &QPushButton::clicked, this, &TfmList::btPrintClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    // The prescriber query is opened at construction, with its design statement unfiltered.
    FormCreate();
}

TfmList::~TfmList() {
    // Grids are detached before their queries are closed.
    dbgPres->setDataSet(nullptr);
    dbgPath->setDataSet(nullptr);
    if (TF_Data* d = F_Data())
        for (int k = 0; k < 3; ++k) {
            dbe::Query& q = d->listQuery(k);
            if (q.Active())
                q.Close();
            // Each query gets its design text back, so the next dialog starts from it.
            q.SQL = d->listDesignText(k);
        }
}

void TfmList::FormCreate() {
    TF_Data* d = F_Data();
    if (!d)
        return;
    WaitCursor wait;
    try {
        stats::assign(d->qListPres, {d->listDesignText(0), {}});
        d->qListPres.Open();
    } catch (const std::exception& e) {
        // A failure is shown to the user and the dialog is still built.
        ShowError(e);
    }
}

void TfmList::prepare(int kind) {
    // A kind outside 0..2 falls back to 0: 5 gives the prescriber list.
    kind_ = kind < 0 || kind > 2 ? 0 : kind;
    static const char* captions[] = {"Liste des patients par prescripteur", "Liste des patients par pathologie",
                                     "Liste des patients par profession"};
    setWindowTitle(translateText(QString::fromUtf8(captions[kind_])));
    TF_Data* d = F_Data();
    if (kind_ == 0) {
        dbgPres->show();
        dbgPres->setDataSet(d ? &d->qListPres : nullptr);
    } else {
        auto cols = dbgPath->columns();
        // Kinds 1 and 2 share dbgPath; only the first column's title changes.
        cols[0].title = translateText(kind_ == 1 ? QStringLiteral("Pathologie") : QStringLiteral("Profession"));
        dbgPath->setColumns(cols);
        dbgPath->show();
        dbgPath->setDataSet(d ? &d->listQuery(kind_) : nullptr);
    }
    // Runs the chosen query with whatever text the filter holds.
    edFilterChange();
}

int TfmList::ShowModal(int kind) {
    prepare(kind);
    return dialogs().execDialog(this, QStringLiteral("fmList"));
}

void TfmList::edFilterChange() {
    TF_Data* d = F_Data();
    if (!d)
        return;
    WaitCursor wait;
    try {
        dbe::Query& q = d->listQuery(kind_);
        // The statement is rebuilt from the design text each time, so filters never pile up.
        stats::assign(q, stats::listStatement(d->listDesignText(kind_), kind_, edFilter->text()));
        q.Open();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmList::btPrintClick() {
    TF_Print* pr = F_Print();
    if (!pr)
        return;
    ButtonOff printing(btPrint);
    // Any kind other than 1 or 2 prints the prescriber report.
    pr->ShowReport(kind_ == 1 ? pr->ppListPath : kind_ == 2 ? pr->ppListProf : pr->ppListPres, this);
}

int showPatientList(int kind, QWidget* owner) {
    OVMesureHide();
    TfmList* w = nullptr;
    {
        // The wait cursor lasts only through construction and preparation, not while the dialog is
        // shown.
        WaitCursor wait;
        w = new TfmList(owner);
        w->prepare(kind);
    }
    const int r = dialogs().execDialog(w, QStringLiteral("fmList"));
    // The window is deleted after the modal run, which restores the queries' design statements.
    delete w;
    return r;
}

} // namespace orvo99
