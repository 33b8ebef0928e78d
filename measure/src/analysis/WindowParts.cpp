/*
 * Builds the shared pieces of the analysis windows: captions translated through the library's
 * dictionary, the main form's reused save dialog, an error message box, panels painted by a
 * callback, rendered acquisition images and small widget groups. The group builders create their
 * widgets as children of the caller's widget. They hand the buttons they make back through
 * reference parameters so the caller can connect them, and return a layout or frame for the caller
 * to place. acquiPicture changes the acquisition's current image before it renders, and that
 * change stays after the call.
 */
#include "analysis/WindowParts.h"

#include "acq/Acqui.h"
#include "core/Globals.h"
#include "draw/AcquiDraw.h"
#include "draw/Colors.h"
#include "core/MainForm.h"
#include "core/ToolItems.h"

#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPainter>

namespace orvobox::analysis {

QString libText(const QString& text)
{
    return LibText(text);
}

QString libText(const char* french)
{
    // The bytes are read as UTF-8, so accented French literals reach the dictionary lookup intact.
    return libText(QString::fromUtf8(french));
}

QString askSaveFile(const QString& filter, const QString& suffix, const QString& fileName)
{
    // Without the hidden main form there is no shared dialog, and the caller gets the same empty
    // string as for a cancel.
    if (!fmMain) return {};
    // The one dialog object is reused, so the filter, suffix and file name set here replace those
    // of the previous call.
    QFileDialog* dlg = fmMain->saveDialog();
    dlg->setNameFilter(filter);
    dlg->setDefaultSuffix(suffix);
    dlg->selectFile(fileName);
    // An accepted dialog with no selected file is treated like a cancel.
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

void PaintPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // While no callback is set the paint event draws nothing.
    if (m_paint) m_paint(p, size());
}

QImage acquiPicture(TAcqui& acq, int image, int view, int style, QSize size, bool withTools)
{
    // An unloaded acquisition, an empty size or a missing image returns a null QImage before
    // CurImage is touched.
    if (!acq.Loaded || size.isEmpty() || !acq.HasImage(image)) return {};
    acq.CurImage = uint16_t(image);
    // With withTools false the renderer gets a null tool-item list.
    return draw::renderView(draw::renderSourceOf(acq), image, view, style, size,
                            withTools ? toolItems() : nullptr, draw::currentRenderEnv());
}

QVBoxLayout* widthArrows(QWidget* parent, QToolButton*& up, QToolButton*& down)
{
    // The layout has no parent, so whoever adds it to their own layout takes ownership; the
    // buttons belong to parent.
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    up = new QToolButton(parent);
    up->setArrowType(Qt::UpArrow);
    up->setFixedSize(18, 15);
    down = new QToolButton(parent);
    down->setArrowType(Qt::DownArrow);
    down->setFixedSize(18, 15);
    arrows->addWidget(up);
    arrows->addWidget(down);
    return arrows;
}

QHBoxLayout* widthRow(QWidget* parent, QToolButton*& up, QToolButton*& down)
{
    auto* row = new QHBoxLayout;
    row->addLayout(widthArrows(parent, up, down));
    // Stretch factor 1 gives the sample lines all the spare width while the arrow column keeps its
    // fixed 18 px.
    row->addWidget(new WidthSamples(parent), 1);
    return row;
}

QFrame* abscissaBox(QWidget* parent, QRadioButton*& images, QRadioButton*& time)
{
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    auto* abs = new QVBoxLayout(box);
    abs->setContentsMargins(4, 4, 4, 4);
    abs->setSpacing(2);
    abs->addWidget(new QLabel(libText("Abscisses"), box));
    // Both buttons share the frame as parent, so Qt's auto-exclusivity lets only one be checked.
    images = new QRadioButton(libText("Images"), box);
    time = new QRadioButton(libText("Temps (ms)"), box);
    images->setChecked(true);
    abs->addWidget(images);
    abs->addWidget(time);
    return box;
}

QLineEdit* valueBox(QWidget* parent, int width)
{
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setFixedWidth(width);
    // Read-only and without focus, the box only shows values the window writes into it.
    e->setFocusPolicy(Qt::NoFocus);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Text, Qt::black);
    e->setPalette(pal);
    // Applies the current edit-background colour, then registers the box with the same helper pair
    // that handles the other edit boxes.
    applyEditBackground(e, qcolor(clEditBackground));
    registerEditBackground(e);
    return e;
}

void WidthSamples::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    int y = 5;
    // Widths 5, 2 and 1 are drawn at y = 5, 15 and 25, which fits the 30-pixel size hint. FlatCap
    // makes each line end exactly at x = 4 and width() - 4.
    for (int w : {5, 2, 1}) {
        p.setPen(QPen(Qt::black, w, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(4, y, width() - 4, y);
        y += 10;
    }
}

} // namespace orvobox::analysis
