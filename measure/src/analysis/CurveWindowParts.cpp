#include "analysis/CurveWindowParts.h"

#include "core/MainForm.h"
#include "core/Globals.h"
#include "dialogs/Dialogs.h"

#include <orvo/platform/Chart.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Dictionary.h>

#include <QApplication>
#include <QFileDialog>
#include <QPainter>

namespace orvobox::analysis {

using namespace orvo::platform;

QString libText(const char* french)
{
    const QString text = QString::fromUtf8(french);
    if (fmMain && fmMain->IvMainDico) return fmMain->IvMainDico->translate(text);
    return text;
}

void WidthSamples::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    int y = 5;
    for (int w : {5, 2, 1}) {
        p.setPen(QPen(Qt::black, w, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(4, y, width() - 4, y);
        y += 10;
    }
}

void saveChartWithDialog(orvo::platform::Chart* chart, QWidget* parent)
{
    if (!fmMain || !chart) return;
    QFileDialog* dlg = fmMain->saveDialog();
    dlg->setNameFilter(QStringLiteral("Fichiers bitmap (*.bmp)"));
    dlg->setDefaultSuffix(QStringLiteral("bmp"));
    dlg->selectFile(QStringLiteral("graph.bmp"));
    if (orvo::platform::dialogs().execDialog(dlg, QStringLiteral("SaveDia")) != QDialog::Accepted ||
        dlg->selectedFiles().isEmpty())
        return;
    const QString file = dlg->selectedFiles().first();
    if (!chart->saveBitmap(file, chart->size()))
        messageBox(QStringLiteral("Impossible d'écrire le fichier %1.").arg(file), QApplication::applicationName(),
                   Buttons::Ok, Icon::Error, parent);
}

} // namespace orvobox::analysis
