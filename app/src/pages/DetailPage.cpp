/*
 * Builds the detail page of the main window from the shared form. It fills slot 1's result fields
 * from the measurement library and draws the slot into P_Detail through a paint handler. A colour
 * legend is kept positioned over the panel's right edge by an event filter. showResults decides
 * which result panels are visible before painting. Calcul refreshes the figures on every paint.
 * Its buttons forward display-mode, line and print actions to the main window.
 */
#include "DetailPage.h"

#include "Define.h"
#include "MainWindow.h"
#include "Msg.h"
#include "Options.h"
#include "PageTools.h"
#include "Print.h"
#include "ui_DetailPage.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/Dictionary.h>
#include <orvo/platform/Handles.h>

#include <QApplication>
#include <QEvent>

namespace orvo99 {

using namespace pagetools;

DetailPage::DetailPage(TfmOrvoMain& main) : main_(main), ui(main)
{
    ui.setupUi(this);
    orvo::platform::appDictionary().translateWidgets(this);
    // The results are shown, never typed.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->isReadOnly())
            lookEditable(e, false);
    // Resizes and moves of the panel come back through eventFilter, which places the legend.
    ui.P_Detail->installEventFilter(this);
    panels::setOnPaint(ui.P_Detail, [this](QWidget* p) { P_DetailPaint(p); });
    // The legend stands over the panel's right edge; a sibling, so that what the library draws
    // into the panel never covers it.
    panels::setActiveOnPaint(ui.dpSample, true);
    panels::setOnPaint(ui.dpSample, [this](QWidget*) { dpSamplePaint(); });
    ui.dpSample->setVisible(Options().cbSample);
    // Each display button sends its "Tag" property to the same main-window handler, which tells
    // the modes apart.
    for (QToolButton* b : {ui.B_Normal_Det, ui.B_Iso_Det, ui.B_Trace_Det, ui.B_PC_Det})
        connect(b, &QToolButton::clicked, &main_, [this, b] { main_.B_Normal_DetClick(b->property("Tag").toInt()); });
    connect(ui.cbGaitLine, &QCheckBox::clicked, &main_, &TfmOrvoMain::cbGaitLineClick);
    connect(ui.cbMaxLine, &QCheckBox::clicked, &main_, &TfmOrvoMain::cbMaxLineClick);
    connect(ui.B_Det_Print, &QToolButton::clicked, this, &DetailPage::B_Det_PrintClick);
}

bool DetailPage::eventFilter(QObject* o, QEvent* e)
{
    if (o == ui.P_Detail && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) {
        // The colour legend stands along the panel's right edge.
        const QWidget* p = ui.P_Detail;
        // A 400-pixel panel gives a 320-pixel legend (capped); a 200-pixel one gives 184; under 16
        // pixels, max() makes it 0.
        const int h = std::min(p->height() - 16, 320);
        // 44 pixels wide, 52 pixels in from the panel's right edge, which leaves an 8-pixel
        // margin.
        ui.dpSample->setGeometry(p->x() + p->width() - 52, p->y() + 8, 44, std::max(0, h));
        // raise() keeps the legend above the panel after each move.
        ui.dpSample->raise();
    }
    return QWidget::eventFilter(o, e);
}

QString DetailPage::LengthPerSurfaceText(const QString& fmt, double length, double surface)
{
    // A surface of exactly 0 gives "#". Length 12 over surface 4 gives 3, formatted.
    return surface == 0 ? QStringLiteral("#") : formatValue(fmt, length / surface);
}

void DetailPage::fillPosture()
{
    const TMesures* M = main_.Mesures.get();
    // Posture figures appear only on the detail page, with slot 1 filled and of kind 2; every
    // other case hides the panel.
    if (main_.pageMode() == pmDetail && M && M->Id[1] >= 1 && M->Kind[1] == 2) {
        OVReal48 v[18];
        // Any return other than 1 also hides the figures.
        if (OVResultPost(M->Id[1], v) == 1) {
            // The figures are read from fixed positions of the 18 returned values (0, 1, 2, 9, 7,
            // 5, 3).
            auto d = [&](int i) { return OVReal48ToDouble(v[i]); };
            const QString fmt = libFormat(OVGetPathFieldFormat);
            ui.edLong->setText(formatValue(fmt, d(0)));
            ui.EdSurf->setText(formatValue(fmt, d(1)));
            ui.edVitMoy->setText(formatValue(fmt, d(2)));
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
    // Kind 0 hides the time panel, and so does an empty slot.
    ui.panTime->setVisible(shown && kind != 0);
    // Only kind 1 hides the quarter panel; an empty slot keeps it shown.
    ui.panRepartition->setVisible(!shown || kind != 1);
    ui.pnlNote->setVisible(shown && !M->NoteLine[1].isEmpty());
}

void DetailPage::followKind(int kind)
{
    // The line boxes are usable only for kind 1.
    for (QCheckBox* c : {ui.cbGaitLine, ui.cbMaxLine})
        c->setEnabled(kind == 1);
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
    if (M->Kind[1] != 0)
        ui.edTime->setText(orvo::common::Format(QStringLiteral("%d/%d"), {OVGetTime(id, image), M->Duration[1]}));
    // Quarter and half figures are not filled for kind 1.
    if (M->Kind[1] != 1) {
        struct Half { int side; QLineEdit *hs, *hp, *hr, *bs, *bp, *br, *ts, *tp; };
        // Side 1 fills the T_G fields, side 2 the T_D fields.
        const Half halves[] = {{1, ui.T_GHS, ui.T_GHP, ui.T_GHR, ui.T_GBS, ui.T_GBP, ui.T_GBR, ui.T_GTS, ui.T_GTP},
                               {2, ui.T_DHS, ui.T_DHP, ui.T_DHR, ui.T_DBS, ui.T_DBP, ui.T_DBR, ui.T_DTS, ui.T_DTP}};
        for (const Half& h : halves) {
            OVReal48 a[3], b[3];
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
            // Totals add the two parts: areas 30 and 20 give 50. Only the first two figures are
            // totalled.
            h.ts->setText(formatValue(fs, av[0] + bv[0]));
            h.tp->setText(formatValue(percent, av[1] + bv[1]));
        }
    }
    ui.ed_Note->setText(M->NoteLine[1]);
}

void DetailPage::P_DetailPaint(QWidget* panel)
{
    TMesures* M = main_.Mesures.get();
    // With no measurement in slot 1, the panel is only asked to update and nothing is drawn.
    if (!M || M->Id[1] < 1) {
        panels::clear(panel);
        return;
    }
    // Figures are recomputed on every paint, so they always match the image drawn.
    Calcul();
    OVIsoSetPc(M->IsoLevel1[1], M->IsoLevel2[1], M->IsoLevel3[1]);
    // The library takes the height before the width.
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    // A negative result stops the timer and marks slot 1 empty (-1), so later paints only clear
    // the panel.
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
    // Length divided by surface is shown per unit of length, hence "1/".
    ui.labLSUnit->setText(QStringLiteral("1/") + UnitLength);
    for (QLabel* l : {ui.labSpeedUnit1, ui.labSpeedUnit2, ui.labSpeedUnit3})
        l->setText(UnitSpeed);
    // "Var.Lat." and "Var.Ant." are standard deviations of the path: lengths.
    for (QLabel* l : {ui.labSpeedUnit4, ui.labSpeedUnit5})
        l->setText(UnitLength);
}

void DetailPage::B_Det_PrintClick()
{
    // Real-size printing comes with its own dialog; until then the key is only remembered.
    main_.RealSizeCtrl = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    TF_Print* print = F_Print();
    const TMesures* M = main_.Mesures.get();
    if (!print || !M || M->Id[1] < 1)
        return;
    // The print button is handed to printFrom along with the print action.
    main_.printFrom(ui.B_Det_Print, [&] { print->PrintMono(M->DisplayMode[1]); });
}

} // namespace orvo99
