#pragma once
// The order of names as a French reader expects it in a list: letters compared without their
// case or accents ("du Pont", "Dupond", "Durand", "Étienne", "Étudiant", "Zoé"), then, between
// names that read alike, the unaccented before the accented and the exact characters last, so
// that two names are equal only when they are the same text.
//
// The database engine orders its text keys with compareNames. An incremental search lands on the
// first name of its list that starts with the letters and digits typed (nameStartsWith), whatever
// the case, accents, punctuation and blanks on either side. Look-ups that match names "as the same
// person" compare foldName of both sides.
#include <QString>
#include <QStringView>

namespace orvo::common {

// The name as it is compared first: accents and other marks removed, ligatures spelt out
// ("Œ" -> "oe", "æ" -> "ae", "ß" -> "ss"), lower case. Punctuation and blanks stay.
QString foldName(QStringView name);

// Whether two names read alike (equal once folded): "O'Brien" and "O'BRIEN", "Zoé" and "ZOE".
bool sameName(QStringView a, QStringView b);

// A total order on texts: the folded names, then the names in lower case with their accents,
// then the texts themselves (code unit by code unit; with caseInsensitive, ASCII letters taken
// in lower case, as SQLite's NOCASE does). Zero exactly when the texts are equal (or, with
// caseInsensitive, equal but for the case of ASCII letters).
int compareNames(QStringView a, QStringView b, bool caseInsensitive = false);

// What an incremental search compares of a text: its letters and digits folded as foldName folds
// them, the punctuation and blanks left out ("O'Brien" -> "obrien", "du Pont" -> "dupont").
QString searchLetters(QStringView text);

// Whether a name starts with the letters of a search (searchLetters of the text typed): "O'Brien"
// starts with "obr", "du Pont" with "dup". Every name starts with no letters.
bool nameStartsWith(QStringView name, QStringView letters);

} // namespace orvo::common
