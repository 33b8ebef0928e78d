#pragma once
// Small pieces the analysis windows share: the library's translation of a caption and the three
// sample lines beside a pen-width spin button.
#include <QString>
#include <QWidget>

namespace orvobox::analysis {

// A caption through the library's dictionary ("MainDico"), unchanged without one.
QString libText(const QString& text);
QString libText(const char* french);

// The library's shared save dialog with a filter ("Fichiers bitmap (*.bmp)"), a default suffix and
// a proposed file name; the chosen file, or empty when cancelled.
QString askSaveFile(const QString& filter, const QString& suffix, const QString& fileName);
// Tells the user that a file could not be written.
void reportWriteError(const QString& fileName, QWidget* parent);

// Three sample lines of widths 5, 2 and 1 beside the width arrows.
class WidthSamples : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {60, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace orvobox::analysis
