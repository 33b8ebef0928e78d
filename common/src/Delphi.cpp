/*
 * Converts numbers and dates to and from text under one process-wide FormatSettings, built on
 * first use from the system locale and replaceable with setFormatSettings. Every number written
 * goes through a Decimal (significant digits plus a decimal exponent) made by toDecimal and cut by
 * roundAt. It is then laid out by floatToStrF's general, exponent and fixed writers, by Format's
 * specifier parser, or by the tokens FormatFloat parses from a mask. Parsing goes the other way
 * with a narrow syntax: the Try functions return false where the plain ones throw ConvertError,
 * and Format throws FormatError on any bad specifier or argument.
 */
#include "orvo/common/Delphi.h"

#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace orvo::common {

// ---------------------------------------------------------------------------------------
// Format setting

FormatSettings frenchFormatSettings()
{
    return FormatSettings{};
}

FormatSettings localeFormatSettings()
{
    // A C or POSIX locale carries no national conventions, so the defaults of FormatSettings are
    // kept.
    const QLocale loc = QLocale::system();
    if (loc.language() == QLocale::C || loc.name() == QLatin1String("C")
        || loc.name() == QLatin1String("POSIX"))
        return frenchFormatSettings();
    FormatSettings s;
    const QString dp = loc.decimalPoint();
    const QString gs = loc.groupSeparator();
    // Only the first character of each locale text is kept; an empty one falls back to '.' for the
    // decimal point and a blank for grouping.
    s.DecimalSeparator = dp.isEmpty() ? QLatin1Char('.') : dp.front();
    s.ThousandSeparator = gs.isEmpty() ? QLatin1Char(' ') : gs.front();
    // Equal separators would make a text such as "1.234" ambiguous when parsed back, so grouping
    // falls back to a blank.
    if (s.ThousandSeparator == s.DecimalSeparator)
        s.ThousandSeparator = QLatin1Char(' ');
    // The narrow no-break space of recent locale data is not in the Windows code page.
    if (s.ThousandSeparator == QChar(0x202F))
        s.ThousandSeparator = QChar(0x00A0);
    // Dates show the full year, as the Windows short date formats do.
    s.ShortDateFormat = loc.dateFormat(QLocale::ShortFormat);
    // Every "yy" is widened, so "dd/MM/yy" becomes "dd/MM/yyyy"; a format that already holds
    // "yyyy" is left alone.
    if (!s.ShortDateFormat.contains(QLatin1String("yyyy")))
        s.ShortDateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    QString time = loc.timeFormat(QLocale::LongFormat);
    // Drops the time-zone field (a word of 't' letters) with the blanks before it: "HH:mm:ss t"
    // leaves "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    time.remove(zone);
    s.LongTimeFormat = time.trimmed();
    // The date separator is the first non-letter of the short date format ('/' for "dd/MM/yyyy"),
    // and the time separator likewise (':' for "HH:mm:ss"); a format without one keeps the default
    // separator.
    for (QChar c : s.ShortDateFormat)
        if (!c.isLetter()) {
            s.DateSeparator = c;
            break;
        }
    for (QChar c : s.LongTimeFormat)
        if (!c.isLetter()) {
            s.TimeSeparator = c;
            break;
        }
    return s;
}

namespace {

FormatSettings& settingsStore()
{
    // A function-local static: the locale is read once, at the first call of formatSettings or
    // setFormatSettings, and the same object serves every later call.
    static FormatSettings s = localeFormatSettings();
    return s;
}

} // namespace

const FormatSettings& formatSettings()
{
    return settingsStore();
}

void setFormatSettings(const FormatSettings& s)
{
    // The whole setting is replaced in place, so references returned earlier by formatSettings see
    // the new values.
    settingsStore() = s;
}

// ---------------------------------------------------------------------------------------
// Rounding

