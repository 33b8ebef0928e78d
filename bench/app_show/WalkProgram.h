#pragma once
// The start shared by the benchmarks that show the walking practice in Orvo99: the folder named
// on the command line (default build/bench-app-show beside the programs), prepared, and the
// program started on it as the user would, with no check for a second instance.
#include "Program.h"
#include "WalkFolder.h"

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace walkfolder {

// Starts p on the folder of the command line; prints why and answers false when it did not start.
// Call it once the application object exists.
inline bool startProgram(orvo99::Program& p, int argc, char** argv)
{
    const QString dir = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath()
                                 : QCoreApplication::applicationDirPath() + "/../bench-app-show";
    prepare(dir);
    p.start(false);
    if (p.stopped) {
        std::printf("the program did not start (%d)\n", p.stopped);
        return false;
    }
    return true;
}

// Processes events until the shown window is on screen.
inline void waitExposed(QWidget& w)
{
    while (!w.windowHandle() || !w.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace walkfolder
