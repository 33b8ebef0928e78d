// The session: aliases (settings file shared by every program plus the session's own
// changes) and the database objects of this process.
#include "Internal.h"
#include "QueryConnections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>

namespace dbe {

using namespace detail;

namespace {
// name keeps the spelling it was given; lookups go through upper-case keys instead.
struct AliasEntry {
    QString name;
    QString path;
    QString driver;
};
// Every map key is the upper-cased name, which makes alias lookups case-insensitive.
QString upper(const QString& s) { return s.toUpper(); }
} // namespace

struct Session::Impl {
    // Recursive because a locked call can lock again on the same thread: resolveDatabase calls
    // Database::Open, which locks this mutex too.
    mutable QRecursiveMutex mutex;
    // from the settings file
    mutable QMap<QString, AliasEntry> fileAliases;   // key: upper name
    mutable FileStamp fileStamp;
    mutable QString loadedFrom;
    // session changes
    QMap<QString, AliasEntry> added;
    QSet<QString> deleted;
    // Every Database object of the process, connected or not; constructors add themselves,
    // destructors remove themselves.
    QList<Database*> databases;

    QString configPath() const
    {
        // ORVO_DBE_CONFIG wins; otherwise XDG_CONFIG_HOME, or .config under the home folder,
        // followed by orvo/dbe.ini.
        const QByteArray env = qgetenv("ORVO_DBE_CONFIG");
        if (!env.isEmpty()) return QString::fromLocal8Bit(env);
        QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
        QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : QString::fromLocal8Bit(xdg);
        return base + QStringLiteral("/orvo/dbe.ini");
    }

    // The folder of each alias asked for, as resolveDatabase gives it (key: upper name); kept
    // until the settings file changes or the session adds or deletes an alias.
    mutable QHash<QString, QString> folders;

    void loadFile(bool force) const
    {
        const QString path = configPath();
        // the file looked at with one system call: its identity, size and times
        FileStamp stamp;
        // A file that cannot be looked at gets the default stamp, so a file still missing compares
        // equal to last time and is not opened again on every call.
        if (!stampOf(path, stamp)) stamp = FileStamp{};
        // Reloads only when forced, when the config path changed (e.g. the environment variable
        // was set) or when the file's stamp changed.
        if (!force && path == loadedFrom && stamp == fileStamp) return;
        loadedFrom = path;
        fileStamp = stamp;
        // The folder cache goes with the old aliases; a file that exists but cannot be opened
        // leaves no file aliases at all.
        folders.clear();
        fileAliases.clear();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return;
        QString section;
        QMap<QString, QString> drivers;
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        for (QString line : lines) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
            if (line.startsWith('[') && line.endsWith(']')) {
                // Section names are upper-cased, so [aliases] and [Aliases] both count.
                section = line.mid(1, line.size() - 2).trimmed().toUpper();
                continue;
            }
            const int eq = int(line.indexOf('='));
            // Lines without '=' or with nothing before it are ignored; a repeated key replaces the
            // earlier entry.
            if (eq <= 0) continue;
            const QString key = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            // Every alias starts with the PARADOX driver; the DRIVERS section may change it.
            if (section == QLatin1String("ALIASES"))
                fileAliases.insert(upper(key), AliasEntry{key, value, QStringLiteral("PARADOX")});
            else if (section == QLatin1String("DRIVERS"))
                drivers.insert(upper(key), value);
        }
        // Drivers are applied after the whole file is read, so the two sections may come in either
        // order; a driver for a name with no alias is dropped.
        for (auto it = drivers.begin(); it != drivers.end(); ++it)
            if (fileAliases.contains(it.key())) fileAliases[it.key()].driver = it.value();
    }

    QMap<QString, AliasEntry> merged() const
    {
        loadFile(false);
        QMap<QString, AliasEntry> all = fileAliases;
        // Deletions are applied before additions, so a name deleted and then added again in the
        // session is shown with its added entry.
        for (const QString& d : deleted) all.remove(d);
        for (auto it = added.begin(); it != added.end(); ++it) all.insert(it.key(), it.value());
        return all;
    }

