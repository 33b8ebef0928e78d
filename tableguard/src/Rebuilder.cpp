#include <tableguard/Rebuilder.h>

#include <tableguard/ErrorLog.h>
#include <tableguard/Journals.h>
#include <tableguard/Notices.h>
#include <tableguard/TUtilApi.h>

#include <orvo/common/Paths.h>
#include <orvo/platform/Messages.h>
#include <orvo/base/SharedLibrary.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextStream>

#include <sys/stat.h>

namespace tableguard {

namespace {
void pump() { orvo::platform::ProcessMessages(); }

bool existsNoCase(const QString& folder, const QString& name) {
    QString dir = folder;
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return QFileInfo::exists(orvo::common::findFileNoCase(dir, name));
}
// The files of a table (every file of its base name: data, indexes, memos) as one line of
// name, size, modification time in nanoseconds and inode; empty when the table has no file.
QString tableStamp(const QString& folder, const QString& table) {
    const QString base = table.section(QLatin1Char('.'), 0, 0);
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList parts;
    for (const QString& f : files) {
        if (f.section(QLatin1Char('.'), 0, 0).compare(base, Qt::CaseInsensitive) != 0)
            continue;
        struct stat st {};
        if (::stat(QFile::encodeName(QDir(folder).filePath(f)).constData(), &st) != 0)
            continue;
        const qint64 ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        parts << QStringLiteral("%1 %2 %3 %4").arg(f).arg(qint64(st.st_size)).arg(ns).arg(quint64(st.st_ino));
    }
    return parts.join(QLatin1Char('|'));
}

// The stamp file: its first line the folder checked, then one "TABLE<TAB>stamp" line per table.
QHash<QString, QString> readStamps(const QString& path, const QString& folder) {
    QHash<QString, QString> stamps;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return stamps;
    QTextStream in(&f);
    if (in.readLine() != folder)
        return stamps;   // another folder's stamps say nothing of this one
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            stamps.insert(line.left(tab).toUpper(), line.mid(tab + 1));
    }
    return stamps;
}

void writeStamps(const QString& path, const QString& folder, const QHash<QString, QString>& stamps) {
    QStringList keys = stamps.keys();
    keys.sort();
    QByteArray out = folder.toUtf8() + '\n';
    for (const QString& k : keys)
        out += (k + QLatin1Char('\t') + stamps.value(k)).toUtf8() + '\n';
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;   // without stamps the next pass checks every table again
    f.write(out);
    f.commit();
}
} // namespace

TRebuilder::TRebuilder(QObject* owner) : GuardBase(ComponentKind::Rebuilder, owner) {}

TRebuilder::~TRebuilder() = default;

