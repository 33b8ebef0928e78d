#include <tableguard/Protector.h>

#include <tableguard/Notices.h>

#include <QFileInfo>

#include <orvo/platform/Messages.h>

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

bool TProtector::OpenTable(const QString& callerIn) {
    const QString caller = QStringLiteral("OpenTable called by") + callerIn;
    bool result = false;
    try {
        if (OnStartTest)
            OnStartTest(ProtectedTable);
        try {
            if (!ProtectedTable->Active()) {
                const QDateTime written = QFileInfo(ProtectedTable->fileName()).lastModified();
                ProtectedTable->Open();
                // A table an older repair left empty gets its rows back (it is closed for that).
                finishInterruptedRepair(ProtectedTable, written, caller);
                if (!ProtectedTable->Active())
                    ProtectedTable->Open();
            }
            result = true;
        } catch (const dbe::EngineError& e) {
            if (ProtectedTable->Active())
                ProtectedTable->Close();
            bool repair = true;
            if (isBusy(e)) {
                // Busy is not damaged: another program or workstation holds the table. The user
                // is asked to wait for it; it is never rebuilt under its holder.
                LogBDEError(e, QStringLiteral("trying initial table open - the table is busy: it is not repaired"), caller);
                repair = false;
                while (notify(NoticeKind::LockRefused, lockRefusalText(ProtectedTable->TableName()))) {
                    try {
                        ProtectedTable->Open();
                        result = true;
                        break;
                    } catch (const dbe::EngineError& again) {
                        if (ProtectedTable->Active())
                            ProtectedTable->Close();
                        if (!isBusy(again)) {
                            LogBDEError(again, QStringLiteral("trying initial table open - will try to repair now"), caller);
                            repair = true;
                            break;
                        }
                    }
                }
            } else {
                LogBDEError(e, QStringLiteral("trying initial table open - will try to repair now"), caller);
            }
            if (repair) {
                RepairTable(true, caller);
                orvo::platform::ProcessMessages();
            }
            if (!result) {
                try {
                    ProtectedTable->Open();
                    result = true;
                } catch (const dbe::EngineError& again) {
                    LogBDEError(again, QStringLiteral("Re-opening after repair attempt"), caller);
                    result = false;
                }
            }
        }
    } catch (...) {
        if (OnEndTest)
            OnEndTest(ProtectedTable);
        throw;
    }
    if (OnEndTest)
        OnEndTest(ProtectedTable);
    return result;
}

} // namespace tableguard
