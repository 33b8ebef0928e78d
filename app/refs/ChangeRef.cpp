/*
 * A four-page wizard deletes one pathology, prescriber or profession row and either points the
 * rows that refer to it at another row or clears their reference. ShowModal calls prepare, which
 * sets the texts, key field and listing query for the kind. It fills dbgOld with the referring
 * patients or examinations and dbgNew with the reference table, and bookmarks that table's current
 * row. goTo switches the pages: 0 list, 1 choice, 2 new reference, 3 summary. Entering page 3
 * fills the summary. btLastEndClick changes the references and deletes the bookmarked row in one
 * transaction. btcancelClick returns the table to the bookmark.
 */
#include "ChangeRef.h"

#include "Data.h"
#include "EditHelpers.h"
#include "NameSearch.h"
#include "RefEditors.h"
#include "ui_ChangeRef.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/GradientBackground.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace orvo99 {

using orvo::base::appDictionary;
using orvo::base::translateText;
using namespace orvo::platform;

namespace {
// French UTF-8 literals are decoded, then looked up in the application dictionary.
QString tr8(const char* french) { return translateText(QString::fromUtf8(french)); }

struct KindTexts {
    const char *labRef, *caption, *intro, *selectNew, *associate, *remove, *fin1, *fin2, *fin3;
};
// Indexed by kind_: 0 pathology, 1 prescriber, 2 profession, the same order refTable uses. In fin1
// and fin2, "%s" is replaced by a name in Page3Enter.
const KindTexts kTexts[3] = {
    {"La pathologie :", "d'une pathologie", "est référencé par les patients et les examens suivants :",
     "Choix d'une nouvelle pathologie :",
     "Supprimer la pathologie et en définir une autre pour les examens concernés.",
     "Supprimer la pathologie, les examens concernés n'auront plus de pathologie",
     "La pathologie \"%s\" va être supprimée.", "Les examens concernés vont être associés à la pathologie \"%s\".",
     "Les examens concernés n'auront plus de pathologie"},
    {"Le prescripteur :", "d'un prescripteur", "est référencé par les patients et les examens suivants :",
     "Choix d'un nouveau prescripteur :",
     "Supprimer le prescripteur et en définir un autre pour les examens concernés.",
     "Supprimer le prescripteur, les examens concernés n'auront plus de prescripteur.",
     "Le prescripteur \"%s\" va être supprimé.", "Les examens concernés vont être associés au prescripteur \"%s\".",
     "Les examens concernés n'auront plus de prescripteur."},
    {"La profession :", "d'une profession", "est référencé par les patients :", "Choix d'une nouvelle profession :",
     "Supprimer la profession et en définir une autre pour les patients concernés.",
     "Supprimer la profession, les patients concernés n'auront plus de profession.",
     "La profession \"%s\" va être supprimée.", "Les patients concernés vont être associés à la profession \"%s\".",
     "Les patients concernés n'auront plus de profession."},
};

} // namespace

