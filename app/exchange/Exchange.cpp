#include "Exchange.h"

#include "Data.h"
#include "Define.h"
#include "ExchangeFile.h"
#include "Forms.h"
#include "Namesake.h"
#include "Options.h"
#include "PatientLookup.h"

#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/common/NameOrder.h>
#include <orvo/common/Text.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ImportRows.h>

#include <dbe/Dbe.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace orvo99::exchange {

using orvo::base::translateText;

namespace {

std::function<QDateTime()> g_clock;

const QString kDb = QStringLiteral("DB");

// The files whose writing failed and was said: it is not said again until a writing succeeds.
QSet<QString> g_fileErrorsShown;

void fileError(const QString& path)
{
    if (g_fileErrorsShown.contains(path))
        return;
    g_fileErrorsShown.insert(path);
    orvo::platform::ShowMessage(translateText(QStringLiteral("Impossible d'écrire le fichier ")) + QDir::toNativeSeparators(path));
}

void fileWritten(const QString& path) { g_fileErrorsShown.remove(path); }

// The exchange files that the reading refused, with why (ExchangeFileState), said once until
// the file can be read again.
QHash<QString, int> g_fileStatesShown;

QString refusedFileMessage(const QString& path, ExchangeFileState state)
{
    const QString file = QDir::toNativeSeparators(path);
    switch (state) {
    case ExchangeFileState::Link:
        return translateText(QStringLiteral("Le fichier %1 est un lien symbolique : il n'est pas lu, et rien n'est vidé ni copié. "
                                            "Le logiciel externe doit écrire ce fichier lui-même dans le dossier du programme."))
            .arg(file);
    case ExchangeFileState::NotAFile:
        return translateText(QStringLiteral("%1 n'est pas un fichier ordinaire (dossier, tube ou périphérique) : il n'est pas lu. "
                                            "Supprimez-le ; le logiciel externe doit y écrire un fichier."))
            .arg(file);
    case ExchangeFileState::Unreadable:
        return translateText(QStringLiteral("Le fichier %1 ne peut pas être lu : ses patients ne sont pas enregistrés. Donnez au "
                                            "programme le droit de lire et de modifier ce fichier."))
            .arg(file);
    default:
        return translateText(QStringLiteral("Le fichier %1 ne peut pas être vidé après sa lecture : ses patients ne sont pas "
                                            "enregistrés, pour ne pas les enregistrer de nouveau à chaque appel. Donnez au "
                                            "programme le droit d'écriture sur ce fichier."))
            .arg(file);
    }
}

} // namespace

