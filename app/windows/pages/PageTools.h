#pragma once
// What the main window's pages share: the current row's values as the pages show them, the edit
// state of a page's fields, the weight keys, and the library's number formats.
#include <QChar>
#include <QList>
#include <QString>

#include <cstdint>

class QLineEdit;
class QWidget;
namespace dbe { class Table; }

namespace orvo99::pagetools {

// The table is open and stands on a row.
bool hasCurrent(dbe::Table& t);
// A field of the current row as displayed (dates and times in the program's formats); empty
// without a row or a value.
QString fieldText(dbe::Table& t, const char* name);
int fieldInt(dbe::Table& t, const char* name);
// Writes a text into a field of the row being edited; an empty text clears the field.
void setFieldText(dbe::Table& t, const char* name, const QString& v);

// Fields that take input in the edit state only: edits and memos become read-only (a bound one
// then never starts an edit), other controls are disabled.
void setEditable(const QList<QWidget*>& controls, bool on);
// An edit or memo looks as it acts: white and taking the focus when it takes input (on), else
// on the window's colour and out of the focus chain. setEditable calls it; fields that never
// take input call it once.
void lookEditable(QWidget* w, bool on);

// The message of a weight that is not a positive number (to translate).
inline QString weightFormatText() { return QStringLiteral("Format incorrect pour le poids du patient ... Corrigez S.V.P. !"); }
// A weight may be typed with either separator: a full stop becomes a comma; anything but digits,
// the comma and backspace is discarded (a null character).
QChar weightKey(QChar c);
// Filters the keys typed into a weight field with weightKey while the field takes input.
void filterWeightKeys(QLineEdit* edit);

// A number format of the library ("%5.1f") and a value in it.
QString libFormat(int32_t (*get)(char*, int32_t));
QString formatValue(const QString& fmt, double v);

} // namespace orvo99::pagetools
