/*
 * TfmRefEditor holds a RefEditorKind, which picks the data module's table and lookup table, the
 * key and name fields, and the name index. Each subclass sets up its form and then calls bind,
 * which wires the grid, search box, buttons and NameSearch. Adding and renaming go through the
 * virtual addRow and renameRow. Both check the name index for duplicates and end in changedLookup,
 * which refreshes the lookup table and emits refChanges().changed. Deleting counts references with
 * the DQ_1 query and then either deletes the row, opens TfmChangeRef or refuses. showRefEditor
 * builds the editor that matches a table number.
 */
#include "RefEditors.h"

#include "ChangeRef.h"
#include "Data.h"
#include "EditHelpers.h"
#include "Forms.h"
#include "Options.h"
#include "NameSearch.h"
#include "Pres.h"
#include "ui_RefEditor.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace orvo99 {

using orvo::base::appDictionary;
using orvo::base::translateText;
using namespace orvo::platform;

// A function-local static: created on first use, and a single instance shared by every editor and
// by whoever connects to it.
RefChanges& refChanges() {
    static RefChanges r;
    return r;
}

namespace {
QString tr8(const char* french) { return translateText(QString::fromUtf8(french)); }

// Professions are referred to by Patient.FK_PRO, and their name field is spelt "Nom". Wizard kind
// 2 is the profession kind of TfmChangeRef.
RefEditorKind profKind() {
    return {rtProfession, tr8("Professions"), QStringLiteral("DG_Prof"), tr8("Ajout de la profession"), tr8("Professions"),
            QStringLiteral("PK_PRO"), QStringLiteral("Nom"), QStringLiteral("Profession existante"),
            QStringLiteral("Patient"), QStringLiteral("FK_PRO"), 2};
}
RefEditorKind pathKind() {
    return {rtPathology, tr8("Pathologies"), QStringLiteral("DG_Patho"), tr8("Ajout de la pathologie"), tr8("Pathologies"),
            QStringLiteral("PK_PTH"), QStringLiteral("NOM"), QStringLiteral("Pathologie existante"),
            QStringLiteral("Examen"), QStringLiteral("FK_PTH"), 0};
}
// Wizard kind -1 makes B_DelClick refuse to delete an operator that is still referred to, instead
// of opening the wizard.
RefEditorKind userKind() {
    return {rtOperator, tr8("Utilisateurs"), QStringLiteral("dg_User"), tr8("Utilisateurs"), tr8("Utilisateurs"),
            QStringLiteral("PK_USE"), QStringLiteral("NOM"), QStringLiteral("Utilisateur existant"),
            QStringLiteral("Patient"), QStringLiteral("FK_USE"), -1};
}


// The editor's table open (the editors leave it open: the main window reads it too).
void ensureOpen(dbe::Table* t) {
    if (t && !t->Active())
        t->Open();
}
} // namespace

TfmRefEditor::TfmRefEditor(const RefEditorKind& kind, QWidget* parent) : QDialog(parent), kind_(kind) {
    setWindowTitle(QString());
    // Closing only ends the modal loop; showRefEditor deletes the editor itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TfmRefEditor::~TfmRefEditor() {
    // grid is null when bind was never reached, so the check guards the unbinding.
    if (grid)
        grid->setDataSet(nullptr);
}

dbe::Table* TfmRefEditor::table() const {
    TF_Data* d = F_Data();
    if (!d)
        return nullptr;
    switch (kind_.table) {
    case rtProfession: return &d->tProfs;
    case rtPathology: return &d->tPaths;
    case rtPrescriber: return &d->tPress;
    // Every other kind, that is rtOperator, maps to tUsers. lookup below follows the same rule
    // with tUser.
    default: return &d->tUsers;
    }
}

dbe::Table* TfmRefEditor::lookup() const {
    TF_Data* d = F_Data();
    if (!d)
        return nullptr;
    switch (kind_.table) {
    case rtProfession: return &d->tProf;
    case rtPathology: return &d->tPath;
    case rtPrescriber: return &d->tPres;
    default: return &d->tUser;
    }
}

