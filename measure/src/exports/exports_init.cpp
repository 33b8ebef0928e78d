// C exports: initialisation and host coupling.
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "core/Library.h"
#include "core/Log.h"
#include "core/MainForm.h"
#include "exports/ExportState.h"
#include "hw/Config.h"
#include "hw/Plate.h"
#include "hw/ScanSpeed.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/platform/HintDelays.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>
#include <unistd.h>

using namespace orvobox;

namespace {

void cleanupAtQtExit()
{
    DestroyLibraryForms();
}

// The windows of this start replace those of an earlier one (they outlive OVExit).
void createForms(uint32_t flags)
{
    DeleteLibraryForms();
    if (flags & ifDynForms) {
        WriteLog(QStringLiteral("create form : ParamDyn"));
        CreateLibraryForm(LibForm::ParamDyn, flags);
        WriteLog(QStringLiteral("create form : GraphDyn"));
        CreateLibraryForm(LibForm::GraphDyn, flags);
    }
    if (flags & ifPosForm)
        CreateLibraryForm(LibForm::ParamPos, flags);
    CreateLibraryForm(LibForm::ToolMes, flags);
    CreateLibraryForm(LibForm::MsgBox, flags);
    CreateLibraryForm(LibForm::Progress, flags);
}

} // namespace

extern "C" {

OV_EXPORT int32_t OVInit(int32_t /*hInstance*/, int32_t host, const char* databaseName, int32_t flags)
{
    try {
        if (int64_t(::getpid()) != LoadingProcess)
            return -1;
        // A start already under way (its scan-speed measure runs the host's handlers) counts
        // as initialised.
        if (!NotInitialised || InitRunning)
            return -2;
    } catch (...) {
        return -3;
    }

    FlagScope running(InitRunning);
    int32_t result = -3;
    try {
        RewriteLog();
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw std::runtime_error("OrvoBox needs the host's QApplication");

        static bool cleanupRegistered = false;
        if (!cleanupRegistered && QCoreApplication::instance()) {
            qAddPostRoutine(cleanupAtQtExit);
            cleanupRegistered = true;
        }

        // Hints of the library's windows (the host's too: one application holds them all).
        orvo::platform::setHintDelays(HintShowMs, HintHideMs);

        WriteLog(QStringLiteral("create main"));
        if (fmMain)
            DestroyLibraryForms();  // left from an earlier failed start
        fmMain = new TfmMain;

        const QString db = FromC(databaseName);
        try {
            fmMain->TAcq->setDatabaseName(db);
            fmMain->TAcq->Open();
        } catch (...) {
            WriteLog(QStringLiteral("Version DATA.db incompatible"));
            DestroyLibraryForms();
            return -4;
        }
        fmMain->TPla->setDatabaseName(db);
        fmMain->TPla->Open();
        fmMain->TRef->setDatabaseName(db);
        fmMain->TRef->Open();

        WriteLog(QStringLiteral("Read ini file"));
        ReadIniFile();

        WriteLog(QStringLiteral("init unit labels"));
        InitUnitLabels();

        WriteLog(QStringLiteral("Scan plate speed"));
        ScanSpeed = MeasureScanSpeed(1, ScanSpeedMeasureMs);

        InitOptions = uint32_t(flags);
        DisplayOpts.ChartPopups = (InitOptions & ifChartPopups) != 0;
        createForms(InitOptions);

        NotInitialised = false;
        HostWindow = host;

        result = ScanSpeed == 0 ? -5 : (fmMain ? fmMain->handle() : -3);
    } catch (...) {
        WriteLog(QStringLiteral("Error code -3"));
        result = -3;
        InitRunning = false;
        OVExit();
    }
    WriteLog(QStringLiteral("OVinit --- end"));
    return result;
}

OV_EXPORT int32_t OVExit(void)
{
    return NoThrow<int32_t>(-1, [] {
        // OVCreate keeps this busy through its dialogs and storage too, not only while it reads;
        // so does a start under way, which still uses the main form.
        if (FormBusy())
            return -1;
        NotInitialised = true;
        // The acquisition in memory belongs to the database being closed: a later OVInit on
        // another database must not take an old identifier for its own.
        if (CurrentAcq) {
            CurrentAcq->ID_Acq = -1;
            CurrentAcq->Loaded = false;
        }
        if (fmMain) {
            TfmMain* form = fmMain;
            fmMain = nullptr;
            form->closeTables();
            delete form->TimerCal;
            form->TimerCal = nullptr;
            delete form;
        }
        return 1;
    });
}

OV_EXPORT int32_t OVGetVersion(char* version, int32_t size)
{
    return NoThrow<int32_t>(0, [&] { return CopyOut(QString::fromLatin1(OrvoBoxVersionText), version, size); });
}

OV_EXPORT int32_t OVGetVersionInt(void)
{
    return OrvoBoxVersionInt;
}

OV_EXPORT void OVSetHostHandle(int32_t window)
{
    ChartCopyWindow = window;
}

OV_EXPORT void OVShowDlgbox(int32_t dialogCode, int32_t showCommand)
{
    NoThrowVoid([&] {
        QWidget* w = DialogWindow(dialogCode);
        if (!w && dialogCode == dcGraphDyn)
            w = LibraryForm(LibForm::GraphDyn);
        if (!w)
            return;
        if (showCommand == 5)
            w->show();
        else
            w->hide();
    });
}

OV_EXPORT uint8_t OVTranslate(int32_t language)
{
    NoThrowVoid([&] {
        if (fmMain && fmMain->IvMainDico) {
            fmMain->IvMainDico->setLanguage(int(language));
            for (LibForm f : {LibForm::ParamDyn, LibForm::GraphDyn, LibForm::ParamPos, LibForm::ToolMes,
                              LibForm::MsgBox, LibForm::Progress})
                if (QWidget* w = LibraryForm(f))
                    orvo::platform::translateWidgets(*fmMain->IvMainDico, w);
        }
        InitUnitLabels();
    });
    return 1;
}

OV_EXPORT int32_t OVScanSpeed(uint8_t scans)
{
    return NoThrow<int32_t>(0, [&] { return MeasureScanSpeed(scans); });
}

} // extern "C"
