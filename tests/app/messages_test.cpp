// The main window's window messages (the library's redraw request, the practice software's
// patient notice sent by orvo-notify) and its menus.
#include "Started.h"

#include "Define.h"
#include "Options.h"
#include "OptionsDialog.h"

#include <OrvoBox.h>
#include <core/Globals.h>
#include <core/MainForm.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/IniFile.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/LanguageDialog.h>
#include <orvo/platform/Messages.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QToolButton>

using namespace orvo99;
using namespace orvo99::test;
using orvo::platform::ProcessMessages;

namespace {

// Fixture with a second patient, MARTIN, and a recorded exchange import hook. Each import call is
// logged as "kind filename". A call throws when importThrows is set, and reports success only for
// importedKind.
class MessagesTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        second = addPatient(folder->data(), "MARTIN", 1, 0).patient;
        p.data->tPat.Refresh();
        // Back on the first patient, so the current patient is not the new one.
        p.data->tPat.First();
        imports.clear();
        // With importedKind left at 0, none of the kinds used below report success.
        setExchangeImport([this](int kind, const QString& file) {
            imports << QString("%1 %2").arg(kind).arg(QFileInfo(file).fileName());
            if (importThrows)
                throw std::runtime_error("EXCHANGE.TXT: ligne 3 illisible");
            return kind == importedKind;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it is removed before the fixture goes.
        setExchangeImport(nullptr);
        StartedTest::TearDown();
    }
    int notify(const QStringList& args)
    {
        QProcess n;
        n.start(binDir() + "/orvo-notify", args);
        // The message comes through this process's event loop: keep it running meanwhile.
        waitFor([&] { return n.state() == QProcess::NotRunning; }, 30000);
        // The test expects 0 for a numeric key, even an unknown one, and 2 for "abc".
        return n.exitCode();
    }
    int currentPatient() { return p.data->tPat.FieldByName("PK_PAT")->AsInteger(); }
    // Returns the first action whose text, mnemonic ampersand included, matches exactly. Otherwise
    // it returns nullptr, which callers dereference without a check.
    QAction* action(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    int second = 0;
    QStringList imports;
    int importedKind = 0;
    bool importThrows = false;
};

} // namespace

TEST_F(MessagesTest, NoticeFromOrvoNotifySelectsThePatient)
{
    ASSERT_NE(currentPatient(), second);
    EXPECT_EQ(notify({QString::number(second)}), 0);
    EXPECT_TRUE(waitFor([&] { return currentPatient() == second; }));
    // Selecting through a notice leaves the patient table on the "Patient_Existant" index.
    EXPECT_EQ(p.data->tPat.IndexName(), "Patient_Existant");
    EXPECT_TRUE(imports.isEmpty());
    // No such key: the cursor stays.
    EXPECT_EQ(notify({"99999"}), 0);
    // Lets any delivered notice run before checking that the cursor stayed put.
    ProcessMessages();
    EXPECT_EQ(currentPatient(), second);
    EXPECT_EQ(notify({"abc"}), 2);
}

TEST_F(MessagesTest, NoticeWithoutKeyReadsTheExchangeFilesOnlyWhenCoupled)
{
    // Coupling off: nothing at all.
    Options().cbLink = false;
    EXPECT_EQ(notify({}), 0);
    ProcessMessages();
    EXPECT_TRUE(imports.isEmpty());
    EXPECT_EQ(m->pageMode(), int(pmPatient));

    // On, nothing read: both files tried, the page stays.
    Options().cbLink = true;
    // No event pumping follows this call, so the notice is handled within SendMessage. Both files
    // are then tried in order, and neither import succeeds.
    orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, 0, 12345);
    EXPECT_EQ(imports, (QStringList{"170 EXCHANGE.TXT", "171 COUPLAGE.INI"}));
    EXPECT_EQ(m->pageMode(), int(pmPatient));

    // COUPLAGE.INI applied: the examination page with the current slot reloaded.
    imports.clear();
    // The hook now succeeds for COUPLAGE.INI, after EXCHANGE.TXT is tried and fails.
    importedKind = 171;
    orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, 0, 0);
    EXPECT_EQ(imports, (QStringList{"170 EXCHANGE.TXT", "171 COUPLAGE.INI"}));
    EXPECT_EQ(m->pageMode(), int(pmExamen));

    // A failing import is shown.
    importThrows = true;
    orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, 0, 0);
    EXPECT_EQ(messages(), QStringList{"EXCHANGE.TXT: ligne 3 illisible"});
}

// A notice during an edit would post a half-edited row: it waits, the latest one only, and runs
// once the edit is validated or cancelled.
TEST_F(MessagesTest, NoticeDuringAnEditWaitsForItsEnd)
{
    // The first pass cancels the edit and the second validates it.
    for (bool validate : {false, true}) {
        p.data->tPat.First();
        const int first = currentPatient();
        m->showPage(pmPatient);
        m->B_ModifClick();
        ASSERT_EQ(p.data->tPat.State(), dbe::DataSetState::Edit);
        m->T_Ville->setText("LYON");
        // Two notices are posted. Only the latest, for the second patient, must run once the edit
        // ends.
        orvo::platform::PostMessage(orvo::platform::handleOf(m), 0x7F13, 99999, 0);
        orvo::platform::PostMessage(orvo::platform::handleOf(m), 0x7F13, second, 0);
        // Time passes: the row stays in edit, on the same patient.
        waitFor([] { return false; }, 600);
        EXPECT_EQ(p.data->tPat.State(), dbe::DataSetState::Edit);
        EXPECT_EQ(currentPatient(), first);
        if (validate)
            m->B_ValidClick();
        else
            m->B_CancelClick();
        EXPECT_TRUE(waitFor([&] { return currentPatient() == second; })) << validate;
        EXPECT_EQ(p.data->tPat.State(), dbe::DataSetState::Browse);
        // The pending notice is cleared once it has run.
        EXPECT_FALSE(m->PatientNoticePending);
    }
    // Only the validated pass keeps its city; the cancelled one was discarded.
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "VILLE='LYON'"), 1);
}

