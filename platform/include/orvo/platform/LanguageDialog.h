#pragma once
// The language choice of a translation dictionary: a list of the dictionary's languages
// (French first) with OK and Cancel, run through the dialog service under the id
// "LanguageDialog".
#include <QDialog>

class QListWidget;

namespace orvo::base { class Dictionary; }

namespace orvo::platform {

class LanguageDialog : public QDialog {
    Q_OBJECT
public:
    explicit LanguageDialog(const orvo::base::Dictionary& dictionary, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    // The row chosen (the language index), -1 when none.
    int chosen() const;

private:
    QListWidget* list_;
};

// Asks for a language of the dictionary; on OK the dictionary takes it and true is returned.
// Cancel, or a dictionary without languages, changes nothing and gives false.
bool chooseLanguage(orvo::base::Dictionary& dictionary, QWidget* parent = nullptr);

} // namespace orvo::platform
