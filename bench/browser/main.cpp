// browser_bench [folder]: what a user waits for that grows with the practice's patients, on two
// practices generated once through the engine and kept in the folder (default build/bench-browser):
// "1k" (1,000 patients, 3,000 examinations, 10,000 measurements) and "10k" (10,000, 30,000,
// 100,000). Each practice runs in a process of its own: Orvo99 started on it (the library's
// scan-speed measure cut to 20 ms), the current patient the one in the middle of the order of
// names, then, BROWSER_BENCH_ROUNDS rounds (default 7), the sides taking turns run by run:
//  - "Recherche": the browser "Chargement" made, shown and painted (goal < 50 ms at 10,000
//    patients, and at most 1.5 x the figure at 1,000), warm (nothing changed since the last
//    opening) and cold (another connection committed a change to Patient.DB just before);
//  - the export wizard made, shown and painted, warm and cold likewise;
//  - beside them, plain SQLite opening Patient.DB and listing every patient's name in the same
//    order (the engine's order of names, its collation registered), the baseline of both;
//  - a cursor on the patients in the order of names opened, cold once a round and warm five times
//    (once the file's times have settled), beside plain SQLite opening the file, preparing the
//    statement in SQLite's own order of that index and stepping to its first row (goal <= 1.5 x).
// Each line prints min / median / max of its runs, with the machine's load. BROWSER_BENCH_GRAB=folder
// saves the two windows once, as painted.
#include "Data.h"
#include "Export.h"
#include "Load.h"
#include "MainWindow.h"
#include "Program.h"
#include "hw/ScanSpeed.h"

#include "BenchTiming.h"
#include "ProgramFolder.h"
#include "Practice.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <dbe/NameCollation.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <map>
#include <sqlite3.h>

