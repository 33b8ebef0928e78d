/*
 * Turns each statistics request into a Statement, SQL lines plus named parameters, and runs it on
 * a dbe::Query. The count statements and series() build the text. Conditions are collected in a
 * list and joined into one WHERE clause, so the sex and operator filters combine with any kind.
 * listStatement() edits the data module's own list text. assign() and scalarCount() are the only
 * places that touch a query, and they load a statement and bind its parameters.
 */
#include "StatQueries.h"

#include <dbe/Query.h>

namespace orvo99::stats {

namespace {

// Called only when the series is not All, so any series other than Male gives "F".
QString sexCode(Series s) { return s == Series::Male ? QStringLiteral("M") : QStringLiteral("F"); }

// "WHERE a AND b ..." of the conditions given, or an empty line without any.
QString where(const QStringList& conditions) {
    // For example, {"A", "B"} gives "WHERE A AND B", and an empty list gives an empty line.
    return conditions.isEmpty() ? QString() : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// With operator 7 this gives "SELECT COUNT(*) FROM Patient" and "WHERE FK_USE = :user" with user
// bound to 7; without an operator it has the first line only.
Statement count(const QString& table, std::optional<int> user) {
    Statement st;
    st.sql << QStringLiteral("SELECT COUNT(*) FROM %1").arg(table);
    if (user) {
        st.sql << QStringLiteral("WHERE FK_USE = :user");
        st.params.insert(QStringLiteral("user"), *user);
    }
    return st;
}

} // namespace

QString kindCaption(int kind) {
    switch (kind) {
    case 0: return QStringLiteral("Pathologies");
    case 1: return QStringLiteral("Pointures");
    case 2: return QStringLiteral("Prescripteurs");
    case 3: return QStringLiteral("Professions");
    default: return QString();
    }
}

bool hasSexSeries(int kind) { return kind != 2; }

Statement patientCount(std::optional<int> user) { return count(QStringLiteral("Patient"), user); }
Statement examCount(std::optional<int> user) { return count(QStringLiteral("Examen"), user); }
Statement measureCount(std::optional<int> user) { return count(QStringLiteral("Mesure"), user); }

Statement series(int kind, Series s, std::optional<int> user) {
    // The prescriber kind always gives the total, even when a sex series is asked for.
    if (!hasSexSeries(kind))
        s = Series::All;
    Statement st;
    QStringList cond;
    if (s != Series::All) {
        cond << QStringLiteral("Patient.SEXE = :sex");
        st.params.insert(QStringLiteral("sex"), sexCode(s));
    }
    if (user) {
        cond << QStringLiteral("Patient.FK_USE = :user");
        st.params.insert(QStringLiteral("user"), *user);
    }
    // Separators are spaces and commas only: " 38,5 " becomes 38.5, while "abc" casts to 0 and is
    // dropped by the "> 0" condition.
    const QString size = QStringLiteral("CAST(replace(trim(Patient.POINTURE), ',', '.') AS REAL)");
    switch (kind) {
    case 0:
        st.sql << QStringLiteral("SELECT Path.Nom AS Item, COUNT(DISTINCT Examen.FK_PAT) AS Cpt")
               << QStringLiteral("FROM (Examen INNER JOIN Path ON Examen.FK_PTH = Path.PK_PTH) INNER JOIN Patient ON "
                                 "Examen.FK_PAT = Patient.PK_PAT")
               << where(cond) << QStringLiteral("GROUP BY Path.Nom") << QStringLiteral("ORDER BY Path.Nom COLLATE ORVO_NAME");
        break;
    case 1:
        // Prepended, so the size test leads the WHERE clause, ahead of the sex and operator
        // conditions.
        cond.prepend(size + QStringLiteral(" > 0"));
        st.sql << QStringLiteral("SELECT trim(Patient.POINTURE) AS Item, COUNT(*) AS Cpt") << QStringLiteral("FROM Patient")
               << where(cond) << QStringLiteral("GROUP BY trim(Patient.POINTURE)")
               << QStringLiteral("ORDER BY MIN(%1), Item").arg(size);
        break;
    case 2:
        st.sql << QStringLiteral("SELECT Pres.Nom AS Item, COUNT(DISTINCT Examen.FK_PAT) AS Cpt, Pres.Prenom")
               << QStringLiteral("FROM (Examen INNER JOIN Pres ON Examen.FK_PRE = Pres.PK_PRE) INNER JOIN Patient ON "
                                 "Examen.FK_PAT = Patient.PK_PAT")
               << where(cond) << QStringLiteral("GROUP BY Pres.Nom, Pres.Prenom")
               << QStringLiteral("ORDER BY Pres.Nom COLLATE ORVO_NAME, Pres.Prenom COLLATE ORVO_NAME");
        break;
    default:
        // Patients with no profession key above 0 are left out before the join is counted.
        cond.prepend(QStringLiteral("Patient.FK_PRO > 0"));
        st.sql << QStringLiteral("SELECT Prof.Nom AS Item, COUNT(Patient.FK_PRO) AS Cpt")
               << QStringLiteral("FROM Prof INNER JOIN Patient ON Prof.PK_PRO = Patient.FK_PRO") << where(cond)
               << QStringLiteral("GROUP BY Prof.Nom") << QStringLiteral("ORDER BY Prof.Nom COLLATE ORVO_NAME");
        break;
    }
    return st;
}

// These column numbers follow the list statements, not the statistics kinds: 0 compares
// prescribers, 1 pathologies, and any other kind professions.
QString listNameColumn(int kind) {
    switch (kind) {
    case 0: return QStringLiteral("Pres.Nom");
    case 1: return QStringLiteral("Path.Nom");
    default: return QStringLiteral("Prof.Nom");
    }
}

Statement listStatement(const QStringList& design, int kind, const QString& filter) {
    Statement st;
    st.sql = design;
    // Pads a shorter design to four lines so that index 2 exists to be replaced.
    while (st.sql.size() < 4)
        st.sql << QString();
    if (filter.isEmpty()) {
        st.sql[2].clear();
    } else {
        // Filter "du" binds :p as "DU" and keeps names whose first two upper-cased characters are
        // "DU".
        st.sql[2] = QStringLiteral("WHERE substr(ORVO_UPPER(%1), 1, length(:p)) = :p").arg(listNameColumn(kind));
        st.params.insert(QStringLiteral("p"), filter.toUpper());
    }
    return st;
}

void assign(dbe::Query& q, const Statement& st) {
    // An open query is closed before its SQL text is replaced.
    if (q.Active())
        q.Close();
    q.SQL = st.sql;
    // Parameters are bound after the new text is set, each looked up by its name without the
    // colon.
    for (auto it = st.params.begin(); it != st.params.end(); ++it)
        q.ParamByName(it.key())->Value = it.value();
}

int scalarCount(dbe::Query& q, const Statement& st) {
    assign(q, st);
    // A null or non-numeric result reads as 0.
    return q.scalar().toInt();
}

} // namespace orvo99::stats
