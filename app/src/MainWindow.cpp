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
QPointer<TfmOrvoMain> g_main;

const QString EditModeText = QStringLiteral("Mode édition activé ... Vous devez valider ou annuler !");
const QString WeightFormatText = QStringLiteral("Format incorrect pour le poids du patient ... Corrigez S.V.P. !");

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

int fieldInt(dbe::Table& t, const char* name)
{
    if (!t.Active() || t.IsEmpty())
        return 0;
    dbe::Field* f = t.FindField(QString::fromLatin1(name));
    return f ? f->AsInteger() : 0;
}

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
    QString digits = text;
    digits.remove(QLatin1Char('/')).remove(QLatin1Char(' ')).remove(QLatin1Char('.'));
    dbe::Field* f = t.FieldByName(QString::fromLatin1(name));
    if (digits.isEmpty())
        f->Clear();
    else
        f->setAsDate(orvo::common::StrToDate(text.simplified().remove(QLatin1Char(' '))));
}

bool maskedDateEmpty(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('/')).remove(QLatin1Char(' '));
    return digits.isEmpty();
}

void selectKey(QComboBox* box, int key)
{
    const int i = box->findData(key);
    box->setCurrentIndex(i);
    if (i < 0 && box->isEditable())
        box->setEditText(QString());
}

int selectedKey(QComboBox* box)
{
    const int i = box->findText(box->currentText(), Qt::MatchFixedString);
    return i >= 0 ? box->itemData(i).toInt() : 0;
}
} // namespace

TfmOrvoMain* fmOrvoMain() { return g_main; }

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
    TT_Timer.setInterval(100);
    connect(&TT_Timer, &QTimer::timeout, this, [this] {
        if (!Mesures)
            return;
        if (AnimateForward)
            Mesures->NextImage(Mesures->CurrentSlot);
        else
            Mesures->PriorImage(Mesures->CurrentSlot);
        Mesures->Draw(Mesures->CurrentSlot, Mesures->PageMode);
    });
    // A page change by the operator is refused while an edit is pending.
    connect(PC_PAGE, &orvo::platform::PageControl::changing, this, [this](int, bool* allow) {
        *allow = PC_PAGEChanging();
    });
    connect(PC_PAGE, &orvo::platform::PageControl::changed, this, [this](int index) {
        if (refreshing_)
            return;
        lastPage_ = index;
        PC_PAGEChange();
    });
    for (QLineEdit* w : {T_Poids, T_Poids2})
        w->installEventFilter(this);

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
    localWindow_ = std::make_unique<orvo::platform::LocalWindow>(QStringLiteral("TfmOrvoMain"));
    localWindow_->setTarget(this);
    localWindow_->listen();
    wireMenusAndMessages();
}

TfmOrvoMain::~TfmOrvoMain()
{
    if (data_) {
        dbe::DataSet* sets[] = {&data_->tPat, &data_->tExa, &data_->tMes};
        for (int i = 0; i < listenerIds_.size() && i < 3; ++i)
            sets[i]->removeListener(listenerIds_[i]);
    }
    FormDestroy();
    if (g_main == this)
        g_main = nullptr;
}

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

    auto mk = [this](const char* name, int maxLen = 0) {
        auto* e = new QLineEdit(TS_Patient);
        e->setObjectName(QString::fromLatin1(name));
        if (maxLen)
            e->setMaxLength(maxLen);
        return e;
    };
    T_NO = mk("T_NO");
    T_NO->setReadOnly(true);
    T_Nom = mk("T_Nom", 30);
    T_Prenom = mk("T_Prenom", 30);
    T_BirthDT = mk("T_BirthDT");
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
    DCB_Sexe->addItem(translateText(QStringLiteral("Masculin")), QStringLiteral("M"));
    DCB_Sexe->addItem(translateText(QStringLiteral("Féminin")), QStringLiteral("F"));
    dbProf = new QComboBox(TS_Patient);
    dbProf->setObjectName(QStringLiteral("dbProf"));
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
    connect(dbProf->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString t = dbProf->currentText().trimmed();
        if (editing_ && !t.isEmpty() && dbProf->findText(t, Qt::MatchFixedString) < 0 && !dbProfNotInList(t))
            dbProf->setEditText(QString());
    });
}

