#pragma once
// Table protection: the repair procedures shared by the protected table (TProtector) and the
// alias-wide check (TRebuilder), and the table-utility binding (TBDEUtil).
//
// A repair takes the engine's persistent exclusive lock on the table, may let the table
// utility (TUTIL32.so in the program folder) rebuild it, and otherwise rebuilds it from a
// structure backup: a work table is made from the backup, every row that can still be read is
// moved into it, and only when that move is complete is the damaged table replaced by the
// backup's structure and the rows copied back. Before any replacement the damaged file is kept
// beside the table under a dated name ("Patient_20261213_080102.damaged"), so no row is ever
// lost. Every engine error and every step is written to the log file (ErrorLog.h).

#include <dbe/Dbe.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvo::base { class SharedLibrary; }
namespace orvo::common { struct TableSpec; }

namespace tableguard {

struct SalvageResult;
class ProblemTable;

using TStartTest = std::function<void(dbe::Table* aProtectedTable)>;
using TEndTest = std::function<void(dbe::Table* aProtectedTable)>;
using TStartRebuild = std::function<void(dbe::Table* aProtectedTable, bool& Continue)>;
using TEndRebuild = std::function<void(dbe::Table* aProtectedTable, bool Successful)>;

// The two component kinds each hold their own table-utility library and work-table names.
enum class ComponentKind { Protector, Rebuilder };

// The table utility's file in the program folder.
extern const char* const TUtilLibraryFile;  // "TUTIL32.so"

// A session of the table utility. The library of a component kind is loaded (by absolute path
// from the program folder) by the first object of that kind that finds none, and stays loaded
// for the rest of the process.
class TBDEUtil {
public:
    explicit TBDEUtil(ComponentKind kind);
    virtual ~TBDEUtil();
    TBDEUtil(const TBDEUtil&) = delete;
    TBDEUtil& operator=(const TBDEUtil&) = delete;

    bool Loaded() const { return loaded_; }
    ComponentKind Kind() const { return kind_; }
    uint16_t Session = 0;   // written by TUInit

    // The library of a kind, or nullptr when none is held.
    static orvo::base::SharedLibrary* Library(ComponentKind kind);

private:
    ComponentKind kind_;
    bool loaded_ = false;
};

// Folder of a table's database, ending with exactly one '/': the PATH parameter of the alias
// named by databaseName (read by its key, whole); when that is not an alias, the folder the
// session resolves the name to (database objects, folders); else the name itself.
QString databaseFolder(const QString& databaseName);
// Path of a table file in a folder: the existing file whatever its case; ".DB" is added to a
// name without extension.
QString tableFilePath(const QString& folder, const QString& tableName);

// What the last repair of a component did: the account its host gives the user and the log's.
struct RepairAccount {
    bool ran = false;             // a repair got past its lock
    bool replaced = false;        // the table was rebuilt (by the table utility or internally)
    bool complete = false;        // rebuilt with nothing left behind
    bool byUtility = false;       // the table utility rebuilt it
    int rowsRescued = 0;          // rows in the rebuilt table
    int rowsSetAside = 0;         // rows and records kept in a problem or key-violation table
    int recordsUnreadable = 0;    // records found that could not be decoded
    int textsRepaired = 0;        // rows rescued with damaged characters (each read as U+FFFD)
    int pagesUnreadable = 0;      // pages that may have held rows and could not be read
    QString damagedCopy;          // the copy of the damaged file kept beside the table (path)
    QString otherTable;           // the file held another table (why): made again empty, its rows
                                  // are only in the damaged copy
    QStringList setAsideIn;       // the tables holding what was set aside (paths)
    // Why a repair that failed could not rebuild the table, when it is known.
    enum class Cause { Unknown, DiskFull, NotATable };
    Cause cause = Cause::Unknown;
    qint64 bytesNeeded = 0;       // DiskFull: the room the repair needs in the table's folder
    qint64 bytesFree = 0;         // DiskFull: the room there is
};

// The repair procedures. Not used directly: TProtector and TRebuilder derive from it.
class GuardBase : public QObject {
public:
    ~GuardBase() override;

