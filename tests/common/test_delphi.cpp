/*
 * Checks Delphi-style conversions against tables: rounding and truncation, Format, FloatToStr,
 * FloatToStrF, FormatFloat masks, Str, text-to-number parsing and dates. Most of these functions
 * read one global FormatSettings, so the fixture installs the French setting before each case and
 * puts the previous one back afterwards. The date functions take the setting as an argument
 * instead. Failures surface as ConvertError or FormatError, which the tables check alongside the
 * good values.
 */
#include <orvo/common/Delphi.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace orvo::common;

namespace {

// Every case runs with the French setting, whatever the machine's locale.
class Delphi : public ::testing::Test {
protected:
    // formatSettings is shared by all conversions, so it is saved first; otherwise a changed
    // setting would leak into later tests.
    void SetUp() override
    {
        saved = formatSettings();
        setFormatSettings(frenchFormatSettings());
    }
    void TearDown() override { setFormatSettings(saved); }
    FormatSettings saved;
};

} // namespace

TEST_F(Delphi, RoundHalvesToEvenTruncTowardsZero)
{
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, for both signs. 1e15 + 1
    // checks a result past 32 bits, and NaN or values beyond the 64-bit range throw.
    const struct { double v; int64_t r; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4999999, 2}, {2.5000001, 3}, {-2.5000001, -3}, {0.0, 0}, {1e15 + 1, 1000000000000001},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Round(c.v), c.r) << c.v;
    EXPECT_EQ(Trunc(2.9), 2);
    EXPECT_EQ(Trunc(-2.9), -2);
    EXPECT_THROW(Round(std::nan("")), ConvertError);
    EXPECT_THROW(Round(1e20), ConvertError);
    EXPECT_THROW(Trunc(-1e20), ConvertError);
}

TEST_F(Delphi, FormatTable)
{
    // %.2f of 2.675 gives 2,68 although the double lies just below 2.675, and a value that rounds
    // to zero loses its sign. %u and %x read negatives as 32-bit unsigned, so -1 gives 4294967295
    // and FFFFFFFF.
    const struct { const char* fmt; QList<FormatArg> args; const char* expected; } cases[] = {
        // %f: two decimals by default, width never truncates.
        {"%f", {1.5}, "1,50"},
        {"%3f", {1.5}, "1,50"},
        {"%8f|", {-1.5}, "   -1,50|"},
        {"%.1f", {0.05}, "0,1"},
        {"%.2f", {2.675}, "2,68"},
        {"%.0f", {2.5}, "3"},
        {"%.2f", {-0.001}, "0,00"},
        {"%.3f", {3}, "3,000"},
        {"%5.1f%%", {45.67}, " 45,7%"},
        // %d: precision is the minimum number of digits.
        {"%d", {42}, "42"},
        {"%5d|", {42}, "   42|"},
        {"%-5d|", {42}, "42   |"},
        {"%.4d", {42}, "0042"},
        {"%.3d", {-5}, "-005"},
        {"%3.0d", {7}, "  7"},
        {"%d", {int64_t(-9000000000LL)}, "-9000000000"},
        {"%u", {-1}, "4294967295"},
        {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},
        {"%x", {-1}, "FFFFFFFF"},
        // %e: 15 digits and an exponent of at least three digits.
        {"%e", {1000.0}, "1,00000000000000E+003"},
        {"%.3e", {1234.5}, "1,23E+003"},
        {"%.3e", {-0.00012345}, "-1,23E-004"},
        {"%e", {0.0}, "0,00000000000000E+000"},
        // %g: general, 15 significant digits.
        {"%g", {1234.5}, "1234,5"},
        {"%g", {1.0 / 3}, "0,333333333333333"},
        {"%g", {1e20}, "1E20"},
        {"%.3g", {1234.5}, "1,23E3"},
        // %n: thousands.
        {"%n", {1234567.891}, "1 234 567,89"},
        {"%.0n", {999.5}, "1 000"},
        // %s, indexes, '*'.
        {"%s", {"abc"}, "abc"},
        {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
        {"%.2s", {QStringLiteral("abcdef")}, "ab"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%*d", {5, 42}, "   42"},
        {"%.*f", {1, 2.25}, "2,3"},
        {"100%% %s", {"ok"}, "100% ok"},
        {"Poids : %.1f kg", {72.25}, "Poids : 72,3 kg"},
        {"é%sè", {QStringLiteral("à")}, "éàè"},
    };
    // Index example: %1:s gives b and %0:s gives a, then a plain %s takes the argument after the
    // last used index, b again. '*' takes the width or precision from the next argument.
    for (const auto& c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.fmt), c.args), QString::fromUtf8(c.expected)) << c.fmt;
}

