#include "Data.h"

#include "Define.h"
#include "DeliveredPlates.h"
#include "Options.h"
#include "Upgrade.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/base/QtTranslations.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Schema.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ErrorText.h>
#include <dbe/TransactionGuard.h>
#include <tableguard/Busy.h>
#include <tableguard/Journals.h>
#include <tableguard/Notices.h>
#include <tableguard/Recordings.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <utility>

namespace orvo99 {

using orvo::platform::messageBox;
using orvo::platform::ShowMessage;

namespace {
TF_Data* g_data = nullptr;

// The tables the data module opens under protection.
QList<const orvo::common::TableSpec*> protectedTableSpecs()
{
    using namespace orvo::common;
    return {&patientTableSpec(), &examenTableSpec(), &mesureTableSpec(), &dataTableSpec(), &presTableSpec(),
            &profTableSpec(),    &pathTableSpec(),   &userTableSpec(),  &platesTableSpec(), &refValueTableSpec()};
}

const QString AliasMain = QStringLiteral("ORVOQMR");
const QString AliasSave = QStringLiteral("ORVOQMR_SAVE");

QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}
} // namespace

TF_Data* F_Data() { return g_data; }
void setF_Data(TF_Data* module) { g_data = module; }

QString errorText(const std::exception& e) { return orvo::platform::ErrorText(e); }

QString engineText(const std::exception& e)
{
    if (auto* ee = dynamic_cast<const dbe::EngineError*>(&e))
        return ee->Message();
    if (auto* de = dynamic_cast<const dbe::DatabaseError*>(&e))
        return de->Message();
    return QString::fromUtf8(e.what());
}

QString versionMismatchMessage()
{
    return orvo::base::translateText(QStringLiteral("La version de base de donnée ne correspond pas.")) +
           QStringLiteral("\n\r") +
           orvo::base::translateText(QStringLiteral("Fermez ORVO99 et Exécutez Basekeep pour mettre à jour la base de donnée"));
}

QString acquisitionTableProblem()
{
    try {
        dbe::Table t(QStringLiteral("DB"), QStringLiteral("Data.DB"));
        t.Open();
        t.Close();
        return QString();
    } catch (const std::exception& e) {
        return errorText(e);
    }
}

bool acquisitionTableOutdated()
{
    try {
        dbe::Table t(QStringLiteral("DB"), QStringLiteral("Data.DB"));
        t.UpdateFieldDefs();
        for (const dbe::FieldDef& f : t.FieldDefs)
            if (f.Name.compare(QStringLiteral("ZIPPED"), Qt::CaseInsensitive) == 0)
                return false;
        return true;
    } catch (...) {
        return false;   // a table that cannot be read is no question of version
    }
}

QString TF_Data::acquisitionTableNotOpen() const
{
    if (const QString held = acquisitionTableHeld(); !held.isEmpty())
        return held;
    // Its repair at this start could not be done for lack of room: the file is damaged, not
    // something to replace, and the next start with room repairs it.
    if (const tableguard::RepairAccount& a = prData.LastRepair(); a.ran && !a.replaced &&
                                                               a.cause == tableguard::RepairAccount::Cause::DiskFull)
        return diskFullText(a, QStringLiteral("Data.DB"));
    return acquisitionTableProblem();
}

QString acquisitionTableHeld()
{
    const QString folder = dbe::session().aliasPath(AliasMain);
    if (folder.isEmpty())
        return QString();
    const QString path = orvo::common::findFileNoCase(folder, QStringLiteral("Data.DB"));
    if (tableguard::tableHeldBy(path, 0).isEmpty())
        return QString();
    return errorText(dbe::EngineError(dbe::Err::FileLocked, QStringLiteral("Table is busy.\nTable: ") + path));
}

bool storedRecordingDamaged(int32_t id)
{
    try {
        dbe::Query q(QStringLiteral("DB"));
        q.SQL = QStringList{QStringLiteral("SELECT ZIPPED, Data FROM Data WHERE ID_Acq = :id")};
        q.ParamByName(QStringLiteral("id"))->Value = id;
        q.Open();
        bool damaged = false;
        if (!q.Eof()) {
            dbe::Field* zipped = q.Fields(0);
            const QVariant mark = zipped->IsNull() ? QVariant() : QVariant(qlonglong(zipped->AsInteger()));
            damaged = !tableguard::damagedRecordingWhy({QStringLiteral("ZIPPED"), QStringLiteral("Data")},
                                                       {mark, QVariant(q.Fields(1)->AsBytes())})
                           .isEmpty();
        }
        q.Close();
        return damaged;
    } catch (...) {
        return false;   // a row that cannot be read is said as such by the load itself
    }
}

namespace {
// The repair engine's notices as the program's message boxes.
bool repairNoticeBox(tableguard::NoticeKind kind, const QString& text)
{
    if (kind == tableguard::NoticeKind::LockRefused)
        return messageBox(text, QStringLiteral("Confirm"), orvo::platform::Buttons::RetryIgnore,
                          orvo::platform::Icon::Question) == orvo::platform::mrRetry;
    if (kind == tableguard::NoticeKind::TableBusy)
        return messageBox(text, orvo::base::translateText(QStringLiteral("Table occupée")),
                          orvo::platform::Buttons::RetryIgnore, orvo::platform::Icon::Warning) == orvo::platform::mrRetry;
    messageBox(text, QStringLiteral("Error"), orvo::platform::Buttons::Ok, orvo::platform::Icon::Error);
    return false;
}
} // namespace

void ShowError(const std::exception& e)
{
    messageBox(errorText(e), QApplication::applicationName(), orvo::platform::Buttons::Ok, orvo::platform::Icon::Error);
}

