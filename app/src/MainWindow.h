#pragma once
// The main window of Orvo99: five pages (patient, examination, measurement, detail, comparison),
// the editing of patients and examinations, the display slots, the menus and shut-down.
#include "Mesures.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QToolBar;
class QToolButton;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QPushButton;

namespace orvo::platform { class LocalWindow; class PageControl; }
namespace dbe { class Table; class DataSet; }

namespace orvo99 {

class TF_Data;
class TF_Print;

class TfmOrvoMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmOrvoMain(TF_Data* data, QWidget* parent = nullptr);
    ~TfmOrvoMain() override;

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

    // --- creation (library start-up) and destruction
    void FormCreate();
    void FormDestroy();

    // --- handlers
    void B_NewClick();
    // The measurement page's New: kind dialog, live display and acquisition, stored row.
    void NewMeasurement();
    void B_Mes_OKClick();
    void B_Mes_CancelClick();
    void B_PauseClick();
    void B_EtalClick();
    void seVPChange(int value);
    void cbAutoClick();
    // The platform test: a live display that can only be paused or cancelled, nothing stored.
    void B_Mes_TestClick();
    void btLiveClick();
    void btElectroClick();
    // True while the library runs a live display or a recording and pumps this window's events:
    // nothing may then move the current rows or reload a slot.
    bool Acquiring() const { return acquiring_; }
    // The level passed to the library by the last recording (0: automatic).
    uint16_t LastVPPassed = 0;
    void B_LookClick();
    void B_ModifClick();
    void B_ValidClick();
    void B_CancelClick();
    // tag: 1 patient, 2 examination, 3 measurement.
    void B_DeleteClick(int tag);
    // Returns whether the change is allowed.
    bool PC_PAGEChanging();
    void PC_PAGEChange();
    void FormKeyUp(int key, Qt::KeyboardModifiers mods);
    // Filters one typed character of a weight field: returns the character to keep (a comma for
    // a full stop) or a null QChar to discard it.
    static QChar T_PoidsKeyPress(QChar c);
    bool dbProfNotInList(const QString& text);
    bool dbPathNotInList(const QString& text);
    bool dbPresNotInList(const QString& text);
    void PopCopyClipClick();
    void btNotesClick();
    void Maj(bool editing, int page);
    void TestNavigation();
    bool CanClose();   // FormCloseQuery

    // --- display
    void ChangeMesure();
    void ChangeDisplay();
    QString ChangeCaption(int slot) const;
    // Results of slot 1's current image on the detail page.
    void Calcul();
    void SetLabels();
    // Path length per surface in the path format, "#" without a surface.
    static QString LengthPerSurfaceText(const QString& fmt, double length, double surface);
    void P_MesurePaint(QWidget* panel);
    void P_DetailPaint(QWidget* panel);
    void P_CompPaint(QWidget* panel);
    void dpSamplePaint();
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
    // Lays the comparison page out for the frame button that is down.
    void B_Comp4Click();
    void FormResize();
    void P_CompClick(QWidget* panel);
    // A comparison panel dropped onto another one.
    void P_GHDragDrop(QWidget* target, QWidget* source);
    // tag: 3 or 4, the slot emptied.
    void B_ClearClick(int tag);

    // The measuring tool of the library: hidden when the animation starts or stops, its items
    // cleared when the slots are exchanged. Filled in with the tool's own exports.
    enum class ToolCall { Hide, Clear };
    std::function<void(ToolCall)> MeasuringTool;

    // Shows a page by its mode (1..5) as the page control would.
    void showPage(int mode);
    int pageMode() const;

