// app_start [folder]: a practice of 10,000 patients, 30,000 examinations and 100,000 measurements
// (with their Data rows), generated once through dbe batch moves and kept in the folder
// (default build/bench-app). Prints:
//  - the start of Orvo99 up to the main window painted, without the library's fixed one-second
//    scan-speed measure, beside plain dbe opening the same tables and plain SQLite reading them;
//  - the browser moved to a patient until both detail grids show its rows (median and worst of
//    100 moves), beside plain dbe cursors and plain SQLite selecting the same rows;
//  - the library's OVType and OVLoadData on random rows of the 100,000 of Data.DB, beside a dbe
//    cursor that reads its whole view again before each look-up and plain SQLite.
#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "Load.h"
#include "MainWindow.h"
#include "Program.h"

#include "Practice.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

using namespace benchpractice;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void setupFolder(const QString& dir)
{
    const QString bin = QCoreApplication::applicationDirPath();
    QFile::remove(dir + "/ORVO.INI");
    QFile f(dir + "/ORVO.INI");
    f.open(QIODevice::WriteOnly);
    f.write("[Main]\r\nCreateAlias=1\r\nRealSizePreview=1\r\n");
    f.close();
    QFile::remove(dir + "/ORVOBOX.INI");
    QFile::copy(bin + "/ORVOBOX.INI", dir + "/ORVOBOX.INI");
    for (const char* lib : {"DLLVexor.so", "TUTIL32.so"})
        QFile::link(bin + "/" + lib, dir + "/" + lib);
    QDir().mkpath(dir + "/ipc");
    QFile::setPermissions(dir + "/ipc", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ORVO_APPDIR", (dir + "/").toUtf8());
    qputenv("ORVO_DBE_CONFIG", (dir + "/dbe.ini").toUtf8());
    qputenv("ORVO_IPC_DIR", (dir + "/ipc").toUtf8());
}

// Plain SQLite: the examinations of a patient and the measurements of its first examination.
struct Plain {
    sqlite3* db = nullptr;
    sqlite3_stmt *exams = nullptr, *measures = nullptr;
    explicit Plain(const QString& data)
    {
        sqlite3_open_v2(qPrintable(data + "/Examen.DB"), &db, SQLITE_OPEN_READONLY, nullptr);
        const QString attach = "ATTACH '" + data + "/Mesure.DB' AS m";
        sqlite3_exec(db, qPrintable(attach), nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT PK_EXA, DATE, INTITULE FROM Examen WHERE FK_PAT = ? ORDER BY DATE", -1, &exams, nullptr);
        sqlite3_prepare_v2(db, "SELECT HEURE, TYPE, NBIMAGE, DUREE, FREQUENCE FROM m.Mesure WHERE FK_EXA = ? ORDER BY HEURE",
                           -1, &measures, nullptr);
    }
    ~Plain()
    {
        sqlite3_finalize(exams);
        sqlite3_finalize(measures);
        sqlite3_close(db);
    }
    int rows(int patient)
    {
        int n = 0, first = -1;
        sqlite3_bind_int(exams, 1, patient);
        while (sqlite3_step(exams) == SQLITE_ROW) {
            if (first < 0)
                first = sqlite3_column_int(exams, 0);
            sqlite3_column_text(exams, 2);
            ++n;
        }
        sqlite3_reset(exams);
        sqlite3_bind_int(measures, 1, first);
        while (sqlite3_step(measures) == SQLITE_ROW) {
            sqlite3_column_text(measures, 0);
            ++n;
        }
        sqlite3_reset(measures);
        return n;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QDir(QCoreApplication::applicationDirPath() + "/../bench-app").absolutePath();
    if (!QFile::exists(dir + "/DATA/Mesure.DB") || dbe::Table(dir + "/DATA", "Mesure.DB").Exists() == false ||
        [&] { dbe::Table t(dir + "/DATA", "Mesure.DB"); t.Open(); return t.RecordCount(); }() != Measures)
        generate(dir);
    setupFolder(dir);
    dbe::session().reloadConfig();

    // --- the data module alone (warm files)
    {
        QElapsedTimer dm;
        dm.start();
        orvo99::Define();
        orvo99::TF_Data data;
        data.F_DataCreate();
        std::printf("data module alone: %.0f ms\n", dm.nsecsElapsed() / 1e6);
        orvo99::ResetSettings();
    }
    dbe::session().reloadConfig();

    // --- start of the program
    QElapsedTimer t;
    t.start();
    orvo99::Program p;
    p.start(false);
    if (p.stopped) {
        std::printf("the program did not start (%d)\n", p.stopped);
        return 1;
    }
    p.main->repaint();
    QCoreApplication::processEvents();
    const double startMs = t.nsecsElapsed() / 1e6;
    const double withoutScan = startMs - 1000.0;

    QElapsedTimer b;
    b.start();
    {
        dbe::Database db("bench", {});
        db.Params << "PATH=" + dir + "/DATA";
        db.Open();
        for (const char* name : {"Patient.DB", "Examen.DB", "Mesure.DB", "Data.DB", "Pres.DB", "Prof.DB", "Path.DB", "USER.DB"}) {
            dbe::Table tb("bench", name);
            tb.Open();
        }
    }
    const double dbeOpen = b.nsecsElapsed() / 1e6;
    b.restart();
    {
        sqlite3* db = nullptr;
        for (const char* name : {"Patient.DB", "Examen.DB", "Mesure.DB", "Data.DB", "Pres.DB", "Prof.DB", "Path.DB", "USER.DB"}) {
            sqlite3_open_v2(qPrintable(dir + "/DATA/" + name), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr);
            sqlite3_step(s);
            sqlite3_finalize(s);
            sqlite3_close(db);
        }
    }
    const double sqliteOpen = b.nsecsElapsed() / 1e6;
    std::printf("start to main window painted: %.0f ms (%.0f ms without the 1000 ms scan-speed measure; target < 1000)\n",
                startMs, withoutScan);
    std::printf("  of which OVInit: %.0f ms\n", p.main->OVInitMs);
    std::printf("  plain dbe opening the eight tables: %.1f ms; plain SQLite opening them: %.1f ms\n", dbeOpen, sqliteOpen);

    // --- browser moves
    orvo99::TF_Data& d = *p.data;
    orvo99::TfmLoad load(&d);
    QRandomGenerator rnd(42);
    std::vector<double> ours, plainDbe, plainSql;
    Plain plain(dir + "/DATA");
    for (int i = 0; i < 100; ++i) {
        const int row = int(rnd.bounded(Patients));
        QElapsedTimer m;
        m.start();
        load.dbgPatientCellClick(row);
        QCoreApplication::processEvents();
        if (load.exams->rowCount() == 0 || load.measures->rowCount() == 0)
            std::printf("  patient row %d: empty grids\n", row);
        ours.push_back(m.nsecsElapsed() / 1e6);

        m.restart();
        d.tPat.setRecNo(row + 1);
        int n = 0;
        for (int r = 0; r < d.tExa.RecordCount(); ++r)
            n += d.tExa.TextAt(r, "INTITULE").size() > 0;
        for (int r = 0; r < d.tMes.RecordCount(); ++r)
            n += d.tMes.TextAt(r, "HEURE").size() > 0;
        plainDbe.push_back(m.nsecsElapsed() / 1e6);

        const int pk = d.tPat.FieldByName("PK_PAT")->AsInteger();
        m.restart();
        n += plain.rows(pk);
        plainSql.push_back(m.nsecsElapsed() / 1e6);
        (void)n;
    }
    std::printf("browser to a patient, both detail grids filled: median %.2f ms, worst %.2f ms (target < 20)\n",
                median(ours), *std::max_element(ours.begin(), ours.end()));
    std::printf("  plain dbe cursors: median %.2f ms, worst %.2f ms; plain SQLite: median %.3f ms, worst %.3f ms\n",
                median(plainDbe), *std::max_element(plainDbe.begin(), plainDbe.end()), median(plainSql),
                *std::max_element(plainSql.begin(), plainSql.end()));

    // --- the library's answers on one stored row among 100,000
    std::vector<double> rowOurs, rowReread, rowSql, loadOurs;
    {
        dbe::Table reread(dir + "/DATA", "Data.DB");
        reread.setIndexFieldNames("ID_Acq");
        reread.Open();
        sqlite3* db = nullptr;
        sqlite3_open_v2(qPrintable(dir + "/DATA/Data.DB"), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* type = nullptr;
        sqlite3_prepare_v2(db, "SELECT TypeAcq FROM Data WHERE ID_Acq = ?", -1, &type, nullptr);
        int sum = 0;
        for (int i = 0; i < 100; ++i) {
            const int id = 1 + int(rnd.bounded(Measures));
            QElapsedTimer m;
            m.start();
            sum += OVType(id);
            rowOurs.push_back(m.nsecsElapsed() / 1e6);

            m.restart();
            if (OVLoadData(id, nullptr, 0) < 0)
                std::printf("  row %d: not loaded\n", id);
            loadOurs.push_back(m.nsecsElapsed() / 1e6);

            // Each call of the library read the whole view again before it looked the row up.
            m.restart();
            reread.Refresh();
            if (reread.FindKey({id}))
                sum += reread.FieldByName("TypeAcq")->AsInteger();
            rowReread.push_back(m.nsecsElapsed() / 1e6);

            m.restart();
            sqlite3_bind_int(type, 1, id);
            if (sqlite3_step(type) == SQLITE_ROW)
                sum += sqlite3_column_int(type, 0);
            sqlite3_reset(type);
            rowSql.push_back(m.nsecsElapsed() / 1e6);
        }
        sqlite3_finalize(type);
        sqlite3_close(db);
        (void)sum;
    }
    std::printf("OVType on 100,000 Data rows: median %.3f ms, worst %.3f ms; OVLoadData (one frame): median %.2f ms, worst %.2f ms\n",
                median(rowOurs), *std::max_element(rowOurs.begin(), rowOurs.end()), median(loadOurs),
                *std::max_element(loadOurs.begin(), loadOurs.end()));
    std::printf("  a dbe cursor reading its view again before the look-up: median %.1f ms, worst %.1f ms; "
                "plain SQLite: median %.3f ms, worst %.3f ms\n",
                median(rowReread), *std::max_element(rowReread.begin(), rowReread.end()), median(rowSql),
                *std::max_element(rowSql.begin(), rowSql.end()));
    OVExit();
    p.finish();
    return 0;
}
