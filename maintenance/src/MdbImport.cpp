/*
 * Imports patients from an Access source into the Paradox tables and, in full mode, their
 * sequences and exercises too. setSource loads the rows of four Access tables into memory. Run
 * then walks the patients: it skips those without a readable birth date or first name, matches
 * existing ones by name, first name and birth date, and appends the rest. For each current patient
 * in full mode, every sequence becomes an examination, a posture row holding samples read from a
 * .pos file, and a measurement row, while protocols become Type rows with an optional Norme. Each
 * patient's work runs in one transaction over all seven tables. A failed row is cancelled and
 * shown to the user, and counts and progress go out through the hooks.
 */
#include <basekeep/DbImport.h>
#include <basekeep/MaintLog.h>
#include <basekeep/MdbImport.h>

#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Schema.h>
#include <orvo/platform/DialogService.h>

#include <dbe/Dbe.h>

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace basekeep {

using orvo::platform::AccessRow;
using orvo::platform::accessValue;

namespace {

const QString kDb = QStringLiteral("DB");
// 8,000,000 pairs of two 4-byte floats make 64,000,000 bytes.
constexpr qint64 kMaxSamples = 8000000;          // 64 MB of float pairs
constexpr qint64 kMaxStream = kMaxSamples * 8;

// Missing or null values become an empty string. Doubles are formatted with FloatToStr, so numeric
// codes are compared as that text.
QString str(const AccessRow& row, const char* column)
{
    const QVariant v = accessValue(row, QString::fromLatin1(column));
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double)
        return orvo::common::FloatToStr(v.toDouble());
    return v.toString();
}

// Missing or null values become 0. Text goes through StrToFloat, which can throw ConvertError; the
// callers run inside try blocks and report it as a row error.
double num(const AccessRow& row, const char* column)
{
    const QVariant v = accessValue(row, QString::fromLatin1(column));
    if (!v.isValid() || v.isNull())
        return 0.0;
    if (v.typeId() == QMetaType::QString)
        return orvo::common::StrToFloat(v.toString().trimmed());   // ConvertError on text
    return v.toDouble();
}

// A date from a date-time column or a text ("dd/mm/yyyy" in the system's format, or ISO).
bool toDate(const QVariant& v, QDate& out)
{
    // The order of attempts is a typed date-time or date, then the system format on the first 10
    // characters, then an ISO date-time, then an ISO date on the first 10 characters.
    if (!v.isValid() || v.isNull())
        return false;
    if (v.typeId() == QMetaType::QDateTime) {
        out = v.toDateTime().date();
        return out.isValid();
    }
    if (v.typeId() == QMetaType::QDate) {
        out = v.toDate();
        return out.isValid();
    }
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return false;
    if (orvo::common::TryStrToDate(s.left(10), out))
        return true;
    out = QDateTime::fromString(s, Qt::ISODate).date();
    if (!out.isValid())
        out = QDate::fromString(s.left(10), Qt::ISODate);
    return out.isValid();
}

bool toTime(const QVariant& v, QTime& out)
{
    if (!v.isValid() || v.isNull())
        return false;
    if (v.typeId() == QMetaType::QDateTime) {
        out = v.toDateTime().time();
        return out.isValid();
    }
    QString s = v.toString().trimmed();
    // Only the time part is kept: the text after 'T', or else the last space-separated section.
    // For example, "1899-12-30 14:05:00" becomes "14:05:00".
    const int t = int(s.indexOf(QLatin1Char('T')));
    if (t >= 0)
        s = s.mid(t + 1);
    else if (s.contains(QLatin1Char(' ')))
        s = s.section(QLatin1Char(' '), -1);
    // The formats are tried in order, so "9:05" only matches H:mm.
    for (const char* f : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
        out = QTime::fromString(s, QString::fromLatin1(f));
        if (out.isValid())
            return true;
    }
    return false;
}

} // namespace

