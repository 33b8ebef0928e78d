/*
 * Holds the ten upgrade statements in their run order, each with the table file it changes and a
 * test of that folder's definitions that says whether its effect is already there.
 * pendingUpgradeSteps keeps the statements whose test fails, and skips a table whose file holds
 * another table; runUpgrade then executes those in order. The unique patient index is the
 * exception: if duplicatePatients finds groups, a plain index of the same name stands in and the
 * statement stays pending. backupsBehind and matchBackups compare the structure backups of the
 * upgraded tables with those tables and align them, and reorderStorage rebuilds the files the
 * engine lists.
 */
#include "Upgrade.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Schema.h>

#include <QFileInfo>

namespace orvo99 {

namespace {

// Field names and index definitions of a table file of a folder; false when the file is
// missing or unreadable.
bool readDefs(const QString& folder, const QString& table, QStringList* fields, QList<dbe::IndexDef>* indexes)
{
    // Any engine error while opening the table or reading its definitions ends in false, the same
    // answer as a missing file, so callers treat both alike.
    try {
        dbe::Table t(folder, table);
        if (!t.Exists())
            return false;
        if (fields) {
            t.UpdateFieldDefs();
            // Names are upper-cased here so that hasField can compare them with field.toUpper()
            // whatever the case in the file.
            for (const auto& f : t.FieldDefs)
                *fields << f.Name.toUpper();
        }
        if (indexes) {
            t.UpdateIndexDefs();
            *indexes = t.IndexDefs;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The index of that name (case-insensitive), or nullptr.
const dbe::IndexDef* findIndex(const QList<dbe::IndexDef>& indexes, const QString& name)
{
    // The first match wins; the pointer points into the list given and is valid only while that
    // list lives.
    for (const auto& i : indexes)
        if (i.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// Returns a test that runs later, once per folder. A table that is missing or unreadable counts as
// done, so its statement never becomes pending; e.g. hasField("Patient", "FLAG") is true both when
// FLAG is there and when Patient cannot be read.
std::function<bool(const QString&)> hasField(const QString& table, const QString& field)
{
    return [=](const QString& folder) {
        QStringList f;
        return !readDefs(folder, table, &f, nullptr) || f.contains(field.toUpper());
    };
}
// Done only when the index exists and carries ixUnique. The plain index of the same name that
// runUpgrade makes when patients are duplicated counts as not done, so the statement is retried at
// the next start.
std::function<bool(const QString&)> hasUniqueIndex(const QString& table, const QString& index)
{
    return [=](const QString& folder) {
        QList<dbe::IndexDef> i;
        if (!readDefs(folder, table, nullptr, &i))
            return true;
        const dbe::IndexDef* d = findIndex(i, index);
        return d && (d->Options & dbe::ixUnique);
    };
}
// Test for the DROP INDEX statements: done when the index is absent (or the table unreadable).
std::function<bool(const QString&)> lacksIndex(const QString& table, const QString& index)
{
    return [=](const QString& folder) {
        QList<dbe::IndexDef> i;
        return !readDefs(folder, table, nullptr, &i) || !findIndex(i, index);
    };
}

// Used both by the done test of the CREATE UNIQUE statement and by the existence check in
// runUpgrade. The spaced name "Patient Existant" that the step before it drops is a different
// index.
const QString PatientIndex = QStringLiteral("Patient_Existant");

// Each statement goes through a fresh query on the database name with only that statement in its
// SQL; an error from ExecSQL is not caught and reaches runUpgrade's caller.
void exec(const QString& databaseName, const QString& sql)
{
    dbe::Query q(databaseName);
    q.Name = QStringLiteral("QUpgrade1_2");
    q.SQL.clear();
    q.SQL << sql;
    q.ExecSQL();
}

} // namespace

const QList<UpgradeStep>& upgradeSteps()
{
    // Built once, on the first call. kUniquePatientIndexStep (3) is the position of the CREATE
    // UNIQUE INDEX entry, so inserting a statement before it must move that constant too. The drop
    // of "Patient Existant" comes just before it.
    static const QList<UpgradeStep> steps{
        {QStringLiteral("ALTER TABLE Patient ADD FLAG CHAR(1),ADD FLAG1 INTEGER,ADD FLAG2 INTEGER"),
         QStringLiteral("Patient"), hasField(QStringLiteral("Patient"), QStringLiteral("FLAG"))},
        {QStringLiteral("DROP INDEX Patient.DOSSIER"), QStringLiteral("Patient"),
         lacksIndex(QStringLiteral("Patient"), QStringLiteral("DOSSIER"))},
        {QStringLiteral("DROP INDEX Patient.\"Patient Existant\""), QStringLiteral("Patient"),
         lacksIndex(QStringLiteral("Patient"), QStringLiteral("Patient Existant"))},
        {QStringLiteral("CREATE UNIQUE INDEX Patient_Existant ON \"Patient.db\" (Nom,Prenom,BirthDT)"),
         QStringLiteral("Patient"), hasUniqueIndex(QStringLiteral("Patient"), PatientIndex)},
        {QStringLiteral("ALTER TABLE Examen  ADD VP INTEGER,ADD FLAG1 INTEGER,ADD FLAG2 INTEGER"),
         QStringLiteral("Examen"), hasField(QStringLiteral("Examen"), QStringLiteral("VP"))},
        {QStringLiteral("ALTER TABLE Mesure  ADD FLAG1 INTEGER,ADD FLAG2 INTEGER"), QStringLiteral("Mesure"),
         hasField(QStringLiteral("Mesure"), QStringLiteral("FLAG1"))},
        {QStringLiteral("DROP INDEX Mesure.HEURE"), QStringLiteral("Mesure"),
         lacksIndex(QStringLiteral("Mesure"), QStringLiteral("HEURE"))},
        {QStringLiteral("ALTER TABLE Data    ADD VP INTEGER,ADD I1 INTEGER,ADD I2 INTEGER,ADD I3 INTEGER,ADD I4 "
                        "INTEGER,ADD I5 INTEGER,ADD I6 INTEGER,ADD I7 INTEGER,ADD I8 INTEGER"),
         QStringLiteral("Data"), hasField(QStringLiteral("Data"), QStringLiteral("VP"))},
        {QStringLiteral("ALTER TABLE Pres    ADD IDENT CHAR(15)"), QStringLiteral("Pres"),
         hasField(QStringLiteral("Pres"), QStringLiteral("IDENT"))},
        {QStringLiteral("DROP INDEX Path.NOM"), QStringLiteral("Path"), lacksIndex(QStringLiteral("Path"), QStringLiteral("NOM"))},
    };
    return steps;
}

namespace {
// The file of the table in the folder holds another table (the table protection makes it
// again): nothing of the upgrade is done to it.
bool holdsOtherTable(const QString& folder, const QString& table)
{
    // A table with no known spec is never taken for a file of another table.
    const orvo::common::TableSpec* spec = orvo::common::findTableSpec(table);
    if (!spec)
        return false;
    try {
        dbe::Table t(folder, table);
        // A non-empty reason means the file holds another table; an exception gives false, which
        // leaves the step to its done test alone.
        return t.Exists() && !dbe::OtherTableReason(t.fileName(), *spec).isEmpty();
    } catch (...) {
        return false;
    }
}
} // namespace

QList<int> pendingUpgradeSteps(const QString& folder)
{
    QList<int> out;
    const auto& steps = upgradeSteps();
    // The indexes come out in ascending order, which is the order in which runUpgrade executes
    // them.
    for (int i = 0; i < steps.size(); ++i)
        if (!steps[i].done(folder) && !holdsOtherTable(folder, steps[i].table))
            out << i;
    return out;
}

QStringList upgradedTables()
{
    QStringList out;
    // Several statements change the same table (Patient four times), so each name is kept once.
    // The result is six names, in order of first appearance: Patient, Examen, Mesure, Data, Pres,
    // Path, each with ".DB".
    for (const UpgradeStep& s : upgradeSteps())
        if (!out.contains(s.table + QStringLiteral(".DB")))
            out << s.table + QStringLiteral(".DB");
    return out;
}

namespace {
// The file of a table in a folder whatever its case; empty when there is none.
QString tableFile(const QString& folder, const QString& table)
{
    // An empty folder, such as an unset backup folder, yields no file without searching.
    if (folder.isEmpty())
        return {};
    const QString path = orvo::common::findFileNoCase(folder, table);
    // Only a regular file counts; a directory of that name gives an empty result.
    return QFileInfo(path).isFile() ? path : QString();
}

// A table and its structure backup that both hold the table of that name: a file of another
// table is never the model of a backup, nor made like its table (the table protection makes
// it again from the other one).
bool bothOwnTables(const QString& table, const QString& live, const QString& backup)
{
    const orvo::common::TableSpec* spec = orvo::common::findTableSpec(table);
    // Without a spec the pair is compared anyway.
    if (!spec)
        return true;
    try {
        return dbe::OtherTableReason(live, *spec).isEmpty() && dbe::OtherTableReason(backup, *spec).isEmpty();
    } catch (...) {
        return false;   // unreadable: not compared (the table protection deals with it)
    }
}
} // namespace

QStringList backupsBehind(const QString& folder, const QString& backupFolder)
{
    QStringList out;
    // Both files are found case-insensitively. A table missing on either side is skipped.
    for (const QString& table : upgradedTables()) {
        const QString live = tableFile(folder, table), backup = tableFile(backupFolder, table);
        if (live.isEmpty() || backup.isEmpty())
            continue;
        // CompareStructure runs first, so the other-table check is read only for pairs that
        // differ. Any exception leaves that table out of the list.
        try {
            // (a file of another table differs from its counterpart: looked at only then)
            if (!dbe::CompareStructure(live, backup).empty() && bothOwnTables(table, live, backup))
                out << table;
        } catch (...) {
        }
    }
    return out;
}

void matchBackups(const QString& folder, const QString& backupFolder, const QStringList& tables,
                  const std::function<void(const QString&, const QStringList&, const std::exception*)>& done)
{
    // A pair in which either file holds another table is never matched, so such a file never
    // becomes the model of a backup.
    for (const QString& table : tables) {
        const QString live = tableFile(folder, table), backup = tableFile(backupFolder, table);
        if (live.isEmpty() || backup.isEmpty() || !bothOwnTables(table, live, backup))
            continue;
        try {
            // done hears only of backups that changed. A std::exception is reported with an empty
            // change list and the loop goes on to the next table.
            const QStringList changes = dbe::MatchStructure(live, backup);
            if (done && !changes.isEmpty())
                done(table, changes, nullptr);
        } catch (const std::exception& e) {
            if (done)
                done(table, {}, &e);
        }
    }
}

QList<DuplicatePatients> duplicatePatients(const QString& folder)
{
    QList<DuplicatePatients> out;
    try {
        // Equal triples are made adjacent by the ORDER BY, and the loop cuts the rows into runs.
        // The ifnull calls sort a null value together with a blank one, and within a run PK_PAT
        // rises.
        dbe::Query q(folder);
        // The engine's unique keys take a blank value as equal to another blank.
        q.SQL << QStringLiteral("SELECT NOM, PRENOM, BIRTHDT, PK_PAT FROM Patient")
              << QStringLiteral("ORDER BY ifnull(NOM, ''), ifnull(PRENOM, ''), ifnull(BIRTHDT, ''), PK_PAT");
        q.Open();
        // lastBirth holds the raw value's text for comparing; shownBirth holds the field's display
        // text for the message.
        QString lastNom, lastPrenom, lastBirth;
        QList<int> keys;
        QString shownBirth;
        // A run is reported only when it has two or more keys; a single patient is dropped.
        auto flush = [&] {
            if (keys.size() > 1)
                out << DuplicatePatients{lastNom, lastPrenom, shownBirth, keys};
            keys.clear();
        };
        for (q.First(); !q.Eof(); q.Next()) {
            const QString nom = q.Fields(0)->AsString(), prenom = q.Fields(1)->AsString();
            const QString birth = q.Fields(2)->Value().toString();
            // A new run starts on the first row or when any of the three values differs. For
            // example, rows (DUPONT, JEAN, d, 7), (DUPONT, JEAN, d, 12), (DUPONT, PAUL, d, 3) give
            // one group with keys 7 and 12; PAUL, alone, is dropped.
            if (keys.isEmpty() || nom != lastNom || prenom != lastPrenom || birth != lastBirth) {
                flush();
                lastNom = nom;
                lastPrenom = prenom;
                lastBirth = birth;
                shownBirth = q.Fields(2)->AsString();
            }
            keys << q.Fields(3)->AsInteger();
        }
        // The last run has no following row to close it, so it is flushed here.
        flush();
        q.Close();
    } catch (...) {
        // Any error clears what was gathered, so the caller sees no duplicates and the unique
        // index is attempted.
        out.clear();
    }
    return out;
}

UpgradeResult runUpgrade(const QString& databaseName, const QString& folder, const std::function<void(int)>& afterStatement,
                         const QString& patientsFolder)
{
    UpgradeResult result;
    const auto& steps = upgradeSteps();
    // The pending list is computed once on folder before anything runs, and the statements execute
    // in ascending order.
    for (int i : pendingUpgradeSteps(folder)) {
        if (i == kUniquePatientIndexStep) {
            QList<dbe::IndexDef> indexes;
            // The return value is ignored: an unreadable Patient table leaves the list empty, so
            // exists is false.
            readDefs(folder, QStringLiteral("Patient"), nullptr, &indexes);
            const bool exists = findIndex(indexes, PatientIndex) != nullptr;
            // Duplicates are looked for in patientsFolder when one is given, otherwise in folder.
            result.duplicates = duplicatePatients(patientsFolder.isEmpty() ? folder : patientsFolder);
            if (!result.duplicates.isEmpty()) {
                // The index the program's patient cursor needs, without its uniqueness until
                // the patients are told apart.
                if (!exists)
                    exec(databaseName, QStringLiteral("CREATE INDEX Patient_Existant ON \"Patient.db\" (Nom,Prenom,BirthDT)"));
                // afterStatement is told of this step even though its own statement did not run.
                if (afterStatement)
                    afterStatement(i);
                // The unique statement is not executed, so hasUniqueIndex stays false and the step
                // stays pending for the next start.
                continue;
            }
            // A plain index of that name left by an earlier start with duplicates is dropped so
            // that the name is free for the unique one.
            if (exists)
                exec(databaseName, QStringLiteral("DROP INDEX Patient.Patient_Existant"));
        }
        // A throwing statement stops the loop; the ones before it stay done and the rest stay
        // pending.
        exec(databaseName, steps[i].sql);
        if (afterStatement)
            afterStatement(i);
    }
    return result;
}

QString duplicatePatientsMessage(const QList<DuplicatePatients>& duplicates, int maxGroups)
{
    using orvo::base::translateText;
    QStringList lines;
    lines << translateText(QStringLiteral(
        "Mise à jour de la base de données : ces patients ont les mêmes nom, prénom et date de naissance :"));
    // At most maxGroups groups are listed, in the order duplicatePatients gave them.
    for (int g = 0; g < duplicates.size() && g < maxGroups; ++g) {
        const DuplicatePatients& d = duplicates[g];
        QStringList keys;
        for (int k : d.keys)
            keys << QString::number(k);
        const QString born = d.birth.isEmpty() ? translateText(QStringLiteral("sans date de naissance"))
                                               : translateText(QStringLiteral("né(e) le")) + QLatin1Char(' ') + d.birth;
        // Name and first name are joined and trimmed, so a blank one leaves no stray space. For
        // example: "  DUPONT JEAN, sans date de naissance : dossiers 7, 12".
        lines << QStringLiteral("  ") + QStringList{d.nom, d.prenom}.join(QLatin1Char(' ')).trimmed() +
                     QStringLiteral(", ") + born + QStringLiteral(" : ") + translateText(QStringLiteral("dossiers")) +
                     QLatin1Char(' ') + keys.join(QStringLiteral(", "));
    }
    // %d is replaced after translation, so a translation must keep %d. For example, 23 groups with
    // maxGroups 20 give "et 3 autres groupes".
    if (duplicates.size() > maxGroups)
        lines << QStringLiteral("  ") +
                     translateText(QStringLiteral("et %d autres groupes")).replace(QStringLiteral("%d"), QString::number(duplicates.size() - maxGroups));
    // The empty string becomes a blank line between the list and the instructions.
    lines << QString()
          << translateText(QStringLiteral(
                 "Rien n'est perdu. Pour chaque groupe, sur la page Patient, modifiez le nom, le prénom ou la date "
                 "de naissance des dossiers en trop (par exemple en ajoutant un second prénom), ou supprimez les "
                 "dossiers en double."))
          << translateText(QStringLiteral(
                 "Tant qu'ils restent, ce message revient à chaque démarrage ; le démarrage qui suit leur correction "
                 "termine la mise à jour."));
    return lines.join(QLatin1Char('\n'));
}

void reorderStorage(const QString& folder, const std::function<void(const QString&, const std::exception*)>& done)
{
    // One failure does not stop the others: it is reported and the next table is tried. done gets
    // nullptr only after a rebuild that did not throw.
    for (const QString& table : dbe::TablesToReorder(folder)) {
        try {
            dbe::RebuildStorageOrder(folder + QLatin1Char('/') + table);
        } catch (const std::exception& e) {
            if (done)
                done(table, &e);
            continue;
        }
        if (done)
            done(table, nullptr);
    }
}

} // namespace orvo99
