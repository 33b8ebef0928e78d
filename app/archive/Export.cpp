#include "Export.h"
#include "ui_Export.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Options.h"
#include "PatientLookup.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/FileNameEdit.h>
#include <orvo/platform/TypeToSearch.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QFileInfo>
#include <QProgressBar>
#include <QToolButton>

namespace orvo99 {

using orvo::platform::DBGrid;

TfmExport::TfmExport(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmExport>())
{
    ui->setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    pages = ui->pages;
    pgPat = ui->pgPat;
    pgExa = ui->pgExa;
    pgDest = ui->pgDest;
    edSearch = ui->edSearch;
    dbgPat = ui->dbgPat;
    dbgExa = ui->dbgExa;
    edDest = ui->edDest;
    pbExport = ui->pbExport;
    btPatNext = ui->btPatNext;
    btExaNext = ui->btExaNext;
    btExaPrior = ui->btExaPrior;
    btPrevDest = ui->btPrevDest;
    btStart = ui->btStart;
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    dbgPat->setColumns({{QStringLiteral("NOM"), QStringLiteral("Nom"), 150},
                        {QStringLiteral("PRENOM"), QStringLiteral("Prénom"), 150},
                        {QStringLiteral("BIRTHDT"), QStringLiteral("Date nais."), 90}});
    DBGrid::Column tick{QStringLiteral("FLAG2"), QStringLiteral(" "), 28};
    tick.checkBox = true;
    dbgExa->setColumns({tick, {QStringLiteral("DATE"), QStringLiteral("Date"), 90, true},
                        {QStringLiteral("INTITULE"), QStringLiteral("Titre"), 280, true}});
    edDest->setFilter(QStringLiteral("Fichiers échange Orvo (*.ORV *.orv)"));
    edDest->setDefaultExt(QStringLiteral(".ORV"));
    // a file to write: the save dialog, which asks before replacing a file
    disconnect(edDest->browseButton(), nullptr, edDest, nullptr);
    connect(edDest->browseButton(), &QToolButton::clicked, this, [this] {
        QString name = edDest->text().isEmpty() ? AppDir + edDest->fileName() : edDest->text();
        if (!orvo::platform::dialogs().saveFileName(orvo::base::translateText(QStringLiteral("Fichier de destination")), name,
                                                   edDest->filter(), this))
            return;
        if (QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".ORV");
        edDest->setText(name);
        // the dialog asked before an existing file is replaced: not again
        confirmedDest_ = name;
    });

    connect(btPatNext, &QPushButton::clicked, this, &TfmExport::btPatNextClick);
    connect(dbgPat, &DBGrid::cellClicked, this, [this] { search_.chosen(); });
    connect(dbgPat, &DBGrid::cellDoubleClicked, this, [this] { dbgPatDblClick(); });
    connect(btExaNext, &QPushButton::clicked, this, &TfmExport::btExaNextClick);
    connect(btExaPrior, &QPushButton::clicked, this, &TfmExport::btExaPriorClick);
    connect(btPrevDest, &QPushButton::clicked, this, &TfmExport::btPrevDestClick);
    connect(btStart, &QPushButton::clicked, this, &TfmExport::btStartClick);
    for (QPushButton* b : {ui->btPatCancel, ui->btExaCancel, ui->btDestCancel})
        connect(b, &QPushButton::clicked, this, &QDialog::reject);
    connect(edSearch, &QLineEdit::textEdited, this, &TfmExport::search);
    // a name typed in the list goes to the search box, which keeps a namesake highlighted that it fits
    orvo::platform::sendTypingToSearch(dbgPat, edSearch);
    connect(this, &QDialog::finished, this, [this] { FormClose(); });

    ArchiveHooks hooks;
    hooks.pump = [] { QApplication::processEvents(); };
    hooks.started = [this](int max) {
        pbExport->setMaximum(std::max(max, 1));
        pbExport->setValue(0);
    };
    hooks.progress = [this](int p) { pbExport->setValue(p); };
    hooks.zipStarted = [this](int64_t total) { ZipProgress(0, total); };
    hooks.zipProcessed = [this](int64_t bytes) { ZipProgress(1, bytes); };
    archive.setHooks(std::move(hooks));
    FormCreate();
}

TfmExport::~TfmExport() { FormDestroy(); }

void TfmExport::FormCreate()
{
    // The operator filter's switch as the data layer answers it (the dialog's check box while the
    // dialog lives); the key is the operator field's text, which the archive reads as a number.
    // Set before the patient is located: a change of filter lists the patients again from the first.
    archive.setOperatorFilter(userFilterKey().has_value(), Options().edUser);
    // The patient shown preselected, by its key: namesakes are common in a practice.
    if (TF_Data* d = F_Data(); d && d->tPat.Active() && !d->tPat.IsEmpty())
        archive.locatePatient(d->tPat.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt());
    dbgPat->setDataSet(&archive.Patient);
    dbgExa->setDataSet(&archive.Examen);
    edDest->setInitialFolder(AppDir);
    pages->setCurrentWidget(pgPat);
}

void TfmExport::FormClose()
{
    // a tick left in edit is kept
    try {
        archive.Examen.CheckBrowseMode();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmExport::FormDestroy()
{
    dbgPat->setDataSet(nullptr);
    dbgExa->setDataSet(nullptr);
}

void TfmExport::search(const QString& text)
{
    const QString upper = text.toUpper();
    if (upper != text) {
        const int pos = edSearch->cursorPosition();
        edSearch->setText(upper);
        edSearch->setCursorPosition(pos);
    }
    try {
        search_.find(upper);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmExport::btPatNextClick()
{
    if (!archive.patientHasExamens())
        return;
    pages->setCurrentWidget(pgExa);
}

void TfmExport::dbgPatDblClick() { btPatNextClick(); }

void TfmExport::btExaNextClick()
{
    try {
        if (!archive.findTicked())
            return;
    } catch (const std::exception& e) {
        ShowError(e);
        return;
    }
    // the birth date in the name: namesakes' archives do not take each other's place
    const dbe::Field* birth = archive.Patient.FieldByName(QStringLiteral("BIRTHDT"));
    const QString name = archiveBaseName(archive.Patient.FieldByName(QStringLiteral("NOM"))->AsString(),
                                         archive.Patient.FieldByName(QStringLiteral("PRENOM"))->AsString(),
                                         birth->IsNull() ? QDate() : birth->AsDate());
    edDest->setText(AppDir + name + QStringLiteral(".ORV"));
    edDest->setFileName(name + QStringLiteral(".ORV"));
    pages->setCurrentWidget(pgDest);
}

void TfmExport::btExaPriorClick() { pages->setCurrentWidget(pgPat); }

void TfmExport::btPrevDestClick() { pages->setCurrentWidget(pgExa); }

void TfmExport::btStartClick()
{
    const QString destination = edDest->text().trimmed();
    if (destination.isEmpty() || !hasArchiveExtension(destination))
        return;
    // An existing file is replaced only when the user says so (the save dialog asked already for
    // the name it gave); Enter keeps it. Refused, the wizard stays for another name.
    if (QFileInfo::exists(destination) && destination != confirmedDest_ &&
        F_Confirm()->AskDelete(orvo::base::translateText(QStringLiteral("Le fichier %1 existe déjà. Voulez-vous le remplacer ?"))
                                   .arg(QDir::toNativeSeparators(destination)) +
                               QStringLiteral("\n\n") + PatientNamed(archive.Patient)) != orvo::platform::mrOk)
        return;
    btStart->setEnabled(false);
    btPrevDest->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lastMessage = archive.Run(destination);
    QApplication::restoreOverrideCursor();
    orvo::platform::ShowMessage(lastMessage, this);
    accept();
}

void TfmExport::ZipProgress(int kind, int64_t size)
{
    if (kind == 0) {
        pbExport->setMaximum(int(std::max<int64_t>(size / 1024, 1)));
        zipRemaining_ = size;
        pbExport->setValue(0);
    } else if (kind == 1) {
        zipRemaining_ -= size;
        pbExport->setValue(int(std::max<int64_t>(pbExport->maximum() - zipRemaining_ / 1024, 0)));
    }
}

void TfmExport::ZipMessage(const QString&) {}

void TfmExport::ExportData() { archive.ExportData(); }

void RunExportWizard(QWidget* parent)
{
    std::unique_ptr<TfmExport> w;
    try {
        w = std::make_unique<TfmExport>(parent);
    } catch (const std::exception& e) {
        ShowError(e);
        return;
    }
    orvo::platform::dialogs().execDialog(w.get(), QStringLiteral("TfmExport"));
}

} // namespace orvo99
