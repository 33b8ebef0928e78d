/*
 * Checks a folder chosen as another practice's Paradox database, then copies its patients,
 * examinations and measurements into the program's own tables. checkPracticeFolder matches the
 * folder's files against a mask of name groups and reads each table it found, then sets ok and a
 * French reason. Its PracticeFolder result goes to PracticeImporter::Connect, which points a
 * temporary alias at the folder, opens every source table read-only and counts its rows. Run,
 * which does nothing before Connect, walks the source patients, each inside its own transaction.
 * Each examination gets an "examen" savepoint and each measurement a "mesure" savepoint, and
 * counts, failures and report lines leave through hooks_ and the report.
 */
#include <orvo/platform/PracticeImport.h>

#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QDir>
#include <QFileInfo>

namespace orvo::platform {

namespace {
// kDb is the database the destination tables bind to in the constructor. kImportDb and
// kImportAlias are the source database and the session alias that Connect points at the chosen
// folder.
const QString kDb = QStringLiteral("DB");
const QString kImportDb = QStringLiteral("DBImport");
const QString kImportAlias = QStringLiteral("ORVO_IMPORT");

// The comparison ignores case because the names on disk may be spelled differently from the names
// asked for, so "posturo.DB" matches "Posturo.db".
bool hasFile(const QStringList& entries, const QString& name)
{
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The fields the import reads by name to find a source table's rows and their links: a table
// without them is not the table its file name says.
QStringList requiredFields(const QString& file)
{
    // Lookup by file name ignores case. A file not listed gets an empty list, so missingField
    // finds nothing missing and no field is checked. The user table can be "User.DB" or
    // "Users.DB", and both need the same two fields.
    static const QList<std::pair<const char*, QStringList>> tables{
        {"Path.DB", {"PK_PTH", "NOM"}},
        {"Pres.DB", {"PK_PRE", "NOM", "PRENOM"}},
        {"Prof.DB", {"PK_PRO", "Nom"}},
        {"User.DB", {"PK_USE", "NOM"}},
        {"Users.DB", {"PK_USE", "NOM"}},
        {"Mesure.DB", {"FK_EXA", "FK_DAT"}},
        {"Data.DB", {"ID_Acq", "Data"}},
        {"Examen.DB", {"PK_EXA", "FK_PAT"}},
        {"Patient.DB", {"PK_PAT", "NOM", "PRENOM", "BIRTHDT"}},
        {"Jeu.DB", {"FK_PAT"}},
        {"Posturo.DB", {"ID_Acq"}},
        {"Norme.DB", {"PK_NORME", "NOM"}},
    };
    for (const auto& [name, fields] : tables)
        if (file.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return fields;
    return {};
}

// The first field of `fields` the definitions lack; empty when none.
QString missingField(const QList<dbe::FieldDef>& defs, const QStringList& fields)
{
    // The order of `fields` decides which field is named: a Patient table lacking both NOM and
    // BIRTHDT is reported as lacking NOM. An empty `fields` returns empty.
    for (const QString& f : fields) {
        bool found = false;
        for (const dbe::FieldDef& d : defs)
            found = found || d.Name.compare(f, Qt::CaseInsensitive) == 0;
        if (!found)
            return f;
    }
    return {};
}

QString missingFieldText(const QString& table, const QString& field)
{
    return QStringLiteral("La table %1 de ce dossier n'a pas le champ %2 : ce n'est pas une table de la base Orvo.")
        .arg(table, field);
}

void requireFields(dbe::Table& t, const QStringList& fields)
{
    // Called in Connect on a table that is already open. The runtime_error it throws carries the
    // French text, and Connect's catch then disconnects and rethrows it.
    const QString missing = missingField(t.FieldDefList(), fields);
    if (!missing.isEmpty())
        throw std::runtime_error(missingFieldText(t.TableName(), missing).toStdString());
}

// Why a table file of the folder cannot be read as the source table it is named after: its
// header or its fields; empty when it can.
QString unreadableTable(const QString& folder, const QString& file)
{
    try {
        // The table is opened straight from the folder's absolute path rather than through
        // kImportAlias, so this check can run before any Connect. Any exception from opening or
        // reading the definitions becomes the returned text.
        dbe::Table t(QDir(folder).absolutePath(), file);
        t.UpdateFieldDefs();
        const QString missing = missingField(t.FieldDefs, requiredFields(file));
        return missing.isEmpty() ? QString() : missingFieldText(file, missing);
    } catch (const std::exception& e) {
        return ErrorText(e);   // names the file and its folder
    }
}
} // namespace

PracticeFolder checkPracticeFolder(const QString& folder, const QList<QStringList>& mask, const QString& appDir)
{
    PracticeFolder c;
    const QDir dir(folder);
    // An empty folder returns the default PracticeFolder with no reason set.
    if (folder.isEmpty())
        return c;
    if (!dir.exists()) {
        c.why = QStringLiteral("Le dossier %1 n'existe pas.").arg(folder);
        return c;
    }
    const QStringList entries = dir.entryList(QDir::Files);
    QStringList twiceUsers, twice;
    // Each group of the mask stands for one table. Every entry matching any name of the group is
    // collected. No match adds the names joined with " / " to missing. Several matches form a
    // duplicate joined with " et ", which goes to twiceUsers for a group of several names and to
    // twice otherwise. Example: group {"User.DB","Users.DB"} with both files present gives
    // "User.DB et Users.DB".
    for (const QStringList& names : mask) {
        QStringList found;
        for (const QString& name : names)
            for (const QString& e : entries)
                if (e.compare(name, Qt::CaseInsensitive) == 0)
                    found << e;
        c.files << found;
        if (found.isEmpty())
            c.missing << names.join(QStringLiteral(" / "));
        else if (found.size() > 1)
            (names.size() > 1 ? twiceUsers : twice) << found.join(QStringLiteral(" et "));
    }
    // the program's own database, however the path is written (case, links, "..")
    c.ownDatabase = isProgramDatabase(folder, appDir);
    // files holds every matched entry, so a duplicate makes it longer than the mask and fails this
    // size test. A missing group makes it shorter and is also caught by missing, even when a
    // duplicate elsewhere evens out the count.
    c.ok = c.files.size() == mask.size() && c.missing.isEmpty() && !c.ownDatabase;
    c.hasPosturo = hasFile(entries, QStringLiteral("Posturo.db"));
    c.hasJeu = hasFile(entries, QStringLiteral("Jeu.db"));
    c.hasNorme = hasFile(entries, QStringLiteral("Norme.db"));
    // For each group of several names, userTable becomes the first name present on disk, written
    // as in the mask, or the group's last name when none is present. With several such groups, the
    // last group decides.
    for (const QStringList& names : mask)
        if (names.size() > 1) {
            c.userTable = names.last();
            for (const QString& n : names)
                if (hasFile(entries, n)) {
                    c.userTable = n;
                    break;
                }
        }
    // each table the import will read, read now: a file that is no table, or a table without the
    // fields the import needs, is said here rather than once "Suivant >" is pressed
    QString unreadable;
    // The tables are read only when every other check passed. The loop stops at the first
    // unreadable table, so the reason names only that one.
    if (c.ok)
        for (const QString& file : c.files)
            if (unreadable = unreadableTable(folder, file); !unreadable.isEmpty())
                break;
    if (!unreadable.isEmpty())
        c.ok = false;
    // Only one reason is kept, in this order: the program's own database, no table at all, one
    // missing, several missing, duplicate user tables, other duplicates. Otherwise the unreadable
    // table's text is used, which is empty when every table could be read.
    if (c.ownDatabase)
        c.why = QStringLiteral("Ce dossier est la base de données du cabinet : choisissez celle d'un autre poste.");
    else if (c.missing.size() == mask.size())
        c.why = QStringLiteral("Aucune table de base de données dans ce dossier.");
    else if (c.missing.size() == 1)
        c.why = QStringLiteral("Table manquante : %1").arg(c.missing.first());
    else if (!c.missing.isEmpty())
        c.why = QStringLiteral("Tables manquantes : %1").arg(c.missing.join(QStringLiteral(", ")));
    else if (!twiceUsers.isEmpty())
        c.why = QStringLiteral("Une seule table des utilisateurs est permise : %1").arg(twiceUsers.join(QStringLiteral(", ")));
    else if (!twice.isEmpty())
        c.why = QStringLiteral("Table en double : %1").arg(twice.join(QStringLiteral(", ")));
    else
        c.why = unreadable;
    return c;
}

QString PracticeImporter::missingAcquisitionLine(const QString& heure)
{
    return QStringLiteral("Ajout de la mesure : ") + heure;
}

// Binds the destination tables to kDb, the user table under the name the layout gives. Posturo,
// Jeu and Norme are bound only when the layout has posture tables. Index names are set before
// Open, and Run's FindKey searches the patient table by name, first name and birth date. refs_
// receives both sides of the four reference tables plus callbacks that count additions and report
// failures through this importer.
PracticeImporter::PracticeImporter(const Layout& layout) : layout_(layout)
{
    QList<QPair<dbe::Table*, QString>> targets{
        {&dst_.pat, "Patient.DB"},        {&dst_.exa, "Examen.DB"}, {&dst_.mes, "Mesure.DB"}, {&dst_.data, "Data.DB"},
        {&dst_.user, layout_.userTable}, {&dst_.path, "Path.DB"},  {&dst_.pres, "Pres.DB"},  {&dst_.prof, "Prof.DB"}};
    if (layout_.postureTables)
        targets << QPair<dbe::Table*, QString>{&dst_.posturo, "Posturo.DB"} << QPair<dbe::Table*, QString>{&dst_.jeu, "Jeu.DB"}
                << QPair<dbe::Table*, QString>{&dst_.norme, "Norme.DB"};
    for (const auto& [t, name] : targets) {
        t->setDatabaseName(kDb);
        t->setTableName(name);
        dstTables_ << t;
    }
    dst_.pat.setIndexName(QStringLiteral("Patient_Existant"));
    dst_.user.setIndexName(QStringLiteral("Utilisateur existant"));
    dst_.path.setIndexName(QStringLiteral("Pathologie existante"));
    dst_.pres.setIndexName(QStringLiteral("Prescripteur existant"));
    dst_.prof.setIndexName(QStringLiteral("Profession existante"));
    if (layout_.postureTables)
        dst_.norme.setIndexName(QStringLiteral("Norme existante"));
    for (dbe::Table* t : dstTables_)
        t->Open();
    refs_.dstUser = &dst_.user;
    refs_.dstProf = &dst_.prof;
    refs_.dstPath = &dst_.path;
    refs_.dstPres = &dst_.pres;
    refs_.srcUser = &src_.user;
    refs_.srcProf = &src_.prof;
    refs_.srcPath = &src_.path;
    refs_.srcPres = &src_.pres;
    refs_.copyPassword = layout_.copyPassword;
    using Ref = ReferenceTables;
    refs_.added = [this](Ref::Kind k) {
        // Maps the kind to the counter: User to users, Profession to professions, Pathology to
        // pathologies, and any other kind to prescripteurs.
        count(k == Ref::User ? &Counts::users : k == Ref::Profession ? &Counts::professions
                              : k == Ref::Pathology ? &Counts::pathologies : &Counts::prescripteurs);
    };
    refs_.failed = [this](const QString& text, const QString& ident, const std::exception& e) { fail(text, ident, e); };
}

PracticeImporter::~PracticeImporter()
{
    // The source side is closed first through Disconnect, then the destination tables opened by
    // the constructor.
    Disconnect();
    for (dbe::Table* t : dstTables_)
        t->Close();
}

QList<dbe::Table*> PracticeImporter::sourceTables()
{
    // All eleven source tables, including the optional Posturo, Jeu and Norme, so Disconnect
    // closes each of them whichever ones Connect opened.
    return {&src_.pat, &src_.exa, &src_.mes, &src_.data, &src_.prof, &src_.user, &src_.pres, &src_.path,
            &src_.posturo, &src_.jeu, &src_.norme};
}

void PracticeImporter::Disconnect()
{
    // Also runs with nothing connected: it then only clears the flag and releases an absent
    // database.
    if (connected_)
        for (dbe::Table* t : sourceTables())
            t->Close();
    connected_ = false;
    if (importDb_)
        importDb_->Close();
    importDb_.reset();
}

void PracticeImporter::Connect(const QString& folder, const PracticeFolder& check)
{
    // Any earlier connection is dropped first, and check_ keeps the folder's check for later use.
    Disconnect();
    check_ = check;
    dbe::Session& s = dbe::session();
    // An alias left by an earlier Connect may point to another folder, so it is deleted before the
    // new one is added.
    if (s.IsAlias(kImportAlias))
        s.DeleteAlias(kImportAlias);
    // in this run only: the alias is never saved to the shared file
    s.AddStandardAlias(kImportAlias, folder, QStringLiteral("PARADOX"));
    importDb_ = std::make_unique<dbe::Database>(kImportDb, kImportAlias);
    importDb_->Open();
    connected_ = true;
    // Opens a source table read-only and rejects it when it lacks its required fields. It returns
    // the row count, which fills source_. The Data.DB and Posturo.DB counts are not kept.
    auto open = [](dbe::Table& t, const QString& name) {
        t.setDatabaseName(kImportDb);
        t.setTableName(name);
        t.ReadOnly = true;
        t.Open();
        requireFields(t, requiredFields(name));
        return t.RecordCount();
    };
    source_ = {};
    try {
        source_.pathologies = open(src_.path, QStringLiteral("Path.DB"));
        source_.prescripteurs = open(src_.pres, QStringLiteral("Pres.DB"));
        source_.professions = open(src_.prof, QStringLiteral("Prof.DB"));
        // The user table is the one the check found on disk, or "User.DB" when the check found
        // none.
        source_.users = open(src_.user, check.userTable.isEmpty() ? QStringLiteral("User.DB") : check.userTable);
        source_.mesures = open(src_.mes, QStringLiteral("Mesure.DB"));
        open(src_.data, QStringLiteral("Data.DB"));
        source_.examens = open(src_.exa, QStringLiteral("Examen.DB"));
        source_.patients = open(src_.pat, QStringLiteral("Patient.DB"));
        if (hasJeu())
            source_.jeux = open(src_.jeu, QStringLiteral("Jeu.DB"));
        if (layout_.postureTables && check.hasPosturo)
            open(src_.posturo, QStringLiteral("Posturo.DB"));
        if (hasNorme())
            source_.normes = open(src_.norme, QStringLiteral("Norme.DB"));
    } catch (...) {
        Disconnect();
        throw;
    }
}

void PracticeImporter::count(int Counts::*field)
{
    // The pointer to member picks the counter: count(&Counts::patients) adds 1 to
    // counts_.patients. The whole Counts is then passed to the hook.
    ++(counts_.*field);
    if (hooks_.counted)
        hooks_.counted(counts_);
}

void PracticeImporter::fail(const QString& text, const QString& ident, const std::exception& e)
{
    const QString why = ErrorText(e);
    // The message box shows first. The same reason is then written to the report on one line.
    ShowMessage(StepMessage(text, ident, why));
    // what a box said goes into the report too, on one line, for the practice to find later
    QString reason = why.trimmed();
    // CRLF is replaced before the single characters so that a Windows line break becomes one " - "
    // and not two. Example: "a\r\nb" becomes "a - b".
    reason.replace(QStringLiteral("\r\n"), QStringLiteral(" - "));
    reason.replace(QLatin1Char('\n'), QStringLiteral(" - "));
    reason.replace(QLatin1Char('\r'), QStringLiteral(" - "));
    reportLine(text + QStringLiteral(" : ") + ident + (reason.isEmpty() ? QString() : QStringLiteral(" - ") + reason));
}

QString PracticeImporter::undatedLine(const QString& title, const QString& stored)
{
    return QStringLiteral("Examen importé sans date (date illisible « ") + stored + QStringLiteral(" ») : ") + title;
}

QString PracticeImporter::storedText(dbe::Table& src, const char* field, const char* keyField)
{
    // the value as the file holds it, whatever the field's kind reads it as
    dbe::Query q(kImportDb);
    // The query casts the field to TEXT so the value comes back as the file stores it. It reads
    // the table by its base name, so "Examen.DB" becomes Examen, and selects the row whose
    // keyField equals the current source row's key. No matching row gives an empty string.
    q.SQL = QStringList{QStringLiteral("SELECT CAST(\"%1\" AS TEXT) AS RAW FROM %2 WHERE \"%3\" = :k")
                            .arg(QString::fromLatin1(field), QFileInfo(src.TableName()).completeBaseName(),
                                 QString::fromLatin1(keyField))};
    q.ParamByName(QStringLiteral("k"))->Value = fieldValue(src, keyField);
    q.Open();
    const QString raw = q.IsEmpty() ? QString() : q.FieldByName(QStringLiteral("RAW"))->AsString();
    q.Close();
    return raw;
}

void PracticeImporter::post(dbe::Table& t, const char* step)
{
    // The hook receives the step's name, such as "patient" or "mesure", before each Post.
    if (hooks_.beforePost)
        hooks_.beforePost(QString::fromLatin1(step));
    t.Post();
}

void PracticeImporter::Run()
{
    // Returns at once when not connected or when a Run is already under way, as with a call made
    // from inside a hook.
    if (!connected_ || running_)
        return;
    running_ = true;
    counts_ = {};
    if (hooks_.counted)
        hooks_.counted(counts_);
    try {
        openReport();
        unnamedUser_ = operatorForUnnamed();
        db_ = dbe::session().FindDatabase(kDb);
        // The total handed to the started hook is the number of source patients.
        const int total = src_.pat.RecordCount();
        if (hooks_.started)
            hooks_.started(total);
        QStringList tables;
        for (dbe::Table* t : dstTables_)
            tables << t->TableName();
        int position = 0;
        for (src_.pat.First(); !src_.pat.Eof(); src_.pat.Next()) {
            if (hooks_.pump)
                hooks_.pump();
            // These counts are restored when the patient's transaction is rolled back.
            const Counts before = counts_;
            // The transaction spans every destination table, so a patient, its examinations and
            // their measurements are committed or rolled back together.
            if (db_)
                db_->StartTransaction(tables);
            bool keep = true;
            try {
                const QString nom = fieldText(src_.pat, "NOM"), prenom = fieldText(src_.pat, "PRENOM");
                // A patient matching on name, first name and birth date is counted as present, not
                // copied again. Its existing FK_USE becomes CurrentUser, so any rows added under
                // it carry its own operator.
                if (dst_.pat.FindKey({nom, prenom, fieldValue(src_.pat, "BIRTHDT")})) {
                    counts_.present++;
                    if (hooks_.counted)
                        hooks_.counted(counts_);
                    reportLine(presentLine(nom, prenom));
                    // its rows carry its own operator
                    CurrentUser = dst_.pat.FieldByName(QStringLiteral("FK_USE"))->AsInteger();
                } else {
                    // A patient that failed to append sets keep to false, which skips its
                    // examinations and rolls back its transaction.
                    keep = AppendPatient();
                }
                if (keep) {
                    filterOn(src_.exa, "FK_PAT", fieldValue(src_.pat, "PK_PAT"));
                    // An examination that fails to append has already undone its savepoint, so
                    // `continue` skips its measurements. A successful one keeps the "examen"
                    // savepoint until its measurements are done, and the savepoint is released
                    // here.
                    for (; !src_.exa.Eof(); src_.exa.Next()) {
                        if (!AppendExamen())
                            continue;
                        filterOn(src_.mes, "FK_EXA", fieldValue(src_.exa, "PK_EXA"));
                        for (; !src_.mes.Eof(); src_.mes.Next())
                            AppendMesure();
                        if (db_)
                            db_->ReleaseSavepoint(QStringLiteral("examen"));
                    }
                    afterPatient();
                }
                if (db_) {
                    if (keep)
                        db_->Commit();
                    else
                        db_->Rollback();
                }
            } catch (...) {
                // Any error escaping the patient undoes its transaction and counts before it goes
                // on to the outer catch, which closes the report.
                if (db_ && db_->InTransaction())
                    db_->Rollback();
                // the patient's rows went with the transaction: the counts shown say so
                counts_ = before;
                if (hooks_.counted)
                    hooks_.counted(counts_);
                throw;
            }
            if (!keep) {
                counts_ = before;
                if (hooks_.counted)
                    hooks_.counted(counts_);
                // After a rollback the destination tables are refreshed so that they match the
                // database again.
                for (dbe::Table* t : dstTables_)
                    t->Refresh();
            }
            if (hooks_.progress)
                hooks_.progress(++position);
        }
        // Buffers are flushed once, after the last patient.
        for (dbe::Table* t : dstTables_)
            t->FlushBuffers();
    } catch (...) {
        closeReport();
        running_ = false;
        throw;
    }
    closeReport();
    running_ = false;
}

bool PracticeImporter::AppendPatient()
{
    dbe::Table& s = src_.pat;
    dbe::Table& d = dst_.pat;
    try {
        d.Append();
        // New patients are marked with FLAG "A". The listed fields are copied by name.
        d.FieldByName(QStringLiteral("FLAG"))->setAsString(QStringLiteral("A"));
        for (const char* f : {"NOM", "PRENOM", "BIRTHDT", "BIRTHPLACE", "SEXE", "ADRESSE", "CP", "VILLE", "TELOFF",
                              "TELPRV", "NOTE", "POINTURE", "POIDS", "TAILLE"})
            copyField(s, d, f);
        fillPatient(s, d);
        // A source patient without a known user gets unnamedUser_. CurrentUser then goes to every
        // examination and measurement added under this patient.
        CurrentUser = refs_.userKey(s);
        if (CurrentUser == 0)
            CurrentUser = unnamedUser_;
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        d.FieldByName(QStringLiteral("FK_PRO"))->setValue(refs_.professionKey(s));
        post(d, "patient");
        count(&Counts::patients);
        return true;
    } catch (const std::exception& e) {
        // The unposted row is cancelled. The message names the patient, and false makes Run roll
        // back the whole patient.
        d.Cancel();
        fail(QStringLiteral("Erreur à l'importation du patient"), fieldText(s, "NOM") + QLatin1Char(' ') + fieldText(s, "PRENOM"), e);
        return false;
    }
}

bool PracticeImporter::AppendExamen()
{
    dbe::Table& s = src_.exa;
    dbe::Table& d = dst_.exa;
    // The counts are taken before the savepoint so that a failure also takes back the pathologies
    // and prescripteurs that refs_ counted for this examination.
    const Counts before = counts_;
    // an examination that fails takes its references and measurements with it
    if (db_)
        db_->Savepoint(QStringLiteral("examen"));
    try {
        d.Append();
        // dst_.pat's current row is the patient just posted or the one FindKey found, so the
        // examination links to it.
        d.FieldByName(QStringLiteral("FK_PAT"))->setValue(dst_.pat.FieldByName(QStringLiteral("PK_PAT"))->Value());
        for (const char* f : {"INTITULE", "POIDS", "TAILLE", "POINTURE", "PRESCDT", "PRESC", "NOTE"})
            copyField(s, d, f);
        fillExamen(s, d);
        d.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        d.FieldByName(QStringLiteral("FK_PTH"))->setValue(refs_.pathologyKey(s));
        d.FieldByName(QStringLiteral("FK_PRE"))->setValue(refs_.prescriberKey(s));
        post(d, "examen");
        count(&Counts::examens);
        // a date the file holds but that is no date comes in empty: the report says so
        dbe::Field* date = s.FindField(QString::fromLatin1(examenDateField(s)));
        if (date && date->IsNull()) {
            const QString stored = storedText(s, examenDateField(s), "PK_EXA").trimmed();
            if (!stored.isEmpty())
                reportLine(undatedLine(fieldText(s, "INTITULE"), stored));
        }
        return true;
    } catch (const std::exception& e) {
        d.Cancel();
        if (db_) {
            // Rolling back to the savepoint removes any pathology or prescriber rows added for
            // this examination. Those tables are then refreshed, and the savepoint is released
            // because Run releases it only for examinations that succeeded.
            db_->RollbackToSavepoint(QStringLiteral("examen"));
            db_->ReleaseSavepoint(QStringLiteral("examen"));
            for (dbe::Table* t : {&dst_.path, &dst_.pres})
                t->Refresh();
        }
        counts_ = before;
        if (hooks_.counted)
            hooks_.counted(counts_);
        dbe::Field* date = s.FindField(QString::fromLatin1(examenDateField(s)));
        // The identity in the message is the date when readable, then the title. An unreadable
        // date leaves a leading blank.
        const QString dateText = date && !date->IsNull() ? orvo::common::DateToStr(date->AsDate()) : QString();
        fail(QStringLiteral("Erreur à l'importation de l'examen"), dateText + QLatin1Char(' ') + fieldText(s, "INTITULE"), e);
        return false;
    }
}

bool PracticeImporter::findAcquisition(dbe::Table& mesure)
{
    // Positions src_.data on the row whose ID_Acq equals the measurement's FK_DAT. appendDataRow
    // copies from that position.
    return seekRow(src_.data, "ID_Acq", fieldValue(mesure, "FK_DAT"));
}

QVariant PracticeImporter::appendAcquisition(dbe::Table& /*mesure*/, dbe::Table*& pending)
{
    // pending is set before the append, so undo can cancel this row if the append or its post
    // throws.
    pending = &dst_.data;
    return appendDataRow(true, QVariant());
}

// With haveData false the row gets no copied fields, ZIPPED 0 and -1 in I1 to I8. VP is written
// only when valid. It returns the posted row's ID_Acq, which AppendMesure stores as the
// measurement's FK_DAT.
QVariant PracticeImporter::appendDataRow(bool haveData, const QVariant& vp)
{
    dbe::Table& d = dst_.data;
    d.Append();
    if (haveData) {
        for (const char* f : {"TypeAcq", "NbImages", "Frequence", "DimImage", "ID_Pla", "Poids", "Data"})
            copyField(src_.data, d, f);
    }
    if (vp.isValid())
        d.FieldByName(QStringLiteral("VP"))->setValue(vp);
    // the blob keeps its form: its mark and the image indexes come with it
    dbe::Field* zipped = haveData ? src_.data.FindField(QStringLiteral("ZIPPED")) : nullptr;
    // A missing or null ZIPPED in the source gives 0.
    d.FieldByName(QStringLiteral("ZIPPED"))->setAsInteger(zipped && !zipped->IsNull() ? zipped->AsInteger() : 0);
    // Image indexes I1 to I8 are copied one by one. A missing or null index becomes -1.
    for (int i = 1; i <= 8; ++i) {
        const QString name = QStringLiteral("I%1").arg(i);
        dbe::Field* f = haveData ? src_.data.FindField(name) : nullptr;
        d.FieldByName(name)->setAsInteger(f && !f->IsNull() ? f->AsInteger() : -1);
    }
    post(d, "acquisition");
    return d.FieldByName(QStringLiteral("ID_Acq"))->Value();
}

void PracticeImporter::AppendMesure()
{
    dbe::Table& m = src_.mes;
    dbe::Field* heure = m.FindField(QStringLiteral("HEURE"));
    // The measurement is named by its time in messages, or left empty when HEURE is missing or
    // null.
    const QString ident = heure && !heure->IsNull() ? orvo::common::TimeToStr(heure->AsTime()) : QString();
    // a measurement without its recording could never be loaded: left out, and said
    if (!findAcquisition(m)) {
        reportLine(missingAcquisitionLine(ident));
        return;
    }
    // the acquisition rows and their measurement together, or none of them
    if (db_)
        db_->Savepoint(QStringLiteral("mesure"));
    dbe::Table* pending = nullptr;
    // undo cancels the unposted row of whichever table is pending and rolls back to the "mesure"
    // savepoint. It then refreshes the acquisition tables, Data and Posturo, that the rollback may
    // have changed.
    auto undo = [&] {
        if (pending)
            pending->Cancel();
        if (db_) {
            db_->RollbackToSavepoint(QStringLiteral("mesure"));
            db_->ReleaseSavepoint(QStringLiteral("mesure"));
            for (dbe::Table* t : dstTables_)
                if (t == &dst_.data || t == &dst_.posturo)
                    t->Refresh();
        }
    };
    QVariant key;
    try {
        // The acquisition is appended first so that its key exists for FK_DAT. Its failure gets
        // its own message.
        key = appendAcquisition(m, pending);
    } catch (const std::exception& e) {
        undo();
        fail(acquisitionFailedText(), ident, e);
        return;
    }
    try {
        // pending now points at the measurement table. A failure here cancels the measurement row,
        // and the rollback removes the acquisition row already posted.
        pending = &dst_.mes;
        dbe::Table& t = dst_.mes;
        t.Append();
        t.FieldByName(QStringLiteral("FK_EXA"))->setValue(dst_.exa.FieldByName(QStringLiteral("PK_EXA"))->Value());
        for (const char* f : {"HEURE", "NOTE", "TYPE", "NBIMAGE", "DUREE", "FREQUENCE", "DIAGONALE"})
            copyField(m, t, f);
        t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(CurrentUser);
        t.FieldByName(QStringLiteral("FK_DAT"))->setValue(key);
        post(t, "mesure");
        if (db_)
            db_->ReleaseSavepoint(QStringLiteral("mesure"));
        // The measurement is counted only after its savepoint is released. afterMesure runs only
        // for measurements that were kept.
        count(&Counts::mesures);
    } catch (const std::exception& e) {
        undo();
        fail(QStringLiteral("Erreur à l'importation de la mesure"), ident, e);
        return;
    }
    afterMesure(m);
}

} // namespace orvo::platform