QString PosFileName(const QString& codePatient, double numSequence)
{
    // %3.0f pads the number to width 3 with spaces, and every space, including any in the code,
    // becomes '0'. For example, code "AB" with sequence 7 gives "AB  7.pos", which becomes
    // "AB007.pos".
    QString name = codePatient + orvo::common::Format(QStringLiteral("%3.0f"), {numSequence}) + QStringLiteral(".pos");
    name.replace(QLatin1Char(' '), QLatin1Char('0'));
    return name;
}

bool ReadPosFile(const QString& path, qint64 n, QByteArray& stream, QString* error)
{
    auto failWith = [&](const QString& e) {
        if (error)
            *error = e;
        return false;
    };
    // A sample count outside 0..kMaxSamples is rejected before the file is opened.
    if (n < 0 || n > kMaxSamples)
        return failWith(QStringLiteral("Nombre d'échantillons incorrect : %1").arg(n));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("Fichier introuvable !"));
    // A text file larger than four times the largest stream is refused before any line is read.
    if (f.size() > 4 * kMaxStream)
        return failWith(QStringLiteral("Fichier trop grand"));
    // The stream is pre-sized to n zeroed pairs. Extra lines grow it, and fewer lines leave
    // trailing zeros, so its size is max(n, lines) × 8 bytes.
    stream = QByteArray(int(n * 8), '\0');
    qint64 i = 0;
    while (!f.atEnd()) {
        const QByteArray raw = f.readLine();
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const int comma = int(line.indexOf(','));
        bool okX = false, okY = false;
        // Example: "1.5, -2" gives x 1.5 and y -2. A line with no comma fails both parses, and the
        // error reports the 1-based count of non-blank lines.
        const float x = comma < 0 ? 0.0f : QByteArray(line.left(comma)).trimmed().toFloat(&okX);
        const float y = comma < 0 ? 0.0f : QByteArray(line.mid(comma + 1)).trimmed().toFloat(&okY);
        if (!okX || !okY)
            return failWith(QStringLiteral("Ligne %1 illisible").arg(i + 1));
        // Growth stops at kMaxStream bytes, whatever n was.
        if ((i + 1) * 8 > kMaxStream)
            return failWith(QStringLiteral("Fichier trop grand"));
        if ((i + 1) * 8 > stream.size())
            stream.resize(int((i + 1) * 8));
        // Each 8-byte slot holds x and then y as little-endian floats.
        qToLittleEndian<float>(x, stream.data() + i * 8);
        qToLittleEndian<float>(y, stream.data() + i * 8 + 4);
        ++i;
    }
    return true;
}

QDate AccessBirthDate(const QDate& read, const QDate& today)
{
    // A birth date after today is moved back a century. For example, 2045-03-01 read in 2024
    // becomes 1945-03-01.
    if (read.isValid() && read > today)
        return read.addYears(-100);
    return read;
}

struct MdbImporter::Impl {
    std::unique_ptr<orvo::platform::AccessSource> source;
    QString folder;
    QList<AccessRow> patients, sequences, exercices, types;
    dbe::Table pat, exa, mes, posturo, jeu, norme, type;
    int currentUser = 0;
    // This order of the seven tables is used for opening them, for the transaction's table list,
    // and for the final flush.
    QList<dbe::Table*> all() { return {&pat, &exa, &mes, &posturo, &jeu, &norme, &type}; }
};

MdbImporter::MdbImporter(bool full) : d(std::make_unique<Impl>()), full_(full)
{
    const QList<QPair<dbe::Table*, QString>> targets{{&d->pat, "Patient.DB"},   {&d->exa, "Examen.DB"},
                                                     {&d->mes, "Mesure.DB"},     {&d->posturo, "Posturo.DB"},
                                                     {&d->jeu, "Jeu.DB"},        {&d->norme, "Norme.DB"},
                                                     {&d->type, "Type.DB"}};
    for (const auto& [t, name] : targets) {
        t->setDatabaseName(kDb);
        t->setTableName(name);
    }
    // These indexes are the ones searched by the FindKey calls on pat, norme and type.
    d->pat.setIndexName(QStringLiteral("Patient_Existant"));
    d->norme.setIndexName(QStringLiteral("Norme existante"));
    d->type.setIndexName(QStringLiteral("Protocole existant"));
    for (dbe::Table* t : d->all())
        t->Open();
}