TF_Data::TF_Data(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("F_Data"));
    tableguard::setNoticeHandler(repairNoticeBox);
    DB = std::make_unique<dbe::Database>(QStringLiteral("DB"), AliasMain);
    DB->LoginPrompt = false;
    DBBackup = std::make_unique<dbe::Database>(QStringLiteral("DBBack"), AliasSave);
    DBBackup->LoginPrompt = false;

    struct T { dbe::Table* t; const char* name; const char* db; const char* file; const char* index; };
    const T tables[] = {
        {&tPat, "tPat", "DB", "Patient.DB", "Patient_Existant"},
        {&tExa, "tExa", "DB", "Examen.DB", "IDDate"},
        {&tMes, "tMes", "DB", "Mesure.DB", "IDHeure"},
        {&tData, "tData", "DB", "Data.DB", nullptr},
        {&tPres, "tPres", "DB", "Pres.DB", nullptr},
        {&tProf, "tProf", "DB", "Prof.DB", nullptr},
        {&tPath, "tPath", "DB", "Path.DB", "Pathologie existante"},
        {&tUser, "tUser", "DB", "USER.DB", nullptr},
        {&tProfs, "tProfs", "DB", "Prof.DB", "Profession existante"},
        {&tPaths, "tPaths", "DB", "Path.DB", "Pathologie existante"},
        {&tPress, "tPress", "DB", "Pres.DB", "Prescripteur existant"},
        {&tPat2, "tPat2", "DB", "Patient.DB", nullptr},
        {&tExa2, "tExa2", "DB", "Examen.DB", nullptr},
        {&tMes2, "tMes2", "DB", "Mesure.DB", nullptr},
        {&tUsers, "tUsers", "DB", "USER.DB", nullptr},
        {&tClefs, "tClefs", "DB", "Clefs.db", nullptr},
        // Structure backups open in stored order: a version-2 backup has no index
        // "Patient existant", and a cursor that asked for it could never be opened.
        {&tPatBak, "tPatBak", "DBBack", "Patient.DB", nullptr},
        {&tExaBak, "tExaBak", "DBBack", "Examen.DB", nullptr},
        {&tMesBak, "tMesBak", "DBBack", "Mesure.DB", nullptr},
        {&tProfBak, "tProfBak", "DBBack", "Prof.DB", nullptr},
        {&tPresBak, "tPresBak", "DBBack", "Pres.DB", nullptr},
        {&tPathBak, "tPathBak", "DBBack", "Path.DB", nullptr},
        {&tUserBak, "tUserBak", "DBBack", "USER.DB", nullptr},
        {&tDataBak, "tDataBak", "DBBack", "Data.DB", nullptr},
        {&tPlates, "tPlates", "DB", "Plates.db", nullptr},
        {&tRefValue, "tRefValue", "DB", "REFVALUE.DB", nullptr},
        {&tPlatesBak, "tPlatesBak", "DBBack", "Plates.db", nullptr},
        {&tRefValueBak, "tRefValueBak", "DBBack", "REFVALUE.DB", nullptr},
    };
    for (const T& t : tables) {
        t.t->Name = QString::fromLatin1(t.name);
        t.t->setDatabaseName(QString::fromLatin1(t.db));
        t.t->setTableName(QString::fromLatin1(t.file));
        if (t.index)
            t.t->setIndexName(QString::fromUtf8(t.index));
    }
    tData.setIndexFieldNames(QStringLiteral("ID_Acq"));
    tUsers.setIndexFieldNames(QStringLiteral("PK_USE"));
    tExa.setMasterSource(&tPat);
    tExa.setMasterFields(QStringLiteral("PK_PAT"));
    tMes.setMasterSource(&tExa);
    tMes.setMasterFields(QStringLiteral("PK_EXA"));
    tExa2.setFiltered(true);
    tMes2.setFiltered(true);

    QStringList dataFields{QStringLiteral("ID_Acq"), QStringLiteral("TypeAcq"), QStringLiteral("NbImages"),
                           QStringLiteral("Frequence"), QStringLiteral("DimImage"), QStringLiteral("ID_Pla"),
                           QStringLiteral("Poids"), QStringLiteral("Data"), QStringLiteral("VP")};
    for (int i = 1; i <= 8; ++i)
        dataFields << QStringLiteral("I%1").arg(i);
    tData.DeclareFields(dataFields);
    tData.AfterOpen = [](dbe::DataSet& ds) {
        if (dbe::Field* f = ds.FindField(QStringLiteral("ID_Acq")))
            f->ReadOnly = true;
    };

    tPres.AddCalcField(QStringLiteral("NomPrenom"), dbe::FieldType::String, 20);
    tPres.OnCalcFields = [this](dbe::DataSet& ds) { tPresCalcFields(ds); };
    tUsers.AfterScroll = [this](dbe::DataSet& ds) { tUsersAfterScroll(ds); };
    tPat.BeforeDelete = [this](dbe::DataSet& ds) { tPatBeforeDelete(ds); };
    tExa.BeforeDelete = [this](dbe::DataSet& ds) { tExaBeforeDelete(ds); };
    tMes.BeforeDelete = [this](dbe::DataSet& ds) { tMesBeforeDelete(ds); };

    for (dbe::Query* q : {&QUpgrade1_2, &DQ_1, &qStatCpt, &QStatCptM, &QStatCptF, &qListPres, &qListPath, &qListProf})
        q->setDatabaseName(QStringLiteral("DB"));
    QUpgrade1_2.Name = QStringLiteral("QUpgrade1_2");
    DQ_1.Name = QStringLiteral("DQ_1");
    qStatCpt.Name = QStringLiteral("qStatCpt");
    qStatCpt.SQL = statDesignText();
    QStatCptM.Name = QStringLiteral("QStatCptM");
    QStatCptF.Name = QStringLiteral("QStatCptF");
    // The names are joined over ifnull(): an empty text is stored NULL, and NULL || ' ' is NULL.
    qListPres.Name = QStringLiteral("qListPres");
    qListPres.SQL = QStringList{
        QStringLiteral("SELECT DISTINCT ifnull(Pres.Nom, '') || ' ' || ifnull(Pres.Prenom, '') AS PresName, Pres.Ident as Identification, "
                       "Pres.Adresse, Pres.Cp, Pres.Ville, Pres.Tel, ifnull(Patient.Nom, '') || ' ' || ifnull(Patient.Prenom, '') AS "
                       "PatName, Patient.BirthDt"),
        QStringLiteral("FROM (Pres INNER JOIN Examen ON Pres.PK_PRE = Examen.FK_PRE) INNER JOIN Patient ON "
                       "Examen.FK_PAT = Patient.PK_PAT"),
        QStringLiteral("WHERE ((Not (Pres.Nom) Is Null))"), QStringLiteral("ORDER BY PresName COLLATE ORVO_NAME, PatName COLLATE ORVO_NAME;")};
    qListPath.Name = QStringLiteral("qListPath");
    qListPath.SQL = QStringList{
        QStringLiteral("SELECT DISTINCT Path.Nom, ifnull(Patient.Nom, '') || ' ' || ifnull(Patient.Prenom, '') AS PatName, Patient.BirthDT"),
        QStringLiteral("FROM (Path INNER JOIN Examen ON Path.PK_PTH = Examen.FK_PTH) INNER JOIN Patient ON "
                       "Examen.FK_PAT = Patient.PK_PAT"),
        QStringLiteral("WHERE ((Not (Path.Nom) Is Null))"), QStringLiteral("ORDER BY Path.Nom COLLATE ORVO_NAME, PatName COLLATE ORVO_NAME;")};
    qListProf.Name = QStringLiteral("qListProf");
    qListProf.SQL = QStringList{
        QStringLiteral("SELECT Prof.Nom, ifnull(Patient.Nom, '') || ' ' || ifnull(Patient.Prenom, '') As PatName, Patient.BirthDT"),
        QStringLiteral("FROM Prof INNER JOIN Patient ON Prof.PK_PRO = Patient.FK_PRO"),
        QStringLiteral("WHERE ((Not (Prof.Nom) Is Null))"), QStringLiteral("ORDER BY Prof.Nom COLLATE ORVO_NAME, PatName COLLATE ORVO_NAME;")};

    listDesign_[0] = qListPres.SQL;
    listDesign_[1] = qListPath.SQL;
    listDesign_[2] = qListProf.SQL;

    const auto ownDefinition = [](const QString& file) { return orvo::common::findTableSpec(file); };
    struct P { tableguard::TProtector* p; dbe::Table* t; dbe::Table* bak; const char* name; };
    const P protectors[] = {
        {&PrPat, &tPat, &tPatBak, "PrPat"},     {&PrExa, &tExa, &tExaBak, "PrExa"},
        {&PrMes, &tMes, &tMesBak, "PrMes"},     {&PrProf, &tProf, &tProfBak, "PrProf"},
        {&PrPres, &tPres, &tPresBak, "PrPres"}, {&PrPath, &tPath, &tPathBak, "PrPath"},
        {&PrUser, &tUser, &tUserBak, "PrUser"}, {&prData, &tData, &tDataBak, "prData"},
        {&prPlates, &tPlates, &tPlatesBak, "prPlates"}, {&prRefValue, &tRefValue, &tRefValueBak, "prRefValue"},
    };
    for (const P& p : protectors) {
        p.p->setObjectName(QString::fromLatin1(p.name));
        p.p->ProtectedTable = p.t;
        p.p->StructureBackUp = p.bak;
        p.p->Driver = QStringLiteral("STANDARD");
        p.p->TUtilDLLinstalled = true;
        p.p->UseTUtilForTest = true;
        p.p->UseTUtilForRepair = true;
        p.p->setNewIndexName(QString());
        p.p->setNewIndexFieldName(p.p == &prData ? QStringLiteral("ID_Acq") : QString());
        // A table rebuilt while its own field list cannot be read still gets every field the
        // programs read, whatever its structure backup lacks.
        if (const orvo::common::TableSpec* spec = orvo::common::findTableSpec(p.t->TableName()))
            for (const orvo::common::FieldSpec& f : spec->fields)
                p.p->RequiredFields << dbe::FieldDef::fromSpec(f);
        // A file holding another table (one table's file copied over another's) is made again
        // with the table's own structure.
        p.p->OwnDefinition = ownDefinition;
        p.p->OnStartRebuild = [this](dbe::Table* t, bool& c) { PrPatStartRebuild(t, c); };
        // Every protector closes the wait window it opened and reports a failed repair.
        p.p->OnEndRebuild = [this](dbe::Table* t, bool ok) { PrPatEndRebuild(t, ok); };
    }
    Rebuilder.setObjectName(QStringLiteral("Rebuilder"));
    Rebuilder.ProtectedAlias = AliasSave;
    Rebuilder.BackUpStrAlias = AliasMain;
    Rebuilder.Driver = QStringLiteral("STANDARD");
    // The structure backups keep the program's own tables, never another table's shape.
    Rebuilder.OwnDefinition = ownDefinition;
    Rebuilder.OnEndRebuild = [this](dbe::Table* t, bool ok) { RebuilderEndRebuild(t, ok); };
}

