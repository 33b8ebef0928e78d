/*
 * Runs a page-by-page dialog that imports an Access database into the current database. The intro
 * page lists the chosen folder's files. Once exactly one has the expected name, Next opens it
 * through a replaceable opener and gives it to the importer, whose source totals fill the import
 * page. The user page maps the selected row to a user key through a list kept parallel to the
 * rows. Begin runs the importer with that key while its hooks push running totals to the process
 * page. FullAccessImport, read once in the constructor, sets the importer, the title and a flag
 * passed to the count panels.
 */
#include <basekeep/DbImport.h>
#include <basekeep/ImportWizards.h>
#include <basekeep/MdbImportWizard.h>
#include <basekeep/Windows.h>

#include <dbe/Dbe.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace basekeep {

namespace {

// The opener lives in a function-local static, so it exists on first use. Every source opening
// goes through it, and a call to setOpener changes it for every later wizard.
TfmMdbImport::Opener& opener()
{
    static TfmMdbImport::Opener o = [](const QString& path) { return orvo::platform::openMdb(path); };
    return o;
}

} // namespace

void TfmMdbImport::setOpener(Opener o)
{
    // An empty opener is never stored: passing one puts back the default that opens the path with
    // openMdb.
    opener() = o ? std::move(o) : [](const QString& path) { return orvo::platform::openMdb(path); };
}

void RunMdbImportWizard(QWidget* parent)
{
    runImportWizard(parent, QStringLiteral("TfmMdbImport"),
                    [](QWidget* p) { return MakeImportWizard([p] { return new TfmMdbImport(p); }); });
}

TfmMdbImport::TfmMdbImport(QWidget* parent)
    : ImportWizardBase(QStringLiteral("fmMdbImport"), parent), importer_(FullAccessImport == 1), full_(FullAccessImport == 1)
{
    Titre = buildIntroPage({full_ ? QStringLiteral("Importation d'une base de données ACCESS")
                                  : QStringLiteral("Importation des patients d'une base ACCESS")},
                           120)
                .first();

    pgUser = new QWidget(pages);
    {
        auto* v = new QVBoxLayout(pgUser);
        v->addWidget(new QLabel(QStringLiteral("Définissez l'utilisateur courant :"), pgUser));
        dbgUser = new QTableWidget(0, 1, pgUser);
        dbgUser->setHorizontalHeaderLabels({QStringLiteral("Nom")});
        dbgUser->horizontalHeader()->setStretchLastSection(true);
        dbgUser->verticalHeader()->hide();
        dbgUser->setSelectionBehavior(QAbstractItemView::SelectRows);
        dbgUser->setSelectionMode(QAbstractItemView::SingleSelection);
        dbgUser->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->addWidget(dbgUser);
        btPriorUser = new QPushButton(QStringLiteral("< &Précédent"), pgUser);
        btNextUser = new QPushButton(QStringLiteral("&Suivant >"), pgUser);
        btUserCancel = new QPushButton(QStringLiteral("&Annuler"), pgUser);
        v->addLayout(buttonRow({btPriorUser, btNextUser, btUserCancel}));
    }
    pages->addWidget(pgUser);

    pgImport = new QWidget(pages);
    {
        auto* v = new QVBoxLayout(pgImport);
        v->addWidget(new QLabel(QStringLiteral("Import de la base de données :"), pgImport));
        dbName = new QLabel(pgImport);
        dbName->setWordWrap(true);
        v->addWidget(dbName);
        v->addWidget(new QLabel(QStringLiteral("Utilisateur courant :"), pgImport));
        dbUser = new QLabel(pgImport);
        v->addWidget(dbUser);
        v->addWidget(new QLabel(QStringLiteral("Contenu de la base de données :"), pgImport));
        PanelContenu = countPanel(pgImport, {"Patient(s) :", "Mesure(s) :", "Type(s) :", "Jeu(s) :"}, sourceCount, !full_);
        v->addWidget(PanelContenu);
        for (const char* notice : {"L'importation d'un patient n'est possible que si les champs NOM, PRENOM et DATE de "
                                   "NAISSANCE sont renseignés !",
                                   "L'importation d'une base de données importante peut prendre plusieurs minutes et ce "
                                   "processus ne peut pas être interrompu !"}) {
            auto* l = new QLabel(QString::fromUtf8(notice), pgImport);
            l->setWordWrap(true);
            v->addWidget(l);
        }
        v->addStretch();
        btPriorImport = new QPushButton(QStringLiteral("< &Précédent"), pgImport);
        btNextImport = new QPushButton(QStringLiteral("&Commencer"), pgImport);
        btImportCancel = new QPushButton(QStringLiteral("&Annuler"), pgImport);
        v->addLayout(buttonRow({btPriorImport, btNextImport, btImportCancel}));
    }
    pages->addWidget(pgImport);

    PanelCompteRendu = buildProcessPage({"Patient(s) :", "Mesure(s) :", "Type(s) :", "Norme(s) :", "Jeu(s) :"}, !full_);
    setMinimumWidth(480);

    connect(btNextIntro, &QPushButton::clicked, this, &TfmMdbImport::btNextIntroClick);
    connect(btPriorUser, &QPushButton::clicked, this, &TfmMdbImport::btPriorUserClick);
    connect(btNextUser, &QPushButton::clicked, this, &TfmMdbImport::btNextUserClick);
    connect(btPriorImport, &QPushButton::clicked, this, &TfmMdbImport::btPriorImportClick);
    connect(btNextImport, &QPushButton::clicked, this, &TfmMdbImport::btNextImportClick);
    for (QPushButton* b : {btUserCancel, btImportCancel})
        connect(b, &QPushButton::clicked, this, &QDialog::reject);

    // Progress reported by the importer reaches the process page through showCounts.
    wireHooks(importer_, [this](const MdbImporter::Counts& c) { showCounts(c); });

    // the users of the target, for the choice of the current one
    dbe::Table users(QStringLiteral("DB"), QStringLiteral("Users.DB"));
    users.Open();
    // userKeys_ grows in step with the rows, so row n's key is userKeys_[n]; for example, the
    // third name listed has its PK_USE in userKeys_[2].
    for (users.First(); !users.Eof(); users.Next()) {
        const int row = dbgUser->rowCount();
        dbgUser->insertRow(row);
        dbgUser->setItem(row, 0, new QTableWidgetItem(users.FieldByName(QStringLiteral("NOM"))->AsString()));
        userKeys_ << users.FieldByName(QStringLiteral("PK_USE"))->AsInteger();
    }
    // Preselecting the first row means Next on the user page yields a real key whenever Users.DB
    // has any row.
    if (dbgUser->rowCount() > 0)
        dbgUser->selectRow(0);
    pages->setCurrentWidget(pgIntro);
    // Called last so that the Next button and the folder message match folder_ as soon as the
    // dialog opens.
    FilesChange();
}