QDate readIniBirthDate(const QString& text, ExchangeReason* why)
{
    const QString t = text.trimmed();
    ExchangeReason r;
    QDate d;
    if (t.size() == 8 && std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; })) {
        d = QDate(t.left(4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
        r = birthDateInRange(d, t);
    } else {
        r = readBirthDate(t, d);
    }
    if (!r.isEmpty())
        d = QDate();
    if (why)
        *why = r;
    return d;
}

QString decimalText(float value)
{
    // the value as it was written, not the binary float's long tail
    return orvo::common::FloatToStr(QString::number(double(value), 'g', 7).toDouble());
}

// ---- the index of the patients' names

// The patients of the table by their names as the coupling compares them (without the blanks
// around them, folded), read once for a list of commands and kept up to date as they apply, so
// that a record finds its patient without reading the table through.
class TCommandList::PatientIndex {
public:
    void load(dbe::Table& t)
    {
        rows_.clear();
        names_.clear();
        for (t.First(); !t.Eof(); t.Next()) {
            const dbe::Field* birth = t.FieldByName(QStringLiteral("BIRTHDT"));
            put(t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt(), t.FieldByName(QStringLiteral("NOM"))->AsString(),
                t.FieldByName(QStringLiteral("PRENOM"))->AsString(), birth->IsNull() ? QDate() : birth->AsDate());
        }
    }
    // The patients with these names and, when given, this birth date (an invalid date matches
    // an empty one): the one whose names are written exactly so, else the one whose names fold
    // to the same. Where that is more than one patient, `key` is -1 and `several` names them, in
    // the order of the names. Nobody: -1, `several` empty.
    struct Match {
        qint64 key = -1;
        QList<qint64> several;
    };
    Match find(const QString& nom, const QString& prenom, const QDate* birth) const
    {
        Match m;
        const auto it = rows_.constFind(keyOf(nom, prenom));
        if (it == rows_.cend())
            return m;
        QList<const Row*> exact, folded;
        for (const Row& r : *it) {
            if (birth && (birth->isValid() ? r.birth != *birth : r.birth.isValid()))
                continue;
            folded << &r;
            if (r.nom == nom && r.prenom == prenom)
                exact << &r;
        }
        const QList<const Row*>& found = exact.isEmpty() ? folded : exact;
        if (found.size() == 1) {
            m.key = found[0]->key;
        } else if (found.size() > 1) {
            QList<const Row*> sorted = found;
            std::sort(sorted.begin(), sorted.end(), [](const Row* a, const Row* b) { return before(*a, *b); });
            for (const Row* r : sorted)
                m.several << r->key;
        }
        return m;
    }
    // Every patient of these names, whatever the birth date, in the order of the names.
    QList<qint64> namesakes(const QString& nom, const QString& prenom) const
    {
        QList<qint64> keys;
        const auto it = rows_.constFind(keyOf(nom, prenom));
        if (it == rows_.cend())
            return keys;
        QList<const Row*> sorted;
        for (const Row& r : *it)
            sorted << &r;
        std::sort(sorted.begin(), sorted.end(), [](const Row* a, const Row* b) { return before(*a, *b); });
        for (const Row* r : sorted)
            keys << r->key;
        return keys;
    }
    void put(qint64 key, const QString& nom, const QString& prenom, const QDate& birth)
    {
        remove(key);
        const QString k = keyOf(nom, prenom);
        rows_[k].append({key, nom.trimmed(), prenom.trimmed(), birth});
        names_.insert(key, k);
    }
    void remove(qint64 key)
    {
        const auto it = names_.constFind(key);
        if (it == names_.cend())
            return;
        const QString k = *it;
        names_.erase(it);
        QList<Row>& list = rows_[k];
        list.removeIf([key](const Row& r) { return r.key == key; });
        if (list.isEmpty())
            rows_.remove(k);
    }

private:
    struct Row {
        qint64 key;
        QString nom, prenom;
        QDate birth;
    };
    static QString keyOf(const QString& nom, const QString& prenom)
    {
        return orvo::common::foldName(nom.trimmed()) + QChar(0x1F) + orvo::common::foldName(prenom.trimmed());
    }
    // The order of the patients' index: names, first names, birth dates (empty first).
    static bool before(const Row& a, const Row& b)
    {
        if (const int c = orvo::common::compareNames(a.nom, b.nom))
            return c < 0;
        if (const int c = orvo::common::compareNames(a.prenom, b.prenom))
            return c < 0;
        if (a.birth != b.birth)
            return !a.birth.isValid() || (b.birth.isValid() && a.birth < b.birth);
        return a.key < b.key;
    }
    QHash<QString, QList<Row>> rows_;
    QHash<qint64, QString> names_;
};

// ---- the list

TCommandList::TCommandList() = default;
TCommandList::~TCommandList() = default;

void TCommandList::setClock(std::function<QDateTime()> now) { g_clock = std::move(now); }

void TCommandList::clear()
{
    commands_.clear();
    rejected_.clear();
    head_.clear();
    headStart_ = 0;
    skippedHash_.clear();
    consumedEnd_ = 0;
    readStart_ = 0;
    held_ = false;
    readToEnd_ = false;
    waiting_ = 0;
    applied_ = 0;
    stoppedOnLock_ = false;
}

TCommand& TCommandList::AddCommand(TExchangeCommand command, int32_t key, const QString& nom, const QString& prenom, QChar sex,
                                   const QDate& birthDate, float weight, uint16_t height, float shoeSize,
                                   const QString& address, const QString& town, const QString& postalCode,
                                   const QString& telephone)
{
    TCommand c;
    c.command = command;
    c.key = key;
    c.NOM = orvo::common::upperWithAccents(nom.trimmed());
    c.PRENOM = orvo::common::upperWithAccents(prenom.trimmed());
    c.sex = sex;
    c.birthDate = birthDate;
    c.weight = weight;
    c.height = height;
    c.shoeSize = shoeSize;
    c.address = address;
    c.town = town;
    c.postalCode = postalCode;
    c.telephone = telephone;
    commands_.append(c);
    return commands_.last();
}

bool TCommandList::LoadExchangeText(const QString& fileName)
{
    clear();
    file_ = fileName;
    QFile f;
    if (!openExchangeFile(f, fileName))
        return false;
    const int64_t size = f.size();
    QCryptographicHash skipped(QCryptographicHash::Sha1);
    // what earlier readings blanked while the file was held open, and blank lines
    int64_t start = blankEnd(f, 0, &skipped);
    held_ = start < size;
    consumedEnd_ = start;
    headStart_ = start;
    readStart_ = start;
    for (;;) {
        if (start >= size || !f.seek(start)) {
            readToEnd_ = start >= size;
            break;
        }
        head_ = f.read(kExchangeReadLimit);
        headStart_ = start;
        readToEnd_ = start + head_.size() >= size;
        ParseExchangeRecords(splitExchangeLines(head_, start, readToEnd_), readToEnd_);
        // records taken (the rest waits for the next piece), or a last one still being written
        if (consumedEnd_ > start || readToEnd_)
            break;
        // not one record ends within the read limit: the first is set aside, and the reading
        // goes on after it
        const int64_t end = recordEnd(f, start);
        if (end < 0) {
            waiting_ = int(splitExchangeLines(head_, start, true).size());
            break;   // still being written
        }
        QStringList part;
        for (const ExchangeLine& l :
             splitExchangeLines(head_.first(qMin<qsizetype>(head_.size(), kRejectedPart)), start, true).mid(0, 12))
            part << l.text;
        reject({QStringLiteral("enregistrement trop long"),
                QStringLiteral("enregistrement trop long : plus de %1 octets").arg(kExchangeReadLimit)},
               part, end);
        if (!f.seek(start))
            break;
        for (int64_t pos = start; pos < end;) {
            const QByteArray piece = f.read(qMin<int64_t>(1 << 16, end - pos));
            if (piece.isEmpty())
                break;
            skipped.addData(piece);
            pos += piece.size();
        }
        start = blankEnd(f, end, &skipped);
        consumedEnd_ = start;
        head_.clear();
        headStart_ = start;
    }
    skippedHash_ = skipped.result();
    reading_.waitingLines = waiting_;
    return true;
}

void TCommandList::ParseExchangeRecords(const QList<ExchangeLine>& lines, bool toEnd)
{
    const ExchangeCut cut = cutExchangeRecords(lines, toEnd);
    for (const ExchangeGroup& g : cut.groups) {
        QStringList l;
        for (int k = g.first; k < g.first + g.count; ++k)
            l << lines[k].text;
        const int64_t start = g.first > 0 ? lines[g.first - 1].end : headStart_;
        const int64_t end = lines[g.first + g.count - 1].end;
        if (!g.fits()) {
            reject(g.reason, l, end);
            continue;
        }
        try {
            QDate birth;
            readBirthDate(l[3], birth);   // a record that fits has one
            double weight = 1, shoe = 0;
            if (!readDecimal(l[5], weight))
                weight = 1;
            if (!readDecimal(l[7], shoe))
                shoe = 0;
            // a last record of eleven lines: its telephone is empty
            QStringList fields = l;
            while (fields.size() < 12)
                fields << QString();
            QChar sex;
            const bool knownSex = readSex(fields[4], sex);
            TCommand& c = AddCommand(TExchangeCommand(commandLetter(fields[0]).toLatin1()), 0, fields[1], fields[2], sex, birth,
                                     float(weight), readHeight(fields[6], 0), float(shoe), fields[8], fields[9], fields[10],
                                     fields[11]);
            if (!knownSex)
                c.notes << ExchangeReason{QStringLiteral("sexe inconnu, enregistré vide"),
                                          QStringLiteral("sexe inconnu enregistré vide : %1").arg(printable(fields[4].trimmed()))};
            c.lines = l;
            c.startOffset = start;
            c.endOffset = end;
        } catch (const std::exception& e) {
            const QString text = orvo::platform::ErrorText(e);
            reject({text, text}, l, end);
        }
    }
    if (cut.taken > 0)
        consumedEnd_ = lines[cut.taken - 1].end;
    // a last record not whole yet
    if (toEnd)
        waiting_ = int(lines.size()) - cut.taken;
}

bool TCommandList::LoadCouplingIni(const QString& fileName)
{
    clear();
    iniRefused_ = {};
    if (!QFileInfo(fileName).isFile())
        return false;
    const orvo::common::IniFile ini(fileName);
    const QString P = QStringLiteral("Patient"), D = QStringLiteral("DossierMedical");
    const QString nom = ini.ReadString(P, QStringLiteral("Nom"), QString());
    const QString prenom = ini.ReadString(P, QStringLiteral("Prenom"), QString());
    // the checks of a record of EXCHANGE.TXT: a patient without a name, or whose birth date is
    // none, is not stored
    ExchangeReason why;
    const QDate birth = readIniBirthDate(ini.ReadString(P, QStringLiteral("DateNaissance"), QString()), &why);
    if (nom.trimmed().isEmpty() || prenom.trimmed().isEmpty())
        why = {QStringLiteral("nom ou prénom manquant"), QStringLiteral("nom ou prénom manquant")};
    else if (std::any_of(nom.cbegin(), nom.cend(), [](QChar c) { return c.unicode() < 0x20; })
             || std::any_of(prenom.cbegin(), prenom.cend(), [](QChar c) { return c.unicode() < 0x20; }))
        why = {QStringLiteral("caractère de contrôle"), QStringLiteral("caractère de contrôle dans le nom ou le prénom")};
    if (!why.isEmpty()) {
        iniRefused_ = why;
        return true;
    }
    const int sexe = ini.ReadInteger(P, QStringLiteral("Sexe"), 0);
    double weight = 55, shoe = 38;
    if (!readDecimal(ini.ReadString(D, QStringLiteral("Poids"), QString()), weight))
        weight = 55;
    if (!readDecimal(ini.ReadString(P, QStringLiteral("Pointure"), QStringLiteral("38")), shoe))
        shoe = 38;
    AddCommand(TExchangeCommand::Add, ini.ReadInteger(P, QStringLiteral("CleUnique"), 0), nom, prenom,
               sexe == 1 ? QLatin1Char('M') : sexe == 2 ? QLatin1Char('F') : QLatin1Char(' '), birth, float(weight),
               readHeight(ini.ReadString(D, QStringLiteral("Taille"), QString()), 60), float(shoe),
               ini.ReadString(P, QStringLiteral("Adr1"), QString()) + QLatin1Char(' ')
                   + ini.ReadString(P, QStringLiteral("Adr2"), QString()),
               ini.ReadString(P, QStringLiteral("Ville"), QString()), ini.ReadString(P, QStringLiteral("CP"), QString()),
               ini.ReadString(P, QStringLiteral("Tel1"), QString()));
    return true;
}

void TCommandList::reject(const ExchangeReason& reason, const QStringList& lines, int64_t endOffset)
{
    rejected_.append({reason, lines, endOffset});
}

bool TCommandList::isPlaceError(const std::exception& e)
{
    if (isLockError(e))
        return true;
    if (const auto* db = dynamic_cast<const dbe::DatabaseError*>(&e))
        return db->Message().contains(QLatin1String("read-only dataset"));
    const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
    if (!engine)
        return false;
    using namespace dbe;
    const uint16_t code = engine->ErrorCode();
    const uint16_t category = code & 0xFF00;
    if (category == Err::LockConflictBase || category == Err::IoBase || category == Err::DataCorruptBase)
        return true;
    if (code == Err::TableReadOnly || code == Err::ReadOnlyDir || code == Err::NoSuchTable || code == Err::InvalidDir)
        return true;
    // SQLite's own: no permission, busy, locked, read-only, I/O, damaged, full, cannot open, not a database
    for (const ErrorEntry& x : engine->Errors)
        if (x.NativeError > 0) {
            const int native = x.NativeError & 0xFF;
            return native == 3 || native == 5 || native == 6 || native == 8 || native == 10 || native == 11 || native == 13
                   || native == 14 || native == 26;
        }
    return false;
}

bool TCommandList::isLockError(const std::exception& e)
{
    const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
    if (!engine)
        return false;
    const uint16_t code = engine->ErrorCode();
    return code == dbe::Err::FileLocked || code == dbe::Err::FileBusy || code == dbe::Err::Locked
           || code == dbe::Err::AlreadyLocked || code == dbe::Err::NeedExclAccess;
}

// ---- applying

namespace {

void setFlagModified(dbe::Table& t)
{
    dbe::Field* flag = t.FieldByName(QStringLiteral("FLAG"));
    if (flag->AsString() == QLatin1String("V"))
        flag->setAsString(QStringLiteral("M"));
}

// The texts of the record into their fields; a text longer than its field is stored cut to it,
// which the notes returned say (the full text stays in the record's lines, kept in EXCHANGE.REJ).
QList<ExchangeReason> setDetails(dbe::Table& t, const TCommand& c)
{
    QList<ExchangeReason> notes;
    t.FieldByName(QStringLiteral("SEXE"))->setAsString(c.sex == QLatin1Char(' ') ? QString() : QString(c.sex));
    const std::pair<const char*, const QString*> texts[] = {
        {"ADRESSE", &c.address}, {"CP", &c.postalCode}, {"VILLE", &c.town}, {"TELPRV", &c.telephone}};
    for (const auto& [name, text] : texts) {
        dbe::Field* f = t.FieldByName(QString::fromLatin1(name));
        f->setAsString(*text);
        if (f->Size() > 0 && text->size() > f->Size()) {
            static const QHash<QString, QString> words{{QStringLiteral("ADRESSE"), QStringLiteral("adresse coupée")},
                                                       {QStringLiteral("CP"), QStringLiteral("code postal coupé")},
                                                       {QStringLiteral("VILLE"), QStringLiteral("ville coupée")},
                                                       {QStringLiteral("TELPRV"), QStringLiteral("téléphone coupé")}};
            const QString kind =
                QStringLiteral("%1 à %2 caractères").arg(words.value(QString::fromLatin1(name))).arg(f->Size());
            notes << ExchangeReason{kind, QStringLiteral("%1 ; texte complet : %2").arg(kind, printable(*text))};
        }
    }
    t.FieldByName(QStringLiteral("POIDS"))->setAsString(decimalText(c.weight));
    t.FieldByName(QStringLiteral("TAILLE"))->setAsString(QString::number(c.height));
    t.FieldByName(QStringLiteral("POINTURE"))->setAsString(decimalText(c.shoeSize));
    return notes;
}

// Posts the patient (cancelled when refused) and returns its key.
qint64 post(dbe::Table& t)
{
    try {
        t.Post();
    } catch (...) {
        t.Cancel();
        throw;
    }
    t.FlushBuffers();
    return t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt();
}

// A name longer than its field: cut, it could be another patient's, so the record is refused.
ExchangeReason nameTooLong(const TCommand& c, dbe::Table& t)
{
    const std::pair<const char*, const QString*> names[] = {{"NOM", &c.NOM}, {"PRENOM", &c.PRENOM}};
    for (const auto& [field, name] : names) {
        const int width = t.FieldByName(QString::fromLatin1(field))->Size();
        if (width > 0 && name->size() > width) {
            const QString kind = (QLatin1String(field) == QLatin1String("NOM") ? QStringLiteral("nom trop long (%1 caractères au plus)")
                                                                                : QStringLiteral("prénom trop long (%1 caractères au plus)"))
                                     .arg(width);
            return {kind, kind + QStringLiteral(" : ")
                              + (name->size() > 40 ? printable(name->left(40)) + QStringLiteral("...") : printable(*name))};
        }
    }
    return {};
}

const QString kNotFound = QStringLiteral("patient introuvable");
const QString kSeveral = QStringLiteral("plusieurs patients correspondent");

// The folder or the table refused what was to be written: the records wait in EXCHANGE.TXT. An
// engine error that names no table is the patients' table's, which the reading writes.
QString waitingMessage(const std::exception& e, const QString& table)
{
    QString said = orvo::platform::ErrorText(e);
    if (const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
        engine && engine->Table.isEmpty() && !engine->Message().contains(QLatin1String("Table:"))) {
        dbe::EngineError named = *engine;
        named.Table = table;
        said = orvo::platform::ErrorText(named);
    }
    return said + QLatin1Char('\n')
           + translateText(QStringLiteral("Les patients du logiciel externe qui restent à lire sont gardés dans EXCHANGE.TXT : "
                                          "ils seront lus au prochain appel du logiciel externe."));
}

// A table that its file or its folder keeps from being written (read-only), as the engine
// would say it.
dbe::EngineError readOnlyTable(const dbe::Table& t)
{
    dbe::EngineError e(dbe::Err::TableReadOnly, QStringLiteral("Table is read only.\nTable: %1").arg(t.fileName()));
    e.Table = t.fileName();
    return e;
}

bool isKeyViolation(const std::exception& e)
{
    const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
    return engine && engine->ErrorCode() == dbe::Err::KeyViol;
}

// Why a command could not be written, in the program's words.
ExchangeReason failure(const std::exception& e)
{
    if (isKeyViolation(e))
        return {QStringLiteral("patient déjà enregistré"),
                QStringLiteral("patient déjà enregistré sous ce nom, ce prénom et cette date de naissance")};
    const QString text = orvo::platform::ErrorText(e).replace(QLatin1Char('\n'), QStringLiteral(" - "));
    return {text, text};
}

QDate birthOf(const dbe::Table& t)
{
    const dbe::Field* b = t.FieldByName(QStringLiteral("BIRTHDT"));
    return b->IsNull() ? QDate() : b->AsDate();
}

int examinationsOf(qint64 key)
{
    dbe::Table e(kDb, QStringLiteral("Examen.DB"));
    e.setFilter(QStringLiteral("FK_PAT=%1").arg(key));
    e.setFiltered(true);
    e.Open();
    return e.RecordCount();
}

// The practice software's key of a patient stored under it, when other patients carry it too.
ExchangeReason sharedKey(int32_t key, qint64 patient)
{
    dbe::Table t(kDb, QStringLiteral("Patient.DB"));
    t.setFilter(QStringLiteral("FLAG1=%1").arg(key));
    t.setFiltered(true);
    t.Open();
    QStringList others;
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt() != patient)
            others << QStringLiteral("N° Dossier %1 (%2 %3)")
                          .arg(t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt())
                          .arg(t.FieldByName(QStringLiteral("NOM"))->AsString(), t.FieldByName(QStringLiteral("PRENOM"))->AsString());
    if (others.isEmpty())
        return {};
    const QString kind = QStringLiteral("clé du logiciel externe déjà portée par un autre patient");
    return {kind, QStringLiteral("clé du logiciel externe %1 portée aussi par %2").arg(key).arg(others.join(QStringLiteral(", ")))};
}

} // namespace

