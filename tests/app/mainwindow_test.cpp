// The main window's pages: editing patients and examinations, the command rules, deletes and the
// browser.
#include "Started.h"

#include "Define.h"
#include "Forms.h"
#include "Load.h"
#include "Options.h"

#include <OrvoBox.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DataControls.h>
#include <QTableView>
#include <QTimer>
#include <QSpinBox>
#include <QCheckBox>
#include <QToolButton>

using namespace orvo99;
using namespace orvo99::test;

namespace {

// Fixture over the started main window. d() gives the window's data module, and count() reads row
// counts through the folder helper rather than through the window's datasets. This lets the tests
// check what actually reached the tables.
class MainTest : public StartedTest {
protected:
    TF_Data& d() { return *p.data; }
    // Sets the four fields that patient validation checks, exactly as typed. An empty argument
    // leaves a field blank for the required-field cases.
    void fillPatient(const QString& nom, const QString& prenom, const QString& birth, const QString& poids)
    {
        m->T_Nom->setText(nom);
        m->T_Prenom->setText(prenom);
        m->T_BirthDT->setText(birth);
        m->T_Poids->setText(poids);
    }
    // With the default empty filter, the tests use this as the total row count of the table.
    int count(const QString& table, const QString& filter = {}) { return folder->rows(folder->data(), table, filter); }
};

// Each case blanks one required field or gives an unreadable weight. Every case must give its
// single expected message and leave the row in Insert.
TEST_F(MainTest, PatientValidationRules)
{
    struct Case { const char *nom, *prenom, *birth, *poids, *message; };
    const Case cases[] = {
        {"", "Paul", "01/02/1980", "70", "Le nom, le prénom, la date de naissance et le poids du patient sont obligatoires !"},
        {"MARTIN", "", "01/02/1980", "70", "Le nom, le prénom, la date de naissance et le poids du patient sont obligatoires !"},
        {"MARTIN", "Paul", "", "70", "Le nom, le prénom, la date de naissance et le poids du patient sont obligatoires !"},
        {"MARTIN", "Paul", "01/02/1980", "", "Le nom, le prénom, la date de naissance et le poids du patient sont obligatoires !"},
        {"MARTIN", "Paul", "01/02/1980", "0", "Format incorrect pour le poids du patient ... Corrigez S.V.P. !"},
        {"MARTIN", "Paul", "01/02/1980", ",", "Format incorrect pour le poids du patient ... Corrigez S.V.P. !"},
    };
    // One insert serves every case, since a refused validation leaves the row in Insert. The check
    // inside the loop confirms this after each attempt.
    m->B_NewClick();
    ASSERT_EQ(d().tPat.State(), dbe::DataSetState::Insert);
    for (const Case& c : cases) {
        // Cleared before each attempt so messages() holds only what this validation produced.
        dialogs.clear();
        fillPatient(c.nom, c.prenom, c.birth, c.poids);
        m->B_ValidClick();
        // Name, first name and weight are streamed so a failing case can be told apart from the
        // others.
        EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.message)}) << c.nom << "/" << c.prenom << "/" << c.poids;
        EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Insert);
    }
    // A birth date after today is refused; today itself is a birth date.
    const QString tomorrow = orvo::common::DateToStr(QDate::currentDate().addDays(1));
    // Tomorrow checks the boundary, and a fixed later date checks a value well past it. Both must
    // give the same refusal.
    for (const QString& birth : {tomorrow, QStringLiteral("01/01/2030")}) {
        dialogs.clear();
        fillPatient("MARTIN", "Paul", birth, "3");
        m->B_ValidClick();
        EXPECT_EQ(messages(), QStringList{"La date de naissance est postérieure à aujourd'hui ... Corrigez S.V.P. !"})
            << birth.toStdString();
        EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Insert);
    }
    // Still only the fixture's patient: none of the refused attempts wrote a row.
    EXPECT_EQ(count("Patient.DB"), 1);
    dialogs.clear();
    // Today with a weight of 3 is accepted, so the date rule refuses only dates strictly after
    // today.
    fillPatient("MARTIN", "Paul", orvo::common::DateToStr(QDate::currentDate()), "3");
    m->B_ValidClick();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(count("Patient.DB", "NOM='MARTIN'"), 1);
    m->B_CancelClick();
}

