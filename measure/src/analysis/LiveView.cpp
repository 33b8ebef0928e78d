/*
 * Runs the live centre-of-gravity window: a side panel of buttons, check boxes and four warning
 * arrows, beside a trace widget that paints a persistent backing image. btStartClick clears the
 * trace and enters RunLive, a loop that reads a plate frame, plots its centre of pressure through
 * panTracePaint and pumps the event queue until IdleFlag is set. Every button and mouse action is
 * therefore handled from inside that loop. The trace's mouse handlers forward to the window's
 * limit methods, which pause the loop while a rectangle is drawn. Limits, LimitsSet, Drawing,
 * PauseFlag and IdleFlag are the state shared between the loop, the painting and the buttons.
 */
#include "analysis/LiveView.h"

#include "analysis/WindowParts.h"

#include "acq/Acqui.h"
#include "acq/Results.h"
#include "core/Globals.h"
#include "dialogs/Dialogs.h"
#include "draw/Colors.h"
#include "hw/Plate.h"

#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace orvobox::analysis {

using orvo::platform::mrCancel;
using orvo::platform::mrOk;

void ReadLiveFrame()
{
    // The frame is read into image 0 of the current acquisition and its results are recomputed;
    // CurrentAcq and GlobalPlate must both be set, which RunLive checks first.
    CurrentAcq->ReadPlatForm(*GlobalPlate, mkStatic, 0, 0, 1);
    CurrentAcq->CalcResults();
}

namespace {

QLabel* warnLabel(const char* arrow, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(arrow), parent);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPointSize(f.pointSize() + 8);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: red"));
    l->setFixedSize(28, 28);
    // The label starts hidden; panTracePaint shows at most one of the four arrows per frame.
    l->hide();
    return l;
}

} // namespace

LiveTrace::LiveTrace(TfmLive* owner) : QWidget(owner), m_owner(owner)
{
    setCursor(Qt::CrossCursor);
    // The backing image covers the whole widget, so Qt need not clear it before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LiveTrace::ensureBacking()
{
    // The image is reallocated only when the widget size changes, and the old trace is copied into
    // its top-left corner so a resize keeps what was drawn. A zero size still gets a 1x1 image.
    const QSize s = size().expandedTo(QSize(1, 1));
    if (Backing.size() == s) return;
    QImage n(s, QImage::Format_RGB32);
    n.fill(qcolor(0));
    if (!Backing.isNull()) {
        QPainter p(&n);
        p.drawImage(0, 0, Backing);
    }
    Backing = n;
}

void LiveTrace::resizeEvent(QResizeEvent*) { ensureBacking(); }

void LiveTrace::paintEvent(QPaintEvent*)
{
    ensureBacking();
    QPainter p(this);
    p.drawImage(0, 0, Backing);
    // The rectangle being dragged is drawn over the image but never into it; it enters the backing
    // only once released.
    if (m_owner->Drawing) {
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_owner->Limits);
    }
}

void LiveTrace::mousePressEvent(QMouseEvent* e) { m_owner->limitPress(e->position().toPoint()); }
void LiveTrace::mouseMoveEvent(QMouseEvent* e) { m_owner->limitMove(e->position().toPoint()); }
void LiveTrace::mouseReleaseEvent(QMouseEvent* e) { m_owner->limitRelease(e->position().toPoint()); }

TfmLive::SoundMaker& TfmLive::soundMaker()
{
    // The default maker is a function-local static, so assigning soundMaker() before a window is
    // built changes what that window's constructor creates.
    static SoundMaker maker = [] { return std::make_unique<orvo::platform::Sound>(); };
    return maker;
}

