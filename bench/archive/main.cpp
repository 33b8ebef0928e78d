// archive-bench [folder]
//
// A practice database with one patient and ARCHIVE_BENCH_ROWS examinations (default 1000), each
// ticked with one measurement whose acquisition row holds the same zipped walk of 434 simulator
// frames of 48 x 48. Times in one run, alternating, after a warm-up:
//   - export: the program's TArchiveExport::Run (the four temporary tables filled, then the .ORV
//     written at level 9) against plain SQLite copying the same rows into four table files in
//     one transaction, then plain libzip writing them at level 9;
//   - import: the program's TArchiveImport::Run (checks, extraction, one transaction) into a
//     fresh copy of the database against plain libzip extracting the four files, then plain
//     SQLite appending the same rows (examination, acquisition, measurement) in one transaction.
// Prints min / median / max of each side over ARCHIVE_BENCH_ROUNDS rounds (5), the two sides taking
// turns at going first, the ratio of the medians and the machine's load.
#include "Archive.h"
#include "BenchTiming.h"
#include "Options.h"

#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>
#include <orvo/common/ZCodec.h>
#include <orvo/drivers/sim/FeetModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One walk is 434 frames of 48 x 48 one-byte cells, so 2304 bytes a frame. These are the NbImages
// 434 and DimImage 2304 that the Data rows declare.
constexpr int kFrames = 434, kCols = 48, kRows = 48;

// Makes one empty table file in the folder from a schema spec. Its fields and indexes are copied
// into a dbe::Table before CreateTable writes it.
void createTable(const QString& folder, const orvo::common::TableSpec& spec)
{
    dbe::Table t(folder, spec.name);
    for (const auto& f : spec.fields)
        t.FieldDefs << dbe::FieldDef::fromSpec(f);
    for (const auto& i : spec.indexes)
        t.IndexDefs << dbe::IndexDef::fromSpec(i);
    t.CreateTable();
}

// Counts SQLITE_DONE and SQLITE_ROW as success as well as SQLITE_OK, because sqlite3_step returns
// DONE for an insert. Any other code prints the connection's last message and ends the whole
// bench.
void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Runs a statement with no row callback. On any failure it prints the SQL and SQLite's message,
// then exits.
void exec(sqlite3* db, const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), err);
        std::exit(1);
    }
}

QByteArray walk()
{
    using namespace orvo::drivers::sim;
    FeetModel model(kCols, kRows, Mode::Walk, 7);
    // Room is made for kFrames + 2 frames, but only the first 434 are filled, so the last two stay
    // zero. That is 436 * 2304 = 1,004,544 raw bytes before zCompress.
    QByteArray raw((kFrames + 2) * kCols * kRows, 0);
    // Frame f is drawn at time f / 100, so the frames are 10 ms apart, matching Frequence 100.
    for (int f = 0; f < kFrames; ++f)
        model.frame(f / 100.0, 200.0, reinterpret_cast<uint8_t*>(raw.data()) + f * kCols * kRows);
    return orvo::common::zCompress(raw);
}

