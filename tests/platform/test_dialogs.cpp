// The dialog service: scripted answers for tests, and the Qt service's button mapping.
#include <orvo/platform/DialogParent.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace orvo::platform;

// With no answer queued, the scripted service returns the first button of each set, and each call
// is recorded as not scripted.
TEST(ScriptedDialogs, DefaultIsTheFirstButtonOfEachSet) {
    struct Case { Buttons buttons; int expected; };
    const Case cases[] = {
        {Buttons::Ok, mrOk},           {Buttons::OkCancel, mrOk},          {Buttons::YesNo, mrYes},
        {Buttons::YesNoCancel, mrYes}, {Buttons::RetryCancel, mrRetry},    {Buttons::AbortRetryIgnore, mrAbort},
        {Buttons::RetryIgnore, mrRetry},
    };
    ScriptedDialogService s;
    // The scope installs s for its lifetime, so the free messageBox function and dialogs() both
    // reach it.
    ScopedDialogService scope(&s);
    for (const Case& c : cases)
        EXPECT_EQ(messageBox(QStringLiteral("t"), QStringLiteral("c"), c.buttons, Icon::Question), c.expected);
    // One record per call, in call order.
    ASSERT_EQ(s.shown().size(), qsizetype(std::size(cases)));
    for (const auto& shown : s.shown())
        EXPECT_FALSE(shown.scripted);
}

TEST(ScriptedDialogs, QueuedAnswersAreUsedInOrderAndEverythingIsRecorded) {
    ScriptedDialogService s;
    ScopedDialogService scope(&s);
    // Queued answers are used first in, first out, one per box. Once the queue is empty, the
    // service falls back to the first button again.
    s.expect(mrNo);
    s.expect(mrCancel);
    EXPECT_EQ(dialogs().messageBox(QStringLiteral("Supprimer ce patient ?"), QStringLiteral(" Confirmation..."),
                                   Buttons::YesNo, Icon::Question),
              mrNo);
    EXPECT_EQ(dialogs().messageBox(QStringLiteral("Enregistrer ?"), QStringLiteral("Orvo"), Buttons::YesNoCancel,
                                   Icon::Warning),
              mrCancel);
    EXPECT_EQ(s.pendingAnswers(), 0);
    EXPECT_EQ(dialogs().messageBox(QStringLiteral("Fin"), QString(), Buttons::Ok, Icon::Information), mrOk);

    ASSERT_EQ(s.shown().size(), 3);
    const auto& first = s.shown()[0];
    EXPECT_EQ(first.kind, ScriptedDialogService::Kind::MessageBox);
    EXPECT_EQ(first.text, QStringLiteral("Supprimer ce patient ?"));
    EXPECT_EQ(first.caption, QStringLiteral(" Confirmation..."));
    EXPECT_EQ(first.buttons, Buttons::YesNo);
    EXPECT_EQ(first.icon, Icon::Question);
    EXPECT_TRUE(first.scripted);
    EXPECT_EQ(s.shown()[1].icon, Icon::Warning);
    EXPECT_FALSE(s.shown()[2].scripted);
    // shownTexts gives just the texts of the recorded boxes, in order.
    EXPECT_EQ(s.shownTexts(), (QStringList{"Supprimer ce patient ?", "Enregistrer ?", "Fin"}));
}

TEST(ScriptedDialogs, InputBoxAnswers) {
    ScriptedDialogService s;
    ScopedDialogService scope(&s);
    // The first input box gets a value and returns true, and the second is cancelled. With nothing
    // queued, a third returns true and keeps the caller's value.
    s.expectInput(QStringLiteral("DUPONT"));
    s.expectInputCancel();
    QString value = QStringLiteral("initial");
    EXPECT_TRUE(dialogs().inputBox(QStringLiteral("Nom"), QStringLiteral("Entrez le nom"), value));
    EXPECT_EQ(value, QStringLiteral("DUPONT"));
    EXPECT_FALSE(dialogs().inputBox(QStringLiteral("Nom"), QStringLiteral("Entrez le nom"), value));
    EXPECT_EQ(value, QStringLiteral("DUPONT")) << "cancel leaves the value";
    value = QStringLiteral("preset");
    EXPECT_TRUE(dialogs().inputBox(QStringLiteral("Nom"), QStringLiteral("p"), value)) << "default is OK";
    EXPECT_EQ(value, QStringLiteral("preset"));
    ASSERT_EQ(s.shown().size(), 3);
    EXPECT_EQ(s.shown()[0].kind, ScriptedDialogService::Kind::InputBox);
    EXPECT_EQ(s.shown()[0].value, QStringLiteral("DUPONT"));
    // A cancelled input is recorded with answer 0.
    EXPECT_EQ(s.shown()[1].answer, 0);
}

