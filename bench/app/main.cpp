// app_start [folder]: the start of Orvo99 on three practices, generated once through the engine
// and plain SQLite and kept in the folder (default build/bench-app; a second run reuses them):
//  - "10k": 1,000 patients, 3,000 examinations, 10,000 measurements with one-frame Data rows;
//  - "100k": 10,000 patients, 30,000 examinations, 100,000 measurements likewise;
//  - "100k-walks": the 100k practice where 2,000 measurements carry walking recordings of 3,500
//    frames of 48 x 48 from the simulator's model, zipped (Data.DB above 1 GB).
// Each start runs in a process of its own, three times per practice (APP_START_RUNS to change;
// medians printed), with the
// library's scan-speed measure cut to 20 ms and taken off. Printed, with the machine's load:
//  - the start up to the main window painted (goals: < 300 ms on 100k-walks, and at most 1.5 x
//    the figure of 10k; the measurement current at the start is loaded after that paint, its
//    time printed apart), the time from exec of the process to that first paint, and each
//    cursor the start opens: its first opening in the start, and
//    opening it again beside plain SQLite opening the file, preparing the same ordered statement
//    (the fields the cursor reads with its rows) and stepping to its first row (goal <= 2 x);
//  - a view of 100,000 rows read again after another process committed (Refresh, on its first
//    row and on a row in the middle; goal < 5 ms), beside plain SQLite stepping to that row;
//  - the browser moved to a patient until both detail grids show its rows, beside plain dbe
//    cursors and plain SQLite selecting the same rows;
//  - the library's OVType and OVLoadData on random rows of Data.DB, beside plain SQLite.
//  - the start's page checks of the tables it opens through the protectors (SQLite's quick check
//    of each file no bigger than dbe::OpenCheckLimit), beside plain SQLite opening each file and
//    reading its first row, the two in turn run by run, warm and cold (the files' cached pages
//    dropped before each cold run); min / median / max of each side;
//  - from the launch of a process to the main window painted, as a user waits for it, with the
//    library's real scan-speed measure (one second) and the parts of that time: the loader and
//    the static initialisers, Qt's application object, the splash, the tables, the main window,
//    the library (with its scan-speed measure), the showing and the first paint; on the 10k
//    practice, APP_START_RUNS launches, the first (cold) apart.
// APP_START_PRACTICES=10k (or a list: 10k,100k) runs only those practices; app_start --checks
// <practice folder> prints the page checks alone.
#include "Data.h"
#include "Define.h"
#include "Load.h"
#include "MainWindow.h"
#include "Program.h"
#include "hw/ScanSpeed.h"

#include "BenchTiming.h"
#include "ProgramFolder.h"
#include "Practice.h"

#include <OrvoBox.h>
#include <dbe/DamageCheck.h>
#include <dbe/Dbe.h>
#include <orvo/drivers/sim/FeetModel.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <set>
#include <cstdio>
#include <map>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int kScanMs = 20;   // the library's scan-speed measure during the benchmark
// Starts per practice: APP_START_RUNS, else 3.
int startRuns()
{
    const int n = qEnvironmentVariableIntValue("APP_START_RUNS");
    return n > 0 ? n : 3;
}

// CLOCK_MONOTONIC is one clock for every process of the machine: the parent takes it just before
// it starts a child, the child at its main window's first paint.
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Notes the time of the first paint of the main window (any paint inside it), whatever paints
// before it (the splash).
class FirstPaint : public QObject {
public:
    qint64 ns = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!ns && e->type() == QEvent::Paint && o->isWidgetType()) {
            const QWidget* w = static_cast<QWidget*>(o)->window();
            if (w && w->inherits("orvo99::TfmOrvoMain"))
                ns = monotonicNs();
        }
        return false;
    }
};

struct Practice {
    const char* name;
    int patients, exams, measures, walks;
};
const Practice kPractices[] = {
    {"10k", 1000, 3000, 10000, 0},
    {"100k", 10000, 30000, 100000, 0},
    {"100k-walks", 10000, 30000, 100000, 2000},
};

using bench::loadAverage;

using bench::median;

// ---------------------------------------------------------------- the practices

