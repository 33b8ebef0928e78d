/*
 * Shows the left and right feet of a dynamic acquisition on three charts (surface, mean pressure
 * and peak pressure), with one red and one navy series on each, beside the two footprints and six
 * value boxes of a selected frame. GraphDynLRInit loads the acquisition through
 * loadCurveAcquisition and splits its frames in half, the first half for the left foot and the
 * second for the right, then fills the six series with footCurves. A left press on any chart sets
 * the shared MouseHeld flag. Each move then maps the bottom-axis value to a frame pair, and
 * selectImage stores LeftIndex and RightIndex, repaints footprints and charts, and refills the
 * boxes through valueTexts. Painting and value code read CurrentAcq at call time.
 */
#include "analysis/GraphDynLR.h"

#include "acq/Acqui.h"
#include "acq/CurrentAcq.h"
#include "analysis/CurveWindowParts.h"
#include "analysis/ExportGraphData.h"
#include "core/Globals.h"
#include "core/MainForm.h"
#include "dialogs/Dialogs.h"
#include "draw/AcquiDraw.h"
#include "draw/Colors.h"

#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvobox::analysis {

using namespace orvo::platform;
using orvo::common::Format;

// Static, so every window of this class shares it; a left press on a chart sets it, release and
// the destructor clear it, and chartMove ignores moves while it is false.
bool TfmGraphDynLR::MouseHeld = false;

namespace {

const QColor kNavy(0, 0, 128);

// Builds a titled series in one colour; the same colour marks a foot on all three charts, red for
// left and navy for right.
std::shared_ptr<ChartSeries> lineSeries(const QString& title, QColor color)
{
    auto s = std::make_shared<ChartSeries>(title);
    s->setColor(color);
    return s;
}

} // namespace

// The acquisition the curve windows show: ID in the current acquisition, loaded when another one
// is current; null when it cannot be loaded, is not dynamic or no frame carries a load.
TAcqui* loadCurveAcquisition(int32_t id)
{
    // With no current acquisition, or a negative result from loadCurrent, this gives null before
    // anything else is read.
    if (!CurrentAcq || loadCurrent(id) < 0) return nullptr;
    TAcqui* a = CurrentAcq;
    // The acquisition must now be the loaded, dynamic one with this ID, with a positive ImgMaxLoad
    // and at least two frames, so that each half holds at least one frame; with one frame, H would
    // be 0 and the left range 0..H-1 would be empty.
    if (!a->Loaded || a->ID_Acq != id || a->TypeAcq != mkDynamic || a->ImgMaxLoad <= 0 || a->NbImages < 2)
        return nullptr;
    return a;
}

TfmGraphDynLR::TfmGraphDynLR(QWidget* parent) : AnalysisWindow(QStringLiteral("TfmGraphDynLR"), 0, parent)
{
    resize(800, 600);
    buildControls();
    applyHostFrame({.onTopAfterPrint = false});   // its print request leaves the on-top state alone
}

TfmGraphDynLR::~TfmGraphDynLR()
{
    // Clears the shared flag so that a window closed with the button still down does not leave the
    // next one selecting frames on plain moves.
    MouseHeld = false;
}