QStringList TF_Data::statDesignText()
{
    return {QStringLiteral("SELECT Path.Nom As Item, Count(Examen.FK_PTH) AS Cpt"),
            QStringLiteral("FROM Examen INNER JOIN Path ON Examen.FK_PTH = Path.PK_PTH"),
            QStringLiteral("GROUP BY Path.Nom;")};
}

TF_Data::~TF_Data()
{
    if (g_data == this)
        g_data = nullptr;
    F_DataDestroy();
}

QString TF_Data::errorLogFile() const { return AppDir + QStringLiteral("DBERROR.TXT"); }

QString TF_Data::tableCheckFile() const
{
    const QString folder = dbe::session().aliasPath(AliasMain);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("TABLECHECK.TXT"));
}

void TF_Data::tableDamagedWhileRead(dbe::Table& table, const QString& otherInfo)
{
    const QString folder = dbe::session().aliasPath(AliasMain);
    const QString path = table.fileName().isEmpty() ? QDir(folder).filePath(table.TableName()) : table.fileName();
    prData.LogBDEError(dbe::EngineError(dbe::Err::FileCorrupt,
                                        QStringLiteral("Corrupt file - other than header.\nTable: ") + path,
                                        11 /* SQLite's corrupt-file code */),
                       otherInfo + QStringLiteral(" - the table will be checked and repaired at the next start"),
                       QStringLiteral("F_Data"));
    const QString marks = tableCheckFile();
    if (marks.isEmpty())
        return;
    QFile f(marks);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((QFileInfo(path).fileName() + QLatin1Char('\n')).toUtf8());
}

void TF_Data::requestTerminate(const QString& message)
{
    if (!message.isEmpty())
        ShowMessage(message);
    TerminateRequested = true;
    if (OnTerminate)
        OnTerminate();
}

bool TF_Data::setUpAliases()
{
    dbe::Session& s = dbe::session();
    if (IniCreateAlias) {
        if (s.IsAlias(AliasMain))
            s.DeleteAlias(AliasMain);
        s.AddStandardAlias(AliasMain, AppDir + QStringLiteral("DATA"), QStringLiteral("PARADOX"));
        if (s.IsAlias(AliasSave))
            s.DeleteAlias(AliasSave);
        s.AddStandardAlias(AliasSave, AppDir + QStringLiteral("DATA.BAK"), QStringLiteral("PARADOX"));
    } else {
        QString path;
        try {
            const QStringList params = s.GetAliasParams(AliasMain);
            for (const QString& line : params)
                if (line.startsWith(QStringLiteral("PATH="), Qt::CaseInsensitive)) {
                    path = line.mid(5);
                    break;
                }
        } catch (const dbe::EngineError&) {
            requestTerminate(QStringLiteral("BDE information : alias ORVOQMR not found !"));
            return false;
        }
        if (s.IsAlias(AliasSave))
            s.DeleteAlias(AliasSave);
        // A PATH written with a trailing separator must not give ".../DATA/.BAK".
        s.AddStandardAlias(AliasSave, withoutTrailingSeparators(path) + QStringLiteral(".BAK"), QStringLiteral("PARADOX"));
    }
    // The shared file is written only once the database has opened (SaveAliases).
    return true;
}

