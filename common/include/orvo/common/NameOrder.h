#pragma once
// The order of names as a French reader expects it in a list: letters compared without their
// case or accents ("du Pont", "Dupond", "Durand", "Étienne", "Étudiant", "Zoé"), then, between
// names that read alike, the unaccented before the accented and the exact characters last, so
// that two names are equal only when they are the same text.
//
// The database engine orders its text keys with compareNames, and the incremental searches look
// for nameSearchKey(typed text): a search lands on the first name that starts with the letters
// typed, whatever the case and accents on either side. Look-ups that match names "as the same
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

// The key an incremental search looks for: the typed text with its accents removed, in upper
// case; it orders before every name that starts with it once folded.
QString nameSearchKey(QStringView typed);

} // namespace orvo::common
