#include "Archive.h"

#include "Options.h"
#include "PatientLookup.h"

#include <orvo/base/Dictionary.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Schema.h>
#include <orvo/platform/ErrorText.h>
#include <orvo/platform/ImportRows.h>
#include <orvo/platform/Zip.h>

#include <dbe/TransactionGuard.h>
#include <dbe/Untrusted.h>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <initializer_list>

namespace orvo99 {

using orvo::platform::copyField;
using orvo::platform::fieldText;
using orvo::platform::fieldValue;
using orvo::platform::filterOn;
using orvo::base::translateText;

namespace {

const QString kDb = QStringLiteral("DB");

const orvo::common::TableSpec* tmpSpecs[4] = {&orvo::common::tmpPatTableSpec(), &orvo::common::tmpExaTableSpec(),
                                               &orvo::common::tmpMesTableSpec(), &orvo::common::tmpDataTableSpec()};

// The operator who takes the imported rows (none while the operator has no row).
int currentOperator()
{
    return currentOperatorKey();
}

QString counts(int exams, int mesures)
{
    return QString::number(exams) + QLatin1Char(' ') + translateText(QStringLiteral("examen(s)")) + QLatin1Char('\n')
           + QString::number(mesures) + QLatin1Char(' ') + translateText(QStringLiteral("mesure(s)"));
}

// The four tables of the database both wizards work on, on database "DB"; Patient on its name index.
void setUpTables(dbe::Table& patient, dbe::Table& examen, dbe::Table& mesure, dbe::Table& data)
{
    const char* names[] = {"Patient.DB", "Examen.DB", "Mesure.DB", "Data.DB"};
    dbe::Table* tables[] = {&patient, &examen, &mesure, &data};
    for (int i = 0; i < 4; ++i) {
        tables[i]->setDatabaseName(kDb);
        tables[i]->setTableName(QString::fromLatin1(names[i]));
    }
    patient.setIndexName(QStringLiteral("Patient_Existant"));
}

// The place of an archive's entry among the four tables, its name compared without case (the
// export names each entry after the file it wrote); -1 for none of them.
int tableIndexOf(const QString& entry)
{
    for (int k = 0; k < archiveTableFiles().size(); ++k)
        if (entry.compare(archiveTableFiles()[k], Qt::CaseInsensitive) == 0)
            return k;
    return -1;
}

class ArchiveFailure : public std::runtime_error {
public:
    explicit ArchiveFailure(const QString& why) : std::runtime_error(why.toStdString()) {}
};

} // namespace

const QStringList& archiveTableFiles()
{
    static const QStringList names{QStringLiteral("TmpPat.DB"), QStringLiteral("TmpExa.DB"), QStringLiteral("TmpMes.DB"),
                                   QStringLiteral("TmpData.DB")};
    return names;
}

QString archiveBaseName(const QString& nom, const QString& prenom, const QDate& birth)
{
    // letters (accented ones too), digits, "_" and "-": a name any file dialog takes back as
    // typed; the blanks become "_", quotes, slashes and the like are left out
    QString n;
    for (const QChar c : nom + QLatin1Char('_') + prenom) {
        if (c.isSpace())
            n += QLatin1Char('_');
        else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))
            n += c;
    }
    if (birth.isValid())
        n += QLatin1Char('_') + birth.toString(QStringLiteral("dd-MM-yyyy"));
    return n;
}

bool hasArchiveExtension(const QString& fileName)
{
    return fileName.toUpper().endsWith(QLatin1String(".ORV"));
}

QString exportNotesFolder()
{
    return QFileInfo(dbe::session().configFile()).absoluteDir().filePath(QStringLiteral("exports"));
}

int removeExportLeftovers()
{
    try {
        return orvo::platform::OrvoZip::removeLeftovers(exportNotesFolder());
    } catch (...) {
        return 0;
    }
}

// ---------------------------------------------------------------- export

TArchiveExport::TArchiveExport()
{
    setUpTables(Patient, Examen, Mesure, Data);
    Examen.setIndexName(QStringLiteral("FK_PAT"));
    Examen.setMasterSource(&Patient);
    Examen.setMasterFields(QStringLiteral("PK_PAT"));
    Mesure.setIndexName(QStringLiteral("FK_EXA"));
    Mesure.setMasterSource(&Examen);
    Mesure.setMasterFields(QStringLiteral("PK_EXA"));
    Data.setIndexFieldNames(QStringLiteral("ID_Acq"));
    Data.setMasterSource(&Mesure);
    Data.setMasterFields(QStringLiteral("FK_DAT"));
    Patient.Open();
    Examen.Open();
    Mesure.Open();
    Data.Open();
}

