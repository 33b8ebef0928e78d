#include "ExchangeRecords.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/Text.h>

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

bool isNumberOrEmpty(const QString& text)
{
    double v = 0;
    return text.trimmed().isEmpty() || readDecimal(text, v);
}

bool isDateOrEmpty(const QString& text)
{
    QDate d;
    return text.trimmed().isEmpty() || orvo::common::TryStrToDate(text.trimmed(), d);
}

// What a reason shows of a text found: its first characters.
QString shown(const QString& text)
{
    const QString t = text.trimmed();
    return t.size() > 40 ? t.left(40) + QStringLiteral("...") : t;
}

ExchangeReason reason(const QString& kind, const QString& detail = {})
{
    return {kind, detail.isNull() ? kind : kind + QStringLiteral(" : ") + detail};
}

// The first problem of the first `count` lines of a record (all twelve, or the lines of one
// still being written).
ExchangeReason shapeProblem(const QStringList& l, int count)
{
    for (int k = 0; k < count; ++k)
        if (std::any_of(l[k].cbegin(), l[k].cend(), isControl))
            return {QStringLiteral("caractère de contrôle"), QStringLiteral("caractère de contrôle ligne %1").arg(k + 1)};
    if (count > 0 && commandLetter(l[0]).isNull()) {
        if (l[0].trimmed().isEmpty())
            return reason(QStringLiteral("commande vide"));
        return reason(QStringLiteral("commande inconnue"), shown(l[0]));
    }
    if (count > 3 && !isDateOrEmpty(l[3]))
        return reason(QStringLiteral("date de naissance invalide"), shown(l[3]));
    const char* numbers[] = {"poids invalide", "taille invalide", "pointure invalide"};
    for (int k = 5; k < 8 && k < count; ++k)
        if (!isNumberOrEmpty(l[k]))
            return reason(QString::fromUtf8(numbers[k - 5]), shown(l[k]));
    if (count > 2 && commandLetter(l[0]) == QLatin1Char('A') && (l[1].trimmed().isEmpty() || l[2].trimmed().isEmpty()))
        return reason(QStringLiteral("nom ou prénom manquant"));
    return {};
}

QString lineText(const QByteArray& raw) { return orvo::common::decodeText(raw); }

} // namespace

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
    // Whether the lines after a group of twelve ending before `k` go on as records do: 1 yes,
    // 0 no, -1 not known yet (the bytes read end first). They do when the first line that is
    // not blank is a command letter, or when the line twelve further is one (or the end of the
    // file): then the command line of the next record is what is wrong, not this record.
    auto followed = [&](int k) {
        const int next = nonBlankFrom(k);
        if (next == n)
            return toEnd ? 1 : -1;
        if (isCommandLike(lines[next].text))
            return 1;
        const int after = k + kLines;
        if (after >= n)
            return !toEnd ? -1 : after == n ? 1 : 0;
        return isCommandLike(lines[after].text) ? 1 : 0;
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
    // Whether a record starts at k: twelve lines that fit, whatever their command letter (a
    // record of an unknown letter is then set aside on its own, with why); at the end of the
    // lines read, one still being written or that the read limit cut (it is judged whole in
    // the next piece).
    auto startsRecord = [&](int k) {
        if (n - k < kLines)
            return mayBeWritten(k) || (!toEnd && isCommandLike(lines[k].text));
        if (!isCommandLike(lines[k].text) || followed(k + kLines) == 0)
            return false;
        QStringList l = texts(k, kLines);
        if (commandLetter(l[0]).isNull())
            l[0] = QStringLiteral("M");   // judged as a record that needs no names
        return recordShape(l).isEmpty();
    };

    int i = nonBlankFrom(0);
    cut.taken = i;
    while (i < n) {
        if (n - i >= kLines && isCommandLike(lines[i].text)) {
            int f = followed(i + kLines);
            if (f < 0 && cut.groups.isEmpty())
                f = 1;   // a record as long as the bytes read: nothing more to wait for
            if (f < 0)
                break;
            if (f > 0) {
                cut.groups.append({i, kLines, recordShape(texts(i, kLines))});
                i = nonBlankFrom(i + kLines);
                cut.taken = i;
                continue;
            }
        } else if (n - i < kLines && startsRecord(i)) {
            break;
        }
        // no record starts here: the lines up to the next one that does are set aside
        int j = i + 1;
        while (j < n && !startsRecord(j))
            ++j;
        int end = j;
        while (end > i && isBlankLine(lines[end - 1].text))
            --end;
        const int count = end - i;
        ExchangeReason why = count == kLines ? recordShape(texts(i, kLines)) : ExchangeReason{};
        if (why.isEmpty())
            why = {QStringLiteral("lignes manquantes ou en trop"),
                   count == 1 ? QStringLiteral("enregistrement de 1 ligne au lieu de 12")
                              : QStringLiteral("enregistrement de %1 lignes au lieu de 12").arg(count)};
        cut.groups.append({i, count, why});
        i = j;
        cut.taken = i;
    }
    return cut;
}

} // namespace orvo99::exchange
