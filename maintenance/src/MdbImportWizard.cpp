#include <basekeep/DbImport.h>
#include <basekeep/ImportWizards.h>
#include <basekeep/MdbImportWizard.h>
#include <basekeep/Windows.h>

#include <dbe/Dbe.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace basekeep {

namespace {

TfmMdbImport::Opener& opener()
{
    static TfmMdbImport::Opener o = [](const QString& path) { return orvo::platform::openMdb(path); };
    return o;
}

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

// A panel of captions and counts; in the patients-only mode only its first line shows.
QWidget* countPanel(QWidget* parent, const QStringList& captions, QMap<QString, QLabel*>& out, bool patientsOnly,
                    QLabel** extra = nullptr)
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
    }
    grid->setColumnStretch(3, 1);
    return panel;
}

} // namespace

void TfmMdbImport::setOpener(Opener o)
{
    opener() = o ? std::move(o) : [](const QString& path) { return orvo::platform::openMdb(path); };
}

void RunMdbImportWizard(QWidget* parent)
{
    std::unique_ptr<TfmMdbImport> w;
    try {
        w = std::make_unique<TfmMdbImport>(parent);
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(ErrorText(e), parent);
        return;
    }
    orvo::platform::dialogs().execDialog(w.get(), QStringLiteral("TfmMdbImport"));
}

