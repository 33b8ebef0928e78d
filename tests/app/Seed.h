/*
 * Writes reference, patient, examination and measurement rows straight into a folder's table files
 * and reads single values back. Each method opens its own dbe::Table on folder_, appends or
 * locates one row, and returns the key read after Post. The keys returned by ref, patient and exam
 * become the foreign keys of later calls, from patient to exam to measure.
 */
#pragma once
// Rows for the reference, statistics and list tests, written straight into the table files of a
// practice folder (the data module's queries read the files; its cursors see them after Refresh).
#include <dbe/Dbe.h>

#include <QDate>
#include <QString>
#include <QVariant>

namespace orvo99::test {

class Seed {
public:
    explicit Seed(QString folder) : folder_(std::move(folder)) {}

    // A row of Prof, Path, USER (name) or Pres (name and first name); returns its key.
    int ref(const QString& table, const QString& name, const QString& firstName = QString()) {
        dbe::Table t(folder_, table);
        t.Open();
        t.Append();
        // The name goes into field 1 and the key is read from field 0. The table's key must
        // therefore be its first field and the name its second.
        t.Fields(1)->setAsString(name);
        // A null QString skips PRENOM; an empty but non-null one writes an empty PRENOM.
        if (!firstName.isNull())
            t.FieldByName(QStringLiteral("PRENOM"))->setAsString(firstName);
        t.Post();
        return t.Fields(0)->AsInteger();
    }
    // A zero user or prof is still written as the foreign key value.
    struct Patient {
        QString nom = {};
        QString prenom = QStringLiteral("Jean");
        QString sexe = {};
        QString pointure = {};
        int user = 0;
        int prof = 0;
        QDate birth = QDate(1970, 1, 2);
        QString note = {};
    };
    int patient(const Patient& p) {
        dbe::Table t(folder_, QStringLiteral("Patient.DB"));
        t.Open();
        t.Append();
        t.FieldByName(QStringLiteral("NOM"))->setAsString(p.nom);
        t.FieldByName(QStringLiteral("PRENOM"))->setAsString(p.prenom);
        t.FieldByName(QStringLiteral("SEXE"))->setAsString(p.sexe);
        t.FieldByName(QStringLiteral("POINTURE"))->setAsString(p.pointure);
        t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(p.user);
        t.FieldByName(QStringLiteral("FK_PRO"))->setAsInteger(p.prof);
        // An invalid date, such as QDate(), leaves BIRTHDT unwritten.
        if (p.birth.isValid())
            t.FieldByName(QStringLiteral("BIRTHDT"))->setAsDate(p.birth);
        t.FieldByName(QStringLiteral("NOTE"))->setAsString(p.note);
        t.Post();
        return t.FieldByName(QStringLiteral("PK_PAT"))->AsInteger();
    }
    int exam(int patient, int path, int pres, int user = 0, const QString& title = QStringLiteral("Bilan"),
             const QString& note = QString(), const QDate& date = QDate(2020, 5, 6)) {
        dbe::Table t(folder_, QStringLiteral("Examen.DB"));
        t.Open();
        t.Append();
        t.FieldByName(QStringLiteral("FK_PAT"))->setAsInteger(patient);
        t.FieldByName(QStringLiteral("FK_PTH"))->setAsInteger(path);
        t.FieldByName(QStringLiteral("FK_PRE"))->setAsInteger(pres);
        t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(user);
        t.FieldByName(QStringLiteral("DATE"))->setAsDate(date);
        t.FieldByName(QStringLiteral("INTITULE"))->setAsString(title);
        t.FieldByName(QStringLiteral("NOTE"))->setAsString(note);
        t.Post();
        return t.FieldByName(QStringLiteral("PK_EXA"))->AsInteger();
    }
    // Always writes a static row of type S, with no FK_DAT.
    int measure(int exam, int user) {
        dbe::Table t(folder_, QStringLiteral("Mesure.DB"));
        t.Open();
        t.Append();
        t.FieldByName(QStringLiteral("FK_EXA"))->setAsInteger(exam);
        t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(user);
        t.FieldByName(QStringLiteral("TYPE"))->setAsString(QStringLiteral("S"));
        t.Post();
        return t.FieldByName(QStringLiteral("PK_MES"))->AsInteger();
    }
    // A field of the row whose key field has key (null when there is none).
    QVariant value(const QString& table, const QString& keyField, int key, const QString& field) {
        dbe::Table t(folder_, table);
        t.Open();
        if (!t.Locate(keyField, key))
            return {};
        // The value comes from the row that Locate made current.
        return t.FieldByName(field)->Value();
    }

private:
    QString folder_;
};

} // namespace orvo99::test
