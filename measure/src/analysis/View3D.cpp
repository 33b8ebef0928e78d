/*
 * Shows one acquisition image as a 3D relief in a window. `Chart3D` holds the surface and view
 * settings, and its screen, bitmap, clipboard and metafile outputs all go through `surface3DImage`
 * or `drawSurface3D`. `Tfm3D` loads the acquisition into its own `TAcqui`, turns every image half
 * a turn, and builds the frame stepping with `Show3D`, which must run before any stepping or
 * rotation. Buttons and the timer move `frames.shown` and call `DisplayImage`, which reloads the
 * surface through `showImage`. The sliders and checkbox only change fields of the view and then
 * repaint.
 */
#include "analysis/View3D.h"

#include "acq/Acqui.h"
#include "acq/CurrentAcq.h"
#include "analysis/CurveWindowParts.h"
#include "core/Globals.h"
#include "core/HostMessages.h"
#include "core/Pictures.h"
#include "draw/Colors.h"
#include "draw/Output.h"

#include <orvo/platform/Metafile.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orvobox::analysis {

// ---------------------------------------------------------------------------------------------
// The drawing

void Chart3D::paintEvent(QPaintEvent*)
{
    // The picture is drawn straight into pixels, then put on the screen in one piece.
    QPainter p(this);
    // The whole widget is redrawn at its current size on each paint.
    p.drawImage(0, 0, surface3DImage(size(), surface, view));
}

QImage Chart3D::toImage(const QSize& size) const
{
    return surface3DImage(size, surface, view);
}

bool Chart3D::saveBitmap(const QString& fileName, const QSize& size) const
{
    const QImage img = toImage(size);
    // A null image comes from an empty size or a failed allocation.
    return !img.isNull() && img.save(fileName, "BMP");
}

bool Chart3D::saveMetafile(const QString& fileName, const QSize& size) const
{
    if (size.isEmpty()) return false;
    orvo::platform::Metafile mf(fileName, size);
    if (!mf.isOpen()) return false;
    {
        QPainter p(&mf);
        if (!p.isActive()) return false;
        drawSurface3D(p, size, surface, view);
    }
    return mf.finish();
}

bool Chart3D::copyToClipboard(const QSize& size) const
{
    const QImage img = toImage(size);
    if (img.isNull()) return false;
    QApplication::clipboard()->setImage(img);
    return true;
}

void halfTurn(TAcqui& acq)
{
    const int dim = acq.DimImage;
    if (dim <= 0) return;
    char* data = acq.Frames.data();
    // Reversing the bytes of a row-major image reverses both its rows and its columns, which is a
    // 180-degree turn. Trailing bytes shorter than one image are left as they are.
    for (qsizetype at = 0; at + dim <= acq.Frames.size(); at += dim) std::reverse(data + at, data + at + dim);
}

// ---------------------------------------------------------------------------------------------
// The window

Tfm3D::Tfm3D(QWidget* parent) : AnalysisWindow(QStringLiteral("Tfm3D"), dc3D, parent), Acq(std::make_unique<TAcqui>())
{
    resize(800, 600);
    buildControls();
    applyHostFrame();
}

Tfm3D::~Tfm3D()
{
    // Stopping the timer prevents a tick from reaching a window that is being destroyed.
    Timer1->stop();
}

