// stat_bench [folder]: on the benchmark practice (bench/app's generator; default build/bench-stat),
// for each statistics kind the three totals and the three series (all, men, women), with the
// operator filter off and on, then the prescriber list filtered by a name's beginning, each
// through StatQueries and the engine's queries (as the statistics and list windows run them),
// beside plain SQLite running the same statements on one connection with every table attached.
// Prints the median of 7 runs of each line, ours and plain, and their ratio.
#include "Practice.h"

#include "Data.h"
#include "StatQueries.h"

#include <dbe/Dbe.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <vector>

using namespace benchpractice;
using orvo99::stats::Series;
using orvo99::stats::Statement;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
        for (const char* t : {"Patient", "Examen", "Mesure", "Path", "Pres", "Prof"}) {
            const QString sql = QStringLiteral("ATTACH '%1/%2.DB' AS %2").arg(data, QString::fromLatin1(t));
            sqlite3_exec(db, qPrintable(sql), nullptr, nullptr, nullptr);
        }
    }
    ~Plain() { sqlite3_close(db); }
    // Runs a statement to its end; the number of rows.
    int run(const Statement& st) {
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = st.sql.join('\n').toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
            std::printf("plain: %s\n", sqlite3_errmsg(db));
            return -1;
        }
        for (auto it = st.params.begin(); it != st.params.end(); ++it) {
            const int i = sqlite3_bind_parameter_index(s, (":" + it.key()).toUtf8().constData());
            if (it.value().typeId() == QMetaType::Int)
                sqlite3_bind_int(s, i, it.value().toInt());
            else
                sqlite3_bind_text(s, i, it.value().toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sqlite3_column_text(s, 0);
            ++rows;
        }
        sqlite3_finalize(s);
        return rows;
    }
};

// Ours: the statement in an engine query on the practice folder, opened and read to its end.
int ours(dbe::Query& q, const Statement& st) {
    orvo99::stats::assign(q, st);
    q.Open();
    int rows = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        q.Fields(0)->AsString();
        ++rows;
    }
    q.Close();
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

    std::printf("%-36s %10s %10s %7s %7s\n", "statistics (median of 7)", "ours ms", "plain ms", "ratio", "rows");
    double sumOurs = 0, sumPlain = 0;
    for (const Line& l : lines) {
        std::vector<double> a, b;
        int rowsOurs = 0, rowsPlain = 0;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer t;
            t.start();
            rowsOurs = 0;
            for (const Statement& st : l.statements)
                rowsOurs += ours(q, st);
            a.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            rowsPlain = 0;
            for (const Statement& st : l.statements)
                rowsPlain += plain.run(st);
            b.push_back(t.nsecsElapsed() / 1e6);
        }
        const double ma = median(a), mb = median(b);
        sumOurs += ma;
        sumPlain += mb;
        std::printf("%-36s %10.1f %10.1f %6.2fx %7d%s\n", qPrintable(l.name), ma, mb, ma / mb, rowsOurs,
                    rowsOurs == rowsPlain ? "" : "  (rows differ!)");
    }
    std::printf("%-36s %10.1f %10.1f %6.2fx\n", "all lines", sumOurs, sumPlain, sumOurs / sumPlain);
    return 0;
}