TArchiveExport::~TArchiveExport()
{
    Data.Close();
    Mesure.Close();
    Examen.Close();
    Patient.setFiltered(false);
    Patient.Close();
}

void TArchiveExport::setOperatorFilter(bool on, const QString& operatorKey)
{
    bool ok = false;
    const int key = operatorKey.trimmed().toInt(&ok);
    // the key as a number: a text can never become part of the filter
    Patient.setFilter(QStringLiteral("FK_USE=%1").arg(ok ? key : -1));
    Patient.setFiltered(on);
}

bool TArchiveExport::locatePatient(qint64 key)
{
    return Patient.Active() && Patient.Locate(QStringLiteral("PK_PAT"), QVariant(qlonglong(key)));
}

bool TArchiveExport::patientHasExamens()
{
    return Patient.Active() && !Patient.IsEmpty() && !Examen.IsEmpty();
}

bool TArchiveExport::findTicked()
{
    Examen.CheckBrowseMode();
    for (Examen.First(); !Examen.Eof(); Examen.Next())
        if (Examen.FieldByName(QStringLiteral("FLAG2"))->AsInteger() == 1)
            return true;
    Examen.First();
    return false;
}

void TArchiveExport::ExportData()
{
    examCount = mesureCount = 0;
    writtenFiles_.clear();
    Examen.CheckBrowseMode();
    // the four tables empty and compact (made anew from their definitions, once nobody else
    // has them open: cheaper than deleting the last export's blobs row by row), then filled in
    // one transaction
    for (int k = 0; k < 4; ++k) {
        dbe::Table t(kDb, archiveTableFiles()[k]);
        t.Exclusive = true;
        t.Open();
        t.Close();
        t.CreateTable(*tmpSpecs[k]);
        // the file written, by its exact name: a twin of it in another case is none of the export's
        writtenFiles_ << t.fileName();
    }
    dbe::Table tPat(kDb, archiveTableFiles()[0]), tExa(kDb, archiveTableFiles()[1]), tMes(kDb, archiveTableFiles()[2]),
        tDat(kDb, archiveTableFiles()[3]);
    for (dbe::Table* t : {&tPat, &tExa, &tMes, &tDat})
        t->Open();
    if (hooks_.started)
        hooks_.started(Examen.RecordCount());
    dbe::Database* db = dbe::session().FindDatabase(kDb);
    dbe::TransactionGuard transaction(db, archiveTableFiles());
    {
        tPat.Append();
        for (const orvo::common::FieldSpec& f : orvo::common::tmpPatTableSpec().fields)
            if (f.name != QLatin1String("PK_PAT"))
                copyField(Patient, tPat, f.name.toLatin1().constData());
        tPat.Post();
        const QVariant patKey = tPat.FieldByName(QStringLiteral("PK_PAT"))->Value();
        // the patient's examinations and each one's measurements read by keyed look-ups of the
        // files, the rows copied through statements prepared once (a recording from file to file
        // without passing through this program's memory): the cursors do not walk, and their
        // details are not listed again at every examination and measurement
        auto fields = [](dbe::Table& from, dbe::Table& to, std::initializer_list<const char*> names) {
            QList<dbe::RowCopy::Copied> copied;
            for (const char* f : names)
                if (from.FindField(QString::fromLatin1(f)) && to.FindField(QString::fromLatin1(f)))
                    copied << dbe::RowCopy::Copied{QString::fromLatin1(f), {}, {}};
            return copied;
        };
        dbe::RowCopy examCopy(Examen, QString(), tExa,
                              fields(Examen, tExa,
                                     {"FLAG2", "DATE", "INTITULE", "POIDS", "TAILLE", "POINTURE", "PRESCDT", "PRESC", "NOTE", "FLAG1", "VP"}));
        QList<dbe::RowCopy::Copied> dataFields =
            fields(Data, tDat, {"TypeAcq", "NbImages", "Frequence", "DimImage", "ID_Pla", "Poids", "Data", "VP"});
        if (Data.FindField(QStringLiteral("ZIPPED")))
            dataFields << dbe::RowCopy::Copied{QStringLiteral("ZIPPED"), QStringLiteral("Zipped"), {}};
        dbe::RowCopy dataCopy(Data, QStringLiteral("ID_Acq"), tDat, dataFields);
        dbe::RowCopy mesureCopy(Mesure, QString(), tMes,
                                fields(Mesure, tMes, {"HEURE", "NOTE", "TYPE", "NBIMAGE", "DUREE", "FREQUENCE", "DIAGONALE"}));
        dbe::KeyedRows exams(Examen, QStringLiteral("FK_PAT"), {QStringLiteral("FLAG2"), QStringLiteral("PK_EXA")});
        dbe::KeyedRows measurements(Mesure, QStringLiteral("FK_EXA"), {QStringLiteral("FK_DAT")});
        int position = 0;
        for (const dbe::KeyedRows::Row& exam : exams.rows(fieldValue(Patient, "PK_PAT"))) {
            if (hooks_.pump)
                hooks_.pump();
            if (exam.values[0].toInt() == 1) {
                const int64_t exa = examCopy.append(qlonglong(exam.rowId), {{QStringLiteral("FK_PAT"), patKey}});
                if (exa < 0)
                    throw ArchiveFailure(QStringLiteral("Examen.DB : ligne illisible"));
                const QVariant exaKey(qlonglong{exa});
                for (const dbe::KeyedRows::Row& m : measurements.rows(exam.values[1])) {
                    // a measurement whose acquisition row is missing takes an empty one, as before
                    int64_t acq = m.values[0].isNull() ? int64_t(-1) : dataCopy.append(m.values[0]);
                    if (acq < 0) {
                        tDat.Append();
                        tDat.Post();
                        acq = tDat.LastInsertId();
                    }
                    if (mesureCopy.append(qlonglong(m.rowId),
                                          {{QStringLiteral("FK_EXA"), exaKey}, {QStringLiteral("FK_DAT"), qlonglong(acq)}}) < 0)
                        throw ArchiveFailure(QStringLiteral("Mesure.DB : ligne illisible"));
                    ++mesureCount;
                }
                ++examCount;
            }
            if (hooks_.progress)
                hooks_.progress(++position);
        }
        // the examinations' cursor where a walk of them leaves it
        Examen.Last();
        transaction.commit();
    }
    for (dbe::Table* t : {&tPat, &tExa, &tMes, &tDat}) {
        t->FlushBuffers();
        t->Close();
    }
}