void TfmOrvoMain::buildExamenPage()
{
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
    T_Date2 = mk("T_Date2");
    T_Date2->setReadOnly(true);
    T_Intitule2 = mk("T_Intitule2", 60);
    T_PrescDT2 = mk("T_PrescDT2");
    T_PrescDT2->setInputMask(QStringLiteral("99/99/0099; "));
    T_Presc2 = mk("T_Presc2", 60);
    T_Poids2 = mk("T_Poids2", 6);
    T_Taille2 = mk("T_Taille2", 6);
    T_Pointure2 = mk("T_Pointure2", 6);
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
    connect(dbPath->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString t = dbPath->currentText().trimmed();
        if (editing_ && !t.isEmpty() && dbPath->findText(t, Qt::MatchFixedString) < 0 && !dbPathNotInList(t))
            dbPath->setEditText(QString());
    });
    connect(dbPres->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString t = dbPres->currentText().trimmed();
        if (editing_ && !t.isEmpty() && dbPres->findText(t, Qt::MatchFixedString) < 0 && !dbPresNotInList(t))
            dbPres->setEditText(QString());
    });
}

void TfmOrvoMain::buildMesurePage()
{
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
    panCalibrate = new QFrame(TS_Mesure);
    panCalibrate->setObjectName(QStringLiteral("panCalibrate"));
    panCalibrate->setFrameShape(QFrame::StyledPanel);
    auto* pc = new QVBoxLayout(panCalibrate);
    pc->addWidget(new QLabel(translateText(QStringLiteral("Etalonnage")), panCalibrate));
    cbAuto = new QCheckBox(translateText(QStringLiteral("Auto")), panCalibrate);
    cbAuto->setObjectName(QStringLiteral("cbAuto"));
    cbAuto->setChecked(true);
    seVP = new QSpinBox(panCalibrate);
    seVP->setObjectName(QStringLiteral("seVP"));
    seVP->setRange(1, 255);
    seVP->setValue(100);
    seVP->setVisible(false);
    pc->addWidget(cbAuto);
    pc->addWidget(seVP);
    left->addWidget(panCalibrate);
    left->addStretch();

    for (QToolButton* b : {B_Mes_OK, B_Mes_Cancel, B_Pause, B_Etal})
        b->setEnabled(false);
    panCalibrate->setEnabled(false);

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
    connect(seVP, &QSpinBox::valueChanged, this, [](int v) { OVSetVP(uint16_t(v)); });
    connect(cbAuto, &QCheckBox::clicked, this, &TfmOrvoMain::cbAutoClick);
    connect(B_Mes_Load, &QToolButton::clicked, this, &TfmOrvoMain::B_LookClick);
    connect(B_Mes_Modif, &QToolButton::clicked, this, &TfmOrvoMain::B_ModifClick);
    connect(btMesOk, &QToolButton::clicked, this, &TfmOrvoMain::B_ValidClick);
    connect(btMescancel, &QToolButton::clicked, this, &TfmOrvoMain::B_CancelClick);
    connect(B_Mes_Del, &QToolButton::clicked, this, [this] { B_DeleteClick(3); });
}