// Validating a new patient stores it, then moves on to the examination page with a new examination
// already in Insert. The patient's weight and height are carried into that examination.
TEST_F(MainTest, NewPatientLeadsToANewExaminationWithItsMeasures)
{
    m->B_NewClick();
    // A comma decimal weight is stored as typed, "70,5", and shown the same way on the examination
    // page.
    fillPatient("MARTIN", "Paul", "01/02/1980", "70,5");
    m->T_Taille->setText("180");
    m->B_ValidClick();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(count("Patient.DB", "NOM='MARTIN'"), 1);
    dbe::Table t(folder->data(), "Patient.DB");
    t.Open();
    ASSERT_TRUE(t.Locate("NOM", QString("MARTIN")));
    // "A" is the flag of a patient created in the window. Compare with "M" in the next test.
    EXPECT_EQ(t.FieldByName("FLAG")->AsString(), "A");
    EXPECT_EQ(t.FieldByName("POIDS")->AsString(), "70,5");
    // Index 1 is the examination page; validating a modification (next test) leaves the window on
    // page 0 instead.
    EXPECT_EQ(m->PC_PAGE->currentIndex(), 1);
    EXPECT_EQ(d().tExa.State(), dbe::DataSetState::Insert);
    EXPECT_EQ(m->T_Poids2->text(), "70,5");
    EXPECT_EQ(m->T_Taille2->text(), "180");
    EXPECT_TRUE(m->B_Exa_OK->isEnabled());
    // A page change is refused while the examination is being created.
    m->PC_PAGE->tabBar()->setCurrentIndex(0);   // as a click on the tab
    // The tab switch is undone, so the page stays 1 and a message tells the user to validate or
    // cancel first.
    EXPECT_EQ(m->PC_PAGE->currentIndex(), 1);
    EXPECT_TRUE(messages().contains("Mode édition activé ... Vous devez valider ou annuler !"));
    // Cancelling ends only the examination insert; the patient validated above stays stored.
    m->B_CancelClick();
    EXPECT_EQ(d().tExa.State(), dbe::DataSetState::Browse);
}

TEST_F(MainTest, ModifiedPatientFromPracticeSoftwareBecomesM)
{
    // FLAG "V" and a FLAG1 value are written straight through the dataset. This is what makes
    // B_ModifClick ask the external-software question below.
    d().tPat.Edit();
    d().tPat.FieldByName("FLAG")->setAsString("V");
    d().tPat.FieldByName("FLAG1")->setAsInteger(31337);
    d().tPat.Post();
    // Coupled: the question comes first; refusing leaves the row alone.
    Options().cbLink = true;
    // Queues the answer to the next confirmation; mrCancel stands for refusing it.
    answerConfirm(orvo::platform::mrCancel);
    m->B_ModifClick();
    // The question ends with the patient's name and birth date after a blank line.
    EXPECT_EQ(confirmTexts,
              QStringList{"Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même modifier ce patient ?"
                          "\n\nDUPONT Jean, né(e) le 02/01/1970"});
    // A refused question means the edit never starts, so the dataset stays in Browse.
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Browse);
    answerConfirm(orvo::platform::mrOk);
    m->B_ModifClick();
    m->T_Ville->setText("LYON");
    m->B_ValidClick();
    // After the accepted edit is validated, the row's "V" flag has become "M".
    EXPECT_EQ(count("Patient.DB", "FLAG='M'"), 1);
    EXPECT_EQ(m->PC_PAGE->currentIndex(), 0);
}

TEST_F(MainTest, DuplicatePatientIsRefusedAndStaysInEdit)
{
    // Same name, first name and birth date as the fixture's patient, so this insert is a
    // duplicate.
    m->B_NewClick();
    fillPatient("DUPONT", "Jean", "02/01/1970", "60");
    m->B_ValidClick();
    EXPECT_EQ(messages(), QStringList{"Patient existant ... Annuler les modifications et rechercher le patient !"});
    // The row stays in Insert so the user can correct or cancel.
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Insert);
    // Closing is refused while the edit is pending.
    dialogs.clear();
    // CanClose refuses while the insert is pending, with the same edit-mode message as a page
    // change.
    EXPECT_FALSE(m->CanClose());
    EXPECT_EQ(messages(), QStringList{"Mode édition activé ... Vous devez valider ou annuler !"});
    m->B_CancelClick();
    // Cancel discards the duplicate; only the fixture's patient remains.
    EXPECT_EQ(count("Patient.DB"), 1);
}