MdbImporter::~MdbImporter() = default;

void MdbImporter::setSource(std::unique_ptr<orvo::platform::AccessSource> source, const QString& folder)
{
    // the details before their master, so that the counts are those of whole tables
    d->types = source->rows(QStringLiteral("Types"));
    d->sequences = source->rows(QStringLiteral("Sequences"));
    d->exercices = source->rows(QStringLiteral("Exercices"));
    d->patients = source->rows(QStringLiteral("Patients"));
    d->source = std::move(source);
    d->folder = folder;
}

int MdbImporter::sourcePatients() const { return int(d->patients.size()); }
int MdbImporter::sourceSequences() const { return int(d->sequences.size()); }
int MdbImporter::sourceTypes() const { return int(d->types.size()); }
int MdbImporter::sourceExercices() const { return int(d->exercices.size()); }

void MdbImporter::Run(int currentUser)
{
    // A second call made while running, or one made before any source is set, returns at once;
    // Guard clears running_ on every exit.
    if (running_ || !d->source)
        return;
    running_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{running_};
    // The counts are zeroed and published before the log is opened.
    counts_ = {};
    d->currentUser = currentUser;
    counted();
    log_ = MaintLog::open(QStringLiteral("IMPORT.log"));
    // LogCloser releases the log whenever Run exits, including through an exception.
    struct LogCloser {
        std::shared_ptr<MaintLog>& log;
        ~LogCloser() { log.reset(); }
    } closer{log_};
    if (hooks_.started)
        hooks_.started(int(d->patients.size()));
    dbe::Database* db = dbe::session().FindDatabase(kDb);
    QStringList tables;
    for (dbe::Table* t : d->all())
        tables << t->TableName();
    const QDate today = ImportToday();
    int position = 0;

    for (const AccessRow& p : d->patients) {
        if (hooks_.pump)
            hooks_.pump();
        const QString nom = str(p, "Nom_Patient"), prenom = str(p, "Prenom_Patient"), code = str(p, "Code_Patient");
        QDate birth;
        const bool hasBirth = toDate(accessValue(p, QStringLiteral("Date_Naissance_Patient")), birth);
        // Such a row is counted as present, written to the log, and advances progress, but nothing
        // is stored for it.
        if (!hasBirth || prenom.isEmpty()) {
            // a date that cannot be read counts as a missing one
            if (!hasBirth)
                line(nom + QLatin1Char(' ') + prenom + QStringLiteral(" : Date de naissance à compléter"));
            if (prenom.isEmpty())
                line(nom + QLatin1Char(' ') + prenom + QStringLiteral(" : Prénom à compléter"));
            counts_.present++;
            counted();
            if (hooks_.progress)
                hooks_.progress(++position);
            continue;
        }
        // The adjusted birth date is used both for the duplicate search and for the stored value.
        birth = AccessBirthDate(birth, today);
        // One transaction covers this patient and all of their sequences and exercises. It is
        // committed even when single rows were cancelled inside it.
        dbe::TransactionGuard transaction(db, tables);
        {
            bool current = false;
            // An existing patient also becomes current, so in full mode its sequences and
            // exercises are imported too.
            if (d->pat.FindKey({nom, prenom, birth})) {
                counts_.present++;
                counted();
                line(nom + QLatin1Char(' ') + prenom + QStringLiteral(" : Patient existant"));
                current = true;
            } else {
                try {
                    d->pat.Append();
                    auto set = [&](const char* f, const QString& v) { d->pat.FieldByName(QString::fromLatin1(f))->setAsString(v); };
                    set("FLAG", QStringLiteral("A"));
                    d->pat.FieldByName(QStringLiteral("DATE_PAT"))->setAsDate(today);
                    set("NOM", nom);
                    set("PRENOM", prenom);
                    d->pat.FieldByName(QStringLiteral("BIRTHDT"))->setAsDate(birth);
                    set("SEXE", str(p, "Sexe_Patient"));
                    set("ADRESSE", str(p, "Adresse1_Patient") + str(p, "Adresse2_Patient"));
                    set("CP", str(p, "CodePostal_Patient"));
                    set("VILLE", str(p, "Ville_Patient"));
                    set("TELOFF", str(p, "Telephone2_Patient"));
                    set("TELPRV", str(p, "Telephone1_Patient"));
                    set("NOTE", str(p, "Commentaire_Patient"));
                    set("POINTURE", str(p, "Pointure_Patient"));
                    set("POIDS", str(p, "Poids_Patient"));
                    set("TAILLE", str(p, "Taille_Patient"));
                    d->pat.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(d->currentUser);
                    // Class "A" maps to 1; any other value, empty included, maps to 0.
                    d->pat.FieldByName(QStringLiteral("CLASSE"))->setAsInteger(str(p, "Classe_Patient") == QLatin1String("A") ? 1 : 0);
                    d->pat.Post();
                    counts_.patients++;
                    counted();
                    current = true;
                } catch (const std::exception& e) {
                    d->pat.Cancel();
                    // current stays false here, so a failed patient gets no sequences or
                    // exercises.
                    fail(QStringLiteral("Erreur à l'importation du patient"), nom + QLatin1Char(' ') + prenom, ErrorText(e));
                }
            }
            if (current && full_) {
                // Both whole lists are scanned for each patient, matched on the text of
                // Code_Patient.
                for (const AccessRow& s : d->sequences) {
                    if (str(s, "Code_Patient") != code)
                        continue;
                    importSequence(s);
                }
                for (const AccessRow& x : d->exercices)
                    if (str(x, "Code_Patient") == code)
                        importExercice(x);
            }
            transaction.commit();
        }
        if (hooks_.progress)
            hooks_.progress(++position);
    }
    // Every table is flushed once, after all patients have been processed.
    for (dbe::Table* t : d->all())
        t->FlushBuffers();
}