QString TArchiveExport::Run(const QString& destination)
{
    lastError.clear();
    // the failure and, on a line of its own, why (as the import says it)
    auto failed = [&](const QString& why) {
        lastError = why;
        const QString text = translateText(QStringLiteral("Echec à l'exportation !"));
        return why.isEmpty() ? text : text + QLatin1Char('\n') + why;
    };
    int added = 0;
    try {
        ExportData();
        // exactly the four files the export wrote, by their names (a stray Tmp* file of the
        // folder, a twin of one in another case, stays out), each present, before anything is
        // written: the archive replaces the destination only once it holds them all
        const QStringList files = writtenFiles_;
        if (files.size() != archiveTableFiles().size())
            return failed(translateText(QStringLiteral("Une table temporaire manque dans le dossier %1."))
                              .arg(dbe::session().resolveDatabase(kDb)));
        for (const QString& f : files)
            if (!QFileInfo(f).isFile())
                return failed(translateText(QStringLiteral("Une table temporaire manque : %1.")).arg(f));
        orvo::platform::ZipProgress zp;
        zp.started = hooks_.zipStarted;
        zp.processed = hooks_.zipProcessed;
        // what an export killed before its end left goes first
        removeExportLeftovers();
        added = orvo::platform::OrvoZip::write(destination, files, zp, exportNotesFolder());
    } catch (const std::exception& e) {
        return failed(orvo::platform::ErrorText(e));
    }
    if (added != int(archiveTableFiles().size()))
        return failed(translateText(QStringLiteral("L'archive n'a pas reçu toutes les tables.")));
    // The text ends with its own blank, and one more goes before the file's name; the patient
    // with her birth date, so that two namesakes' exports do not read alike.
    return translateText(QStringLiteral("Export réussi dans le fichier ")) + QLatin1Char(' ') + destination
           + QStringLiteral("\n\n") + PatientNamed(Patient) + QLatin1Char('\n') + counts(examCount, mesureCount);
}

// ---------------------------------------------------------------- import

int64_t TArchiveImport::EntryCap = int64_t(2) << 30;