// The empty database of a practice, and the one patient with its examinations.
void makeDatabase(const QString& folder, int rows, bool fill)
{
    QDir().mkpath(folder);
    for (const orvo::common::TableSpec* t : orvo::common::allDatabaseTables())
        createTable(folder, *t);
    // The template folder is made with fill false: the same tables with no rows. Imports and the
    // plain export start from copies of it.
    if (!fill)
        return;
    const QByteArray blob = walk();
    sqlite3* db = nullptr;
    // Patient.DB is the main database and the other three are attached under their table names.
    // One connection and one transaction then cover all four files.
    sqlite3_open(QFile::encodeName(folder + "/Patient.DB").constData(), &db);
    for (const char* t : {"Examen", "Mesure", "Data"})
        exec(db, QStringLiteral("ATTACH '%1/%2.DB' AS %2").arg(folder, t));
    exec(db, "BEGIN");
    // The Examen statement hard-codes FK_PAT = 1 and plainExport reads PK_PAT = 1, so this patient
    // must be the first row of an empty Patient table.
    exec(db, "INSERT INTO Patient(NOM, PRENOM, BIRTHDT, FK_USE) VALUES ('BANC', 'Essai', '1970-01-02', 1)");
    sqlite3_stmt *e = nullptr, *d = nullptr, *m = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Examen(FK_PAT, DATE, INTITULE, FLAG2) VALUES (1, '2024-01-01', 'Marche', 1)", -1, &e, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Data(TypeAcq, NbImages, Frequence, DimImage, ID_Pla, Poids, Data, VP, ZIPPED, I1, I2, I3, I4, I5, I6, I7, I8) "
                           "VALUES (1, 434, 100, 2304, 5, 70.0, ?, 120, 1, -1, -1, -1, -1, -1, -1, -1, -1)", -1, &d, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Mesure(FK_EXA, FK_DAT, TYPE, HEURE, NBIMAGE, DUREE, FREQUENCE) VALUES (?, ?, 'D', '10:00:00.000', 217, 4340, 100)", -1, &m, nullptr);
    // Each examination gets its own acquisition row and one measurement. The measurement is linked
    // to both through sqlite3_last_insert_rowid, which counts across the attached databases of
    // this connection.
    for (int i = 0; i < rows; ++i) {
        check(sqlite3_step(e), db, "examen");
        sqlite3_reset(e);
        const sqlite3_int64 exa = sqlite3_last_insert_rowid(db);
        // SQLITE_STATIC makes SQLite use the bytes without copying them. blob outlives every step,
        // since it lives until the function returns.
        sqlite3_bind_blob(d, 1, blob.constData(), int(blob.size()), SQLITE_STATIC);
        check(sqlite3_step(d), db, "data");
        sqlite3_reset(d);
        const sqlite3_int64 acq = sqlite3_last_insert_rowid(db);
        sqlite3_bind_int64(m, 1, exa);
        sqlite3_bind_int64(m, 2, acq);
        check(sqlite3_step(m), db, "mesure");
        sqlite3_reset(m);
    }
    sqlite3_finalize(e);
    sqlite3_finalize(d);
    sqlite3_finalize(m);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// The destination is wiped first, then only the regular files of the top level are copied. Names
// starting with a dot and subfolders are left out.
void copyFolder(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files))
        if (!fi.fileName().startsWith('.'))
            QFile::copy(fi.absoluteFilePath(), to + "/" + fi.fileName());
}

// Each file is added under its bare name at deflate level 9. libzip reads and compresses the
// sources only inside zip_close, so its result is the one that decides failure.
void zipFiles(const QString& archive, const QStringList& files)
{
    QFile::remove(archive);
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const QString& f : files) {
        const zip_int64_t i = zip_file_add(za, QFileInfo(f).fileName().toUtf8().constData(),
                                           zip_source_file(za, QFile::encodeName(f).constData(), 0, -1), 0);
        zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(za) != 0)
        std::exit(1);
}

// Extracts every entry flat into the folder through a 64 KiB buffer. The archive was opened
// read-only, so zip_discard just releases it.
void unzipAll(const QString& archive, const QString& folder)
{
    QDir().mkpath(folder);
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err);
    std::vector<char> buf(1 << 16);
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        QFile out(folder + "/" + QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0)));
        out.open(QIODevice::WriteOnly);
        zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        zip_int64_t n;
        while ((n = zip_fread(zf, buf.data(), buf.size())) > 0)
            out.write(buf.data(), n);
        zip_fclose(zf);
    }
    zip_discard(za);
}