void MdbImporter::line(const QString& text)
{
    // log_ is set only during Run, so line may only be called from inside Run.
    log_->Write(text);
    if (hooks_.report)
        hooks_.report(text);
}

void MdbImporter::counted()
{
    if (hooks_.counted)
        hooks_.counted(counts_);
}

void MdbImporter::fail(const QString& text, const QString& ident, const QString& error)
{
    // Failures are shown to the user but not written to IMPORT.log.
    orvo::platform::ShowMessage(StepMessage(text, ident, error));
}

void MdbImporter::importSequence(const AccessRow& s)
{
    const QString heure = str(s, "Heure_Sequence");
    try {
        QDate date;
        // An unreadable date throws ConvertError, which the catch below turns into a failed
        // examination.
        if (!toDate(accessValue(s, QStringLiteral("Date_Sequence")), date))
            throw orvo::common::ConvertError(QStringLiteral("'%1' n'est pas une date correcte").arg(str(s, "Date_Sequence")).toStdString());
        d->exa.Append();
        d->exa.FieldByName(QStringLiteral("FK_PAT"))->setValue(d->pat.FieldByName(QStringLiteral("PK_PAT"))->Value());
        d->exa.FieldByName(QStringLiteral("DATE_EXA"))->setAsDate(date);
        d->exa.FieldByName(QStringLiteral("INTITULE"))->setAsString(str(s, "Type_Sequence"));
        // The examination copies its body data and class from the patient row current in d->pat.
        for (const char* f : {"POIDS", "TAILLE", "POINTURE", "CLASSE"})
            d->exa.FieldByName(QString::fromLatin1(f))->setValue(d->pat.FieldByName(QString::fromLatin1(f))->Value());
        d->exa.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(d->currentUser);
        d->exa.Post();
    } catch (const std::exception& e) {
        d->exa.Cancel();
        fail(QStringLiteral("Erreur à l'importation de l'examen"), str(s, "Date_Sequence") + QLatin1Char(' ') + heure, ErrorText(e));
        return;   // nothing of this sequence without its examination
    }

    // the protocol of the sequence
    const AccessRow* proto = nullptr;
    // The loop does not break, so the last Access type with a matching code is the one used.
    for (const AccessRow& t : d->types)
        if (str(t, "Code_Type_Acquisition") == str(s, "Type_Sequence"))
            proto = &t;
    const QString code = proto ? str(*proto, "Code_Type_Acquisition") : QString();
    QVariant fkNorm;
    if (!code.isEmpty()) {
        // An existing Type row supplies its FK_NORM_1; otherwise appendType creates one, and if
        // that fails the norm key is left null.
        if (d->type.FindKey({code}))
            fkNorm = d->type.FieldByName(QStringLiteral("FK_NORM_1"))->Value();
        else if (!appendType(*proto, fkNorm))
            fkNorm = QVariant();
    }
    // "YO" gives "0000000"; every other value, including no protocol at all, gives "1000000".
    const QString situation = proto && str(*proto, "Type_Yeux") == QLatin1String("YO") ? QStringLiteral("0000000")
                                                                                       : QStringLiteral("1000000");

    qint64 n = 0;
    double duree = 0, freq = 0;
    QVariant postureId;
    try {
        duree = num(s, "Duree_Sequence");
        freq = num(s, "Frequence_Sequence");
        d->posturo.Append();
        d->posturo.FieldByName(QStringLiteral("TypeAcq"))->setAsInteger(6);
        d->posturo.FieldByName(QStringLiteral("ID_Pla"))->setAsInteger(0);
        d->posturo.FieldByName(QStringLiteral("CodeType"))->setAsString(str(s, "Type_Sequence"));
        d->posturo.FieldByName(QStringLiteral("Frequence"))->setAsInteger(int(orvo::common::Round(freq)));
        // The duration is stored in milliseconds, so 20.5 s becomes 20500.
        d->posturo.FieldByName(QStringLiteral("Duree"))->setAsInteger(int(orvo::common::Round(duree * 1000)));
        d->posturo.FieldByName(QStringLiteral("TypePatient"))->setValue(d->pat.FieldByName(QStringLiteral("CLASSE"))->Value());
        d->posturo.FieldByName(QStringLiteral("Pointure"))->setAsString(d->pat.FieldByName(QStringLiteral("POINTURE"))->AsString());
        d->posturo.FieldByName(QStringLiteral("Taille"))->setAsString(d->pat.FieldByName(QStringLiteral("TAILLE"))->AsString());
        d->posturo.FieldByName(QStringLiteral("FK_Norm"))->setValue(fkNorm);
        d->posturo.FieldByName(QStringLiteral("Situation"))->setAsString(situation);
        // the sample file, only under the data folder beside the Access file
        const QString patientCode = str(s, "Code_Patient");
        QString path;
        // A patient code containing a path separator or ".." is never used to build a path, which
        // leads to "Fichier introuvable".
        if (!patientCode.contains(QLatin1Char('/')) && !patientCode.contains(QLatin1Char('\\'))
            && !patientCode.contains(QLatin1String(".."))) {
            // Both the data folder and the .pos file are found without regard to case.
            const QString dataDir = orvo::common::findFileNoCase(d->folder, QStringLiteral("data"));
            path = orvo::common::findFileNoCase(dataDir, PosFileName(patientCode, num(s, "Num_Sequence")));
        }
        // A missing file cancels the posture row, and no measurement is written, but the
        // examination stays.
        if (path.isEmpty() || !QFile::exists(path)) {
            d->posturo.Cancel();
            fail(QStringLiteral("Erreur à l'importation de la mesure"), heure, QStringLiteral("Fichier introuvable !"));
            return;
        }
        // For example, 20 s at 40 Hz gives 800 samples. Values that are NaN, infinite, negative or
        // above kMaxSamples are rejected.
        const double samples = duree * freq;
        if (!std::isfinite(samples) || samples < 0 || samples > double(kMaxSamples))
            throw orvo::common::ConvertError(QStringLiteral("Nombre d'échantillons incorrect").toStdString());
        n = orvo::common::Round(samples);
        QByteArray stream;
        QString error;
        if (!ReadPosFile(path, n, stream, &error))
            throw orvo::common::ConvertError(error.toStdString());
        d->posturo.FieldByName(QStringLiteral("Data"))->setBytes(stream);
        d->posturo.Post();
        // The ID_Acq of the posted row links the measurement to its posture row.
        postureId = d->posturo.FieldByName(QStringLiteral("ID_Acq"))->Value();
    } catch (const std::exception& e) {
        d->posturo.Cancel();
        fail(QStringLiteral("Erreur à l'importation de la mesure"), heure, ErrorText(e));
        return;
    }
    try {
        d->mes.Append();
        // The measurement hangs off the examination posted just before it in this call.
        d->mes.FieldByName(QStringLiteral("FK_EXA"))->setValue(d->exa.FieldByName(QStringLiteral("PK_EXA"))->Value());
        QTime time;
        // HEURE is left unset when the time cannot be read.
        if (toTime(accessValue(s, QStringLiteral("Heure_Sequence")), time))
            d->mes.FieldByName(QStringLiteral("HEURE"))->setAsTime(time);
        d->mes.FieldByName(QStringLiteral("NOTE"))->setAsString(str(s, "Commentaire_Sequence"));
        d->mes.FieldByName(QStringLiteral("TYPE"))->setAsString(QStringLiteral("W"));
        // NBIMAGE records the expected count n, not the number of lines actually read.
        d->mes.FieldByName(QStringLiteral("NBIMAGE"))->setAsLargeInt(n);
        d->mes.FieldByName(QStringLiteral("DUREE"))->setAsFloat(duree * 1000);
        d->mes.FieldByName(QStringLiteral("FREQUENCE"))->setAsFloat(freq);
        d->mes.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(d->currentUser);
        d->mes.FieldByName(QStringLiteral("FK_DAT"))->setValue(postureId);
        d->mes.Post();
        counts_.mesures++;
        counted();
    } catch (const std::exception& e) {
        d->mes.Cancel();
        fail(QStringLiteral("Erreur à l'importation de la mesure"), heure, ErrorText(e));
    }
}

