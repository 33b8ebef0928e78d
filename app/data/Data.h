#pragma once
// The data module of Orvo99: the two database connections, every table cursor and query the
// windows work on, the table protection wired to each table, the schema upgrade of a version-1
// database, and the delete cascade (patient -> examinations -> measurements -> acquisitions).
#include <dbe/Dbe.h>
#include <tableguard/Protector.h>
#include <tableguard/Rebuilder.h>

#include <QObject>

class QWidget;
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <utility>

namespace orvo99 {

// The data module's open dialog: an existing file through the dialog service.
struct TOpenDialog {
    QString Title = QStringLiteral("Choisissez un nom de fichier");
    QString Filter = QStringLiteral("Fichiers échange Orvo (*.ORV *.orv)");
    QString FileName;   // the file chosen (also where the dialog starts)
    // True (FileName replaced) when a file was chosen.
    bool Execute(QWidget* parent = nullptr);
};

// The data module's save dialog: a file to write through the dialog service; the default
// extension is added to a chosen name that has none.
struct TSaveDialog {
    QString Title = QStringLiteral("Choisissez un nom de fichier");
    QString Filter;       // "Fichiers bitmaps (*.bmp)"
    QString DefaultExt;   // "bmp"
    QString FileName;     // the file proposed, then the file chosen
    // True (FileName replaced by the absolute path) when a file was chosen.
    bool Execute(QWidget* parent = nullptr);
};

// The please-wait window of the data module's long steps (schema upgrade, storage order, table
// check). The program's windows give it; nothing is shown while it is not given.
struct WaitNotice {
    std::function<void(const QString& text)> show;   // shown (made when there is none) with the text
    std::function<void()> close;                      // closed and freed
    std::function<void()> hide;                       // hidden, kept for the next notice
};

class TF_Data : public QObject {
    Q_OBJECT
public:
    explicit TF_Data(QObject* parent = nullptr);
    ~TF_Data() override;

    // Opens the database (aliases, upgrade, checks, protected opens). Does not raise: a fatal
    // problem shows its message and sets TerminateRequested.
    void F_DataCreate();
    void F_DataDestroy();
    // Writes the aliases of this start (ORVOQMR, ORVOQMR_SAVE) into the aliases file that the
    // other programs (maintenance, curve editor) read. The program calls it once its database
    // has opened and the library came up on it: a start that fails leaves the file naming the
    // practice that worked before.
    void SaveAliases();

    // The data module asked the program to end (alias missing, tables that cannot be opened,
    // failed upgrade).
    bool TerminateRequested = false;
    // Called when the module asks the program to end (the program block quits its loop).
    std::function<void()> OnTerminate;

    // Deletes the current row of tPat, tExa or tMes with everything that hangs on it, in one
    // transaction; the acquisitions go afterwards through OVDelete. Raises on failure, leaving
    // every row as it was.
    void DeleteRow(dbe::Table& table);

    // Posts the new row of child (an examination, a measurement) only while the row it hangs on
    // still exists: the row of parentTable whose parentKey equals the new row's childField. The
    // look and the post are one transaction on the child's table, which every deletion of a
    // parent (DeleteRow) takes too, so that a deletion on another workstation cannot slip in
    // between. Raises EngineError MasterMissing when that row is gone (the new row stays in
    // insert, nothing is written).
    void PostUnder(dbe::Table& child, const QString& parentTable, const QString& parentKey, const QString& childField);

    // --- connections
    std::unique_ptr<dbe::Database> DB, DBBackup;

    // --- tables
    dbe::Table tPat, tExa, tMes, tData;
    dbe::Table tPres, tProf, tPath, tUser;
    dbe::Table tProfs, tPaths, tPress;
    dbe::Table tPat2, tExa2, tMes2;
    dbe::Table tUsers, tClefs;
    dbe::Table tPatBak, tExaBak, tMesBak, tProfBak, tPresBak, tPathBak, tUserBak, tDataBak;
    // The measurement library's own tables (its plates, the normality curves it reads at its start):
    // checked and repaired at the start like the others, then closed (the library opens its own).
    dbe::Table tPlates, tRefValue, tPlatesBak, tRefValueBak;

    // --- dialogs
    TOpenDialog OpenDia;
    TSaveDialog SaveDia;

    // --- queries
    dbe::Query QUpgrade1_2, DQ_1, qStatCpt, QStatCptM, QStatCptF, qListPres, qListPath, qListProf;
    // The statement qStatCpt is given at creation and again when the statistics close.
    static QStringList statDesignText();
    // The design statements of the three patient lists (0 prescriber, 1 pathology, 2 profession).
    QStringList listDesignText(int kind) const { return listDesign_[kind < 0 || kind > 2 ? 0 : kind]; }
    dbe::Query& listQuery(int kind) { return kind == 1 ? qListPath : kind == 2 ? qListProf : qListPres; }

    // --- protection
    tableguard::TProtector PrPat, PrExa, PrMes, PrProf, PrPres, PrPath, PrUser, prData;
    tableguard::TProtector prPlates, prRefValue;
    tableguard::TRebuilder Rebuilder;

