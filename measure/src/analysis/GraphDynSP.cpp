#include "analysis/GraphDynSP.h"

#include "acq/Acqui.h"
#include "acq/CurrentAcq.h"
#include "analysis/CurveWindowParts.h"
#include "analysis/GraphDynLR.h"
#include "core/Globals.h"
#include "dialogs/Dialogs.h"
#include "draw/Colors.h"

#include <orvo/common/Delphi.h>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvobox::analysis {

using namespace orvo::platform;

// Static and shared by every window of this class: 1 to 4 names the mark being dragged and 0 means
// none; markPress sets it, and release and the destructor clear it.
int TfmGraphDynSP::PickedMark = 0;

TfmGraphDynSP::TfmGraphDynSP(QWidget* parent) : AnalysisWindow(QStringLiteral("TfmGraphDynSP"), 0, parent)
{
    resize(800, 600);
    buildControls();
    applyHostFrame({.onTopAfterPrint = false});   // its print request leaves the on-top state alone
}

TfmGraphDynSP::~TfmGraphDynSP()
{
    // Resets the shared drag state so that the next window does not start with a picked mark.
    PickedMark = 0;
}

void TfmGraphDynSP::buildControls()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* panLeft = new QFrame(this);
    panLeft->setFixedWidth(150);
    panLeft->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(panLeft);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(3);

    btRaz = new QPushButton(libText("&RAZ phases"), panLeft);
    cbPC = new QCheckBox(libText("Pourcentages"), panLeft);
    cb3D = new QCheckBox(QStringLiteral("3D"), panLeft);
    v->addWidget(btRaz);
    v->addWidget(cbPC);
    v->addWidget(cb3D);
    v->addLayout(widthRow(panLeft, sbWidthUp, sbWidthDown));

    v->addWidget(abscissaBox(panLeft, rdbImages, rdbTime));
    v->addStretch(1);
    btnPrint = new QPushButton(libText("&Imprimer"), panLeft);
    btnclose = new QPushButton(libText("&Fermer"), panLeft);
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnclose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    v->addWidget(btnPrint);
    v->addWidget(btnclose);
    layout->addWidget(panLeft);

    ch = new Chart(this);
    sSurf = std::make_shared<ChartSeries>(libText("Surface"));
    sSurf->setColor(Qt::red);
    // Surface is plotted against the right axis, whose title SetLegend sets to the surface unit.
    sSurf->setOnRightAxis(true);
    sMax = std::make_shared<ChartSeries>(libText("Pression maximale"));
    sMax->setColor(Qt::blue);
    sAvg = std::make_shared<ChartSeries>(libText("Pression moyenne"));
    sAvg->setColor(QColor(0x00, 0x80, 0x40));  // TColor 4227072
    ch->addSeries(sSurf);
    ch->addSeries(sMax);
    ch->addSeries(sAvg);
    ch->setCursor(Qt::PointingHandCursor);
    ch->bottomAxis().title = libText("Images");
    ch->setBottomLabels(Chart::BottomLabels::Values);
    ch->setBottomMargin(reportMode() ? 8 : 6);
    // Room for the legend, and in report mode for the two rows of mark texts under the plot.
    const int th = QFontMetrics(ch->chartFont()).height();
    // Example with a 15-pixel text height: underPlot is 6 + 15 + 15 + 4 + 2 = 42, so the minimum
    // is 71 + 30 + 12 - 42 = 71 in report mode and 15 + 8 = 23 otherwise; the 71 must stay equal
    // to the one drawMarks uses to place the legend.
    const int underPlot = 6 + th + th + 4 + 2;  // bottom labels and title band
    ch->setBottomMarginMinimum(reportMode() ? 71 + 2 * th + 12 - underPlot : th + 8);
    ch->setBackground(qcolor(clEditBackground));
    // Registered so that a later change of the edit background colour reaches the chart.
    registerEditBackground(ch, [this](QColor col) { ch->setBackground(col); });
    ch->setAfterDraw([this](QPainter& p, const ChartGeometry& g) { drawMarks(p, g); });
    layout->addWidget(ch, 1);
    // Only a left press can place or pick a mark; moves go to markMove, which does nothing while
    // no mark is picked.
    connect(ch, &Chart::mousePressed, this, [this](Qt::MouseButton b, QPointF val, int, int) {
        if (b == Qt::LeftButton) markPress(val.x());
    });
    connect(ch, &Chart::mouseMoved, this, [this](Qt::MouseButtons, QPointF val) { markMove(val.x()); });
    connect(ch, &Chart::mouseReleased, this, [this](Qt::MouseButton, QPointF) { markRelease(); });

    popup = new QMenu(this);
    popup->addAction(libText("&Copier dans le presse-papier"), this, &TfmGraphDynSP::popCopyToClipClick);
    QAction* save = popup->addAction(libText("&Enregistrer dans un fichier"), this, &TfmGraphDynSP::popSaveToFileClick);
    if (compactHost()) save->setVisible(false);
    if (chartPopups()) {
        ch->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(ch, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { popup->popup(ch->mapToGlobal(at)); });
    } else {
        ch->setContextMenuPolicy(Qt::NoContextMenu);
    }
    // Marks and percentages are used only in report mode, so their controls are hidden otherwise.
    if (!reportMode()) {
        btRaz->hide();
        cbPC->hide();
    }

    connect(btRaz, &QPushButton::clicked, this, &TfmGraphDynSP::btRazClick);
    // A refresh is enough here because markTexts reads the percentage box while the chart draws.
    connect(cbPC, &QCheckBox::clicked, ch, &Chart::refresh);
    connect(cb3D, &QCheckBox::clicked, this, &TfmGraphDynSP::cb3DClick);
    connect(sbWidthUp, &QToolButton::clicked, this, &TfmGraphDynSP::sbWidthUpClick);
    connect(sbWidthDown, &QToolButton::clicked, this, &TfmGraphDynSP::sbWidthDownClick);
    connect(rdbImages, &QRadioButton::clicked, this, &TfmGraphDynSP::rdbImagesClick);
    connect(rdbTime, &QRadioButton::clicked, this, &TfmGraphDynSP::rdbImagesClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfmGraphDynSP::btnPrintClick);
    connect(btnclose, &QPushButton::clicked, this, [this] { done(1); });
}

