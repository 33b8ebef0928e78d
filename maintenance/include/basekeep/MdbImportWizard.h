#pragma once
// The wizard of the Access import: four pages over MdbImporter.
#include <orvo/platform/ImportWizardBase.h>
#include <basekeep/MdbImport.h>

class QTableWidget;

namespace basekeep {

using orvo::platform::ImportWizardBase;
using orvo::platform::buttonRow;
using orvo::platform::runImportWizard;
using orvo::platform::wizardHeading;

class TfmMdbImport : public ImportWizardBase {
    Q_OBJECT
public:
    // The mode is FullAccessImport's at creation.
    explicit TfmMdbImport(QWidget* parent = nullptr);
    ~TfmMdbImport() override;

    // How the Access file is opened (tests give their own source); openMdb by default.
    using Opener = std::function<std::unique_ptr<orvo::platform::AccessSource>(const QString& path)>;
    static void setOpener(Opener opener);

    void FilesChange() override;
    void btNextIntroClick();
    void btPriorUserClick();
    void btNextUserClick();
    void btPriorImportClick();
    void btNextImportClick();
    bool importing() const override { return importer_.running(); }
    bool fullMode() const { return full_; }

    QWidget *pgUser = nullptr, *pgImport = nullptr;
    QLabel* Titre = nullptr;
    QTableWidget* dbgUser = nullptr;
    QPushButton *btPriorUser = nullptr, *btNextUser = nullptr, *btUserCancel = nullptr;
    QLabel *dbName = nullptr, *dbUser = nullptr;
    QPushButton *btPriorImport = nullptr, *btNextImport = nullptr, *btImportCancel = nullptr;
    QWidget *PanelContenu = nullptr, *PanelCompteRendu = nullptr;

private:
    void showCounts(const MdbImporter::Counts& c);
    MdbImporter importer_;
    bool full_;
    QList<int> userKeys_;
    int CurrentUser = 0;
};

} // namespace basekeep