void TfmRefEditor::bind(QLabel* title, QLineEdit* search, QToolButton* n, QToolButton* m, QToolButton* d, QToolButton* c,
                        DBGrid* g) {
    panTitle = title;
    edSearch = search;
    B_New = n;
    B_Mod = m;
    B_Del = d;
    B_Close = c;
    grid = g;
    orvo::platform::translateWidgets(appDictionary(), this);
    panTitle->setText(kind_.title);
    QFont f = panTitle->font();
    f.setBold(true);
    // For example, a 10-point title becomes 12 points.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    panTitle->setFont(f);
    grid->setObjectName(kind_.gridName);
    // The table is opened before the grid and NameSearch receive it. NameSearch dereferences
    // table(), so bind needs the data module to exist.
    ensureOpen(table());
    grid->setDataSet(table());
    search_ = std::make_unique<NameSearch>(*table(), kind_.nameField);
    connect(grid, &DBGrid::cellClicked, this, [this] { search_->chosen(); });
    connect(B_New, &QToolButton::clicked, this, &TfmRefEditor::B_NewClick);
    connect(B_Mod, &QToolButton::clicked, this, &TfmRefEditor::B_ModClick);
    connect(B_Del, &QToolButton::clicked, this, &TfmRefEditor::B_DelClick);
    // Each change of the box's text, forced to upper case, reaches edSearchChange.
    upperCaseAsTyped(edSearch, [this](const QString& text) { edSearchChange(text); });
}

void TfmRefEditor::keyReleaseEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_F2: B_NewClick(); break;
    case Qt::Key_F3: B_ModClick(); break;
    case Qt::Key_F4: B_DelClick(); break;
    // F5 clicks the button instead of calling a slot, so each editor's own close handler runs:
    // accept for the one-name editors, B_CloseClick for prescribers.
    case Qt::Key_F5: B_Close->click(); break;
    case Qt::Key_F6: edSearch->setFocus(); break;
    // Other keys go to QDialog and are not accepted here.
    default: QDialog::keyReleaseEvent(e); return;
    }
    e->accept();
}

void TfmRefEditor::showMessage(const QString& text) { ShowMessage(text, this); }

int TfmRefEditor::currentKey() const {
    dbe::Table* t = table();
    if (!t || !t->Active() || t->IsEmpty())
        return 0;
    // 0 also answers "no row", and callers treat it as "none".
    return t->FieldByName(kind_.keyField)->AsInteger();
}

QString TfmRefEditor::rowName() const {
    dbe::Table* t = table();
    return t && t->Active() && !t->IsEmpty() ? t->FieldByName(kind_.nameField)->AsString() : QString();
}

int TfmRefEditor::otherRowNamed(const QVariantList& names, int ownKey) const {
    // The name index compares without case: so does the look-up, through the table's own index.
    dbe::Table* t = table();
    // Both index settings are saved because the table may be ordered by a named index or by field
    // names (TfmUser uses PK_USE). Only the one in use is restored.
    const QString saved = t->IndexName();
    const QString savedFields = t->IndexFieldNames();
    const int back = currentKey();
    int found = 0;
    t->setIndexName(kind_.nameIndex);
    if (t->FindKey(names)) {
        const int key = t->FieldByName(kind_.keyField)->AsInteger();
        // Finding the row itself gives 0. For example, renaming key 7 from "DUPONT" to "Dupont"
        // finds key 7 and reports no other row.
        if (key != ownKey)
            found = key;
    }
    if (!savedFields.isEmpty())
        t->setIndexFieldNames(savedFields);
    else
        t->setIndexName(saved);
    // An empty table gives back = 0, and no relocation is done.
    if (back)
        t->Locate(kind_.keyField, back);
    return found;
}

void TfmRefEditor::changedLookup() {
    // The lookup is refreshed only when it is open, but the signal is emitted every time.
    if (dbe::Table* l = lookup(); l && l->Active())
        l->Refresh();
    emit refChanges().changed(kind_.table);
}