void Tfm3D::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ch3D = new Chart3D(this);
    ch3D->setMinimumSize(200, 200);
    ch3D->view.background = qcolor(clEditBackground);
    ch3D->view.colour = [](int entry) { return qcolor(entry); };
    // The chart follows later changes of the edit background colour.
    registerEditBackground(ch3D, [this](QColor c) {
        ch3D->view.background = c;
        ch3D->update();
    });
    layout->addWidget(ch3D, 1);

    auto* bottom = new QFrame(this);
    bottom->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(6, 4, 6, 4);
    btnClose = new QPushButton(libText("&Fermer"), bottom);
    btnPrint = new QPushButton(libText("&Imprimer"), bottom);
    btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnRotLeft = new QToolButton(bottom);
    btnRotLeft->setText(QStringLiteral("↺"));
    btnRotRight = new QToolButton(bottom);
    btnRotRight->setText(QStringLiteral("↻"));
    cbWire = new QCheckBox(libText("Fil de fer"), bottom);
    auto slider = [&](const char* caption, int lo, int hi, int pos, QSlider*& s) {
        auto* box = new QVBoxLayout;
        box->setSpacing(0);
        box->addWidget(new QLabel(libText(caption), bottom), 0, Qt::AlignHCenter);
        s = new QSlider(Qt::Horizontal, bottom);
        s->setRange(lo, hi);
        s->setValue(pos);
        s->setSingleStep(10);
        s->setPageStep(10);
        s->setFixedWidth(110);
        box->addWidget(s);
        row->addLayout(box);
    };
    row->addWidget(btnClose);
    row->addWidget(btnPrint);
    row->addSpacing(8);
    row->addWidget(btnRotLeft);
    row->addWidget(btnRotRight);
    row->addWidget(cbWire);
    // Depth runs from 1 to 100 percent. Height runs from 10 to 100, so the vertical maximum runs
    // from 100 to 1000, and the initial 70 gives 700.
    slider("Profondeur", 1, 100, 100, tbWidth);
    slider("Hauteur", 10, 100, 70, tbHeight);
    row->addStretch(1);
    Label1 = new QLabel(bottom);
    Label1->setMinimumWidth(70);
    Label1->setAlignment(Qt::AlignCenter);
    row->addWidget(Label1);
    auto frameButton = [&](Qt::ArrowType arrow, const char* hint, const QString& text = {}) {
        auto* b = new QToolButton(bottom);
        if (text.isEmpty()) b->setArrowType(arrow);
        else b->setText(text);
        b->setToolTip(libText(hint));
        row->addWidget(b);
        return b;
    };
    btFirst = frameButton(Qt::NoArrow, "Première", QStringLiteral("|◀"));
    btPrior = frameButton(Qt::LeftArrow, "Précédente");
    btAnimate = new QPushButton(libText("&Animer"), bottom);
    row->addWidget(btAnimate);
    btNext = frameButton(Qt::RightArrow, "Suivante");
    btLast = frameButton(Qt::NoArrow, "Globale", QStringLiteral("G"));
    layout->addWidget(bottom);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(libText("&Copier dans le presse-papier"), this, &Tfm3D::popCopyToClipClick);
    QAction* save = PopupMenu1->addAction(libText("&Enregistrer dans un fichier"), this, &Tfm3D::popSaveToFileClick);
    // In a compact host the menu offers copying only.
    if (compactHost()) save->setVisible(false);
    if (chartPopups()) {
        ch3D->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(ch3D, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { PopupMenu1->popup(ch3D->mapToGlobal(at)); });
    } else {
        ch3D->setContextMenuPolicy(Qt::NoContextMenu);
    }
    Timer1 = new QTimer(this);
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this, &Tfm3D::Anim3dTimer);

    connect(btnClose, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnPrint, &QPushButton::clicked, this, &Tfm3D::btnPrintClick);
    // Tag 1 passes 0 to `Rotate` and tag 2 passes 2.
    connect(btnRotLeft, &QToolButton::clicked, this, [this] { btnRotLeftClick(1); });
    connect(btnRotRight, &QToolButton::clicked, this, [this] { btnRotLeftClick(2); });
    connect(cbWire, &QCheckBox::clicked, this, &Tfm3D::cbWireClick);
    connect(tbWidth, &QSlider::valueChanged, this, &Tfm3D::tbWidthChange);
    connect(tbHeight, &QSlider::valueChanged, this, &Tfm3D::tbHeightChange);
    connect(btFirst, &QToolButton::clicked, this, &Tfm3D::btFirstClick);
    connect(btPrior, &QToolButton::clicked, this, &Tfm3D::btPriorClick);
    connect(btNext, &QToolButton::clicked, this, &Tfm3D::btNextClick);
    connect(btLast, &QToolButton::clicked, this, &Tfm3D::btLastClick);
    connect(btAnimate, &QPushButton::clicked, this, &Tfm3D::btAnimateClick);
    // The sliders were given their values before being connected, so the view is synchronised with
    // them here.
    tbWidthChange();
    tbHeightChange();
}

int Tfm3D::Show3D(int32_t ID, uint16_t Image, uint8_t Side)
{
    // -1 covers both a load error and an acquisition that did not load.
    if (loadInto(*Acq, ID) < 0 || !Acq->Loaded) return -1;
    // A half turn of every image, square plate or not.
    halfTurn(*Acq);
    uint16_t image = Image;
    if (!Acq->CheckImageNumber(image, QStringLiteral("Show3D"))) return -5;
    frames = Frames3D::of(Acq->TypeAcq, Acq->NbImages, Side);
    Acq->CurSide = Side;
    // Each display starts on the global image.
    Acq->CurImage = uint16_t(frames.global);
    // The threshold is set before the surface is drawn, because `yValue` applies it at draw time.
    ch3D->surface.threshold = ActiveThreshold;
    showImage(frames.global);
    const bool stepping = Acq->TypeAcq == mkDynamic || Acq->TypeAcq == mkPosturo;
    // Only dynamic and posturography acquisitions have frames to step through.
    for (QWidget* b : std::initializer_list<QWidget*>{btFirst, btPrior, btAnimate, btNext, btLast}) b->setVisible(stepping);
    // Quarter turns swap columns and rows: only a square plate keeps its frames.
    const bool square = Acq->Columns() == Acq->Rows();
    btnRotLeft->setEnabled(square);
    btnRotRight->setEnabled(square);
    return 1;
}

