/*
 * The import wizard's dialog, which lets the operator pick an archive, shows the importer's
 * progress and reports its result. The constructor takes the generated form's widgets and routes
 * TArchiveImport's hooks into the progress bar. btStartClick runs the import synchronously; the
 * pump hook processes events so the bar repaints meanwhile. Destroying the dialog deletes the
 * extracted files, and RunImportWizard destroys it before the data module's tables are read again.
 */
#include "Import.h"
#include "ui_Import.h"

#include "Data.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyle>

namespace orvo99 {

TfmImport::TfmImport(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmImport>())
{
    ui->setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    SrceFile = ui->SrceFile;
    SpeedButton1 = ui->SpeedButton1;
    pbImport = ui->pbImport;
    btStart = ui->btStart;
    btcancel = ui->btcancel;
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));

    connect(btStart, &QPushButton::clicked, this, &TfmImport::btStartClick);
    connect(btcancel, &QPushButton::clicked, this, &TfmImport::btcancelClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfmImport::SpeedButton1Click);
    connect(this, &QDialog::finished, this, [this] { FormClose(); });
    SrceFile->installEventFilter(this);

    ArchiveHooks hooks;
    // Called by the importer during its run: without it the window would neither repaint nor
    // respond until Run returned.
    hooks.pump = [] { QApplication::processEvents(); };
    hooks.started = [this](int max) {
        // A maximum of 0 would turn QProgressBar into a busy indicator, so an empty run still gets
        // a range of 1.
        pbImport->setMaximum(std::max(max, 1));
        pbImport->setValue(0);
    };
    hooks.progress = [this](int p) { pbImport->setValue(p); };
    hooks.zipStarted = [this](int64_t total) { ZipProgress(0, total); };
    hooks.zipProcessed = [this](int64_t bytes) { ZipProgress(1, bytes); };
    archive.setHooks(std::move(hooks));
    FormCreate();
}

TfmImport::~TfmImport() { FormDestroy(); }

void TfmImport::FormCreate() { SrceFile->setFocus(); }

void TfmImport::FormClose() {}

void TfmImport::FormDestroy() { DeleteExtractedFiles(); }

bool TfmImport::eventFilter(QObject* watched, QEvent* event)
{
    // the operator entering the edit, not the window coming back from the dialog
    if (watched == SrceFile && event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::ShortcutFocusReason)
            QMetaObject::invokeMethod(this, [this] { SrceFileEnter(); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TfmImport::SrceFileEnter() { SpeedButton1Click(); }

void TfmImport::SpeedButton1Click()
{
    TF_Data* d = F_Data();
    if (!d)
        return;
    if (!SrceFile->text().isEmpty())
        d->OpenDia.FileName = SrceFile->text();
    if (d->OpenDia.Execute(this))
        SrceFile->setText(d->OpenDia.FileName);
}

void TfmImport::btStartClick()
{
    const QString file = SrceFile->text().trimmed();
    if (!TArchiveImport::Acceptable(file))
        return;
    // Stays disabled for good: events processed during the run must not let a second click start
    // another import, and the dialog is accepted afterwards.
    btStart->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lastMessage = archive.Run(file);
    QApplication::restoreOverrideCursor();
    orvo::platform::ShowMessage(lastMessage, this);
    accept();
}

void TfmImport::btcancelClick() { reject(); }

void TfmImport::ZipProgress(int kind, int64_t size)
{
    if (kind == 0) {
        // The bar counts kilobytes. With 5,000,000 bytes announced, the maximum is 4882; after
        // 3,000,000 bytes, 2,000,000 remain, which is 1953 KB, so the value is 2929.
        pbImport->setMaximum(int(std::max<int64_t>(size / 1024, 1)));
        zipRemaining_ = size;
        pbImport->setValue(0);
    } else if (kind == 1) {
        // Each kind-1 call reports a chunk, so the remaining count only goes down; the value is
        // clamped at 0 if more bytes arrive than were announced.
        zipRemaining_ -= size;
        pbImport->setValue(int(std::max<int64_t>(pbImport->maximum() - zipRemaining_ / 1024, 0)));
    }
}

void TfmImport::ZipMessage(const QString&) {}

void TfmImport::ImportData() { archive.ImportData(); }

void TfmImport::DeleteExtractedFiles() { archive.DeleteExtractedFiles(); }

void RefreshAfterImport(TF_Data& data)
{
    for (dbe::Table* t : {&data.tPat, &data.tExa, &data.tMes, &data.tData})
        try {
            if (t->Active())
                t->Refresh();
        } catch (const std::exception& e) {
            ShowError(e);
        }
}

void RunImportWizard(QWidget* parent)
{
    {
        // This scope ends before the refresh, so the dialog and its extracted files are gone
        // first. A dialog that cannot be built is reported, and nothing is refreshed.
        std::unique_ptr<TfmImport> w;
        try {
            w = std::make_unique<TfmImport>(parent);
        } catch (const std::exception& e) {
            ShowError(e);
            return;
        }
        orvo::platform::dialogs().execDialog(w.get(), QStringLiteral("TfmImport"));
    }
    if (TF_Data* d = F_Data())
        RefreshAfterImport(*d);
}

} // namespace orvo99
