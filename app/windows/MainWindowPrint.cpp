// The main window's printing: what the pages' "Imprimer" share, the print requests of the
// library's analysis windows, and the previews it owns.
#include "MainWindow.h"

#include "Define.h"
#include "EditHelpers.h"
#include "Iso.h"
#include "Print.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ErrorText.h>
#include <orvo/platform/Messages.h>

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QToolButton>

namespace orvo99 {

namespace {

// The print request's kinds (the low byte of its WParam).
enum PrintKind : int {
    pkGraphDyn = 0, pkStabilo = 1, pkView3D = 2, pkPosturoTrace = 3, pkRepart = 4, pkGraphDynSP = 5, pkGraphDynLR = 6,
    pkGraphFFT = 7, pkPostComp = 8
};

// Hourglass and the button off while a report is filled; both back on every way out.
class PrintingScope {
public:
    explicit PrintingScope(QToolButton* button) : off_(button) {}

private:
    WaitCursor wait_;
    ButtonOff off_;
};

} // namespace

// Routes OV_WM_PRINTREQUEST to WMPrintRequest, which returns 1 when a preview was shown and 0 when
// it was not.
void TfmOrvoMain::installPrintRequests()
{
    orvo::platform::onMessage(this, OV_WM_PRINTREQUEST,
                              [this](intptr_t wParam, intptr_t lParam) { return WMPrintRequest(wParam, lParam); });
}

void TfmOrvoMain::WirePrint(TF_Print& print)
{
    // The lambdas capture this, so the print module must not call them once the main window is
    // gone; Program::finish frees the print module before the main window.
    print.Owner = this;
    // The boxes of the page shown (both pages' boxes are kept equal).
    print.GaitLineChecked = [this] { return (pageMode() == pmCompare ? cbGaitLine2 : cbGaitLine)->isChecked(); };
    print.MaxLineChecked = [this] { return (pageMode() == pmCompare ? cbMaxLine2 : cbMaxLine)->isChecked(); };
    print.FourFramesDown = [this] { return B_Comp4->isChecked(); };
}

void TfmOrvoMain::printFrom(QToolButton* button, const std::function<void()>& print)
{
    // The F_Iso window is hidden and SetTimer(false) is called before the report is filled.
    if (TF_Iso* iso = F_Iso())
        iso->hide();
    SetTimer(false);
    try {
        // The scope lives inside the try, so the cursor and the button are back before an error
        // message appears.
        PrintingScope scope(button);
        print();
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(orvo::platform::ErrorText(e));
    }
}

// Prefers the current slot when it holds id, otherwise the lowest of slots 1..4 that does; 0 for
// no slot or id < 1. Example: Id[1..4] = 7, 9, 7, 0: with CurrentSlot 3, id 7 gives 3; with
// CurrentSlot 2 it gives 1.
int TfmOrvoMain::slotHolding(int32_t id) const
{
    if (!Mesures || id < 1)
        return 0;
    const int current = Mesures->CurrentSlot;
    if (current >= 1 && current <= 4 && Mesures->Id[size_t(current)] == id)
        return current;
    for (int s = 1; s <= 4; ++s)
        if (Mesures->Id[size_t(s)] == id)
            return s;
    return 0;
}

intptr_t TfmOrvoMain::WMPrintRequest(intptr_t wParam, intptr_t lParam)
{
    TF_Print* print = F_Print();
    if (!print || !Mesures)
        return 0;
    // The kind is the low byte; pkGraphDyn also reads its type from the next byte: wParam 0x0300
    // is kind 0, type 3.
    const int kind = int(wParam & 0xFF);
    // A chart the window could not give: a message instead of the preview.
    auto shown = [&](bool filled, TF_Print::Report& report) {
        if (!filled) {
            orvo::platform::ShowMessage(orvo::base::translateText(QStringLiteral("Impossible de créer le graphique !")));
            return false;
        }
        print->ShowReport(report, this);
        return true;
    };
    try {
        switch (kind) {
        case pkGraphDyn: {
            const int type = int((wParam >> 8) & 0xFF);
            // With fewer than two dynamic graphs the single report is used, otherwise the
            // comparison report.
            if (OVGraphDynCount() < 2) {
                print->PrintGraphDyn(type);
                print->ShowReport(print->ppGrDyn, this);
            } else {
                print->PrintGraphDynComp(type);
                print->ShowReport(print->ppGrDynComp, this);
            }
            return 1;
        }
        case pkStabilo:
            print->PrintStabGraph(int32_t(lParam));
            print->ShowReport(print->ppStabGraph, this);
            return 1;
        case pkRepart:
            // The distribution report always takes slot 1's acquisition; lParam is not read.
            print->PrintRepart(Mesures->Id[1]);
            print->ShowReport(print->ppRepart, this);
            return 1;
        case pkGraphDynSP:
            return shown(print->PrintGraphDynSP(), print->ppGrDynSP) ? 1 : 0;
        case pkGraphDynLR:
            return shown(print->PrintGraphDynLR(uint16_t(lParam & 0xFFFF)), print->ppGrDynLR) ? 1 : 0;
        case pkGraphFFT:
            return shown(print->PrintGraphFFT(), print->ppGraphFFT) ? 1 : 0;
        case pkPostComp:
            print->PrintPostComp();
            print->ShowReport(print->ppPostComp, this);
            return 1;
        // These two leave the switch: they need the slot holding the acquisition in lParam,
        // handled below.
        case pkView3D:
        case pkPosturoTrace:
            break;
        default:
            return 0;
        }
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(orvo::platform::ErrorText(e));
        return 0;
    }
    // lParam carries the acquisition id; its slot supplies the current image and foot, and an id
    // in no slot shows nothing and returns 0.
    const int32_t id = int32_t(lParam);
    const int slot = slotHolding(id);
    if (slot == 0)
        return 0;
    const size_t s = size_t(slot);
    const auto image = uint16_t(Mesures->CurrentImage[s]);
    const uint8_t foot = Mesures->Foot[s];
    try {
        if (kind == pkView3D) {
            print->Print3D(id, image, foot, slot);
            print->ShowReport(print->pp3D, this);
        } else {
            print->PrintPosturo(id, image, foot, 1, slot);
            print->ShowReport(print->ppPosturo, this);
        }
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(orvo::platform::ErrorText(e));
        return 0;
    }
    return 1;
}

} // namespace orvo99
