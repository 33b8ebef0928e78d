#pragma once
// Finding a patient by name and birth date on a cursor ordered by "Patient_Existant", where an
// empty birth date is a value of its own (it matches only an empty birth date).
#include <QDate>
#include <QString>

namespace dbe { class DataSet; class Table; }

namespace orvo99 {

class TF_Data;

// Moves the cursor onto the first patient with that NOM and PRENOM and, when birth is given,
// that birth date (an invalid date matches an empty one); false, the cursor somewhere on the
// table, when there is none.
bool FindPatient(dbe::Table& t, const QString& nom, const QString& prenom, const QDate* birth);

// As FindPatient, with NOM and PRENOM compared folded: the patient written exactly so first,
// else the first in the cursor's order whose folded names are the same.
bool FindPatientByName(dbe::Table& t, const QString& nom, const QString& prenom, const QDate* birth);

// The patient a question or a message is about, so that namesakes are told apart: NOM, PRENOM
// and the birth date ("LEGRAND Hélène, né(e) le 03/09/1962", or "…, sans date de naissance") of
// the row the cursor stands on; empty without one.
QString PatientNamed(dbe::DataSet& patient);
QString PatientNamed(const QString& nom, const QString& prenom, const QDate& birth);

// Makes the patient of that key the data module's current patient. When the operator filter
// hides it, the filter lets that patient through too. False, the cursor left where it was,
// when there is no such patient.
bool ShowPatient(TF_Data& data, qint64 key);

} // namespace orvo99
