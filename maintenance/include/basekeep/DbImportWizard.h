/*
 * Declares the database import wizard on ImportWizardBase. It owns its DbImporter and the
 * FolderCheck of the chosen folder, and brings the base's helper functions into basekeep.
 */
#pragma once
// The wizard of the import of another database: three pages over DbImporter.
#include <basekeep/DbImport.h>
#include <orvo/platform/ImportWizardBase.h>

namespace basekeep {

using orvo::platform::ImportWizardBase;
using orvo::platform::buttonRow;
using orvo::platform::runImportWizard;
using orvo::platform::wizardHeading;

class TfmDbImport : public ImportWizardBase {
    Q_OBJECT
public:
    explicit TfmDbImport(QWidget* parent = nullptr);
    ~TfmDbImport() override;

    void FilesChange() override;
    void btNextIntroClick();
    void btPriorImportClick();
    void btNextImportClick();
    // Follows importer_.running(), so the base class sees an import in progress exactly while the
    // importer runs.
    bool importing() const override { return importer_.running(); }

    QWidget* pgImport = nullptr;
    QLabel* dbName = nullptr;
    QPushButton* btPriorImport = nullptr;
    QPushButton* btNextImport = nullptr;
    QPushButton* btImportCancel = nullptr;
    QLabel *srcNormeCaption = nullptr, *srcJeuCaption = nullptr;

private:
    void showCounts(const DbImporter::Counts& c, bool source);
    DbImporter importer_;
    DbImporter::FolderCheck check_;
};

} // namespace basekeep
