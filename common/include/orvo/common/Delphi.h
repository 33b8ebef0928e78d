#pragma once
// Numbers and texts formatted and parsed the way the original class library did:
// Round (halves to even), Format, FormatFloat masks, FloatToStr(F), Str(x:w:d),
// conversions with one process-wide format setting.
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <cstdint>
#include <stdexcept>

namespace orvo::common {

// Date and time formats use QDate/QTime format letters (d, dd, M, MM, yy, yyyy; H, HH, m, mm, s, ss).
struct FormatSettings {
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char(' ');
    QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
};

// The process-wide setting: taken from the system locale at first use, French when the
// locale is C or POSIX. Not thread-safe to change while other threads format.
const FormatSettings& formatSettings();
void setFormatSettings(const FormatSettings&);
FormatSettings frenchFormatSettings();
FormatSettings localeFormatSettings();

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int64_t Round(double);  // halves to even; throws ConvertError when out of the int64 range or NaN
int64_t Trunc(double);  // towards zero; same errors

// One argument of Format.
class FormatArg {
public:
    enum class Kind { Int, Float, String };
    FormatArg(int v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(unsigned v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(long v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(unsigned long v) : m_kind(Kind::Int), m_int(static_cast<int64_t>(v)) {}
    FormatArg(long long v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(double v) : m_kind(Kind::Float), m_float(v) {}
    FormatArg(const QString& v) : m_kind(Kind::String), m_string(v) {}
    FormatArg(const char* v) : m_kind(Kind::String), m_string(QString::fromUtf8(v)) {}
    FormatArg(QChar v) : m_kind(Kind::String), m_string(v) {}

    Kind kind() const { return m_kind; }
    int64_t toInt() const { return m_int; }
    double toFloat() const { return m_kind == Kind::Int ? static_cast<double>(m_int) : m_float; }
    const QString& toString() const { return m_string; }

private:
    Kind m_kind;
    int64_t m_int = 0;
    double m_float = 0.0;
    QString m_string;
};

// %[index:][-][width][.precision]type with type d u e f g n x s p, '*' for width or
// precision from the arguments, %% for '%'. %f and %n default to two decimals, %e to 15
// digits with an exponent of at least three digits, %g to 15 significant digits; the
// precision of %d/%u/%x is the minimum number of digits. An integer argument is accepted
// for the floating formats. Throws FormatError on a bad format or a mismatched argument.
QString Format(const QString& fmt, const QList<FormatArg>& args);

// Masks with 0 # . , E+ E- e+ e- "..." '...' and up to three sections separated by ';'
// (positive;negative;zero). Throws FormatError on nothing; an empty mask gives FloatToStr.
QString FormatFloat(const QString& mask, double value);
// 15 significant digits, exponent form when the exponent is 15 or more or the value is below 1e-5.
QString FloatToStr(double value);

enum class FloatFormat { General, Exponent, Fixed, Number };
QString FloatToStrF(double value, FloatFormat format, int precision, int digits);

// Pascal's Str(x:width:decimals): fixed with '.' as the decimal point, right-aligned in width.
// decimals < 0 gives the scientific form of Str(x:width).
QString Str(double x, int width, int decimals);
QString IntToStr(int64_t);

double StrToFloat(const QString&);  // throws ConvertError; accepts the setting's separator and '.'
int StrToInt(const QString&);       // decimal or $hex (0x too); throws ConvertError
bool TryStrToFloat(const QString&, double&);
bool TryStrToInt(const QString&, int&);

QDate StrToDate(const QString&, const FormatSettings& = formatSettings());  // throws ConvertError
bool TryStrToDate(const QString&, QDate&, const FormatSettings& = formatSettings());
QString DateToStr(QDate, const FormatSettings& = formatSettings());
QString TimeToStr(QTime, const FormatSettings& = formatSettings());
// Date, then the time when it is not midnight.
QString DateTimeToStr(const QDateTime&, const FormatSettings& = formatSettings());

} // namespace orvo::common
