// Table definitions of the database, written once for every program.
#include <orvo/common/Schema.h>

namespace orvo::common {

// Linear search ignoring case, so index definitions that write "Nom" still find the field "NOM".
// Returns the first match, or nullptr.
const FieldSpec* TableSpec::field(const QString& fieldName) const
{
    for (const FieldSpec& f : fields)
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

// Primary indexes are skipped, since they carry an empty name; use primaryIndex for them. Unknown
// names give nullptr.
const IndexSpec* TableSpec::index(const QString& indexName) const
{
    for (const IndexSpec& i : indexes)
        if (!i.primary && i.name.compare(indexName, Qt::CaseInsensitive) == 0) return &i;
    return nullptr;
}

// Returns the first index marked primary, or nullptr for tables defined without indexes, such as
// Clefs.db and Version.db.
const IndexSpec* TableSpec::primaryIndex() const
{
    for (const IndexSpec& i : indexes)
        if (i.primary) return &i;
    return nullptr;
}

// Returns the names in declaration order.
QStringList TableSpec::fieldNames() const
{
    QStringList out;
    for (const FieldSpec& f : fields) out << f.name;
    return out;
}

namespace {

// Shorthands for field definitions: A and M take a size and F leaves it at 0. The type letter is
// stored as given, and the last member is always false.
FieldSpec A(const char* n, int size) { return FieldSpec{QString::fromLatin1(n), 'A', size, false}; }
FieldSpec M(const char* n, int size) { return FieldSpec{QString::fromLatin1(n), 'M', size, false}; }
FieldSpec F(const char* n, char type) { return FieldSpec{QString::fromLatin1(n), type, 0, false}; }

// A primary index has no name, covers one field and sets true in the slot that secondary fills
// from unique, so every primary index is unique. Its last two flags are false.
IndexSpec primary(const char* field) { return IndexSpec{QString(), {QString::fromLatin1(field)}, true, true, false, false}; }
// A secondary index is never primary; unique and ci default to false.
IndexSpec secondary(const char* name, QStringList fields, bool unique = false, bool ci = false)
{
    return IndexSpec{QString::fromUtf8(name), std::move(fields), false, unique, ci, false};
}

// v1 selects the older definition. It lacks FLAG, FLAG1 and FLAG2 and has two non-unique named
// indexes, while the current definition has a single unique one.
TableSpec makePatient(bool v1)
{
    TableSpec t;
    t.name = QStringLiteral("Patient.DB");
    t.fields = {F("PK_PAT", '+'), F("FK_USE", 'I'), F("DATE", 'D'), A("NOM", 30), A("PRENOM", 30), F("BIRTHDT", 'D'),
                A("BIRTHPLACE", 30), A("SEXE", 1), A("ADRESSE", 60), A("CP", 15), A("VILLE", 30), A("TELOFF", 30),
                A("TELPRV", 30), F("FK_PRO", 'I'), M("NOTE", 240), A("POINTURE", 6), A("POIDS", 6), A("TAILLE", 6)};
    if (!v1) t.fields << A("FLAG", 1) << F("FLAG1", 'I') << F("FLAG2", 'I');
    t.indexes << primary("PK_PAT");
    if (v1) {
        t.indexes << secondary("DOSSIER", {"PK_PAT"}) << secondary("Patient Existant", {"NOM", "PRENOM", "BIRTHDT"});
    } else {
        // the fields as the upgrade statement writes them, so that upgraded and new
        // databases carry the same definition
        t.indexes << secondary("Patient_Existant", {"Nom", "Prenom", "BirthDT"}, true);
    }
    return t;
}

// Both forms share the three indexes. Only the current form adds VP, FLAG1 and FLAG2, giving 16
// fields instead of 13.
TableSpec makeExamen(bool v1)
{
    TableSpec t;
    t.name = QStringLiteral("Examen.DB");
    t.fields = {F("PK_EXA", '+'), F("FK_USE", 'I'), F("FK_PAT", 'I'), F("FK_PRE", 'I'), F("FK_PTH", 'I'), F("DATE", 'D'),
                A("INTITULE", 60), A("POIDS", 6), A("TAILLE", 6), A("POINTURE", 6), F("PRESCDT", 'D'), A("PRESC", 60),
                M("NOTE", 50)};
    if (!v1) t.fields << F("VP", 'I') << F("FLAG1", 'I') << F("FLAG2", 'I');
    t.indexes = {primary("PK_EXA"), secondary("IDDate", {"FK_PAT", "DATE"}), secondary("FK_PAT", {"FK_PAT"})};
    return t;
}

// The current form adds FLAG1 and FLAG2, giving 13 fields against 11. Only v1 also indexes HEURE
// on its own.
TableSpec makeMesure(bool v1)
{
    TableSpec t;
    t.name = QStringLiteral("Mesure.DB");
    t.fields = {F("PK_MES", '+'), F("FK_USE", 'I'), F("HEURE", 'T'), F("FK_EXA", 'I'), A("TYPE", 1), F("FK_DAT", 'I'),
                F("NBIMAGE", 'I'), F("DUREE", 'N'), F("FREQUENCE", 'N'), F("DIAGONALE", 'L'), M("NOTE", 50)};
    if (!v1) t.fields << F("FLAG1", 'I') << F("FLAG2", 'I');
    t.indexes = {primary("PK_MES"), secondary("IDHeure", {"FK_EXA", "HEURE"}), secondary("FK_EXA", {"FK_EXA"})};
    if (v1) t.indexes << secondary("HEURE", {"HEURE"});
    return t;
}

// Only the current form adds IDENT; the unique ci index is the same in both.
TableSpec makePres(bool v1)
{
    TableSpec t;
    t.name = QStringLiteral("Pres.DB");
    t.fields = {F("PK_PRE", '+'), A("NOM", 30), A("PRENOM", 30), A("ADRESSE", 60), A("CP", 15), A("VILLE", 30), A("TEL", 30)};
    if (!v1) t.fields << A("IDENT", 15);
    t.indexes = {primary("PK_PRE"), secondary("Prescripteur existant", {"NOM", "PRENOM"}, true, true)};
    return t;
}

// Both forms have the same two fields. v1 adds a plain NOM index beside the unique one.
TableSpec makePath(bool v1)
{
    TableSpec t;
    t.name = QStringLiteral("Path.DB");
    t.fields = {F("PK_PTH", '+'), A("NOM", 60)};
    t.indexes = {primary("PK_PTH"), secondary("Pathologie existante", {"NOM"}, true, true)};
    if (v1) t.indexes << secondary("NOM", {"NOM"});
    return t;
}

TableSpec makeData(bool v1)
{
    TableSpec t;
    t.name = QStringLiteral("Data.DB");
    t.fields = {F("ID_Acq", '+'), F("TypeAcq", 'S'), F("NbImages", 'S'), F("Frequence", 'S'), F("DimImage", 'S'),
                F("ID_Pla", 'I'), F("Poids", 'N'), F("Data", 'B')};
    // The current form adds VP, I1 to I8 and ZIPPED, giving 8 + 1 + 8 + 1 = 18 fields against 8.
    if (!v1) {
        t.fields << F("VP", 'I');
        // Built without the F helper because the names are generated.
        for (int i = 1; i <= 8; ++i) t.fields << FieldSpec{QStringLiteral("I%1").arg(i), 'I', 0, false};
        t.fields << F("ZIPPED", 'I');
    }
    t.indexes = {primary("ID_Acq")};
    return t;
}

} // namespace

// Each accessor builds its table on the first call in a function-local static, which is
// initialised once even under concurrent calls. The returned reference stays valid for the rest of
// the program. These six give the current definitions.
const TableSpec& patientTableSpec() { static const TableSpec t = makePatient(false); return t; }
const TableSpec& examenTableSpec() { static const TableSpec t = makeExamen(false); return t; }
const TableSpec& mesureTableSpec() { static const TableSpec t = makeMesure(false); return t; }
const TableSpec& presTableSpec() { static const TableSpec t = makePres(false); return t; }
const TableSpec& pathTableSpec() { static const TableSpec t = makePath(false); return t; }
const TableSpec& dataTableSpec() { static const TableSpec t = makeData(false); return t; }

// The same six tables in their v1 form, held in separate statics so both forms can be used side by
// side.
const TableSpec& patientTableSpecV1() { static const TableSpec t = makePatient(true); return t; }
const TableSpec& examenTableSpecV1() { static const TableSpec t = makeExamen(true); return t; }
const TableSpec& mesureTableSpecV1() { static const TableSpec t = makeMesure(true); return t; }
const TableSpec& presTableSpecV1() { static const TableSpec t = makePres(true); return t; }
const TableSpec& pathTableSpecV1() { static const TableSpec t = makePath(true); return t; }
const TableSpec& dataTableSpecV1() { static const TableSpec t = makeData(true); return t; }

const TableSpec& profTableSpec()
{
    // The aggregate order is name, fields, indexes.
    static const TableSpec t{QStringLiteral("Prof.DB"), {F("PK_PRO", '+'), A("Nom", 60)},
                             {primary("PK_PRO"), secondary("Profession existante", {"Nom"}, true, true)}};
    return t;
}

const TableSpec& userTableSpec()
{
    static const TableSpec t{QStringLiteral("USER.DB"), {F("PK_USE", '+'), A("NOM", 30)},
                             {primary("PK_USE"), secondary("Utilisateur existant", {"NOM"}, true, true)}};
    return t;
}

const TableSpec& clefsTableSpec()
{
    // Defined without indexes, so primaryIndex returns nullptr.
    static const TableSpec t{QStringLiteral("Clefs.db"), {A("Nom", 120), A("Adresse", 255), A("Tel", 255)}, {}};
    return t;
}

const TableSpec& versionTableSpec()
{
    static const TableSpec t{QStringLiteral("Version.db"), {A("NomTable", 32), F("Version", 'N')}, {}};
    return t;
}

const TableSpec& platesTableSpec()
{
    // read by position: identifier, name, max VP, columns, rows, sensor width, sensor height
    static const TableSpec t{QStringLiteral("Plates.db"),
                             {F("ID_Pla", 'I'), A("Name", 20), F("MaxVP", 'S'), F("NbCol", 'S'), F("NbRow", 'S'),
                              F("SensorWidth", 'N'), F("SensorHeight", 'N')},
                             {primary("ID_Pla"), secondary("Name", {"Name"}, true, true), secondary("ID_Pla", {"ID_Pla"}, true)}};
    return t;
}

const TableSpec& refValueTableSpec()
{
    static const TableSpec t{QStringLiteral("REFVALUE.DB"),
                             {F("ID", '+'), F("Type", 'S'), F("N", 'S'), F("MinVal", 'N'), F("MaxVal", 'N')},
                             {primary("ID")}};
    return t;
}

const TableSpec& tmpPatTableSpec()
{
    // Holds the columns of Patient.DB in a different order, starting with NOM, PRENOM and BIRTHDT,
    // and without FK_PRO and FLAG.
    static const TableSpec t{QStringLiteral("TmpPat.DB"),
                             {A("NOM", 30), A("PRENOM", 30), F("BIRTHDT", 'D'), F("PK_PAT", '+'), F("FK_USE", 'I'), F("DATE", 'D'),
                              A("BIRTHPLACE", 30), A("SEXE", 1), A("ADRESSE", 60), A("CP", 15), A("VILLE", 30), A("TELOFF", 30),
                              A("TELPRV", 30), M("NOTE", 240), A("POINTURE", 6), A("POIDS", 6), A("TAILLE", 6), F("FLAG1", 'I'),
                              F("FLAG2", 'I')},
                             {primary("PK_PAT")}};
    return t;
}

const TableSpec& tmpExaTableSpec()
{
    // Holds the columns of Examen.DB in a different order, without FK_PRE and FK_PTH. Besides the
    // key, only FK_PAT is indexed.
    static const TableSpec t{QStringLiteral("TmpExa.DB"),
                             {F("FLAG2", 'I'), F("DATE", 'D'), A("INTITULE", 60), F("PK_EXA", '+'), F("FK_PAT", 'I'), F("FK_USE", 'I'),
                              A("POIDS", 6), A("TAILLE", 6), A("POINTURE", 6), F("PRESCDT", 'D'), A("PRESC", 60), M("NOTE", 50),
                              F("FLAG1", 'I'), F("VP", 'I')},
                             {primary("PK_EXA"), secondary("FK_PAT", {"FK_PAT"})}};
    return t;
}

const TableSpec& tmpMesTableSpec()
{
    // Holds the columns of Mesure.DB without FLAG1 and FLAG2. DUREE and FREQUENCE use the type
    // letter F here instead of N.
    static const TableSpec t{QStringLiteral("TmpMes.DB"),
                             {F("PK_MES", '+'), F("HEURE", 'T'), M("NOTE", 50), A("TYPE", 1), F("NBIMAGE", 'I'), F("DUREE", 'F'),
                              F("FREQUENCE", 'F'), F("FK_EXA", 'I'), F("FK_DAT", 'I'), F("FK_USE", 'I'), F("DIAGONALE", 'L')},
                             {primary("PK_MES"), secondary("FK_EXA", {"FK_EXA"})}};
    return t;
}

const TableSpec& tmpDataTableSpec()
{
    // Holds the columns of Data.DB without I1 to I8. Poids uses F, and ZIPPED is spelled Zipped.
    static const TableSpec t{QStringLiteral("TmpData.DB"),
                             {F("ID_Acq", '+'), F("TypeAcq", 'S'), F("NbImages", 'S'), F("Frequence", 'S'), F("DimImage", 'S'),
                              F("ID_Pla", 'I'), F("Poids", 'F'), F("Data", 'B'), F("VP", 'I'), F("Zipped", 'I')},
                             {primary("ID_Acq")}};
    return t;
}

const TableSpec& patientTableSpecB()
{
    // Shares its file name with patientTableSpec but has a different layout: it adds DOSSIER and
    // CLASSE and names the date DATE_PAT. findTableSpec never returns it, because
    // allDatabaseTables does not list it.
    static const TableSpec t{QStringLiteral("Patient.DB"),
                             {F("PK_PAT", '+'), F("FK_USE", 'I'), A("DOSSIER", 15), F("DATE_PAT", 'D'), A("NOM", 30),
                              A("PRENOM", 30), F("BIRTHDT", 'D'), A("BIRTHPLACE", 30), A("SEXE", 1), A("ADRESSE", 60),
                              A("CP", 15), A("VILLE", 30), A("TELOFF", 30), A("TELPRV", 30), F("FK_PRO", 'I'),
                              M("NOTE", 240), A("POINTURE", 6), A("POIDS", 6), A("TAILLE", 6), A("FLAG", 1),
                              F("FLAG1", 'I'), F("FLAG2", 'I'), F("CLASSE", 'I')},
                             {primary("PK_PAT"), secondary("Patient_Existant", {"Nom", "Prenom", "BirthDT"}, true)}};
    return t;
}

const TableSpec& examenTableSpecB()
{
    // Likewise adds CLASSE and renames the date to DATE_EXA, and the IDDate index follows the new
    // name.
    static const TableSpec t{QStringLiteral("Examen.DB"),
                             {F("PK_EXA", '+'), F("FK_USE", 'I'), F("DATE_EXA", 'D'), F("FK_PAT", 'I'), A("INTITULE", 60),
                              A("POIDS", 6), A("TAILLE", 6), A("POINTURE", 6), F("FK_PRE", 'I'), F("PRESCDT", 'D'),
                              A("PRESC", 60), M("NOTE", 50), F("FK_PTH", 'I'), F("FLAG1", 'I'), F("FLAG2", 'I'),
                              F("VP", 'I'), F("CLASSE", 'I')},
                             {primary("PK_EXA"), secondary("IDDate", {"FK_PAT", "DATE_EXA"}), secondary("FK_PAT", {"FK_PAT"})}};
    return t;
}

const TableSpec& usersTableSpec()
{
    // Same fields as USER.DB plus PASS_WD, under the file name Users.DB.
    static const TableSpec t{QStringLiteral("Users.DB"), {F("PK_USE", '+'), A("NOM", 30), A("PASS_WD", 30)},
                             {primary("PK_USE"), secondary("Utilisateur existant", {"NOM"}, true, true)}};
    return t;
}

const TableSpec& posturoTableSpec()
{
    static const TableSpec t{QStringLiteral("Posturo.DB"),
                             {F("ID_Acq", '+'), F("TypeAcq", 'I'), F("ID_Pla", 'S'), A("CodeType", 30), F("Frequence", 'S'),
                              F("TypePatient", 'S'), A("Situation", 10), F("Data", 'B'), A("Pointure", 6), F("Duree", 'I'),
                              A("Taille", 6), F("FK_Norm", 'I')},
                             {primary("ID_Acq")}};
    return t;
}

const TableSpec& jeuTableSpec()
{
    static const TableSpec t{QStringLiteral("Jeu.DB"),
                             {F("PK_JEU", '+'), A("DATE_JEU", 10), A("TIME", 8), F("FK_PAT", 'I'), F("TYPE", 'S'),
                              A("NIVEAU", 30), A("SCORE", 6), A("NOTE", 50), F("Flag", 'I'), F("SURFACE", 'B'),
                              F("FK_USE", 'I'), F("ID_Pla", 'I')},
                             {primary("PK_JEU"), secondary("FK_PAT", {"FK_PAT"})}};
    return t;
}

QStringList normeValueStems()
{
    // Ten stems; normeTableSpec expands each one into three fields.
    return {"SURF", "LONG", "XMoy", "YMoy", "LFS", "VarVit", "VFY", "ROMBERG", "AN02X", "AN02Y"};
}

const TableSpec& normeTableSpec()
{
    // Built in a lambda because the loop needs statements. 2 fixed fields plus 10 stems × 3
    // suffixes give 32 fields, named SURF_Min, SURF_Max, SURF_Moy and so on.
    static const TableSpec t = [] {
        TableSpec n;
        n.name = QStringLiteral("Norme.DB");
        n.fields = {F("PK_NORME", '+'), A("NOM", 30)};
        for (const QString& stem : normeValueStems())
            for (const char* suffix : {"_Min", "_Max", "_Moy"})
                n.fields << FieldSpec{stem + QLatin1String(suffix), 'F', 0, false};
        n.indexes = {primary("PK_NORME"), secondary("Norme existante", {"NOM"}, true, true)};
        return n;
    }();
    return t;
}

const TableSpec& typeTableSpec()
{
    static const TableSpec t{QStringLiteral("Type.DB"),
                             {F("PK_TYPE", '+'), A("CODE", 30), A("DUREE", 5), F("FREQ", 'I'), F("NB_MESURES", 'S'),
                              A("MES_1", 10), A("MES_2", 10), A("MES_3", 10), A("MES_4", 10), F("FK_NORM_1", 'I'),
                              F("FK_NORM_2", 'I'), F("FK_NORM_3", 'I'), F("FK_NORM_4", 'I')},
                             {primary("PK_TYPE"), secondary("Protocole existant", {"CODE"}, true, true)}};
    return t;
}

QList<const TableSpec*> allLayoutBTables()
{
    // The 16 tables of layout B: its own Patient, Examen and Users definitions plus the current
    // shared ones, with no v1 or Tmp tables.
    return {&patientTableSpecB(), &examenTableSpecB(), &mesureTableSpec(), &profTableSpec(), &presTableSpec(),
            &pathTableSpec(), &usersTableSpec(), &clefsTableSpec(), &versionTableSpec(), &dataTableSpec(),
            &posturoTableSpec(), &jeuTableSpec(), &normeTableSpec(), &typeTableSpec(), &platesTableSpec(),
            &refValueTableSpec()};
}

QList<const TableSpec*> allLayoutATables()
{
    // The 9 tables of layout A.
    return {&patientTableSpec(), &examenTableSpec(), &mesureTableSpec(), &profTableSpec(), &presTableSpec(),
            &pathTableSpec(), &userTableSpec(), &clefsTableSpec(), &versionTableSpec()};
}

QList<const TableSpec*> allDatabaseTables()
{
    // Layout A plus Data, Plates, RefValue and the four Tmp tables, 16 in all. The list is built
    // anew on each call, but the pointers in it stay stable.
    QList<const TableSpec*> all = allLayoutATables();
    all << &dataTableSpec() << &platesTableSpec() << &refValueTableSpec() << &tmpPatTableSpec() << &tmpExaTableSpec()
        << &tmpMesTableSpec() << &tmpDataTableSpec();
    return all;
}

// Matches ignoring folder, extension and case. "/db/PATIENT.db" becomes "PATIENT" and returns
// patientTableSpec, and "tmpexa" alone finds TmpExa.DB. Everything from the first dot on is
// dropped, so "a.b.DB" looks for "a". Layout-B-only tables such as Jeu.DB or Users.DB give
// nullptr.
const TableSpec* findTableSpec(const QString& tableName)
{
    QString n = tableName;
    const int slash = int(n.lastIndexOf('/'));
    if (slash >= 0) n = n.mid(slash + 1);
    const int dot = int(n.indexOf('.'));
    const QString base = dot >= 0 ? n.left(dot) : n;
    for (const TableSpec* t : allDatabaseTables()) {
        const QString tb = t->name.left(int(t->name.indexOf('.')));
        if (tb.compare(base, Qt::CaseInsensitive) == 0) return t;
    }
    return nullptr;
}

QList<PlateRow> deliveredPlates()
{
    // identifier = plate type: 1..3 port plates, 4 and 8 the "fenwa" family, 5 and 6 the
    // "QMR38" family (type 7 is not a plate)
    return {
        {1, QStringLiteral("PORT16"), 255, 16, 16, 10.0, 10.0},
        {2, QStringLiteral("PORT24"), 255, 24, 16, 10.0, 10.0},
        {3, QStringLiteral("PORT32"), 255, 32, 32, 10.0, 10.0},
        {4, QStringLiteral("fenwa"), 255, 64, 64, 7.62, 7.62},
        {5, QStringLiteral("QMR38"), 255, 48, 48, 8.0, 8.0},
        {6, QStringLiteral("QMR38-XL"), 255, 96, 48, 8.0, 8.0},
        {8, QStringLiteral("fenwa-XL"), 255, 128, 64, 7.62, 7.62},
    };
}

QList<RefValueRow> deliveredRefValues()
{
    // normality bands of the five gait curves, 20 points each (percent of the step)
    QList<RefValueRow> out;
    const double base[5][2] = {{20.0, 60.0}, {0.5, 1.5}, {1.0, 3.0}, {0.2, 1.2}, {-10.0, 10.0}};
    for (int type = 0; type < 5; ++type) {
        for (int n = 1; n <= 20; ++n) {
            // x runs from 0 at point 1 to 1 at point 20, and bump is symmetric, so points n and
            // 21−n get the same band.
            const double x = double(n - 1) / 19.0;
            const double bump = 4.0 * x * (1.0 - x);   // 0 at the ends, 1 in the middle
            // Curves 0 to 3 narrow toward both ends. At point 1 bump is 0, so curve 0 spans 0 to
            // 18 (60 × 0.3). At point 10, x = 9/19 ≈ 0.474 and bump ≈ 0.997, giving about 19.9 to
            // 59.9. Curve 4 keeps −10 to 10 at every point.
            const double lo = base[type][0] * (type == 4 ? 1.0 : bump);
            const double hi = base[type][1] * (type == 4 ? 1.0 : (0.3 + 0.7 * bump));
            out << RefValueRow{type, n, lo, hi};
        }
    }
    return out;
}

} // namespace orvo::common
