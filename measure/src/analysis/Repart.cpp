/*
 * Shows how the load of one image spreads over the foot. A 400x400 foot image sits under a
 * transparent mask, with row profiles on its left and right, a column profile below and quadrant
 * pies in the bottom corners. Init loads the acquisition twice. Source draws the image; Doubled,
 * filled by makeDoubledCopy from Source's current image, feeds the profiles and percentages.
 * Pressing or dragging on the mask snaps a crosshair to a sensor and stores its cell (CrossColumn,
 * CrossRow) and pixel (LastX, LastY). The mask and each profile chart's after-draw hook paint the
 * crosshair lines, and DisplayResults recomputes both pies. A dynamic acquisition uses only the
 * left profile and pie. LastX below 0 means no crosshair.
 */
#include "analysis/Repart.h"

#include "acq/Acqui.h"
#include "acq/CurrentAcq.h"
#include "analysis/WindowParts.h"
#include "core/Globals.h"
#include "core/Pictures.h"
#include "draw/AcquiDraw.h"
#include "draw/Colors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace orvobox::analysis {

using namespace orvo::platform;

namespace {

constexpr int kImageSide = 400;          // the foot image and its mask
// The pies share this width so they line up under the profile charts.
constexpr int kProfileWidth = 195;
constexpr int kBottomHeight = 129;
constexpr int kPieHeight = 170;

std::shared_ptr<ChartSeries> profileSeries(bool freeX)
{
    auto s = std::make_shared<ChartSeries>();
    s->setColor(Qt::red);
    s->setFreeX(freeX);
    return s;
}

// A chart without axes, legend, title, zoom or margins.
Chart* bareChart(QWidget* parent, QSize size)
{
    auto* c = new Chart(parent);
    c->setFixedSize(size);
    c->setZeroMargins(true);
    for (ChartAxis* a : {&c->leftAxis(), &c->bottomAxis()}) {
        a->visible = false;
        a->grid = false;
    }
    c->setZoomEnabled(false);
    c->setBackground(qcolor(clEditBackground));
    // The callback keeps the background in step with later changes of the edit background colour.
    registerEditBackground(c, [c](QColor col) { c->setBackground(col); });
    return c;
}

// The top of a profile's value range: its largest value with a little room, 1 for an empty one.
double topOf(const QVector<double>& v)
{
    // Starting at 0 ignores negative values. Example: a largest value of 20 gives a top of 21, and
    // an empty or all-zero profile gives 1, so the axis never has a zero range.
    double top = 0;
    for (double x : v) top = std::max(top, x);
    return top > 0 ? top * 1.05 : 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Mask

RepartMask::RepartMask(TfmRepart* form, QWidget* parent) : QWidget(parent), m_form(form)
{
    setCursor(Qt::PointingHandCursor);
    // Lets the foot image underneath show through; only the crosshair is painted here.
    setAttribute(Qt::WA_TranslucentBackground);
}

void RepartMask::paintEvent(QPaintEvent*)
{
    // No crosshair yet; the mask stays fully transparent.
    if (m_form->LastX < 0) return;
    QPainter p(this);
    p.setPen(QPen(pen, 1));
    // Both lines span the whole mask through the crosshair point.
    p.drawLine(m_form->LastX, 0, m_form->LastX, height());
    p.drawLine(0, m_form->LastY, width(), m_form->LastY);
}

void RepartMask::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) m_form->MaskMouseDown(e->position().toPoint());
}

void RepartMask::mouseMoveEvent(QMouseEvent* e)
{
    // Every move is passed on; MaskMouseMove ignores moves made without a pressed button.
    m_form->MaskMouseMove(e->position().toPoint());
}

void RepartMask::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) m_form->MaskMouseUp();
}

// ---------------------------------------------------------------------------------------------
// The window

