/*
 * Builds and drives the posture trace window. The constructor lays out a left control panel of
 * fixed width and a square TraceArea beside it. Prepare loads an acquisition into m_acq and resets
 * the replay and the view. redraw renders the trace into TraceArea's cached m_picture through
 * PanTracePaint, then repaints it. TraceArea passes its mouse events to tracePress, traceMove and
 * traceRelease, which change Zoom, PanX and PanY on m_acq. The timer and navigation buttons change
 * CurrentImage; both paths end in redraw.
 */
#include "analysis/Posturo.h"

#include "acq/Acqui.h"
#include "acq/CurrentAcq.h"
#include "acq/ResultPosturo.h"
#include "acq/Util.h"
#include "analysis/PostureFigures.h"
#include "analysis/WindowParts.h"
#include "core/Globals.h"
#include "core/Pictures.h"
#include "draw/Output.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvobox::analysis {

using orvo::common::Round;

namespace {
// Fixed width of the control panel; the black background and the trace area both start at this x.
constexpr int kPanLeftWidth = 221;
}

TfmPosturo* TfmPosturo::current()
{
    // qobject_cast yields null when the window registered under dcPosturo is not a TfmPosturo.
    return qobject_cast<TfmPosturo*>(DialogWindow(dcPosturo));
}

