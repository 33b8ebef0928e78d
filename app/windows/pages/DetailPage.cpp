/*
 * Shows slot 1's measurement on the page "Détail": the library draws it into P_Detail, and every
 * paint recomputes the results (Calcul) next to the colour legend. The measuring tool, the framing
 * buttons and the analysis commands (graphs, 3D view, repartition, posture trace) also work here.
 * Commands go through commandSlot, which stops the timer and returns 0 when nothing may run.
 * Framing edits also need slotOneCurrent, which has the library load slot 1. The cursor value in
 * edVal belongs to the picture (id, image, foot) it was read from and is cleared when a paint
 * finds another one. showResults must run before the panel paints.
 */
#include "DetailPage.h"

#include "Data.h"
#include "Define.h"
#include "Iso.h"
#include "MainWindow.h"
#include "Mosaiq.h"
#include "Msg.h"
#include "Options.h"
#include "PageTools.h"
#include "Print.h"
#include "RealSize.h"
#include "pages/ui_DetailPage.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>

namespace orvo99 {

using namespace pagetools;
using orvo::platform::ShowMessage;
using orvo::base::translateText;

DetailPage::DetailPage(TfmOrvoMain& main) : main_(main), ui(main)
{
    ui.setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    // The button is kept so that followKind can enable it; followKind checks it for null.
    mosButton_ = ui.B_Mos;
    connect(mosButton_, &QToolButton::clicked, this, &DetailPage::B_MosClick);
    // The results are shown, never typed.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->isReadOnly())
            lookEditable(e, false);
    ui.P_Detail->installEventFilter(this);
    panels::setOnPaint(ui.P_Detail, [this](QWidget* p) { P_DetailPaint(p); });
    // The legend stands over the panel's right edge; a sibling, so that what the library draws
    // into the panel never covers it.
    panels::setActiveOnPaint(ui.dpSample, true);
    panels::setOnPaint(ui.dpSample, [this](QWidget*) { dpSamplePaint(); });
    // The legend follows the option cbSample, here and in ShowColorLegend.
    ui.dpSample->setVisible(Options().cbSample);
    for (QToolButton* b : {ui.B_Normal_Det, ui.B_Iso_Det, ui.B_Trace_Det, ui.B_PC_Det})
        connect(b, &QToolButton::clicked, &main_, [this, b] { main_.B_Normal_DetClick(b->property("Tag").toInt()); });
    connect(ui.cbGaitLine, &QCheckBox::clicked, &main_, &TfmOrvoMain::cbGaitLineClick);
    connect(ui.cbMaxLine, &QCheckBox::clicked, &main_, &TfmOrvoMain::cbMaxLineClick);
    connect(ui.B_Det_Print, &QToolButton::clicked, this, &DetailPage::B_Det_PrintClick);

    // The measuring tool of the library works on this page's panel.
    ui.P_Detail->setMouseTracking(true);
    // Hide hides the library's tool window; every other call clears its items.
    main_.MeasuringTool = [](TfmOrvoMain::ToolCall call) {
        if (call == TfmOrvoMain::ToolCall::Hide)
            OVMesureHide();
        else
            OVMesureClear();
    };
    connect(ui.B_Mesurer, &QToolButton::clicked, this, &DetailPage::B_Mesure4Click);
    // Tags 0 to 3 move the picture and tags 4 and 5 rotate it (B_MoveClick).
    for (QToolButton* b : {ui.B_MoveLeft, ui.B_MoveUp, ui.B_MoveRight, ui.B_MoveDown, ui.B_RotLeft, ui.B_RotRight})
        connect(b, &QToolButton::clicked, this, [this, b] { B_MoveClick(b->property("Tag").toInt()); });
    connect(ui.B_Center, &QToolButton::clicked, this, &DetailPage::B_CenterClick);
    connect(ui.B_3D_Det, &QToolButton::clicked, this, &DetailPage::B_3D_DetClick);
    connect(ui.B_Repart, &QToolButton::clicked, this, &DetailPage::B_RepartClick);
    connect(ui.B_TracePos, &QToolButton::clicked, this, &DetailPage::B_TracePosClick);
    connect(ui.btGraph, &QToolButton::clicked, this, &DetailPage::btGraphClick);

    PopGraphics = new QMenu(this);
    PopGraphics->setObjectName(QStringLiteral("PopGraphics"));
    // Builds a menu action with a translated caption and a handler, and returns it so that
    // followKind can enable or disable it.
    auto entry = [this](const char* name, const char* caption, void (DetailPage::*handler)()) {
        QAction* a = PopGraphics->addAction(translateText(QString::fromUtf8(caption)));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    popGraph = entry("popGraph", "Ruvedir", &DetailPage::popGraphClick);
    B_Graph = entry("B_Graph", "Comparaison de mesures", &DetailPage::B_GraphClick);
    popGraphSP = entry("popGraphSP", "Superposition Pmax, Pmoy, Surface", &DetailPage::popGraphSPClick);
    popGraphComp = entry("popGraphComp", "Superposition pied gauche / pied droit", &DetailPage::popGraphCompClick);
    popGraphFFT = entry("popGraphFFT", "Graphique FFT", &DetailPage::popGraphFFTClick);
}

bool DetailPage::eventFilter(QObject* o, QEvent* e)
{
    // A press sets a tool point; a move feeds the tool and the value under the cursor.
    if (o == ui.P_Detail && e->type() == QEvent::MouseButtonPress)
        P_DetailMouseDown(static_cast<QMouseEvent*>(e)->position().toPoint());
    else if (o == ui.P_Detail && e->type() == QEvent::MouseMove)
        P_DetailMouseMove(static_cast<QMouseEvent*>(e)->position().toPoint());
    if (o == ui.P_Detail && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) {
        // The colour legend stands along the panel's right edge.
        const QWidget* p = ui.P_Detail;
        // For example, a 400 x 500 panel at (10, 10) gives h = min(484, 320) = 320 and a 44 x 320
        // legend at (358, 18). A panel under 16 pixels high gives a negative h, which becomes 0.
        const int h = std::min(p->height() - 16, 320);
        ui.dpSample->setGeometry(p->x() + p->width() - 52, p->y() + 8, 44, std::max(0, h));
        ui.dpSample->raise();
    }
    // The event is not consumed, so the panel still handles it.
    return QWidget::eventFilter(o, e);
}

QString DetailPage::LengthPerSurfaceText(const QString& fmt, double length, double surface)
{
    // A zero surface shows "#" instead of dividing: a length of 120 over a surface of 40 gives 3.
    return surface == 0 ? QStringLiteral("#") : formatValue(fmt, length / surface);
}

QPoint DetailPage::measuringToolPlace(const QRect& panel, const QRect& framing, const QRect& results)
{
    constexpr int gap = 8;
    // The library keeps the window on its screen: past the screen's right edge it comes back
    // over the panel's right part, past its bottom edge it goes up over the lowest results.
    int top = std::max(panel.top(), framing.bottom() + 1 + gap);
    // An empty QRect means no results are shown. If the results reach to x = 700 past a panel
    // right of 600, with a bottom of 300, top becomes 309 and x becomes 609.
    if (results.isValid() && results.right() > panel.right())
        top = std::max(top, results.bottom() + 1 + gap);
    return QPoint(panel.right() + 1 + gap, top);
}

void DetailPage::fillPosture()
{
    const TMesures* M = main_.Mesures.get();
    // Only a posture (Kind 2) in slot 1 on this page fills the panel; any other case, or a failed
    // OVResultPost, hides it.
    if (main_.pageMode() == pmDetail && M && M->Id[1] >= 1 && M->Kind[1] == 2) {
        OVReal48 v[18];
        if (OVResultPost(M->Id[1], v) == 1) {
            auto d = [&](int i) { return OVReal48ToDouble(v[i]); };
            const QString fmt = libFormat(OVGetPathFieldFormat);
            ui.edLong->setText(formatValue(fmt, d(0)));
            ui.EdSurf->setText(formatValue(fmt, d(1)));
            ui.edVitMoy->setText(formatValue(fmt, d(2)));
            // The length-per-surface field uses entries 0 and 1 of the 18 values returned.
            ui.edLS->setText(LengthPerSurfaceText(fmt, d(0), d(1)));
            ui.edAntType->setText(formatValue(fmt, d(9)));
            ui.edAntVitMoy->setText(formatValue(fmt, d(7)));
            ui.edLatType->setText(formatValue(fmt, d(5)));
            ui.edLatVitMoy->setText(formatValue(fmt, d(3)));
            ui.P_DataPosturo->show();
            return;
        }
    }
    ui.P_DataPosturo->hide();
}

void DetailPage::showResults()
{
    fillPosture();
    // Which result panels the page holds depends on slot 1's kind and note only; they are shown
    // or hidden before the panel paints, never from inside its painting.
    const TMesures* M = main_.Mesures.get();
    const bool shown = M && M->Id[1] >= 1;
    const int kind = shown ? M->Kind[1] : 0;
    // Kind 0 has no time panel; the quarters panel is hidden only for a filled dynamic slot 1.
    ui.panTime->setVisible(shown && kind != 0);
    ui.panRepartition->setVisible(!shown || kind != 1);
    ui.pnlNote->setVisible(shown && !M->NoteLine[1].isEmpty());
    // An empty slot 1 computes nothing: no result of the measurement it showed before stays.
    if (!shown)
        for (QLineEdit* e : {ui.T_SurfaceT, ui.T_PMax, ui.T_PMoy, ui.edTime, ui.T_GHS, ui.T_GHP, ui.T_GHR, ui.T_GBS,
                             ui.T_GBP, ui.T_GBR, ui.T_GTS, ui.T_GTP, ui.T_DHS, ui.T_DHP, ui.T_DHR, ui.T_DBS, ui.T_DBP,
                             ui.T_DBR, ui.T_DTS, ui.T_DTP, ui.ed_Note})
            e->clear();
}

void DetailPage::followKind(int kind)
{
    if (mosButton_)
        mosButton_->setEnabled(kind == 1 || kind == 2);
    for (QCheckBox* c : {ui.cbGaitLine, ui.cbMaxLine})
        c->setEnabled(kind == 1);
    // The graphs of a dynamic or posture measurement ("Ruvedir" opens the stabilogram of a
    // posture), the trace of a posture.
    ui.btGraph->setEnabled(kind == 1 || kind == 2);
    popGraph->setEnabled(kind == 1 || kind == 2);
    for (QAction* a : {B_Graph, popGraphSP, popGraphComp})
        a->setEnabled(kind == 1);
    popGraphFFT->setEnabled(kind == 2);
    ui.B_TracePos->setEnabled(kind == 2);
}

void DetailPage::Calcul()
{
    const TMesures* M = main_.Mesures.get();
    if (!M)
        return;
    const int32_t id = M->Id[1];
    const uint16_t image = uint16_t(M->CurrentImage[1]);
    const QString fs = libFormat(OVGetSurfFormat), fp = libFormat(OVGetPressureFormat);
    const QString percent = QStringLiteral("%5.0f");
    OVReal48 v[3];
    OVResult(id, image, M->Foot[1], v);
    ui.T_SurfaceT->setText(formatValue(fs, OVReal48ToDouble(v[0])));
    ui.T_PMax->setText(formatValue(fp, OVReal48ToDouble(v[1])));
    ui.T_PMoy->setText(formatValue(fp, OVReal48ToDouble(v[2])));
    // The time reads as the image's time over the measurement's duration.
    if (M->Kind[1] != 0)
        ui.edTime->setText(orvo::common::Format(QStringLiteral("%d/%d"), {OVGetTime(id, image), M->Duration[1]}));
    // A dynamic measurement shows no quarters. For the others, side 1 fills the G fields and side
    // 2 the D fields.
    if (M->Kind[1] != 1) {
        struct Half { int side; QLineEdit *hs, *hp, *hr, *bs, *bp, *br, *ts, *tp; };
        const Half halves[] = {{1, ui.T_GHS, ui.T_GHP, ui.T_GHR, ui.T_GBS, ui.T_GBP, ui.T_GBR, ui.T_GTS, ui.T_GTP},
                               {2, ui.T_DHS, ui.T_DHP, ui.T_DHR, ui.T_DBS, ui.T_DBP, ui.T_DBR, ui.T_DTS, ui.T_DTP}};
        for (const Half& h : halves) {
            OVReal48 a[3], b[3];
            // a goes to the H fields and b to the B fields; entries 1 and 2 of each are shown as
            // whole percentages.
            OVResultDet(id, image, uint8_t(h.side), a, b);
            double av[3], bv[3];
            for (int i = 0; i < 3; ++i) {
                av[i] = OVReal48ToDouble(a[i]);
                bv[i] = OVReal48ToDouble(b[i]);
            }
            h.hs->setText(formatValue(fs, av[0]));
            h.hp->setText(formatValue(percent, av[1]));
            h.hr->setText(formatValue(percent, av[2]));
            h.bs->setText(formatValue(fs, bv[0]));
            h.bp->setText(formatValue(percent, bv[1]));
            h.br->setText(formatValue(percent, bv[2]));
            // The foot's own surface: its parts' surfaces are rounded each, their sum is not it.
            OVReal48 foot[3];
            OVResult(id, image, uint8_t(h.side), foot);
            h.ts->setText(formatValue(fs, OVReal48ToDouble(foot[0])));
            // The foot's percentage is the sum of its two parts: 48 and 52 give 100.
            h.tp->setText(formatValue(percent, av[1] + bv[1]));
        }
    }
    ui.ed_Note->setText(M->NoteLine[1]);
}

DetailPage::Picture DetailPage::slotOnePicture() const
{
    const TMesures* M = main_.Mesures.get();
    // An empty slot 1 gives the empty picture, the same value that marks "no cursor value".
    if (!M || M->Id[1] < 1)
        return {};
    return {M->Id[1], M->CurrentImage[1], M->Foot[1]};
}

void DetailPage::forgetCursorValueOfAnotherPicture()
{
    // The value stays only while slot 1 still shows the picture it was read from; a change of
    // image, foot or measurement clears it.
    if (cursorPicture_ == slotOnePicture())
        return;
    ui.edVal->clear();
    cursorPicture_ = {};
}

void DetailPage::P_DetailPaint(QWidget* panel)
{
    // The check runs before anything else, so a stale value never outlives a repaint, even when
    // slot 1 becomes empty.
    forgetCursorValueOfAnotherPicture();
    TMesures* M = main_.Mesures.get();
    if (!M || M->Id[1] < 1) {
        panels::clear(panel);
        return;
    }
    Calcul();
    OVIsoSetPc(M->IsoLevel1[1], M->IsoLevel2[1], M->IsoLevel3[1]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    // On failure the timer stops and slot 1 is marked empty, so the next paint only clears the
    // panel.
    if (OVDraw(M->Id[1], uint16_t(M->CurrentImage[1]), M->Foot[1], M->DisplayMode[1]) < 0) {
        main_.SetTimer(false);
        M->Id[1] = -1;
    }
}

void DetailPage::ShowColorLegend() { ui.dpSample->setVisible(Options().cbSample); }

void DetailPage::dpSamplePaint()
{
    OVColorSample(orvo::platform::handleOf(ui.dpSample), 0, 0, ui.dpSample->width(), ui.dpSample->height(), 2, 1);
}

void DetailPage::SetLabels()
{
    for (QLabel* l : {ui.labPMaxUnit, ui.labPMoyUnit, ui.labValUnit})
        l->setText(UnitPressure);
    for (QLabel* l : {ui.labSurfUnit, ui.labUnitGH, ui.labUnitDH, ui.labUnitGB, ui.labUnitDB, ui.labUnitGT, ui.labUnitDT})
        l->setText(UnitSurface);
    ui.labLongUnit->setText(UnitLength);
    ui.labAreaUnit->setText(UnitArea);
    ui.labLSUnit->setText(QStringLiteral("1/") + UnitLength);
    for (QLabel* l : {ui.labSpeedUnit1, ui.labSpeedUnit2, ui.labSpeedUnit3})
        l->setText(UnitSpeed);
    // "Var.Lat." and "Var.Ant." are standard deviations of the path: lengths.
    for (QLabel* l : {ui.labSpeedUnit4, ui.labSpeedUnit5})
        l->setText(UnitLength);
}

void DetailPage::B_Det_PrintClick()
{
    // Ctrl at the click chooses the real-size print; the flag is reset in that branch.
    main_.RealSizeCtrl = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    TF_Print* print = F_Print();
    TMesures* M = main_.Mesures.get();
    if (!print || !M || M->Id[1] < 1)
        return;
    // The tool is hidden while the print's windows are up; the operator who had it open finds it
    // again where it was, with its items.
    struct ToolBack {
        DetailPage& page;
        // The tool's state is read before any window hides it. The destructor brings the tool back
        // on every return from here on.
        bool open = OVMesureVisible() == 1;
        ~ToolBack()
        {
            if (!open)
                return;
            // Bound to this page's picture again: the framing window drew into its own panel.
            page.bindMeasuringTool();
            OVMesureShow(0);
        }
    } toolBack{*this};
    if (main_.RealSizeCtrl) {
        // The real-size print: its framing window, then a print without the program's preview
        // unless the settings ask for one.
        main_.RealSizeCtrl = false;
        if (TF_Iso* iso = F_Iso())
            iso->hide();
        main_.tool(TfmOrvoMain::ToolCall::Hide);
        main_.SetTimer(false);
        // The window prints slot 1 of M; it lives on the stack, so it closes before the tool comes
        // back.
        TfmRealSize window(*M, &main_);
        window.ShowModal();
        return;
    }
    main_.printFrom(ui.B_Det_Print, [&] { print->PrintMono(M->DisplayMode[1]); });
}

void DetailPage::B_MosClick()
{
    TMesures* M = main_.Mesures.get();
    if (!M || main_.Acquiring())
        return;
    const int s = M->CurrentSlot;
    if (s < 1 || s > 4 || M->Id[size_t(s)] < 1)
        return;
    main_.SetTimer(false);
    main_.tool(TfmOrvoMain::ToolCall::Hide);
    // Library options 22 and 23 are off while the mosaic is up. The destructor of Lines restores
    // them from main's flags on any exit after this point.
    OVConfig(22, 0);
    OVConfig(23, 0);
    struct Lines {
        TfmOrvoMain& w;
        ~Lines() {
            OVConfig(22, w.DetailToeLines ? 1 : 0);
            OVConfig(23, w.DetailAngleLines ? 1 : 0);
        }
    } lines{main_};
    TfmMosaiq window(*M, &main_);
    window.setWindowTitle(QStringLiteral("Orvo 99 - ") + main_.ChangeCaption(s));
    // At most 100 images are offered: 250 images give the range 1 to 100.
    window.setRange(1, std::min(M->ImageCount[size_t(s)], 100));
    // The foot buttons by the kind of the measurement shown (a posturography has no feet).
    window.setFeet(M->Kind[size_t(s)] != 2, main_.B_LeftFoot->isChecked());
    // A foot chosen in the mosaic checks main's foot button and runs its handler, as a click
    // would.
    window.OnFootChosen = [this](int foot) {
        (foot == 1 ? main_.B_LeftFoot : main_.B_RightFoot)->setChecked(true);
        main_.B_LeftFootClick();
    };
    window.ShowModal();
    // A positive ChosenImage means an image was picked, so the display is refreshed.
    if (window.ChosenImage > 0)
        main_.ChangeDisplay();
}

// ---------------------------------------------------------------- analysis commands

int DetailPage::commandSlot()
{
    TMesures* M = main_.Mesures.get();
    // The timer is stopped only when a command may run. It is then stopped even when the slot
    // turns out empty: CurrentSlot 3 with Id[3] = 0 returns 0.
    if (!M || main_.Acquiring())
        return 0;
    main_.SetTimer(false);
    const int s = M->CurrentSlot;
    return s >= 1 && s <= 4 && M->Id[size_t(s)] >= 1 ? s : 0;
}

bool DetailPage::slotOneCurrent()
{
    const TMesures* M = main_.Mesures.get();
    // Filled only counts if the library also accepts loading slot 1's data (a result of 0 or
    // more).
    return M && M->Id[1] >= 1 && OVLoadData(M->Id[1], nullptr, 0) >= 0;
}

void DetailPage::B_Mesure4Click()
{
    if (!main_.Mesures || main_.Acquiring())
        return;
    main_.SetTimer(false);
    bindMeasuringTool();
    auto onScreen = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    // The results the operator reads while measuring: the image's, the quarters', the posture's.
    QRect results;
    // The on-screen rectangles of the visible result widgets are joined, so the tool can be placed
    // below any of them that reach past the panel.
    for (const QWidget* w : {static_cast<QWidget*>(ui.grpImage), ui.panRepartition, static_cast<QWidget*>(ui.P_DataPosturo)})
        if (w->isVisible())
            results |= onScreen(w);
    const QPoint place = measuringToolPlace(onScreen(ui.P_Detail), onScreen(ui.P_Cadrage), results);
    OVMesurePlace(place.x(), place.y());
    // LastDataChanged is passed once and then reset, so only the first opening after a change
    // carries 1.
    OVMesureShow(LastDataChanged ? 1 : 0);
    LastDataChanged = false;
}

void DetailPage::bindMeasuringTool()
{
    // The tool takes the drawing rectangle in force: the panel's.
    OVInitDraw(orvo::platform::handleOf(ui.P_Detail), 0, 0, uint16_t(ui.P_Detail->height()), uint16_t(ui.P_Detail->width()));
    OVMesureInit(orvo::platform::handleOf(ui.P_Detail), 0xFFFFFF);
}

void DetailPage::P_DetailMouseDown(const QPoint& p)
{
    if (!main_.Mesures || main_.Acquiring())
        return;
    OVMesureSet(p.x(), p.y());
}

void DetailPage::P_DetailMouseMove(const QPoint& p)
{
    const TMesures* M = main_.Mesures.get();
    if (!M || main_.Acquiring())
        return;
    OVMesureMove(p.x(), p.y());
    if (M->Id[1] < 1) {
        ui.edVal->clear();
        cursorPicture_ = {};
        return;
    }
    // The value is read from slot 1's current image and foot at this panel pixel; a negative value
    // means none.
    const float v = OVGetValue(M->Id[1], uint16_t(M->CurrentImage[1]), M->Foot[1], p.x(), p.y());
    // Outside the image, or no image drawn: no value.
    ui.edVal->setText(v < 0 ? QString() : formatValue(libFormat(OVGetPressureFormat), v));
    // The value is tied to this picture, so forgetCursorValueOfAnotherPicture can tell when it
    // goes stale.
    cursorPicture_ = slotOnePicture();
}

void DetailPage::B_MoveClick(int tag)
{
    // Only tags 0 to 5 exist; 0 to 3 are passed to OVMove as the direction.
    if (tag < 0 || tag > 5)
        return;
    frame([tag](uint8_t side) {
        if (tag <= 3)
            OVMove(side, uint8_t(tag));
        else if (tag == 4)
            OVRotateLeft(side);
        else
            OVRotateRight(side);
    });
}

void DetailPage::B_CenterClick()
{
    frame([](uint8_t side) { OVCenter(side); });
}

void DetailPage::frame(const std::function<void(uint8_t side)>& edit)
{
    // M is read before commandSlot, which returns 0 whenever M is null, so it is never used empty.
    TMesures* M = main_.Mesures.get();
    if (commandSlot() == 0)
        return;
    main_.tool(TfmOrvoMain::ToolCall::Clear);
    // The edits act on the library's current acquisition: slot 1's, whatever was loaded since.
    if (!slotOneCurrent())
        return;
    // The foot shown of a dynamic measurement, the whole image otherwise.
    edit(M->Kind[1] == 1 ? (main_.B_LeftFoot->isChecked() ? 1 : 2) : 0);
    // A failed save is reported, but the picture is still redrawn.
    if (OVSaveModif() != 1)
        ShowMessage(translateText(QStringLiteral("La modification n'a pas pu être enregistrée.")));
    // The picture moved under the mouse: its former value no longer stands there.
    ui.edVal->clear();
    cursorPicture_ = {};
    M->Draw(M->CurrentSlot, M->PageMode);
}

void DetailPage::btGraphClick()
{
    if (!main_.Mesures || main_.Acquiring())
        return;
    main_.SetTimer(false);
    // The menu opens under the button, 2 pixels in from its left edge.
    PopGraphics->popup(ui.btGraph->mapToGlobal(QPoint(2, ui.btGraph->height())));
}

void DetailPage::popGraphClick()
{
    gaitGraph(true);
}

void DetailPage::B_GraphClick()
{
    // The measurements gather on one graph (up to four) until "Ruvedir" starts a new one.
    gaitGraph(false);
}

void DetailPage::gaitGraph(bool fresh)
{
    const int s = commandSlot();
    if (s == 0)
        return;
    const TMesures& M = *main_.Mesures;
    if (M.Kind[1] == 1) {
        // A new graph starts when asked ("Ruvedir") or when none holds a measurement yet. A
        // non-zero DIAGONALE field of the current measurement row sets its last flag.
        if (fresh || OVGraphDynCount() < 1) {
            const int diagonal = main_.data() ? fieldInt(main_.data()->tMes, "DIAGONALE") : 0;
            OVGraphDynInit(TfmOrvoMain::AppTitle().toUtf8().constData(), 0, uint8_t(diagonal != 0));
        }
        OVGraphDynAdd(main_.ChangeCaption(s).toUtf8().constData(), M.Id[size_t(s)]);
        OVGraphDynShow();
    } else if (M.Kind[1] == 2) {
        // A posture slot 1 opens the stabilogram of slot s instead.
        OVStabilo(main_.TitledCaption(s).toUtf8().constData(), M.Id[size_t(s)]);
    }
}

void DetailPage::popGraphSPClick()
{
    const int s = commandSlot();
    if (s == 0)
        return;
    const TMesures& M = *main_.Mesures;
    OVGraphDynSP(M.Id[size_t(s)], M.Foot[size_t(s)], main_.ChangeCaption(s).toUtf8().constData());
}

void DetailPage::popGraphCompClick()
{
    const int s = commandSlot();
    if (s == 0)
        return;
    const TMesures& M = *main_.Mesures;
    const size_t k = size_t(s);
    OVGraphDynLR(M.Id[k], uint16_t(M.CurrentImage[k]), M.DisplayMode[k], main_.ChangeCaption(s).toUtf8().constData());
}

void DetailPage::popGraphFFTClick()
{
    const int s = commandSlot();
    if (s == 0)
        return;
    main_.tool(TfmOrvoMain::ToolCall::Hide);
    // The spectrum is that of the library's current acquisition: slot 1's.
    if (!slotOneCurrent())
        return;
    OVGraphFFT(main_.ChangeCaption(s).toUtf8().constData());
}

void DetailPage::B_3D_DetClick()
{
    const int s = commandSlot();
    if (s == 0)
        return;
    const TMesures& M = *main_.Mesures;
    const size_t k = size_t(s);
    OVShow3D(main_.TitledCaption(s).toUtf8().constData(), M.Id[k], uint16_t(M.CurrentImage[k]), M.Foot[k]);
}

void DetailPage::B_RepartClick()
{
    const int s = commandSlot();
    if (s == 0)
        return;
    const TMesures& M = *main_.Mesures;
    OVRepart(main_.TitledCaption(s).toUtf8().constData(), M.Id[size_t(s)], uint16_t(M.CurrentImage[1]), M.Foot[1]);
}

void DetailPage::B_TracePosClick()
{
    const int s = commandSlot();
    if (s == 0)
        return;
    // A measurement that is not a posture: the library refuses, silently.
    OVTracePost(main_.TitledCaption(s).toUtf8().constData(), main_.Mesures->Id[size_t(s)], 1);
}

} // namespace orvo99
