#include "Exchange.h"

#include "Data.h"
#include "Define.h"
#include "ExchangeFile.h"
#include "Forms.h"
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
    // The patient with these names and, when given, this birth date (an invalid date matches an
    // empty one): the one whose names are written exactly so, else the first in the order of
    // the names. -1 for none.
    qint64 find(const QString& nom, const QString& prenom, const QDate* birth) const
    {
        const auto it = rows_.constFind(keyOf(nom, prenom));
        if (it == rows_.cend())
            return -1;
        const Row* best = nullptr;
        for (const Row& r : *it) {
            if (birth && (birth->isValid() ? r.birth != *birth : r.birth.isValid()))
                continue;
            if (r.nom == nom && r.prenom == prenom)
                return r.key;
            if (!best || before(r, *best))
                best = &r;
        }
        return best ? best->key : -1;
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
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly))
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
        if (end < 0)
            break;   // still being written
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
            const QString sex = l[4].trimmed();
            TCommand& c = AddCommand(TExchangeCommand(commandLetter(l[0]).toLatin1()), 0, l[1], l[2],
                                     sex.isEmpty() ? QLatin1Char(' ') : sex.at(0).toUpper(), birth, float(weight), readHeight(l[6], 0),
                                     float(shoe), l[8], l[9], l[10], l[11]);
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