    // Repair notices.
    void PrPatStartRebuild(dbe::Table* table, bool& Continue);
    void PrPatEndRebuild(dbe::Table* table, bool Successful);
    void RebuilderEndRebuild(dbe::Table* table, bool Successful);
    // Fills the prescriber's calculated name.
    void tPresCalcFields(dbe::DataSet& ds);
    // A move of tUsers to another row chooses that operator; a move that stays on its row (a
    // refresh, First on the first row) chooses nobody.
    void tUsersAfterScroll(dbe::DataSet& ds);
    // While the operator list is edited (held), the moves of tUsers are no choice of operator:
    // tUsersAfterScroll leaves the current operator as it is. When the last hold ends, tUsers
    // goes back, quietly, to the current operator's row; when the current key names no row
    // (nobody chosen yet), nobody becomes current.
    void holdOperator();
    void releaseOperator();

    // The error log of the table protection and of the delete cascade.
    QString errorLogFile() const;

    // A table found damaged while it was read (a recording on a damaged page of Data.DB): the
    // log's engine-error record (otherInfo says where), and the table is checked whole and
    // repaired at the next start, whatever its size (its name is kept in the data folder's
    // tableCheckFile until then).
    void tableDamagedWhileRead(dbe::Table& table, const QString& otherInfo);
    QString tableCheckFile() const;
    // Why Data.DB does not open now, as a French sentence: another program holds it, its repair
    // at this start lacked room on the disk, or the engine's reason (acquisitionTableProblem).
    QString acquisitionTableNotOpen() const;

    // Test hook: called before each Mesure row of a cascade is deleted.
    std::function<void(int fkDat)> BeforeMesureDelete;

    WaitNotice Wait;

private:
    void tPatBeforeDelete(dbe::DataSet&);
    void tExaBeforeDelete(dbe::DataSet&);
    void tMesBeforeDelete(dbe::DataSet&);
    void requestTerminate(const QString& message);
    bool setUpAliases();
    void upgradeIfNeeded(bool fieldMissing);
    void reorderStorageIfNeeded();
    // The tables of the data folder another program holds now, each said with Retry / Ignore;
    // those the user chose not to wait for (their file names).
    QStringList tablesHeldElsewhere(const QString& dataFolder);
    void afterCascade(bool committed);
    void showWait(const QString& text) { if (Wait.show) Wait.show(text); }
    void closeWait() { if (Wait.close) Wait.close(); }
    // The guards of the tables the module opens, the acquisition table's, then the library's.
    std::array<tableguard::TProtector*, 10> tableProtectors()
    {
        return {&PrPat, &PrExa, &PrMes, &PrProf, &PrPres, &PrPath, &PrUser, &prData, &prPlates, &prRefValue};
    }

    QStringList listDesign_[3];
    QList<int> cascadeAcquisitions_;
    int cascadeDepth_ = 0;
    int operatorHolds_ = 0;
    QString lastRepairNotice_;   // the failed repair's notice last shown (the same one is not shown twice running)
    // The plate table made again or rebuilt: the delivered plates it lacks are put back; the
    // sentence that says so, empty when none was put back.
    QString putBackPlates();
    QStringList missingAtStart_;   // the tables missing from the database at the start (file names)
    QStringList platesPutBack_;    // the delivered plates put back at this start
    int operatorRow_ = 0;   // PK_USE of the row tUsers last stood on (0: none)
};

// The data module of the program (nullptr before it is created).
TF_Data* F_Data();
void setF_Data(TF_Data* module);

// The account of a table repair for the user: rows rescued and set aside (and where), what
// could not be read, where the copy of the damaged file is; empty when no repair ran.
// A file that held another table is said as such, with where the last safety copy of the table
// is (safetyCopy: a table of the practice's data, not a structure backup).
QString repairAccountText(const tableguard::RepairAccount& account, const QString& tableFile, bool safetyCopy = true);
// A repair that failed for lack of room: the disk is full, the room the repair of the table needs
// and the room there is, and that the next start repairs it once room is made.
QString diskFullText(const tableguard::RepairAccount& account, const QString& tableFile);
// What the user is told at the start when the database folder, or table files in it, cannot be
// written; empty when they can.
QString readOnlyDataText(const QString& folder);
// Where the last safety copy of a table is: the copy in the folder of the end-of-program copy
// (IniSaveDir) with its date, or that there is none.
QString safetyCopyText(const QString& tableFile);
// The notice of tables missing from the database at the start (each with whether it was made
// again): their rows are lost (the rows of other tables that referred to them are kept), where
// the last safety copy of each is, what to do; empty for none. platesPutBack: the delivered plates
// put back into a plate table made again (said in its place).
QString missingTablesText(const QList<std::pair<QString, bool>>& tables, const QStringList& platesPutBack = {});

// "La version de base de donnée ne correspond pas." and what to do: close the program and run
// the maintenance program's upgrade.
QString versionMismatchMessage();
// Whether the acquisition table of database "DB" lacks a field that the measurement library
// reads (ZIPPED, added by the maintenance program's upgrade).
// Why the acquisition table Data.DB does not open, as a French sentence (empty when it opens).
QString acquisitionTableProblem();
bool acquisitionTableOutdated();
// Why Data.DB cannot be read now when another program holds it (its write transaction), as a
// French sentence; empty when nothing holds it. Asks without waiting.
QString acquisitionTableHeld();
// Whether the recording of acquisition id (its row of Data.DB, database "DB") is marked compressed
// and its bytes fail their stream's check: the table is damaged at that row.
bool storedRecordingDamaged(int32_t id);

// Shows an engine or other error the way the program shows every unexpected error.
void ShowError(const std::exception& e);
// The sentence the user reads for an error (orvo::platform::ErrorText).
QString errorText(const std::exception& e);
// The engine's own text of an error, as the logs keep it.
QString engineText(const std::exception& e);

} // namespace orvo99