    // --- controls
    orvo::platform::PageControl* PC_PAGE = nullptr;
    QWidget *TS_Patient = nullptr, *TS_Examen = nullptr, *TS_Mesure = nullptr, *TS_Detail = nullptr, *TS_Compare = nullptr;
    // patient page
    QLineEdit *T_NO, *T_Nom, *T_Prenom, *T_BirthDT, *T_LieuNais, *T_DateCreat, *T_Pointure, *T_Poids, *T_Taille,
        *T_Adresse, *T_CP, *T_Ville, *T_TelOff, *T_TelPrv;
    QComboBox *DCB_Sexe, *dbProf, *dbPatUser;
    QPlainTextEdit* TM_Note;
    QLabel *labPoidsUnit, *labTailleUnit, *labTelGroup, *labTelOff, *labTelPrv, *labBirth, *labBirthPlace, *labPoids,
        *labTaille, *labPointure;
    QToolButton *B_Pat_New, *B_Pat_Load, *B_Pat_Modif, *B_Pat_OK, *B_Pat_Cancel, *B_Pat_Del, *B_Pat_Print,
        *btnPrintPatient;
    QPlainTextEdit* ClipMemo;
    // examination page
    QLineEdit *T_Date2, *T_Intitule2, *T_PrescDT2, *T_Presc2, *T_Poids2, *T_Taille2, *T_Pointure2, *T_NomPat2,
        *T_PrenomPat2;
    QComboBox *dbPath, *dbExaUser, *dbPres;
    QPlainTextEdit* TM_Note2;
    QLabel *labPoidsUnit2, *labTailleUnit2;
    QToolButton *B_Exa_New, *B_Exa_Load, *B_Exa_Modif, *B_Exa_OK, *B_Exa_Cancel, *B_Exa_Del, *btNotes;
    // measurement page
    QLineEdit *T_Heure3, *T_NbImg, *T_Dur, *T_Freq, *T_Vp, *T_PatSummary, *T_ExaSummary;
    QComboBox* dbMesUser;
    QPlainTextEdit* TM_Note3;
    QWidget* P_Mesure = nullptr;
    QToolButton *B_Mes_New, *B_Mes_Load, *B_Mes_Modif, *btMesOk, *btMescancel, *B_Mes_Del, *B_Mes_Test, *btLive,
        *btElectro;
    QToolButton *B_Mes_OK, *B_Mes_Cancel, *B_Pause, *B_Etal;
    QFrame* panCalibrate;
    QSpinBox* seVP;
    QCheckBox* cbAuto;
    // detail and comparison pages
    QWidget *P_Detail = nullptr, *P_GH = nullptr, *P_DH = nullptr, *P_GB = nullptr, *P_DB = nullptr;
    QWidget* dpSample = nullptr;
    QLineEdit *T_SurfaceT = nullptr, *T_PMax = nullptr, *T_PMoy = nullptr, *edVal = nullptr, *edTime = nullptr;
    QWidget* panTime = nullptr;
    QGroupBox *P_DataLeftTop = nullptr, *P_DataLeftBottom = nullptr, *P_DataRightTop = nullptr,
              *P_DataRightBottom = nullptr;
    QLineEdit *T_GHS, *T_GHP, *T_GHR, *T_GBS, *T_GBP, *T_GBR, *T_GTS, *T_GTP;
    QLineEdit *T_DHS, *T_DHP, *T_DHR, *T_DBS, *T_DBP, *T_DBR, *T_DTS, *T_DTP;
    QGroupBox* P_DataPosturo = nullptr;
    QLineEdit *edLong, *EdSurf, *edLS, *edVitMoy, *edLatVitMoy, *edAntVitMoy, *edLatType, *edAntType;
    QGroupBox* pnlNote = nullptr;
    QLineEdit* ed_Note = nullptr;
    QToolButton *B_Normal_Det, *B_Iso_Det, *B_Trace_Det, *B_PC_Det;
    QCheckBox *cbGaitLine, *cbMaxLine;
    QToolButton *B_Comp2, *B_Comp4, *B_Normal_Comp, *B_Iso_Comp, *B_Trace_Comp, *B_PC_Comp;
    QCheckBox *cbGaitLine2, *cbMaxLine2;
    QPushButton *B_Clear1, *B_Clear2;
    QWidget* panComp_Det = nullptr;
    QLineEdit *ed_Surf_Left, *ed_PMax_Left, *ed_PMoy_Left, *ed_Notes_Left;
    QLineEdit *ed_Surf_Right, *ed_PMax_Right, *ed_PMoy_Right, *ed_Notes_Right;
    QFrame* SH_Select = nullptr;
    QToolBar* TB_Nav = nullptr;
    QToolButton *B_GoFirst, *B_GoPrev, *B_Animer, *B_GoNext, *B_GoLast, *B_LeftFoot, *B_RightFoot;
    QTimer TT_Timer;
    // The comparison page's own bar (its height enters the layout) and the area of the panels.
    QWidget *compBar_ = nullptr, *compArea_ = nullptr;
    // menus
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
    // window other than a preview); only the latest is kept, and it runs once the window is idle.
    void WMExternalPatient(qint64 wParam);
    bool idleForNotice() const;
    void ClosePreviewForms();
    void MnuOptionsClick();
    void MnuLanguageClick();
    bool PatientNoticePending = false;
    qint64 PendingPatientNotice = 0;
    QTimer PatientNoticeTimer;