TfmRepart::TfmRepart(QWidget* parent)
    : AnalysisWindow(QStringLiteral("TfmRepart"), dcRepartition, parent),
      Source(std::make_unique<TAcqui>()),
      Doubled(std::make_unique<TAcqui>())
{
    buildControls();
    // Single border, system menu only.
    applyHostFrame({.sizeable = false, .minMaxButtons = false});
}

TfmRepart::~TfmRepart() = default;

void TfmRepart::buildControls()
{
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    labLEftFoot = new QLabel(libText("Pied gauche"), this);
    labRightFoot = new QLabel(libText("Pied droit"), this);
    for (QLabel* l : {labLEftFoot, labRightFoot}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignHCenter);
        // Ignored width keeps the caption from widening its grid column. Retaining the size when
        // hidden keeps the grid in shape once Init hides the labels for a dynamic acquisition.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QSizePolicy keep = l->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        l->setSizePolicy(keep);
    }
    grid->addWidget(labLEftFoot, 0, 0);
    grid->addWidget(labRightFoot, 0, 2);

    // Profiles are as tall as the image, and the bottom chart is as wide as it, so their axes line
    // up with the sensor grid.
    chProfilL = bareChart(this, {kProfileWidth, kImageSide});
    chProfilR = bareChart(this, {kProfileWidth, kImageSide});
    chBottom = bareChart(this, {kImageSide, kBottomHeight});
    chPieL = bareChart(this, {kProfileWidth, kPieHeight});
    chPieR = bareChart(this, {kProfileWidth, kPieHeight});
    // The row profiles: value across (growing to the left on the left chart), row 1 at the top.
    chProfilL->bottomAxis().inverted = true;
    for (Chart* c : {chProfilL, chProfilR}) {
        // With the row axis inverted, row 1 is at the top, as in the image.
        c->leftAxis().inverted = true;
        // Ranges are set by fillProfiles.
        c->leftAxis().automatic = false;
        c->bottomAxis().automatic = false;
    }
    chBottom->leftAxis().automatic = false;
    chBottom->bottomAxis().automatic = false;
    sBottomL = profileSeries(false);
    sProfilL = profileSeries(true);
    sProfilR = profileSeries(true);
    chBottom->addSeries(sBottomL);
    chProfilL->addSeries(sProfilL);
    chProfilR->addSeries(sProfilR);
    for (Chart* c : {chProfilL, chProfilR, chBottom})
        c->setAfterDraw([this, c](QPainter& p, const ChartGeometry& g) { drawChartLines(p, g, c); });

    // Tag 1 is the left pie and tag 2 the right pie; the hook adds corner swatches and percentage
    // labels.
    int tag = 1;
    for (Chart* c : {chPieL, chPieR}) {
        auto s = std::make_shared<ChartSeries>(QString(), ChartSeries::Kind::Pie);
        s->setMarkFormat(QStringLiteral("##0 %"));
        c->addSeries(s);
        c->setView3D(true);
        c->setDepthPercent(10);
        c->setAfterDraw([this, tag](QPainter& p, const ChartGeometry&) { chPieLAfterDraw(p, tag); });
        (tag == 1 ? sPieL : sPieR) = s;
        ++tag;
    }
    for (Chart* c : {chProfilR, chPieR}) {
        // Hidden right-hand charts keep their space, so the image stays centred.
        QSizePolicy keep = c->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        c->setSizePolicy(keep);
    }

    auto* foot = new PaintPanel(this);
    foot->setFixedSize(kImageSide, kImageSide);
    foot->setPaint([this](QPainter& p, QSize size) { dpFootPaint(p, size); });
    dpFoot = foot;
    // A child covering the image exactly, so mask coordinates are image pixels.
    Mask = new RepartMask(this, dpFoot);
    Mask->setGeometry(0, 0, kImageSide, kImageSide);

    grid->addWidget(chProfilL, 1, 0);
    grid->addWidget(dpFoot, 1, 1);
    grid->addWidget(chProfilR, 1, 2);
    grid->addWidget(chPieL, 2, 0, Qt::AlignTop);
    grid->addWidget(chBottom, 2, 1, Qt::AlignTop);
    grid->addWidget(chPieR, 2, 2, Qt::AlignTop);

    btPrint = new QPushButton(libText("&Imprimer"), this);
    btClose = new QPushButton(libText("&Fermer"), this);
    btPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btPrint);
    buttons->addWidget(btClose);

    // The image, its profiles and pies keep their sizes: on a screen too small for them they
    // scroll, while the buttons stay at the bottom of the window.
    auto* content = new QWidget;
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addLayout(grid);
    centre->addStretch(1);
    auto* middle = new QVBoxLayout(content);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addStretch(1);
    middle->addLayout(centre);
    middle->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollRepart"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    outer->addLayout(buttons);

    connect(btPrint, &QPushButton::clicked, this, &TfmRepart::btPrintClick);
    connect(btClose, &QPushButton::clicked, this, [this] { done(1); });
}

