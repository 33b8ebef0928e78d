#include "NameSearch.h"

#include <orvo/common/NameOrder.h>

namespace orvo99 {

bool NameSearch::find(const QString& typed)
{
    // a cursor moved since the last search stands where the user put it
    const dbe::Bookmark here = list_.GetBookmark();
    if (!searched_ || !(here == landed_))
        chosen_ = here;
    searched_ = true;
    bool found = true;
    if (orvo::common::searchLetters(typed).isEmpty())
        list_.First();
    else
        found = list_.Locate(field_, typed, dbe::loNameSearch);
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
