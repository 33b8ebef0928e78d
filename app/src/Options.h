#pragma once
// The options dialog's controls that the rest of the program reads while it runs: the current
// operator, the practice-software coupling switch and the colour-legend switch. They are read
// and written through this one accessor, which holds their design values until the dialog
// itself takes them over.
#include <QString>

namespace orvo99 {

struct OptionControls {
    bool exists = false;     // the options dialog has been created
    QString edUser;          // current operator (USER.PK_USE as text)
    bool cbLink = false;     // coupling with practice software
    bool cbSample = true;    // colour legend shown on the detail page
};

OptionControls& Options();

} // namespace orvo99
