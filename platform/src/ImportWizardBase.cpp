/*
 * A shared frame for import wizards: a dialog holding a stack of pages. The intro page picks the
 * source folder and lists its files; the process page shows a progress bar, labelled counts and a
 * report. A subclass builds both pages and supplies FilesChange and importing. setFolder stores a
 * folder and calls FilesChange, and showFolder displays a folder check: its files, Next enabled
 * only when it passed, and its reason. runImport switches to the process page and runs the work,
 * showing any exception as a message, then enables Ok. While importing() is true, Cancel, Ok and
 * the close button are refused.
 */
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ImportRows.h>
#include <orvo/platform/ImportWizardBase.h>
#include <orvo/platform/PracticeImport.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace orvo::platform {

QLabel* wizardHeading(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    // A 9-point font becomes 10.8 points.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    l->setFont(f);
    return l;
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right edge.
    row->addStretch();
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

void runImportWizard(QWidget* parent, const QString& dialogName, const std::function<QDialog*(QWidget*)>& make)
{
    // The dialog is owned here and deleted when execDialog returns; if make throws, the error is
    // shown and no dialog opens.
    std::unique_ptr<QDialog> w;
    try {
        w.reset(make(parent));
    } catch (const std::exception& e) {
        ShowMessage(ErrorText(e), parent);
        return;
    }
    dialogs().execDialog(w.get(), dialogName);
}

ImportWizardBase::ImportWizardBase(const QString& objectName, QWidget* parent) : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("Assistant pour l'importation d'une base de données"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    pages = new QStackedWidget(this);
    layout->addWidget(pages);
}

QList<QLabel*> ImportWizardBase::buildIntroPage(const QStringList& headings, int filesHeight)
{
    // The heading labels are returned in order so the caller can change their text later.
    QList<QLabel*> out;
    pgIntro = new QWidget(pages);
    auto* v = new QVBoxLayout(pgIntro);
    for (const QString& h : headings) {
        out << wizardHeading(h, pgIntro);
        v->addWidget(out.last());
    }
    v->addSpacing(8);
    v->addWidget(new QLabel(QStringLiteral("Base de données à importer :"), pgIntro));
    auto* row = new QHBoxLayout;
    dbPath = new QLineEdit(pgIntro);
    dbPath->setObjectName(QStringLiteral("dbPath"));
    btBrowse = new QPushButton(QStringLiteral("Parcourir..."), pgIntro);
    row->addWidget(dbPath, 1);
    row->addWidget(btBrowse);
    v->addLayout(row);
    Files = new QListWidget(pgIntro);
    Files->setObjectName(QStringLiteral("Files"));
    Files->setEnabled(false);
    Files->setMinimumHeight(filesHeight);
    v->addWidget(Files);
    folderState = new QLabel(pgIntro);
    folderState->setObjectName(QStringLiteral("folderState"));
    folderState->setWordWrap(true);
    folderState->setStyleSheet(QStringLiteral("color: #a00000;"));
    folderState->setVisible(false);
    v->addWidget(folderState);
    btNextIntro = new QPushButton(QStringLiteral("&Suivant >"), pgIntro);
    btNextIntro->setDefault(true);
    btIntroCancel = new QPushButton(QStringLiteral("&Annuler"), pgIntro);
    v->addLayout(buttonRow({btNextIntro, btIntroCancel}));
    pages->addWidget(pgIntro);

    // The picker starts at the current folder, and setFolder runs only when a folder is accepted.
    connect(btBrowse, &QPushButton::clicked, this, [this] {
        QString f = folder_;
        if (dialogs().selectFolder(QStringLiteral("Base de données à importer :"), f, this))
            setFolder(f);
    });
    // a folder typed (or pasted) is taken as the picker's, once the typing ends
    connect(dbPath, &QLineEdit::editingFinished, this, [this] {
        const QString typed = dbPath->text().trimmed();
        // editingFinished also fires on focus loss, so an unchanged path does not rerun
        // FilesChange.
        if (typed != folder_)
            setFolder(typed);
    });
    connect(btIntroCancel, &QPushButton::clicked, this, &QDialog::reject);
    return out;
}

void ImportWizardBase::showFolder(const PracticeFolder& check)
{
    Files->clear();
    Files->addItems(check.files);
    btNextIntro->setEnabled(check.ok);
    showFolderState(check.why);
}

void ImportWizardBase::showFolderState(const QString& why)
{
    folderState->setText(why);
    folderState->setVisible(!why.isEmpty());
}

QWidget* ImportWizardBase::buildProcessPage(const QStringList& captions, bool patientsOnly)
{
    pgProcess = new QWidget(pages);
    auto* v = new QVBoxLayout(pgProcess);
    LabProg = new QLabel(QStringLiteral("Importation en cours ... Patientez S.V.P."), pgProcess);
    v->addWidget(LabProg);
    Progress = new QProgressBar(pgProcess);
    Progress->setTextVisible(false);
    v->addWidget(Progress);
    // The process page's counts go into addedCount, and the first row also gets presentCount
    // beside it.
    QWidget* panel = countPanel(pgProcess, captions, addedCount, patientsOnly, &presentCount);
    v->addWidget(panel);
    v->addWidget(new QLabel(QStringLiteral("Compte rendu :"), pgProcess));
    reReport = new QTextEdit(pgProcess);
    reReport->setObjectName(QStringLiteral("reReport"));
    reReport->setReadOnly(true);
    reReport->setMinimumHeight(100);
    v->addWidget(reReport);
    btClose = new QPushButton(QStringLiteral("&Ok"), pgProcess);
    btClose->setEnabled(false);
    v->addLayout(buttonRow({btClose}));
    pages->addWidget(pgProcess);
    // Ok goes through reject, which is refused while importing() is true.
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    return panel;
}

// One row per caption: the caption in column 0 and a "0" value label in column 1, stored in out
// under the caption text. The optional extra label goes in column 2 of the first row. patientsOnly
// hides every row after the first. A repeated caption overwrites its earlier map entry, so only
// the last row's label is kept.
QWidget* ImportWizardBase::countPanel(QWidget* parent, const QStringList& captions, QMap<QString, QLabel*>& out,
                                      bool patientsOnly, QLabel** extra, QMap<QString, QLabel*>* captionLabels)
{
    auto* panel = new QWidget(parent);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int row = 0; row < captions.size(); ++row) {
        auto* caption = new QLabel(captions[row], panel);
        auto* value = new QLabel(QStringLiteral("0"), panel);
        value->setMinimumWidth(50);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        if (row == 0 && extra) {
            *extra = new QLabel(panel);
            grid->addWidget(*extra, 0, 2);
        }
        if (patientsOnly && row > 0) {
            caption->setVisible(false);
            value->setVisible(false);
        }
        out.insert(captions[row], value);
        if (captionLabels)
            captionLabels->insert(captions[row], caption);
    }
    // The empty stretching column keeps the labels packed to the left.
    grid->setColumnStretch(3, 1);
    return panel;
}