TEST_F(MainTest, WeightKeys)
{
    // The static filter maps '.' to ',' and keeps digits and commas. It returns a null QChar for
    // anything else, which the test reads as a dropped key.
    EXPECT_EQ(TfmOrvoMain::T_PoidsKeyPress('.'), QChar(','));
    EXPECT_EQ(TfmOrvoMain::T_PoidsKeyPress('7'), QChar('7'));
    EXPECT_EQ(TfmOrvoMain::T_PoidsKeyPress(','), QChar(','));
    EXPECT_TRUE(TfmOrvoMain::T_PoidsKeyPress('a').isNull());
    m->B_ModifClick();
    m->T_Poids->clear();
    // Real key events check that the field applies the filter. For "7x0.5", 'x' is dropped and '.'
    // becomes ',', giving "70,5".
    for (QChar c : QString("7x0.5")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(m->T_Poids, &press);
    }
    EXPECT_EQ(m->T_Poids->text(), "70,5");
    m->B_CancelClick();
}

TEST_F(MainTest, ExaminationWeightGoesIntoItsAcquisitionsOnly)
{
    // Another examination whose acquisition must keep its weight.
    const PatientRows other = addPatient(folder->data(), "AUTRE", 1, 1);
    // A measurement of this examination whose acquisition row is gone.
    addMeasure(0, 1);
    {
        dbe::Table t(folder->data(), "Mesure.DB");
        t.Open();
        // Last() picks the measurement just added. Deleting its Data.DB row leaves a measurement
        // whose acquisition is missing, which the weight update must get past without a message.
        t.Last();
        const int gone = t.FieldByName("FK_DAT")->AsInteger();
        dbe::Table dt(folder->data(), "Data.DB");
        dt.Open();
        ASSERT_TRUE(dt.Locate("ID_Acq", gone));
        dt.Delete();
    }
    // Refreshed so the window's data dataset no longer shows the deleted row.
    d().tData.Refresh();
    // Puts the window back on the fixture's patient before opening page 2 and editing its
    // examination.
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", pat.patient));
    m->showPage(2);
    m->B_ModifClick();
    m->T_Poids2->setText("72");
    m->B_ValidClick();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    // stat, dyn and post are the fixture examination's acquisitions. Each must now carry weight
    // 72.
    for (int id : {stat, dyn, post})
        EXPECT_EQ(count("Data.DB", QString("ID_Acq=%1 and Poids=72").arg(id)), 1) << id;
    // The other patient's acquisition is untouched and still has weight 70.
    EXPECT_EQ(count("Data.DB", QString("ID_Acq=%1 and Poids=70").arg(other.acquisitions[0])), 1);
}

TEST_F(MainTest, CoupledPatientDeleteAsksToDeleteAndRefusalKeepsIt)
{
    Options().cbLink = true;
    // The FLAG1 value posted here is what makes the delete ask the external-software question.
    d().tPat.Edit();
    d().tPat.FieldByName("FLAG1")->setAsInteger(4711);
    d().tPat.Post();
    answerConfirm(orvo::platform::mrCancel);
    // B_DeleteClick(1) is the delete used here for the patient level.
    m->B_DeleteClick(1);
    ASSERT_EQ(confirmTexts.size(), 1);
    EXPECT_EQ(confirmTexts[0],
              "Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même supprimer ce patient ?"
              "\n\nDUPONT Jean, né(e) le 02/01/1970");
    EXPECT_EQ(count("Patient.DB"), 1);
    // After a refusal, dataset controls are enabled again and the delete button is back on. The
    // refused path must undo what the delete disabled.
    EXPECT_FALSE(d().tPat.ControlsDisabled());
    EXPECT_TRUE(m->B_Pat_Del->isEnabled());
    confirmTexts.clear();
    answerConfirm(orvo::platform::mrOk);
    m->B_DeleteClick(1);
    // Accepting leads to a second confirmation after the first. Both are answered mrOk by the
    // queued answer.
    EXPECT_EQ(confirmTexts.size(), 2);
    EXPECT_EQ(count("Patient.DB"), 0);
    // The patient's measurements and acquisition rows are deleted with it.
    EXPECT_EQ(count("Mesure.DB"), 0);
    EXPECT_EQ(count("Data.DB"), 0);
    // Slot 1 no longer holds an acquisition id once its data is gone.
    EXPECT_EQ(M->Id[1], 0);
}

