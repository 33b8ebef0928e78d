#pragma once
// The export wizard "Assistant pour l'exportation": a patient, the examinations ticked, the
// archive file; the work is TArchiveExport's.
#include "Archive.h"
#include "NameSearch.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace Ui { class TfmExport; }
namespace orvo::platform { class DBGrid; class FileNameEdit; }

namespace orvo99 {

class TfmExport : public QDialog {
    Q_OBJECT
public:
    explicit TfmExport(QWidget* parent = nullptr);
    ~TfmExport() override;

    void FormCreate();
    void FormClose();
    void FormDestroy();
    void btPatNextClick();
    void dbgPatDblClick();
    void btExaNextClick();
    void btExaPriorClick();
    void btPrevDestClick();
    void btStartClick();
    // kind 0: the total size announced; 1: bytes processed.
    void ZipProgress(int kind, int64_t size);
    void ZipMessage(const QString& text);
    void ExportData();

    TArchiveExport archive;
    QString lastMessage;   // the message shown at the end

    QStackedWidget* pages = nullptr;
    QWidget *pgPat = nullptr, *pgExa = nullptr, *pgDest = nullptr;
    QLineEdit* edSearch = nullptr;
    orvo::platform::DBGrid *dbgPat = nullptr, *dbgExa = nullptr;
    orvo::platform::FileNameEdit* edDest = nullptr;
    QProgressBar* pbExport = nullptr;
    QPushButton *btPatNext = nullptr, *btExaNext = nullptr, *btExaPrior = nullptr, *btPrevDest = nullptr,
                *btStart = nullptr;

private:
    void search(const QString& text);
    std::unique_ptr<Ui::TfmExport> ui;
    NameSearch search_{archive.Patient, QStringLiteral("NOM")};
    int64_t zipRemaining_ = 0;
    QString confirmedDest_;   // the file the save dialog gave (it asked before replacing it)
};

// "Exportation examens": the wizard shown modally and freed.
void RunExportWizard(QWidget* parent);

} // namespace orvo99