TArchiveImport::TArchiveImport()
{
    setUpTables(Patient, Examen, Mesure, Data);
    for (dbe::Table* t : {&Patient, &Examen, &Mesure, &Data})
        t->Open();
}

TArchiveImport::~TArchiveImport()
{
    DeleteExtractedFiles();
    for (dbe::Table* t : {&Data, &Mesure, &Examen, &Patient})
        t->Close();
}

bool TArchiveImport::Acceptable(const QString& fileName)
{
    // the contents decide (the four tables and nothing else), whatever the extension a mail or
    // a copy gave the file
    return !fileName.isEmpty() && QFileInfo(fileName).isFile();
}

void TArchiveImport::unpack(const QString& fileName)
{
    using orvo::platform::OrvoZip;
    const QList<OrvoZip::Entry> entries = OrvoZip::list(fileName);
    // the list first: the four names only, once each, plain, regular, within the cap
    if (entries.size() != archiveTableFiles().size())
        throw ArchiveFailure(QStringLiteral("L'archive contient %1 fichier(s) au lieu de %2.")
                                 .arg(entries.size())
                                 .arg(archiveTableFiles().size()));
    QList<int> indexOf(archiveTableFiles().size(), -1);
    int64_t total = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const OrvoZip::Entry& e = entries[i];
        if (e.name.contains(QLatin1Char('/')) || e.name.contains(QLatin1Char('\\')) || e.name.contains(QLatin1String("..")))
            throw ArchiveFailure(QStringLiteral("nom refusé : %1").arg(e.name));
        const int which = tableIndexOf(e.name);
        if (which < 0)
            throw ArchiveFailure(QStringLiteral("entrée inattendue : %1").arg(e.name));
        if (indexOf[which] >= 0)
            throw ArchiveFailure(QStringLiteral("entrée en double : %1").arg(e.name));
        if (e.kind != OrvoZip::Kind::File || e.encrypted)
            throw ArchiveFailure(QStringLiteral("pas un fichier : %1").arg(e.name));
        if (e.size < 0 || e.size > EntryCap)
            throw ArchiveFailure(QStringLiteral("trop grand : %1").arg(e.name));
        indexOf[which] = i;
        total += e.size;
    }
    const QString base = orvo::common::privateTempDir();
    if (QStorageInfo(base).bytesAvailable() < total)
        throw ArchiveFailure(QStringLiteral("place insuffisante"));
    QTemporaryDir dir(orvo::common::joinPath(base, QStringLiteral("archive-XXXXXX")));
    if (!dir.isValid())
        throw ArchiveFailure(dir.errorString());
    dir.setAutoRemove(false);
    folder_ = dir.path();
    orvo::platform::ZipProgress zp;
    zp.started = hooks_.zipStarted;
    zp.processed = hooks_.zipProcessed;
    if (hooks_.zipStarted)
        hooks_.zipStarted(total);
    zp.started = nullptr;
    for (int k = 0; k < archiveTableFiles().size(); ++k)
        OrvoZip::extract(fileName, indexOf[k], folder_ + QLatin1Char('/') + archiveTableFiles()[k], EntryCap, zp);
}

void TArchiveImport::openTemporaryTables()
{
    std::unique_ptr<dbe::Table>* tables[4] = {&tmpPat_, &tmpExa_, &tmpMes_, &tmpData_};
    leftOut_.clear();
    for (int k = 0; k < 4; ++k) {
        auto t = std::make_unique<dbe::Table>(folder_, archiveTableFiles()[k]);
        // a table file of a later version of the program may mean its fields otherwise: refused
        const int format = dbe::TableFormatOf(t->fileName());
        if (format < 0)
            throw ArchiveFailure(QStringLiteral("%1 : format de table inconnu (cette version lit le format %2).")
                                     .arg(archiveTableFiles()[k])
                                     .arg(dbe::TableFormat));
        if (format > dbe::TableFormat)
            throw ArchiveFailure(QStringLiteral("L'archive vient d'une version plus récente du programme (format de table %1, "
                                                "cette version lit le format %2) : importez-la sur un poste à jour.")
                                     .arg(format)
                                     .arg(dbe::TableFormat));
        dbe::OpenUntrusted(*t);
        // fields this version does not know stay out of the import, and the message names them
        for (const dbe::FieldDef& have : t->FieldDefList()) {
            bool known = false;
            for (const orvo::common::FieldSpec& f : tmpSpecs[k]->fields)
                known = known || have.Name.compare(f.name, Qt::CaseInsensitive) == 0;
            if (!known)
                leftOut_ << QStringLiteral("%1 (%2)").arg(have.Name, archiveTableFiles()[k]);
        }
        // the fields the import reads, of their kinds (an older archive may lack Zipped)
        for (const orvo::common::FieldSpec& f : tmpSpecs[k]->fields) {
            const dbe::Field* have = t->FindField(f.name);
            if (!have) {
                if (k == 3 && f.name == QLatin1String("Zipped"))
                    continue;
                throw ArchiveFailure(QStringLiteral("%1 : champ %2 absent").arg(archiveTableFiles()[k], f.name));
            }
            const char kind = have->Kind();
            const bool number = [](char c) { return c == 'N' || c == 'F' || c == '$'; }(kind);
            const bool wanted = [](char c) { return c == 'N' || c == 'F' || c == '$'; }(f.type);
            if (kind != f.type && !(number && wanted) && !(f.type == '+' && (kind == 'I' || kind == '+')))
                throw ArchiveFailure(QStringLiteral("%1 : champ %2 de type %3").arg(archiveTableFiles()[k], f.name).arg(QChar(kind)));
        }
        *tables[k] = std::move(t);
    }
}

