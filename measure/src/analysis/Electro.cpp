/*
 * Runs a live posture-feedback window: two charts stacked above a fixed bottom panel, fed frame by
 * frame from the plate. BTStartClick enters RunLive, a loop that reads a frame, passes its results
 * to AddFrame and pumps events until IdleFlag is set by Close, closeEvent or reject. AddFrame
 * turns the centre of pressure into deviations from the reference X0/Y0, pushes them into the two
 * traces, sets the alarm backgrounds and sounds, and redraws through showSamples. Mouse presses
 * and moves on a chart grab and drag its limit lines, which the after-draw hooks paint over the
 * curves.
 */
#include "analysis/Electro.h"

#include "acq/Acqui.h"
#include "acq/Results.h"
#include "analysis/WindowParts.h"
#include "core/Globals.h"
#include "dialogs/Dialogs.h"
#include "draw/Colors.h"
#include "hw/Plate.h"

#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>

namespace orvobox::analysis {

using orvo::platform::Chart;
using orvo::platform::ChartGeometry;
using orvo::platform::ChartPoint;
using orvo::platform::ChartSeries;
using orvo::platform::mrCancel;
using orvo::platform::mrOk;

namespace {

// Fixed height of the bottom panel; FormResize splits whatever height is left between the two
// charts.
constexpr int kPanelHeight = 54;

// Only the arrows change the speed: typed characters, backspace and delete are dropped.
class NoTyping : public QObject {
public:
    using QObject::QObject;
protected:
    // Returning true swallows a key press that would edit text: any key with printable text, plus
    // Backspace and Delete. Escape, Tab, Backtab, Return and Enter still get through, so dialog
    // navigation keeps working. Arrow keys carry no text, so they still reach the spin box. All
    // other events go to the base filter.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            const int key = k->key();
            const bool passes = key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab ||
                                key == Qt::Key_Return || key == Qt::Key_Enter;
            const bool edits = !k->text().isEmpty() || key == Qt::Key_Backspace || key == Qt::Key_Delete;
            if (edits && !passes) return true;
        }
        return QObject::eventFilter(o, e);
    }
};

// Fixed-width spin box with its range, step and start value, created on the given parent; the
// captioned helper later moves it into its own box.
QSpinBox* spin(QWidget* parent, int min, int max, int step, int value)
{
    auto* s = new QSpinBox(parent);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setValue(value);
    s->setFixedWidth(56);
    return s;
}

} // namespace

// The owner pointer is read on each paint to get AlarmColor, and on each press to open the colour
// dialog.
AlarmSwatch::AlarmSwatch(TfmElectro* owner, QWidget* parent) : QFrame(parent), m_owner(owner)
{
    setFixedSize(24, 24);
    setFrameShape(QFrame::Box);
    setCursor(Qt::PointingHandCursor);
}

void AlarmSwatch::paintEvent(QPaintEvent* e)
{
    {
        // The painter lives in its own scope so it is destroyed before QFrame::paintEvent draws
        // the box. The 1-pixel inset keeps the fill from covering that border.
        QPainter p(this);
        p.fillRect(rect().adjusted(1, 1, -1, -1), m_owner->AlarmColor);
    }
    QFrame::paintEvent(e);
}

// A press with any mouse button opens the colour dialog.
void AlarmSwatch::mousePressEvent(QMouseEvent*) { m_owner->shAlarmMouseDown(); }