TEST_F(MainTest, LockTablesAgainstAnotherProgramsLock)
{
    // IniLockTables makes the window lock Patient.DB when an edit starts. The helper process holds
    // that lock first.
    IniLockTables = true;
    QProcess holder;
    holder.start(binDir() + "/app_test_helper", {"lock", folder->data(), "Patient.DB"});
    // The helper prints "locked" once it holds the lock. Waiting for that line keeps the click
    // below from racing it.
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readLine().trimmed(), "locked");
    m->B_NewClick();
    // The lock is refused, so no insert starts: the dataset stays in Browse, one message is shown
    // and the OK button stays disabled.
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(messages().size(), 1);
    EXPECT_FALSE(m->B_Pat_OK->isEnabled());
    // Closing its input ends the helper. waitForFinished ensures its lock is gone before the
    // retry.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    // Free again: the row starts and the lock goes with the cancel.
    dialogs.clear();
    m->B_NewClick();
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Insert);
    m->B_CancelClick();
    // A second helper can take the lock again, which shows the cancel released the window's lock.
    QProcess again;
    again.start(binDir() + "/app_test_helper", {"lock", folder->data(), "Patient.DB"});
    ASSERT_TRUE(again.waitForReadyRead(30000));
    EXPECT_EQ(again.readLine().trimmed(), "locked");
    again.closeWriteChannel();
    again.waitForFinished();
}

TEST_F(MainTest, CommandRulesOfTheMeasurementPage)
{
    // Page 3 is the measurement page; the fixture's examination is dated today.
    m->showPage(3);
    EXPECT_TRUE(m->B_Mes_New->isEnabled());   // examination of today
    EXPECT_TRUE(m->B_Mes_Del->isEnabled());
    d().tExa.Edit();
    d().tExa.FieldByName("DATE")->setAsDate(QDate::currentDate().addDays(-1));
    d().tExa.Post();
    // Recomputes the button states from the current rows after the examination was backdated one
    // day.
    m->TestNavigation();
    EXPECT_FALSE(m->B_Mes_New->isEnabled());
    const int before = count("Mesure.DB");
    // Calling NewMeasurement directly bypasses the disabled button. The same-day rule is also
    // enforced there, with a message and no new row.
    m->NewMeasurement();
    EXPECT_EQ(messages(), QStringList{"L'examen et la mesure doivent être créé le même jour !"});
    EXPECT_EQ(count("Mesure.DB"), before);
}

TEST_F(MainTest, SearchFromSlot3KeepsTheCurrentRows)
{
    const PatientRows other = addPatient(folder->data(), "ZORRO", 1, 1);
    d().tPat.Refresh();
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", pat.patient));
    const int mes = d().tMes.FieldByName("PK_MES")->AsInteger();
    // Slot 3 is the target of the browser's choice.
    M->CurrentSlot = 3;
    // The handler runs when fmLoad is shown and returns its result; 1 is the value of
    // QDialog::Accepted.
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        load->edSearchPatChange("ZORRO");
        load->dbgMesureCellClick(0);
        return 1;
    });
    m->B_LookClick();
    // The chosen measurement of ZORRO is loaded into slot 3 and becomes LastDataId. The main
    // tables stay on the fixture's patient and measurement.
    EXPECT_EQ(M->Id[3], other.acquisitions[0]);
    EXPECT_EQ(d().tPat.FieldByName("PK_PAT")->AsInteger(), pat.patient);
    EXPECT_EQ(d().tMes.FieldByName("PK_MES")->AsInteger(), mes);
    EXPECT_EQ(LastDataId, other.acquisitions[0]);
}