TfmChangeRef::TfmChangeRef(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmChangeRef>()) {
    ui->setupUi(this);
    orvo::platform::translateWidgets(appDictionary(), this);
    // Gives a title bar without the system buttons, so the wizard is left through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    qList.Name = QStringLiteral("qList");
    qList.setDatabaseName(QStringLiteral("DB"));
    qChange.Name = QStringLiteral("qChange");
    qChange.setDatabaseName(QStringLiteral("DB"));
    pcWizard = ui->pcWizard;
    Page0 = ui->Page0;
    Page1 = ui->Page1;
    Page2 = ui->Page2;
    Page3 = ui->Page3;
    for (GradientBackground* p : {Page0, Page1, Page2, Page3})
        p->setColors(QColor(255, 255, 255), QColor(176, 196, 222));
    labRef = ui->labRef;
    RefName = ui->RefName;
    labIntro = ui->labIntro;
    labSelectNew = ui->labSelectNew;
    labAssociate = ui->labAssociate;
    labDelete = ui->labDelete;
    labFin1 = ui->labFin1;
    labFin2 = ui->labFin2;
    labFin3 = ui->labFin3;
    labFin = ui->labFin;
    rbAssociate = ui->rbAssociate;
    rbDelete = ui->rbDelete;
    edSearch = ui->edSearch;
    dbgOld = ui->dbgOld;
    dbgNew = ui->dbgNew;
    btDisplayNext = ui->btDisplayNext;
    btOptPrior = ui->btOptPrior;
    btOptNext = ui->btOptNext;
    btNewPrior = ui->btNewPrior;
    btNewNext = ui->btNewNext;
    btLastPrior = ui->btLastPrior;
    btLastEnd = ui->btLastEnd;
    btClose = ui->btClose;
    btcancel = ui->btcancel;
    // btClose stays hidden until btLastEndClick shows it in place of btLastEnd.
    btClose->hide();
    // See eventFilter: clicking a label checks its radio button, and Return in the search field
    // acts as Next.
    labAssociate->installEventFilter(this);
    labDelete->installEventFilter(this);
    edSearch->installEventFilter(this);
    connect(btDisplayNext, &QPushButton::clicked, this, &TfmChangeRef::btDisplayNextClick);
    connect(btOptNext, &QPushButton::clicked, this, &TfmChangeRef::btOptNextClick);
    connect(btOptPrior, &QPushButton::clicked, this, &TfmChangeRef::btOptPriorClick);
    connect(btNewNext, &QPushButton::clicked, this, &TfmChangeRef::btNewNextClick);
    connect(btNewPrior, &QPushButton::clicked, this, &TfmChangeRef::btNewPriorClick);
    connect(btLastPrior, &QPushButton::clicked, this, &TfmChangeRef::btLastPriorClick);
    connect(btLastEnd, &QPushButton::clicked, this, &TfmChangeRef::btLastEndClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btcancel, &QPushButton::clicked, this, &TfmChangeRef::btcancelClick);
    // search_ is null until prepare runs. A clicked row is reported so the search continues from
    // it.
    connect(dbgNew, &DBGrid::cellClicked, this, [this] {
        if (search_)
            search_->chosen();
    });
    connect(dbgNew, &DBGrid::cellDoubleClicked, this, [this](int, const QString&) { btNewNextClick(); });
    upperCaseAsTyped(edSearch, [this](const QString& text) { edSearchChange(text); });
}

// The grids are child widgets, deleted by the QDialog base after members such as qList, so they
// are detached first.
TfmChangeRef::~TfmChangeRef() {
    dbgOld->setDataSet(nullptr);
    dbgNew->setDataSet(nullptr);
}

// Returns null when the data module is absent.
dbe::Table* TfmChangeRef::refTable() const {
    TF_Data* d = F_Data();
    if (!d)
        return nullptr;
    return kind_ == 0 ? &d->tPaths : kind_ == 1 ? &d->tPress : &d->tProfs;
}

int TfmChangeRef::currentPage() const { return pcWizard->currentIndex(); }

void TfmChangeRef::goTo(int page) {
    pcWizard->setCurrentIndex(page);
    // Page 2 is the search page, and page 3 needs its summary rebuilt from the current choice.
    if (page == 2)
        edSearch->setFocus();
    if (page == 3)
        Page3Enter();
}