TfmElectro::TfmElectro(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TfmElectro"));
    setWindowTitle(libText("Electro-Stabilogramme"));
    resize(900, 640);
    setWindowState(Qt::WindowMaximized);

    chAnt = new Chart(this);
    chLat = new Chart(this);
    sAnt = std::make_shared<ChartSeries>(QStringLiteral("sAnt"));
    sLat = std::make_shared<ChartSeries>(QStringLiteral("sLat"));
    chAnt->setTitle(libText("DEVIATION ANTERO-POSTERO"));
    chLat->setTitle(libText("DEVIATION LATERO-LATERALE"));
    chAnt->addSeries(sAnt);
    chLat->addSeries(sLat);
    // Both charts get the same setup: navy curve, fixed axes, and a hidden bottom axis without
    // grid.
    for (Chart* c : {chAnt, chLat}) {
        ChartSeries& s = *c->series().first();
        s.setColor(QColor(0, 0, 128));  // navy
        c->setCursor(Qt::CrossCursor);
        c->leftAxis().title = libText("cm");
        c->leftAxis().format = QStringLiteral("#,##0.0###");
        // With automatic ranges off, the vertical range comes only from seAntChange and the
        // horizontal one only from SetNbImages.
        c->leftAxis().automatic = false;
        c->bottomAxis().automatic = false;
        c->bottomAxis().visible = false;
        // The trace keeps the newest sample at index N - 1, so inverting the axis puts that sample
        // at the left edge.
        c->bottomAxis().inverted = true;
        c->bottomAxis().grid = false;
        // A font set in points has no pixel size, so the bottom margin then falls back to 10.
        c->setBottomMarginMinimum(c->chartFont().pixelSize() > 0 ? c->chartFont().pixelSize() : 10);
        c->setBackground(qcolor(clEditBackground));
        registerEditBackground(c, [c](QColor col) { c->setBackground(col); });
        c->setPlotBackground(Qt::white);
        // Only a left press can grab a limit line.
        connect(c, &Chart::mousePressed, this, [this, c](Qt::MouseButton b, QPointF v, int, int) {
            if (b == Qt::LeftButton) chartPressed(c, v);
        });
        connect(c, &Chart::mouseMoved, this, [this, c](Qt::MouseButtons, QPointF v) { chartMoved(c, v); });
        // A release on either chart drops the grabs of both charts.
        connect(c, &Chart::mouseReleased, this, [this](Qt::MouseButton, QPointF) {
            m_grabAnt = m_grabLat = Grab::None;
        });
    }
    chAnt->setAfterDraw([this](QPainter& p, const ChartGeometry& g) { chAntAfterDraw(p, g); });
    chLat->setAfterDraw([this](QPainter& p, const ChartGeometry& g) { chLatAfterDraw(p, g); });

    panBottom = new QFrame(this);
    panBottom->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(panBottom);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    BTStart = new QPushButton(libText("&Commencer"), panBottom);
    btPause = new QPushButton(libText("&Pause"), panBottom);
    btRAZ = new QPushButton(libText("&RAZ"), panBottom);
    // Scale runs from 1 to 50 in steps of 2 and starts at 4; speed runs from 1 to 40 in steps of 2
    // and starts at 20.
    seAnt = spin(panBottom, 1, 50, 2, 4);
    seAvgFact = spin(panBottom, 1, 40, 2, 20);
    // The filter goes on both the spin box and its inner line edit, because key presses reach
    // whichever one has focus. Each filter is parented to the spin box, so it is deleted with it.
    seAvgFact->installEventFilter(new NoTyping(seAvgFact));
    if (auto* editor = seAvgFact->findChild<QLineEdit*>()) editor->installEventFilter(new NoTyping(seAvgFact));
    cbSound = new QCheckBox(libText("Alarme sonore"), panBottom);
    shAlarm = new AlarmSwatch(this, panBottom);
    btClose = new QPushButton(libText("&Fermer"), panBottom);
    btClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Enter in an edit must not press a button (it would start the live loop).
    for (QPushButton* b : {BTStart, btPause, btRAZ, btClose}) b->setAutoDefault(false);
    // Every control keeps its natural width; the captions of the spin edits and of the swatch
    // stand above them.
    auto add = [row](QWidget* w, int spaceBefore = 0) {
        if (spaceBefore) row->addSpacing(spaceBefore);
        // Button width is the caption's advance plus 28, or plus 48 when the button has an icon,
        // as btClose does.
        if (auto* b = qobject_cast<QPushButton*>(w))
            b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + (b->icon().isNull() ? 28 : 48));
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(w);
    };
    // Each captioned box is a two-column grid: the caption spans row 0, and the control sits below
    // it with the optional unit label to its right. The control is reparented into the box.
    auto captioned = [this](const char* caption, QWidget* control, const char* unit) {
        auto* box = new QWidget(panBottom);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setVerticalSpacing(1);
        grid->setHorizontalSpacing(4);
        grid->addWidget(new QLabel(libText(caption), box), 0, 0, 1, 2);
        control->setParent(box);
        grid->addWidget(control, 1, 0);
        if (unit) grid->addWidget(new QLabel(libText(unit), box), 1, 1);
        return box;
    };
    add(BTStart);
    add(btPause);
    add(btRAZ);
    add(captioned("Echelle", seAnt, "cm"), 12);
    add(captioned("Vitesse", seAvgFact, nullptr), 12);
    add(cbSound, 12);
    add(captioned("Alarme visuelle", shAlarm, nullptr), 12);
    row->addStretch(1);
    add(btClose, 12);
    // The row's minimum width is the sum of all fixed controls, so the window cannot be made
    // narrower than the panel content.
    setMinimumWidth(row->minimumSize().width());

    ColorDia = new QColorDialog(this);
    ColorDia->setObjectName(QStringLiteral("ColorDia"));
    ColorDia->setOption(QColorDialog::DontUseNativeDialog);

    connect(BTStart, &QPushButton::clicked, this, [this] { BTStartClick(); });
    // Pause only flips the global flag; RunLive polls it between frames.
    connect(btPause, &QPushButton::clicked, this, [] { PauseFlag = !PauseFlag; });
    connect(btRAZ, &QPushButton::clicked, this, [this] { btRAZClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { btCloseClick(); });
    connect(seAnt, &QSpinBox::valueChanged, this, [this] { seAntChange(); });

    // The alarm sounds beside the program; without them only the visual alarms work.
    MediaAnt = soundMaker()();
    MediaLat = soundMaker()();
    const bool ant = MediaAnt && MediaAnt->open(HostFolder() + QStringLiteral("AlarmAnt.wav"));
    const bool lat = MediaLat && MediaLat->open(HostFolder() + QStringLiteral("AlarmLat.wav"));
    // Both sound files must open, or the check box is disabled. AddFrame tests isEnabled, so then
    // no sound is played at all.
    if (!ant || !lat) cbSound->setEnabled(false);
    // Each limit starts at 1 cm, so the lines start at +1 and -1.
    AntUpper = AntLower = LatUpper = LatLower = 1;
    seAntChange();
    // No layout manages the charts or the panel, so their geometry is set by hand here and on
    // every resize.
    FormResize();
}