bool TRebuilder::CompareIndexes(dbe::Table* backup, dbe::Table* table) {
    // A counterpart that cannot be read says nothing of the table under check, which passed its
    // test: the comparison is skipped as for a missing counterpart (the counterpart's own
    // guard deals with it), rather than the sound table being repaired after it.
    // A write a killed process left unfinished on the backup (a rollback journal beside it)
    // keeps a read-only reader out until it is rolled back, as the next write open does: it is
    // rolled back here and the backup read again, rather than judged unreadable.
    auto readBackup = [&] {
        try {
            backup->UpdateIndexDefs();
            return;
        } catch (const dbe::EngineError&) {
            QString file;
            try {
                file = tableFilePath(databaseFolder(backup->DatabaseName()), backup->TableName());
            } catch (...) {
            }
            if (file.isEmpty() || !QFileInfo::exists(file + QStringLiteral("-journal")) || !rollBackHotJournal(file))
                throw;
        }
        backup->UpdateIndexDefs();
    };
    try {
        readBackup();
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("Index structure of ") + table->TableName() +
                           QStringLiteral(" not compared: its structure backup cannot be read"),
                    QStringLiteral("CheckAlias"));
        return true;
    }
    table->UpdateIndexDefs();
    const QList<dbe::IndexDef>& b = backup->IndexDefs;
    const QList<dbe::IndexDef>& t = table->IndexDefs;
    QString text;
    if (b.size() != t.size()) {
        text = b.size() > t.size() ? QStringLiteral("There are more indexes in BackUpStruc than in the ProtectedTable")
                                   : QStringLiteral("There are more indexes in ProtectedTable than in the BackUpStruc");
    } else {
        for (const dbe::IndexDef& bi : b) {
            const dbe::IndexDef* found = nullptr;
            for (const dbe::IndexDef& ti : t)
                if (ti.Name.compare(bi.Name, Qt::CaseInsensitive) == 0) {
                    found = &ti;
                    break;
                }
            if (!found)
                text = QStringLiteral("Index ") + bi.Name + QStringLiteral(" has no corresponding index in the protected table");
            else if (found->Options != bi.Options)
                text = QStringLiteral("Index ") + bi.Name + QStringLiteral(" has different options set in the protected table");
            else if (found->Fields != bi.Fields)
                text = QStringLiteral("Index ") + bi.Name + QStringLiteral(" contains different fields in the protected table");
            if (!text.isEmpty())
                break;
        }
    }
    if (text.isEmpty())
        return true;
    ErrorLog::append(ErrorLogFile, ErrorLog::indexStructureLines(table->TableName(), text, QStringLiteral("CheckAlias")));
    return false;
}

QStringList TRebuilder::MissingFields(dbe::Table* backup, dbe::Table* table) {
    QList<dbe::FieldDef> model, own;
    try {
        dbe::Table b(backup->DatabaseName(), backup->TableName());
        b.UpdateFieldDefs();
        model = b.FieldDefs;
        dbe::Table t(table->DatabaseName(), table->TableName());
        t.UpdateFieldDefs();
        own = t.FieldDefs;
    } catch (...) {
        return {};
    }
    QStringList missing;
    for (const dbe::FieldDef& m : model) {
        bool found = false;
        for (const dbe::FieldDef& f : own)
            found = found || f.Name.compare(m.Name, Qt::CaseInsensitive) == 0;
        if (!found)
            missing << m.Name;
    }
    if (!missing.isEmpty())
        ErrorLog::append(ErrorLogFile,
                         ErrorLog::fieldStructureLines(table->TableName(),
                                                       QStringLiteral("Fields ") + missing.join(QStringLiteral(", ")) +
                                                           QStringLiteral(" have no corresponding field in the protected table"),
                                                       QStringLiteral("CheckAlias")));
    return missing;
}

namespace {

// The tables of a folder a pass checks: its ".db" files, but the repair's own tables.
QStringList tablesToCheck(const QString& folder) {
    QStringList names;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& f : files) {
        if (!f.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
            continue;
        const QString base = f.section(QLatin1Char('.'), 0, 0);
        if (base == QLatin1String("FIX_BAK") || base == QLatin1String("_KEYVIOL") || base == QLatin1String("_PROBLEM"))
            continue;
        names << f;
    }
    return names;
}

// A table's stamp: its files, and the field and index lists of the table it is compared with,
// so that a change of that structure (an upgrade, a repair) has it checked again.
QString stampWithStructure(const QString& name, const QString& files, const QString& strAlias, const QString& strFolder) {
    if (files.isEmpty() || strAlias.isEmpty() || !existsNoCase(strFolder, name))
        return files;
    dbe::Table counterpart(strAlias, name);
    QStringList fields, indexes;
    try {
        counterpart.UpdateFieldDefs();
        for (const dbe::FieldDef& f : counterpart.FieldDefs)
            fields << QStringLiteral("%1;%2").arg(f.Name).arg(QChar(f.kind()));
        counterpart.UpdateIndexDefs();
        for (const dbe::IndexDef& d : counterpart.IndexDefs)
            indexes << QStringLiteral("%1;%2;%3").arg(d.Name, d.Fields).arg(d.Options);
    } catch (...) {
        indexes = QStringList{QStringLiteral("?")};   // not compared then either
    }
    return files + QStringLiteral("#") + fields.join(QLatin1Char('|')) + QStringLiteral("#") + indexes.join(QLatin1Char('|'));
}

const QString kChain = QStringLiteral("CheckAlias");

} // namespace

