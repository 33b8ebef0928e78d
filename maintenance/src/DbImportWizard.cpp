/*
 * Provides the wizard dialog for importing a Paradox database folder. The intro page chooses the
 * folder, which is checked again on every change. "Next" connects the importer, fills the source
 * counts and moves to the import page. "Commencer" runs the importer while its hooks refresh the
 * added counts on the process page. Both count panels and showCounts depend on kCaptions: the
 * labels are looked up by these exact strings, and their position matches the order of the counted
 * values.
 */
#include <basekeep/DbImportWizard.h>
#include <basekeep/ImportWizards.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace basekeep {

namespace {

// The order must match the values array in showCounts, and Norme(s) and Jeu(s) are also looked up
// by these literal strings.
const QStringList kCaptions{"Patient(s) :",    "Examen(s) :",     "Mesure(s) :",     "Prescripteur(s) :", "Utilisateur(s) :",
                            "Profession(s) :", "Pathologie(s) :", "Norme(s) :",      "Jeu(s) :"};

} // namespace

void RunDbImportWizard(QWidget* parent)
{
    // The dialog is built through MakeImportWizard, so a target base that lacks a table fails with
    // the explanatory message.
    runImportWizard(parent, QStringLiteral("TfmDbImport"),
                    [](QWidget* p) { return MakeImportWizard([p] { return new TfmDbImport(p); }); });
}

TfmDbImport::TfmDbImport(QWidget* parent) : ImportWizardBase(QStringLiteral("fmDbImport"), parent)
{
    buildIntroPage({QStringLiteral("Importation d'une base de données"), QStringLiteral("PARADOX")}, 150);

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
        v->addWidget(countPanel(pgImport, kCaptions, sourceCount, false, nullptr, &captions));
        // The Norme and Jeu captions are kept so that they can be hidden when the source has no
        // such tables.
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

    buildProcessPage(kCaptions, false);
    setMinimumWidth(460);

    connect(btNextIntro, &QPushButton::clicked, this, &TfmDbImport::btNextIntroClick);
    connect(btPriorImport, &QPushButton::clicked, this, &TfmDbImport::btPriorImportClick);
    connect(btNextImport, &QPushButton::clicked, this, &TfmDbImport::btNextImportClick);
    connect(btImportCancel, &QPushButton::clicked, this, &QDialog::reject);
    wireHooks(importer_, [this](const DbImporter::Counts& c) { showCounts(c, false); });

    // FormCreate: the target tables are open (importer_); the first page
    pages->setCurrentWidget(pgIntro);
    // Checks the starting folder at once, so the intro page opens with its state already shown.
    FilesChange();
}

TfmDbImport::~TfmDbImport() = default;   // FormDestroy: the importer closes every table

void TfmDbImport::FilesChange()
{
    check_ = DbImporter::CheckFolder(folder_);
    showFolder(check_);
}

void TfmDbImport::showCounts(const DbImporter::Counts& c, bool source)
{
    QMap<QString, QLabel*>& labels = source ? sourceCount : addedCount;
    // These are nine values in caption order; the loop indexes them by caption position, so
    // kCaptions may not grow past nine.
    const int values[9] = {c.patients, c.examens, c.mesures, c.prescripteurs, c.users, c.professions, c.pathologies, c.normes, c.jeux};
    for (int i = 0; i < kCaptions.size(); ++i)
        labels.value(kCaptions[i])->setText(QString::number(values[i]));
    if (!source) {
        // The number of patients already present is shown separately, in parentheses.
        presentCount->setText(QStringLiteral("(%1)").arg(c.present));
        // repaint draws the labels at once instead of waiting for the event loop.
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
        // The wait cursor is restored before the error is shown, and the wizard stays on the intro
        // page.
        QApplication::restoreOverrideCursor();
        connectFailed(ErrorText(e));
        return;
    }
    showCounts(importer_.sourceCounts(), true);
    // The Norme and Jeu counts are shown only when the connected source has those tables.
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
    runImport([this] { importer_.Run(); });
}

} // namespace basekeep