TfmElectro::~TfmElectro() = default;

// Resets both traces and curves to n zero samples and sets the hidden axis to 0..n-1, one column
// per sample. For example, n = 200 gives 0..199; n of 0 or 1 gives a maximum of 1, so the range is
// never empty.
int TfmElectro::SetNbImages(uint16_t n)
{
    N = n;
    m_ant.reset(n);
    m_lat.reset(n);
    for (ChartSeries* s : {sAnt.get(), sLat.get()}) s->setPoints(QVector<ChartPoint>(n, ChartPoint::value(0)));
    for (Chart* c : {chAnt, chLat}) {
        c->bottomAxis().minimum = 0;
        c->bottomAxis().maximum = n > 1 ? n - 1 : 1;
        c->refresh();
    }
    return 0;
}

void TfmElectro::BTStartClick()
{
    // Start stays disabled for good, so a second click cannot start a nested loop while RunLive
    // pumps events.
    BTStart->setEnabled(false);
    libMessageBox(windowTitle(), libText("Positionnez le patient en appui bi-podal !"), false);
    RunLive();
}

void TfmElectro::RunLive()
{
    // With no acquisition or no plate the loop never runs, and Start stays disabled.
    if (!CurrentAcq || !GlobalPlate) return;
    // The live frames replace what the acquisition object held.
    CurrentAcq->ID_Acq = -1;
    // Calibration happens before the first read, so the reference frame uses the new zero.
    GlobalPlate->Calibrate();
    ReadLiveFrame();
    // The reference is the first frame with somebody on the plate (this one when it has a
    // centre of pressure, else the first valid one of the loop).
    HasReference = false;
    if (const TResults* r = CurrentAcq->Result(0); r && r->COPValid) {
        X0 = float(r->COPX);
        Y0 = float(r->COPY);
        m_lastX = X0;
        m_lastY = Y0;
        m_hasLast = HasReference = true;
    }
    // The loop overwrites the scan count every frame from the speed setting, so it is saved here
    // and restored after the loop.
    const uint8_t savedScans = Ini.NbScan;
    IdleFlag = false;
    PauseFlag = false;
    while (!IdleFlag) {
        // The speed is read anew each frame, so moving the spin box takes effect at the next
        // frame.
        Ini.NbScan = uint8_t(ElectroScans(seAvgFact->value(), seAvgFact->maximum()));
        ReadLiveFrame();
        // FramesRead is compared with m_lastShownFrame in countShown to tell whether a drawing
        // holds a new sample.
        ++FramesRead;
        if (const TResults* r = CurrentAcq->Result(0)) AddFrame(*r);
        while (PauseFlag && !IdleFlag) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // Clicks, repaints and the close handlers run here between frames; that is how IdleFlag
        // gets set and the loop ends.
        QCoreApplication::processEvents();
    }
    Ini.NbScan = savedScans;
    // Ended from outside (OVCancel): the window closes too.
    if (isVisible() && result() == 0) done(mrCancel);
}

