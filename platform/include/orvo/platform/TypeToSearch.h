#pragma once
// A list of names with a search box: what is typed while the list has the focus goes to the box,
// as if typed there (the box takes the focus, its text selected, so the first key starts a new
// search), and the list does not jump by itself. Its own keyboard search would go to the next row
// whose text starts with the key, leaving a row the text fits (a namesake chosen for the next one).
#include <functional>

class QAbstractItemView;
class QLineEdit;

namespace orvo::platform {

// Installs the hand-over on the list (the filter belongs to it). showSearch, when given, is run
// before the box takes the focus (a box on a page that is not shown); a box that stays hidden
// takes nothing and the list keeps the key.
void sendTypingToSearch(QAbstractItemView* list, QLineEdit* search, std::function<void()> showSearch = {});

} // namespace orvo::platform
