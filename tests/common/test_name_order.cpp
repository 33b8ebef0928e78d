// The order of names: French readers' order, without case or accents first, a total order that
// calls two texts equal only when they are the same.
#include <orvo/common/NameOrder.h>

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>

using namespace orvo::common;

namespace {

// SQLite's NOCASE equality: ASCII letters without their case, every other character as it is.
bool nocaseEqual(const QString& a, const QString& b)
{
    // QByteArray::toLower changes only ASCII letters, so the UTF-8 bytes of accented letters must
    // match exactly. The size check compares UTF-16 lengths.
    return a.toUtf8().toLower() == b.toUtf8().toLower() && a.size() == b.size();
}

} // namespace

TEST(NameOrder, ListsSortAsAFrenchReaderExpects)
{
    QStringList names{"Zoé",    "Étudiant", "du Pont", "Durand", "Étienne", "DURAND", "Dupond_50% Test", "eve",
                      "Ève",    "Eve",      "ZOE",     "Œdipe",  "Oeuvre",  "O'Brien", "Obrien",          "durand",
                      "Ducret", "Émile",    "Emile",   "abel",   "Abel",    "Zoe"};
    // compareNames returns a sign like strcmp, and its negative results serve as std::sort's
    // less-than.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return compareNames(a, b) < 0; });
    // Case and accents only break ties, so Émile sits with Emile. Unaccented forms in either case
    // come before accented ones, and capitals come first within each, giving Eve, eve, Ève. The
    // blank in du Pont counts and sorts before letters, so du Pont precedes Ducret. Œdipe sorts as
    // oedipe, before Oeuvre.
    const QStringList expected{"Abel",    "abel",    "du Pont", "Ducret", "Dupond_50% Test", "DURAND", "Durand", "durand",
                               "Emile",   "Émile",   "Étienne", "Étudiant", "Eve",            "eve",    "Ève",    "O'Brien",
                               "Obrien",  "Œdipe",   "Oeuvre",  "ZOE",    "Zoe",             "Zoé"};
    EXPECT_EQ(names, expected);
}

TEST(NameOrder, IsATotalOrderThatKeepsEqualityExact)
{
    // These pairs fold alike but differ: decomposed against precomposed é, ligatures against their
    // letters, ß against ss, and blanks and apostrophes against none. Digits and dates are
    // included too.
    const QStringList texts{"",        "a",   "A",      "à",      "À",     "ab",    "aB",     "e\u0301", "é",  "É",
                            "oe",      "œ",   "Œ",      "ss",     "ß",     "du Pont", "dupont", "DUPONT", "1", "10",
                            "2026-12-14", "2026-12-15", "d'Artagnan", "Dartagnan", "x\u0300y", "xy"};
    for (const QString& a : texts) {
        EXPECT_EQ(compareNames(a, a), 0) << a.toStdString();
        for (const QString& b : texts) {
            const int ab = compareNames(a, b), ba = compareNames(b, a);
            // The swapped call must return the exact negation, not just the opposite sign.
            EXPECT_EQ(ab, -ba) << a.toStdString() << " / " << b.toStdString();
            // Zero comes only for identical texts, so no two distinct spellings tie.
            EXPECT_EQ(ab == 0, a == b) << a.toStdString() << " / " << b.toStdString();
            // case-insensitive: equal exactly when SQLite's NOCASE calls them equal
            EXPECT_EQ(compareNames(a, b, true) == 0, nocaseEqual(a, b)) << a.toStdString() << " / " << b.toStdString();
            for (const QString& c : texts) {
                // Transitivity is checked across every triple of the list.
                if (ab <= 0 && compareNames(b, c) <= 0) {
                    EXPECT_LE(compareNames(a, c), 0) << a.toStdString() << " " << b.toStdString() << " " << c.toStdString();
                }
            }
        }
    }
}

TEST(NameOrder, FoldsCaseAccentsAndLigatures)
{
    struct Case {
        const char* name;
        const char* folded;
    } cases[] = {{"O'Brien", "o'brien"},  {"Zoé", "zoe"},        {"JEAN-FRANÇOIS", "jean-francois"}, {"Œdipe", "oedipe"},
                 {"Lætitia", "laetitia"}, {"Straße", "strasse"}, {"e\u0301lise", "elise"},           {"Ørsted", "orsted"},
                 {"ÀÂÄÇÈÉÊËÎÏÔÖÙÛÜŸ", "aaaceeeeiioouuuy"}};
    for (const Case& c : cases) {
        // foldName lowercases and drops accents, precomposed or combining. It spells out œ, æ and
        // ß as two letters and turns Ø into o.
        EXPECT_EQ(foldName(QString::fromUtf8(c.name)), QString::fromUtf8(c.folded)) << c.name;
        // The name matches its folded form written in capitals, so neither case nor accents
        // separate them.
        EXPECT_TRUE(sameName(QString::fromUtf8(c.name), QString::fromUtf8(c.folded).toUpper())) << c.name;
    }
    EXPECT_FALSE(sameName(u"Durand", u"Durant"));
    // A prefix is not the same name.
    EXPECT_FALSE(sameName(u"Dur", u"Durand"));
}

TEST(NameOrder, SearchesCompareLettersAndDigitsOnly)
{
    struct Letters {
        const char* text;
        const char* letters;
    } letters[] = {{"O'Brien", "obrien"}, {"du Pont", "dupont"}, {"Jean-François", "jeanfrancois"}, {"Dupond_50% Test", "dupond50test"},
                   {"Œdipe", "oedipe"},   {"  ", ""},            {"o'b", "ob"},                     {"DU ", "du"}};
    // searchLetters keeps only letters and digits, folded; blanks alone give the empty string.
    for (const Letters& c : letters)
        EXPECT_EQ(searchLetters(QString::fromUtf8(c.text)), QString::fromUtf8(c.letters)) << c.text;

    // a name starts with the letters typed, whatever the case, accents, punctuation and blanks
    // on either side
    struct Case {
        const char* name;
        const char* typed;
        bool starts;
    } cases[] = {{"O'Brien", "obr", true},         {"O'Brien", "o'b", true},      {"O'Brien", "O B R", true},
                 {"du Pont", "dup", true},         {"du Pont", "du p", true},     {"du Pont", "dupont", true},
                 {"Dupond_50% Test", "dupond5", true}, {"Étienne", "eti", true},  {"Œuvre", "oeu", true},
                 {"Jean-François", "jeanf", true}, {"Zoé Claire", "obr", false},  {"Durand", "dup", false},
                 {"du Pont", "duponte", false},    {"Dur", "durand", false},      {"Abel", "", true},
                 {"'", "'", true}};
    // The typed text goes through searchLetters first. An empty result, from an empty or
    // all-punctuation entry, matches any name. A name may run beyond the typed letters, but typed
    // letters beyond the name fail.
    for (const Case& c : cases)
        EXPECT_EQ(nameStartsWith(QString::fromUtf8(c.name), searchLetters(QString::fromUtf8(c.typed))), c.starts)
            << c.name << " / " << c.typed;
}