namespace {

void checkIntRange(double x)
{
    // The bounds are -2^63 and 2^63; the upper one is excluded because 2^63 does not fit an
    // int64_t, and NaN fails the comparisons as well as the isnan test.
    if (std::isnan(x) || !(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        throw ConvertError("Invalid floating point operation");
}

} // namespace

int64_t Round(double x)
{
    checkIntRange(x);
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2 (its floor -3 is
    // odd, so it moves up); other values go to the nearest integer.
    double r = std::floor(x);
    const double diff = x - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    // The rounded value is checked again before the cast, since converting a double outside the
    // int64_t range is undefined.
    checkIntRange(r);
    return int64_t(r);
}

int64_t Trunc(double x)
{
    checkIntRange(x);
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return int64_t(std::trunc(x));
}

// ---------------------------------------------------------------------------------------
// Decimal digits of a double

namespace {

// Significant digits used by FloatToStr, by Format's e, f, g and n conversions when no precision
// is given, and by Str.
constexpr int kDoublePrecision = 15;

// value = 0.d1d2d3... x 10^exp; digits has no trailing zeros; empty digits means zero.
struct Decimal {
    // Taken from the sign bit, so -0.0 is a negative zero; the writers test isZero before printing
    // a '-'.
    bool negative = false;
    std::string digits;
    // Position of the decimal point before the digits: 123.45 is "12345" with exp 3, and 0.00123
    // is "123" with exp -2.
    int exp = 0;
    bool isZero() const { return digits.empty(); }
};

void trimZeros(Decimal& d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    // A value with no digits left is zero, and every zero gets exp 0, so writers comparing exp see
    // one form of zero.
    if (d.digits.empty())
        d.exp = 0;
}

// Keeps the first n digits, rounding half away from zero on the digit that follows.
void roundAt(Decimal& d, int n)
{
    if (n >= int(d.digits.size()))
        return;
    // A cut left of the first digit leaves less than half a unit of the kept position, so the
    // value becomes zero: 0.000123 (exp -3) kept to two decimals asks for n = -1 and gives 0.
    if (n < 0) {
        d.digits.clear();
        d.exp = 0;
        return;
    }
    const bool up = d.digits[size_t(n)] >= '5';
    d.digits.resize(size_t(n));
    if (up) {
        int i = n - 1;
        // A carry turns trailing nines into zeros; when it passes the first digit a '1' is
        // prepended and the exponent grows: "999" (999) cut at two digits becomes "1" with exp 4,
        // that is 1000, and 0.009 kept to two decimals (n = 0) becomes 0.01.
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.exp += 1;
        } else {
            d.digits[size_t(i)] += 1;
        }
    }
    trimZeros(d);
}

// The value rounded to precision significant digits: first exactly to 17, then half away
// from zero, as the original library did with its 15-digit conversions.
Decimal toDecimal(double v, int precision)
{
    Decimal d;
    d.negative = std::signbit(v);
    if (v == 0.0)
        return d;
    char buf[64];
    // Sixteen digits after the point are seventeen significant digits, enough to hold the double
    // exactly before the chosen precision rounds it: 0.1 gives "1.0000000000000001e-01".
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 16);
    const std::string_view s(buf, size_t(res.ptr - buf));
    const size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.')
            d.digits.push_back(s[i]);
    int e10 = 0;
    // from_chars rejects a leading '+', so it is skipped; the exponent is read to the end of the
    // text.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), e10);
    // The scientific form is d.ddd x 10^e while Decimal is 0.dddd x 10^exp, hence the +1: 1.5e+02
    // becomes "15" with exp 3.
    d.exp = e10 + 1;
    trimZeros(d);
    // With the default precision 15, 0.1's "10000000000000001" is cut to "1", so it prints as 0.1.
    roundAt(d, std::clamp(precision, 1, 17));
    return d;
}

QString digitsAt(const Decimal& d, int from, int count)
{
    // Digits of positions from .. from+count-1 (position 0 is the first significant digit),
    // '0' outside.
    QString r;
    r.reserve(count);
    // For digits "123": from 0 with count 5 gives "12300", and from -2 with count 3 gives "001".
    for (int i = from; i < from + count; ++i)
        r += (i >= 0 && i < int(d.digits.size())) ? QLatin1Char(d.digits[size_t(i)]) : QLatin1Char('0');
    return r;
}

QString group(const QString& intPart, QChar sep)
{
    QString r;
    const int n = int(intPart.size());
    // A separator follows each digit that still has a multiple of three digits after it: "1234567"
    // with a blank gives "1 234 567".
    for (int i = 0; i < n; ++i) {
        r += intPart[i];
        const int left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            r += sep;
    }
    return r;
}

QString specialValue(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    // NaN gives "NAN", negative infinity "-INF", positive infinity "INF".
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString exponentText(int e, int minDigits, bool plus)
{
    QString r;
    if (e < 0)
        r += QLatin1Char('-');
    else if (plus)
        r += QLatin1Char('+');
    // The magnitude is padded with zeros to minDigits (at most 4): exponent 5 with three digits
    // and plus gives "+005", -12 with none gives "-12"; without plus a positive exponent has no
    // sign.
    r += QString::number(std::abs(e)).rightJustified(std::clamp(minDigits, 0, 4), QLatin1Char('0'));
    return r;
}

QString generalScientific(const Decimal& d, int expDigits, QChar dec)
{
    QString r;
    if (d.negative)
        r += QLatin1Char('-');
    // d holds at least one digit here: General returns "0" for zero before calling this, and a
    // zero's exp of 0 never exceeds a fixed limit of 1 or more. One digit, the separator, the
    // rest, 'E' and the exponent: 1234.5 gives "1.2345E3".
    r += QLatin1Char(d.digits[0]);
    if (d.digits.size() > 1) {
        r += dec;
        r += QString::fromLatin1(d.digits.data() + 1, qsizetype(d.digits.size() - 1));
    }
    r += QLatin1Char('E');
    r += exponentText(d.exp - 1, expDigits, false);
    return r;
}

QString fixedText(Decimal d, int digits, bool thousands, const FormatSettings& fs)
{
    // The cut keeps exactly digits places after the point: 1234.567 with 2 places, ',' as decimal
    // and a blank as grouping separator gives "1 234,57"; a value below one prints "0" before the
    // separator.
    digits = std::clamp(digits, 0, 18);
    roundAt(d, d.exp + digits);
    QString intPart = d.exp > 0 ? digitsAt(d, 0, d.exp) : QStringLiteral("0");
    if (thousands)
        intPart = group(intPart, fs.ThousandSeparator);
    QString r;
    // A negative value that rounds to zero loses its sign: -0.001 with two places prints zero, not
    // "-0" followed by zeros.
    if (d.negative && !d.isZero())
        r += QLatin1Char('-');
    r += intPart;
    if (digits > 0) {
        r += fs.DecimalSeparator;
        r += digitsAt(d, d.exp, digits);
    }
    return r;
}

QString floatToStrF(double value, FloatFormat format, int precision, int digits, int fixedLimit,
                    const FormatSettings& fs)
{
    if (std::isnan(value) || std::isinf(value))
        return specialValue(value);
    precision = std::clamp(precision, 1, 17);
    const Decimal d = toDecimal(value, precision);
    switch (format) {
    case FloatFormat::General: {
        if (d.isZero())
            return QStringLiteral("0");
        // Scientific when the integer part needs more digits than the precision or the magnitude
        // is below 0.0001: at precision 15, 1e15 (exp 16) prints "1E15" and 0.00001 (exp -4)
        // "1E-5", while 0.0001 stays fixed.
        if (d.exp > precision || d.exp < -3)
            return generalScientific(d, digits, fs.DecimalSeparator);
        QString r;
        if (d.negative)
            r += QLatin1Char('-');
        // A value below one shows its leading zeros after the separator: 0.0012 is "12" with exp
        // -2, printed "0.0012" with a '.' separator.
        if (d.exp <= 0) {
            r += QLatin1Char('0');
            r += fs.DecimalSeparator;
            r += QString(-d.exp, QLatin1Char('0'));
            r += QString::fromLatin1(d.digits.data(), qsizetype(d.digits.size()));
        } else {
            r += digitsAt(d, 0, d.exp);
            if (int(d.digits.size()) > d.exp) {
                r += fs.DecimalSeparator;
                r += digitsAt(d, d.exp, int(d.digits.size()) - d.exp);
            }
        }
        return r;
    }
    case FloatFormat::Exponent: {
        QString r;
        if (d.negative && !d.isZero())
            r += QLatin1Char('-');
        // The mantissa always shows precision digits, zero-padded: 1234.5 at precision 4 rounds
        // half away to "1235" and, with two exponent digits, prints "1.235E+03"; zero prints
        // exponent 0.
        const QString m = digitsAt(d, 0, precision);
        r += m[0];
        if (precision > 1) {
            r += fs.DecimalSeparator;
            r += m.mid(1);
        }
        r += QLatin1Char('E');
        r += exponentText(d.isZero() ? 0 : d.exp - 1, digits, true);
        return r;
    }
    case FloatFormat::Fixed:
    case FloatFormat::Number:
        // Values whose integer part has more digits than fixedLimit are written scientifically
        // instead; FloatToStrF passes the precision, so FloatToStrF(1e20, Fixed, 15, 2) gives
        // "1E20".
        if (d.exp > fixedLimit)
            return generalScientific(d, 0, fs.DecimalSeparator);
        return fixedText(d, digits, format == FloatFormat::Number, fs);
    }
    return {};
}

} // namespace

QString FloatToStrF(double value, FloatFormat format, int precision, int digits)
{
    return floatToStrF(value, format, precision, digits, std::clamp(precision, 1, 17), formatSettings());
}

QString FloatToStr(double value)
{
    return FloatToStrF(value, FloatFormat::General, kDoublePrecision, 0);
}

QString IntToStr(int64_t v)
{
    return QString::number(v);
}

QString Str(double x, int width, int decimals)
{
    // A fixed '.' separator whatever the process setting; the other fields keep their defaults.
    static const FormatSettings pascal = [] {
        FormatSettings s;
        s.DecimalSeparator = QLatin1Char('.');
        return s;
    }();
    QString r;
    if (std::isnan(x) || std::isinf(x)) {
        r = specialValue(x);
    } else if (decimals < 0) {
        // Str(x:w): scientific, a space where a positive number has no sign.
        r = floatToStrF(x, FloatFormat::Exponent, kDoublePrecision, 4, 0, pascal);
        if (!r.startsWith(QLatin1Char('-')))
            r.prepend(QLatin1Char(' '));
    } else {
        r = fixedText(toDecimal(x, kDoublePrecision), decimals, false, pascal);
    }
    // Pads on the left to width; a longer text is never cut.
    return r.rightJustified(width, QLatin1Char(' '));
}

// ---------------------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void badFormat(const QString& fmt)
{
    throw FormatError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt).toStdString());
}

} // namespace

