#pragma once
// The wizard of the import of another database: three pages over DbImporter.
#include <basekeep/DbImport.h>

#include <QDialog>
#include <QMap>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace basekeep {

class TfmDbImport : public QDialog {
    Q_OBJECT
public:
    explicit TfmDbImport(QWidget* parent = nullptr);
    ~TfmDbImport() override;

    // The folder shown on the first page (the folder picker sets it too).
    void setFolder(const QString& folder);
    QString folder() const { return folder_; }

    void FilesChange();
    void btNextIntroClick();
    void btPriorImportClick();
    void btNextImportClick();
    bool importing() const { return importer_.running(); }

    QStackedWidget* pages = nullptr;
    QWidget* pgIntro = nullptr;
    QWidget* pgImport = nullptr;
    QWidget* pgProcess = nullptr;
    QLineEdit* dbPath = nullptr;
    QPushButton* btBrowse = nullptr;
    QListWidget* Files = nullptr;
    QPushButton* btNextIntro = nullptr;
    QPushButton* btIntroCancel = nullptr;
    QLabel* dbName = nullptr;
    QPushButton* btPriorImport = nullptr;
    QPushButton* btNextImport = nullptr;
    QPushButton* btImportCancel = nullptr;
    QLabel* LabProg = nullptr;
    QProgressBar* Progress = nullptr;
    QTextEdit* reReport = nullptr;
    QPushButton* btClose = nullptr;
    // count labels by caption ("Patient(s) :" ...): source counts and added counts
    QMap<QString, QLabel*> sourceCount, addedCount;
    QLabel* presentCount = nullptr;
    QLabel *srcNormeCaption = nullptr, *srcJeuCaption = nullptr;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void showCounts(const DbImporter::Counts& c, bool source);
    DbImporter importer_;
    DbImporter::FolderCheck check_;
    QString folder_;
};

} // namespace basekeep