// "Quitter" (or Escape) leaves the tables, the slots, the page and its fields as they were,
// whatever was clicked in the browser.
TEST_F(MainTest, BrowserQuitterLeavesEverythingAsBefore)
{
    const PatientRows other = addPatient(folder->data(), "ZORRO", 1, 1);
    d().tPat.Refresh();
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", pat.patient));
    // Each page is tried with both results that close the browser without taking a choice: 2 and
    // Rejected.
    for (int page : {1, 2, 3, 5}) {
        for (int result : {2, int(QDialog::Rejected)}) {
            SCOPED_TRACE(QString("page %1, result %2").arg(page).arg(result).toStdString());
            m->showPage(page);
            // Standing on the dyn measurement puts the browser on a row that is not simply the
            // first.
            ASSERT_TRUE(d().tMes.Locate("FK_DAT", dyn));
            m->ChangeMesure();
            struct State {
                int pat, exa, mes, page, slot, lastData;
                QList<int> ids;
                QStringList texts;
                // The defaulted comparison covers every member, including the slot id list and the
                // texts.
                bool operator==(const State&) const = default;
            };
            auto state = [&] {
                State st{d().tPat.FieldByName("PK_PAT")->AsInteger(), d().tExa.FieldByName("PK_EXA")->AsInteger(),
                         d().tMes.FieldByName("PK_MES")->AsInteger(), m->pageMode(), M->CurrentSlot, LastDataId, {}, {}};
                // Slots 1 to 4 are appended in order, so ids[0] is slot 1 and ids[1] slot 2.
                for (int s = 1; s <= 4; ++s)
                    st.ids << M->Id[size_t(s)];
                for (QLineEdit* e : QList<QLineEdit*>{m->T_Nom, m->T_Intitule2, m->T_Heure3, m->T_PatSummary})
                    st.texts << e->text();
                st.texts << m->windowTitle();
                return st;
            };
            const State before = state();
            dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
                auto* load = static_cast<TfmLoad*>(dlg);
                // The browser opens on the rows the tables stand on.
                EXPECT_EQ(d().tMes.FieldByName("PK_MES")->AsInteger(), before.mes);
                // The grid's selected row must match the model's current row, so the browser opens
                // where the tables stand.
                EXPECT_EQ(load->dbgMesure->currentIndex().row(), load->measures->currentRow());
                load->edSearchPatChange("ZORRO");
                load->dbgPatientCellClick(load->patients->currentRow());
                load->dbgExamenCellClick(0);
                load->dbgMesureCellClick(0);
                // Clicking in the browser does move the window's patient dataset while the dialog
                // is open. The quit path therefore has to restore it.
                EXPECT_EQ(d().tPat.FieldByName("PK_PAT")->AsInteger(), other.patient);
                return result;
            });
            m->B_LookClick();
            const State after = state();
            EXPECT_TRUE(after == before) << before.texts.join('|').toStdString() << " / " << after.texts.join('|').toStdString()
                                         << " pat " << before.pat << "/" << after.pat << " exa " << before.exa << "/" << after.exa << " mes " << before.mes << "/" << after.mes
                                         << " slot " << before.slot << "/" << after.slot << " page " << before.page << "/" << after.page
                                         << " id1 " << before.ids[0] << "/" << after.ids[0] << " id2 " << before.ids[1] << "/" << after.ids[1]
                                         << " lastData " << before.lastData << "/" << after.lastData;
        }
    }
}

