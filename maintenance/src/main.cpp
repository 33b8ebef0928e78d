// Basekeep, the database maintenance program.
//
//   Basekeep [update_bd_brisal] [zip_data] [no_ihm]
//
// The switches run in the order given (any letter case). With no_ihm anywhere the run is
// unattended from the start: no window is shown, messages go to stderr and the open log,
// and the program ends after the switches. Exit code: 0 done, 1 a switch stopped on an
// error, 2 the program could not start.
#include <basekeep/DataModule.h>
#include <basekeep/MaintLog.h>
#include <basekeep/Windows.h>

#include <orvo/base/QtTranslations.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/DoubleClickGuard.h>

#include <QApplication>
#include <QFileInfo>

#include <cstdlib>

int main(int argc, char** argv)
{
    QStringList rawArgs;
    for (int i = 1; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const bool batch = basekeep::IsBatchRun(rawArgs);
    if (batch && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
    orvo::base::installQtTranslations(QString());   // French, as the program's own texts
    orvo::platform::installDoubleClickGuard();
    orvo::platform::BatchDialogService batchDialogs;
    if (batch) {
        batchDialogs.setSink([](const QString& text) { basekeep::MaintLog::writeToLatest(text); });
        orvo::platform::setDialogService(&batchDialogs);
    }
    const int code = basekeep::RunProgram(rawArgs);
    orvo::platform::setDialogService(nullptr);
    return code;
}