bool TfmGraphDynSP::GraphDynSPInit()
{
    PenWidth = 1;
    if (reportMode()) ch->setBottomMargin(8);
    TAcqui* a = loadCurveAcquisition(ID);
    if (!a) return false;
    const LoadInput in = loadInput(*a);
    const LoadUnits u = currentLoadUnits();
    const int H = in.nbImages / 2;
    // Each series starts as a single point at 0 labelled "0", and the title starts empty; these
    // stay when Side is neither 1 nor 2.
    const QString zero = QStringLiteral("0");
    sSurf->setPoints({ChartPoint::value(0, zero)});
    sMax->setPoints({ChartPoint::value(0, zero)});
    sAvg->setPoints({ChartPoint::value(0, zero)});
    ch->setTitle(QString());
    if (Side == 1 || Side == 2) {
        ch->setTitle(libText(Side == 1 ? "Pied gauche" : "Pied droit"));
        // The left foot uses frames 0 to H-1 and the right foot H to the last frame, both
        // formatted with the unit formats; for example, 40 frames give H = 20, left 0 to 19 and
        // right 20 to 39.
        const FootCurves c = Side == 1 ? footCurves(in, 0, H - 1, u, {u.surfFormat, u.pressureFormat})
                                       : footCurves(in, H, in.nbImages - 1, u, {u.surfFormat, u.pressureFormat});
        sSurf->setPoints(c.surface);
        sMax->setPoints(c.peak);
        sAvg->setPoints(c.mean);
    }
    SetGraphPenWidth();
    SetLegend();
    return true;
}

void TfmGraphDynSP::SetLegend()
{
    ch->leftAxis().title = Units.PressureLabel;
    ch->rightAxis().title = Units.SurfaceLabel;
    ch->refresh();
}

void TfmGraphDynSP::SetGraphPenWidth()
{
    for (const auto& s : {sSurf, sMax, sAvg}) s->setWidth(PenWidth);
    ch->refresh();
}

void TfmGraphDynSP::sbWidthUpClick()
{
    // PenWidth stays within 1 to 10.
    if (PenWidth < 10) ++PenWidth;
    SetGraphPenWidth();
}

void TfmGraphDynSP::sbWidthDownClick()
{
    if (PenWidth > 1) --PenWidth;
    SetGraphPenWidth();
}

