#pragma once
// The engine session: aliases and database objects.
//
// An alias names a folder. Persistent aliases live in one settings file shared by all
// programs ($ORVO_DBE_CONFIG, else $XDG_CONFIG_HOME/orvo/dbe.ini, else ~/.config/orvo/dbe.ini):
//   [Aliases]  ORVOQMR=/opt/orvo/DATA      (one key per alias)
//   [Drivers]  ORVOQMR=PARADOX
// AddStandardAlias and DeleteAlias change the session's own view (this program, this run);
// SaveConfigFile writes the session's view into the settings file (atomically).
// Names of aliases, databases and tables compare case-insensitively.
//
// A database name used by a table or a query is resolved in this order: an open Database
// object of the session with that DatabaseName ("DB", "DBBack", "gs4djw97"), a Database
// object of that name not yet connected (it connects then), an alias of that name, an
// absolute folder path. Anything else raises EngineError UnknownDb.

#include <dbe/Errors.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace dbe {

class Database;

enum class LockType { Read, Write };

class Session {
public:
    Session();
    ~Session();

    bool IsAlias(const QString& name) const;
    // The alias's parameters as lines "PATH=<folder>" (always the first line) and
    // "DRIVER=<driver>". EngineError ObjNotFound ("Alias not found: <name>") when unknown.
    QStringList GetAliasParams(const QString& name) const;
    void GetAliasParams(const QString& name, QStringList& list) const { list = GetAliasParams(name); }
    // Adds (or replaces) an alias of the session. driver: "PARADOX", "STANDARD" or empty.
    void AddStandardAlias(const QString& name, const QString& path, const QString& driver);
    void AddAlias(const QString& name, const QString& path) { AddStandardAlias(name, path, "PARADOX"); }
    // Removes an alias from the session; EngineError ObjNotFound when unknown.
    void DeleteAlias(const QString& name);
    // Writes the session's aliases into the settings file (atomic rename).
    void SaveConfigFile();
    QStringList GetAliasNames() const;
    QString GetAliasDriverName(const QString& name) const;
    // Table file names of a database (alias, database object name or folder), sorted.
    // pattern: wildcard such as "*.db" (case-insensitive); empty = every table file.
    QStringList GetTableNames(const QString& databaseName, const QString& pattern = {}) const;
    QStringList GetDatabaseNames() const;   // aliases and open database objects

    // Folder of an alias (no trailing separator); empty when unknown.
    QString aliasPath(const QString& name) const;
    // Folder behind a database name (resolution order above); EngineError UnknownDb.
    QString resolveDatabase(const QString& databaseName) const;
    // Settings file in use.
    QString configFile() const;
    // Re-reads the settings file (also done at first use).
    void reloadConfig();

    // Persistent exclusive table lock, taken by name through a database name (alias or
    // database object). It survives the close of the database and of every cursor and is
    // honoured by every open of that table in every other program, until released by this
    // process or the process ends. EngineError FileLocked when another program has the table
    // open or locked.
    void AcqPersistTableLock(const QString& databaseName, const QString& tableName);
    void RelPersistTableLock(const QString& databaseName, const QString& tableName);

    // Database objects of this session (registered by Database::Open).
    Database* FindDatabase(const QString& databaseName) const;
    QList<Database*> Databases() const;

private:
    friend class Database;
    struct Impl;
    Impl* impl_;
};

// The process-wide session.
Session& session();