// Plain SQLite: the patient's ticked examinations into the four table files, one transaction.
void plainExport(const QString& data, const QString& out)
{
    // data + "/../template" relies on main's layout of base/template beside base/DATA. copyFolder
    // also deletes the previous round's plain.ORV in out.
    copyFolder(data + "/../template", out);   // empty tables of the same layout
    sqlite3* db = nullptr;
    // TmpPat.DB is the main database, so TmpPat needs no schema name. The source files are
    // attached as srcPatient, srcExamen and so on.
    sqlite3_open(QFile::encodeName(out + "/TmpPat.DB").constData(), &db);
    for (const char* t : {"TmpExa", "TmpMes", "TmpData"})
        exec(db, QStringLiteral("ATTACH '%1/%2.DB' AS %2").arg(out, t));
    for (const char* t : {"Patient", "Examen", "Mesure", "Data"})
        exec(db, QStringLiteral("ATTACH '%1/%2.DB' AS src%2").arg(data, t));
    exec(db, "BEGIN");
    exec(db, "INSERT INTO TmpPat(NOM, PRENOM, BIRTHDT, FK_USE, DATE, POIDS) SELECT NOM, PRENOM, BIRTHDT, FK_USE, DATE, POIDS FROM srcPatient.Patient WHERE PK_PAT = 1");
    sqlite3_stmt *e = nullptr, *d = nullptr, *m = nullptr, *q = nullptr;
    // Columns of q: 0 is PK_EXA, 1-3 come from Examen, 4-8 from Mesure, and 9-17 from Data, ZIPPED
    // included. The three bind loops below copy those ranges.
    sqlite3_prepare_v2(db, "SELECT e.PK_EXA, e.FLAG2, e.DATE, e.INTITULE, m.HEURE, m.TYPE, m.NBIMAGE, m.DUREE, m.FREQUENCE, d.TypeAcq, d.NbImages, d.Frequence, d.DimImage, d.ID_Pla, d.Poids, d.Data, d.VP, d.ZIPPED "
                           "FROM srcExamen.Examen e JOIN srcMesure.Mesure m ON m.FK_EXA = e.PK_EXA JOIN srcData.Data d ON d.ID_Acq = m.FK_DAT WHERE e.FK_PAT = 1 AND e.FLAG2 = 1 ORDER BY e.PK_EXA", -1, &q, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO TmpExa(FLAG2, DATE, INTITULE, FK_PAT) VALUES (?, ?, ?, 1)", -1, &e, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO TmpData(TypeAcq, NbImages, Frequence, DimImage, ID_Pla, Poids, Data, VP, Zipped) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &d, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO TmpMes(HEURE, TYPE, NBIMAGE, DUREE, FREQUENCE, FK_EXA, FK_DAT) VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &m, nullptr);
    // Each joined row gives a new TmpExa, TmpData and TmpMes row, linked by their fresh rowids. An
    // examination with several measurements would therefore yield several TmpExa rows; the
    // database built here has one of each.
    while (sqlite3_step(q) == SQLITE_ROW) {
        for (int c = 0; c < 3; ++c)
            sqlite3_bind_value(e, c + 1, sqlite3_column_value(q, c + 1));
        check(sqlite3_step(e), db, "tmpexa");
        sqlite3_reset(e);
        const sqlite3_int64 exa = sqlite3_last_insert_rowid(db);
        for (int c = 0; c < 9; ++c)
            sqlite3_bind_value(d, c + 1, sqlite3_column_value(q, c + 9));
        check(sqlite3_step(d), db, "tmpdata");
        sqlite3_reset(d);
        const sqlite3_int64 acq = sqlite3_last_insert_rowid(db);
        for (int c = 0; c < 5; ++c)
            sqlite3_bind_value(m, c + 1, sqlite3_column_value(q, c + 4));
        sqlite3_bind_int64(m, 6, exa);
        sqlite3_bind_int64(m, 7, acq);
        check(sqlite3_step(m), db, "tmpmes");
        sqlite3_reset(m);
    }
    for (sqlite3_stmt* s : {q, e, d, m})
        sqlite3_finalize(s);
    // The transaction is committed and the connection closed before zipping, so the four files are
    // complete on disk when libzip reads them.
    exec(db, "COMMIT");
    sqlite3_close(db);
    QStringList files;
    for (const char* t : {"TmpPat", "TmpExa", "TmpMes", "TmpData"})
        files << out + "/" + t + ".DB";
    zipFiles(out + "/plain.ORV", files);
}

// Plain: libzip extraction, then the rows appended to the target in one transaction.
void plainImport(const QString& archive, const QString& target, const QString& work)
{
    // The work folder is cleared so that no files from an earlier round are left when this archive
    // is extracted.
    QDir(work).removeRecursively();
    unzipAll(archive, work);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(target + "/Patient.DB").constData(), &db);
    for (const char* t : {"Examen", "Mesure", "Data"})
        exec(db, QStringLiteral("ATTACH '%1/%2.DB' AS %2").arg(target, t));
    for (const char* t : {"TmpPat", "TmpExa", "TmpMes", "TmpData"})
        exec(db, QStringLiteral("ATTACH '%1/%2.DB' AS %2").arg(work, t));
    exec(db, "BEGIN");
    // One patient is taken, with FK_USE forced to 1. Its new rowid, pat, becomes the owner of
    // every examination appended.
    exec(db, "INSERT INTO Patient(NOM, PRENOM, BIRTHDT, FK_USE) SELECT NOM, PRENOM, BIRTHDT, 1 FROM TmpPat LIMIT 1");
    const sqlite3_int64 pat = sqlite3_last_insert_rowid(db);
    sqlite3_stmt *qe = nullptr, *qm = nullptr, *e = nullptr, *d = nullptr, *m = nullptr;
    sqlite3_prepare_v2(db, "SELECT PK_EXA, FLAG2, DATE, INTITULE FROM TmpExa ORDER BY PK_EXA", -1, &qe, nullptr);
    // Columns of qm: 0-4 are the measurement's HEURE to FREQUENCE, and 5-12 are the eight Data
    // values bound into d.
    sqlite3_prepare_v2(db, "SELECT m.HEURE, m.TYPE, m.NBIMAGE, m.DUREE, m.FREQUENCE, d.TypeAcq, d.NbImages, d.Frequence, d.DimImage, d.ID_Pla, d.Poids, d.Data, d.Zipped "
                           "FROM TmpMes m JOIN TmpData d ON d.ID_Acq = m.FK_DAT WHERE m.FK_EXA = ?", -1, &qm, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Examen(FLAG2, DATE, INTITULE, FK_PAT, FK_USE) VALUES (?, ?, ?, ?, 1)", -1, &e, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Data(TypeAcq, NbImages, Frequence, DimImage, ID_Pla, Poids, Data, ZIPPED, I1, I2, I3, I4, I5, I6, I7, I8) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, -1, -1, -1, -1, -1, -1, -1, -1)", -1, &d, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Mesure(HEURE, TYPE, NBIMAGE, DUREE, FREQUENCE, FK_EXA, FK_DAT, FK_USE) VALUES (?, ?, ?, ?, ?, ?, ?, 1)", -1, &m, nullptr);
    while (sqlite3_step(qe) == SQLITE_ROW) {
        for (int c = 0; c < 3; ++c)
            sqlite3_bind_value(e, c + 1, sqlite3_column_value(qe, c + 1));
        sqlite3_bind_int64(e, 4, pat);
        check(sqlite3_step(e), db, "examen");
        sqlite3_reset(e);
        const sqlite3_int64 exa = sqlite3_last_insert_rowid(db);
        // Measurements are found by the archive's own PK_EXA. They are then stored under the
        // target's new rowids exa and acq, so the archive's keys never reach the target.
        sqlite3_bind_value(qm, 1, sqlite3_column_value(qe, 0));
        while (sqlite3_step(qm) == SQLITE_ROW) {
            for (int c = 0; c < 8; ++c)
                sqlite3_bind_value(d, c + 1, sqlite3_column_value(qm, c + 5));
            check(sqlite3_step(d), db, "data");
            sqlite3_reset(d);
            const sqlite3_int64 acq = sqlite3_last_insert_rowid(db);
            for (int c = 0; c < 5; ++c)
                sqlite3_bind_value(m, c + 1, sqlite3_column_value(qm, c));
            sqlite3_bind_int64(m, 6, exa);
            sqlite3_bind_int64(m, 7, acq);
            check(sqlite3_step(m), db, "mesure");
            sqlite3_reset(m);
        }
        // Resets qm so that the next examination can bind its own key.
        sqlite3_reset(qm);
    }
    for (sqlite3_stmt* s : {qe, qm, e, d, m})
        sqlite3_finalize(s);
    exec(db, "COMMIT");
    sqlite3_close(db);
    // The extracted copies are removed, so every timed run pays for its own extraction.
    QDir(work).removeRecursively();
}

double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    // Nanoseconds are turned into seconds.
    return double(t.nsecsElapsed()) / 1e9;
}

