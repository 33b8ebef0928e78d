#pragma once
// A transaction of a database that goes together or not at all: started over the tables when
// the guard is made, committed by commit(), rolled back when the guard goes still open (an
// error on the way). With no database (nullptr) it does nothing, for callers whose database
// may be missing.

#include <dbe/Session.h>

#include <QStringList>

namespace dbe {

class TransactionGuard {
public:
    TransactionGuard(Database* db, const QStringList& tableNames,
                     Database::FreedPages freed = Database::FreedPages::Cleared)
        : db_(db)
    {
        if (db_) db_->StartTransaction(tableNames, freed);
    }
    ~TransactionGuard() { rollback(); }
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    // Raises as Database::Commit does; the guard then still rolls the transaction back.
    void commit()
    {
        if (db_) db_->Commit();
        db_ = nullptr;
    }
    // Rolls back now (before cursors read the files again, say); raises nothing.
    void rollback() noexcept
    {
        if (db_ && db_->InTransaction()) {
            try {
                db_->Rollback();
            } catch (...) {
            }
        }
        db_ = nullptr;
    }

private:
    Database* db_;
};

} // namespace dbe