TraceArea::TraceArea(TfmPosturo* owner) : QWidget(owner), m_owner(owner)
{
    setCursor(Qt::CrossCursor);
    // paintEvent covers the whole area with the cached image, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TraceArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // After a resize the cached image no longer matches the area, so it is rebuilt at the new size
    // before it is drawn.
    if (m_picture.size() != size()) m_owner->PanTracePaint();
    p.drawImage(0, 0, m_picture);
    // The box is drawn over the image, so it can move without the trace being rebuilt.
    const QRect box = m_owner->selectionBox();
    if (!box.isEmpty()) {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
}

void TraceArea::mousePressEvent(QMouseEvent* e)
{
    m_owner->tracePress(e->button(), e->position().toPoint());
}

void TraceArea::mouseMoveEvent(QMouseEvent* e)
{
    m_owner->traceMove(e->position().toPoint());
}

void TraceArea::mouseReleaseEvent(QMouseEvent*)
{
    m_owner->traceRelease();
}

TfmPosturo::TfmPosturo(QWidget* parent)
    : AnalysisWindow(QStringLiteral("TfmPosturo"), dcPosturo, parent), m_acq(std::make_unique<TAcqPost>()),
      m_res(std::make_unique<TResultPosturo>(nullptr))
{
    // The result object reads the acquisition through this raw pointer, so it must point at m_acq
    // whenever Calc runs.
    m_res->Acquisition = m_acq.get();
    // At this size the trace side is min(801 - 221, 600) = 580 pixels.
    resize(801, 600);
    // Black around the square trace area.
    m_back = new QWidget(this);
    m_back->setAutoFillBackground(true);
    QPalette black = m_back->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_back->setPalette(black);

    PanLeft = new QFrame(this);
    auto* v = new QVBoxLayout(PanLeft);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(4);

    auto* nav = new QHBoxLayout;
    nav->setSpacing(2);
    // Each call adds one 36x26 icon button to the navigation row, from left to right.
    auto tool = [&](QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(PanLeft);
        b->setIcon(style()->standardIcon(icon));
        b->setFixedSize(36, 26);
        nav->addWidget(b);
        return b;
    };
    btnFirst = tool(QStyle::SP_MediaSkipBackward);
    btnPrior = tool(QStyle::SP_MediaSeekBackward);
    btnPlay = tool(QStyle::SP_MediaPlay);
    // Its checked state mirrors whether the replay timer runs.
    btnPlay->setCheckable(true);
    btnNext = tool(QStyle::SP_MediaSeekForward);
    btnLast = tool(QStyle::SP_MediaSkipForward);
    v->addLayout(nav);
    Speed = new QSlider(Qt::Horizontal, PanLeft);
    // SpeedChange turns the slider value into the timer interval: 0 gives 1001 ms, 1000 gives 1
    // ms.
    Speed->setRange(0, 1000);
    Speed->setTickInterval(50);
    Speed->setTickPosition(QSlider::TicksBelow);
    v->addWidget(Speed);

    auto* g = new QGridLayout;
    g->setSpacing(3);
    // Column 0 holds the caption and column 3 the unit. A single field spans columns 1 and 2 at
    // 108 px; when b is given, two 52 px fields share those columns.
    auto row = [&](int r, const char* caption, QLineEdit*& a, QLineEdit** b, const QString& unit) {
        g->addWidget(new QLabel(libText(caption), PanLeft), r, 0);
        a = valueBox(PanLeft, b ? 52 : 108);
        g->addWidget(a, r, 1, 1, b ? 1 : 2);
        if (b) {
            *b = valueBox(PanLeft, 52);
            g->addWidget(*b, r, 2);
        }
        g->addWidget(new QLabel(unit, PanLeft), r, 3);
    };
    row(0, "Temps", edTime, nullptr, QStringLiteral("ms"));
    row(1, "N° Image", edNumImg, nullptr, QString());
    // Headings above the X and Y field pairs in the rows below.
    g->addWidget(new QLabel(QStringLiteral("X"), PanLeft), 2, 1, Qt::AlignHCenter);
    g->addWidget(new QLabel(QStringLiteral("Y"), PanLeft), 2, 2, Qt::AlignHCenter);
    row(3, "C de G", edCX2, &edCY2, Units.ScaleLabel);
    row(4, "Moyen", edXAvg, &edYAvg, Units.ScaleLabel);
    row(5, "X0, Y0", edX0, &edY0, Units.ScaleLabel);
    v->addLayout(g);

    panData = new QFrame(PanLeft);
    auto* dg = new QGridLayout(panData);
    dg->setContentsMargins(0, 0, 0, 0);
    dg->setSpacing(2);
    const QString len = Units.LengthLabel1, area = Units.SmallSurfaceLabel, speed = Units.SpeedLabel1;
    // Each entry gives a caption, the key of its field in dataFields and a unit. DisplayData fills
    // only fields whose key matches one that PosturoDataFields returns.
    const struct {
        const char* caption;
        const char* name;
        QString unit;
    } data[] = {
        {"Longueur", "edLong", len},
        {"Surface env.", "edEnvArea", area},
        {"Surface rect.", "edRectArea", area},
        {"Surface RMS", "edRMSArea", area},
        {"Long./Durée", "edLengthTime", speed},
        {"Long./Surf. env.", "edLES", QStringLiteral("1/") + len},
        {"Surface", "EdSurf", area},
        {"Long./Surface", "edLS", QStringLiteral("1/") + len},
        {"Vit. Moy. Quad.", "edVMoy", speed},
        {"Vit. Lat.", "edLatVitMoy", speed},
        {"Vit. Ant.", "edAntVitMoy", speed},
        {"Var. Lat.", "edLatType", len},
        {"Var. Ant.", "edAntType", len},
    };
    int r = 0;
    for (const auto& d : data) {
        dg->addWidget(new QLabel(libText(d.caption), panData), r, 0);
        QLineEdit* e = valueBox(panData, 64);
        // Display only; the values come from DisplayData.
        e->setEnabled(false);
        dataFields[QString::fromLatin1(d.name)] = e;
        dg->addWidget(e, r, 1);
        dg->addWidget(new QLabel(d.unit, panData), r, 2);
        ++r;
    }
    v->addWidget(panData);
    // Stays hidden until Prepare is called with ShowData.
    panData->hide();

    btnZoom1 = new QPushButton(libText("&Zoom X 1"), PanLeft);
    v->addWidget(btnZoom1);
    cbJoin = new QCheckBox(libText("Lignes"), PanLeft);
    cbSensors = new QCheckBox(libText("Capteurs"), PanLeft);
    cbAxePlate = new QCheckBox(libText("Plate axis"), PanLeft);
    // All three drawing options start on.
    for (QCheckBox* c : {cbJoin, cbSensors, cbAxePlate}) {
        c->setChecked(true);
        v->addWidget(c);
    }
    v->addStretch(1);
    btnPrint = new QPushButton(libText("&Imprimer"), PanLeft);
    btnclose = new QPushButton(libText("&Fermer"), PanLeft);
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnclose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    v->addWidget(btnPrint);
    v->addWidget(btnclose);

    PanTrace = new TraceArea(this);
    Timer = new QTimer(this);
    Timer->setInterval(100);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(libText("&Copier dans le presse-papier"), this, &TfmPosturo::popCopyClick);
    PopupMenu1->addAction(libText("&Enregistrer dans un fichier"), this, &TfmPosturo::popSaveClick);
    // The menu opens on a right click that did not pan (see traceRelease).
    PanTrace->setContextMenuPolicy(Qt::NoContextMenu);

    // The tags match the cases of btnSelImageClick.
    connect(btnFirst, &QToolButton::clicked, this, [this] { btnSelImageClick(0); });
    connect(btnPrior, &QToolButton::clicked, this, [this] { btnSelImageClick(1); });
    connect(btnNext, &QToolButton::clicked, this, [this] { btnSelImageClick(2); });
    connect(btnLast, &QToolButton::clicked, this, [this] { btnSelImageClick(3); });
    connect(btnPlay, &QToolButton::clicked, this, &TfmPosturo::btnPlayClick);
    connect(Timer, &QTimer::timeout, this, &TfmPosturo::TimerTimer);
    connect(Speed, &QSlider::valueChanged, this, &TfmPosturo::SpeedChange);
    connect(btnZoom1, &QPushButton::clicked, this, &TfmPosturo::btnZoom1Click);
    // Each option change rebuilds the trace at once.
    for (QCheckBox* c : {cbJoin, cbSensors, cbAxePlate}) connect(c, &QCheckBox::clicked, this, [this] { redraw(); });
    connect(btnPrint, &QPushButton::clicked, this, &TfmPosturo::btnPrintClick);
    connect(btnclose, &QPushButton::clicked, this, [this] { done(1); });
    applyHostFrame();
    // Sets the first geometry; afterwards resizeEvent keeps it in step.
    placeTrace();
}

TfmPosturo::~TfmPosturo() = default;

void TfmPosturo::resizeEvent(QResizeEvent* e)
{
    AnalysisWindow::resizeEvent(e);
    placeTrace();
}

void TfmPosturo::changeEvent(QEvent* e)
{
    AnalysisWindow::changeEvent(e);
    // Leaving the window stops the replay.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && Timer->isActive()) {
        Timer->stop();
        btnPlay->setChecked(false);
    }
}