void TfmGraphDynLR::buildControls()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_panLeft = new QFrame(this);
    auto* left = new QHBoxLayout(m_panLeft);
    left->setContentsMargins(4, 4, 4, 4);
    left->setSpacing(4);
    auto* feet = new QVBoxLayout;
    feet->setSpacing(0);
    auto* footL = new PaintPanel(m_panLeft);
    // The paint callbacks read LeftIndex and RightIndex at paint time, so selectImage only has to
    // call update on the two panels.
    footL->setPaint([this](QPainter& p, QSize size) { paintFoot(p, size, LeftIndex); });
    auto* footR = new PaintPanel(m_panLeft);
    footR->setPaint([this](QPainter& p, QSize size) { paintFoot(p, size, RightIndex); });
    dpLeft = footL;
    dpRight = footR;
    feet->addWidget(dpLeft);
    feet->addWidget(dpRight);
    feet->addStretch(1);
    left->addLayout(feet);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(3);
    // Builds one framed group: a bold title across three columns, then rows for surface, mean and
    // peak, each with a caption, a value box and a unit label; the new boxes are written back
    // through the reference parameters so the member pointers are set before updateValues runs.
    auto valueGroup = [&](const char* caption, QLineEdit*& surf, QLineEdit*& avg, QLineEdit*& max) {
        auto* box = new QFrame(m_panLeft);
        box->setFrameShape(QFrame::StyledPanel);
        auto* g = new QGridLayout(box);
        g->setContentsMargins(4, 4, 4, 4);
        g->setSpacing(2);
        auto* title = new QLabel(libText(caption), box);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        g->addWidget(title, 0, 0, 1, 3);
        const char* captions[3] = {"Surface", "P.Moy.", "P.Max."};
        QLineEdit** boxes[3] = {&surf, &avg, &max};
        for (int k = 0; k < 3; ++k) {
            g->addWidget(new QLabel(libText(captions[k]), box), k + 1, 0);
            *boxes[k] = valueBox(box);
            g->addWidget(*boxes[k], k + 1, 1);
            // Only the first row shows the surface unit; the other two rows show the pressure
            // unit.
            g->addWidget(new QLabel(k == 0 ? Units.SurfaceLabel : Units.PressureLabel, box), k + 1, 2);
        }
        return box;
    };
    controls->addWidget(valueGroup("Pied gauche", SurfL, PAvgL, PMaxL));
    // The stretch pushes the right foot's group, and everything added after it, to the bottom of
    // the column.
    controls->addStretch(1);
    auto* rightValues = valueGroup("Pied droit", SurfR, PAvgR, PMaxR);
    controls->addWidget(rightValues);

    controls->addWidget(abscissaBox(m_panLeft, rdbImages, rdbTime));

    controls->addLayout(widthRow(m_panLeft, sbWidthUp, sbWidthDown));
    cb3D = new QCheckBox(QStringLiteral("3D"), m_panLeft);
    controls->addWidget(cb3D);
    btnPrint = new QPushButton(libText("&Imprimer"), m_panLeft);
    btnclose = new QPushButton(libText("&Fermer"), m_panLeft);
    btnPrint->setDefault(true);
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnclose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    controls->addWidget(btnPrint);
    controls->addWidget(btnclose);
    left->addLayout(controls);
    layout->addWidget(m_panLeft);

    auto* charts = new QVBoxLayout;
    charts->setSpacing(0);
    chSurf = new Chart(this);
    chAvg = new Chart(this);
    chMax = new Chart(this);
    sSurfL = lineSeries(QStringLiteral("Surface G"), Qt::red);
    sAvgL = lineSeries(QStringLiteral("P.Moy. G"), Qt::red);
    sMaxL = lineSeries(QStringLiteral("P.Max. G"), Qt::red);
    sSurfR = lineSeries(QStringLiteral("Surface D"), kNavy);
    sAvgR = lineSeries(QStringLiteral("P.Moy. D"), kNavy);
    sMaxR = lineSeries(QStringLiteral("P.Max. D"), kNavy);
    chSurf->addSeries(sSurfL);
    chSurf->addSeries(sSurfR);
    chAvg->addSeries(sAvgL);
    chAvg->addSeries(sAvgR);
    chMax->addSeries(sMaxL);
    chMax->addSeries(sMaxR);
    const char* titles[3] = {"Surface", "Pression moyenne", "Pression maximale"};
    // Tags 1 to 3 match chartOf and index popups, so popups[0] stays null.
    for (int tag = 1; tag <= 3; ++tag) {
        Chart* c = chartOf(tag);
        c->setTitle(libText(titles[tag - 1]));
        c->setCursor(Qt::PointingHandCursor);
        c->setBottomLabels(Chart::BottomLabels::Values);
        c->setBackground(qcolor(clEditBackground));
        // Registered so that a later change of the edit background colour also reaches this chart.
        registerEditBackground(c, [c](QColor col) { c->setBackground(col); });
        // Each chart calls drawAfter after its own drawing; drawAfter adds the foot labels and the
        // cursor line of the selected frame.
        c->setAfterDraw([this](QPainter& p, const ChartGeometry& g) { drawAfter(p, g); });
        charts->addWidget(c, 1);
        // Only a left press starts a selection; moves arrive with any buttons, and chartMove
        // filters them on MouseHeld.
        connect(c, &Chart::mousePressed, this, [this](Qt::MouseButton b, QPointF v, int, int) {
            if (b == Qt::LeftButton) chartPress(v.x());
        });
        connect(c, &Chart::mouseMoved, this, [this](Qt::MouseButtons, QPointF v) { chartMove(v.x()); });
        connect(c, &Chart::mouseReleased, this, [this](Qt::MouseButton, QPointF) { chartRelease(); });

        auto* menu = new QMenu(this);
        menu->addAction(libText("&Copier dans le presse-papier"), this, [this, tag] { popCopyToClipClick(tag); });
        QAction* save = menu->addAction(libText("&Enregistrer dans un fichier"), this, [this, tag] { popSaveToFileClick(tag); });
        QAction* exp = menu->addAction(libText("E&xporter les séries"), this, [this, tag] { popExportSeriesClick(tag); });
        // In a compact host, copying to the clipboard is the only visible menu entry.
        if (compactHost()) {
            save->setVisible(false);
            exp->setVisible(false);
        }
        popups[tag] = menu;
        // Without chart popups, a right click shows no menu, although the menus are still built
        // and stored in popups.
        if (chartPopups()) {
            c->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(c, &QWidget::customContextMenuRequested, this, [menu, c](const QPoint& at) { menu->popup(c->mapToGlobal(at)); });
        } else {
            c->setContextMenuPolicy(Qt::NoContextMenu);
        }
    }
    layout->addLayout(charts, 1);

    connect(sbWidthUp, &QToolButton::clicked, this, &TfmGraphDynLR::sbWidthUpClick);
    connect(sbWidthDown, &QToolButton::clicked, this, &TfmGraphDynLR::sbWidthDownClick);
    connect(cb3D, &QCheckBox::clicked, this, &TfmGraphDynLR::cb3DClick);
    // Both radio buttons share one handler, which reads only whether rdbImages is checked.
    connect(rdbImages, &QRadioButton::clicked, this, &TfmGraphDynLR::rdbImagesClick);
    connect(rdbTime, &QRadioButton::clicked, this, &TfmGraphDynLR::rdbImagesClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfmGraphDynLR::btnPrintClick);
    // Closes the modal window with result 1.
    connect(btnclose, &QPushButton::clicked, this, [this] { done(1); });
}