// An out-of-range kind falls back to 0, so kind 5 is treated as a pathology.
void TfmChangeRef::prepare(int kind, int key, const QString& name) {
    kind_ = kind < 0 || kind > 2 ? 0 : kind;
    key_ = key;
    name_ = name;
    keyField_ = kind_ == 0 ? QStringLiteral("PK_PTH") : kind_ == 1 ? QStringLiteral("PK_PRE") : QStringLiteral("PK_PRO");
    const KindTexts& t = kTexts[kind_];
    setWindowTitle(tr8("Assistant pour la suppression %s").replace(QStringLiteral("%s"), tr8(t.caption)));
    labRef->setText(tr8(t.labRef));
    RefName->setText(name);
    labIntro->setText(tr8(t.intro));
    labSelectNew->setText(tr8(t.selectNew));
    labAssociate->setText(tr8(t.associate));
    labDelete->setText(tr8(t.remove));
    fin1_ = tr8(t.fin1);
    fin2_ = tr8(t.fin2);
    labFin3->setText(tr8(t.fin3));
    // The key is bound, never pasted into the statement.
    if (kind_ == 2) {
        // A profession is referred to only by patients, so only their names are listed.
        qList.SQL = QStringList{QStringLiteral("SELECT Patient.Nom, Patient.Prenom"),
                                QStringLiteral("FROM Prof INNER JOIN Patient ON Prof.PK_PRO = Patient.FK_PRO"),
                                QStringLiteral("WHERE Prof.PK_PRO = :key"), QStringLiteral("ORDER BY Patient.Nom COLLATE ORVO_NAME, Patient.Prenom COLLATE ORVO_NAME;")};
        dbgOld->setColumns({{QStringLiteral("Nom"), tr8("Nom"), 200}, {QStringLiteral("Prenom"), tr8("Prénom"), 200}});
    } else {
        const QString ref = kind_ == 0 ? QStringLiteral("Path") : QStringLiteral("Pres");
        const QString fk = kind_ == 0 ? QStringLiteral("FK_PTH") : QStringLiteral("FK_PRE");
        // For kind 0 this joins "Path ON Examen.FK_PTH = Path.PK_PTH" and filters on "Path.PK_PTH
        // = :key". DISTINCT keeps each examination once.
        qList.SQL = QStringList{
            QStringLiteral("SELECT DISTINCT Patient.Nom, Patient.Prenom, Examen.\"Date\", Examen.Intitule"),
            QStringLiteral("FROM (Examen INNER JOIN Patient ON Examen.FK_PAT = Patient.PK_PAT) INNER JOIN %1 ON "
                           "Examen.%2 = %1.%3")
                .arg(ref, fk, keyField_),
            QStringLiteral("WHERE %1.%2 = :key").arg(ref, keyField_),
            QStringLiteral("ORDER BY Patient.Nom COLLATE ORVO_NAME, Patient.Prenom COLLATE ORVO_NAME, Examen.\"Date\";")};
        dbgOld->setColumns({{QStringLiteral("Nom"), tr8("Nom"), 130}, {QStringLiteral("Prenom"), tr8("Prénom"), 130},
                            {QStringLiteral("Date"), tr8("Date"), 90}, {QStringLiteral("Intitule"), tr8("Intitulé"), 160}});
    }
    qList.ParamByName(QStringLiteral("key"))->Value = key;
    qList.Open();
    dbgOld->setDataSet(&qList);
    dbe::Table* ref = refTable();
    dbgNew->setColumns({{QStringLiteral("NOM"), tr8("Nom"), 300}});
    dbgNew->setDataSet(ref);
    // The row deleted at the end is the one current now, found by this bookmark and not by key, so
    // the caller must leave the table on that row.
    mark_ = ref->GetBookmark();
    // The table is then moved so the user can browse and search it on page 2.
    ref->First();
    search_ = std::make_unique<NameSearch>(*ref, QStringLiteral("NOM"));
    goTo(0);
}

// When prepare throws, the error is shown and Rejected is returned without opening the dialog.
int TfmChangeRef::ShowModal(int kind, int key, const QString& name) {
    try {
        prepare(kind, key, name);
    } catch (const std::exception& e) {
        ShowError(e);
        return QDialog::Rejected;
    }
    return dialogs().execDialog(this, QStringLiteral("fmChangeRef"));
}

void TfmChangeRef::btDisplayNextClick() {
    // The row to delete alone in its table: the references can only be cleared.
    if (refTable()->RecordCount() == 1) {
        rbDelete->setChecked(true);
        goTo(3);
    } else {
        goTo(1);
    }
}

void TfmChangeRef::btOptNextClick() { goTo(rbDelete->isChecked() ? 3 : 2); }
void TfmChangeRef::btOptPriorClick() { goTo(0); }
void TfmChangeRef::labAssociateClick() { rbAssociate->setChecked(true); }
void TfmChangeRef::labDeleteClick() { rbDelete->setChecked(true); }