// A walking recording of the simulator's model: 1,750 frames of each foot, then their maximum
// images, zipped as the library stores it.
QByteArray walk(uint32_t seed)
{
    using namespace orvo::drivers::sim;
    constexpr int cols = 48, rows = 48, frames = 3500, perFoot = frames / 2, size = cols * rows;
    FeetModel model(cols, rows, Mode::Walk, seed);
    QByteArray raw((frames + 2) * size, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(raw.data());
    for (int foot = 0; foot < 2; ++foot) {
        uint8_t* maxImage = bytes + (frames + foot) * size;
        for (int i = 0; i < perFoot; ++i) {
            const double start = foot == 0 ? WalkTiming::kLeftOn : WalkTiming::kRightOn;
            uint8_t* f = bytes + (foot * perFoot + i) * size;
            model.frame(start + std::fmod(double(i) / 100.0, WalkTiming::kStance), 200.0, f);
            for (int k = 0; k < size; ++k) maxImage[k] = std::max(maxImage[k], f[k]);
        }
    }
    uLongf len = compressBound(uLong(raw.size()));
    QByteArray out(int(len), 0);
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()),
              Z_DEFAULT_COMPRESSION);
    out.resize(int(len));
    return out;
}

void generate(const QString& dir, const Practice& p)
{
    std::printf("practice %s:\n", p.name);
    benchpractice::generate(dir, {p.patients, p.exams, p.measures});
    const QString data = dir + "/DATA";
    if (p.walks > 0) {
        // 50 walks of their own, each stored for 40 measurements spread over the practice
        std::printf("  recording %d walks ...\n", p.walks);
        constexpr int distinct = 50;
        std::vector<QByteArray> walks(distinct);
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&walks, w] {
                for (int i = w; i < distinct; i += 4) walks[size_t(i)] = walk(uint32_t(i + 1));
            });
        for (std::thread& t : workers) t.join();
        sqlite3* db = nullptr;
        sqlite3_open(qPrintable(data + "/Data.DB"), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE Data SET TypeAcq = 1, NbImages = 3500, DimImage = 2304, ID_Pla = 5, Frequence = 100, "
                               "ZIPPED = 1, Data = ? WHERE ID_Acq = ?", -1, &st, nullptr);
        const int step = p.measures / p.walks;
        for (int k = 0; k < p.walks; ++k) {
            const QByteArray& b = walks[size_t(k % distinct)];
            sqlite3_bind_blob(st, 1, b.constData(), int(b.size()), SQLITE_STATIC);
            sqlite3_bind_int(st, 2, 1 + k * step);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open(qPrintable(data + "/Mesure.DB"), &db);
        sqlite3_exec(db, qPrintable(QString("UPDATE Mesure SET TYPE = 'D', NBIMAGE = 1750, FREQUENCE = 100.0 WHERE (PK_MES - 1) % %1 = 0 "
                                            "AND PK_MES <= %2").arg(step).arg(p.walks * step)),
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QFile done(dir + "/generated");
    done.open(QIODevice::WriteOnly);
    std::printf("  Data.DB: %.0f MB\n", QFileInfo(data + "/Data.DB").size() / 1e6);
}

// ---------------------------------------------------------------- plain SQLite

// The ordered statement of a cursor as plain SQLite would run it (the order of its index, the
// expressions of a unique index on texts, its master link and filter).
QString plainStatement(dbe::Table& t, QVariantList& binds)
{
    t.UpdateFieldDefs();
    t.UpdateIndexDefs();
    const QStringList order = t.IndexFieldList();
    const dbe::IndexDef* ix = nullptr;
    for (const dbe::IndexDef& i : t.IndexDefs)
        if (t.IndexName().isEmpty() ? bool(i.Options & dbe::ixPrimary) : i.Name.compare(t.IndexName(), Qt::CaseInsensitive) == 0)
            ix = &i;
    bool texts = ix && (ix->Options & (dbe::ixUnique | dbe::ixPrimary));
    for (const QString& f : order)
        for (const dbe::FieldDef& fd : t.FieldDefs)
            if (fd.Name.compare(f, Qt::CaseInsensitive) == 0 && !QByteArray("AMDT@").contains(fd.kind())) texts = false;
    QStringList terms;
    for (const QString& f : order) {
        QString term = '"' + f + '"';
        if (texts) term = "ifnull(" + term + ", '')";
        if (ix && (ix->Options & dbe::ixCaseInsensitive)) term += " COLLATE NOCASE";
        terms << term;
    }
    terms << "rowid";
    QString where;
    if (dbe::DataSet* m = t.MasterSource(); m && m->Active() && !m->IsEmpty()) {
        const QStringList mf = t.MasterFields().split(';', Qt::SkipEmptyParts);
        QStringList link;
        for (int i = 0; i < mf.size() && i < order.size(); ++i) {
            link << '"' + order[i] + "\" = ?";
            binds << m->FieldByName(mf[i])->Value();
        }
        where = " WHERE " + link.join(" AND ");
    }
    // the fields a cursor reads with its rows (blobs are read on their own)
    QStringList columns;
    for (const dbe::FieldDef& fd : t.FieldDefs)
        if (fd.kind() != 'B') columns << '"' + fd.Name + '"';
    return QStringLiteral("SELECT %1 FROM \"%2\"%3 ORDER BY %4")
        .arg(columns.join(','), QFileInfo(t.TableName()).completeBaseName(), where, terms.join(','));
}

// Plain SQLite opening a file, preparing a statement, stepping to its first row (one run, or the
// median of `runs`).
double plainFirstRow(const QString& file, const QString& sql, const QVariantList& binds = {}, int count = 5)
{
    std::vector<double> runs;
    for (int r = 0; r < count; ++r) {
        QElapsedTimer t;
        t.start();
        sqlite3* db = nullptr;
        sqlite3_open_v2(qPrintable(file), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
        for (int i = 0; i < binds.size(); ++i) sqlite3_bind_int64(st, i + 1, binds[i].toLongLong());
        sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_close(db);
        runs.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(runs);
}

// Plain SQLite: the examinations of a patient and the measurements of its first examination.
struct PlainBrowser {
    sqlite3* db = nullptr;
    sqlite3_stmt *exams = nullptr, *measures = nullptr;
    explicit PlainBrowser(const QString& data)
    {
        sqlite3_open_v2(qPrintable(data + "/Examen.DB"), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, qPrintable("ATTACH '" + data + "/Mesure.DB' AS m"), nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT PK_EXA, DATE, INTITULE FROM Examen WHERE FK_PAT = ? ORDER BY DATE", -1, &exams, nullptr);
        sqlite3_prepare_v2(db, "SELECT HEURE, TYPE, NBIMAGE, DUREE, FREQUENCE FROM m.Mesure WHERE FK_EXA = ? ORDER BY HEURE", -1,
                           &measures, nullptr);
    }
    ~PlainBrowser()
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
            if (first < 0) first = sqlite3_column_int(exams, 0);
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

// ---------------------------------------------------------------- one launch (child process)

// When main() began and when Qt's application object stood (monotonic ns).
qint64 mainEnteredNs = 0, applicationReadyNs = 0;

// The start as a user meets it: the library's real scan-speed measure, the time of each step from
// the launch (the parent's clock before it started this process). Prints "LAUNCH" and the
// milliseconds of each step from the launch: main, application, splash, tables, window, library,
// shown, painted.
int runLaunch(const QString& dir)
{
    bench::setupProgramFolder(dir, "RealSizePreview=1\r\n");
    dbe::session().reloadConfig();
    const qint64 launched = qEnvironmentVariable("APP_START_LAUNCHED_NS").toLongLong();
    std::map<QString, qint64> at;
    FirstPaint firstPaint;
    qApp->installEventFilter(&firstPaint);
    orvo99::Program prog;
    prog.onStep = [&](const char* step) { at[QString::fromLatin1(step)] = monotonicNs(); };
    prog.start(false);
    if (prog.stopped) {
        std::printf("ERROR the program did not start (%d)\n", prog.stopped);
        return 1;
    }
    QElapsedTimer wait;
    wait.start();
    while (!firstPaint.ns && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    qApp->removeEventFilter(&firstPaint);
    const auto ms = [&](qint64 ns) { return (ns - launched) / 1e6; };
    std::printf("LAUNCH %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", ms(mainEnteredNs), ms(applicationReadyNs), ms(at["splash"]),
                ms(at["tables"]), ms(at["window"]), ms(at["library"]), ms(at["shown"]), ms(firstPaint.ns));
    return 0;
}

// ---------------------------------------------------------------- one start (child process)

int runStart(const QString& dir, const Practice& p)
{
    bench::setupProgramFolder(dir, "RealSizePreview=1\r\n");
    dbe::session().reloadConfig();
    orvobox::ScanSpeedMeasureMs = kScanMs;
    struct Opened {
        const dbe::DataSet* ds;
        QString name;
        double ms;
    };
    std::vector<Opened> opened;
    // datasets the start destroyed again (a temporary cursor) are left out
    std::set<const dbe::DataSet*> watched, destroyed;
    dbe::setOpenObserver([&](const dbe::DataSet& ds, int64_t ns) {
        opened.push_back({&ds, ds.Name, ns / 1e6});
        if (!watched.insert(&ds).second) return;
        destroyed.erase(&ds);
        const_cast<dbe::DataSet&>(ds).addListener([&](dbe::DataSet& gone, dbe::DataEvent e) {
            if (e != dbe::DataEvent::Destroyed) return;
            destroyed.insert(&gone);
            watched.erase(&gone);
        });
    });

    FirstPaint firstPaint;
    qApp->installEventFilter(&firstPaint);
    QElapsedTimer t;
    t.start();
    orvo99::Program prog;
    prog.start(false);
    if (prog.stopped) {
        std::printf("ERROR the program did not start (%d)\n", prog.stopped);
        return 1;
    }
    prog.main->repaint();
    // The window has painted: the start is over for the user. The measurement current at the
    // start goes into slot 1 right after, from the event loop.
    const double startMs = t.nsecsElapsed() / 1e6 - kScanMs;
    while (!prog.main->FirstMeasurementLoaded() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double loadedMs = t.nsecsElapsed() / 1e6 - kScanMs;
    QCoreApplication::processEvents();
    dbe::setOpenObserver({});
    std::printf("START %.1f\n", startMs);
    std::printf("LOADED %.1f %d\n", loadedMs, prog.main->Mesures ? prog.main->Mesures->Id[1] : 0);
    qApp->removeEventFilter(&firstPaint);
    // From the parent's start of this process (fork and exec) to the first paint, with the
    // scan-speed measure too: what a user waits.
    const qint64 launched = qEnvironmentVariable("APP_START_LAUNCHED_NS").toLongLong();
    if (launched > 0 && firstPaint.ns > 0)
        std::printf("EXEC %.1f\n", (firstPaint.ns - launched) / 1e6);
    if (qEnvironmentVariableIsSet("APP_START_ONLY")) return 0;   // for a profile of the start alone

    // the cursors the start opened (the first opening of each)
    struct Cursor {
        dbe::Table* table;
        QString name;
        double firstMs;
    };
    std::vector<Cursor> cursors;
    std::map<QString, int> seen;
    for (const Opened& o : opened) {
        if (destroyed.count(o.ds)) continue;
        auto* table = const_cast<dbe::Table*>(dynamic_cast<const dbe::Table*>(o.ds));
        if (!table || !table->Active()) continue;
        const QString name = o.name.isEmpty() ? QStringLiteral("(unnamed)") : o.name;
        if (seen[name]++) continue;
        cursors.push_back({table, name, o.ms});
    }

    // a view of all measurements read again after another process committed
    const QString mesure = dir + "/DATA/Mesure.DB";
    {
        dbe::Table v(dir + "/DATA", "Mesure.DB");
        v.Open();
        for (const int at : {1, p.measures / 2}) {
            std::vector<double> ours;
            for (int r = 0; r < 5; ++r) {
                v.setRecNo(at);
                QProcess::execute(QCoreApplication::applicationFilePath(), {"--write", mesure});
                QElapsedTimer m;
                m.start();
                v.Refresh();
                ours.push_back(m.nsecsElapsed() / 1e6);
            }
            const double plain = plainFirstRow(mesure, QString("SELECT * FROM Mesure WHERE PK_MES >= %1 ORDER BY PK_MES").arg(at));
            std::printf("REREAD %d %.3f %.3f\n", at, median(ours), plain);
        }
        v.Close();
        sqlite3* db = nullptr;
        sqlite3_open(qPrintable(mesure), &db);
        sqlite3_exec(db, "DELETE FROM Mesure WHERE FK_EXA = 0", nullptr, nullptr, nullptr);   // the rows written
        sqlite3_close(db);
    }

    // browser moves
    orvo99::TF_Data& d = *prog.data;
    orvo99::TfmLoad load(&d);
    QRandomGenerator rnd(42);
    std::vector<double> ours, plainDbe, plainSql;
    PlainBrowser plain(dir + "/DATA");
    for (int i = 0; i < 100; ++i) {
        const int row = int(rnd.bounded(p.patients));
        QElapsedTimer m;
        m.start();
        load.dbgPatientCellClick(row);
        QCoreApplication::processEvents();
        ours.push_back(m.nsecsElapsed() / 1e6);
        m.restart();
        d.tPat.setRecNo(row + 1);
        int n = 0;
        for (int r = 0; r < d.tExa.RecordCount(); ++r) n += d.tExa.TextAt(r, "INTITULE").size() > 0;
        for (int r = 0; r < d.tMes.RecordCount(); ++r) n += d.tMes.TextAt(r, "HEURE").size() > 0;
        plainDbe.push_back(m.nsecsElapsed() / 1e6);
        const int pk = d.tPat.FieldByName("PK_PAT")->AsInteger();
        m.restart();
        n += plain.rows(pk);
        plainSql.push_back(m.nsecsElapsed() / 1e6);
        (void)n;
    }
    std::printf("BROWSER %.3f %.3f %.3f %.3f %.3f\n", median(ours), *std::max_element(ours.begin(), ours.end()), median(plainDbe),
                median(plainSql), *std::max_element(plainSql.begin(), plainSql.end()));

    // the library's answers on rows of Data.DB
    std::vector<double> rowOurs, rowSql, loadOurs;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(qPrintable(dir + "/DATA/Data.DB"), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* type = nullptr;
        sqlite3_prepare_v2(db, "SELECT TypeAcq FROM Data WHERE ID_Acq = ?", -1, &type, nullptr);
        int sum = 0;
        for (int i = 0; i < 100; ++i) {
            const int id = 1 + int(rnd.bounded(p.measures));
            QElapsedTimer m;
            m.start();
            sum += OVType(id);
            rowOurs.push_back(m.nsecsElapsed() / 1e6);
            m.restart();
            if (OVLoadData(id, nullptr, 0) < 0) std::printf("ERROR row %d not loaded\n", id);
            loadOurs.push_back(m.nsecsElapsed() / 1e6);
            m.restart();
            sqlite3_bind_int(type, 1, id);
            if (sqlite3_step(type) == SQLITE_ROW) sum += sqlite3_column_int(type, 0);
            sqlite3_reset(type);
            rowSql.push_back(m.nsecsElapsed() / 1e6);
        }
        sqlite3_finalize(type);
        sqlite3_close(db);
        (void)sum;
    }
    std::printf("LIBRARY %.3f %.3f %.3f\n", median(rowOurs), median(rowSql), median(loadOurs));

    // each cursor of the start opened again beside plain SQLite on the same ordered statement,
    // the two sides taking turns run by run (medians of 7, then min and max of each side)
    for (const Cursor& c : cursors) {
        QVariantList binds;
        const QString sql = plainStatement(*c.table, binds);
        const QString file = c.table->fileName();
        std::vector<double> again, plain;
        for (int r = 0; r < 7; ++r) {
            c.table->Close();
            dbe::setOpenObserver([&](const dbe::DataSet& ds, int64_t ns) { if (&ds == c.table) again.push_back(ns / 1e6); });
            c.table->Open();
            dbe::setOpenObserver({});
            plain.push_back(plainFirstRow(file, sql, binds, 1));
        }
        std::printf("CURSOR %s %s %.3f %.3f %.3f %d %.3f %.3f %.3f %.3f\n", qPrintable(c.name), qPrintable(QFileInfo(file).fileName()),
                    c.firstMs, median(again), median(plain), c.table->RecordCount(), *std::min_element(again.begin(), again.end()),
                    *std::max_element(again.begin(), again.end()), *std::min_element(plain.begin(), plain.end()),
                    *std::max_element(plain.begin(), plain.end()));
    }
    OVExit();
    prog.finish();
    return 0;
}

// ---------------------------------------------------------------- the runs (parent)

struct Results {
    std::vector<double> start;
    std::vector<double> exec;   // from the start of the process to the main window's first paint
    std::vector<double> loaded; // from the start to the start's measurement loaded, after the paint
    std::map<QString, std::pair<std::vector<double>, std::vector<double>>> cursors;   // ours opened again, plain
    std::map<QString, std::vector<double>> cursorFirst;                                 // ours in the start
    std::map<QString, QString> cursorTable;
    std::map<QString, int> cursorRows;
    std::map<QString, std::vector<double>> cursorMinMax;   // ours min, max, plain min, max of each start
    QStringList cursorOrder;
    std::map<int, std::pair<std::vector<double>, std::vector<double>>> reread;
    std::vector<QStringList> browser, library;
};

Results runPractice(const QString& dir)
{
    Results r;
    for (int run = 0, runs = startRuns(); run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APP_START_LAUNCHED_NS", QString::number(monotonicNs()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--start", dir});
        child.waitForFinished(600000);
        for (const QByteArray& raw : child.readAllStandardOutput().split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
            if (f.isEmpty()) continue;
            if (f[0] == "START") r.start.push_back(f[1].toDouble());
            else if (f[0] == "EXEC") r.exec.push_back(f[1].toDouble());
            else if (f[0] == "LOADED") r.loaded.push_back(f[1].toDouble());
            else if (f[0] == "CURSOR" && f.size() >= 7) {
                if (!r.cursors.count(f[1])) r.cursorOrder << f[1];
                r.cursorFirst[f[1]].push_back(f[3].toDouble());
                r.cursors[f[1]].first.push_back(f[4].toDouble());
                r.cursors[f[1]].second.push_back(f[5].toDouble());
                r.cursorTable[f[1]] = f[2];
                r.cursorRows[f[1]] = f[6].toInt();
                for (int k = 7; k < 11 && k < f.size(); ++k) r.cursorMinMax[f[1]].push_back(f[k].toDouble());
            } else if (f[0] == "REREAD") {
                r.reread[f[1].toInt()].first.push_back(f[2].toDouble());
                r.reread[f[1].toInt()].second.push_back(f[3].toDouble());
            } else if (f[0] == "BROWSER") r.browser.push_back(f.mid(1));
            else if (f[0] == "LIBRARY") r.library.push_back(f.mid(1));
            else std::printf("%s\n", raw.constData());
        }
    }
    return r;
}

// Launches of the program on the practice, each in a process of its own with the library's real
// scan-speed measure: the launch to the main window painted and its parts (medians of the runs
// after the first; the first, cold, apart).
void printLaunches(const QString& dir)
{
    static const char* const parts[] = {"loader and static initialisers", "Qt's application object", "splash",
                                        "tables (data module)", "main window", "library with its scan-speed measure",
                                        "showing the window", "first paint"};
    constexpr int kParts = 8;
    std::vector<std::vector<double>> runs;
    for (int run = 0, n = startRuns() + 1; run < n; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APP_START_LAUNCHED_NS", QString::number(monotonicNs()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--launch", dir});
        child.waitForFinished(600000);
        for (const QByteArray& raw : child.readAllStandardOutput().split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
            if (f.size() == kParts + 1 && f[0] == "LAUNCH") {
                std::vector<double> v;
                for (int k = 1; k <= kParts; ++k) v.push_back(f[k].toDouble());
                runs.push_back(v);
            } else if (!f.isEmpty()) {
                std::printf("%s\n", raw.constData());
            }
        }
    }
    if (runs.size() < 2) {
        std::printf("ERROR the launches did not report\n");
        return;
    }
    std::vector<double> totals;
    for (size_t r = 1; r < runs.size(); ++r) totals.push_back(runs[r].back());
    const bench::Spread total = bench::spread(totals);
    std::printf("\nlaunch to the main window painted, the library's real scan-speed measure included (practice 10k): "
                "first %.0f ms, then min / median / max %.0f / %.0f / %.0f ms over %d launches; its parts (median ms):\n",
                runs[0].back(), total.min, total.median, total.max, int(totals.size()));
    for (int k = 0; k < kParts; ++k) {
        std::vector<double> part;
        for (size_t r = 1; r < runs.size(); ++r) part.push_back(runs[r][size_t(k)] - (k ? runs[r][size_t(k - 1)] : 0.0));
        std::printf("    %-40s %7.0f  (first launch %.0f)\n", parts[k], median(part),
                    runs[0][size_t(k)] - (k ? runs[0][size_t(k - 1)] : 0.0));
    }
}

double medianOf(const std::vector<QStringList>& rows, int col)
{
    std::vector<double> v;
    for (const QStringList& r : rows) v.push_back(r.value(col).toDouble());
    return median(v);
}

// The start's page checks (see the top): the files the protectors open, each checked whole
// when small enough, against plain SQLite opening it and reading a first row.
void printPageChecks(const QString& dir)
{
    QStringList files, checked;
    for (const char* name : {"Patient.DB", "Examen.DB", "Mesure.DB", "Prof.DB", "Pres.DB", "Path.DB", "USER.DB", "Data.DB"}) {
        const QString path = dir + "/DATA/" + name;
        if (!QFileInfo::exists(path)) continue;
        files << path;
        if (QFileInfo(path).size() <= dbe::OpenCheckLimit) checked << QString::fromLatin1(name);
    }
    qint64 checkedBytes = 0;
    for (const QString& f : files)
        if (QFileInfo(f).size() <= dbe::OpenCheckLimit) checkedBytes += QFileInfo(f).size();
    auto dropCache = [&] {
        for (const QString& f : files) {
            const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    };
    auto checks = [&] {
        for (const QString& f : files)
            if (!dbe::FindUnseenDamage(f).isEmpty()) std::printf("    damage found in %s\n", qPrintable(f));
    };
    auto plain = [&] {
        for (const QString& f : files) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(QFile::encodeName(f).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_stmt* st = nullptr;
                const QString table = QFileInfo(f).completeBaseName();
                if (sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" LIMIT 1").toUtf8().constData(), -1, &st, nullptr) ==
                    SQLITE_OK)
                    sqlite3_step(st);
                sqlite3_finalize(st);
            }
            sqlite3_close(db);
        }
    };
    const int runs = 9;
    const auto warm = bench::alternatingRunsMs(runs, checks, plain);
    std::vector<double> coldOurs, coldPlain;
    for (int i = 0; i < runs; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool ours = (side == 0) == (i % 2 == 0);
            dropCache();
            (ours ? coldOurs : coldPlain).push_back(bench::timeMs(ours ? std::function<void()>(checks) : std::function<void()>(plain)));
        }
    }
    const bench::Spread wo = bench::spread(warm.first), wp = bench::spread(warm.second);
    const bench::Spread co = bench::spread(coldOurs), cp = bench::spread(coldPlain);
    std::printf("  page checks at the opening (%s: %.1f MB of %d files; the rest over %d MB), min / median / max of %d,\n"
                "  the checks and plain SQLite opening each file to its first row in turn (load %s):\n"
                "    warm  checks %.1f / %.1f / %.1f ms   plain %.2f / %.2f / %.2f ms\n"
                "    cold  checks %.1f / %.1f / %.1f ms   plain %.2f / %.2f / %.2f ms\n",
                qPrintable(checked.join(", ")), checkedBytes / 1e6, int(files.size()), int(dbe::OpenCheckLimit >> 20), runs,
                qPrintable(loadAverage()), wo.min, wo.median, wo.max, wp.min, wp.median, wp.max, co.min, co.median, co.max, cp.min,
                cp.median, cp.max);
}

} // namespace