void TfmGraphDynSP::cb3DClick()
{
    ch->setView3D(cb3D->isChecked());
}

void TfmGraphDynSP::rdbImagesClick()
{
    const bool images = rdbImages->isChecked();
    ch->setBottomLabels(images ? Chart::BottomLabels::Values : Chart::BottomLabels::PointLabels);
    // The bottom axis title follows the text of the checked radio button.
    ch->bottomAxis().title = images ? rdbImages->text() : rdbTime->text();
    ch->refresh();
}

void TfmGraphDynSP::btnPrintClick()
{
    printRequest(5, 0, ID, btnPrint);
}

bool TfmGraphDynSP::SaveToFile(const QString& fileName, int32_t right, int32_t bottom, bool asMetafile)
{
    return chartToFile(ch, fileName, right, bottom, asMetafile, true);
}

void TfmGraphDynSP::popCopyToClipClick()
{
    ch->copyToClipboard(ch->size(), true);
}

void TfmGraphDynSP::popSaveToFileClick()
{
    saveChartWithDialog(ch, this);
}

// ---------------------------------------------------------------------------------------------
// Time marks of the window's foot

TAcqui* TfmGraphDynSP::markAcquisition() const
{
    // Gives the acquisition the marks belong to, only for Side 1 or 2, and only after
    // loadCurrent(ID) succeeds and CurrentAcq is loaded with this ID; otherwise it gives null.
    if ((Side != 1 && Side != 2) || !CurrentAcq) return nullptr;
    if (loadCurrent(ID) < 0 || !CurrentAcq->Loaded || CurrentAcq->ID_Acq != ID) return nullptr;
    return CurrentAcq;
}

void TfmGraphDynSP::saveMarks()
{
    TAcqui* a = markAcquisition();
    dbe::Table* t = acqTable();
    // Without an acquisition or a table, nothing is written.
    if (!a || !t) return;
    try {
        // Any exception from the save is caught and dropped, so the marks already changed in
        // memory stay as they are.
        a->SaveTimeMarks(*t);
    } catch (...) {
    }
}

void TfmGraphDynSP::markPress(double value)
{
    // Cleared first so that a press which does not land on a mark leaves nothing to drag.
    PickedMark = 0;
    if (!reportMode()) return;
    TAcqui* a = markAcquisition();
    if (!a || !std::isfinite(value)) return;
    // The clamp keeps the rounded value within int range; for example, 37.4 becomes 37.
    const int pos = int(orvo::common::Round(std::clamp(value, -1e9, 1e9)));
    uint16_t& count = Side == 1 ? a->NbMarksLeft : a->NbMarksRight;
    // Left marks are I[0..3] and right marks I[4..7]; count is a reference, so incrementing it
    // updates the acquisition itself.
    int32_t* marks = a->I.data() + (Side == 1 ? 0 : 4);
    // With four marks, a press only picks the mark whose position equals the rounded value
    // exactly, searching from the fourth mark down, and adds nothing; with fewer than four marks,
    // no mark can be picked for dragging.
    if (count >= 4) {
        for (int i = 4; i >= 1; --i)
            if (marks[i - 1] == pos) {
                PickedMark = i;
                break;
            }
        return;
    }
    // A mark names an image of the foot: none left of the curve or right of the axis end, where a
    // drag never takes one either.
    if (pos < 1 || pos > ch->currentGeometry().xMax) return;
    // Example: with two marks, a press at 37.4 stores 37 in marks[2] and raises the count to 3,
    // then saves and redraws.
    ++count;
    marks[count - 1] = pos;
    saveMarks();
    ch->refresh();
}

void TfmGraphDynSP::markMove(double value)
{
    if (PickedMark == 0 || !std::isfinite(value)) return;
    TAcqui* a = markAcquisition();
    if (!a) return;
    const int pos = int(orvo::common::Round(std::clamp(value, -1e9, 1e9)));
    // Positions outside 1 to the axis maximum are ignored, so a dragged mark keeps its last
    // accepted position.
    if (pos < 1 || pos > ch->currentGeometry().xMax) return;
    a->I[(Side == 1 ? 0 : 4) + PickedMark - 1] = pos;
    ch->refresh();
    // Each move saves the marks, not only the release.
    saveMarks();
}

