#include "analysis/WindowParts.h"

#include "core/Globals.h"
#include "core/MainForm.h"

#include <orvo/platform/Dictionary.h>

#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QFileDialog>
#include <QPainter>

namespace orvobox::analysis {

QString libText(const QString& text)
{
    if (fmMain && fmMain->IvMainDico) return fmMain->IvMainDico->translate(text);
    return text;
}

QString libText(const char* french)
{
    return libText(QString::fromUtf8(french));
}

QString askSaveFile(const QString& filter, const QString& suffix, const QString& fileName)
{
    if (!fmMain) return {};
    QFileDialog* dlg = fmMain->saveDialog();
    dlg->setNameFilter(filter);
    dlg->setDefaultSuffix(suffix);
    dlg->selectFile(fileName);
    if (orvo::platform::dialogs().execDialog(dlg, QStringLiteral("SaveDia")) != QDialog::Accepted ||
        dlg->selectedFiles().isEmpty())
        return {};
    return dlg->selectedFiles().first();
}

void reportWriteError(const QString& fileName, QWidget* parent)
{
    using namespace orvo::platform;
    messageBox(QStringLiteral("Impossible d'écrire le fichier %1.").arg(fileName), QApplication::applicationName(),
               Buttons::Ok, Icon::Error, parent);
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

} // namespace orvobox::analysis
