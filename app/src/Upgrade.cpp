/*
 * Lists the schema statements that upgrade a database, each paired with a check on the folder's
 * table files saying whether its effect is already there. pendingUpgradeSteps evaluates every
 * check, and runUpgrade executes only the pending statements in list order. The checks read field
 * and index definitions through dbe::Table. reorderStorage rebuilds each table the engine reports,
 * one by one, and reports each outcome to a callback.
 */
#include "Upgrade.h"

#include <dbe/Dbe.h>

#include <QFileInfo>

namespace orvo99 {

namespace {

// Field and index names of a table file of a folder; false when the file is missing or unreadable.
bool readDefs(const QString& folder, const QString& table, QStringList* fields, QStringList* indexes)
{
    // Any engine error, such as a locked or damaged file, is swallowed and reported as false.
    try {
        dbe::Table t(folder, table);
        if (!t.Exists())
            return false;
        if (fields) {
            t.UpdateFieldDefs();
            // Names are stored upper case, so the checks below ignore case.
            for (const auto& f : t.FieldDefs)
                *fields << f.Name.toUpper();
        }
        if (indexes) {
            t.UpdateIndexDefs();
            for (const auto& i : t.IndexDefs)
                *indexes << i.Name.toUpper();
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::function<bool(const QString&)> hasField(const QString& table, const QString& field)
{
    return [=](const QString& folder) {
        QStringList f;
        // A missing or unreadable table counts as done, so its statement is never run.
        return !readDefs(folder, table, &f, nullptr) || f.contains(field.toUpper());
    };
}
std::function<bool(const QString&)> hasIndex(const QString& table, const QString& index)
{
    return [=](const QString& folder) {
        QStringList i;
        return !readDefs(folder, table, nullptr, &i) || i.contains(index.toUpper());
    };
}
std::function<bool(const QString&)> lacksIndex(const QString& table, const QString& index)
{
    return [=](const QString& folder) {
        QStringList i;
        // Used for DROP INDEX steps: the step is done once the index is gone, or when the table
        // cannot be read.
        return !readDefs(folder, table, nullptr, &i) || !i.contains(index.toUpper());
    };
}

} // namespace

const QList<UpgradeStep>& upgradeSteps()
{
    // Each check tests one name only; for example the first ALTER counts as done as soon as FLAG
    // exists.
    static const QList<UpgradeStep> steps{
        {QStringLiteral("ALTER TABLE Patient ADD FLAG CHAR(1),ADD FLAG1 INTEGER,ADD FLAG2 INTEGER"),
         QStringLiteral("Patient"), hasField(QStringLiteral("Patient"), QStringLiteral("FLAG"))},
        {QStringLiteral("DROP INDEX Patient.DOSSIER"), QStringLiteral("Patient"),
         lacksIndex(QStringLiteral("Patient"), QStringLiteral("DOSSIER"))},
        {QStringLiteral("DROP INDEX Patient.\"Patient Existant\""), QStringLiteral("Patient"),
         lacksIndex(QStringLiteral("Patient"), QStringLiteral("Patient Existant"))},
        {QStringLiteral("CREATE UNIQUE INDEX Patient_Existant ON \"Patient.db\" (Nom,Prenom,BirthDT)"),
         QStringLiteral("Patient"), hasIndex(QStringLiteral("Patient"), QStringLiteral("Patient_Existant"))},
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

QList<int> pendingUpgradeSteps(const QString& folder)
{
    QList<int> out;
    const auto& steps = upgradeSteps();
    for (int i = 0; i < steps.size(); ++i)
        if (!steps[i].done(folder))
            out << i;
    return out;
}

void runUpgrade(const QString& databaseName, const QString& folder, const std::function<void(int)>& afterStatement)
{
    const auto& steps = upgradeSteps();
    // The pending list is computed once, before any statement runs; checks are not repeated
    // between statements.
    for (int i : pendingUpgradeSteps(folder)) {
        // A fresh query object for each statement, so no statement text is left from the previous
        // one.
        dbe::Query q(databaseName);
        q.Name = QStringLiteral("QUpgrade1_2");
        q.SQL.clear();
        q.SQL << steps[i].sql;
        // When this throws, the loop ends: later statements are not run, and afterStatement is
        // called only for those that completed.
        q.ExecSQL();
        if (afterStatement)
            afterStatement(i);
    }
}

void reorderStorage(const QString& folder, const std::function<void(const QString&, const std::exception*)>& done)
{
    for (const QString& table : dbe::TablesToReorder(folder)) {
        try {
            dbe::RebuildStorageOrder(folder + QLatin1Char('/') + table);
        } catch (const std::exception& e) {
            if (done)
                done(table, &e);
            continue;
        }
        // Success is reported with a null error pointer.
        if (done)
            done(table, nullptr);
    }
}

} // namespace orvo99
