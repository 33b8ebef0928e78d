/*
 * Lays the four comparison panels out by hand from the size of compArea, and turns mouse input on
 * them into slot selection or slot exchange. A resize of compArea reaches eventFilter, then
 * FormResize, then B_Comp4Click: that lays the tool bar out on one or two rows, then places the
 * panels, the selection frame and the reset buttons under it. Mouse events on the panels go
 * through panelMouse, which ends either in a click (P_CompClick) or in a drop (P_GHDragDrop).
 * Every method works on main's TMesures, indexed by the panel's "Tag" (slots 1 to 4). A dynamic
 * measurement (Kind 1) is handled as the pair of slots 1–2 or 3–4.
 */
#include "ComparePage.h"

#include "Data.h"
#include "Define.h"
#include "MainWindow.h"
#include "Msg.h"
#include "PageTools.h"
#include "Print.h"
#include "pages/ui_ComparePage.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>

namespace orvo99 {

using namespace pagetools;

// ui is a reference bound through main, so setupUi fills main's form object with this page's
// widgets.
ComparePage::ComparePage(TfmOrvoMain& main) : main_(main), ui(main)
{
    ui.setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    // Read-only line edits only show results, so they lose the editable look.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->isReadOnly())
            lookEditable(e, false);
    // The selection frame is raised over the panels (frameActivePanel), so it lets clicks through
    // to the panel beneath it.
    ui.SH_Select->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Resizes of the area drive the whole hand-made layout through eventFilter.
    ui.compArea->installEventFilter(this);
    // Each panel's mouse events reach panelMouse, and its painting reaches P_CompPaint, which
    // finds the slot from the panel's Tag.
    for (QWidget* panel : {ui.P_GH, ui.P_DH, ui.P_GB, ui.P_DB}) {
        panel->installEventFilter(this);
        panels::setOnPaint(panel, [this](QWidget* p) { P_CompPaint(p); });
    }
    // Both frame buttons run the same handler, which reads B_Comp4's checked state to choose
    // between two and four frames.
    for (QToolButton* b : {ui.B_Comp2, ui.B_Comp4})
        connect(b, &QToolButton::clicked, this, &ComparePage::B_Comp4Click);
    for (QToolButton* b : {ui.B_Normal_Comp, ui.B_Iso_Comp, ui.B_Trace_Comp, ui.B_PC_Comp})
        connect(b, &QToolButton::clicked, &main_, [this, b] { main_.B_Normal_DetClick(b->property("Tag").toInt()); });
    connect(ui.cbGaitLine2, &QCheckBox::clicked, &main_, &TfmOrvoMain::cbGaitLineClick);
    connect(ui.cbMaxLine2, &QCheckBox::clicked, &main_, &TfmOrvoMain::cbMaxLineClick);
    // Each reset button passes its Tag to B_ClearClick as the slot to empty.
    for (QPushButton* b : {ui.B_Clear1, ui.B_Clear2})
        connect(b, &QPushButton::clicked, this, [this, b] { B_ClearClick(b->property("Tag").toInt()); });
    connect(ui.B_Comp_Print, &QToolButton::clicked, this, &ComparePage::B_Comp_PrintClick);
    connect(ui.B_PostComp, &QToolButton::clicked, this, &ComparePage::B_PostCompClick);
    // The search fills the selected slot.
    connect(ui.B_Comp_Load, &QToolButton::clicked, &main_, &TfmOrvoMain::B_LookClick);
    // The second row is a child of compArea placed by hand in layOutToolBar. It starts hidden, so
    // the first layout takes the bar as one row. Its layout ends with a stretch, and buttons are
    // inserted before it.
    toolRow2_ = new QWidget(ui.compArea);
    toolRow2_->setObjectName(QStringLiteral("TB_Compare2"));
    auto* row2 = new QHBoxLayout(toolRow2_);
    row2->setSpacing(ui.compBar->spacing());
    row2->setContentsMargins(ui.compBar->contentsMargins());
    row2->addStretch(1);
    toolRow2_->hide();
}

int ComparePage::layOutToolBar(int width)
{
    // The buttons that go to the second row, in their order.
    QWidget* const moving[] = {ui.B_Comp2, ui.B_Comp4, ui.B_Normal_Comp, ui.B_Iso_Comp, ui.B_Trace_Comp,
                               ui.B_PC_Comp, ui.cbGaitLine2, ui.cbMaxLine2, ui.B_Comp_Print};
    auto* row2 = static_cast<QHBoxLayout*>(toolRow2_->layout());
    const bool wrapped = toolRow2_->isVisibleTo(ui.compArea);
    // While the bar is wrapped, its one-row width is taken as the sum of both rows' hints. For
    // example, hints of 500 and 300 give 800, so a width of 600 keeps it wrapped and a width of
    // 850 unwraps it.
    const int oneRow = wrapped ? ui.TB_Compare->sizeHint().width() + toolRow2_->sizeHint().width()
                               : ui.TB_Compare->sizeHint().width();
    const bool wrap = oneRow > width;
    // Widgets are only moved when the state changes, not on every resize.
    if (wrap != wrapped) {
        // Each button keeps its place in the first row, between the gaps of the form: the moving
        // ones go back in their order to where they were taken from.
        if (wrap)
            for (QWidget* w : moving)
                w->setProperty("compBarIndex", ui.compBar->indexOf(w));
        for (QWidget* w : moving) {   // in the bar's order: each index is right once the ones before are back
            if (wrap) {
                ui.compBar->removeWidget(w);
                // Inserting before the trailing stretch keeps the moved buttons packed to the
                // left, in the bar's order.
                row2->insertWidget(row2->count() - 1, w);
            } else {
                row2->removeWidget(w);
                ui.compBar->insertWidget(w->property("compBarIndex").toInt(), w);
            }
            // Inserting into the other layout reparents the widget, and Qt hides a reparented
            // widget, so it is shown again.
            w->show();
        }
        toolRow2_->setVisible(wrap);
    }
    const int h1 = ui.TB_Compare->sizeHint().height();
    // The first row always spans the full width at the top; the second row goes directly under it.
    ui.TB_Compare->setGeometry(0, 0, width, h1);
    if (!wrap)
        return h1;
    const int h2 = toolRow2_->sizeHint().height();
    toolRow2_->setGeometry(0, h1, width, h2);
    return h1 + h2;
}

bool ComparePage::eventFilter(QObject* o, QEvent* e)
{
    if (o == ui.compArea && e->type() == QEvent::Resize)
        FormResize();
    else if (o == ui.P_GH || o == ui.P_DH || o == ui.P_GB || o == ui.P_DB)
        panelMouse(static_cast<QWidget*>(o), e);
    // Events are only observed, never consumed, so the panels still paint and get their mouse
    // events.
    return QWidget::eventFilter(o, e);
}

// A press on a panel, a move past the drag distance and a release over another panel drop the
// first onto the second; a release without a drag is a click.
void ComparePage::panelMouse(QWidget* panel, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            // Only the left button arms a drag. The position is global because the release may
            // fall over another panel.
            dragSource_ = panel;
            dragStart_ = me->globalPosition().toPoint();
            dragging_ = false;
        }
        return;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (dragSource_ && (me->buttons() & Qt::LeftButton) &&
            (me->globalPosition().toPoint() - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            QWidget* over = comparisonPanelAt(me->globalPosition().toPoint());
            dragSource_->setCursor(over && over != dragSource_ ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
        }
        return;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton || !dragSource_)
            return;
        QWidget* source = dragSource_;
        // The source is cleared first, so a release without a matching press returns at the check
        // above.
        dragSource_ = nullptr;
        source->unsetCursor();
        if (dragging_) {
            dragging_ = false;
            QWidget* target = comparisonPanelAt(me->globalPosition().toPoint());
            if (target && target != source)
                P_GHDragDrop(target, source);
        } else if (source->rect().contains(me->position().toPoint())) {
            P_CompClick(source);
        }
        return;
    }
    default:
        return;
    }
}