    // --- properties shared by both components
    QString ErrorLogFile;
    bool IsKillData = false;
    bool TUtilDLLinstalled = false;
    bool UseTUtilForTest = false;
    bool UseTUtilForRepair = false;
    QString Driver = QStringLiteral("STANDARD");
    // Fields a rebuilt table holds whatever its structure backup holds: those the programs read.
    // They are added to the backup's structure when the damaged file's own field list cannot be
    // read; when it can, every field of that list is kept instead, so a repair never makes a
    // table with fewer fields than it had.
    QList<dbe::FieldDef> RequiredFields;
    // The program's own definition of a table file (by its file name), nullptr when it has none.
    // A table whose file holds another table by that definition (dbe::OtherTableReason: the file
    // of one table copied over another's) is made again from its structure backup, without the
    // rows it holds (they are another table's; the file is kept as a damaged copy), and a
    // structure backup holding another table is neither rebuilt from nor made like its table.
    // Unset: every file is taken as its own table.
    std::function<const orvo::common::TableSpec*(const QString& tableFile)> OwnDefinition;

    TStartTest OnStartTest;
    TEndTest OnEndTest;
    TStartRebuild OnStartRebuild;
    TEndRebuild OnEndRebuild;

    // --- procedures (each takes the name of its caller and extends that chain)
    bool TestTable(dbe::Table* table, const QString& caller);
    bool RepairTable(bool useTUtil, const QString& caller);
    bool DeleteIndexes(dbe::Table* table, const QString& caller);
    bool CopyTable(dbe::Table* source, dbe::Table* dest, const QString& caller);
    bool CopyTableBDE(dbe::Table* source, dbe::Table* dest, bool testSource, const QString& caller);
    bool CopyTableAPI(dbe::Table* source, dbe::Table* dest, const QString& caller, bool testSource, bool lzCopy);
    static bool CopyFileLZ(const QString& source, const QString& dest);

    void LogBDEError(const dbe::EngineError& error, const QString& otherInfo, const QString& caller);
    void LogTUtilError(orvo::base::SharedLibrary* library, uint16_t code, const QString& otherInfo,
                       const QString& caller);
    void LogInfo(const QString& info, const QString& caller);

    // --- table utility
    bool TUtilRepair(dbe::Table* table, dbe::Table* backup, const QString& caller);
    // Paths of the utility's tables for one verification and rebuild.
    struct TUtilNames {
        QString verifyTable, errorTable, backupTable, keyViolTable, problemTable;
    };
    int TUtilVerifyAndRebuild(const QString& tablePath, const QString& backupPath, const TUtilNames& names,
                              const QString& caller);
    TBDEUtil* Utility() const { return util_; }

    // Copies of damaged table files kept by the repairs of this component (newest last).
    QStringList KeptCopies() const { return keptCopies_; }
    // The account of the last repair (ready when OnEndRebuild fires).
    const RepairAccount& LastRepair() const { return lastRepair_; }

    // The work table of the rebuild (owned).
    dbe::Table* WorkTable() const { return work_.get(); }

    // Called with the name of each step of a rebuild as it is reached ("utility rebuilt", "work
    // table filled", "rebuilt table written", "replaced"): lets a test stop a repair there. Unset
    // in the programs.
    std::function<void(const QString& step)> OnRepairStep;

protected:
    GuardBase(ComponentKind kind, QObject* owner);

    // The roles of the repair.
    virtual dbe::Table* guardedTable() const = 0;
    virtual dbe::Table* structureBackUp() const = 0;
    virtual dbe::Table* dataMirror() const = 0;

    // Creates the utility object when needed; clears TUtilDLLinstalled when its library did not load.
    void ensureUtility();
    // Releases the utility object (TRebuilder ends its session; TProtector keeps it for the process).
    void dropUtility();

    // Why the table's file holds another table than its own definition (OwnDefinition: its key
    // field missing, or the fields and indexes of another table of the programs), empty when it
    // holds its own, has no definition or cannot be read.
    QString otherTableIn(dbe::Table* table) const;
    // Set before RepairTable for a table found holding another table (why): that repair makes it
    // again from its structure backup without the rows it holds.
    QString otherTableToRepair_;

    // The engine's status check: a nonzero status raises an engine error carrying it.
    uint16_t checkStatus(uint16_t status);

    ComponentKind kind_;
    std::unique_ptr<dbe::Table> work_;
    TBDEUtil* util_ = nullptr;