// The tables of one pass, made for it: the table under check, its structure backup, and the
// data mirror (the second one names the table's own mirror when the mirror alias holds it).
struct TRebuilder::PassTables {
    std::unique_ptr<dbe::Table> checked = std::make_unique<dbe::Table>();
    std::unique_ptr<dbe::Table> strBackup = std::make_unique<dbe::Table>();
    std::unique_ptr<dbe::Table> dataBackup1 = std::make_unique<dbe::Table>();
    std::unique_ptr<dbe::Table> dataBackup2 = std::make_unique<dbe::Table>();
    QString dataFolder, strFolder;   // the folders of the backup aliases
    bool namesListedHere = false;    // the pass listed the tables itself (forgotten after it)
};

bool TRebuilder::CheckAlias() {
    PassTables t;
    t.checked->Name = QStringLiteral("Table");
    t.strBackup->Name = QStringLiteral("StrBackUp");
    t.dataBackup1->Name = QStringLiteral("DataBackUp");
    t.dataBackup2->Name = QStringLiteral("DataBackUp2");
    checked_ = t.checked.get();
    strBackup_ = t.strBackup.get();
    dataBackup_ = t.dataBackup1.get();
    try {
        if (TUtilDLLinstalled && !util_)
            ensureUtility();
        aimPass(t);
        runPass(t);
    } catch (...) {
        endPass(t);
        throw;
    }
    endPass(t);
    return false;
}

// The aliases: the protected one (its tables listed when no list was given), the backups'.
void TRebuilder::aimPass(PassTables& t) {
    if (!ProtectedAlias.isEmpty()) {
        t.checked->setDatabaseName(ProtectedAlias);
        if (tableNames_.isEmpty()) {
            t.namesListedHere = true;
            tableNames_ = tablesToCheck(databaseFolder(ProtectedAlias));
        }
    }
    if (!BackUpDataAlias.isEmpty()) {
        t.dataBackup1->setDatabaseName(BackUpDataAlias);
        t.dataFolder = databaseFolder(BackUpDataAlias);
    }
    if (!BackUpStrAlias.isEmpty()) {
        t.strBackup->setDatabaseName(BackUpStrAlias);
        t.strFolder = databaseFolder(BackUpStrAlias);
    }
}

// Every table in turn. One whose files and counterpart's structure have not changed since its
// last clean check is passed over; the stamps of the clean checks are kept for the next pass.
void TRebuilder::runPass(PassTables& t) {
    const QStringList names = tableNames_;
    const int count = int(names.size());
    int number = 0;
    checkedTables_.clear();
    const QString checkedFolder = ProtectedAlias.isEmpty() ? QString() : databaseFolder(ProtectedAlias);
    const bool stamped = !CheckStampFile.isEmpty() && !checkedFolder.isEmpty();
    const QHash<QString, QString> oldStamps = stamped ? readStamps(CheckStampFile, checkedFolder) : QHash<QString, QString>();
    QHash<QString, QString> newStamps;
    for (const QString& name : names) {
        // Unchanged since its last clean check: not checked again.
        const QString files = stamped ? tableStamp(checkedFolder, name) : QString();
        const QString before = stamped ? stampWithStructure(name, files, BackUpStrAlias, t.strFolder) : QString();
        if (stamped && !before.isEmpty() && oldStamps.value(name.toUpper()) == before) {
            newStamps.insert(name.toUpper(), before);
            ++number;
            nextTable(name, number, count, false);
            continue;
        }
        checkedTables_ << name;
        aimAtTable(t, name);
        // What a repair cut short left beside the table goes before its check.
        finishUnfinishedRepair(t.checked.get(), kChain);
        if (OnStartTest)
            OnStartTest(t.checked.get());
        ++number;
        const bool clean = checkTable(t, name, number, count);
        if (OnEndTest)
            OnEndTest(t.checked.get());
        // Kept only when the files are as they were before the check: a write meanwhile
        // (another program, a repair) is checked at the next pass.
        if (stamped && clean && !before.isEmpty() && tableStamp(checkedFolder, name) == files)
            newStamps.insert(name.toUpper(), before);
    }
    if (stamped && newStamps != oldStamps)
        writeStamps(CheckStampFile, checkedFolder, newStamps);
    nextTable(QString(), count, count, false);
}

