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
    return a.toUtf8().toLower() == b.toUtf8().toLower() && a.size() == b.size();
}

} // namespace

TEST(NameOrder, ListsSortAsAFrenchReaderExpects)
{
    QStringList names{"Zoé",    "Étudiant", "du Pont", "Durand", "Étienne", "DURAND", "Dupond_50% Test", "eve",
                      "Ève",    "Eve",      "ZOE",     "Œdipe",  "Oeuvre",  "O'Brien", "Obrien",          "durand",
                      "Ducret", "Émile",    "Emile",   "abel",   "Abel",    "Zoe"};
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return compareNames(a, b) < 0; });
    const QStringList expected{"Abel",    "abel",    "du Pont", "Ducret", "Dupond_50% Test", "DURAND", "Durand", "durand",
                               "Emile",   "Émile",   "Étienne", "Étudiant", "Eve",            "eve",    "Ève",    "O'Brien",
                               "Obrien",  "Œdipe",   "Oeuvre",  "ZOE",    "Zoe",             "Zoé"};
    EXPECT_EQ(names, expected);
}

TEST(NameOrder, IsATotalOrderThatKeepsEqualityExact)
{
    const QStringList texts{"",        "a",   "A",      "à",      "À",     "ab",    "aB",     "e\u0301", "é",  "É",
                            "oe",      "œ",   "Œ",      "ss",     "ß",     "du Pont", "dupont", "DUPONT", "1", "10",
                            "2026-12-14", "2026-12-15", "d'Artagnan", "Dartagnan", "x\u0300y", "xy"};
    for (const QString& a : texts) {
        EXPECT_EQ(compareNames(a, a), 0) << a.toStdString();
        for (const QString& b : texts) {
            const int ab = compareNames(a, b), ba = compareNames(b, a);
            EXPECT_EQ(ab, -ba) << a.toStdString() << " / " << b.toStdString();
            EXPECT_EQ(ab == 0, a == b) << a.toStdString() << " / " << b.toStdString();
            // case-insensitive: equal exactly when SQLite's NOCASE calls them equal
            EXPECT_EQ(compareNames(a, b, true) == 0, nocaseEqual(a, b)) << a.toStdString() << " / " << b.toStdString();
            for (const QString& c : texts) {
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
        EXPECT_EQ(foldName(QString::fromUtf8(c.name)), QString::fromUtf8(c.folded)) << c.name;
        EXPECT_TRUE(sameName(QString::fromUtf8(c.name), QString::fromUtf8(c.folded).toUpper())) << c.name;
    }
    EXPECT_FALSE(sameName(u"Durand", u"Durant"));
    EXPECT_FALSE(sameName(u"Dur", u"Durand"));
}

TEST(NameOrder, SearchKeyLandsOnTheFirstNameStartingWithTheTypedLetters)
{
    const QStringList sorted = [] {
        QStringList l{"Dupond_50% Test", "durand", "Durand", "DURAND", "Dürr", "Étienne", "Etienne", "étude", "Zoé", "Œuvre"};
        std::sort(l.begin(), l.end(), [](const QString& a, const QString& b) { return compareNames(a, b) < 0; });
        return l;
    }();
    struct Case {
        const char16_t* typed;
        const char16_t* lands;
    } cases[] = {{u"dur", u"DURAND"}, {u"DUR", u"DURAND"}, {u"dür", u"DURAND"}, {u"durr", u"Dürr"}, {u"eti", u"Etienne"},
                 {u"ÉTI", u"Etienne"}, {u"etu", u"étude"},  {u"zoe", u"Zoé"},    {u"oe", u"Œuvre"},  {u"dup", u"Dupond_50% Test"}};
    for (const Case& c : cases) {
        const QString key = nameSearchKey(QStringView(c.typed));
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), key,
                                         [](const QString& a, const QString& k) { return compareNames(a, k) < 0; });
        ASSERT_NE(at, sorted.end()) << QStringView(c.typed).toString().toStdString();
        EXPECT_EQ(*at, QStringView(c.lands).toString()) << QStringView(c.typed).toString().toStdString();
    }
}
