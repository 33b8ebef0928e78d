#include "ExchangeRecords.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/NameOrder.h>
#include <orvo/common/Text.h>

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace orvo99::exchange {

namespace {

constexpr int kLines = 12;

// A control character (C0, DEL, C1): never part of a name, an address or a number.
bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// A line that may start a record, whatever its letter: one letter and nothing else.
bool isCommandLike(const QString& line)
{
    const QString t = line.trimmed();
    return t.size() == 1 && t.at(0).isLetter();
}

bool hasDigit(const QString& line)
{
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isDigit(); });
}

// What a reason shows of a text found: its first characters, readable.
QString shown(const QString& text)
{
    const QString t = text.trimmed();
    return t.size() > 40 ? printable(t.left(40)) + QStringLiteral("...") : printable(t);
}

ExchangeReason reason(const QString& kind, const QString& detail = {})
{
    return {kind, detail.isNull() ? kind : kind + QStringLiteral(" : ") + detail};
}

// Whether the three numbers of a date hold the year in four digits, in the order of the short
// date format.
bool fourDigitYear(const QString& text)
{
    const QString f = orvo::common::formatSettings().ShortDateFormat;
    const qsizetype year = f.indexOf(QLatin1Char('y'), 0, Qt::CaseInsensitive);
    const qsizetype day = f.indexOf(QLatin1Char('d'), 0, Qt::CaseInsensitive);
    const qsizetype month = f.indexOf(QLatin1Char('M'));
    const int slot = year < 0 ? 2 : int(day >= 0 && day < year) + int(month >= 0 && month < year);
    int numbers = 0, yearDigits = 0, run = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const ushort u = i < text.size() ? text.at(i).unicode() : ' ';
        if (u >= '0' && u <= '9') {
            ++run;
        } else if (run > 0) {
            if (numbers == slot)
                yearDigits = run;
            ++numbers;
            run = 0;
        }
    }
    return numbers == 3 && yearDigits == 4;
}

// Today, read once a second at most (a record's birth date is checked against it).
QDate today()
{
    static QDate day;
    static qint64 readAt = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!day.isValid() || now - readAt >= 1000 || now < readAt) {
        day = QDate::currentDate();
        readAt = now;
    }
    return day;
}

// A number of a record: empty, or within [low, high], or 0 (not known).
ExchangeReason numberProblem(const QString& kind, const QString& text, double value, bool read, double low, double high,
                             const QString& unit)
{
    if (text.trimmed().isEmpty())
        return {};
    if (!read)
        return reason(kind, shown(text));
    if (value == 0 || (value >= low && value <= high))
        return {};
    ExchangeReason r = reason(kind, QStringLiteral("%1 (de %2 à %3%4)").arg(shown(text)).arg(low).arg(high).arg(unit));
    r.outOfRange = true;
    return r;
}

// What the line at `place` of a record holds wrong (empty when it holds what its place asks).
ExchangeReason placeProblem(int place, const QString& line)
{
    switch (place) {
    case 0:
        if (!commandLetter(line).isNull())
            return {};
        if (line.trimmed().isEmpty())
            return reason(QStringLiteral("commande vide"));
        return reason(QStringLiteral("commande inconnue"), shown(line));
    case 1:
    case 2:
        return line.trimmed().isEmpty() ? reason(QStringLiteral("nom ou prénom manquant")) : ExchangeReason{};
    case 3: {
        QDate d;
        return readBirthDate(line, d);
    }
    case 5: {
        double v = 0;
        const bool read = readDecimal(line, v);
        return numberProblem(QStringLiteral("poids invalide"), line, v, read, 0, kMaxWeight, QStringLiteral(" kg"));
    }
    case 6: {
        const uint16_t cm = readHeight(line, uint16_t(0xFFFF));
        double v = 0;
        const bool read = readDecimal(line, v) && cm != 0xFFFF;
        return numberProblem(QStringLiteral("taille invalide"), line, read ? cm : 0, read, kMinHeight, kMaxHeight,
                             QStringLiteral(" cm"));
    }
    case 7: {
        double v = 0;
        const bool read = readDecimal(line, v);
        return numberProblem(QStringLiteral("pointure invalide"), line, v, read, kMinShoeSize, kMaxShoeSize, QString());
    }
    case 11:
        return isCommandLike(line) ? reason(QStringLiteral("téléphone invalide"), shown(line)) : ExchangeReason{};
    default:
        return {};
    }
}

// The first problem of the first `count` lines of a record (all twelve, or the lines of one
// still being written).
ExchangeReason shapeProblem(const QStringList& l, int count)
{
    for (int k = 0; k < count; ++k)
        if (std::any_of(l[k].cbegin(), l[k].cend(), isControl))
            return {QStringLiteral("caractère de contrôle"), QStringLiteral("caractère de contrôle ligne %1").arg(k + 1)};
    for (int k = 0; k < count; ++k)
        if (ExchangeReason r = placeProblem(k, l[k]); !r.isEmpty())
            return r;
    return {};
}

