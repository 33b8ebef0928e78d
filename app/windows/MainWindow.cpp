#include "MainWindow.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "Load.h"
#include "Msg.h"
#include "Options.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/HintDelays.h>
#include <orvo/platform/Ipc.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScopedValueRollback>

namespace orvo99 {

using namespace pagetools;
using orvo::platform::ShowMessage;
using orvo::base::translateText;

namespace {
QPointer<TfmOrvoMain> g_main;

const QString EditModeText = QStringLiteral("Mode édition activé ... Vous devez valider ou annuler !");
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
    // Each page sets up its part of the window's forms.
    TS_Patient = new PatientPage(*this, data_);
    TS_Examen = new ExamenPage(*this, data_);
    TS_Mesure = new MesurePage(*this, data_);
    TS_Detail = new DetailPage(*this);
    TS_Compare = new ComparePage(*this);
    const std::pair<QWidget*, const char*> pages[] = {{TS_Patient, "Patient"},
                                                      {TS_Examen, "Examen"},
                                                      {TS_Mesure, "Mesure"},
                                                      {TS_Detail, "Analyse détaillée"},
                                                      {TS_Compare, "Comparaison"}};
    for (const auto& [page, title] : pages)
        PC_PAGE->addPage(page, translateText(QString::fromUtf8(title)));
    Images = new ImagePopup(*this);
    buildNavigationBar();
    buildMenus();
    TT_Timer.setInterval(100);
    // Animation ticks down to 1 ms (a 200 Hz replay needs 5 ms): a precise timer.
    TT_Timer.setTimerType(Qt::PreciseTimer);
    connect(&TT_Timer, &QTimer::timeout, this, &TfmOrvoMain::TT_TimerTimer);
    // The display keys reach the window whichever control has the focus.
    qApp->installEventFilter(this);
    // A page change by the operator is refused while an edit is pending.
    connect(PC_PAGE, &orvo::platform::PageControl::changing, this, [this](int, bool* allow) {
        *allow = PC_PAGEChanging();
    });
    connect(PC_PAGE, &orvo::platform::PageControl::changed, this, [this] {
        if (!refreshing_)
            PC_PAGEChange();
    });

    if (data_) {
        // The pages' fields follow the rows themselves; the summary of the measurement page and
        // the commands follow here.
        for (dbe::DataSet* ds : {static_cast<dbe::DataSet*>(&data_->tPat), static_cast<dbe::DataSet*>(&data_->tExa),
                                 static_cast<dbe::DataSet*>(&data_->tMes)})
            listenerIds_ << ds->addListener([this](dbe::DataSet&, dbe::DataEvent) {
                TS_Mesure->showSummary();
                if (!editing_)
                    TestNavigation();
            });
    }
    localWindow_ = std::make_unique<orvo::platform::LocalWindow>(QStringLiteral("TfmOrvoMain"));
    localWindow_->setTarget(this);
    // the practice software's notice for this program folder comes here, not to the Orvo99 of
    // another practice of the same user
    localWindow_->setInstance(orvo::base::programFolderInstance(AppDir));
    localWindow_->listen();
    wireMenusAndMessages();
    installPrintRequests();
}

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

void TfmOrvoMain::buildNavigationBar()
{
    TB_Nav = new QWidget(this);
    Ui::NavigationForm::setupUi(TB_Nav);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), TB_Nav);
    for (QToolButton* b : {B_GoFirst, B_GoPrev, B_GoNext, B_GoLast})
        connect(b, &QToolButton::clicked, this, [this, b] { Boutons_Navigation(b->property("Tag").toInt()); });
    connect(B_Animer, &QToolButton::clicked, this, &TfmOrvoMain::B_AnimerClick);
    for (QToolButton* b : {B_LeftFoot, B_RightFoot})
        connect(b, &QToolButton::clicked, this, &TfmOrvoMain::B_LeftFootClick);
    TB_Nav->hide();
}