Chart* TfmGraphDynLR::chartOf(int number) const
{
    return number == 1 ? chSurf : number == 2 ? chAvg : chMax;
}

void TfmGraphDynLR::resizeEvent(QResizeEvent* e)
{
    AnalysisWindow::resizeEvent(e);
    // The footprints are squares of half the left panel's height, the panel half the width.
    m_panLeft->setFixedWidth(std::max(1, width() / 2));
    const int side = std::max(1, (height() - 8) / 2);
    const int maxSide = std::max(1, width() / 2 - 220);
    dpLeft->setFixedSize(std::min(side, maxSide), std::min(side, maxSide));
    dpRight->setFixedSize(dpLeft->size());
}

void TfmGraphDynLR::selectImage(int image)
{
    const int n = CurrentAcq ? CurrentAcq->NbImages : 0;
    // framePair turns the window's frame number into one frame of each foot; with no current
    // acquisition it is given zero frames.
    const FramePair f = framePair(image, n);
    LeftIndex = uint16_t(f.left);
    RightIndex = uint16_t(f.right);
    dpLeft->update();
    dpRight->update();
    // The charts are refreshed so that drawAfter moves the cursor line to the new LeftIndex.
    for (int t = 1; t <= 3; ++t) chartOf(t)->refresh();
    updateValues();
}

