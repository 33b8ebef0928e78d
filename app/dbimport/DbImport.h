#pragma once
// The import of another database of the system (the main layout) into the program's database,
// without windows: every patient that does not exist yet is added, every examination and
// measurement appended, the operators, professions, pathologies and prescribers matched by name
// or added. The wizard TfmDbImport drives it.
#include <dbe/Dbe.h>
#include <orvo/platform/ImportRows.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvo99 {

class DbImporter {
public:
    // What a folder offers as a source.
    struct FolderCheck {
        QStringList files;       // the table files of the mask found there (any case)
        bool ownDatabase = false;
        bool ok = false;         // exactly 8 files and not the program's own database
    };
    static QStringList fileMask();
    static FolderCheck CheckFolder(const QString& folder);

    struct Counts {
        int patients = 0, examens = 0, mesures = 0, prescripteurs = 0, pathologies = 0, professions = 0, users = 0,
            present = 0;
    };
    struct Hooks {
        std::function<void()> pump;
        std::function<void(int max)> started;
        std::function<void(int position)> progress;
        std::function<void(const Counts&)> counted;
        std::function<void(const QString& line)> report;
        // tests: called before each row is posted ("patient", "examen", "mesure"), may raise
        std::function<void(const QString& step)> beforePost;
    };

    // Opens the eight tables of the database "DB".
    DbImporter();
    ~DbImporter();
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Connects "DBImport" under the alias ORVO_IMPORT (in this run only) on the folder and opens
    // the source tables read-only; raises engine errors.
    void Connect(const QString& folder);
    void Disconnect();
    Counts sourceCounts() const { return source_; }

    // Imports every source patient, each with everything it brings in one transaction, and
    // writes IMPORT.TXT in the program folder. A failed patient brings nothing; a failed
    // examination brings none of its measurements; a failed measurement leaves no row.
    void Run();
    bool running() const { return running_; }
    Counts counts() const { return counts_; }
    // AppDir + "IMPORT.TXT".
    static QString reportFile();

private:
    struct Src;
    struct Dst;
    bool AppendPatient();
    bool AppendExamen();
    void AppendMesure();
    void count(int Counts::*field);
    void fail(const QString& text, const QString& ident, const std::exception& e);
    void post(dbe::Table& t, const char* step);

    Hooks hooks_;
    Counts source_, counts_;
    std::unique_ptr<dbe::Database> importDb_;
    std::unique_ptr<Src> src_;
    std::unique_ptr<Dst> dst_;
    orvo::platform::ReferenceTables refs_;
    dbe::Database* db_ = nullptr;
    int CurrentUser = 0;
    bool running_ = false;
};

} // namespace orvo99
