#include "NameSearch.h"

#include <orvo/common/NameOrder.h>

namespace orvo99 {

QString NameSearch::currentName() const
{
    if (!list_.Active() || list_.IsEmpty())
        return QString();
    const dbe::Field* f = list_.FindField(field_);
    return f ? f->AsString() : QString();
}

bool NameSearch::find(const QString& typed)
{
    // a cursor moved since the last search stands where the user put it
    const dbe::Bookmark here = list_.GetBookmark();
    if (!searched_ || !(here == landed_))
        chosen_ = here;
    searched_ = true;
    const QString letters = orvo::common::searchLetters(typed);
    bool found = true;
    if (letters.isEmpty()) {
        list_.First();
    } else {
        // the row highlighted fits the text already: a namesake above it does not take its place
        const QString name = currentName();
        if (name.isEmpty() || !orvo::common::nameStartsWith(name, letters))
            found = list_.Locate(field_, typed, dbe::loNameSearch);
    }
    if (!found && chosen_.isValid() && !(list_.GetBookmark() == chosen_) && list_.BookmarkValid(chosen_))
        list_.GotoBookmark(chosen_);
    landed_ = list_.GetBookmark();
    return found;
}

void NameSearch::chosen()
{
    chosen_ = list_.GetBookmark();
    landed_ = chosen_;
}

} // namespace orvo99
