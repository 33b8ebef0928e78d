/*
 * DbImporter adapts the shared practice importer to the main program's database. The eight-file
 * mask decides which folders count as a source, the report goes to IMPORT.TXT in the program
 * folder, and the hooks copy the DATE field of patients and examinations.
 */
#include "DbImport.h"

#include "Define.h"
#include "Options.h"

#include <orvo/common/Paths.h>
#include <orvo/common/Text.h>

#include <QFile>

namespace orvo99 {

namespace {
// The AppDir set for the program wins; the common library's folder is used only when that is
// empty.
QString appDir() { return AppDir.isEmpty() ? orvo::common::AppDir() : AppDir; }
} // namespace

QStringList DbImporter::fileMask()
{
    return {"Patient.db", "Examen.db", "Mesure.db", "Data.db", "Path.db", "Pres.db", "Prof.db", "User.db"};
}

DbImporter::FolderCheck DbImporter::CheckFolder(const QString& folder)
{
    QList<QStringList> mask;
    // Each file name of the mask becomes a list of its own, the form checkPracticeFolder takes.
    for (const QString& name : fileMask())
        mask << QStringList{name};
    return orvo::platform::checkPracticeFolder(folder, mask, appDir());
}

QString DbImporter::reportFile() { return appDir() + QStringLiteral("IMPORT.TXT"); }

DbImporter::DbImporter() : PracticeImporter(Layout{}) {}

void DbImporter::Connect(const QString& folder) { PracticeImporter::Connect(folder, CheckFolder(folder)); }

void DbImporter::openReport()
{
    // rewritten at every import; a file that cannot be written stops here, before any row
    const QString report = reportFile();
    QFile f(report);
    // Truncate empties the report of a previous import, so the file holds only this run's lines.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("%1 : %2").arg(report, f.errorString()).toStdString());
}

void DbImporter::reportLine(const QString& line)
{
    const QString report = reportFile();
    // Each line is appended with CR LF. A failed write throws and so stops the import where it is.
    if (!orvo::common::appendLineCRLF(report, line))
        throw std::runtime_error(QStringLiteral("%1 : écriture impossible").arg(report).toStdString());
}

QString DbImporter::presentLine(const QString& nom, const QString& prenom) const
{
    return QStringLiteral("Patient existant : ") + nom + QLatin1Char(' ') + prenom;
}

int DbImporter::operatorForUnnamed() const { return currentOperatorKey(); }

void DbImporter::fillPatient(dbe::Table& src, dbe::Table& dst) { orvo::platform::copyField(src, dst, "DATE"); }

void DbImporter::fillExamen(dbe::Table& src, dbe::Table& dst) { orvo::platform::copyField(src, dst, "DATE"); }

} // namespace orvo99
