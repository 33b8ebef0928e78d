/*
 * Adapts the shared practice importer to the second Paradox structure, which uses Users.DB and
 * posture tables and copies passwords. It supplies the per-row steps that the PracticeImporter
 * base works with: filling patient and examination rows, finding and appending a measurement's
 * acquisition, attaching a norm after a measurement, and adding a patient's exercises. A
 * measurement of type "W" maps to a posture row only, "C" to a data row plus a posture row, and
 * every other type to a data row only. A patient's class is derived from their age against
 * AgeAdulte from the INI file, with a replaceable "today" used for testing. Report lines go to
 * IMPORT.log through MaintLog and to the report hook.
 */
#include <basekeep/DataModule.h>
#include <basekeep/DbImport.h>
#include <basekeep/MaintLog.h>

#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Schema.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ImportRows.h>

#include <QDir>
#include <QFileInfo>

namespace basekeep {

namespace {

std::function<QDate()> g_today;

using orvo::platform::copyField;
using orvo::platform::fieldText;
using orvo::platform::fieldValue;
using orvo::platform::filterOn;
using orvo::platform::seekRow;

} // namespace

// Subtracts one when the birthday has not yet come this year. For example, born 2010-06-15 with
// today 2024-06-14 gives 14 - 1 = 13.
int PatientAge(const QDate& birth, const QDate& today)
{
    int age = today.year() - birth.year();
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --age;
    return age;
}

// Passing an empty function brings back the system date.
void SetImportToday(std::function<QDate()> today) { g_today = std::move(today); }
QDate ImportToday() { return g_today ? g_today() : QDate::currentDate(); }

int ReadAgeAdulte()
{
    const QString ini = SettingsFile();
    // 14 is the default both when there is no INI file and when Options/AgeAdulte is absent.
    if (ini.isEmpty())
        return 14;
    return orvo::common::IniFile(ini).ReadInteger(QStringLiteral("Options"), QStringLiteral("AgeAdulte"), 14);
}

// ---- the folder

QStringList DbImporter::fileMask()
{
    // The order matters: CheckFolder treats the first seven names as required, one each, and the
    // last two as alternatives for a single table.
    return {"Patient.db", "Examen.db", "Mesure.db", "Data.db", "Path.db", "Pres.db", "Prof.db", "User.db", "Users.db"};
}

QDialog* MakeImportWizard(const std::function<QDialog*()>& make)
{
    // Only a NoSuchTable error that names its table is turned into the explanatory message; any
    // other error is rethrown unchanged.
    try {
        return make();
    } catch (const dbe::EngineError& e) {
        if (e.ErrorCode() != dbe::Err::NoSuchTable || e.Table.isEmpty())
            throw;
        // path() and fileName() split the missing table into the folder and table name shown in
        // the message.
        const QFileInfo table(e.Table);
        throw std::runtime_error(
            QStringLiteral("La base de données de Basekeep (dossier %1) n'a pas la table %2 : les importations se font dans "
                           "une base de la seconde structure, qui a les tables Users.DB, Posturo.DB, Jeu.DB et Norme.DB. "
                           "Donnez à Basekeep une telle base ([Main] NomAlias de ORVO.INI), puis recommencez.")
                .arg(table.path(), table.fileName())
                .toStdString());
    }
}

DbImporter::FolderCheck DbImporter::CheckFolder(const QString& folder)
{
    QList<QStringList> mask;
    const QStringList names = fileMask();
    for (int i = 0; i < 7; ++i)
        mask << QStringList{names[i]};
    mask << QStringList{names[7], names[8]};   // one operator table, under either name
    return orvo::platform::checkPracticeFolder(folder, mask, AppDir.isEmpty() ? orvo::common::AppDir() : AppDir);
}

// ---- the layout

namespace {
orvo::platform::PracticeImporter::Layout layoutB()
{
    orvo::platform::PracticeImporter::Layout l;
    // With this layout the operator table is Users.DB, posture tables are used, and passwords are
    // copied.
    l.userTable = QStringLiteral("Users.DB");
    l.postureTables = true;
    l.copyPassword = true;
    return l;
}
} // namespace

// AgeAdulte is read once here, so later changes to the INI file do not affect this importer.
DbImporter::DbImporter() : PracticeImporter(layoutB()) { AgeAdulte = ReadAgeAdulte(); }

DbImporter::~DbImporter() = default;

void DbImporter::openReport() { log_ = MaintLog::open(QStringLiteral("IMPORT.log")); }

void DbImporter::reportLine(const QString& line)
{
    // The line is logged first; if Write throws LogError, the report hook never sees the line.
    log_->Write(line);
    if (hooks().report)
        hooks().report(line);
}

void DbImporter::closeReport() { log_.reset(); }

QString DbImporter::presentLine(const QString& nom, const QString& prenom) const
{
    return nom + QLatin1Char(' ') + prenom + QStringLiteral(" : Patient existant");
}

void DbImporter::fillPatient(dbe::Table& s, dbe::Table& d)
{
    // The source may name its patient date DATE_PAT or DATE; the destination field is always
    // DATE_PAT.
    copyField(s, d, s.FindField(QStringLiteral("DATE_PAT")) ? "DATE_PAT" : "DATE", "DATE_PAT");
    // When the source has no CLASSE, the class is 1 only if the age is strictly above AgeAdulte.
    // With AgeAdulte 14, age 15 gives 1 and age 14 gives 0.
    if (s.FindField(QStringLiteral("CLASSE")))
        copyField(s, d, "CLASSE");
    else
        d.FieldByName(QStringLiteral("CLASSE"))
            ->setAsInteger(PatientAge(s.FieldByName(QStringLiteral("BIRTHDT"))->AsDate(), ImportToday()) > AgeAdulte ? 1 : 0);
}

const char* DbImporter::examenDateField(dbe::Table& s) const
{
    return s.FindField(QStringLiteral("DATE_EXA")) ? "DATE_EXA" : "DATE";
}

void DbImporter::fillExamen(dbe::Table& s, dbe::Table& d)
{
    copyField(s, d, examenDateField(s), "DATE_EXA");
    // Without a source CLASSE, the examination copies the class of the row currently in dst_.pat,
    // so that row must be the examination's patient.
    if (s.FindField(QStringLiteral("CLASSE")))
        copyField(s, d, "CLASSE");
    else
        d.FieldByName(QStringLiteral("CLASSE"))->setValue(dst_.pat.FieldByName(QStringLiteral("CLASSE"))->Value());
}

// ---- a measurement: a posture row ("W"), a data row (other types), or both ("C")

bool DbImporter::findAcquisition(dbe::Table& m)
{
    const QString type = fieldText(m, "TYPE");
    // havePosture_ is reset on every call because appendAcquisition and afterMesure read it for
    // this measurement.
    havePosture_ = false;
    if (type == QLatin1String("W")) {
        havePosture_ = seekRow(src_.posturo, "ID_Acq", fieldValue(m, "FK_DAT"));
        return havePosture_;
    }
    // For types other than "W", FK_DAT keys the data row; for "C", that row's VP field then keys
    // the posture row. The result reflects only whether the data row was found.
    const bool haveData = seekRow(src_.data, "ID_Acq", fieldValue(m, "FK_DAT"));
    if (type == QLatin1String("C") && haveData)
        havePosture_ = seekRow(src_.posturo, "ID_Acq", fieldValue(src_.data, "VP"));
    return haveData;
}

QVariant DbImporter::appendAcquisition(dbe::Table& m, dbe::Table*& pending)
{
    const QString type = fieldText(m, "TYPE");
    QVariant postureId;
    if (type == QLatin1String("W") || type == QLatin1String("C")) {
        // pending is pointed at each destination table before its Append, so it always names the
        // table being written.
        pending = &dst_.posturo;
        dst_.posturo.Append();
        // Without a matching source posture row, a posture row is still appended and posted, just
        // with none of these fields copied.
        if (havePosture_) {
            for (const char* f : {"TypeAcq", "ID_Pla", "CodeType", "Frequence", "Duree", "TypePatient", "Situation", "Data",
                                  "Pointure", "Taille"})
                copyField(src_.posturo, dst_.posturo, f);
        }
        post(dst_.posturo, "acquisition");
        postureId = dst_.posturo.FieldByName(QStringLiteral("ID_Acq"))->Value();
    }
    // "W" returns the posture ID; "C" passes that ID into its data row; every other type passes 0.
    if (type == QLatin1String("W"))
        return postureId;
    pending = &dst_.data;
    return appendDataRow(true, type == QLatin1String("C") ? postureId : QVariant(0));
}

void DbImporter::afterMesure(dbe::Table& m)
{
    // Only "W" measurements that found a source posture row, and only when a norm table is in use,
    // get a norm.
    if (fieldText(m, "TYPE") != QLatin1String("W") || !havePosture_ || !hasNorme())
        return;
    // the norm of the posture row, matched by name
    if (!seekRow(src_.norme, "PK_NORME", fieldValue(src_.posturo, "FK_Norm")))
        return;
    const QString name = fieldText(src_.norme, "NOM");
    if (name.isEmpty())
        return;
    QVariant key;
    // Norms are matched by name in the destination; a missing one is created with _Min, _Max and
    // _Moy values for each stem.
    if (dst_.norme.FindKey({name})) {
        key = dst_.norme.FieldByName(QStringLiteral("PK_NORME"))->Value();
    } else {
        try {
            dst_.norme.Append();
            dst_.norme.FieldByName(QStringLiteral("NOM"))->setAsString(name);
            for (const QString& stem : orvo::common::normeValueStems())
                for (const char* suffix : {"_Min", "_Max", "_Moy"})
                    copyField(src_.norme, dst_.norme, (stem + QLatin1String(suffix)).toLatin1().constData());
            dst_.norme.Post();
            count(&Counts::normes);
            key = dst_.norme.FieldByName(QStringLiteral("PK_NORME"))->Value();
        } catch (const std::exception& e) {
            dst_.norme.Cancel();
            fail(QStringLiteral("Ajout de la norme"), name, e);
            return;
        }
    }
    // The posture row posted for this measurement is reopened for editing to store the norm key.
    try {
        dst_.posturo.Edit();
        dst_.posturo.FieldByName(QStringLiteral("FK_Norm"))->setValue(key);
        dst_.posturo.Post();
    } catch (const std::exception& e) {
        dst_.posturo.Cancel();
        fail(QStringLiteral("Ajout de la norme"), name, e);
    }
}

// ---- the exercises of a patient

void DbImporter::afterPatient()
{
    if (!hasJeu())
        return;
    // The source exercises are filtered to the source patient's key, and each one is attached to
    // the destination patient currently in dst_.pat.
    filterOn(src_.jeu, "FK_PAT", fieldValue(src_.pat, "PK_PAT"));
    for (; !src_.jeu.Eof(); src_.jeu.Next())
        AppendJeu();
}

void DbImporter::AppendJeu()
{
    dbe::Table& s = src_.jeu;
    dbe::Table& d = dst_.jeu;
    try {
        d.Append();
        d.FieldByName(QStringLiteral("FK_PAT"))->setValue(dst_.pat.FieldByName(QStringLiteral("PK_PAT"))->Value());
        for (const char* f : {"DATE_JEU", "TIME", "TYPE", "NIVEAU", "SCORE", "NOTE", "Flag", "SURFACE", "ID_Pla"})
            copyField(s, d, f);
        // The exercise gets CurrentUser as its owner rather than any user from the source.
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        d.Post();
        count(&Counts::jeux);
    } catch (const std::exception& e) {
        d.Cancel();
        fail(QStringLiteral("Erreur à l'importation de l'exercice"), fieldText(s, "DATE_JEU") + QLatin1Char(' ') + fieldText(s, "TIME"), e);
    }
}

} // namespace basekeep