TEST_F(MainTest, BrowserPreviewAndDelete)
{
    // Built directly on the data module, without showing it as a dialog, so its handlers can be
    // called one by one.
    TfmLoad load(&d());
    // Posturology: the summary image first; next stops at the count; the timer cycles.
    load.dbgExamenCellClick(0);
    int postRow = -1;
    // Looks for a measurement whose column 1 reads "P"; the last matching row wins.
    for (int r = 0; r < load.measures->rowCount(); ++r)
        if (load.measures->data(load.measures->index(r, 1), Qt::DisplayRole).toString() == "P")
            postRow = r;
    ASSERT_GE(postRow, 0);
    load.dbgMesureCellClick(postRow);
    // 10 images, with the summary image numbered one past the count, 11.
    EXPECT_EQ(load.ImageCount, 10);
    EXPECT_EQ(load.CurrentImage, 11);
    EXPECT_EQ(load.edType->text(), "Posturologique");
    EXPECT_TRUE(load.barControl->isVisibleTo(&load));
    // Button 2 does not go past 11, button 1 steps back to 10, and the timer wraps round to image
    // 1.
    load.btnControlClick(2);
    EXPECT_EQ(load.CurrentImage, 11);
    load.btnControlClick(1);
    EXPECT_EQ(load.CurrentImage, 10);
    load.TimerTimer();
    EXPECT_EQ(load.CurrentImage, 1);
    EXPECT_TRUE(load.btnDelete->isEnabled());

    // An examination without measurements: nothing to preview.
    d().tExa.Append();
    d().tExa.FieldByName("FK_PAT")->setAsInteger(pat.patient);
    // An examination dated tomorrow has no measurements. FormCreate and reloadForTests rebuild the
    // browser so it can stand on it.
    d().tExa.FieldByName("DATE")->setAsDate(QDate::currentDate().addDays(1));
    d().tExa.Post();
    load.FormCreate();
    ASSERT_TRUE(d().tExa.Locate("DATE", QDate::currentDate().addDays(1)));
    load.reloadForTests();
    load.dbgMesureCellClick(0);
    // Clicking an empty measurement grid selects nothing: LastDataId stays 0 and deleting is
    // disabled.
    EXPECT_EQ(LastDataId, 0);
    EXPECT_FALSE(load.btnDelete->isEnabled());

    // Deleting the patient from the browser empties every grid.
    answerConfirm(orvo::platform::mrOk);
    // Row 0 is the only patient left in the list.
    load.dbgPatientCellClick(0);
    load.btnDeleteClick();
    // On failure, the shown messages and confirmations are printed to explain why the row
    // survived.
    EXPECT_EQ(count("Patient.DB"), 0) << messages().join('|').toStdString() << confirmTexts.join('|').toStdString();
    EXPECT_EQ(load.patients->rowCount(), 0);
    EXPECT_FALSE(load.btnDelete->isEnabled());
}

TEST_F(MainTest, NewProfessionAndPrescriberFromTheLists)
{
    m->B_ModifClick();
    answerConfirm(orvo::platform::mrCancel);
    // A refused confirmation returns false and adds no profession.
    EXPECT_FALSE(m->dbProfNotInList("Kiné"));
    EXPECT_EQ(confirmTexts, QStringList{"Ajout de la profession : \"Kiné\""});
    EXPECT_EQ(count("Prof.DB"), 0);
    answerConfirm(orvo::platform::mrOk);
    EXPECT_TRUE(m->dbProfNotInList("Kiné"));
    EXPECT_EQ(count("Prof.DB", "NOM='Kiné'"), 1);
    // An accepted one stores the profession and selects it in the combo box.
    EXPECT_EQ(m->dbProf->currentText(), "Kiné");
    // Validating the patient edit stores the new profession's key in the patient row.
    m->B_ValidClick();
    dbe::Table prof(folder->data(), "Prof.DB");
    // Prof.DB holds one row here, so the first row's key is the new profession's.
    prof.Open();
    EXPECT_EQ(count("Patient.DB", QString("FK_PRO=%1").arg(prof.FieldByName("PK_PRO")->AsInteger())), 1);

    // A prescriber: the dialog gives name and first name; an existing pair is refused.
    auto answerPres = [this] {
        dialogs.answerDialog("fmNewPres", [](QDialog* d) {
            static_cast<TfmNewPres*>(d)->edFirstName->setText("Anne");
            return int(QDialog::Accepted);
        });
    };
    answerPres();
    EXPECT_TRUE(m->dbPresNotInList("LEROY"));
    EXPECT_EQ(count("Pres.DB", "NOM='LEROY' and PRENOM='Anne'"), 1);
    dialogs.clear();
    answerConfirm(orvo::platform::mrOk);
    answerPres();
    // The same name and first name pair is refused with a message, and Pres.DB keeps its one row.
    EXPECT_FALSE(m->dbPresNotInList("LEROY"));
    EXPECT_EQ(messages(), QStringList{"Référence existante ! Changez le nom ou annuler les modifications ..."});
    EXPECT_EQ(count("Pres.DB"), 1);
}

TEST_F(MainTest, PatientCardToTheClipboard)
{
    m->PopCopyClipClick();
    // The card is read from ClipMemo, the text it is built in, split into lines.
    const QStringList lines = m->ClipMemo->toPlainText().split("\n");
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0].trimmed(), "DUPONT Jean");
    EXPECT_EQ(lines[5].trimmed(), "Date nais. : 02/01/1970");
    EXPECT_EQ(lines[7].trimmed(), "Poids : 70 Kg");
}