void TfmChangeRef::edSearchChange(const QString& text) {
    if (!search_)
        return;
    try {
        search_->find(text);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

// Returns 0 when the table is missing, closed or empty. 0 is also the value written when
// references are cleared.
int TfmChangeRef::selectedKey() const {
    dbe::Table* t = refTable();
    return t && t->Active() && !t->IsEmpty() ? t->FieldByName(keyField_)->AsInteger() : 0;
}

void TfmChangeRef::btNewNextClick() {
    // Choosing the row being deleted as its own replacement is refused.
    if (selectedKey() == key_) {
        ShowMessage(tr8("Choisissez une nouvelle référence"), this);
        return;
    }
    goTo(3);
}

void TfmChangeRef::btNewPriorClick() { goTo(1); }

void TfmChangeRef::Page3Enter() {
    labFin1->setText(QString(fin1_).replace(QStringLiteral("%s"), name_));
    const bool associate = rbAssociate->isChecked();
    if (associate) {
        dbe::Table* t = refTable();
        // The ref table's current row is the one chosen on page 2.
        labFin2->setText(QString(fin2_).replace(QStringLiteral("%s"), t->FieldByName(QStringLiteral("Nom"))->AsString()));
    }
    labFin2->setVisible(associate);
    labFin3->setVisible(!associate);
    // After the change is done, btLastEnd is hidden and btClose is shown, so focus is left on
    // btClose.
    if (btLastEnd->isVisible() || !btClose->isVisible())
        btLastEnd->setFocus();
}

// Mirrors the forward path: a single-row table went 0→3, associate went 1→2→3, and delete went
// 1→3.
void TfmChangeRef::btLastPriorClick() {
    if (refTable()->RecordCount() == 1)
        goTo(0);
    else if (rbAssociate->isChecked())
        goTo(2);
    else
        goTo(1);
}

void TfmChangeRef::btLastEndClick() {
    TF_Data* d = F_Data();
    dbe::Table* ref = refTable();
    if (!d || !ref)
        return;
    WaitCursor wait;
    // Clearing writes 0. Associating writes the key chosen on page 2.
    const int newValue = rbDelete->isChecked() ? 0 : selectedKey();
    const QString table = kind_ == 2 ? QStringLiteral("Patient") : QStringLiteral("Examen");
    const QString fk = kind_ == 0 ? QStringLiteral("FK_PTH") : kind_ == 1 ? QStringLiteral("FK_PRE") : QStringLiteral("FK_PRO");
    // For kind 1 this gives "UPDATE Examen SET FK_PRE = :new WHERE FK_PRE = :old".
    qChange.SQL = QStringList{QStringLiteral("UPDATE %1 SET %2 = :new").arg(table, fk), QStringLiteral("WHERE %1 = :old").arg(fk)};
    qChange.ParamByName(QStringLiteral("new"))->Value = newValue;
    qChange.ParamByName(QStringLiteral("old"))->Value = key_;
    // The buttons are switched before the work, so whether it fails or succeeds the dialog can
    // then only be closed.
    btLastEnd->hide();
    btClose->show();
    btClose->setFocus();
    btLastPrior->setEnabled(false);
    btcancel->setEnabled(false);
    // The references and the row go together or not at all.
    dbe::Database& db = *d->DB;
    try {
        // Both the referring table and the reference table take part in the transaction.
        db.StartTransaction({table, ref->TableName()});
        qChange.ExecSQL();
        // The user may have moved the table on page 2, so the bookmarked row is made current
        // before Delete.
        ref->GotoBookmark(mark_);
        ref->Delete();
        db.Commit();
    } catch (const std::exception& e) {
        // Errors from the rollback and refresh are swallowed, so the message shows the original
        // failure.
        if (db.InTransaction()) {
            try {
                db.Rollback();
            } catch (...) {
            }
        }
        try {
            // Re-reads the table so it shows its state after the rollback.
            ref->Refresh();
        } catch (...) {
        }
        labFin->setText(tr8("Echec ... ") + errorText(e));
        return;
    }
    // The row is deleted, so its bookmark is dropped.
    mark_ = dbe::Bookmark();
    // The change is already committed. A failed refresh here is only reported and does not undo
    // it.
    try {
        if (kind_ == 2)
            d->tPat.Refresh();
        else
            d->tExa.Refresh();
        dbe::Table* lookup = kind_ == 0 ? &d->tPath : kind_ == 1 ? &d->tPres : &d->tProf;
        if (lookup->Active())
            lookup->Refresh();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    // Tells listeners which kind of reference table changed.
    emit refChanges().changed(kind_ == 0 ? rtPathology : kind_ == 1 ? rtPrescriber : rtProfession);
    labFin->setText(tr8("Opération réussie ..."));
}

// Moves the table back to the row it was on when the wizard opened. A bookmark that can't be
// reached is ignored.
void TfmChangeRef::btcancelClick() {
    dbe::Table* ref = refTable();
    try {
        if (ref && mark_.isValid() && ref->BookmarkValid(mark_))
            ref->GotoBookmark(mark_);
    } catch (const std::exception&) {
    }
    mark_ = dbe::Bookmark();
    reject();
}

// Return or Enter in the search field is consumed, so it does not also trigger the dialog's
// default button.
bool TfmChangeRef::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == labAssociate)
            labAssociateClick();
        else if (watched == labDelete)
            labDeleteClick();
    } else if (watched == edSearch && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            btNewNextClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvo99