qint64 TCommandList::storedExactly(const TCommand& c)
{
    if (!byNames_) {
        byNames_ = std::make_unique<dbe::Table>(kDb, QStringLiteral("Patient.DB"));
        byNames_->setIndexName(QStringLiteral("Patient_Existant"));
        byNames_->Open();
    }
    byNames_->Refresh();
    if (!FindPatient(*byNames_, c.NOM, c.PRENOM, &c.birthDate))
        return -1;
    return byNames_->FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt();
}

bool TCommandList::applyOne(TF_Data& data, TCommand& c, ExchangeReason& refused)
{
    dbe::Table& t = *patients_;
    const QDate birth = c.birthDate;
    // The patient of these names (and birth date when given), the cursor on it; -1 for none, -2
    // for several that the record does not tell apart (`refused` names them).
    auto find = [&](const QDate* b) -> qint64 {
        for (;;) {
            const PatientIndex::Match m = index_->find(c.NOM, c.PRENOM, b);
            if (m.key >= 0) {
                if (t.FindKey({QVariant(m.key)}))
                    return m.key;
                index_->remove(m.key);   // deleted meanwhile by another program
                continue;
            }
            if (m.several.isEmpty())
                return -1;
            bool gone = false;
            for (const qint64 k : m.several)
                if (!t.FindKey({QVariant(k)})) {
                    index_->remove(k);
                    gone = true;
                }
            if (gone)
                continue;
            QStringList named;
            for (const qint64 k : m.several)
                if (t.FindKey({QVariant(k)}))
                    named << QStringLiteral("N° Dossier %1 (%2 %3)")
                                 .arg(k)
                                 .arg(t.FieldByName(QStringLiteral("NOM"))->AsString(),
                                      t.FieldByName(QStringLiteral("PRENOM"))->AsString());
            refused = {kSeveral, kSeveral + QStringLiteral(" : ") + named.join(QStringLiteral(", "))};
            return -2;
        }
    };
    auto notFound = [&](bool say) {
        if (say)
            reading_.notFound << c.NOM + QLatin1Char(' ') + c.PRENOM;
        refused = {kNotFound, kNotFound};
        return false;
    };
    switch (c.command) {
    case TExchangeCommand::Add: {
        const qint64 found = find(&birth);
        if (found == -2)
            return false;
        enum { Update, Redate, New } how = found >= 0 ? Update : New;
        if (how == New) {
            // the patients of these names with another birth date: which one takes the record,
            // if any, is asked (a new patient by default)
            QList<Namesake> namesakes;
            for (const qint64 k : index_->namesakes(c.NOM, c.PRENOM))
                if (t.FindKey({QVariant(k)}))
                    namesakes << Namesake{k, t.FieldByName(QStringLiteral("NOM"))->AsString(),
                                          t.FieldByName(QStringLiteral("PRENOM"))->AsString(), birthOf(t), examinationsOf(k)};
            if (!namesakes.isEmpty()) {
                NamesakeQuestion question(c.NOM, c.PRENOM, birth, namesakes);
                const qint64 chosen = askNamesake(question);
                if (chosen >= 0 && t.FindKey({QVariant(chosen)}))
                    how = Redate;
            }
        }
        // the record written over the row the cursor is on, or a new one
        QList<ExchangeReason> cut;
        auto write = [&] {
            if (how == New) {
                t.Append();
                // as a patient added by hand: the current operator's
                t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperatorKey());
            } else {
                t.Edit();
            }
            if (how == Update) {
                setFlagModified(t);
            } else {
                t.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
                t.FieldByName(QStringLiteral("FLAG"))->setAsString(QStringLiteral("A"));
            }
            t.FieldByName(QStringLiteral("NOM"))->setAsString(c.NOM);
            t.FieldByName(QStringLiteral("PRENOM"))->setAsString(c.PRENOM);
            if (birth.isValid())
                t.FieldByName(QStringLiteral("BIRTHDT"))->setAsDate(birth);
            else
                t.FieldByName(QStringLiteral("BIRTHDT"))->Clear();
            cut = setDetails(t, c);
            t.FieldByName(QStringLiteral("FLAG1"))->setAsInteger(c.key);
            return post(t);
        };
        qint64 key = -1;
        try {
            key = write();
        } catch (const std::exception& e) {
            // another workstation added the patient since the index was made: the record updates
            // her, as it does a patient it finds
            const qint64 other = how == New && isKeyViolation(e) ? storedExactly(c) : -1;
            if (other < 0 || !t.FindKey({QVariant(other)}))
                throw;
            how = Update;
            key = write();
        }
        index_->put(key, c.NOM, c.PRENOM, birth);
        c.notes += cut;
        if (c.key != 0)
            if (ExchangeReason shared = sharedKey(c.key, key); !shared.isEmpty())
                c.notes << shared;
        reading_.named << key;
        return true;
    }
    case TExchangeCommand::Modify: {
        const qint64 found = find(&birth);
        if (found == -2)
            return false;
        if (found < 0)
            return notFound(true);
        t.Edit();
        const QList<ExchangeReason> cut = setDetails(t, c);
        setFlagModified(t);
        reading_.named << post(t);
        c.notes += cut;
        return true;
    }
    case TExchangeCommand::Delete: {
        const qint64 key = find(&birth);
        if (key == -2)
            return false;
        if (key < 0)
            return notFound(false);
        const QString names = t.FieldByName(QStringLiteral("NOM"))->AsString() + QLatin1Char(' ')
                              + t.FieldByName(QStringLiteral("PRENOM"))->AsString();
        const QDate born = birthOf(t);
        const int exams = examinationsOf(key);
        // the file's word alone does not take a patient's measurements away
        if (exams > 0
            && F_Confirm()->AskDelete(translateText(QStringLiteral("Supprimer le patient %1, né(e) le %2, et ses %3 examen(s) ?"))
                                          .arg(names, born.isValid() ? orvo::common::DateToStr(born) : QStringLiteral("-"))
                                          .arg(exams))
                   != orvo::platform::mrOk) {
            refused = {QStringLiteral("suppression refusée"), QStringLiteral("suppression refusée")};
            return false;
        }
        dbe::Table& p = data.tPat;
        const bool filtered = p.Filtered();
        p.setFiltered(false);
        try {
            if (p.Locate(QStringLiteral("PK_PAT"), QVariant(key)))
                data.DeleteRow(p);
        } catch (...) {
            p.setFiltered(filtered);
            throw;
        }
        p.setFiltered(filtered);
        index_->remove(key);
        reading_.deleted.insert(key);
        return true;
    }
    case TExchangeCommand::Read: {
        const qint64 key = find(&birth);
        if (key == -2)
            return false;
        if (key < 0)
            return notFound(true);
        reading_.named << key;
        return true;
    }
    }
    return true;
}

