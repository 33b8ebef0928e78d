// Applying the practice software's commands to the patients' table: the index of the patients'
// names, one command (A, M, S, R), and the list in batches. Reading the files is in Exchange.cpp.
#include "Exchange.h"

#include "Data.h"
#include "Forms.h"
#include "Namesake.h"
#include "Options.h"
#include "PatientLookup.h"

#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/NameOrder.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ErrorText.h>

#include <dbe/Dbe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>


namespace orvo99::exchange {

using orvo::base::translateText;

namespace {

const QString kDb = QStringLiteral("DB");

} // namespace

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

// The list is made and destroyed here, where its index is a complete type.
TCommandList::TCommandList() = default;
TCommandList::~TCommandList() = default;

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
} // namespace orvo99::exchange
