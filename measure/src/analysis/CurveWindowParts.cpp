/*
 * Asks for a bitmap file name through the save dialog and passes it to a caller-supplied writer,
 * showing a write error box when that writer returns false. The chart variant plugs in the chart's
 * own bitmap save at its current size.
 */
#include "analysis/CurveWindowParts.h"

#include <orvo/platform/Chart.h>

namespace orvobox::analysis {

void saveBitmapWithDialog(const QString& defaultName, const std::function<bool(const QString&)>& save, QWidget* parent)
{
    const QString file = askSaveFile(QStringLiteral("Fichiers bitmap (*.bmp)"), QStringLiteral("bmp"), defaultName);
    // An empty name ends here, so nothing is written and no error is shown.
    if (file.isEmpty()) return;
    if (!save(file)) reportWriteError(file, parent);
}

void saveChartWithDialog(orvo::platform::Chart* chart, QWidget* parent)
{
    if (!chart) return;
    saveBitmapWithDialog(QStringLiteral("graph.bmp"),
                         [chart](const QString& file) { return chart->saveBitmap(file, chart->size()); }, parent);
}

} // namespace orvobox::analysis
