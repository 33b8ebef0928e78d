/*
 * Reads a tab-separated translation table and answers lookups in the chosen language. The first
 * line that is neither blank nor a '#' comment names the languages; each later line is a French
 * key followed by its translations. load() reads a file as UTF-8 and hands it to loadFromText(),
 * which fills languages_ and entries_. setLanguage() picks a header column, and column 0 is the
 * key itself, so lookup() then gives a null string and translate() returns the French unchanged.
 * appDictionary() is the single process-wide instance behind translateText().
 */
#include <orvo/base/Dictionary.h>

#include <QFile>

namespace orvo::base {

namespace {

// Only a key can turn "\#" into "#", and only at its start, so a key may begin with '#' although a
// raw leading '#' marks a comment line. Any other backslash pair is kept as both characters, and a
// lone trailing backslash stays.
QString unescape(const QString& field, bool key) {
    if (!field.contains(QLatin1Char('\\')))
        return field;
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != QLatin1Char('\\') || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar n = field.at(i + 1);
        if (n == QLatin1Char('t')) out += QLatin1Char('\t');
        else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
        else if (n == QLatin1Char('#') && key && i == 0) out += QLatin1Char('#');
        else { out += c; out += n; }
        // Skips the escaped character that was just consumed.
        ++i;
    }
    return out;
}

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

} // namespace

bool Dictionary::load(const QString& path) {
    clear();
    file_ = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    const bool ok = loadFromText(QString::fromUtf8(bytes));
    // Set again because loadFromText() starts with clear(), which empties file_.
    file_ = path;
    return ok;
}

bool Dictionary::loadFromText(const QString& textIn) {
    clear();
    QString text = textIn;
    // A UTF-8 byte order mark would otherwise become part of the first header name.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool header = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('#')) || isBlank(line))
            continue;
        QStringList fields = line.split(QLatin1Char('\t'));
        // Header names are trimmed; keys and translations are not.
        if (!header) {
            for (QString& f : fields)
                f = f.trimmed();
            languages_ = fields;
            header = true;
            continue;
        }
        const QString key = unescape(fields.takeFirst(), true);
        QStringList translations;
        // Columns beyond the header are dropped: with three languages, at most two translations
        // are kept. A shorter line gives a shorter list, which lookup() treats as untranslated.
        for (qsizetype i = 0; i < fields.size() && i + 1 < languages_.size(); ++i)
            translations << unescape(fields.at(i), false);
        entries_.insert(key, translations);
    }
    if (!header) {
        error_ = QStringLiteral("No header line in the dictionary");
        languages_.clear();
        return false;
    }
    return true;
}

void Dictionary::clear() {
    languages_.clear();
    entries_.clear();
    file_.clear();
    error_.clear();
}

// Only negatives are clamped; an index past the header is caught by the size check in lookup().
void Dictionary::setLanguage(int index) { language_ = index < 0 ? 0 : index; }

bool Dictionary::setLanguage(const QString& name) {
    for (qsizetype i = 0; i < languages_.size(); ++i) {
        if (languages_.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            language_ = int(i);
            return true;
        }
    }
    return false;
}

QString Dictionary::lookup(const QString& french) const {
    // A null result means no translation; an empty translation counts as missing too.
    if (language_ <= 0 || french.isEmpty())
        return QString();
    auto it = entries_.constFind(french);
    if (it != entries_.constEnd()) {
        const QStringList& t = it.value();
        if (language_ - 1 < t.size() && !t.at(language_ - 1).isEmpty())
            return t.at(language_ - 1);
        return QString();
    }
    // " Confirmation..." without its own entry: look up "Confirmation..." and put the
    // blanks back.
    qsizetype start = 0, end = french.size();
    while (start < end && french.at(start).isSpace())
        ++start;
    while (end > start && french.at(end - 1).isSpace())
        --end;
    // Nothing was trimmed, so there is no entry to fall back on; this also ends the recursion.
    if (start == 0 && end == french.size())
        return QString();
    const QString core = french.mid(start, end - start);
    if (core.isEmpty())
        return QString();
    const QString t = lookup(core);
    if (t.isNull())
        return QString();
    // " Confirmation..." with "Confirmation..." → "Confirm..." in the table gives " Confirm...".
    return french.left(start) + t + french.mid(end);
}

QString Dictionary::translate(const QString& french) const {
    const QString t = lookup(french);
    return t.isNull() ? french : t;
}

bool Dictionary::hasTranslation(const QString& french) const { return !lookup(french).isNull(); }

Dictionary& appDictionary() {
    static Dictionary d;
    return d;
}

QString translateText(const QString& french) { return appDictionary().translate(french); }

} // namespace orvo::base
