#include "analysis/GraphDyn.h"

#include "analysis/ExportGraphData.h"
#include "analysis/WindowParts.h"
#include "acq/Acqui.h"
#include "core/Globals.h"
#include "core/MainForm.h"
#include "dialogs/Dialogs.h"
#include "draw/Colors.h"
#include "acq/CurrentAcq.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace orvobox::analysis {

using namespace orvo::platform;
using orvo::common::Format;

// Indexed by side (1 left, 2 right, 0 unused). 0 means no mark is being dragged; markPress sets
// it, markMove reads it and markRelease clears it.
int TfmGraphDyn::PickedMark[3] = {0, 0, 0};

namespace {

// Runs at static initialisation only to register the factory; the bool itself is never read.
const bool kRegistered = [] {
    RegisterFormFactory(LibForm::GraphDyn, [](uint32_t flags) -> QWidget* {
        // The window is made only when the creation flags include ifDynForms; otherwise the
        // factory gives null.
        if (!(flags & ifDynForms)) return nullptr;
        return new TfmGraphDyn(flags);
    });
    return true;
}();

} // namespace

TfmGraphDyn* fmGraphDyn()
{
    // qobject_cast gives null when no form is registered under this key or it is not a
    // TfmGraphDyn.
    return qobject_cast<TfmGraphDyn*>(LibraryForm(LibForm::GraphDyn));
}

