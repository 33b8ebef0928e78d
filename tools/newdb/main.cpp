// orvo-newdb <folder> [--backup <folder>] [--force] [--layout A|B]
//
// Writes a new database folder: every table of the schema, empty, except Plates.db (the
// plates the system knows), REFVALUE.DB (the delivered normality curves) and Version.db
// (one row per table). With --backup, writes the structure backups (the same tables,
// all empty) into a second folder. Refuses a folder that already holds tables unless
// --force is given. --layout B writes the second layout (Users.DB, the posture tables).
#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace orvo::common;

namespace {

// Creates each table of the chosen layout from its spec, then, only when withRows is set, fills
// Plates, REFVALUE and Version; the backup call passes false, so its tables stay empty.
void writeTables(const QString& folder, bool withRows, bool layoutB)
{
    const QList<const TableSpec*> tables = layoutB ? allLayoutBTables() : allDatabaseTables();
    for (const TableSpec* spec : tables) {
        dbe::Table t(folder, spec->name);
        t.CreateTable(*spec);
    }
    // The backup folder stops here, with table structures only.
    if (!withRows) return;
    {
        dbe::Table plates(folder, platesTableSpec().name);
        plates.Open();
        // Plate fields are set by position 0 to 6, so this order must match the column order in
        // platesTableSpec(); the other two tables set fields by name instead.
        for (const PlateRow& p : deliveredPlates()) {
            // Each Append/Post pair adds one row.
            plates.Append();
            plates.Fields(0)->setAsInteger(p.idPla);
            plates.Fields(1)->setAsString(p.name);
            plates.Fields(2)->setAsInteger(p.maxVp);
            plates.Fields(3)->setAsInteger(p.columns);
            plates.Fields(4)->setAsInteger(p.rows);
            plates.Fields(5)->setAsFloat(p.sensorWidthMm);
            plates.Fields(6)->setAsFloat(p.sensorHeightMm);
            plates.Post();
        }
    }
    {
        dbe::Table ref(folder, refValueTableSpec().name);
        ref.Open();
        for (const RefValueRow& r : deliveredRefValues()) {
            ref.Append();
            ref.FieldByName("Type")->setAsInteger(r.type);
            ref.FieldByName("N")->setAsInteger(r.n);
            ref.FieldByName("MinVal")->setAsFloat(r.minVal);
            ref.FieldByName("MaxVal")->setAsFloat(r.maxVal);
            ref.Post();
        }
    }
    {
        dbe::Table version(folder, versionTableSpec().name);
        version.Open();
        QList<const TableSpec*> versioned{&patientTableSpec(), &examenTableSpec(), &mesureTableSpec(), &dataTableSpec(),
                                          &presTableSpec(), &profTableSpec(), &pathTableSpec(), &userTableSpec(),
                                          &clefsTableSpec()};
        // Layout B swaps in the B variants of the patient and examen tables, uses Users instead of
        // the user table, and adds the four posture tables, giving 13 Version rows instead of 9.
        if (layoutB)
            versioned = {&patientTableSpecB(), &examenTableSpecB(), &mesureTableSpec(), &dataTableSpec(), &presTableSpec(),
                         &profTableSpec(), &pathTableSpec(), &usersTableSpec(), &clefsTableSpec(), &posturoTableSpec(),
                         &jeuTableSpec(), &normeTableSpec(), &typeTableSpec()};
        for (const TableSpec* spec : versioned) {
            version.Append();
            // The extension is dropped, so "Plates.db" becomes "Plates"; a name with no dot gives
            // indexOf -1, and left(-1) keeps the whole name.
            version.FieldByName("NomTable")->setAsString(spec->name.left(int(spec->name.indexOf('.'))));
            version.FieldByName("Version")->setAsFloat(2.0);
            version.Post();
        }
    }
}

// Creates the folder if it is missing. It returns false if the folder cannot be created, or if it
// already holds *.db or *.DB files and force is off.
bool prepare(const QString& folder, bool force)
{
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        std::fprintf(stderr, "orvo-newdb: cannot create %s\n", qPrintable(folder));
        return false;
    }
    if (!force && !dir.entryList({"*.db", "*.DB"}, QDir::Files).isEmpty()) {
        std::fprintf(stderr, "orvo-newdb: %s already holds tables (use --force to replace them)\n", qPrintable(folder));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program path.
    QStringList args = app.arguments().mid(1);
    QString data, backup;
    bool force = false;
    bool layoutB = false;
    bool badLayout = false;
    for (int i = 0; i < args.size(); ++i) {
        // A trailing --backup or --layout with no value falls through to the startsWith("-")
        // branch and ends in usage.
        if (args[i] == "--backup" && i + 1 < args.size()) backup = args[++i];
        else if (args[i] == "--layout" && i + 1 < args.size()) {
            // The value is upper-cased, so "b" is accepted. Any value other than A or B sets
            // badLayout, and a later --layout overrides an earlier one.
            const QString l = args[++i].toUpper();
            layoutB = l == "B";
            badLayout = l != "A" && l != "B";
        }
        else if (args[i] == "--force") force = true;
        else if (args[i].startsWith("-")) data.clear(), i = int(args.size());
        else if (data.isEmpty()) data = args[i];
    }
    // Usage errors exit with 2, and runtime failures exit with 1.
    if (data.isEmpty() || badLayout) {
        std::fprintf(stderr, "usage: orvo-newdb <folder> [--backup <folder>] [--force] [--layout A|B]\n");
        return 2;
    }
    try {
        data = QDir(data).absolutePath();
        if (!prepare(data, force)) return 1;
        // The data folder is fully written before the backup folder is checked. If the backup is
        // refused, data stays written and the exit code is still 1.
        writeTables(data, true, layoutB);
        if (!backup.isEmpty()) {
            backup = QDir(backup).absolutePath();
            if (!prepare(backup, force)) return 1;
            writeTables(backup, false, layoutB);
        }
    } catch (const dbe::EngineError& e) {
        std::fprintf(stderr, "orvo-newdb: %s\n", qPrintable(e.Message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvo-newdb: %s\n", e.what());
        return 1;
    }
    std::printf("orvo-newdb: wrote %s%s\n", qPrintable(data), backup.isEmpty() ? "" : qPrintable(" and " + backup));
    return 0;
}