// A named connection to a folder. DatabaseName is the name tables and queries give;
// AliasName the alias it opens on (or Directory a folder, for a private database without
// alias); DriverName "STANDARD" or "PARADOX".
class Database {
public:
    Database();
    explicit Database(const QString& databaseName, const QString& aliasName = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString DatabaseName;
    QString AliasName;
    QString DriverName;
    QStringList Params;        // "PATH=<folder>" gives the folder without an alias
    bool LoginPrompt = false;
    bool KeepConnection = true;

    // Opens: resolves the folder (alias, else PATH param, else DatabaseName as an alias or
    // folder). EngineError UnknownDb when nothing names an existing folder, and when
    // DatabaseName is already used by another open database of the session.
    void Open();
    void Close();
    bool Connected() const { return connected_; }
    void setConnected(bool on) { on ? Open() : Close(); }
    QString directory() const { return folder_; }   // folder, no trailing separator
    QString Directory() const { return folder_; }

    QStringList GetTableNames(const QString& pattern = {}) const;

    // Table copy through this database: copies the table file (rows and indexes) onto the
    // destination name, replacing it when overwrite is set (EngineError otherwise).
    // Destination may be a bare name (this database) or an absolute path.
    void CopyTable(const QString& sourceTable, const QString& destTable, bool overwrite = true);
    // Persistent exclusive lock (see Session::AcqPersistTableLock).
    void AcqPersistTableLock(const QString& tableName, const QString& driverType = "PARADOX");
    void RelPersistTableLock(const QString& tableName, const QString& driverType = "PARADOX");
    // Runs one SQL statement on this database (same dialect and table naming as Query).
    int ExecSQL(const QString& sql);

    // --- transactions
    // StartTransaction opens one transaction over the named tables of this database (names as
    // tables take them: "Patient", "Examen.DB"; duplicates count once). Until Commit or
    // Rollback, every post and delete of a Table on one of those files, every Query (and
    // ExecSQL) whose statement names only those tables, and the structural statements on
    // them run on one connection: SQLite then commits all the files or none, also when the
    // process dies half-way (the next open of a file rolls an unfinished transaction back).
    // Cursors on those files read through the same connection meanwhile (they see the
    // transaction's own changes); other programs see the changes after Commit.
    // The tables are write-locked for other connections from the start (a busy file waits
    // up to 3 s, then EngineError FileLocked). Raises DatabaseError when a transaction of
    // this database is already active or the list is empty, EngineError NoSuchTable for a
    // missing table, EngineError FileLocked when a table is in another transaction of this
    // process or locked by another program, EngineError InvalidParam for more than 11 tables
    // (SQLite attaches 10 files to a connection). A Query that names tables of the transaction
    // together with others raises EngineError InvalidParam (add them to the transaction).
    // Tables outside the transaction keep committing each post at once.
    // freed: what becomes of the pages the transaction's changes free. Cleared (every change of
    // the engine): overwritten with zeros, so that deleted data leaves no trace in the files; the
    // rollback journal then saves each of them before. Left: left as they are where clearing
    // them would cost a write of its own, for changes that keep their data in another form (a
    // blob replaced by its compressed bytes): the journal then saves only the pages rewritten.
    enum class FreedPages { Cleared, Left };
    void StartTransaction(const QStringList& tableNames, FreedPages freed = FreedPages::Cleared);
    // Makes every change of the transaction permanent in every file. On failure (EngineError)
    // the transaction stays active: Rollback then undoes it. When SQLite already rolled the
    // transaction back after an error, EngineError WriteErr and the transaction is over.
    // DatabaseError without transaction.
    void Commit();
    // Undoes every change of the transaction in every file. Without transaction: nothing.
    // Open cursors on those files re-read their rows at their next positioning or Refresh.
    void Rollback();
    bool InTransaction() const;
    // Savepoints inside the transaction (DatabaseError without one; the name is any text,
    // never read as SQL). RollbackToSavepoint undoes what followed the savepoint and keeps
    // it (it can be rolled back to again, or released); ReleaseSavepoint keeps the work and
    // forgets the savepoint and those set after it. EngineError for an unknown name.
    void Savepoint(const QString& name);
    void ReleaseSavepoint(const QString& name);
    void RollbackToSavepoint(const QString& name);

private:
    struct Txn;
    Txn* txn_ = nullptr;
    bool connected_ = false;
    QString folder_;
};

} // namespace dbe
