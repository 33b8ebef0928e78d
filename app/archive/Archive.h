#pragma once
// The examination archive without windows: the export of one patient's ticked examinations into
// the four temporary tables and a ".ORV" zip of them, and the import of such an archive into the
// database. The wizards TfmExport and TfmImport drive them.
#include <dbe/Dbe.h>

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvo::platform { struct ZipProgress; }

namespace orvo99 {

// The four temporary tables, as their files are named in the data folder and in an archive.
const QStringList& archiveTableFiles();

struct ArchiveHooks {
    std::function<void()> pump;                      // between rows (pending messages)
    std::function<void(int max)> started;            // the progress bar's maximum
    std::function<void(int position)> progress;      // its position
    std::function<void(int64_t total)> zipStarted;   // bytes the zip operation will process
    std::function<void(int64_t bytes)> zipProcessed; // bytes processed since the last call
    std::function<void(int rows)> rowWritten;        // tests: after each row written to the database
};

// "NOM_PRENOM" with every blank replaced by "_" and only letters (accents kept), digits, "_" and
// "-" kept (the archive's default name, without extension): `O'Brien`, `"Zoé"` give OBrien_Zoé.
// With a birth date it follows as "_dd-MM-yyyy", so that namesakes get archives of their own:
// LEGRAND_Hélène_03-09-1962.
QString archiveBaseName(const QString& nom, const QString& prenom, const QDate& birth = QDate());
// Whether a file name ends with ".ORV", in any case.
bool hasArchiveExtension(const QString& fileName);

// Where an export notes the partial archive it writes while it runs: "exports" beside the
// aliases file of this user.
QString exportNotesFolder();
// Removes the partial archives (hidden files beside their destination) that exports killed
// before their end left; an export still running keeps its own. The program's start and every
// export call it. Returns the number of files removed.
int removeExportLeftovers();

class TArchiveExport {
public:
    // Opens its own cursors on the patient (index "Patient_Existant"), its examinations, their
    // measurements and acquisition rows (each a detail of the previous) in database "DB".
    TArchiveExport();
    ~TArchiveExport();
    void setHooks(ArchiveHooks hooks) { hooks_ = std::move(hooks); }

    dbe::Table Patient, Examen, Mesure, Data;

    // The patient list shows only the operator's patients when on; the key is read as a number
    // (a key that is no number shows no patient).
    void setOperatorFilter(bool on, const QString& operatorKey);
    // The patient of that key (the list stays where it was when the list does not show it).
    // By key: two patients may share a name and a first name.
    bool locatePatient(qint64 key);
    bool patientHasExamens();
    // Moves to the first ticked examination (FLAG2 = 1); false when none is ticked.
    bool findTicked();

    // Fills the temporary tables of the data folder with the patient and its ticked examinations
    // (one transaction); raises on failure.
    void ExportData();
    // ExportData, then the archive of exactly the four tables' files written over destination
    // once complete. Returns the message to show: "Export réussi ..." or "Echec à
    // l'exportation !" with the reason on a second line. An old archive stays when anything
    // fails.
    QString Run(const QString& destination);

    int examCount = 0, mesureCount = 0;
    QString lastError;       // why the last Run failed
    // The table files the last ExportData wrote (absolute paths, as named in the folder).
    const QStringList& writtenFiles() const { return writtenFiles_; }

private:
    ArchiveHooks hooks_;
    QStringList writtenFiles_;
};

class TArchiveImport {
public:
    // Opens its own cursors on Patient (index "Patient_Existant"), Examen, Mesure and Data.
    TArchiveImport();
    ~TArchiveImport();
    void setHooks(ArchiveHooks hooks) { hooks_ = std::move(hooks); }

    dbe::Table Patient, Examen, Mesure, Data;

    // The most one entry of an archive may unpack to (the tests lower it).
    static int64_t EntryCap;

    // Whether the file can be imported at all (an existing file, whatever its extension: its
    // contents are checked): otherwise nothing happens.
    static bool Acceptable(const QString& fileName);
    // Unpacks the archive into a private folder (after checking its list: the four table files,
    // once each, plain names, regular files within the cap and the free space), checks the
    // tables, imports them in one transaction (ImportData) and removes what it unpacked.
    // Returns the message to show: "Importation réussie !..." or "Echec à l'importation !" with
    // the reason on a second line; nothing of the database changed on a failure.
    QString Run(const QString& fileName);
    // Appends the archive's patient (or takes the database's patient with the same NOM, PRENOM
    // and birth date), its examinations, measurements and acquisition rows.
    void ImportData();
    // Removes the unpacked files and their folder.
    void DeleteExtractedFiles();

    int examCount = 0, mesureCount = 0;
    QString patientName;     // NOM PRENOM of the database patient
    QString lastError;       // why the last Run failed (for the log and the tests)
    // The archive's fields this version does not know, left out of the last import: "FIELD (Table)".
    const QStringList& leftOut() const { return leftOut_; }
    QString extractedFolder() const { return folder_; }

private:
    void unpack(const QString& fileName);
    void openTemporaryTables();
    ArchiveHooks hooks_;
    QString folder_;
    QStringList leftOut_;
    std::unique_ptr<dbe::Table> tmpPat_, tmpExa_, tmpMes_, tmpData_;
};

} // namespace orvo99