void TArchiveImport::ImportData()
{
    examCount = mesureCount = 0;
    dbe::Table& tp = *tmpPat_;
    dbe::Table& te = *tmpExa_;
    dbe::Table& tm = *tmpMes_;
    dbe::Table& td = *tmpData_;
    tp.First();
    if (tp.IsEmpty())
        throw ArchiveFailure(QStringLiteral("L'archive ne contient aucun patient."));
    const QVariant tmpPatKey = fieldValue(tp, "PK_PAT");
    filterOn(te, "FK_PAT", tmpPatKey);
    if (hooks_.started)
        hooks_.started(te.RecordCount());
    const int user = currentOperator();
    int rows = 0;
    auto written = [&] {
        if (hooks_.rowWritten)
            hooks_.rowWritten(++rows);
    };

    // the same NOM, PRENOM and birth date: that patient takes the examinations, unchanged
    const QString nom = fieldText(tp, "NOM"), prenom = fieldText(tp, "PRENOM");
    dbe::Field* birthField = tp.FieldByName(QStringLiteral("BIRTHDT"));
    const QDate birth = birthField->IsNull() ? QDate() : birthField->AsDate();
    if (!FindPatient(Patient, nom, prenom, &birth)) {
        Patient.Append();
        for (const orvo::common::FieldSpec& f : orvo::common::tmpPatTableSpec().fields)
            if (f.name != QLatin1String("PK_PAT") && f.name != QLatin1String("FK_USE"))
                copyField(tp, Patient, f.name.toLatin1().constData());
        Patient.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(user);
        Patient.Post();
        written();
    }
    const QVariant patKey = Patient.FieldByName(QStringLiteral("PK_PAT"))->Value();
    patientName = fieldText(Patient, "NOM") + QLatin1Char(' ') + fieldText(Patient, "PRENOM");

    // the rows go from the unpacked files into the database through statements prepared once:
    // an examination's measurements found by a keyed look-up, each acquisition by its key, and
    // the recordings copied from file to file without passing through this program's memory
    auto copied = [](dbe::Table& target, std::initializer_list<const char*> names) {
        QList<dbe::RowCopy::Copied> fields;
        for (const char* f : names)
            if (target.FindField(QString::fromLatin1(f)))   // a field the database lacks stays out
                fields << dbe::RowCopy::Copied{QString::fromLatin1(f), {}, {}};
        return fields;
    };
    QList<dbe::RowCopy::Copied> examFields;
    for (const orvo::common::FieldSpec& f : orvo::common::tmpExaTableSpec().fields)
        if (f.name != QLatin1String("PK_EXA") && f.name != QLatin1String("FK_PAT") && f.name != QLatin1String("FK_USE")
            && Examen.FindField(f.name))
            examFields << dbe::RowCopy::Copied{f.name, {}, {}};
    QList<dbe::RowCopy::Copied> dataFields =
        copied(Data, {"TypeAcq", "NbImages", "Frequence", "DimImage", "ID_Pla", "Poids", "Data"});
    // an older archive has no Zipped: its recordings are raw
    dataFields << dbe::RowCopy::Copied{QStringLiteral("Zipped"), QStringLiteral("ZIPPED"), 0};
    QList<std::pair<QString, QVariant>> dataValues;
    for (int i = 1; i <= 8; ++i)
        dataValues.append({QStringLiteral("I%1").arg(i), -1});
    dbe::RowCopy examCopy(te, QString(), Examen, examFields);
    dbe::RowCopy dataCopy(td, QStringLiteral("ID_Acq"), Data, dataFields);
    dbe::RowCopy mesureCopy(tm, QString(), Mesure,
                            copied(Mesure, {"HEURE", "NOTE", "TYPE", "NBIMAGE", "DUREE", "FREQUENCE", "DIAGONALE"}));
    dbe::KeyedRows measurements(tm, QStringLiteral("FK_EXA"), {QStringLiteral("FK_DAT")});
    // the unpacked files are this import's alone: each read once, not locked again at every row
    dbe::ReadScope readExams(te), readMeasurements(tm), readData(td);

    int position = 0;
    for (te.First(); !te.Eof(); te.Next()) {
        if (hooks_.pump)
            hooks_.pump();
        const int64_t exam = examCopy.append(qlonglong(te.GetBookmark().rowId),
                                             {{QStringLiteral("FK_USE"), user}, {QStringLiteral("FK_PAT"), patKey}});
        if (exam < 0)
            throw ArchiveFailure(QStringLiteral("%1 : ligne illisible").arg(archiveTableFiles()[1]));
        written();
        const QVariant exaKey(qlonglong{exam});
        for (const dbe::KeyedRows::Row& m : measurements.rows(fieldValue(te, "PK_EXA"))) {
            const QVariant acquisition = m.values.value(0);
            const int64_t data = acquisition.isNull() ? int64_t(-1) : dataCopy.append(acquisition, dataValues);
            if (data < 0)
                throw ArchiveFailure(QStringLiteral("Une mesure de l'archive n'a pas d'acquisition."));
            written();
            if (mesureCopy.append(qlonglong(m.rowId), {{QStringLiteral("FK_EXA"), exaKey},
                                            {QStringLiteral("FK_USE"), user},
                                            {QStringLiteral("FK_DAT"), qlonglong(data)}}) < 0)
                throw ArchiveFailure(QStringLiteral("%1 : ligne illisible").arg(archiveTableFiles()[2]));
            written();
            ++mesureCount;
        }
        ++examCount;
        if (hooks_.progress)
            hooks_.progress(++position);
    }
}

