#pragma once
// A program folder for a benchmark that runs the main program's code in-process: its settings
// (ORVO.INI with CreateAlias=1 and the lines given, ORVOBOX.INI from the build), the plate and
// table-utility libraries linked from the build folder, and the environment that points the
// program, its aliases file and its messages at that folder.

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace bench {

inline void setupProgramFolder(const QString& dir, const QByteArray& moreMainLines = {})
{
    const QString bin = QCoreApplication::applicationDirPath();
    QFile::remove(dir + "/ORVO.INI");
    QFile f(dir + "/ORVO.INI");
    f.open(QIODevice::WriteOnly);
    f.write("[Main]\r\nCreateAlias=1\r\n" + moreMainLines);
    f.close();
    QFile::remove(dir + "/ORVOBOX.INI");
    QFile::copy(bin + "/ORVOBOX.INI", dir + "/ORVOBOX.INI");
    for (const char* lib : {"DLLVexor.so", "TUTIL32.so"}) QFile::link(bin + "/" + lib, dir + "/" + lib);
    QDir().mkpath(dir + "/ipc");
    QFile::setPermissions(dir + "/ipc", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ORVO_APPDIR", (dir + "/").toUtf8());
    qputenv("ORVO_DBE_CONFIG", (dir + "/dbe.ini").toUtf8());
    qputenv("ORVO_IPC_DIR", (dir + "/ipc").toUtf8());
}

} // namespace bench
