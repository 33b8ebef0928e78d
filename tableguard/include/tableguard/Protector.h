#pragma once
// TProtector: guards one table. ProtectedOpen opens it; when the engine reports an error the
// table is repaired (table utility, then the rebuild from the structure backup), tested and
// opened again. Non-engine errors (a declared field the table lacks ...) pass through unchanged,
// but for a file that holds another table than its own (OwnDefinition): such a file, whether it
// opens or not, is made again from the structure backup (its rows are another table's) and a
// table still holding another table after that is not opened.

#include <tableguard/TableGuard.h>

#include <dbe/DamageCheck.h>

namespace tableguard {

class TProtector : public GuardBase {
public:
    explicit TProtector(QObject* owner = nullptr);
    ~TProtector() override;

    // Stored only; assigning one sets the other to a one-character string holding NUL.
    QString NewIndexName() const { return newIndexName_; }
    void setNewIndexName(const QString& value);
    QString NewIndexFieldName() const { return newIndexFieldName_; }
    void setNewIndexFieldName(const QString& value);

    dbe::Table* ProtectedTable = nullptr;   // not owned
    dbe::Table* DataMirrorTable = nullptr;  // not owned
    dbe::Table* StructureBackUp = nullptr;  // not owned

    // A table file that opens is checked for pages that read without an error yet hold damage
    // (when it is small enough: dbe::OpenCheckLimit); damage found is repaired as a table that
    // does not open.
    bool CheckPagesOnOpen = true;
    // The largest file checked so; the host lifts it for a table found damaged while it was
    // read (the check of the next opening then reads the whole file).
    qint64 PageCheckLimit = dbe::OpenCheckLimit;
    // The opening also reads every recording marked compressed (Recordings.h) and repairs the
    // table when one is damaged: set by the host for a table found damaged while it was read.
    bool CheckRecordingsOnOpen = false;
    // A table another program holds (busy, not damaged) is said with Retry / Ignore (NoticeKind::
    // TableBusy); cleared by a host that has asked already and was told not to wait for it.
    bool AskWhenBusy = true;

    void ProtectedOpen();
    bool OpenTable(const QString& caller);

protected:
    dbe::Table* guardedTable() const override { return ProtectedTable; }
    dbe::Table* structureBackUp() const override { return StructureBackUp; }
    dbe::Table* dataMirror() const override { return DataMirrorTable; }

private:
    bool repairOtherTable(const QString& why, const QString& caller);

    void raiseUnseenDamage();
    QString newIndexName_;
    QString newIndexFieldName_;
};

} // namespace tableguard
