#pragma once
// The options dialog's controls that the rest of the program reads while it runs: the current
// operator, the practice-software coupling switch and the colour-legend switch. They are read
// and written through this one accessor; the options dialog keeps it in step with its controls.
#include <QString>

namespace orvo99 {

struct OptionControls {
    bool exists = false;     // the options dialog has been created
    QString edUser;          // current operator (USER.PK_USE as text)
    bool cbLink = false;     // coupling with practice software
    bool cbSample = true;    // colour legend shown on the detail page
};

OptionControls& Options();

// The current operator's key, written by the data module when its operator row moves: kept here
// and, once the options dialog exists, in its operator field (whose change filters the patients).
void setOperatorKey(const QString& key);

} // namespace orvo99
