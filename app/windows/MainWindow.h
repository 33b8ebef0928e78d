#pragma once
// The main window of Orvo99: the page control of its five pages (patient, examination,
// measurement, detail, comparison), the display slots, the image navigation bar, the edit state,
// the menus, the window messages and shut-down.
//
// Each page is a class of its own in pages/ with its Designer form; this window holds what spans
// the pages. The window carries the pages' forms (Ui::PatientForm ... Ui::NavigationForm) as its
// own parts, so that every control keeps its component name on the window (fmOrvoMain()->T_Nom,
// ->P_Detail), as the other windows and the tests reach them; each page sets up its part.
#include "Mesures.h"
#include "pages/ComparePage.h"
#include "pages/DetailPage.h"
#include "pages/ExamenPage.h"
#include "pages/ImagePopup.h"
#include "pages/MesurePage.h"
#include "pages/PageTools.h"
#include "pages/PatientPage.h"
#include "pages/ui_ComparePage.h"
#include "pages/ui_DetailPage.h"
#include "pages/ui_ExamenPage.h"
#include "pages/ui_MesurePage.h"
#include "ui_NavigationBar.h"
#include "pages/ui_PatientPage.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QToolButton;

namespace orvo::platform { class LocalWindow; class PageControl; }

namespace orvo99 {

class TF_Data;
class TF_Print;
class TfmOptions;

class TfmOrvoMain : public QMainWindow,
                    public Ui::PatientForm,
                    public Ui::ExamenForm,
                    public Ui::MesureForm,
                    public Ui::DetailForm,
                    public Ui::CompareForm,
                    public Ui::NavigationForm {
    Q_OBJECT
public:
    explicit TfmOrvoMain(TF_Data* data, QWidget* parent = nullptr);
    ~TfmOrvoMain() override;

    TF_Data* data() const { return data_; }

    // --- state
    bool PlateTestRunning = false;
    bool AnimateForward = true;
    bool CentreLinesOption = true;
    bool PercentOption = true;
    bool MeasureToeLines = true;
    bool MeasureAngleLines = false;
    bool DetailToeLines = false;
    bool DetailAngleLines = false;
    std::unique_ptr<TMesures> Mesures;
    uint8_t IsoDefaultLevel1 = 0, IsoDefaultLevel2 = 0, IsoDefaultLevel3 = 0;
    int OVInitResult = 0;
    double OVInitMs = 0;   // time spent in the library's start-up
    // The level passed to the library by the last recording (0: automatic).
    uint16_t LastVPPassed = 0;

    // --- creation (library start-up) and destruction
    void FormCreate();
    void FormDestroy();
    // The measurement current at the creation goes into slot 1 right after the window's first
    // paint, with the busy cursor: the window shows first and its pages fill in once it is in.
    // True once that load is done, or given up because slot 1 was changed meanwhile (the user's
    // choice stands), and when there was none to do; firstMeasurementLoaded() is emitted when a
    // pending load is done or given up.
    bool FirstMeasurementLoaded() const { return !firstLoad_.pending; }

    // True while the library runs a live display or a recording and pumps this window's events:
    // nothing may then move the current rows or reload a slot.
    bool Acquiring() const { return acquiring_; }
    // While one lives, the library runs a live display or a recording in this window's thread.
    class AcquiringScope {
    public:
        explicit AcquiringScope(TfmOrvoMain& w) : w_(w) { w_.acquiring_ = true; }
        ~AcquiringScope() { w_.acquiring_ = false; }
        AcquiringScope(const AcquiringScope&) = delete;
        AcquiringScope& operator=(const AcquiringScope&) = delete;

    private:
        TfmOrvoMain& w_;
    };

    // --- the tool bars of the patient, examination and measurement pages: the page shown acts
    void B_NewClick();
    void B_LookClick();
    void B_ModifClick();
    void B_ValidClick();
    void B_CancelClick();
    // tag: 1 patient, 2 examination, 3 measurement.
    void B_DeleteClick(int tag);
    // The page of a page mode (1 patient .. 3 measurement); null for the other pages.
    RecordPage* recordPage(int mode) const;

    // --- pages, edit state and commands
    // Returns whether the change is allowed.
    bool PC_PAGEChanging();
    void PC_PAGEChange();
    void FormKeyUp(int key, Qt::KeyboardModifiers mods);
    void Maj(bool editing, int page);
    bool editing() const { return editing_; }
    void TestNavigation();
    bool CanClose();   // FormCloseQuery
    // Shows a page by its mode (1..5) as the page control would.
    void showPage(int mode);
    int pageMode() const;

    // --- display
    void ChangeMesure();
    // What moved the current rows, and so how far the slots follow them.
    enum class Moved {
        // The practice software's notice or records, the options' operator and filter, an editor,
        // a wizard: when the current patient changed, the slots of other patients empty.
        Elsewhere,
        // The user, through a deletion or the browser: the slots of other patients keep their
        // measurements, as the user chose them.
        ByUser,
        // A deletion while the browser is open: the rows stand where the browser put them, which
        // is no choice yet; slot 1 takes them up when the browser is left.
        InBrowser,
    };
    // The slots follow the current rows after something other than the window's own loading
    // moved them: a slot whose measurement is gone empties; slot 1, which the pages other than
    // the comparison show and the commands and reports act on, shows the current measurement,
    // or nothing without one (reloaded in any case with reloadSlotOne; left as it is while the
    // browser is open); and what else follows depends on what moved them. The display is
    // redrawn when a slot changed.
    void FollowCurrentRows(bool reloadSlotOne = false, Moved moved = Moved::Elsewhere);
    // The tables were moved onto slot 1's measurement by the window itself (a drop onto slot
    // 1): the patient they stand on is the one the slots follow.
    void NoteCurrentPatient();
    void ChangeDisplay();
    QString ChangeCaption(int slot) const;
    // The window's title: the application's and the caption of the slot whose patient the page
    // shows (slot 1, the current rows, on every page but the comparison, where it is the slot
    // selected).
    void ShowCaption();
    // The application title, and it with " - " and a slot's caption (the analysis windows' titles).
    static QString AppTitle() { return QStringLiteral("Orvo 99"); }
    QString TitledCaption(int slot) const { return AppTitle() + QStringLiteral(" - ") + ChangeCaption(slot); }
    void SetLabels();
    // Display mode of the current slot (the buttons' Tag: 1 normal .. 4 percentages).
    void B_Normal_DetClick(int mode);
    void B_LeftFootClick();
    // tag: 1 first, 2 previous, 3 next, 4 summary image.
    void Boutons_Navigation(int tag);
    void B_AnimerClick();
    void TT_TimerTimer();
    void SetTimer(bool on);
    void cbGaitLineClick(bool on);
    void cbMaxLineClick(bool on);
    // The display keys ("*", "+", "-", "/", "."); returns whether the key is consumed.
    bool FormKeyPress(QChar key);
    // The options' "Légende des couleurs" box, once the options dialog exists.
    static QCheckBox* OptionsLegendBox();

    // The measuring tool of the library: hidden when the animation starts or stops, its items
    // cleared when the slots are exchanged. Filled in with the tool's own exports.
    enum class ToolCall { Hide, Clear };
    std::function<void(ToolCall)> MeasuringTool;
    void tool(ToolCall call) { if (MeasuringTool) MeasuringTool(call); }

    // --- the handlers of the pages under the window's name
    static QChar T_PoidsKeyPress(QChar c) { return pagetools::weightKey(c); }
    bool dbProfNotInList(const QString& text) { return TS_Patient->dbProfNotInList(text); }
    void PopCopyClipClick() { TS_Patient->PopCopyClipClick(); }
    bool dbPathNotInList(const QString& text) { return TS_Examen->dbPathNotInList(text); }
    bool dbPresNotInList(const QString& text) { return TS_Examen->dbPresNotInList(text); }
    void btNotesClick() { TS_Examen->btNotesClick(); }
    void NewMeasurement() { TS_Mesure->NewMeasurement(); }
    void B_Mes_OKClick() { TS_Mesure->B_Mes_OKClick(); }
    void B_Mes_CancelClick() { TS_Mesure->B_Mes_CancelClick(); }
    void B_PauseClick() { TS_Mesure->B_PauseClick(); }
    void B_EtalClick() { TS_Mesure->B_EtalClick(); }
    void cbAutoClick() { TS_Mesure->cbAutoClick(); }
    void B_Mes_TestClick() { TS_Mesure->B_Mes_TestClick(); }
    void btLiveClick() { TS_Mesure->btLiveClick(); }
    void btElectroClick() { TS_Mesure->btElectroClick(); }
    void Calcul() { TS_Detail->Calcul(); }
    void ShowColorLegend() { TS_Detail->ShowColorLegend(); }
    static QString LengthPerSurfaceText(const QString& fmt, double length, double surface)
    {
        return DetailPage::LengthPerSurfaceText(fmt, length, surface);
    }
    void B_Comp4Click() { TS_Compare->B_Comp4Click(); }
    void FormResize() { TS_Compare->FormResize(); }
    void P_CompClick(QWidget* panel) { TS_Compare->P_CompClick(panel); }
    void P_GHDragDrop(QWidget* target, QWidget* source) { TS_Compare->P_GHDragDrop(target, source); }
    void B_ClearClick(int tag) { TS_Compare->B_ClearClick(tag); }

    // The popup of the image panels (copy, save, series export).
    ImagePopup* Images = nullptr;

    // --- controls of the window itself (the pages' controls come with their forms)
    orvo::platform::PageControl* PC_PAGE = nullptr;
    PatientPage* TS_Patient = nullptr;
    ExamenPage* TS_Examen = nullptr;
    MesurePage* TS_Mesure = nullptr;
    DetailPage* TS_Detail = nullptr;
    ComparePage* TS_Compare = nullptr;
    QWidget* TB_Nav = nullptr;
    QTimer TT_Timer;
    QMenu *mnuFichiers, *mnuUtilitaires, *mnuStatistiques, *mnuConfiguration, *mnuAide;
    QAction *actAbout, *actQuit;

    // --- shut-down, window messages and menus (MainWindowClose.cpp)
    // After the close was accepted: the operator and the library's settings saved; the data copy
    // is asked for when SaveActive is set (the program runs it once the data module is closed).
    void FormClose();
    bool DataCopyRequested = false;
    // Menu entries and the handlers of 0x7F12 and 0x7F13 (called once by the constructor).
    void wireMenusAndMessages();
    void WMRedrawSlot();
    // A practice-software notice waits while the window is busy (an edit, a recording, a modal
    // window other than the main window's own preview, a preview over another modal window such
    // as an analysis window, a reading of the exchange files); a reading of the files and
    // the latest patient key are kept, in the order they came, and run once the window is idle.
    void WMExternalPatient(qint64 wParam);
    bool idleForNotice() const;
    void RunPendingNotices();
    void RunPatientNotice(qint64 wParam);
    void ClosePreviewForms();
    void MnuOptionsClick();
    void MnuLanguageClick();
    // Lets the options dialog redraw this window's slots, and connects what it tells: the patient
    // of the coupling read at its creation, the colour legend switch, the animation speed, the
    // operator.
    void WireOptions(TfmOptions& options);
    bool PatientNoticePending = false;
    QList<qint64> PendingNotices;
    QTimer PatientNoticeTimer;

    // --- printing (MainWindowPrint.cpp; the pages' "Imprimer" are theirs)
    // The Ctrl key was held at the last click of the detail page's "Imprimer".
    bool RealSizeCtrl = false;
    // A print request of one of the library's analysis windows (0x7F11): kind in WParam's low
    // byte, the acquisition shown in LParam. Returns 1 when a report was shown, else 0.
    intptr_t WMPrintRequest(intptr_t wParam, intptr_t lParam);
    // Makes this window the previews' owner and lets the reports read its line boxes and frame
    // buttons.
    void WirePrint(TF_Print& print);
    // A report filled from a page's button: the iso-pressure window and the animation stopped,
    // the hourglass shown and the button off while it is filled, both back on every way out; an
    // error is shown.
    void printFrom(QToolButton* button, const std::function<void()>& print);

    // The about box to show from "&A propos".
    std::function<void()> OnAbout;
    // Called once the window has accepted to close.
    std::function<void()> OnClosed;

signals:
    void firstMeasurementLoaded();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // New or Modify on the page shown (nothing while the library records); an error is shown.
    void startOnPage(void (RecordPage::*command)());
    // The same line box of both pages kept equal, its library option set, the slot drawn.
    void lineBoxClick(std::initializer_list<QCheckBox*> boxes, int option, bool on);
    void buildNavigationBar();
    void buildMenus();
    void openLookups();
    void showIsoForCurrentSlot();
    void placeNavigationBar();
    void installPrintRequests();
    // The slot holding an acquisition (the current slot first; 0 when none does).
    int slotHolding(int32_t id) const;
    // The key of the current patient, 0 without one.
    int currentPatientKey() const;
    // Slot 1 shows the current measurement row (or is empty without one).
    bool slotOneFollowsRows() const;
    // Empties the slots whose measurement row no longer exists; true when one was emptied.
    bool clearSlotsOfDeletedMeasurements();

    // The load of the measurement current at the creation, once the window has painted.
    void loadFirstMeasurement();
    // Says that the recording of a measurement cannot be read (its acquisition row is missing
    // or damaged), once for a measurement until another one has loaded.
    void recordingUnreadable(int32_t id, const TMesures::Rows& rows);
    void recordingOnDamagedPage(int32_t id, const TMesures::Rows& rows);
    int32_t unreadableShown_ = 0;
    struct FirstLoad {
        bool pending = false;   // not loaded (nor given up) yet
        bool queued = false;    // the window painted: the load is on its way
        int32_t id = 0;
        TMesures::Rows rows;    // the captions as the rows stood at the creation
        uint32_t revision = 0;  // slot 1's revision then
    } firstLoad_;

    TF_Data* data_;
    // The patient the slots last took up with the current rows (FollowCurrentRows empties the
    // slots of other patients when the current patient is no longer this one).
    int followedPatient_ = 0;
    bool editing_ = false;
    bool refreshing_ = false;
    bool acquiring_ = false;     // the library's live display or recording runs
    bool browsing_ = false;      // the browser is open (its rows are no choice until it closes)
    QList<int> listenerIds_;
    std::unique_ptr<orvo::platform::LocalWindow> localWindow_;
};

TfmOrvoMain* fmOrvoMain();

} // namespace orvo99
