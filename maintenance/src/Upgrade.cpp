#include <basekeep/MaintLog.h>
#include <basekeep/Upgrade.h>

#include <dbe/Dbe.h>
#include <orvo/common/Delphi.h>

#include <QDir>
#include <QFileInfo>

namespace basekeep {

namespace {
const QString kDb = QStringLiteral("DB");

// Rebuilds the table files of a folder whose memo and blob fields are not stored after the
// others; returns the names of those rebuilt. A table that another program (or this one) has
// open is left for a later run; any other engine error stops the upgrade.
QStringList reorderStorage(const QString& folder)
{
    QStringList done;
    for (const QString& table : dbe::TablesToReorder(folder)) {
        try {
            if (dbe::RebuildStorageOrder(QDir(folder).filePath(table)))
                done << QFileInfo(table).completeBaseName();
        } catch (const dbe::EngineError& e) {
            if (e.ErrorCode() != dbe::Err::FileLocked && e.ErrorCode() != dbe::Err::FileBusy)
                throw;
        }
    }
    return done;
}
} // namespace

void UpgradeDataTable(MaintLog& log)
{
    dbe::Table table(kDb, QStringLiteral("Data"));
    table.Name = QStringLiteral("Table");
    table.Open();
    const bool hasField = table.FindField(QStringLiteral("ZIPPED")) != nullptr;
    table.Close();
    if (!hasField) {
        // The new field and the 0 of every row land together: a crash half-way leaves the
        // table as it was.
        dbe::Database* db = dbe::session().FindDatabase(kDb);
        if (!db)
            throw dbe::EngineError(dbe::Err::UnknownDb, QStringLiteral("Unknown database: DB"));
        db->StartTransaction({QStringLiteral("Data")});
        try {
            dbe::Query q(kDb);
            q.Name = QStringLiteral("QUpgrade");
            q.SQL = QStringList{QStringLiteral("ALTER TABLE Data ADD ZIPPED INTEGER")};
            q.ExecSQL();
            q.SQL = QStringList{QStringLiteral("UPDATE Data SET ZIPPED = 0")};
            q.ExecSQL();
            db->Commit();
        } catch (...) {
            db->Rollback();
            throw;
        }
    }
    // The tables that keep memo and blob fields among the others (written before the engine
    // stored them last, or Data given ZIPPED just now) are rebuilt once, in the database and in
    // its structure backups ("<folder>.BAK"). Each gets an entry of its own but Data, whose
    // upgrade entry follows.
    const QString folder = dbe::session().resolveDatabase(kDb);
    for (const QString& table : reorderStorage(folder))
        if (table.compare(QStringLiteral("Data"), Qt::CaseInsensitive) != 0)
            log.Write(QStringLiteral("Mise à jour de la table ") + table);
    const QString backup = folder + QStringLiteral(".BAK");
    if (QFileInfo(backup).isDir())
        for (const QString& table : reorderStorage(backup))
            log.Write(QStringLiteral("Mise à jour de la table ") + table + QStringLiteral(" (") + QFileInfo(backup).fileName() +
                      QLatin1Char(')'));
    log.Write(QStringLiteral("Mise à jour de la table ") + QStringLiteral("Data"));
}

bool IsPlainTableName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
            return false;
    return true;
}

QList<SummaryRow> TableSummary(MaintLog* log)
{
    QList<SummaryRow> rows;
    dbe::Table version(kDb, QStringLiteral("Version.db"));
    version.Name = QStringLiteral("tVersion");
    version.Open();
    for (version.First(); !version.Eof(); version.Next()) {
        SummaryRow row;
        row.table = version.FieldByName(QStringLiteral("NomTable"))->AsString();
        row.version = orvo::common::FloatToStr(version.FieldByName(QStringLiteral("Version"))->AsFloat());
        bool found = false;
        if (IsPlainTableName(row.table)) {
            dbe::Table t(kDb, row.table);
            if (t.Exists()) {
                t.Open();
                row.records = QString::number(t.RecordCount());
                row.fields = QString::number(t.FieldCount());
                t.Close();
                found = true;
            }
        }
        if (!found) {
            if (log)
                log->Write(QStringLiteral("Table non trouvée") + QStringLiteral(" : ") + row.table);
            row.fields = QStringLiteral("Table non trouvée");
        }
        rows << row;
    }
    version.Close();
    return rows;
}

} // namespace basekeep