TEST_F(MainTest, RepairNotices)
{
    // A failed rebuild names the table in its message.
    d().PrPatEndRebuild(&d().tExa, false);
    EXPECT_EQ(messages(), QStringList{"Un problème a été détecté dans la table Examen.DB !\r\rNotez le nom de la table et "
                                      "contactez le service technique."});
    dialogs.clear();
    // A successful rebuild gives the repaired notice with the table name.
    d().RebuilderEndRebuild(&d().tPat, true);
    EXPECT_EQ(messages(), QStringList{"Table repared Patient.DB 1"});
}

TEST_F(MainTest, SearchWhoseRememberedRowsWereDeletedStaysQuiet)
{
    const PatientRows other = addPatient(folder->data(), "ZORRO", 1, 1);
    d().tPat.Refresh();
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", pat.patient));
    M->CurrentSlot = 2;
    // Answers the confirmation of the delete made inside the browser.
    answerConfirm(orvo::platform::mrOk);
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        // the remembered patient goes, then another measurement is chosen
        load->edSearchPatChange("DUPONT");
        load->dbgPatientCellClick(0);
        load->btnDeleteClick();
        load->edSearchPatChange("ZORRO");
        load->dbgExamenCellClick(0);
        load->dbgMesureCellClick(0);
        return 1;
    });
    m->B_LookClick();
    // The search ends without any message, although its remembered rows no longer exist.
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(count("Patient.DB"), 1);
    // Slot 2 takes the chosen acquisition, and only ZORRO remains in Patient.DB.
    EXPECT_EQ(M->Id[2], other.acquisitions[0]);
}

TEST_F(MainTest, RecordingAStaticMeasurement)
{
    m->showPage(3);
    const int before = count("Mesure.DB");
    // Cancelling the kind dialog leaves nothing.
    dialogs.answerDialog("fmType", [](QDialog*) { return int(orvo::platform::mrCancel); });
    m->B_NewClick();
    EXPECT_EQ(count("Mesure.DB"), before);
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(d().tExa.State(), dbe::DataSetState::Browse);
    EXPECT_FALSE(m->B_Pause->isEnabled());

    // A static measurement with the level set by hand: stored, the level kept in the examination.
    dialogs.answerDialog("fmType", [](QDialog* dlg) {
        // Kind index 0 gives a static measurement, stored with TYPE "S".
        static_cast<TfmType*>(dlg)->setTypeIndex(0);
        return int(orvo::platform::mrOk);
    });
    m->cbAuto->setChecked(false);
    // The handler is called directly so it acts on the now unchecked box, leaving the level to be
    // set by hand.
    m->cbAutoClick();
    m->seVP->setValue(120);
    bool validated = false;
    // B_NewClick does not return until the measurement is validated. This timer fires inside its
    // event loop every 300 ms and clicks OK once B_Mes_OK is enabled.
    QTimer validate;
    QObject::connect(&validate, &QTimer::timeout, [&] {
        if (m->B_Mes_OK->isEnabled()) {
            validated = true;
            m->B_Mes_OKClick();
        }
    });
    validate.start(300);
    m->B_NewClick();
    validate.stop();
    EXPECT_TRUE(validated);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    ASSERT_EQ(count("Mesure.DB"), before + 1);
    dbe::Table t(folder->data(), "Mesure.DB");
    t.Open();
    t.Last();
    // FK_DAT links the measurement to its Data.DB row through ID_Acq.
    const int id = t.FieldByName("FK_DAT")->AsInteger();
    EXPECT_GT(id, 0);
    EXPECT_EQ(t.FieldByName("TYPE")->AsString(), "S");
    EXPECT_EQ(count("Data.DB", QString("ID_Acq=%1").arg(id)), 1);
    // The hand-set level of 120 is kept in the examination row.
    EXPECT_EQ(count("Examen.DB", QString("PK_EXA=%1 and VP=120").arg(pat.exams[0])), 1);
    EXPECT_EQ(LastDataId, id);
    // The new acquisition becomes LastDataId and is loaded into slot 1.
    EXPECT_EQ(M->Id[1], id);
    EXPECT_FALSE(m->B_Pause->isEnabled());
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Browse);
}

} // namespace