namespace {

// The writings of the records A and M go into one transaction over Patient for up to 100 ms,
// committed before anything else runs (a question, a deletion, pending events): one wait for the
// disk per batch rather than one per record. A record whose writing fails is undone alone (a
// savepoint); a batch that cannot be committed is undone whole.
class PatientBatch {
public:
    explicit PatientBatch(dbe::Database* db) : db_(db && !db->InTransaction() ? db : nullptr) {}
    ~PatientBatch()
    {
        if (open_)
            try {
                db_->Rollback();
            } catch (...) {
            }
    }
    bool open() const { return open_; }
    bool due() const { return open_ && clock_.elapsed() >= 100; }
    void begin()
    {
        if (!db_ || open_)
            return;
        db_->StartTransaction({QStringLiteral("Patient")});
        open_ = true;
        clock_.start();
    }
    void commit()
    {
        if (!open_)
            return;
        open_ = false;
        try {
            db_->Commit();
        } catch (...) {
            try {
                db_->Rollback();
            } catch (...) {
            }
            throw;
        }
    }
    // Runs one record's writing: kept when it succeeds, undone alone when it throws.
    template <class F>
    bool record(F&& write)
    {
        if (!open_)
            return write();
        db_->Savepoint(kRecord);
        try {
            const bool ok = write();
            db_->ReleaseSavepoint(kRecord);
            return ok;
        } catch (...) {
            db_->RollbackToSavepoint(kRecord);
            db_->ReleaseSavepoint(kRecord);
            throw;
        }
    }

private:
    inline static const QString kRecord = QStringLiteral("record");
    dbe::Database* db_;
    bool open_ = false;
    QElapsedTimer clock_;
};

} // namespace