TfmMdbImport::~TfmMdbImport() = default;

void TfmMdbImport::FilesChange()
{
    Files->clear();
    // The match ignores case, so a folder holding the expected name in two spellings yields two
    // entries and leaves Next disabled.
    if (!folder_.isEmpty())
        for (const QString& e : QDir(folder_).entryList(QDir::Files))
            if (e.compare(QLatin1String(kAccessFileName), Qt::CaseInsensitive) == 0)
                Files->addItem(e);
    // Next is enabled only with exactly one match; btNextIntroClick relies on this when it reads
    // item 0.
    btNextIntro->setEnabled(Files->count() == 1);
    // why "Suivant >" stays grey: the one file name the wizard takes
    const QString name = QString::fromLatin1(kAccessFileName);
    // Each branch names the one obstacle to enabling Next. An empty folder and a valid single
    // match both clear the message.
    if (folder_.isEmpty())
        showFolderState(QString());
    else if (!QDir(folder_).exists())
        showFolderState(QStringLiteral("Le dossier %1 n'existe pas.").arg(folder_));
    else if (Files->count() == 0)
        showFolderState(QStringLiteral("Aucun fichier %1 dans ce dossier : choisissez le dossier de la base Telmora Access "
                                       "(son fichier s'appelle %1).")
                            .arg(name));
    else if (Files->count() > 1)
        showFolderState(QStringLiteral("Plusieurs fichiers %1 dans ce dossier (noms écrits en minuscules et majuscules) : "
                                       "gardez-en un seul.")
                            .arg(name));
    else
        showFolderState(QString());
}

void TfmMdbImport::btNextIntroClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Disabled while the file opens so it cannot be started twice; both the failure path and the
    // success path enable it again.
    btNextIntro->setEnabled(false);
    try {
        // A throw here leaves the wizard on the intro page with the previous source still set on
        // the importer.
        importer_.setSource(opener()(QDir(folder_).filePath(Files->item(0)->text())), folder_);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        QString error = ErrorText(e);
        // An Access error's own message replaces the generic error text.
        if (auto* a = dynamic_cast<const orvo::platform::AccessError*>(&e))
            error = a->Message();
        btNextIntro->setEnabled(true);
        connectFailed(error);
        return;
    }
    // sourceCount is looked up by label text, so these keys must match the labels given to
    // countPanel exactly.
    sourceCount.value("Patient(s) :")->setText(QString::number(importer_.sourcePatients()));
    sourceCount.value("Mesure(s) :")->setText(QString::number(importer_.sourceSequences()));
    sourceCount.value("Type(s) :")->setText(QString::number(importer_.sourceTypes()));
    sourceCount.value("Jeu(s) :")->setText(QString::number(importer_.sourceExercices()));
    btNextIntro->setEnabled(true);
    dbName->setText(folder_);
    pages->setCurrentWidget(pgUser);
    QApplication::restoreOverrideCursor();
}

void TfmMdbImport::btPriorUserClick()
{
    pages->setCurrentWidget(pgIntro);
    // The listing is rebuilt because the folder's files may have changed while the user was on
    // later pages.
    FilesChange();
}

void TfmMdbImport::btNextUserClick()
{
    const int row = dbgUser->currentRow();
    // With no selected row, or a row beyond the keys, the user key falls back to 0.
    CurrentUser = row >= 0 && row < userKeys_.size() ? userKeys_[row] : 0;
    dbUser->setText(row >= 0 && dbgUser->item(row, 0) ? dbgUser->item(row, 0)->text() : QString());
    pages->setCurrentWidget(pgImport);
}

void TfmMdbImport::btPriorImportClick() { pages->setCurrentWidget(pgUser); }

void TfmMdbImport::showCounts(const MdbImporter::Counts& c)
{
    addedCount.value("Patient(s) :")->setText(QString::number(c.patients));
    addedCount.value("Mesure(s) :")->setText(QString::number(c.mesures));
    addedCount.value("Type(s) :")->setText(QString::number(c.types));
    addedCount.value("Norme(s) :")->setText(QString::number(c.normes));
    addedCount.value("Jeu(s) :")->setText(QString::number(c.jeux));
    // The number of records already present is shown in parentheses beside the added totals.
    presentCount->setText(QStringLiteral("(%1)").arg(c.present));
}

void TfmMdbImport::btNextImportClick()
{
    // CurrentUser is the key set by btNextUserClick, the only way the wizard reaches this page.
    runImport([this] { importer_.Run(CurrentUser); });
}

} // namespace basekeep
