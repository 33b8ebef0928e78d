#include <tableguard/Protector.h>

#include <dbe/DamageCheck.h>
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

// A table that opens may still hold pages that read without an error and give rows that were
// never stored (a cell pointer out of its page reads as a row of nulls): a file small enough is
// checked page by page at its opening, and damage found there is handled as a table that does
// not open.
void TProtector::raiseUnseenDamage() {
    if (!CheckPagesOnOpen)
        return;
    const QString path = ProtectedTable->fileName();
    const QString damage = dbe::FindUnseenDamage(path, PageCheckLimit);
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
        try {
            if (!ProtectedTable->Active()) {
                ProtectedTable->Open();
                raiseUnseenDamage();
            }
            result = true;
        } catch (const dbe::EngineError& e) {
            if (ProtectedTable->Active())
                ProtectedTable->Close();
            LogBDEError(e, QStringLiteral("trying initial table open - will try to repair now"), caller);
            RepairTable(true, caller);
            orvo::platform::ProcessMessages();
            try {
                ProtectedTable->Open();
                result = true;
            } catch (const dbe::EngineError& again) {
                LogBDEError(again, QStringLiteral("Re-opening after repair attempt"), caller);
                result = false;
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
