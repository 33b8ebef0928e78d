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
const QString kDb = QStringLiteral("DB");
const QString kImportDb = QStringLiteral("DBImport");
const QString kImportAlias = QStringLiteral("ORVO_IMPORT");

using orvo::platform::copyField;
using orvo::platform::fieldText;
using orvo::platform::fieldValue;
using orvo::platform::filterOn;
using orvo::platform::seekRow;

} // namespace

int PatientAge(const QDate& birth, const QDate& today)
{
    int age = today.year() - birth.year();
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --age;
    return age;
}

void SetImportToday(std::function<QDate()> today) { g_today = std::move(today); }
QDate ImportToday() { return g_today ? g_today() : QDate::currentDate(); }

int ReadAgeAdulte()
{
    const QString ini = SettingsFile();
    if (ini.isEmpty())
        return 14;
    return orvo::common::IniFile(ini).ReadInteger(QStringLiteral("Options"), QStringLiteral("AgeAdulte"), 14);
}

// ---- the folder

QStringList DbImporter::fileMask()
{
    return {"Patient.db", "Examen.db", "Mesure.db", "Data.db", "Path.db", "Pres.db", "Prof.db", "User.db", "Users.db"};
}

DbImporter::FolderCheck DbImporter::CheckFolder(const QString& folder)
{
    FolderCheck c;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return c;
    const QStringList entries = dir.entryList(QDir::Files);
    auto has = [&](const QString& name) {
        for (const QString& e : entries)
            if (e.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    for (const QString& name : fileMask())
        for (const QString& e : entries)
            if (e.compare(name, Qt::CaseInsensitive) == 0)
                c.files << e;
    // the program's own database, however the path is written (case, links, "..")
    c.ownDatabase = orvo::platform::isProgramDatabase(folder, AppDir.isEmpty() ? orvo::common::AppDir() : AppDir);
    c.ok = c.files.size() == 8 && !c.ownDatabase;
    c.hasPosturo = has(QStringLiteral("Posturo.db"));
    c.hasJeu = has(QStringLiteral("Jeu.db"));
    c.hasNorme = has(QStringLiteral("Norme.db"));
    c.userTable = has(QStringLiteral("User.db")) ? QStringLiteral("User.db") : QStringLiteral("Users.db");
    return c;
}

// ---- tables

struct DbImporter::Src {
    dbe::Table pat, exa, mes, data, prof, user, pres, path, posturo, jeu, norme;
};

struct DbImporter::Dst {
    dbe::Table pat, exa, mes, data, user, path, pres, prof, posturo, jeu, norme;
    QList<dbe::Table*> all() { return {&pat, &exa, &mes, &data, &user, &path, &pres, &prof, &posturo, &jeu, &norme}; }
};

DbImporter::DbImporter() : dst_(std::make_unique<Dst>())
{
    AgeAdulte = ReadAgeAdulte();
    const QList<QPair<dbe::Table*, QString>> targets{
        {&dst_->pat, "Patient.DB"}, {&dst_->exa, "Examen.DB"}, {&dst_->mes, "Mesure.DB"}, {&dst_->data, "Data.DB"},
        {&dst_->user, "Users.DB"}, {&dst_->path, "Path.DB"},   {&dst_->pres, "Pres.DB"},  {&dst_->prof, "Prof.DB"},
        {&dst_->posturo, "Posturo.DB"}, {&dst_->jeu, "Jeu.DB"}, {&dst_->norme, "Norme.DB"}};
    for (const auto& [t, name] : targets) {
        t->setDatabaseName(kDb);
        t->setTableName(name);
    }
    dst_->pat.setIndexName(QStringLiteral("Patient_Existant"));
    dst_->user.setIndexName(QStringLiteral("Utilisateur existant"));
    dst_->path.setIndexName(QStringLiteral("Pathologie existante"));
    dst_->pres.setIndexName(QStringLiteral("Prescripteur existant"));
    dst_->prof.setIndexName(QStringLiteral("Profession existante"));
    dst_->norme.setIndexName(QStringLiteral("Norme existante"));
    for (dbe::Table* t : dst_->all())
        t->Open();
    using Ref = orvo::platform::ReferenceTables;
    refs_.dstUser = &dst_->user;
    refs_.dstProf = &dst_->prof;
    refs_.dstPath = &dst_->path;
    refs_.dstPres = &dst_->pres;
    refs_.copyPassword = true;
    refs_.added = [this](Ref::Kind k) {
        count(k == Ref::User ? &Counts::users : k == Ref::Profession ? &Counts::professions
                              : k == Ref::Pathology ? &Counts::pathologies : &Counts::prescripteurs);
    };
    refs_.failed = [this](const QString& text, const QString& ident, const std::exception& e) { fail(text, ident, e); };
}

DbImporter::~DbImporter()
{
    Disconnect();
}

void DbImporter::Disconnect()
{
    if (src_)
        for (dbe::Table* t : {&src_->pat, &src_->exa, &src_->mes, &src_->data, &src_->prof, &src_->user, &src_->pres,
                              &src_->path, &src_->posturo, &src_->jeu, &src_->norme})
            t->Close();
    src_.reset();
    if (importDb_)
        importDb_->Close();
    importDb_.reset();
}

void DbImporter::Connect(const QString& folder, const FolderCheck& check)
{
    Disconnect();
    check_ = check;
    dbe::Session& s = dbe::session();
    if (s.IsAlias(kImportAlias))
        s.DeleteAlias(kImportAlias);
    s.AddStandardAlias(kImportAlias, folder, QStringLiteral("PARADOX"));
    importDb_ = std::make_unique<dbe::Database>(kImportDb, kImportAlias);
    importDb_->Open();
    src_ = std::make_unique<Src>();
    refs_.srcUser = &src_->user;
    refs_.srcProf = &src_->prof;
    refs_.srcPath = &src_->path;
    refs_.srcPres = &src_->pres;
    auto open = [](dbe::Table& t, const QString& name) {
        t.setDatabaseName(kImportDb);
        t.setTableName(name);
        t.Open();
        return t.RecordCount();
    };
    source_ = {};
    source_.pathologies = open(src_->path, QStringLiteral("Path.DB"));
    source_.prescripteurs = open(src_->pres, QStringLiteral("Pres.DB"));
    source_.professions = open(src_->prof, QStringLiteral("Prof.DB"));
    source_.users = open(src_->user, check.userTable);
    source_.mesures = open(src_->mes, QStringLiteral("Mesure.DB"));
    source_.examens = open(src_->exa, QStringLiteral("Examen.DB"));
    if (check.hasJeu)
        source_.jeux = open(src_->jeu, QStringLiteral("Jeu.DB"));
    source_.patients = open(src_->pat, QStringLiteral("Patient.DB"));
    open(src_->data, QStringLiteral("Data.DB"));
    if (check.hasPosturo)
        open(src_->posturo, QStringLiteral("Posturo.DB"));
    if (check.hasNorme && check.hasPosturo)
        source_.normes = open(src_->norme, QStringLiteral("Norme.DB"));
}

void DbImporter::count(int Counts::*field)
{
    ++(counts_.*field);
    if (hooks_.counted)
        hooks_.counted(counts_);
}

void DbImporter::fail(const QString& text, const QString& ident, const std::exception& e)
{
    orvo::platform::ShowMessage(StepMessage(text, ident, ErrorText(e)));
}

// ---- the import

void DbImporter::Run()
{
    if (!src_ || running_)
        return;
    running_ = true;
    counts_ = {};
    if (hooks_.counted)
        hooks_.counted(counts_);
    std::shared_ptr<MaintLog> log;
    try {
        log = MaintLog::open(QStringLiteral("IMPORT.log"));
        dbe::Database* db = dbe::session().FindDatabase(kDb);
        const int total = src_->pat.RecordCount();
        if (hooks_.started)
            hooks_.started(total);
        QStringList tables;
        for (dbe::Table* t : dst_->all())
            tables << t->TableName();
        int position = 0;
        for (src_->pat.First(); !src_->pat.Eof(); src_->pat.Next()) {
            if (hooks_.pump)
                hooks_.pump();
            // each source patient with everything it brings lands whole or not at all
            if (db)
                db->StartTransaction(tables);
            try {
                const QString nom = fieldText(src_->pat, "NOM"), prenom = fieldText(src_->pat, "PRENOM");
                bool current = false;
                if (dst_->pat.FindKey({nom, prenom, fieldValue(src_->pat, "BIRTHDT")})) {
                    counts_.present++;
                    if (hooks_.counted)
                        hooks_.counted(counts_);
                    const QString line = nom + QLatin1Char(' ') + prenom + QStringLiteral(" : Patient existant");
                    log->Write(line);
                    if (hooks_.report)
                        hooks_.report(line);
                    // its rows carry its own user
                    CurrentUser = dst_->pat.FieldByName(QStringLiteral("FK_USE"))->AsInteger();
                    current = true;
                } else {
                    current = AppendPatient();
                }
                if (current) {
                    filterOn(src_->exa, "FK_PAT", fieldValue(src_->pat, "PK_PAT"));
                    for (; !src_->exa.Eof(); src_->exa.Next()) {
                        if (!AppendExamen())
                            continue;
                        filterOn(src_->mes, "FK_EXA", fieldValue(src_->exa, "PK_EXA"));
                        for (; !src_->mes.Eof(); src_->mes.Next())
                            AppendMesure();
                    }
                    if (check_.hasJeu) {
                        filterOn(src_->jeu, "FK_PAT", fieldValue(src_->pat, "PK_PAT"));
                        for (; !src_->jeu.Eof(); src_->jeu.Next())
                            AppendJeu();
                    }
                }
                if (db)
                    db->Commit();
            } catch (...) {
                if (db && db->InTransaction())
                    db->Rollback();
                throw;
            }
            if (hooks_.progress)
                hooks_.progress(++position);
        }
        for (dbe::Table* t : dst_->all())
            t->FlushBuffers();
    } catch (...) {
        running_ = false;
        throw;
    }
    running_ = false;
}

bool DbImporter::AppendPatient()
{
    dbe::Table& s = src_->pat;
    dbe::Table& d = dst_->pat;
    try {
        d.Append();
        d.FieldByName(QStringLiteral("FLAG"))->setAsString(QStringLiteral("A"));
        copyField(s, d, s.FindField(QStringLiteral("DATE_PAT")) ? "DATE_PAT" : "DATE", "DATE_PAT");
        for (const char* f : {"NOM", "PRENOM", "BIRTHDT", "BIRTHPLACE", "SEXE", "ADRESSE", "CP", "VILLE", "TELOFF",
                              "TELPRV", "NOTE", "POINTURE", "POIDS", "TAILLE"})
            copyField(s, d, f);
        if (s.FindField(QStringLiteral("CLASSE")))
            copyField(s, d, "CLASSE");
        else
            d.FieldByName(QStringLiteral("CLASSE"))
                ->setAsInteger(PatientAge(s.FieldByName(QStringLiteral("BIRTHDT"))->AsDate(), ImportToday()) > AgeAdulte ? 1 : 0);
        CurrentUser = refs_.userKey(src_->pat);
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        d.FieldByName(QStringLiteral("FK_PRO"))->setValue(refs_.professionKey(src_->pat));
        d.Post();
        count(&Counts::patients);
        return true;
    } catch (const std::exception& e) {
        d.Cancel();
        fail(QStringLiteral("Erreur à l'importation du patient"), fieldText(s, "NOM") + QLatin1Char(' ') + fieldText(s, "PRENOM"), e);
        return false;
    }
}

bool DbImporter::AppendExamen()
{
    dbe::Table& s = src_->exa;
    dbe::Table& d = dst_->exa;
    const char* dateField = s.FindField(QStringLiteral("DATE_EXA")) ? "DATE_EXA" : "DATE";
    try {
        d.Append();
        d.FieldByName(QStringLiteral("FK_PAT"))->setValue(dst_->pat.FieldByName(QStringLiteral("PK_PAT"))->Value());
        copyField(s, d, dateField, "DATE_EXA");
        for (const char* f : {"INTITULE", "POIDS", "TAILLE", "POINTURE", "PRESCDT", "PRESC", "NOTE"})
            copyField(s, d, f);
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        if (s.FindField(QStringLiteral("CLASSE")))
            copyField(s, d, "CLASSE");
        else
            d.FieldByName(QStringLiteral("CLASSE"))->setValue(dst_->pat.FieldByName(QStringLiteral("CLASSE"))->Value());
        d.FieldByName(QStringLiteral("FK_PTH"))->setValue(refs_.pathologyKey(src_->exa));
        d.FieldByName(QStringLiteral("FK_PRE"))->setValue(refs_.prescriberKey(src_->exa));
        d.Post();
        count(&Counts::examens);
        return true;
    } catch (const std::exception& e) {
        d.Cancel();
        dbe::Field* date = s.FindField(QString::fromLatin1(dateField));
        const QString dateText = date && !date->IsNull() ? orvo::common::DateToStr(date->AsDate()) : QString();
        fail(QStringLiteral("Erreur à l'importation de l'examen"), dateText + QLatin1Char(' ') + fieldText(s, "INTITULE"), e);
        return false;
    }
}

void DbImporter::AppendMesure()
{
    dbe::Table& m = src_->mes;
    const QString type = fieldText(m, "TYPE");
    const bool posture = type == QLatin1String("W") || type == QLatin1String("C");
    dbe::Field* heure = m.FindField(QStringLiteral("HEURE"));
    const QString ident = heure && !heure->IsNull() ? orvo::common::TimeToStr(heure->AsTime()) : QString();
    const bool haveData = seekRow(src_->data, "ID_Acq", fieldValue(m, "FK_DAT"));
    bool havePosture = false;
    if (type == QLatin1String("W"))
        havePosture = seekRow(src_->posturo, "ID_Acq", fieldValue(m, "FK_DAT"));
    else if (type == QLatin1String("C") && haveData)
        havePosture = seekRow(src_->posturo, "ID_Acq", fieldValue(src_->data, "VP"));
    dbe::Table* failed = nullptr;
    try {
        QVariant postureId, dataId;
        if (posture) {
            failed = &dst_->posturo;
            dst_->posturo.Append();
            if (havePosture) {
                for (const char* f : {"TypeAcq", "ID_Pla", "CodeType", "Frequence", "Duree", "TypePatient", "Situation",
                                      "Data", "Pointure", "Taille"})
                    copyField(src_->posturo, dst_->posturo, f);
            }
            dst_->posturo.Post();
            postureId = dst_->posturo.FieldByName(QStringLiteral("ID_Acq"))->Value();
        }
        if (type != QLatin1String("W")) {
            failed = &dst_->data;
            dbe::Table& d = dst_->data;
            d.Append();
            if (haveData) {
                for (const char* f : {"TypeAcq", "NbImages", "Frequence", "DimImage", "ID_Pla", "Poids", "Data"})
                    copyField(src_->data, d, f);
            }
            d.FieldByName(QStringLiteral("VP"))->setValue(type == QLatin1String("C") ? postureId : QVariant(0));
            // the blob keeps its form: its mark and the image indexes come with it
            dbe::Field* zipped = haveData ? src_->data.FindField(QStringLiteral("ZIPPED")) : nullptr;
            d.FieldByName(QStringLiteral("ZIPPED"))->setAsInteger(zipped && !zipped->IsNull() ? zipped->AsInteger() : 0);
            for (int i = 1; i <= 8; ++i) {
                const QString name = QStringLiteral("I%1").arg(i);
                dbe::Field* f = haveData ? src_->data.FindField(name) : nullptr;
                d.FieldByName(name)->setAsInteger(f && !f->IsNull() ? f->AsInteger() : -1);
            }
            d.Post();
            dataId = d.FieldByName(QStringLiteral("ID_Acq"))->Value();
        }
        failed = &dst_->mes;
        dbe::Table& d = dst_->mes;
        d.Append();
        d.FieldByName(QStringLiteral("FK_EXA"))->setValue(dst_->exa.FieldByName(QStringLiteral("PK_EXA"))->Value());
        for (const char* f : {"HEURE", "NOTE", "TYPE", "NBIMAGE", "DUREE", "FREQUENCE", "DIAGONALE"})
            copyField(m, d, f);
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        d.FieldByName(QStringLiteral("FK_DAT"))->setValue(type == QLatin1String("W") ? postureId : dataId);
        d.Post();
        count(&Counts::mesures);
    } catch (const std::exception& e) {
        if (failed)
            failed->Cancel();
        fail(QStringLiteral("Erreur à l'importation de la mesure"), ident, e);
        return;
    }
    if (type != QLatin1String("W") || !havePosture || !hasNorme())
        return;
    // the norm of the posture row, matched by name
    if (!seekRow(src_->norme, "PK_NORME", fieldValue(src_->posturo, "FK_Norm")))
        return;
    const QString name = fieldText(src_->norme, "NOM");
    if (name.isEmpty())
        return;
    QVariant key;
    if (dst_->norme.FindKey({name})) {
        key = dst_->norme.FieldByName(QStringLiteral("PK_NORME"))->Value();
    } else {
        try {
            dst_->norme.Append();
            dst_->norme.FieldByName(QStringLiteral("NOM"))->setAsString(name);
            for (const QString& stem : orvo::common::normeValueStems())
                for (const char* suffix : {"_Min", "_Max", "_Moy"})
                    copyField(src_->norme, dst_->norme, (stem + QLatin1String(suffix)).toLatin1().constData());
            dst_->norme.Post();
            count(&Counts::normes);
            key = dst_->norme.FieldByName(QStringLiteral("PK_NORME"))->Value();
        } catch (const std::exception& e) {
            dst_->norme.Cancel();
            fail(QStringLiteral("Ajout de la norme"), name, e);
            return;
        }
    }
    try {
        dst_->posturo.Edit();
        dst_->posturo.FieldByName(QStringLiteral("FK_Norm"))->setValue(key);
        dst_->posturo.Post();
    } catch (const std::exception& e) {
        dst_->posturo.Cancel();
        fail(QStringLiteral("Ajout de la norme"), name, e);
    }
}

void DbImporter::AppendJeu()
{
    dbe::Table& s = src_->jeu;
    dbe::Table& d = dst_->jeu;
    try {
        d.Append();
        d.FieldByName(QStringLiteral("FK_PAT"))->setValue(dst_->pat.FieldByName(QStringLiteral("PK_PAT"))->Value());
        for (const char* f : {"DATE_JEU", "TIME", "TYPE", "NIVEAU", "SCORE", "NOTE", "Flag", "SURFACE", "ID_Pla"})
            copyField(s, d, f);
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        d.Post();
        count(&Counts::jeux);
    } catch (const std::exception& e) {
        d.Cancel();
        fail(QStringLiteral("Erreur à l'importation de l'exercice"), fieldText(s, "DATE_JEU") + QLatin1Char(' ') + fieldText(s, "TIME"), e);
    }
}

} // namespace basekeep
