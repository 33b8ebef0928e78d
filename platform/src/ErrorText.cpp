/*
 * Turns errors into French sentences for the user, each passed through the application dictionary
 * so it can be shown in another language. An exception from the database engine gets a sentence
 * chosen from its SQLite result code, its engine error code or the error's category, and names the
 * table or file it is about. Any other exception, and plain message text, first goes to the
 * conversion and field patterns. If none of them match, the English reasons in the text are
 * replaced by French ones and the text is put on one line.
 */
#include <orvo/platform/ErrorText.h>

#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>

#include <dbe/Errors.h>

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace orvo::platform {

using orvo::base::translateText;

namespace {

// SQLite's primary result codes, as the engine passes them on in an entry's native code.
constexpr int kSqliteIoErr = 10, kSqliteCorrupt = 11, kSqliteCantOpen = 14, kSqliteFull = 13, kSqliteReadOnly = 8,
              kSqliteNotADb = 26;

// The French literal is the dictionary key, so these sentences are translated like any other text.
QString tr8(const char* french) { return translateText(QString::fromUtf8(french)); }

QString oneLine(QString text)
{
    // "\r\n" is replaced before the single characters, so a Windows line break gives one " - ",
    // not two.
    text = text.trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" - "));
    text.replace(QLatin1Char('\n'), QStringLiteral(" - "));
    text.replace(QLatin1Char('\r'), QStringLiteral(" - "));
    return text;
}

// The value after "<label>: " on a line of an engine message ("Table: Patient.DB").
QString lineValue(const QString& message, const QString& label)
{
    // The first line that starts with the label and a colon wins. The match is case-sensitive and
    // ignores leading blanks.
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.startsWith(label + QLatin1Char(':')))
            return l.mid(label.size() + 1).trimmed();
    }
    return {};
}

// "la table Patient.DB (dossier /opt/orvo/DATA)", "la table Patient.DB", or the database's
// tables in general when the error names none.
QString tableWords(const QString& table)
{
    // A path whose folder is "." or empty, or a plain name such as "Patient.DB", gives "la table
    // Patient.DB".
    if (table.isEmpty())
        return tr8("une table de la base de données");
    const QFileInfo fi(table);
    if (table.contains(QLatin1Char('/')) && !fi.path().isEmpty() && fi.path() != QLatin1String("."))
        return tr8("la table %1 (dossier %2)").arg(fi.fileName(), fi.path());
    return tr8("la table %1").arg(table);
}

