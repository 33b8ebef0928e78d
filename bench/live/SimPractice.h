#pragma once
// The practice folder both live benchmarks run in: the simulated 48 x 48 driver plate (FENWA,
// 8 mm sensors) swaying at `rate` scans per second, NBSCAN `nbscan`, the three tables the
// library opens, and the alias "ORVOBENCH" over them. ORVO_APPDIR and ORVO_DBE_CONFIG point into
// `appDir` (ending with '/'), where the simulator library is linked.
#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

inline void prepareSimPractice(const QString& appDir, int rate, int nbscan)
{
    qputenv("ORVO_APPDIR", appDir.toUtf8());
    qputenv("ORVO_DBE_CONFIG", (appDir + QStringLiteral("dbe.ini")).toUtf8());
    qputenv("ORVO_SIM_RATE", QByteArray::number(rate));
    qputenv("ORVO_SIM_MODE", "sway");
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/DLLVexor.so"), appDir + QStringLiteral("DLLVexor.so"));
    {
        QFile ini(appDir + QStringLiteral("ORVOBOX.INI"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[PLATE]\r\nNAME=FENWA\r\n[STATIC]\r\nNBSCAN=%1\r\n").arg(nbscan).toUtf8());
    }
    const QString data = appDir + QStringLiteral("DATA");
    QDir().mkpath(data);
    for (const auto& spec : {orvo::common::dataTableSpec(), orvo::common::platesTableSpec(),
                             orvo::common::refValueTableSpec()}) {
        dbe::Table t(data, spec.name);
        t.CreateTable(spec);
    }
    dbe::Table p(data, orvo::common::platesTableSpec().name);
    p.Open();
    p.Append();
    p.Fields(0)->setAsInteger(4);
    p.Fields(1)->setAsString(QStringLiteral("FENWA"));
    p.Fields(2)->setAsInteger(0);
    p.Fields(3)->setAsInteger(48);
    p.Fields(4)->setAsInteger(48);
    p.Fields(5)->setAsFloat(8.0);
    p.Fields(6)->setAsFloat(8.0);
    p.Post();
    p.Close();
    dbe::session().AddStandardAlias(QStringLiteral("ORVOBENCH"), data, QStringLiteral("PARADOX"));
}