TEST_F(MessagesTest, PostedRedrawRepaintsTheSlotOnce)
{
    ASSERT_TRUE(load(1, stat));
    m->showPage(pmDetail);
    M->PageMode = pmDetail;
    QWidget* panel = M->Panels[2];
    ASSERT_TRUE(panel);
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    // Pending paints from the page change are handled first, so the counter sees only the posted
    // request.
    ProcessMessages();
    panel->installEventFilter(&counter);
    orvo::platform::PostMessage(orvo::platform::handleOf(m), 0x7F12, 0, 0);
    // Nothing is painted before the posted message is processed, and exactly one paint happens
    // after.
    EXPECT_EQ(counter.paints, 0);
    ProcessMessages();
    EXPECT_EQ(counter.paints, 1);
    panel->removeEventFilter(&counter);
}

TEST_F(MessagesTest, MenusDuringAnEditAndEntriesOfWindowsToCome)
{
    QMenuBar* bar = m->menuBar();
    auto enabledMenus = [&] {
        QStringList on;
        for (QAction* a : bar->actions())
            if (a->isEnabled())
                on << a->text();
        return on;
    };
    EXPECT_EQ(enabledMenus(), (QStringList{"&Fichiers", "&Utilitaires", "&Statistiques", "&Configuration", "&Aide"}));
    m->B_NewClick();
    // During an insert, only the help menu stays enabled; cancelling brings all five back.
    EXPECT_EQ(enabledMenus(), QStringList{"&Aide"});
    m->B_CancelClick();
    EXPECT_EQ(enabledMenus().size(), 5);

    // Entries whose windows are not built yet are disabled; the others work.
    for (const char* t : {"&Utilisateurs", "&Prescripteurs", "Pat&hologies", "Pro&fessions"})
        EXPECT_TRUE(action(m->mnuFichiers, t)->isEnabled()) << t;
    EXPECT_TRUE(m->actQuit->isEnabled());
    // "&Utilitaires": each entry runs its wizard modally
    QStringList ran;
    // Each wizard's handler records its id and rejects. Triggering the menu in order must run each
    // one once.
    for (const char* id : {"TfmExport", "TfmImport", "TfmDbImport"})
        dialogs.answerDialog(id, [&ran, id](QDialog*) {
            ran << id;
            return int(QDialog::Rejected);
        });
    for (QAction* a : m->mnuUtilitaires->actions()) {
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        a->trigger();
    }
    EXPECT_EQ(ran, (QStringList{"TfmExport", "TfmImport", "TfmDbImport"}));
    EXPECT_TRUE(action(m->mnuConfiguration, "&Cabinet médical")->isEnabled());
    EXPECT_TRUE(m->actAbout->isEnabled());

    // "&Options": the animation stops and the dialog is shown modally.
    m->SetTimer(true);
    bool shown = false;
    dialogs.answerDialog("fmOptions", [&](QDialog* d) {
        // The dialog shown must be the object that fmOptions() returns.
        shown = d == fmOptions();
        return int(QDialog::Accepted);
    });
    action(m->mnuConfiguration, "&Options")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(m->TT_Timer.isActive());
}

TEST_F(MessagesTest, LanguageChangeIsWrittenAndReachesTheLibrary)
{
    auto& dico = orvo::base::appDictionary();
    // A copy of the dictionary, restored at the end so later tests see the original.
    const orvo::base::Dictionary saved = dico;
    // A two-language table: row 1 of the language list selects the second column.
    ASSERT_TRUE(dico.loadFromText("Français\tEnglish\n&Configuration\t&Settings\n"));
    dialogs.answerDialog("LanguageDialog", [](QDialog* d) {
        static_cast<orvo::platform::LanguageDialog*>(d)->list()->setCurrentRow(1);
        return int(QDialog::Accepted);
    });
    action(m->mnuConfiguration, "Langue")->trigger();
    EXPECT_EQ(dico.language(), 1);
    // The choice is written to the Main section of ORVO.INI, along with CreateAlias set to true.
    EXPECT_EQ(orvo::common::IniFile(folder->dir() + "ORVO.INI").ReadString("Main", "Language", ""), "1");
    EXPECT_TRUE(orvo::common::IniFile(folder->dir() + "ORVO.INI").ReadBool("Main", "CreateAlias", false));
    ASSERT_TRUE(orvobox::fmMain && orvobox::fmMain->IvMainDico);
    // The library's dictionary follows the change, and the menu title is translated.
    EXPECT_EQ(orvobox::fmMain->IvMainDico->language(), 1);
    EXPECT_EQ(m->mnuConfiguration->title(), "&Settings");

    // Cancelled: nothing changes.
    dialogs.answerDialog("LanguageDialog", [](QDialog*) { return int(QDialog::Rejected); });
    action(m->mnuConfiguration, "Langue")->trigger();
    EXPECT_EQ(dico.language(), 1);
    dico = saved;
}
