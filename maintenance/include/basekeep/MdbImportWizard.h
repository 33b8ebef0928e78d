#pragma once
// The wizard of the Access import: four pages over MdbImporter.
#include <basekeep/MdbImport.h>

#include <QDialog>
#include <QMap>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTextEdit;

namespace basekeep {

class TfmMdbImport : public QDialog {
    Q_OBJECT
public:
    // The mode is FullAccessImport's at creation.
    explicit TfmMdbImport(QWidget* parent = nullptr);
    ~TfmMdbImport() override;

    // How the Access file is opened (tests give their own source); openMdb by default.
    using Opener = std::function<std::unique_ptr<orvo::platform::AccessSource>(const QString& path)>;
    static void setOpener(Opener opener);

    void setFolder(const QString& folder);
    void FilesChange();
    void btNextIntroClick();
    void btPriorUserClick();
    void btNextUserClick();
    void btPriorImportClick();
    void btNextImportClick();
    bool importing() const { return importer_.running(); }
    bool fullMode() const { return full_; }

    QStackedWidget* pages = nullptr;
    QWidget *pgIntro = nullptr, *pgUser = nullptr, *pgImport = nullptr, *pgProcess = nullptr;
    QLabel* Titre = nullptr;
    QLineEdit* dbPath = nullptr;
    QPushButton* btBrowse = nullptr;
    QListWidget* Files = nullptr;
    QPushButton *btNextIntro = nullptr, *btIntroCancel = nullptr;
    QTableWidget* dbgUser = nullptr;
    QPushButton *btPriorUser = nullptr, *btNextUser = nullptr, *btUserCancel = nullptr;
    QLabel *dbName = nullptr, *dbUser = nullptr;
    QPushButton *btPriorImport = nullptr, *btNextImport = nullptr, *btImportCancel = nullptr;
    QLabel* LabProg = nullptr;
    QProgressBar* Progress = nullptr;
    QTextEdit* reReport = nullptr;
    QPushButton* btClose = nullptr;
    QWidget *PanelContenu = nullptr, *PanelCompteRendu = nullptr;
    QMap<QString, QLabel*> sourceCount, addedCount;
    QLabel* presentCount = nullptr;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void showCounts(const MdbImporter::Counts& c);
    MdbImporter importer_;
    bool full_;
    QString folder_;
    QList<int> userKeys_;
    int CurrentUser = 0;
};

} // namespace basekeep