TfmLive::TfmLive(QWidget* parent) : QDialog(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("TfmLive"));
    setWindowTitle(libText("Centres de gravité"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qcolor(0));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(900, 640);
    setWindowState(Qt::WindowMaximized);

    auto* layout = new QHBoxLayout(this);
    auto* side = new QWidget(this);
    side->setAutoFillBackground(true);
    QPalette sidePal = QApplication::palette();
    sidePal.setColor(QPalette::Window, QColor(240, 240, 240));
    // The side panel forces black text on a light background so that its text does not take the
    // window's own palette colour.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            sidePal.setColor(g, r, Qt::black);
    side->setPalette(sidePal);
    side->setFixedWidth(170);
    auto* col = new QVBoxLayout(side);
    btStart = new QPushButton(libText("&Commencer"), side);
    Button3 = new QPushButton(libText("&Pause"), side);
    btRAZ = new QPushButton(libText("&RAZ"), side);
    btRazLimits = new QPushButton(libText("RAZ &limites"), side);
    cbLine = new QCheckBox(libText("Lignes"), side);
    cbLine->setChecked(true);
    cbLR = new QCheckBox(libText("CG gauche et droite"), side);
    cbSound = new QCheckBox(libText("Alarme sonore"), side);
    for (QWidget* w : {static_cast<QWidget*>(btStart), static_cast<QWidget*>(Button3), static_cast<QWidget*>(btRAZ),
                       static_cast<QWidget*>(btRazLimits), static_cast<QWidget*>(cbLine), static_cast<QWidget*>(cbLR),
                       static_cast<QWidget*>(cbSound)})
        col->addWidget(w);
    // The four warnings around a small square.
    auto* warn = new QWidget(side);
    warn->setFixedSize(100, 100);
    WarnU = warnLabel("↑", warn);
    WarnU->move(36, 0);
    WarnL = warnLabel("←", warn);
    WarnL->move(0, 36);
    WarnR = warnLabel("→", warn);
    WarnR->move(72, 36);
    WarnD = warnLabel("↓", warn);
    WarnD->move(36, 72);
    auto* square = new QFrame(warn);
    square->setFrameShape(QFrame::Box);
    square->setGeometry(32, 32, 36, 36);
    col->addWidget(warn, 0, Qt::AlignHCenter);
    col->addStretch(1);
    btClose = new QPushButton(libText("&Fermer"), side);
    btClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    col->addWidget(btClose);
    layout->addWidget(side);
    panTrace = new LiveTrace(this);
    layout->addWidget(panTrace, 1);

    connect(btStart, &QPushButton::clicked, this, [this] { btStartClick(); });
    // Pause only toggles the global flag, which RunLive checks between frames.
    connect(Button3, &QPushButton::clicked, this, [] { PauseFlag = !PauseFlag; });
    connect(btRAZ, &QPushButton::clicked, this, [this] { btRAZClick(); });
    connect(btRazLimits, &QPushButton::clicked, this, [this] { btRazLimitsClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { btCloseClick(); });

    // The alarm sounds beside the program; without them only the visual alarms work.
    MediaAnt = soundMaker()();
    MediaLat = soundMaker()();
    const bool ant = MediaAnt && MediaAnt->open(HostFolder() + QStringLiteral("AlarmAnt.wav"));
    const bool lat = MediaLat && MediaLat->open(HostFolder() + QStringLiteral("AlarmLat.wav"));
    // Sound alarms are offered only when both files open.
    if (!ant || !lat) cbSound->setEnabled(false);
    FirstPoint = true;
}

TfmLive::~TfmLive() = default;

void TfmLive::btStartClick()
{
    // The message box must be answered before the trace is cleared and the loop starts. Nothing
    // here enables Start again afterwards.
    libMessageBox(windowTitle(), libText("Positionnez le patient en appui bi-podal !"), false);
    panTrace->ensureBacking();
    panTrace->Backing.fill(qcolor(0));
    panTrace->update();
    btStart->setEnabled(false);
    RunLive();
}

void TfmLive::RunLive()
{
    if (!CurrentAcq || !GlobalPlate) return;
    // The live frames replace what the acquisition object held.
    CurrentAcq->ID_Acq = -1;
    IdleFlag = false;
    // The plate is calibrated once, and one frame is read and left unplotted before the loop
    // begins.
    GlobalPlate->Calibrate();
    ReadLiveFrame();
    while (!IdleFlag) {
        ReadLiveFrame();
        ++FramesRead;
        // A frame without an image 0 result is counted in FramesRead but not drawn.
        if (const TResults* r = CurrentAcq->Result(0)) panTracePaint(*r, CurrentAcq->Columns(), CurrentAcq->Rows());
        while (PauseFlag && !IdleFlag) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // Each frame ends with one pass over pending events, which is where button clicks and
        // mouse moves reach their handlers during the loop; the paused wait above does the same in
        // slices of at most 20 ms.
        QCoreApplication::processEvents();
    }
    // Ended from outside (OVCancel): the window closes too.
    if (isVisible() && result() == 0) done(mrCancel);
}

void TfmLive::panTracePaint(const TResults& r, int columns, int rows)
{
    // A frame without a valid centre of pressure is skipped and leaves LastPoint untouched, so the
    // next line joins the last valid point.
    if (!r.COPValid) return;
    panTrace->ensureBacking();
    const int w = panTrace->width(), h = panTrace->height();
    const QPoint p = LivePoint(w, h, columns, rows, r.COPX, r.COPY);
    QColor color = qcolor(31);
    // All arrows are hidden on each frame, so only the current crossing shows.
    for (QLabel* l : {WarnU, WarnR, WarnD, WarnL}) l->hide();
    const LiveWarning warning = LiveWarningFor(Limits, LimitsSet, p);
    if (warning != LiveWarning::None) {
        QLabel* shown = warning == LiveWarning::Left ? WarnL : warning == LiveWarning::Right ? WarnR
                        : warning == LiveWarning::Up ? WarnU : WarnD;
        shown->show();
        // The sound follows the warning axis: left and right play the lateral file, up and down
        // the antero-posterior one. play is called on every frame that falls outside the limits.
        if (cbSound->isEnabled() && cbSound->isChecked()) {
            orvo::platform::Sound* s = SoundOf(warning) == AlarmSound::Lat ? MediaLat.get() : MediaAnt.get();
            if (s) s->play();
        }
        // Points outside the limits are drawn in red.
        color = QColor(255, 0, 0);
    }
    // After a reset the first point has no predecessor, so the line from LastPoint shrinks to the
    // point itself.
    if (FirstPoint) {
        LastPoint = p;
        FirstPoint = false;
    }
    {
        QPainter painter(&panTrace->Backing);
        painter.setPen(color);
        if (cbLine->isChecked()) painter.drawLine(LastPoint, p);
        painter.drawPoint(p);
        if (cbLR->isChecked()) {
            // The left and right foot points are drawn without lines, each only when valid.
            if (r.LeftCOPValid) painter.drawPoint(LivePoint(w, h, columns, rows, r.LeftCOPX, r.LeftCOPY));
            if (r.RightCOPValid) painter.drawPoint(LivePoint(w, h, columns, rows, r.RightCOPX, r.RightCOPY));
        }
    }
    LastPoint = p;
    ++FramesShown;
    panTrace->update();
}

void TfmLive::limitPress(QPoint p)
{
    // Only one rectangle exists at a time: once set, presses are ignored until "RAZ limites"
    // clears it.
    if (LimitsSet) return;
    const QRect area = panTrace->rect();
    // The press is clamped into the trace, so the rectangle never leaves the widget.
    p = QPoint(std::clamp(p.x(), area.left(), area.right()), std::clamp(p.y(), area.top(), area.bottom()));
    Press = p;
    Limits = QRect(p, p);
    // Pressing pauses the live loop so that the rectangle is drawn on a still trace.
    PauseFlag = true;
    Drawing = true;
    panTrace->update();
}

void TfmLive::limitMove(QPoint p)
{
    if (!Drawing) return;
    const QRect area = panTrace->rect();
    p = QPoint(std::clamp(p.x(), area.left(), area.right()), std::clamp(p.y(), area.top(), area.bottom()));
    Limits = LimitRect(Press, p);
    panTrace->update();
}

void TfmLive::limitRelease(QPoint p)
{
    if (!Drawing) return;
    // The release point is applied as a last move, so a click without a drag gives a one-pixel
    // rectangle.
    limitMove(p);
    Drawing = false;
    LimitsSet = true;
    // Releasing resumes the live loop, also after the user's own pause.
    PauseFlag = false;
    // The finished rectangle is painted into the backing image so it survives later frames; RAZ
    // redraws it after clearing.
    QPainter painter(&panTrace->Backing);
    painter.setPen(Qt::white);
    painter.drawRect(Limits);
    panTrace->update();
}

void TfmLive::btRAZClick()
{
    // This clears the trace and forgets the last point, but keeps the limits and redraws their
    // rectangle.
    FirstPoint = true;
    panTrace->ensureBacking();
    panTrace->Backing.fill(qcolor(0));
    if (LimitsSet) {
        QPainter painter(&panTrace->Backing);
        painter.setPen(Qt::white);
        painter.setBrush(qcolor(0));
        painter.drawRect(Limits);
    }
    panTrace->update();
}

void TfmLive::btRazLimitsClick()
{
    // The limits are dropped and the whole trace is cleared, including the points drawn so far.
    LimitsSet = false;
    panTrace->ensureBacking();
    panTrace->Backing.fill(qcolor(0));
    panTrace->update();
}

void TfmLive::btCloseClick()
{
    // Setting IdleFlag ends RunLive's loop once control returns to it. Because done closes the
    // dialog with OK first, the loop's own cancel close is skipped.
    IdleFlag = true;
    done(mrOk);
}

void TfmLive::closeEvent(QCloseEvent* e)
{
    // No close box: only "&Fermer" (or the end of the live loop) closes the window.
    if (result() == 0 && !IdleFlag) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TfmLive::reject()
{
    // Escape is the cancel button "&Fermer".
    btCloseClick();
}

} // namespace orvobox::analysis