int TCommandList::Apply(TF_Data& data, bool stopOnLock)
{
    applied_ = 0;
    stoppedOnLock_ = false;
    if (!reading_.begun) {
        reading_.begun = true;
        const dbe::Table& shown = data.tPat;
        reading_.shownBefore = shown.Active() && !shown.IsEmpty() ? shown.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt() : -1;
    }
    // in the order of the keys: a patient found in the index is reached by its key
    patients_ = std::make_unique<dbe::Table>(kDb, QStringLiteral("Patient.DB"));
    index_ = std::make_unique<PatientIndex>();
    struct Release {
        TCommandList& l;
        ~Release()
        {
            l.byNames_.reset();
            l.patients_.reset();
            l.index_.reset();
        }
    } release{*this};
    PatientBatch batch(data.DB.get());
    // what the open batch did, undone when it cannot be committed
    struct {
        qsizetype first = -1;
        qsizetype named = 0, notFound = 0;
        int applied = 0;
    } since;
    // Commits the open batch; false when it could not be: its records wait for the next reading.
    auto commit = [&] {
        try {
            batch.commit();
            return true;
        } catch (const std::exception& e) {
            for (qsizetype k = since.first; k < commands_.size(); ++k)
                commands_[k].done = false;
            reading_.named.resize(since.named);
            reading_.notFound.resize(since.notFound);
            reading_.applied -= applied_ - since.applied;
            applied_ = since.applied;
            stoppedOnLock_ = true;
            consumedEnd_ = std::min(consumedEnd_, commands_[since.first].startOffset);
            orvo::platform::ShowMessage(waitingMessage(e, patients_->fileName()));
            return false;
        }
    };
    for (qsizetype k = 0; k < commands_.size(); ++k) {
        TCommand& c = commands_[k];
        if (c.done)
            continue;
        try {
            if (!patients_->Active()) {
                patients_->Open();
                index_->load(*patients_);
            }
            // a table that cannot be written keeps every record that writes waiting
            if (c.command != TExchangeCommand::Read && !patients_->CanModify())
                throw readOnlyTable(*patients_);
            // a name the table would cut finds, changes and makes nobody
            if (ExchangeReason tooLong = nameTooLong(c, *patients_); !tooLong.isEmpty()) {
                reject(tooLong, c.lines, c.endOffset);
                continue;
            }
            // a deletion and a question run on their own
            const PatientIndex::Match same = index_->find(c.NOM, c.PRENOM, &c.birthDate);
            const bool alone = c.command == TExchangeCommand::Delete
                               || (c.command == TExchangeCommand::Add && same.key < 0 && same.several.isEmpty()
                                   && !index_->namesakes(c.NOM, c.PRENOM).isEmpty());
            if (alone) {
                if (!commit())
                    break;
            } else if (!batch.open()) {
                batch.begin();
                since = {k, reading_.named.size(), reading_.notFound.size(), applied_};
            }
            ExchangeReason refused;
            if (batch.record([&] { return applyOne(data, c, refused); })) {
                c.done = true;
                ++applied_;
                ++reading_.applied;
            } else {
                reject(refused, c.lines, c.endOffset);
            }
        } catch (const std::exception& e) {
            if (isPlaceError(e)) {
                if (!stopOnLock)
                    throw;
                // no fault of the record: this command and the following wait for the next reading
                if (!commit())
                    break;
                stoppedOnLock_ = true;
                consumedEnd_ = std::min(consumedEnd_, c.startOffset);
                orvo::platform::ShowMessage(waitingMessage(e, patients_->fileName()));
                break;
            }
            if (!stopOnLock)
                throw;
            reject(failure(e), c.lines, c.endOffset);
        }
        // pending events run with no transaction open
        if (batch.due() && !commit())
            break;
        if (progress_ && !batch.open())
            progress_(c.endOffset);
    }
    commit();
    return applied_;
}

