#pragma once
// The import of another database of the system (the main layout) into the program's database,
// without windows: the shared importer of another practice with the main program's layout and
// its report IMPORT.TXT. The wizard TfmDbImport drives it.
#include <orvo/platform/PracticeImport.h>

#include <QString>
#include <QStringList>

namespace orvo99 {

class DbImporter : public orvo::platform::PracticeImporter {
public:
    // Opens the eight tables of the database "DB".
    DbImporter();

    // What a folder offers as a source: exactly the 8 tables of the mask and not the program's
    // own database.
    static FolderCheck CheckFolder(const QString& folder);
    static QStringList fileMask();

    // Connects "DBImport" under the alias ORVO_IMPORT (in this run only) on the folder and opens
    // the source tables read-only; raises engine errors and on a table that lacks a field the
    // import reads.
    void Connect(const QString& folder);

    // AppDir + "IMPORT.TXT": rewritten at every import, one line per patient already there or
    // measurement left out.
    static QString reportFile();

protected:
    void openReport() override;
    void reportLine(const QString& line) override;
    QString presentLine(const QString& nom, const QString& prenom) const override;
    void fillPatient(dbe::Table& src, dbe::Table& dst) override;
    void fillExamen(dbe::Table& src, dbe::Table& dst) override;
    const char* examenDateField(dbe::Table&) const override { return "DATE"; }
    // The operator chosen in the options (currentOperatorKey), as for a patient added by hand.
    int operatorForUnnamed() const override;
};

} // namespace orvo99
