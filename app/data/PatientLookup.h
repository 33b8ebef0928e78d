#pragma once
// Finding a patient by name and birth date on a cursor ordered by "Patient_Existant", where an
// empty birth date is a value of its own (it matches only an empty birth date).
#include <QDate>
#include <QString>

namespace dbe { class Table; }

namespace orvo99 {

// Moves the cursor onto the first patient with that NOM and PRENOM and, when birth is given,
// that birth date (an invalid date matches an empty one); false, the cursor somewhere on the
// table, when there is none.
bool FindPatient(dbe::Table& t, const QString& nom, const QString& prenom, const QDate* birth);

} // namespace orvo99