bool TfmRepart::dynamic() const
{
    return Source->TypeAcq == mkDynamic;
}

int TfmRepart::Init(int32_t ID, uint16_t Image, uint8_t Side)
{
    // -1 when the load fails or leaves the acquisition unloaded.
    if (loadInto(*Source, ID) < 0 || !Source->Loaded) return -1;
    // The check works on a copy; the unchanged Image is what mapImage receives below.
    uint16_t checked = Image;
    if (!Source->CheckImageNumber(checked, QStringLiteral("OVRepart"))) return -5;
    Source->CurSide = Side;
    if (dynamic()) {
        labLEftFoot->hide();
        labRightFoot->hide();
    }
    // mapImage gives a 1-based image number, and CurImage is 0-based.
    Source->CurImage = uint16_t(mapImage(*Source, Image, Side) - 1);
    // Doubled is loaded separately, then replaced by the copy built from Source's current image;
    // any failure gives -1.
    if (loadInto(*Doubled, ID) < 0 || !Doubled->Loaded ||
        makeDoubledCopy(*Source, Source->CurImage, *Doubled) < 0)
        return -1;
    fillProfiles();
    // The pies stay empty until the first click on the mask.
    sPieL->clear();
    sPieR->clear();
    const QColor pen = qcolor(clLines);
    Mask->pen = pen;
    CrossColumn = CrossRow = 1;
    // Starts with no crosshair; the cell is set to 1, 1.
    LastX = LastY = -1;
    return 1;
}

void TfmRepart::fillProfiles()
{
    const int columns = Doubled->Columns(), rows = Doubled->Rows();
    const QVector<double> bottom = columnProfile(*Doubled);
    sBottomL->clear();
    for (double v : bottom) sBottomL->add(ChartPoint::value(v));
    // Each point in the middle of its column, as in the image above.
    chBottom->bottomAxis().minimum = -0.5;
    chBottom->bottomAxis().maximum = columns - 0.5;
    chBottom->leftAxis().minimum = 0;
    chBottom->leftAxis().maximum = topOf(bottom);

    auto fillRows = [&](Chart* chart, ChartSeries& s, const QVector<double>& values) {
        s.clear();
        // Row r is plotted at y = r + 1. On the 0.5 to rows + 0.5 axis, each row is centred in its
        // own band.
        for (int r = 0; r < values.size(); ++r) s.add(ChartPoint::at(values[r], r + 1));
        chart->leftAxis().minimum = 0.5;
        chart->leftAxis().maximum = rows + 0.5;
        chart->bottomAxis().minimum = 0;
        chart->bottomAxis().maximum = topOf(values);
        chart->refresh();
    };
    // A dynamic acquisition has one profile over both feet, on the left chart; the right chart and
    // pie are hidden but keep their space.
    if (dynamic()) {
        chProfilR->hide();
        chPieR->hide();
        fillRows(chProfilL, *sProfilL, rowProfile(*Doubled, fsBoth));
        sProfilR->clear();
    } else {
        chProfilR->show();
        chPieR->show();
        fillRows(chProfilL, *sProfilL, rowProfile(*Doubled, fsLeft));
        fillRows(chProfilR, *sProfilR, rowProfile(*Doubled, fsRight));
    }
    chBottom->refresh();
}