TfmMdbImport::TfmMdbImport(QWidget* parent) : QDialog(parent), importer_(FullAccessImport == 1), full_(FullAccessImport == 1)
{
    setObjectName(QStringLiteral("fmMdbImport"));
    setWindowTitle(QStringLiteral("Assistant pour l'importation d'une base de données"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    pages = new QStackedWidget(this);
    layout->addWidget(pages);

    pgIntro = new QWidget(pages);
    {
        auto* v = new QVBoxLayout(pgIntro);
        Titre = heading(full_ ? QStringLiteral("Importation d'une base de données ACCESS")
                              : QStringLiteral("Importation des patients d'une base ACCESS"),
                        pgIntro);
        v->addWidget(Titre);
        v->addSpacing(8);
        v->addWidget(new QLabel(QStringLiteral("Base de données à importer :"), pgIntro));
        auto* row = new QHBoxLayout;
        dbPath = new QLineEdit(pgIntro);
        dbPath->setReadOnly(true);
        btBrowse = new QPushButton(QStringLiteral("Parcourir..."), pgIntro);
        row->addWidget(dbPath, 1);
        row->addWidget(btBrowse);
        v->addLayout(row);
        Files = new QListWidget(pgIntro);
        Files->setEnabled(false);
        Files->setMinimumHeight(120);
        v->addWidget(Files);
        btNextIntro = new QPushButton(QStringLiteral("&Suivant >"), pgIntro);
        btNextIntro->setDefault(true);
        btIntroCancel = new QPushButton(QStringLiteral("&Annuler"), pgIntro);
        v->addLayout(buttonRow({btNextIntro, btIntroCancel}));
    }
    pages->addWidget(pgIntro);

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

    pgProcess = new QWidget(pages);
    {
        auto* v = new QVBoxLayout(pgProcess);
        LabProg = new QLabel(QStringLiteral("Importation en cours ... Patientez S.V.P."), pgProcess);
        v->addWidget(LabProg);
        Progress = new QProgressBar(pgProcess);
        Progress->setTextVisible(false);
        v->addWidget(Progress);
        PanelCompteRendu = countPanel(pgProcess, {"Patient(s) :", "Mesure(s) :", "Type(s) :", "Norme(s) :", "Jeu(s) :"},
                                      addedCount, !full_, &presentCount);
        v->addWidget(PanelCompteRendu);
        v->addWidget(new QLabel(QStringLiteral("Compte rendu :"), pgProcess));
        reReport = new QTextEdit(pgProcess);
        reReport->setReadOnly(true);
        reReport->setMinimumHeight(100);
        v->addWidget(reReport);
        btClose = new QPushButton(QStringLiteral("&Ok"), pgProcess);
        btClose->setEnabled(false);
        v->addLayout(buttonRow({btClose}));
    }
    pages->addWidget(pgProcess);
    setMinimumWidth(480);

    connect(btBrowse, &QPushButton::clicked, this, [this] {
        QString f = folder_;
        if (orvo::platform::dialogs().selectFolder(QStringLiteral("Base de données à importer :"), f, this))
            setFolder(f);
    });
    connect(btNextIntro, &QPushButton::clicked, this, &TfmMdbImport::btNextIntroClick);
    connect(btPriorUser, &QPushButton::clicked, this, &TfmMdbImport::btPriorUserClick);
    connect(btNextUser, &QPushButton::clicked, this, &TfmMdbImport::btNextUserClick);
    connect(btPriorImport, &QPushButton::clicked, this, &TfmMdbImport::btPriorImportClick);
    connect(btNextImport, &QPushButton::clicked, this, &TfmMdbImport::btNextImportClick);
    for (QPushButton* b : {btIntroCancel, btUserCancel, btImportCancel, btClose})
        connect(b, &QPushButton::clicked, this, &QDialog::reject);

    MdbImporter::Hooks hooks;
    hooks.pump = [] { QApplication::processEvents(); };
    hooks.started = [this](int max) {
        Progress->setMaximum(std::max(max, 1));
        Progress->setValue(0);
    };
    hooks.progress = [this](int p) { Progress->setValue(p); };
    hooks.counted = [this](const MdbImporter::Counts& c) { showCounts(c); };
    hooks.report = [this](const QString& line) { reReport->append(line); };
    importer_.setHooks(std::move(hooks));

    // the users of the target, for the choice of the current one
    dbe::Table users(QStringLiteral("DB"), QStringLiteral("Users.DB"));
    users.Open();
    for (users.First(); !users.Eof(); users.Next()) {
        const int row = dbgUser->rowCount();
        dbgUser->insertRow(row);
        dbgUser->setItem(row, 0, new QTableWidgetItem(users.FieldByName(QStringLiteral("NOM"))->AsString()));
        userKeys_ << users.FieldByName(QStringLiteral("PK_USE"))->AsInteger();
    }
    if (dbgUser->rowCount() > 0)
        dbgUser->selectRow(0);
    pages->setCurrentWidget(pgIntro);
    FilesChange();
}

TfmMdbImport::~TfmMdbImport() = default;

void TfmMdbImport::setFolder(const QString& folder)
{
    folder_ = folder;
    dbPath->setText(folder);
    FilesChange();
}

void TfmMdbImport::FilesChange()
{
    Files->clear();
    if (!folder_.isEmpty())
        for (const QString& e : QDir(folder_).entryList(QDir::Files))
            if (e.compare(QLatin1String(kAccessFileName), Qt::CaseInsensitive) == 0)
                Files->addItem(e);
    btNextIntro->setEnabled(Files->count() == 1);
}

void TfmMdbImport::btNextIntroClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btNextIntro->setEnabled(false);
    try {
        importer_.setSource(opener()(QDir(folder_).filePath(Files->item(0)->text())), folder_);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        QString error = ErrorText(e);
        if (auto* a = dynamic_cast<const orvo::platform::AccessError*>(&e))
            error = a->Message();
        btNextIntro->setEnabled(true);
        orvo::platform::ShowMessage(QStringLiteral("Connection à la base de données %1 impossible").arg(folder_)
                                        + QStringLiteral("\n\n") + error,
                                    this);
        return;
    }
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
    FilesChange();
}

void TfmMdbImport::btNextUserClick()
{
    const int row = dbgUser->currentRow();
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
    presentCount->setText(QStringLiteral("(%1)").arg(c.present));
}

void TfmMdbImport::btNextImportClick()
{
    pages->setCurrentWidget(pgProcess);
    LabProg->setVisible(true);
    Progress->setVisible(true);
    try {
        importer_.Run(CurrentUser);
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(ErrorText(e), this);
    }
    btClose->setEnabled(true);
    LabProg->setVisible(false);
    Progress->setVisible(false);
}

void TfmMdbImport::reject()
{
    if (importing())
        return;
    QDialog::reject();
}

void TfmMdbImport::closeEvent(QCloseEvent* e)
{
    if (importing()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

} // namespace basekeep
