#pragma once
// The statements of the statistics and the patient lists, without any widget: the statistics
// window and the list window run them through the data module's queries, the benchmark runs the
// same text on plain SQLite.
//
// Statistics kinds: 0 pathologies, 1 shoe sizes, 2 prescribers, 3 professions; each gives rows
// (Item, Cpt) for all patients, men ("M") or women ("F"). Pathologies and prescribers count
// distinct patients (a patient with three examinations of one pathology counts once);
// professions count patients; shoe sizes count patients by their trimmed size text, a size
// counting when it reads as a number above 0 ("38,5" as 38.5; "", "0", "0,0", "abc" do not),
// ordered by that number. Names are ordered by name. With an operator, every count (patients,
// examinations, measurements and the series) keeps that operator's rows only; the key is
// bound as :user, never pasted.
//
// Lists: the data module's list statements whose third line (the design's WHERE clause) is
// replaced by the name filter: the rows whose reference name (prescriber, pathology or profession
// Nom), in Unicode upper case, begins with the upper-cased filter text, bound as :p, so quotes,
// "%", "_" and "\" are plain characters; an empty filter lists every row.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace dbe { class Query; }

namespace orvo99::stats {

enum class Series { All, Male, Female };

struct Statement {
    QStringList sql;
    QVariantMap params; // name without the colon -> value
};

// The caption of a statistics kind ("Pathologies", "Pointures", "Prescripteurs", "Professions").
QString kindCaption(int kind);
// Whether the kind has the men and women series (all but the prescribers).
bool hasSexSeries(int kind);

Statement patientCount(std::optional<int> user);
Statement examCount(std::optional<int> user);
Statement measureCount(std::optional<int> user);
// The rows (Item, Cpt) of a kind and series; a kind without the series gives the total.
Statement series(int kind, Series s, std::optional<int> user);

// The reference name column the list filter compares: "Pres.Nom", "Path.Nom", "Prof.Nom".
QString listNameColumn(int kind);
// The list statement of a kind with the filter applied to its third line; design: the data
// module's statement of that kind (four lines).
Statement listStatement(const QStringList& design, int kind, const QString& filter);

// Puts a statement into a query (closed first) with its parameters bound.
void assign(dbe::Query& q, const Statement& st);
// The single value of a count statement run on a query.
int scalarCount(dbe::Query& q, const Statement& st);

} // namespace orvo99::stats
