/*
 * TfmDbImport builds the shared intro page, inserts the designer page pgImport, then the shared
 * process page with the seven captions. Next on the intro connects the importer to folder_ and
 * shows the source counts; Prior goes back and checks the folder again. Next on pgImport runs the
 * import through runImport and then shows the report. Counts during the import reach showCounts
 * through the hook that wireHooks installs.
 */
#include "DbImportWizard.h"
#include "ui_DbImportPage.h"

#include "Data.h"
#include "Import.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/ImportRows.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

namespace orvo99 {

namespace {

// Captions of the last page, in the order of DbImporter::Counts.
const QStringList kAdded{"Patient(s) :", "Examen(s) :", "Mesure(s) :", "Prescripteur(s) :", "Pathologie(s) :",
                         "Profession(s) :", "Utilisateur(s) :"};

} // namespace

TfmDbImport::TfmDbImport(QWidget* parent)
    : ImportWizardBase(QStringLiteral("fmDbImport"), parent), ui(std::make_unique<Ui::DbImportPage>())
{
    buildIntroPage({QStringLiteral("Importation d'une base de données"), QStringLiteral("PARADOX")}, 150);
    pgImport = new QWidget(pages);
    ui->setupUi(pgImport);
    pages->addWidget(pgImport);
    dbName = ui->dbName;
    btPriorImport = ui->btPriorImport;
    btNextImport = ui->btNextImport;
    btImportCancel = ui->btImportCancel;
    // Its captions are kAdded, so the labels it makes are found again by the same texts in
    // showCounts.
    buildProcessPage(kAdded, false);
    setMinimumWidth(460);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);

    connect(btNextIntro, &QPushButton::clicked, this, &TfmDbImport::btNextIntroClick);
    // The base class's own handling of the intro Cancel is removed, so that only
    // btIntroCancelClick answers that button.
    disconnect(btIntroCancel, nullptr, this, nullptr);
    connect(btIntroCancel, &QPushButton::clicked, this, &TfmDbImport::btIntroCancelClick);
    connect(btImportCancel, &QPushButton::clicked, this, &TfmDbImport::btIntroCancelClick);
    connect(btPriorImport, &QPushButton::clicked, this, &TfmDbImport::btPriorImportClick);
    connect(btNextImport, &QPushButton::clicked, this, &TfmDbImport::btNextImportClick);
    connect(this, &QDialog::finished, this, [this] { FormClose(); });
    wireHooks(importer_, [this](const DbImporter::Counts& c) { showCounts(c); });
    FormCreate();
}

TfmDbImport::~TfmDbImport() { FormDestroy(); }

void TfmDbImport::FormCreate()
{
    // the destination tables are open (importer_); the first page
    pages->setCurrentWidget(pgIntro);
    FilesChange();
}

void TfmDbImport::FormClose() {}

void TfmDbImport::FormDestroy() { importer_.Disconnect(); }

void TfmDbImport::FilesChange()
{
    // check_ is kept for btNextIntroClick, which re-enables Next after a failed connection only
    // when the folder check was ok.
    check_ = DbImporter::CheckFolder(folder_);
    showFolder(check_);
}

void TfmDbImport::showSourceCounts(const DbImporter::Counts& c)
{
    ui->cntUsers->setText(QString::number(c.users));
    ui->cntPres->setText(QString::number(c.prescripteurs));
    ui->cntPath->setText(QString::number(c.pathologies));
    ui->cntProf->setText(QString::number(c.professions));
    ui->cntMes->setText(QString::number(c.mesures));
    ui->cntExa->setText(QString::number(c.examens));
    ui->cntPat->setText(QString::number(c.patients));
}

void TfmDbImport::showCounts(const DbImporter::Counts& c)
{
    // The values follow kAdded's order, so values[i] goes to the label of the caption kAdded[i].
    // repaint draws each number at once instead of waiting for the event loop.
    const int values[7] = {c.patients, c.examens, c.mesures, c.prescripteurs, c.pathologies, c.professions, c.users};
    for (int i = 0; i < kAdded.size(); ++i) {
        QLabel* l = addedCount.value(kAdded[i]);
        l->setText(QString::number(values[i]));
        l->repaint();
    }
    presentCount->setText(QStringLiteral("(%1)").arg(c.present));
    presentCount->repaint();
}

void TfmDbImport::btNextIntroClick()
{
    // The wait cursor is restored on both ways out, the failed connection and the success.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btNextIntro->setEnabled(false);
    try {
        importer_.Connect(folder_);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        connectFailed(orvo::platform::ErrorText(e));
        // After a failure the page stays on the intro, and Next is re-enabled as the folder check
        // allows.
        btNextIntro->setEnabled(check_.ok);
        return;
    }
    showSourceCounts(importer_.sourceCounts());
    btNextIntro->setEnabled(true);
    dbName->setText(folder_);
    pages->setCurrentWidget(pgImport);
    QApplication::restoreOverrideCursor();
}

void TfmDbImport::btIntroCancelClick() { reject(); }

void TfmDbImport::btPriorImportClick()
{
    pages->setCurrentWidget(pgIntro);
    FilesChange();
}

void TfmDbImport::btNextImportClick()
{
    reReport->setVisible(false);
    runImport([this] {
        importer_.Run();
        // the report of the patients already there, shown when it has a line
        QFile f(DbImporter::reportFile());
        // An unreadable report leaves the box hidden, as it was set before the run.
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(f.readAll()).trimmed();
            reReport->setPlainText(text);
            // Shown only when the trimmed report has some text.
            reReport->setVisible(!text.isEmpty());
        }
    });
}

void RunDbImportWizard(QWidget* parent)
{
    orvo::platform::runImportWizard(parent, QStringLiteral("TfmDbImport"), [](QWidget* p) { return new TfmDbImport(p); });
    // The data module's tables are read again only when that module exists.
    if (TF_Data* d = F_Data())
        RefreshAfterImport(*d);
}

} // namespace orvo99
