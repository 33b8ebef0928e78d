#pragma once
// TRebuilder: checks every table of one alias in a single pass (opened with all its indexes,
// index structure compared with the structure backup of the same name under a second alias,
// optionally verified by the table utility) and repairs those that fail. A table that lacks a
// field of its structure backup is given it (dbe::MatchStructure), its rows kept.

#include <tableguard/TableGuard.h>

namespace tableguard {

// Progress of the check: the table, its number, the count, and whether a repair is under way.
using PNextTable = std::function<void(const QString& TestingTableName, int TableNo, int TableCount, bool IsReb)>;

class TRebuilder : public GuardBase {
public:
    explicit TRebuilder(QObject* owner = nullptr);
    ~TRebuilder() override;

    QString ProtectedAlias;
    QString BackUpDataAlias;
    QString BackUpStrAlias;

    QStringList TableNameList() const { return tableNames_; }
    void setTableNameList(const QStringList& names) { tableNames_ = names; }

    PNextTable OnNextTableTest;

    // When set, a table whose files (size, modification time, inode) have not changed since
    // its last clean check is not checked again; the stamps of the clean checks are kept in
    // this file. A table that changed, failed or was repaired is checked at the next pass.
    QString CheckStampFile;
    // The tables the last CheckAlias checked (the others were unchanged since a clean check).
    QStringList CheckedTables() const { return checkedTables_; }

    // Runs the whole pass; always returns false.
    bool CheckAlias();

    // True unless the table utility finds the table damaged.
    bool TUtilTest(dbe::Table* table, const QString& caller);
    // Error level of the table utility's verification of a table file (0 when it cannot run).
    int TUtilVerify(const QString& tablePath, const QString& caller);

    // Compares the index definitions of the table under check with its structure backup; on a
    // difference writes an index-structure record and returns false. A structure backup whose
    // definitions cannot be read is logged and not compared (true).
    bool CompareIndexes(dbe::Table* backup, dbe::Table* table);
    // The fields of the structure backup that the table under check lacks; on any, writes a
    // field-structure record. A side whose fields cannot be read gives none (not compared).
    QStringList MissingFields(dbe::Table* backup, dbe::Table* table);

protected:
    dbe::Table* guardedTable() const override { return checked_; }
    dbe::Table* structureBackUp() const override { return strBackup_; }
    dbe::Table* dataMirror() const override { return dataBackup_; }

private:
    // The stages of CheckAlias, on the tables of the pass.
    struct PassTables;
    void aimPass(PassTables& t);
    void runPass(PassTables& t);
    void aimAtTable(PassTables& t, const QString& name);
    bool checkTable(PassTables& t, const QString& name, int number, int count);
    void giveBackupFields(PassTables& t, const QString& name);
    void endPass(PassTables& t);
    void nextTable(const QString& name, int number, int count, bool isReb);

    QStringList tableNames_;
    QStringList checkedTables_;
    // During CheckAlias only.
    dbe::Table* checked_ = nullptr;
    dbe::Table* strBackup_ = nullptr;
    dbe::Table* dataBackup_ = nullptr;
};

} // namespace tableguard