TEST(ScriptedDialogs, ExecDialogHandsTheLiveDialogToTheCallback) {
    ScriptedDialogService s;
    ScopedDialogService scope(&s);
    QDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Paramètres"));
    auto* edit = new QLineEdit(&dlg);
    edit->setObjectName(QStringLiteral("edSteps"));
    // Answers for a dialog are keyed by the name passed to execDialog. The callback gets the live
    // dialog, can fill its widgets, and its return value becomes the dialog's result.
    s.answerDialog(QStringLiteral("TfmParamDyn"), [](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("edSteps"))->setText(QStringLiteral("6"));
        return int(mrOk);
    });
    EXPECT_EQ(dialogs().execDialog(&dlg, QStringLiteral("TfmParamDyn")), mrOk);
    EXPECT_EQ(edit->text(), QStringLiteral("6"));
    EXPECT_EQ(dlg.result(), mrOk);
    EXPECT_FALSE(dlg.isVisible());

    QDialog other;
    // A name with no answer returns Rejected and is still recorded, as not scripted.
    EXPECT_EQ(dialogs().execDialog(&other, QStringLiteral("Unknown")), int(QDialog::Rejected));
    ASSERT_EQ(s.shown().size(), 2);
    EXPECT_EQ(s.shown()[0].kind, ScriptedDialogService::Kind::Dialog);
    // The record keeps the name as text and the window title as caption.
    EXPECT_EQ(s.shown()[0].text, QStringLiteral("TfmParamDyn"));
    EXPECT_EQ(s.shown()[0].caption, QStringLiteral("Paramètres"));
    EXPECT_TRUE(s.shown()[0].scripted);
    EXPECT_FALSE(s.shown()[1].scripted);
}

TEST(ScriptedDialogs, ServiceIsRestored) {
    ScriptedDialogService outer, inner;
    setDialogService(&outer);
    {
        // The scope restores the service that was current before it, not the default one.
        ScopedDialogService scope(&inner);
        EXPECT_EQ(&dialogs(), &inner);
    }
    EXPECT_EQ(&dialogs(), &outer);
    // With no service set, dialogs() falls back to a QtDialogService.
    setDialogService(nullptr);
    EXPECT_NE(dynamic_cast<QtDialogService*>(&dialogs()), nullptr);
}

namespace {

// Presses a button of the next modal box by its text ("<esc>" closes it with Escape).
void pressLater(const QString& text) {
    // A zero timer runs once the modal box's own event loop is running. If no modal is up yet, it
    // re-arms itself until one is.
    QTimer::singleShot(0, [text] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            pressLater(text);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        // "<esc>" clicks the message box's escape button when there is one, else closes the modal.
        // A text matching no button also closes it.
        if (text == QLatin1String("<esc>")) {
            if (box && box->escapeButton())
                box->escapeButton()->click();
            else
                modal->close();
            return;
        }
        for (auto* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                b->click();
                return;
            }
        }
        modal->close();
    });
}

} // namespace

TEST(QtDialogs, ButtonsGiveTheirResults) {
    struct Case { Buttons buttons; QString press; int expected; };
    // Buttons are found by their French captions. The "<esc>" cases give the result of each set's
    // escape: No, Cancel and Ignore.
    const Case cases[] = {
        {Buttons::Ok, "OK", mrOk},
        {Buttons::OkCancel, "Annuler", mrCancel},
        {Buttons::YesNo, "Non", mrNo},
        {Buttons::YesNo, "<esc>", mrNo},
        {Buttons::YesNoCancel, "Oui", mrYes},
        {Buttons::YesNoCancel, "<esc>", mrCancel},
        {Buttons::RetryCancel, "Réessayer", mrRetry},
        {Buttons::AbortRetryIgnore, "Abandonner", mrAbort},
        {Buttons::AbortRetryIgnore, "Ignorer", mrIgnore},
        {Buttons::RetryIgnore, "<esc>", mrIgnore},
    };
    QtDialogService qt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press.toStdString());
        // Scheduled before the call because messageBox blocks in a modal loop until the button is
        // pressed.
        pressLater(c.press);
        EXPECT_EQ(qt.messageBox(QStringLiteral("Texte"), QStringLiteral("Titre"), c.buttons, Icon::Warning), c.expected);
    }
}