void TfmPosturo::placeTrace()
{
    // Geometry is set by hand here, not by a layout.
    PanLeft->setGeometry(0, 0, kPanLeftWidth, height());
    m_back->setGeometry(kPanLeftWidth, 0, std::max(0, width() - kPanLeftWidth), height());
    if (PanLeft->layout()) PanLeft->layout()->activate();
    // The trace takes the largest square right of the panel, at least 1 px. For a 1000x600 window
    // it is 600x600 at x = 221, and the black background fills the 179 px strip on its right.
    const int side = std::max(1, std::min(width() - kPanLeftWidth, height()));
    PanTrace->setGeometry(kPanLeftWidth, 0, side, side);
}

int TfmPosturo::Prepare(const QString& Title, int32_t ID, bool ShowData)
{
    // Rejects other acquisition kinds before loading anything.
    if (OVType(ID) != mkPosturo) return -1;
    // Loading into a local acquisition and swapping only on success leaves the shown acquisition
    // untouched when the load fails.
    TAcqPost fresh;
    if (loadInto(fresh, ID) < 0 || fresh.TypeAcq != mkPosturo || fresh.NbImages < 1) return -1;
    m_acq->swap(fresh);
    m_res->Acquisition = m_acq.get();
    m_showData = ShowData;
    // The values are computed before the panel is shown.
    if (ShowData) DisplayData();
    panData->setVisible(ShowData);
    ReplayForward = true;
    // Replay starts on the last image.
    CurrentImage = m_acq->NbImages;
    m_acq->Zoom = 1.0;
    m_acq->PanX = 0;
    m_acq->PanY = 0;
    {
        // Blocking the signal keeps SpeedChange from running, so this reset leaves the timer
        // interval as it is.
        const QSignalBlocker block(Speed);
        Speed->setValue(500);
    }
    if (!compactHost()) setWindowTitle(Title);
    redraw();
    return 1;
}

void TfmPosturo::DisplayData()
{
    // Calc computes the results from m_acq; the data fields are then filled by key.
    m_res->Calc();
    const QMap<QString, QString> texts = PosturoDataFields(*m_res, m_acq->NbImages, m_acq->Frequence, LengthDecimals());
    for (auto it = texts.begin(); it != texts.end(); ++it)
        if (QLineEdit* e = dataFields.value(it.key())) e->setText(it.value());
    edXAvg->setText(PositionText(m_res->XMean));
    edYAvg->setText(PositionText(m_res->YMean));
    edX0->setText(PositionText(m_res->X0));
    edY0->setText(PositionText(m_res->Y0));
}

