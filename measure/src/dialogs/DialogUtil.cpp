/*
 * Reads and shapes the numeric line edits of the parameter dialogs: integer and decimal parsing,
 * key filtering, rounding, and the read-only look.
 */
#include "dialogs/DialogUtil.h"

#include "draw/Colors.h"

#include <QPalette>
#include <cmath>

namespace orvobox::dialogutil {

int64_t fieldInteger(const QLineEdit* edit, int64_t emptyValue) {
    const QString t = edit->text().trimmed();
    if (t.isEmpty()) return emptyValue;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    // Text that does not parse, such as "12a" or a number beyond 64 bits, gives 0, not emptyValue.
    return ok ? v : 0;
}

double fieldNumber(const QLineEdit* edit, bool* ok) {
    QString t = edit->text().trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool good = false;
    double v = t.toDouble(&good);
    // Text that parses to infinity or NaN counts as a failure and gives 0.
    if (!good || !std::isfinite(v)) {
        good = false;
        v = 0.0;
    }
    if (ok) *ok = good;
    return v;
}

bool numericKeyAllowed(const QString& text) {
    // Empty key text passes; text of two or more characters, such as a composed input, is refused.
    if (text.size() != 1) return text.isEmpty();
    const QChar c = text.at(0);
    if (!c.isPrint() && c != QChar(8)) return true; // navigation and control keys are not characters
    return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QChar(8);
}

int64_t roundEven(double v) {
    // Values that are not finite, or beyond ±9e18 near the int64 limit, give 0 rather than an
    // out-of-range conversion.
    if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0;
    // nearbyint follows the current rounding mode, round-half-to-even by default: 2.5 gives 2 and
    // 3.5 gives 4.
    return int64_t(std::nearbyint(v));
}

void setEditable(QLineEdit* edit, bool editable) {
    edit->setReadOnly(!editable);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, editable ? QColor(Qt::white) : pal.color(QPalette::Button));
    edit->setPalette(pal);
}

} // namespace orvobox::dialogutil
