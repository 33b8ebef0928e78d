#pragma once
// Small pieces the analysis windows share: the library's translation of a caption and the three
// sample lines beside a pen-width spin button.
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

class QFrame;
class QHBoxLayout;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace orvobox {
class TAcqui;
}

namespace orvobox::analysis {

// A caption through the library's dictionary ("MainDico"), unchanged without one.
QString libText(const QString& text);
QString libText(const char* french);

// The library's shared save dialog with a filter ("Fichiers bitmap (*.bmp)"), a default suffix and
// a proposed file name; the chosen file, or empty when cancelled.
QString askSaveFile(const QString& filter, const QString& suffix, const QString& fileName);
// Tells the user that a file could not be written.
void reportWriteError(const QString& fileName, QWidget* parent);

// A panel painted by a callback with the panel's size (the image panels of the posture windows).
class PaintPanel : public QWidget {
public:
    using Paint = std::function<void(QPainter&, QSize)>;
    explicit PaintPanel(QWidget* parent = nullptr) : QWidget(parent) {}
    void setPaint(Paint paint) { m_paint = std::move(paint); update(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Paint m_paint;
};

// Image (0-based) of the acquisition in a view and centre-line style, as TAcqui::Draw renders it
// with the library's settings; withTools adds the measuring tool's items. Null when nothing can
// be drawn.
QImage acquiPicture(TAcqui& acq, int image, int view, int style, QSize size, bool withTools);

// A read-only value box of the posture windows, background colour-table entry 35.
QLineEdit* valueBox(QWidget* parent, int width = 70);

// The "Abscisses" box of the curve windows: "Images" (checked) or "Temps (ms)".
QFrame* abscissaBox(QWidget* parent, QRadioButton*& images, QRadioButton*& time);

// The pen-width arrows of the curve windows, up over down (18 x 15 each), as a column.
QVBoxLayout* widthArrows(QWidget* parent, QToolButton*& up, QToolButton*& down);
// The width arrows beside the sample lines, as a row.
QHBoxLayout* widthRow(QWidget* parent, QToolButton*& up, QToolButton*& down);

// Three sample lines of widths 5, 2 and 1 beside the width arrows.
class WidthSamples : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {60, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace orvobox::analysis