// A line's text; a tab is a blank (a practice program may align its fields with one).
QString lineText(const QByteArray& raw)
{
    QString t = orvo::common::decodeText(raw);
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return t;
}

} // namespace

const QString kShiftedLineHint = QStringLiteral(" (une ligne manque ou est en trop ?)");

QString printable(const QString& line)
{
    QString out;
    out.reserve(line.size());
    for (QChar c : line)
        if (isControl(c))
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    return out;
}

ExchangeReason readBirthDate(const QString& text, QDate& date)
{
    const QString t = text.trimmed();
    date = QDate();
    if (t.isEmpty())
        return reason(QStringLiteral("date de naissance manquante"));
    QDate d;
    if (!orvo::common::TryStrToDate(t, d))
        return reason(QStringLiteral("date de naissance invalide"), shown(t));
    // a year of two digits would be guessed (45 read as 2045): not a birth date to store
    if (!fourDigitYear(t))
        return reason(QStringLiteral("date de naissance invalide"),
                      shown(t) + QStringLiteral(" (année sur quatre chiffres attendue)"));
    if (ExchangeReason r = birthDateInRange(d, t); !r.isEmpty())
        return r;
    date = d;
    return {};
}

ExchangeReason birthDateInRange(const QDate& date, const QString& text)
{
    if (!date.isValid())
        return reason(QStringLiteral("date de naissance invalide"), shown(text));
    if (date > today())
        return reason(QStringLiteral("date de naissance dans le futur"), shown(text));
    if (date.year() < kFirstBirthYear)
        return reason(QStringLiteral("date de naissance invalide"),
                      shown(text) + QStringLiteral(" (avant %1)").arg(kFirstBirthYear));
    return {};
}

bool readSex(const QString& line, QChar& sex)
{
    const QString t = orvo::common::foldName(line.trimmed());
    sex = QLatin1Char(' ');
    if (t.isEmpty())
        return true;
    for (const char* male : {"m", "h", "homme", "masculin"})
        if (t == QLatin1String(male)) {
            sex = QLatin1Char('M');
            return true;
        }
    for (const char* female : {"f", "femme", "feminin"})
        if (t == QLatin1String(female)) {
            sex = QLatin1Char('F');
            return true;
        }
    return false;
}

bool readDecimal(const QString& text, double& value)
{
    bool ok = false;
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

uint16_t readHeight(const QString& text, uint16_t fallback)
{
    double v = 0;
    if (!readDecimal(text, v) || v < 0)
        return fallback;
    if (v < 3)
        v *= 100;   // metres
    const double cm = std::round(v);
    if (cm > 65535)
        return fallback;
    return uint16_t(cm);
}

QList<ExchangeLine> splitExchangeLines(const QByteArray& bytes, int64_t start, bool toEnd)
{
    QList<ExchangeLine> lines;
    const qsizetype n = bytes.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char b = bytes.at(i);
        if (b != '\n' && b != '\r')
            continue;
        const QByteArray text = bytes.mid(from, i - from);
        if (b == '\r' && i + 1 < n && bytes.at(i + 1) == '\n')
            ++i;
        lines.append({lineText(text), start + int64_t(i) + 1, true});
        from = i + 1;
    }
    if (toEnd && from < n)
        lines.append({lineText(bytes.mid(from)), start + int64_t(n), false});
    return lines;
}

bool isBlankLine(const QString& line)
{
    return std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c == QLatin1Char(' '); });
}

QChar commandLetter(const QString& line)
{
    const QString t = line.trimmed();
    if (t.size() != 1)
        return {};
    const QChar letter = t.at(0).toUpper();
    return QStringLiteral("AMSR").contains(letter) ? letter : QChar();
}

ExchangeReason recordShape(const QStringList& twelve)
{
    return shapeProblem(twelve, int(qMin(twelve.size(), qsizetype(kLines))));
}

