// The reference editors, the deletion wizard, the practice identification and the previous
// examinations on a started program: additions and renames against the case-insensitive name
// indexes, deletions that are refused or go through the wizard, the wizard's pages per kind,
// its one transaction (a locked Examen.DB changes nothing), the keys F2 to F6, and the notice
// to the main window after each change. Windows go to $ORVO_LOOK_SHOTS when it is set.
#include "Looks.h"
#include "Seed.h"
#include "Started.h"

#include "ChangeRef.h"
#include "Forms.h"
#include "Notes.h"
#include "Pres.h"
#include "Print.h"
#include "Prot.h"
#include "RefEditors.h"

#include <orvo/platform/DBCtrlGrid.h>
#include <orvo/platform/DataControls.h>

#include <QAction>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo::platform;

namespace {

class RefTest : public StartedTest {
protected:
    void SetUp() override {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        d = F_Data();
        changes = std::make_unique<QSignalSpy>(&refChanges(), &RefChanges::changed);
    }
    int rows(const char* table, const QString& filter = {}) { return folder->rows(folder->data(), table, filter); }
    // Answers the next new-prescriber dialog with OK on name and first name.
    void answerPres(const QString& name, const QString& first, int result = QDialog::Accepted) {
        dialogs.answerDialog("fmNewPres", [=](QDialog*) {
            fmNewPres()->edName->setText(name);
            fmNewPres()->edFirstName->setText(first);
            return result;
        });
    }
    void answerInput(const QString& text) {
        dialogs.answerDialog("fmInputBox", [=](QDialog*) {
            fmInputBox()->edit->setText(text);
            return int(QDialog::Accepted);
        });
    }
    void refresh() {
        for (dbe::Table* t : {&d->tProfs, &d->tPaths, &d->tPress, &d->tUsers, &d->tPat, &d->tExa})
            if (t->Active())
                t->Refresh();
    }
    TF_Data* d = nullptr;
    std::unique_ptr<QSignalSpy> changes;
};

// Seeds one profession and one prescriber, then checks the case-insensitive duplicate test of each
// editor. The profession editor skips a duplicate without a message. The prescriber editor reports
// it. Only a real addition sends a notice.
TEST_F(RefTest, AddingAgainstTheNameIndexes) {
    Seed s(folder->data());
    s.ref("Prof.DB", "Boulanger");
    s.ref("Pres.DB", "DUBOIS", "Paul");
    refresh();
    {
        // Scoped so the profession editor is gone before the prescriber editor opens.
        TfmProf w(m);
        // An existing name, whatever its case: nothing, silently.
        answerInput("BOULANGER");
        w.B_NewClick();
        EXPECT_EQ(rows("Prof.DB"), 1);
        answerInput("Cadre");
        w.B_NewClick();
        EXPECT_EQ(rows("Prof.DB"), 2);
        // One notice: "Cadre" was the only row added. The refused "BOULANGER" sent none.
        EXPECT_EQ(changes->count(), 1);
        // The main window's lookup table sees it.
        EXPECT_TRUE(d->tProf.Locate("Nom", "Cadre"));
        lookShot(&w, "editor-prof");
    }
    TfmPres w(m);
    answerPres("DUBOIS", "Paul");
    w.B_NewClick();
    // Unlike the profession editor, the prescriber editor answers a duplicate pair with a message.
    EXPECT_EQ(messages(), QStringList({"Référence existante !"}));
    EXPECT_EQ(rows("Pres.DB"), 1);
    // Empty names are added as typed.
    answerPres("", "");
    w.B_NewClick();
    EXPECT_EQ(rows("Pres.DB"), 2);
    // A cancelled dialog adds nothing, even for a pair that would be refused anyway.
    answerPres("DUBOIS", "Paul", QDialog::Rejected);
    w.B_NewClick();
    EXPECT_EQ(rows("Pres.DB"), 2);
    lookShot(&w, "editor-pres");
}

// Three renames on the same row. The unchanged name does nothing. "CADRE" matches another row
// ignoring case and is refused with a message. "BOULANGER" matches only the row itself, so it is
// stored. One message and one notice follow.
TEST_F(RefTest, RenamingUnchangedCaseOnlyAndDuplicate) {
    Seed s(folder->data());
    const int boul = s.ref("Path.DB", "Boulanger");
    s.ref("Path.DB", "Cadre");
    const int pres = s.ref("Pres.DB", "DUBOIS", "Paul");
    refresh();
    TfmPath w(m);
    // The located row is the one B_ModClick renames.
    ASSERT_TRUE(d->tPaths.Locate("PK_PTH", boul));
    answerInput("Boulanger");
    w.B_ModClick(); // unchanged: nothing
    answerInput("CADRE");
    w.B_ModClick(); // another row's name
    answerInput("BOULANGER");
    w.B_ModClick(); // its own name in capitals: no duplicate
    EXPECT_EQ(messages(), QStringList({"Référence existante !"}));
    EXPECT_EQ(Seed(folder->data()).value("Path.DB", "PK_PTH", boul, "NOM"), "BOULANGER");
    EXPECT_EQ(changes->count(), 1);

    TfmPres p(m);
    ASSERT_TRUE(d->tPress.Locate("PK_PRE", pres));
    // messages() still holds the pathology editor's refusal. So a size of 2 means one refusal
    // here, for the unchanged pair, while the case-only change to "Dubois" is stored.
    answerPres("DUBOIS", "Paul"); // unchanged pair: refused
    p.B_ModClick();
    answerPres("Dubois", "Paul");
    p.B_ModClick();
    EXPECT_EQ(messages().size(), 2);
    EXPECT_EQ(Seed(folder->data()).value("Pres.DB", "PK_PRE", pres, "NOM"), "Dubois");
}

// An operator referred to by an examination or by a measure cannot be deleted; only the
// unreferenced "Libre" goes.
TEST_F(RefTest, OperatorsReferredToByAnyRowStay) {
    Seed s(folder->data());
    const int free = s.ref("USER.DB", "Libre");
    const int byExam = s.ref("USER.DB", "Examens");
    const int byMeasure = s.ref("USER.DB", "Mesures");
    // The examination refers to byExam as its operator, and its measure refers to byMeasure.
    const int e = s.exam(pat.patient, 0, 0, byExam);
    s.measure(e, byMeasure);
    refresh();
    // the current operator is one of those referred to (the current one cannot go either)
    ASSERT_TRUE(d->tUsers.Locate("PK_USE", byExam));
    TfmUser w(m);
    for (int key : {byExam, byMeasure}) {
        ASSERT_TRUE(d->tUsers.Locate("PK_USE", key));
        w.B_DelClick();
    }
    // One refusal per attempt, the same text both times.
    EXPECT_EQ(messages(), QStringList(2, "Cette référence est en cours d'utilisation ... Suppression impossible !"));
    ASSERT_TRUE(d->tUsers.Locate("PK_USE", free));
    w.B_DelClick();
    // Three operators were seeded, and only "Libre" was deleted.
    EXPECT_EQ(rows("USER.DB"), 2);
    EXPECT_EQ(changes->count(), 1);
    // Additions keep the key order.
    answerInput("AAA");
    w.B_NewClick();
    // "AAA" would sort first by name, so finding it last shows that the editor's table keeps key
    // order after an addition.
    d->tUsers.Last();
    EXPECT_EQ(d->tUsers.FieldByName("NOM")->AsString(), "AAA");
    EXPECT_EQ(d->tUser.IndexFieldNames(), "PK_USE");
}

TEST_F(RefTest, KeysAndSearch) {
    Seed s(folder->data());
    for (const char* n : {"Alpha", "Beta", "Gamma"})
        s.ref("Prof.DB", n);
    refresh();
    TfmProf w(m);
    w.show();
    // The search box turns typed letters into capitals and moves the cursor to the first name
    // starting with them, ignoring case: "GA" finds Gamma.
    QTest::keyClicks(w.edSearch, "ga");
    EXPECT_EQ(w.edSearch->text(), "GA");
    EXPECT_EQ(d->tProfs.FieldByName("Nom")->AsString(), "Gamma");
    int inputs = 0;
    // Rejecting every input box keeps F2 and F3 from changing rows; the counter shows that each
    // key opened one box.
    dialogs.answerDialog("fmInputBox", [&](QDialog*) {
        ++inputs;
        return int(QDialog::Rejected);
    });
    QTest::keyRelease(&w, Qt::Key_F2);
    QTest::keyRelease(&w, Qt::Key_F3);
    EXPECT_EQ(inputs, 2);
    QTest::keyRelease(&w, Qt::Key_F4); // Gamma is not referred to: deleted without a question
    EXPECT_EQ(rows("Prof.DB"), 2);
    // Focus starts in the grid so that F6 can be seen moving it to the search box.
    w.grid->setFocus();
    QTest::keyRelease(&w, Qt::Key_F6);
    // Polls for up to 5000 ms rather than checking once.
    EXPECT_TRUE(waitFor([&] { return w.edSearch->hasFocus(); }, 5000));
    // F5 closes the editor with Accepted.
    QTest::keyRelease(&w, Qt::Key_F5);
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

// With no other pathology to move to, the wizard goes from page 0 straight to page 3 with deletion
// checked. Both examinations end with FK_PTH 0.
TEST_F(RefTest, WizardForTheOnlyPathologyClearsTheReferences) {
    Seed s(folder->data());
    const int only = s.ref("Path.DB", "Unique");
    const int e1 = s.exam(pat.patient, only, 0, 0, "Bilan A"), e2 = s.exam(pat.patient, only, 0, 0, "Bilan B");
    refresh();
    ASSERT_TRUE(d->tPaths.Locate("PK_PTH", only));
    bool ran = false;
    dialogs.answerDialog("fmChangeRef", [&](QDialog* dlg) {
        auto* w = static_cast<TfmChangeRef*>(dlg);
        ran = true;
        EXPECT_EQ(w->windowTitle(), "Assistant pour la suppression d'une pathologie");
        EXPECT_EQ(w->RefName->text(), "Unique");
        // The old-references grid lists the two examinations seeded on this pathology.
        EXPECT_EQ(w->dbgOld->model()->rowCount(), 2);
        lookShot(w, "wizard-path-page0");
        w->btDisplayNextClick();
        EXPECT_EQ(w->currentPage(), 3);
        EXPECT_TRUE(w->rbDelete->isChecked());
        EXPECT_TRUE(w->labFin3->isVisibleTo(w));
        EXPECT_FALSE(w->labFin2->isVisibleTo(w));
        EXPECT_EQ(w->labFin1->text(), "La pathologie \"Unique\" va être supprimée.");
        lookShot(w, "wizard-path-page3");
        // The end button performs the change. After it succeeds, cancelling is no longer offered.
        w->btLastEndClick();
        EXPECT_EQ(w->labFin->text(), "Opération réussie ...");
        EXPECT_FALSE(w->btcancel->isEnabled());
        return int(QDialog::Accepted);
    });
    TfmPath ed(m);
    ed.B_DelClick();
    EXPECT_TRUE(ran);
    EXPECT_EQ(rows("Path.DB"), 0);
    for (int e : {e1, e2})
        EXPECT_EQ(Seed(folder->data()).value("Examen.DB", "PK_EXA", e, "FK_PTH").toInt(), 0);
    // Only at least one notice is required; the exact count is not fixed here.
    EXPECT_GE(changes->count(), 1);
}

// Two patients of the deleted profession move to "Nouvelle" through pages 0, 1, 2 and 3. Picking
// the row being deleted as the new reference is refused.
TEST_F(RefTest, WizardMovesTwoPatientsToAnotherProfession) {
    Seed s(folder->data());
    const int old = s.ref("Prof.DB", "Ancienne");
    const int other = s.ref("Prof.DB", "Nouvelle");
    const int a = s.patient({"ZED", "Bob", "M", "", 0, old});
    const int b = s.patient({"ALPHA", "Zoé", "F", "", 0, old});
    refresh();
    ASSERT_TRUE(d->tProfs.Locate("PK_PRO", old));
    dialogs.answerDialog("fmChangeRef", [&](QDialog* dlg) {
        auto* w = static_cast<TfmChangeRef*>(dlg);
        // The grid lists patients by name, so ALPHA comes before ZED although ZED was seeded
        // first.
        EXPECT_EQ(w->dbgOld->cellText(0, 0), "ALPHA");
        EXPECT_EQ(w->dbgOld->cellText(1, 0), "ZED");
        EXPECT_EQ(w->dbgOld->columns().size(), 2);
        w->btDisplayNextClick();
        EXPECT_EQ(w->currentPage(), 1);
        lookShot(w, "wizard-prof-page1");
        w->btOptNextClick();
        EXPECT_EQ(w->currentPage(), 2);
        // The row to delete is no new reference.
        QTest::keyClicks(w->edSearch, "anc");
        w->btNewNextClick();
        EXPECT_EQ(w->currentPage(), 2);
        w->edSearch->clear();
        QTest::keyClicks(w->edSearch, "nou");
        EXPECT_EQ(w->edSearch->text(), "NOU");
        lookShot(w, "wizard-prof-page2");
        w->btNewNextClick();
        EXPECT_EQ(w->currentPage(), 3);
        EXPECT_EQ(w->labFin2->text(), "Les patients concernés vont être associés à la profession \"Nouvelle\".");
        w->btLastEndClick();
        return int(QDialog::Accepted);
    });
    TfmProf ed(m);
    ed.B_DelClick();
    // The only message comes from the refused "anc" choice.
    EXPECT_EQ(messages(), QStringList({"Choisissez une nouvelle référence"}));
    for (int p : {a, b})
        EXPECT_EQ(Seed(folder->data()).value("Patient.DB", "PK_PAT", p, "FK_PRO").toInt(), other);
    EXPECT_EQ(rows("Prof.DB"), 1);
    // The main window's lookup table no longer has the deleted row.
    EXPECT_FALSE(d->tProf.Locate("PK_PRO", old));
}

// A second process holds Examen.DB, so the wizard's single transaction fails. Both prescribers and
// the examination's key stay as they were.
TEST_F(RefTest, AWizardThatCannotWriteChangesNothing) {
    Seed s(folder->data());
    const int gone = s.ref("Pres.DB", "PARTANT", "Paul");
    s.ref("Pres.DB", "RESTANT", "Luc");
    const int e = s.exam(pat.patient, 0, gone);
    refresh();
    // The helper keeps its hold until a file at this path exists.
    const QString go = folder->dir() + "go";
    QProcess holder;
    // Arguments: data folder, table, "W" and the release file. Waiting for "ready" ensures the
    // hold is in place before the wizard runs.
    holder.start(binDir() + "/dbe-test-helper", {"hold", folder->data(), "Examen.DB", "W", go});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_TRUE(holder.readAll().startsWith("ready"));
    ASSERT_TRUE(d->tPress.Locate("PK_PRE", gone));
    dialogs.answerDialog("fmChangeRef", [&](QDialog* dlg) {
        auto* w = static_cast<TfmChangeRef*>(dlg);
        EXPECT_EQ(w->labIntro->text(), "est référencé par les patients et les examens suivants :");
        w->btDisplayNextClick();
        // Choosing deletion on the options page leads straight to the end page.
        w->labDeleteClick();
        w->btOptNextClick();
        w->btLastEndClick();
        EXPECT_TRUE(w->labFin->text().startsWith("Echec ... ")) << w->labFin->text().toStdString();
        EXPECT_TRUE(w->btClose->isVisibleTo(w));
        lookShot(w, "wizard-pres-failed");
        return int(QDialog::Accepted);
    });
    TfmPres ed(m);
    ed.B_DelClick();
    // Creating the release file lets the helper drop its hold and exit.
    QFile(go).open(QIODevice::WriteOnly);
    holder.waitForFinished(30000);
    EXPECT_EQ(rows("Pres.DB"), 2);
    // The examination still refers to the prescriber that was meant to go.
    EXPECT_EQ(Seed(folder->data()).value("Examen.DB", "PK_EXA", e, "FK_PRE").toInt(), gone);
}

// ---- practice identification and previous examinations

TEST_F(RefTest, PracticeRowIsCreatedAndCut) {
    // No practice row exists at first; closing the dialog creates one.
    ASSERT_EQ(rows("Clefs.db"), 0);
    {
        TfmProt w(m);
        EXPECT_EQ(w.Edit1->text() + w.Edit2->text() + w.Edit3->text(), "");
        // The boxes take what the fields hold; longer texts are cut on the way in too.
        w.Edit1->setMaxLength(1000);
        w.Edit2->setMaxLength(1000);
        w.Edit3->setMaxLength(1000);
        w.Edit1->setText(QString(300, 'N'));
        w.Edit2->setText(QString(300, 'A'));
        w.Edit3->setText(QString(300, 'T'));
        lookShot(&w, "practice");
        w.btCloseClick();
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
    ASSERT_EQ(rows("Clefs.db"), 1);
    dbe::Table t(folder->data(), "Clefs.db");
    t.Open();
    EXPECT_EQ(t.FieldByName("Nom")->AsString().size(), 120);
    EXPECT_EQ(t.FieldByName("Adresse")->AsString().size(), 255);
    EXPECT_EQ(t.FieldByName("Tel")->AsString().size(), 255);
    // Reopening shows the stored, cut name. Saving again updates the same row instead of adding
    // one.
    TfmProt again(m);
    EXPECT_EQ(again.Edit1->text(), QString(120, 'N'));
    again.Edit1->setText("Cabinet");
    again.btCloseClick();
    EXPECT_EQ(rows("Clefs.db"), 1);
}

// Five examinations are seeded on top of one already there, six in all. The four-panel grid tracks
// the examination cursor, and each "\r\n" in a note shows as "\n".
TEST_F(RefTest, PreviousExaminationsFollowTheCursorAndPrint) {
    Seed s(folder->data());
    for (int i = 0; i < 5; ++i)
        s.exam(pat.patient, 0, 0, 0, QStringLiteral("Bilan %1").arg(i), QStringLiteral("note %1\r\nsuite").arg(i),
               QDate(2020, 1, 1 + i));
    refresh();
    d->tExa.First();
    TfmNotes w(m);
    w.resize(640, 620);
    EXPECT_EQ(w.edNom->text(), "DUPONT");
    EXPECT_EQ(w.DBCtrlGrid->rowCount(), 4);
    EXPECT_EQ(w.DBCtrlGrid->panelText(0, "INTITULE"), "Bilan 0");
    EXPECT_EQ(w.DBCtrlGrid->panelText(0, "NOTE"), "note 0\nsuite");
    d->tExa.Last(); // six examinations: the last panel shows the cursor's row
    // Six rows in four panels: moving to the last row puts row 2 on top, so panel 3 shows the last
    // row, the examination not seeded here.
    EXPECT_EQ(w.DBCtrlGrid->topRow(), 2);
    EXPECT_EQ(w.DBCtrlGrid->panelText(3, "INTITULE"), "Examen 1");
    lookShot(&w, "notes");
    // The preview is answered with 0 at once so printing does not wait. LastShown then names the
    // report that was shown.
    dialogs.answerDialog("fmPreview", [](QDialog*) { return 0; });
    w.btPrintClick();
    EXPECT_EQ(F_Print()->LastShown, &F_Print()->ppNotes);
    // The editors never changed the examinations.
    EXPECT_EQ(d->tExa.State(), dbe::DataSetState::Browse);
}

} // namespace

namespace {

// Each menu entry must open its dialog with the expected title. The four reference editors expect
// an empty title.
TEST_F(RefTest, TheMenusOpenTheWindows) {
    struct Case { const char* entry; const char* dialog; const char* title; };
    const Case cases[] = {
        {"&Utilisateurs", "fmUser", ""},         {"&Prescripteurs", "fmPres", ""},
        {"Pat&hologies", "fmPath", ""},          {"Pro&fessions", "fmProf", ""},
        {"Pointures", "fmStat", "Pointures"},    {"Patients par pat&hologie", "fmList", "Liste des patients par pathologie"},
        {"&Cabinet médical", "fmProt", "Identification du cabinet médical"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        QString shown;
        dialogs.answerDialog(c.dialog, [&](QDialog* dlg) {
            // The '|' sets a dialog that opened with an empty title apart from a dialog that never
            // opened, where shown stays empty.
            shown = dlg->windowTitle() + QLatin1Char('|');
            return int(QDialog::Rejected);
        });
        QAction* action = nullptr;
        // Entries that open a submenu are skipped. If several match, the last one found is used.
        for (QAction* a : m->findChildren<QAction*>())
            if (a->text() == QString::fromUtf8(c.entry) && !a->menu())
                action = a;
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_EQ(shown, QString::fromUtf8(c.title) + QLatin1Char('|'));
    }
}

} // namespace