    // The folder of an alias (cleaned), empty when there is no such alias.
    QString folderOf(const QString& name) const
    {
        // Loading first lets a changed settings file clear the cache before it is consulted.
        loadFile(false);
        const QString key = upper(name.trimmed());
        if (const auto it = folders.constFind(key); it != folders.cend()) return it.value();
        const auto a = find(name);
        const QString folder = a ? QDir::cleanPath(a->path) : QString();
        // The cache is bounded by clearing it whole once it passes 256 entries; an unknown alias
        // is cached as an empty folder.
        if (folders.size() > 256) folders.clear();
        folders.insert(key, folder);
        return folder;
    }

    std::optional<AliasEntry> find(const QString& name) const
    {
        // merged() rebuilds the whole map on each call, so each lookup copies every alias.
        const auto all = merged();
        auto it = all.find(upper(name.trimmed()));
        if (it == all.end()) return std::nullopt;
        return it.value();
    }

    // Only connected databases count, matched by name without regard to case.
    Database* findDb(const QString& name) const
    {
        for (Database* d : databases)
            if (d->Connected() && d->DatabaseName.compare(name, Qt::CaseInsensitive) == 0) return d;
        return nullptr;
    }
};

Session::Session() : impl_(new Impl) {}
Session::~Session() { delete impl_; }

Session& session()
{
    // Created on first use and shared by the whole process.
    static Session s;
    return s;
}

QString Session::configFile() const { return impl_->configPath(); }

void Session::reloadConfig()
{
    QMutexLocker g(&impl_->mutex);
    // Forces a reload even when the file's stamp is unchanged.
    impl_->loadFile(true);
}

bool Session::IsAlias(const QString& name) const
{
    QMutexLocker g(&impl_->mutex);
    return impl_->find(name).has_value();
}

QStringList Session::GetAliasParams(const QString& name) const
{
    QMutexLocker g(&impl_->mutex);
    const auto a = impl_->find(name);
    if (!a) throwEngine(Err::ObjNotFound, QStringLiteral("Alias not found: %1").arg(name));
    // An empty driver is reported as PARADOX, e.g. PATH= followed by the folder and
    // DRIVER=PARADOX.
    return {QStringLiteral("PATH=") + a->path, QStringLiteral("DRIVER=") + (a->driver.isEmpty() ? QStringLiteral("PARADOX") : a->driver)};
}

void Session::AddStandardAlias(const QString& name, const QString& path, const QString& driver)
{
    QMutexLocker g(&impl_->mutex);
    if (name.trimmed().isEmpty()) throwEngine(Err::InvalidParam, QStringLiteral("Invalid parameter: empty alias name"));
    // The path is stored with forward slashes and cleaned; the driver is upper-cased, PARADOX when
    // empty.
    QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString key = upper(name.trimmed());
    impl_->folders.clear();
    // Taking the key out of deleted lets an alias deleted earlier in the session show again.
    impl_->deleted.remove(key);
    impl_->added.insert(key, AliasEntry{name.trimmed(), p, driver.isEmpty() ? QStringLiteral("PARADOX") : driver.toUpper()});
}

void Session::DeleteAlias(const QString& name)
{
    QMutexLocker g(&impl_->mutex);
    const QString key = upper(name.trimmed());
    // Only an alias visible now can be deleted; the key hides any file entry until the file is
    // saved.
    if (!impl_->find(name)) throwEngine(Err::ObjNotFound, QStringLiteral("Alias not found: %1").arg(name));
    impl_->folders.clear();
    impl_->added.remove(key);
    impl_->deleted.insert(key);
}

void Session::SaveConfigFile()
{
    QMutexLocker g(&impl_->mutex);
    const auto all = impl_->merged();
    const QString path = impl_->configPath();
    // The folder of the settings file is created when missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray out = "; Database aliases shared by the programs of the suite.\n[Aliases]\n";
    // Names are written in upper-case key order with their own spelling; both sections list every
    // alias.
    for (const auto& a : all) out += a.name.toUtf8() + '=' + a.path.toUtf8() + '\n';
    out += "\n[Drivers]\n";
    for (const auto& a : all) out += a.name.toUtf8() + '=' + a.driver.toUtf8() + '\n';
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the settings file only on commit; on
    // failure the session's changes are kept and the error is raised.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throwEngine(Err::WriteErr, QStringLiteral("Cannot write the configuration file %1").arg(path));
    // Once written, additions and deletions are part of the file, which is read again at once.
    impl_->added.clear();
    impl_->deleted.clear();
    impl_->loadFile(true);
}