void TfmOrvoMain::buildOtherPages()
{
    TS_Detail = new QWidget;
    TS_Detail->setObjectName(QStringLiteral("TS_Detail"));
    auto* dv = new QVBoxLayout(TS_Detail);
    P_Detail = panels::create(TS_Detail, QStringLiteral("P_Detail"));
    P_Detail->setProperty("Tag", 1);
    dv->addWidget(P_Detail, 1);
    PC_PAGE->addPage(TS_Detail, translateText(QStringLiteral("Analyse détaillée")));
    panels::setOnPaint(P_Detail, [this](QWidget* p) { P_DetailPaint(p); });

    TS_Compare = new QWidget;
    TS_Compare->setObjectName(QStringLiteral("TS_Compare"));
    auto* grid = new QGridLayout(TS_Compare);
    const char* names[] = {"P_GH", "P_DH", "P_GB", "P_DB"};
    QWidget** slotPanels[] = {&P_GH, &P_DH, &P_GB, &P_DB};
    for (int i = 0; i < 4; ++i) {
        *slotPanels[i] = panels::create(TS_Compare, QString::fromLatin1(names[i]));
        (*slotPanels[i])->setProperty("Tag", i + 1);
        grid->addWidget(*slotPanels[i], i / 2, i % 2);
        panels::setOnPaint(*slotPanels[i], [this](QWidget* p) { P_CompPaint(p); });
    }
    P_GB->hide();
    P_DB->hide();
    SH_Select = new QFrame(TS_Compare);
    SH_Select->setObjectName(QStringLiteral("SH_Select"));
    SH_Select->setFrameShape(QFrame::Box);
    SH_Select->setAttribute(Qt::WA_TransparentForMouseEvents);
    SH_Select->hide();
    PC_PAGE->addPage(TS_Compare, translateText(QStringLiteral("Comparaison")));

    TB_Nav = new QToolBar(this);
    TB_Nav->setObjectName(QStringLiteral("TB_Nav"));
    TB_Nav->hide();
}

void TfmOrvoMain::buildMenus()
{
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
    connect(actAbout, &QAction::triggered, this, [this] {
        if (OnAbout)
            OnAbout();
    });
}

// ---------------------------------------------------------------- creation

void TfmOrvoMain::FormCreate()
{
    MesureTypeNames = {translateText(QStringLiteral("Statique")), translateText(QStringLiteral("Dynamique")),
                       translateText(QStringLiteral("Posturologique"))};
    setWindowState(windowState() | Qt::WindowMaximized);
    CentreLinesOption = true;
    MeasureToeLines = true;
    MeasureAngleLines = false;
    DetailToeLines = false;
    DetailAngleLines = false;
    PercentOption = true;

    QElapsedTimer initTime;
    initTime.start();
    int r = OVInit(0, orvo::platform::handleOf(this), "ORVOQMR", 2047);
    OVInitMs = initTime.nsecsElapsed() / 1e6;
    OVInitResult = r;
    SetUnitLabels(OVGetUnitPressure(), OVGetMesureSystem());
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
    OVConfig(9, 1);
    OVConfig(12, 0);
    OVConfig(15, 1);
    OVTranslate(orvo::platform::appDictionary().language());
    int32_t l1 = 0, l2 = 0, l3 = 0;
    OVIsoGetPc(&l1, &l2, &l3);
    IsoDefaultLevel1 = uint8_t(l1);
    IsoDefaultLevel2 = uint8_t(l2);
    IsoDefaultLevel3 = uint8_t(l3);
    // unit labels beside the value fields of the patient and examination pages
    labPoidsUnit->setText(UnitWeight);
    labPoidsUnit2->setText(UnitWeight);
    labTailleUnit->setText(UnitHeight);
    labTailleUnit2->setText(UnitHeight);
    refreshing_ = true;
    PC_PAGE->setCurrentIndex(0);
    refreshing_ = false;
    lastPage_ = 0;
    AnimateForward = true;
    Mesures = std::make_unique<TMesures>(P_Mesure, P_Detail, P_GH, P_DH, P_GB, P_DB);
    Mesures->Data = data_;
    Mesures->OnLoadFailed = [this] { SetTimer(false); };
    TB_Nav->move(287, 27);
    if (data_ && data_->tMes.Active() && !data_->tMes.IsEmpty())
        Mesures->Load(1, fieldInt(data_->tMes, "FK_DAT"), IsoDefaultLevel1, IsoDefaultLevel2, IsoDefaultLevel3);
    if (data_) {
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
    for (int page : {pmMesure, pmExamen, pmPatient})
        Maj(false, page);
    TestNavigation();
    setWindowTitle(QStringLiteral("Orvo 99 - ") + ChangeCaption(1));
}

void TfmOrvoMain::FormDestroy()
{
    SetTimer(false);
    Mesures.reset();
}

// ---------------------------------------------------------------- display of the current rows

bool TfmOrvoMain::hasCurrent(dbe::Table& t) const { return t.Active() && !t.IsEmpty(); }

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
    fill(dbPres, data_->tPress, "PK_PRE", [](dbe::Table& t) {
        return t.FieldByName(QStringLiteral("NOM"))->AsString() + QStringLiteral(" ") +
               t.FieldByName(QStringLiteral("PRENOM"))->AsString();
    });
    for (QComboBox* b : {dbPatUser, dbExaUser, dbMesUser})
        fill(b, data_->tUser, "PK_USE", nom);
}