// The system's messages break lines with CR, as the message boxes they were written for: the
// box shows a line break for CR, CR LF and LF CR alike.
TEST(QtDialogs, CarriageReturnsBreakLines) {
    QtDialogService qt;
    QString shown;
    QTimer::singleShot(0, [&] {
        // Polls every 5 ms until the box is up, reads its text, then ends it with done(0).
        std::function<void()> grab = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(5, grab);
                return;
            }
            shown = box->text();
            box->done(0);
        };
        grab();
    });
    qt.messageBox(QStringLiteral("Un\r\rDeux\n\rTrois\r\nQuatre"), QStringLiteral("Titre"), Buttons::Ok, Icon::None);
    // "\r\r" gives two breaks, while "\n\r" and "\r\n" each give one.
    // "Un\r\rDeux\n\rTrois\r\nQuatre" becomes "Un\n\nDeux\nTrois\nQuatre".
    EXPECT_EQ(shown, QStringLiteral("Un\n\nDeux\nTrois\nQuatre"));
}

TEST(QtDialogs, InputBoxReturnsTheTypedText) {
    QtDialogService qt;
    // The dialog is already modal when the zero timer fires, so it is found at once and accepted
    // with the new text.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->setTextValue(QStringLiteral("Martin"));
        dlg->accept();
    });
    QString value = QStringLiteral("x");
    EXPECT_TRUE(qt.inputBox(QStringLiteral("Nom"), QStringLiteral("Nom :"), value));
    EXPECT_EQ(value, QStringLiteral("Martin"));
    // Closing the box counts as a cancel: false, and the previous value is kept.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(qt.inputBox(QStringLiteral("Nom"), QStringLiteral("Nom :"), value));
    EXPECT_EQ(value, QStringLiteral("Martin"));
}

TEST(BatchDialogs, MessagesGoToTheSinkAndNothingWaits) {
    BatchDialogService s;
    ScopedDialogService scope(&s);
    QStringList seen;
    // The sink receives each message with every CR LF pair turned into one space:
    // "Erreur\r\n\r\nligne" gives "Erreur  ligne". messages() keeps the raw texts.
    s.setSink([&](const QString& t) { seen << t; });
    // Nothing is shown and nothing waits; each box answers with its first button (Yes, Retry).
    EXPECT_EQ(messageBox(QStringLiteral("Erreur\r\n\r\nligne"), QStringLiteral("Basekeep"), Buttons::YesNo), mrYes);
    EXPECT_EQ(messageBox(QStringLiteral("Fin"), QString(), Buttons::RetryCancel), mrRetry);
    EXPECT_EQ(seen, (QStringList{"Erreur  ligne", "Fin"}));
    EXPECT_EQ(s.messages(), (QStringList{"Erreur\r\n\r\nligne", "Fin"}));
    QString value = QStringLiteral("x");
    // An input box returns true and leaves the value as it was. A folder choice returns false and
    // leaves the folder as it was.
    EXPECT_TRUE(dialogs().inputBox(QStringLiteral("c"), QStringLiteral("p"), value));
    EXPECT_EQ(value, QStringLiteral("x"));
    QString folder = QStringLiteral("/tmp");
    EXPECT_FALSE(dialogs().selectFolder(QStringLiteral("c"), folder));
    EXPECT_EQ(folder, QStringLiteral("/tmp"));
    QDialog dlg;
    // A dialog is not shown at all: it returns Rejected and stays hidden.
    EXPECT_EQ(dialogs().execDialog(&dlg, QStringLiteral("any")), int(QDialog::Rejected));
    EXPECT_FALSE(dlg.isVisible());
}

