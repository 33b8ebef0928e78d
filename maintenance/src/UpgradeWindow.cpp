/*
 * Builds and runs the database-upgrade dialog. On its first show it fills a four-column grid with
 * a summary of the tables, written to the UPGRADE.log log. It then names any damaged or busy
 * tables in a message queued to appear after the window. The upgrade button runs the table upgrade
 * against the same log and refreshes the summary without logging. It then shows the upgrade
 * message and closes the dialog as accepted. If either step throws a std::exception, the wait
 * cursor is restored, the error text is shown and the dialog stays open.
 */
#include <basekeep/DbImport.h>
#include <basekeep/MaintLog.h>
#include <basekeep/Upgrade.h>
#include <basekeep/Windows.h>

#include <dbe/Errors.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace basekeep {

// Shows the error in a single-button error box titled with the application name and returns its
// text; both callers here ignore the result.
QString ShowStepError(const std::exception& e)
{
    const QString text = ErrorText(e);
    orvo::platform::messageBox(text, QApplication::applicationName(), orvo::platform::Buttons::Ok,
                               orvo::platform::Icon::Error);
    return text;
}

TfmDBUpgrade::TfmDBUpgrade(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmDBUpgrade"));
    setWindowTitle(QStringLiteral("Mise à jour"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Mise à jour de la base de données"), this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    heading->setFont(f);
    layout->addWidget(heading);
    // Starts with one row so the grid is never empty before the summary fills it.
    sgResume = new QTableWidget(1, 4, this);
    sgResume->setObjectName(QStringLiteral("sgResume"));
    sgResume->verticalHeader()->hide();
    sgResume->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgResume->setMinimumHeight(220);
    layout->addWidget(sgResume);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btUpgrade = new QPushButton(QStringLiteral("&Mise à jour"), this);
    btUpgrade->setDefault(true);
    btQuit = new QPushButton(QStringLiteral("&Quitter"), this);
    buttons->addWidget(btUpgrade);
    buttons->addWidget(btQuit);
    layout->addLayout(buttons);
    connect(btUpgrade, &QPushButton::clicked, this, &TfmDBUpgrade::btUpgradeClick);
    connect(btQuit, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate
    sgResume->setHorizontalHeaderLabels(
        {QStringLiteral("Table"), QStringLiteral("Version"), QStringLiteral("Nb. d'enregistrements"),
         QStringLiteral("Nb. de champs")});
    sgResume->horizontalHeader()->setStretchLastSection(true);
    // Here the columns are fitted to the headers only; FillSummary refits them once the table
    // texts are in.
    fitColumns();
    log_ = MaintLog::open(QStringLiteral("UPGRADE.log"));
}

TfmDBUpgrade::~TfmDBUpgrade() = default;   // FormDestroy: the log is released with log_

void TfmDBUpgrade::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // showEvent runs on every show, but the summary is built only on the first one.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        FillSummary(true);
    } catch (const std::exception& ex) {
        // The cursor is restored before the error box so the box is not shown under a wait cursor.
        QApplication::restoreOverrideCursor();
        ShowStepError(ex);
        return;
    }
    btUpgrade->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // The tables listed can be read; a damaged one is named with what to do, over the summary
    // once it shows.
    if (!damaged_.isEmpty() || !busy_.isEmpty()) {
        QStringList lines;
        for (const QString& table : damaged_)
            lines << DamagedTableAdvice(table);
        lines << busy_;
        // A zero-delay timer defers the message to the event loop, so the dialog appears first.
        // The advice lines for damaged tables come before the busy reasons.
        QTimer::singleShot(0, this, [this, text = lines.join(QLatin1Char('\n'))] { orvo::platform::ShowMessage(text, this); });
    }
}

// The designed widths, widened to each column's header and texts; the grid is kept wide enough
// for all of them beside its vertical scroll bar, which shows once the tables outnumber its rows.
void TfmDBUpgrade::fitColumns()
{
    const int designed[4] = {91, 79, 116, 108};
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        sgResume->resizeColumnToContents(c);
        const int w = std::max(designed[c], sgResume->columnWidth(c));
        sgResume->setColumnWidth(c, w);
        total += w;
    }
    // For example, with narrow texts the minimum width is 91+79+116+108 = 394, plus two frame
    // widths and the scroll bar extent.
    const int scrollBar = sgResume->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sgResume);
    sgResume->setMinimumWidth(total + 2 * sgResume->frameWidth() + scrollBar);
}

UpgradeAccount TfmDBUpgrade::UpgradeData() { return UpgradeDataTable(*log_); }

void TfmDBUpgrade::FillSummary(bool log)
{
    sgResume->clearContents();
    // Shrinking to one row after clearing drops any rows left from a previous fill before the new
    // count is set.
    sgResume->setRowCount(1);
    const QList<SummaryRow> rows = TableSummary(log ? log_.get() : nullptr);
    // An empty summary still shows one blank row; three tables give three rows.
    sgResume->setRowCount(std::max<int>(1, int(rows.size())));
    damaged_.clear();
    busy_.clear();
    for (int r = 0; r < rows.size(); ++r) {
        const SummaryRow& row = rows[r];
        if (row.damaged)
            damaged_ << row.table;
        if (row.busy)
            busy_ << row.reason;
        const QString cells[4] = {row.table, row.version, row.records, row.fields};
        for (int c = 0; c < 4; ++c)
            if (!cells[c].isEmpty())
                sgResume->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    fitColumns();
}

void TfmDBUpgrade::btUpgradeClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    UpgradeAccount account;
    try {
        account = UpgradeData();
        // Passing false gives the summary no log, so this refresh is not written to UPGRADE.log.
        FillSummary(false);
    } catch (const std::exception& ex) {
        QApplication::restoreOverrideCursor();
        ShowStepError(ex);
        return;
    }
    btUpgrade->setEnabled(false);
    QApplication::restoreOverrideCursor();
    // "Mise à jour terminée", or what was and was not upgraded and what to do.
    orvo::platform::ShowMessage(UpgradeMessage(account), this);
    // Closes with an accepted result, whereas the quit button closes with a rejected one.
    accept();
}

} // namespace basekeep