bool TfmGraphDynLR::GraphDynLRInit()
{
    // The pen width restarts at 1 on each initialisation.
    PenWidth = 1;
    TAcqui* a = loadCurveAcquisition(ID);
    // On failure the series keep whatever points they already had, and the caller gets false.
    if (!a) return false;
    const LoadInput in = loadInput(*a);
    const LoadUnits u = currentLoadUnits();
    const LoadLabelFormats formats{QStringLiteral("%3.0f"), QStringLiteral("%3.0f")};
    // Example: 40 frames give H = 20, so frames 0 to 19 feed the left series and frames 20 to 39
    // the right.
    const int H = in.nbImages / 2;
    const FootCurves l = footCurves(in, 0, H - 1, u, formats);
    const FootCurves r = footCurves(in, H, in.nbImages - 1, u, formats);
    sSurfL->setPoints(l.surface);
    sAvgL->setPoints(l.mean);
    sMaxL->setPoints(l.peak);
    sSurfR->setPoints(r.surface);
    sAvgR->setPoints(r.mean);
    sMaxR->setPoints(r.peak);
    // The boxes are filled last because valueTexts reads the point counts of the new series.
    SetGraphPenWidth();
    SetLegend();
    updateValues();
    return true;
}

void TfmGraphDynLR::SetLegend()
{
    // The axis titles are read from Units at call time.
    chSurf->leftAxis().title = Units.SurfaceLabel;
    chAvg->leftAxis().title = Units.PressureLabel;
    chMax->leftAxis().title = Units.PressureLabel;
    for (int t = 1; t <= 3; ++t) chartOf(t)->refresh();
}

void TfmGraphDynLR::SetGraphPenWidth()
{
    for (const auto& s : {sSurfL, sAvgL, sMaxL, sSurfR, sAvgR, sMaxR}) s->setWidth(PenWidth);
    for (int t = 1; t <= 3; ++t) chartOf(t)->refresh();
}

void TfmGraphDynLR::sbWidthUpClick()
{
    // PenWidth stays within 1 to 101; the current width is applied to all six series either way.
    if (PenWidth < 101) ++PenWidth;
    SetGraphPenWidth();
}

void TfmGraphDynLR::sbWidthDownClick()
{
    if (PenWidth > 1) --PenWidth;
    SetGraphPenWidth();
}

void TfmGraphDynLR::cb3DClick()
{
    // All three charts switch between 2D and 3D together.
    for (int t = 1; t <= 3; ++t) chartOf(t)->setView3D(cb3D->isChecked());
}

void TfmGraphDynLR::rdbImagesClick()
{
    // With rdbImages checked, the bottom axis shows its own values; otherwise it shows the labels
    // stored with the points.
    const auto labels = rdbImages->isChecked() ? Chart::BottomLabels::Values : Chart::BottomLabels::PointLabels;
    for (int t = 1; t <= 3; ++t) chartOf(t)->setBottomLabels(labels);
}

void TfmGraphDynLR::btnPrintClick()
{
    // The print kind 6 with the selected frame number (NbImages + 1 for the maximum images).
    printRequest(6, 0, intptr_t(LeftIndex) + 1, btnPrint);
}

bool TfmGraphDynLR::SaveToFile(int chart, const QString& fileName, int32_t right, int32_t bottom, bool asMetafile)
{
    return chartToFile(chartOf(chart), fileName, right, bottom, asMetafile, false);
}

void TfmGraphDynLR::popCopyToClipClick(int tag)
{
    Chart* c = chartOf(tag);
    // Copies the chart at its current on-screen size.
    c->copyToClipboard(c->size(), true);
}

void TfmGraphDynLR::popSaveToFileClick(int tag)
{
    saveChartWithDialog(chartOf(tag), this);
}

void TfmGraphDynLR::popExportSeriesClick(int tag)
{
    QList<const ChartSeries*> list;
    // The raw pointers stay valid for the whole modal dialog because the series members own the
    // series.
    for (const auto& s : chartOf(tag)->series()) list.append(s.get());
    TfmExportGraphData dlg(this);
    dlg.ShowModal(list);
}

void TfmGraphDynLR::chartPress(double value)
{
    // A press also selects the frame under the pointer at once, by going through chartMove.
    MouseHeld = true;
    chartMove(value);
}

void TfmGraphDynLR::chartMove(double value)
{
    if (!MouseHeld || !CurrentAcq) return;
    // framePairAt maps the bottom-axis value to frames; a left frame at or past NbImages selects
    // frame number NbImages, and otherwise left + 1 turns the 0-based frame into selectImage's
    // frame number.
    const FramePair f = framePairAt(value, CurrentAcq->NbImages);
    selectImage(f.left >= CurrentAcq->NbImages ? CurrentAcq->NbImages : f.left + 1);
}