bool MdbImporter::appendType(const AccessRow& proto, QVariant& fkNorm)
{
    // Each Access column stem, combined with a suffix, feeds one norm field. For example,
    // Type_Surface_Min goes to SURF_Min and Type_Surface_Normal goes to SURF_Moy, giving 10 × 3 =
    // 30 values.
    static const QList<QPair<const char*, const char*>> map{
        {"Type_Surface_", "SURF"}, {"Type_Longueur_", "LONG"}, {"Type_Moyen_X_", "XMoy"}, {"Type_Moyen_Y_", "YMoy"},
        {"Type_LFS_", "LFS"},      {"Type_Variance_", "VarVit"}, {"Type_VFY_", "VFY"},    {"Type_Romberg_", "ROMBERG"},
        {"Type_AN02X_", "AN02X"},  {"Type_AN02Y_", "AN02Y"}};
    static const QList<QPair<const char*, const char*>> suffixes{{"Min", "_Min"}, {"Max", "_Max"}, {"Normal", "_Moy"}};
    const QString code = str(proto, "Code_Type_Acquisition");
    // fkNorm is cleared so that it stays null when no norm is found or created.
    fkNorm = QVariant();
    // Norms are looked up by the protocol code used as their name.
    if (d->norme.FindKey({code})) {
        // a norm of that name is already there: the protocol refers to it
        fkNorm = d->norme.FieldByName(QStringLiteral("PK_NORME"))->Value();
    } else {
        try {
            // A norm is created only when at least one of the 30 values is non-zero; otherwise the
            // Type row gets a null FK_NORM_1.
            bool any = false;
            for (const auto& [from, to] : map)
                for (const auto& [s1, s2] : suffixes)
                    any = any || num(proto, (QByteArray(from) + s1).constData()) != 0.0;
            if (any) {
                d->norme.Append();
                d->norme.FieldByName(QStringLiteral("NOM"))->setAsString(code);
                for (const auto& [from, to] : map)
                    for (const auto& [s1, s2] : suffixes)
                        d->norme.FieldByName(QString::fromLatin1(to) + QLatin1String(s2))
                            ->setAsFloat(num(proto, (QByteArray(from) + s1).constData()));
                d->norme.Post();
                counts_.normes++;
                counted();
                fkNorm = d->norme.FieldByName(QStringLiteral("PK_NORME"))->Value();
            }
        } catch (const std::exception& e) {
            d->norme.Cancel();
            fail(QStringLiteral("Ajout de la norme"), code, ErrorText(e));
            // A failed norm means no Type row is written; the caller then clears fkNorm.
            return false;
        }
    }
    try {
        d->type.Append();
        d->type.FieldByName(QStringLiteral("CODE"))->setAsString(code);
        d->type.FieldByName(QStringLiteral("DUREE"))->setAsString(str(proto, "Duree_Type_Acquisition"));
        d->type.FieldByName(QStringLiteral("FREQ"))->setAsInteger(int(orvo::common::Round(num(proto, "Frequence_Type_Acquisition"))));
        // Each created protocol has one measurement. MES_1 is set from the eye setting and MES_2
        // to MES_4 are zeros.
        d->type.FieldByName(QStringLiteral("NB_MESURES"))->setAsInteger(1);
        d->type.FieldByName(QStringLiteral("MES_1"))
            ->setAsString(str(proto, "Type_Yeux") == QLatin1String("YO") ? QStringLiteral("0000000") : QStringLiteral("1000000"));
        for (const char* f : {"MES_2", "MES_3", "MES_4"})
            d->type.FieldByName(QString::fromLatin1(f))->setAsString(QStringLiteral("0000000"));
        d->type.FieldByName(QStringLiteral("FK_NORM_1"))->setValue(fkNorm);
        d->type.Post();
        counts_.types++;
        counted();
        return true;
    } catch (const std::exception& e) {
        d->type.Cancel();
        fail(QStringLiteral("Erreur à l'importation du type"), code, ErrorText(e));
        return false;
    }
}

