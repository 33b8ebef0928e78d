#include <orvo/common/NameOrder.h>

#include <array>

namespace orvo::common {

namespace {

// The folded form of one code unit: up to three code units (ligatures spelt out), or none for a
// mark that only accents the letter before it.
struct Folded {
    std::array<char16_t, 3> units{};
    int count = 0;
};

Folded foldUnit(char16_t c);

// Latin letters with accents and ligatures, looked up in a table made once: their compatibility
// decomposition without its marks, in lower case.
struct LatinTable {
    static constexpr char16_t kFirst1 = 0x80, kLast1 = 0x24F, kFirst2 = 0x1E00, kLast2 = 0x1EFF;
    std::array<Folded, (kLast1 - kFirst1 + 1) + (kLast2 - kFirst2 + 1)> entries;

    static int slot(char16_t c)
    {
        if (c >= kFirst1 && c <= kLast1)
            return c - kFirst1;
        if (c >= kFirst2 && c <= kLast2)
            return (kLast1 - kFirst1 + 1) + (c - kFirst2);
        return -1;
    }

    LatinTable()
    {
        auto add = [this](char16_t c) {
            QString s;
            switch (c) {
            // letters that have no decomposition but read as plain ones
            case u'Œ': case u'œ': s = QStringLiteral("oe"); break;
            case u'Æ': case u'æ': s = QStringLiteral("ae"); break;
            case u'Ø': case u'ø': s = QStringLiteral("o"); break;
            case u'Đ': case u'đ': s = QStringLiteral("d"); break;
            case u'Ł': case u'ł': s = QStringLiteral("l"); break;
            case u'ı': s = QStringLiteral("i"); break;
            case u'ß': case u'ẞ': s = QStringLiteral("ss"); break;
            default: {
                const QString d = QString(QChar(c)).normalized(QString::NormalizationForm_KD);
                for (QChar u : d)
                    if (!u.isMark())
                        s += u;
                s = s.toCaseFolded();
            }
            }
            Folded& f = entries[size_t(slot(c))];
            // a character that is a mark itself (or folds to nothing) adds nothing
            for (QChar u : s) {
                if (f.count == 3)
                    break;
                f.units[size_t(f.count++)] = u.unicode();
            }
        };
        for (char16_t c = kFirst1; c <= kLast1; ++c)
            add(c);
        for (char16_t c = kFirst2; c <= kLast2; ++c)
            add(c);
    }
};

const LatinTable& latin()
{
    static const LatinTable table;
    return table;
}

Folded foldUnit(char16_t c)
{
    Folded f;
    if (c < 0x80) {
        f.units[0] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        f.count = 1;
        return f;
    }
    const int s = LatinTable::slot(c);
    if (s >= 0)
        return latin().entries[size_t(s)];
    const QChar q(c);
    if (q.isMark())
        return f;   // a combining accent: the letter before it is what counts
    f.units[0] = q.isSurrogate() ? c : q.toCaseFolded().unicode();
    f.count = 1;
    return f;
}

// The folded code units of a text, one at a time.
class FoldedUnits {
public:
    explicit FoldedUnits(QStringView s) : s_(s) {}
    // The next unit, or -1 at the end.
    int next()
    {
        while (at_ >= cur_.count) {
            if (pos_ >= s_.size())
                return -1;
            cur_ = foldUnit(s_[pos_++].unicode());
            at_ = 0;
        }
        return cur_.units[size_t(at_++)];
    }

private:
    QStringView s_;
    qsizetype pos_ = 0;
    Folded cur_;
    int at_ = 0;
};

} // namespace

QString foldName(QStringView name)
{
    QString out;
    out.reserve(name.size());
    FoldedUnits units(name);
    for (int u = units.next(); u >= 0; u = units.next())
        out += QChar(char16_t(u));
    return out;
}

bool sameName(QStringView a, QStringView b)
{
    FoldedUnits x(a), y(b);
    for (;;) {
        const int p = x.next(), q = y.next();
        if (p != q)
            return false;
        if (p < 0)
            return true;
    }
}

int compareNames(QStringView a, QStringView b, bool caseInsensitive)
{
    // the letters, without case or accents
    {
        FoldedUnits x(a), y(b);
        for (;;) {
            const int p = x.next(), q = y.next();
            if (p != q)
                return p < q ? -1 : 1;   // the end (-1) first: a name before its continuations
            if (p < 0)
                break;
        }
    }
    const qsizetype n = std::min(a.size(), b.size());
    // the accents: the names in lower case
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = QChar(a[i]).toLower().unicode(), y = QChar(b[i]).toLower().unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // the texts themselves
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (caseInsensitive) {
            if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
            if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

namespace {

// A folded code unit that a search compares: a letter or a digit.
bool searchedUnit(int u)
{
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z');
    return QChar(char16_t(u)).isLetterOrNumber();
}

} // namespace

QString searchLetters(QStringView text)
{
    QString out;
    out.reserve(text.size());
    FoldedUnits units(text);
    for (int u = units.next(); u >= 0; u = units.next())
        if (searchedUnit(u))
            out += QChar(char16_t(u));
    return out;
}

bool nameStartsWith(QStringView name, QStringView letters)
{
    FoldedUnits units(name);
    for (const QChar wanted : letters) {
        int u = units.next();
        while (u >= 0 && !searchedUnit(u))
            u = units.next();
        if (u != wanted.unicode())
            return false;
    }
    return true;
}

} // namespace orvo::common