void ComparePage::B_Comp4Click()
{
    main_.SetTimer(false);
    TMesures* M = main_.Mesures.get();
    if (!M)
        return;
    const bool four = ui.B_Comp4->isChecked();
    // The result columns exist only with two frames on the compare page.
    ui.panComp_Det->setVisible(!four && main_.pageMode() == pmCompare);
    // Showing or hiding the result panel changes the area: lay out what it gives.
    if (layout())
        layout()->activate();
    QWidget* area = ui.compArea;
    const int tb = layOutToolBar(area->width());
    // For example, an area of 1000 x 700 with a 40-pixel bar gives H = 660, M2 = 315 and W = 500.
    const int H = area->height() - tb;
    const int M2 = (H - 30) / 2;
    const int W = area->width() / 2;
    int size = 0;
    QWidget *gh = ui.P_GH, *dh = ui.P_DH, *gb = ui.P_GB, *db = ui.P_DB;
    if (!four) {
        // A small window gives no room: sizes stop at 0 rather than going negative.
        size = std::max(0, std::min(H - 50, W - 25));
        gh->setGeometry(W - size - 15, M2 + tb - size / 2 + 6, size, size);
        dh->setGeometry(gh->x() + size + 10, gh->y(), size, size);
        gb->hide();
        db->hide();
        ui.B_Clear1->hide();
        ui.B_Clear2->hide();
    } else {
        // With those numbers, size = 300: the four panels sit at (185, 50), (495, 50), (185, 360)
        // and (495, 360).
        size = std::max(0, M2 - 15);
        gh->setGeometry(W - size - 15, tb + 10, size, size);
        dh->setGeometry(gh->x() + size + 10, gh->y(), size, size);
        gb->setGeometry(gh->x(), gh->y() + size + 10, size, size);
        db->setGeometry(dh->x(), gb->y(), size, size);
        gb->show();
        db->show();
        ui.B_Clear1->adjustSize();
        ui.B_Clear2->adjustSize();
        // The reset buttons sit outside the lower pair, bottom-aligned with it: B_Clear1 to the
        // left of P_GB, B_Clear2 to the right of P_DB.
        ui.B_Clear1->move(gb->x() - 5 - ui.B_Clear1->width(), gb->y() + size - ui.B_Clear1->height());
        ui.B_Clear2->move(db->x() + size + 5, db->y() + size - ui.B_Clear2->height());
        ui.B_Clear1->show();
        ui.B_Clear2->show();
    }
    gh->show();
    dh->show();
    M->CurrentSlot = 1;
    // The active panel is the slot plus 2, as in P_CompClick.
    M->ActivePanel = 3;
    // The frame adds a 5-pixel margin all round. When slot 1 is dynamic it spans both panels and
    // their gap: 970 pixels wide against 485 for a size of 475.
    ui.SH_Select->setGeometry(gh->x() - 5, gh->y() - 5, M->Kind[1] == 1 ? 2 * size + 20 : size + 10, size + 10);
    // The caption names the measurement of the slot now selected.
    if (main_.pageMode() == pmCompare)
        main_.setWindowTitle(QStringLiteral("Orvo 99 - ") + main_.ChangeCaption(1));
    main_.TestNavigation();
}

