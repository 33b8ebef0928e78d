/*
 * The prescriber editor is a TfmRefEditor built with the prescriber kind. It shows name and first
 * name columns and binds seven boxes to the prescriber table. Name and first name are read-only
 * there, so they change only through the fmNewPres dialog on add and rename. Add and rename check
 * the (NOM, PRENOM) pair against the name index before writing, and then call changedLookup.
 * Closing writes the detail boxes into the record and posts any pending edit; cancelling discards
 * that edit.
 */
#include "Pres.h"

#include "Data.h"
#include "Forms.h"
#include "ui_Pres.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>

#include <QLineEdit>
#include <QToolButton>

namespace orvo99 {

using orvo::base::translateText;
using namespace orvo::platform;

namespace {
QString tr8(const char* french) { return translateText(QString::fromUtf8(french)); }

// The fields follow RefEditorKind in order: table, title, grid name, add and rename captions, key
// field, name field, name index, then the referring table and field (Examen.FK_PRE). Wizard kind 1
// is the prescriber kind of TfmChangeRef.
RefEditorKind presKind() {
    return {rtPrescriber, tr8("Prescripteurs"), QStringLiteral("dg_Pres"), tr8("Prescripteurs"), tr8("Prescripteurs"),
            QStringLiteral("PK_PRE"), QStringLiteral("NOM"), QStringLiteral("Prescripteur existant"),
            QStringLiteral("Examen"), QStringLiteral("FK_PRE"), 1};
}

// True only while the table is open and in Edit or Insert. A null table counts as not editing.
bool editing(dbe::Table* t) {
    return t && t->Active() && (t->State() == dbe::DataSetState::Edit || t->State() == dbe::DataSetState::Insert);
}
} // namespace

TfmPres::TfmPres(QWidget* parent) : TfmRefEditor(presKind(), parent), ui(std::make_unique<Ui::TfmPres>()) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("fmPres"));
    bind(ui->panTitle, ui->edSearch, ui->B_New, ui->B_Mod, ui->B_Del, ui->B_Close, ui->dg_Pres);
    B_Cancel = ui->B_Cancel;
    grid->setColumns({{QStringLiteral("NOM"), tr8("Nom"), 220}, {QStringLiteral("PRENOM"), tr8("Prénom"), 220}});
    edNom = ui->edNom;
    edPrenom = ui->edPrenom;
    edIdent = ui->edIdent;
    edAdresse = ui->edAdresse;
    edCP = ui->edCP;
    edVille = ui->edVille;
    edTel = ui->edTel;
    struct B { DBEdit* e; const char* field; bool readOnly; };
    const B binds[] = {{edNom, "NOM", true},       {edPrenom, "PRENOM", true}, {edIdent, "IDENT", false},
                       {edAdresse, "ADRESSE", false}, {edCP, "CP", false},     {edVille, "VILLE", false},
                       {edTel, "TEL", false}};
    // Each box gets the editor's table and its field. The flag decides whether the box may write
    // to it.
    for (const B& b : binds) {
        b.e->setDataField(table(), QString::fromLatin1(b.field));
        b.e->setDataReadOnly(b.readOnly);
    }
    connect(B_Close, &QToolButton::clicked, this, &TfmPres::B_CloseClick);
    connect(B_Cancel, &QToolButton::clicked, this, &TfmPres::B_CancelClick);
}

TfmPres::~TfmPres() {
    for (DBEdit* e : {edNom, edPrenom, edIdent, edAdresse, edCP, edVille, edTel})
        e->setDataField(nullptr, QString());
}

QString TfmPres::rowName() const {
    dbe::Table* t = table();
    // Unlike the base version, this reads NOM directly. It is empty when the table is closed or
    // has no rows.
    return t && t->Active() && !t->IsEmpty() ? t->FieldByName(QStringLiteral("NOM"))->AsString() : QString();
}

void TfmPres::addRow() {
    dbe::Table* t = table();
    // Cancelling the dialog, or having no table, adds nothing.
    if (!t || fmNewPres()->ShowModal(QString(), QString()) != mrOk)
        return;
    // An empty name or first name is added as typed, when no prescriber has that pair yet.
    const QString name = fmNewPres()->edName->text(), first = fmNewPres()->edFirstName->text();
    // FindKey searches on the current index, so the name index is set first. The table stays on
    // that index afterwards.
    t->setIndexName(kind_.nameIndex);
    if (t->FindKey({name, first})) {
        showMessage(tr8("Référence existante !"));
        return;
    }
    t->Append();
    t->FieldByName(QStringLiteral("NOM"))->setAsString(name);
    t->FieldByName(QStringLiteral("PRENOM"))->setAsString(first);
    // Only NOM and PRENOM are set. The detail fields of the new row are left to the boxes.
    t->Post();
    changedLookup();
}

void TfmPres::renameRow() {
    dbe::Table* t = table();
    if (!t || !t->Active() || t->IsEmpty())
        return;
    // A pending edit from the detail boxes is posted first, so it is kept before the rename
    // begins.
    if (editing(t))
        t->Post();
    // The key is taken before the dialog. Locate below comes back to this row by key, whatever the
    // look-up did to the cursor.
    const int key = currentKey();
    const QString oldName = t->FieldByName(QStringLiteral("NOM"))->AsString();
    const QString oldFirst = t->FieldByName(QStringLiteral("PRENOM"))->AsString();
    if (fmNewPres()->ShowModal(oldName, oldFirst) != mrOk)
        return;
    const QString name = fmNewPres()->edName->text(), first = fmNewPres()->edFirstName->text();
    // The unchanged pair is refused as the pair of any other prescriber; a change of case only
    // finds the prescriber itself, which is no duplicate.
    if ((name == oldName && first == oldFirst) || otherRowNamed({name, first}, key) != 0) {
        showMessage(tr8("Référence existante !"));
        return;
    }
    t->Locate(kind_.keyField, key);
    t->Edit();
    t->FieldByName(QStringLiteral("NOM"))->setAsString(name);
    t->FieldByName(QStringLiteral("PRENOM"))->setAsString(first);
    t->Post();
    changedLookup();
}

void TfmPres::B_CloseClick() {
    dbe::Table* t = table();
    try {
        // Each box writes its text into the record. If one refuses, the method returns and the
        // window stays open with nothing posted.
        for (DBEdit* e : {edIdent, edAdresse, edCP, edVille, edTel})
            if (!e->updateRecord())
                return;
        // The lookup is refreshed and the main window told only when an edit was actually pending.
        if (editing(t)) {
            t->Post();
            changedLookup();
        }
    } catch (const std::exception& e) {
        // An error from writing or posting is shown and the window stays open.
        ShowError(e);
        return;
    }
    accept();
}

void TfmPres::B_CancelClick() {
    dbe::Table* t = table();
    // The pending edit is dropped before closing, so nothing typed in the detail boxes reaches the
    // table.
    if (editing(t))
        t->Cancel();
    reject();
}

} // namespace orvo99