ExchangeCut cutExchangeRecords(const QList<ExchangeLine>& lines, bool toEnd)
{
    const int n = int(lines.size());
    ExchangeCut cut;
    auto nonBlankFrom = [&](int k) {
        while (k < n && isBlankLine(lines[k].text))
            ++k;
        return k;
    };
    auto texts = [&](int first, int count) {
        QStringList l;
        for (int k = first; k < first + count && k < n; ++k)
            l << lines[k].text;
        return l;
    };
    // Twelve lines judged as a record whatever their command letter: a record of an unknown
    // letter is set aside on its own, with why.
    auto judged = [&](int k) {
        QStringList l = texts(k, kLines);
        if (commandLetter(l[0]).isNull())
            l[0] = QStringLiteral("M");
        return recordShape(l);
    };
    // The lines from k to the end of the file close it: fewer than twelve, none of them a command
    // letter, none holding a digit (no field of a record moved there: a telephone has digits).
    auto closesFile = [&](int k) {
        int count = 0;
        for (int j = k; j < n; ++j) {
            if (isBlankLine(lines[j].text))
                continue;
            if (++count >= kLines || isCommandLike(lines[j].text) || hasDigit(lines[j].text))
                return false;
        }
        return true;
    };
    // Whether the lines after a group of twelve ending before `k` go on as records do: 1 yes,
    // 0 no, -1 not known yet (the bytes read end first). They do when the first line that is
    // not blank is a command letter, the end of the file or lines that close it, or when the
    // line twelve further is a command letter (or the end of the file): then the command line of
    // the next record is what is wrong, not this record.
    auto followed = [&](int k) {
        const int next = nonBlankFrom(k);
        if (next == n)
            return toEnd ? 1 : -1;
        if (isCommandLike(lines[next].text))
            return 1;
        if (toEnd && closesFile(next))
            return 1;
        const int after = next + kLines;
        if (after > n)
            return toEnd ? 0 : -1;
        const int then = nonBlankFrom(after);
        if (then == n)
            return toEnd ? 1 : -1;
        return isCommandLike(lines[then].text) ? 1 : 0;
    };
    // A record not whole yet (fewer than twelve lines to the end of what was read) whose lines
    // so far have the shape of a record: it may still be being written. Its last line is not
    // judged when it has no line end yet.
    auto mayBeWritten = [&](int k) {
        if (commandLetter(lines[k].text).isNull())
            return false;
        const int count = n - k - (lines[n - 1].ended ? 0 : 1);
        return shapeProblem(texts(k, n - k), count).isEmpty();
    };
    // Whether a record that fits starts at k: 1 yes, 0 no, -1 not known yet (one still being
    // written, or that the read limit cut: it is judged whole in the next piece).
    // A last record of eleven lines, each ended, that the end of the file closes: its empty
    // twelfth line has no line end (the lines joined with line ends), it is whole.
    auto wholeAtEnd = [&](int k) {
        return toEnd && n - k == kLines - 1 && lines[n - 1].ended && judged(k).isEmpty();
    };
    auto startsAt = [&](int k) {
        if (!isCommandLike(lines[k].text))
            return 0;
        if (n - k < kLines) {
            if (wholeAtEnd(k))
                return 1;
            return !toEnd || mayBeWritten(k) ? -1 : 0;
        }
        if (!judged(k).isEmpty())
            return 0;
        return followed(k + kLines);
    };

    // A number out of range in twelve lines from `first` whose last line, or the line after
    // them, is blank: most often a line missing or one too many, which the reason says.
    auto withHint = [&](ExchangeReason r, int first) {
        const int last = first + kLines - 1;
        if (r.outOfRange
            && ((last < n && isBlankLine(lines[last].text)) || (last + 1 < n && isBlankLine(lines[last + 1].text))))
            r.text += kShiftedLineHint;
        return r;
    };

    int i = nonBlankFrom(0);
    cut.taken = i;
    while (i < n) {
        int starts = startsAt(i);
        // a record as long as the bytes read: nothing more to wait for
        if (starts < 0 && cut.groups.isEmpty() && !toEnd && n - i >= kLines && isCommandLike(lines[i].text))
            starts = judged(i).isEmpty() ? 1 : 0;
        if (starts < 0)
            break;
        if (starts > 0) {
            // a record of an unknown letter goes with its reason
            const int count = qMin(kLines, n - i);
            cut.groups.append({i, count, commandLetter(lines[i].text).isNull() ? recordShape(texts(i, kLines)) : ExchangeReason{}});
            i = nonBlankFrom(i + count);
            cut.taken = i;
            continue;
        }
        // no record that fits starts here: the lines up to the next one that does are set aside;
        // twelve lines in the place of a record (a command line, and records go on after them)
        // unless one starts inside them
        const bool inPlace = n - i >= kLines && isCommandLike(lines[i].text) && followed(i + kLines) > 0;
        const int last = inPlace ? i + kLines : n;
        int j = i + 1, inside = 0;
        while (j < last && (inside = startsAt(j)) == 0)
            ++j;
        // whether one starts inside is not known yet (the bytes read end first): the whole is
        // judged in the next piece
        if (inPlace && j < last && inside < 0 && !cut.groups.isEmpty())
            break;
        ExchangeReason why;
        int end = j;
        if (inPlace && j == last) {
            // set aside as one record, with what is wrong in it
            why = withHint(recordShape(texts(i, kLines)), i);
            j = nonBlankFrom(end);
        } else {
            // blank lines before the next record are separators, unless they are the last
            // fields of a record that lacks a line (a command line and fewer than twelve lines)
            int trimmed = end;
            while (trimmed > i && isBlankLine(lines[trimmed - 1].text))
                --trimmed;
            if (trimmed - i == 1 || !isCommandLike(lines[i].text) || end - i >= kLines)
                end = trimmed;
        }
        const int count = end - i;
        if (why.isEmpty() && count == kLines)
            why = withHint(recordShape(texts(i, kLines)), i);
        if (why.isEmpty())
            why = count == 1 ? reason(QStringLiteral("ligne isolée"), shown(lines[i].text))
                             : ExchangeReason{QStringLiteral("lignes manquantes ou en trop"),
                                              QStringLiteral("enregistrement de %1 lignes au lieu de 12").arg(count)};
        cut.groups.append({i, count, why});
        i = j;
        cut.taken = i;
    }
    return cut;
}

} // namespace orvo99::exchange
