// C exports: acquisition control — the live display and recording of a measurement, the
// output level and the thresholds.
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "acq/Results.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/MainForm.h"
#include "dialogs/Dialogs.h"
#include "exports/ExportState.h"
#include "hw/Plate.h"

#include <dbe/Dbe.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/Messages.h>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

using namespace orvobox;
using orvo::common::Round;

namespace {

// Plate types that skip the positioning message box of OVCreate.
bool isNormalisedType(int t) { return t == ptQuadrants || t == ptFenwa || t == ptRefused || t == ptFenwa8; }
// Plate types whose recordings are centred; a dynamic recording on them shows no walk type, and
// other plate types get the over-calibration instead.
bool isCentredType(int t) { return t == ptQuadrants || t == ptFenwa || t == ptFenwa8; }

void beep()
{
    // Only a GUI application beeps; without a QApplication nothing happens.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

void invalidateTargetWindow()
{
    // Only a widget target is repainted; a device-context target or a handle of 0 or below is
    // skipped.
    if (DrawHandle <= 0 || TargetIsDC) return;
    if (QWidget* w = orvo::platform::widgetOf(DrawHandle)) w->update();
}

// The walk-type list and its label of the dynamic parameter dialog (plates that only record at
// their own pace have no walk type).
void showWalkType(TfmParamDyn* dlg, bool visible)
{
    if (!dlg || !dlg->cbType) return;
    dlg->cbType->setVisible(visible);
    // Also hides or shows the widgets left of the list in its grid row, such as its label.
    for (QGridLayout* grid : dlg->findChildren<QGridLayout*>()) {
        const int index = grid->indexOf(dlg->cbType);
        if (index < 0) continue;
        int row = 0, col = 0, rs = 0, cs = 0;
        grid->getItemPosition(index, &row, &col, &rs, &cs);
        for (int c = 0; c < col; ++c)
            if (QLayoutItem* item = grid->itemAtPosition(row, c))
                if (QWidget* w = item->widget()) w->setVisible(visible);
    }
}

// Everything OVCreate changes for its duration, put back on every way out: the running flag,
// the idle flag, options 22..24 and the plate's output level.
class CreateScope {
public:
    // Saves the three display options and raises CreateRunning for as long as the scope lives.
    CreateScope()
        : m_toe(orvobox::Display.ToeLines), m_angle(orvobox::Display.AngleLines), m_repart(orvobox::Display.RepartPercent)
    {
        CreateRunning = true;
    }
    ~CreateScope()
    {
        // The idle flag is always set on the way out; options and output level are restored only
        // once armed, since nothing was changed before.
        IdleFlag = true;
        if (m_armed) {
            orvobox::Display.ToeLines = m_toe;
            orvobox::Display.AngleLines = m_angle;
            orvobox::Display.RepartPercent = m_repart;
            try {
                // Errors are swallowed so the destructor never throws.
                if (GlobalPlate) GlobalPlate->SetVP(0);
            } catch (...) {
            }
        }
        CreateRunning = false;
    }
    // From here on (after the positioning box) the options and the level are restored.
    void arm() { m_armed = true; }

private:
    bool m_toe, m_angle, m_repart;
    bool m_armed = false;
};

// One live frame: read (mean of NBSCAN scans), results, drawn into the target.
void liveFrame(TAcqui& acq)
{
    acq.ReadPlatForm(*GlobalPlate, mkStatic, 0, 0, 1);
    acq.CalcResults();
    if (DrawHandle >= 0) acq.Draw(DrawHandle, 0, 1, 1, DrawRect, toolItems());
}

int32_t createAcquisition(uint8_t Kind, double weight, uint16_t& vp)
{
    TPlate& plate = *GlobalPlate;
    TAcqui& acq = *CurrentAcq;
    const int type = plate.PlateType;

    // Refusals come before the scope, so nothing is changed: -7 wrong plate for the host, kBusy,
    // -2 no drawing target, -5 no main form or no sensors.
    if (HostKind == hkTavrine && type != ptFenwa8) return -7;
    if (FormBusy()) return kBusy;
    if (DrawHandle < 0) return -2;
    if (!fmMain || plate.SensorCount == 0) return -5;

    CreateScope scope;
    int32_t result = -1;

    acq.ClearDrawing(DrawHandle, DrawRect);
    if (!isNormalisedType(type)) {
        const QString text = Kind == mkDynamic ? QStringLiteral("Positionnez le patient en appui mono-podal !")
                                               : QStringLiteral("Positionnez le patient en appui bi-podal !");
        // Declining the positioning box returns -1 before arming, leaving the options and the
        // output level untouched.
        if (libMessageBox(QStringLiteral("Etalonnage..."), text, false) != orvo::platform::mrOk) return -1;
    }
    scope.arm();

    // OVCancel sets IdleFlag, OVValidate sets ValidateFlag and OVPause toggles PauseFlag while the
    // loop below runs.
    IdleFlag = false;
    ValidateFlag = false;
    PauseFlag = false;

    // Output level: searched, or the one given (the plate clamps to 255; the record keeps what
    // is applied).
    if (Kind == mkDynamic || orvobox::Display.AutoGain) {
        // A dynamic recording always searches the level; with a given level of 300 the plate
        // clamps and 255 is recorded.
        vp = plate.Calibrate();
    } else {
        plate.SetVP(vp);
        vp = std::min<uint16_t>(vp, 255);
    }
    ActiveThreshold = Ini.Filter;
    if (Kind == mkDynamic) {
        // Dynamic recordings draw without toe, angle and repartition lines; the scope restores
        // them.
        orvobox::Display.ToeLines = false;
        orvobox::Display.AngleLines = false;
        orvobox::Display.RepartPercent = false;
    }
    acq.VP = vp;
    acq.Poids = weight;

    // Live display until validated or cancelled; a pause freezes it.
    while (!IdleFlag && !ValidateFlag) {
        liveFrame(acq);
        // A pause keeps pumping messages so OVPause and OVCancel can still arrive; a cancel during
        // the pause ends both loops.
        while (PauseFlag && !IdleFlag) {
            orvo::platform::ProcessMessages();
            orvo::platform::Sleep(1);
        }
        orvo::platform::ProcessMessages();
        orvo::platform::Sleep(1);
    }
    // Cancelled: -3. Validated: the idle flag stays false through the parameter dialogs and the
    // reading (whose own loops set it back when they end), so that nothing - OVExit included -
    // takes the library away under the recording; the scope sets it when OVCreate returns.
    if (!ValidateFlag) return -3;

    beep();
    acq.ClearDrawing(DrawHandle, DrawRect);
    switch (Kind) {
    case mkStatic:
        // With automatic gain the level is searched again just before the final reading.
        if (orvobox::Display.AutoGain) acq.VP = plate.Calibrate();
        acq.ReadPlatForm(plate, mkStatic, 0, 0, 1);
        if (acq.Loaded && isCentredType(type)) {
            acq.CenterVertically(fsBoth);
            acq.CenterHorizontally(fsBoth);
        }
        break;
    case mkDynamic: {
        TfmParamDyn* dlg = fmParamDyn();
        if (isCentredType(type)) {
            showWalkType(dlg, false);
        } else {
            showWalkType(dlg, true);
            acq.VP = std::min<int32_t>(acq.VP + Ini.OverCal, 255);
            plate.SetVP(static_cast<uint16_t>(acq.VP + Ini.OverCal));
        }
        // A missing or declined dialog gives -1; the scope still restores the options and the
        // level.
        if (!dlg || dlg->ShowModal() != orvo::platform::mrOk) return -1;
        invalidateTargetWindow();
        // Each foot is recorded in its own frames, so duration and image count are doubled: 2.5 s
        // and 50 images give 5000 ms and 100 frames.
        const int64_t ms = Round(dlg->Duree * 1000.0);
        acq.ReadPlatForm(plate, mkDynamic, static_cast<int32_t>(2 * ms), dlg->Freq,
                         static_cast<uint16_t>(2 * dlg->NbImg));
        if (acq.Loaded && isCentredType(type)) {
            // A rotation setting of 2 or 1 rotates both feet; any other value leaves them as read.
            if (Ini.rotation == 2)
                acq.Rotate(fsBoth, 0);
            else if (Ini.rotation == 1)
                acq.Rotate(fsBoth, 2);
            // The two feet are centred separately.
            acq.CenterVertically(fsLeft);
            acq.CenterHorizontally(fsLeft);
            acq.CenterVertically(fsRight);
            acq.CenterHorizontally(fsRight);
        }
        break;
    }
    case mkPosturo: {
        TfmParamPos* dlg = fmParamPos();
        if (!dlg || dlg->ShowModal() != orvo::platform::mrOk) return -1;
        invalidateTargetWindow();
        // The level is searched again only when it is 0 here, that is when 0 was given without
        // automatic gain.
        if (vp == 0) acq.VP = plate.Calibrate();
        const int64_t ms = Round(dlg->Duree * 1000.0);
        acq.ReadPlatForm(plate, mkPosturo, static_cast<int32_t>(ms), dlg->Freq, dlg->NbImages);
        if (acq.Loaded && isCentredType(type)) {
            acq.CenterVertically(fsBoth);
            acq.CenterHorizontally(fsBoth);
        }
        break;
    }
    default:
        // The last live frame is what is stored (one static image).
        break;
    }

    // A failed reading stores nothing and gives -5.
    if (!acq.Loaded) return -5;
    beep();
    // The caller gets back the level applied, clamped to 16 bits.
    vp = static_cast<uint16_t>(std::clamp<int32_t>(acq.VP, 0, 0xFFFF));
    dbe::Table* table = acqTable();
    if (!table) return -5;
    try {
        // The insert's result is what OVCreate returns; a failed insert clears the identifier and
        // gives -3.
        result = acq.InsertRecord(*table);
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("OVCreate : ") + QString::fromLocal8Bit(e.what()));
        acq.ID_Acq = -1;
        return -3;
    } catch (...) {
        acq.ID_Acq = -1;
        return -3;
    }
    acq.CalcResults();
    return result;
}

} // namespace

