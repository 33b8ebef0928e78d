#pragma once
// Pieces shared by the left/right and single-foot curve windows.
#include <QString>
#include <QWidget>
#include <functional>

namespace orvo::platform {
class Chart;
}

namespace orvobox::analysis {

// A text of the library through the translation dictionary.
QString libText(const char* french);

// Three sample lines of widths 5, 2 and 1 beside the width arrows.
class WidthSamples : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {60, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// The library's save dialog for a bitmap ("graph.bmp"), then the chart at its size into the
// chosen file; an error box when it cannot be written.
void saveChartWithDialog(orvo::platform::Chart* chart, QWidget* parent);
// The same dialog with another file name; save writes the chosen file (false: the error box).
void saveBitmapWithDialog(const QString& defaultName, const std::function<bool(const QString&)>& save, QWidget* parent);

} // namespace orvobox::analysis
