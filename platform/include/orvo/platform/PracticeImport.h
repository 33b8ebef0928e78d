#pragma once
// The import of another practice's database into the program's database "DB", shared by the
// programs, without windows: every source patient that does not exist yet is added, every
// examination and measurement appended, the operators, professions, pathologies and prescribers
// matched by name or added. Each source patient lands with everything it brings in one
// transaction; an examination or a measurement that fails takes its own rows with it.
//
// What differs between the programs is a subclass's: the destination's layout (the operator
// table, the posture tables), the fields a patient or an examination takes beyond the common ones,
// the rows of a measurement, and where the report goes.
#include <dbe/Dbe.h>
#include <orvo/platform/ImportRows.h>

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace orvo::platform {

// What a folder offers as the source of an import.
struct PracticeFolder {
    QStringList files;       // the table files of the mask found there (any case), in the mask's order
    QStringList missing;     // the tables of the mask not found (alternative names joined by " / ")
    bool ownDatabase = false;
    bool ok = false;         // exactly one file per table of the mask and not the program's own database
    bool hasPosturo = false, hasJeu = false, hasNorme = false;
    QString userTable;       // the operator table found: the first of its names present, else the last
    // Why the folder cannot be chosen, in a line the wizard shows; empty when it can (or no folder).
    QString why;
};

// The tables of a mask: each entry is one table, under one or more accepted file names.
PracticeFolder checkPracticeFolder(const QString& folder, const QList<QStringList>& mask, const QString& appDir);

struct PracticeCounts {
    int patients = 0, examens = 0, mesures = 0, prescripteurs = 0, pathologies = 0, professions = 0, users = 0,
        jeux = 0, normes = 0, present = 0;
};

class PracticeImporter {
public:
    using Counts = PracticeCounts;
    using FolderCheck = PracticeFolder;
    struct Hooks : ImportHooks<Counts> {
        // tests: called before a row is posted ("patient", "examen", "acquisition", "mesure"), may raise
        std::function<void(const QString& step)> beforePost;
    };

    // The destination's layout.
    struct Layout {
        QString userTable = QStringLiteral("USER.DB");   // the operator table of "DB"
        bool postureTables = false;                      // Posturo.DB, Jeu.DB and Norme.DB on both sides
        bool copyPassword = false;                       // the operator's PASS_WD comes along
    };

    virtual ~PracticeImporter();
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Connects "DBImport" under the alias ORVO_IMPORT (in this run only) on the folder and opens
    // the source tables read-only, each checked for the fields the import reads; raises engine
    // errors, and a table that lacks one of those fields raises too (another table's file).
    void Connect(const QString& folder, const PracticeFolder& check);
    void Disconnect();
    Counts sourceCounts() const { return source_; }
    bool hasNorme() const { return layout_.postureTables && check_.hasNorme && check_.hasPosturo; }
    bool hasJeu() const { return layout_.postureTables && check_.hasJeu; }

    // Imports every source patient. The report is opened first: one that cannot be opened stops
    // here, before any row.
    void Run();
    bool running() const { return running_; }
    Counts counts() const { return counts_; }

    // The line of the report naming a measurement left out because its acquisition row is missing.
    static QString missingAcquisitionLine(const QString& heure);
    // The line of the report naming an examination imported without its date: the source held
    // `stored` in its date field, which is no date.
    static QString undatedLine(const QString& title, const QString& stored);

protected:
    // Opens the destination tables of the layout.
    explicit PracticeImporter(const Layout& layout);

    // The report: opened when the import starts, a line per event, closed when it ends.
    virtual void openReport() = 0;
    virtual void reportLine(const QString& line) = 0;
    virtual void closeReport() {}
    // The report's line of a patient already there.
    virtual QString presentLine(const QString& nom, const QString& prenom) const = 0;

    // The fields a new patient or examination takes beyond the common ones.
    virtual void fillPatient(dbe::Table& src, dbe::Table& dst) = 0;
    virtual void fillExamen(dbe::Table& src, dbe::Table& dst) = 0;
    // The source examination's date field (it names a failed examination).
    virtual const char* examenDateField(dbe::Table& src) const = 0;

    // The rows a source measurement stands on. findAcquisition moves the source cursors onto
    // them and answers whether the measurement can be loaded once imported; appendAcquisition
    // appends and posts them in the destination (the table being appended in `pending`) and
    // answers the key of the measurement's FK_DAT.
    virtual bool findAcquisition(dbe::Table& mesure);
    virtual QVariant appendAcquisition(dbe::Table& mesure, dbe::Table*& pending);
    // The message of a failed acquisition row.
    virtual QString acquisitionFailedText() const { return QStringLiteral("Ajout de la mesure"); }
    // After a measurement was imported.
    virtual void afterMesure(dbe::Table& /*mesure*/) {}
    // After a patient's examinations.
    virtual void afterPatient() {}
    // The operator of a new patient (and of the rows appended under it) whose source row names
    // no operator: the program's current operator where it has one; 0, none, otherwise. Asked
    // once, when the import starts.
    virtual int operatorForUnnamed() const { return 0; }

    // An acquisition row of Data.DB copied from the source row the cursor stands on (an empty row
    // when `haveData` is false); VP set when given. Answers its ID_Acq.
    QVariant appendDataRow(bool haveData, const QVariant& vp);

    void count(int Counts::*field);
    // A row that failed: the message box, and the same on one line of the report.
    void fail(const QString& text, const QString& ident, const std::exception& e);
    // The text a source row holds in a field, as stored (a date field's text that reads as no date).
    static QString storedText(dbe::Table& src, const char* field, const char* keyField);
    void post(dbe::Table& t, const char* step);
    const Hooks& hooks() const { return hooks_; }

    struct Tables {
        dbe::Table pat, exa, mes, data, user, path, pres, prof, posturo, jeu, norme;
    };
    Layout layout_;
    PracticeFolder check_;
    Tables src_, dst_;
    QList<dbe::Table*> dstTables_;   // the open destination tables
    ReferenceTables refs_;
    dbe::Database* db_ = nullptr;
    int CurrentUser = 0;
    int unnamedUser_ = 0;   // operatorForUnnamed() of this run

private:
    bool AppendPatient();
    bool AppendExamen();
    void AppendMesure();
    QList<dbe::Table*> sourceTables();

    Hooks hooks_;
    Counts source_, counts_;
    std::unique_ptr<dbe::Database> importDb_;
    bool connected_ = false;
    bool running_ = false;
};

} // namespace orvo::platform