extern "C" {

// VP is read as the level to apply and written back with the level used; a null VP gives 0 and is
// not written. Any exception gives -3.
OV_EXPORT int32_t OVCreate(uint8_t Kind, OVReal48 Weight, uint16_t* VP)
{
    uint16_t local = VP ? *VP : 0;
    int32_t result = -3;
    try {
        result = createAcquisition(Kind, exports::fromReal48(Weight), local);
    } catch (...) {
        result = -3;
    }
    if (VP) *VP = local;
    return result;
}

OV_EXPORT uint8_t OVPause(void)
{
    // Returns the new pause state, 1 when paused.
    PauseFlag = !PauseFlag;
    return PauseFlag ? 1 : 0;
}

OV_EXPORT void OVValidate(void)
{
    ValidateFlag = true;
}

OV_EXPORT void OVCancel(void)
{
    IdleFlag = true;
}

OV_EXPORT void OVSetVP(uint16_t VP)
{
    // The plate gets the level as given, the current acquisition records it clamped to 255.
    NoThrowVoid([&] {
        if (GlobalPlate) GlobalPlate->SetVP(VP);
        if (CurrentAcq) CurrentAcq->VP = std::min<uint16_t>(VP, 255);
    });
}

// Read from the stored row without loading the acquisition.
OV_EXPORT int32_t OVGetVP(int32_t ID)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (!findAcqRow(ID)) return -1;
        return acqTable()->FieldByName(QStringLiteral("VP"))->AsInteger();
    });
}

