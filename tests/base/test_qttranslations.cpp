// Qt's own texts in the program's language: the buttons of a message box and the types of the
// file dialog, by language name and by a dictionary's language (the real save dialog of a report
// is tested in tests/platform).
#include <orvo/base/Dictionary.h>
#include <orvo/base/QtTranslations.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvo::base;

namespace {

struct Buttons3 {
    QString yes, no, cancel;
};

Buttons3 messageBoxButtons() {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
            box.button(QMessageBox::Cancel)->text()};
}

class QtTranslations : public ::testing::Test {
protected:
    void TearDown() override { installQtTranslations(QStringLiteral("English")); }
};

TEST_F(QtTranslations, MessageBoxButtonsFollowTheLanguage) {
    const struct {
        const char* language;
        bool loaded;
        const char *yes, *no, *cancel;
    } cases[] = {
        {"", true, "&Oui", "&Non", "Annuler"},
        {"Français", true, "&Oui", "&Non", "Annuler"},
        {"French", true, "&Oui", "&Non", "Annuler"},
        {"fr_FR", true, "&Oui", "&Non", "Annuler"},
        {"Deutsch", true, "&Ja", "&Nein", "Abbrechen"},
        {"English", false, "&Yes", "&No", "Cancel"},
        {"Klingon", false, "&Yes", "&No", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(installQtTranslations(QString::fromUtf8(c.language)), c.loaded);
        const Buttons3 b = messageBoxButtons();
        EXPECT_EQ(b.yes, QString::fromUtf8(c.yes));
        EXPECT_EQ(b.no, QString::fromUtf8(c.no));
        EXPECT_EQ(b.cancel, QString::fromUtf8(c.cancel));
    }
}

// The type column of Qt's file dialog: "Dossier" for a folder in French, as every other text of
// the dialog, and Qt's own words again in English.
TEST_F(QtTranslations, FileDialogTypesInFrench) {
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath(QStringLiteral("sub"));
    ASSERT_TRUE(installQtTranslations(QString()));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QStringLiteral("Dossier"));
    QFileSystemModel model;
    model.setRootPath(tmp.path());
    // The model reads the folder in the background: its type once it is read.
    QString type;
    for (int i = 0; i < 1000 && type.isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QModelIndex sub = model.index(tmp.path() + QStringLiteral("/sub"));
        type = model.data(model.index(sub.row(), 2, sub.parent())).toString();
    }
    EXPECT_EQ(type, QStringLiteral("Dossier"));
    // Qt's translation still gives its own texts.
    EXPECT_EQ(messageBoxButtons().cancel, QStringLiteral("Annuler"));
    installQtTranslations(QStringLiteral("English"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QStringLiteral("Folder"));
}

TEST_F(QtTranslations, ADictionarysLanguageSelectsQtsTranslation) {
    Dictionary d;
    ASSERT_TRUE(d.loadFromText(QStringLiteral("Français\tEnglish\tDeutsch\nOui\tYes\tJa\n")));
    d.setLanguage(2);
    EXPECT_TRUE(installQtTranslations(d));
    EXPECT_EQ(messageBoxButtons().yes, QStringLiteral("&Ja"));
    d.setLanguage(1);
    EXPECT_FALSE(installQtTranslations(d));
    EXPECT_EQ(messageBoxButtons().yes, QStringLiteral("&Yes"));
    d.setLanguage(0);
    EXPECT_TRUE(installQtTranslations(d));
    EXPECT_EQ(messageBoxButtons().yes, QStringLiteral("&Oui"));
    EXPECT_TRUE(installQtTranslations(Dictionary()));   // none loaded: French
    EXPECT_EQ(messageBoxButtons().yes, QStringLiteral("&Oui"));
}

} // namespace
