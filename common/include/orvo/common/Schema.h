#pragma once
// Table definitions shared by every program of the suite.
//
// A table is described by plain data: its fields in stored order (Paradox field kinds
// with their widths) and its indexes. The database engine (dbe) creates tables from
// these descriptions, and orvo-newdb writes a fresh database folder from them.

#include <QList>
#include <QString>
#include <QStringList>

namespace orvo::common {

// One field. `type` is the Paradox kind:
//   'A' alpha (size = width in characters)   'S' short integer    'I' long integer
//   'N' number (double)   'F' float (double)  '$' money (double)   'D' date   'T' time
//   '@' timestamp   'L' logical   'M' memo (size = characters kept in the row)
//   'B' binary blob   '+' autoincrement (long integer assigned on insert)
struct FieldSpec {
    QString name;
    char type = 'A';
    int size = 0;          // width for 'A' and 'M', 0 otherwise
    bool required = false;
};

// One index. The primary index has no name of its own (name empty or the key field)
// and is always unique. `fields` lists the index fields in order.
struct IndexSpec {
    QString name;
    QStringList fields;
    bool primary = false;
    bool unique = false;
    bool caseInsensitive = false;
    bool descending = false;
};

struct TableSpec {
    QString name;             // file name with extension, e.g. "Patient.DB"
    QList<FieldSpec> fields;  // stored order
    QList<IndexSpec> indexes; // primary first when there is one

    const FieldSpec* field(const QString& fieldName) const;   // case-insensitive, nullptr when absent
    const IndexSpec* index(const QString& indexName) const;   // case-insensitive, nullptr when absent
    const IndexSpec* primaryIndex() const;                     // nullptr when the table has none
    QStringList fieldNames() const;
};

// Layout A (current version 2).
const TableSpec& patientTableSpec();   // Patient.DB
const TableSpec& examenTableSpec();    // Examen.DB
const TableSpec& mesureTableSpec();    // Mesure.DB
const TableSpec& presTableSpec();      // Pres.DB
const TableSpec& profTableSpec();      // Prof.DB
const TableSpec& pathTableSpec();      // Path.DB
const TableSpec& userTableSpec();      // USER.DB
const TableSpec& clefsTableSpec();     // Clefs.db
const TableSpec& versionTableSpec();   // Version.db

// Acquisition rows (Data.DB, primary index on ID_Acq, with ZIPPED).
const TableSpec& dataTableSpec();
// Plate descriptions (Plates.db; fields read by position; indexes "Name" and "ID_Pla").
const TableSpec& platesTableSpec();
// Normality curves (REFVALUE.DB).
const TableSpec& refValueTableSpec();

// Examination archive hand-over tables.
const TableSpec& tmpPatTableSpec();    // TmpPat.DB
const TableSpec& tmpExaTableSpec();    // TmpExa.DB
const TableSpec& tmpMesTableSpec();    // TmpMes.DB
const TableSpec& tmpDataTableSpec();   // TmpData.DB

// Version 1 of layout A (before the upgrade): the same tables without the fields and
// with the old indexes the upgrade statements change. Used by tests of the upgrade.
const TableSpec& patientTableSpecV1();
const TableSpec& examenTableSpecV1();
const TableSpec& mesureTableSpecV1();
const TableSpec& dataTableSpecV1();
const TableSpec& presTableSpecV1();
const TableSpec& pathTableSpecV1();

// Layout A in the order the data module opens them: Patient, Examen, Mesure, Prof, Pres,
// Path, USER, Clefs, Version.
QList<const TableSpec*> allLayoutATables();
// Every table of a new database folder: layout A, Data, Plates, RefValue, the Tmp tables.
QList<const TableSpec*> allDatabaseTables();
// Layout B: the tables of layout A with a few more fields, Users.DB in the place of USER.DB,
// and the posture tables. Patient and Examen differ from layout A (DATE_PAT / DATE_EXA in
// the place of DATE, CLASSE); Mesure, Data, Path, Pres and Prof are layout A's.
const TableSpec& patientTableSpecB();  // Patient.DB
const TableSpec& examenTableSpecB();   // Examen.DB
const TableSpec& usersTableSpec();     // Users.DB (NOM, PASS_WD)
const TableSpec& posturoTableSpec();   // Posturo.DB: one posture recording, samples as float pairs
const TableSpec& jeuTableSpec();       // Jeu.DB: one exercise result
const TableSpec& normeTableSpec();     // Norme.DB: 30 reference values
const TableSpec& typeTableSpec();      // Type.DB: one acquisition protocol
// The ten fields' stems of a norm, in stored order (each with _Min, _Max, _Moy).
QStringList normeValueStems();
// Every table of a layout-B database folder: Patient, Examen, Mesure, Prof, Pres, Path,
// Users, Clefs, Version, Data, Posturo, Jeu, Norme, Type, Plates, RefValue.
QList<const TableSpec*> allLayoutBTables();

// Looks a table up by file name (case-insensitive, with or without extension); nullptr when unknown.
const TableSpec* findTableSpec(const QString& tableName);

// One row of Plates.db as delivered with a new database.
struct PlateRow {
    int idPla;          // plate type
    QString name;       // at most 20 characters
    int maxVp;
    int columns;
    int rows;
    double sensorWidthMm;
    double sensorHeightMm;
};
QList<PlateRow> deliveredPlates();

// One row of REFVALUE.DB as delivered with a new database.
struct RefValueRow {
    int type;
    int n;
    double minVal;
    double maxVal;
};
QList<RefValueRow> deliveredRefValues();

} // namespace orvo::common
