// The acquisition code's view of the rest of the library (acq/AcqEnv.h): the settings and flags,
// the library's dialogs, message boxes and progress window, the drawing target, the frame reader.
#include "acq/AcqEnv.h"

#include "acq/Acqui.h"
#include "core/Globals.h"
#include "core/ToolItems.h"
#include "dialogs/Dialogs.h"
#include "hw/Plate.h"

#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/Messages.h>

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

namespace orvobox::env {

// These accessors pass the global settings through unchanged; the float unit factors widen to
// double.
uint8_t activeThreshold() { return ActiveThreshold; }
double pressureFactor() { return Units.PressureFactor; }
double surfaceFactor() { return Units.SurfaceFactor; }
double lengthFactor() { return Units.LengthFactor; }
uint8_t staticScans() { return Ini.NbScan; }
uint8_t dynamicStartCount() { return Ini.NbStart; }
// ScanSpeed is narrowed to 16 bits here.
uint16_t scanSpeed() { return static_cast<uint16_t>(ScanSpeed); }
uint8_t normalizeTarget() { return Ini.CalibrateMinVal; }

uint16_t postureDialogFrequency()
{
    // Gives 0 when OVInit did not create the posture dialog.
    TfmParamPos* dlg = fmParamPos();
    return dlg ? dlg->Freq : 0;
}

bool idle() { return IdleFlag; }
void setIdle(bool on) { IdleFlag = on; }
int32_t hostWindow() { return HostWindow; }

void postFootWait(int foot)
{
    // The message is posted, not sent: the call returns at once and the host handles
    // OV_WM_FOOTWAIT later, with 1 and the foot number as its parameters.
    orvo::platform::PostMessage(HostWindow, OV_WM_FOOTWAIT, 1, foot);
}

int libraryMessageBox(const QString& caption, const QString& text, bool showCancel)
{
    return libMessageBox(caption, text, showCancel);
}

bool messageBoxOk(const QString& caption, const QString& text, bool withCancel)
{
    using namespace orvo::platform;
    // Only OK gives true; Cancel or closing the box gives false.
    const int r = messageBox(text, caption, withCancel ? Buttons::OkCancel : Buttons::Ok, Icon::None);
    return r == mrOk;
}

bool confirmYesNo(const QString& text)
{
    using namespace orvo::platform;
    // Only Yes gives true; No or closing the box gives false.
    return messageBox(text, QStringLiteral("Confirmation"), Buttons::YesNo, Icon::Question) == mrYes;
}

void progressShow(int max, const QString& text)
{
    // Each progress call does nothing while no progress window exists, so the acquisition code can
    // call them without checking.
    if (TfmProgress* p = fmProgress()) {
        p->setRange(0, max);
        p->setPosition(0);
        p->setCounterText(text);
        p->show();
    }
}

void progressUpdate(int position, const QString& text)
{
    if (TfmProgress* p = fmProgress()) {
        p->setPosition(position);
        p->setCounterText(text);
    }
}

void progressHide()
{
    if (TfmProgress* p = fmProgress()) p->hide();
}

namespace {
// Records whether an override cursor was pushed here, so that each push is matched by exactly one
// restore.
bool g_hourglass = false;
}

void hourglass(bool on)
{
    // A call that repeats the current state is ignored, which keeps Qt's override-cursor stack
    // balanced. Without a QGuiApplication no cursor is touched at all.
    if (on == g_hourglass || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    g_hourglass = on;
    if (on)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

void processMessages() { orvo::platform::ProcessMessages(); }
void sleepMs(int ms)
{
    // Zero and negative waits return at once.
    if (ms > 0) orvo::platform::Sleep(ms);
}
uint32_t tickCount() { return orvo::platform::GetTickCount(); }

void invalidateTarget()
{
    // Only a positive handle names a target to repaint. update() schedules the repaint rather than
    // painting now.
    if (DrawHandle <= 0) return;
    if (QWidget* w = orvo::platform::widgetOf(DrawHandle)) w->update();
}

void drawReplay(TAcqui& Acq, int Image)
{
    // Draws image Image of Acq into DrawRect, with the tool's items or none when no tool has
    // registered them. A negative handle skips the drawing.
    if (DrawHandle < 0) return;
    Acq.Draw(DrawHandle, Image, 1, 1, DrawRect, toolItems());
}

namespace {
FrameReader& reader()
{
    // As a function-local static, the reader exists before its first use, whatever order the
    // static objects are set up in.
    static FrameReader r;
    return r;
}
} // namespace

void setFrameReader(FrameReader r) { reader() = std::move(r); }

void scan(TPlate& plate, uint8_t* buffer, int scans)
{
    // A registered reader replaces the plate's own Scan. Without one, scans is clamped to 0..255
    // to fit Scan's byte count, so 300 becomes 255.
    if (reader())
        reader()(plate, buffer, scans);
    else
        plate.Scan(buffer, static_cast<uint8_t>(std::clamp(scans, 0, 255)));
}

} // namespace orvobox::env
