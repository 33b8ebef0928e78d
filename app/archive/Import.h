#pragma once
// The import wizard "Assistant pour l'importation": one page choosing the archive; the work is
// TArchiveImport's.
#include "Archive.h"

#include <QDialog>

#include <memory>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace Ui { class TfmImport; }

namespace orvo99 {

class TF_Data;

class TfmImport : public QDialog {
    Q_OBJECT
public:
    explicit TfmImport(QWidget* parent = nullptr);
    ~TfmImport() override;

    void FormCreate();
    void FormClose();
    void FormDestroy();
    void btStartClick();
    void btcancelClick();
    void SpeedButton1Click();
    void SrceFileEnter();
    void ZipProgress(int kind, int64_t size);
    void ZipMessage(const QString& text);
    void ImportData();
    void DeleteExtractedFiles();

    TArchiveImport archive;
    QString lastMessage;

    QLineEdit* SrceFile = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QProgressBar* pbImport = nullptr;
    QPushButton *btStart = nullptr, *btcancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfmImport> ui;
    int64_t zipRemaining_ = 0;
};

// "Importation examens": the wizard shown modally and freed, then the data module's patient,
// examination, measurement and acquisition tables read again.
void RunImportWizard(QWidget* parent);
// The tables of the data module read again after an import.
void RefreshAfterImport(TF_Data& data);

} // namespace orvo99
