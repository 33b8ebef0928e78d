#pragma once
// What the import wizards of the programs share: the first page choosing the source folder, the
// last page following the import, the count panels, and a dialog that cannot be closed while
// importing. The rows themselves are copied by each program's importer (ImportRows.h).
#include <QDialog>
#include <QMap>
#include <QStringList>

#include <functional>
#include <initializer_list>

class QLabel;
class QLineEdit;
class QListWidget;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace orvo::platform {

struct PracticeFolder;

class ImportWizardBase : public QDialog {
    Q_OBJECT
public:
    // The folder shown on the first page (the folder picker sets it too).
    void setFolder(const QString& folder);
    QString folder() const { return folder_; }
    // Fills the file list of the first page from the folder and enables "&Suivant >".
    virtual void FilesChange() = 0;
    virtual bool importing() const = 0;

    QStackedWidget* pages = nullptr;
    QWidget* pgIntro = nullptr;
    QWidget* pgProcess = nullptr;
    QLineEdit* dbPath = nullptr;
    QPushButton* btBrowse = nullptr;
    QListWidget* Files = nullptr;
    QLabel* folderState = nullptr;   // why "&Suivant >" stays disabled; hidden when there is nothing to say
    QPushButton* btNextIntro = nullptr;
    QPushButton* btIntroCancel = nullptr;
    QLabel* LabProg = nullptr;
    QProgressBar* Progress = nullptr;
    QTextEdit* reReport = nullptr;
    QPushButton* btClose = nullptr;
    // count labels by caption ("Patient(s) :" ...): source counts and added counts
    QMap<QString, QLabel*> sourceCount, addedCount;
    QLabel* presentCount = nullptr;   // "(n)" beside the first added count

    // Refused while the import runs.
    void reject() override;

protected:
    ImportWizardBase(const QString& objectName, QWidget* parent);
    void closeEvent(QCloseEvent* e) override;

    // The first page: the headings, the folder picker, the file list, Next and Cancel.
    // Returns the heading labels.
    QList<QLabel*> buildIntroPage(const QStringList& headings, int filesHeight);
    // The last page: progress, the added counts under `captions`, the report and "&Ok".
    // Returns the panel of the counts.
    QWidget* buildProcessPage(const QStringList& captions, bool patientsOnly);
    // A panel of captions and counts; in the patients-only mode only its first line shows.
    // The caption labels go to `captionLabels` when given.
    QWidget* countPanel(QWidget* parent, const QStringList& captions, QMap<QString, QLabel*>& out, bool patientsOnly,
                        QLabel** extra = nullptr, QMap<QString, QLabel*>* captionLabels = nullptr);

    // The progress hooks every importer takes; `counted` shows the added counts.
    template <class Importer>
    void wireHooks(Importer& importer, std::function<void(const typename Importer::Counts&)> counted)
    {
        typename Importer::Hooks hooks;
        hooks.pump = pumpHook();
        hooks.started = [this](int max) { progressStarted(max); };
        hooks.progress = [this](int p) { progressAt(p); };
        hooks.counted = std::move(counted);
        hooks.report = [this](const QString& line) { reportLine(line); };
        importer.setHooks(std::move(hooks));
    }

    // The first page over a source folder of another practice: its table files, "&Suivant >"
    // enabled when it can be chosen, and under the list why not.
    void showFolder(const PracticeFolder& check);
    // Says under the file list why the folder cannot be chosen (nothing: the line hides).
    void showFolderState(const QString& why);
    // The message of a source that cannot be opened.
    void connectFailed(const QString& error);
    // Shows the last page, runs the import (an error is shown), then enables "&Ok".
    void runImport(const std::function<void()>& run);

    QString folder_;

private:
    static std::function<void()> pumpHook();
    void progressStarted(int max);
    void progressAt(int position);
    void reportLine(const QString& line);
};

// Heading of a wizard page, bold and larger.
QLabel* wizardHeading(const QString& text, QWidget* parent);
// A row of buttons pushed to the right.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);

// Creates a wizard and runs it modally under `dialogName`; a failed creation shows its error.
void runImportWizard(QWidget* parent, const QString& dialogName, const std::function<QDialog*(QWidget*)>& make);

} // namespace orvo::platform
