// Helpers shared by the library's parameter dialogs.
#pragma once

#include <QLineEdit>
#include <QString>
#include <cstdint>

namespace orvobox::dialogutil {

// The integer in a field: empty gives emptyValue, text that is not an integer gives 0.
int64_t fieldInteger(const QLineEdit* edit, int64_t emptyValue);
// A duration field with commas read as points; ok tells whether the text was a number.
double fieldNumber(const QLineEdit* edit, bool* ok);
// True for a key the numeric fields accept (digits, '.', ',', backspace).
bool numericKeyAllowed(const QString& text);
// Nearest integer, halves to even.
int64_t roundEven(double v);
// A Windows-like edit: read-only with the button face, or editable on white (colour 35).
void setEditable(QLineEdit* edit, bool editable);

} // namespace orvobox::dialogutil
