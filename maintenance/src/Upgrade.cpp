#include <basekeep/MaintLog.h>
#include <basekeep/Upgrade.h>

#include <dbe/DamageCheck.h>
#include <dbe/Dbe.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Schema.h>
#include <orvo/common/ZCodec.h>
#include <orvo/platform/ImportRows.h>

#include <QDir>
#include <QFileInfo>

namespace basekeep {

namespace {
const QString kDb = QStringLiteral("DB");

bool isDamage(const dbe::EngineError& e)
{
    return (e.ErrorCode() & 0xFF00) == dbe::Err::DataCorruptBase;
}

bool isInUse(const dbe::EngineError& e)
{
    return e.ErrorCode() == dbe::Err::FileLocked || e.ErrorCode() == dbe::Err::FileBusy;
}

// SQLite's primary result codes the engine passes on as native codes.
constexpr int kSqliteReadOnly = 8;   // SQLITE_READONLY
constexpr int kSqliteFull = 13;      // SQLITE_FULL

// SQLite's primary result code of an engine error (0 when it carries none).
int sqliteCode(const dbe::EngineError& e)
{
    for (const dbe::ErrorEntry& x : e.Errors)
        if (x.NativeError > 0)
            return x.NativeError & 0xFF;
    return 0;
}

UpgradeAccount::Left leftFor(const QString& table, const std::exception& e)
{
    const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
    UpgradeAccount::Left left{table, orvo::platform::ErrorText(e).replace(QLatin1Char('\n'), QStringLiteral(" - ")),
                              engine && isDamage(*engine)};
    if (engine) {
        const int native = sqliteCode(*engine);
        const QString message = engine->Message();
        if (native == kSqliteReadOnly || engine->ErrorCode() == dbe::Err::TableReadOnly ||
            engine->ErrorCode() == dbe::Err::ReadOnlyDir || message.contains(QLatin1String("readonly database")))
            left.cause = UpgradeAccount::Left::Cause::ReadOnly;
        else if (native == kSqliteFull || message.contains(QLatin1String("database or disk is full")) ||
                 message.contains(QLatin1String("No space left on device")))
            left.cause = UpgradeAccount::Left::Cause::DiskFull;
        else if (isInUse(*engine))
            left.cause = UpgradeAccount::Left::Cause::InUse;
    }
    return left;
}

// Rebuilds the table files of a folder whose memo and blob fields are not stored after the
// others; returns the names of those rebuilt. A table that another program (or this one) has
// open is left for a later run, its storage order is no change of structure; any other failure
// is accounted for.
QStringList reorderStorage(const QString& folder, const QString& suffix, UpgradeAccount& account)
{
    QStringList done;
    for (const QString& table : dbe::TablesToReorder(folder)) {
        try {
            if (dbe::RebuildStorageOrder(QDir(folder).filePath(table)))
                done << QFileInfo(table).completeBaseName();
        } catch (const dbe::EngineError& e) {
            if (!isInUse(e))
                account.left << leftFor(QFileInfo(table).completeBaseName() + suffix, e);
        } catch (const std::exception& e) {
            account.left << leftFor(QFileInfo(table).completeBaseName() + suffix, e);
        }
    }
    return done;
}

// The recordings of Data that are streams of the blob codec while their mark says otherwise.
QList<int> streamsMarkedOtherwise()
{
    // Only a recording shorter than its frames and beginning as the codec's streams do can be
    // one; each of those is inflated to be sure.
    dbe::Query q(kDb);
    q.SQL = QStringList{QStringLiteral("SELECT ID_Acq, NbImages, DimImage, Data FROM Data"),
                        QStringLiteral("WHERE (ZIPPED IS NULL OR ZIPPED <> 1) AND NbImages > 0 AND DimImage > 0"),
                        QStringLiteral("AND length(Data) < NbImages * DimImage AND substr(Data, 1, 2) = x'789C'")};
    q.Open();
    QList<int> streams;
    for (q.First(); !q.Eof(); q.Next()) {
        const qint64 frames = qint64(q.Fields(1)->AsInteger()) * q.Fields(2)->AsInteger();
        // A recording holds its frames and at most two maximum images.
        const qint64 most = frames + 2 * qint64(q.Fields(2)->AsInteger());
        if (orvo::common::zIsStreamOf(q.Fields(3)->AsBytes(), frames, most))
            streams << q.Fields(0)->AsInteger();
    }
    q.Close();
    return streams;
}

void markStreams(const QList<int>& streams)
{
    dbe::Query mark(kDb);
    mark.SQL = QStringList{QStringLiteral("UPDATE Data SET ZIPPED = 1 WHERE ID_Acq = :id")};
    for (int id : streams) {
        mark.ParamByName(QStringLiteral("id"))->setAsInteger(id);
        mark.ExecSQL();
    }
}

// Adds ZIPPED when Data lacks it and sets the marks the recordings' content calls for, each
// change in one transaction; a table that needs neither is only read, so that it can be open in
// the main program meanwhile. Returns the marks set. Raises the engine's errors (the table as it
// was).
int upgradeData(bool* fieldAdded)
{
    dbe::Table table(kDb, QStringLiteral("Data"));
    table.Name = QStringLiteral("Table");
    table.Open();
    const bool hasField = table.FindField(QStringLiteral("ZIPPED")) != nullptr;
    table.Close();
    QList<int> streams;
    if (hasField) {
        streams = streamsMarkedOtherwise();
        if (streams.isEmpty())
            return 0;
    }
    dbe::Database* db = dbe::session().FindDatabase(kDb);
    if (!db)
        throw dbe::EngineError(dbe::Err::UnknownDb, QStringLiteral("Unknown database: DB"));
    dbe::TransactionGuard transaction(db, {QStringLiteral("Data")});
    {
        if (!hasField) {
            dbe::Query q(kDb);
            q.Name = QStringLiteral("QUpgrade");
            q.SQL = QStringList{QStringLiteral("ALTER TABLE Data ADD ZIPPED INTEGER")};
            q.ExecSQL();
            q.SQL = QStringList{QStringLiteral("UPDATE Data SET ZIPPED = 0")};
            q.ExecSQL();
            streams = streamsMarkedOtherwise();
        }
        markStreams(streams);
        transaction.commit();
        *fieldAdded = !hasField;
        return int(streams.size());
    }
}

// Brings each structure backup of the folder's tables to its table's fields and indexes;
// returns the names of the backups changed.
QStringList matchBackups(const QString& folder, const QString& backup, const QString& suffix, UpgradeAccount& account)
{
    QStringList done;
    for (const QString& name : dbe::session().GetTableNames(folder)) {
        const QString counterpart = orvo::common::findFileNoCase(backup, name);
        if (!QFileInfo(counterpart).isFile())
            continue;
        const QString base = QFileInfo(name).completeBaseName();
        // A file that holds another table (one table's file copied over another's) is no model
        // of a backup and is not made like its table: the main program's table protection
        // makes it again.
        if (const orvo::common::TableSpec* spec = orvo::common::findTableSpec(name)) {
            QString other;
            QString side;
            try {
                other = dbe::OtherTableReason(QDir(folder).filePath(name), *spec);
                side = base;
                if (other.isEmpty()) {
                    other = dbe::OtherTableReason(counterpart, *spec);
                    side = base + suffix;
                }
            } catch (...) {
                other.clear();   // unreadable: the match below says which side and why
            }
            if (!other.isEmpty()) {
                account.left << UpgradeAccount::Left{side, QStringLiteral("le fichier contient une autre table"), true};
                continue;
            }
        }
        try {
            if (!dbe::MatchStructure(QDir(folder).filePath(name), counterpart).isEmpty())
                done << base;
        } catch (const std::exception& e) {
            // Which side could not be read or changed: the table itself, or its backup.
            bool tableReadable = true;
            try {
                dbe::Table t(QString(), QDir(folder).filePath(name));
                t.UpdateFieldDefs();
                t.UpdateIndexDefs();
            } catch (...) {
                tableReadable = false;
            }
            const UpgradeAccount::Left left = leftFor(tableReadable ? base + suffix : base, e);
            bool known = false;
            for (const UpgradeAccount::Left& l : account.left)
                known = known || l.table.compare(left.table, Qt::CaseInsensitive) == 0;
            if (!known)
                account.left << left;
        }
    }
    return done;
}

void raiseVersions()
{
    dbe::Table version(kDb, QStringLiteral("Version.db"));
    if (!version.Exists())
        return;
    dbe::Query q(kDb);
    q.SQL = QStringList{QStringLiteral("UPDATE Version SET Version = :v WHERE Version < :v")};
    q.ParamByName(QStringLiteral("v"))->setAsFloat(kUpgradedVersion);
    q.ExecSQL();
}

bool versionsBelow()
{
    dbe::Table version(kDb, QStringLiteral("Version.db"));
    if (!version.Exists())
        return false;
    version.Open();
    bool below = false;
    for (version.First(); !version.Eof() && !below; version.Next())
        below = version.FieldByName(QStringLiteral("Version"))->AsFloat() < kUpgradedVersion;
    version.Close();
    return below;
}

} // namespace

UpgradeAccount UpgradeDataTable(MaintLog& log)
{
    UpgradeAccount account;
    if (!dbe::session().FindDatabase(kDb))
        throw dbe::EngineError(dbe::Err::UnknownDb, QStringLiteral("Unknown database: DB"));
    bool dataDone = false;
    try {
        account.marksSet = upgradeData(&account.zippedAdded);
        dataDone = true;
    } catch (const std::exception& e) {
        account.left << leftFor(QStringLiteral("Data"), e);
    }

    // The tables that keep memo and blob fields among the others (written before the engine
    // stored them last, or Data given ZIPPED just now) are rebuilt once, in the database and in
    // its structure backups ("<folder>.BAK"), which are brought to their tables' structure in
    // between. Each gets an entry of its own but Data, whose upgrade entry follows.
    const QString folder = dbe::session().resolveDatabase(kDb);
    for (const QString& table : reorderStorage(folder, QString(), account))
        if (table.compare(QStringLiteral("Data"), Qt::CaseInsensitive) != 0) {
            account.upgraded << table;
            log.Write(QStringLiteral("Mise à jour de la table ") + table);
        }
    const QString backup = folder + QStringLiteral(".BAK");
    if (QFileInfo(backup).isDir()) {
        const QString suffix = QStringLiteral(" (") + QFileInfo(backup).fileName() + QLatin1Char(')');
        QStringList changed = matchBackups(folder, backup, suffix, account);
        for (const QString& table : reorderStorage(backup, suffix, account))
            if (!changed.contains(table, Qt::CaseInsensitive))
                changed << table;
        for (const QString& table : changed) {
            account.upgraded << table + suffix;
            log.Write(QStringLiteral("Mise à jour de la table ") + table + suffix);
        }
    }
    if (account.marksSet > 0)
        log.Write(QStringLiteral("Marque de compression rétablie : %1 enregistrement(s)").arg(account.marksSet));
    if (account.complete()) {
        try {
            if (versionsBelow()) {
                raiseVersions();
                account.versionRaised = true;
                log.Write(QStringLiteral("Mise à jour de la table Version"));
            }
        } catch (const std::exception& e) {
            account.left << leftFor(QStringLiteral("Version"), e);
        }
    }
    for (const UpgradeAccount::Left& l : account.left)
        log.Write(QStringLiteral("Mise à jour impossible de la table ") + l.table + QStringLiteral(" : ") + l.reason);
    if (dataDone) {
        account.upgraded.prepend(QStringLiteral("Data"));
        log.Write(QStringLiteral("Mise à jour de la table ") + QStringLiteral("Data"));
    }
    return account;
}

QString DamagedTableAdvice(const QString& table)
{
    return QStringLiteral("La table %1 est endommagée : démarrez ORVO99, qui la contrôle et la répare, "
                          "puis relancez la mise à jour.")
        .arg(table);
}

QString UpgradeMessage(const UpgradeAccount& account)
{
    if (account.complete()) {
        // What the upgrade did, as its log says it; nothing more when it found nothing to do.
        QStringList done;
        if (account.zippedAdded)
            done << QStringLiteral("Champ ZIPPED ajouté à la table Data.");
        QStringList tables;
        for (const QString& t : account.upgraded)
            if (t.compare(QStringLiteral("Data"), Qt::CaseInsensitive) != 0)
                tables << t;
        if (!tables.isEmpty())
            done << QStringLiteral("Tables mises à jour : ") + tables.join(QStringLiteral(", ")) + QLatin1Char('.');
        if (account.marksSet > 0)
            done << QStringLiteral("Marque de compression rétablie sur %1 enregistrement(s).").arg(account.marksSet);
        if (account.versionRaised)
            done << QStringLiteral("Version des tables portée à 1,2 : la compression de la base est possible.");
        if (done.isEmpty())
            return QStringLiteral("Mise à jour terminée");
        return (QStringList{QStringLiteral("Mise à jour terminée.")} + done).join(QLatin1Char('\n'));
    }
    QStringList lines;
    lines << QStringLiteral("Mise à jour incomplète.");
    if (!account.upgraded.isEmpty())
        lines << QStringLiteral("Tables mises à jour : ") + account.upgraded.join(QStringLiteral(", ")) + QLatin1Char('.');
    lines << QStringLiteral("Tables non mises à jour :");
    for (const UpgradeAccount::Left& l : account.left) {
        using Cause = UpgradeAccount::Left::Cause;
        if (l.damaged) {
            lines << QStringLiteral("- ") + DamagedTableAdvice(l.table);
        } else if (l.cause == Cause::ReadOnly) {
            lines << QStringLiteral("- %1 : la table ne peut pas être modifiée, son fichier ou son dossier est en lecture "
                                    "seule. Donnez le droit d'écriture sur le dossier de la base de données, puis relancez "
                                    "la mise à jour.")
                         .arg(l.table);
        } else if (l.cause == Cause::DiskFull) {
            lines << QStringLiteral("- %1 : le disque est plein, la table n'a pas pu être écrite. Libérez de la place sur "
                                    "le disque, puis relancez la mise à jour.")
                         .arg(l.table);
        } else if (l.cause == Cause::InUse) {
            lines << QStringLiteral("- %1 : la table est utilisée par un autre programme ou un autre poste. Fermez les "
                                    "programmes qui utilisent la base, puis relancez la mise à jour.")
                         .arg(l.table);
        } else {
            // The reason's own sentence, one full stop, then what to do.
            QString reason = l.reason.trimmed();
            while (reason.endsWith(QLatin1Char('.')))
                reason.chop(1);
            lines << QStringLiteral("- %1 : %2. Relancez ensuite la mise à jour.").arg(l.table, reason);
        }
    }
    if (account.marksSet > 0)
        lines << QStringLiteral("Marque de compression rétablie sur %1 enregistrement(s).").arg(account.marksSet);
    return lines.join(QLatin1Char('\n'));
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
                found = true;
                try {
                    t.Open();
                    // Pages that read without an error may still be damaged (a row of nulls
                    // instead of the one stored): such a table is damaged too.
                    const QString damage = dbe::FindUnseenDamage(t.fileName());
                    if (!damage.isEmpty())
                        throw dbe::EngineError(dbe::Err::FileCorrupt,
                                               QStringLiteral("Corrupt file - other than header.\nTable: ") + t.fileName() +
                                                   QLatin1Char('\n') + damage,
                                               11 /* SQLite's corrupt-file code */);
                    row.records = QString::number(t.RecordCount());
                    row.fields = QString::number(t.FieldCount());
                    t.Close();
                } catch (const std::exception& e) {
                    try {
                        t.Close();
                    } catch (...) {
                    }
                    // A table another program or workstation holds is busy, not damaged.
                    const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
                    const bool busy = engine && (engine->ErrorCode() == dbe::Err::FileBusy ||
                                                 engine->ErrorCode() == dbe::Err::FileLocked);
                    const QString state = busy ? QStringLiteral("Table occupée") : QStringLiteral("Table endommagée");
                    row.records.clear();
                    row.fields = state;
                    row.damaged = !busy;
                    row.busy = busy;
                    row.reason = orvo::platform::ErrorText(e).replace(QLatin1Char('\n'), QStringLiteral(" - "));
                    if (log)
                        log->Write(state + QStringLiteral(" : ") + row.table + QStringLiteral(" (") + row.reason +
                                   QLatin1Char(')'));
                }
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
