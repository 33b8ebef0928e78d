#pragma once
// Translation dictionaries (ORVO99.MLD, OrvoBox.mld). The texts of a window are translated by
// orvo::platform::translateWidgets (<orvo/platform/WidgetTranslation.h>).
//
// File format: UTF-8 text (a UTF-8 byte-order mark is skipped), lines end with LF or CR LF.
//   - The first line that is neither blank nor a comment is the header: the names of the
//     languages, separated by TAB characters. Column 0 is the French text, the key; the
//     language index of a column is its position (0 French, 1 the second column, ...).
//     Example header: "Français<TAB>English<TAB>Deutsch".
//   - Every following line is one entry: the French text, then its translation in each
//     language, TAB-separated. A missing or empty column means "no translation": the
//     French text is used. Extra columns beyond the header are ignored.
//   - Within a field, "\t" stands for a TAB, "\n" for a line break, "\r" for a carriage
//     return and "\\" for a backslash; "\#" at the start of a key for a '#' (any other
//     "\x" is kept as written).
//   - Lines starting with '#' are comments; blank lines are skipped.
//   - When a key appears twice, the later line wins.
// Keys match exactly (case, '&' accelerators and blanks included); a text with leading or
// trailing blanks that has no entry of its own is looked up without them and the blanks are
// put back around the translation.
#include <QHash>
#include <QString>
#include <QStringList>

namespace orvo::base {

class Dictionary {
public:
    Dictionary() = default;
    // Reads the file; false (and the dictionary left empty) when it cannot be read or has
    // no header line. The language index is kept.
    bool load(const QString& path);
    // Same as load, from text already read.
    bool loadFromText(const QString& text);
    void clear();
    bool isLoaded() const { return !languages_.isEmpty(); }
    QString fileName() const { return file_; }
    QString errorString() const { return error_; }

    // Header names, French first; empty when nothing is loaded.
    QStringList languages() const { return languages_; }
    // Index 0 is French; an index without a column still selects French texts.
    void setLanguage(int index);
    // By header name (case-insensitive); false and unchanged when the name is unknown.
    bool setLanguage(const QString& name);
    int language() const { return language_; }
    int entryCount() const { return int(entries_.size()); }

    // The text in the current language; french itself when the language is French, the
    // dictionary is not loaded, or the entry or its column is missing or empty.
    QString translate(const QString& french) const;
    // Whether an entry with a non-empty translation exists for the current language.
    bool hasTranslation(const QString& french) const;

private:
    QString lookup(const QString& french) const; // null when no translation

    QStringList languages_;
    QHash<QString, QStringList> entries_;
    int language_ = 0;
    QString file_;
    QString error_;
};

// The program's dictionary (ORVO99.MLD for the main program).
Dictionary& appDictionary();
// appDictionary().translate(french)
QString translateText(const QString& french);

} // namespace orvo::base
