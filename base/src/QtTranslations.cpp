/*
 * Installs Qt's own translation of its texts for a language named by the program, and first
 * removes whatever an earlier call installed, so calls can repeat. Two function-local statics hold
 * the installed translators: one loaded from Qt's translations folder, and, for French only, a
 * small completion translator that supplies a few file-dialog texts. localeOf turns a free-form
 * language name into a QLocale. The Dictionary overload picks that name from the dictionary's list
 * of languages.
 */
#include <orvo/base/QtTranslations.h>

#include <orvo/base/Dictionary.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace orvo::base {

namespace {

// QCoreApplication does not own an installed translator, so this static keeps it alive until the
// next call removes it.
std::unique_ptr<QTranslator>& installed()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// Qt's own texts that its French translation leaves in English and that the programs show (the
// type column of Qt's file dialog).
class FrenchCompletion : public QTranslator {
public:
    // No file is ever loaded, so the base class would report this translator as empty; answering
    // false makes it count as holding texts.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        static const struct { const char *context, *source, *french; } texts[] = {
            {"QAbstractFileIconProvider", "Folder", "Dossier"},
            {"QAbstractFileIconProvider", "Drive", "Lecteur"},
            {"QAbstractFileIconProvider", "File", "Fichier"},
            {"QAbstractFileIconProvider", "%1 File", "Fichier %1"},
            {"QFileSystemModel", "Folder", "Dossier"},
            {"QFileSystemModel", "Drive", "Lecteur"},
            {"QFileSystemModel", "File", "Fichier"},
        };
        // An empty QString means "no translation", so Qt falls back to another translator or to
        // the source text.
        if (!context || !sourceText)
            return {};
        // Linear scan on context and source together: ("QFileSystemModel", "Folder") gives
        // "Dossier"; "%1 File" keeps its placeholder, so "Fichier %1" can still be filled by arg.
        for (const auto& t : texts)
            if (qstrcmp(context, t.context) == 0 && qstrcmp(sourceText, t.source) == 0)
                return QString::fromUtf8(t.french);
        return {};
    }
};

std::unique_ptr<QTranslator>& completion()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// The locale a language name stands for: a locale name, or a language's name in English or
// in itself (accents and letter case aside); French when empty; C when unknown.
QLocale localeOf(const QString& language)
{
    const QString name = language.trimmed();
    if (name.isEmpty())
        return QLocale(QLocale::French);
    // Takes names such as "de" or "fr_FR"; a name QLocale does not know yields the C language.
    const QLocale byCode(name);
    if (byCode.language() != QLocale::C)
        return byCode;
    // NFD splits an accented letter into its base letter and a combining mark, and isLetter drops
    // the mark: "Français" becomes "francais".
    auto plain = [](const QString& s) {
        QString out;
        for (const QChar c : s.normalized(QString::NormalizationForm_D))
            if (c.isLetter())
                out += c.toLower();
        return out;
    };
    const QString wanted = plain(name);
    // Compares with each Qt language's English name and native name, so "Deutsch" or "german" both
    // give German.
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto lang = QLocale::Language(l);
        if (plain(QLocale::languageToString(lang)) == wanted || plain(QLocale(lang).nativeLanguageName()) == wanted)
            return QLocale(lang);
    }
    return QLocale::c();
}

} // namespace

bool installQtTranslations(const QString& language)
{
    auto& current = installed();
    // Both earlier translators are removed and freed before anything new is installed, so two
    // calls never stack translators.
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (auto& more = completion()) {
        QCoreApplication::removeTranslator(more.get());
        more.reset();
    }
    const QLocale locale = localeOf(language);
    if (locale.language() == QLocale::French) {
        // Installed first, so that Qt's own translation, when it has a text, comes before it.
        completion() = std::make_unique<FrenchCompletion>();
        QCoreApplication::installTranslator(completion().get());
    }
    // The source texts are English, so C and English load nothing; for an unknown name no
    // completion is installed either.
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return false;
    auto translator = std::make_unique<QTranslator>();
    // For French this looks for a file such as qtbase_fr.qm in Qt's translations folder; on
    // failure the unique_ptr frees the translator, but the French completion stays installed.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    current = std::move(translator);
    return true;
}

bool installQtTranslations(const Dictionary& dictionary)
{
    const QStringList names = dictionary.languages();
    const int index = dictionary.language();
    // Index 0, a negative index and one past the end all pass an empty name, which localeOf maps
    // to French; with languages {A, B, C}, index 2 gives "C".
    return installQtTranslations(index > 0 && index < names.size() ? names.at(index) : QString());
}

} // namespace orvo::base
