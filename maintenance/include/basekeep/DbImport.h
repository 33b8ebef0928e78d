#pragma once
// The import of another database of the suite (layout A or B) into the database "DB"
// (layout B), without windows. The wizard TfmDbImport drives it.
#include <QDate>
#include <QString>
#include <QStringList>

#include <dbe/Dbe.h>
#include <orvo/platform/ImportRows.h>
#include <orvo/platform/PracticeImport.h>

#include <functional>

class QDialog;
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

// Makes an import wizard; a database of the main layout, which lacks a table the wizards write
// (Users.DB, the posture tables), is said as such, with what to do.
QDialog* MakeImportWizard(const std::function<QDialog*()>& make);

// The shared importer of another practice with layout B: the operator table Users.DB, the
// posture tables, the class of patients and examinations, and the report IMPORT.log.
class DbImporter : public orvo::platform::PracticeImporter {
public:
    // What a folder offers as a source: the 8 tables, the user table as User.db or Users.db
    // (never both), and not the program's own database; the optional posture tables.
    static QStringList fileMask();
    static FolderCheck CheckFolder(const QString& folder);

    DbImporter();
    ~DbImporter() override;

    // Connects "DBImport" under the alias ORVO_IMPORT on the folder and opens the source
    // tables; raises engine errors and on a table that lacks a field the import reads.
    using PracticeImporter::Connect;

    int AgeAdulte = 14;

protected:
    void openReport() override;
    void reportLine(const QString& line) override;
    void closeReport() override;
    QString presentLine(const QString& nom, const QString& prenom) const override;
    void fillPatient(dbe::Table& src, dbe::Table& dst) override;
    void fillExamen(dbe::Table& src, dbe::Table& dst) override;
    const char* examenDateField(dbe::Table& src) const override;
    bool findAcquisition(dbe::Table& mesure) override;
    QVariant appendAcquisition(dbe::Table& mesure, dbe::Table*& pending) override;
    QString acquisitionFailedText() const override { return QStringLiteral("Erreur à l'importation de la mesure"); }
    void afterMesure(dbe::Table& mesure) override;
    void afterPatient() override;

private:
    void AppendJeu();
    std::shared_ptr<MaintLog> log_;
    bool havePosture_ = false;
};

} // namespace basekeep