void ImportWizardBase::setFolder(const QString& folder)
{
    folder_ = folder;
    dbPath->setText(folder);
    FilesChange();
}

std::function<void()> ImportWizardBase::pumpHook()
{
    // Running pending events during the import keeps the page repainting; this is also why reject
    // and closeEvent must refuse while importing.
    return [] { QApplication::processEvents(); };
}

void ImportWizardBase::progressStarted(int max)
{
    // Raised to at least 1, so an empty import (max 0) still shows a normal bar instead of a busy
    // indicator.
    Progress->setMaximum(std::max(max, 1));
    Progress->setValue(0);
}

void ImportWizardBase::progressAt(int position) { Progress->setValue(position); }

void ImportWizardBase::reportLine(const QString& line) { reReport->append(line); }

void ImportWizardBase::connectFailed(const QString& error)
{
    ShowMessage(QStringLiteral("Connection à la base de données %1 impossible").arg(folder_)
                                    + QStringLiteral("\n\n") + error,
                                this);
}

void ImportWizardBase::runImport(const std::function<void()>& run)
{
    pages->setCurrentWidget(pgProcess);
    LabProg->setVisible(true);
    Progress->setVisible(true);
    try {
        // An exception ends the run with a message, but the steps below still run, so Ok becomes
        // usable either way.
        run();
    } catch (const std::exception& e) {
        ShowMessage(ErrorText(e), this);
    }
    btClose->setEnabled(true);
    LabProg->setVisible(false);
    Progress->setVisible(false);
}

void ImportWizardBase::reject()
{
    // Cancel and Escape are ignored while an import runs; closeEvent refuses the window's close
    // button the same way.
    if (importing())
        return;
    QDialog::reject();
}

void ImportWizardBase::closeEvent(QCloseEvent* e)
{
    if (importing()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

} // namespace orvo::platform