// The pass's tables aimed at one table: its structure backup and data mirror when the backup
// aliases hold a table of its name.
void TRebuilder::aimAtTable(PassTables& t, const QString& name) {
    for (dbe::Table* b : {t.strBackup.get(), t.dataBackup1.get(), t.dataBackup2.get()}) {
        b->Close();
        b->setTableName(QString());
    }
    dataBackup_ = t.dataBackup1.get();
    if (!BackUpStrAlias.isEmpty() && existsNoCase(t.strFolder, name))
        t.strBackup->setTableName(name);
    if (!BackUpDataAlias.isEmpty() && existsNoCase(t.dataFolder, name)) {
        dataBackup_ = t.dataBackup2.get();
        t.dataBackup2->setDatabaseName(BackUpDataAlias);
        t.dataBackup2->setTableName(name);
    }
    t.checked->Close();
    t.checked->setTableName(name);
}

// One table: opened with all its indexes, its index structure and fields compared with its
// structure backup, verified by the table utility when chosen; repaired (or given the backup's
// new fields) when any of these fails. True when nothing failed.
bool TRebuilder::checkTable(PassTables& t, const QString& name, int number, int count) {
    bool clean = true;
    try {
        nextTable(name, number, count, false);
        TestTable(t.checked.get(), kChain);
        pump();
        const QString otherHere = otherTableIn(t.checked.get());
        const QString otherThere = t.strBackup->TableName().isEmpty() ? QString() : otherTableIn(t.strBackup.get());
        if (!otherHere.isEmpty()) {
            // The file of another table: made again from its counterpart, without those rows.
            clean = false;
            LogInfo(QStringLiteral("Table ") + name + QStringLiteral(" holds another table (") + otherHere +
                        QStringLiteral(") - will try to repair now"),
                    kChain);
            nextTable(name, number, count, true);
            pump();
            otherTableToRepair_ = otherHere;
            RepairTable(false, kChain);
            otherTableToRepair_.clear();
            pump();
            nextTable(name, number, count, false);
            pump();
        } else if (!otherThere.isEmpty()) {
            // A counterpart that holds another table is no model: its own guard repairs it.
            clean = false;
            LogInfo(QStringLiteral("Structure of ") + name + QStringLiteral(" not compared: its counterpart ") +
                        t.strBackup->fileName() + QStringLiteral(" holds another table (") + otherThere + QLatin1Char(')'),
                    kChain);
        } else if (!t.strBackup->TableName().isEmpty() && !CompareIndexes(t.strBackup.get(), t.checked.get())) {
            clean = false;
            nextTable(name, number, count, true);
            pump();
            RepairTable(false, kChain);
            pump();
            nextTable(name, number, count, false);
            pump();
        } else if (!t.strBackup->TableName().isEmpty() && !MissingFields(t.strBackup.get(), t.checked.get()).isEmpty()) {
            clean = false;
            nextTable(name, number, count, true);
            pump();
            giveBackupFields(t, name);
            pump();
            nextTable(name, number, count, false);
            pump();
        }
    } catch (...) {
        otherTableToRepair_.clear();
        clean = false;
        pump();
        nextTable(name, number, count, true);
        pump();
        RepairTable(true, kChain);
        pump();
        nextTable(name, number, count, false);
        pump();
    }

    if (TUtilDLLinstalled && UseTUtilForTest) {
        nextTable(name, number, count, false);
        if (!TUtilTest(t.checked.get(), kChain)) {
            clean = false;
            nextTable(name, number, count, true);
            pump();
            RepairTable(true, kChain);
            nextTable(name, number, count, false);
            pump();
        }
    }
    return clean;
}