QString capitalised(QString s)
{
    // The subjects start in lower case ("la table ..."), so sentences that begin with one need
    // their first letter raised.
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// The reasons the system, SQLite, libzip and Qt give in English, as the user reads them. The
// longer phrases come first, so that "Write error: No space left on device" is read whole.
const QList<std::pair<QString, QString>>& phrases()
{
    // Built once, on first call. The sort puts longer phrases first, and being stable it keeps
    // equal lengths in list order. So "Write error: No space left on device" (36 characters) is
    // replaced before "No space left on device" and "Write error" get a chance to split it.
    static const QList<std::pair<QString, QString>> list = [] {
        QList<std::pair<const char*, const char*>> raw{
            // libzip
            {"Write error: No space left on device", "le disque est plein : libérez de la place, puis recommencez"},
            {"Not a zip archive", "ce fichier n'est pas une archive zip"},
            {"Zip archive inconsistent", "l'archive est incomplète ou endommagée"},
            {"Premature end of file", "le fichier s'arrête avant sa fin : il est incomplet"},
            {"Compressed data invalid", "les données compressées sont endommagées"},
            {"CRC error", "le contenu ne correspond pas à sa somme de contrôle : l'archive est endommagée"},
            {"Multi-disk zip archives not supported", "les archives en plusieurs volumes ne sont pas prises en charge"},
            {"Compression method not supported", "méthode de compression non prise en charge"},
            {"Encryption method not supported", "les archives chiffrées ne sont pas prises en charge"},
            {"Renaming temporary file failed", "le fichier temporaire n'a pas pu prendre son nom"},
            {"Failure to create temporary file", "le fichier temporaire n'a pas pu être créé"},
            {"Closing zip archive failed", "l'archive n'a pas pu être fermée"},
            {"File already exists", "un fichier de ce nom existe déjà"},
            {"Can't open file", "le fichier ne peut pas être ouvert"},
            {"Can't remove file", "le fichier ne peut pas être supprimé"},
            {"Read-only archive", "archive en lecture seule"},
            {"Read error", "erreur de lecture"},
            {"Write error", "erreur d'écriture"},
            {"Seek error", "erreur de positionnement dans le fichier"},
            {"No such file", "fichier introuvable"},
            {"Zlib error", "erreur de décompression"},
            {"Malloc failure", "mémoire insuffisante"},
            // SQLite
            {"attempt to write a readonly database", "la table est en lecture seule"},
            {"database or disk is full", "le disque est plein : libérez de la place, puis recommencez"},
            {"database disk image is malformed", "la table est endommagée"},
            {"file is not a database", "ce fichier n'est pas une table de base de données"},
            {"unable to open database file", "la table ne peut pas être ouverte"},
            {"database is locked", "la table est utilisée par un autre programme"},
            {"disk I/O error", "erreur de lecture ou d'écriture sur le disque"},
            // the system (strerror) and Qt
            {"No space left on device", "le disque est plein : libérez de la place, puis recommencez"},
            {"Disk quota exceeded", "votre quota sur le disque est atteint : libérez de la place, puis recommencez"},
            {"Read-only file system", "le disque est en lecture seule : choisissez un autre emplacement"},
            {"Permission denied", "accès refusé : vous n'avez pas les droits sur ce fichier ou son dossier"},
            {"Operation not permitted", "opération refusée par le système"},
            {"Is a directory", "un dossier porte ce nom : choisissez un autre nom de fichier"},
            {"Not a directory", "une partie du chemin n'est pas un dossier"},
            {"No such file or directory", "fichier ou dossier introuvable"},
            {"Directory not empty", "le dossier n'est pas vide"},
            {"File name too long", "le nom du fichier est trop long"},
            {"Input/output error", "erreur de lecture ou d'écriture sur le disque"},
            {"Too many open files", "trop de fichiers ouverts"},
            {"File exists", "un fichier de ce nom existe déjà"},
            {"Unknown error", "erreur inconnue"},
        };
        QList<std::pair<QString, QString>> out;
        for (const auto& [en, fr] : raw)
            out.append({QString::fromLatin1(en), QString::fromUtf8(fr)});
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return out;
    }();
    return list;
}

// Replaces the English reasons of a text by French ones; "Read error: Is a directory" becomes
// "erreur de lecture : un dossier porte ce nom".
QString frenchPhrases(QString text)
{
    for (const auto& [en, fr] : phrases()) {
        int at = 0;
        // The search resumes after the inserted French, so a replacement is never searched again
        // for the same phrase.
        while ((at = int(text.indexOf(en, at))) >= 0) {
            // Translated each time, so the reasons follow the dictionary's current language.
            const QString french = translateText(fr);
            text.replace(at, en.size(), french);
            at += int(french.size());
            // the English colon of "reason: detail" after it, spaced the French way
            if (text.mid(at, 2) == QLatin1String(": "))
                text.insert(at, QLatin1Char(' '));
        }
    }
    return text;
}

// A date typed as the program reads it: the short date format with today's date as example.
QString dateHint()
{
    // Example: with "dd/MM/yyyy", the pattern shown is "jj/mm/aaaa" and the example is
    // "25/12/1975". The example is formatted with the real format, so the user sees exactly what
    // is read.
    const QString format = orvo::common::formatSettings().ShortDateFormat;
    QString pattern = format;
    pattern.replace(QStringLiteral("yyyy"), QStringLiteral("aaaa")).replace(QStringLiteral("yy"), QStringLiteral("aa"));
    pattern.replace(QLatin1Char('d'), QLatin1Char('j'));
    pattern.replace(QLatin1Char('M'), QLatin1Char('m'));
    return tr8("Tapez une date sous la forme %1 (par exemple %2).").arg(pattern, QDate(1975, 12, 25).toString(format));
}

QString numberHint(bool whole)
{
    // With "," as the decimal separator, the fractional example reads "12,5".
    if (whole)
        return tr8("Tapez un nombre entier (par exemple 12).");
    const QString example = QStringLiteral("12") + orvo::common::formatSettings().DecimalSeparator + QStringLiteral("5");
    return tr8("Tapez un nombre (par exemple %1).").arg(example);
}

QString fieldWords(const QString& field)
{
    // Starts with a space so it can follow the value directly: "n'est pas un nombre entier pour le
    // champ Age".
    return field.isEmpty() ? QString() : tr8(" pour le champ %1").arg(field);
}

// The engine's conversion and field messages, and the class library's conversion messages.
QString conversionSentence(const QString& message, bool& known)
{
    // Stays true for every matched pattern. It is cleared only at the end, when no pattern matched
    // and the caller must fall back to phrase replacement.
    known = true;
    static const QRegularExpression notValid(
        QStringLiteral("^'(.*)' is not a valid (integer|floating point|boolean|date and time|date|time) value"
                       "(?: for field '([^']*)')?$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression notDate(QStringLiteral("^'(.*)' is not a valid (date and time|date|time)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression range(
        QStringLiteral("^(\\S+) is not a valid value for field '([^']*)'(?:\\. The allowed range is (\\S+) to (\\S+))?$"));
    static const QRegularExpression noField(QStringLiteral("^(?:(.*): )?Field '([^']*)' not found$"));
    static const QRegularExpression readOnly(QStringLiteral("^(?:(.*): )?Cannot modify a read-only dataset$"));
    // A read-only dataset is checked first. Its sentence does not depend on any captured value.
    if (readOnly.match(message).hasMatch())
        return tr8("Cette fiche ne peut pas être modifiée : la table est en lecture seule (son fichier ou le dossier de la "
                   "base de données). Rien n'a été enregistré. Donnez le droit d'écriture sur le dossier de la base de "
                   "données, puis recommencez.");
    // notValid captures the field name when there is one. notDate has no third group, so its field
    // is empty and fieldWords adds nothing. Example: "'abc' is not a valid integer value for field
    // 'Age'" gives value "abc", kind "integer", field "Age".
    QRegularExpressionMatch m = notValid.match(message);
    if (!m.hasMatch())
        m = notDate.match(message);
    if (m.hasMatch()) {
        const QString value = m.captured(1), kind = m.captured(2), field = m.captured(3);
        if (kind == QLatin1String("integer"))
            return tr8("« %1 » n'est pas un nombre entier%2 : la valeur n'est pas enregistrée. ").arg(value, fieldWords(field))
                   + numberHint(true);
        if (kind == QLatin1String("floating point"))
            return tr8("« %1 » n'est pas un nombre%2 : la valeur n'est pas enregistrée. ").arg(value, fieldWords(field))
                   + numberHint(false);
        if (kind == QLatin1String("boolean"))
            return tr8("« %1 » n'est ni vrai ni faux%2 : la valeur n'est pas enregistrée.").arg(value, fieldWords(field));
        if (kind == QLatin1String("time"))
            return tr8("« %1 » n'est pas une heure valide%2 : la valeur n'est pas enregistrée. Tapez une heure sous la forme "
                       "hh:mm:ss.")
                .arg(value, fieldWords(field));
        // The date kinds left over ("date" and "date and time") share the date sentence and hint.
        return tr8("« %1 » n'est pas une date valide%2 : la valeur n'est pas enregistrée. ").arg(value, fieldWords(field))
               + dateHint();
    }
    m = range.match(message);
    if (m.hasMatch()) {
        // Without a given range the message only says the value is not valid, and the sentence
        // calls it too large.
        if (m.captured(3).isEmpty())
            return tr8("%1 est trop grand%2 : la valeur n'est pas enregistrée.").arg(m.captured(1), fieldWords(m.captured(2)));
        return tr8("%1 est hors des limites%2 (de %3 à %4) : la valeur n'est pas enregistrée.")
            .arg(m.captured(1), fieldWords(m.captured(2)), m.captured(3), m.captured(4));
    }
    m = noField.match(message);
    if (m.hasMatch())
        return tr8("Le champ %1 manque dans la table : elle n'a pas la structure de cette version du programme. Faites la "
                   "mise à jour de la base de données avec Basekeep (« Mise à jour de la Base »), puis recommencez.")
            .arg(m.captured(2));
    // The empty result is not used by the caller when known is false.
    known = false;
    return {};
}

int sqliteCode(const dbe::EngineError& e)
{
    // Takes the first entry with a positive native code. The low byte of an extended SQLite code
    // is its primary code: 266 & 0xFF is 10, the I/O error code.
    for (const dbe::ErrorEntry& x : e.Errors)
        if (x.NativeError > 0)
            return x.NativeError & 0xFF;
    // Zero means no entry carried a native code, and it matches none of the constants above.
    return 0;
}

QString engineSentence(const dbe::EngineError& e)
{
    using namespace dbe;
    const QString message = e.Message();
    const uint16_t code = e.ErrorCode();
    const int native = sqliteCode(e);
    QString table = e.Table;
    // The engine's own table is kept when it already ends with the name in the message, which
    // keeps its folder. Example: "/data/Patient.DB" with "Table: Patient.DB" stays
    // "/data/Patient.DB".
    if (const QString named = lineValue(message, QStringLiteral("Table")); !named.isEmpty())
        table = table.endsWith(named, Qt::CaseInsensitive) ? table : named;
    const QString file = lineValue(message, QStringLiteral("File"));
    // A "File:" line names the exact file and wins over the table.
    const QString subject = tableWords(file.isEmpty() ? table : file);
    // The high byte of the engine code is its category, compared below with the category bases
    // shifted the same way.
    const uint8_t category = uint8_t(code >> 8);

    // Read-only and disk-full are checked before the code, because SQLite can report them under
    // other engine codes.
    if (native == kSqliteReadOnly || code == Err::TableReadOnly || code == Err::ReadOnlyDir
        || message.contains(QLatin1String("readonly database")))
        return capitalised(tr8("%1 ne peut pas être modifiée : le fichier ou son dossier est en lecture seule. Donnez le droit "
                               "d'écriture sur le dossier de la base de données, puis recommencez.").arg(subject));
    if (native == kSqliteFull || message.contains(QLatin1String("database or disk is full")))
        return capitalised(tr8("Le disque est plein : %1 n'a pas pu être écrite. Libérez de la place sur le disque, puis "
                               "recommencez.").arg(subject));
    switch (code) {
    case Err::HeaderCorrupt: {
        // Its own wording is needed because "le fichier" is masculine, while tableWords gives
        // feminine phrases. The name starts the sentence, so it is already capitalised.
        const QString what = file.isEmpty() ? (table.isEmpty() ? QString() : table) : file;
        const QFileInfo fi(what);
        const QString name = what.isEmpty() ? tr8("Un fichier de la base de données")
                                            : tr8("Le fichier %1").arg(fi.fileName())
                                                  + (what.contains(QLatin1Char('/')) ? tr8(" (dossier %1)").arg(fi.path()) : QString());
        return tr8("%1 n'est pas une table lisible : son en-tête est endommagé, ou ce n'est pas une table de base de données. "
                   "Remplacez-le par votre dernière sauvegarde, ou notez son nom et contactez le service technique.")
            .arg(name);
    }
    case Err::FileCorrupt:
    case Err::IndexCorrupt:
        return capitalised(tr8("%1 est endommagée. Notez son nom et contactez le service technique, ou remplacez-la par "
                               "votre dernière sauvegarde.").arg(subject));
    case Err::RecNotFound:
        // The wording of the message separates a record deleted by someone else from one that was
        // never there.
        if (message.contains(QLatin1String("deleted")) || message.contains(QLatin1String("no longer exists")))
            return tr8("Cette fiche a été supprimée entre-temps, par un autre poste ou un autre programme (%1) : elle ne peut "
                       "plus être enregistrée. Fermez la fenêtre et rouvrez-la pour voir les fiches telles qu'elles sont.")
                .arg(subject);
        return capitalised(tr8("La fiche cherchée n'existe pas dans %1.").arg(subject));
    case Err::KeyViol:
        return capitalised(tr8("Une fiche avec la même clé existe déjà dans %1 : cette fiche n'est pas enregistrée.").arg(subject));
    case Err::ReqdErr:
        return capitalised(tr8("Une valeur obligatoire manque : la fiche de %1 n'est pas enregistrée.").arg(subject));
    case Err::NoSuchTable:
        // The SQLite "cannot open" code means the file exists in the engine's view but could not
        // be opened, so the sentence mentions access rights too.
        if (native == kSqliteCantOpen)
            return capitalised(tr8("%1 ne peut pas être ouverte : le fichier est introuvable ou son accès est refusé. Vérifiez "
                                   "le dossier de la base de données et ses droits, puis recommencez.").arg(subject));
        return capitalised(tr8("%1 est introuvable. Vérifiez que le dossier de la base de données est le bon et qu'il contient "
                               "cette table.").arg(subject));
    case Err::UnknownDb:
    case Err::ObjNotFound: {
        // Only the first line of the message is read. The lazy capture lets an optional " not
        // found" fall outside the name: "Unknown database: alias FOO" and "Alias not found: FOO"
        // both give "FOO".
        static const QRegularExpression name(
            QStringLiteral("^(?:Unknown database: (?:alias )?|Alias not found: )([^\\n]*?)(?: not found)?$"));
        const QRegularExpressionMatch m = name.match(message.section(QLatin1Char('\n'), 0, 0));
        QString alias = m.hasMatch() ? m.captured(1).trimmed() : QString();
        // An engine phrase for a missing name is not an alias, so the quotes are left empty.
        if (alias.startsWith(QLatin1String("no database name")))
            alias.clear();
        return tr8("La base de données « %1 » est inconnue : aucun alias de ce nom n'est enregistré. Démarrez une fois Orvo99 "
                   "depuis le dossier de son programme : il enregistre l'alias ORVOQMR de sa base de données.")
            .arg(alias);
    }
    case Err::InvalidDir:
        return tr8("Le dossier de la base de données %1 est introuvable. Vérifiez que le dossier DATA se trouve dans le "
                   "dossier du programme, ou que l'alias désigne le bon dossier.")
            .arg(lineValue(message, QStringLiteral("Invalid directory")));
    case Err::FileNoAccess:
    case Err::DirNoAccess:
        return capitalised(tr8("Accès refusé à %1 : vérifiez les droits sur le dossier de la base de données, puis "
                               "recommencez.").arg(subject));
    default:
        break;
    }
    // Checked after the specific codes, so a code with its own sentence is not caught by its
    // category.
    if (category == (Err::LockConflictBase >> 8))
        return capitalised(tr8("%1 est utilisée par un autre programme ou un autre poste. Attendez qu'il ait fini, ou "
                               "fermez-le, puis recommencez.").arg(subject));
    if (category == (Err::IoBase >> 8) || native == kSqliteIoErr)
        return capitalised(tr8("Erreur de lecture ou d'écriture sur le disque (%1) : rien n'a été enregistré. Vérifiez le "
                               "disque ou le réseau, puis recommencez.").arg(subject));
    if (category == (Err::DataCorruptBase >> 8) || native == kSqliteCorrupt || native == kSqliteNotADb)
        return capitalised(tr8("%1 est endommagée. Notez son nom et contactez le service technique, ou remplacez-la par "
                               "votre dernière sauvegarde.").arg(subject));
    // what only a technician can read: said as such, the engine's words kept for them
    return tr8("Erreur de la base de données (%1). Notez ce message et contactez le service technique : %2")
        .arg(subject, oneLine(message));
}

} // namespace

QString ErrorText(const QString& text)
{
    bool known = false;
    // Trimmed before matching, because the conversion patterns are anchored at both ends.
    const QString trimmed = text.trimmed();
    const QString conversion = conversionSentence(trimmed, known);
    if (known)
        return conversion;
    return oneLine(frenchPhrases(trimmed));
}

QString ErrorText(const std::exception& e)
{
    // An engine error is tried first, so it always gets the detailed sentence.
    if (auto* engine = dynamic_cast<const dbe::EngineError*>(&e))
        return engineSentence(*engine);
    if (auto* db = dynamic_cast<const dbe::DatabaseError*>(&e))
        return ErrorText(db->Message());
    // what() is read as UTF-8.
    return ErrorText(QString::fromUtf8(e.what()));
}

} // namespace orvo::platform