TEST_F(Delphi, FormatRejectsBadTextsAndArguments)
{
    // Each text must throw: a wrong argument type, too few arguments, an unknown conversion, a
    // trailing or unfinished '%', an index past the arguments, or a width that overflows.
    const struct { const char* fmt; QList<FormatArg> args; } cases[] = {
        {"%d", {1.5}}, {"%s", {5}}, {"%f", {"x"}}, {"%d", {}}, {"%d %d", {1}},
        {"%q", {1}}, {"abc%", {}}, {"%5", {1}}, {"%2:s", {"a"}}, {"%*d", {"a", 1}},
        {"%99999999999d", {1}}, {"%n", {"1"}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Format(QString::fromUtf8(c.fmt), c.args), FormatError) << c.fmt;
    // A '%' inside an argument is only text.
    EXPECT_EQ(Format("%s", {"%s%d%n"}), "%s%d%n");
}

TEST_F(Delphi, FloatToStrSwitchesToExponentWhereDelphiDoes)
{
    // Output has 15 significant digits, so 0.1 + 0.2 prints as 0,3. Exponent form starts at 1E15
    // and below 0,0001, so 0.00001 gives 1E-5.
    const struct { double v; const char* expected; } cases[] = {
        {0.0, "0"}, {100.0, "100"}, {-2.5, "-2,5"}, {0.1 + 0.2, "0,3"}, {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"}, {999999999999999.0, "999999999999999"}, {1e15, "1E15"},
        {123456789012345678.0, "1,23456789012346E17"}, {0.0001, "0,0001"}, {0.00001, "1E-5"},
        {1.5e-7, "1,5E-7"}, {-1.5e-7, "-1,5E-7"}, {72.5, "72,5"}, {1e100, "1E100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.v), QString::fromUtf8(c.expected)) << c.v;
    EXPECT_EQ(FloatToStr(std::nan("")), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY), "-INF");
}

TEST_F(Delphi, FloatToStrFTable)
{
    // For Exponent the digits set the minimum exponent width: 2 gives E+03 and 0 gives E+3. For
    // General they pad the exponent without a sign, as in 1,235E05. Fixed falls back to exponent
    // form when the integer part has more digits than the precision, as 123456 does with precision
    // 4.
    const struct { double v; FloatFormat f; int p; int d; const char* expected; } cases[] = {
        {1234.5678, FloatFormat::Fixed, 15, 2, "1234,57"},
        {1234.5678, FloatFormat::Number, 15, 2, "1 234,57"},
        {-1234567.5, FloatFormat::Number, 15, 0, "-1 234 568"},
        {123.0, FloatFormat::Number, 15, 1, "123,0"},
        {1234.5678, FloatFormat::Exponent, 5, 2, "1,2346E+03"},
        {1234.5678, FloatFormat::Exponent, 5, 0, "1,2346E+3"},
        {0.012, FloatFormat::Exponent, 3, 3, "1,20E-002"},
        {1234.5678, FloatFormat::General, 5, 0, "1234,6"},
        {123456.0, FloatFormat::General, 4, 0, "1,235E5"},
        {123456.0, FloatFormat::General, 4, 2, "1,235E05"},
        {0.5, FloatFormat::Fixed, 15, 0, "1"},
        {2.5, FloatFormat::Fixed, 15, 0, "3"},
        {0.125, FloatFormat::Fixed, 15, 2, "0,13"},
        {-0.004, FloatFormat::Fixed, 15, 2, "0,00"},
        {9.999, FloatFormat::Fixed, 15, 2, "10,00"},
        {0.0, FloatFormat::Fixed, 15, 3, "0,000"},
        // More integer digits than the precision: exponent form.
        {123456.0, FloatFormat::Fixed, 4, 2, "1,235E5"},
        {123456.0, FloatFormat::Fixed, 6, 2, "123456,00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.v, c.f, c.p, c.d), QString::fromUtf8(c.expected)) << c.v << " " << int(c.f);
}

TEST_F(Delphi, FormatFloatMasks)
{
    // Up to three sections split by ';' apply to positive, negative and zero values. The zero
    // section is chosen after rounding to the mask, so 0.001 under 0.00 gives the zero text.
    // Quoted text is copied as is, 'E-' shows only the minus sign, and '#' drops a leading zero,
    // so #.## of 0.5 gives ,5.
    const struct { const char* mask; double v; const char* expected; } cases[] = {
        {"0.00", 3.14159, "3,14"},
        {"0.00", 0.005, "0,01"},
        {"0.00", -1.5, "-1,50"},
        {"0.00", -0.001, "0,00"},
        {"0.00", 1234.5, "1234,50"},
        {"##0.0 %", 45.67, "45,7 %"},
        {"##0.0 %", 0.04, "0,0 %"},
        {"##0.# %", 45.0, "45 %"},
        {"##0.# %", 45.06, "45,1 %"},
        {"#,##0.00", 1234567.891, "1 234 567,89"},
        {"#,##0.00", 12.0, "12,00"},
        {"#,##0.00", -1234.5, "-1 234,50"},
        {"#,##0.###", 1234.5, "1 234,5"},
        {"#,##0.###", 0.5, "0,5"},
        {"#,##0", 999999.6, "1 000 000"},
        {"#,##0.0###", 1.5, "1,5"},
        {"#,##0.0###", 0.12345, "0,1235"},
        {"#,##0.0###", -2.0, "-2,0"},
        {"##0 %", 33.5, "34 %"},
        {"#,##0.###  ", 1234.0, "1 234  "},
        {"#.##", 0.5, ",5"},
        {"000", 5.0, "005"},
        {"0", 2.5, "3"},
        {"0", -0.4, "0"},
        {"00-00", 1234.0, "12-34"},
        {"0.00;(0.00)", -1.5, "(1,50)"},
        {"0.00;(0.00)", 1.5, "1,50"},
        {"0.00;(0.00);\"zéro\"", 0.001, "zéro"},
        {"0.00;;'nul'", 0.0, "nul"},
        {"0.00E+00", 1234.5, "1,23E+03"},
        {"0.00E-00", 0.0012345, "1,23E-03"},
        {"0.00E-00", 1234.5, "1,23E03"},
        {"0.0E+0", -1234.5, "-1,2E+3"},
        {"0.00E+00", 0.0, "0,00E+00"},
        {"\"Poids: \"0.0\" kg\"", 72.25, "Poids: 72,3 kg"},
        {"'x;y='0", 3.0, "x;y=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.mask), c.v), QString::fromUtf8(c.expected)) << c.mask << " " << c.v;
    // An empty mask formats as FloatToStr does, and a value too large for the mask's digits falls
    // back to exponent form.
    EXPECT_EQ(FormatFloat("", 2.5), "2,5");
    EXPECT_EQ(FormatFloat("0.00", 1e25), "1E25");
}

TEST_F(Delphi, DecimalSeparatorFollowsTheSetting)
{
    // Separators come from the global setting, so swapping them changes both output and input. A
    // comma is then refused as the decimal separator.
    FormatSettings s = frenchFormatSettings();
    s.DecimalSeparator = QLatin1Char('.');
    s.ThousandSeparator = QLatin1Char(',');
    setFormatSettings(s);
    EXPECT_EQ(Format("%.2f", {1.5}), "1.50");
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1,234.50");
    EXPECT_EQ(FloatToStr(0.25), "0.25");
    EXPECT_EQ(StrToFloat("0.25"), 0.25);
    EXPECT_THROW(StrToFloat("0,25"), ConvertError);
}

TEST_F(Delphi, StrKeepsThePointAndRightAligns)
{
    // Str always uses a point and right-aligns to the width without truncating. A negative decimal
    // count gives the exponent form with a leading space.
    EXPECT_EQ(Str(3.14159, 8, 2), "    3.14");
    EXPECT_EQ(Str(-2.5, 0, 0), "-3");
    EXPECT_EQ(Str(72.5, 0, 1), "72.5");
    EXPECT_EQ(Str(0.004, 5, 2), " 0.00");
    EXPECT_EQ(Str(1234.5, 3, 1), "1234.5");
    EXPECT_EQ(Str(1000.0, 0, -1), " 1.00000000000000E+0003");
    EXPECT_EQ(IntToStr(-12), "-12");
}

TEST_F(Delphi, TextToNumbers)
{
    // Under the French setting both comma and point are accepted as decimal separator and
    // surrounding spaces are allowed. Digits on only one side of the comma are enough.
    const struct { const char* s; double v; } good[] = {
        {"1,5", 1.5}, {"1.5", 1.5}, {" 2 ", 2.0}, {"-3", -3.0}, {"+4,25", 4.25}, {"1,5e3", 1500.0},
        {"1E-2", 0.01}, {",5", 0.5}, {"5,", 5.0},
    };
    for (const auto& c : good)
        EXPECT_DOUBLE_EQ(StrToFloat(c.s), c.v) << c.s;
    // TryStrToFloat leaves the variable untouched on failure, so it keeps 7. Thousand separators,
    // infinities, overflow and hexadecimal are refused.
    for (const char* bad : {"", " ", "abc", "1,2,3", "1 000", "1e", "e5", "--1", "1-", "inf", "nan", "1e999", "0x10"}) {
        double v = 7;
        EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
        EXPECT_EQ(v, 7);
        EXPECT_THROW(StrToFloat(bad), ConvertError) << bad;
    }

    // Hexadecimal is accepted with $ or 0x, and $FFFFFFFF wraps to -1 in 32 bits, while 2147483648
    // and $1FFFFFFFF are out of range. Leading spaces are accepted but trailing ones are not.
    const struct { const char* s; int v; } ints[] = {
        {"42", 42}, {"-7", -7}, {"+7", 7}, {"$FF", 255}, {"$ff", 255}, {"0x10", 16}, {" 12", 12},
        {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : ints)
        EXPECT_EQ(StrToInt(c.s), c.v) << c.s;
    for (const char* bad : {"", "12a", "12 ", "1.5", "2147483648", "$", "$1FFFFFFFF", "x1", "--1"}) {
        int v = 7;
        EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
        EXPECT_THROW(StrToInt(bad), ConvertError) << bad;
    }
}

TEST_F(Delphi, DatesAndTimes)
{
    const FormatSettings fr = frenchFormatSettings();
    EXPECT_EQ(DateToStr(QDate(2024, 3, 5), fr), "05/03/2024");
    EXPECT_EQ(TimeToStr(QTime(7, 8, 9), fr), "07:08:09");
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), fr), "05/03/2024");
    // DateTimeToStr leaves out a midnight time and appends any other.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0)), fr), "05/03/2024 14:30:00");

    // Parsing follows the setting's day-month order and accepts one-digit fields, '-' as separator
    // and a two-digit year, here read as 2024. A missing year takes the current year.
    EXPECT_EQ(StrToDate("5/3/2024", fr), QDate(2024, 3, 5));
    EXPECT_EQ(StrToDate("05/03/2024", fr), QDate(2024, 3, 5));
    EXPECT_EQ(StrToDate("05-03-24", fr), QDate(2024, 3, 5));
    EXPECT_EQ(StrToDate("5/3", fr), QDate(QDate::currentDate().year(), 3, 5));
    EXPECT_EQ(StrToDate("29/02/2024", fr), QDate(2024, 2, 29));
    // Impossible dates, trailing text and too many fields throw.
    for (const char* bad : {"31/02/2024", "abc", "", "5/3/2024 x", "1/2/3/4", "32/01/2024"})
        EXPECT_THROW(StrToDate(bad, fr), ConvertError) << bad;

    FormatSettings us = fr;
    // Changing ShortDateFormat changes both the field order used for parsing and the text written.
    us.ShortDateFormat = "M/d/yyyy";
    EXPECT_EQ(StrToDate("3/5/2024", us), QDate(2024, 3, 5));
    EXPECT_EQ(DateToStr(QDate(2024, 3, 5), us), "3/5/2024");
    FormatSettings iso = fr;
    iso.ShortDateFormat = "yyyy-MM-dd";
    EXPECT_EQ(StrToDate("2024-03-05", iso), QDate(2024, 3, 5));
}

TEST(DelphiSettings, FrenchSettingIsTheDefaultOfACLocale)
{
    const FormatSettings fr = frenchFormatSettings();
    EXPECT_EQ(fr.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(fr.ThousandSeparator, QLatin1Char(' '));
    EXPECT_EQ(fr.ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(fr.LongTimeFormat, "HH:mm:ss");
    // The locale setting is only checked for sanity, except that a C locale must fall back to the
    // French comma.
    const FormatSettings loc = localeFormatSettings();
    EXPECT_FALSE(loc.DecimalSeparator.isNull());
    EXPECT_NE(loc.DecimalSeparator, loc.ThousandSeparator);
    EXPECT_FALSE(loc.ShortDateFormat.isEmpty());
    if (QLocale::system().language() == QLocale::C) {
        EXPECT_EQ(loc.DecimalSeparator, QLatin1Char(','));
    }
}