bool TfmElectro::AddFrame(const TResults& r)
{
    // Nobody on the plate: no sample (plotting the empty centre would raise a false alarm).
    if (!r.COPValid) return false;
    m_lastX = float(r.COPX);
    m_lastY = float(r.COPY);
    m_hasLast = true;
    if (!HasReference) {
        X0 = m_lastX;
        Y0 = m_lastY;
        HasReference = true;
    }
    // Without a plate, a sensor size of 10 is used for both axes.
    const double width = GlobalPlate ? GlobalPlate->SensorWidth : 10.0;
    const double height = GlobalPlate ? GlobalPlate->SensorHeight : 10.0;
    // Deviations are reference minus current: Y gives the antero-posterior curve and X the lateral
    // one.
    const double ant = ElectroSample(double(Y0) - m_lastY, height);
    const double lat = ElectroSample(double(X0) - m_lastX, width);
    m_ant.push(ant);
    m_lat.push(lat);

    // Each frame sets the plot background to AlarmColor while its alarm holds, and back to white
    // otherwise. A sound plays on every frame in which an alarm holds.
    AntAlarm = ElectroAlarm(ant, AntUpper, AntLower);
    LatAlarm = ElectroAlarm(lat, LatUpper, LatLower);
    chAnt->setPlotBackground(AntAlarm ? AlarmColor : QColor(Qt::white));
    chLat->setPlotBackground(LatAlarm ? AlarmColor : QColor(Qt::white));
    if (cbSound->isEnabled() && cbSound->isChecked()) {
        if (AntAlarm && MediaAnt) MediaAnt->play();
        if (LatAlarm && MediaLat) MediaLat->play();
    }
    showSamples();
    return true;
}

void TfmElectro::showSamples()
{
    // Both series are rebuilt from the whole trace on every frame, so a frame costs time in
    // proportion to N.
    sAnt->setPoints([this] {
        QVector<ChartPoint> pts;
        pts.reserve(m_ant.size());
        for (double v : m_ant.values()) pts.append(ChartPoint::value(v));
        return pts;
    }());
    sLat->setPoints([this] {
        QVector<ChartPoint> pts;
        pts.reserve(m_lat.size());
        for (double v : m_lat.values()) pts.append(ChartPoint::value(v));
        return pts;
    }());
    chAnt->refresh();
    chLat->refresh();
}

void TfmElectro::countShown()
{
    // A frame counts as shown once a drawing of the charts holds its sample.
    if (m_lastShownFrame == FramesRead) return;
    m_lastShownFrame = FramesRead;
    ++FramesShown;
}