void setDetails(dbe::Table& t, const TCommand& c)
{
    t.FieldByName(QStringLiteral("SEXE"))->setAsString(c.sex == QLatin1Char(' ') ? QString() : QString(c.sex));
    t.FieldByName(QStringLiteral("ADRESSE"))->setAsString(c.address);
    t.FieldByName(QStringLiteral("CP"))->setAsString(c.postalCode);
    t.FieldByName(QStringLiteral("VILLE"))->setAsString(c.town);
    t.FieldByName(QStringLiteral("TELPRV"))->setAsString(c.telephone);
    t.FieldByName(QStringLiteral("POIDS"))->setAsString(decimalText(c.weight));
    t.FieldByName(QStringLiteral("TAILLE"))->setAsString(QString::number(c.height));
    t.FieldByName(QStringLiteral("POINTURE"))->setAsString(decimalText(c.shoeSize));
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

// A name as the table keeps it: cut to the field's width, without blanks around it.
QString fitted(const QString& name, const dbe::Field* field)
{
    const int width = field->Size();
    return (width > 0 && name.size() > width ? name.left(width) : name).trimmed();
}

const QString kNotFound = QStringLiteral("patient introuvable");

// The folder or the table refused what was to be written: the records wait in EXCHANGE.TXT.
QString waitingMessage(const std::exception& e)
{
    return orvo::platform::ErrorText(e) + QLatin1Char('\n')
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

// Why a command could not be written, in the program's words.
ExchangeReason failure(const std::exception& e)
{
    const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
    if (engine && engine->ErrorCode() == dbe::Err::KeyViol)
        return {QStringLiteral("patient déjà enregistré"),
                QStringLiteral("patient déjà enregistré sous ce nom, ce prénom et cette date de naissance")};
    const QString text = orvo::platform::ErrorText(e).replace(QLatin1Char('\n'), QStringLiteral(" - "));
    return {text, text};
}

} // namespace

// The patient a question is about: the name, the birth date known and the one received.
static QString patientInQuestion(dbe::Table& t, const TCommand& c)
{
    const dbe::Field* known = t.FieldByName(QStringLiteral("BIRTHDT"));
    auto date = [](const QDate& d) { return d.isValid() ? orvo::common::DateToStr(d) : QStringLiteral("-"); };
    return t.FieldByName(QStringLiteral("NOM"))->AsString() + QLatin1Char(' ') + t.FieldByName(QStringLiteral("PRENOM"))->AsString()
           + QLatin1Char('\n') + translateText(QStringLiteral("Date de naissance")) + QStringLiteral(" : ")
           + date(known->IsNull() ? QDate() : known->AsDate()) + QStringLiteral(" -> ") + date(c.birthDate);
}

bool TCommandList::applyOne(TF_Data& data, TCommand& c, ExchangeReason& refused)
{
    dbe::Table& t = *patients_;
    const QDate birth = c.birthDate;
    // The patient of these names (and birth date when given), the cursor on it; -1 for none.
    auto find = [&](const QDate* b) {
        for (;;) {
            const qint64 key = index_->find(c.NOM, c.PRENOM, b);
            if (key < 0 || t.FindKey({QVariant(key)}))
                return key;
            index_->remove(key);   // deleted meanwhile by another program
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
        if (find(&birth) >= 0) {
            t.Edit();
            setFlagModified(t);
        } else {
            bool edit = false;
            if (find(nullptr) >= 0)
                edit = orvo::platform::messageBox(
                           translateText(QStringLiteral("Ce patient existe avec une autre date de naissance. OUI pour mettre à "
                                                        "jour la date de naissance ou NON pour créer un autre patient"))
                               + QStringLiteral("\n\n") + patientInQuestion(t, c),
                           QStringLiteral("Brisal"), orvo::platform::Buttons::YesNo, orvo::platform::Icon::Question)
                       == orvo::platform::mrYes;
            if (edit) {
                t.Edit();
            } else {
                t.Append();
                // as a patient added by hand: the current operator's
                t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperatorKey());
            }
            t.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
            t.FieldByName(QStringLiteral("FLAG"))->setAsString(QStringLiteral("A"));
        }
        t.FieldByName(QStringLiteral("NOM"))->setAsString(c.NOM);
        t.FieldByName(QStringLiteral("PRENOM"))->setAsString(c.PRENOM);
        if (birth.isValid())
            t.FieldByName(QStringLiteral("BIRTHDT"))->setAsDate(birth);
        else
            t.FieldByName(QStringLiteral("BIRTHDT"))->Clear();
        setDetails(t, c);
        t.FieldByName(QStringLiteral("FLAG1"))->setAsInteger(c.key);
        const qint64 key = post(t);
        index_->put(key, c.NOM, c.PRENOM, birth);
        reading_.named << key;
        return true;
    }
    case TExchangeCommand::Modify: {
        if (find(&birth) < 0)
            return notFound(true);
        t.Edit();
        setDetails(t, c);
        setFlagModified(t);
        reading_.named << post(t);
        return true;
    }
    case TExchangeCommand::Delete: {
        const qint64 key = find(&birth);
        if (key < 0)
            return notFound(false);
        int exams = 0;
        {
            dbe::Table e(kDb, QStringLiteral("Examen.DB"));
            e.setFilter(QStringLiteral("FK_PAT=%1").arg(key));
            e.setFiltered(true);
            e.Open();
            exams = e.RecordCount();
        }
        // the file's word alone does not take a patient's measurements away
        if (exams > 0
            && F_Confirm()->AskDelete(translateText(QStringLiteral("Supprimer le patient %1 %2 et ses %3 examen(s) ?"))
                                          .arg(c.NOM, c.PRENOM)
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
            orvo::platform::ShowMessage(waitingMessage(e));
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
            // compared as the table keeps them
            c.NOM = fitted(c.NOM, patients_->FieldByName(QStringLiteral("NOM")));
            c.PRENOM = fitted(c.PRENOM, patients_->FieldByName(QStringLiteral("PRENOM")));
            // a deletion and a question run on their own
            const bool alone = c.command == TExchangeCommand::Delete
                               || (c.command == TExchangeCommand::Add && index_->find(c.NOM, c.PRENOM, &c.birthDate) < 0
                                   && index_->find(c.NOM, c.PRENOM, nullptr) >= 0);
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
                orvo::platform::ShowMessage(waitingMessage(e));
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
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly))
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
    // reading sets them aside again); when they cannot be kept nothing leaves the file
    QStringList rej;
    QList<ExchangeReason> leaving;
    const QString now = (g_clock ? g_clock() : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const Rejected& r : rejected_)
        if (r.endOffset <= consumedEnd_) {
            rej << now + QLatin1Char(' ') + r.reason.text;
            for (const QString& l : r.lines)
                rej << printable(l);
            leaving << r.reason;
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
    const int n = int(reading_.setAside.size());
    if (n > 0) {
        lines << (n == 1 ? translateText(QStringLiteral("1 enregistrement mis de côté dans EXCHANGE.REJ :"))
                         : translateText(QStringLiteral("%1 enregistrements mis de côté dans EXCHANGE.REJ :")).arg(n));
        // by reason, in the order they came
        QStringList kinds;
        QHash<QString, int> counts;
        for (const ExchangeReason& r : reading_.setAside) {
            if (!counts.contains(r.kind))
                kinds << r.kind;
            ++counts[r.kind];
        }
        for (const QString& k : kinds)
            lines << QStringLiteral("- %1 (%2)").arg(translateText(k)).arg(counts.value(k));
    }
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
        const bool shown = list.ShowNamedPatient(*data);
        if (patientShown)
            *patientShown = shown;
        return list.count() > 0;
    }
    if (!data || !QFileInfo(fileName).isFile())
        return false;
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