void TfmRepart::dpFootPaint(QPainter& p, QSize size)
{
    const QImage img =
        acquiPicture(*Source, Source->CurImage, 1, dynamic() ? 0 : 4, size, Display.ToolItems);
    // With no picture, the panel is filled with the background colour.
    if (img.isNull())
        p.fillRect(QRect(QPoint(0, 0), size), qcolor(clBackground));
    else
        p.drawImage(0, 0, img);
}

void TfmRepart::drawChartLines(QPainter& p, const ChartGeometry& g, const Chart* chart) const
{
    // No lines while exporting, before the first click, or while the mask has no size, which would
    // otherwise divide by zero.
    if (m_saving || LastX < 0 || Mask->width() <= 0 || Mask->height() <= 0) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    // The pen over the chart's colour as an inverting pen would show it (white on white: black).
    p.setPen(QPen(QColor::fromRgb((Mask->pen.rgb() ^ chart->background().rgb()) | 0xFF000000u), 1));
    if (chart == chBottom) {
        // Scales the mask x into the plot. Example: LastX 200 on a 400 px mask with a 380 px plot
        // gives 190 px from the plot's left.
        const int x = g.plot.left() + int(std::lround(double(LastX) * g.plot.width() / Mask->width()));
        p.drawLine(x, g.plot.top(), x, g.plot.bottom());
    } else {
        // Profile charts show the crosshair row as a horizontal line, scaled from the mask height
        // the same way.
        const int y = g.plot.top() + int(std::lround(double(LastY) * g.plot.height() / Mask->height()));
        p.drawLine(g.plot.left(), y, g.plot.right(), y);
    }
}

void TfmRepart::chPieLAfterDraw(QPainter& p, int tag) const
{
    const Quadrants& q = tag == 1 ? Percents.left : Percents.right;
    p.setRenderHint(QPainter::Antialiasing, false);
    // The four colour swatches sit at the corners of the 195x170 pie chart: front on top, back at
    // the bottom, left and right at the sides.
    p.fillRect(0, 0, 15, 15, kFrontLeftColour);
    p.fillRect(0, 154, 15, 15, kBackLeftColour);
    p.fillRect(180, 0, 15, 15, kFrontRightColour);
    p.fillRect(180, 154, 15, 15, kBackRightColour);
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
    // drawText places y at the baseline, so adding the ascent puts the top of the text at y.
    const int ascent = p.fontMetrics().ascent();
    auto text = [&](int x, int y, const char* label, int n) {
        p.drawText(x, y + ascent, libText(label) + QStringLiteral(" : ") + QString::number(n) + QStringLiteral("%"));
    };
    text(65, 0, "AV", q.front());
    text(65, 156, "AR", q.back());
    text(1, 78, "G", q.left());
    text(150, 78, "D", q.right());
}

void TfmRepart::setPie(ChartSeries& s, const Quadrants& q)
{
    s.clear();
    // Replaces all the slices with those pieSlices derives from the quadrants.
    for (const PieSlice& slice : pieSlices(q)) s.add(ChartPoint::slice(slice.value, slice.colour));
}

CrossPosition TfmRepart::AlignOnSensor(int x, int y) const
{
    // Snaps a mask pixel to a sensor cell, using the mask size and the doubled grid's columns and
    // rows.
    return alignOnSensor(x, y, Mask->width(), Mask->height(), Doubled->Columns(), Doubled->Rows());
}

