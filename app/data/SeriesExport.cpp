/*
 * Writes a posture acquisition's results as semicolon-separated text and saves whole files.
 * appendFixed52 prints numbers with five significant digits and two decimals, working on the
 * decimal digits of the value. It hands only non-finite values, and values with more than five
 * integer digits, to FloatToStrF. postureSeriesText asks the library for the summary and for each
 * image's results per side. writeWholeFile writes through QSaveFile.
 */
#include "SeriesExport.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>

#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <cstring>

namespace orvo99 {

namespace {

// Keeps the first keep digits of a decimal (digits[0..n), value 0.d1d2... x 10^exp), rounding
// half away from zero on the next digit, then drops trailing zeros (as the Delphi routines do).
void roundDigits(char* digits, int& n, int& exp, int keep)
{
    if (keep >= n)
        return;
    if (keep < 0) {
        n = 0;
        exp = 0;
        return;
    }
    const bool up = digits[keep] >= '5';
    n = keep;
    if (up) {
        int i = n - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        // Every kept digit was 9: the carry adds a leading 1 and raises the exponent. For example,
        // 0.995 kept to 2 digits gives "1" with exp 1.
        if (i < 0) {
            std::memmove(digits + 1, digits, size_t(n));
            digits[0] = '1';
            ++n;
            ++exp;
        } else {
            ++digits[i];
        }
    }
    while (n > 0 && digits[n - 1] == '0')
        --n;
    if (n == 0)
        exp = 0;
}

} // namespace

void appendFixed52(QByteArray& out, double v, char decimalSeparator)
{
    // The value to 17 significant digits, rounded to five, then to two decimals.
    char digits[24];
    int n = 0, exp = 0;
    if (std::isfinite(v) && v != 0.0) {
        char buf[64];
        // Sixteen decimals in scientific form give 17 significant digits.
        const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 16);
        const char* p = buf;
        for (; p < res.ptr && *p != 'e'; ++p)
            if (*p != '.')
                digits[n++] = *p;
        int e10 = 0;
        if (p < res.ptr)
            std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e10);
        // exp is for the 0.d1d2… form, one more than the scientific exponent: 123.4 is 1.234e2, so
        // exp is 3.
        exp = e10 + 1;
        while (n > 0 && digits[n - 1] == '0')
            --n;
        if (n == 0)
            exp = 0;
        roundDigits(digits, n, exp, 5);
    }
    // 99999.7 rounds to five digits as "1" with exp 6, so it goes to the general routine.
    if (!std::isfinite(v) || exp > 5) {
        // Beyond five integer digits (exponent form) and the special values: the general routine.
        out += orvo::common::FloatToStrF(v, orvo::common::FloatFormat::Fixed, 5, 2).toLatin1();
        return;
    }
    // This keeps the integer digits plus two decimals. 123.456 becomes 12346 after the first
    // rounding and prints as 123.46.
    roundDigits(digits, n, exp, exp + 2);
    auto digitAt = [&](int i) { return i >= 0 && i < n ? digits[i] : '0'; };
    // A sign only when digits remain: -0.001 rounds to nothing and prints 0.00.
    if (std::signbit(v) && n > 0)
        out += '-';
    // digitAt pads with '0' outside the kept digits: 0.05 is "5" with exp -1, so it prints 0, then
    // digitAt(-1) and digitAt(0), giving 0.05.
    if (exp > 0)
        for (int i = 0; i < exp; ++i)
            out += digitAt(i);
    else
        out += '0';
    out += decimalSeparator;
    out += digitAt(exp);
    out += digitAt(exp + 1);
}

namespace {

void appendNumber(QByteArray& out, const OVReal48& v, char decimalSeparator)
{
    appendFixed52(out, OVReal48ToDouble(v), decimalSeparator);
}

} // namespace

QByteArray postureSeriesText(int32_t id, int imageCount, uint8_t foot)
{
    // The decimal separator follows the program's format settings; fields are always separated by
    // ';'.
    const char sep = char(orvo::common::formatSettings().DecimalSeparator.toLatin1());
    QByteArray out;
    out.reserve(qsizetype(100) * (imageCount + 2));
    OVReal48 summary[3] = {};
    // The summary is asked for under image number imageCount+1; its second and third values are
    // written as P max and P moy.
    OVResult(id, uint16_t(imageCount + 1), foot, summary);
    out += "P max;";
    appendNumber(out, summary[1], sep);
    out += ";P moy;";
    appendNumber(out, summary[2], sep);
    out += "\r\n"
           "left bottom area;left bottom thrust;left bottom distrib;left up area;left up thrust;left up distrib;"
           "right bottom area;right bottom thrust;right bottom distrib;right up area;right up thrust;right up distrib"
           "\r\n";
    for (int image = 1; image <= imageCount; ++image) {
        OVReal48 up[2][3] = {}, bottom[2][3] = {};
        for (int side = 0; side < 2; ++side)
            OVResultDet(id, uint16_t(image), uint8_t(side + 1), up[side], bottom[side]);
        bool first = true;
        for (int side = 0; side < 2; ++side)
            for (const OVReal48* part : {bottom[side], up[side]})
                for (int k = 0; k < 3; ++k) {
                    if (!first)
                        out += ';';
                    first = false;
                    appendNumber(out, part[k], sep);
                }
        out += "\r\n";
    }
    return out;
}

bool writeWholeFile(const QString& fileName, const QByteArray& bytes, QString& error)
{
    QSaveFile f(fileName);
    // On any failure the error text is read before cancelWriting, and the target file keeps its
    // former content.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

} // namespace orvo99