QString TArchiveImport::Run(const QString& fileName)
{
    const QString failed = translateText(QStringLiteral("Echec à l'importation !"));
    lastError.clear();
    dbe::Database* db = dbe::session().FindDatabase(kDb);
    try {
        unpack(fileName);
        openTemporaryTables();
        // everything or nothing
        dbe::TransactionGuard transaction(db, {QStringLiteral("Patient"), QStringLiteral("Examen"), QStringLiteral("Mesure"),
                                  QStringLiteral("Data")});
        {
            ImportData();
            transaction.commit();
        }
    } catch (const std::exception& e) {
        lastError = orvo::platform::ErrorText(e);
        for (dbe::Table* t : {&Patient, &Examen, &Mesure, &Data})
            try {
                t->Cancel();
                t->Refresh();
            } catch (...) {
            }
        DeleteExtractedFiles();
        // the reason on a line of its own
        QString why = lastError.trimmed();
        why.replace(QStringLiteral("\r\n"), QStringLiteral(" - "));
        why.replace(QLatin1Char('\n'), QStringLiteral(" - "));
        return why.isEmpty() ? failed : failed + QLatin1Char('\n') + why;
    }
    for (dbe::Table* t : {&Patient, &Examen, &Mesure, &Data})
        t->FlushBuffers();
    DeleteExtractedFiles();
    QString done = translateText(QStringLiteral("Importation réussie !")) + QStringLiteral("\n\n") + patientName
                   + QLatin1Char('\n') + counts(examCount, mesureCount);
    if (!leftOut_.isEmpty())
        done += QStringLiteral("\n\n") + translateText(QStringLiteral("Champs de l'archive non importés (inconnus de cette version) :"))
                + QLatin1Char(' ') + leftOut_.join(QStringLiteral(", "));
    return done;
}

void TArchiveImport::DeleteExtractedFiles()
{
    for (auto* t : {&tmpPat_, &tmpExa_, &tmpMes_, &tmpData_})
        t->reset();
    if (!folder_.isEmpty())
        QDir(folder_).removeRecursively();
    folder_.clear();
}

} // namespace orvo99
