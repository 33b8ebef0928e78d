#include <basekeep/DbImportWizard.h>
#include <basekeep/ImportWizards.h>

#include <orvo/platform/DialogService.h>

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

namespace basekeep {

namespace {

const QStringList kCaptions{"Patient(s) :",    "Examen(s) :",     "Mesure(s) :",     "Prescripteur(s) :", "Utilisateur(s) :",
                            "Profession(s) :", "Pathologie(s) :", "Norme(s) :",      "Jeu(s) :"};

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    l->setFont(f);
    return l;
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

// A grid of captions and counts; returns the count labels by caption.
QMap<QString, QLabel*> countGrid(QWidget* parent, QVBoxLayout* into, QLabel** extra = nullptr,
                                 QMap<QString, QLabel*>* captions = nullptr)
{
    QMap<QString, QLabel*> out;
    auto* grid = new QGridLayout;
    int row = 0;
    for (const QString& c : kCaptions) {
        auto* caption = new QLabel(c, parent);
        auto* value = new QLabel(QStringLiteral("0"), parent);
        value->setMinimumWidth(50);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        if (row == 0 && extra) {
            *extra = new QLabel(parent);
            grid->addWidget(*extra, 0, 2);
        }
        out.insert(c, value);
        if (captions)
            captions->insert(c, caption);
        ++row;
    }
    grid->setColumnStretch(3, 1);
    into->addLayout(grid);
    return out;
}

} // namespace

void RunDbImportWizard(QWidget* parent)
{
    std::unique_ptr<TfmDbImport> w;
    try {
        w = std::make_unique<TfmDbImport>(parent);
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(ErrorText(e), parent);
        return;
    }
    orvo::platform::dialogs().execDialog(w.get(), QStringLiteral("TfmDbImport"));
}

TfmDbImport::TfmDbImport(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmDbImport"));
    setWindowTitle(QStringLiteral("Assistant pour l'importation d'une base de données"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    pages = new QStackedWidget(this);
    layout->addWidget(pages);

    // pgIntro
    pgIntro = new QWidget(pages);
    {
        auto* v = new QVBoxLayout(pgIntro);
        v->addWidget(heading(QStringLiteral("Importation d'une base de données"), pgIntro));
        v->addWidget(heading(QStringLiteral("PARADOX"), pgIntro));
        v->addSpacing(8);
        v->addWidget(new QLabel(QStringLiteral("Base de données à importer :"), pgIntro));
        auto* row = new QHBoxLayout;
        dbPath = new QLineEdit(pgIntro);
        dbPath->setObjectName(QStringLiteral("dbPath"));
        dbPath->setReadOnly(true);
        btBrowse = new QPushButton(QStringLiteral("Parcourir..."), pgIntro);
        row->addWidget(dbPath, 1);
        row->addWidget(btBrowse);
        v->addLayout(row);
        Files = new QListWidget(pgIntro);
        Files->setObjectName(QStringLiteral("Files"));
        Files->setEnabled(false);
        Files->setMinimumHeight(150);
        v->addWidget(Files);
        btNextIntro = new QPushButton(QStringLiteral("&Suivant >"), pgIntro);
        btNextIntro->setDefault(true);
        btIntroCancel = new QPushButton(QStringLiteral("&Annuler"), pgIntro);
        v->addLayout(buttonRow({btNextIntro, btIntroCancel}));
    }
    pages->addWidget(pgIntro);

    // pgImport
    pgImport = new QWidget(pages);
    {
        auto* v = new QVBoxLayout(pgImport);
        v->addWidget(new QLabel(QStringLiteral("Import de la base de données :"), pgImport));
        dbName = new QLabel(pgImport);
        dbName->setObjectName(QStringLiteral("dbName"));
        dbName->setWordWrap(true);
        v->addWidget(dbName);
        v->addWidget(new QLabel(QStringLiteral("Contenu de la base de données :"), pgImport));
        QMap<QString, QLabel*> captions;
        sourceCount = countGrid(pgImport, v, nullptr, &captions);
        srcNormeCaption = captions.value("Norme(s) :");
        srcJeuCaption = captions.value("Jeu(s) :");
        auto* warning = new QLabel(QStringLiteral("L'importation d'une base de données importante peut prendre plusieurs "
                                                  "minutes et ce processus ne peut pas être interrompu !"),
                                   pgImport);
        warning->setWordWrap(true);
        v->addWidget(warning);
        v->addStretch();
        btPriorImport = new QPushButton(QStringLiteral("< &Précédent"), pgImport);
        btNextImport = new QPushButton(QStringLiteral("&Commencer"), pgImport);
        btNextImport->setDefault(true);
        btImportCancel = new QPushButton(QStringLiteral("&Annuler"), pgImport);
        v->addLayout(buttonRow({btPriorImport, btNextImport, btImportCancel}));
    }
    pages->addWidget(pgImport);

    // pgProcess
    pgProcess = new QWidget(pages);
    {
        auto* v = new QVBoxLayout(pgProcess);
        LabProg = new QLabel(QStringLiteral("Importation en cours ... Patientez S.V.P."), pgProcess);
        v->addWidget(LabProg);
        Progress = new QProgressBar(pgProcess);
        Progress->setTextVisible(false);
        v->addWidget(Progress);
        addedCount = countGrid(pgProcess, v, &presentCount);
        v->addWidget(new QLabel(QStringLiteral("Compte rendu :"), pgProcess));
        reReport = new QTextEdit(pgProcess);
        reReport->setObjectName(QStringLiteral("reReport"));
        reReport->setReadOnly(true);
        reReport->setMinimumHeight(100);
        v->addWidget(reReport);
        btClose = new QPushButton(QStringLiteral("&Ok"), pgProcess);
        btClose->setEnabled(false);
        v->addLayout(buttonRow({btClose}));
    }
    pages->addWidget(pgProcess);
    setMinimumWidth(460);

    connect(btBrowse, &QPushButton::clicked, this, [this] {
        QString f = folder_;
        if (orvo::platform::dialogs().selectFolder(QStringLiteral("Base de données à importer :"), f, this))
            setFolder(f);
    });
    connect(btNextIntro, &QPushButton::clicked, this, &TfmDbImport::btNextIntroClick);
    connect(btPriorImport, &QPushButton::clicked, this, &TfmDbImport::btPriorImportClick);
    connect(btNextImport, &QPushButton::clicked, this, &TfmDbImport::btNextImportClick);
    for (QPushButton* b : {btIntroCancel, btImportCancel, btClose})
        connect(b, &QPushButton::clicked, this, &QDialog::reject);

    DbImporter::Hooks hooks;
    hooks.pump = [] { QApplication::processEvents(); };
    hooks.started = [this](int max) {
        Progress->setMaximum(std::max(max, 1));
        Progress->setValue(0);
    };
    hooks.progress = [this](int p) { Progress->setValue(p); };
    hooks.counted = [this](const DbImporter::Counts& c) { showCounts(c, false); };
    hooks.report = [this](const QString& line) { reReport->append(line); };
    importer_.setHooks(std::move(hooks));

    // FormCreate: the target tables are open (importer_); the first page
    pages->setCurrentWidget(pgIntro);
    FilesChange();
}

TfmDbImport::~TfmDbImport() = default;   // FormDestroy: the importer closes every table

void TfmDbImport::setFolder(const QString& folder)
{
    folder_ = folder;
    dbPath->setText(folder);
    FilesChange();
}

void TfmDbImport::FilesChange()
{
    check_ = DbImporter::CheckFolder(folder_);
    Files->clear();
    Files->addItems(check_.files);
    btNextIntro->setEnabled(check_.ok);
}

void TfmDbImport::showCounts(const DbImporter::Counts& c, bool source)
{
    QMap<QString, QLabel*>& labels = source ? sourceCount : addedCount;
    const int values[9] = {c.patients, c.examens, c.mesures, c.prescripteurs, c.users, c.professions, c.pathologies, c.normes, c.jeux};
    for (int i = 0; i < kCaptions.size(); ++i)
        labels.value(kCaptions[i])->setText(QString::number(values[i]));
    if (!source) {
        presentCount->setText(QStringLiteral("(%1)").arg(c.present));
        for (QLabel* l : labels)
            l->repaint();
    }
}

void TfmDbImport::btNextIntroClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btNextIntro->setEnabled(false);
    try {
        importer_.Connect(folder_, check_);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        orvo::platform::ShowMessage(QStringLiteral("Connection à la base de données %1 impossible").arg(folder_)
                                        + QStringLiteral("\n\n") + ErrorText(e),
                                    this);
        return;
    }
    showCounts(importer_.sourceCounts(), true);
    const bool norme = importer_.hasNorme(), jeu = importer_.hasJeu();
    srcNormeCaption->setVisible(norme);
    sourceCount.value("Norme(s) :")->setVisible(norme);
    srcJeuCaption->setVisible(jeu);
    sourceCount.value("Jeu(s) :")->setVisible(jeu);
    btNextIntro->setEnabled(true);
    dbName->setText(folder_);
    pages->setCurrentWidget(pgImport);
    QApplication::restoreOverrideCursor();
}

void TfmDbImport::btPriorImportClick()
{
    pages->setCurrentWidget(pgIntro);
    FilesChange();
}

void TfmDbImport::btNextImportClick()
{
    pages->setCurrentWidget(pgProcess);
    LabProg->setVisible(true);
    Progress->setVisible(true);
    try {
        importer_.Run();
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(ErrorText(e), this);
    }
    btClose->setEnabled(true);
    LabProg->setVisible(false);
    Progress->setVisible(false);
}

void TfmDbImport::reject()
{
    if (importing())
        return;
    QDialog::reject();
}

void TfmDbImport::closeEvent(QCloseEvent* e)
{
    if (importing()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

} // namespace basekeep