void TfmRefEditor::B_NewClick() {
    try {
        // An exception from the subclass's addRow is shown, and the editor stays open.
        addRow();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmRefEditor::B_ModClick() {
    try {
        renameRow();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

int TfmRefEditor::appendNamed(const QString& name) {
    dbe::Table* t = table();
    // An empty name, as from a cancelled or blank input box, adds nothing and returns 0.
    if (name.isEmpty() || !t)
        return 0;
    ensureOpen(t);
    t->setIndexName(kind_.nameIndex);
    if (t->FindKey({name}))
        return 0; // the name is there already
    t->Append();
    t->FieldByName(kind_.nameField)->setAsString(name);
    t->Post();
    // The key is read from the row just posted.
    return t->FieldByName(kind_.keyField)->AsInteger();
}

void TfmRefEditor::addRow() {
    // changedLookup runs only when a row was added, that is when the returned key is not 0.
    if (appendNamed(fmInputBox()->ShowModal(kind_.addTitle, tr8("Nom"), QString())))
        changedLookup();
}

bool TfmRefEditor::renameCurrent() {
    dbe::Table* t = table();
    if (!t || !t->Active() || t->IsEmpty())
        return false;
    const int key = currentKey();
    const QString old = rowName();
    const QString name = fmInputBox()->ShowModal(kind_.renameTitle, tr8("Nom"), old);
    // A cancelled or unchanged name stops silently. The comparison is case-sensitive, so a change
    // of case alone goes on to the duplicate check.
    if (name.isEmpty() || name == old)
        return false;
    // A change of case only finds the row itself: that is no duplicate.
    if (otherRowNamed({name}, key) != 0) {
        showMessage(tr8("Référence existante !"));
        return false;
    }
    // The cursor is put back on the row by key before Edit, so the name is written to the row that
    // was asked about.
    t->Locate(kind_.keyField, key);
    t->Edit();
    t->FieldByName(kind_.nameField)->setAsString(name);
    t->Post();
    return true;
}

void TfmRefEditor::renameRow() {
    if (renameCurrent())
        changedLookup();
}

void TfmRefEditor::B_DelClick() {
    dbe::Table* t = table();
    TF_Data* d = F_Data();
    // There is nothing to delete when the table is closed, past its end, or holding a row still
    // being inserted.
    if (!t || !d || !t->Active() || t->Eof() || t->State() == dbe::DataSetState::Insert)
        return;
    const int key = currentKey();
    const QString name = rowName();
    try {
        int count = 0;
        {
            // The wait cursor lasts only while counting; its scope closes before any message or
            // wizard appears.
            WaitCursor wait;
            QStringList tables{kind_.countTable};
            // An operator is referred to by patients, examinations and measurements alike.
            if (kind_.table == rtOperator)
                tables << QStringLiteral("Examen") << QStringLiteral("Mesure");
            for (const QString& table : tables) {
                d->DQ_1.Close();
                // For example, deleting operator key 3 counts the Patient, Examen and Mesure rows
                // whose FK_USE is 3, and adds the three counts together.
                d->DQ_1.SQL = QStringList{QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :key").arg(table, kind_.countField)};
                d->DQ_1.ParamByName(QStringLiteral("key"))->Value = key;
                count += d->DQ_1.scalar().toInt();
            }
        }
        // The current operator is in use at this workstation: the new rows are filed under it.
        if (kind_.table == rtOperator && key == currentOperatorKey())
            ++count;
        // A referred row opens the wizard when the kind has one, and is refused otherwise. An
        // unreferred row is deleted directly.
        if (count > 0) {
            if (kind_.wizardKind < 0) {
                showMessage(tr8("Cette référence est en cours d'utilisation ... Suppression impossible !"));
                return;
            }
            // The wizard lives only for its modal run and is deleted after it.
            auto* wizard = new TfmChangeRef(this);
            wizard->ShowModal(kind_.wizardKind, key, name);
            delete wizard;
        } else {
            t->Delete();
            changedLookup();
        }
        // The table is reread after either path, except for operators.
        if (kind_.table != rtOperator)
            t->Refresh();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    // Focus goes back to the grid after a delete, the wizard or an error. The refusal message and
    // the early return skip this.
    grid->setFocus();
}

void TfmRefEditor::edSearchChange(const QString& text) {
    dbe::Table* t = table();
    if (!t || !t->Active() || !search_)
        return;
    try {
        // the names in their order; the operators in the order they are listed in
        if (kind_.table != rtOperator && t->IndexName().compare(kind_.nameIndex, Qt::CaseInsensitive) != 0)
            t->setIndexName(kind_.nameIndex);
        search_->find(text);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

// ---- the three one-name editors

TfmOneNameEditor::TfmOneNameEditor(const RefEditorKind& kind, const QString& objectName, QWidget* parent)
    : TfmRefEditor(kind, parent), ui(std::make_unique<Ui::TfmRefEditor>()) {
    // setupUi must come first, because bind works on the form's widgets.
    ui->setupUi(this);
    setObjectName(objectName);
    bind(ui->panTitle, ui->edSearch, ui->B_New, ui->B_Mod, ui->B_Del, ui->B_Close, ui->grid);
    grid->setColumns({{kind.nameField, tr8("Nom"), 380}});
    // Closing only accepts: these editors keep no pending edit to post.
    connect(B_Close, &QToolButton::clicked, this, &QDialog::accept);
}
TfmOneNameEditor::~TfmOneNameEditor() = default;

TfmProf::TfmProf(QWidget* parent) : TfmOneNameEditor(profKind(), QStringLiteral("fmProf"), parent) {}
TfmPath::TfmPath(QWidget* parent) : TfmOneNameEditor(pathKind(), QStringLiteral("fmPath"), parent) {}
// holdOperator here is paired with releaseOperator in the destructor, for as long as the window
// exists.
TfmUser::TfmUser(QWidget* parent) : TfmOneNameEditor(userKind(), QStringLiteral("fmUser"), parent) {
    if (TF_Data* d = F_Data())
        d->holdOperator();
}

TfmUser::~TfmUser() {
    if (TF_Data* d = F_Data())
        d->releaseOperator();
}

void TfmUser::keyOrder(int key) {
    dbe::Table* t = table();
    // Ordering by the PK_USE field replaces the name index that appendNamed or otherRowNamed may
    // have left on the table.
    t->setIndexFieldNames(QStringLiteral("PK_USE"));
    if (key)
        t->Locate(QStringLiteral("PK_USE"), key);
}

void TfmUser::addRow() {
    TF_Data* d = F_Data();
    if (!table() || !d)
        return;
    // When nothing was added, because the box was cancelled or the name exists, the list stays on
    // the current row.
    int key = appendNamed(fmInputBox()->ShowModal(kind_.addTitle, tr8("Nom"), QString()));
    if (!key)
        key = currentKey();
    // The list stays in key order, also after an addition; the lookup too, refreshed in every case.
    keyOrder(key);
    // The lookup table is put into key order too, before it is refreshed.
    d->tUser.setIndexFieldNames(QStringLiteral("PK_USE"));
    changedLookup();
}

void TfmUser::renameRow() {
    // Back's destructor restores key order on the starting row on every way out, including an
    // exception from renameCurrent that unwinds to B_ModClick.
    struct Back {
        TfmUser* w;
        int key;
        ~Back() { w->keyOrder(key); }
    } back{this, currentKey()};
    if (renameCurrent())
        changedLookup();
}

int showRefEditor(int table, QWidget* owner) {
    QPointer<TfmRefEditor> w;
    switch (table) {
    case rtProfession: w = new TfmProf(owner); break;
    case rtPathology: w = new TfmPath(owner); break;
    case rtPrescriber: w = new TfmPres(owner); break;
    // rtOperator and any other number open the operators' editor.
    default: w = new TfmUser(owner); break;
    }
    // The object name set by each constructor, such as "fmProf", serves as the dialog id.
    const int r = dialogs().execDialog(w, w->objectName());
    delete w.data();
    return r;
}

} // namespace orvo99
