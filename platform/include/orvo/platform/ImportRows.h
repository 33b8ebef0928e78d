#pragma once
// What the importers of the programs share when they copy rows from another database: the
// message of a failed step, field reads and copies by name that tolerate a
// field the other side lacks, moves of a source cursor onto a key, and the test that a folder is
// not the program's own database. No widgets here.
#include <dbe/Dbe.h>
#include <orvo/platform/ErrorText.h>

#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>

namespace orvo::platform {

// The progress hooks every importer takes, over its own counts: `pump` keeps the windows
// answering, `started` and `progress` drive a progress bar, `counted` shows the added counts and
// `report` takes one line of the report.
template <class Counts>
struct ImportHooks {
    std::function<void()> pump;
    std::function<void(int max)> started;
    std::function<void(int position)> progress;
    std::function<void(const Counts&)> counted;
    std::function<void(const QString& line)> report;
};


// The message of a failed step: "<text> : <identifying text>", two line breaks, the error.
QString StepMessage(const QString& text, const QString& ident, const QString& error);

// A field's text, or "" when the dataset has no such field.
QString fieldText(dbe::DataSet& t, const char* field);
// A field's value, or a null value when the dataset has no such field.
QVariant fieldValue(dbe::DataSet& t, const char* field);
// Copies a field by name (into `target` when given) when both sides have it: a null stays null,
// blobs as bytes, texts as texts (cut to the destination's width), the rest as values.
void copyField(dbe::DataSet& from, dbe::DataSet& to, const char* field, const char* target = nullptr);
// Moves an open cursor onto the first row whose field equals key; false (the cursor left where
// it was) when the cursor is closed, the key null, or no row matches.
bool seekRow(dbe::Table& t, const char* field, const QVariant& key);
// Shows only the rows whose integer field equals key (none for a null key) and stands on the
// first. The key goes into the filter as a number, never as text.
void filterOn(dbe::Table& t, const char* field, const QVariant& key);

// A reference row (operator, profession, pathology, prescriber) matched by name: the key field of
// the row of `table` (ordered on its name index) whose index fields equal `names`; else a row is
// appended, filled by `fill`, posted, `added` called, and its key returned. Names all empty: a null
// key and nothing added. A failed append: the row cancelled, `failed` called, a null key.
QVariant findOrAddReference(dbe::Table& table, const QStringList& names, const char* keyField,
                            const std::function<void()>& fill, const std::function<void()>& added,
                            const std::function<void(const std::exception&)>& failed);

// The references of a patient (operator, profession) and of an examination (pathology,
// prescriber) in a source database, matched by name in the destination's tables (on their name
// indexes) or added there. Each key function moves the source table onto the row the source row
// refers to; a reference without a name gives no key (0 for the operator) and adds nothing.
struct ReferenceTables {
    dbe::Table *srcUser = nullptr, *srcProf = nullptr, *srcPath = nullptr, *srcPres = nullptr;
    dbe::Table *dstUser = nullptr, *dstProf = nullptr, *dstPath = nullptr, *dstPres = nullptr;
    bool copyPassword = false;   // the operator's PASS_WD comes along (layout B)
    enum Kind { User, Profession, Pathology, Prescriber };
    std::function<void(Kind)> added;
    // the step's text, the identifying text and the error of a reference that could not be added
    std::function<void(const QString& text, const QString& ident, const std::exception& e)> failed;

    int userKey(dbe::DataSet& patient);
    QVariant professionKey(dbe::DataSet& patient);
    QVariant pathologyKey(dbe::DataSet& examination);
    QVariant prescriberKey(dbe::DataSet& examination);
};

// Whether folder is the program's own database folder (appDir + "DATA", whatever its case),
// compared as canonical paths: another spelling, a link or ".." naming it counts as the same.
bool isProgramDatabase(const QString& folder, const QString& appDir);

} // namespace orvo::platform
