/*
 * Builds the main window as a page control with patient, examination, measurement, detail and
 * comparison pages, plus the menus, and binds its widgets by hand to the patient, examination and
 * measurement tables of TF_Data. Listeners on those three tables refresh the shown fields when
 * rows change, but the refresh methods return while editing_ is set, so typed values survive. The
 * toolbar commands (new, search, modify, validate, cancel, delete) switch one page into edit mode
 * through Maj, then post or cancel the current row. Recording goes through the OV* library:
 * NewMeasurement appends a measurement row, lets the library record while it pumps events, and
 * posts the row with the returned acquisition id. TMesures holds up to four loaded slots that the
 * paint handlers draw; it exists only after FormCreate, and most handlers return early without it
 * or while acquiring_ is set.
 */
#include "MainWindow.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "Load.h"
#include "Msg.h"
#include "Options.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Dictionary.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/Ipc.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <orvo/platform/DataControls.h>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvo99 {

using orvo::platform::ShowMessage;
using orvo::platform::translateText;

namespace {
// Being a QPointer, it reads as null once the window is destroyed, so fmOrvoMain() cannot hand out
// a dangling pointer; the destructor also clears it when it still points at this window.
QPointer<TfmOrvoMain> g_main;

// Shared by PC_PAGEChanging and CanClose, which both refuse to go on while a validate button or
// the pause button is enabled.
const QString EditModeText = QStringLiteral("Mode édition activé ... Vous devez valider ou annuler !");
// Shown by NewMeasurement and by B_ValidClick whenever parseWeight fails or yields a weight of
// zero or less.
const QString WeightFormatText = QStringLiteral("Format incorrect pour le poids du patient ... Corrigez S.V.P. !");

// Gives an empty string for a closed or empty table, a missing field or a null value. Dates and
// times go through DateToStr and TimeToStr, so the text matches what TestNavigation and
// NewMeasurement build from today's date when they compare it.
QString fieldText(dbe::Table& t, const char* name)
{
    if (!t.Active() || t.IsEmpty())
        return QString();
    dbe::Field* f = t.FindField(QString::fromLatin1(name));
    if (!f || f->IsNull())
        return QString();
    if (f->DataType() == dbe::FieldType::Date)
        return orvo::common::DateToStr(f->AsDate());
    if (f->DataType() == dbe::FieldType::Time)
        return orvo::common::TimeToStr(f->AsTime());
    return f->AsString();
}

// Gives 0 for a closed or empty table or a missing field. Callers treat 0 as "no key": selectKey
// finds no item for it, and ChangeMesure loads slot data id 0.
int fieldInt(dbe::Table& t, const char* name)
{
    if (!t.Active() || t.IsEmpty())
        return 0;
    dbe::Field* f = t.FindField(QString::fromLatin1(name));
    return f ? f->AsInteger() : 0;
}

// An empty value clears the field to null instead of storing an empty string. B_NewClick relies on
// this when it copies an empty patient weight into a new examination.
void setText(dbe::Table& t, const char* name, const QString& v)
{
    dbe::Field* f = t.FieldByName(QString::fromLatin1(name));
    if (v.isEmpty())
        f->Clear();
    else
        f->setAsString(v);
}

// A masked date ("  /  /    " when empty) into a date field.
void setDate(dbe::Table& t, const char* name, const QString& text)
{
    // Only the digits decide between clearing and parsing. For example, an untouched mask "  /  /
    // " strips to "" and clears the field, while "03/04/2001" is parsed.
    QString digits = text;
    digits.remove(QLatin1Char('/')).remove(QLatin1Char(' ')).remove(QLatin1Char('.'));
    dbe::Field* f = t.FieldByName(QString::fromLatin1(name));
    if (digits.isEmpty())
        f->Clear();
    else
        f->setAsDate(orvo::common::StrToDate(text.simplified().remove(QLatin1Char(' '))));
}

// Same emptiness test as setDate, except that dots are kept. B_ValidClick uses it to refuse a
// patient without a birth date.
bool maskedDateEmpty(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('/')).remove(QLatin1Char(' '));
    return digits.isEmpty();
}

// Matches the key against item data, which fillLookups sets to each row's primary key. With no
// match the index becomes -1, and an editable combo also loses its typed text, so no stale entry
// stays on screen.
void selectKey(QComboBox* box, int key)
{
    const int i = box->findData(key);
    box->setCurrentIndex(i);
    if (i < 0 && box->isEditable())
        box->setEditText(QString());
}

// Matches on the shown text, case-insensitively, rather than on the current index, so text typed
// into an editable combo that equals an item still yields that item's key. Unmatched or empty text
// gives 0, which storePatient and storeExamen write as the foreign key.
int selectedKey(QComboBox* box)
{
    const int i = box->findText(box->currentText(), Qt::MatchFixedString);
    return i >= 0 ? box->itemData(i).toInt() : 0;
}
} // namespace

// Global access to the live main window; null before construction and after destruction.
TfmOrvoMain* fmOrvoMain() { return g_main; }

// pageMode() is the page index plus one, so the order in which the build methods add pages fixes
// the pm* value of each page: patient first, then examination, measurement, detail and comparison.
TfmOrvoMain::TfmOrvoMain(TF_Data* data, QWidget* parent) : QMainWindow(parent), data_(data)
{
    g_main = this;
    setObjectName(QStringLiteral("fmOrvoMain"));
    setWindowTitle(QStringLiteral("Orvo 99 - "));
    PC_PAGE = new orvo::platform::PageControl(this);
    PC_PAGE->setObjectName(QStringLiteral("PC_PAGE"));
    setCentralWidget(PC_PAGE);
    buildPatientPage();
    buildExamenPage();
    buildMesurePage();
    buildOtherPages();
    buildMenus();
    ClipMemo = new QPlainTextEdit(this);
    ClipMemo->setObjectName(QStringLiteral("ClipMemo"));
    ClipMemo->hide();
    // At 100 ms per tick the animation moves one image every tenth of a second through
    // TT_TimerTimer.
    TT_Timer.setInterval(100);
    connect(&TT_Timer, &QTimer::timeout, this, &TfmOrvoMain::TT_TimerTimer);
    // The display keys reach the window whichever control has the focus.
    qApp->installEventFilter(this);
    // A page change by the operator is refused while an edit is pending.
    connect(PC_PAGE, &orvo::platform::PageControl::changing, this, [this](int, bool* allow) {
        *allow = PC_PAGEChanging();
    });
    // Programmatic switches in FormCreate set refreshing_ around setCurrentIndex, and this handler
    // then skips PC_PAGEChange, which needs Mesures and would call into the library.
    connect(PC_PAGE, &orvo::platform::PageControl::changed, this, [this](int index) {
        if (refreshing_)
            return;
        lastPage_ = index;
        PC_PAGEChange();
    });
    // The weight fields go through eventFilter so that T_PoidsKeyPress can turn a dot into a comma
    // and drop other characters.
    for (QLineEdit* w : {T_Poids, T_Poids2})
        w->installEventFilter(this);

    // State-change events are ignored during an edit so that entering Edit or Insert does not
    // rewrite the fields being typed. The ids are appended in the order tPat, tExa, tMes, and the
    // destructor removes them by that position.
    if (data_) {
        auto listen = [this](dbe::DataSet& ds, std::function<void()> refresh) {
            listenerIds_ << ds.addListener([this, refresh](dbe::DataSet&, dbe::DataEvent ev) {
                if (ev == dbe::DataEvent::StateChanged && editing_)
                    return;
                refresh();
            });
        };
        listen(data_->tPat, [this] { refreshPatient(); });
        listen(data_->tExa, [this] { refreshExamen(); });
        listen(data_->tMes, [this] { refreshMesure(); });
    }
    // The local window is given its class name and target before listen() is called, and before
    // the menus and print requests are wired.
    localWindow_ = std::make_unique<orvo::platform::LocalWindow>(QStringLiteral("TfmOrvoMain"));
    localWindow_->setTarget(this);
    localWindow_->listen();
    wireMenusAndMessages();
    installPrintRequests();
}

// The application-wide filter is removed first, so no key reaches a half-destroyed window.
// Listeners are removed by index, matching the order of the listen calls. FormDestroy stops the
// timer and frees Mesures before the widgets go.
TfmOrvoMain::~TfmOrvoMain()
{
    qApp->removeEventFilter(this);
    if (data_) {
        dbe::DataSet* sets[] = {&data_->tPat, &data_->tExa, &data_->tMes};
        for (int i = 0; i < listenerIds_.size() && i < 3; ++i)
            sets[i]->removeListener(listenerIds_[i]);
    }
    FormDestroy();
    if (g_main == this)
        g_main = nullptr;
}

