#include "DbImport.h"

#include "Define.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Text.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ImportRows.h>

#include <QDir>
#include <QFile>

namespace orvo99 {

using orvo::platform::copyField;
using orvo::platform::ErrorText;
using orvo::platform::fieldText;
using orvo::platform::fieldValue;
using orvo::platform::filterOn;
using orvo::platform::seekRow;
using orvo::platform::StepMessage;

namespace {
const QString kDb = QStringLiteral("DB");
const QString kImportDb = QStringLiteral("DBImport");
const QString kImportAlias = QStringLiteral("ORVO_IMPORT");
} // namespace

QStringList DbImporter::fileMask()
{
    return {"Patient.db", "Examen.db", "Mesure.db", "Data.db", "Path.db", "Pres.db", "Prof.db", "User.db"};
}

DbImporter::FolderCheck DbImporter::CheckFolder(const QString& folder)
{
    FolderCheck c;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return c;
    const QStringList entries = dir.entryList(QDir::Files);
    for (const QString& name : fileMask())
        for (const QString& e : entries)
            if (e.compare(name, Qt::CaseInsensitive) == 0)
                c.files << e;
    c.ownDatabase = orvo::platform::isProgramDatabase(folder, AppDir.isEmpty() ? orvo::common::AppDir() : AppDir);
    c.ok = c.files.size() == 8 && !c.ownDatabase;
    return c;
}

QString DbImporter::reportFile()
{
    return (AppDir.isEmpty() ? orvo::common::AppDir() : AppDir) + QStringLiteral("IMPORT.TXT");
}

struct DbImporter::Src {
    dbe::Table pat, exa, mes, data, prof, user, pres, path;
    QList<dbe::Table*> all() { return {&pat, &exa, &mes, &data, &prof, &user, &pres, &path}; }
};

struct DbImporter::Dst {
    dbe::Table pat, exa, mes, data, user, path, pres, prof;
    QList<dbe::Table*> all() { return {&pat, &exa, &mes, &data, &user, &path, &pres, &prof}; }
};

DbImporter::DbImporter() : dst_(std::make_unique<Dst>())
{
    const QList<QPair<dbe::Table*, QString>> targets{
        {&dst_->pat, "Patient.DB"}, {&dst_->exa, "Examen.DB"}, {&dst_->mes, "Mesure.DB"}, {&dst_->data, "Data.DB"},
        {&dst_->user, "USER.DB"},   {&dst_->path, "Path.DB"},   {&dst_->pres, "Pres.DB"},  {&dst_->prof, "Prof.DB"}};
    for (const auto& [t, name] : targets) {
        t->setDatabaseName(kDb);
        t->setTableName(name);
    }
    dst_->pat.setIndexName(QStringLiteral("Patient_Existant"));
    dst_->user.setIndexName(QStringLiteral("Utilisateur existant"));
    dst_->path.setIndexName(QStringLiteral("Pathologie existante"));
    dst_->pres.setIndexName(QStringLiteral("Prescripteur existant"));
    dst_->prof.setIndexName(QStringLiteral("Profession existante"));
    for (dbe::Table* t : dst_->all())
        t->Open();
    using Ref = orvo::platform::ReferenceTables;
    refs_.dstUser = &dst_->user;
    refs_.dstProf = &dst_->prof;
    refs_.dstPath = &dst_->path;
    refs_.dstPres = &dst_->pres;
    refs_.copyPassword = false;
    refs_.added = [this](Ref::Kind k) {
        count(k == Ref::User ? &Counts::users : k == Ref::Profession ? &Counts::professions
                              : k == Ref::Pathology ? &Counts::pathologies : &Counts::prescripteurs);
    };
    refs_.failed = [this](const QString& text, const QString& ident, const std::exception& e) { fail(text, ident, e); };
}

DbImporter::~DbImporter()
{
    Disconnect();
    for (dbe::Table* t : dst_->all())
        t->Close();
}

void DbImporter::Disconnect()
{
    if (src_)
        for (dbe::Table* t : src_->all())
            t->Close();
    src_.reset();
    if (importDb_)
        importDb_->Close();
    importDb_.reset();
}

void DbImporter::Connect(const QString& folder)
{
    Disconnect();
    dbe::Session& s = dbe::session();
    if (s.IsAlias(kImportAlias))
        s.DeleteAlias(kImportAlias);
    // in this run only: the alias is never saved to the shared file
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
        t.ReadOnly = true;
        t.Open();
        return t.RecordCount();
    };
    source_ = {};
    source_.pathologies = open(src_->path, QStringLiteral("Path.DB"));
    source_.prescripteurs = open(src_->pres, QStringLiteral("Pres.DB"));
    source_.professions = open(src_->prof, QStringLiteral("Prof.DB"));
    source_.users = open(src_->user, QStringLiteral("User.DB"));
    source_.mesures = open(src_->mes, QStringLiteral("Mesure.DB"));
    open(src_->data, QStringLiteral("Data.DB"));
    source_.examens = open(src_->exa, QStringLiteral("Examen.DB"));
    source_.patients = open(src_->pat, QStringLiteral("Patient.DB"));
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

void DbImporter::post(dbe::Table& t, const char* step)
{
    if (hooks_.beforePost)
        hooks_.beforePost(QString::fromLatin1(step));
    t.Post();
}

void DbImporter::Run()
{
    if (!src_ || running_)
        return;
    running_ = true;
    counts_ = {};
    if (hooks_.counted)
        hooks_.counted(counts_);
    try {
        // rewritten at every import; a file that cannot be written stops here, before any row
        const QString report = reportFile();
        {
            QFile f(report);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error(QStringLiteral("%1 : %2").arg(report, f.errorString()).toStdString());
        }
        db_ = dbe::session().FindDatabase(kDb);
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
            const Counts before = counts_;
            if (db_)
                db_->StartTransaction(tables);
            bool keep = true;
            try {
                const QString nom = fieldText(src_->pat, "NOM"), prenom = fieldText(src_->pat, "PRENOM");
                if (dst_->pat.FindKey({nom, prenom, fieldValue(src_->pat, "BIRTHDT")})) {
                    counts_.present++;
                    if (hooks_.counted)
                        hooks_.counted(counts_);
                    const QString line = QStringLiteral("Patient existant : ") + nom + QLatin1Char(' ') + prenom;
                    if (!orvo::common::appendLineCRLF(report, line))
                        throw std::runtime_error(QStringLiteral("%1 : écriture impossible").arg(report).toStdString());
                    // its rows carry its own operator
                    CurrentUser = dst_->pat.FieldByName(QStringLiteral("FK_USE"))->AsInteger();
                } else {
                    keep = AppendPatient();
                }
                if (keep) {
                    filterOn(src_->exa, "FK_PAT", fieldValue(src_->pat, "PK_PAT"));
                    for (; !src_->exa.Eof(); src_->exa.Next()) {
                        if (!AppendExamen())
                            continue;
                        filterOn(src_->mes, "FK_EXA", fieldValue(src_->exa, "PK_EXA"));
                        for (; !src_->mes.Eof(); src_->mes.Next())
                            AppendMesure();
                        if (db_)
                            db_->ReleaseSavepoint(QStringLiteral("examen"));
                    }
                }
                if (db_) {
                    if (keep)
                        db_->Commit();
                    else
                        db_->Rollback();
                }
            } catch (...) {
                if (db_ && db_->InTransaction())
                    db_->Rollback();
                throw;
            }
            if (!keep) {
                counts_ = before;
                if (hooks_.counted)
                    hooks_.counted(counts_);
                for (dbe::Table* t : dst_->all())
                    t->Refresh();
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
        for (const char* f : {"DATE", "NOM", "PRENOM", "BIRTHDT", "BIRTHPLACE", "SEXE", "ADRESSE", "CP", "VILLE", "TELOFF",
                              "TELPRV", "NOTE", "POINTURE", "POIDS", "TAILLE"})
            copyField(s, d, f);
        CurrentUser = refs_.userKey(src_->pat);
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        d.FieldByName(QStringLiteral("FK_PRO"))->setValue(refs_.professionKey(src_->pat));
        post(d, "patient");
        count(&Counts::patients);
        return true;
    } catch (const std::exception& e) {
        d.Cancel();
        fail(QStringLiteral("Erreur à l'importation du patient"),
             fieldText(s, "NOM") + QLatin1Char(' ') + fieldText(s, "PRENOM"), e);
        return false;
    }
}

bool DbImporter::AppendExamen()
{
    dbe::Table& s = src_->exa;
    dbe::Table& d = dst_->exa;
    const Counts before = counts_;
    // an examination that fails takes its references and measurements with it
    if (db_)
        db_->Savepoint(QStringLiteral("examen"));
    try {
        d.Append();
        d.FieldByName(QStringLiteral("FK_PAT"))->setValue(dst_->pat.FieldByName(QStringLiteral("PK_PAT"))->Value());
        for (const char* f : {"DATE", "INTITULE", "POIDS", "TAILLE", "POINTURE", "PRESCDT", "PRESC", "NOTE"})
            copyField(s, d, f);
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        d.FieldByName(QStringLiteral("FK_PTH"))->setValue(refs_.pathologyKey(src_->exa));
        d.FieldByName(QStringLiteral("FK_PRE"))->setValue(refs_.prescriberKey(src_->exa));
        post(d, "examen");
        count(&Counts::examens);
        return true;
    } catch (const std::exception& e) {
        d.Cancel();
        if (db_) {
            db_->RollbackToSavepoint(QStringLiteral("examen"));
            db_->ReleaseSavepoint(QStringLiteral("examen"));
            for (dbe::Table* t : {&dst_->path, &dst_->pres})
                t->Refresh();
        }
        counts_ = before;
        dbe::Field* date = s.FindField(QStringLiteral("DATE"));
        const QString dateText = date && !date->IsNull() ? orvo::common::DateToStr(date->AsDate()) : QString();
        fail(QStringLiteral("Erreur à l'importation de l'examen"), dateText + QLatin1Char(' ') + fieldText(s, "INTITULE"), e);
        return false;
    }
}

void DbImporter::AppendMesure()
{
    dbe::Table& m = src_->mes;
    dbe::Field* heure = m.FindField(QStringLiteral("HEURE"));
    const QString ident = heure && !heure->IsNull() ? orvo::common::TimeToStr(heure->AsTime()) : QString();
    const bool haveData = seekRow(src_->data, "ID_Acq", fieldValue(m, "FK_DAT"));
    // the acquisition row and its measurement together, or neither
    if (db_)
        db_->Savepoint(QStringLiteral("mesure"));
    dbe::Table* failed = nullptr;
    try {
        failed = &dst_->data;
        dbe::Table& d = dst_->data;
        d.Append();
        if (haveData) {
            for (const char* f : {"TypeAcq", "NbImages", "Frequence", "DimImage", "ID_Pla", "Poids", "Data"})
                copyField(src_->data, d, f);
        }
        // the blob keeps its form: its mark and the gait marks come with it
        dbe::Field* zipped = haveData ? src_->data.FindField(QStringLiteral("ZIPPED")) : nullptr;
        d.FieldByName(QStringLiteral("ZIPPED"))->setAsInteger(zipped && !zipped->IsNull() ? zipped->AsInteger() : 0);
        for (int i = 1; i <= 8; ++i) {
            const QString name = QStringLiteral("I%1").arg(i);
            dbe::Field* f = haveData ? src_->data.FindField(name) : nullptr;
            d.FieldByName(name)->setAsInteger(f && !f->IsNull() ? f->AsInteger() : -1);
        }
        d.Post();
        const QVariant dataId = d.FieldByName(QStringLiteral("ID_Acq"))->Value();
        failed = &dst_->mes;
        dbe::Table& t = dst_->mes;
        t.Append();
        t.FieldByName(QStringLiteral("FK_EXA"))->setValue(dst_->exa.FieldByName(QStringLiteral("PK_EXA"))->Value());
        for (const char* f : {"HEURE", "NOTE", "TYPE", "NBIMAGE", "DUREE", "FREQUENCE", "DIAGONALE"})
            copyField(m, t, f);
        t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        t.FieldByName(QStringLiteral("FK_DAT"))->setValue(dataId);
        post(t, "mesure");
        if (db_)
            db_->ReleaseSavepoint(QStringLiteral("mesure"));
        count(&Counts::mesures);
    } catch (const std::exception& e) {
        if (failed)
            failed->Cancel();
        if (db_) {
            db_->RollbackToSavepoint(QStringLiteral("mesure"));
            db_->ReleaseSavepoint(QStringLiteral("mesure"));
            dst_->data.Refresh();
        }
        fail(QStringLiteral("Erreur à l'importation de la mesure"), ident, e);
    }
}

} // namespace orvo99
