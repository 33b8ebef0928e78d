#pragma once
// The windows of Basekeep: thin Qt classes over the upgrade, compression and import logic.
#include <basekeep/Compressor.h>
#include <basekeep/Upgrade.h>

#include <QDialog>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace basekeep {

class MaintLog;

// Shows an error raised by a step the way the program's handler does (a message box with
// the error's text) and returns that text.
QString ShowStepError(const std::exception& e);

class TfmDBUpgrade : public QDialog {
    Q_OBJECT
public:
    explicit TfmDBUpgrade(QWidget* parent = nullptr);
    ~TfmDBUpgrade() override;

    // The upgrade (Upgrade.h); raises only what keeps every table out of reach.
    UpgradeAccount UpgradeData();
    void FillSummary(bool log);
    // The tables the last summary found damaged.
    QStringList DamagedTables() const { return damaged_; }

    QTableWidget* sgResume = nullptr;
    QPushButton* btUpgrade = nullptr;
    QPushButton* btQuit = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void btUpgradeClick();
    void fitColumns();
    std::shared_ptr<MaintLog> log_;
    QStringList damaged_;
    QStringList busy_;     // what the summary says of each table another program holds
    bool shownOnce_ = false;
};

class TfmCompress : public QDialog {
    Q_OBJECT
public:
    explicit TfmCompress(QWidget* parent = nullptr);
    ~TfmCompress() override;

    // The compression pass; false when it stopped (no Zipped field: its message shown).
    // Engine errors are raised.
    bool KompressClick();
    int CleanClick();
    bool running() const { return running_; }

    QLabel* LabProg = nullptr;
    QPlainTextEdit* mErr = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* Kompress = nullptr;
    QPushButton* Clean = nullptr;
    QPushButton* btQuit = nullptr;
    QLineEdit* lIdAcq = nullptr;

    // While a pass runs nothing can start another one or close the window.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void setRunning(bool on);
    void onKompress();
    std::shared_ptr<MaintLog> log_;
    std::unique_ptr<CompressPass> pass_;
    bool running_ = false;
};

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    // Runs the command-line switches (already split, without the program name).
    explicit TfmMain(const QStringList& args, QWidget* parent = nullptr);
    ~TfmMain() override;

    float ProgVersion = 1.0f;
    // Switches that stopped on an error (the program then ends with 1).
    int FailedSwitches() const { return failedSwitches_; }
    int Ticks() const { return ticks_; }
    bool KeyPreview() const { return keyPreview_; }

    void mnuUpgradeClick();
    void mnuCompressClick();
    void mnuQuitClick();
    void mnuImportBDClick();
    void mnuImportPatAccessClick();
    void mnuImportAccessClick();
    void TimerTimer();

    QLabel* lVersion = nullptr;
    QMenu* mnuFichiers = nullptr;
    QMenu* mnuImportations = nullptr;
    QAction* mnuUpgrade = nullptr;
    QAction* mnuCompress = nullptr;
    QAction* mnuQuit = nullptr;
    QAction* mnuImportBD = nullptr;
    QAction* mnuImportPatAccess = nullptr;
    QAction* mnuImportAccess = nullptr;
    QPushButton* btUpgrade = nullptr;
    QPushButton* btImport = nullptr;
    QPushButton* btQuit = nullptr;
    QTimer* Timer = nullptr;

    static QString gateMessage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const QStringList& args);
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool gate(double version);
    void runSwitch(const QString& sw);
    int failedSwitches_ = 0;
    int ticks_ = 0;
    bool keyPreview_ = true;
};

// Program-wide: 1 for a full Access import, 0 for its patients only.
extern unsigned char FullAccessImport;

// Windows created by the command-line switches; they live until the program ends.
void DestroySwitchWindows();

// The whole program after the application object exists: the refusal beside the listed
// programs, the data module, the main window and its switches, the message loop (not in a
// batch run). Returns the exit code: 0 done, 1 a switch stopped on an error, 2 could not start.
int RunProgram(const QStringList& args);

// True when "no_ihm" is among the arguments (any letter case).
bool IsBatchRun(const QStringList& args);

} // namespace basekeep