void TF_Data::SaveAliases()
{
    if (TerminateRequested)
        return;
    // The other programs (maintenance, curve editor) read the aliases from the shared file.
    try {
        dbe::session().SaveConfigFile();
    } catch (...) {
    }
}

void TF_Data::upgradeIfNeeded(bool fieldMissing)
{
    const QString folder = dbe::session().aliasPath(AliasMain);
    const QString backupFolder = dbe::session().aliasPath(AliasSave);
    const bool live = fieldMissing || !pendingUpgradeSteps(folder).isEmpty();
    // Backups an upgrade left behind (a start killed before they followed): brought up below.
    const QStringList behind = backupFolder.isEmpty() ? QStringList() : backupsBehind(folder, backupFolder);
    if (!live && behind.isEmpty())
        return;
    showWait(orvo::base::translateText(QStringLiteral("Mise à jour de la base de données ... Patientez S.V.P.")));
    UpgradeResult result;
    try {
        if (live)
            result = runUpgrade(QStringLiteral("DB"), folder);
    } catch (const std::exception& e) {
        closeWait();
        ShowError(e);
        requestTerminate(QString());
        return;
    }
    // The structure backups take the structure the tables have now, so that a repair from a
    // backup keeps every field the upgrade added. A backup that cannot be brought up is logged
    // and left for the next start; the program goes on.
    if (!backupFolder.isEmpty()) {
        const QString caller = QStringLiteral("F_DataCreate");
        matchBackups(folder, backupFolder, live ? upgradedTables() : behind,
                     [&](const QString& table, const QStringList& changes, const std::exception* failed) {
                         const QString file = QDir(backupFolder).filePath(table);
                         if (!failed)
                             prData.LogInfo(QStringLiteral("Structure backup %1 brought to the structure of its table: %2")
                                                .arg(file, changes.join(QStringLiteral(", "))),
                                            caller);
                         else if (const auto* engine = dynamic_cast<const dbe::EngineError*>(failed))
                             prData.LogBDEError(*engine, QStringLiteral("bringing structure backup %1 to the structure of its table").arg(file),
                                                caller);
                         else
                             prData.LogInfo(QStringLiteral("Structure backup %1 could not be brought to the structure of its table: %2")
                                                .arg(file, errorText(*failed)),
                                            caller);
                     });
    }
    closeWait();
    // Patients the unique index refuses: the program goes on, so that they can be told apart;
    // the upgrade ends at the start after that.
    if (!result.duplicates.isEmpty())
        ShowMessage(duplicatePatientsMessage(result.duplicates));
}

// Files that keep their memo and blob fields among the others are rebuilt once, the structure
// backups too, before the tables are checked and opened (the acquisition table, open since the
// version test, is closed for it and opened again with the others). Each rebuild, and each one
// that could not be done, is written to the table protection's log.
void TF_Data::reorderStorageIfNeeded()
{
    const QString folders[] = {dbe::session().aliasPath(AliasMain), dbe::session().aliasPath(AliasSave)};
    bool any = false;
    for (const QString& folder : folders)
        any = any || (!folder.isEmpty() && !dbe::TablesToReorder(folder).isEmpty());
    if (!any)
        return;
    showWait(orvo::base::translateText(QStringLiteral("Mise à jour de la base de données ... Patientez S.V.P.")));
    if (tData.Active())
        tData.Close();
    const QString caller = QStringLiteral("F_DataCreate");
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        reorderStorage(folder, [&](const QString& table, const std::exception* failed) {
            const QString file = QDir(folder).filePath(table);
            if (!failed) {
                prData.LogInfo(QStringLiteral("Table %1 rebuilt with its memo and blob fields stored after the others").arg(file),
                               caller);
            } else if (const auto* engine = dynamic_cast<const dbe::EngineError*>(failed)) {
                prData.LogBDEError(*engine, QStringLiteral("storing the memo and blob fields of table %1 after the others").arg(file),
                                   caller);
            } else {
                prData.LogInfo(QStringLiteral("Table %1 could not be rebuilt with its memo and blob fields stored after the others: %2")
                                   .arg(file, engineText(*failed)),
                               caller);
            }
        });
    }
    closeWait();
}

QStringList TF_Data::tablesHeldElsewhere(const QString& dataFolder)
{
    QStringList held;
    if (dataFolder.isEmpty())
        return held;
    QList<const orvo::common::TableSpec*> specs = protectedTableSpecs();
    specs << &orvo::common::clefsTableSpec();
    for (const orvo::common::TableSpec* spec : specs) {
        const QString path = orvo::common::findFileNoCase(dataFolder, spec->name);
        for (;;) {
            const QString by = tableguard::tableHeldBy(path);
            if (by.isEmpty())
                break;
            if (tableguard::notify(tableguard::NoticeKind::TableBusy, tableguard::busyTableText(path, by)))
                continue;
            // Not waited for: the start passes it over, its guard does not ask again.
            held << QFileInfo(path).fileName();
            prData.LogInfo(QStringLiteral("Table %1 is held by another program (%2): the start does not wait for it, "
                                          "the upgrade, the storage order and the check of its structure backup wait "
                                          "for the next start")
                               .arg(path, by),
                           QStringLiteral("F_DataCreate"));
            for (tableguard::TProtector* p : tableProtectors())
                if (p->ProtectedTable->TableName().compare(spec->name, Qt::CaseInsensitive) == 0)
                    p->AskWhenBusy = false;
            break;
        }
    }
    return held;
}