QString Format(const QString& fmt, const QList<FormatArg>& args)
{
    QString out;
    out.reserve(fmt.size() + 16);
    qsizetype i = 0;
    const qsizetype n = fmt.size();
    // Index of the argument the next conversion or '*' takes; an explicit "n:" moves it, and each
    // argument taken advances it.
    int next = 0;
    const FormatSettings& fs = formatSettings();

    auto takeArg = [&](int index) -> const FormatArg& {
        if (index < 0 || index >= args.size())
            badFormat(fmt);
        return args[index];
    };
    // A number or '*' (taken from the arguments); nullopt when absent.
    auto readNumber = [&]() -> std::optional<int> {
        // '*' takes its value from the next argument, which must be an integer.
        if (i < n && fmt[i] == QLatin1Char('*')) {
            ++i;
            const FormatArg& a = takeArg(next++);
            if (a.kind() != FormatArg::Kind::Int)
                badFormat(fmt);
            return int(a.toInt());
        }
        if (i >= n || !fmt[i].isDigit())
            return std::nullopt;
        int64_t v = 0;
        while (i < n && fmt[i].isDigit()) {
            v = v * 10 + fmt[i].digitValue();
            // Numbers above 100000 are refused, which also keeps the accumulator far from
            // overflow.
            if (v > 100000)
                badFormat(fmt);
            ++i;
        }
        return int(v);
    };

    while (i < n) {
        const QChar c = fmt[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= n)
            badFormat(fmt);
        if (fmt[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        std::optional<int> num = readNumber();
        // A number followed by ':' selects the argument instead of giving a width: "%1:s %s"
        // prints args[1] and then args[2].
        if (num && i < n && fmt[i] == QLatin1Char(':')) {
            next = *num;
            ++i;
            num.reset();
        }
        bool left = false;
        // The '-' of left justification is only read when no width number came before it.
        if (!num && i < n && fmt[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        // Without ':', the number already read is the width.
        std::optional<int> width = num ? num : readNumber();
        std::optional<int> prec;
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            prec = readNumber();
            // A '.' with no number means precision 0.
            if (!prec)
                prec = 0;
        }
        if (i >= n)
            badFormat(fmt);
        // Conversion letters are accepted in either case.
        const QChar type = fmt[i].toLower();
        ++i;
        const FormatArg& a = takeArg(next++);
        QString piece;
        switch (type.unicode()) {
        case 'd':
        case 'u':
        case 'x': {
            if (a.kind() != FormatArg::Kind::Int)
                badFormat(fmt);
            int64_t v = a.toInt();
            bool neg = false;
            uint64_t mag;
            if (type == QLatin1Char('d')) {
                neg = v < 0;
                mag = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            } else {
                // 'u' and 'x' show a negative value that fits 32 bits as its unsigned 32-bit
                // pattern, so -1 gives "FFFFFFFF" in hex; lower values keep their 64-bit two's
                // complement.
                mag = (v < 0 && v >= std::numeric_limits<int32_t>::min()) ? uint64_t(uint32_t(int32_t(v))) : uint64_t(v);
            }
            QString digits = QString::number(mag, type == QLatin1Char('x') ? 16 : 10).toUpper();
            // The precision is a minimum digit count, zero-padded before the sign is added: "%.4d"
            // of -42 gives "-0042".
            if (prec && *prec > digits.size())
                digits = digits.rightJustified(*prec, QLatin1Char('0'));
            piece = neg ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n': {
            // Integer arguments are accepted here too and converted with toFloat.
            if (a.kind() == FormatArg::Kind::String)
                badFormat(fmt);
            const double v = a.toFloat();
            // 'e' shows at least three exponent digits with a sign, 'g' no minimum; 'f' and 'n'
            // take the precision as places after the point (two by default) and switch to
            // scientific from 10^18 on, 'n' also grouping thousands.
            if (type == QLatin1Char('e'))
                piece = floatToStrF(v, FloatFormat::Exponent, prec ? std::clamp(*prec, 1, 17) : kDoublePrecision, 3, 0, fs);
            else if (type == QLatin1Char('g'))
                piece = floatToStrF(v, FloatFormat::General, prec ? std::clamp(*prec, 1, 17) : kDoublePrecision, 0, 0, fs);
            else
                piece = floatToStrF(v, type == QLatin1Char('f') ? FloatFormat::Fixed : FloatFormat::Number,
                                    kDoublePrecision, prec ? *prec : 2, 18, fs);
            break;
        }
        case 's': {
            if (a.kind() != FormatArg::Kind::String)
                badFormat(fmt);
            piece = a.toString();
            // For 's' the precision is a maximum length.
            if (prec && *prec < piece.size())
                piece.truncate(*prec);
            break;
        }
        case 'p': {
            if (a.kind() != FormatArg::Kind::Int)
                badFormat(fmt);
            // At least eight upper-case hex digits; a larger value keeps all of its digits.
            piece = QString::number(uint64_t(a.toInt()), 16).toUpper().rightJustified(8, QLatin1Char('0'));
            break;
        }
        default:
            badFormat(fmt);
        }
        // Padding only: a piece wider than the width is kept whole; with '-' the blanks go on the
        // right.
        if (width && *width > piece.size())
            piece = left ? piece.leftJustified(*width, QLatin1Char(' ')) : piece.rightJustified(*width, QLatin1Char(' '));
        out += piece;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// FormatFloat

namespace {

// One piece of a parsed mask in print order: Digit tokens carry their placeholder kind and side of
// the point, Exponent tokens their letter, sign rule and minimum digits, and adjacent literal
// characters merge into one Literal token.
struct MaskToken {
    enum Kind { Digit, Point, Exponent, Literal } kind;
    QString text;        // literal text, or the exponent letter
    bool zero = false;   // '0' placeholder
    bool plus = false;   // E+ (sign always shown)
    int expDigits = 0;
    bool inFraction = false;
};

// intCount and decCount count placeholders before and after the point; minInt is the integer
// digits always shown (from the first '0' up to the point), minDec the places always shown (up to
// the last '0' after the point).
struct Mask {
    QList<MaskToken> tokens;
    int intCount = 0;
    int minInt = 0;
    int decCount = 0;
    int minDec = 0;
    bool thousands = false;
    bool scientific = false;
};

QStringList splitSections(const QString& mask)
{
    // Splits at ';' outside quotes, keeping the quote characters for parseMask:
    // "#0.00;(#0.00);'zero'" gives three sections, and an unclosed quote runs to the end.
    QStringList sections;
    QString cur;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    sections << cur;
    return sections;
}

Mask parseMask(const QString& s)
{
    Mask m;
    bool afterPoint = false;
    int firstZero = -1;
    auto literal = [&m](const QString& t) {
        if (!m.tokens.isEmpty() && m.tokens.last().kind == MaskToken::Literal)
            m.tokens.last().text += t;
        else
            m.tokens.push_back(MaskToken{MaskToken::Literal, t});
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Quoted text is copied without its quotes; a missing closing quote takes the rest of
            // the section.
            const qsizetype end = s.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? s.size() : end;
            literal(s.mid(i + 1, stop - i - 1));
            i = stop;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            MaskToken t{MaskToken::Digit, {}};
            t.zero = c == QLatin1Char('0');
            t.inFraction = afterPoint;
            if (afterPoint) {
                ++m.decCount;
                if (t.zero)
                    m.minDec = m.decCount;
            } else {
                if (t.zero && firstZero < 0)
                    firstZero = m.intCount;
                ++m.intCount;
            }
            m.tokens.push_back(t);
        } else if (c == QLatin1Char('.')) {
            // A second '.', or one after the exponent, is dropped without being printed.
            if (!afterPoint && !m.scientific) {
                afterPoint = true;
                m.tokens.push_back(MaskToken{MaskToken::Point, {}});
            }
        } else if (c == QLatin1Char(',')) {
            // A ',' anywhere turns grouping on and is never printed itself.
            m.thousands = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < s.size()
                   && (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-')) && !m.scientific) {
            MaskToken t{MaskToken::Exponent, QString(c)};
            t.plus = s[i + 1] == QLatin1Char('+');
            i += 2;
            // Up to four '0' after the sign set the exponent's minimum digits, further ones are
            // skipped, and i steps back one so the loop's increment lands on the next character.
            while (i < s.size() && s[i] == QLatin1Char('0') && t.expDigits < 4) {
                ++t.expDigits;
                ++i;
            }
            while (i < s.size() && s[i] == QLatin1Char('0'))
                ++i;
            --i;
            m.scientific = true;
            afterPoint = true;  // no more integer placeholders after the exponent
            m.tokens.push_back(t);
        } else {
            literal(QString(c));
        }
    }
    // For "#,##0.00": four integer placeholders with the first '0' at index 3 give minInt 1, and
    // minDec is 2.
    m.minInt = firstZero >= 0 ? m.intCount - firstZero : 0;
    return m;
}

// Rounds value as the mask shows it; nullopt when the mask cannot show it (too large).
std::optional<Decimal> roundForMask(const Mask& m, double value, int& exponent)
{
    exponent = 0;
    // Scientific masks keep as many significant digits as placeholders (1 to 15), and the exponent
    // leaves intCount digits before the point: "0.00E+00" with 1234.5 keeps "123" (exp 4) and
    // prints "1.23E+03".
    if (m.scientific) {
        const int digits = std::max(1, m.intCount + m.decCount);
        Decimal d = toDecimal(value, std::min(digits, kDoublePrecision));
        if (!d.isZero())
            exponent = d.exp - std::max(m.intCount, 0);
        return d;
    }
    Decimal d = toDecimal(value, kDoublePrecision);
    // A value of 10^18 or more (exp above 18) has too many integer digits; FormatFloat then falls
    // back to FloatToStr.
    if (d.exp > 18)
        return std::nullopt;
    roundAt(d, d.exp + m.decCount);
    return d;
}

QString renderMask(const Mask& m, const Decimal& d, int exponent, bool minus, const FormatSettings& fs)
{
    QString intDigits;
    QString frac;
    if (m.scientific) {
        // Zero prints a zero in every placeholder.
        intDigits = d.isZero() ? QString(m.intCount, QLatin1Char('0')) : digitsAt(d, 0, m.intCount);
        frac = d.isZero() ? QString(m.decCount, QLatin1Char('0')) : digitsAt(d, m.intCount, m.decCount);
    } else {
        intDigits = d.exp > 0 ? digitsAt(d, 0, d.exp) : QString();
        frac = digitsAt(d, d.exp, m.decCount);
    }
    if (intDigits.size() < m.minInt)
        intDigits = intDigits.rightJustified(m.minInt, QLatin1Char('0'));
    // Trailing zeros beyond minDec are dropped: "0.0#" shows 1.5 as "1.5" and 1.25 as "1.25".
    while (frac.size() > m.minDec && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);

    QString out;
    if (minus)
        out += QLatin1Char('-');
    const int L = int(intDigits.size());
    int intIdx = 0;
    int fracIdx = 0;
    auto emitDigit = [&](int p) {  // p: position from the right in the integer digits
        out += intDigits[L - 1 - p];
        // With grouping, a separator follows every digit whose position from the right is a
        // nonzero multiple of three.
        if (m.thousands && p > 0 && p % 3 == 0)
            out += fs.ThousandSeparator;
    };
    for (const MaskToken& t : m.tokens) {
        switch (t.kind) {
        case MaskToken::Digit:
            if (!t.inFraction) {
                const int p = m.intCount - 1 - intIdx;
                // The first integer placeholder also prints every digit the mask has no
                // placeholder for: 123456 under "#0" prints "12345" there and "6" at the second;
                // placeholders left of the value's digits print nothing.
                if (intIdx == 0) {
                    for (int q = L - 1; q >= p && q >= 0; --q)
                        emitDigit(q);
                } else if (p < L) {
                    emitDigit(p);
                }
                ++intIdx;
            } else {
                if (fracIdx < frac.size())
                    out += frac[fracIdx];
                ++fracIdx;
            }
            break;
        case MaskToken::Point:
            // The separator only appears when fraction digits remain: "#.##" shows 3 as "3".
            if (!frac.isEmpty())
                out += fs.DecimalSeparator;
            break;
        case MaskToken::Exponent:
            out += t.text;
            out += exponentText(exponent, t.expDigits, t.plus);
            break;
        case MaskToken::Literal:
            out += t.text;
            break;
        }
    }
    return out;
}

} // namespace

QString FormatFloat(const QString& mask, double value)
{
    if (mask.isEmpty() || std::isnan(value) || std::isinf(value))
        return FloatToStr(value);
    const FormatSettings& fs = formatSettings();
    const QStringList sections = splitSections(mask);
    const Mask first = parseMask(sections[0]);
    int exponent = 0;
    const std::optional<Decimal> d0 = roundForMask(first, value, exponent);
    if (!d0)
        return FloatToStr(value);
    // The third section is used when the value rounds to zero under the first section's mask: with
    // "0.00;;'nil'", 0.004 prints "nil".
    if (d0->isZero() && sections.size() >= 3 && !sections[2].isEmpty()) {
        const Mask z = parseMask(sections[2]);
        int e = 0;
        const std::optional<Decimal> dz = roundForMask(z, 0.0, e);
        return renderMask(z, dz ? *dz : Decimal{}, e, false, fs);
    }
    // The second section renders the absolute value with no '-', so the section shows the sign its
    // own way, such as "(0.00)"; an empty second section leaves negatives to the first section
    // with a leading '-'.
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty()) {
        const Mask neg = parseMask(sections[1]);
        int e = 0;
        const std::optional<Decimal> dn = roundForMask(neg, -value, e);
        if (!dn)
            return FloatToStr(value);
        return renderMask(neg, *dn, e, false, fs);
    }
    // The '-' comes before everything, literals included, and is dropped when the value rounds to
    // zero: -0.004 under "0.00" prints "0.00".
    return renderMask(first, *d0, exponent, value < 0 && !d0->isZero(), fs);
}

// ---------------------------------------------------------------------------------------
// Conversions from text

bool TryStrToFloat(const QString& text, double& out)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    // Either the process decimal separator or '.' is taken as the point; grouping separators are
    // refused.
    const QChar dec = formatSettings().DecimalSeparator;
    QByteArray ascii;
    ascii.reserve(s.size());
    int digits = 0;
    bool point = false;
    bool exp = false;
    int expDigits = 0;
    // Builds an ASCII copy for the C locale: ASCII digits, a sign only first or right after
    // 'e'/'E', one point before any exponent, an exponent only after a digit; any other character
    // fails, so "1,5" under ',' reads 1.5 while "1 000" fails.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isDigit() && c.unicode() < 128) {
            ascii += char(c.unicode());
            (exp ? expDigits : digits)++;
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-'))
                   && (i == 0 || (exp && (s[i - 1] == QLatin1Char('e') || s[i - 1] == QLatin1Char('E'))))) {
            ascii += char(c.unicode());
        } else if ((c == dec || c == QLatin1Char('.')) && !point && !exp) {
            point = true;
            ascii += '.';
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && !exp && digits > 0) {
            exp = true;
            ascii += 'e';
        } else {
            return false;
        }
    }
    // At least one mantissa digit and, with an exponent, at least one exponent digit: "." and
    // "1e+" fail.
    if (digits == 0 || (exp && expDigits == 0))
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(QLatin1String(ascii), &ok);
    // A text that overflows, such as "1e400", is refused.
    if (!ok || std::isinf(v) || std::isnan(v))
        return false;
    out = v;
    return true;
}

double StrToFloat(const QString& text)
{
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return v;
}

bool TryStrToInt(const QString& text, int& out)
{
    QString s = text;
    qsizetype i = 0;
    // Leading blanks are skipped; trailing ones fail the digit test below.
    while (i < s.size() && s[i].isSpace())
        ++i;
    s = s.mid(i);
    bool neg = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+'))) {
        neg = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    int base = 10;
    // '$' or "0x" after the sign select hexadecimal: "-$10" gives -16.
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    // More than twenty characters fail before any digit is read.
    if (s.isEmpty() || s.size() > 20)
        return false;
    uint64_t v = 0;
    for (QChar c : s) {
        const ushort u = c.unicode();
        int dgt;
        if (u >= '0' && u <= '9')
            dgt = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            dgt = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            dgt = u - 'A' + 10;
        else
            return false;
        v = v * uint64_t(base) + uint64_t(dgt);
        // Checking after each digit keeps the value within 32 unsigned bits, so the accumulator
        // never overflows.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    int64_t r;
    if (base == 16) {
        r = int32_t(uint32_t(v));  // $FFFFFFFF is -1, as a 32-bit integer
        if (neg)
            r = -r;
    } else {
        r = neg ? -int64_t(v) : int64_t(v);
        // The sign is applied before the range test: "-2147483648" fits, "2147483648" fails.
        if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
            return false;
    }
    out = int(r);
    return true;
}

int StrToInt(const QString& text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return v;
}

// ---------------------------------------------------------------------------------------
// Dates and times

bool TryStrToDate(const QString& text, QDate& out, const FormatSettings& fs)
{
    // The order of day, month and year comes from the short date format.
    const QString f = fs.ShortDateFormat;
    const qsizetype pd = f.indexOf(QLatin1Char('d'), 0, Qt::CaseInsensitive);
    const qsizetype pm = f.indexOf(QLatin1Char('M'));
    const qsizetype py = f.indexOf(QLatin1Char('y'), 0, Qt::CaseInsensitive);
    struct Slot { qsizetype pos; char what; };
    // A letter missing from the format takes place 0, 1 or 2 for day, month and year.
    QList<Slot> order{{pd < 0 ? 0 : pd, 'd'}, {pm < 0 ? 1 : pm, 'm'}, {py < 0 ? 2 : py, 'y'}};
    // "dd/MM/yyyy" orders day, month, year; "yyyy-MM-dd" orders year, month, day.
    std::sort(order.begin(), order.end(), [](const Slot& a, const Slot& b) { return a.pos < b.pos; });

    QList<int> numbers;
    QList<int> widths;
    QString cur;
    const QString s = text.trimmed();
    // The loop runs one past the end on a blank so the last number is stored; a number of more
    // than four digits fails.
    for (qsizetype i = 0; i <= s.size(); ++i) {
        const QChar c = i < s.size() ? s[i] : QChar(QLatin1Char(' '));
        if (c.isDigit() && c.unicode() < 128) {
            cur += c;
            continue;
        }
        if (!cur.isEmpty()) {
            if (cur.size() > 4)
                return false;
            numbers << cur.toInt();
            widths << int(cur.size());
            cur.clear();
        }
        // Between numbers only the date separator, '/', '-', '.' and blanks are allowed.
        if (i < s.size() && c != fs.DateSeparator && c != QLatin1Char('/') && c != QLatin1Char('-')
            && c != QLatin1Char('.') && !c.isSpace())
            return false;
    }
    const QDate today = QDate::currentDate();
    int day = 0, month = 0, year = today.year();
    bool shortYear = false;
    if (numbers.size() == 3) {
        for (int k = 0; k < 3; ++k) {
            switch (order[k].what) {
            case 'd': day = numbers[k]; break;
            case 'm': month = numbers[k]; break;
            // A year written with one or two digits is taken as short.
            default: year = numbers[k]; shortYear = widths[k] <= 2; break;
            }
        }
    } else if (numbers.size() == 2) {
        // Two numbers are day and month in the format's order, and the year stays the current one.
        int k = 0;
        for (const Slot& sl : order) {
            if (sl.what == 'y')
                continue;
            (sl.what == 'd' ? day : month) = numbers[k++];
        }
    } else {
        // One number, or more than three, fails.
        return false;
    }
    if (shortYear) {
        // Two-digit years fall within fifty years of today.
        const int base = today.year() - 50;
        // The century of base is added, and one more century when the year still falls before
        // base, so two-digit years land in the hundred years starting fifty years back.
        year += base / 100 * 100;
        if (year < base)
            year += 100;
    }
    const QDate d(year, month, day);
    // QDate rejects impossible dates such as a 31st of April or a month 13.
    if (!d.isValid())
        return false;
    out = d;
    return true;
}

QDate StrToDate(const QString& text, const FormatSettings& fs)
{
    QDate d;
    if (!TryStrToDate(text, d, fs))
        throw ConvertError(QStringLiteral("'%1' is not a valid date").arg(text).toStdString());
    return d;
}

QString DateToStr(QDate d, const FormatSettings& fs)
{
    return d.toString(fs.ShortDateFormat);
}

QString TimeToStr(QTime t, const FormatSettings& fs)
{
    return t.toString(fs.LongTimeFormat);
}

QString DateTimeToStr(const QDateTime& dt, const FormatSettings& fs)
{
    QString r = DateToStr(dt.date(), fs);
    // A time of exactly midnight is left out, so the text is the date alone.
    if (dt.time().isValid() && dt.time() != QTime(0, 0))
        r += QLatin1Char(' ') + TimeToStr(dt.time(), fs);
    return r;
}

} // namespace orvo::common
