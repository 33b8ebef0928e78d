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

void saveBitmapWithDialog(const QString& defaultName, const std::function<bool(const QString&)>& save, QWidget* parent)
{
    if (!fmMain) return;
    QFileDialog* dlg = fmMain->saveDialog();
    dlg->setNameFilter(QStringLiteral("Fichiers bitmap (*.bmp)"));
    dlg->setDefaultSuffix(QStringLiteral("bmp"));
    dlg->selectFile(defaultName);
    if (dialogs().execDialog(dlg, QStringLiteral("SaveDia")) != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return;
    const QString file = dlg->selectedFiles().first();
    if (!save(file))
        messageBox(QStringLiteral("Impossible d'écrire le fichier %1.").arg(file), QApplication::applicationName(),
                   Buttons::Ok, Icon::Error, parent);
}

void saveChartWithDialog(orvo::platform::Chart* chart, QWidget* parent)
{
    if (!chart) return;
    saveBitmapWithDialog(QStringLiteral("graph.bmp"),
                         [chart](const QString& file) { return chart->saveBitmap(file, chart->size()); }, parent);
}

} // namespace orvobox::analysis