TfmGraphDyn::TfmGraphDyn(uint32_t initFlags, QWidget* parent)
    : AnalysisWindow(QStringLiteral("TfmGraphDyn"), dcGraphDyn, parent)
{
    resize(800, 600);
    setWindowTitle(QStringLiteral("GraphDynamique"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    buildControls(initFlags);

    // Every reference curve is dotted, min in red and max in green, the same on both charts.
    auto makeRef = [](const char* title, QColor color) {
        auto s = std::make_shared<ChartSeries>(QString::fromUtf8(title));
        s->setColor(color);
        s->setPenStyle(ChartSeries::PenStyle::Dot);
        return s;
    };
    slRefMin = makeRef("Min. Ref.", Qt::red);
    slRefMax = makeRef("Max. Ref.", QColor(0, 128, 0));
    srRefMin = makeRef("Min. Ref.", Qt::red);
    srRefMax = makeRef("Max. Ref.", QColor(0, 128, 0));
    // ClearGraph puts the four reference series, made just above, onto the charts built by
    // buildControls and sets both vertical axes to 0..1, so this order is required.
    ClearGraph();
    // Stays false until Init, so AddGraph refuses measurements before a type is set.
    Ready = false;
    applyHostFrame();
}

TfmGraphDyn::~TfmGraphDyn() = default;

void TfmGraphDyn::buildControls(uint32_t flags)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panLeft = new QFrame(this);
    panLeft->setFixedWidth(150);
    panLeft->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(panLeft);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(3);

    cbDia = new QCheckBox(libText("Diagonale"), panLeft);
    v->addWidget(cbDia);
    m_types = new QButtonGroup(this);
    rbSurface = new QRadioButton(libText("Surface"), panLeft);
    rbPMoy = new QRadioButton(libText("P. moyenne"), panLeft);
    rbPMax = new QRadioButton(libText("P. Maximale"), panLeft);
    rbSpeed = new QRadioButton(libText("Vitesse"), panLeft);
    rbRotation = new QRadioButton(libText("Rotation"), panLeft);
    // Button ids 0..4 equal the TGraphDyn type values, so the id from idClicked and the CurveType
    // of Init are both used directly as the curve type.
    int tag = 0;
    for (QRadioButton* rb : {rbSurface, rbPMoy, rbPMax, rbSpeed, rbRotation}) {
        m_types->addButton(rb, tag++);
        v->addWidget(rb);
    }
    rbSurface->setChecked(true);

    v->addLayout(widthRow(panLeft, sbWidthUp, sbWidthDown));

    cb3D = new QCheckBox(QStringLiteral("3D"), panLeft);
    cbLib = new QCheckBox(libText("Libellés"), panLeft);
    v->addWidget(cb3D);
    v->addWidget(cbLib);

    plRef = new QFrame(panLeft);
    plRef->setFrameShape(QFrame::StyledPanel);
    auto* refGrid = new QGridLayout(plRef);
    refGrid->setContentsMargins(4, 4, 4, 4);
    refGrid->setSpacing(1);
    cbRef = new QCheckBox(libText("Références"), plRef);
    cbRef->setChecked(true);
    refGrid->addWidget(cbRef, 0, 0, 1, 4);
    // The position in this array is the tag passed to the stretch handlers: 0 narrows, 1
    // heightens, 2 widens, 3 lowers the reference curves of that side.
    const Qt::ArrowType kinds[4] = {Qt::LeftArrow, Qt::UpArrow, Qt::RightArrow, Qt::DownArrow};
    refGrid->addWidget(new QLabel(QStringLiteral("G"), plRef), 1, 0, 1, 4);
    refGrid->addWidget(new QLabel(QStringLiteral("D"), plRef), 3, 0, 1, 4);
    for (int t = 0; t < 4; ++t) {
        btMoveL[t] = new QToolButton(plRef);
        btMoveL[t]->setArrowType(kinds[t]);
        btMoveL[t]->setFixedSize(22, 20);
        refGrid->addWidget(btMoveL[t], 2, t);
        btMoveR[t] = new QToolButton(plRef);
        btMoveR[t]->setArrowType(kinds[t]);
        btMoveR[t]->setFixedSize(22, 20);
        refGrid->addWidget(btMoveR[t], 4, t);
        connect(btMoveL[t], &QToolButton::clicked, this, [this, t] { btnMoveLeftClick(t); });
        // The right-side buttons stretch only the right chart's reference curves.
        connect(btMoveR[t], &QToolButton::clicked, this, [this, t] { btnMoveLeftRClick(t); });
    }
    v->addWidget(plRef);

    auto* panLegend = new QHBoxLayout;
    panLegend->setSpacing(3);
    // Swatches 1..4, one per possible measurement, hidden until AddGraph colours and shows one;
    // Col[0] is never created.
    for (int k = 1; k <= 4; ++k) {
        Col[k] = new QFrame(panLeft);
        Col[k]->setFixedSize(28, 12);
        Col[k]->setFrameShape(QFrame::Box);
        Col[k]->setAutoFillBackground(true);
        Col[k]->hide();
        panLegend->addWidget(Col[k]);
    }
    panLegend->addStretch(1);
    v->addLayout(panLegend);

    auto* raz = new QHBoxLayout;
    labRAZTime = new QLabel(libText("RAZ phases"), panLeft);
    btRazLeft = new QPushButton(QStringLiteral("G"), panLeft);
    btRazRight = new QPushButton(QStringLiteral("D"), panLeft);
    btRazLeft->setFixedWidth(24);
    btRazRight->setFixedWidth(24);
    raz->addWidget(labRAZTime, 1);
    raz->addWidget(btRazLeft);
    raz->addWidget(btRazRight);
    v->addLayout(raz);
    cbPC = new QCheckBox(libText("Pourcentages"), panLeft);
    v->addWidget(cbPC);

    v->addWidget(abscissaBox(panLeft, rdbImages, rdbTime));

    v->addStretch(1);
    btnPrint = new QPushButton(libText("&Imprimer"), panLeft);
    btnclose = new QPushButton(libText("&Fermer"), panLeft);
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnclose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    v->addWidget(btnPrint);
    v->addWidget(btnclose);
    layout->addWidget(panLeft);

    // Shown or hidden by the start flags.
    cbLib->setVisible(flags & ifGraphLabels);
    // The diagonal box follows the labels flag. Init still sets its state when it is hidden, so
    // Init's Diagonal argument applies either way.
    cbDia->setVisible(flags & ifGraphLabels);
    plRef->setVisible(flags & ifGraphRef);
    rbRotation->setVisible(flags & ifGraphRotation);
    rbSpeed->setVisible(flags & ifGraphSpeed);

    // The charts share the rest of the window equally.
    GLeft = new Chart(this);
    GRight = new Chart(this);
    for (Chart* c : {GLeft, GRight}) {
        c->setCursor(Qt::PointingHandCursor);
        c->bottomAxis().title = libText("Images");
        c->bottomAxis().labelSeparation = 40;
        c->setBottomLabels(Chart::BottomLabels::Values);
        // Report mode gets the wider bottom margin, as Init sets again.
        c->setBottomMargin((flags & ifReportMode) ? 8 : 6);
        // Room for the two rows of mark texts below the axis title.
        if (flags & ifReportMode) c->setBottomMarginMinimum(46 + QFontMetrics(c->chartFont()).height() + 4);
        c->setBackground(qcolor(clEditBackground));
        // The callback repaints this chart's background with whatever colour it is handed.
        registerEditBackground(c, [c](QColor col) { c->setBackground(col); });
        layout->addWidget(c, 1);
    }
    // After each paint, drawMarks overlays the marks of side 1 on the left chart and side 2 on the
    // right.
    GLeft->setAfterDraw([this](QPainter& p, const ChartGeometry& g) { drawMarks(1, p, g); });
    GRight->setAfterDraw([this](QPainter& p, const ChartGeometry& g) { drawMarks(2, p, g); });

    for (int side : {1, 2}) {
        Chart* c = chart(side);
        // Only a left-button press picks or adds a mark. Moves and releases pass on for every
        // button, and markMove does nothing while no mark is picked.
        connect(c, &Chart::mousePressed, this, [this, side](Qt::MouseButton b, QPointF v, int, int) {
            if (b == Qt::LeftButton) markPress(side, v.x());
        });
        connect(c, &Chart::mouseMoved, this, [this, side](Qt::MouseButtons, QPointF v) { markMove(side, v.x()); });
        connect(c, &Chart::mouseReleased, this, [this, side](Qt::MouseButton, QPointF) { markRelease(side); });
    }

    // Popup menus (tag 1 left, 2 right).
    for (int side : {1, 2}) {
        auto* menu = new QMenu(this);
        menu->addAction(libText("&Copier dans le presse-papier"), this, [this, side] { popCopyToClipClick(side); });
        QAction* save = menu->addAction(libText("&Enregistrer dans un fichier"), this, [this, side] { popSavetofileClick(side); });
        QAction* exp = menu->addAction(libText("E&xporter les séries"), this, [this, side] { popExportSeriesClick(side); });
        // In a compact host only the clipboard copy stays visible in the menu.
        if (compactHost()) {
            save->setVisible(false);
            exp->setVisible(false);
        }
        (side == 1 ? popCopyLeft : popCopyRight) = menu;
        Chart* c = chart(side);
        // Without ifChartPopups the menus are still built but never shown.
        if (flags & ifChartPopups) {
            c->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(c, &QWidget::customContextMenuRequested, this,
                    [menu, c](const QPoint& at) { menu->popup(c->mapToGlobal(at)); });
        } else {
            c->setContextMenuPolicy(Qt::NoContextMenu);
        }
    }

    // Fires only for user clicks; Init checks a button from code with the group's signals blocked.
    connect(m_types, &QButtonGroup::idClicked, this, &TfmGraphDyn::rbSurfaceClick);
    connect(cbDia, &QCheckBox::clicked, this, &TfmGraphDyn::cbDiaClick);
    connect(sbWidthUp, &QToolButton::clicked, this, &TfmGraphDyn::sbWidthUpClick);
    connect(sbWidthDown, &QToolButton::clicked, this, &TfmGraphDyn::sbWidthDownClick);
    connect(cb3D, &QCheckBox::clicked, this, &TfmGraphDyn::cb3DClick);
    connect(cbLib, &QCheckBox::clicked, this, &TfmGraphDyn::cbLibClick);
    connect(cbRef, &QCheckBox::clicked, this, &TfmGraphDyn::cbRefClick);
    // Percentages change only the mark texts, which are rebuilt at each paint, so a refresh of
    // both charts is enough.
    connect(cbPC, &QCheckBox::clicked, this, [this] {
        GLeft->refresh();
        GRight->refresh();
    });
    // Both radios go to one handler, which reads which of them is checked.
    connect(rdbImages, &QRadioButton::clicked, this, &TfmGraphDyn::rdbImagesClick);
    connect(rdbTime, &QRadioButton::clicked, this, &TfmGraphDyn::rdbImagesClick);
    connect(btRazLeft, &QPushButton::clicked, this, &TfmGraphDyn::btRazLeftClick);
    connect(btRazRight, &QPushButton::clicked, this, &TfmGraphDyn::btRazRightClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfmGraphDyn::btnPrintClick);
    connect(btnclose, &QPushButton::clicked, this, &TfmGraphDyn::btncloseClick);
}

// ---------------------------------------------------------------------------------------------
// Curves

void TfmGraphDyn::resetReferences(bool verticalToo)
{
    // Horizontal stretch goes back to 1 on every reference curve, vertical only when asked.
    // ClearGraph passes false and keeps a vertical adjustment, while Init and a type change pass
    // true and reset both.
    for (const auto& s : {slRefMin, slRefMax, srRefMin, srRefMax}) {
        s->setHStretch(1);
        if (verticalToo) s->setVStretch(1);
    }
}

// Refills the four reference curves with one point per table row whose Type matches, MaxVal to the
// max curves and MinVal to the min curves, the right copies negated when negateRight is set.
void TfmGraphDyn::readNormality(int type, bool negateRight)
{
    // Cleared first, so a missing, inactive or unreadable table leaves no band rather than the
    // band of the previous type.
    for (const auto& s : {slRefMin, slRefMax, srRefMin, srRefMax}) s->clear();
    dbe::Table* t = fmMain ? fmMain->TRef : nullptr;
    if (!t) return;
    try {
        if (!t->Active()) return;
        t->setFilter(QStringLiteral("Type=%1").arg(type));
        t->setFiltered(true);
        t->First();
        // With negateRight, a MaxVal of 12 gives 12 on the left chart and -12 on the right.
        const double sign = negateRight ? -1.0 : 1.0;
        while (!t->Eof()) {
            const double mx = t->FieldByName(QStringLiteral("MaxVal"))->AsFloat();
            const double mn = t->FieldByName(QStringLiteral("MinVal"))->AsFloat();
            slRefMax->add(ChartPoint::value(mx));
            slRefMin->add(ChartPoint::value(mn));
            srRefMax->add(ChartPoint::value(mx * sign));
            srRefMin->add(ChartPoint::value(mn * sign));
            t->Next();
        }
    } catch (...) {
        // A table that cannot be read leaves no band.
    }
    GLeft->refresh();
    GRight->refresh();
}

void TfmGraphDyn::Init(const QString& Title, int CurveType, bool Diagonal)
{
    // Any other value leaves the window as it was; button(CurveType) below needs one of the five
    // ids.
    if (CurveType < 0 || CurveType > 4) return;
    PenWidth = 1;
    setWindowTitle(Title);
    GraphType = uint8_t(CurveType);
    if (reportMode()) {
        GLeft->setBottomMargin(8);
        GRight->setBottomMargin(8);
    }
    {
        // The group's signals are blocked while its button is set from code.
        const QSignalBlocker block(m_types);
        m_types->button(CurveType)->setChecked(true);
    }
    // Every stretch factor of the four reference curves back to 1, and the band of the type,
    // the right one negated for the rotation.
    resetReferences(true);
    // Rotation is the only type whose right-foot band is negated.
    readNormality(CurveType, CurveType == gtRotation);
    {
        const QSignalBlocker block(cbDia);
        cbDia->setChecked(Diagonal);
    }
    // ClearGraph only resets the horizontal stretch and puts back the same reference series, so
    // the band just read stays.
    ClearGraph();
    SetLegend();
    // The phase reset buttons and the percentage box belong to report mode, the only mode in which
    // markPress adds or picks marks.
    if (!reportMode()) {
        labRAZTime->hide();
        btRazLeft->hide();
        btRazRight->hide();
        cbPC->hide();
    }
    // From here AddGraph and cbDiaClick take effect.
    Ready = true;
}

void TfmGraphDyn::ClearGraph()
{
    GraphCount = 0;
    resetReferences(false);
    GLeft->removeAllSeries();
    GRight->removeAllSeries();
    m_left.clear();
    m_right.clear();
    GLeft->addSeries(slRefMin);
    GLeft->addSeries(slRefMax);
    GRight->addSeries(srRefMin);
    GRight->addSeries(srRefMax);
    YMin = 0;
    YMax = 0;
    for (int k = 1; k <= 4; ++k) {
        Col[k]->setToolTip(QString());
        Col[k]->hide();
    }
    for (Chart* c : {GLeft, GRight}) {
        c->leftAxis().automatic = false;
        c->leftAxis().minimum = 0;
        c->leftAxis().maximum = 1;
        c->refresh();
    }
}

bool TfmGraphDyn::AddGraph(const QString& Legend, int32_t ID)
{
    // At most four measurements, one per swatch and per slot GraphIDs[1..4].
    if (!Ready || GraphCount >= 4) return false;
    // The row is read aside first: a row that is refused leaves the current acquisition alone.
    if (!CurrentAcq || !acqTable()) return false;
    TAcqui fresh;
    // The row goes into a local copy; a negative result or an unloaded row refuses the
    // measurement.
    if (loadInto(fresh, ID) < 0 || !fresh.Loaded) return false;
    const GaitInput in = gaitInput(fresh);
    // Only dynamic acquisitions with at least 2 images and a frequency above 0 are accepted.
    if (fresh.TypeAcq != mkDynamic || !gaitInputUsable(in)) return false;
    GaitCurvePair curves;
    try {
        curves = gaitCurves(GraphType, in, currentGaitUnits(), cbDia->isChecked());
    } catch (...) {
        return false;  // a value that cannot be rounded (results of a damaged row)
    }
    // The current acquisition is replaced only once the curves exist. The mark code relies on it
    // being the last added measurement, whose ID is stored in GraphIDs[k] below.
    CurrentAcq->swap(fresh);

    // k is the next 1-based slot; the colour index is 26 + k, so 27 for the first measurement and
    // 30 for the fourth.
    const int k = GraphCount + 1;
    auto left = std::make_shared<ChartSeries>(Legend);
    auto right = std::make_shared<ChartSeries>(Legend);
    left->setPoints(std::move(curves.left));
    right->setPoints(std::move(curves.right));
    const QColor color = qcolor(26 + k);
    for (const auto& s : {left, right}) {
        s->setColor(color);
        s->setOutline(Qt::black);
        s->setWidth(PenWidth);
        s->setValueMarks(cbLib->isChecked());
    }
    Col[k]->setToolTip(Legend);
    QPalette pal = Col[k]->palette();
    pal.setColor(QPalette::Window, color);
    Col[k]->setPalette(pal);
    Col[k]->show();

    GraphCount = uint8_t(k);
    m_left.append(left);
    m_right.append(right);
    GLeft->addSeries(left);
    GRight->addSeries(right);

    // YMin and YMax restart at 0 in ClearGraph and only widen, so the axis always includes 0.
    // Curves from -3 to 40 give an axis from -3.15 to 42.
    for (const auto& s : {left, right}) {
        double lo = 0, hi = 0;
        if (s->valueRange(lo, hi)) {
            YMin = std::min(YMin, lo);
            YMax = std::max(YMax, hi);
        }
    }
    for (Chart* c : {GLeft, GRight}) {
        c->leftAxis().automatic = false;
        c->leftAxis().minimum = 1.05 * YMin;
        // Curves that are all 0 still get a range.
        c->leftAxis().maximum = (YMin == 0 && YMax == 0) ? 1.0 : 1.05 * YMax;
        c->refresh();
    }
    // Kept so that a type or diagonal change can load each measurement again.
    GraphIDs[k] = ID;
    GraphLegends[k] = Legend;
    return true;
}

// n is read before ClearGraph zeroes GraphCount. A measurement refused now drops out, and the ones
// after it move down one slot, since AddGraph always takes the next free slot.
void TfmGraphDyn::rbSurfaceClick(int tag)
{
    if (tag < 0 || tag > 4) return;
    GraphType = uint8_t(tag);
    const int n = GraphCount;
    ClearGraph();
    for (int i = 1; i <= n; ++i) AddGraph(GraphLegends[i], GraphIDs[i]);
    // Runs after the curves are added again, so the band and both stretches match the new type.
    resetReferences(true);
    readNormality(tag, tag == gtRotation);
    SetLegend();
}

// Same reload as a type change, but the band and its stretches are kept; CalcSurMoyMax takes no
// diagonal flag, only speed and rotation do.
void TfmGraphDyn::cbDiaClick()
{
    if (!Ready) return;
    const int n = GraphCount;
    ClearGraph();
    for (int i = 1; i <= n; ++i) AddGraph(GraphLegends[i], GraphIDs[i]);
}

// The vertical-axis title comes from the unit labels: surface, pressure for both pressure types,
// speed, and the length label for rotation or any other type.
void TfmGraphDyn::SetLegend()
{
    QString title;
    switch (GraphType) {
    case gtSurface: title = Units.SurfaceLabel; break;
    case gtMeanPressure:
    case gtPeakPressure: title = Units.PressureLabel; break;
    case gtSpeed: title = Units.SpeedLabel1; break;
    default: title = Units.LengthLabel1; break;
    }
    GLeft->leftAxis().title = title;
    GRight->leftAxis().title = title;
    GLeft->refresh();
    GRight->refresh();
}

// Reads only m_left or m_right, so the reference curves that the charts also hold stay out of the
// export.
QList<const ChartSeries*> TfmGraphDyn::measurementSeries(int side) const
{
    QList<const ChartSeries*> out;
    for (const auto& s : side == 1 ? m_left : m_right) out.append(s.get());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Window

int TfmGraphDyn::ShowGraph()
{
    // Returns 0 without opening when nothing was added; otherwise runModal's result, where this
    // window ends with done(1) from the close button or Escape and done(2) from closing or reject.
    if (GraphCount == 0) return 0;
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
    if (compactHost()) {
        // The charts are copied at the size they have in the window, before it is first shown.
        if (layout()) layout()->activate();
        copyChartsForHost({{GLeft, 231}, {GRight, 232}});
    }
    return runModal();
}

bool TfmGraphDyn::SaveToFile(int chartNo, const QString& fileName, int32_t right, int32_t bottom, bool asMetafile)
{
    // Only chart 1 (left) and chart 2 (right) exist.
    if (chartNo != 1 && chartNo != 2) return false;
    return chartToFile(chart(chartNo), fileName, right, bottom, asMetafile, true);
}

void TfmGraphDyn::btncloseClick()
{
    // Marks are written once more on close. markAcquisition may first load the last measurement
    // into the current acquisition.
    if (TAcqui* a = markAcquisition()) saveMarks(*a);
    done(1);
}

void TfmGraphDyn::keyPressEvent(QKeyEvent* e)
{
    // Escape acts like the close button: marks are saved and the result is 1, unlike reject, which
    // ends with 2.
    if (e->key() == Qt::Key_Escape) {
        btncloseClick();
        return;
    }
    AnalysisWindow::keyPressEvent(e);
}

void TfmGraphDyn::closeEvent(QCloseEvent* e)
{
    e->accept();
    done(2);
}

void TfmGraphDyn::reject()
{
    done(2);
}

void TfmGraphDyn::btnPrintClick()
{
    if (GraphCount == 0) return;
    // The print request carries the current type and only the first measurement's ID.
    printRequest(0, GraphType, GraphIDs[1], btnPrint);
}

void TfmGraphDyn::SetGraphPenWidth()
{
    for (Chart* c : {GLeft, GRight}) {
        for (const auto& s : c->series()) s->setWidth(PenWidth);
        c->refresh();
    }
}

void TfmGraphDyn::sbWidthDownClick()
{
    // The pen width stays within 1..10 and is applied to every series, reference curves included.
    if (PenWidth > 1) --PenWidth;
    SetGraphPenWidth();
}

void TfmGraphDyn::sbWidthUpClick()
{
    if (PenWidth < 10) ++PenWidth;
    SetGraphPenWidth();
}

void TfmGraphDyn::cb3DClick()
{
    GLeft->setView3D(cb3D->isChecked());
    GRight->setView3D(cb3D->isChecked());
}

void TfmGraphDyn::cbLibClick()
{
    for (const auto& s : m_left) s->setValueMarks(cbLib->isChecked());
    for (const auto& s : m_right) s->setValueMarks(cbLib->isChecked());
    GLeft->refresh();
    GRight->refresh();
}

void TfmGraphDyn::cbRefClick()
{
    const bool on = cbRef->isChecked();
    for (const auto& s : {slRefMin, slRefMax, srRefMin, srRefMax}) s->setActive(on);
    for (int t = 0; t < 4; ++t) {
        btMoveL[t]->setEnabled(on);
        btMoveR[t]->setEnabled(on);
    }
    GLeft->refresh();
    GRight->refresh();
}

namespace {
// Steps of 0.05 per click; from 1, two clicks on the left arrow give a horizontal stretch of 0.9.
void stretch(ChartSeries& s, int tag)
{
    switch (tag) {
    case 0: s.setHStretch(s.hStretch() - 0.05); break;
    case 1: s.setVStretch(s.vStretch() + 0.05); break;
    case 2: s.setHStretch(s.hStretch() + 0.05); break;
    case 3: s.setVStretch(s.vStretch() - 0.05); break;
    default: break;
    }
}
} // namespace

void TfmGraphDyn::btnMoveLeftClick(int tag)
{
    stretch(*slRefMin, tag);
    stretch(*slRefMax, tag);
    GLeft->refresh();
}

void TfmGraphDyn::btnMoveLeftRClick(int tag)
{
    stretch(*srRefMin, tag);
    stretch(*srRefMax, tag);
    GRight->refresh();
}

// Images shows the index values, Time the points' own labels; the axis title takes the checked
// radio's text.
void TfmGraphDyn::rdbImagesClick()
{
    const bool images = rdbImages->isChecked();
    for (Chart* c : {GLeft, GRight}) {
        c->setBottomLabels(images ? Chart::BottomLabels::Values : Chart::BottomLabels::PointLabels);
        c->bottomAxis().title = images ? rdbImages->text() : rdbTime->text();
        c->refresh();
    }
}

void TfmGraphDyn::popCopyToClipClick(int tag)
{
    Chart* c = chart(tag);
    c->copyToClipboard(c->size(), true);
}

void TfmGraphDyn::popSavetofileClick(int tag)
{
    if (!fmMain) return;
    // The main form's shared save dialog is used; a cancel or an empty selection writes nothing.
    QFileDialog* dlg = fmMain->saveDialog();
    dlg->setNameFilter(QStringLiteral("Fichiers bitmap (*.bmp)"));
    dlg->setDefaultSuffix(QStringLiteral("bmp"));
    dlg->selectFile(QStringLiteral("graph.bmp"));
    if (dialogs().execDialog(dlg, QStringLiteral("SaveDia")) != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return;
    const QString file = dlg->selectedFiles().first();
    Chart* c = chart(tag);
    if (!c->saveBitmap(file, c->size()))
        messageBox(QStringLiteral("Impossible d'écrire le fichier %1.").arg(file), QApplication::applicationName(),
                   Buttons::Ok, Icon::Error, this);
}

void TfmGraphDyn::popExportSeriesClick(int tag)
{
    TfmExportGraphData dlg(this);
    dlg.ShowModal(measurementSeries(tag));
}

// ---------------------------------------------------------------------------------------------
// Time marks

TAcqui* TfmGraphDyn::markAcquisition() const
{
    // Marks belong to the last added measurement. It is accepted only when loadCurrent succeeds
    // and the current acquisition is loaded and carries that ID.
    if (GraphCount == 0 || !CurrentAcq) return nullptr;
    const int32_t id = GraphIDs[GraphCount];
    if (loadCurrent(id) < 0 || !CurrentAcq->Loaded || CurrentAcq->ID_Acq != id) return nullptr;
    return CurrentAcq;
}

void TfmGraphDyn::saveMarks(TAcqui& acq)
{
    // A failed write is ignored; the marks stay in the acquisition and are still drawn.
    if (dbe::Table* t = acqTable()) {
        try {
            acq.SaveTimeMarks(*t);
        } catch (...) {
        }
    }
}

void TfmGraphDyn::markPress(int side, double value)
{
    // Cleared first, so a press outside report mode or off every mark leaves nothing to drag.
    PickedMark[side] = 0;
    if (!reportMode()) return;
    TAcqui* a = markAcquisition();
    if (!a) return;
    const int pos = int(orvo::common::Round(value));
    uint16_t& count = side == 1 ? a->NbMarksLeft : a->NbMarksRight;
    int32_t* marks = a->I.data() + (side == 1 ? 0 : 4);
    if (count >= 4) {
        // Searches from the last mark, so with two marks on one index the later one is picked.
        for (int i = 4; i >= 1; --i)
            if (marks[i - 1] == pos) {
                PickedMark[side] = i;
                break;
            }
        return;
    }
    // Positions outside 1..xMax of the drawn plot add nothing.
    if (pos < 1 || pos > chart(side)->currentGeometry().xMax) return;
    ++count;
    marks[count - 1] = pos;
    saveMarks(*a);
    chart(side)->refresh();
}

void TfmGraphDyn::markMove(int side, double value)
{
    const int picked = PickedMark[side];
    if (picked == 0) return;
    TAcqui* a = markAcquisition();
    if (!a) return;
    // The picked mark follows the rounded pointer within 1..xMax. Each real change is redrawn and
    // saved, so a drag writes the row once per new index.
    const int pos = int(orvo::common::Round(value));
    if (pos < 1 || pos > chart(side)->currentGeometry().xMax) return;
    int32_t& mark = a->I[(side == 1 ? 0 : 4) + picked - 1];
    if (mark == pos) return;
    mark = pos;
    chart(side)->refresh();
    saveMarks(*a);
}

void TfmGraphDyn::markRelease(int side)
{
    PickedMark[side] = 0;
}

void TfmGraphDyn::btRazLeftClick()
{
    if (TAcqui* a = markAcquisition()) {
        a->NbMarksLeft = 0;
        // -1 marks a slot as unset; drawMarks and markTexts skip negative marks.
        for (int i = 0; i < 4; ++i) a->I[i] = -1;
        saveMarks(*a);
    }
    GLeft->refresh();
}

void TfmGraphDyn::btRazRightClick()
{
    if (TAcqui* a = markAcquisition()) {
        a->NbMarksRight = 0;
        for (int i = 4; i < 8; ++i) a->I[i] = -1;
        saveMarks(*a);
    }
    GRight->refresh();
}

// One text per set mark at offset 46, with x at 5, 95, 185 and 275, each a phase label plus its
// time. One text per phase between consecutive marks at offset 30, with x at 50, 150 and 250.
// fitMarkTexts then places them within the width.
QList<TfmGraphDyn::MarkText> TfmGraphDyn::markTexts(int side, int width) const
{
    QList<MarkText> out;
    if (GraphCount == 0 || !CurrentAcq || CurrentAcq->ID_Acq != GraphIDs[GraphCount]) return out;
    const TAcqui& a = *CurrentAcq;
    const int count = std::min<int>(4, side == 1 ? a.NbMarksLeft : a.NbMarksRight);
    if (count == 0) return out;
    const int32_t* marks = a.I.data() + (side == 1 ? 0 : 4);
    // H, the image count of one foot, is the base of the percentages, and P is the image period in
    // ms. With 200 images at 100 Hz, H is 100 and P is 10, so a mark at image 25 reads 250 ms or
    // 25.0 %.
    const int H = a.NbImages / 2;
    const double P = a.Frequence > 0 ? 1000.0 / a.Frequence : 0;
    const bool percent = cbPC->isChecked();
    auto suffix = [&](double images) {
        if (percent) return Format(QStringLiteral(" / %3.1f %%"), {H > 0 ? images / H * 100 : 0.0});
        return Format(QStringLiteral(" / %4.0f ms"), {images * P});
    };
    for (int i = 1; i <= count; ++i) {
        const int m = marks[i - 1];
        if (m < 0) continue;
        out.append({(i - 1) * 90 + 5, 46, gaitPhaseLabel(i - 1) + suffix(m)});
    }
    // Phase ph spans marks ph - 1 and ph (0-based), so three phases need four marks.
    for (int ph = 1; ph <= 3 && ph + 1 <= count; ++ph)
        out.append({ph * 100 - 50, 30, libText(QStringLiteral("Ph%1").arg(ph)) + suffix(marks[ph] - marks[ph - 1])});
    const Chart* c = side == 1 ? GLeft : GRight;
    const QFontMetrics fm(c->chartFont());
    fitMarkTexts(out, [&fm](const QString& t) { return fm.horizontalAdvance(t); }, width > 0 ? width : c->width());
    return out;
}

// A grey vertical line is drawn through the plot at each set mark, with its phase label just above
// the plot bottom. The mark and phase texts then go below the axis title, placed for the painted
// width.
void TfmGraphDyn::drawMarks(int side, QPainter& p, const ChartGeometry& g)
{
    // Marks are drawn only while the current acquisition is the last added measurement, the same
    // guard as markTexts.
    if (GraphCount == 0 || !CurrentAcq || CurrentAcq->ID_Acq != GraphIDs[GraphCount]) return;
    const TAcqui& a = *CurrentAcq;
    const int count = std::min<int>(4, side == 1 ? a.NbMarksLeft : a.NbMarksRight);
    if (count == 0) return;
    const int32_t* marks = a.I.data() + (side == 1 ? 0 : 4);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    const QFontMetrics fm(p.font());
    for (int i = 1; i <= count; ++i) {
        const int m = marks[i - 1];
        if (m < 0) continue;
        // The mark's image index is converted to a pixel and rounded to the nearest column.
        const int x = int(std::lround(g.xToPixel(m)));
        p.drawLine(x, g.plot.top(), x, g.plot.bottom());
        p.drawText(QPoint(x + 2, g.plot.bottom() - 14 + fm.ascent()), gaitPhaseLabel(i - 1));
    }
    const int B = g.titleBottom;
    for (const MarkText& t : markTexts(side, g.size.width())) p.drawText(QPoint(t.x, B + t.dy + fm.ascent()), t.text);
}

} // namespace orvobox::analysis
