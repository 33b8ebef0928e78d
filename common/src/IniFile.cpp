/*
 * Reads and edits an INI file as a list of text lines, keeping comments, order, BOM and line ends,
 * so that a write changes only the affected lines. Outside an update, each read loads the file
 * again and each write saves at once. beginUpdate loads the file once into a Pending copy that
 * later reads and writes use. UpdateFile then saves that copy once, and only if it changed.
 * Section and key names are trimmed and compared case-insensitively, and the first match wins.
 */
#include "orvo/common/IniFile.h"

#include "orvo/common/Delphi.h"
#include "orvo/common/Text.h"

#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <optional>

namespace orvo::common {

namespace {

// Shared by all IniFile objects and read through fileWrites. It is incremented before the file is
// opened, so failed saves are counted too.
std::atomic<quint64> g_fileWrites{0};

// The file as lines, kept exactly so that a write changes only the line it concerns.
struct IniText {
    QStringList lines;
    // Used when the file has no '\n' at all, for example when it is missing or one line long. save
    // writes this ending after every line.
    QByteArray eol = "\r\n";
    bool bom = false;
};

IniText load(const QString& path)
{
    IniText t;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QByteArray bytes = f.readAll();
    t.bom = bytes.startsWith("\xEF\xBB\xBF");
    const qsizetype nl = bytes.indexOf('\n');
    if (nl >= 0)
        t.eol = (nl > 0 && bytes[nl - 1] == '\r') ? QByteArray("\r\n") : QByteArray("\n");
    QString text = decodeText(bytes);
    if (text.isEmpty())
        return t;
    t.lines = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits to ["a","b",""]. Dropping the empty tail keeps save, which ends every line,
    // from adding a blank line.
    if (!t.lines.isEmpty() && t.lines.last().isEmpty())
        t.lines.removeLast();  // the final line end
    for (QString& l : t.lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return t;
}

bool save(const QString& path, const IniText& t)
{
    QByteArray out;
    if (t.bom)
        out += "\xEF\xBB\xBF";
    for (const QString& l : t.lines) {
        out += l.toUtf8();
        out += t.eol;
    }
    ++g_fileWrites;
    QSaveFile f(path);
    // QSaveFile writes a temporary file and renames it on commit. The fallback lets it write in
    // place when no temporary file can be made.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A short write is cancelled rather than committed.
    if (f.write(out) != out.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

std::optional<QString> sectionName(const QString& line)
{
    const QString s = line.trimmed();
    if (!s.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = s.indexOf(QLatin1Char(']'));
    // Text after ']' is ignored: "[ Main ] ;x" gives "Main". A header with no ']' takes the rest
    // of the line: "[Main" gives "Main".
    return (close < 0 ? s.mid(1) : s.mid(1, close - 1)).trimmed();
}

// Key of a "key=value" line; nullopt for comments, blank lines and lines without '='.
std::optional<QString> keyName(const QString& line, QString* value = nullptr)
{
    const QString s = line.trimmed();
    if (s.isEmpty() || s.startsWith(QLatin1Char(';')) || s.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    if (value) {
        QString v = s.mid(eq + 1).trimmed();
        // Only matching outer quotes are stripped: key = "a b" reads as a b, while a lone quote
        // stays.
        if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))
            && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        *value = v;
    }
    return s.left(eq).trimmed();
}

bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Lines [begin, end) of the body of the first section with that name; begin is the header.
struct Range {
    qsizetype header = -1;
    qsizetype end = -1;
};

// Lines before the first header belong to no section.
Range findSection(const IniText& t, const QString& section, qsizetype from = 0)
{
    Range r;
    for (qsizetype i = from; i < t.lines.size(); ++i) {
        const auto name = sectionName(t.lines[i]);
        if (!name)
            continue;
        // This check comes before the name comparison, so any next header ends the range, even one
        // with the same name. Keys in a repeated section are therefore not found by findKey.
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (same(*name, section.trimmed()))
            r.header = i;
    }
    if (r.header >= 0)
        r.end = t.lines.size();
    return r;
}

qsizetype findKey(const IniText& t, const Range& r, const QString& key, QString* value = nullptr)
{
    if (r.header < 0)
        return -1;
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        QString v;
        const auto k = keyName(t.lines[i], &v);
        if (k && same(*k, key.trimmed())) {
            if (value) *value = v;
            return i;
        }
    }
    return -1;
}

std::optional<int> parseInteger(const QString& text)
{
    int v = 0;
    if (TryStrToInt(text, v))
        return v;
    return std::nullopt;
}

} // namespace

// The working text of one update; changed tells UpdateFile whether to save.
struct IniFile::Pending {
    IniText text;
    bool changed = false;
};

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

quint64 IniFile::fileWrites()
{
    return g_fileWrites.load();
}

void IniFile::beginUpdate()
{
    // A second beginUpdate keeps the existing copy and adds no nesting count, so the first
    // UpdateFile ends the update.
    if (!m_pending)
        m_pending = std::make_shared<Pending>(Pending{load(m_path), false});
}

bool IniFile::UpdateFile()
{
    // With no update open, this reports the result of the last immediate save.
    if (!m_pending)
        return m_lastWriteOk;
    const std::shared_ptr<Pending> p = std::move(m_pending);
    m_pending.reset();
    // An update with no edits writes nothing and returns the previous result.
    if (p->changed)
        m_lastWriteOk = save(m_path, p->text);
    return m_lastWriteOk;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const IniText t = m_pending ? m_pending->text : load(m_path);
    QString v;
    if (findKey(t, findSection(t, section), key, &v) < 0)
        return def;
    return v;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const QString s = ReadString(section, key, QString());
    if (s.isEmpty())
        return def;
    // An empty value and an unparsable one both give def.
    return parseInteger(s).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any non-zero integer is true, while text such as "true" is not an integer and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const
{
    const QString s = ReadString(section, key, QString());
    double v = 0;
    if (s.isEmpty() || !TryStrToFloat(s, v))
        return def;
    return v;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& rawValue)
{
    // A value is one line: a line break in it would add lines (even sections) to the file.
    QString value = rawValue;
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    IniText t = m_pending ? m_pending->text : load(m_path);
    const Range r = findSection(t, section);
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    if (r.header < 0) {
        // A missing section is appended at the end with its key, with no blank line before it.
        t.lines << QLatin1Char('[') + sec + QLatin1Char(']') << k + QLatin1Char('=') + value;
    } else {
        const qsizetype at = findKey(t, r, key);
        if (at >= 0) {
            // The key keeps its spelling from the file. Spaces around '=' and quotes around the
            // old value are dropped.
            const QString existing = *keyName(t.lines[at]);
            t.lines[at] = existing + QLatin1Char('=') + value;
        } else {
            // After the section's last non-blank line, so that the blank line before the
            // next section stays where it was.
            qsizetype insertAt = r.end;
            // With a header at 0, "a=1" at 1, a blank at 2 and the next header at 3: r.end is 3
            // and insertAt stops at 2. The new key goes to 2 and the blank moves to 3.
            while (insertAt - 1 > r.header && t.lines[insertAt - 1].trimmed().isEmpty())
                --insertAt;
            t.lines.insert(insertAt, k + QLatin1Char('=') + value);
        }
    }
    if (m_pending) {
        m_pending->text = std::move(t);
        m_pending->changed = true;
    } else {
        m_lastWriteOk = save(m_path, t);
    }
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, FloatToStr(value));
}

bool IniFile::SectionExists(const QString& section) const
{
    const IniText t = m_pending ? m_pending->text : load(m_path);
    return findSection(t, section).header >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    const IniText t = m_pending ? m_pending->text : load(m_path);
    return findKey(t, findSection(t, section), key) >= 0;
}

void IniFile::EraseSection(const QString& section)
{
    IniText t = m_pending ? m_pending->text : load(m_path);
    bool changed = false;
    // findSection returns the first match, so the loop removes every section with that name. Each
    // removal also takes the comments and blank lines up to the next header.
    for (;;) {
        const Range r = findSection(t, section);
        if (r.header < 0)
            break;
        t.lines.remove(r.header, r.end - r.header);
        changed = true;
    }
    if (!changed)
        return;
    if (m_pending) {
        m_pending->text = std::move(t);
        m_pending->changed = true;
    } else {
        m_lastWriteOk = save(m_path, t);
    }
}

void IniFile::DeleteKey(const QString& section, const QString& key)
{
    IniText t = m_pending ? m_pending->text : load(m_path);
    const qsizetype at = findKey(t, findSection(t, section), key);
    if (at < 0)
        return;
    // Only the first matching key in the first matching section is removed.
    t.lines.removeAt(at);
    if (m_pending) {
        m_pending->text = std::move(t);
        m_pending->changed = true;
    } else {
        m_lastWriteOk = save(m_path, t);
    }
}

QStringList IniFile::ReadSection(const QString& section) const
{
    const IniText t = m_pending ? m_pending->text : load(m_path);
    const Range r = findSection(t, section);
    QStringList keys;
    if (r.header < 0)
        return keys;
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        const auto k = keyName(t.lines[i]);
        // A repeated key is listed once, in its first spelling.
        if (k && !keys.contains(*k, Qt::CaseInsensitive))
            keys << *k;
    }
    return keys;
}

QStringList IniFile::ReadSections() const
{
    const IniText t = m_pending ? m_pending->text : load(m_path);
    QStringList names;
    for (const QString& l : t.lines) {
        const auto n = sectionName(l);
        // A repeated section name is listed once, in its first spelling.
        if (n && !names.contains(*n, Qt::CaseInsensitive))
            names << *n;
    }
    return names;
}

} // namespace orvo::common