void Tfm3D::showImage(int image)
{
    // If the image is missing, the surface stays empty and rotation is refused.
    m_surfaceImage = -1;
    if (!Acq->HasImage(image)) {
        ch3D->surface.setImage(nullptr, 0, 0);
    } else {
        ch3D->surface.setImage(Acq->Image(image), Acq->Columns(), Acq->Rows());
        m_surfaceImage = image;
    }
    // `update` only schedules the repaint.
    ch3D->update();
}

void Tfm3D::DisplayImage()
{
    Label1->setText(frames.counter());
    showImage(frames.shown);
    raise();
}

void Tfm3D::cbWireClick()
{
    // The checkbox is disabled while `repaint` draws synchronously.
    cbWire->setEnabled(false);
    ch3D->view.wire = cbWire->isChecked();
    ch3D->repaint();
    cbWire->setEnabled(true);
}

void Tfm3D::tbWidthChange()
{
    ch3D->view.depthPercent = tbWidth->value();
    ch3D->update();
}

void Tfm3D::tbHeightChange()
{
    ch3D->view.verticalMax = 10.0 * tbHeight->value();
    ch3D->update();
}

void Tfm3D::btnRotLeftClick(int tag)
{
    // Rotation needs a shown image and a square plate. Show3D disables the buttons otherwise, and
    // this check repeats that rule.
    if (m_surfaceImage < 0 || Acq->Columns() != Acq->Rows()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The frames of the current side are rotated, then the same image is reloaded from the rotated
    // data.
    Acq->Rotate(Acq->CurSide, tag == 1 ? 0 : 2);
    showImage(m_surfaceImage);
    QApplication::restoreOverrideCursor();
    raise();
}

void Tfm3D::btFirstClick()
{
    frames.shown = frames.first;
    DisplayImage();
}

void Tfm3D::btPriorClick()
{
    frames.prior();
    DisplayImage();
}

void Tfm3D::btNextClick()
{
    frames.next();
    DisplayImage();
}

void Tfm3D::btLastClick()
{
    frames.shown = frames.global;
    DisplayImage();
}

void Tfm3D::btAnimateClick()
{
    if (Timer1->isActive()) Timer1->stop();
    else Timer1->start();
}

void Tfm3D::Anim3dTimer()
{
    // Animation wraps the same way as the Next button: last, then global, then first.
    btNextClick();
}

void Tfm3D::btnPrintClick()
{
    // Animation stops before printing.
    Timer1->stop();
    printRequest(2, 0, Acq->ID_Acq, btnPrint);
}

void Tfm3D::popCopyToClipClick()
{
    ch3D->copyToClipboard(ch3D->size());
}

void Tfm3D::popSaveToFileClick()
{
    saveBitmapWithDialog(QStringLiteral("3d.bmp"), [this](const QString& file) { return ch3D->saveBitmap(file, ch3D->size()); },
                         this);
}

bool Tfm3D::SaveToFile(const QString& fileName, int32_t right, int32_t bottom, bool asMetafile)
{
    // An empty name or a size that `pictureSizeOk` rejects returns false before anything is
    // written.
    if (fileName.isEmpty() || !pictureSizeOk(right, bottom)) return false;
    const QString path = outputPath(fileName);
    const QSize size(right, bottom);
    try {
        if (asMetafile) return ch3D->saveMetafile(path, size);
        const int scale = draw::fileScale();
        // The finer scale is used only if the scaled size also passes `pictureSizeOk`. Otherwise
        // the bitmap is saved at the requested size.
        if (scale > 1 && pictureSizeOk(int64_t(right) * scale, int64_t(bottom) * scale)) {
            // Finer than asked: the relief's polygons drawn by a painter at the finer resolution.
            const QImage img = draw::scaledPicture(size, scale, Qt::white,
                                                   [&](QPainter& p) { drawSurface3D(p, size, ch3D->surface, ch3D->view); });
            return draw::saveBitmap(img, path);
        }
        return ch3D->saveBitmap(path, size);
    } catch (...) {
        return false;
    }
}

} // namespace orvobox::analysis
