/*
 * Export dialog whose label, file-name edit and two buttons sit at fixed positions on a gradient
 * background. ShowModal keeps the given series only while the dialog runs. Export writes
 * seriesText of those series as UTF-8 to the named file and closes with mrOk. Annuler closes with
 * mrCancel.
 */
#include "analysis/ExportGraphData.h"

#include "core/Globals.h"

#include <orvo/platform/DialogService.h>
#include <orvo/platform/FileNameEdit.h>
#include <orvo/platform/GradientBackground.h>
#include <orvo/platform/WinColor.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvobox::analysis {

using namespace orvo::platform;

TfmExportGraphData::TfmExportGraphData(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export"));
    // The size is fixed because every child is placed with setGeometry rather than a layout.
    setFixedSize(374, 183);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    background = new GradientBackground(this);
    background->setColors(palette().color(QPalette::Active, QPalette::Highlight),
                          orvo::platform::fromWinColor(0xFFFAF0));
    outer->addWidget(background);

    Label1 = new QLabel(QStringLiteral("Nom de fichier"), background);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setStyleSheet(QStringLiteral("color: white;"));
    Label1->setGeometry(16, 20, 300, 18);

    edtFileName = new FileNameEdit(background);
    edtFileName->setGeometry(16, 42, 342, 24);
    edtFileName->setDefaultExt(QStringLiteral(".TXT"));
    edtFileName->setHideReadOnly(true);
    edtFileName->setFilter(QStringLiteral("Fichiers texte (*.TXT *.txt);;Tous les fichiers (*)"));
    // The host program's folder and "series" with the default extension.
    edtFileName->setInitialFolder(HostFolder());
    edtFileName->setFileName(QStringLiteral("series"));
    // The edit starts with the full path, host folder plus "series" plus the default extension.
    edtFileName->setText(HostFolder() + QStringLiteral("series") + edtFileName->defaultExt());

    btnExport = new QPushButton(QStringLiteral("&Exporter"), background);
    btnExport->setGeometry(150, 130, 100, 28);
    btnExport->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Annuler"), background);
    btnCancel->setGeometry(258, 130, 100, 28);
    connect(btnExport, &QPushButton::clicked, this, &TfmExportGraphData::btnExportClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

int TfmExportGraphData::ShowModal(const QList<const ChartSeries*>& Series)
{
    m_series = Series;
    const int r = dialogs().execDialog(this, QStringLiteral("TfmExportGraphData"));
    // The list is cleared after the run, so the dialog holds no series pointers between runs.
    m_series.clear();
    // The close box rejects: the same answer as "&Annuler".
    return r == QDialog::Rejected ? mrCancel : r;
}

void TfmExportGraphData::btnExportClick()
{
    const QString name = edtFileName->text();
    if (name.isEmpty()) return;
    QFile f(name);
    QString error;
    // Errors can come from open, a short write, a failed flush, or close. The first error found is
    // kept, shown in an error box, and the dialog stays open for another name.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = f.errorString();
    } else {
        const QByteArray bytes = seriesText(m_series).toUtf8();
        if (f.write(bytes) != bytes.size() || !f.flush()) error = f.errorString();
        f.close();
        // close can still fail after a successful flush; that failure is checked only if nothing
        // failed before.
        if (error.isEmpty() && f.error() != QFileDevice::NoError) error = f.errorString();
    }
    if (!error.isEmpty()) {
        messageBox(QStringLiteral("Erreur d'entrée/sortie sur le fichier %1 : %2").arg(name, error),
                   QStringLiteral("Export"), Buttons::Ok, Icon::Error, this);
        return;
    }
    ShowMessage(QStringLiteral("Export completed successfully."), this);
    done(mrOk);
}

} // namespace orvobox::analysis
