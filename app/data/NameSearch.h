#pragma once
// The incremental search of a list of names (the browser, the export wizard, the reference
// editors, the deletion wizard). Each change of the text typed moves the list's cursor onto the
// first row, in the list's order, whose name starts with the letters and digits typed, whatever
// the case, accents, punctuation and blanks on either side ("obr" and "o'b" find "O'Brien",
// "dup" finds "du Pont"); an empty text, the first row. A row highlighted whose name starts with
// the text already stays, so that typing a namesake's name keeps the namesake the list stood on
// (a patient preselected, or clicked). A text that no name starts with puts the cursor back on
// the row the user had chosen (the row it stood on when the search began, or the row chosen in
// the list since), so that the list highlights nothing the user did not choose.
#include <dbe/DataSet.h>

#include <QString>

namespace orvo99 {

class NameSearch {
public:
    NameSearch(dbe::DataSet& list, QString field) : list_(list), field_(std::move(field)) {}
    // The text typed changed. True when a name starts with it (the cursor stands on one); false
    // when none does (the cursor back on the row chosen). Raises the engine's errors.
    bool find(const QString& typed);
    // The user chose the cursor's row in the list (a click): a search that finds nothing goes back
    // to it.
    void chosen();

private:
    QString currentName() const;
    dbe::DataSet& list_;
    QString field_;
    // the row the user chose, and the row the last search left the cursor on
    dbe::Bookmark chosen_, landed_;
    bool searched_ = false;
};

} // namespace orvo99