// The hint falls back to the caption when empty; both are translated. Text-only style keeps every
// tool button the same kind of control across the toolbars.
QToolButton* TfmOrvoMain::toolButton(QToolBar* bar, const QString& name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(translateText(text));
    b->setToolTip(translateText(hint.isEmpty() ? text : hint));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

// ---------------------------------------------------------------- pages

void TfmOrvoMain::buildPatientPage()
{
    // The six commands of this toolbar, in order New, Search, Modify, Validate, Cancel, Delete,
    // match the F2 to F7 keys of FormKeyUp. The Tag 1 on delete is the same tag the click passes
    // to B_DeleteClick.
    TS_Patient = new QWidget;
    TS_Patient->setObjectName(QStringLiteral("TS_Patient"));
    auto* v = new QVBoxLayout(TS_Patient);
    auto* bar = new QToolBar(TS_Patient);
    bar->setObjectName(QStringLiteral("TB_Patient"));
    B_Pat_New = toolButton(bar, QStringLiteral("B_Pat_New"), QStringLiteral("Nouveau"));
    B_Pat_Load = toolButton(bar, QStringLiteral("B_Pat_Load"), QStringLiteral("Recherche"));
    B_Pat_Modif = toolButton(bar, QStringLiteral("B_Pat_Modif"), QStringLiteral("Modifier"));
    B_Pat_OK = toolButton(bar, QStringLiteral("B_Pat_OK"), QStringLiteral("Valider"));
    B_Pat_Cancel = toolButton(bar, QStringLiteral("B_Pat_Cancel"), QStringLiteral("Annuler"));
    B_Pat_Del = toolButton(bar, QStringLiteral("B_Pat_Del"), QStringLiteral("Supprimer"));
    bar->addSeparator();
    B_Pat_Print = toolButton(bar, QStringLiteral("B_Pat_Print"), QStringLiteral("Liste"), QStringLiteral("Imprimer la liste des patients"));
    btnPrintPatient = toolButton(bar, QStringLiteral("btnPrintPatient"), QStringLiteral("Fiche"), QStringLiteral("Imprimer la liste des patients"));
    B_Pat_Del->setProperty("Tag", 1);
    v->addWidget(bar);

    // A maxLen of 0 leaves the line edit's own maximum in force.
    auto mk = [this](const char* name, int maxLen = 0) {
        auto* e = new QLineEdit(TS_Patient);
        e->setObjectName(QString::fromLatin1(name));
        if (maxLen)
            e->setMaxLength(maxLen);
        return e;
    };
    // The file number is the patient's primary key: it is shown only, and Maj never puts it in the
    // editable list.
    T_NO = mk("T_NO");
    T_NO->setReadOnly(true);
    T_Nom = mk("T_Nom", 30);
    T_Prenom = mk("T_Prenom", 30);
    T_BirthDT = mk("T_BirthDT");
    // The input mask gives the date separators; setDate and maskedDateEmpty strip them again
    // before deciding whether a date was typed.
    T_BirthDT->setInputMask(QStringLiteral("99/99/0099;_"));
    T_LieuNais = mk("T_LieuNais", 30);
    T_DateCreat = mk("T_DateCreat");
    T_DateCreat->setReadOnly(true);
    T_Pointure = mk("T_Pointure");
    T_Pointure->setInputMask(QStringLiteral("99; "));
    T_Poids = mk("T_Poids", 6);
    T_Taille = mk("T_Taille");
    T_Taille->setInputMask(QStringLiteral("999; "));
    T_Adresse = mk("T_Adresse", 60);
    T_CP = mk("T_CP", 15);
    T_Ville = mk("T_Ville", 30);
    T_TelOff = mk("T_TelOff", 30);
    T_TelPrv = mk("T_TelPrv", 30);
    DCB_Sexe = new QComboBox(TS_Patient);
    DCB_Sexe->setObjectName(QStringLiteral("DCB_Sexe"));
    // The item data "M" and "F" is what gets stored: refreshPatient selects by findData on the
    // SEXE text, and storePatient writes currentData back.
    DCB_Sexe->addItem(translateText(QStringLiteral("Masculin")), QStringLiteral("M"));
    DCB_Sexe->addItem(translateText(QStringLiteral("Féminin")), QStringLiteral("F"));
    dbProf = new QComboBox(TS_Patient);
    dbProf->setObjectName(QStringLiteral("dbProf"));
    // With NoInsert, typed text never becomes a list item on its own; the editingFinished handler
    // below offers to create it in the professions table instead.
    dbProf->setEditable(true);
    dbProf->setInsertPolicy(QComboBox::NoInsert);
    dbPatUser = new QComboBox(TS_Patient);
    dbPatUser->setObjectName(QStringLiteral("dbPatUser"));
    TM_Note = new QPlainTextEdit(TS_Patient);
    TM_Note->setObjectName(QStringLiteral("TM_Note"));
    labPoidsUnit = new QLabel(TS_Patient);
    labTailleUnit = new QLabel(TS_Patient);

    auto* grid = new QGridLayout;
    auto lab = [this](const QString& t) { return new QLabel(translateText(t), TS_Patient); };
    labBirth = lab(QStringLiteral("Date nais."));
    labBirthPlace = lab(QStringLiteral("Lieu de naissance"));
    labPoids = lab(QStringLiteral("Poids"));
    labTaille = lab(QStringLiteral("Taille"));
    labPointure = lab(QStringLiteral("Pointure"));
    int r = 0;
    grid->addWidget(lab(QStringLiteral("N° Dossier")), r, 0);
    grid->addWidget(T_NO, r, 1);
    grid->addWidget(lab(QStringLiteral("Date de création")), r, 2);
    grid->addWidget(T_DateCreat, r, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Nom")), r, 0);
    grid->addWidget(T_Nom, r, 1);
    grid->addWidget(lab(QStringLiteral("Prénom")), r, 2);
    grid->addWidget(T_Prenom, r, 3);
    ++r;
    grid->addWidget(labBirth, r, 0);
    grid->addWidget(T_BirthDT, r, 1);
    grid->addWidget(labBirthPlace, r, 2);
    grid->addWidget(T_LieuNais, r, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Sexe")), r, 0);
    grid->addWidget(DCB_Sexe, r, 1);
    grid->addWidget(lab(QStringLiteral("Profession")), r, 2);
    grid->addWidget(dbProf, r, 3);
    ++r;
    auto unitBox = [this](QLineEdit* e, QLabel* unit) {
        auto* w = new QWidget(TS_Patient);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(e, 1);
        h->addWidget(unit);
        return w;
    };
    grid->addWidget(labPoids, r, 0);
    grid->addWidget(unitBox(T_Poids, labPoidsUnit), r, 1);
    grid->addWidget(labTaille, r, 2);
    grid->addWidget(unitBox(T_Taille, labTailleUnit), r, 3);
    ++r;
    grid->addWidget(labPointure, r, 0);
    grid->addWidget(T_Pointure, r, 1);
    grid->addWidget(lab(QStringLiteral("Opérateur")), r, 2);
    grid->addWidget(dbPatUser, r, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Adresse")), r, 0);
    grid->addWidget(T_Adresse, r, 1, 1, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Code postal")), r, 0);
    grid->addWidget(T_CP, r, 1);
    grid->addWidget(lab(QStringLiteral("Ville")), r, 2);
    grid->addWidget(T_Ville, r, 3);
    ++r;
    auto* tel = new QGroupBox(translateText(QStringLiteral("Téléphones")), TS_Patient);
    labTelGroup = nullptr;
    auto* tl = new QHBoxLayout(tel);
    labTelOff = new QLabel(translateText(QStringLiteral("Bureau")), tel);
    labTelPrv = new QLabel(translateText(QStringLiteral("Privé")), tel);
    tl->addWidget(labTelOff);
    tl->addWidget(T_TelOff, 1);
    tl->addWidget(labTelPrv);
    tl->addWidget(T_TelPrv, 1);
    grid->addWidget(tel, r, 0, 1, 4);
    ++r;
    grid->addWidget(lab(QStringLiteral("Note")), r, 0, Qt::AlignTop);
    grid->addWidget(TM_Note, r, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    v->addLayout(grid);
    v->addStretch();
    tel->setProperty("captionText", tel->title());
    // Right-clicking the page shows the copy action, which puts the current patient's address card
    // on the clipboard through PopCopyClipClick.
    TS_Patient->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(translateText(QStringLiteral("Copier dans le presse-papier")), TS_Patient);
    copy->setObjectName(QStringLiteral("PopCopyClip"));
    connect(copy, &QAction::triggered, this, &TfmOrvoMain::PopCopyClipClick);
    TS_Patient->addAction(copy);
    PC_PAGE->addPage(TS_Patient, translateText(QStringLiteral("Patient")));

    connect(B_Pat_New, &QToolButton::clicked, this, &TfmOrvoMain::B_NewClick);
    connect(B_Pat_Load, &QToolButton::clicked, this, &TfmOrvoMain::B_LookClick);
    connect(B_Pat_Modif, &QToolButton::clicked, this, &TfmOrvoMain::B_ModifClick);
    connect(B_Pat_OK, &QToolButton::clicked, this, &TfmOrvoMain::B_ValidClick);
    connect(B_Pat_Cancel, &QToolButton::clicked, this, &TfmOrvoMain::B_CancelClick);
    connect(B_Pat_Del, &QToolButton::clicked, this, [this] { B_DeleteClick(1); });
    // Acts only during an edit and only for non-empty text that matches no item. If the operator
    // declines to add it, or adding fails, the typed text is cleared so that selectedKey gives 0
    // rather than keeping a name it cannot resolve.
    connect(dbProf->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString t = dbProf->currentText().trimmed();
        if (editing_ && !t.isEmpty() && dbProf->findText(t, Qt::MatchFixedString) < 0 && !dbProfNotInList(t))
            dbProf->setEditText(QString());
    });
}

void TfmOrvoMain::buildExamenPage()
{
    // Same command layout as the patient page, so FormKeyUp's F2 to F7 mapping works here too; Tag
    // 2 matches B_DeleteClick(2).
    TS_Examen = new QWidget;
    TS_Examen->setObjectName(QStringLiteral("TS_Examen"));
    auto* v = new QVBoxLayout(TS_Examen);
    auto* bar = new QToolBar(TS_Examen);
    bar->setObjectName(QStringLiteral("TB_Examen"));
    B_Exa_New = toolButton(bar, QStringLiteral("B_Exa_New"), QStringLiteral("Nouveau"));
    B_Exa_Load = toolButton(bar, QStringLiteral("B_Exa_Load"), QStringLiteral("Recherche"));
    B_Exa_Modif = toolButton(bar, QStringLiteral("B_Exa_Modif"), QStringLiteral("Modifier"));
    B_Exa_OK = toolButton(bar, QStringLiteral("B_Exa_OK"), QStringLiteral("Valider"));
    B_Exa_Cancel = toolButton(bar, QStringLiteral("B_Exa_Cancel"), QStringLiteral("Annuler"));
    B_Exa_Del = toolButton(bar, QStringLiteral("B_Exa_Del"), QStringLiteral("Supprimer"));
    bar->addSeparator();
    btNotes = toolButton(bar, QStringLiteral("btNotes"), QStringLiteral("Examens antérieurs"));
    B_Exa_Del->setProperty("Tag", 2);
    v->addWidget(bar);
    auto mk = [this](const char* name, int maxLen = 0) {
        auto* e = new QLineEdit(TS_Examen);
        e->setObjectName(QString::fromLatin1(name));
        if (maxLen)
            e->setMaxLength(maxLen);
        return e;
    };
    // The examination date is set to today by B_NewClick and is never editable, because
    // NewMeasurement and TestNavigation compare it with today's date.
    T_Date2 = mk("T_Date2");
    T_Date2->setReadOnly(true);
    T_Intitule2 = mk("T_Intitule2", 60);
    T_PrescDT2 = mk("T_PrescDT2");
    // This mask uses a space as its blank character, unlike the birth date's underscore; setDate
    // strips spaces either way.
    T_PrescDT2->setInputMask(QStringLiteral("99/99/0099; "));
    T_Presc2 = mk("T_Presc2", 60);
    // Capped at six characters and filtered by T_PoidsKeyPress like the patient's weight;
    // B_ValidClick refuses the examination unless it parses above zero.
    T_Poids2 = mk("T_Poids2", 6);
    T_Taille2 = mk("T_Taille2", 6);
    T_Pointure2 = mk("T_Pointure2", 6);
    // Read-only mirrors of the patient's names, filled by refreshPatient.
    T_NomPat2 = mk("T_NomPat2");
    T_NomPat2->setReadOnly(true);
    T_PrenomPat2 = mk("T_PrenomPat2");
    T_PrenomPat2->setReadOnly(true);
    dbPath = new QComboBox(TS_Examen);
    dbPath->setObjectName(QStringLiteral("dbPath"));
    dbPath->setEditable(true);
    dbPath->setInsertPolicy(QComboBox::NoInsert);
    dbPres = new QComboBox(TS_Examen);
    dbPres->setObjectName(QStringLiteral("dbPres"));
    dbPres->setEditable(true);
    dbPres->setInsertPolicy(QComboBox::NoInsert);
    dbExaUser = new QComboBox(TS_Examen);
    dbExaUser->setObjectName(QStringLiteral("dbExaUser"));
    TM_Note2 = new QPlainTextEdit(TS_Examen);
    TM_Note2->setObjectName(QStringLiteral("TM_Note2"));
    labPoidsUnit2 = new QLabel(TS_Examen);
    labTailleUnit2 = new QLabel(TS_Examen);
    auto lab = [this](const QString& t) { return new QLabel(translateText(t), TS_Examen); };
    auto unitBox = [this](QLineEdit* e, QLabel* unit) {
        auto* w = new QWidget(TS_Examen);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(e, 1);
        h->addWidget(unit);
        return w;
    };
    auto* grid = new QGridLayout;
    int r = 0;
    grid->addWidget(lab(QStringLiteral("Nom")), r, 0);
    grid->addWidget(T_NomPat2, r, 1);
    grid->addWidget(lab(QStringLiteral("Prénom")), r, 2);
    grid->addWidget(T_PrenomPat2, r, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Date")), r, 0);
    grid->addWidget(T_Date2, r, 1);
    grid->addWidget(lab(QStringLiteral("Opérateur")), r, 2);
    grid->addWidget(dbExaUser, r, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Titre")), r, 0);
    grid->addWidget(T_Intitule2, r, 1, 1, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Pathologie")), r, 0);
    grid->addWidget(dbPath, r, 1);
    grid->addWidget(lab(QStringLiteral("Prescripteur")), r, 2);
    grid->addWidget(dbPres, r, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Date de prescription")), r, 0);
    grid->addWidget(T_PrescDT2, r, 1);
    grid->addWidget(lab(QStringLiteral("Prescription")), r, 2);
    grid->addWidget(T_Presc2, r, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Poids")), r, 0);
    grid->addWidget(unitBox(T_Poids2, labPoidsUnit2), r, 1);
    grid->addWidget(lab(QStringLiteral("Taille")), r, 2);
    grid->addWidget(unitBox(T_Taille2, labTailleUnit2), r, 3);
    ++r;
    grid->addWidget(lab(QStringLiteral("Pointure")), r, 0);
    grid->addWidget(T_Pointure2, r, 1);
    ++r;
    grid->addWidget(lab(QStringLiteral("Note")), r, 0, Qt::AlignTop);
    grid->addWidget(TM_Note2, r, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    v->addLayout(grid);
    v->addStretch();
    PC_PAGE->addPage(TS_Examen, translateText(QStringLiteral("Examen")));

    connect(B_Exa_New, &QToolButton::clicked, this, &TfmOrvoMain::B_NewClick);
    connect(B_Exa_Load, &QToolButton::clicked, this, &TfmOrvoMain::B_LookClick);
    connect(B_Exa_Modif, &QToolButton::clicked, this, &TfmOrvoMain::B_ModifClick);
    connect(B_Exa_OK, &QToolButton::clicked, this, &TfmOrvoMain::B_ValidClick);
    connect(B_Exa_Cancel, &QToolButton::clicked, this, &TfmOrvoMain::B_CancelClick);
    connect(B_Exa_Del, &QToolButton::clicked, this, [this] { B_DeleteClick(2); });
    connect(btNotes, &QToolButton::clicked, this, &TfmOrvoMain::btNotesClick);
    // Same pattern as the profession combo: unknown pathology text is offered for creation, and
    // cleared if it is not added.
    connect(dbPath->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString t = dbPath->currentText().trimmed();
        if (editing_ && !t.isEmpty() && dbPath->findText(t, Qt::MatchFixedString) < 0 && !dbPathNotInList(t))
            dbPath->setEditText(QString());
    });
    // Prescribers go through dbPresNotInList, which asks for a name and a first name in a separate
    // dialog.
    connect(dbPres->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString t = dbPres->currentText().trimmed();
        if (editing_ && !t.isEmpty() && dbPres->findText(t, Qt::MatchFixedString) < 0 && !dbPresNotInList(t))
            dbPres->setEditText(QString());
    });
}

void TfmOrvoMain::buildMesurePage()
{
    // Two pairs of validate and cancel buttons live here: btMesOk and btMescancel on the toolbar
    // post or cancel the measurement row, while B_Mes_OK and B_Mes_Cancel below the form steer the
    // library during a recording.
    TS_Mesure = new QWidget;
    TS_Mesure->setObjectName(QStringLiteral("TS_Mesure"));
    auto* v = new QVBoxLayout(TS_Mesure);
    auto* bar = new QToolBar(TS_Mesure);
    bar->setObjectName(QStringLiteral("TB_Mesure"));
    B_Mes_New = toolButton(bar, QStringLiteral("B_Mes_New"), QStringLiteral("Nouveau"));
    B_Mes_Load = toolButton(bar, QStringLiteral("B_Mes_Load"), QStringLiteral("Recherche"));
    B_Mes_Modif = toolButton(bar, QStringLiteral("B_Mes_Modif"), QStringLiteral("Modifier"));
    btMesOk = toolButton(bar, QStringLiteral("btMesOk"), QStringLiteral("Valider"));
    btMescancel = toolButton(bar, QStringLiteral("btMescancel"), QStringLiteral("Annuler"));
    B_Mes_Del = toolButton(bar, QStringLiteral("B_Mes_Del"), QStringLiteral("Supprimer"));
    bar->addSeparator();
    B_Mes_Test = toolButton(bar, QStringLiteral("B_Mes_Test"), QStringLiteral("Test"), QStringLiteral("Test de la plateforme"));
    btLive = toolButton(bar, QStringLiteral("btLive"), QStringLiteral("Temps réel"), QStringLiteral("Visualisation temps réel"));
    btElectro = toolButton(bar, QStringLiteral("btElectro"), QStringLiteral("Electro"), QStringLiteral("Electro-Stabilogramme"));
    B_Mes_Del->setProperty("Tag", 3);
    v->addWidget(bar);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto mk = [this](const char* name) {
        auto* e = new QLineEdit(TS_Mesure);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        return e;
    };
    // The measurement page only shows data; its single editable field is the note, which Maj
    // unlocks.
    T_PatSummary = mk("T_PatSummary");
    T_ExaSummary = mk("T_ExaSummary");
    T_Vp = mk("T_Vp");
    T_Heure3 = mk("T_Heure3");
    T_NbImg = mk("T_NbImg");
    T_Dur = mk("T_Dur");
    T_Freq = mk("T_Freq");
    dbMesUser = new QComboBox(TS_Mesure);
    dbMesUser->setObjectName(QStringLiteral("dbMesUser"));
    TM_Note3 = new QPlainTextEdit(TS_Mesure);
    TM_Note3->setObjectName(QStringLiteral("TM_Note3"));
    TM_Note3->setMaximumHeight(90);
    auto* form = new QFormLayout;
    form->addRow(translateText(QStringLiteral("Patient")), T_PatSummary);
    form->addRow(translateText(QStringLiteral("Examen")), T_ExaSummary);
    form->addRow(translateText(QStringLiteral("Etalonnage")), T_Vp);
    form->addRow(translateText(QStringLiteral("Heure")), T_Heure3);
    form->addRow(translateText(QStringLiteral("Nb images")), T_NbImg);
    form->addRow(translateText(QStringLiteral("Durée")) + QStringLiteral(" (ms)"), T_Dur);
    form->addRow(translateText(QStringLiteral("Fréquence")) + QStringLiteral(" (Hz)"), T_Freq);
    form->addRow(translateText(QStringLiteral("Opérateur")), dbMesUser);
    form->addRow(translateText(QStringLiteral("Note")), TM_Note3);
    left->addLayout(form);

    auto mkb = [this](const char* name, const QString& text, const QString& hint = {}) {
        auto* b = new QToolButton(TS_Mesure);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(translateText(text));
        if (!hint.isEmpty())
            b->setToolTip(translateText(hint));
        b->setMinimumWidth(110);
        return b;
    };
    // The ampersands give Alt shortcuts. These buttons stay usable while OVCreate pumps the
    // window's events.
    B_Mes_OK = mkb("B_Mes_OK", QStringLiteral("Ac&quisition"), QStringLiteral("&Commencer l'enregistrement"));
    B_Mes_Cancel = mkb("B_Mes_Cancel", QStringLiteral("&Annuler"));
    B_Pause = mkb("B_Pause", QStringLiteral("&Pause"));
    B_Etal = mkb("B_Etal", QStringLiteral("&Etalonnage"));
    auto* buttons = new QGridLayout;
    buttons->addWidget(B_Mes_OK, 0, 0);
    buttons->addWidget(B_Mes_Cancel, 0, 1);
    buttons->addWidget(B_Pause, 1, 0);
    buttons->addWidget(B_Etal, 1, 1);
    left->addLayout(buttons);
    // The frame's height shows or hides the level spin box: 50 pixels while Auto is checked, 90
    // when the level is set by hand (see cbAutoClick).
    panCalibrate = new QFrame(TS_Mesure);
    panCalibrate->setObjectName(QStringLiteral("panCalibrate"));
    panCalibrate->setFrameShape(QFrame::StyledPanel);
    panCalibrate->setFixedHeight(50);   // "Auto" checked: the level field out of view
    auto* pc = new QVBoxLayout(panCalibrate);
    pc->setContentsMargins(6, 3, 6, 3);
    pc->setSpacing(2);
    pc->addWidget(new QLabel(translateText(QStringLiteral("Etalonnage")), panCalibrate));
    cbAuto = new QCheckBox(translateText(QStringLiteral("Auto")), panCalibrate);
    cbAuto->setObjectName(QStringLiteral("cbAuto"));
    cbAuto->setChecked(true);
    seVP = new QSpinBox(panCalibrate);
    seVP->setObjectName(QStringLiteral("seVP"));
    // Range 1 to 255, starting at 100. The value is sent to the library on every change, including
    // changes made by code.
    seVP->setRange(1, 255);
    seVP->setValue(100);
    seVP->setVisible(false);
    pc->addWidget(cbAuto);
    pc->addWidget(seVP);
    left->addWidget(panCalibrate);
    left->addStretch();

    // The recording controls start disabled; Maj(true, pmMesure) enables them for a recording or a
    // plate test.
    for (QToolButton* b : {B_Mes_OK, B_Mes_Cancel, B_Pause, B_Etal})
        b->setEnabled(false);
    panCalibrate->setEnabled(false);

    // Panel tags name what each panel draws: 0 for the measurement panel, 1 for the detail panel,
    // and 1 to 4 for the comparison panels, where P_CompPaint reads the tag as the slot number.
    P_Mesure = panels::create(TS_Mesure, QStringLiteral("P_Mesure"));
    P_Mesure->setMinimumSize(300, 300);
    P_Mesure->setProperty("Tag", 0);
    body->addLayout(left);
    body->addWidget(P_Mesure, 1);
    v->addLayout(body, 1);
    PC_PAGE->addPage(TS_Mesure, translateText(QStringLiteral("Mesure")));
    panels::setOnPaint(P_Mesure, [this](QWidget* p) { P_MesurePaint(p); });

    connect(B_Mes_New, &QToolButton::clicked, this, &TfmOrvoMain::B_NewClick);
    connect(B_Mes_OK, &QToolButton::clicked, this, &TfmOrvoMain::B_Mes_OKClick);
    connect(B_Mes_Cancel, &QToolButton::clicked, this, &TfmOrvoMain::B_Mes_CancelClick);
    connect(B_Pause, &QToolButton::clicked, this, &TfmOrvoMain::B_PauseClick);
    connect(B_Etal, &QToolButton::clicked, this, &TfmOrvoMain::B_EtalClick);
    // valueChanged also fires when code calls setValue (B_EtalClick, cbAutoClick, and after a
    // recording), so each of those also sends the level to the library.
    connect(seVP, &QSpinBox::valueChanged, this, &TfmOrvoMain::seVPChange);
    connect(B_Mes_Test, &QToolButton::clicked, this, &TfmOrvoMain::B_Mes_TestClick);
    connect(btLive, &QToolButton::clicked, this, &TfmOrvoMain::btLiveClick);
    connect(btElectro, &QToolButton::clicked, this, &TfmOrvoMain::btElectroClick);
    connect(cbAuto, &QCheckBox::clicked, this, &TfmOrvoMain::cbAutoClick);
    connect(B_Mes_Load, &QToolButton::clicked, this, &TfmOrvoMain::B_LookClick);
    connect(B_Mes_Modif, &QToolButton::clicked, this, &TfmOrvoMain::B_ModifClick);
    connect(btMesOk, &QToolButton::clicked, this, &TfmOrvoMain::B_ValidClick);
    connect(btMescancel, &QToolButton::clicked, this, &TfmOrvoMain::B_CancelClick);
    connect(B_Mes_Del, &QToolButton::clicked, this, [this] { B_DeleteClick(3); });
}

namespace {
// A read-only value field of the result panels.
QLineEdit* valueField(QWidget* parent, const char* name, int width = 70)
{
    // The result fields keep no focus, so clicking them does not take the keyboard away from the
    // control being used.
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setFixedWidth(width);
    e->setAlignment(Qt::AlignRight);
    e->setFocusPolicy(Qt::NoFocus);
    e->setFixedHeight(22);
    return e;
}

// Tight rows for the result panels, so that the detail page fits a 768-pixel screen.
void tighten(QLayout* l)
{
    l->setContentsMargins(6, 2, 6, 2);
    l->setSpacing(2);
}

QLabel* caption(QWidget* parent, const QString& text)
{
    return new QLabel(translateText(text), parent);
}

QToolButton* modeButton(QWidget* parent, const char* name, const QString& text, const QString& hint, int tag)
{
    // Tag is the display mode handed to B_Normal_DetClick and stored in DisplayMode, so it must
    // match the dm* values (showIsoForCurrentSlot compares against dmIso). Auto-exclusive buttons
    // are exclusive among siblings of the same parent unless a button group takes over.
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(translateText(text));
    b->setToolTip(translateText(hint));
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setProperty("Tag", tag);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The display modes and the two line boxes of the detail and comparison pages, added to `bar`:
// buttons "B_Normal_<page>"..., boxes "cbGaitLine<suffix>" and "cbMaxLine<suffix>".
struct ModeBar {
    // The four mode buttons and the two line boxes of one page, returned by value so the caller
    // can copy them into its own members.
    QToolButton *normal, *iso, *trace, *pc;
    QCheckBox *gaitLine, *maxLine;
};

ModeBar modeBar(QWidget* parent, QHBoxLayout* bar, const QString& page, const QString& suffix)
{
    // The name is built from the base and the page, e.g. "B_Normal_" and "Det" give
    // "B_Normal_Det". The temporary QByteArray lives until modeButton returns, and modeButton
    // copies the name at once.
    auto name = [&](const char* base) { return (QLatin1String(base) + page).toLatin1(); };
    ModeBar m{};
    m.normal = modeButton(parent, name("B_Normal_").constData(), QStringLiteral("Normal"), QStringLiteral("Normal"), 1);
    m.iso = modeButton(parent, name("B_Iso_").constData(), QStringLiteral("Isopression"), QStringLiteral("Isopression"), 2);
    m.trace = modeButton(parent, name("B_Trace_").constData(), QStringLiteral("Centres"), QStringLiteral("Centres de gravité"), 3);
    m.pc = modeButton(parent, name("B_PC_").constData(), QStringLiteral("%"), QStringLiteral("Pourcentages"), 4);
    auto box = [&](const char* base, const QString& text, const QString& hint) {
        auto* c = new QCheckBox(text, parent);
        c->setObjectName(QLatin1String(base) + suffix);
        c->setToolTip(hint);
        return c;
    };
    // The boxes take the suffix instead: an empty one on the detail page gives "cbGaitLine", and
    // "2" on the comparison page gives "cbGaitLine2".
    m.gaitLine = box("cbGaitLine", QStringLiteral("C"), QStringLiteral("GaitLine"));
    m.maxLine = box("cbMaxLine", QStringLiteral("M"), QStringLiteral("MaxLine"));
    for (QWidget* w : std::initializer_list<QWidget*>{m.normal, m.iso, m.trace, m.pc, m.gaitLine, m.maxLine})
        bar->addWidget(w);
    return m;
}
} // namespace

void TfmOrvoMain::buildOtherPages()
{
    // ---- image navigation bar (shown on the detail and comparison pages)
    TB_Nav = new QToolBar(this);
    // A single navigation bar serves both the detail and the comparison page; placeNavigationBar
    // moves it into the bar of whichever page is shown.
    TB_Nav->setObjectName(QStringLiteral("TB_Nav"));
    TB_Nav->setIconSize(QSize(16, 16));
    auto navButton = [this](const char* name, const QString& text, const QString& hint, int tag) {
        QToolButton* b = toolButton(TB_Nav, QString::fromLatin1(name), text, hint);
        b->setProperty("Tag", tag);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    // Tags 1 to 4 are the cases of Boutons_Navigation: first image, previous, next, last. Animer
    // has its own handler, and its tag 0 would be ignored there.
    B_GoFirst = navButton("B_GoFirst", QStringLiteral("1"), QStringLiteral("Première image"), 1);
    B_GoPrev = navButton("B_GoPrev", QStringLiteral("<"), QStringLiteral("Image précédente"), 2);
    B_Animer = navButton("B_Animer", QStringLiteral("Animer"), QStringLiteral("Animer"), 0);
    B_GoNext = navButton("B_GoNext", QStringLiteral(">"), QStringLiteral("Image suivante"), 3);
    B_GoLast = navButton("B_GoLast", QStringLiteral("G"), QStringLiteral("Image globale"), 4);
    TB_Nav->addSeparator();
    // Tags 1 and 2 are the values B_LeftFootClick stores in Foot for the current slot; being
    // exclusive, the left button's state alone decides which foot is chosen.
    B_LeftFoot = navButton("B_LeftFoot", QStringLiteral("Gauche"), QStringLiteral("Pied gauche"), 1);
    B_RightFoot = navButton("B_RightFoot", QStringLiteral("Droit"), QStringLiteral("Pied droit"), 2);
    for (QToolButton* b : {B_LeftFoot, B_RightFoot}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
    }
    B_LeftFoot->setChecked(true);
    B_GoPrev->setArrowType(Qt::LeftArrow);
    B_GoNext->setArrowType(Qt::RightArrow);
    for (QToolButton* b : {B_GoFirst, B_GoPrev, B_GoNext, B_GoLast})
        connect(b, &QToolButton::clicked, this, [this, b] { Boutons_Navigation(b->property("Tag").toInt()); });
    connect(B_Animer, &QToolButton::clicked, this, &TfmOrvoMain::B_AnimerClick);
    for (QToolButton* b : {B_LeftFoot, B_RightFoot})
        connect(b, &QToolButton::clicked, this, &TfmOrvoMain::B_LeftFootClick);
    // TestNavigation shows the bar only on the detail and comparison pages when the current slot
    // holds a measurement whose kind is not 0.
    TB_Nav->hide();

    // ---- detail page
    TS_Detail = new QWidget;
    TS_Detail->setObjectName(QStringLiteral("TS_Detail"));
    // The bar and the panel on the left, the results over the whole height on the right.
    auto* dbody = new QHBoxLayout(TS_Detail);
    auto* dv = new QVBoxLayout;
    auto* dbar = new QHBoxLayout;
    // An empty holder in the detail bar, filled by placeNavigationBar when the detail page is
    // entered.
    detailNavHolder_ = new QHBoxLayout;
    dbar->addLayout(detailNavHolder_);
    dbar->addStretch();
    // The detail page uses an empty suffix, so its boxes are cbGaitLine and cbMaxLine, mirrored by
    // the comparison page's cbGaitLine2 and cbMaxLine2.
    const ModeBar det = modeBar(TS_Detail, dbar, QStringLiteral("Det"), QString());
    B_Normal_Det = det.normal;
    B_Iso_Det = det.iso;
    B_Trace_Det = det.trace;
    B_PC_Det = det.pc;
    cbGaitLine = det.gaitLine;
    cbMaxLine = det.maxLine;
    B_Normal_Det->setChecked(true);
    dv->addLayout(dbar);

    P_Detail = panels::create(TS_Detail, QStringLiteral("P_Detail"));
    P_Detail->setProperty("Tag", 1);
    P_Detail->setMinimumSize(200, 200);
    // Resize and move events of the detail panel reposition the colour legend in eventFilter.
    P_Detail->installEventFilter(this);
    // The legend stands over the panel's right edge; a sibling, so that what the library draws
    // into the panel never covers it.
    dpSample = panels::create(TS_Detail, QStringLiteral("dpSample"));
    panels::setActiveOnPaint(dpSample, true);
    panels::setOnPaint(dpSample, [this](QWidget*) { dpSamplePaint(); });
    // Starts with the stored option; the "." key on the detail page toggles it later through
    // FormKeyPress.
    dpSample->setVisible(Options().cbSample);
    dv->addWidget(P_Detail, 1);
    dbody->addLayout(dv, 1);

    auto* side = new QWidget(TS_Detail);
    side->setObjectName(QStringLiteral("panDetailResults"));
    // A fixed width keeps the drawing panel at its full share of the page when the result groups
    // change visibility.
    side->setFixedWidth(330);
    auto* sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(2);
    // The unit label is optional; a null one leaves column 2 empty for that row.
    auto unitRow = [](QGridLayout* g, int r, QLabel* cap, QLineEdit* e, QLabel* unit) {
        g->addWidget(cap, r, 0);
        g->addWidget(e, r, 1);
        if (unit)
            g->addWidget(unit, r, 2);
    };
    auto* image = new QGroupBox(translateText(QStringLiteral("Image")), side);
    auto* ig = new QGridLayout(image);
    tighten(ig);
    T_SurfaceT = valueField(image, "T_SurfaceT");
    T_PMax = valueField(image, "T_PMax");
    T_PMoy = valueField(image, "T_PMoy");
    edVal = valueField(image, "edVal");
    labSurfUnit_ = new QLabel(image);
    labPMaxUnit_ = new QLabel(image);
    labPMoyUnit_ = new QLabel(image);
    labValUnit_ = new QLabel(image);
    unitRow(ig, 0, caption(image, QStringLiteral("Surface")), T_SurfaceT, labSurfUnit_);
    unitRow(ig, 1, caption(image, QStringLiteral("P.Max.")), T_PMax, labPMaxUnit_);
    unitRow(ig, 2, caption(image, QStringLiteral("P.Moy.")), T_PMoy, labPMoyUnit_);
    unitRow(ig, 3, caption(image, QStringLiteral("Curseur")), edVal, labValUnit_);
    // The time row is hidden for kind 0 measurements by showDetailPanels; Calcul fills it as
    // "current time/duration".
    panTime = new QWidget(image);
    panTime->setObjectName(QStringLiteral("panTime"));
    auto* tl = new QHBoxLayout(panTime);
    tl->setContentsMargins(0, 0, 0, 0);
    edTime = valueField(panTime, "edTime", 110);
    tl->addWidget(caption(panTime, QStringLiteral("Temps")));
    tl->addStretch();
    tl->addWidget(edTime);
    tl->addWidget(new QLabel(QStringLiteral("ms"), panTime));
    ig->addWidget(panTime, 4, 0, 1, 3);
    ig->setColumnStretch(0, 1);
    // "Imprimer" beside the image's results: the bar keeps its room for the navigation, the
    // column its height.
    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(image, 1);
    imageRow->addWidget(B_Det_Print = printButton(side, QStringLiteral("B_Det_Print")), 0, Qt::AlignTop);
    sv->addLayout(imageRow);

    // the four quarters: left and right half, front (top) and back (bottom) part
    repartition_ = new QWidget(side);
    repartition_->setObjectName(QStringLiteral("panRepartition"));
    auto* rg = new QGridLayout(repartition_);
    rg->setContentsMargins(0, 0, 0, 0);
    rg->setSpacing(4);
    // Each quarter has surface, support and distribution fields; its surface unit label is
    // collected in surfaceUnitLabels_ so that SetLabels can set the unit on all of them at once.
    auto quarter = [this](const char* name, const QString& title, QLineEdit*& s, QLineEdit*& p, QLineEdit*& r,
                          const char* ns, const char* np, const char* nr) {
        auto* g = new QGroupBox(translateText(title), repartition_);
        g->setObjectName(QString::fromLatin1(name));
        auto* l = new QGridLayout(g);
        tighten(l);
        s = valueField(g, ns, 62);
        p = valueField(g, np, 62);
        r = valueField(g, nr, 62);
        auto* su = new QLabel(g);
        surfaceUnitLabels_ << su;
        l->addWidget(caption(g, QStringLiteral("Surf.")), 0, 0);
        l->addWidget(s, 0, 1);
        l->addWidget(su, 0, 2);
        l->addWidget(caption(g, QStringLiteral("Appui")), 1, 0);
        l->addWidget(p, 1, 1);
        l->addWidget(new QLabel(QStringLiteral("%"), g), 1, 2);
        l->addWidget(caption(g, QStringLiteral("Répart.")), 2, 0);
        l->addWidget(r, 2, 1);
        l->addWidget(new QLabel(QStringLiteral("%"), g), 2, 2);
        return g;
    };
    // G/D stand for the left/right half and H/B for the front/back part, as in the titles. Calcul
    // fills the G fields from side 1 and the D fields from side 2.
    P_DataLeftTop = quarter("P_DataLeftTop", QStringLiteral("Avant gauche"), T_GHS, T_GHP, T_GHR, "T_GHS", "T_GHP", "T_GHR");
    P_DataRightTop = quarter("P_DataRightTop", QStringLiteral("Avant droit"), T_DHS, T_DHP, T_DHR, "T_DHS", "T_DHP", "T_DHR");
    P_DataLeftBottom = quarter("P_DataLeftBottom", QStringLiteral("Arrière gauche"), T_GBS, T_GBP, T_GBR, "T_GBS", "T_GBP", "T_GBR");
    P_DataRightBottom = quarter("P_DataRightBottom", QStringLiteral("Arrière droit"), T_DBS, T_DBP, T_DBR, "T_DBS", "T_DBP", "T_DBR");
    rg->addWidget(P_DataLeftTop, 0, 0);
    rg->addWidget(P_DataRightTop, 0, 1);
    rg->addWidget(P_DataLeftBottom, 1, 0);
    rg->addWidget(P_DataRightBottom, 1, 1);
    // The totals have no distribution field; Calcul writes the sum of the front and back values
    // into them.
    auto total = [this](const QString& title, QLineEdit*& s, QLineEdit*& p, const char* ns, const char* np) {
        auto* g = new QGroupBox(translateText(title), repartition_);
        auto* l = new QGridLayout(g);
        tighten(l);
        s = valueField(g, ns, 62);
        p = valueField(g, np, 62);
        auto* su = new QLabel(g);
        surfaceUnitLabels_ << su;
        l->addWidget(caption(g, QStringLiteral("Surf.")), 0, 0);
        l->addWidget(s, 0, 1);
        l->addWidget(su, 0, 2);
        l->addWidget(caption(g, QStringLiteral("Appui")), 1, 0);
        l->addWidget(p, 1, 1);
        l->addWidget(new QLabel(QStringLiteral("%"), g), 1, 2);
        return g;
    };
    rg->addWidget(total(QStringLiteral("Total gauche"), T_GTS, T_GTP, "T_GTS", "T_GTP"), 2, 0);
    rg->addWidget(total(QStringLiteral("Total droit"), T_DTS, T_DTP, "T_DTS", "T_DTP"), 2, 1);
    sv->addWidget(repartition_);

    P_DataPosturo = new QGroupBox(translateText(QStringLiteral("Posturologie")), side);
    P_DataPosturo->setObjectName(QStringLiteral("P_DataPosturo"));
    auto* pg = new QGridLayout(P_DataPosturo);
    tighten(pg);
    // Each entry binds a field member, its object name, its caption and its unit label member; the
    // loop creates them in row order. The five rows from "Vit.Moy.Q." down share labSpeedUnit_,
    // which SetLabels fills with the speed unit.
    struct PostField { QLineEdit** field; const char* name; const char* caption; QLabel** unit; };
    const PostField posts[] = {
        {&edLong, "edLong", "Longueur", &labLongUnit_},      {&EdSurf, "EdSurf", "Surface", &labAreaUnit_},
        {&edLS, "edLS", "L/S", &labLSUnit_},                 {&edVitMoy, "edVitMoy", "Vit.Moy.Q.", &labSpeedUnit_[0]},
        {&edLatVitMoy, "edLatVitMoy", "Vit.Lat.", &labSpeedUnit_[1]}, {&edAntVitMoy, "edAntVitMoy", "Vit.Ant.", &labSpeedUnit_[2]},
        {&edLatType, "edLatType", "Var.Lat.", &labSpeedUnit_[3]},     {&edAntType, "edAntType", "Var.Ant.", &labSpeedUnit_[4]},
    };
    int pr = 0;
    for (const PostField& f : posts) {
        *f.field = valueField(P_DataPosturo, f.name);
        *f.unit = new QLabel(P_DataPosturo);
        unitRow(pg, pr++, caption(P_DataPosturo, QString::fromUtf8(f.caption)), *f.field, *f.unit);
    }
    pg->setColumnStretch(0, 1);
    // Hidden until fillPosture finds a kind 2 measurement in slot 1 on the detail page.
    P_DataPosturo->hide();
    sv->addWidget(P_DataPosturo);

    pnlNote = new QGroupBox(translateText(QStringLiteral("Note de la mesure")), side);
    pnlNote->setObjectName(QStringLiteral("pnlNote"));
    auto* nl = new QVBoxLayout(pnlNote);
    tighten(nl);
    ed_Note = new QLineEdit(pnlNote);
    ed_Note->setObjectName(QStringLiteral("ed_Note"));
    ed_Note->setReadOnly(true);
    ed_Note->setFocusPolicy(Qt::NoFocus);
    nl->addWidget(ed_Note);
    // Shown by showDetailPanels only when slot 1 has a non-empty note.
    pnlNote->hide();
    sv->addWidget(pnlNote);
    sv->addStretch();
    dbody->addWidget(side);
    PC_PAGE->addPage(TS_Detail, translateText(QStringLiteral("Analyse détaillée")));
    panels::setOnPaint(P_Detail, [this](QWidget* p) { P_DetailPaint(p); });

    // ---- comparison page: the panels are placed by FormResize, not by a layout
    TS_Compare = new QWidget;
    TS_Compare->setObjectName(QStringLiteral("TS_Compare"));
    auto* cv = new QVBoxLayout(TS_Compare);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    // The comparison area has no layout for its panels; its Resize event, caught in eventFilter,
    // calls FormResize, which places bar and panels through B_Comp4Click.
    compArea_ = new QWidget(TS_Compare);
    compArea_->setObjectName(QStringLiteral("compArea"));
    compArea_->installEventFilter(this);
    cv->addWidget(compArea_, 1);
    // The bar is a child of the comparison area, so B_Comp4Click positions it at the top and
    // deducts its height before sizing the panels.
    compBar_ = new QWidget(compArea_);
    compBar_->setObjectName(QStringLiteral("TB_Compare"));
    auto* cb = new QHBoxLayout(compBar_);
    cb->setContentsMargins(6, 4, 6, 4);
    compareNavHolder_ = new QHBoxLayout;
    cb->addLayout(compareNavHolder_);
    cb->addStretch();
    B_Comp2 = new QToolButton(compBar_);
    B_Comp2->setObjectName(QStringLiteral("B_Comp2"));
    B_Comp2->setText(translateText(QStringLiteral("2 cadres")));
    B_Comp4 = new QToolButton(compBar_);
    B_Comp4->setObjectName(QStringLiteral("B_Comp4"));
    B_Comp4->setText(translateText(QStringLiteral("4 cadres")));
    // Both frame buttons call B_Comp4Click, which reads only B_Comp4's state to choose between two
    // and four frames.
    for (QToolButton* b : {B_Comp2, B_Comp4}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setFocusPolicy(Qt::NoFocus);
        cb->addWidget(b);
        connect(b, &QToolButton::clicked, this, &TfmOrvoMain::B_Comp4Click);
    }
    B_Comp2->setChecked(true);
    // Frame buttons and mode buttons are two groups of the same bar.
    auto* frames = new QButtonGroup(compBar_);
    frames->addButton(B_Comp2);
    frames->addButton(B_Comp4);
    cb->addSpacing(12);
    const ModeBar comp = modeBar(compBar_, cb, QStringLiteral("Comp"), QStringLiteral("2"));
    B_Normal_Comp = comp.normal;
    B_Iso_Comp = comp.iso;
    B_Trace_Comp = comp.trace;
    B_PC_Comp = comp.pc;
    cbGaitLine2 = comp.gaitLine;
    cbMaxLine2 = comp.maxLine;
    cb->addSpacing(12);
    cb->addWidget(B_Comp_Print = printButton(compBar_, QStringLiteral("B_Comp_Print")));
    // Without their own group, the mode buttons would share auto-exclusivity with the frame
    // buttons of the same parent, and checking a mode would uncheck the frame choice.
    auto* compModes = new QButtonGroup(compBar_);
    for (QToolButton* b : {B_Normal_Comp, B_Iso_Comp, B_Trace_Comp, B_PC_Comp})
        compModes->addButton(b);
    B_Normal_Comp->setChecked(true);
    // Every mode button, on either page, calls the same handler with its Tag; the handler checks
    // the matching button on both pages so they stay in step.
    for (QToolButton* b : {B_Normal_Det, B_Iso_Det, B_Trace_Det, B_PC_Det, B_Normal_Comp, B_Iso_Comp, B_Trace_Comp, B_PC_Comp})
        connect(b, &QToolButton::clicked, this, [this, b] { B_Normal_DetClick(b->property("Tag").toInt()); });
    // Each box passes its new state to one handler, which copies it onto both pages' boxes before
    // sending it to the library.
    for (QCheckBox* c : {cbGaitLine, cbGaitLine2})
        connect(c, &QCheckBox::clicked, this, [this](bool on) { cbGaitLineClick(on); });
    for (QCheckBox* c : {cbMaxLine, cbMaxLine2})
        connect(c, &QCheckBox::clicked, this, [this](bool on) { cbMaxLineClick(on); });

    // Tags 1 to 4 are the slot numbers: P_GH and P_DH form the top row, P_GB and P_DB the bottom
    // row shown only with four frames. The event filter turns mouse events on them into clicks and
    // drag-and-drop.
    const char* names[] = {"P_GH", "P_DH", "P_GB", "P_DB"};
    QWidget** slotPanels[] = {&P_GH, &P_DH, &P_GB, &P_DB};
    for (int i = 0; i < 4; ++i) {
        QWidget* panel = panels::create(compArea_, QString::fromLatin1(names[i]));
        *slotPanels[i] = panel;
        panel->setProperty("Tag", i + 1);
        panel->installEventFilter(this);
        panels::setOnPaint(panel, [this](QWidget* p) { P_CompPaint(p); });
    }
    P_GB->hide();
    P_DB->hide();
    // The selection frame surrounds the active panel; being transparent to the mouse, it never
    // takes a click from the panel beneath it.
    SH_Select = new QFrame(compArea_);
    SH_Select->setObjectName(QStringLiteral("SH_Select"));
    SH_Select->setFrameShape(QFrame::Box);
    SH_Select->setLineWidth(2);
    SH_Select->setStyleSheet(QStringLiteral("QFrame#SH_Select { border: 2px solid #1060d0; background: transparent; }"));
    SH_Select->setAttribute(Qt::WA_TransparentForMouseEvents);
    SH_Select->hide();
    // Tags 3 and 4 are the slots B_ClearClick empties; B_Comp4Click places the first button left
    // of P_GB and the second right of P_DB, and shows them only with four frames.
    B_Clear1 = new QPushButton(translateText(QStringLiteral("Reset >>")), compArea_);
    B_Clear1->setObjectName(QStringLiteral("B_Clear1"));
    B_Clear1->setProperty("Tag", 3);
    B_Clear2 = new QPushButton(translateText(QStringLiteral("<< Reset")), compArea_);
    B_Clear2->setObjectName(QStringLiteral("B_Clear2"));
    B_Clear2->setProperty("Tag", 4);
    for (QPushButton* b : {B_Clear1, B_Clear2}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        connect(b, &QPushButton::clicked, this, [this, b] { B_ClearClick(b->property("Tag").toInt()); });
    }

    // The result strip under the panels, shown only on the comparison page with two frames;
    // P_CompPaint fills it during painting.
    panComp_Det = new QWidget(TS_Compare);
    panComp_Det->setObjectName(QStringLiteral("panComp_Det"));
    auto* pcd = new QHBoxLayout(panComp_Det);
    pcd->setContentsMargins(8, 2, 8, 4);
    // valueField gets an empty name, then each field is named from its base and side, e.g.
    // "ed_Surf_Left". The unit labels are appended surface, maximum pressure, mean pressure per
    // column, and SetLabels relies on that order of three.
    auto column = [this](bool left) {
        auto* g = new QWidget(panComp_Det);
        auto* l = new QGridLayout(g);
        l->setContentsMargins(0, 0, 0, 0);
        const char* side = left ? "Left" : "Right";
        auto name = [side](const char* base) { return QStringLiteral("%1_%2").arg(QLatin1String(base), QLatin1String(side)); };
        QLineEdit* surf = valueField(g, "", 70);
        QLineEdit* pmax = valueField(g, "", 70);
        QLineEdit* pmoy = valueField(g, "", 70);
        surf->setObjectName(name("ed_Surf"));
        pmax->setObjectName(name("ed_PMax"));
        pmoy->setObjectName(name("ed_PMoy"));
        auto* notes = new QLineEdit(g);
        notes->setObjectName(name("ed_Notes"));
        notes->setReadOnly(true);
        notes->setFocusPolicy(Qt::NoFocus);
        QLabel* units[3] = {new QLabel(g), new QLabel(g), new QLabel(g)};
        l->addWidget(caption(g, QStringLiteral("Surface")), 0, 0);
        l->addWidget(surf, 0, 1);
        l->addWidget(units[0], 0, 2);
        l->addWidget(caption(g, QStringLiteral("P.Max.")), 0, 3);
        l->addWidget(pmax, 0, 4);
        l->addWidget(units[1], 0, 5);
        l->addWidget(caption(g, QStringLiteral("P.Moy.")), 0, 6);
        l->addWidget(pmoy, 0, 7);
        l->addWidget(units[2], 0, 8);
        l->addWidget(notes, 1, 0, 1, 9);
        l->setColumnStretch(9, 1);
        l->setAlignment(Qt::AlignTop);
        if (left) {
            ed_Surf_Left = surf, ed_PMax_Left = pmax, ed_PMoy_Left = pmoy, ed_Notes_Left = notes;
        } else {
            ed_Surf_Right = surf, ed_PMax_Right = pmax, ed_PMoy_Right = pmoy, ed_Notes_Right = notes;
        }
        compUnitLabels_ << units[0] << units[1] << units[2];
        return g;
    };
    pcd->addWidget(column(true), 1);
    pcd->addSpacing(20);
    pcd->addWidget(column(false), 1);
    panComp_Det->hide();
    cv->addWidget(panComp_Det);
    PC_PAGE->addPage(TS_Compare, translateText(QStringLiteral("Comparaison")));

    // Animation ticks down to 1 ms (a 200 Hz replay needs 5 ms): a precise timer.
    TT_Timer.setTimerType(Qt::PreciseTimer);
}

void TfmOrvoMain::buildMenus()
{
    // Apart from Quit and About, the entries get no handler here; Maj disables four of the top
    // menus during any edit, leaving Help usable.
    QMenuBar* mb = menuBar();
    auto entries = [this](QMenu* m, const QStringList& items) {
        for (const QString& t : items)
            m->addAction(translateText(t));
    };
    mnuFichiers = mb->addMenu(translateText(QStringLiteral("&Fichiers")));
    entries(mnuFichiers, {QStringLiteral("&Utilisateurs"), QStringLiteral("&Prescripteurs"), QStringLiteral("Pat&hologies"),
                          QStringLiteral("Pro&fessions")});
    mnuFichiers->addSeparator();
    actQuit = mnuFichiers->addAction(translateText(QStringLiteral("&Quitter")));
    // Closing goes through closeEvent, so Quit meets the same pending-edit check and confirmation
    // as the window's close box.
    connect(actQuit, &QAction::triggered, this, &QWidget::close);
    mnuUtilitaires = mb->addMenu(translateText(QStringLiteral("&Utilitaires")));
    entries(mnuUtilitaires, {QStringLiteral("Exportation examens"), QStringLiteral("Importation examens"),
                             QStringLiteral("Importation BD Orvo99")});
    mnuStatistiques = mb->addMenu(translateText(QStringLiteral("&Statistiques")));
    QMenu* graphs = mnuStatistiques->addMenu(translateText(QStringLiteral("Graphiques")));
    entries(graphs, {QStringLiteral("Pathologies"), QStringLiteral("Pointures"), QStringLiteral("Prescripteurs"),
                     QStringLiteral("Professions")});
    QMenu* lists = mnuStatistiques->addMenu(translateText(QStringLiteral("Listes")));
    entries(lists, {QStringLiteral("Patients par &prescripteur"), QStringLiteral("Patients par pat&hologie"),
                    QStringLiteral("Patients par pro&fession")});
    mnuConfiguration = mb->addMenu(translateText(QStringLiteral("&Configuration")));
    entries(mnuConfiguration, {QStringLiteral("&Options"), QStringLiteral("&Cabinet médical"), QStringLiteral("Langue")});
    mnuAide = mb->addMenu(translateText(QStringLiteral("&Aide")));
    entries(mnuAide, {QStringLiteral("&Sommaire"), QStringLiteral("&Rechercher")});
    actAbout = mnuAide->addAction(translateText(QStringLiteral("&A propos")));
    // OnAbout is optional; with no callback set the entry does nothing.
    connect(actAbout, &QAction::triggered, this, [this] {
        if (OnAbout)
            OnAbout();
    });
}

// ---------------------------------------------------------------- creation

void TfmOrvoMain::FormCreate()
{
    // The order matters: the measurement kind used elsewhere indexes these names, with 0 static, 1
    // dynamic and 2 posturology, the same order as the "SDP" letters NewMeasurement stores in
    // TYPE.
    MesureTypeNames = {translateText(QStringLiteral("Statique")), translateText(QStringLiteral("Dynamique")),
                       translateText(QStringLiteral("Posturologique"))};
    setWindowState(windowState() | Qt::WindowMaximized);
    // Display flags toggled later by the "+", "-", "/" and "*" keys; the measurement page and the
    // detail and comparison pages keep separate toe and angle flags.
    CentreLinesOption = true;
    MeasureToeLines = true;
    MeasureAngleLines = false;
    DetailToeLines = false;
    DetailAngleLines = false;
    PercentOption = true;

    // The init time is kept in milliseconds: nsecsElapsed divided by 1e6, so 250,000,000 ns gives
    // 250.0.
    QElapsedTimer initTime;
    initTime.start();
    int r = OVInit(0, orvo::platform::handleOf(this), "ORVOQMR", 2047);
    OVInitMs = initTime.nsecsElapsed() / 1e6;
    OVInitResult = r;
    // Unit labels are set before the result is checked, so they hold the library's units even when
    // startup then fails.
    SetUnitLabels(OVGetUnitPressure(), OVGetMesureSystem());
    // The code shows the interface-card message for -5 and then carries on as if 0 were returned.
    // Any other negative result ends here with StartupOk false and Mesures never created, so the
    // handlers guarded by Mesures stay inert.
    if (r == -5) {
        ShowMessage(translateText(QStringLiteral("Carte interface introuvable ou plate-forme absente ou défectueuse !")));
        r = 0;
    }
    if (r < 0) {
        ShowMessage(translateText(QStringLiteral("Erreur DLL OrvoBox code : ")) + QString::number(r));
        StartupOk = false;
        return;
    }
    StartupOk = true;
    // Settings 9 and 12 are the ones cbGaitLineClick and cbMaxLineClick send; the 1 and 0 given
    // here match the boxes checked and unchecked a few lines below.
    OVConfig(9, 1);
    OVConfig(12, 0);
    OVConfig(15, 1);
    OVTranslate(orvo::platform::appDictionary().language());
    int32_t l1 = 0, l2 = 0, l3 = 0;
    // The library's default iso levels are kept as bytes and passed to every Load of a slot.
    OVIsoGetPc(&l1, &l2, &l3);
    IsoDefaultLevel1 = uint8_t(l1);
    IsoDefaultLevel2 = uint8_t(l2);
    IsoDefaultLevel3 = uint8_t(l3);
    SetLabels();
    cbGaitLine->setChecked(true);
    cbGaitLine2->setChecked(true);
    cbMaxLine->setChecked(false);
    cbMaxLine2->setChecked(false);
    // refreshing_ keeps the page control's changed handler from running PC_PAGEChange before
    // Mesures exists.
    refreshing_ = true;
    PC_PAGE->setCurrentIndex(0);
    refreshing_ = false;
    lastPage_ = 0;
    AnimateForward = true;
    // Mesures receives the six drawing panels; a failed load stops the animation through
    // OnLoadFailed.
    Mesures = std::make_unique<TMesures>(P_Mesure, P_Detail, P_GH, P_DH, P_GB, P_DB);
    Mesures->Data = data_;
    Mesures->OnLoadFailed = [this] { SetTimer(false); };
    // Slot 1 starts with the acquisition of the current measurement row, if there is one.
    if (data_ && data_->tMes.Active() && !data_->tMes.IsEmpty())
        Mesures->Load(1, fieldInt(data_->tMes, "FK_DAT"), IsoDefaultLevel1, IsoDefaultLevel2, IsoDefaultLevel3);
    if (data_) {
        // An index failure is shown but does not stop startup; dbPresNotInList sets the prescriber
        // index again before its key search.
        try {
            data_->tProf.setIndexName(QStringLiteral("Profession existante"));
            data_->tPath.setIndexName(QStringLiteral("Pathologie existante"));
            data_->tPres.setIndexName(QStringLiteral("Prescripteur existant"));
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    fillLookups();
    refreshPatient();
    refreshExamen();
    refreshMesure();
    // Each call leaves one page out of edit mode; the last one also clears editing_ and enables
    // the menus.
    for (int page : {pmMesure, pmExamen, pmPatient})
        Maj(false, page);
    TestNavigation();
    setWindowTitle(QStringLiteral("Orvo 99 - ") + ChangeCaption(1));
}

void TfmOrvoMain::FormDestroy()
{
    // The timer stops before Mesures is freed, so no tick can step through freed slots.
    SetTimer(false);
    Mesures.reset();
}

// ---------------------------------------------------------------- display of the current rows

bool TfmOrvoMain::hasCurrent(dbe::Table& t) const { return t.Active() && !t.IsEmpty(); }

// Rebuilds every lookup combo from its table, with each row's primary key as item data for
// selectKey and selectedKey. Signals are blocked while the list is cleared, and the table goes
// back to its previous row through a bookmark if that row is still valid.
void TfmOrvoMain::fillLookups()
{
    if (!data_)
        return;
    auto fill = [](QComboBox* box, dbe::Table& t, const char* key, std::function<QString(dbe::Table&)> text) {
        const QString typed = box->isEditable() ? box->currentText() : QString();
        box->blockSignals(true);
        box->clear();
        if (t.Active()) {
            const dbe::Bookmark bm = t.GetBookmark();
            // Controls are disabled during the scan, and re-enabled once the bookmark has put the
            // table back.
            t.DisableControls();
            for (t.First(); !t.Eof(); t.Next())
                box->addItem(text(t), t.FieldByName(QString::fromLatin1(key))->AsInteger());
            if (bm.isValid() && t.BookmarkValid(bm))
                t.GotoBookmark(bm);
            t.EnableControls();
        }
        box->blockSignals(false);
        Q_UNUSED(typed);
    };
    // Opening failures are swallowed; fill then adds items only from the tables that are active,
    // so a closed table leaves its combo empty.
    try {
        if (!data_->tProfs.Active())
            data_->tProfs.Open();
        if (!data_->tPaths.Active())
            data_->tPaths.Open();
        if (!data_->tPress.Active())
            data_->tPress.Open();
        if (!data_->tUser.Active())
            data_->tUser.Open();
    } catch (...) {
    }
    auto nom = [](dbe::Table& t) { return t.FieldByName(QStringLiteral("NOM"))->AsString(); };
    fill(dbProf, data_->tProfs, "PK_PRO", nom);
    fill(dbPath, data_->tPaths, "PK_PTH", nom);
    // Prescribers are listed as "NOM PRENOM"; dbPresNotInList searches for a new entry in the same
    // form.
    fill(dbPres, data_->tPress, "PK_PRE", [](dbe::Table& t) {
        return t.FieldByName(QStringLiteral("NOM"))->AsString() + QStringLiteral(" ") +
               t.FieldByName(QStringLiteral("PRENOM"))->AsString();
    });
    // The three operator combos are filled from the same user table.
    for (QComboBox* b : {dbPatUser, dbExaUser, dbMesUser})
        fill(b, data_->tUser, "PK_USE", nom);
}

void TfmOrvoMain::refreshPatient()
{
    // Returns while editing_ so the row being edited is not overwritten by table events. Besides
    // the patient page, it fills the patient's names on the examination page and the summary on
    // the measurement page.
    if (!data_ || editing_)
        return;
    dbe::Table& t = data_->tPat;
    const bool has = hasCurrent(t);
    T_NO->setText(has ? fieldText(t, "PK_PAT") : QString());
    T_Nom->setText(fieldText(t, "NOM"));
    T_Prenom->setText(fieldText(t, "PRENOM"));
    T_BirthDT->setText(fieldText(t, "BIRTHDT"));
    T_LieuNais->setText(fieldText(t, "BIRTHPLACE"));
    T_DateCreat->setText(fieldText(t, "DATE"));
    T_Pointure->setText(fieldText(t, "POINTURE"));
    T_Poids->setText(fieldText(t, "POIDS"));
    T_Taille->setText(fieldText(t, "TAILLE"));
    T_Adresse->setText(fieldText(t, "ADRESSE"));
    T_CP->setText(fieldText(t, "CP"));
    T_Ville->setText(fieldText(t, "VILLE"));
    T_TelOff->setText(fieldText(t, "TELOFF"));
    T_TelPrv->setText(fieldText(t, "TELPRV"));
    TM_Note->setPlainText(fieldText(t, "NOTE"));
    // An empty SEXE finds no item, so the combo shows no selection on an empty table.
    DCB_Sexe->setCurrentIndex(DCB_Sexe->findData(fieldText(t, "SEXE")));
    selectKey(dbProf, fieldInt(t, "FK_PRO"));
    selectKey(dbPatUser, fieldInt(t, "FK_USE"));
    T_NomPat2->setText(fieldText(t, "NOM"));
    T_PrenomPat2->setText(fieldText(t, "PRENOM"));
    T_PatSummary->setText(has ? fieldText(t, "NOM") + QStringLiteral(" ") + fieldText(t, "PRENOM") : QString());
    if (!editing_)
        TestNavigation();
}

void TfmOrvoMain::refreshExamen()
{
    if (!data_ || editing_)
        return;
    dbe::Table& t = data_->tExa;
    T_Date2->setText(fieldText(t, "DATE"));
    T_Intitule2->setText(fieldText(t, "INTITULE"));
    T_PrescDT2->setText(fieldText(t, "PRESCDT"));
    T_Presc2->setText(fieldText(t, "PRESC"));
    T_Poids2->setText(fieldText(t, "POIDS"));
    T_Taille2->setText(fieldText(t, "TAILLE"));
    T_Pointure2->setText(fieldText(t, "POINTURE"));
    TM_Note2->setPlainText(fieldText(t, "NOTE"));
    selectKey(dbPath, fieldInt(t, "FK_PTH"));
    selectKey(dbPres, fieldInt(t, "FK_PRE"));
    selectKey(dbExaUser, fieldInt(t, "FK_USE"));
    // The summary reads "DATE - INTITULE", and is empty without an examination.
    T_ExaSummary->setText(hasCurrent(t) ? fieldText(t, "DATE") + QStringLiteral(" - ") + fieldText(t, "INTITULE") : QString());
    // The calibration level is shown only when it is above 0, i.e. when a level was stored.
    T_Vp->setText(hasCurrent(t) && fieldInt(t, "VP") > 0 ? fieldText(t, "VP") : QString());
    if (!editing_)
        TestNavigation();
}

void TfmOrvoMain::refreshMesure()
{
    if (!data_ || editing_)
        return;
    dbe::Table& t = data_->tMes;
    T_Heure3->setText(fieldText(t, "HEURE"));
    T_NbImg->setText(fieldText(t, "NBIMAGE"));
    T_Dur->setText(fieldText(t, "DUREE"));
    T_Freq->setText(fieldText(t, "FREQUENCE"));
    TM_Note3->setPlainText(fieldText(t, "NOTE"));
    selectKey(dbMesUser, fieldInt(t, "FK_USE"));
    if (!editing_)
        TestNavigation();
}

// Line and text edits switch to read-only, so their text can still be selected and copied; combos
// and other widgets are enabled or disabled.
void TfmOrvoMain::setEditable(const QList<QWidget*>& ws, bool on)
{
    for (QWidget* w : ws) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setReadOnly(!on);
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            m->setReadOnly(!on);
        else
            w->setEnabled(on);
    }
}

// ---------------------------------------------------------------- edit state and commands

void TfmOrvoMain::Maj(bool editing, int page)
{
    // Sets the edit flag for the whole window, but switches the controls of the given page only,
    // so callers pass the page being edited.
    editing_ = editing;
    for (QMenu* m : {mnuFichiers, mnuUtilitaires, mnuConfiguration, mnuStatistiques})
        m->menuAction()->setEnabled(!editing);
    switch (page) {
    case pmPatient:
        setEditable({DCB_Sexe, dbProf, T_Adresse, T_BirthDT, T_LieuNais, T_CP, T_Nom, T_Poids, T_Pointure, T_Prenom,
                     T_Taille, T_TelOff, T_TelPrv, T_Ville, TM_Note},
                    editing);
        B_Pat_OK->setEnabled(editing);
        B_Pat_Cancel->setEnabled(editing);
        for (QToolButton* b : {B_Pat_Load, B_Pat_Modif, B_Pat_New, B_Pat_Del, B_Pat_Print})
            b->setEnabled(!editing);
        break;
    case pmExamen:
        setEditable({dbPath, dbPres, T_Intitule2, T_Poids2, T_Pointure2, T_Taille2, T_Presc2, T_PrescDT2, TM_Note2},
                    editing);
        B_Exa_OK->setEnabled(editing);
        B_Exa_Cancel->setEnabled(editing);
        for (QToolButton* b : {B_Exa_Load, B_Exa_Modif, B_Exa_New, B_Exa_Del, btNotes})
            b->setEnabled(!editing);
        break;
    case pmMesure:
        setEditable({TM_Note3}, editing);
        panCalibrate->setEnabled(editing);
        for (QToolButton* b : {B_Pause, B_Etal, B_Mes_Cancel, B_Mes_OK})
            b->setEnabled(editing);
        for (QToolButton* b : {B_Mes_Test, btElectro, btLive, B_Mes_Load, B_Mes_Modif, B_Mes_New, B_Mes_Del})
            b->setEnabled(!editing);
        break;
    default:
        break;
    }
    // btMesOk and btMescancel are enabled only by B_ModifClick and keepNewMeasurementInEdit; any
    // call that leaves edit mode turns them off whichever page it names.
    if (!editing) {
        btMesOk->setEnabled(false);
        btMescancel->setEnabled(false);
    }
    // Commands whose windows are not part of the program yet (reports, previous examinations)
    // stay disabled rather than doing nothing.
    for (QToolButton* b : {B_Pat_Print, btnPrintPatient, btNotes})
        b->setEnabled(false);
}

// Syncs the navigation bar, foot buttons, line boxes and selection frame with the current slot,
// then, on the first three pages and with no edit pending, enables each command by whether a
// current row exists.
void TfmOrvoMain::TestNavigation()
{
    if (!data_)
        return;
    const int page = pageMode();
    // Before Mesures exists, the slot defaults to 1 and the kind to 0, which keeps the navigation
    // bar hidden.
    const int slot = Mesures ? Mesures->CurrentSlot : 1;
    const int kind = Mesures ? Mesures->Kind[slot] : 0;
    TB_Nav->setVisible((page == pmDetail || page == pmCompare) && kind != 0);
    if (Mesures) {
        const bool dynamic = kind == 1;
        if (dynamic) {
            (Mesures->Foot[slot] == 1 ? B_LeftFoot : B_RightFoot)->setChecked(true);
        }
        // A control of a tool bar shows and hides through its action.
        for (QAction* a : TB_Nav->actions())
            if (QWidget* w = TB_Nav->widgetForAction(a); w == B_LeftFoot || w == B_RightFoot)
                a->setVisible(dynamic && page <= pmDetail);
        for (QCheckBox* c : {cbGaitLine, cbMaxLine, cbGaitLine2, cbMaxLine2})
            c->setEnabled(dynamic);
        // The selection frame spans the pair of a dynamic measurement.
        SH_Select->resize(dynamic ? 2 * P_GH->width() + 20 : P_GH->width() + 10, P_GH->height() + 10);
    }
    // An enabled validate or pause button means an edit or recording is in progress; the command
    // buttons are then left as Maj set them.
    const bool pending = B_Pat_OK->isEnabled() || B_Exa_OK->isEnabled() || B_Pause->isEnabled();
    if (page <= pmMesure && !pending) {
        switch (page) {
        case pmPatient: {
            B_Pat_New->setEnabled(true);
            B_Pat_Load->setEnabled(true);
            const bool has = hasCurrent(data_->tPat);
            B_Pat_Modif->setEnabled(has);
            B_Pat_Del->setEnabled(has);
            break;
        }
        case pmExamen: {
            B_Exa_New->setEnabled(hasCurrent(data_->tPat));
            const bool has = hasCurrent(data_->tExa);
            B_Exa_Modif->setEnabled(has);
            B_Exa_Del->setEnabled(has);
            break;
        }
        case pmMesure: {
            // A measurement may be added only to an examination dated today; the text comparison
            // uses the same formatting as fieldText, and NewMeasurement checks the same rule.
            const bool today = hasCurrent(data_->tExa) &&
                               fieldText(data_->tExa, "DATE") == orvo::common::DateToStr(QDate::currentDate());
            B_Mes_New->setEnabled(today);
            const bool has = hasCurrent(data_->tMes);
            B_Mes_Modif->setEnabled(has);
            B_Mes_Del->setEnabled(has);
            break;
        }
        default:
            break;
        }
    }
}

// Page index plus one, so the patient page is 1 and the comparison page 5.
int TfmOrvoMain::pageMode() const { return PC_PAGE->currentIndex() + 1; }

// Selecting the page already shown changes no index and emits nothing, so PC_PAGEChange is called
// directly to refresh the display.
void TfmOrvoMain::showPage(int mode)
{
    if (PC_PAGE->currentIndex() == mode - 1) {
        PC_PAGEChange();
        return;
    }
    PC_PAGE->setCurrentIndex(mode - 1);
}

// Called before the operator's page switch goes through: it refuses while any validate button or
// the pause button is enabled, otherwise clears the tool state and allows the change.
bool TfmOrvoMain::PC_PAGEChanging()
{
    if (B_Pat_OK->isEnabled() || B_Exa_OK->isEnabled() || btMesOk->isEnabled() || B_Pause->isEnabled()) {
        ShowMessage(translateText(EditModeText));
        return false;
    }
    tool(ToolCall::Clear);
    return true;
}

// Stops the animation, then sends the page's settings to the library: 24 gets PercentOption except
// on the detail page, which forces 0; 20 is 1 on the detail page only; 22 and 23 get the toe and
// angle flags of the measurement page or those of the detail page, which the comparison page
// shares.
void TfmOrvoMain::PC_PAGEChange()
{
    SetTimer(false);
    if (!Mesures)
        return;
    OVConfig(24, PercentOption);
    OVConfig(20, 0);
    switch (pageMode()) {
    case pmPatient:
        Mesures->PageMode = pmPatient;
        Mesures->ActivePanel = 1;
        break;
    case pmExamen:
        Mesures->PageMode = pmExamen;
        Mesures->ActivePanel = 1;
        break;
    // The measurement and detail pages draw slot 1: the commands act on it there too.
    case pmMesure:
        OVConfig(22, MeasureToeLines);
        OVConfig(23, MeasureAngleLines);
        Mesures->CurrentSlot = 1;
        Mesures->PageMode = pmMesure;
        Mesures->ActivePanel = 1;
        break;
    case pmDetail:
        OVConfig(22, DetailToeLines);
        OVConfig(23, DetailAngleLines);
        OVConfig(20, 1);
        OVConfig(24, 0);
        Mesures->CurrentSlot = 1;
        Mesures->PageMode = pmDetail;
        Mesures->ActivePanel = 2;
        break;
    case pmCompare:
        OVConfig(22, DetailToeLines);
        OVConfig(23, DetailAngleLines);
        Mesures->PageMode = pmCompare;
        // B_Comp4Click lays out the panels and resets the current slot to 1; the active panel is
        // set again right after it.
        B_Comp4Click();
        Mesures->ActivePanel = 3;
        break;
    }
    placeNavigationBar();
    ChangeDisplay();
}

// Function keys act on release, after the control with the focus has had the press.
void TfmOrvoMain::keyReleaseEvent(QKeyEvent* e)
{
    FormKeyUp(e->key(), e->modifiers());
    QMainWindow::keyReleaseEvent(e);
}

// Only the first three pages have command toolbars. F2 to F7 pick the command in toolbar order,
// e.g. F5 on the examination page is Validate. A disabled button is left alone, so the keys follow
// the same rules as the mouse.
void TfmOrvoMain::FormKeyUp(int key, Qt::KeyboardModifiers)
{
    const int page = pageMode();
    if (page > pmMesure)
        return;
    QToolButton* sets[3][6] = {{B_Pat_New, B_Pat_Load, B_Pat_Modif, B_Pat_OK, B_Pat_Cancel, B_Pat_Del},
                               {B_Exa_New, B_Exa_Load, B_Exa_Modif, B_Exa_OK, B_Exa_Cancel, B_Exa_Del},
                               {B_Mes_New, B_Mes_Load, B_Mes_Modif, btMesOk, btMescancel, B_Mes_Del}};
    const int idx = key - Qt::Key_F2;
    if (idx < 0 || idx > 5)
        return;
    QToolButton* b = sets[page - 1][idx];
    if (b->isEnabled())
        b->click();
}

// Returns the character to insert, or a null QChar to drop the key. A dot becomes a comma, so
// typing "72.5" gives "72,5"; digits, commas and backspace pass unchanged.
QChar TfmOrvoMain::T_PoidsKeyPress(QChar c)
{
    if (c == QLatin1Char('.'))
        return QLatin1Char(',');
    if (c == QLatin1Char(',') || c.isDigit() || c == QChar(8))
        return c;
    return QChar();
}

bool TfmOrvoMain::eventFilter(QObject* o, QEvent* e)
{
    // The filter is installed on the whole application, so it sees the key again at each parent
    // the key travels to; handling it only at the focus widget of this window, or at the window
    // itself when nothing has focus, acts on each key once.
    if (e->type() == QEvent::KeyPress) {
        // Seen once per key, when it reaches the control of this window that has the focus (a
        // key the control leaves goes on to its parents: not again).
        auto* w = qobject_cast<QWidget*>(o);
        QWidget* focus = QApplication::focusWidget();
        if (w && w->window() == this && (w == focus || (!focus && w == this))) {
            const QString t = static_cast<QKeyEvent*>(e)->text();
            if (t.size() == 1 && FormKeyPress(t[0]))
                return true;
        }
    }
    // Any resize of the comparison area relays out the panels; the event is not consumed.
    if (o == compArea_ && e->type() == QEvent::Resize) {
        FormResize();
        return false;
    }
    if (o == P_Detail && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) {
        // The colour legend stands along the panel's right edge.
        const int h = std::min(P_Detail->height() - 16, 320);
        dpSample->setGeometry(P_Detail->x() + P_Detail->width() - 52, P_Detail->y() + 8, 44, std::max(0, h));
        dpSample->raise();
        return false;
    }
    // On a comparison panel a left press records the source, a move beyond the start distance
    // marks a drag, and the release either drops on another panel (P_GHDragDrop) or, without a
    // drag and inside the source, counts as a click (P_CompClick). None of these events is
    // consumed.
    if (o == P_GH || o == P_DH || o == P_GB || o == P_DB) {
        auto* panel = static_cast<QWidget*>(o);
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) {
                dragSource_ = panel;
                dragStart_ = me->globalPosition().toPoint();
                dragging_ = false;
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (dragSource_ && (me->buttons() & Qt::LeftButton) &&
                (me->globalPosition().toPoint() - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
                dragging_ = true;
                QWidget* over = comparisonPanelAt(me->globalPosition().toPoint());
                dragSource_->setCursor(over && over != dragSource_ ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
            }
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() != Qt::LeftButton || !dragSource_)
                return false;
            QWidget* source = dragSource_;
            // The source is cleared before the drop or click handler runs, so an event arriving
            // during that handler starts no second drag from it.
            dragSource_ = nullptr;
            source->unsetCursor();
            if (dragging_) {
                dragging_ = false;
                QWidget* target = comparisonPanelAt(me->globalPosition().toPoint());
                if (target && target != source)
                    P_GHDragDrop(target, source);
            } else if (source->rect().contains(me->position().toPoint())) {
                P_CompClick(source);
            }
            return false;
        }
        default:
            break;
        }
    }
    // Only single printable characters are checked. A dropped character is swallowed; a changed
    // one, like the dot turned into a comma, is inserted by hand and the original key swallowed.
    if ((o == T_Poids || o == T_Poids2) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        if (t.size() == 1 && t[0].isPrint()) {
            const QChar c = T_PoidsKeyPress(t[0]);
            if (c.isNull())
                return true;
            if (c != t[0]) {
                static_cast<QLineEdit*>(o)->insert(QString(c));
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(o, e);
}

// The key of the current row in tUsers, which B_NewClick and NewMeasurement store as the operator
// of new rows; 0 when that table is closed or empty.
int TfmOrvoMain::currentOperator() const
{
    if (!data_ || !data_->tUsers.Active() || data_->tUsers.IsEmpty())
        return 0;
    return data_->tUsers.FieldByName(QStringLiteral("PK_USE"))->AsInteger();
}

void TfmOrvoMain::B_NewClick()
{
    // New is refused during a recording, since the library is pumping events inside OVCreate.
    if (!data_ || acquiring_)
        return;
    SetTimer(false);
    try {
        switch (pageMode()) {
        case pmPatient: {
            dbe::Table& t = data_->tPat;
            // With IniLockTables the write lock is taken before Append and released again if
            // Append throws; on success it is held until Validate or Cancel releases it through
            // unlockIfInserting.
            if (IniLockTables)
                t.LockTable(dbe::LockType::Write);
            try {
                t.Append();
            } catch (...) {
                if (IniLockTables)
                    t.UnlockTable(dbe::LockType::Write);
                throw;
            }
            patientInserting_ = true;
            t.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
            t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperator());
            // editing_ is cleared just long enough for refreshPatient to show the new row's
            // defaults; Maj then enters edit mode.
            editing_ = false;
            refreshPatient();
            Maj(true, pmPatient);
            T_Nom->setFocus();
            break;
        }
        case pmExamen: {
            if (!hasCurrent(data_->tPat))
                return;
            dbe::Table& t = data_->tExa;
            if (IniLockTables)
                t.LockTable(dbe::LockType::Write);
            try {
                // The patient row is held in edit while the examination is inserted; Validate and
                // Cancel end that edit with Cancel, and a failure here undoes both rows before
                // rethrowing.
                data_->tPat.Edit();
                t.Append();
            } catch (...) {
                if (data_->tPat.State() == dbe::DataSetState::Edit)
                    data_->tPat.Cancel();
                if (IniLockTables)
                    t.UnlockTable(dbe::LockType::Write);
                throw;
            }
            examInserting_ = true;
            t.FieldByName(QStringLiteral("FK_PAT"))->setAsInteger(fieldInt(data_->tPat, "PK_PAT"));
            t.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
            // The new examination starts with the patient's weight, height and shoe size; empty
            // values leave its fields null.
            setText(t, "POIDS", data_->tPat.FieldByName(QStringLiteral("POIDS"))->AsString());
            setText(t, "TAILLE", data_->tPat.FieldByName(QStringLiteral("TAILLE"))->AsString());
            setText(t, "POINTURE", data_->tPat.FieldByName(QStringLiteral("POINTURE"))->AsString());
            t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperator());
            editing_ = false;
            refreshExamen();
            Maj(true, pmExamen);
            T_Intitule2->setFocus();
            break;
        }
        case pmMesure:
            NewMeasurement();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmOrvoMain::NewMeasurement()
{
    // Requires an examination row, dated today and with a weight above 0. It appends a measurement
    // row while holding the patient and examination rows in edit, asks for the measurement kind,
    // records through OVCreate, and posts all rows through postNewMeasurement.
    if (!data_ || acquiring_ || !hasCurrent(data_->tExa))
        return;
    SetTimer(false);
    if (fieldText(data_->tExa, "DATE") != orvo::common::DateToStr(QDate::currentDate())) {
        ShowMessage(translateText(QStringLiteral("L'examen et la mesure doivent être créé le même jour !")));
        return;
    }
    // The pressures are scaled to the weight: a weight of 0 is refused like one that is not a number.
    double weight = 0;
    if (!parseWeight(fieldText(data_->tExa, "POIDS"), weight) || !(weight > 0)) {
        ShowMessage(translateText(WeightFormatText));
        return;
    }
    TfmType type(this);
    // The dialog is a local object, so deletion on close is turned off; deleting a stack object
    // would be undefined.
    type.setAttribute(Qt::WA_DeleteOnClose, false);
    dbe::Table& mes = data_->tMes;
    try {
        if (IniLockTables) {
            mes.LockTable(dbe::LockType::Write);
            mesLocked_ = true;
        }
        data_->tPat.Edit();
        data_->tExa.Edit();
        mes.Append();
        mes.FieldByName(QStringLiteral("FK_EXA"))->setAsInteger(fieldInt(data_->tExa, "PK_EXA"));
        // Declining the kind dialog rolls back all three rows and releases the lock through
        // abandonNewMeasurement.
        if (orvo::platform::dialogs().execDialog(&type, QStringLiteral("fmType")) != orvo::platform::mrOk) {
            abandonNewMeasurement();
            Maj(false, pmMesure);
            TestNavigation();
            return;
        }
        const int kind = type.typeIndex();
        Maj(true, pmMesure);
        mes.FieldByName(QStringLiteral("HEURE"))->setAsTime(QTime::currentTime());
        mes.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperator());
        mes.FieldByName(QStringLiteral("DIAGONALE"))->setAsBoolean(type.cbDia->isChecked());
        // The kind indexes the letters "SDP": 0 gives "S", 1 gives "D", 2 gives "P"; B_LookClick
        // tests for "D" to find dynamic measurements.
        mes.FieldByName(QStringLiteral("TYPE"))->setAsString(QString(QStringLiteral("SDP")[kind]));
        TM_Note3->setFocus();
        OVInitDraw(orvo::platform::handleOf(P_Mesure), 0, 0, uint16_t(P_Mesure->height()), uint16_t(P_Mesure->width()));
        OVConfig(22, MeasureToeLines);
        OVConfig(23, MeasureAngleLines);
        panels::setActiveOnPaint(P_Mesure, false);
        // 0 asks for automatic calibration, otherwise the spin box's level is passed; OVCreate may
        // change vp through the pointer, and a successful recording writes it back into the spin
        // box.
        uint16_t vp = cbAuto->isChecked() ? 0 : uint16_t(seVP->value());
        LastVPPassed = vp;
        int32_t id = -1;
        {
            // The library runs the live display and the recording here and pumps the window's
            // events meanwhile: the buttons of the page steer it.
            AcquiringScope busy(acquiring_);
            id = OVCreate(uint8_t(kind), OVDoubleToReal48(weight), &vp);
        }
        panels::setActiveOnPaint(P_Mesure, true);
        // An id below 1 means nothing was stored: the rows are rolled back and slot 1 is redrawn
        // as it was.
        if (id < 1) {
            abandonNewMeasurement();
            if (Mesures)
                Mesures->Draw(1, pmMesure);
        } else {
            QCoreApplication::processEvents();
            QApplication::setOverrideCursor(Qt::WaitCursor);
            seVP->setValue(vp);
            // pendingAcq_ is set before any field is written, so a failure below reaches the catch
            // with a stored acquisition and the row is kept in edit rather than the recording
            // deleted.
            pendingAcq_ = id;
            mes.FieldByName(QStringLiteral("FK_DAT"))->setAsInteger(id);
            LastDataId = id;
            LastDataChanged = true;
            const int images = OVNbImg(id);
            mes.FieldByName(QStringLiteral("NBIMAGE"))->setAsInteger(images);
            // The duration is read at the last image: with 250 images, OVGetTime(id, 250).
            mes.FieldByName(QStringLiteral("DUREE"))->setAsFloat(OVGetTime(id, uint16_t(images)));
            mes.FieldByName(QStringLiteral("FREQUENCE"))->setAsFloat(OVGetFreq(id));
            // With a hand-set level, the level is stored on the examination row, which
            // postNewMeasurement posts.
            if (!cbAuto->isChecked())
                data_->tExa.FieldByName(QStringLiteral("VP"))->setAsInteger(seVP->value());
            postNewMeasurement();
            QApplication::restoreOverrideCursor();
        }
    } catch (const std::exception& e) {
        // Every pushed override cursor is popped, whatever the failure left behind.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        panels::setActiveOnPaint(P_Mesure, true);
        // A stored acquisition whose row is still unposted is kept in edit; any other failure
        // rolls back and deletes what was recorded.
        if (pendingAcq_ > 0 && mes.State() != dbe::DataSetState::Browse) {
            // The acquisition is stored but its row could not be written: the row stays in edit
            // with its acquisition, for the tool bar's Validate to post again or Cancel to drop.
            ShowError(e);
            keepNewMeasurementInEdit();
            return;
        }
        abandonNewMeasurement();
        ShowError(e);
    }
    // Reached after success and after an abandoned recording; the keep-in-edit path returned
    // before.
    Maj(false, pmMesure);
    TestNavigation();
}

void TfmOrvoMain::postNewMeasurement()
{
    // The order is fixed: the measurement row is posted first and pendingAcq_ cleared at once,
    // since the acquisition now belongs to a stored row. Only then is the examination posted (with
    // its level), the patient's edit cancelled because nothing of it changed, and the lock
    // released.
    dbe::Table& mes = data_->tMes;
    setText(mes, "NOTE", TM_Note3->toPlainText());
    mes.Post();
    pendingAcq_ = 0;
    const int pkMes = fieldInt(mes, "PK_MES");
    if (data_->tExa.State() != dbe::DataSetState::Browse)
        data_->tExa.Post();
    if (data_->tPat.State() != dbe::DataSetState::Browse)
        data_->tPat.Cancel();
    mes.FlushBuffers();
    // Posting the examination reads its measurements again: stand on the new one.
    mes.Locate(QStringLiteral("PK_MES"), pkMes);
    releaseMesureLock();
    Maj(false, pmMesure);
    refreshExamen();
    refreshMesure();
    ChangeMesure();
}

void TfmOrvoMain::keepNewMeasurementInEdit()
{
    // Only the row's Validate and Cancel stay usable: Validate posts again through
    // postNewMeasurement, and Cancel drops the row together with its acquisition.
    Maj(true, pmMesure);
    for (QToolButton* b : {B_Pause, B_Etal, B_Mes_Cancel, B_Mes_OK})
        b->setEnabled(false);
    panCalibrate->setEnabled(false);
    btMesOk->setEnabled(true);
    btMescancel->setEnabled(true);
    TM_Note3->setFocus();
}

void TfmOrvoMain::abandonNewMeasurement()
{
    // Rows are cancelled child first: measurement, examination, patient. A failure on one is shown
    // and the others are still cancelled, then the stored acquisition is deleted and the lock
    // released.
    for (dbe::Table* t : {&data_->tMes, &data_->tExa, &data_->tPat}) {
        try {
            if (t->State() != dbe::DataSetState::Browse)
                t->Cancel();
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    if (pendingAcq_ > 0) {
        OVDelete(pendingAcq_);
        pendingAcq_ = 0;
    }
    releaseMesureLock();
}

void TfmOrvoMain::releaseMesureLock()
{
    if (!mesLocked_)
        return;
    // The flag is cleared before unlocking, so a failed unlock is shown once and not tried again.
    mesLocked_ = false;
    try {
        data_->tMes.UnlockTable(dbe::LockType::Write);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

// During a recording the library is pumping events, and this click tells it to keep the recording.
void TfmOrvoMain::B_Mes_OKClick() { OVValidate(); }

// Tells the library to drop the recording in progress; OVCreate then returns an id below 1.
void TfmOrvoMain::B_Mes_CancelClick() { OVCancel(); }

void TfmOrvoMain::B_PauseClick()
{
    // Pause toggles: Cancel flips, Calibrate follows it, and Acquisition follows too except during
    // a plate test, where it stays disabled.
    B_Mes_Cancel->setEnabled(!B_Mes_Cancel->isEnabled());
    B_Etal->setEnabled(B_Mes_Cancel->isEnabled());
    if (!PlateTestRunning)
        B_Mes_OK->setEnabled(B_Mes_Cancel->isEnabled());
    OVPause();
}

// The calibrated level goes into the spin box, whose valueChanged sends it back to the library
// through seVPChange.
void TfmOrvoMain::B_EtalClick() { seVP->setValue(OVCalibrate()); }

void TfmOrvoMain::seVPChange(int value) { OVSetVP(uint16_t(value)); }

void TfmOrvoMain::cbAutoClick()
{
    // Setting 21 follows the check box: 1 with Auto, 0 by hand. Switching to hand loads the
    // examination's stored level (when 1 or more) into the spin box, which also sends it to the
    // library.
    if (cbAuto->isChecked()) {
        panCalibrate->setFixedHeight(50);   // the level field out of view
        seVP->setVisible(false);
        OVConfig(21, 1);
    } else {
        panCalibrate->setFixedHeight(90);
        seVP->setVisible(true);
        OVConfig(21, 0);
        if (data_ && fieldInt(data_->tExa, "VP") >= 1)
            seVP->setValue(fieldInt(data_->tExa, "VP"));
    }
}

void TfmOrvoMain::B_Mes_TestClick()
{
    // Runs the library's display in a measurement-page edit state so Pause, Cancel and Calibrate
    // work, with Acquisition kept off. PlateTestRunning stops B_PauseClick from turning
    // Acquisition back on.
    if (acquiring_)
        return;
    SetTimer(false);
    OVInitDraw(orvo::platform::handleOf(P_Mesure), 0, 0, uint16_t(P_Mesure->height()), uint16_t(P_Mesure->width()));
    PlateTestRunning = true;
    Maj(true, pmMesure);
    B_Mes_OK->setEnabled(false);
    panels::setActiveOnPaint(P_Mesure, false);
    uint16_t vp = uint16_t(seVP->value());
    {
        AcquiringScope busy(acquiring_);
        // The single-frame kind at a nominal 80 kg: the live display can only be paused or
        // cancelled here. Should a validation reach the library all the same, the frame it
        // stored goes again: a plate test leaves nothing behind.
        const int32_t id = OVCreate(3, OVDoubleToReal48(80.0), &vp);
        if (id >= 1)
            OVDelete(id);
    }
    // A level below 1 is outside the spin box's range, so only a returned level of 1 or more is
    // taken.
    if (vp >= 1)
        seVP->setValue(vp);
    panels::setActiveOnPaint(P_Mesure, true);
    Maj(false, pmMesure);
    TestNavigation();
    PlateTestRunning = false;
    if (Mesures)
        Mesures->Draw(1, pmMesure);
}

void TfmOrvoMain::btLiveClick()
{
    // AcquiringScope holds acquiring_ set for the whole library call, blocking reloads, animation
    // and commands while the library pumps events.
    if (acquiring_)
        return;
    SetTimer(false);
    AcquiringScope busy(acquiring_);
    OVLive(20);
}

void TfmOrvoMain::btElectroClick()
{
    if (acquiring_)
        return;
    // Same guard as the live display: the animation stops first, and acquiring_ stays set until
    // the library returns.
    SetTimer(false);
    AcquiringScope busy(acquiring_);
    OVElectroPosturo(100);
}

void TfmOrvoMain::B_ModifClick()
{
    // Puts the current row of the shown page into edit. On the measurement page only the note can
    // change, so the recording controls stay off and only the row's Validate and Cancel are
    // enabled.
    if (!data_ || acquiring_)
        return;
    SetTimer(false);
    try {
        switch (pageMode()) {
        case pmPatient:
            if (!hasCurrent(data_->tPat))
                return;
            // A coupled patient holds the practice software's key in FLAG1 (any value but 0).
            if (Options().cbLink && fieldInt(data_->tPat, "FLAG1") != 0 &&
                F_Confirm()->ShowModal(translateText(QStringLiteral(
                    "Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même modifier ce patient ?"))) !=
                    orvo::platform::mrOk)
                return;
            data_->tPat.Edit();
            Maj(true, pmPatient);
            T_Nom->setFocus();
            break;
        case pmExamen:
            if (!hasCurrent(data_->tExa))
                return;
            data_->tExa.Edit();
            Maj(true, pmExamen);
            T_Intitule2->setFocus();
            break;
        case pmMesure:
            if (!hasCurrent(data_->tMes))
                return;
            data_->tMes.Edit();
            Maj(true, pmMesure);
            for (QToolButton* b : {B_Pause, B_Etal, B_Mes_Cancel, B_Mes_OK})
                b->setEnabled(false);
            panCalibrate->setEnabled(false);
            btMesOk->setEnabled(true);
            btMescancel->setEnabled(true);
            TM_Note3->setFocus();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmOrvoMain::storePatient()
{
    // Copies the form into the patient row: names and numbers are trimmed, empty values become
    // null, and an unmatched profession stores key 0. The operator key is not touched here;
    // B_NewClick sets it on insert only.
    dbe::Table& t = data_->tPat;
    setText(t, "NOM", T_Nom->text().trimmed());
    setText(t, "PRENOM", T_Prenom->text().trimmed());
    setDate(t, "BIRTHDT", T_BirthDT->text());
    setText(t, "BIRTHPLACE", T_LieuNais->text());
    setText(t, "SEXE", DCB_Sexe->currentData().toString());
    t.FieldByName(QStringLiteral("FK_PRO"))->setAsInteger(selectedKey(dbProf));
    setText(t, "POINTURE", T_Pointure->text().trimmed());
    setText(t, "POIDS", T_Poids->text().trimmed());
    setText(t, "TAILLE", T_Taille->text().trimmed());
    setText(t, "ADRESSE", T_Adresse->text());
    setText(t, "CP", T_CP->text());
    setText(t, "VILLE", T_Ville->text());
    setText(t, "TELOFF", T_TelOff->text());
    setText(t, "TELPRV", T_TelPrv->text());
    setText(t, "NOTE", TM_Note->toPlainText());
}

void TfmOrvoMain::storeExamen()
{
    // Same rules as storePatient: empty values become null, unmatched pathology or prescriber text
    // stores key 0, and the operator set on insert stays.
    dbe::Table& t = data_->tExa;
    setText(t, "INTITULE", T_Intitule2->text());
    setDate(t, "PRESCDT", T_PrescDT2->text());
    setText(t, "PRESC", T_Presc2->text());
    setText(t, "POIDS", T_Poids2->text().trimmed());
    setText(t, "TAILLE", T_Taille2->text().trimmed());
    setText(t, "POINTURE", T_Pointure2->text().trimmed());
    setText(t, "NOTE", TM_Note2->toPlainText());
    t.FieldByName(QStringLiteral("FK_PTH"))->setAsInteger(selectedKey(dbPath));
    t.FieldByName(QStringLiteral("FK_PRE"))->setAsInteger(selectedKey(dbPres));
}

void TfmOrvoMain::unlockIfInserting(dbe::Table& table, bool wasInserting)
{
    // Unlocks only rows inserted while IniLockTables was set, the one case where B_NewClick took
    // the lock; an unlock failure is ignored.
    if (IniLockTables && wasInserting) {
        try {
            table.UnlockTable(dbe::LockType::Write);
        } catch (...) {
        }
    }
}

void TfmOrvoMain::B_ValidClick()
{
    if (!data_)
        return;
    switch (pageMode()) {
    case pmPatient: {
        dbe::Table& t = data_->tPat;
        // Name, first name, weight and birth date are required; the weight must also parse above
        // 0.
        if (T_Nom->text().trimmed().isEmpty() || T_Prenom->text().trimmed().isEmpty() ||
            T_Poids->text().trimmed().isEmpty() || maskedDateEmpty(T_BirthDT->text())) {
            ShowMessage(translateText(
                QStringLiteral("Le nom, le prénom, la date de naissance et le poids du patient sont obligatoires !")));
            return;
        }
        double w = 0;
        if (!parseWeight(T_Poids->text(), w) || w <= 0) {
            ShowMessage(translateText(WeightFormatText));
            return;
        }
        const bool inserting = t.State() == dbe::DataSetState::Insert;
        try {
            storePatient();
            // New patients get FLAG "A", and an edited patient whose FLAG is "V" becomes "M"; any
            // other value is kept. For example, "V" is stored as "M", and "M" stays "M".
            if (inserting)
                setText(t, "FLAG", QStringLiteral("A"));
            else if (t.FieldByName(QStringLiteral("FLAG"))->AsString() == QStringLiteral("V"))
                setText(t, "FLAG", QStringLiteral("M"));
            t.Post();
            t.FlushBuffers();
        } catch (const dbe::EngineError& e) {
            // A key violation means a matching patient already exists; the row stays in edit so
            // the operator can cancel and search.
            if (e.ErrorCode() == dbe::Err::KeyViol)
                ShowMessage(translateText(
                    QStringLiteral("Patient existant ... Annuler les modifications et rechercher le patient !")));
            else
                ShowError(e);
            return;
        } catch (const std::exception& e) {
            ShowError(e);
            return;
        }
        patientInserting_ = false;
        unlockIfInserting(t, inserting);
        Maj(false, pmPatient);
        refreshPatient();
        // A newly created patient leads straight to a new examination on the examination page.
        if (inserting) {
            showPage(pmExamen);
            B_NewClick();
        }
        ChangeMesure();
        break;
    }
    case pmExamen: {
        dbe::Table& t = data_->tExa;
        double w = 0;
        if (!parseWeight(T_Poids2->text(), w) || w <= 0) {
            ShowMessage(translateText(WeightFormatText));
            return;
        }
        // Insert state is read before Post, because Post returns the table to browse.
        const bool inserting = t.State() == dbe::DataSetState::Insert;
        int key = 0;
        try {
            storeExamen();
            t.Post();
            t.FlushBuffers();
            key = fieldInt(t, "PK_EXA");
        } catch (const std::exception& e) {
            ShowError(e);
            return;
        }
        examInserting_ = false;
        unlockIfInserting(t, inserting);
        Maj(false, pmExamen);
        // Ends the patient edit that B_NewClick started for the examination.
        if (data_->tPat.State() != dbe::DataSetState::Browse)
            data_->tPat.Cancel();
        refreshExamen();
        if (inserting) {
            // A new examination leads straight to a new measurement, and then the patient's
            // weight, height and shoe size take the examination's values.
            showPage(pmMesure);
            NewMeasurement();
            // the patient follows the measurements of the examination just created
            try {
                data_->tPat.Edit();
                setText(data_->tPat, "POIDS", fieldText(t, "POIDS"));
                setText(data_->tPat, "TAILLE", fieldText(t, "TAILLE"));
                setText(data_->tPat, "POINTURE", fieldText(t, "POINTURE"));
                data_->tPat.Post();
                data_->tPat.FlushBuffers();
            } catch (const std::exception& e) {
                if (data_->tPat.State() != dbe::DataSetState::Browse)
                    data_->tPat.Cancel();
                ShowError(e);
            }
        }
        // Runs after every examination validation, inserted or modified, so the stored
        // acquisitions use the weight just validated.
        writeExamWeightIntoAcquisitions(key, w);
        ChangeMesure();
        break;
    }
    case pmMesure: {
        dbe::Table& t = data_->tMes;
        // A recorded measurement whose row could not be written goes through postNewMeasurement
        // again instead of a plain post.
        if (pendingAcq_ > 0) {
            // A recorded measurement whose row could not be written: post it again.
            try {
                postNewMeasurement();
            } catch (const std::exception& e) {
                ShowError(e);
                if (pendingAcq_ > 0) {
                    keepNewMeasurementInEdit();
                } else {
                    // The row is in; only the examination's level was lost.
                    abandonNewMeasurement();
                    Maj(false, pmMesure);
                }
            }
            TestNavigation();
            return;
        }
        try {
            setText(t, "NOTE", TM_Note3->toPlainText());
            t.Post();
            t.FlushBuffers();
        } catch (const std::exception& e) {
            ShowError(e);
            return;
        }
        Maj(false, pmMesure);
        if (Mesures)
            Mesures->NoteLine[1] = fieldText(t, "NOTE");
        btMesOk->setEnabled(false);
        btMescancel->setEnabled(false);
        refreshMesure();
        break;
    }
    default:
        break;
    }
}

void TfmOrvoMain::writeExamWeightIntoAcquisitions(int pkExa, double weight)
{
    dbe::Table& m2 = data_->tMes2;
    dbe::Table& d = data_->tData;
    if (!m2.Active() || !d.Active())
        return;
    // The filter text in force before is kept, so the browse of tMes2 is restored whether or not
    // the loop fails.
    const QString oldFilter = m2.Filter();
    try {
        // For example, examination key 42 gives the filter "FK_EXA=42".
        m2.setFilter(QStringLiteral("FK_EXA=%1").arg(pkExa));
        m2.setFiltered(true);
        for (m2.First(); !m2.Eof(); m2.Next()) {
            const int fkDat = m2.FieldByName(QStringLiteral("FK_DAT"))->AsInteger();
            // A measurement whose acquisition row is gone is left alone.
            if (fkDat < 1 || !d.FindKey({fkDat}))
                continue;
            d.Edit();
            d.FieldByName(QStringLiteral("Poids"))->setAsFloat(weight);
            d.Post();
        }
        d.FlushBuffers();
    } catch (const std::exception& e) {
        if (d.State() != dbe::DataSetState::Browse)
            d.Cancel();
        ShowError(e);
    }
    m2.setFilter(oldFilter);
    // The library keeps its current acquisition in memory: read it again with the thresholds in
    // force so that its results use the new weight.
    OVSetFilter(uint8_t(OVGetFilter()), uint8_t(OVGetUsbFilter()));
}

void TfmOrvoMain::B_CancelClick()
{
    // Ends the shown page's edit: a cancelled insert releases its lock, an examination cancel also
    // ends the patient's edit, and on the measurement page a new row or a held lock goes through
    // abandonNewMeasurement. All three pages are refreshed afterwards, since their refreshes were
    // skipped during the edit.
    if (!data_)
        return;
    try {
        switch (pageMode()) {
        case pmPatient: {
            const bool inserting = data_->tPat.State() == dbe::DataSetState::Insert;
            data_->tPat.Cancel();
            unlockIfInserting(data_->tPat, inserting);
            patientInserting_ = false;
            break;
        }
        case pmExamen: {
            const bool inserting = data_->tExa.State() == dbe::DataSetState::Insert;
            data_->tExa.Cancel();
            if (data_->tPat.State() != dbe::DataSetState::Browse)
                data_->tPat.Cancel();
            unlockIfInserting(data_->tExa, inserting);
            examInserting_ = false;
            break;
        }
        case pmMesure:
            if (pendingAcq_ > 0 || mesLocked_)
                abandonNewMeasurement();   // the recorded acquisition goes with its row
            else
                data_->tMes.Cancel();
            btMesOk->setEnabled(false);
            btMescancel->setEnabled(false);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    Maj(false, pageMode());
    refreshPatient();
    refreshExamen();
    refreshMesure();
}

void TfmOrvoMain::B_DeleteClick(int tag)
{
    // Tag 1, 2 or 3 deletes the current patient, examination or measurement after confirmation.
    if (!data_ || acquiring_)
        return;
    SetTimer(false);
    dbe::Table* tables[] = {&data_->tPat, &data_->tExa, &data_->tMes};
    for (dbe::Table* t : tables)
        t->DisableControls();
    // Its destructor re-enables controls on all three tables on every exit, early returns and
    // exceptions included. It runs at the end of the function, so ChangeMesure below still runs
    // with controls disabled.
    struct Resume {
        dbe::Table** t;
        ~Resume()
        {
            for (int i = 0; i < 3; ++i)
                t[i]->EnableControls();
        }
    } resume{tables};
    try {
        switch (tag) {
        case 1: {
            if (!hasCurrent(data_->tPat))
                return;
            // A patient coupled to the external software needs a first confirmation when the link
            // option is on, then the general one.
            const bool coupled = fieldInt(data_->tPat, "FLAG1") != 0;
            if (Options().cbLink && coupled &&
                F_Confirm()->ShowModal(translateText(QStringLiteral(
                    "Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même supprimer ce patient ?"))) !=
                    orvo::platform::mrOk)
                return;
            if (F_Confirm()->ShowModal(translateText(
                    QStringLiteral("Voulez-vous supprimer ce patient, les examens et les mesures associés ?"))) !=
                orvo::platform::mrOk)
                return;
            data_->DeleteRow(data_->tPat);
            break;
        }
        case 2:
            if (!hasCurrent(data_->tExa))
                return;
            if (F_Confirm()->ShowModal(translateText(QStringLiteral("Voulez-vous supprimer cet examen et les mesures associées ?"))) !=
                orvo::platform::mrOk)
                return;
            data_->DeleteRow(data_->tExa);
            break;
        case 3:
            if (!hasCurrent(data_->tMes))
                return;
            if (F_Confirm()->ShowModal(translateText(QStringLiteral("Voulez-vous supprimer cette mesure ?"))) != orvo::platform::mrOk)
                return;
            data_->DeleteRow(data_->tMes);
            break;
        default:
            return;
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    // The current slot is reloaded from whatever measurement row is current after the deletion,
    // also after a failed one.
    ChangeMesure();
}

void TfmOrvoMain::B_LookClick()
{
    if (!data_ || acquiring_)
        return;
    SetTimer(false);
    // On the comparison page the tables follow slot 1, so a search loading into slot 2 or higher
    // keeps bookmarks and goes back to slot 1's rows afterwards.
    const int slot = Mesures ? Mesures->CurrentSlot : 1;
    dbe::Bookmark bPat, bExa, bMes;
    const bool remember = slot >= 2;
    if (remember) {
        bPat = data_->tPat.GetBookmark();
        bExa = data_->tExa.GetBookmark();
        bMes = data_->tMes.GetBookmark();
    }
    TfmLoad load(data_, this);
    const int r = orvo::platform::dialogs().execDialog(&load, QStringLiteral("fmLoad"));
    // Dialog result 2 and a rejection load nothing; any other result reloads the current slot from
    // the chosen row.
    if (r != 2 && r != QDialog::Rejected && Mesures) {
        const bool dynamic = hasCurrent(data_->tMes) && fieldText(data_->tMes, "TYPE") == QStringLiteral("D");
        if (dynamic)
            Mesures->CurrentSlot = uint8_t(TMesures::OddOf(Mesures->CurrentSlot));
        // Results 11, 12 and 13 switch to the patient, examination or detail page, except on the
        // comparison page, which stays shown.
        if (pageMode() != pmCompare) {
            if (r == 11)
                showPage(pmPatient);
            else if (r == 12)
                showPage(pmExamen);
            else if (r == 13)
                showPage(pmDetail);
        }
        ChangeMesure();
        if (remember) {
            // A row remembered before the search may have been deleted in the browser.
            auto back = [](dbe::Table& t, const dbe::Bookmark& b) {
                try {
                    if (b.isValid() && t.BookmarkValid(b))
                        t.GotoBookmark(b);
                } catch (...) {
                }
            };
            back(data_->tPat, bPat);
            back(data_->tExa, bExa);
            back(data_->tMes, bMes);
        }
    }
    TestNavigation();
}

bool TfmOrvoMain::lookupNotInList(dbe::Table& table, const QString& what, const QString& text)
{
    // Confirmation shows the label followed by the typed text in quotes. On refusal or failure it
    // returns false, and the caller clears the typed text.
    if (F_Confirm()->ShowModal(translateText(what) + QStringLiteral(" : \"") + text + QStringLiteral("\"")) !=
        orvo::platform::mrOk)
        return false;
    try {
        table.Append();
        table.FieldByName(QStringLiteral("NOM"))->setAsString(text);
        table.Post();
        table.FlushBuffers();
        table.Refresh();
    } catch (const std::exception& e) {
        if (table.State() != dbe::DataSetState::Browse)
            table.Cancel();
        ShowError(e);
        return false;
    }
    return true;
}

bool TfmOrvoMain::dbProfNotInList(const QString& text)
{
    if (!lookupNotInList(data_->tProf, QStringLiteral("Ajout de la profession"), text))
        return false;
    // The list table is refreshed and all lookup combos rebuilt so the new entry can be selected
    // by its text.
    data_->tProfs.Refresh();
    fillLookups();
    refreshing_ = true;
    dbProf->setCurrentIndex(dbProf->findText(text, Qt::MatchFixedString));
    refreshing_ = false;
    return true;
}

bool TfmOrvoMain::dbPathNotInList(const QString& text)
{
    if (!lookupNotInList(data_->tPath, QStringLiteral("Ajout de la pathologie"), text))
        return false;
    // Same steps as for a profession, on the pathology tables.
    data_->tPaths.Refresh();
    fillLookups();
    dbPath->setCurrentIndex(dbPath->findText(text, Qt::MatchFixedString));
    return true;
}

bool TfmOrvoMain::dbPresNotInList(const QString& text)
{
    // Prescribers need a name and a first name, so the dialog asks for both, starting from the
    // typed text as the name.
    if (F_Confirm()->ShowModal(translateText(QStringLiteral("Ajout du prescripteur")) + QStringLiteral(" : \"") + text +
                               QStringLiteral("\"")) != orvo::platform::mrOk)
        return false;
    dbe::Table& t = data_->tPres;
    try {
        t.setIndexName(QStringLiteral("Prescripteur existant"));
        TfmNewPres* dlg = fmNewPres();
        if (dlg->ShowModal(text, QString()) != orvo::platform::mrOk)
            return false;
        const QString name = dlg->edName->text();
        const QString first = dlg->edFirstName->text();
        // The key search on "Prescripteur existant" refuses a name and first name pair already
        // stored.
        if (t.FindKey({name, first})) {
            ShowMessage(translateText(QStringLiteral("Référence existante ! Changez le nom ou annuler les modifications ...")));
            return false;
        }
        t.Append();
        t.FieldByName(QStringLiteral("NOM"))->setAsString(name);
        t.FieldByName(QStringLiteral("PRENOM"))->setAsString(first);
        t.Post();
        t.FlushBuffers();
        data_->tPress.Refresh();
        fillLookups();
        // Selected by "NOM PRENOM", the same form fillLookups uses for its items.
        dbPres->setCurrentIndex(dbPres->findText(name + QStringLiteral(" ") + first, Qt::MatchFixedString));
        return true;
    } catch (const std::exception& e) {
        if (t.State() != dbe::DataSetState::Browse)
            t.Cancel();
        ShowError(e);
        return false;
    }
}

void TfmOrvoMain::PopCopyClipClick()
{
    // Copies the current patient as lines joined with CR LF; captions come from the page's labels,
    // so the copy follows the translation in use.
    if (!data_ || !hasCurrent(data_->tPat))
        return;
    dbe::Table& t = data_->tPat;
    const QString tel = translateText(QStringLiteral("Téléphones"));
    QStringList lines{
        fieldText(t, "NOM") + QStringLiteral(" ") + fieldText(t, "PRENOM"),
        fieldText(t, "ADRESSE"),
        fieldText(t, "CP") + QStringLiteral(" ") + fieldText(t, "VILLE"),
        tel + QStringLiteral(" ") + labTelPrv->text() + QStringLiteral(" : ") + fieldText(t, "TELPRV"),
        tel + QStringLiteral(" ") + labTelOff->text() + QStringLiteral(" : ") + fieldText(t, "TELOFF"),
        labBirth->text() + QStringLiteral(" : ") + fieldText(t, "BIRTHDT"),
        labBirthPlace->text() + QStringLiteral(" : ") + fieldText(t, "BIRTHPLACE"),
        labPoids->text() + QStringLiteral(" : ") + fieldText(t, "POIDS") + QStringLiteral(" ") + labPoidsUnit->text(),
        labTaille->text() + QStringLiteral(" : ") + fieldText(t, "TAILLE") + QStringLiteral(" ") + labTailleUnit->text(),
        labPointure->text() + QStringLiteral(" : ") + fieldText(t, "POINTURE"),
    };
    ClipMemo->setPlainText(lines.join(QStringLiteral("\r\n")));
    QApplication::clipboard()->setText(ClipMemo->toPlainText());
}

void TfmOrvoMain::btNotesClick()
{
    // The window of the previous examinations comes with the practice-identification windows.
}

// ---------------------------------------------------------------- display

QString TfmOrvoMain::ChangeCaption(int s) const
{
    // Empty when the slot holds no acquisition. The weight is formatted with "%3.1f", so 72.5
    // gives "72.5" and 5 gives "5.0".
    if (!Mesures || Mesures->Id[s] <= 0)
        return QString();
    return Mesures->PatientName[s] + QStringLiteral(" ") +
           orvo::common::Format(QStringLiteral("%3.1f"), {Mesures->Weight[s]}) + QStringLiteral(" ") +
           translateText(QStringLiteral("Kg")) + QStringLiteral(" - ") + Mesures->ExamDate[s] + QStringLiteral(" - ") +
           Mesures->MeasureTime[s];
}

void TfmOrvoMain::showIsoForCurrentSlot()
{
    // The iso window is shown only on the detail and comparison pages while the current slot is in
    // iso mode, with that slot's three levels; otherwise it is hidden.
    TF_Iso* iso = F_Iso();
    if (!iso || !Mesures)
        return;
    const int s = Mesures->CurrentSlot;
    const int page = pageMode();
    if ((page == pmDetail || page == pmCompare) && Mesures->DisplayMode[s] == dmIso) {
        iso->setLevels(Mesures->IsoLevel1[s], Mesures->IsoLevel2[s], Mesures->IsoLevel3[s]);
        iso->show();
    } else {
        iso->hide();
    }
}

namespace {
QString libFormat(int32_t (*get)(char*, int32_t))
{
    // The library writes a format string into a zeroed 64-byte buffer; it is read as Latin-1.
    char buf[64] = {};
    get(buf, sizeof buf);
    return QString::fromLatin1(buf);
}

QString formatValue(const QString& fmt, double v) { return orvo::common::Format(fmt, {v}); }
} // namespace

QString TfmOrvoMain::LengthPerSurfaceText(const QString& fmt, double length, double surface)
{
    // A surface of 0 shows "#" instead of dividing; a length of 120 over a surface of 40 gives 3
    // in the library's format.
    return surface == 0 ? QStringLiteral("#") : formatValue(fmt, length / surface);
}

void TfmOrvoMain::fillPosture()
{
    // Filled only on the detail page, for a kind 2 measurement in slot 1, and only when
    // OVResultPost returns 1; in every other case the group is hidden.
    if (pageMode() == pmDetail && Mesures && Mesures->Id[1] >= 1 && Mesures->Kind[1] == 2) {
        OVReal48 v[18];
        if (OVResultPost(Mesures->Id[1], v) == 1) {
            auto d = [&](int i) { return OVReal48ToDouble(v[i]); };
            const QString fmt = libFormat(OVGetPathFieldFormat);
            edLong->setText(formatValue(fmt, d(0)));
            EdSurf->setText(formatValue(fmt, d(1)));
            edVitMoy->setText(formatValue(fmt, d(2)));
            edLS->setText(LengthPerSurfaceText(fmt, d(0), d(1)));
            edAntType->setText(formatValue(fmt, d(9)));
            edAntVitMoy->setText(formatValue(fmt, d(7)));
            edLatType->setText(formatValue(fmt, d(5)));
            edLatVitMoy->setText(formatValue(fmt, d(3)));
            P_DataPosturo->show();
            return;
        }
    }
    P_DataPosturo->hide();
}

void TfmOrvoMain::ChangeMesure()
{
    // While the library pumps events for a recording nothing reloads a slot.
    if (!Mesures || acquiring_)
        return;
    // Reloads the current slot from the current measurement row, or with id 0 when there is none,
    // then resets both pages to Normal mode and redraws.
    const int s = Mesures->CurrentSlot;
    Mesures->Clear(s);
    const int id = data_ && hasCurrent(data_->tMes) ? fieldInt(data_->tMes, "FK_DAT") : 0;
    Mesures->Load(s, id, IsoDefaultLevel1, IsoDefaultLevel2, IsoDefaultLevel3);
    setWindowTitle(QStringLiteral("Orvo 99 - ") + ChangeCaption(s));
    B_Normal_Det->setChecked(true);
    auto* compModes = new QButtonGroup(compBar_);
    for (QToolButton* b : {B_Normal_Comp, B_Iso_Comp, B_Trace_Comp, B_PC_Comp})
        compModes->addButton(b);
    B_Normal_Comp->setChecked(true);
    showIsoForCurrentSlot();
    TestNavigation();
    fillPosture();
    showDetailPanels();
    panComp_Det->setVisible(pageMode() == pmCompare && B_Comp2->isChecked());
    Mesures->Draw(s, Mesures->PageMode);
    setWindowTitle(QStringLiteral("Orvo 99 - ") + ChangeCaption(s));
}

void TfmOrvoMain::ChangeDisplay()
{
    // Redraws without reloading; from the measurement page onward it also draws the current slot
    // and updates the title.
    TestNavigation();
    if (!Mesures)
        return;
    const int s = Mesures->CurrentSlot;
    const int page = pageMode();
    showIsoForCurrentSlot();
    fillPosture();
    showDetailPanels();
    if (page >= pmMesure) {
        panComp_Det->setVisible(page == pmCompare && B_Comp2->isChecked());
        Mesures->Draw(s, Mesures->PageMode);
        setWindowTitle(QStringLiteral("Orvo 99 - ") + ChangeCaption(s));
        if (page == pmCompare) {
            if (QWidget* p = Mesures->Panels[Mesures->ActivePanel]) {
                // ActivePanel indexes Panels; on the comparison page it is the slot plus 2 (slot 1
                // gives 3), and the frame sits 5 pixels outside that panel.
                SH_Select->move(p->x() - 5, p->y() - 5);
                SH_Select->show();
                SH_Select->raise();
            }
        }
    }
}

void TfmOrvoMain::P_MesurePaint(QWidget* panel)
{
    // With no valid acquisition in slot 1 the panel is cleared instead of drawn.
    if (!Mesures || Mesures->Id[1] < 1) {
        panels::clear(panel);
        return;
    }
    OVIsoSetPc(Mesures->IsoLevel1[1], Mesures->IsoLevel2[1], Mesures->IsoLevel3[1]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    // A failed draw stops the animation and sets the slot's id to -1, so later paints clear the
    // panel instead of failing again.
    if (OVDraw(Mesures->Id[1], uint16_t(Mesures->CurrentImage[1]), Mesures->Foot[1], 1) < 0) {
        SetTimer(false);
        Mesures->Id[1] = -1;
    }
}

void TfmOrvoMain::Calcul()
{
    // Fills the detail page's results for slot 1's current image and foot. Surface and pressure
    // use the library's formats, percentages "%5.0f", so 37.6 shows as 38.
    if (!Mesures)
        return;
    const int32_t id = Mesures->Id[1];
    const uint16_t image = uint16_t(Mesures->CurrentImage[1]);
    const QString fs = libFormat(OVGetSurfFormat), fp = libFormat(OVGetPressureFormat);
    const QString percent = QStringLiteral("%5.0f");
    OVReal48 v[3];
    OVResult(id, image, Mesures->Foot[1], v);
    T_SurfaceT->setText(formatValue(fs, OVReal48ToDouble(v[0])));
    T_PMax->setText(formatValue(fp, OVReal48ToDouble(v[1])));
    T_PMoy->setText(formatValue(fp, OVReal48ToDouble(v[2])));
    if (Mesures->Kind[1] != 0)
        edTime->setText(orvo::common::Format(QStringLiteral("%d/%d"), {OVGetTime(id, image), Mesures->Duration[1]}));
    // The quarter results are computed for every kind but the dynamic one; sides 1 and 2 fill the
    // left and right quarters.
    if (Mesures->Kind[1] != 1) {
        struct Half { int side; QLineEdit *hs, *hp, *hr, *bs, *bp, *br, *ts, *tp; };
        const Half halves[] = {{1, T_GHS, T_GHP, T_GHR, T_GBS, T_GBP, T_GBR, T_GTS, T_GTP},
                               {2, T_DHS, T_DHP, T_DHR, T_DBS, T_DBP, T_DBR, T_DTS, T_DTP}};
        for (const Half& h : halves) {
            OVReal48 a[3], b[3];
            OVResultDet(id, image, uint8_t(h.side), a, b);
            double av[3], bv[3];
            for (int i = 0; i < 3; ++i) {
                av[i] = OVReal48ToDouble(a[i]);
                bv[i] = OVReal48ToDouble(b[i]);
            }
            h.hs->setText(formatValue(fs, av[0]));
            h.hp->setText(formatValue(percent, av[1]));
            h.hr->setText(formatValue(percent, av[2]));
            h.bs->setText(formatValue(fs, bv[0]));
            h.bp->setText(formatValue(percent, bv[1]));
            h.br->setText(formatValue(percent, bv[2]));
            // Totals are sums of front and back; for example 45 and 55 percent give 100 in the
            // total support field.
            h.ts->setText(formatValue(fs, av[0] + bv[0]));
            h.tp->setText(formatValue(percent, av[1] + bv[1]));
        }
    }
    ed_Note->setText(Mesures->NoteLine[1]);
}

void TfmOrvoMain::showDetailPanels()
{
    // Which result panels the detail page holds depends on slot 1's kind and note only; they are
    // shown or hidden before the panel paints, never from inside its painting.
    const bool shown = Mesures && Mesures->Id[1] >= 1;
    const int kind = shown ? Mesures->Kind[1] : 0;
    panTime->setVisible(shown && kind != 0);
    repartition_->setVisible(!shown || kind != 1);
    pnlNote->setVisible(shown && !Mesures->NoteLine[1].isEmpty());
}

void TfmOrvoMain::P_DetailPaint(QWidget* panel)
{
    if (!Mesures || Mesures->Id[1] < 1) {
        panels::clear(panel);
        return;
    }
    // The results are filled first, so the text fields describe the image about to be drawn.
    Calcul();
    OVIsoSetPc(Mesures->IsoLevel1[1], Mesures->IsoLevel2[1], Mesures->IsoLevel3[1]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    if (OVDraw(Mesures->Id[1], uint16_t(Mesures->CurrentImage[1]), Mesures->Foot[1], Mesures->DisplayMode[1]) < 0) {
        SetTimer(false);
        Mesures->Id[1] = -1;
    }
}

void TfmOrvoMain::P_CompPaint(QWidget* panel)
{
    // The panel's tag is its slot; a tag outside 1 to 4 or an empty slot clears the panel.
    const int s = panel->property("Tag").toInt();
    if (!Mesures || s < 1 || s > 4 || Mesures->Id[s] < 1) {
        panels::clear(panel);
        return;
    }
    // The result strip is refilled on each comparison panel's paint while it is visible. In a
    // dynamic measurement the left column reads side 1 and the right column side 2; otherwise each
    // column reads its own slot's chosen foot.
    if (panComp_Det->isVisible()) {
        const QString fs = libFormat(OVGetSurfFormat), fp = libFormat(OVGetPressureFormat);
        const bool dyn = Mesures->Kind[1] == 1;
        struct Column { int slot; uint8_t side; QLineEdit *surf, *pmax, *pmoy, *notes; };
        const Column cols[] = {{1, uint8_t(dyn ? 1 : Mesures->Foot[1]), ed_Surf_Left, ed_PMax_Left, ed_PMoy_Left, ed_Notes_Left},
                               {2, uint8_t(dyn ? 2 : Mesures->Foot[2]), ed_Surf_Right, ed_PMax_Right, ed_PMoy_Right, ed_Notes_Right}};
        for (const Column& c : cols) {
            // An empty slot leaves its column blank rather than showing a failed result.
            if (Mesures->Id[c.slot] < 1) {
                for (QLineEdit* e : {c.surf, c.pmax, c.pmoy, c.notes})
                    e->clear();
                c.notes->hide();
                continue;
            }
            OVReal48 v[3];
            OVResult(Mesures->Id[c.slot], uint16_t(Mesures->CurrentImage[c.slot]), c.side, v);
            c.surf->setText(formatValue(fs, OVReal48ToDouble(v[0])));
            c.pmax->setText(formatValue(fp, OVReal48ToDouble(v[1])));
            c.pmoy->setText(formatValue(fp, OVReal48ToDouble(v[2])));
            c.notes->setText(Mesures->NoteLine[c.slot]);
            c.notes->setVisible(!Mesures->NoteLine[c.slot].isEmpty() && !(dyn && c.slot == 2));
        }
    }
    OVIsoSetPc(Mesures->IsoLevel1[s], Mesures->IsoLevel2[s], Mesures->IsoLevel3[s]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    // Odd slots always draw side 1; even slots draw the foot stored for them.
    const uint8_t side = (s == 1 || s == 3) ? 1 : Mesures->Foot[s];
    if (OVDraw(Mesures->Id[s], uint16_t(Mesures->CurrentImage[s]), side, Mesures->DisplayMode[s]) < 0) {
        SetTimer(false);
        Mesures->Id[s] = -1;
    }
}

void TfmOrvoMain::ShowColorLegend()
{
    // Follows the stored option; called after the "." key toggles it without the options window.
    if (dpSample)
        dpSample->setVisible(Options().cbSample);
}

void TfmOrvoMain::dpSamplePaint()
{
    // The library paints its colour scale into the legend at the legend's current size.
    OVColorSample(orvo::platform::handleOf(dpSample), 0, 0, dpSample->width(), dpSample->height(), 2, 1);
}

void TfmOrvoMain::B_Normal_DetClick(int mode)
{
    // The mode is stored for the current slot only; the buttons with that tag are checked on both
    // pages, so the detail and comparison bars show the same mode.
    if (!Mesures || acquiring_)
        return;
    SetTimer(false);
    const int s = Mesures->CurrentSlot;
    Mesures->DisplayMode[s] = uint8_t(mode);
    for (QToolButton* b : {B_Normal_Det, B_Iso_Det, B_Trace_Det, B_PC_Det, B_Normal_Comp, B_Iso_Comp, B_Trace_Comp, B_PC_Comp})
        if (b->property("Tag").toInt() == mode)
            b->setChecked(true);
    showIsoForCurrentSlot();
    Mesures->Draw(s, Mesures->PageMode);
}

void TfmOrvoMain::B_LeftFootClick()
{
    if (!Mesures || acquiring_)
        return;
    // Both foot buttons call this handler; being exclusive, the left button's state alone gives 1
    // for left or 2 for right.
    Mesures->Foot[Mesures->CurrentSlot] = B_LeftFoot->isChecked() ? 1 : 2;
    Mesures->Draw(Mesures->CurrentSlot, Mesures->PageMode);
}

void TfmOrvoMain::Boutons_Navigation(int tag)
{
    // The direction is remembered for the animation: First and Previous set it backward, Next and
    // Last forward, so after "<" the Animer button plays backward.
    if (!Mesures || acquiring_)
        return;
    const int s = Mesures->CurrentSlot;
    switch (tag) {
    case 1:
        AnimateForward = false;
        Mesures->FirstImage(s);
        break;
    case 2:
        AnimateForward = false;
        Mesures->PriorImage(s);
        break;
    case 3:
        AnimateForward = true;
        Mesures->NextImage(s);
        break;
    case 4:
        AnimateForward = true;
        Mesures->LastImage(s);
        break;
    default:
        return;
    }
    ChangeDisplay();
}

// Toggles the animation; SetTimer refuses to start it during a recording.
void TfmOrvoMain::B_AnimerClick() { SetTimer(!TT_Timer.isActive()); }

void TfmOrvoMain::SetTimer(bool on)
{
    // The timer is never started while acquiring_ is set; each call also hides the tool.
    if (on && !acquiring_)
        TT_Timer.start();
    else
        TT_Timer.stop();
    tool(ToolCall::Hide);
}

void TfmOrvoMain::TT_TimerTimer()
{
    // Steps the current slot one image in the remembered direction and redraws it.
    if (!Mesures || acquiring_)
        return;
    const int s = Mesures->CurrentSlot;
    if (AnimateForward)
        Mesures->NextImage(s);
    else
        Mesures->PriorImage(s);
    Mesures->Draw(s, Mesures->PageMode);
}

void TfmOrvoMain::cbGaitLineClick(bool on)
{
    // Both pages' boxes take the new state, setting 9 follows it, and the current slot is redrawn.
    for (QCheckBox* c : {cbGaitLine, cbGaitLine2})
        c->setChecked(on);
    OVConfig(9, on);
    if (Mesures)
        Mesures->Draw(Mesures->CurrentSlot, Mesures->PageMode);
}

void TfmOrvoMain::cbMaxLineClick(bool on)
{
    // Same as the gait line, with setting 12 and the two max-line boxes.
    for (QCheckBox* c : {cbMaxLine, cbMaxLine2})
        c->setChecked(on);
    OVConfig(12, on);
    if (Mesures)
        Mesures->Draw(Mesures->CurrentSlot, Mesures->PageMode);
}

bool TfmOrvoMain::FormKeyPress(QChar key)
{
    // Returns true only when the key should be consumed, which happens on the measurement page; on
    // the detail and comparison pages the panels are repainted but the key still reaches the
    // focused control.
    if (acquiring_ || !Mesures)
        return false;
    const int page = pageMode();
    bool option = false;
    if (key == QLatin1Char('*') && (page == pmMesure || page == pmCompare)) {
        PercentOption = !PercentOption;
        OVConfig(24, PercentOption);
        option = true;
    } else if (key == QLatin1Char('+') && page >= pmMesure) {
        CentreLinesOption = !CentreLinesOption;
        OVConfig(17, CentreLinesOption);
        option = true;
    } else if ((key == QLatin1Char('-') || key == QLatin1Char('/')) && page >= pmMesure) {
        const bool toe = key == QLatin1Char('-');
        // The measurement page and the detail and comparison pages keep separate flags; for
        // example "-" on the detail page flips DetailToeLines and sends it as setting 22, the
        // value PC_PAGEChange restores when the page is entered again.
        bool& flag = page == pmMesure ? (toe ? MeasureToeLines : MeasureAngleLines) : (toe ? DetailToeLines : DetailAngleLines);
        flag = !flag;
        OVConfig(toe ? 22 : 23, flag);
        option = true;
    } else if (key == QLatin1Char('.') && page == pmDetail) {
        // The options' box follows, so that the switch is stored as the operator left it.
        if (QCheckBox* box = Options().exists ? OptionsLegendBox() : nullptr) {
            box->toggle();
        } else {
            // Without an options window the stored flag is flipped directly and the legend shown
            // or hidden to match.
            Options().cbSample = !Options().cbSample;
            ShowColorLegend();
        }
        return false;
    }
    // Keys that change no option are left to the control with the focus.
    if (!option)
        return false;
    switch (page) {
    case pmMesure:
        panels::repaintNow(P_Mesure);
        return true;
    case pmDetail:
        panels::repaintNow(P_Detail);
        return false;
    case pmCompare:
        for (QWidget* p : {P_GH, P_DH, P_GB, P_DB})
            if (p->isVisible())
                panels::repaintNow(p);
        return false;
    default:
        return false;
    }
}

void TfmOrvoMain::B_Comp4Click()
{
    SetTimer(false);
    if (!Mesures)
        return;
    // Lays out the comparison area by hand, shows or hides the bottom panels and reset buttons,
    // and returns the selection to slot 1 on every call, including each resize.
    const bool four = B_Comp4->isChecked();
    panComp_Det->setVisible(!four && pageMode() == pmCompare);
    // Showing or hiding the result panel changes the area: lay out what it gives.
    if (TS_Compare->layout())
        TS_Compare->layout()->activate();
    // For an area of 1000 by 700 with a bar 40 high: H = 660, M = 315, W = 500.
    const int tb = compBar_->sizeHint().height();
    compBar_->setGeometry(0, 0, compArea_->width(), tb);
    const int H = compArea_->height() - tb;
    const int M = (H - 30) / 2;
    const int W = compArea_->width() / 2;
    int size = 0;
    if (!four) {
        // A small window gives no room: sizes stop at 0 rather than going negative.
        size = std::max(0, std::min(H - 50, W - 25));
        P_GH->setGeometry(W - size - 15, M + tb - size / 2 + 6, size, size);
        P_DH->setGeometry(P_GH->x() + size + 10, P_GH->y(), size, size);
        P_GB->hide();
        P_DB->hide();
        B_Clear1->hide();
        B_Clear2->hide();
    } else {
        // With four frames the example gives size 300: P_GH at (185, 50), P_DH at (495, 50), P_GB
        // at (185, 360) and P_DB at (495, 360).
        size = std::max(0, M - 15);
        P_GH->setGeometry(W - size - 15, tb + 10, size, size);
        P_DH->setGeometry(P_GH->x() + size + 10, P_GH->y(), size, size);
        P_GB->setGeometry(P_GH->x(), P_GH->y() + size + 10, size, size);
        P_DB->setGeometry(P_DH->x(), P_GB->y(), size, size);
        P_GB->show();
        P_DB->show();
        B_Clear1->adjustSize();
        B_Clear2->adjustSize();
        B_Clear1->move(P_GB->x() - 5 - B_Clear1->width(), P_GB->y() + size - B_Clear1->height());
        B_Clear2->move(P_DB->x() + size + 5, P_DB->y() + size - B_Clear2->height());
        B_Clear1->show();
        B_Clear2->show();
    }
    P_GH->show();
    P_DH->show();
    Mesures->CurrentSlot = 1;
    Mesures->ActivePanel = 3;
    // A dynamic measurement in slot 1 spans both top panels, so the frame is 2 × size + 20 wide
    // instead of size + 10.
    SH_Select->setGeometry(P_GH->x() - 5, P_GH->y() - 5, Mesures->Kind[1] == 1 ? 2 * size + 20 : size + 10, size + 10);
    TestNavigation();
}

void TfmOrvoMain::FormResize()
{
    // The comparison panels are laid out only while that page is shown and no recording is
    // running.
    if (pageMode() == pmCompare && !acquiring_)
        B_Comp4Click();
}

void TfmOrvoMain::P_CompClick(QWidget* panel)
{
    if (!Mesures || acquiring_)
        return;
    SetTimer(false);
    int s = panel->property("Tag").toInt();
    if (s < 1 || s > 4)
        return;
    // A click on the even slot of a dynamic pair selects its odd partner, so the pair acts as one:
    // P_DH (tag 2) gives slot 1 and ActivePanel 3.
    if (Mesures->Kind[s] == 1 && s % 2 == 0)
        s -= 1;
    Mesures->CurrentSlot = uint8_t(s);
    Mesures->ActivePanel = uint8_t(s + 2);
    ChangeDisplay();
}

void TfmOrvoMain::followSlot1()
{
    // Moves the tables onto slot 1's patient, examination and measurement; each lookup runs only
    // if the one before it found its row.
    if (!data_ || !Mesures || Mesures->Id[1] < 1)
        return;
    try {
        if (data_->tPat.Locate(QStringLiteral("PK_PAT"), Mesures->PatientKey[1]) &&
            data_->tExa.Locate(QStringLiteral("PK_EXA"), Mesures->ExamKey[1]))
            data_->tMes.Locate(QStringLiteral("PK_MES"), Mesures->MeasureKey[1]);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmOrvoMain::P_GHDragDrop(QWidget* target, QWidget* source)
{
    if (!Mesures || acquiring_ || !target || !source || target == source)
        return;
    // a is the target slot and b the source slot, both read from the panels' tags.
    const int a = target->property("Tag").toInt(), b = source->property("Tag").toInt();
    if (a < 1 || a > 4 || b < 1 || b > 4)
        return;
    if (Mesures->Kind[a] == 1 || Mesures->Kind[b] == 1) {
        // A dynamic pair moves whole: onto its partner nothing happens, else the pairs exchange.
        if (TMesures::Partner(a) == b)
            return;
        tool(ToolCall::Clear);
        Mesures->Swap(1, 3);
        Mesures->Swap(2, 4);
        for (QWidget* p : {P_GH, P_DH, P_GB, P_DB})
            panels::repaintNow(p);
        followSlot1();
    } else {
        // Two static measurements exchange slots: dragging slot 3 onto slot 1 swaps them and the
        // tables then follow slot 1's new measurement.
        Mesures->Swap(b, a);
        panels::repaintNow(target);
        panels::repaintNow(source);
        // The tables follow slot 1 whenever its measurement changes, also when it was the source.
        if (a == 1 || b == 1)
            followSlot1();
        tool(ToolCall::Clear);
    }
    // The target ends up selected, as if it had been clicked.
    P_CompClick(target);
}

void TfmOrvoMain::B_ClearClick(int tag)
{
    // Tag 3 or 4 from the reset buttons empties that bottom slot.
    if (!Mesures || acquiring_)
        return;
    SetTimer(false);
    Mesures->Clear(tag);
    TestNavigation();
}

QWidget* TfmOrvoMain::comparisonPanelAt(const QPoint& globalPos) const
{
    // Only visible panels are hit, so the hidden bottom panels never catch a drop in two-frame
    // mode.
    for (QWidget* p : {P_GH, P_DH, P_GB, P_DB})
        if (p->isVisible() && p->rect().contains(p->mapFromGlobal(globalPos)))
            return p;
    return nullptr;
}

void TfmOrvoMain::placeNavigationBar()
{
    // Adding TB_Nav to the holder reparents it into that page's bar; the other pages leave it
    // where it is, and TestNavigation hides it there.
    const int page = pageMode();
    QHBoxLayout* holder = page == pmDetail ? detailNavHolder_ : page == pmCompare ? compareNavHolder_ : nullptr;
    if (holder && TB_Nav->parentWidget() != holder->parentWidget())
        holder->addWidget(TB_Nav);
}

void TfmOrvoMain::SetLabels()
{
    // The unit texts are set from the values SetUnitLabels stored. In compUnitLabels_, every third
    // label from index 0 is a surface unit, so index 3 is the right column's surface and 1, 2, 4
    // and 5 are pressures.
    for (QLabel* l : {labPMaxUnit_, labPMoyUnit_, labValUnit_})
        l->setText(UnitPressure);
    labSurfUnit_->setText(UnitSurface);
    for (QLabel* l : surfaceUnitLabels_)
        l->setText(UnitSurface);
    for (int i = 0; i < compUnitLabels_.size(); ++i)
        compUnitLabels_[i]->setText(i % 3 == 0 ? UnitSurface : UnitPressure);
    labLongUnit_->setText(UnitLength);
    labAreaUnit_->setText(UnitArea);
    // The length-per-surface ratio is shown per length unit, as "1/" followed by the length unit.
    labLSUnit_->setText(QStringLiteral("1/") + UnitLength);
    for (QLabel* l : labSpeedUnit_)
        l->setText(UnitSpeed);
    labPoidsUnit->setText(UnitWeight);
    labPoidsUnit2->setText(UnitWeight);
    labTailleUnit->setText(UnitHeight);
    labTailleUnit2->setText(UnitHeight);
}

// ---------------------------------------------------------------- shut-down

bool TfmOrvoMain::CanClose()
{
    // The close goes through only with no edit or recording pending, after the operator confirms,
    // and when OVExit returns more than 0; otherwise the window stays open.
    if (TF_Iso* iso = F_Iso())
        iso->hide();
    SetTimer(false);
    if (B_Pat_OK->isEnabled() || B_Exa_OK->isEnabled() || btMesOk->isEnabled() || B_Pause->isEnabled()) {
        ShowMessage(translateText(EditModeText));
        return false;
    }
    if (F_Confirm()->ShowModal(translateText(QStringLiteral("Voulez-vous quitter ?"))) != orvo::platform::mrOk)
        return false;
    return OVExit() > 0;
}

void TfmOrvoMain::closeEvent(QCloseEvent* e)
{
    // A refused close is ignored so the window stays; an accepted one runs FormClose before
    // accepting, then OnClosed if set.
    if (!CanClose()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
    if (OnClosed)
        OnClosed();
}

} // namespace orvo99