void MdbImporter::importExercice(const AccessRow& x)
{
    try {
        d->jeu.Append();
        d->jeu.FieldByName(QStringLiteral("FK_PAT"))->setValue(d->pat.FieldByName(QStringLiteral("PK_PAT"))->Value());
        QDate date;
        if (toDate(accessValue(x, QStringLiteral("Date_Exercice")), date))
            d->jeu.FieldByName(QStringLiteral("DATE_JEU"))->setAsString(orvo::common::DateToStr(date).left(10));
        QTime time;
        if (toTime(accessValue(x, QStringLiteral("Heure_Exercice")), time))
            d->jeu.FieldByName(QStringLiteral("TIME"))->setAsString(orvo::common::TimeToStr(time).left(8));
        d->jeu.FieldByName(QStringLiteral("NIVEAU"))->setAsString(str(x, "Code_Jeu"));
        d->jeu.FieldByName(QStringLiteral("SCORE"))->setAsString(str(x, "Performance_Exercice"));
        d->jeu.FieldByName(QStringLiteral("NOTE"))->setAsString(str(x, "Commentaire_Exercice"));
        d->jeu.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(d->currentUser);
        d->jeu.FieldByName(QStringLiteral("ID_Pla"))->setAsInteger(0);
        // The position in this list gives TYPE 0 to 3; an unknown Type_Jeu leaves TYPE unset.
        const int kind = QStringList{"PIP", "BPS", "BAP", "SPO"}.indexOf(str(x, "Type_Jeu"));
        if (kind >= 0)
            d->jeu.FieldByName(QStringLiteral("TYPE"))->setAsInteger(kind);
        d->jeu.Post();
        counts_.jeux++;
        counted();
    } catch (const std::exception& e) {
        d->jeu.Cancel();
        fail(QStringLiteral("Erreur à l'importation de l'exercice"),
             str(x, "Date_Exercice") + QLatin1Char(' ') + str(x, "Heure_Exercice"), ErrorText(e));
    }
}

} // namespace basekeep