void TfmRepart::DrawLines(int x, int y, bool eraseOld, bool drawNew)
{
    const CrossPosition c = AlignOnSensor(x, y);
    CrossColumn = c.column;
    CrossRow = c.row;
    // When both flags are set, the old point is cleared and then replaced. Every caller passes
    // drawNew as true.
    if (eraseOld) LastX = LastY = -1;
    if (drawNew) {
        LastX = c.x;
        LastY = c.y;
    }
    // The mask and the three profile charts all repaint, so their crosshair lines stay in step.
    Mask->update();
    chProfilL->update();
    chProfilR->update();
    chBottom->update();
}

void TfmRepart::MaskMouseDown(QPoint at)
{
    MousePressed = true;
    // eraseOld is set only when a crosshair is already shown.
    DrawLines(at.x(), at.y(), LastX >= 0, true);
    DisplayResults();
}

void TfmRepart::MaskMouseMove(QPoint at)
{
    if (!MousePressed) return;
    DrawLines(at.x(), at.y(), LastX >= 0, true);
    DisplayResults();
}

void TfmRepart::MaskMouseUp()
{
    MousePressed = false;
    // The pies are recomputed once more on release.
    DisplayResults();
}

void TfmRepart::DisplayResults()
{
    // Percentages around the crosshair cell; the right pie is filled only for a static
    // acquisition, but both charts refresh.
    Percents = repartition(*Doubled, dynamic(), CrossColumn, CrossRow);
    setPie(*sPieL, Percents.left);
    if (!dynamic()) setPie(*sPieR, Percents.right);
    chPieL->refresh();
    chPieR->refresh();
}

void TfmRepart::btPrintClick()
{
    printRequest(4, 0, Source->ID_Acq, btPrint);
}

Chart* TfmRepart::chartOfPart(int part) const
{
    // Parts 2 to 6 are charts; part 1, the foot image, is handled in SaveToFile, and other numbers
    // give null.
    switch (part) {
    case 2: return chPieL;
    case 3: return chBottom;
    case 4: return chProfilL;
    case 5: return chProfilR;
    case 6: return chPieR;
    default: return nullptr;
    }
}

bool TfmRepart::SaveToFile(int part, const QString& fileName, bool asMetafile)
{
    // An empty file name writes nothing.
    if (fileName.isEmpty()) return false;
    if (part == 1) {
        const QString path = outputPath(fileName);
        const QPoint keepPoint = draw::repartitionPoint();
        const bool keepCentre = Display.CenterLines;
        // Taken before the print colours below replace the screen colours.
        ColorsSnapshot colours;
        // White background and black outlines, paths and text for the saved image.
        setColor(clBackground, 0xFFFFFF);
        for (int entry : {int(clText), int(clLines), int(clIsoOutline), int(clCopPath), int(clPeakPath)})
            setColor(entry, 0);
        // The saved image carries the current crosshair point and centre lines.
        draw::setRepartitionPoint(QPoint(LastX, LastY));
        Display.CenterLines = true;
        bool ok = false;
        // Any exception becomes a false result, so the display settings below are restored in
        // every case.
        try {
            ok = draw::drawImageToFile(*Source, Source->CurImage, 1, 5, QRect(0, 0, kImageSide, kImageSide), path);
        } catch (...) {
            ok = false;
        }
        // The previous centre-line setting and crosshair point are put back.
        Display.CenterLines = keepCentre;
        draw::setRepartitionPoint(keepPoint);
        return ok;
    }
    Chart* chart = chartOfPart(part);
    // Unknown part numbers write nothing and return false.
    if (!chart) return false;
    // Drawn on white, without the crosshair; the chart gets its own colour back.
    const QColor former = chart->background();
    chart->setBackground(Qt::white);
    // Tells drawChartLines to skip the crosshair while the chart is drawn for the file.
    m_saving = true;
    const bool ok = chartToFile(chart, fileName, chart->width(), chart->height(), asMetafile, false);
    m_saving = false;
    // The chart gets its on-screen background back after the export.
    chart->setBackground(former);
    return ok;
}

} // namespace orvobox::analysis