OV_EXPORT int32_t OVCalibrate(void)
{
    // Without a plate, or on an exception, gives 0.
    return NoThrow<int32_t>(0, [] { return GlobalPlate ? int32_t(GlobalPlate->Calibrate()) : 0; });
}

OV_EXPORT void OVSetCalibrate(uint8_t Value)
{
    Ini.CalibrateMinVal = Value;
}

OV_EXPORT void OVSetSensibility(uint8_t Value)
{
    Ini.AcquiFilter = Value;
}

OV_EXPORT int32_t OVGetSensibility(void)
{
    return Ini.AcquiFilter;
}

// Sets the thresholds, then reloads the current acquisition with them and returns the loading
// code, or lrNoRow without a current acquisition.
OV_EXPORT int32_t OVSetFilter(uint8_t Filter, uint8_t UsbFilter)
{
    if (AcquisitionBusy()) return kBusy;
    Ini.UsbFilter = UsbFilter;
    Ini.Filter = Filter;
    // The active threshold is Filter, as at start-up and in every recording.
    ActiveThreshold = Filter;
    if (!CurrentAcq) return lrNoRow;
    return loadCurrent(CurrentAcq->ID_Acq, true);
}

OV_EXPORT int32_t OVGetFilter(void)
{
    return Ini.Filter;
}

OV_EXPORT int32_t OVGetUsbFilter(void)
{
    return Ini.UsbFilter;
}

OV_EXPORT void OVSetCart(uint16_t Port)
{
    NoThrowVoid([&] {
        if (!GlobalPlate) return;
        const int t = GlobalPlate->PlateType;
        // The port base is set only for plate types other than these three; for them the call does
        // nothing.
        if (t != ptQuadrants && t != ptFenwa && t != ptFenwa8) GlobalPlate->SetPortBase(Port);
    });
}

OV_EXPORT int32_t OVGetCart(void)
{
    return GlobalPlate ? GlobalPlate->PortBase : 0;
}

OV_EXPORT int32_t OVGetPlateAcq(void)
{
    // The plate type of the current acquisition, or 0 without one.
    return CurrentAcq ? CurrentAcq->Plate().PlateType : 0;
}

OV_EXPORT int32_t OVReadPodoCG(double* X, double* Y)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (!CurrentAcq || !GlobalPlate || GlobalPlate->SensorCount == 0) return -1;
        TAcqui& acq = *CurrentAcq;
        // Reads one single frame into the current acquisition with the weight set to 80, replacing
        // its data, and gives the centre of pressure over the whole plate.
        acq.Poids = 80.0;
        acq.ReadPlatForm(*GlobalPlate, mkSingle, 0, 0, 1);
        if (!acq.Loaded) return -1;
        TResults r(&acq);
        r.CalcCOP(0, copWhole, 1, 1, acq.Rows(), acq.Columns());
        if (X) *X = r.COPX;
        if (Y) *Y = r.COPY;
        return 1;
    });
}

} // extern "C"
