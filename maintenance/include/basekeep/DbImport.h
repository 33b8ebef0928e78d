#pragma once
// The import of another database of the suite (layout A or B) into the database "DB"
// (layout B), without windows. The wizard TfmDbImport drives it.
#include <QDate>
#include <QString>
#include <QStringList>

#include <dbe/Dbe.h>
#include <orvo/platform/ImportRows.h>

#include <functional>
#include <memory>

namespace basekeep {

class MaintLog;

// Whole years from birth to today.
int PatientAge(const QDate& birth, const QDate& today);

// The day the import takes as today (tests fix it); nullptr restores the system date.
void SetImportToday(std::function<QDate()> today);
QDate ImportToday();

// ORVO.INI [Options] AgeAdulte, else the same key of DURSEL.INI, else 14.
int ReadAgeAdulte();

// The text of an error and the message of a failed step, shared with the main program's import.
using orvo::platform::ErrorText;
using orvo::platform::StepMessage;

class DbImporter {
public:
    // What a folder offers as a source.
    struct FolderCheck {
        QStringList files;       // the table files of the mask found there
        bool ownDatabase = false;
        bool ok = false;         // exactly 8 files and not the program's own database
        bool hasPosturo = false, hasJeu = false, hasNorme = false;
        QString userTable;       // "User.db" when present, else "Users.db"
    };
    static QStringList fileMask();
    static FolderCheck CheckFolder(const QString& folder);

    struct Counts {
        int patients = 0, examens = 0, mesures = 0, pathologies = 0, prescripteurs = 0, professions = 0, users = 0,
            jeux = 0, normes = 0, present = 0;
    };
    struct Hooks {
        std::function<void()> pump;
        std::function<void(int max)> started;
        std::function<void(int position)> progress;
        std::function<void(const Counts&)> counted;
        std::function<void(const QString& line)> report;
    };

    DbImporter();
    ~DbImporter();
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Connects "DBImport" under the alias ORVO_IMPORT on the folder and opens the source
    // tables; raises engine errors.
    void Connect(const QString& folder, const FolderCheck& check);
    void Disconnect();
    Counts sourceCounts() const { return source_; }
    bool hasNorme() const { return check_.hasNorme && check_.hasPosturo; }
    bool hasJeu() const { return check_.hasJeu; }

    // Imports every source patient (one transaction each), writing IMPORT.log.
    void Run();
    bool running() const { return running_; }
    Counts counts() const { return counts_; }
    int AgeAdulte = 14;

private:
    struct Src;
    struct Dst;
    bool AppendPatient();
    bool AppendExamen();
    void AppendMesure();
    void AppendJeu();
    void count(int Counts::*field);
    void fail(const QString& text, const QString& ident, const std::exception& e);

    Hooks hooks_;
    FolderCheck check_;
    Counts source_, counts_;
    std::unique_ptr<dbe::Database> importDb_;
    std::unique_ptr<Src> src_;
    std::unique_ptr<Dst> dst_;
    orvo::platform::ReferenceTables refs_;
    int CurrentUser = 0;
    bool running_ = false;
};

} // namespace basekeep