    // A repair cut short after it marked the table (RepairMark.cpp): what it would have removed
    // once its new table was in place (its work table, the table utility's backup of the old file,
    // a new table that did not take the old one's place) is removed, while no other program holds
    // the table. The table itself is left as it is: the damaged one, repaired again when it is
    // opened, or the whole new one.
    void finishUnfinishedRepair(dbe::Table* table, const QString& caller);
    // The mark of the current repair: written before the new table takes the damaged one's place,
    // naming the damaged copy kept and the files to remove once done (each with its inode and size;
    // tableAsLeftover: a file to be made as a second name of the table's own file).
    void markRepairUnfinished(dbe::Table* table, const QStringList& leftovers, const QString& tableAsLeftover = {});
    void unmarkRepair(dbe::Table* table);

    // The text of the Retry/Ignore notice of a table another program holds.
    QString lockRefusalText(const QString& tableName) const;

private:
    bool testCopiedTable(dbe::Table* dest, const QString& caller);
    QString textDamaged(bool tutilConfigured) const;
    QString workTableName() const;
    QString problemTableName() const;
    QString utilityLeftBehindText(dbe::Table* table, const QString& caller);
    std::unique_ptr<dbe::Database> openPrivateDatabase(dbe::Table* table);
    bool keepDamagedCopy(dbe::Table* table, const QString& caller);
    void setAsideOldWorkTable(const QString& caller);
    bool mirrorStep(dbe::Table* table, dbe::Table* backup, dbe::Table* mirror, QString& stage, const QString& caller);
    QString tutilErrorString(orvo::base::SharedLibrary* library, uint16_t code, bool* available);
    void errorBox(const QString& text);

    // The stages of RepairTable, in their order, on the repair under way.
    struct RepairRun;
    bool hostLetsRepair(RepairRun& run);
    void closeForRepair(dbe::Table* table);
    bool lockForRepair(RepairRun& run);
    bool repairedMeanwhile(RepairRun& run);
    void startAccount();
    bool repairLocked(RepairRun& run, bool useTUtil);
    void testBackups(RepairRun& run);
    void repairWithUtility(RepairRun& run, bool useTUtil);
    void rebuildInternally(RepairRun& run);
    void rebuildFromBackup(RepairRun& run);
    void makeWorkTable(RepairRun& run);
    void probeDamagedTable(RepairRun& run);
    void refuseReplacement(RepairRun& run, const SalvageResult& moved);
    void replaceFromWorkTable(RepairRun& run, const SalvageResult& moved, const ProblemTable& problems, int workRows);
    void accountInternalRebuild(RepairRun& run, const SalvageResult& moved, const ProblemTable& problems);
    void failedReplacement(RepairRun& run, const dbe::EngineError& e);
    void buildRebuiltTable(RepairRun& run, const QString& rebuilt, int workRows);
    void putRebuiltInPlace(RepairRun& run, const QString& rebuilt, const QString& target);
    void removeUtilityBackup(RepairRun& run);
    void cleanUpFailedRepair(RepairRun& run);
    void stepReached(const QString& step);
    bool finalTest(RepairRun& run);
    bool replaceOtherTable(RepairRun& run);
    void endRepair(RepairRun& run, bool result);

    void accountUtilityRebuild(dbe::Table* table);
    // The fields a rebuild of the table must give it beyond those of its structure backup (see
    // RequiredFields), in the order the damaged file (else RequiredFields) has them.
    // A table file holding another table (otherTable) gives only RequiredFields.
    QList<dbe::FieldDef> fieldsBackupLacks(dbe::Table* table, dbe::Table* backup, bool otherTable = false) const;

    QStringList keptCopies_;
    RepairAccount lastRepair_;
    QStringList utilityTables_;    // problem and key-violation tables the utility's last rebuild wrote
    QString damagedCopy_;          // the copy of the table kept by the current repair
    bool copyKeptThisRepair_ = false;
    int lastRebuildCode_ = -1;     // status of the utility's last rebuild (-1: none ran)
    QString utilityBackup_;        // where the utility's last rebuild kept the old file
};

namespace detail {
// Process-wide test hook: forgets the libraries held by both component kinds, so that a test
// can load the utility from another program folder. Never used by the programs.
void forgetTUtilLibrariesForTests();
} // namespace detail

} // namespace tableguard
