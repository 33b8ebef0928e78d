/*
 * Reads the patients that an external program leaves in EXCHANGE.TXT or COUPLAGE.INI and turns
 * them into TCommand entries applied to TF_Data. EXCHANGE.TXT is read in pieces of at most
 * kExchangeReadLimit bytes: LoadExchangeText parses whole records and sets aside those that do not
 * fit, then FinishExchangeText checks that the bytes read are unchanged, writes the set-aside
 * records and notes to EXCHANGE.REJ and removes the taken bytes. ImportExchangeFile repeats load,
 * apply and finish until nothing more is taken, then shows the last named patient and a summary.
 * File errors are said once per path until the situation changes.
 */
#include "Exchange.h"

#include "Data.h"
#include "ExchangeFile.h"
#include "Forms.h"
#include "Options.h"
#include "PatientLookup.h"

#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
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

namespace orvo99::exchange {

using orvo::base::translateText;

namespace {

// When set through setClock, gives the time stamp written into EXCHANGE.REJ; left empty, the
// system clock is used.
std::function<QDateTime()> g_clock;

const QString kDb = QStringLiteral("DB");

// The files whose writing failed and was said: it is not said again until a writing succeeds.
QSet<QString> g_fileErrorsShown;

// Only the first failure for a path shows a message; fileWritten removes the path so that a later
// failure is said again.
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

// Link, NotAFile and Unreadable have their own text; any other state gets the text saying the file
// cannot be emptied after its reading.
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
    // Eight ASCII digits are read as yyyyMMdd, e.g. "19840307" gives 7 March 1984, then checked by
    // birthDateInRange; isDigit alone would also accept non-ASCII digits. Any other text goes
    // through readBirthDate.
    if (t.size() == 8 && std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; })) {
        d = QDate(t.left(4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
        r = birthDateInRange(d, t);
    } else {
        r = readBirthDate(t, d);
    }
    // Any reason returns a null date; why receives the reason, empty on success.
    if (!r.isEmpty())
        d = QDate();
    if (why)
        *why = r;
    return d;
}

// Rounds to 7 significant digits before converting: 72.3f is 72.30000305... as a double, and goes
// back to 72.3.
QString decimalText(float value)
{
    // the value as it was written, not the binary float's long tail
    return orvo::common::FloatToStr(QString::number(double(value), 'g', 7).toDouble());
}

// ---- the list

void TCommandList::setClock(std::function<QDateTime()> now) { g_clock = std::move(now); }

// reading_, iniRefused_ and file_ are not reset here, so the totals of reading_ add up over all
// the pieces of one import for readingMessage.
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

// Names are trimmed and upper-cased with their accents. The reference returned points into
// commands_ and is valid only until the next append.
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

// Returns false only when the file cannot be opened; a file with nothing to take still gives true.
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
    // held_: something other than blanks lies after the start of the file.
    held_ = start < size;
    consumedEnd_ = start;
    headStart_ = start;
    readStart_ = start;
    for (;;) {
        // A failed seek stops the reading without setting readToEnd_ unless the end was really
        // reached.
        if (start >= size || !f.seek(start)) {
            readToEnd_ = start >= size;
            break;
        }
        head_ = f.read(kExchangeReadLimit);
        headStart_ = start;
        readToEnd_ = start + head_.size() >= size;
        // The lines carry absolute file offsets, which ParseExchangeRecords uses for each record's
        // start and end and for consumedEnd_.
        ParseExchangeRecords(splitExchangeLines(head_, start, readToEnd_), readToEnd_);
        // records taken (the rest waits for the next piece), or a last one still being written
        if (consumedEnd_ > start || readToEnd_)
            break;
        // not one record ends within the read limit: the first is set aside, and the reading
        // goes on after it
        const int64_t end = recordEnd(f, start);
        if (end < 0) {
            // Lines are counted as if the file ended here, so a last unfinished line counts too.
            waiting_ = int(splitExchangeLines(head_, start, true).size());
            break;   // still being written
        }
        QStringList part;
        for (const ExchangeLine& l :
             splitExchangeLines(head_.first(qMin<qsizetype>(head_.size(), kRejectedPart)), start, true).mid(0, 12))
            part << l.text;
        // The set-aside record keeps at most its first kRejectedPart bytes and 12 lines.
        reject({QStringLiteral("enregistrement trop long"),
                QStringLiteral("enregistrement trop long : plus de %1 octets").arg(kExchangeReadLimit)},
               part, end);
        // Back to the record's start so that its bytes go into the hash: skipped must cover
        // exactly the bytes before headStart_, which FinishExchangeText hashes again.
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
    // Holds the hash of bytes 0 to headStart_: the blanks, the over-long records and the blanks
    // after them.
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
        // The first group starts at headStart_, each later one at the end of the line before it.
        const int64_t start = g.first > 0 ? lines[g.first - 1].end : headStart_;
        const int64_t end = lines[g.first + g.count - 1].end;
        // A group that does not fit is set aside with the reason cutExchangeRecords gave, and the
        // loop goes on to the next group.
        if (!g.fits()) {
            reject(g.reason, l, end);
            continue;
        }
        try {
            QDate birth;
            readBirthDate(l[3], birth);   // a record that fits has one
            // Fields by position: 0 command letter, 1 name, 2 first name, 3 birth date, 4 sex, 5
            // weight, 6 height, 7 shoe size, 8 address, 9 town, 10 postal code, 11 telephone.
            // Unreadable weight gives 1, shoe size 0, height 0.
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
            // Records of EXCHANGE.TXT carry key 0; only COUPLAGE.INI gives a key.
            TCommand& c = AddCommand(TExchangeCommand(commandLetter(fields[0]).toLatin1()), 0, fields[1], fields[2], sex, birth,
                                     float(weight), readHeight(fields[6], 0), float(shoe), fields[8], fields[9], fields[10],
                                     fields[11]);
            // An unknown sex does not refuse the record: it is stored blank and a note is kept for
            // EXCHANGE.REJ.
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
    // Only whole groups taken move consumedEnd_; the bytes of records not taken stay in the file.
    if (cut.taken > 0)
        consumedEnd_ = lines[cut.taken - 1].end;
    // a last record not whole yet
    if (toEnd)
        waiting_ = int(lines.size()) - cut.taken;
}

// Returns false only when the path is not a regular file. A refused patient gives true with no
// command and iniRefused_ set, so the caller says why.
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
    // A missing name or first name replaces any birth-date reason; control characters are looked
    // at only when both names are present.
    if (nom.trimmed().isEmpty() || prenom.trimmed().isEmpty())
        why = {QStringLiteral("nom ou prénom manquant"), QStringLiteral("nom ou prénom manquant")};
    else if (std::any_of(nom.cbegin(), nom.cend(), [](QChar c) { return c.unicode() < 0x20; })
             || std::any_of(prenom.cbegin(), prenom.cend(), [](QChar c) { return c.unicode() < 0x20; }))
        why = {QStringLiteral("caractère de contrôle"), QStringLiteral("caractère de contrôle dans le nom ou le prénom")};
    if (!why.isEmpty()) {
        iniRefused_ = why;
        return true;
    }
    // Sexe 1 gives 'M', 2 gives 'F', anything else a blank. Defaults: weight 55, shoe size 38,
    // height 60.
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
    // The end offset lets FinishExchangeText keep only the records set aside within the bytes
    // taken.
    rejected_.append({reason, lines, endOffset});
}

// True for errors about the place where the data is kept (locks, I/O, damage, read-only, missing
// table or folder), false for any other exception.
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
    // The high byte of the engine code gives its category; three whole categories count.
    const uint16_t category = code & 0xFF00;
    if (category == Err::LockConflictBase || category == Err::IoBase || category == Err::DataCorruptBase)
        return true;
    if (code == Err::TableReadOnly || code == Err::ReadOnlyDir || code == Err::NoSuchTable || code == Err::InvalidDir)
        return true;
    // SQLite's own: no permission, busy, locked, read-only, I/O, damaged, full, cannot open, not a database
    for (const ErrorEntry& x : engine->Errors)
        if (x.NativeError > 0) {
            // The low byte of SQLite's extended code is its primary code. Only the first entry
            // with a positive native code decides.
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
    // Five engine codes count as a lock.
    return code == dbe::Err::FileLocked || code == dbe::Err::FileBusy || code == dbe::Err::Locked
           || code == dbe::Err::AlreadyLocked || code == dbe::Err::NeedExclAccess;
}

bool TCommandList::FinishExchangeText()
{
    // Nothing read or nothing taken: there is nothing to remove, and it is no failure.
    if (file_.isEmpty() || consumedEnd_ <= 0)
        return true;
    // what was applied or set aside leaves the file when the bytes read are still there; the
    // rest stays byte for byte
    {
        QFile f;
        if (!openExchangeFile(f, file_))
            return false;
        QCryptographicHash skipped(QCryptographicHash::Sha1);
        // Bytes 0 to headStart_ are hashed again and the head compared byte for byte; if the
        // external program changed the file meanwhile, nothing is written and nothing is removed,
        // so the next reading starts over.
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
    // The stable sort keeps file order by end offset; at an equal offset, set-aside records, added
    // first, stay before notes.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.end < b.end; });
    QStringList rej;
    QList<ExchangeReason> leaving, notes;
    const QString now = (g_clock ? g_clock() : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const Kept& k : kept) {
        // Each entry: one line with the time stamp (yyyy-MM-dd HH:mm:ss), the prefix for applied
        // patients and the reason, then the record's lines made printable.
        rej << now + QLatin1Char(' ') + (k.applied ? QStringLiteral("patient enregistré : ") : QString()) + k.reason->text;
        for (const QString& l : *k.lines)
            rej << printable(l);
        (k.applied ? notes : leaving) << *k.reason;
    }
    if (!rej.isEmpty()) {
        const QString rejFile = folder + QStringLiteral("/EXCHANGE.REJ");
        // If EXCHANGE.REJ cannot be written, the exchange file is left whole, so its records are
        // read and set aside again next time.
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
    // The reasons count in the summary only once both files were written.
    reading_.setAside += leaving;
    reading_.notes += notes;
    return true;
}

bool TCommandList::ShowNamedPatient(TF_Data& data)
{
    QSet<qint64> tried;
    // From the last named patient back, skipping deleted ids and ids already tried, the first one
    // ShowPatient accepts is shown.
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
    // At most ten names not found are listed, then "...".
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
    // Empty when nothing is to be said; the caller then shows no message.
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The please-wait window of a long reading, shown once the reading has taken a moment, with the
// share of the file taken. Pending events are processed between records, user input excepted:
// the windows repaint, and notices that come meanwhile are kept for after the reading.
class ReadingProgress {
public:
    explicit ReadingProgress(const QString& file) : file_(file) { clock_.start(); }
    // The destructor closes the window, also when an exception leaves ImportExchangeFile.
    ~ReadingProgress() { close(); }
    // Called with the offset reached in the file; acts at most once every 40 ms.
    void operator()(int64_t offset)
    {
        const qint64 now = clock_.elapsed();
        if (now - lastEvents_ < 40)
            return;
        lastEvents_ = now;
        // The window appears only after 400 ms. Percent is taken against the current file size:
        // offset 3 MB of 12 MB gives 25 %; an empty file gives 100.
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

// For COUPLAGE.INI returns false when the file is missing or no data window exists, true when its
// patient is refused, else whether commands were read. For EXCHANGE.TXT returns whether any piece
// held something besides blanks.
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
        // A missing file is said nothing about.
        return false;
    case ExchangeFileState::Usable:
        g_fileStatesShown.remove(fileName);
        break;
    default:
        // nothing in it to apply: nothing to say (COUPLAGE.INI may be the practice's file)
        if ((state == ExchangeFileState::Unreadable || state == ExchangeFileState::Unwritable) && exchangeFileSize(fileName) == 0)
            return false;
        // The message appears only when the state differs from the one last said for this path; a
        // usable reading clears it.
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
    // Each pass reads again from the start of the file, whose taken bytes the previous pass
    // removed.
    while (list.LoadExchangeText(fileName)) {
        held = held || list.held();
        try {
            list.Apply(*data, true);
        } catch (...) {
            // FinishExchangeText still runs, its result ignored, before the exception is passed on
            // to the caller.
            list.FinishExchangeText();
            throw;
        }
        // Stops when finishing failed, when no byte was taken, when the applying stopped on a
        // lock, or when the end of the file was reached.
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
    // Any kind other than ekCouplingIni is read as EXCHANGE.TXT. A false import gives eoNoCommand;
    // otherwise the result tells whether a patient was shown.
    setExchangeImport([](int kind, const QString& file) {
        bool shown = false;
        if (!ImportExchangeFile(kind == ekCouplingIni ? ekCouplingIni : ekExchangeText, file, &shown))
            return int(eoNoCommand);
        return int(shown ? eoPatientShown : eoNotShown);
    });
}

} // namespace orvo99::exchange