void ComparePage::FormResize()
{
    // On another page, or during an acquisition, nothing is placed; the next B_Comp4Click uses the
    // area's size at that time.
    if (main_.pageMode() == pmCompare && !main_.Acquiring())
        B_Comp4Click();
}

void ComparePage::P_CompClick(QWidget* panel)
{
    TMesures* M = main_.Mesures.get();
    if (!M || main_.Acquiring())
        return;
    main_.SetTimer(false);
    int s = panel->property("Tag").toInt();
    if (s < 1 || s > 4)
        return;
    // A click on the second panel of a dynamic pair selects the pair's first slot: 2 becomes 1,
    // and 4 becomes 3.
    if (M->Kind[s] == 1 && s % 2 == 0)
        s -= 1;
    M->CurrentSlot = uint8_t(s);
    // For example, slot 3 makes panel 5 active.
    M->ActivePanel = uint8_t(s + 2);
    main_.ChangeDisplay();
}

void ComparePage::followSlot1()
{
    TF_Data* data = main_.data();
    const TMesures* M = main_.Mesures.get();
    if (!data || !M || M->Id[1] < 1)
        return;
    try {
        // The lookups are chained: the examination is located only once the patient is found, and
        // the measurement only once the examination is found.
        if (data->tPat.Locate(QStringLiteral("PK_PAT"), M->PatientKey[1]) &&
            data->tExa.Locate(QStringLiteral("PK_EXA"), M->ExamKey[1]))
            data->tMes.Locate(QStringLiteral("PK_MES"), M->MeasureKey[1]);
    } catch (const std::exception& e) {
        // After an error the current patient is still noted, from whatever position the tables
        // reached.
        ShowError(e);
    }
    main_.NoteCurrentPatient();
}