    // --- printing (MainWindowPrint.cpp)
    QToolButton *B_Det_Print = nullptr, *B_Comp_Print = nullptr;
    // The Ctrl key was held at the last click of the detail page's "Imprimer".
    bool RealSizeCtrl = false;
    // The report of slot 1's measurement as the detail page shows it (slot 1 empty: nothing).
    void B_Det_PrintClick();
    // The comparison report of the filled frames.
    void B_Comp_PrintClick();
    // A print request of one of the library's analysis windows (0x7F11): kind in WParam's low
    // byte, the acquisition shown in LParam. Returns 1 when a report was shown, else 0.
    intptr_t WMPrintRequest(intptr_t wParam, intptr_t lParam);
    // Makes this window the previews' owner and lets the reports read its line boxes and frame
    // buttons.
    void WirePrint(TF_Print& print);

    // The about box to show from "&A propos".
    std::function<void()> OnAbout;
    // Called once the window has accepted to close.
    std::function<void()> OnClosed;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildPatientPage();
    void buildExamenPage();
    void buildMesurePage();
    void buildOtherPages();
    void buildMenus();
    QToolButton* toolButton(QToolBar* bar, const QString& name, const QString& text, const QString& hint = {});
    void refreshPatient();
    void refreshExamen();
    void refreshMesure();
    void fillLookups();
    void storePatient();
    void storeExamen();
    bool lookupNotInList(dbe::Table& table, const QString& what, const QString& text);
    void unlockIfInserting(dbe::Table& table, bool wasInserting);
    int currentOperator() const;
    bool hasCurrent(dbe::Table& t) const;
    void setEditable(const QList<QWidget*>& ws, bool on);
    void writeExamWeightIntoAcquisitions(int pkExa, double weight);
    // The new-measurement road: post the recorded row, keep it in edit after a failed post,
    // drop everything (with a recorded acquisition), release the measurement table's lock.
    void postNewMeasurement();
    void keepNewMeasurementInEdit();
    void abandonNewMeasurement();
    void releaseMesureLock();

    // Sets a flag for the life of a scope.
    struct AcquiringScope {
        explicit AcquiringScope(bool& f) : flag(f) { flag = true; }
        ~AcquiringScope() { flag = false; }
        bool& flag;
    };

    // Printing: the "Imprimer" buttons of the detail and comparison pages, the print requests,
    // and the slot holding an acquisition (the current slot first; 0 when none does).
    QToolButton* printButton(QWidget* bar, const QString& name);
    void installPrintRequests();
    int slotHolding(int32_t id) const;
    void printFrom(QToolButton* button, const std::function<void()>& print);

    TF_Data* data_;
    bool editing_ = false;
    bool refreshing_ = false;
    bool patientInserting_ = false, examInserting_ = false;
    bool acquiring_ = false;     // the library's live display or recording runs
    // Moves the current patient, examination and measurement to slot 1's measurement.
    void followSlot1();
    void tool(ToolCall call) { if (MeasuringTool) MeasuringTool(call); }
    void showIsoForCurrentSlot();
    void fillPosture();
    void showDetailPanels();
    void placeNavigationBar();
    QWidget* comparisonPanelAt(const QPoint& globalPos) const;
    QHBoxLayout *detailNavHolder_ = nullptr, *compareNavHolder_ = nullptr;
    QWidget* repartition_ = nullptr;
    QList<QLabel*> surfaceUnitLabels_, compUnitLabels_;
    QLabel *labSurfUnit_, *labPMaxUnit_, *labPMoyUnit_, *labValUnit_, *labLongUnit_, *labAreaUnit_, *labLSUnit_;
    QLabel* labSpeedUnit_[5];
    // Mouse on the comparison panels: the panel pressed, where, and whether it is being dragged.
    QWidget* dragSource_ = nullptr;
    QPoint dragStart_;
    bool dragging_ = false;

    int pendingAcq_ = 0;         // recorded acquisition whose Mesure row is not posted yet
    bool mesLocked_ = false;     // the new-measurement road holds Mesure's write lock
    int lastPage_ = 0;
    QList<int> listenerIds_;
    std::unique_ptr<orvo::platform::LocalWindow> localWindow_;
};

TfmOrvoMain* fmOrvoMain();

} // namespace orvo99