void TF_Data::F_DataCreate()
{
    // 1. dictionary
    auto& dico = orvo::base::appDictionary();
    dico.load(orvo::common::findFileNoCase(AppDir, QStringLiteral("ORVO99.MLD")));
    dico.setLanguage(IniLanguage);
    // Qt's own dialogs and buttons speak the same language.
    orvo::base::installQtTranslations(dico);

    for (tableguard::GuardBase* g : tableProtectors())
        g->ErrorLogFile = errorLogFile();
    Rebuilder.ErrorLogFile = errorLogFile();

    // 2. connections
    DB->Close();
    DBBackup->Close();
    DB->AliasName = AliasMain;
    DBBackup->AliasName = AliasSave;

    // 3. aliases
    if (!setUpAliases())
        return;

    // 4. connect
    try {
        DB->Open();
    } catch (const std::exception& e) {
        requestTerminate(errorText(e));
        return;
    }

    // What a killed run left: its temporary folders, its unfinished writes and super-journals.
    orvo::common::removeStaleTempDirs();
    for (const QString& folder : {dbe::session().aliasPath(AliasMain), dbe::session().aliasPath(AliasSave)})
        tableguard::cleanUpAfterKilledRuns(folder);

    // A database that cannot be written is said at once, not at the first record refused.
    if (const QString readOnly = readOnlyDataText(dbe::session().aliasPath(AliasMain)); !readOnly.isEmpty())
        ShowMessage(readOnly);

    // The tables missing from the database now: re-created by their protection below, and told.
    QStringList missing;
    const QString dataFolder = dbe::session().aliasPath(AliasMain);
    // Tables another program holds (its write transaction): said before anything reads them.
    const QStringList held = tablesHeldElsewhere(dataFolder);
    for (const orvo::common::TableSpec* spec : protectedTableSpecs())
        if (!dataFolder.isEmpty() && !QFileInfo(orvo::common::findFileNoCase(dataFolder, spec->name)).isFile())
            missing << spec->name;
    missingAtStart_ = missing;
    platesPutBack_.clear();
    // Tables found damaged while they were read: checked whole at their opening below.
    QStringList marked;
    {
        QFile f(tableCheckFile());
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    marked << QString::fromUtf8(line.trimmed());
    }
    for (tableguard::TProtector* p : tableProtectors())
        if (marked.contains(p->ProtectedTable->TableName(), Qt::CaseInsensitive)) {
            p->PageCheckLimit = std::numeric_limits<qint64>::max();
            p->CheckRecordingsOnOpen = true;
        }
    if (!marked.isEmpty())
        showWait(orvo::base::translateText(QStringLiteral("La table %s doit-être contrôlée."))
                     .replace(QStringLiteral("%s"), marked.join(QStringLiteral(", "))));

    // 5. version test
    bool fieldMissing = false;
    try {
        prData.ProtectedOpen();
    } catch (const std::exception& e) {
        const QString text = engineText(e);
        if (text.contains(QStringLiteral("tData")) && text.contains(QStringLiteral("VP"))) {
            fieldMissing = true;
        } else {
            requestTerminate(errorText(e));
            return;
        }
    }
    // The upgrade and the storage order read every table: they wait for a start where no table
    // is held by another program.
    if (held.isEmpty()) {
        upgradeIfNeeded(fieldMissing);
        if (TerminateRequested)
            return;
        reorderStorageIfNeeded();
    }

    // 6. alias-wide check of the structure backups; a backup unchanged since its last clean
    // check is not checked again (the stamps are kept beside the aliases). The backups of the
    // tables held elsewhere are not compared with them at this start.
    try {
        Rebuilder.CheckStampFile =
            QFileInfo(dbe::session().configFile()).absoluteDir().filePath(QStringLiteral("BACKCHECK.STP"));
        if (!held.isEmpty()) {
            QStringList names;
            for (const QString& f : QDir(dbe::session().aliasPath(AliasSave)).entryList({QStringLiteral("*.db")}, QDir::Files))
                if (!held.contains(f, Qt::CaseInsensitive) && !f.startsWith(QLatin1String("FIX_BAK")) &&
                    !f.startsWith(QLatin1String("_KEYVIOL")) && !f.startsWith(QLatin1String("_PROBLEM")))
                    names << f;
            Rebuilder.setTableNameList(names);
        }
        Rebuilder.CheckAlias();
        Rebuilder.setTableNameList({});
    } catch (const std::exception& e) {
        Rebuilder.setTableNameList({});
        ShowError(e);
    }

    // 7. protected opens
    for (tableguard::TProtector* p : {&PrPat, &PrExa, &PrMes, &PrProf, &PrPres, &PrPath, &PrUser}) {
        try {
            p->ProtectedOpen();
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }

    // 8. the acquisition table again
    try {
        if (!tData.Active())
            prData.ProtectedOpen();
    } catch (const std::exception&) {
        ShowMessage(versionMismatchMessage());
    }
    // The library's tables: checked (and repaired) before the library reads them, then closed.
    for (tableguard::TProtector* p : {&prPlates, &prRefValue}) {
        try {
            p->ProtectedOpen();
        } catch (const std::exception& e) {
            ShowError(e);
        }
        p->ProtectedTable->Close();
    }

    // The tables found damaged while read have had their check (and repair).
    if (!marked.isEmpty()) {
        closeWait();
        bool allChecked = true;
        for (tableguard::TProtector* p : tableProtectors()) {
            if (p->PageCheckLimit != dbe::OpenCheckLimit && !p->ProtectedTable->Active())
                allChecked = false;
            p->PageCheckLimit = dbe::OpenCheckLimit;
            p->CheckRecordingsOnOpen = false;
        }
        if (allChecked)
            QFile::remove(tableCheckFile());
    }

    // 9. second cursors (not on a table still held elsewhere: already said)
    for (dbe::Table* t : {&tPat2, &tExa2, &tMes2, &tClefs, &tUsers}) {
        if (held.contains(t->TableName(), Qt::CaseInsensitive) && !tableguard::tableHeldBy(t->fileName(), 0).isEmpty())
            continue;
        try {
            t->Open();
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    for (tableguard::TProtector* p : tableProtectors())
        p->AskWhenBusy = true;

    // A table that was missing lost its rows: said, with where the last safety copy is; the
    // rows of the other tables that referred to them are kept.
    QList<std::pair<QString, bool>> told;
    for (const QString& table : missing) {
        const QString path = orvo::common::findFileNoCase(dataFolder, table);
        const bool recreated = QFileInfo(path).isFile();
        prData.LogInfo(QStringLiteral("Table %1 was missing: %2").arg(QDir(dataFolder).filePath(table),
                                                                       recreated ? QStringLiteral("made again, empty")
                                                                                 : QStringLiteral("it could not be made again")),
                       QStringLiteral("F_DataCreate"));
        told << std::pair{table, recreated};
    }
    if (!told.isEmpty())
        ShowMessage(missingTablesText(told, platesPutBack_));
    missingAtStart_.clear();
}

void TF_Data::F_DataDestroy()
{
    for (dbe::Table* t : {&tMes, &tExa, &tPat, &tData, &tPres, &tProf, &tPath, &tUser, &tProfs, &tPaths, &tPress,
                          &tPat2, &tExa2, &tMes2, &tUsers, &tClefs, &tPatBak, &tExaBak, &tMesBak, &tProfBak,
                          &tPresBak, &tPathBak, &tUserBak, &tDataBak, &tPlates, &tRefValue, &tPlatesBak,
                          &tRefValueBak}) {
        try {
            t->Close();
        } catch (...) {
        }
    }
    if (DB)
        DB->Close();
    if (DBBackup)
        DBBackup->Close();
}

// ---------------------------------------------------------------- delete cascade

void TF_Data::DeleteRow(dbe::Table& table)
{
    cascadeAcquisitions_.clear();
    // The rows of the three tables go together or not at all; the acquisitions follow once
    // the rows are gone for good.
    DB->StartTransaction({QStringLiteral("Patient"), QStringLiteral("Examen"), QStringLiteral("Mesure")});
    try {
        {
            // The depth comes back down however the delete ends, and only once: a commit that
            // fails below must not leave the next delete without its cascade.
            struct Depth {
                int& depth;
                explicit Depth(int& d) : depth(d) { ++depth; }
                ~Depth() { --depth; }
            } inCascade(cascadeDepth_);
            table.Delete();
        }
        DB->Commit();
    } catch (...) {
        cascadeAcquisitions_.clear();
        DB->Rollback();
        // The cursors read again what the files hold after the rollback.
        for (dbe::Table* t : {&tPat, &tExa, &tMes}) {
            try {
                if (t->Active())
                    t->Refresh();
            } catch (...) {
            }
        }
        throw;
    }
    afterCascade(true);
}

void TF_Data::PostUnder(dbe::Table& child, const QString& parentTable, const QString& parentKey, const QString& childField)
{
    const QVariant key = child.FieldByName(childField)->Value();
    // The new row's table is write-locked from the look at the parent to the commit: a deletion
    // of the parent takes its children's table in the same transaction, so it comes wholly
    // before (the parent is not found) or wholly after (it deletes the new row too).
    dbe::TransactionGuard transaction(DB.get(), {child.TableName()});
    {
        bool there = false;
        if (!key.isNull()) {
            dbe::Query q(QStringLiteral("DB"));
            q.SQL = QStringList{QStringLiteral("SELECT count(*) AS N FROM %1 WHERE %2 = :k")
                                    .arg(QFileInfo(parentTable).completeBaseName(), parentKey)};
            q.ParamByName(QStringLiteral("k"))->Value = key;
            q.Open();
            there = q.FieldByName(QStringLiteral("N"))->AsInteger() > 0;
            q.Close();
        }
        if (!there)
            throw dbe::EngineError(dbe::Err::MasterMissing,
                                   QStringLiteral("La fiche à laquelle ce nouvel enregistrement appartient a été supprimée "
                                                  "sur un autre poste : il n'est pas enregistré."));
        child.Post();
        transaction.commit();
    }
}

void TF_Data::afterCascade(bool committed)
{
    const QList<int> ids = std::exchange(cascadeAcquisitions_, {});
    if (!committed)
        return;
    for (int id : ids) {
        const int r = OVDelete(id);
        if (r != 1 && r != -1)
            prData.LogInfo(QStringLiteral("OVDelete(%1) returned %2: the acquisition row may remain in Data.DB")
                               .arg(id)
                               .arg(r),
                           QStringLiteral("TF_Data.DeleteRow"));
    }
}

void TF_Data::tPatBeforeDelete(dbe::DataSet&)
{
    // listed again inside the transaction: an examination another workstation added since the
    // list was read goes too
    if (cascadeDepth_ > 0 && tExa.Active())
        tExa.Refresh();
    while (tExa.Active() && !tExa.IsEmpty())
        tExa.Delete();
}

void TF_Data::tExaBeforeDelete(dbe::DataSet&)
{
    if (cascadeDepth_ > 0 && tMes.Active())
        tMes.Refresh();
    while (tMes.Active() && !tMes.IsEmpty())
        tMes.Delete();
}

void TF_Data::tMesBeforeDelete(dbe::DataSet& ds)
{
    const int fkDat = ds.FieldByName(QStringLiteral("FK_DAT"))->AsInteger();
    if (BeforeMesureDelete)
        BeforeMesureDelete(fkDat);
    if (cascadeDepth_ > 0) {
        cascadeAcquisitions_ << fkDat;
    } else {
        // A measurement deleted outside DeleteRow: its acquisition goes at once.
        const int r = OVDelete(fkDat);
        if (r != 1 && r != -1)
            prData.LogInfo(QStringLiteral("OVDelete(%1) returned %2: the acquisition row may remain in Data.DB")
                               .arg(fkDat)
                               .arg(r),
                           QStringLiteral("TF_Data.tMesBeforeDelete"));
    }
}

// ---------------------------------------------------------------- notices and events

void TF_Data::PrPatStartRebuild(dbe::Table* table, bool& /*Continue*/)
{
    const QString file = table ? QFileInfo(table->fileName()).fileName() : QString();
    showWait(orvo::base::translateText(QStringLiteral("La table %s doit-être contrôlée.")).replace(QStringLiteral("%s"), file.isEmpty() && table ? table->TableName() : file));
}

namespace {
QString tableFileName(dbe::Table* table)
{
    const QString file = table ? QFileInfo(table->fileName()).fileName() : QString();
    return file.isEmpty() && table ? table->TableName() : file;
}
} // namespace

QString readOnlyDataText(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    QStringList readOnly;
    for (const orvo::common::TableSpec* spec : protectedTableSpecs()) {
        const QFileInfo file(orvo::common::findFileNoCase(folder, spec->name));
        if (file.isFile() && !file.isWritable())
            readOnly << file.fileName();
    }
    const QString shown = QDir::toNativeSeparators(folder);
    if (!QFileInfo(folder).isWritable())
        return orvo::base::translateText(
                   QStringLiteral("Le dossier des données %s est en lecture seule : les fiches peuvent être consultées, mais "
                                  "rien ne pourra être enregistré ni modifié. Donnez le droit d'écriture sur ce dossier, puis "
                                  "redémarrez le programme."))
            .replace(QStringLiteral("%s"), shown);
    if (!readOnly.isEmpty())
        return orvo::base::translateText(
                   QStringLiteral("Des tables du dossier des données %1 sont en lecture seule (%2) : elles peuvent être "
                                  "consultées, mais rien ne pourra y être enregistré ni modifié. Donnez le droit d'écriture "
                                  "sur ces fichiers, puis redémarrez le programme."))
            .replace(QStringLiteral("%1"), shown)
            .replace(QStringLiteral("%2"), readOnly.join(QStringLiteral(", ")));
    return QString();
}

QString safetyCopyText(const QString& tableFile)
{
    using orvo::base::translateText;
    if (IniSaveDir.trimmed().isEmpty())
        return translateText(QStringLiteral("Aucun dossier de sauvegarde n'est réglé dans les options : il n'y a pas de copie "
                                            "de sauvegarde de cette table."));
    const QString saveDir = orvo::common::fromWindowsPath(IniSaveDir, AppDir);
    const QFileInfo copy(orvo::common::findFileNoCase(saveDir, tableFile));
    if (!copy.isFile())
        return translateText(QStringLiteral("Aucune copie de cette table n'a été trouvée dans le dossier de sauvegarde %s."))
            .replace(QStringLiteral("%s"), QDir::toNativeSeparators(saveDir));
    return translateText(QStringLiteral("La dernière copie de sauvegarde de cette table est %1, du %2."))
        .replace(QStringLiteral("%1"), QDir::toNativeSeparators(copy.absoluteFilePath()))
        .replace(QStringLiteral("%2"), copy.lastModified().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
}

QString missingTablesText(const QList<std::pair<QString, bool>>& tables, const QStringList& platesPutBack)
{
    using orvo::base::translateText;
    // What the table held, and what stays of the rows that referred to it.
    struct What { const char* table; const char* rows; const char* kept; };
    static const What whats[] = {
        {"Patient", "les patients", "Les examens et les mesures de ces patients sont gardés."},
        {"Examen", "les examens", "Les mesures de ces examens sont gardées."},
        {"Mesure", "les mesures", "Les enregistrements de ces mesures sont gardés dans Data.DB."},
        {"Data", "les enregistrements des mesures", "Les mesures sont gardées, mais celles dont l'enregistrement est perdu ne peuvent plus être affichées."},
        {"Pres", "les prescripteurs", "Les examens sont gardés."},
        {"Prof", "les professions", "Les patients sont gardés."},
        {"Path", "les pathologies", "Les examens sont gardés."},
        {"USER", "les utilisateurs", "Les patients, examens et mesures sont gardés."},
        {"Clefs", "l'identification du cabinet", nullptr},
        {"Plates", "les descriptions des plates-formes", "Les mesures sont gardées, mais ne peuvent plus être affichées sans la description de leur plate-forme."},
        {"REFVALUE", "les courbes de référence", nullptr},
        {"Version", "les versions des tables", nullptr},
    };
    QStringList lines;
    for (const auto& [tableFile, recreated] : tables) {
        const QString base = QFileInfo(tableFile).completeBaseName();
        const What* what = nullptr;
        for (const What& w : whats)
            if (base.compare(QLatin1String(w.table), Qt::CaseInsensitive) == 0)
                what = &w;
        const QString rows = what ? translateText(QString::fromUtf8(what->rows)) : translateText(QStringLiteral("ses lignes"));
        if (!lines.isEmpty())
            lines << QString();
        lines << (recreated ? translateText(QStringLiteral("La table %1 manquait dans le dossier des données : elle a été "
                                                           "recréée vide, ce qu'elle contenait (%2) est perdu."))
                            : translateText(QStringLiteral("La table %1 manque dans le dossier des données et n'a pas pu "
                                                           "être recréée : ce qu'elle contenait (%2) est perdu.")))
                     .replace(QStringLiteral("%1"), tableFile)
                     .replace(QStringLiteral("%2"), rows);
        if (recreated && base.compare(QLatin1String("Plates"), Qt::CaseInsensitive) == 0 && !platesPutBack.isEmpty())
            lines << platesPutBackText(platesPutBack)
                  << translateText(QStringLiteral("Les mesures faites sur une autre plate-forme sont gardées, mais ne peuvent "
                                                  "plus être affichées sans la description de leur plate-forme."));
        else if (what && what->kept)
            lines << translateText(QString::fromUtf8(what->kept));
        lines << safetyCopyText(tableFile);
    }
    if (lines.isEmpty())
        return QString();
    lines << QString() << translateText(QStringLiteral("Notez le nom de la table et contactez le service technique."));
    return lines.join(QLatin1Char('\r'));
}

QString diskFullText(const tableguard::RepairAccount& a, const QString& tableFile)
{
    const auto megabytes = [](qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); };
    return orvo::base::translateText(
               QStringLiteral("Le disque est plein : la réparation de la table %s a besoin d'environ %1 Mo de libre et il en "
                              "reste %2 Mo. Libérez de la place sur le disque des données, puis relancez le programme : la "
                              "table sera réparée au prochain démarrage."))
        .replace(QStringLiteral("%s"), tableFile)
        .replace(QStringLiteral("%1"), megabytes(a.bytesNeeded))
        .replace(QStringLiteral("%2"), QString::number(a.bytesFree >> 20));
}

QString repairAccountText(const tableguard::RepairAccount& a, const QString& tableFile, bool safetyCopy)
{
    using orvo::base::translateText;
    if (!a.ran)
        return QString();
    QStringList lines;
    if (!a.otherTable.isEmpty()) {
        lines << translateText(QStringLiteral("Le fichier %s contenait une autre table : la table a été refaite vide, avec sa "
                                              "propre structure ; les lignes de l'autre table n'y sont pas reprises."))
                     .replace(QStringLiteral("%s"), tableFile);
    } else if (a.replaced) {
        // Each count with its words in the singular up to 1 (0 included), in the plural from 2 on;
        // what could not be read is said only when something was lost.
        const auto counted = [](int n, const char16_t* one, const char16_t* many) {
            return translateText(QString::fromUtf16(n < 2 ? one : many)).replace(QStringLiteral("%1"), QString::number(n));
        };
        QString counts = translateText(QStringLiteral("La table %s a été reconstruite : ")).replace(QStringLiteral("%s"), tableFile) +
                         counted(a.rowsRescued, u"%1 ligne récupérée", u"%1 lignes récupérées") + QStringLiteral(", ") +
                         counted(a.rowsSetAside, u"%1 mise de côté", u"%1 mises de côté");
        const QString records = counted(a.recordsUnreadable, u"%1 enregistrement", u"%1 enregistrements");
        const QString pages = counted(a.pagesUnreadable, u"%1 page", u"%1 pages");
        if (a.recordsUnreadable && a.pagesUnreadable)
            counts += QStringLiteral(", ") + records + translateText(QStringLiteral(" et ")) + pages +
                      translateText(QStringLiteral(" illisibles"));
        else if (a.recordsUnreadable || a.pagesUnreadable)
            counts += QStringLiteral(", ") + (a.recordsUnreadable ? records : pages) +
                      translateText(a.recordsUnreadable + a.pagesUnreadable < 2 ? QStringLiteral(" illisible")
                                                                                : QStringLiteral(" illisibles"));
        // The rows with unreadable characters are rows, not pages: a sentence of their own.
        if (a.textsRepaired)
            counts += QStringLiteral(" ; ") +
                      counted(a.textsRepaired, u"%1 ligne avait des caractères illisibles (remplacés par « � »)",
                              u"%1 lignes avaient des caractères illisibles (remplacés par « � »)");
        lines << counts + QLatin1Char('.');
        QStringList where;
        for (const QString& p : a.setAsideIn)
            where << QDir::toNativeSeparators(p);
        if (!where.isEmpty())
            lines << translateText(QStringLiteral("Les lignes mises de côté sont dans %s."))
                         .replace(QStringLiteral("%s"), where.join(QStringLiteral(", ")));
    } else {
        lines << translateText(QStringLiteral("La table %s n'a pas pu être reconstruite ; elle reste telle quelle."))
                     .replace(QStringLiteral("%s"), tableFile);
        // Why, when the repair knows it, and what to do about it.
        if (a.cause == tableguard::RepairAccount::Cause::DiskFull)
            lines << diskFullText(a, tableFile);
        else if (a.cause == tableguard::RepairAccount::Cause::NotATable)
            lines << translateText(QStringLiteral("Le fichier %s n'est pas une table : il a été remplacé par un autre "
                                                  "fichier. Remettez-le depuis la dernière sauvegarde."))
                         .replace(QStringLiteral("%s"), tableFile);
    }
    if (!a.damagedCopy.isEmpty())
        lines << translateText(!a.otherTable.isEmpty() ? QStringLiteral("Le fichier trouvé est gardé sous %s.")
                                                       : QStringLiteral("La table endommagée est gardée sous %s."))
                     .replace(QStringLiteral("%s"), QDir::toNativeSeparators(a.damagedCopy));
    if (!a.otherTable.isEmpty() && safetyCopy)
        lines << safetyCopyText(tableFile);
    return lines.join(QLatin1Char('\r'));
}

QString TF_Data::putBackPlates()
{
    const tableguard::RepairAccount& a = prPlates.LastRepair();
    const QString path = tPlates.fileName();
    if (!a.ran || (!a.replaced && a.otherTable.isEmpty()) || !QFileInfo(path).isFile())
        return QString();
    const QString caller = QStringLiteral("PrPatEndRebuild");
    try {
        const PlatesPutBack r = putBackDeliveredPlates(path);
        if (!r.nameTaken.isEmpty())
            prPlates.LogInfo(QStringLiteral("Delivered plates not put back into %1, other rows hold their names: %2")
                                 .arg(path, r.nameTaken.join(QStringLiteral(", "))),
                             caller);
        if (r.names.isEmpty())
            return QString();
        prPlates.LogInfo(QStringLiteral("Delivered plates put back into %1: %2").arg(path, r.names.join(QStringLiteral(", "))),
                         caller);
        platesPutBack_ << r.names;
        return platesPutBackText(r.names);
    } catch (const dbe::EngineError& e) {
        prPlates.LogBDEError(e, QStringLiteral("putting the delivered plates back into table %1").arg(path), caller);
    } catch (const std::exception& e) {
        prPlates.LogInfo(QStringLiteral("The delivered plates could not be put back into table %1: %2").arg(path, engineText(e)),
                         caller);
    }
    return QString();
}

void TF_Data::PrPatEndRebuild(dbe::Table* table, bool Successful)
{
    if (Wait.hide)
        Wait.hide();
    // A plate table made again or rebuilt gets back the delivered plates it lacks: without them
    // no measurement made on them can be loaded.
    const QString platesBack = table == &tPlates ? putBackPlates() : QString();
    // A table missing at the start is told with the other missing ones, plates put back included.
    const bool wasMissing = missingAtStart_.contains(tableFileName(table), Qt::CaseInsensitive);
    if (Successful && (platesBack.isEmpty() || wasMissing))
        return;
    // The failure, what the repair did about it (rows rescued and set aside, where the copy
    // of the damaged file is), and what to do.
    const tableguard::GuardBase* guard = nullptr;
    for (const tableguard::TProtector* p : tableProtectors())
        if (p->ProtectedTable == table)
            guard = p;
    QString account = guard ? repairAccountText(guard->LastRepair(), tableFileName(table)) : QString();
    if (!platesBack.isEmpty())
        account += (account.isEmpty() ? QString() : QStringLiteral("\r")) + platesBack;
    // The table is named by its file, as the rest of the box names it. The start opens the
    // acquisition table twice: a second failed repair that says the same is not shown again.
    const QString text =
        orvo::base::translateText(QStringLiteral("Un problème a été détecté dans la table %s !"))
            .replace(QStringLiteral("%s"), tableFileName(table)) +
        QStringLiteral("\r\r") + (account.isEmpty() ? QString() : account + QStringLiteral("\r\r")) +
        orvo::base::translateText(QStringLiteral("Notez le nom de la table et contactez le service technique."));
    if (text == lastRepairNotice_)
        return;
    lastRepairNotice_ = text;
    ShowMessage(text);
}

void TF_Data::RebuilderEndRebuild(dbe::Table* table, bool Successful)
{
    QString text = QStringLiteral("Table repared ") + tableFileName(table) + QStringLiteral(" ") +
                   QString::number(Successful ? 1 : 0);
    if (!Successful) {
        // (a structure backup: the practice's rows are not in it)
        const QString account = repairAccountText(Rebuilder.LastRepair(), tableFileName(table), false);
        if (!account.isEmpty())
            text += QStringLiteral("\r\r") + account;
    }
    ShowMessage(text);
}

void TF_Data::tPresCalcFields(dbe::DataSet& ds)
{
    const QString full = ds.FieldByName(QStringLiteral("NOM"))->AsString() + QStringLiteral(" ") +
                         ds.FieldByName(QStringLiteral("PRENOM"))->AsString();
    ds.FieldByName(QStringLiteral("NomPrenom"))->setAsString(full.left(20));
}

void TF_Data::tUsersAfterScroll(dbe::DataSet& ds)
{
    if (ds.State() == dbe::DataSetState::Insert)
        return;
    dbe::Field* f = ds.IsEmpty() ? nullptr : ds.FindField(QStringLiteral("PK_USE"));
    const int row = f ? f->AsInteger() : 0;
    const int before = std::exchange(operatorRow_, row);
    if (!Options().exists || operatorHolds_ > 0 || !f || row == before)
        return;
    setOperatorKey(f->AsString());
}

void TF_Data::holdOperator() { ++operatorHolds_; }

void TF_Data::releaseOperator()
{
    if (operatorHolds_ > 0 && --operatorHolds_ > 0)
        return;
    if (!Options().exists || !tUsers.Active() || tUsers.State() != dbe::DataSetState::Browse)
        return;
    try {
        bool numeric = false;
        const int key = Options().edUser.trimmed().toInt(&numeric);
        // Back on the current operator's row. When the key names no row (nobody chosen yet, e.g.
        // a new practice's first operators just typed) nobody becomes current: the row the
        // editor left is no choice.
        const auto hook = std::exchange(tUsers.AfterScroll, {});
        try {
            if (numeric)
                tUsers.Locate(QStringLiteral("PK_USE"), key);
        } catch (...) {
            tUsers.AfterScroll = hook;
            throw;
        }
        tUsers.AfterScroll = hook;
        dbe::Field* f = tUsers.IsEmpty() ? nullptr : tUsers.FindField(QStringLiteral("PK_USE"));
        operatorRow_ = f ? f->AsInteger() : 0;
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

} // namespace orvo99
