// Translating widget trees with a translation dictionary: every text of a form, back and forth
// between languages (the dictionaries themselves are tested in tests/base).
#include <orvo/base/Dictionary.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvo::base;
using namespace orvo::platform;

namespace {

// French, English and German; "Patient" has no German column, "Examen" no English one.
const char* const kDictionary =
    "Fran\xC3\xA7" "ais\tEnglish\tDeutsch\n"
    "&Annuler\t&Cancel\t&Abbrechen\n"
    "Attente pied gauche\tWaiting for left foot\tWarten auf linken Fu\xC3\x9F\n"
    "Patient\tPatient\n"
    "Examen\t\tUntersuchung\n"
    "Fichier\tFile\tDatei\n"
    "Mesures\tMeasurements\tMessungen\n"
    "Aide\tHelp\tHilfe\n"
    "Affiche l'aide\tShows help\tZeigt die Hilfe\n"
    "Onglet A\tTab A\tReiter A\n"
    "Onglet B\tTab B\tReiter B\n"
    "Options\tOptions\tOptionen\n"
    "Quitter\tQuit\tBeenden\n";

} // namespace

namespace {

// A dialog holding one text of each kind that translateWidgets must reach. Its pointers are owned
// by dlg through the layout, the group and the menus, and are deleted with it.
struct Form {
    QDialog dlg;
    QLabel* label;
    QLabel* missing;
    QPushButton* button;
    QCheckBox* check;
    QGroupBox* group;
    QTabWidget* tabs;
    QMenuBar* bar;
    QMenu* menu;
    QAction* quit;
    QAction* help;

    Form() {
        dlg.setWindowTitle(QStringLiteral("Mesures"));
        auto* layout = new QVBoxLayout(&dlg);
        label = new QLabel(QStringLiteral("Attente pied gauche"));
        // A text with no row in the dictionary, expected to stay unchanged in every language.
        missing = new QLabel(QStringLiteral("Texte sans traduction"));
        button = new QPushButton(QStringLiteral("&Annuler"));
        button->setToolTip(QStringLiteral("Affiche l'aide"));
        group = new QGroupBox(QStringLiteral("Options"));
        // Parented to the group instead of added to the layout, so it is reached only as a child
        // of the group box.
        check = new QCheckBox(QStringLiteral("Patient"), group);
        tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("Onglet A"));
        tabs->addTab(new QWidget, QStringLiteral("Onglet B"));
        // Tool tips of tabs, buttons and actions are checked alongside their texts.
        tabs->setTabToolTip(1, QStringLiteral("Aide"));
        bar = new QMenuBar;
        menu = bar->addMenu(QStringLiteral("Fichier"));
        quit = menu->addAction(QStringLiteral("Quitter"));
        help = menu->addAction(QStringLiteral("Aide"));
        help->setToolTip(QStringLiteral("Affiche l'aide"));
        // The menu bar is set on the layout, not added to it as a widget, so its menus and actions
        // are found only through the bar.
        layout->setMenuBar(bar);
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(missing), static_cast<QWidget*>(button),
                           static_cast<QWidget*>(group), static_cast<QWidget*>(tabs)})
            layout->addWidget(w);
    }

    // A fixed order, so that whole lists can be compared in one check.
    QStringList texts() const {
        return {dlg.windowTitle(), label->text(), missing->text(), button->text(), button->toolTip(),
                check->text(), group->title(), tabs->tabText(0), tabs->tabText(1), tabs->tabToolTip(1),
                menu->title(), quit->text(), help->text(), help->toolTip()};
    }
};

} // namespace

TEST(WidgetTranslation, TranslatesAWidgetTreeAndBack) {
    Dictionary d;
    // kDictionary is written in UTF-8, so fromUtf8 keeps the ç and ß of its rows.
    ASSERT_TRUE(d.loadFromText(QString::fromUtf8(kDictionary)));
    Form f;
    const QStringList french = f.texts();
    EXPECT_EQ(french, (QStringList{"Mesures", "Attente pied gauche", "Texte sans traduction", "&Annuler",
                                   "Affiche l'aide", "Patient", "Options", "Onglet A", "Onglet B", "Aide", "Fichier",
                                   "Quitter", "Aide", "Affiche l'aide"}));

    // 1 is the English column of the header row; 0 is French and 2 is German.
    d.setLanguage(1);
    orvo::platform::translateWidgets(d, &f.dlg);
    // "Patient" is the same word in English, and "Texte sans traduction" has no row, so both stay
    // as they were.
    EXPECT_EQ(f.texts(), (QStringList{"Measurements", "Waiting for left foot", "Texte sans traduction", "&Cancel",
                                      "Shows help", "Patient", "Options", "Tab A", "Tab B", "Help", "File", "Quit",
                                      "Help", "Shows help"}));

    // Another language starts from the French texts, not from the English ones.
    d.setLanguage(2);
    orvo::platform::translateWidgets(d, &f.dlg);
    // "Patient" stays French because its row has no German column.
    EXPECT_EQ(f.texts(),
              (QStringList{"Messungen", QStringLiteral("Warten auf linken Fuß"), "Texte sans traduction", "&Abbrechen",
                           "Zeigt die Hilfe", "Patient", "Optionen", "Reiter A", "Reiter B", "Hilfe", "Datei",
                           "Beenden", "Hilfe", "Zeigt die Hilfe"}));

    d.setLanguage(0);
    orvo::platform::translateWidgets(d, &f.dlg);
    // Going back to 0 gives exactly the first texts, so the French sources survived both
    // translations.
    EXPECT_EQ(f.texts(), french);
}

TEST(WidgetTranslation, TextsChangedByTheProgramBecomeTheSource) {
    Dictionary d;
    ASSERT_TRUE(d.loadFromText(QString::fromUtf8(kDictionary)));
    Form f;
    d.setLanguage(1);
    orvo::platform::translateWidgets(d, &f.dlg);
    ASSERT_EQ(f.label->text(), QStringLiteral("Waiting for left foot"));
    // The program shows another French text in the label, then the language changes.
    f.label->setText(QStringLiteral("Examen"));
    d.setLanguage(2);
    orvo::platform::translateWidgets(d, &f.dlg);
    // "Untersuchung" comes from the "Examen" row, which has no English column.
    EXPECT_EQ(f.label->text(), QStringLiteral("Untersuchung"));
    d.setLanguage(0);
    orvo::platform::translateWidgets(d, &f.dlg);
    // Back in French, the label shows the program's text, not the one it had when the form was
    // built.
    EXPECT_EQ(f.label->text(), QStringLiteral("Examen"));
    // An action without its own tool tip shows its text, and that follows the translation.
    d.setLanguage(1);
    orvo::platform::translateWidgets(d, &f.dlg);
    // quit has no tool tip of its own, and QAction then returns its text as the tool tip, so it
    // reads the translated "Quit".
    EXPECT_EQ(f.quit->toolTip(), QStringLiteral("Quit"));
}