void ComparePage::P_GHDragDrop(QWidget* target, QWidget* source)
{
    TMesures* M = main_.Mesures.get();
    if (!M || main_.Acquiring() || !target || !source || target == source)
        return;
    const int a = target->property("Tag").toInt(), b = source->property("Tag").toInt();
    if (a < 1 || a > 4 || b < 1 || b > 4)
        return;
    // If either slot is dynamic, the pairs are exchanged whole (1 with 3, 2 with 4) unless the
    // target is the source's partner, where nothing changes.
    if (M->Kind[a] == 1 || M->Kind[b] == 1) {
        // A dynamic pair moves whole: onto its partner nothing happens, else the pairs exchange.
        if (TMesures::Partner(a) == b)
            return;
        main_.tool(TfmOrvoMain::ToolCall::Clear);
        M->Swap(1, 3);
        M->Swap(2, 4);
        // All four slots may have moved, so each panel is repainted at once.
        for (QWidget* p : {ui.P_GH, ui.P_DH, ui.P_GB, ui.P_DB})
            panels::repaintNow(p);
        followSlot1();
    } else {
        // Two static slots exchange only with each other.
        M->Swap(b, a);
        panels::repaintNow(target);
        panels::repaintNow(source);
        // The tables follow slot 1 whenever its measurement changes, also when it was the source.
        if (a == 1 || b == 1)
            followSlot1();
        main_.tool(TfmOrvoMain::ToolCall::Clear);
    }
    // The target becomes the selected slot, so the measurement dropped there is current.
    P_CompClick(target);
}

void ComparePage::B_ClearClick(int tag)
{
    TMesures* M = main_.Mesures.get();
    if (!M || main_.Acquiring())
        return;
    main_.SetTimer(false);
    M->Clear(tag);
    main_.TestNavigation();
}

QWidget* ComparePage::comparisonPanelAt(const QPoint& globalPos) const
{
    for (QWidget* p : {ui.P_GH, ui.P_DH, ui.P_GB, ui.P_DB})
        if (p->isVisible() && p->rect().contains(p->mapFromGlobal(globalPos)))
            return p;
    return nullptr;
}

void ComparePage::showResultColumns()
{
    const TMesures* M = main_.Mesures.get();
    // Nothing is done while the columns are hidden (four frames, or another page).
    if (!M || !ui.panComp_Det->isVisible())
        return;
    const QString fs = libFormat(OVGetSurfFormat), fp = libFormat(OVGetPressureFormat);
    // When slot 1 holds a dynamic pair, the two columns take sides 1 and 2 instead of each slot's
    // own foot.
    const bool dyn = M->Kind[1] == 1;
    struct Column { int slot; uint8_t side; QLineEdit *surf, *pmax, *pmoy, *notes; };
    const Column cols[] = {
        {1, uint8_t(dyn ? 1 : M->Foot[1]), ui.ed_Surf_Left, ui.ed_PMax_Left, ui.ed_PMoy_Left, ui.ed_Notes_Left},
        {2, uint8_t(dyn ? 2 : M->Foot[2]), ui.ed_Surf_Right, ui.ed_PMax_Right, ui.ed_PMoy_Right, ui.ed_Notes_Right}};
    for (const Column& c : cols) {
        // An empty slot leaves its column blank rather than showing a failed result.
        if (M->Id[c.slot] < 1) {
            for (QLineEdit* e : {c.surf, c.pmax, c.pmoy, c.notes})
                e->clear();
            c.notes->hide();
            continue;
        }
        OVReal48 v[3];
        // The three values are surface, maximum pressure and mean pressure, written in that order
        // below.
        OVResult(M->Id[c.slot], uint16_t(M->CurrentImage[c.slot]), c.side, v);
        c.surf->setText(formatValue(fs, OVReal48ToDouble(v[0])));
        c.pmax->setText(formatValue(fp, OVReal48ToDouble(v[1])));
        c.pmoy->setText(formatValue(fp, OVReal48ToDouble(v[2])));
        c.notes->setText(M->NoteLine[c.slot]);
        // The note shows only when it is not empty, and never in the second column of a dynamic
        // pair.
        c.notes->setVisible(!M->NoteLine[c.slot].isEmpty() && !(dyn && c.slot == 2));
    }
}