void TfmGraphDynSP::markRelease()
{
    PickedMark = 0;
}

void TfmGraphDynSP::btRazClick()
{
    if (TAcqui* a = markAcquisition()) {
        (Side == 1 ? a->NbMarksLeft : a->NbMarksRight) = 0;
        // The count is zeroed and all four slots are set to -1, which drawMarks skips.
        for (int i = 0; i < 4; ++i) a->I[(Side == 1 ? 0 : 4) + i] = -1;
        saveMarks();
    }
    // The chart is redrawn even when there was no acquisition to clear.
    ch->refresh();
}

QList<MarkText> TfmGraphDynSP::markTexts(int width) const
{
    // Returns no texts unless Side is 1 or 2, CurrentAcq holds this ID and report mode is on.
    if ((Side != 1 && Side != 2) || !CurrentAcq || CurrentAcq->ID_Acq != ID || !reportMode()) return {};
    const TAcqui& a = *CurrentAcq;
    const QStringList names{gaitPhaseLabel(0), gaitPhaseLabel(1), gaitPhaseLabel(2), gaitPhaseLabel(3),
                            libText("Ph1"), libText("Ph2"), libText("Ph3")};
    // Centred on the drawing: a chart saved for a report is not as wide as the window's.
    if (width <= 0) width = ch->width();
    // singleFootMarkTexts gets this foot's mark slots and count, the frames per foot (half of
    // NbImages), the frequency, the percentage choice and the width; fitMarkTexts then adjusts the
    // texts using the chart font's text widths and that width.
    QList<MarkText> out = singleFootMarkTexts(a.I.data() + (Side == 1 ? 0 : 4), Side == 1 ? a.NbMarksLeft : a.NbMarksRight,
                                              a.NbImages / 2, a.Frequence, cbPC->isChecked(), width, names);
    const QFontMetrics fm(ch->chartFont());
    fitMarkTexts(out, [&fm](const QString& t) { return fm.horizontalAdvance(t); }, width);
    return out;
}

void TfmGraphDynSP::drawMarks(QPainter& p, const ChartGeometry& g)
{
    const QFontMetrics fm(p.font());
    // The legend, under the axis title (under the mark texts in report mode).
    int x = g.plot.left();
    // The 71 matches the report-mode bottom margin minimum set in buildControls; outside report
    // mode the legend sits under the title band.
    const int ly = reportMode() ? g.plot.bottom() + 71 + fm.height() + 4 : g.titleBottom + 4;
    for (const auto& s : {sSurf, sMax, sAvg}) {
        p.setPen(QPen(s->color(), 2));
        p.drawLine(x, ly + fm.height() / 2, x + 18, ly + fm.height() / 2);
        p.setPen(Qt::black);
        p.drawText(QPoint(x + 22, ly + fm.ascent()), s->title());
        // Each legend entry takes an 18-pixel swatch, places its text at offset 22 and leaves a
        // 16-pixel gap after the text.
        x += 22 + fm.horizontalAdvance(s->title()) + 16;
    }
    // Marks are drawn only under the same conditions that markTexts checks.
    if ((Side != 1 && Side != 2) || !CurrentAcq || CurrentAcq->ID_Acq != ID || !reportMode()) return;
    const TAcqui& a = *CurrentAcq;
    // At most four marks are drawn, even if the stored count is larger.
    const int count = std::min<int>(4, Side == 1 ? a.NbMarksLeft : a.NbMarksRight);
    const int32_t* marks = a.I.data() + (Side == 1 ? 0 : 4);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= count; ++i) {
        const int m = marks[i - 1];
        // Cleared slots holding -1 are skipped.
        if (m < 0) continue;
        const int mx = int(std::lround(g.xToPixel(m)));
        p.drawLine(mx, g.plot.top(), mx, g.plot.bottom());
        // Each mark line gets its phase label just above the plot's bottom edge.
        p.drawText(QPoint(mx + 2, g.plot.bottom() - 14 + fm.ascent()), gaitPhaseLabel(i - 1));
    }
    const int B = g.plot.bottom();
    // Passing the drawing's own width, not the window's, lets a chart rendered at another size lay
    // out its texts for that size.
    for (const MarkText& t : markTexts(g.size.width())) p.drawText(QPoint(t.x, B + t.dy + fm.ascent()), t.text);
}

} // namespace orvobox::analysis
