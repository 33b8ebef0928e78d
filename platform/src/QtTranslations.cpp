/*
 * Installs Qt's own "qtbase" translation for a language given by name or by a Dictionary's
 * selected index. A function-local static keeps the one installed translator, so each call first
 * removes the previous translator from the application.
 */
#include <orvo/platform/QtTranslations.h>

#include <orvo/platform/Dictionary.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace orvo::platform {

namespace {

std::unique_ptr<QTranslator>& installed()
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
    const QLocale byCode(name);
    if (byCode.language() != QLocale::C)
        return byCode;
    auto plain = [](const QString& s) {
        QString out;
        // Decomposition splits accented letters into a base letter and a combining mark. isLetter
        // rejects the mark, so "é" becomes "e".
        for (const QChar c : s.normalized(QString::NormalizationForm_D))
            if (c.isLetter())
                out += c.toLower();
        return out;
    };
    const QString wanted = plain(name);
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
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    const QLocale locale = localeOf(language);
    // For C or English, nothing is installed and false is returned, because Qt's own texts are
    // already English. The old translator has been removed above in every case.
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return false;
    auto translator = std::make_unique<QTranslator>();
    // Looks for a file such as qtbase_fr in Qt's translations folder. If none loads, false is
    // returned and no translator stays installed.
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
    // Index 0, a negative index or one past the list gives an empty name, which localeOf reads as
    // French.
    return installQtTranslations(index > 0 && index < names.size() ? names.at(index) : QString());
}

} // namespace orvo::platform
