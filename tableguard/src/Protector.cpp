#include <tableguard/Protector.h>

#include <tableguard/Busy.h>
#include <tableguard/Notices.h>
#include <tableguard/Recordings.h>

#include <QFileInfo>

#include <dbe/DamageCheck.h>
#include <orvo/platform/Messages.h>

#include <utility>

namespace tableguard {

TProtector::TProtector(QObject* owner) : GuardBase(ComponentKind::Protector, owner) {}

TProtector::~TProtector() = default;

void TProtector::setNewIndexName(const QString& value) {
    newIndexName_ = value;
    newIndexFieldName_ = QString(QChar(0));
}

void TProtector::setNewIndexFieldName(const QString& value) {
    newIndexFieldName_ = value;
    newIndexName_ = QString(QChar(0));
}

void TProtector::ProtectedOpen() {
    if (!ProtectedTable)
        throw dbe::DatabaseError(QStringLiteral("TProtector: ProtectedTable is not assigned"));
    OpenTable(QStringLiteral("ProtectedOpen"));
}

namespace {
// The table is held by another connection (a lock, a write transaction), not damaged.
bool isBusy(const dbe::EngineError& e) {
    const uint16_t code = e.ErrorCode();
    return code == dbe::Err::FileBusy || code == dbe::Err::FileLocked;
}
} // namespace
// A table that opens may still hold pages that read without an error and give rows that were
// never stored (a cell pointer out of its page reads as a row of nulls): a file small enough is
// checked page by page at its opening, and damage found there is handled as a table that does
// not open.
void TProtector::raiseUnseenDamage() {
    const QString path = ProtectedTable->fileName();
    QString damage = CheckPagesOnOpen ? dbe::FindUnseenDamage(path, PageCheckLimit) : QString();
    if (damage.isEmpty() && CheckRecordingsOnOpen) {
        QStringList ids;
        for (const qint64 id : damagedRecordings(path))
            ids << QString::number(id);
        if (!ids.isEmpty())
            damage = QStringLiteral("Recordings marked compressed whose zlib stream fails its check (row ids ") +
                     ids.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (damage.isEmpty())
        return;
    ProtectedTable->Close();
    throw dbe::EngineError(dbe::Err::FileCorrupt,
                           QStringLiteral("Corrupt file - other than header.\nTable: ") + path + QLatin1Char('\n') + damage,
                           11 /* SQLite's corrupt-file code */);
}

bool TProtector::OpenTable(const QString& callerIn) {
    const QString caller = QStringLiteral("OpenTable called by") + callerIn;
    bool result = false;
    try {
        if (OnStartTest)
            OnStartTest(ProtectedTable);
        QString other;
        bool damageHandled = false;
        // The engine refused the file for damage (not because it is busy): a file of another table
        // (refused for an index of this table it lacks) is repaired as such below, a damaged one now.
        const auto repairDamage = [&](const dbe::EngineError& e) {
            damageHandled = true;
            other = otherTableIn(ProtectedTable);
            LogBDEError(e, other.isEmpty() ? QStringLiteral("trying initial table open - will try to repair now")
                                           : QStringLiteral("trying initial table open"),
                        caller);
            if (!other.isEmpty())
                return;
            RepairTable(true, caller);
            orvo::platform::ProcessMessages();
            try {
                ProtectedTable->Open();
                result = true;
            } catch (const dbe::EngineError& again) {
                LogBDEError(again, QStringLiteral("Re-opening after repair attempt"), caller);
                result = false;
            }
        };
        const QString path = ProtectedTable->fileName();
        // Opens the table and checks it: held by another program, damaged where it reads without
        // an error, another table's file (its fields and indexes say so).
        const auto openAndCheck = [&] {
            // A table another program is writing is not waited for inside the engine, where the
            // host's windows would not be painted: it is found busy at once.
            if (!tableHeldBy(path).isEmpty())
                throw dbe::EngineError(dbe::Err::FileLocked, QStringLiteral("Table is busy.\nTable: ") + path);
            ProtectedTable->Open();
            raiseUnseenDamage();
            result = true;
            other = otherTableIn(ProtectedTable);
        };
        try {
            if (!ProtectedTable->Active()) {
                // What a repair cut short left beside the table goes first.
                finishUnfinishedRepair(ProtectedTable, caller);
                openAndCheck();
            } else {
                result = true;
                other = otherTableIn(ProtectedTable);
            }
        } catch (const dbe::DatabaseError&) {
            // A declared field the file lacks: the table's own older structure passes this on
            // to the host; a file of another table is repaired.
            result = false;
            if (ProtectedTable->Active())
                ProtectedTable->Close();
            other = otherTableIn(ProtectedTable);
            if (other.isEmpty())
                throw;
        } catch (const dbe::EngineError& e) {
            result = false;
            if (ProtectedTable->Active())
                ProtectedTable->Close();
            if (!isBusy(e)) {
                repairDamage(e);
            } else {
                // Busy is not damaged: another program or workstation holds the table. The user
                // is told which table and what holds it, and may wait for it; it is never
                // rebuilt under its holder.
                LogBDEError(e, QStringLiteral("trying initial table open - the table is busy: it is not repaired"), caller);
                QString heldBy = heldByOf(e);
                while (AskWhenBusy && notify(NoticeKind::TableBusy, busyTableText(path, heldBy))) {
                    try {
                        openAndCheck();
                        break;
                    } catch (const dbe::EngineError& again) {
                        result = false;
                        if (ProtectedTable->Active())
                            ProtectedTable->Close();
                        if (!isBusy(again)) {
                            repairDamage(again);
                            break;
                        }
                        heldBy = heldByOf(again);
                    }
                }
                // Ignored (or not to be asked): the table is not waited for; it is opened only
                // when it is free by now, and never repaired while another program holds it.
                if (!result && !damageHandled) {
                    if (!tableHeldBy(path, 0).isEmpty()) {
                        LogInfo(QStringLiteral("Table ") + ProtectedTable->TableName() +
                                    QStringLiteral(" is still held by another program: it is not opened now"),
                                caller);
                    } else {
                        try {
                            openAndCheck();
                        } catch (const dbe::EngineError& again) {
                            result = false;
                            if (ProtectedTable->Active())
                                ProtectedTable->Close();
                            if (!isBusy(again))
                                repairDamage(again);
                            else
                                LogBDEError(again, QStringLiteral("Re-opening after repair attempt"), caller);
                        }
                    }
                }
            }
        }
        if (!other.isEmpty())
            result = repairOtherTable(other, caller);
    } catch (...) {
        if (OnEndTest)
            OnEndTest(ProtectedTable);
        throw;
    }
    if (OnEndTest)
        OnEndTest(ProtectedTable);
    return result;
}

// The file holds another table: made again from the structure backup without its rows, then
// opened when it holds its own table.
bool TProtector::repairOtherTable(const QString& why, const QString& caller) {
    if (ProtectedTable->Active())
        ProtectedTable->Close();
    LogInfo(QStringLiteral("Table ") + ProtectedTable->TableName() + QStringLiteral(" holds another table (") + why +
                QStringLiteral(") - will try to repair now"),
            caller);
    otherTableToRepair_ = why;
    try {
        RepairTable(true, caller);
    } catch (...) {
        otherTableToRepair_.clear();
        throw;
    }
    otherTableToRepair_.clear();
    orvo::platform::ProcessMessages();
    if (const QString still = otherTableIn(ProtectedTable); !still.isEmpty()) {
        LogInfo(QStringLiteral("Table ") + ProtectedTable->TableName() + QStringLiteral(" still holds another table (") +
                    still + QStringLiteral("): it is not opened"),
                caller);
        return false;
    }
    try {
        ProtectedTable->Open();
        return true;
    } catch (const dbe::EngineError& again) {
        LogBDEError(again, QStringLiteral("Re-opening after repair attempt"), caller);
        return false;
    }
}

} // namespace tableguard