int main(int argc, char** argv)
{
    mainEnteredNs = monotonicNs();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applicationReadyNs = monotonicNs();
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == "--write") {
        // another program commits a row
        sqlite3* db = nullptr;
        sqlite3_open(qPrintable(args[1]), &db);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "INSERT INTO Mesure(FK_EXA, TYPE) VALUES (0, 'S')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--launch") {
        for (const Practice& p : kPractices)
            if (args[1].endsWith(QLatin1String("/") + p.name)) return runLaunch(args[1]);
        return 2;
    }
    if (args.size() >= 2 && args[0] == "--checks") {   // the page checks alone, on a practice folder
        printPageChecks(QDir(args[1]).absolutePath());
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--start") {
        for (const Practice& p : kPractices)
            if (args[1].endsWith(QLatin1String("/") + p.name)) return runStart(args[1], p);
        return 2;
    }
    const QString root = !args.isEmpty() ? QDir(args[0]).absolutePath()
                                         : QDir(QCoreApplication::applicationDirPath() + "/../bench-app").absolutePath();
    // APP_START_PRACTICES=10k,100k runs only those practices (a quicker look at the cursors)
    const QByteArray only = qgetenv("APP_START_PRACTICES");
    auto wanted = [&](const Practice& p) { return only.isEmpty() || only.split(',').contains(QByteArray(p.name)); };
    for (const Practice& p : kPractices) {
        const QString dir = root + "/" + p.name;
        if (wanted(p) && !QFile::exists(dir + "/generated")) generate(dir, p);
    }
    std::printf("app_start: %d starts per practice in processes of their own, medians (load %s)\n", startRuns(), qPrintable(loadAverage()));
    std::map<QString, double> starts;
    for (const Practice& p : kPractices) {
        if (!wanted(p)) continue;
        const QString dir = root + "/" + p.name;
        const Results r = runPractice(dir);
        starts[p.name] = median(r.start);
        std::printf("\npractice %s (%d measurements, %d walking recordings, Data.DB %.0f MB)\n", p.name, p.measures, p.walks,
                    QFileInfo(dir + "/DATA/Data.DB").size() / 1e6);
        std::printf("  start to main window painted, without the scan-speed measure: %.0f ms (runs", starts[p.name]);
        for (double s : r.start) std::printf(" %.0f", s);
        std::printf(")\n");
        if (!r.exec.empty()) {
            std::printf("  exec of the process to the main window's first paint (offscreen, scan-speed measure of %d ms "
                        "included): median %.0f ms (runs", kScanMs, median(r.exec));
            for (double s : r.exec) std::printf(" %.0f", s);
            std::printf(")\n");
        }
        if (!r.loaded.empty()) {
            std::printf("  start to the current measurement loaded (right after the first paint): median %.0f ms (runs",
                        median(r.loaded));
            for (double s : r.loaded) std::printf(" %.0f", s);
            std::printf(")\n");
        }
        std::printf("  cursors opened by the start (first opening in the start; opened again / plain SQLite opening the file,\n"
                    "  preparing the same ordered statement and stepping to its first row, the two in turn, medians of 7 in each\n"
                    "  start, then min-max of all runs of each side; goal <= 1.5x)\n");
        int within = 0;
        std::vector<double> ratios;
        for (const QString& name : r.cursorOrder) {
            const auto& c = r.cursors.at(name);
            const double ours = median(c.first), plain = median(c.second);
            double oMin = 1e9, oMax = 0, pMin = 1e9, pMax = 0;
            const auto found = r.cursorMinMax.find(name);
            const std::vector<double> mm = found == r.cursorMinMax.end() ? std::vector<double>() : found->second;
            for (size_t k = 0; k + 3 < mm.size(); k += 4) {
                oMin = std::min(oMin, mm[k]);
                oMax = std::max(oMax, mm[k + 1]);
                pMin = std::min(pMin, mm[k + 2]);
                pMax = std::max(pMax, mm[k + 3]);
            }
            std::printf("    %-10s %-12s %7d rows  %6.3f ms;  %6.3f ms / %6.3f ms = %5.2fx  (ours %.3f-%.3f, plain %.3f-%.3f)\n",
                        qPrintable(name), qPrintable(r.cursorTable.at(name)), r.cursorRows.at(name), median(r.cursorFirst.at(name)), ours,
                        plain, ours / plain, oMin, oMax, pMin, pMax);
            ratios.push_back(ours / plain);
            if (ours / plain <= 1.5) ++within;
        }
        if (!ratios.empty())
            std::printf("  %d of %d cursors at or under 1.5x; ratios min / median / max %.2f / %.2f / %.2f\n", within, int(ratios.size()),
                        *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                        *std::max_element(ratios.begin(), ratios.end()));
        for (const auto& [at, v] : r.reread)
            std::printf("  view of all measurements read again after another process committed, standing on row %d: %.2f ms "
                        "(plain SQLite to that row %.3f ms; goal < 5 ms)\n",
                        at, median(v.first), median(v.second));
        std::printf("  browser to a patient, both detail grids filled: median %.2f ms, worst %.2f ms; plain dbe cursors %.2f ms; "
                    "plain SQLite %.3f ms\n",
                    medianOf(r.browser, 0), medianOf(r.browser, 1), medianOf(r.browser, 2), medianOf(r.browser, 3));
        std::printf("  OVType median %.3f ms (plain SQLite %.3f ms); OVLoadData median %.2f ms\n", medianOf(r.library, 0),
                    medianOf(r.library, 1), medianOf(r.library, 2));
        printPageChecks(dir);
    }
    if (wanted(kPractices[0])) printLaunches(root + "/" + kPractices[0].name);
    if (starts.count("100k-walks") && starts.count("10k"))
        std::printf("\nstart on 100k-walks: %.0f ms (goal < 300 ms); 100k-walks / 10k: %.2fx (goal <= 1.5x); load %s\n", starts["100k-walks"],
                    starts["100k-walks"] / starts["10k"], qPrintable(loadAverage()));
    else
        std::printf("\nload %s\n", qPrintable(loadAverage()));
    return 0;
}