QStringList Session::GetAliasNames() const
{
    QMutexLocker g(&impl_->mutex);
    QStringList out;
    // Names come in upper-case key order.
    for (const auto& a : impl_->merged()) out << a.name;
    return out;
}

QString Session::GetAliasDriverName(const QString& name) const
{
    QMutexLocker g(&impl_->mutex);
    const auto a = impl_->find(name);
    if (!a) throwEngine(Err::ObjNotFound, QStringLiteral("Alias not found: %1").arg(name));
    return a->driver;
}

QString Session::aliasPath(const QString& name) const
{
    QMutexLocker g(&impl_->mutex);
    const auto a = impl_->find(name);
    return a ? a->path : QString();
}

QString Session::resolveDatabase(const QString& databaseName) const
{
    QMutexLocker g(&impl_->mutex);
    const QString n = databaseName.trimmed();
    // Order of resolution: a connected database of that name, an unconnected one (opened now), an
    // alias, then an existing absolute folder; anything else raises UnknownDb.
    if (Database* d = impl_->findDb(n)) return d->directory();
    // a database object that is not connected yet connects when one of its tables is used
    for (Database* d : impl_->databases) {
        if (!d->Connected() && !d->DatabaseName.isEmpty() && d->DatabaseName.compare(n, Qt::CaseInsensitive) == 0) {
            // Open may itself raise, e.g. when its folder is not a directory.
            d->Open();
            return d->directory();
        }
    }
    if (const QString folder = impl_->folderOf(n); !folder.isEmpty()) return folder;
    const QString native = QDir::fromNativeSeparators(n);
    if (!native.isEmpty() && QFileInfo(native).isAbsolute() && QFileInfo(native).isDir()) return QDir::cleanPath(native);
    if (n.isEmpty()) throwEngine(Err::UnknownDb, QStringLiteral("Unknown database: no database name given."));
    throwEngine(Err::UnknownDb, QStringLiteral("Unknown database: %1").arg(databaseName));
}

QStringList Session::GetTableNames(const QString& databaseName, const QString& pattern) const
{
    const QString folder = resolveDatabase(databaseName);
    QStringList all = listTableFiles(folder);
    if (pattern.isEmpty()) return all;
    // The pattern is a wildcard such as cust*, matched without regard to case against the names
    // listTableFiles gives.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern), QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString& n : all)
        if (re.match(n).hasMatch()) out << n;
    return out;
}

QStringList Session::GetDatabaseNames() const
{
    QMutexLocker g(&impl_->mutex);
    QStringList out;
    for (const auto& a : impl_->merged()) out << a.name;
    for (Database* d : impl_->databases)
        if (d->Connected() && !out.contains(d->DatabaseName, Qt::CaseInsensitive)) out << d->DatabaseName;
    return out;
}

// Raises NoSuchTable when no table file of that name is found in the resolved folder.
static QString persistPath(const QString& databaseName, const QString& tableName)
{
    const QString folder = session().resolveDatabase(databaseName);
    const QString path = findTableFile(folder, tableName);
    if (path.isEmpty())
        throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(tableName));
    return path;
}

void Session::AcqPersistTableLock(const QString& databaseName, const QString& tableName)
{
    Locks::acquire(persistPath(databaseName, tableName), LockPersistent);
}

void Session::RelPersistTableLock(const QString& databaseName, const QString& tableName)
{
    Locks::release(persistPath(databaseName, tableName), LockPersistent);
}

Database* Session::FindDatabase(const QString& databaseName) const
{
    QMutexLocker g(&impl_->mutex);
    return impl_->findDb(databaseName);
}

QList<Database*> Session::Databases() const
{
    QMutexLocker g(&impl_->mutex);
    return impl_->databases;
}

// ---------------------------------------------------------------- Database

Database::Database() { QMutexLocker g(&session().impl_->mutex); session().impl_->databases << this; }

Database::Database(const QString& databaseName, const QString& aliasName) : Database()
{
    DatabaseName = databaseName;
    AliasName = aliasName;
}