void TfmOrvoMain::refreshPatient()
{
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
    T_ExaSummary->setText(hasCurrent(t) ? fieldText(t, "DATE") + QStringLiteral(" - ") + fieldText(t, "INTITULE") : QString());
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
    if (!editing) {
        btMesOk->setEnabled(false);
        btMescancel->setEnabled(false);
    }
    // Commands whose windows are not part of the program yet (reports, previous examinations,
    // the plate's live windows) stay disabled rather than doing nothing.
    for (QToolButton* b : {B_Pat_Print, btnPrintPatient, btNotes, B_Mes_Test, btLive, btElectro})
        b->setEnabled(false);
}

void TfmOrvoMain::TestNavigation()
{
    if (!data_)
        return;
    const int page = pageMode();
    const int slot = Mesures ? Mesures->CurrentSlot : 1;
    const int kind = Mesures ? Mesures->Kind[slot] : 0;
    TB_Nav->setVisible((page == pmDetail || page == pmCompare) && kind != 0);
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

int TfmOrvoMain::pageMode() const { return PC_PAGE->currentIndex() + 1; }

void TfmOrvoMain::showPage(int mode)
{
    if (PC_PAGE->currentIndex() == mode - 1) {
        PC_PAGEChange();
        return;
    }
    PC_PAGE->setCurrentIndex(mode - 1);
}

bool TfmOrvoMain::PC_PAGEChanging()
{
    if (B_Pat_OK->isEnabled() || B_Exa_OK->isEnabled() || btMesOk->isEnabled() || B_Pause->isEnabled()) {
        ShowMessage(translateText(EditModeText));
        return false;
    }
    return true;
}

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
    case pmMesure:
        OVConfig(22, MeasureToeLines);
        OVConfig(23, MeasureAngleLines);
        Mesures->PageMode = pmMesure;
        Mesures->ActivePanel = 1;
        break;
    case pmDetail:
        OVConfig(22, DetailToeLines);
        OVConfig(23, DetailAngleLines);
        OVConfig(20, 1);
        OVConfig(24, 0);
        Mesures->PageMode = pmDetail;
        Mesures->ActivePanel = 2;
        break;
    case pmCompare:
        OVConfig(22, DetailToeLines);
        OVConfig(23, DetailAngleLines);
        Mesures->CurrentSlot = 1;
        Mesures->PageMode = pmCompare;
        Mesures->ActivePanel = 3;
        break;
    }
    ChangeDisplay();
}

void TfmOrvoMain::keyReleaseEvent(QKeyEvent* e)
{
    FormKeyUp(e->key(), e->modifiers());
    QMainWindow::keyReleaseEvent(e);
}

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

int TfmOrvoMain::currentOperator() const
{
    if (!data_ || !data_->tUsers.Active() || data_->tUsers.IsEmpty())
        return 0;
    return data_->tUsers.FieldByName(QStringLiteral("PK_USE"))->AsInteger();
}