// Fields added to the table it is compared with (an upgrade): given to this one too, its rows
// kept; a change refused falls back on the repair.
void TRebuilder::giveBackupFields(PassTables& t, const QString& name) {
    try {
        const QStringList changes = dbe::MatchStructure(t.strBackup->fileName(), t.checked->fileName());
        LogInfo(QStringLiteral("Table ") + name + QStringLiteral(" brought to the structure of its structure backup: ") +
                    changes.join(QStringLiteral(", ")),
                kChain);
    } catch (const dbe::EngineError& e) {
        LogBDEError(e, QStringLiteral("Adding the fields of the structure backup to ") + name, kChain);
        RepairTable(false, kChain);
    }
}

// After the pass, whatever happened: a list of tables made by the pass forgotten, the tables
// closed.
void TRebuilder::endPass(PassTables& t) {
    if (t.namesListedHere)
        tableNames_.clear();
    for (dbe::Table* table : {t.checked.get(), t.strBackup.get(), t.dataBackup1.get(), t.dataBackup2.get(), work_.get()}) {
        try {
            if (table == t.checked.get() || !table->TableName().isEmpty())
                table->Close();
        } catch (...) {
        }
    }
    checked_ = strBackup_ = dataBackup_ = nullptr;
}

void TRebuilder::nextTable(const QString& name, int number, int count, bool isReb) {
    if (OnNextTableTest)
        OnNextTableTest(name, number, count, isReb);
}

bool TRebuilder::TUtilTest(dbe::Table* table, const QString& callerIn) {
    const QString caller = QStringLiteral("TUtilTest called by ") + callerIn;
    const QString folder = dbe::session().resolveDatabase(table->DatabaseName());  // raises when unknown
    const QString path = tableFilePath(folder, table->TableName());
    const int level = TUtilVerify(path, caller);
    if (level >= 1) {
        pump();
        return false;
    }
    return true;
}

int TRebuilder::TUtilVerify(const QString& tablePath, const QString& caller) {
    int32_t level = 0;
    orvo::base::SharedLibrary* lib = TBDEUtil::Library(kind_);
    if (!lib || !util_)
        return 0;
    auto box = [](const QString& text) { notify(NoticeKind::Error, text); };
    auto exitFn = lib->function<TUExitFn>("TUExit");
    if (!exitFn) {
        box(QStringLiteral("TUExit function not found in the TUtility.DLL"));
        return 0;
    }
    checkStatus(exitFn(util_->Session));
    auto initFn = lib->function<TUInitFn>("TUInit");
    if (!initFn) {
        box(QStringLiteral("TUInit function not found in the TUtility.DLL"));
        return 0;
    }
    checkStatus(initFn(&util_->Session));
    auto verifyFn = lib->function<TUVerifyTableFn>("TUVerifyTable");
    if (!verifyFn)
        return 0;
    const QByteArray path = tablePath.toUtf8();
    const QByteArray result = orvo::common::joinPath(orvo::common::privateTempDir(), QStringLiteral("VERIFY.DB")).toUtf8();
    const uint16_t status = verifyFn(util_->Session, path.constData(), "PARADOX", result.constData(), nullptr, 0, &level);
    if (status != 0)
        LogTUtilError(lib, status, QStringLiteral("Table: ") + tablePath, caller);
    return int(level);
}

} // namespace tableguard