void TfmElectro::limitLines(QPainter& p, const ChartGeometry& g, double upper, double lower)
{
    // save and restore keep the clip and pen from leaking into later chart drawing.
    p.save();
    p.setClipRect(g.plot);
    const double left = g.plot.left(), right = g.plot.left() + g.plot.width();
    p.setPen(QPen(QColor(255, 0, 0), 1));
    // Red lines are drawn at +upper and at -lower, then a grey line at zero, all clipped to the
    // plot area.
    for (double v : {upper, -lower}) {
        const double y = g.yToPixel(v);
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    const double zero = g.yToPixel(0);
    p.drawLine(QPointF(left, zero), QPointF(right, zero));
    p.restore();
}

void TfmElectro::chAntAfterDraw(QPainter& p, const ChartGeometry& g)
{
    limitLines(p, g, AntUpper, AntLower);
    // Only a drawing onto the chart widget itself counts, not drawing onto another device.
    if (p.device() == chAnt) countShown();
}

void TfmElectro::chLatAfterDraw(QPainter& p, const ChartGeometry& g)
{
    limitLines(p, g, LatUpper, LatLower);
}

// Rounds the pressed value to the nearest whole centimetre and grabs a line only on an exact
// match. With the upper limit at 1, a press at 0.6 rounds to 1 and grabs the upper line; a press
// at 1.6 rounds to 2 and grabs nothing.
void TfmElectro::chartPressed(Chart* c, QPointF value)
{
    Grab& grab = c == chAnt ? m_grabAnt : m_grabLat;
    const double upper = c == chAnt ? AntUpper : LatUpper;
    const double lower = c == chAnt ? AntLower : LatLower;
    const double v = std::nearbyint(value.y());
    grab = Grab::None;
    if (v == upper)
        grab = Grab::Upper;
    else if (v == -lower)
        grab = Grab::Lower;
}

void TfmElectro::chartMoved(Chart* c, QPointF value)
{
    const Grab grab = c == chAnt ? m_grabAnt : m_grabLat;
    if (grab == Grab::None) return;
    const orvo::platform::ChartAxis& axis = c->leftAxis();
    // The reference selects which of the four limits the drag changes in place.
    double& limit = grab == Grab::Upper ? (c == chAnt ? AntUpper : LatUpper) : (c == chAnt ? AntLower : LatLower);
    // The axis maximum or minimum is passed as the bound for the drag. The chart is redrawn only
    // when the limit actually changed.
    const bool moved = grab == Grab::Upper ? DragUpperLimit(value.y(), axis.maximum, limit)
                                           : DragLowerLimit(value.y(), axis.minimum, limit);
    if (moved) c->refresh();
}

void TfmElectro::btRAZClick()
{
    if (GlobalPlate) GlobalPlate->Calibrate();
    // The new reference is where the patient stood at the last frame read.
    if (m_hasLast) {
        X0 = m_lastX;
        Y0 = m_lastY;
        HasReference = true;
    }
    // Both traces are zeroed and redrawn at once, even between frames.
    m_ant.zero();
    m_lat.zero();
    showSamples();
}

void TfmElectro::seAntChange()
{
    // Both charts get the same range and increment, so the two curves always share one scale.
    const ElectroAxis a = ElectroAxisFor(seAnt->value());
    for (Chart* c : {chAnt, chLat}) {
        c->leftAxis().minimum = a.minimum;
        c->leftAxis().maximum = a.maximum;
        c->leftAxis().increment = a.increment;
        c->refresh();
    }
}

void TfmElectro::shAlarmMouseDown()
{
    ColorDia->setCurrentColor(AlarmColor);
    // The colour changes only when the dialog is accepted; the swatch then repaints with it.
    if (orvo::platform::dialogs().execDialog(ColorDia, QStringLiteral("ColorDia")) == QDialog::Accepted) {
        AlarmColor = ColorDia->currentColor();
        shAlarm->update();
    }
}

void TfmElectro::btCloseClick()
{
    // Clicked from inside RunLive's event pumping: the flag is set, events are pumped, and
    // done(mrOk) runs. The loop then sees IdleFlag and a non-zero result, so it does not call done
    // a second time.
    IdleFlag = true;
    QCoreApplication::processEvents();
    done(mrOk);
}

void TfmElectro::closeEvent(QCloseEvent* e)
{
    // Closing the window stops the live loop before the dialog closes.
    IdleFlag = true;
    QCoreApplication::processEvents();
    QDialog::closeEvent(e);
}

void TfmElectro::reject()
{
    // The close box and Escape end the live loop too.
    IdleFlag = true;
    done(mrCancel);
}

void TfmElectro::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

void TfmElectro::FormResize()
{
    const int w = width(), h = height();
    // std::max keeps the chart height at zero or above when the window is shorter than the panel.
    // For example, h = 641 leaves 587, split as 293 for the top chart and 294 for the bottom one,
    // since the odd pixel goes to the lateral chart.
    const int charts = std::max(0, h - kPanelHeight);
    const int antHeight = charts / 2;
    chAnt->setGeometry(0, 0, w, antHeight);
    chLat->setGeometry(0, antHeight, w, charts - antHeight);
    panBottom->setGeometry(0, h - kPanelHeight, w, kPanelHeight);
}

} // namespace orvobox::analysis