// The vector is taken by value, so sorting leaves the caller's figures in their order. It returns
// the element at size / 2: with 5 runs index 2, the true middle; with 4 runs the upper of the two
// middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using bench::loadAverage;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The variable is used only when it parses to a positive number. Unset, zero, negative or
    // non-numeric values give 1000.
    const int rows = qEnvironmentVariableIntValue("ARCHIVE_BENCH_ROWS") > 0 ? qEnvironmentVariableIntValue("ARCHIVE_BENCH_ROWS") : 1000;
    // QTemporaryDir makes a unique folder from the XXXXXX pattern and removes it with everything
    // in it when main returns.
    QTemporaryDir tmp(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/archive-bench-XXXXXX" : QDir::tempPath() + "/archive-bench-XXXXXX");
    const QString base = tmp.path();
    // walk() is run once more only to print the size of one compressed row.
    std::printf("archive-bench: %d examinations of one zipped %d-frame walk (%lld bytes a row), in %s\n", rows, kFrames,
                static_cast<long long>(walk().size()), qPrintable(base));
    makeDatabase(base + "/template", rows, false);
    makeDatabase(base + "/DATA", rows, true);
    // The export opens its database through this alias, which points the engine at base/DATA.
    dbe::session().AddStandardAlias("ORVOQMR", base + "/DATA", "PARADOX");
    orvo99::Options().edUser = "1";

    // ARCHIVE_BENCH_ROUNDS timed rounds (default 5) after a warm-up; ARCHIVE_BENCH_ONLY=export or
    // import times one side only (for a profile)
    const int rounds = qEnvironmentVariableIntValue("ARCHIVE_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("ARCHIVE_BENCH_ROUNDS") : 5;
    const QString only = qEnvironmentVariable("ARCHIVE_BENCH_ONLY");
    // ARCHIVE_BENCH_ONLY=import leaves out the export timings and =export the import timings. Any
    // other value, or none, times both.
    const bool doExport = only != "import", doImport = only != "export";
    std::vector<double> ourExport, plainExp, ourImport, plainImp;
    const QString ours = base + "/ours.ORV";
    // keep is false for the untimed runs, whose time is thrown away.
    auto runOurExport = [&](bool keep) {
        dbe::Database db("DB", "ORVOQMR");
        db.Open();
        orvo99::TArchiveExport e;
        e.locatePatient(1);   // the one patient, BANC Essai
        QString message;
        const double t = timed([&] { message = e.Run(ours); });
        // Success is read from the returned message's prefix. Any other message ends the bench.
        if (!message.startsWith("Export r")) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(message));
            std::exit(1);
        }
        if (keep)
            ourExport.push_back(t);
    };
    auto runPlainExport = [&](bool keep) {
        const double t = timed([&] { plainExport(base + "/DATA", base + "/plain"); });
        if (keep)
            plainExp.push_back(t);
    };
    auto runOurImport = [&](bool keep) {
        // each into a fresh copy of the empty database
        copyFolder(base + "/template", base + "/target");
        // The import's database is opened by a PATH parameter on the fresh copy, not through the
        // ORVOQMR alias, so the source DATA is never written.
        dbe::Database db("DB");
        db.Params = QStringList{"PATH=" + base + "/target"};
        db.Open();
        orvo99::TArchiveImport i;
        QString message;
        const double t = timed([&] { message = i.Run(ours); });
        if (!message.startsWith("Importation r")) {
            std::fprintf(stderr, "import failed: %s %s\n", qPrintable(message), qPrintable(i.lastError));
            std::exit(1);
        }
        if (keep)
            ourImport.push_back(t);
    };
    auto runPlainImport = [&](bool keep) {
        // The plain side also gets a fresh empty copy, untimed, so both imports start from the
        // same state.
        copyFolder(base + "/template", base + "/plaintarget");
        const double t = timed([&] { plainImport(base + "/plain/plain.ORV", base + "/plaintarget", base + "/unzipped"); });
        if (keep)
            plainImp.push_back(t);
    };
    // the archives both imports read, whatever is timed
    runOurExport(false);
    runPlainExport(false);
    // round runs from 0 to rounds, which is rounds + 1 passes. With 5 rounds, ours goes first in
    // rounds 1, 3 and 5 and plain in 2 and 4, for export and import alike.
    for (int round = 0; round <= rounds; ++round) {
        // round 0 warms up; then the two sides take turns at going first
        const bool keep = round > 0, oursFirst = round % 2 == 1;
        if (doExport) {
            if (oursFirst) { runOurExport(keep); runPlainExport(keep); }
            else { runPlainExport(keep); runOurExport(keep); }
        }
        if (doImport) {
            if (oursFirst) { runOurImport(keep); runPlainImport(keep); }
            else { runPlainImport(keep); runOurImport(keep); }
        }
    }
    // The sizes are those of the archives written last.
    std::printf("archive size: ours %lld bytes, plain %lld bytes\n", static_cast<long long>(QFileInfo(ours).size()),
                static_cast<long long>(QFileInfo(base + "/plain/plain.ORV").size()));
    // An empty o means that side was not run. p is filled in the same calls, so it is empty too
    // and the line is skipped.
    auto line = [](const char* what, const char* plainName, const std::vector<double>& o, const std::vector<double>& p) {
        if (o.empty())
            return;
        const auto [omin, omax] = std::minmax_element(o.begin(), o.end());
        const auto [pmin, pmax] = std::minmax_element(p.begin(), p.end());
        // A ratio above 1 means ours is slower: medians of 1.2 s and 1.0 s print 1.20x.
        std::printf("%s ours %.3f / %.3f / %.3f s   %s %.3f / %.3f / %.3f s (min / median / max)   ratio of medians %.2fx\n",
                    what, *omin, median(o), *omax, plainName, *pmin, median(p), *pmax, median(o) / median(p));
    };
    line("export", "plain SQLite + libzip", ourExport, plainExp);
    line("import", "plain libzip + SQLite", ourImport, plainImp);
    // The core count and the goals are fixed text; nothing here measures or checks them.
    std::printf("%d rounds, the sides in turn; load average %s (8 cores); goals export 1.20x, import 1.30x\n", rounds,
                qPrintable(loadAverage()));
    return 0;
}