QImage TfmPosturo::TraceImage() const
{
    // Without the computed results the mean is unknown: the axes cross at the plate centre.
    const std::optional<QPointF> mean = m_showData ? m_acq->MeanCentre() : std::nullopt;
    // Drawn at the trace area's current size with the on-screen colours and the three checkbox
    // options.
    return m_acq->DrawTrace(PanTrace->width(), PanTrace->height(), CurrentImage, cbSensors->isChecked(),
                            cbJoin->isChecked(), cbAxePlate->isChecked(), TraceColors::screen(), mean);
}

void TfmPosturo::PanTracePaint()
{
    // Caches the image that TraceArea::paintEvent draws; this call alone does not repaint.
    PanTrace->m_picture = TraceImage();
    // Shown as "current/total", for example 12/300.
    edNumImg->setText(QStringLiteral("%1/%2").arg(CurrentImage).arg(m_acq->NbImages));
    edTime->setText(QString::number(OVGetTime(m_acq->ID_Acq, CurrentImage)));
    // Results are indexed from 0 while CurrentImage counts from 1; the result can be null.
    const TResults* r = m_acq->Result(CurrentImage - 1);
    if (r && r->COPValid) {
        // In the unit of the rows below it ("Moyen", "X0, Y0"): cm, or x10in.
        const double L = Units.LengthFactor;
        // Converts the sensor-grid centre of pressure into plate-centred coordinates before
        // scaling.
        const double x = PlateCentreX(m_acq->SensorWidth(), m_acq->Columns(), r->COPX) * L;
        const double y = PlateCentreY(m_acq->SensorHeight(), m_acq->Rows(), r->COPY) * L;
        edCX2->setText(PositionText(x));
        edCY2->setText(PositionText(y));
    } else {
        // With no valid centre of pressure for this image, both fields are left empty rather than
        // stale.
        edCX2->clear();
        edCY2->clear();
    }
}

void TfmPosturo::redraw()
{
    // Rebuilds the cached image, then schedules the repaint that shows it.
    PanTracePaint();
    PanTrace->update();
}

bool TfmPosturo::TracePostDraw(QSize size, const QString& fileName, bool toClipboard)
{
    // An unacceptable size draws nothing and returns false.
    if (!pictureSizeOk(size.width(), size.height())) return false;
    const std::optional<QPointF> mean = m_showData ? m_acq->MeanCentre() : std::nullopt;
    // A file is drawn at the save scale (a report prints it at the printer's resolution), and
    // framed as the trace area shows it, whatever its size.
    const QImage img = m_acq->DrawTrace(size.width(), size.height(), CurrentImage, cbSensors->isChecked(),
                                        cbJoin->isChecked(), cbAxePlate->isChecked(), TraceColors::paper(), mean,
                                        toClipboard ? 1 : draw::fileScale(), PanTrace->size());
    if (toClipboard) {
        // The clipboard copy is drawn at scale 1; the success of setImage is not checked.
        QApplication::clipboard()->setImage(img);
        return true;
    }
    return draw::saveBitmap(img, fileName);
}

// Wraps around at both ends: with 10 images, forward from 10 gives 1 and back from 1 gives 10.
void TfmPosturo::step(bool forward)
{
    const int n = m_acq->NbImages;
    if (forward) CurrentImage = CurrentImage >= n ? 1 : CurrentImage + 1;
    else CurrentImage = CurrentImage <= 1 ? n : CurrentImage - 1;
}

void TfmPosturo::btnSelImageClick(int tag)
{
    switch (tag) {
    case 0: CurrentImage = 1; break;
    // Back and forward also set the direction that later timer ticks follow; first and last leave
    // it as it is.
    case 1: ReplayForward = false; step(false); break;
    case 2: ReplayForward = true; step(true); break;
    case 3: CurrentImage = m_acq->NbImages; break;
    // Unknown tags return without redrawing.
    default: return;
    }
    redraw();
}

void TfmPosturo::btnPlayClick()
{
    if (Timer->isActive()) Timer->stop();
    else Timer->start();
    // The button's checked state is taken from the timer, so it matches after either branch.
    btnPlay->setChecked(Timer->isActive());
}

void TfmPosturo::TimerTimer()
{
    // Each tick moves one image in the last chosen direction, wrapping at the ends.
    step(ReplayForward);
    redraw();
}

void TfmPosturo::SpeedChange()
{
    // Example: at 500 the interval is 1000 - 500 + 1 = 501 ms.
    Timer->setInterval(Speed->maximum() - Speed->value() + 1);
}

void TfmPosturo::btnZoom1Click()
{
    // Same view reset as in Prepare.
    m_acq->Zoom = 1.0;
    m_acq->PanX = 0;
    m_acq->PanY = 0;
    redraw();
}

