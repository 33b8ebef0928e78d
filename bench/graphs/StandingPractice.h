#pragma once
// The practice folder of the graph and series-export benchmarks: the simulator standing a patient
// on the 48 x 48 QMR38 plate (8 mm sensors), and the three tables the library opens. ORVO_APPDIR
// and ORVO_DBE_CONFIG point into `appDir` (ending with '/'), where the simulator library is
// linked. Call it once the application object exists; it answers the DATA folder.
#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

inline QString prepareStandingPractice(const QString& appDir)
{
    const QString data = appDir + QStringLiteral("DATA");
    QDir().mkpath(data);
    qputenv("ORVO_DBE_CONFIG", (appDir + QStringLiteral("dbe.ini")).toUtf8());
    qputenv("ORVO_APPDIR", appDir.toUtf8());
    qputenv("ORVO_SIM_MODE", "stand");
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/DLLVexor.so"), appDir + QStringLiteral("DLLVexor.so"));
    {
        QFile ini(appDir + QStringLiteral("ORVOBOX.INI"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[PLATE]\r\nNAME=QMR38\r\n");
    }
    for (const auto& spec : {orvo::common::dataTableSpec(), orvo::common::platesTableSpec(),
                             orvo::common::refValueTableSpec()}) {
        dbe::Table t(data, spec.name);
        t.CreateTable(spec);
    }
    dbe::Table plates(data, orvo::common::platesTableSpec().name);
    plates.Open();
    plates.Append();
    plates.Fields(0)->setAsInteger(5);
    plates.Fields(1)->setAsString(QStringLiteral("QMR38"));
    plates.Fields(2)->setAsInteger(255);
    plates.Fields(3)->setAsInteger(48);
    plates.Fields(4)->setAsInteger(48);
    plates.Fields(5)->setAsFloat(8);
    plates.Fields(6)->setAsFloat(8);
    plates.Post();
    plates.Close();
    return data;
}
