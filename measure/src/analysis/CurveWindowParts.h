#pragma once
// Saving a picture of a curve window through the library's save dialog.
#include "analysis/WindowParts.h"

#include <QString>
#include <functional>

namespace orvo::platform {
class Chart;
}

namespace orvobox::analysis {

// The library's save dialog for a bitmap (defaultName proposed), then save writes the chosen
// file; an error box when it cannot be written.
void saveBitmapWithDialog(const QString& defaultName, const std::function<bool(const QString&)>& save, QWidget* parent);
// The same for a chart at its size, proposing "graph.bmp".
void saveChartWithDialog(orvo::platform::Chart* chart, QWidget* parent);

} // namespace orvobox::analysis
