/*
 * Shows the compression window over a CompressPass that writes to COMPRESS.log. Its hooks feed the
 * progress bar, the status label, the hidden key field and the report box. KompressClick and
 * CleanClick mark the window as running, which disables the three buttons and makes reject and
 * closeEvent refuse to close it. A failed pass re-enables the buttons and then rethrows, so the
 * click handlers can show the error with ShowStepError.
 */
#include <basekeep/MaintLog.h>
#include <basekeep/Windows.h>

#include <orvo/platform/DialogService.h>
#include <orvo/platform/ImportRows.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace basekeep {

TfmCompress::TfmCompress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmCompress"));
    setWindowTitle(QStringLiteral("Compression"));
    // Only a title and a close button are kept: no minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Compression de la base de données"), this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    heading->setFont(f);
    layout->addWidget(heading);
    auto* warning = new QLabel(QStringLiteral("La compression d'une base de données importante peut prendre plusieurs "
                                              "minutes et ce processus ne peut pas être interrompu !"),
                               this);
    warning->setWordWrap(true);
    layout->addWidget(warning);
    LabProg = new QLabel(QStringLiteral("Compression en cours ... Patientez S.V.P."), this);
    LabProg->setObjectName(QStringLiteral("LabProg"));
    LabProg->setVisible(false);
    layout->addWidget(LabProg);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setTextVisible(false);
    layout->addWidget(Progress);
    layout->addWidget(new QLabel(QStringLiteral("Compte rendu :"), this));
    mErr = new QPlainTextEdit(this);
    mErr->setObjectName(QStringLiteral("mErr"));
    mErr->setReadOnly(true);
    mErr->setMinimumHeight(140);
    layout->addWidget(mErr);
    lIdAcq = new QLineEdit(this);
    lIdAcq->setObjectName(QStringLiteral("lIdAcq"));
    // Never added to a layout: it only receives the key of the current row through hooks.current.
    lIdAcq->setVisible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Kompress = new QPushButton(QStringLiteral("&Compresser"), this);
    Clean = new QPushButton(QStringLiteral("&Nettoyer"), this);
    Clean->setVisible(false);
    btQuit = new QPushButton(QStringLiteral("&Quitter"), this);
    buttons->addWidget(Kompress);
    buttons->addWidget(Clean);
    buttons->addWidget(btQuit);
    layout->addLayout(buttons);
    setMinimumWidth(440);
    connect(Kompress, &QPushButton::clicked, this, &TfmCompress::onKompress);
    // Errors from the cleaning are shown in a message box here, and the buttons are enabled again
    // before that.
    connect(Clean, &QPushButton::clicked, this, [this] {
        try {
            CleanClick();
        } catch (const std::exception& ex) {
            setRunning(false);
            ShowStepError(ex);
        }
    });
    connect(btQuit, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate
    log_ = MaintLog::open(QStringLiteral("COMPRESS.log"));
    pass_ = std::make_unique<CompressPass>(*log_);
    CompressPass::Hooks hooks;
    // Repaints the window and delivers clicks during the pass; the running_ checks keep those
    // clicks from starting a second pass or closing the window.
    hooks.pump = [] { QApplication::processEvents(); };
    hooks.started = [this](int count) {
        // With no rows the maximum would be 0, which turns the bar into a busy indicator; count 0
        // gives maximum 1 and value 0 instead.
        Progress->setMaximum(std::max(count, 1));
        Progress->setValue(0);
        LabProg->setText(QStringLiteral("Compression en cours ... Patientez S.V.P."));
        LabProg->setVisible(true);
    };
    hooks.progress = [this](int position) { Progress->setValue(position); };
    hooks.current = [this](const QString& key) { lIdAcq->setText(key); };
    hooks.report = [this](const QString& line) { mErr->appendPlainText(line); };
    hooks.compacting = [this] { LabProg->setText(QStringLiteral("Libération de l'espace disque ... Patientez S.V.P.")); };
    pass_->setHooks(std::move(hooks));
}

TfmCompress::~TfmCompress() = default;   // FormDestroy: the log is released with log_

void TfmCompress::setRunning(bool on)
{
    running_ = on;
    Kompress->setEnabled(!on);
    Clean->setEnabled(!on);
    btQuit->setEnabled(!on);
}

void TfmCompress::onKompress()
{
    try {
        KompressClick();
    } catch (const std::exception& ex) {
        ShowStepError(ex);
    }
}

bool TfmCompress::KompressClick()
{
    // A click that arrives through pump during a pass returns here without starting another one.
    if (running_)
        return false;
    setRunning(true);
    mErr->clear();
    CompressPass::Outcome outcome;
    // On failure the buttons come back and the label says the pass was interrupted, then the error
    // goes up to the caller; rows already committed by the pass stay compressed.
    try {
        outcome = pass_->run();
    } catch (const std::exception& e) {
        // The wait ends with the pass; the report keeps the reason beside the rows done.
        setRunning(false);
        LabProg->setText(QStringLiteral("Compression interrompue"));
        LabProg->setVisible(true);
        mErr->appendPlainText(QStringLiteral("Compression interrompue : ") +
                              orvo::platform::ErrorText(e).replace(QLatin1Char('\n'), QStringLiteral(" - ")));
        throw;
    } catch (...) {
        setRunning(false);
        LabProg->setText(QStringLiteral("Compression interrompue"));
        LabProg->setVisible(true);
        throw;
    }
    setRunning(false);
    // The pass stopped before touching any row; the caller only gets false after the message box.
    if (outcome == CompressPass::Outcome::NoZippedField) {
        orvo::platform::ShowMessage(QStringLiteral("Champ Zipped non trouvé"), this);
        return false;
    }
    // The table cannot be modified: the reason is shown both in the label and in a message box.
    if (outcome == CompressPass::Outcome::ReadOnly) {
        LabProg->setText(QStringLiteral("Compression impossible"));
        LabProg->setVisible(true);
        orvo::platform::ShowMessage(CompressPass::kReadOnlyText, this);
        return false;
    }
    LabProg->setText(QStringLiteral("Compression terminée"));
    return true;
}

int TfmCompress::CleanClick()
{
    // Same guard as KompressClick: a clean requested during a pass deletes nothing and returns 0.
    if (running_)
        return 0;
    setRunning(true);
    int deleted = 0;
    try {
        deleted = pass_->clean();
    } catch (...) {
        setRunning(false);
        throw;
    }
    setRunning(false);
    return deleted;
}

void TfmCompress::reject()
{
    // Escape and the Quitter button both come through here, so neither closes the window while a
    // pass runs.
    if (running_)
        return;
    QDialog::reject();
}

void TfmCompress::closeEvent(QCloseEvent* e)
{
    // The title bar's close button is ignored for the same reason.
    if (running_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

} // namespace basekeep
