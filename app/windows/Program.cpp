/*
 * Builds the program's windows in a fixed order, runs the event loop and frees them again. start
 * goes through the single-instance check, splash, data module, main window, then the iso, print
 * and options windows, recording in stopped where it ended early; finish frees them in reverse
 * dependency order and then copies the data folder if the main window asked for it. RunOrvo99
 * joins the two around app.exec, quitting only when the main window reports it has closed.
 * g_instance keeps the single-instance guard for the whole process.
 */
#include "Program.h"

#include "Print.h"

#include "Archive.h"

#include "Data.h"
#include "DataCopy.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "Exchange.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsDialog.h"

#include <orvo/platform/DoubleClickGuard.h>
#include <orvo/platform/Ipc.h>

#include <QApplication>
#include <QFileInfo>
#include <memory>

namespace orvo99 {

namespace {
std::unique_ptr<orvo::base::SingleInstance> g_instance;
} // namespace

// The guard is made on the first call; a second instance tells the running one to come forward and
// returns false.
bool CheckSingleInstance()
{
    if (!g_instance)
        g_instance = std::make_unique<orvo::base::SingleInstance>();
    if (g_instance->isFirst())
        return true;
    const QString program = QFileInfo(orvo::base::canonicalExecutablePath()).completeBaseName();
    orvo::platform::announceRunningInstance(QStringLiteral("TfmOrvoMain"), program,
                                            orvo::base::programFolderInstance(AppDir));
    return false;
}

void ReleaseSingleInstance() { g_instance.reset(); }

void Program::start(bool checkInstance)
{
    Define();
    if (checkInstance && !CheckSingleInstance()) {
        // Stopped before anything was created and before the wait cursor was set, so nothing needs
        // undoing.
        stopped = 1;
        return;
    }
    QApplication::setApplicationName(QStringLiteral("Orvo 99"));
    orvo::platform::installDoubleClickGuard();
    // the partial archives of exports killed before their end
    removeExportLeftovers();
    // Every later way out (stopped 2, stopped 3, normal end) restores this cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);

    about = std::make_unique<TF_About>();
    about->show();
    about->repaint();
    // Paints the splash without letting user input through before the program is ready.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const auto step = [this](const char* name) {
        if (onStep)
            onStep(name);
    };
    step("splash");

    data = std::make_unique<TF_Data>();
    // Three callbacks for the data module: show a wait text, close it, hide it.
    data->Wait = {[](const QString& text) { TfmDisplay::Show(text); }, [] { TfmDisplay::CloseIt(); },
                  [] {
                      if (TfmDisplay* d = TfmDisplay::instance())
                          d->hide();
                  }};
    setF_Data(data.get());
    data->F_DataCreate();
    if (data->TerminateRequested) {
        // Nothing more starts: the library would only add an error of its own.
        QApplication::restoreOverrideCursor();
        stopped = 2;
        return;
    }
    step("tables");

    main = std::make_unique<TfmOrvoMain>(data.get());
    main->OnAbout = [this] {
        about->becomeAboutBox();
        about->show();
        about->raise();
    };
    step("window");
    main->FormCreate();
    // StartupOk false after FormCreate means the library did not come up; stopped 3 makes
    // RunOrvo99 call finish and return 1.
    if (!StartupOk) {
        QApplication::restoreOverrideCursor();
        stopped = 3;
        return;
    }
    // the database opened and the library came up on it: the other programs may take this
    // practice's folder
    data->SaveAliases();
    step("library");
    main->showMaximized();
    step("shown");

    CreateSharedDialogs();
    // The iso window takes the main window's default levels and its slots, so it is built only
    // after the main window.
    iso = std::make_unique<TF_Iso>(main->Mesures.get(), main->IsoDefaultLevel1, main->IsoDefaultLevel2,
                                   main->IsoDefaultLevel3, main.get());
    setF_Iso(iso.get());
    print = std::make_unique<TF_Print>(data.get(), main->Mesures.get());
    setF_Print(print.get());
    // Wired after setF_Print so the print module is registered before the main window gets its
    // callbacks.
    main->WirePrint(*print);
    options = std::make_unique<TfmOptions>(main.get());
    main->WireOptions(*options);
    options->FormCreate();

    // The splash shown first is turned into the about box for the rest of the run.
    about->becomeAboutBox();
    about->show();
    about->raise();
    about->activateWindow();
    QApplication::restoreOverrideCursor();
}

void Program::finish()
{
    // Each member is reset, so the destructor's call after an explicit finish finds them empty.
    if (options) {
        options->FormDestroy();
        options.reset();
    }
    setF_Print(nullptr);
    print.reset();
    setF_Iso(nullptr);
    iso.reset();
    // Read before the main window is freed, since the flag lives on it.
    const bool copyData = main && main->DataCopyRequested;
    main.reset();
    DestroySharedDialogs();
    about.reset();
    if (data) {
        data->F_DataDestroy();
        setF_Data(nullptr);
        data.reset();
    }
    // The data folder is copied once nothing of this program holds it open.
    if (copyData)
        RunDataCopy();
    Options() = OptionControls{};
}

Program::Program() = default;
Program::~Program() { finish(); }

int RunOrvo99(QApplication& app)
{
    exchange::installExchangeImport();
    Program p;
    p.start();
    // A second instance returns without calling finish; the destructor still does.
    if (p.stopped == 1)
        return 0;
    if (p.stopped != 0) {
        p.finish();
        return 1;
    }
    // The last window closing no longer ends the loop; only OnClosed's queued quit does.
    app.setQuitOnLastWindowClosed(false);
    // The loop runs until the main window has accepted to close.
    p.main->OnClosed = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    const int rc = app.exec();
    p.finish();
    // The guard is released only after every window is freed.
    ReleaseSingleInstance();
    return rc;
}

} // namespace orvo99
