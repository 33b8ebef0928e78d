#pragma once
// Qt's own texts (the file, print and colour dialogs, message-box and dialog buttons, the
// edit menus of text fields) in the program's language: Qt's translations ("qtbase_<language>.qm"
// in Qt's translations folder, Debian package qt6-translations-l10n) installed in the running
// application. Every program calls it once its language is known.
#include <QString>

namespace orvo::base {

class Dictionary;

// language: a language of a translation dictionary's header ("Français", "English",
// "Deutsch" ...), in English or in itself, or a locale name ("fr", "de_DE"); empty is French,
// the programs' own language. A later call replaces what an earlier one installed. Returns
// whether Qt's translation of that language was loaded; false for English (Qt's own texts)
// and for a language Qt has no translation of, which then shows Qt's English texts.
bool installQtTranslations(const QString& language);
// The same for the dictionary's current language (French when it is not loaded).
bool installQtTranslations(const Dictionary& dictionary);

} // namespace orvo::base