void ComparePage::P_CompPaint(QWidget* panel)
{
    TMesures* M = main_.Mesures.get();
    const int s = panel->property("Tag").toInt();
    // The columns follow the slots, also when the slot painted is empty: they never show the
    // results of a measurement that left its slot.
    showResultColumns();
    if (!M || s < 1 || s > 4 || M->Id[s] < 1) {
        // An empty slot still shows its place: "4 cadres" reads as four places.
        panels::clearToOutline(panel);
        return;
    }
    // Each slot has its own iso levels, so they are set before every draw.
    OVIsoSetPc(M->IsoLevel1[s], M->IsoLevel2[s], M->IsoLevel3[s]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    // On a negative result the timer stops and the slot is marked empty (-1), so later paints only
    // outline it.
    if (OVDraw(M->Id[s], uint16_t(M->CurrentImage[s]), M->SlotPanelSide(s), M->DisplayMode[s]) < 0) {
        main_.SetTimer(false);
        M->Id[s] = -1;
    }
}

void ComparePage::followKind(int kind)
{
    for (QCheckBox* c : {ui.cbGaitLine2, ui.cbMaxLine2})
        c->setEnabled(kind == 1);
    // The frame spans the active panel (and its right-hand neighbour for a dynamic pair).
    const TMesures* M = main_.Mesures.get();
    // A compare panel counts as active only from panel 3 up, and only when that panel exists;
    // otherwise P_GH gives the frame its size.
    const bool onComparePanel = M && M->ActivePanel >= 3 && M->Panels[M->ActivePanel];
    const QWidget* p = onComparePanel ? M->Panels[M->ActivePanel] : ui.P_GH;
    // A dynamic measurement's frame spans two panels plus the 10-pixel gap, with 5 pixels of
    // margin on each side.
    ui.SH_Select->resize(kind == 1 ? 2 * p->width() + 20 : p->width() + 10, p->height() + 10);
    if (onComparePanel && main_.pageMode() == pmCompare)
        frameActivePanel();
}

void ComparePage::frameActivePanel()
{
    const TMesures* M = main_.Mesures.get();
    if (!M)
        return;
    if (QWidget* p = M->Panels[M->ActivePanel]) {
        ui.SH_Select->move(p->x() - 5, p->y() - 5);
        ui.SH_Select->show();
        // The frame is raised above the panels; mouse clicks still pass through it.
        ui.SH_Select->raise();
    }
}

void ComparePage::showResultPanel() { ui.panComp_Det->setVisible(main_.pageMode() == pmCompare && ui.B_Comp2->isChecked()); }

void ComparePage::SetLabels()
{
    for (QLabel* l : {ui.labUnitSurf_Left, ui.labUnitSurf_Right})
        l->setText(UnitSurface);
    for (QLabel* l : {ui.labUnitPMax_Left, ui.labUnitPMoy_Left, ui.labUnitPMax_Right, ui.labUnitPMoy_Right})
        l->setText(UnitPressure);
}

void ComparePage::B_Comp_PrintClick()
{
    TF_Print* print = F_Print();
    if (!print || !main_.Mesures)
        return;
    main_.printFrom(ui.B_Comp_Print, [&] { print->PrintMulti(); });
}


void ComparePage::B_PostCompClick()
{
    const TMesures* M = main_.Mesures.get();
    if (!M || main_.Acquiring())
        return;
    main_.SetTimer(false);
    // Either slot holding no posture: the library refuses, silently.
    OVPostComp(main_.ChangeCaption(1).toUtf8().constData(), main_.ChangeCaption(2).toUtf8().constData(), M->Id[1], M->Id[2]);
}

} // namespace orvo99