bool TCommandList::FinishExchangeText()
{
    if (file_.isEmpty() || consumedEnd_ <= 0)
        return true;
    // what was applied or set aside leaves the file when the bytes read are still there; the
    // rest stays byte for byte
    {
        QFile f;
        if (!openExchangeFile(f, file_))
            return false;
        QCryptographicHash skipped(QCryptographicHash::Sha1);
        for (int64_t pos = 0; pos < headStart_;) {
            const QByteArray piece = f.read(qMin<int64_t>(1 << 16, headStart_ - pos));
            if (piece.isEmpty())
                return false;
            skipped.addData(piece);
            pos += piece.size();
        }
        if (skipped.result() != skippedHash_ || f.read(head_.size()) != head_)
            return false;
    }
    const QString folder = QFileInfo(file_).absolutePath();
    if (!QFileInfo(file_).isWritable()) {
        fileError(file_);
        return false;
    }
    // records set aside, with why, once the file is known to hold them still (else the next
    // reading sets them aside again), and the notes of the records applied, in the order of the
    // file; when they cannot be kept nothing leaves the file
    struct Kept {
        int64_t end;
        const ExchangeReason* reason;
        const QStringList* lines;
        bool applied;
    };
    QList<Kept> kept;
    for (const Rejected& r : rejected_)
        if (r.endOffset <= consumedEnd_)
            kept << Kept{r.endOffset, &r.reason, &r.lines, false};
    for (const TCommand& c : commands_)
        if (c.done && c.endOffset <= consumedEnd_)
            for (const ExchangeReason& n : c.notes)
                kept << Kept{c.endOffset, &n, &c.lines, true};
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.end < b.end; });
    QStringList rej;
    QList<ExchangeReason> leaving, notes;
    const QString now = (g_clock ? g_clock() : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const Kept& k : kept) {
        rej << now + QLatin1Char(' ') + (k.applied ? QStringLiteral("patient enregistré : ") : QString()) + k.reason->text;
        for (const QString& l : *k.lines)
            rej << printable(l);
        (k.applied ? notes : leaving) << *k.reason;
    }
    if (!rej.isEmpty()) {
        const QString rejFile = folder + QStringLiteral("/EXCHANGE.REJ");
        if (!orvo::common::writeLinesCRLF(rejFile, rej, true)) {
            fileError(rejFile);
            return false;
        }
        fileWritten(rejFile);
    }
    if (!removeTakenBytes(file_, consumedEnd_)) {
        fileError(file_);
        return false;
    }
    fileWritten(file_);
    reading_.setAside += leaving;
    reading_.notes += notes;
    return true;
}