void TfmGraphDynLR::chartRelease()
{
    MouseHeld = false;
}

void TfmGraphDynLR::paintFoot(QPainter& p, QSize size, int image)
{
    // The background is filled first so the panel is cleared even when nothing else can be drawn.
    p.fillRect(QRect(QPoint(0, 0), size), qcolor(clBackground));
    // CurrentAcq is shared and may have switched to another acquisition, so the footprint is drawn
    // only while it is loaded and still holds this window's ID.
    if (!CurrentAcq || CurrentAcq->ID_Acq != ID || !CurrentAcq->Loaded) return;
    TAcqui& a = *CurrentAcq;
    // Frame indexes outside ImageCount are not drawn.
    if (image < 0 || image >= a.ImageCount()) return;
    const QImage picture = acquiPicture(a, image, View, 0, size, true);
    if (!picture.isNull()) p.drawImage(0, 0, picture);
}

QStringList TfmGraphDynLR::valueTexts() const
{
    QStringList out;
    const QString& pf = Units.PressureFormat;
    // The series are read at index LeftIndex + 1; for example, if sSurfL holds 21 points,
    // LeftIndex 0 to 19 reads the series, and LeftIndex 20 or more falls through to the frame
    // results below.
    const int point = LeftIndex + 1;
    if (point < sSurfL->count()) {
        for (const auto& s : {sSurfL, sAvgL, sMaxL, sSurfR, sAvgR, sMaxR}) {
            // A right series shorter than the left one shows 0 at that point.
            const double v = point < s->count() ? s->points()[point].y : 0.0;
            // Surface values use a fixed whole-number format, and pressures use the unit's
            // PressureFormat.
            out.append(Format(s == sSurfL || s == sSurfR ? QStringLiteral("%3.0f ") : pf, {v}));
        }
        return out;
    }
    // The maximum images of the two feet.
    const LoadUnits u = currentLoadUnits();
    // Past the end of the series, the values come from the results of the two selected frames
    // themselves.
    for (int image : {int(LeftIndex), int(RightIndex)}) {
        const TResults* r = CurrentAcq ? CurrentAcq->Result(image) : nullptr;
        // A frame with no results is shown from a default LoadFrame{}.
        const LoadFrame f = r ? LoadFrame{r->Surface, r->MeanPressure, r->PeakPressure, r->PeakValue, r->SensorPressure}
                              : LoadFrame{};
        // The surface goes through surfacePoint with the current units and is printed as an
        // integer.
        out.append(Format(QStringLiteral("%3d "), {int64_t(surfacePoint(f, u))}));
        out.append(Format(pf, {f.meanPressure}));
        out.append(Format(pf, {f.peakPressure}));
    }
    return out;
}

void TfmGraphDynLR::updateValues()
{
    const QStringList t = valueTexts();
    QLineEdit* boxes[6] = {SurfL, PAvgL, PMaxL, SurfR, PAvgR, PMaxR};
    // Any box beyond the length of the returned list is blanked.
    for (int k = 0; k < 6; ++k) boxes[k]->setText(k < t.size() ? t[k] : QString());
}

void TfmGraphDynLR::drawAfter(QPainter& p, const ChartGeometry& g)
{
    p.setBrush(Qt::NoBrush);
    const QFontMetrics fm(p.font());
    p.setPen(Qt::red);
    // Both labels sit 5 pixels below the plot top: the left foot's at the left edge, the right
    // foot's right-aligned against the right edge.
    p.drawText(QPoint(g.plot.left() + 2, g.plot.top() + 5 + fm.ascent()), libText("Pied gauche"));
    p.setPen(kNavy);
    const QString right = libText("Pied droit");
    p.drawText(QPoint(g.plot.right() - 2 - fm.horizontalAdvance(right), g.plot.top() + 5 + fm.ascent()), right);
    const int x = int(std::lround(g.xToPixel(LeftIndex + 1)));
    // The grey cursor line at bottom-axis value LeftIndex + 1 is drawn only when that position
    // falls inside the plot.
    if (x >= g.plot.left() && x <= g.plot.right()) {
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawLine(x, g.plot.top(), x, g.plot.bottom());
    }
}

} // namespace orvobox::analysis
