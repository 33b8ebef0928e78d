#pragma once
// The options dialog's controls that the rest of the program reads while it runs: the current
// operator, the operator filter, the practice-software coupling switch and the colour-legend
// switch. They are read and written through this one accessor; the options dialog keeps it in
// step with its controls.
#include <QString>

#include <functional>
#include <optional>

namespace orvo99 {

struct OptionControls {
    bool exists = false;     // the options dialog has been created
    QString edUser;          // current operator (USER.PK_USE as text)
    bool cbLink = false;     // coupling with practice software
    bool cbSample = false;   // colour legend shown on the detail page ("Légende des couleurs")
    bool cbUserFilter = false; // "Filtrer les données par utilisateur": statistics of edUser only
};

OptionControls& Options();

// The options dialog's own controls while it lives: it gives this link when it is created and takes
// it back when it is destroyed. Without it, the values above answer.
struct OptionsDialogLink {
    std::function<void(const QString& key)> setOperator;   // the operator field's text
    std::function<bool()> userFilterChecked;              // the operator filter's check box
};
void setOptionsDialogLink(OptionsDialogLink link);

// The current operator's key, written by the data module when its operator row moves: kept here
// and, once the options dialog exists, in its operator field (whose change filters the patients).
void setOperatorKey(const QString& key);

// The operator new rows take (patients, examinations, measurements, imports): the current
// operator's key when the operator table holds that row, else 0 (no operator).
int currentOperatorKey();

// The operator whose data the statistics count: nothing while the operator filter is off;
// the operator key as a number otherwise (0 when the key is no number). The filter switch is
// read from the options dialog's check box when the dialog exists, else from Options().
std::optional<int> userFilterKey();

// The practice-software import (coupling): reads the exchange file of the kind (170 EXCHANGE.TXT,
// 171 COUPLAGE.INI) and answers what it found: no command (the caller may try the other file),
// commands whose patient is now the current one (the caller shows it), or commands whose patient
// cannot be shown (the import said why; the caller changes nothing). The coupling installs it at
// the start (exchange::installExchangeImport) and the options dialog and the main window's notice
// run it (ImportExchangeFile of the options dialog); until then it reads nothing; tests replace it
// (true is a patient shown).
enum ExchangeOutcome : int { eoNoCommand = 0, eoPatientShown = 1, eoNotShown = 2 };
using ExchangeImport = std::function<int(int kind, const QString& file)>;
void setExchangeImport(ExchangeImport import);
const ExchangeImport& exchangeImport();

} // namespace orvo99