TEST(ScriptedDialogs, FolderChoices) {
    ScriptedDialogService s;
    ScopedDialogService scope(&s);
    // A queued folder replaces the caller's folder. A queued cancel and an empty queue both return
    // false and leave it.
    s.expectFolder(QStringLiteral("/data/source"));
    s.expectFolderCancel();
    QString folder = QStringLiteral("/start");
    EXPECT_TRUE(dialogs().selectFolder(QStringLiteral("Base"), folder));
    EXPECT_EQ(folder, QStringLiteral("/data/source"));
    EXPECT_FALSE(dialogs().selectFolder(QStringLiteral("Base"), folder));
    EXPECT_EQ(folder, QStringLiteral("/data/source"));
    EXPECT_FALSE(dialogs().selectFolder(QStringLiteral("Base"), folder)); // nothing queued
    ASSERT_EQ(s.shown().size(), 3);
    EXPECT_EQ(s.shown()[0].kind, ScriptedDialogService::Kind::Folder);
    // The record keeps the starting folder as its text.
    EXPECT_EQ(s.shown()[0].text, QStringLiteral("/start"));
    EXPECT_EQ(s.pendingAnswers(), 0);
}

TEST(ScriptedDialogs, FileChoicesToOpenAndToSaveKeepTheirOwnQueues) {
    ScriptedDialogService s;
    ScopedDialogService scope(&s);
    s.expectOpenFile(QStringLiteral("/in/a.ORV"));
    // Open and save answers sit in separate queues: the save call takes the save answer even
    // though an open answer was queued first.
    s.expectSaveFile(QStringLiteral("/out/b.pdf"));
    s.expectOpenFileCancel();
    QString open = QStringLiteral("/start"), save = QStringLiteral("x.pdf");
    EXPECT_TRUE(dialogs().saveFileName(QStringLiteral("S"), save, QStringLiteral("PDF (*.pdf)")));
    EXPECT_EQ(save, QStringLiteral("/out/b.pdf"));
    EXPECT_TRUE(dialogs().openFileName(QStringLiteral("Choisissez"), open, QStringLiteral("*.ORV")));
    EXPECT_EQ(open, QStringLiteral("/in/a.ORV"));
    EXPECT_FALSE(dialogs().openFileName(QStringLiteral("Choisissez"), open, QStringLiteral("*.ORV")));
    EXPECT_EQ(open, QStringLiteral("/in/a.ORV"));
    ASSERT_EQ(s.shown().size(), 3);
    EXPECT_EQ(s.shown()[1].kind, ScriptedDialogService::Kind::OpenFile);
    EXPECT_EQ(s.shown()[1].caption, QStringLiteral("Choisissez"));
    EXPECT_EQ(s.pendingAnswers(), 0);
    BatchDialogService batch;
    // The batch service chooses no file.
    EXPECT_FALSE(batch.openFileName(QStringLiteral("C"), open, QString()));
}

namespace {

// Runs check on the next modal box once it is shown, then closes it.
void onNextModal(std::function<void(QWidget*)> check) {
    // Waits, through zero timers, until a visible message box is the active modal; runs the check
    // on it and then ends it with done(0).
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->inherits("QMessageBox")) {
            onNextModal(check);
            return;
        }
        check(modal);
        qobject_cast<QDialog*>(modal)->done(0);
    });
}

} // namespace