Database::~Database()
{
    // Close first so an open transaction is rolled back before the object leaves the session's
    // list.
    Close();
    QMutexLocker g(&session().impl_->mutex);
    session().impl_->databases.removeAll(this);
}

void Database::Open()
{
    // Opening again does nothing, even if the name, alias or parameters changed since.
    if (connected_) return;
    Session& s = session();
    QMutexLocker g(&s.impl_->mutex);
    if (!DatabaseName.isEmpty()) {
        // Two connected databases may not share a name, compared without regard to case.
        Database* other = s.impl_->findDb(DatabaseName);
        if (other && other != this)
            throwEngine(Err::NameNotUnique, QStringLiteral("Duplicate database name '%1'").arg(DatabaseName));
    }
    QString folder;
    if (!AliasName.isEmpty()) {
        // With an alias name: the alias's path, else the folder of another connected database of
        // that name.
        if (const auto a = s.impl_->find(AliasName)) folder = a->path;
        else if (Database* d = s.impl_->findDb(AliasName); d && d != this) folder = d->directory();
        else throwEngine(Err::UnknownDb, QStringLiteral("Unknown database: alias %1 not found").arg(AliasName));
    } else {
        for (const QString& p : Params)
            if (p.startsWith(QStringLiteral("PATH="), Qt::CaseInsensitive)) folder = p.mid(5).trimmed();
        if (folder.isEmpty() && !DatabaseName.isEmpty()) {
            // Without PATH=, the database name itself may be an alias or an absolute folder.
            if (const auto a = s.impl_->find(DatabaseName)) folder = a->path;
            else if (QFileInfo(QDir::fromNativeSeparators(DatabaseName)).isAbsolute()) folder = DatabaseName;
        }
        if (folder.isEmpty())
            throwEngine(Err::UnknownDb, QStringLiteral("Unknown database: %1").arg(DatabaseName.isEmpty() ? AliasName : DatabaseName));
    }
    folder = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    // The folder must exist as a directory before the database counts as connected.
    if (!QFileInfo(folder).isDir())
        throwEngine(Err::InvalidDir, QStringLiteral("Invalid directory: %1").arg(folder));
    folder_ = folder;
    connected_ = true;
}

void Database::Close()
{
    if (txn_) {
        // Rollback errors are swallowed so Close, and the destructor through it, never throws; the
        // database is disconnected either way.
        try { Rollback(); } catch (...) {}
    }
    connected_ = false;
}

QStringList Database::GetTableNames(const QString& pattern) const
{
    if (!connected_) throwEngine(Err::UnknownDb, QStringLiteral("Database %1 is not open").arg(DatabaseName));
    return session().GetTableNames(folder_, pattern);
}

void Database::AcqPersistTableLock(const QString& tableName, const QString&)
{
    // Opens on demand; Open raises when the database cannot be connected.
    if (!connected_) Open();
    const QString path = findTableFile(folder_, tableName);
    if (path.isEmpty()) throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(tableName));
    Locks::acquire(path, LockPersistent);
}

void Database::RelPersistTableLock(const QString& tableName, const QString&)
{
    if (!connected_) Open();
    const QString path = findTableFile(folder_, tableName);
    if (path.isEmpty()) throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(tableName));
    Locks::release(path, LockPersistent);
}

void Database::CopyTable(const QString& sourceTable, const QString& destTable, bool overwrite)
{
    if (!connected_) Open();
    const QString src = findTableFile(folder_, sourceTable);
    if (src.isEmpty()) throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(sourceTable));
    // The destination path is built from the table name whether or not a file exists there;
    // overwrite decides in copyTableFile.
    const QString dst = tableFilePath(folder_, destTable);
    copyTableFile(src, dst, overwrite);
}

int Database::ExecSQL(const QString& sql)
{
    if (!connected_) Open();
    Query q(folder_);
    // The statement text is split into lines as Query.SQL takes it; the result is the number of
    // rows the statement affected.
    q.SQL = sql.split('\n');
    q.ExecSQL();
    return q.RowsAffected();
}

namespace detail {
// The same resolution as Session::resolveDatabase, under the session's lock.
QString resolveFolder(const QString& databaseName) { return session().resolveDatabase(databaseName); }
} // namespace detail

} // namespace dbe