void TfmPosturo::btnPrintClick()
{
    printRequest(3, 0, m_acq->ID_Acq, btnPrint);
}

void TfmPosturo::popCopyClick()
{
    // Copies a 500x500 trace drawn at scale 1.
    TracePostDraw({500, 500}, QString(), true);
}

void TfmPosturo::popSaveClick()
{
    const QString file =
        askSaveFile(QStringLiteral("Fichiers bitmap (*.bmp)"), QStringLiteral("bmp"), QStringLiteral("Posturo.bmp"));
    // A cancelled dialog returns an empty name, and nothing is written.
    if (file.isEmpty()) return;
    TracePostDraw({500, 500}, file, false);
}

QRect TfmPosturo::selectionBox() const
{
    // A box exists only while the left button drags and the mouse has moved. normalized() keeps
    // its size positive when the drag goes up or left.
    if (!m_dragging || m_button != Qt::LeftButton || m_last == m_start) return {};
    return QRect(m_start, m_last).normalized();
}

void TfmPosturo::tracePress(Qt::MouseButton button, QPoint at)
{
    // Remembered so that a completed zoom can resume the replay.
    m_timerWasOn = Timer->isActive();
    Timer->stop();
    btnPlay->setChecked(false);
    m_start = m_last = m_pressedAt = at;
    m_dragging = true;
    m_button = button;
    const QPoint g = PanTrace->mapToGlobal(QPoint(0, 0));
    // Confines the cursor to the trace area in global coordinates until traceRelease frees it.
    ClipCursorTo(g.x(), g.y(), PanTrace->width(), PanTrace->height());
    if (button == Qt::LeftButton) {
        // Saved so traceRelease can undo the pan shift below when the box turns out too small to
        // zoom.
        SavedPanX = m_acq->PanX;
        SavedPanY = m_acq->PanY;
        // The pressed point becomes the top left corner of the next view.
        m_acq->PanX = ClampPan(m_acq->PanX + double(Round(at.x() / m_acq->Zoom)));
        m_acq->PanY = ClampPan(m_acq->PanY + double(Round(at.y() / m_acq->Zoom)));
    }
}

void TfmPosturo::traceMove(QPoint at)
{
    if (!m_dragging) return;
    // While the left button is down, only the box is tracked, and just the overlay is repainted.
    if (m_button == Qt::LeftButton) {
        m_last = at;
        PanTrace->update();
        return;
    }
    // Any other button pans by the mouse movement: moving from x = 100 to 90 adds 10 to PanX.
    m_acq->PanX = ClampPan(double(m_acq->PanX) + m_start.x() - at.x());
    m_acq->PanY = ClampPan(double(m_acq->PanY) + m_start.y() - at.y());
    // Moving m_start to the new point makes each move add only its own delta.
    m_start = at;
    redraw();
}

void TfmPosturo::traceRelease()
{
    if (!m_dragging) return;
    m_dragging = false;
    if (m_button == Qt::LeftButton) {
        // A box ending left of its start resets the whole view; in this branch the replay does not
        // resume.
        if (m_last.x() < m_start.x()) {
            m_acq->Zoom = 1.0;
            m_acq->PanX = 0;
            m_acq->PanY = 0;
        } else {
            // The larger side of the box sets the zoom step.
            const int d = std::max(std::abs(m_last.x() - m_start.x()), std::abs(m_last.y() - m_start.y()));
            // Example: trace width 580, box side 58, Zoom 1 gives Zoom 10. Boxes of 20 px or less,
            // or a zoom already at 100 or more, restore the pan saved at the press.
            if (d > 20 && m_acq->Zoom < 100) {
                m_acq->Zoom = m_acq->Zoom * (double(PanTrace->width()) / d);
            } else {
                m_acq->PanX = SavedPanX;
                m_acq->PanY = SavedPanY;
            }
            // The replay resumes only after this branch; a pan with another button leaves it
            // stopped.
            if (m_timerWasOn) {
                Timer->start();
                btnPlay->setChecked(true);
            }
        }
        // Clears the box so selectionBox returns empty.
        m_last = m_start;
        redraw();
    } else if (m_button == Qt::RightButton && m_start == m_pressedAt && chartPopups()) {
        PopupMenu1->popup(PanTrace->mapToGlobal(m_start));
    }
    // Ends the cursor confinement started in tracePress.
    ReleaseCursorClip();
}

} // namespace orvobox::analysis
