// stat_bench [folder]: on the benchmark practice (bench/app's generator; default build/bench-stat),
// for each statistics kind the three totals and the three series (all, men, women), with the
// operator filter off and on, then the prescriber list filtered by a name's beginning, each
// through StatQueries and the engine's queries (as the statistics and list windows run them),
// beside plain SQLite running the same statements on one connection with every table attached and
// the engine's name collations registered (the statements order by them). The two sides take turns
// run by run; prints the cold (first) run and min / median / max of 7 more runs of each line, ours
// and plain, and the ratio of the medians. A statement that fails on either side, or gives another
// number of rows, ends the program with an error: a ratio over different work means nothing.
#include "Practice.h"

#include "Data.h"
#include "StatQueries.h"

#include "BenchTiming.h"

#include <dbe/Dbe.h>
#include <dbe/NameCollation.h>

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sqlite3.h>
#include <vector>

using namespace benchpractice;
using orvo99::stats::Series;
using orvo99::stats::Statement;

namespace {

[[noreturn]] void fail(const char* side, const QString& line, const char* what) {
    std::fprintf(stderr, "stat_bench: ERROR %s side, line \"%s\": %s\n", side, qPrintable(line), what);
    std::exit(1);
}

// Plain SQLite: one connection, the table files attached under their table names.
struct Plain {
    sqlite3* db = nullptr;
    explicit Plain(const QString& data) {
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_create_function_v2(
            db, "ORVO_UPPER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
            [](sqlite3_context* ctx, int, sqlite3_value** argv) {
                if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
                const QByteArray u = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                                       sqlite3_value_bytes(argv[0])).toUpper().toUtf8();
                sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            },
            nullptr, nullptr, nullptr);
        dbe::RegisterNameCollations(db);
        for (const char* t : {"Patient", "Examen", "Mesure", "Path", "Pres", "Prof"}) {
            const QString sql = QStringLiteral("ATTACH '%1/%2.DB' AS %2").arg(data, QString::fromLatin1(t));
            if (sqlite3_exec(db, qPrintable(sql), nullptr, nullptr, nullptr) != SQLITE_OK)
                fail("plain", sql, sqlite3_errmsg(db));
        }
    }
    ~Plain() { sqlite3_close(db); }
    // Runs a statement to its end; the number of rows. A failure ends the program.
    int run(const QString& line, const Statement& st) {
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = st.sql.join('\n').toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
            fail("plain", line, sqlite3_errmsg(db));
        for (auto it = st.params.begin(); it != st.params.end(); ++it) {
            const int i = sqlite3_bind_parameter_index(s, (":" + it.key()).toUtf8().constData());
            if (it.value().typeId() == QMetaType::Int)
                sqlite3_bind_int(s, i, it.value().toInt());
            else
                sqlite3_bind_text(s, i, it.value().toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        int rows = 0, rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            sqlite3_column_text(s, 0);
            ++rows;
        }
        if (rc != SQLITE_DONE) fail("plain", line, sqlite3_errmsg(db));
        sqlite3_finalize(s);
        return rows;
    }
};

// Ours: the statement in an engine query on the practice folder, opened and read to its end. A
// failure ends the program.
int ours(dbe::Query& q, const QString& line, const Statement& st) {
    int rows = 0;
    try {
        orvo99::stats::assign(q, st);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            q.Fields(0)->AsString();
            ++rows;
        }
        q.Close();
    } catch (const std::exception& e) {
        fail("engine", line, e.what());
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QDir(QCoreApplication::applicationDirPath() + "/../bench-stat").absolutePath();
    qputenv("ORVO_DBE_CONFIG", (dir + "/dbe.ini").toUtf8());
    if (!QFile::exists(dir + "/DATA/USER.DB") ||
        [&] { dbe::Table t(dir + "/DATA", "Path.DB"); t.Open(); return t.RecordCount(); }() != Pathologies)
        generate(dir);
    const QString data = dir + "/DATA";
    dbe::Query q(data);
    Plain plain(data);
    // The list statement as the data module designs it.
    const QStringList listDesign = [] {
        orvo99::TF_Data d;
        return d.listDesignText(0);
    }();

    struct Line { QString name; std::vector<Statement> statements; };
    std::vector<Line> lines;
    for (int kind = 0; kind < 4; ++kind)
        for (std::optional<int> user : {std::optional<int>(), std::optional<int>(3)}) {
            Line l{QStringLiteral("%1, operator %2").arg(orvo99::stats::kindCaption(kind), user ? "on " : "off"), {}};
            l.statements = {orvo99::stats::patientCount(user), orvo99::stats::examCount(user),
                            orvo99::stats::measureCount(user)};
            for (Series s : {Series::All, Series::Male, Series::Female})
                l.statements.push_back(orvo99::stats::series(kind, s, user));
            lines.push_back(l);
        }
    lines.push_back({QStringLiteral("list by prescriber, \"PRESCRIPTEUR1\""),
                     {orvo99::stats::listStatement(listDesign, 0, QStringLiteral("PRESCRIPTEUR1"))}});
    lines.push_back({QStringLiteral("list by prescriber, no filter"), {orvo99::stats::listStatement(listDesign, 0, {})}});

    constexpr int runs = 7;
    std::printf("statistics: cold run, then min / median / max of %d runs, the two sides in turn (load %s)\n", runs,
                qPrintable(bench::loadAverage()));
    std::printf("%-36s %24s %31s %7s %7s\n", "", "ours ms", "plain ms", "ratio", "rows");
    double sumOurs = 0, sumPlain = 0;
    for (const Line& l : lines) {
        int rowsOurs = 0, rowsPlain = 0;
        const auto runOurs = [&] {
            rowsOurs = 0;
            for (const Statement& st : l.statements)
                rowsOurs += ours(q, l.name, st);
        };
        const auto runPlain = [&] {
            rowsPlain = 0;
            for (const Statement& st : l.statements)
                rowsPlain += plain.run(l.name, st);
        };
        const double coldOurs = bench::timeMs(runOurs), coldPlain = bench::timeMs(runPlain);
        if (rowsOurs != rowsPlain)
            fail("both", l.name, qPrintable(QStringLiteral("%1 rows against %2").arg(rowsOurs).arg(rowsPlain)));
        const auto [a, b] = bench::alternatingRunsMs(runs, runOurs, runPlain);
        const bench::Spread o = bench::spread(a), p = bench::spread(b);
        sumOurs += o.median;
        sumPlain += p.median;
        std::printf("%-36s %6.1f | %5.1f %5.1f %5.1f  %6.1f | %5.1f %5.1f %5.1f  %6.2fx %7d\n", qPrintable(l.name), coldOurs,
                    o.min, o.median, o.max, coldPlain, p.min, p.median, p.max, o.median / p.median, rowsOurs);
    }
    std::printf("%-36s %24.1f %31.1f %6.2fx  (medians)\n", "all lines", sumOurs, sumPlain, sumOurs / sumPlain);
    return 0;
}