// Every box comes in front of the window the user is looking at: over a modal window open above
// the one that asked, staying on top with a window that stays on top, and wide enough for its
// whole title.
TEST(QtDialogs, BoxesOpenOverTheWindowInFront) {
    QtDialogService qt;
    QWidget main;
    main.show();
    // An application-modal dialog that stays on top, open over the main window.
    QDialog browser(&main, Qt::Dialog | Qt::WindowStaysOnTopHint);
    browser.setWindowModality(Qt::ApplicationModal);
    browser.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &browser);
    // While a modal window is open, dialogParent gives it, whether the caller passes the main
    // window or nothing.
    EXPECT_EQ(dialogParent(&main), &browser);
    EXPECT_EQ(dialogParent(nullptr), &browser);

    const QString title = QStringLiteral("Basekeep - maintenance de la base de données");
    QWidget* parent = nullptr;
    bool onTop = false;
    int width = 0;
    // Records the parent, the stays-on-top flag and the width of the next box.
    onNextModal([&](QWidget* box) {
        parent = box->parentWidget();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        width = box->width();
    });
    // Asked for by the main window, under the browser.
    qt.messageBox(QStringLiteral("Voulez-vous supprimer cette mesure ?"), title, Buttons::OkCancel, Icon::Question, &main);
    EXPECT_EQ(parent, &browser);
    EXPECT_TRUE(onTop);
    // The box must be at least as wide as its title drawn in the font of MDI sub-window title
    // bars.
    EXPECT_GE(width, QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title));

    // A program dialog made without a parent stays on top over the browser while it runs only.
    QDialog confirm(nullptr, Qt::Tool);
    bool confirmOnTop = false;
    QTimer::singleShot(0, [&] {
        std::function<void()> look = [&] {
            if (!confirm.isVisible()) {
                QTimer::singleShot(5, look);
                return;
            }
            confirmOnTop = confirm.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            confirm.done(1);
        };
        look();
    });
    EXPECT_EQ(qt.execDialog(&confirm, QStringLiteral("F_Confirm")), 1);
    EXPECT_TRUE(confirmOnTop);
    EXPECT_FALSE(confirm.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // No modal window: the window of the widget given when it is shown.
    browser.hide();
    EXPECT_EQ(dialogParent(&main), &main);
}

// A file dialog opens where the user chose a file last, at first in the documents folder; a name
// given with its folder opens there.
TEST(QtDialogs, FileDialogsOpenInTheLastFolderUsed) {
    QTemporaryDir tmp;
    // A folder chosen before that is gone: the documents folder.
    rememberDialogFolder(tmp.path() + QStringLiteral("/gone/x.txt"));
    const QString first = dialogStartPath(QStringLiteral("foot.bmp"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("foot.bmp"));
    EXPECT_TRUE(QDir(documents).exists() ? QFileInfo(first).absolutePath() == QDir(documents).absolutePath()
                                         : QFileInfo(first).absolutePath() == QDir::homePath());
    // A name that already has a folder comes back unchanged.
    EXPECT_EQ(dialogStartPath(tmp.path() + QStringLiteral("/given.txt")), tmp.path() + QStringLiteral("/given.txt"));

    // Through the Qt dialog: the folder chosen is where the next one opens.
    QtDialogService qt;
    QString opened;
    // Polls for the modal file dialog, records the folder it opened in, selects the file and
    // accepts it through a queued-free invokeMethod call.
    auto answer = [&](const QString& file) {
        QTimer::singleShot(0, [&, file] {
            std::function<void()> look = [&, file] {
                auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dlg) {
                    QTimer::singleShot(5, look);
                    return;
                }
                opened = dlg->directory().absolutePath();
                dlg->selectFile(file);
                QMetaObject::invokeMethod(dlg, "accept");
            };
            look();
        });
    };
    // The folder has to exist for the dialog to select a file in it.
    QDir(tmp.path()).mkpath(QStringLiteral("sub"));
    QString name = QStringLiteral("posturo.txt");
    answer(tmp.path() + QStringLiteral("/sub/posturo.txt"));
    ASSERT_TRUE(qt.saveFileName(QStringLiteral("Enregistrer"), name, QStringLiteral("Texte (*.txt)")));
    // The chosen full path replaces the bare name.
    EXPECT_EQ(name, QDir(tmp.path()).filePath(QStringLiteral("sub/posturo.txt")));
    name = QStringLiteral("gaitline.txt");
    answer(tmp.path() + QStringLiteral("/sub/gaitline.txt"));
    ASSERT_TRUE(qt.saveFileName(QStringLiteral("Enregistrer"), name, QStringLiteral("Texte (*.txt)")));
    // The second dialog opened in the folder chosen by the first, and later start paths use that
    // folder too.
    EXPECT_EQ(opened, QDir(tmp.path() + QStringLiteral("/sub")).absolutePath());
    EXPECT_EQ(dialogStartPath(QStringLiteral("x.bmp")), QDir(tmp.path()).filePath(QStringLiteral("sub/x.bmp")));
}
