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

namespace orvo::platform { class LocalWindow; class PageControl; }
namespace dbe { class Table; class DataSet; }

namespace orvo99 {

class TF_Data;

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
    void cbAutoClick();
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
    void P_MesurePaint(QWidget* panel);
    void P_DetailPaint(QWidget* panel);
    void P_CompPaint(QWidget* panel);
    void SetTimer(bool on);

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
    QFrame* SH_Select = nullptr;
    QToolBar* TB_Nav = nullptr;
    QTimer TT_Timer;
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

    TF_Data* data_;
    bool editing_ = false;
    bool refreshing_ = false;
    bool patientInserting_ = false, examInserting_ = false;
    int lastPage_ = 0;
    QList<int> listenerIds_;
    std::unique_ptr<orvo::platform::LocalWindow> localWindow_;
};

TfmOrvoMain* fmOrvoMain();

} // namespace orvo99
