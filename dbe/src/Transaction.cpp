// Transactions over several table files.
//
// A transaction opens one SQLite connection whose main database is the first table's file,
// with the other files ATTACHed under their table names. With the rollback journal (journal
// mode DELETE) SQLite commits such a connection through a super-journal: every file or none,
// also when the process dies during the commit. While the transaction is active, cursors
// and queries on those files find its connection here (by file path) and run through it.
#include "Internal.h"

#include <QFileInfo>
#include <QMutex>

#include <atomic>

namespace dbe {

using namespace detail;

namespace {

struct Member {
    QString path;       // canonical file path
    QString schema;     // "main" or the table name
};

QMutex registryMutex;
QHash<QString, TxnConn>& registry()
{
    static QHash<QString, TxnConn> r;
    return r;
}
std::atomic<uint64_t> epoch{1};

QString canonical(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

} // namespace

struct Database::Txn {
    sqlite3* db = nullptr;
    QList<Member> members;
    QStringList locked;     // files whose shared open lock we hold

    ~Txn()
    {
        {
            QMutexLocker g(&registryMutex);
            for (const Member& m : members) registry().remove(m.path);
        }
        closeDb(db);
        for (const QString& p : locked) { try { Locks::release(p, LockShared); } catch (...) {} }
        ++epoch;
    }
};

namespace detail {

TxnConn transactionFor(const QString& path)
{
    QMutexLocker g(&registryMutex);
    if (registry().isEmpty()) return {};
    return registry().value(canonical(path));
}

uint64_t transactionEpoch() { return epoch.load(std::memory_order_acquire); }

void checkTransactionAlive(sqlite3* txdb)
{
    if (txdb && sqlite3_get_autocommit(txdb))
        throwEngine(Err::WriteErr, QStringLiteral("The transaction was rolled back after an error: nothing was committed."));
}

} // namespace detail

void Database::StartTransaction(const QStringList& tableNames, FreedPages freed)
{
    if (!connected_) Open();
    if (txn_) throw DatabaseError(DatabaseName + QStringLiteral(": Transaction already active"));
    QList<Member> members;
    for (const QString& name : tableNames) {
        const QString file = findTableFile(folder_, name.trimmed());
        if (file.isEmpty())
            throwEngine(Err::NoSuchTable, QStringLiteral("Table does not exist.\nTable: %1").arg(name));
        const QString path = canonical(file);
        bool known = false;
        for (const Member& m : members) known = known || m.path == path;
        if (known) continue;
        members << Member{path, members.isEmpty() ? QStringLiteral("main") : baseName(QFileInfo(file).fileName())};
    }
    if (members.isEmpty()) throw DatabaseError(DatabaseName + QStringLiteral(": No table given to the transaction"));
    // the first file plus as many as SQLite attaches to one connection
    if (members.size() > 11)
        throwEngine(Err::InvalidParam, QStringLiteral("A transaction holds at most 11 tables (%1 given).").arg(members.size()));

    auto t = std::make_unique<Txn>();
    {
        QMutexLocker g(&registryMutex);
        for (const Member& m : members)
            if (registry().contains(m.path))
                throwEngine(Err::FileLocked, QStringLiteral("Table is locked.\nTable: %1").arg(m.path));
    }
    for (const Member& m : members) {
        Locks::acquire(m.path, LockShared);
        t->locked << m.path;
        Locks::checkCanWrite(m.path);
    }
    t->db = openTableFile(members.first().path, false);
    execSql(t->db, QStringLiteral("PRAGMA journal_mode=DELETE"));
    // changes stay in memory until the commit: the files are never locked against readers
    // (cursors of this process, other programs) while the transaction runs
    execSql(t->db, QStringLiteral("PRAGMA cache_spill=OFF"));
    for (int i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        if (i > 0) {
            if (QFileInfo(m.path).size() == 0)
                throwEngine(Err::HeaderCorrupt, QStringLiteral("Corrupt table/index header.\nFile: %1").arg(m.path), SQLITE_NOTADB);
            Stmt st(t->db, QStringLiteral("ATTACH DATABASE ? AS %1").arg(quoteIdent(m.schema)));
            st.bindText(1, m.path);
            st.exec();
        }
        // the rows live in a table named as the file: unqualified names in statements find them
        TableMeta meta = readMeta(t->db, m.schema);
        ensureInternalName(t->db, meta, baseName(QFileInfo(m.path).fileName()), m.schema);
    }
    // The system's SQLite overwrites every page a change frees with zeros, which the journal
    // must save first: a change that keeps its data in another form leaves them as they are.
    if (freed == FreedPages::Left) execSql(t->db, QStringLiteral("PRAGMA secure_delete=FAST"));
    // write locks on every file from the start: no other writer can slip in between
    execSql(t->db, QStringLiteral("BEGIN IMMEDIATE"));
    t->members = members;
    {
        QMutexLocker g(&registryMutex);
        for (const Member& m : members) registry().insert(m.path, TxnConn{t->db, m.schema});
    }
    txn_ = t.release();
    ++epoch;
}

void Database::Commit()
{
    if (!txn_) throw DatabaseError(DatabaseName + QStringLiteral(": No transaction active"));
    if (sqlite3_get_autocommit(txn_->db)) {
        // SQLite ended the transaction itself after a failure (a full disk, an I/O error):
        // nothing of it is in the files, which is no success
        delete txn_;
        txn_ = nullptr;
        throwEngine(Err::WriteErr, QStringLiteral("The transaction was rolled back after an error: nothing was committed."));
    }
    execSql(txn_->db, QStringLiteral("COMMIT"));
    delete txn_;
    txn_ = nullptr;
}

void Database::Rollback()
{
    if (!txn_) return;
    // SQLite may have rolled back already (a full disk, an interrupted statement)
    if (!sqlite3_get_autocommit(txn_->db)) sqlite3_exec(txn_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    delete txn_;
    txn_ = nullptr;
}

bool Database::InTransaction() const { return txn_ != nullptr; }

static void checkSavepoint(bool active, const QString& dbName, const QString& name)
{
    if (!active) throw DatabaseError(dbName + QStringLiteral(": No transaction active"));
    if (name.isEmpty()) throw DatabaseError(dbName + QStringLiteral(": A savepoint needs a name"));
}

void Database::Savepoint(const QString& name)
{
    checkSavepoint(txn_, DatabaseName, name);
    execSql(txn_->db, QStringLiteral("SAVEPOINT %1").arg(quoteIdent(name)));
}

void Database::ReleaseSavepoint(const QString& name)
{
    checkSavepoint(txn_, DatabaseName, name);
    execSql(txn_->db, QStringLiteral("RELEASE SAVEPOINT %1").arg(quoteIdent(name)));
}

void Database::RollbackToSavepoint(const QString& name)
{
    checkSavepoint(txn_, DatabaseName, name);
    execSql(txn_->db, QStringLiteral("ROLLBACK TO SAVEPOINT %1").arg(quoteIdent(name)));
    ++epoch;   // cursors re-read what they showed
}

} // namespace dbe