void TfmOrvoMain::buildMenus()
{
    QMenuBar* mb = menuBar();
    auto entries = [](QMenu* m, const QStringList& items) {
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
    // Hints show after 100 ms of rest and hide after 10 s.
    orvo::platform::setHintDelays(100, 10000);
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
    // The acquisition table held by another program (the start said so and was told not to wait):
    // the library would wait for it in vain, its window unpainted, and fail as it does below.
    const QString held = acquisitionTableHeld();
    int r = held.isEmpty() ? OVInit(0, orvo::platform::handleOf(this), "ORVOQMR", 2047) : -4;
    OVInitMs = initTime.nsecsElapsed() / 1e6;
    OVInitResult = r;
    SetUnitLabels(OVGetUnitPressure(), OVGetMesureSystem());
    if (r == -5) {
        ShowMessage(translateText(QStringLiteral("Carte interface introuvable ou plate-forme absente ou défectueuse !")));
        r = 0;
    }
    if (r < 0) {
        // A database that the maintenance program has not upgraded yet: the library cannot read
        // its acquisitions; the practice is told the cure rather than a code.
        // Otherwise the reason in words (the library's code only in brackets, for the technician).
        const QString problem = r == -4 ? (data_ ? data_->acquisitionTableNotOpen() : acquisitionTableProblem()) : QString();
        if (r == -4 && held.isEmpty() && acquisitionTableOutdated())
            ShowMessage(versionMismatchMessage());
        else if (!problem.isEmpty())
            ShowMessage(translateText(QStringLiteral("Les mesures ne peuvent pas être affichées : la table des acquisitions "
                                                     "Data.DB ne s'ouvre pas.")) +
                        QStringLiteral("\r") + problem);
        else
            ShowMessage(translateText(QStringLiteral("La bibliothèque de mesure OrvoBox n'a pas pu démarrer (code %1). "
                                                     "Notez ce message et contactez le service technique."))
                            .replace(QStringLiteral("%1"), QString::number(r)));
        StartupOk = false;
        return;
    }
    StartupOk = true;
    OVConfig(9, 1);
    OVConfig(12, 0);
    OVConfig(15, 1);
    OVTranslate(orvo::base::appDictionary().language());
    int32_t l1 = 0, l2 = 0, l3 = 0;
    OVIsoGetPc(&l1, &l2, &l3);
    IsoDefaultLevel1 = uint8_t(l1);
    IsoDefaultLevel2 = uint8_t(l2);
    IsoDefaultLevel3 = uint8_t(l3);
    SetLabels();
    cbGaitLine->setChecked(true);
    cbGaitLine2->setChecked(true);
    cbMaxLine->setChecked(false);
    cbMaxLine2->setChecked(false);
    refreshing_ = true;
    PC_PAGE->setCurrentIndex(0);
    refreshing_ = false;
    AnimateForward = true;
    Mesures = std::make_unique<TMesures>(P_Mesure, P_Detail, P_GH, P_DH, P_GB, P_DB);
    Mesures->Data = data_;
    Mesures->OnLoadFailed = [this](int32_t id, const TMesures::Rows& rows) {
        SetTimer(false);
        recordingUnreadable(id, rows);
    };
    Mesures->OnTableDamaged = [this](int32_t id, const TMesures::Rows& rows) {
        SetTimer(false);
        recordingOnDamagedPage(id, rows);
    };
    // The current measurement's recording may take long to read and inflate: the window shows
    // first, and it goes into slot 1 after the first paint (loadFirstMeasurement), with the
    // captions of the rows as they stand now.
    if (data_ && hasCurrent(data_->tMes)) {
        firstLoad_.id = fieldInt(data_->tMes, "FK_DAT");
        firstLoad_.rows = Mesures->RowsOf(firstLoad_.id);
        firstLoad_.revision = Mesures->Revision[1];
        firstLoad_.pending = firstLoad_.id >= 1;
    }
    followedPatient_ = currentPatientKey();
    if (data_) {
        try {
            data_->tProf.setIndexName(QStringLiteral("Profession existante"));
            data_->tPath.setIndexName(QStringLiteral("Pathologie existante"));
            data_->tPres.setIndexName(QStringLiteral("Prescripteur existant"));
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    openLookups();
    TS_Mesure->showSummary();
    for (int page : {pmMesure, pmExamen, pmPatient})
        Maj(false, page);
    TestNavigation();
    ShowCaption();
}

void TfmOrvoMain::loadFirstMeasurement()
{
    if (!firstLoad_.pending)
        return;
    // Anything that changed slot 1 meanwhile (a search, a new measurement, an exchange of slots)
    // was the user's choice: the start's measurement does not replace it.
    if (Mesures && !acquiring_ && Mesures->Revision[1] == firstLoad_.revision) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Mesures->Load(1, firstLoad_.id, IsoDefaultLevel1, IsoDefaultLevel2, IsoDefaultLevel3, firstLoad_.rows);
        QApplication::restoreOverrideCursor();
        TestNavigation();
        TS_Detail->showResults();
        TS_Compare->showResultPanel();
        if (pageMode() >= pmMesure)
            Mesures->Draw(1, Mesures->PageMode);
        ShowCaption();
    }
    firstLoad_.pending = false;
    firstLoad_.rows = {};
    emit firstMeasurementLoaded();
}

void TfmOrvoMain::FormDestroy()
{
    firstLoad_.pending = false;
    SetTimer(false);
    Mesures.reset();
}

// The tables of the look-up lists (the lists read them again whenever they change).
void TfmOrvoMain::openLookups()
{
    if (!data_)
        return;
    for (dbe::Table* t : {&data_->tProfs, &data_->tPaths, &data_->tPress, &data_->tUser}) {
        try {
            if (!t->Active())
                t->Open();
        } catch (...) {
            // A list whose table cannot be read stays empty; its table's protection has spoken.
        }
    }
}

// ---------------------------------------------------------------- edit state and commands

RecordPage* TfmOrvoMain::recordPage(int mode) const
{
    switch (mode) {
    case pmPatient: return TS_Patient;
    case pmExamen: return TS_Examen;
    case pmMesure: return TS_Mesure;
    default: return nullptr;
    }
}

void TfmOrvoMain::Maj(bool editing, int page)
{
    editing_ = editing;
    for (QMenu* m : {mnuFichiers, mnuUtilitaires, mnuConfiguration, mnuStatistiques})
        m->menuAction()->setEnabled(!editing);
    if (RecordPage* p = recordPage(page))
        p->setEditing(editing);
    if (!editing) {
        btMesOk->setEnabled(false);
        btMescancel->setEnabled(false);
    }
}

void TfmOrvoMain::TestNavigation()
{
    if (!data_)
        return;
    const int page = pageMode();
    const int slot = Mesures ? Mesures->CurrentSlot : 1;
    const int kind = Mesures ? Mesures->Kind[slot] : 0;
    // On the comparison page the image buttons keep their place at the head of the bar, greyed
    // for a slot without images (empty or static), so that the buttons after them never move.
    TB_Nav->setVisible(page == pmCompare || (page == pmDetail && kind != 0));
    TB_Nav->setEnabled(kind != 0);
    if (Mesures) {
        const bool dynamic = kind == 1;
        if (dynamic)
            (Mesures->Foot[slot] == 1 ? B_LeftFoot : B_RightFoot)->setChecked(true);
        for (QToolButton* b : {B_LeftFoot, B_RightFoot})
            b->setVisible(dynamic && page <= pmDetail);
        TS_Detail->followKind(kind);
        TS_Compare->followKind(kind);
    }
    const bool pending = B_Pat_OK->isEnabled() || B_Exa_OK->isEnabled() || B_Pause->isEnabled();
    if (RecordPage* p = recordPage(page); p && !pending)
        p->updateCommands();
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
    tool(ToolCall::Clear);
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
        TS_Compare->B_Comp4Click();
        Mesures->ActivePanel = 3;
        break;
    }
    placeNavigationBar();
    ChangeDisplay();
}

void TfmOrvoMain::FormKeyUp(int key, Qt::KeyboardModifiers)
{
    const RecordPage* page = recordPage(pageMode());
    const int idx = key - Qt::Key_F2;
    if (!page || idx < 0 || idx > 5)
        return;
    const RecordPage::Commands& c = page->commands();
    QToolButton* const keys[6] = {c.New, c.Search, c.Modify, c.Validate, c.Cancel, c.Delete};
    if (keys[idx]->isEnabled())
        keys[idx]->click();
}

bool TfmOrvoMain::eventFilter(QObject* o, QEvent* e)
{
    if (firstLoad_.pending && !firstLoad_.queued && e->type() == QEvent::Paint && o->isWidgetType() &&
        static_cast<QWidget*>(o)->window() == this) {
        // Queued: the whole window paints and reaches the screen before the load begins.
        firstLoad_.queued = true;
        QMetaObject::invokeMethod(this, &TfmOrvoMain::loadFirstMeasurement, Qt::QueuedConnection);
    }
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        // The window sees every key first, once: when it reaches the control of this window that
        // has the focus (a key the control leaves goes on to its parents: not again). A field
        // takes the release of a key, so the tool bar keys are read here too.
        auto* w = qobject_cast<QWidget*>(o);
        QWidget* focus = QApplication::focusWidget();
        if (w && w->window() == this && (w == focus || (!focus && w == this))) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (e->type() == QEvent::KeyRelease) {
                if (!k->isAutoRepeat())
                    FormKeyUp(k->key(), k->modifiers());
            } else if (k->text().size() == 1 && FormKeyPress(k->text()[0])) {
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(o, e);
}

void TfmOrvoMain::B_NewClick() { startOnPage(&RecordPage::New); }

void TfmOrvoMain::B_ModifClick() { startOnPage(&RecordPage::Modify); }

void TfmOrvoMain::startOnPage(void (RecordPage::*command)())
{
    RecordPage* page = recordPage(pageMode());
    if (!data_ || acquiring_ || !page)
        return;
    SetTimer(false);
    try {
        (page->*command)();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmOrvoMain::B_ValidClick()
{
    if (RecordPage* page = recordPage(pageMode()); data_ && page)
        page->Validate();
}

void TfmOrvoMain::B_CancelClick()
{
    RecordPage* page = recordPage(pageMode());
    if (!data_ || !page)
        return;
    try {
        page->Cancel();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    Maj(false, pageMode());
    TestNavigation();
}

void TfmOrvoMain::B_DeleteClick(int tag)
{
    RecordPage* page = recordPage(tag);
    if (!data_ || acquiring_ || !page)
        return;
    SetTimer(false);
    // The displays of the three tables wait for the whole deletion, on every way out.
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
        if (!page->Delete())
            return;
    } catch (const std::exception& e) {
        ShowError(e);
    }
    // What was deleted leaves every slot and the other slots keep their measurements: no slot
    // takes a row nobody chose. Slot 1 shows the row now current, once the browser (whose rows
    // are no choice yet) is left.
    FollowCurrentRows(false, browsing_ ? Moved::InBrowser : Moved::ByUser);
    TestNavigation();
}

void TfmOrvoMain::B_LookClick()
{
    if (!data_ || acquiring_)
        return;
    SetTimer(false);
    const int slot = Mesures ? Mesures->CurrentSlot : 1;
    // The browser moves the tables as rows are clicked: their positions are kept to go back to
    // when it is left with "Quitter", and when a measurement goes into slots 2 to 4.
    const dbe::Bookmark bPat = data_->tPat.GetBookmark(), bExa = data_->tExa.GetBookmark(),
                        bMes = data_->tMes.GetBookmark();
    const int lastDataId = LastDataId;
    const bool lastDataChanged = LastDataChanged;
    // A row remembered before the search may have been deleted in the browser.
    auto back = [](dbe::Table& t, const dbe::Bookmark& b) {
        try {
            if (b.isValid() && t.BookmarkValid(b))
                t.GotoBookmark(b);
        } catch (...) {
        }
    };
    auto goBack = [&] {
        back(data_->tPat, bPat);
        back(data_->tExa, bExa);
        back(data_->tMes, bMes);
    };
    const bool remember = slot >= 2;
    TfmLoad load(data_, this);
    const int r = [&] {
        const QScopedValueRollback<bool> browsing(browsing_, true);
        return orvo::platform::dialogs().execDialog(&load, QStringLiteral("fmLoad"));
    }();
    if (r == 2 || r == QDialog::Rejected) {
        goBack();
        LastDataId = lastDataId;
        LastDataChanged = lastDataChanged;
    } else if (Mesures) {
        const bool dynamic = hasCurrent(data_->tMes) && fieldText(data_->tMes, "TYPE") == QStringLiteral("D");
        if (dynamic)
            Mesures->CurrentSlot = uint8_t(TMesures::OddOf(Mesures->CurrentSlot));
        // On the comparison page the selection frame goes to the slot's panel.
        if (pageMode() == pmCompare)
            Mesures->ActivePanel = uint8_t(Mesures->CurrentSlot + 2);
        if (pageMode() != pmCompare) {
            if (r == 11)
                showPage(pmPatient);
            else if (r == 12)
                showPage(pmExamen);
            else if (r == 13)
                showPage(pmDetail);
        }
        ChangeMesure();
        // A measurement loaded into slot 2, 3 or 4 leaves the current rows as they were; one
        // that went into slot 1 (a walk is shown from its odd slot) takes them along, since
        // slot 1 is what the pages show and the commands act on.
        if (remember && Mesures->CurrentSlot >= 2)
            goBack();
    }
    // Rows deleted in the browser leave the slots; slot 1 shows the current measurement; the
    // other slots keep theirs.
    FollowCurrentRows(false, Moved::ByUser);
    TestNavigation();
}

// ---------------------------------------------------------------- display

void TfmOrvoMain::ShowCaption()
{
    // The patient and examination pages show slot 1's patient and examination (the current rows),
    // whichever slot their search fills; the measurement and detail pages slot 1, which they make
    // current.
    setWindowTitle(TitledCaption(Mesures && pageMode() == pmCompare ? Mesures->CurrentSlot : 1));
}

QString TfmOrvoMain::ChangeCaption(int s) const
{
    if (!Mesures || Mesures->Id[s] <= 0)
        return QString();
    return Mesures->PatientName[s] + QStringLiteral(" ") +
           orvo::common::Format(QStringLiteral("%3.1f"), {Mesures->Weight[s]}) + QStringLiteral(" ") +
           translateText(QStringLiteral("Kg")) + QStringLiteral(" - ") + Mesures->ExamDate[s] + QStringLiteral(" - ") +
           Mesures->MeasureTime[s];
}

void TfmOrvoMain::showIsoForCurrentSlot()
{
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
// The measurement a message speaks of: its time and examination date when its rows are known.
QString measureNamed(const TMesures::Rows& rows)
{
    return rows.valid && !rows.measureTime.isEmpty()
               ? translateText(QStringLiteral("La mesure de %1 du %2")).arg(rows.measureTime, rows.examDate)
               : translateText(QStringLiteral("Cette mesure"));
}
} // namespace

void TfmOrvoMain::recordingUnreadable(int32_t id, const TMesures::Rows& rows)
{
    if (id < 1 || id == unreadableShown_)
        return;
    unreadableShown_ = id;
    const QString which = measureNamed(rows);
    ShowMessage(translateText(QStringLiteral("%1 ne peut pas être affichée : son enregistrement (acquisition n° %2 de la "
                                             "table Data.DB) est introuvable ou illisible. Notez la mesure et contactez le "
                                             "service technique."))
                    .arg(which)
                    .arg(id),
                this);
}

// The recording lies on a damaged page of Data.DB: the table is logged and marked, so that the
// next start checks it whole and repairs it; the operator is told so.
void TfmOrvoMain::recordingOnDamagedPage(int32_t id, const TMesures::Rows& rows)
{
    if (id < 1 || id == unreadableShown_)
        return;
    unreadableShown_ = id;
    if (data_)
        data_->tableDamagedWhileRead(data_->tData, QStringLiteral("reading acquisition %1").arg(id));
    const QString which = measureNamed(rows);
    ShowMessage(translateText(QStringLiteral("%1 ne peut pas être affichée : la table Data.DB est endommagée à l'endroit de "
                                             "son enregistrement (acquisition n° %2). La table sera contrôlée et réparée au "
                                             "prochain démarrage d'ORVO99 : quittez le programme et relancez-le."))
                    .arg(which)
                    .arg(id),
                this);
}

void TfmOrvoMain::ChangeMesure()
{
    // While the library pumps events for a recording nothing reloads a slot.
    if (!Mesures || acquiring_)
        return;
    const int s = Mesures->CurrentSlot;
    Mesures->Clear(s);
    const int id = data_ && hasCurrent(data_->tMes) ? fieldInt(data_->tMes, "FK_DAT") : 0;
    if (Mesures->Load(s, id, IsoDefaultLevel1, IsoDefaultLevel2, IsoDefaultLevel3) && id >= 1)
        unreadableShown_ = 0;
    ShowCaption();
    B_Normal_Det->setChecked(true);
    B_Normal_Comp->setChecked(true);
    showIsoForCurrentSlot();
    TestNavigation();
    TS_Detail->showResults();
    TS_Compare->showResultPanel();
    Mesures->Draw(s, Mesures->PageMode);
    ShowCaption();
    if (slotOneFollowsRows())
        followedPatient_ = currentPatientKey();
}

int TfmOrvoMain::currentPatientKey() const
{
    return data_ && hasCurrent(data_->tPat) ? fieldInt(data_->tPat, "PK_PAT") : 0;
}

bool TfmOrvoMain::slotOneFollowsRows() const
{
    if (!Mesures || !data_)
        return true;
    if (!hasCurrent(data_->tMes))
        return Mesures->Id[1] == 0;
    return Mesures->Id[1] != 0 && Mesures->MeasureKey[1] == fieldInt(data_->tMes, "PK_MES");
}

void TfmOrvoMain::NoteCurrentPatient() { followedPatient_ = currentPatientKey(); }

bool TfmOrvoMain::clearSlotsOfDeletedMeasurements()
{
    bool cleared = false;
    dbe::Query q(data_->tMes.DatabaseName());
    q.SQL = {QStringLiteral("SELECT COUNT(*) FROM Mesure WHERE PK_MES = :key")};
    for (int s = 1; s <= 4; ++s) {
        const int key = Mesures->MeasureKey[size_t(s)];
        if (Mesures->Id[size_t(s)] == 0 || key <= 0)
            continue;
        q.ParamByName(QStringLiteral("key"))->Value = key;
        if (q.scalar().toInt() == 0) {
            Mesures->Clear(s);
            cleared = true;
        }
    }
    return cleared;
}

void TfmOrvoMain::FollowCurrentRows(bool reloadSlotOne, Moved moved)
{
    if (!Mesures || !data_ || acquiring_)
        return;
    // A row being written is not a current row yet: its end reloads the slot.
    for (dbe::Table* t : {&data_->tPat, &data_->tExa, &data_->tMes})
        if (t->Active() && t->State() != dbe::DataSetState::Browse)
            return;
    const bool inBrowser = moved == Moved::InBrowser;
    const int patient = currentPatientKey();
    const bool patientChanged = patient != followedPatient_;
    const bool mesRow = hasCurrent(data_->tMes);
    // The measurement current at the start, still to be loaded, stands for slot 1 while it is
    // the current one; otherwise its load is given up for the current rows'.
    const bool tookFirstLoad = firstLoad_.pending && !inBrowser;
    if (tookFirstLoad) {
        if (!reloadSlotOne && !patientChanged && mesRow && firstLoad_.rows.measureKey == fieldInt(data_->tMes, "PK_MES"))
            return;
        firstLoad_.pending = false;
        firstLoad_.rows = {};
    }
    bool changed = false;
    try {
        changed = clearSlotsOfDeletedMeasurements();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    bool slotOneLoaded = false;
    if (!inBrowser && (reloadSlotOne || !slotOneFollowsRows())) {
        SetTimer(false);
        tool(ToolCall::Clear);
        Mesures->Clear(1);
        Mesures->Load(1, mesRow ? fieldInt(data_->tMes, "FK_DAT") : 0, IsoDefaultLevel1, IsoDefaultLevel2,
                      IsoDefaultLevel3);
        changed = slotOneLoaded = true;
    }
    if (patientChanged && moved == Moved::Elsewhere) {
        for (int s = 2; s <= 4; ++s) {
            if (Mesures->Id[size_t(s)] != 0 && Mesures->PatientKey[size_t(s)] != patient) {
                Mesures->Clear(s);
                changed = true;
            }
        }
    }
    if (!inBrowser)
        followedPatient_ = patient;
    if (changed) {
        // The commands act on a slot that shows something: slot 1 when the current one emptied
        // (the browser open fills the slot selected when it is left with a choice).
        if (!inBrowser && Mesures->CurrentSlot != 1 && Mesures->Id[Mesures->CurrentSlot] == 0) {
            Mesures->CurrentSlot = 1;
            if (pageMode() == pmCompare)
                Mesures->ActivePanel = 3;
        }
        if (slotOneLoaded && Mesures->CurrentSlot == 1) {
            B_Normal_Det->setChecked(true);
            B_Normal_Comp->setChecked(true);
        }
        ChangeDisplay();
        if (pageMode() == pmCompare)
            for (QWidget* p : {P_GH, P_DH, P_GB, P_DB})
                if (p->isVisible())
                    panels::repaintNow(p);
    }
    if (tookFirstLoad)
        emit firstMeasurementLoaded();
}

void TfmOrvoMain::ChangeDisplay()
{
    TestNavigation();
    if (!Mesures)
        return;
    const int s = Mesures->CurrentSlot;
    const int page = pageMode();
    showIsoForCurrentSlot();
    TS_Detail->showResults();
    if (page >= pmMesure) {
        TS_Compare->showResultPanel();
        Mesures->Draw(s, Mesures->PageMode);
        if (page == pmCompare)
            TS_Compare->frameActivePanel();
    }
    ShowCaption();
}

void TfmOrvoMain::B_Normal_DetClick(int mode)
{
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
    Mesures->Foot[Mesures->CurrentSlot] = B_LeftFoot->isChecked() ? 1 : 2;
    Mesures->Draw(Mesures->CurrentSlot, Mesures->PageMode);
}

void TfmOrvoMain::Boutons_Navigation(int tag)
{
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

void TfmOrvoMain::B_AnimerClick() { SetTimer(!TT_Timer.isActive()); }

void TfmOrvoMain::SetTimer(bool on)
{
    if (on && !acquiring_)
        TT_Timer.start();
    else
        TT_Timer.stop();
    tool(ToolCall::Hide);
}

void TfmOrvoMain::TT_TimerTimer()
{
    if (!Mesures || acquiring_)
        return;
    const int s = Mesures->CurrentSlot;
    if (AnimateForward)
        Mesures->NextImage(s);
    else
        Mesures->PriorImage(s);
    Mesures->Draw(s, Mesures->PageMode);
}

void TfmOrvoMain::cbGaitLineClick(bool on) { lineBoxClick({cbGaitLine, cbGaitLine2}, 9, on); }

void TfmOrvoMain::cbMaxLineClick(bool on) { lineBoxClick({cbMaxLine, cbMaxLine2}, 12, on); }

void TfmOrvoMain::lineBoxClick(std::initializer_list<QCheckBox*> boxes, int option, bool on)
{
    for (QCheckBox* c : boxes)
        c->setChecked(on);
    OVConfig(uint8_t(option), on);
    if (Mesures)
        Mesures->Draw(Mesures->CurrentSlot, Mesures->PageMode);
}

bool TfmOrvoMain::FormKeyPress(QChar key)
{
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
        bool& flag = page == pmMesure ? (toe ? MeasureToeLines : MeasureAngleLines) : (toe ? DetailToeLines : DetailAngleLines);
        flag = !flag;
        OVConfig(toe ? 22 : 23, flag);
        option = true;
    } else if (key == QLatin1Char('.') && page == pmDetail) {
        // The options' box follows, so that the switch is stored as the operator left it.
        if (QCheckBox* box = Options().exists ? OptionsLegendBox() : nullptr) {
            box->toggle();
        } else {
            Options().cbSample = !Options().cbSample;
            ShowColorLegend();
        }
        return false;
    }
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

void TfmOrvoMain::placeNavigationBar()
{
    const int page = pageMode();
    QHBoxLayout* holder = page == pmDetail ? detailNavHolder : page == pmCompare ? compareNavHolder : nullptr;
    if (holder && TB_Nav->parentWidget() != holder->parentWidget())
        holder->addWidget(TB_Nav);
}

void TfmOrvoMain::SetLabels()
{
    TS_Patient->SetLabels();
    TS_Examen->SetLabels();
    TS_Detail->SetLabels();
    TS_Compare->SetLabels();
}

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
    // Enter keeps the program open: "Annuler" is the default answer.
    if (F_Confirm()->AskQuit(translateText(QStringLiteral("Voulez-vous quitter ?"))) != orvo::platform::mrOk)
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
