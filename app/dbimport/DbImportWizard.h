#pragma once
// The wizard "Assistant pour l'importation d'une base de données" of the main program: the
// folder of the other database, its contents, the import and its report. The work is
// DbImporter's; the first and last pages are the shared import wizard's.
#include "DbImport.h"

#include <orvo/platform/ImportWizardBase.h>

#include <memory>

class QLabel;
class QPushButton;

namespace Ui { class DbImportPage; }

namespace orvo99 {

class TfmDbImport : public orvo::platform::ImportWizardBase {
    Q_OBJECT
public:
    explicit TfmDbImport(QWidget* parent = nullptr);
    ~TfmDbImport() override;

    void FormCreate();
    void FormClose();
    void FormDestroy();
    void FilesChange() override;
    void btNextIntroClick();
    void btIntroCancelClick();
    void btPriorImportClick();
    void btNextImportClick();
    bool importing() const override { return importer_.running(); }

    QWidget* pgImport = nullptr;
    QLabel* dbName = nullptr;
    QPushButton *btPriorImport = nullptr, *btNextImport = nullptr, *btImportCancel = nullptr;

private:
    void showSourceCounts(const DbImporter::Counts& c);
    void showCounts(const DbImporter::Counts& c);
    std::unique_ptr<Ui::DbImportPage> ui;
    DbImporter importer_;
    DbImporter::FolderCheck check_;
};

// "Importation BD Orvo99": the wizard shown modally and freed, then the data module's tables
// read again.
void RunDbImportWizard(QWidget* parent);

} // namespace orvo99
