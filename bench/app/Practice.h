#pragma once
// The practice of the benchmarks: 10,000 patients, 30,000 examinations and 100,000 measurements
// (with their Data rows; other sizes on demand), 40 pathologies, 200 prescribers, 60 professions and 5 operators, the
// patients and examinations spread over them (sexes, shoe sizes with and without ",5", some
// none), generated through dbe batch moves into a new practice folder.
#include <dbe/Dbe.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <cstdio>

namespace benchpractice {

constexpr int Patients = 10000, Exams = 30000, Measures = 100000;
// The reference rows the patients and examinations point to (a key of 0: none).
constexpr int Pathologies = 40, Prescribers = 200, Professions = 60, Operators = 5;

inline void batch(const QString& folder, const QString& table, const QString& select)
{
    dbe::Query q(folder);
    q.SQL << select;
    q.Open();
    dbe::Table dest(folder, table);
    dest.Open();
    dbe::BatchMove bm;
    bm.Source = &q;
    bm.Destination = &dest;
    bm.Mode = dbe::BatchMode::Append;
    bm.Execute();
    std::printf("  %s: %d rows\n", qPrintable(table), bm.MovedCount());
}

// How many patients, examinations and measurements a generated practice holds.
struct Size {
    int patients = Patients, exams = Exams, measures = Measures;
};

inline void generate(const QString& dir, Size size = {})
{
    std::printf("generating the practice in %s ...\n", qPrintable(dir));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString bin = QCoreApplication::applicationDirPath();
    QProcess::execute(bin + "/orvo-newdb", {dir + "/DATA", "--backup", dir + "/DATA.BAK"});
    const QString data = dir + "/DATA";
    // One static picture of the 16 x 16 port plate, the same for every acquisition.
    QByteArray frame(256, '\0');
    for (int r = 3; r < 13; ++r)
        for (int c = 5; c < 10; ++c)
            frame[r * 16 + c] = char(40 + (r * 7 + c * 3) % 150);
    const QString blob = "X'" + QString::fromLatin1(frame.toHex()) + "'";
    const QString seq = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ";
    batch(data, "Patient.DB",
          seq.arg(size.patients) +
              "SELECT i AS PK_PAT, 'NOM' || substr('0000' || i, -5) AS NOM, 'Prenom' || (i % 97) AS PRENOM, "
              "date('1950-01-01', '+' || (i % 18000) || ' days') AS BIRTHDT, date('now') AS DATE, '70' AS POIDS, "
              "CASE i % 3 WHEN 0 THEN 'M' WHEN 1 THEN 'F' ELSE NULL END AS SEXE, "
              "CASE WHEN i % 11 = 0 THEN NULL ELSE (33 + i % 14) || CASE WHEN i % 4 = 0 THEN ',5' ELSE '' END END AS POINTURE, "
              "1 + i % " + QString::number(Operators) + " AS FK_USE, i % " + QString::number(Professions + 1) + " AS FK_PRO, "
              "'A' AS FLAG FROM n");
    batch(data, "Examen.DB",
          seq.arg(size.exams) +
              "SELECT i AS PK_EXA, ((i - 1) % " + QString::number(size.patients) + ") + 1 AS FK_PAT, "
              "date('now', '-' || (i % 900) || ' days') AS DATE, 'Examen ' || i AS INTITULE, '70' AS POIDS, "
              "i % " + QString::number(Pathologies + 1) + " AS FK_PTH, i % " + QString::number(Prescribers + 1) + " AS FK_PRE, "
              "1 + i % " + QString::number(Operators) + " AS FK_USE FROM n");
    batch(data, "Data.DB",
          seq.arg(size.measures) + "SELECT i AS ID_Acq, 0 AS TypeAcq, 1 AS NbImages, 1 AS Frequence, 256 AS DimImage, "
                              "1 AS ID_Pla, 70.0 AS Poids, " + blob + " AS Data, 100 AS VP, 0 AS ZIPPED FROM n");
    batch(data, "Mesure.DB",
          seq.arg(size.measures) + "SELECT i AS PK_MES, ((i - 1) % " + QString::number(size.exams) + ") + 1 AS FK_EXA, "
                              "time('08:00:00', '+' || (i % 36000) || ' seconds') AS HEURE, 'S' AS TYPE, i AS FK_DAT, "
                              "1 AS NBIMAGE, 0.0 AS DUREE, 1.0 AS FREQUENCE, 1 + i % " + QString::number(Operators) + " AS FK_USE FROM n");
    batch(data, "Path.DB", seq.arg(Pathologies) + "SELECT i AS PK_PTH, 'Pathologie ' || substr('00' || i, -2) AS NOM FROM n");
    batch(data, "Pres.DB", seq.arg(Prescribers) +
                               "SELECT i AS PK_PRE, 'PRESCRIPTEUR' || substr('000' || i, -3) AS NOM, 'Prenom' || i AS PRENOM FROM n");
    batch(data, "Prof.DB", seq.arg(Professions) + "SELECT i AS PK_PRO, 'Profession ' || substr('00' || i, -2) AS Nom FROM n");
    batch(data, "USER.DB", seq.arg(Operators) + "SELECT i AS PK_USE, 'Operateur ' || i AS NOM FROM n");
}


} // namespace benchpractice