bool TCommandList::ShowNamedPatient(TF_Data& data)
{
    QSet<qint64> tried;
    for (auto it = reading_.named.crbegin(); it != reading_.named.crend(); ++it) {
        if (reading_.deleted.contains(*it) || tried.contains(*it))
            continue;
        tried.insert(*it);
        if (ShowPatient(data, *it))
            return true;
    }
    // no patient named is left: the patient of before stays the current one
    if (reading_.applied == 0 || reading_.shownBefore < 0)
        return false;
    return ShowPatient(data, reading_.shownBefore);
}

QString TCommandList::readingMessage() const
{
    constexpr int kNames = 10;
    QStringList lines;
    for (int i = 0; i < reading_.notFound.size() && i < kNames; ++i)
        lines << translateText(QStringLiteral("Introuvable : ")) + reading_.notFound[i];
    if (reading_.notFound.size() > kNames)
        lines << QStringLiteral("...");
    // by kind, in the order they came
    auto counted = [&lines](const QList<ExchangeReason>& reasons) {
        QStringList kinds;
        QHash<QString, int> counts;
        for (const ExchangeReason& r : reasons) {
            if (!counts.contains(r.kind))
                kinds << r.kind;
            ++counts[r.kind];
        }
        for (const QString& k : kinds)
            lines << QStringLiteral("- %1 (%2)").arg(translateText(k)).arg(counts.value(k));
    };
    const int n = int(reading_.setAside.size());
    if (n > 0) {
        lines << (n == 1 ? translateText(QStringLiteral("1 enregistrement mis de côté dans EXCHANGE.REJ :"))
                         : translateText(QStringLiteral("%1 enregistrements mis de côté dans EXCHANGE.REJ :")).arg(n));
        counted(reading_.setAside);
    }
    if (!reading_.notes.isEmpty()) {
        lines << translateText(QStringLiteral("Remarques sur les patients enregistrés (détails dans EXCHANGE.REJ) :"));
        counted(reading_.notes);
    }
    if (reading_.waitingLines > 0)
        lines << translateText(QStringLiteral("Le dernier patient de EXCHANGE.TXT est incomplet (%1 ligne(s) sur 12) : il reste dans "
                                              "le fichier et sera lu quand le logiciel externe l'aura terminé."))
                     .arg(reading_.waitingLines);
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The please-wait window of a long reading, shown once the reading has taken a moment, with the
// share of the file taken. Pending events are processed between records, user input excepted:
// the windows repaint, and notices that come meanwhile are kept for after the reading.
class ReadingProgress {
public:
    explicit ReadingProgress(const QString& file) : file_(file) { clock_.start(); }
    ~ReadingProgress() { close(); }
    void operator()(int64_t offset)
    {
        const qint64 now = clock_.elapsed();
        if (now - lastEvents_ < 40)
            return;
        lastEvents_ = now;
        if (now >= 400) {
            const int64_t size = QFileInfo(file_).size();
            const int percent = size > 0 ? int(std::clamp<int64_t>(offset * 100 / size, 0, 100)) : 100;
            if (!shown_ || percent != percent_) {
                shown_ = true;
                percent_ = percent;
                TfmDisplay::Show(translateText(QStringLiteral("Lecture des patients du logiciel externe ... %1 %")).arg(percent),
                                 translateText(QStringLiteral("Couplage")));
                return;   // shown, with the pending events processed
            }
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void close()
    {
        if (shown_)
            TfmDisplay::CloseIt();
        shown_ = false;
    }

private:
    QString file_;
    QElapsedTimer clock_;
    qint64 lastEvents_ = 0;
    bool shown_ = false;
    int percent_ = -1;
};

} // namespace

bool ImportExchangeFile(TExchangeFileKind kind, const QString& fileName, bool* patientShown)
{
    if (patientShown)
        *patientShown = false;
    TF_Data* data = F_Data();
    TCommandList list;
    if (kind == ekCouplingIni) {
        if (!list.LoadCouplingIni(fileName) || !data)
            return false;
        if (!list.iniRefused().isEmpty()) {
            orvo::platform::ShowMessage(translateText(QStringLiteral("Le patient de COUPLAGE.INI n'est pas enregistré : %1."))
                                            .arg(list.iniRefused().text));
            return true;
        }
        list.Apply(*data, false);
        if (!list.rejected().isEmpty()) {
            orvo::platform::ShowMessage(translateText(QStringLiteral("Le patient de COUPLAGE.INI n'est pas enregistré : %1."))
                                            .arg(list.rejected().constFirst().reason.text));
        } else if (!list.commands().isEmpty() && !list.commands().constFirst().notes.isEmpty()) {
            QStringList notes;
            for (const ExchangeReason& r : list.commands().constFirst().notes)
                notes << r.text;
            orvo::platform::ShowMessage(translateText(QStringLiteral("Le patient de COUPLAGE.INI est enregistré ; remarque : %1."))
                                            .arg(notes.join(QStringLiteral(" ; "))));
        }
        const bool shown = list.ShowNamedPatient(*data);
        if (patientShown)
            *patientShown = shown;
        return list.count() > 0;
    }
    if (!data)
        return false;
    // a file the reading may not take is said once, and nothing of it is applied
    switch (const ExchangeFileState state = exchangeFileState(fileName)) {
    case ExchangeFileState::Missing:
        return false;
    case ExchangeFileState::Usable:
        g_fileStatesShown.remove(fileName);
        break;
    default:
        // nothing in it to apply: nothing to say (COUPLAGE.INI may be the practice's file)
        if ((state == ExchangeFileState::Unreadable || state == ExchangeFileState::Unwritable) && exchangeFileSize(fileName) == 0)
            return false;
        if (g_fileStatesShown.value(fileName) != int(state)) {
            g_fileStatesShown.insert(fileName, int(state));
            orvo::platform::ShowMessage(refusedFileMessage(fileName, state));
        }
        return true;
    }
    ReadingProgress progress(fileName);
    list.setProgress([&progress](int64_t offset) { progress(offset); });
    // piece by piece to the end of the file
    bool held = false;
    while (list.LoadExchangeText(fileName)) {
        held = held || list.held();
        try {
            list.Apply(*data, true);
        } catch (...) {
            list.FinishExchangeText();
            throw;
        }
        if (!list.FinishExchangeText() || !list.tookBytes() || list.stoppedOnLock() || list.readToEnd())
            break;
    }
    const bool shown = list.ShowNamedPatient(*data);
    progress.close();
    const QString message = list.readingMessage();
    if (!message.isEmpty())
        orvo::platform::ShowMessage(message);
    if (patientShown)
        *patientShown = shown;
    return held;
}

void installExchangeImport()
{
    setExchangeImport([](int kind, const QString& file) {
        bool shown = false;
        if (!ImportExchangeFile(kind == ekCouplingIni ? ekCouplingIni : ekExchangeText, file, &shown))
            return int(eoNoCommand);
        return int(shown ? eoPatientShown : eoNotShown);
    });
}

} // namespace orvo99::exchange