namespace {

using bench::Spread;
using bench::spread;

struct Practice {
    const char* name;
    int patients, exams, measures;
};
const Practice kPractices[] = {{"1k", 1000, 3000, 10000}, {"10k", 10000, 30000, 100000}};

int rounds()
{
    const int n = qEnvironmentVariableIntValue("BROWSER_BENCH_ROUNDS");
    return n > 0 ? n : 7;
}

// ---------------------------------------------------------------- plain SQLite

// Plain SQLite: the file opened, every patient's name listed in the engine's order of names.
void plainListing(const QString& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(qPrintable(file), &db, SQLITE_OPEN_READONLY, nullptr);
    dbe::RegisterNameCollations(db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT NOM, PRENOM FROM Patient ORDER BY ifnull(NOM, '') COLLATE ORVO_NAME, "
                       "ifnull(PRENOM, '') COLLATE ORVO_NAME, ifnull(BIRTHDT, ''), rowid",
                       -1, &st, nullptr);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        n += sqlite3_column_bytes(st, 0) > 0;
        sqlite3_column_text(st, 1);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (n == 0) std::printf("ERROR plain listing: no patient\n");
}

// Plain SQLite: the file opened, the statement in SQLite's own order of the index prepared, its
// first row stepped to.
void plainFirstRow(const QString& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(qPrintable(file), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM Patient ORDER BY ifnull(\"NOM\", ''), ifnull(\"PRENOM\", ''), ifnull(\"BIRTHDT\", ''), rowid",
                       -1, &st, nullptr);
    if (sqlite3_step(st) != SQLITE_ROW) std::printf("ERROR plain first row: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Another connection commits a change to the patients: what was listed of them is of no more use.
void commitElsewhere(const QString& file)
{
    sqlite3* db = nullptr;
    sqlite3_open(qPrintable(file), &db);
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, "UPDATE Patient SET FLAG = CASE FLAG WHEN 'A' THEN 'B' ELSE 'A' END WHERE PK_PAT = 1", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        std::printf("ERROR commit: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
}

// ---------------------------------------------------------------- one practice (child process)

void print(const char* line, const std::vector<double>& v)
{
    const Spread s = spread(v);
    std::printf("%s %.3f %.3f %.3f\n", line, s.min, s.median, s.max);
}

int runPractice(const QString& dir)
{
    bench::setupProgramFolder(dir);
    dbe::session().reloadConfig();
    orvobox::ScanSpeedMeasureMs = 20;
    orvo99::Program prog;
    prog.start(false);
    if (prog.stopped) {
        std::printf("ERROR the program did not start (%d)\n", prog.stopped);
        return 1;
    }
    prog.main->repaint();
    QElapsedTimer wait;
    wait.start();
    while (!prog.main->FirstMeasurementLoaded() && wait.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    orvo99::TF_Data& d = *prog.data;
    const QString patients = d.tPat.fileName();
    // the current patient in the middle of the order of names
    d.tPat.setRecNo(d.tPat.RecordCount() / 2);
    const dbe::Bookmark middle = d.tPat.GetBookmark();
    auto back = [&] {
        if (d.tPat.BookmarkValid(middle)) d.tPat.GotoBookmark(middle);
    };

    // BROWSER_BENCH_GRAB=folder saves the two windows as they were painted, once
    const QString grab = qEnvironmentVariable("BROWSER_BENCH_GRAB");
    bool grabbed = false;
    auto browser = [&] {
        orvo99::TfmLoad load(&d, prog.main.get());
        load.show();
        load.repaint();
        if (load.patients->rowCount() == 0) std::printf("ERROR the browser lists no patient\n");
        if (!grab.isEmpty() && !grabbed) load.grab().save(grab + "/browser.png");
    };
    auto exportWizard = [&] {
        orvo99::TfmExport w(prog.main.get());
        w.show();
        w.repaint();
        if (!grab.isEmpty() && !grabbed) w.grab().save(grab + "/export.png");
    };
    // the windows are made and painted in the timed part; their closing is left out
    auto timed = [&](const std::function<void()>& open, std::vector<double>& out, bool cold) {
        if (cold) commitElsewhere(patients);
        QElapsedTimer t;
        t.start();
        open();
        out.push_back(t.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        back();
    };
    // a first opening of each, untimed
    browser();
    exportWizard();
    grabbed = true;
    back();

    std::vector<double> browserWarm, browserCold, exportWarm, exportCold, plain;
    std::vector<double> cursorWarm, cursorCold, plainCursor;
    dbe::Table cursor(QFileInfo(patients).absolutePath(), "Patient.DB");
    cursor.setIndexName("Patient_Existant");
    // BROWSER_BENCH_PROFILE=browser|export|cursor, with BROWSER_BENCH_COLD=1 for the cold case:
    // that opening alone, 200 times (for a profile of `browser_bench --run <practice folder>`)
    if (const QByteArray only = qgetenv("BROWSER_BENCH_PROFILE"); !only.isEmpty()) {
        const bool cold = qEnvironmentVariableIsSet("BROWSER_BENCH_COLD");
        std::vector<double> runs;
        for (int i = 0; i < (only == "cursor" && !cold ? 3000 : 200); ++i) {
            if (only == "browser") timed(browser, runs, cold);
            else if (only == "export") timed(exportWizard, runs, cold);
            else {
                if (cold) commitElsewhere(patients);
                runs.push_back(bench::timeMs([&] { cursor.Open(); }));
                cursor.Close();
            }
        }
        print(only.constData(), runs);
        prog.finish();
        return 0;
    }
    for (int r = 0, n = rounds(); r < n; ++r) {
        // the sides in turn: the plain listing first in every other round
        if (r % 2) plain.push_back(bench::timeMs([&] { plainListing(patients); }));
        timed(browser, browserCold, true);
        timed(browser, browserWarm, false);
        timed(exportWizard, exportCold, true);
        timed(exportWizard, exportWarm, false);
        if (r % 2 == 0) plain.push_back(bench::timeMs([&] { plainListing(patients); }));
        // the cursor opened cold after a commit, then five times warm, in turn with plain SQLite;
        // the warm ones once the file's times have settled (a cursor reads the structure of a file
        // changed within the last 100 ms again, as a change in the same clock tick would not show)
        commitElsewhere(patients);
        cursorCold.push_back(bench::timeMs([&] { cursor.Open(); }));
        cursor.Close();
        QThread::msleep(150);
        for (int w = 0; w < 5; ++w) {
            const bool plainFirst = (r + w) % 2 == 1;
            if (plainFirst) plainCursor.push_back(bench::timeMs([&] { plainFirstRow(patients); }));
            cursorWarm.push_back(bench::timeMs([&] { cursor.Open(); }));
            cursor.Close();
            if (!plainFirst) plainCursor.push_back(bench::timeMs([&] { plainFirstRow(patients); }));
        }
    }
    print("BROWSER_WARM", browserWarm);
    print("BROWSER_COLD", browserCold);
    print("EXPORT_WARM", exportWarm);
    print("EXPORT_COLD", exportCold);
    print("PLAIN_LISTING", plain);
    print("CURSOR_WARM", cursorWarm);
    print("CURSOR_COLD", cursorCold);
    print("PLAIN_CURSOR", plainCursor);
    OVExit();
    prog.finish();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == "--run") return runPractice(args[1]);
    const QString root = !args.isEmpty() ? QDir(args[0]).absolutePath()
                                         : QDir(QCoreApplication::applicationDirPath() + "/../bench-browser").absolutePath();
    for (const Practice& p : kPractices) {
        const QString dir = root + "/" + p.name;
        if (QFile::exists(dir + "/generated")) continue;
        benchpractice::generate(dir, {p.patients, p.exams, p.measures});
        QFile done(dir + "/generated");
        done.open(QIODevice::WriteOnly);
    }
    std::printf("browser_bench: %d rounds per practice, the sides in turn; min / median / max in ms (load %s)\n", rounds(),
                qPrintable(bench::loadAverage()));
    std::map<QString, std::map<QString, std::vector<double>>> figures;
    for (const Practice& p : kPractices) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--run", root + "/" + p.name});
        child.waitForFinished(1800000);
        for (const QByteArray& raw : child.readAllStandardOutput().split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
            if (f.size() == 4 && !f[0].startsWith("ERROR"))
                figures[p.name][f[0]] = {f[1].toDouble(), f[2].toDouble(), f[3].toDouble()};
            else if (!f.isEmpty())
                std::printf("%s\n", raw.constData());
        }
    }
    const struct {
        const char* key;
        const char* text;
    } lines[] = {{"BROWSER_WARM", "\"Recherche\": the browser made and painted, warm"},
                 {"BROWSER_COLD", "the same after another connection changed Patient.DB (cold)"},
                 {"EXPORT_WARM", "the export wizard made and painted, warm"},
                 {"EXPORT_COLD", "the same, cold"},
                 {"PLAIN_LISTING", "plain SQLite listing every patient's name in the order of names"},
                 {"CURSOR_WARM", "the patients' cursor in the order of names opened, warm"},
                 {"CURSOR_COLD", "the same, cold"},
                 {"PLAIN_CURSOR", "plain SQLite opening the file, stepping to the first row in the index's order"}};
    for (const Practice& p : kPractices) {
        std::printf("\npractice %s (%d patients, %d examinations, %d measurements)\n", p.name, p.patients, p.exams, p.measures);
        for (const auto& l : lines) {
            const std::vector<double>& v = figures[p.name][l.key];
            if (v.size() == 3) std::printf("  %-92s %8.3f / %8.3f / %8.3f\n", l.text, v[0], v[1], v[2]);
        }
        auto& f = figures[p.name];
        if (f["CURSOR_WARM"].size() == 3 && f["PLAIN_CURSOR"].size() == 3)
            std::printf("  the cursor opened against plain SQLite (medians): warm %.2fx, cold %.2fx (goal <= 1.5x)\n",
                        f["CURSOR_WARM"][1] / f["PLAIN_CURSOR"][1], f["CURSOR_COLD"][1] / f["PLAIN_CURSOR"][1]);
    }
    auto growth = [&](const char* key) {
        const auto& a = figures["1k"][key];
        const auto& b = figures["10k"][key];
        return a.size() == 3 && b.size() == 3 && a[1] > 0 ? b[1] / a[1] : 0.0;
    };
    std::printf("\nfrom 1,000 to 10,000 patients (medians; goal <= 1.5x): browser warm %.2fx, cold %.2fx; export wizard warm %.2fx, "
                "cold %.2fx; plain listing %.2fx\n",
                growth("BROWSER_WARM"), growth("BROWSER_COLD"), growth("EXPORT_WARM"), growth("EXPORT_COLD"), growth("PLAIN_LISTING"));
    std::printf("load %s\n", qPrintable(bench::loadAverage()));
    return 0;
}