void TfmOrvoMain::B_NewClick()
{
    if (!data_)
        return;
    try {
        switch (pageMode()) {
        case pmPatient: {
            dbe::Table& t = data_->tPat;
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
    if (!hasCurrent(data_->tExa))
        return;
    if (fieldText(data_->tExa, "DATE") != orvo::common::DateToStr(QDate::currentDate())) {
        ShowMessage(translateText(QStringLiteral("L'examen et la mesure doivent être créé le même jour !")));
        return;
    }
    double weight = 0;
    if (!parseWeight(fieldText(data_->tExa, "POIDS"), weight)) {
        ShowMessage(translateText(WeightFormatText));
        return;
    }
    TfmType type(this);
    type.setAttribute(Qt::WA_DeleteOnClose, false);
    dbe::Table& mes = data_->tMes;
    bool locked = false;
    auto abandon = [&] {
        for (dbe::Table* t : {&data_->tMes, &data_->tExa, &data_->tPat})
            if (t->State() != dbe::DataSetState::Browse)
                t->Cancel();
        if (locked) {
            try {
                mes.UnlockTable(dbe::LockType::Write);
            } catch (...) {
            }
            locked = false;
        }
    };
    try {
        if (IniLockTables) {
            mes.LockTable(dbe::LockType::Write);
            locked = true;
        }
        data_->tPat.Edit();
        data_->tExa.Edit();
        mes.Append();
        mes.FieldByName(QStringLiteral("FK_EXA"))->setAsInteger(fieldInt(data_->tExa, "PK_EXA"));
        if (orvo::platform::dialogs().execDialog(&type, QStringLiteral("fmType")) != orvo::platform::mrOk) {
            abandon();
            return;
        }
        const int kind = type.typeIndex();
        Maj(true, pmMesure);
        mes.FieldByName(QStringLiteral("HEURE"))->setAsTime(QTime::currentTime());
        mes.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperator());
        mes.FieldByName(QStringLiteral("DIAGONALE"))->setAsBoolean(type.cbDia->isChecked());
        mes.FieldByName(QStringLiteral("TYPE"))->setAsString(QString(QStringLiteral("SDP")[kind]));
        TM_Note3->setFocus();
        OVInitDraw(orvo::platform::handleOf(P_Mesure), 0, 0, uint16_t(P_Mesure->height()), uint16_t(P_Mesure->width()));
        OVConfig(22, MeasureToeLines);
        OVConfig(23, MeasureAngleLines);
        panels::setActiveOnPaint(P_Mesure, false);
        uint16_t vp = cbAuto->isChecked() ? 0 : uint16_t(seVP->value());
        const OVReal48 w48 = OVDoubleToReal48(weight);
        const int32_t id = OVCreate(uint8_t(kind), w48, &vp);
        panels::setActiveOnPaint(P_Mesure, true);
        if (id < 1) {
            abandon();
            if (Mesures)
                Mesures->Draw(1, pmMesure);
        } else {
            QCoreApplication::processEvents();
            QApplication::setOverrideCursor(Qt::WaitCursor);
            seVP->setValue(vp);
            mes.FieldByName(QStringLiteral("FK_DAT"))->setAsInteger(id);
            LastDataId = id;
            LastDataChanged = true;
            const int images = OVNbImg(id);
            mes.FieldByName(QStringLiteral("NBIMAGE"))->setAsInteger(images);
            mes.FieldByName(QStringLiteral("DUREE"))->setAsFloat(OVGetTime(id, uint16_t(images)));
            mes.FieldByName(QStringLiteral("FREQUENCE"))->setAsFloat(OVGetFreq(id));
            if (!cbAuto->isChecked())
                data_->tExa.FieldByName(QStringLiteral("VP"))->setAsInteger(seVP->value());
            mes.Post();
            const int pkMes = fieldInt(mes, "PK_MES");
            data_->tExa.Post();
            data_->tPat.Cancel();
            mes.FlushBuffers();
            // Posting the examination re-reads its measurements: stand on the new one again.
            mes.Locate(QStringLiteral("PK_MES"), pkMes);
            if (locked) {
                mes.UnlockTable(dbe::LockType::Write);
                locked = false;
            }
            QApplication::restoreOverrideCursor();
            Maj(false, pmMesure);
            refreshExamen();
            refreshMesure();
            ChangeMesure();
        }
    } catch (const std::exception& e) {
        if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        panels::setActiveOnPaint(P_Mesure, true);
        abandon();
        ShowError(e);
    }
    Maj(false, pmMesure);
    TestNavigation();
}

void TfmOrvoMain::B_Mes_OKClick() { OVValidate(); }

void TfmOrvoMain::B_Mes_CancelClick() { OVCancel(); }

void TfmOrvoMain::B_PauseClick()
{
    B_Mes_Cancel->setEnabled(!B_Mes_Cancel->isEnabled());
    B_Etal->setEnabled(B_Mes_Cancel->isEnabled());
    if (!PlateTestRunning)
        B_Mes_OK->setEnabled(B_Mes_Cancel->isEnabled());
    OVPause();
}

void TfmOrvoMain::B_EtalClick() { seVP->setValue(OVCalibrate()); }

void TfmOrvoMain::cbAutoClick()
{
    if (cbAuto->isChecked()) {
        seVP->setVisible(false);   // the level field out of view
        OVConfig(21, 1);
    } else {
        seVP->setVisible(true);
        OVConfig(21, 0);
        if (data_ && fieldInt(data_->tExa, "VP") >= 1)
            seVP->setValue(fieldInt(data_->tExa, "VP"));
    }
}

void TfmOrvoMain::B_ModifClick()
{
    if (!data_)
        return;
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
            if (inserting)
                setText(t, "FLAG", QStringLiteral("A"));
            else if (t.FieldByName(QStringLiteral("FLAG"))->AsString() == QStringLiteral("V"))
                setText(t, "FLAG", QStringLiteral("M"));
            t.Post();
            t.FlushBuffers();
        } catch (const dbe::EngineError& e) {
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
        if (data_->tPat.State() != dbe::DataSetState::Browse)
            data_->tPat.Cancel();
        refreshExamen();
        if (inserting) {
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
        writeExamWeightIntoAcquisitions(key, w);
        ChangeMesure();
        break;
    }
    case pmMesure: {
        dbe::Table& t = data_->tMes;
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
    const QString oldFilter = m2.Filter();
    try {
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
    if (!data_)
        return;
    dbe::Table* tables[] = {&data_->tPat, &data_->tExa, &data_->tMes};
    for (dbe::Table* t : tables)
        t->DisableControls();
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
    ChangeMesure();
}

void TfmOrvoMain::B_LookClick()
{
    if (!data_)
        return;
    SetTimer(false);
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
    if (r != 2 && r != QDialog::Rejected && Mesures) {
        const bool dynamic = hasCurrent(data_->tMes) && fieldText(data_->tMes, "TYPE") == QStringLiteral("D");
        if (dynamic)
            Mesures->CurrentSlot = uint8_t(TMesures::OddOf(Mesures->CurrentSlot));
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
    data_->tPaths.Refresh();
    fillLookups();
    dbPath->setCurrentIndex(dbPath->findText(text, Qt::MatchFixedString));
    return true;
}

bool TfmOrvoMain::dbPresNotInList(const QString& text)
{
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
    if (!Mesures || Mesures->Id[s] <= 0)
        return QString();
    return Mesures->PatientName[s] + QStringLiteral(" ") +
           orvo::common::Format(QStringLiteral("%3.1f"), {Mesures->Weight[s]}) + QStringLiteral(" ") +
           translateText(QStringLiteral("Kg")) + QStringLiteral(" - ") + Mesures->ExamDate[s] + QStringLiteral(" - ") +
           Mesures->MeasureTime[s];
}

void TfmOrvoMain::ChangeMesure()
{
    if (!Mesures)
        return;
    const int s = Mesures->CurrentSlot;
    Mesures->Clear(s);
    const int id = data_ && hasCurrent(data_->tMes) ? fieldInt(data_->tMes, "FK_DAT") : 0;
    Mesures->Load(s, id, IsoDefaultLevel1, IsoDefaultLevel2, IsoDefaultLevel3);
    setWindowTitle(QStringLiteral("Orvo 99 - ") + ChangeCaption(s));
    const int page = pageMode();
    if (TF_Iso* iso = F_Iso()) {
        if ((page == pmDetail || page == pmCompare) && Mesures->DisplayMode[s] == dmIso) {
            iso->setLevels(Mesures->IsoLevel1[s], Mesures->IsoLevel2[s], Mesures->IsoLevel3[s]);
            iso->show();
        } else {
            iso->hide();
        }
    }
    TestNavigation();
    Mesures->Draw(s, Mesures->PageMode);
    setWindowTitle(QStringLiteral("Orvo 99 - ") + ChangeCaption(s));
}

void TfmOrvoMain::ChangeDisplay()
{
    TestNavigation();
    if (!Mesures)
        return;
    const int s = Mesures->CurrentSlot;
    const int page = pageMode();
    if (TF_Iso* iso = F_Iso()) {
        if ((page == pmDetail || page == pmCompare) && Mesures->DisplayMode[s] == dmIso) {
            iso->setLevels(Mesures->IsoLevel1[s], Mesures->IsoLevel2[s], Mesures->IsoLevel3[s]);
            iso->show();
        } else {
            iso->hide();
        }
    }
    if (page >= pmMesure) {
        Mesures->Draw(s, Mesures->PageMode);
        setWindowTitle(QStringLiteral("Orvo 99 - ") + ChangeCaption(s));
        if (QWidget* p = Mesures->Panels[Mesures->ActivePanel]) {
            if (page == pmCompare) {
                SH_Select->setGeometry(p->x() - 5, p->y() - 5, p->width() + 10, p->height() + 10);
                SH_Select->show();
                SH_Select->raise();
            }
        }
    }
}

void TfmOrvoMain::P_MesurePaint(QWidget* panel)
{
    if (!Mesures || Mesures->Id[1] < 1) {
        panels::clear(panel);
        return;
    }
    OVIsoSetPc(Mesures->IsoLevel1[1], Mesures->IsoLevel2[1], Mesures->IsoLevel3[1]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    if (OVDraw(Mesures->Id[1], uint16_t(Mesures->CurrentImage[1]), Mesures->Foot[1], 1) < 0) {
        SetTimer(false);
        Mesures->Id[1] = -1;
    }
}

void TfmOrvoMain::P_DetailPaint(QWidget* panel)
{
    if (!Mesures || Mesures->Id[1] < 1) {
        panels::clear(panel);
        return;
    }
    OVIsoSetPc(Mesures->IsoLevel1[1], Mesures->IsoLevel2[1], Mesures->IsoLevel3[1]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    if (OVDraw(Mesures->Id[1], uint16_t(Mesures->CurrentImage[1]), Mesures->Foot[1], Mesures->DisplayMode[1]) < 0) {
        SetTimer(false);
        Mesures->Id[1] = -1;
    }
}

void TfmOrvoMain::P_CompPaint(QWidget* panel)
{
    const int s = panel->property("Tag").toInt();
    if (!Mesures || s < 1 || s > 4 || Mesures->Id[s] < 1) {
        panels::clear(panel);
        return;
    }
    OVIsoSetPc(Mesures->IsoLevel1[s], Mesures->IsoLevel2[s], Mesures->IsoLevel3[s]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    const uint8_t side = (s == 1 || s == 3) ? 1 : Mesures->Foot[s];
    if (OVDraw(Mesures->Id[s], uint16_t(Mesures->CurrentImage[s]), side, Mesures->DisplayMode[s]) < 0) {
        SetTimer(false);
        Mesures->Id[s] = -1;
    }
}

void TfmOrvoMain::SetTimer(bool on) { on ? TT_Timer.start() : TT_Timer.stop(); }

// ---------------------------------------------------------------- shut-down

bool TfmOrvoMain::CanClose()
{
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
