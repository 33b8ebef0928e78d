// What the screen shows is what is printed, edited and deleted: after the practice software's
// notice or records moved the current patient, the slots follow the current rows on every page;
// editing the operator list changes neither the current operator nor a slot; and every question
// that deletes answers Enter with "Annuler".
#include "Printing.h"
#include "Seed.h"

#include "Define.h"
#include "Exchange.h"
#include "Forms.h"
#include "Load.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "RefEditors.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DataControls.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace orvo99;
using namespace orvo99::test;

namespace {

QByteArray record(const QByteArray& command, const QByteArray& nom)
{
    return command + "\r\n" + nom + "\r\nJean\r\n02/01/1970\r\nM\r\n70\r\n170\r\n42\r\n\r\nLyon\r\n\r\n\r\n";
}

class ShownRecordTest : public PrintingTest {
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        if (HasFatalFailure())
            return;
        // DUPONT (the fixture's, current at the start) with a static, a walk and a posture;
        // DURAND with one static; TIERS with one walk.
        durand = addPatient(folder->data(), "DURAND", 1, 1);
        tiers = addPatient(folder->data(), "TIERS", 1, 1, "80", 1);
        d().tPat.Refresh();
        exchange::installExchangeImport();
    }
    void TearDown() override
    {
        setExchangeImport(nullptr);
        PrintingTest::TearDown();
    }
    TF_Data& d() { return *p.data; }
    int key(dbe::Table& t, const char* field) { return t.Active() && !t.IsEmpty() ? t.FieldByName(field)->AsInteger() : 0; }
    int count(const QString& table, const QString& filter = {}) { return folder->rows(folder->data(), table, filter); }

    // The browser's choice of a patient's measurement of a kind ("S", "D", "P"), as clicked.
    static void pick(TfmLoad* load, const QString& name, const QString& type)
    {
        load->edSearchPatChange(name);
        load->dbgPatientCellClick(load->patients->currentRow());
        load->dbgExamenCellClick(0);
        for (int r = 0; r < load->measures->rowCount(); ++r)
            if (load->measures->data(load->measures->index(r, 1), Qt::DisplayRole).toString() == type)
                load->dbgMesureCellClick(r);
    }
    // "Recherche" of the comparison page into a slot (its panel clicked first), choosing "Ok".
    void searchInto(int slot, const QString& name, const QString& type)
    {
        QWidget* const panels[] = {m->P_GH, m->P_DH, m->P_GB, m->P_DB};
        m->P_CompClick(panels[slot - 1]);
        dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
            pick(static_cast<TfmLoad*>(dlg), name, type);
            return 1;
        });
        m->B_Comp_Load->click();
    }
    // The comparison page in four frames: DUPONT's posture in slot 1 (the current rows), his
    // static in slot 2 and TIERS' walk in slots 3 and 4.
    void fillTheComparison()
    {
        m->showPage(pmCompare);
        if (!m->B_Comp4->isChecked())
            m->B_Comp4->click();
        searchInto(1, "DUPONT", "P");
        searchInto(2, "DUPONT", "S");
        searchInto(3, "TIERS", "D");
        ASSERT_EQ(M->Id[1], post);
        ASSERT_EQ(M->Id[2], stat);
        ASSERT_EQ(M->Id[3], tiers.acquisitions[0]);
        ASSERT_EQ(M->Id[4], tiers.acquisitions[0]);
        ASSERT_EQ(key(d().tMes, "FK_DAT"), post);
    }
    // The question box shown for real: the key pressed where the focus is once it is up, or a
    // click on a button. Its text is recorded.
    void answerQuestionWith(int keyOrZero, QPushButton* (*button)(TF_Confirm*) = nullptr)
    {
        dialogs.answerDialog("F_Confirm", [this, keyOrZero, button](QDialog* dlg) {
            auto* box = static_cast<TF_Confirm*>(dlg);
            confirmTexts << box->labMsg->text();
            QTimer::singleShot(0, box, [box, keyOrZero, button] {
                if (button) {
                    QTest::mouseClick(button(box), Qt::LeftButton);
                    return;
                }
                QWidget* focus = QApplication::focusWidget();
                if (!focus || focus->window() != box)
                    focus = box->focusWidget() ? box->focusWidget() : box;
                QTest::keyClick(focus, Qt::Key(keyOrZero));
            });
            return box->exec();
        });
    }
    // What the screen shows is the current rows: slot 1 (the measurement and detail pages, the
    // commands, the reports) shows the current measurement, every filled slot is the current
    // patient's, the commands act on a filled slot, and the caption names the current slot's.
    void expectScreenFollowsRows(const std::string& what)
    {
        const int patient = key(d().tPat, "PK_PAT");
        if (d().tMes.Active() && !d().tMes.IsEmpty()) {
            EXPECT_EQ(M->Id[1], key(d().tMes, "FK_DAT")) << what;
            EXPECT_EQ(M->MeasureKey[1], key(d().tMes, "PK_MES")) << what;
        } else {
            EXPECT_EQ(M->Id[1], 0) << what;
        }
        for (int s = 1; s <= 4; ++s) {
            if (M->Id[size_t(s)] != 0) {
                EXPECT_EQ(M->PatientKey[size_t(s)], patient) << what << " slot " << s;
            }
        }
        EXPECT_TRUE(M->CurrentSlot == 1 || M->Id[M->CurrentSlot] != 0) << what;
        EXPECT_EQ(m->windowTitle(), "Orvo 99 - " + m->ChangeCaption(m->pageMode() == pmCompare ? M->CurrentSlot : 1)) << what;
        EXPECT_EQ(m->T_PatSummary->text(), d().tPat.IsEmpty() ? QString()
                                                               : d().tPat.FieldByName("NOM")->AsString() + " " +
                                                                     d().tPat.FieldByName("PRENOM")->AsString())
            << what;
    }

    PatientRows durand, tiers;
};

} // namespace

// On every page, with the comparison slots filled: a keyed notice and the records A, M and R
// naming DURAND make him the current patient, and the slots follow: slot 1 shows his
// measurement, the slots of DUPONT and TIERS empty, and the caption names him. An S record
// deleting DUPONT leaves none of his measurements on screen.
TEST_F(ShownRecordTest, TheSlotsFollowTheCurrentPatientWhateverMovedIt)
{
    Options().cbLink = true;
    const QString file = AppDir + "EXCHANGE.TXT";
    // A notice naming the patient shown changes nothing: his rows and every slot stay.
    fillTheComparison();
    orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, pat.patient, 0);
    EXPECT_EQ(key(d().tMes, "FK_DAT"), post);
    EXPECT_EQ(M->Id[1], post);
    EXPECT_EQ(M->Id[2], stat);
    EXPECT_EQ(M->Id[3], tiers.acquisitions[0]);
    EXPECT_EQ(M->CurrentSlot, 3);

    struct Trigger {
        const char* what;
        QByteArray record;   // empty: the keyed notice
        int page;            // the page shown afterwards (0: the same)
    };
    const Trigger triggers[] = {
        {"key", {}, 0},
        {"A", record("A", "DURAND"), pmExamen},
        {"M", record("M", "DURAND"), pmExamen},
        {"R", record("R", "DURAND"), pmExamen},
    };
    for (const Trigger& t : triggers) {
        for (int page : {int(pmPatient), int(pmExamen), int(pmMesure), int(pmDetail), int(pmCompare)}) {
            const std::string what = std::string(t.what) + " on page " + std::to_string(page);
            SCOPED_TRACE(what);
            fillTheComparison();
            m->showPage(page);
            if (page == pmCompare) {
                m->P_CompClick(m->P_GB);   // the walk's pair is the current slot
                ASSERT_EQ(M->CurrentSlot, 3);
            }
            ASSERT_EQ(key(d().tPat, "PK_PAT"), pat.patient);
            if (t.record.isEmpty()) {
                orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, durand.patient, 0);
            } else {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(t.record);
                f.close();
                orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, 0, 0);
                EXPECT_EQ(QFile(file).size(), 0);
            }
            EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
            EXPECT_EQ(key(d().tPat, "PK_PAT"), durand.patient);
            EXPECT_EQ(m->pageMode(), t.page ? t.page : page);
            EXPECT_EQ(M->Id[1], durand.acquisitions[0]);
            for (int s = 2; s <= 4; ++s)
                EXPECT_EQ(M->Id[size_t(s)], 0) << "slot " << s;
            EXPECT_EQ(M->CurrentSlot, 1);
            EXPECT_TRUE(m->windowTitle().toUpper().startsWith("ORVO 99 - DURAND JEAN ")) << m->windowTitle().toStdString();
            expectScreenFollowsRows(what);
        }
    }

    // S: DUPONT goes with everything he has (the question answered "Ok").
    fillTheComparison();
    answerConfirm(orvo::platform::mrOk);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(record("S", "DUPONT"));
    f.close();
    orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, 0, 0);
    ASSERT_EQ(count("Patient.DB", "NOM='DUPONT'"), 0);
    for (int s = 1; s <= 4; ++s)
        for (int gone : {stat, dyn, post})
            EXPECT_NE(M->Id[size_t(s)], gone) << "slot " << s;
    expectScreenFollowsRows("S");
}

// The road of the issue: the detail page on DUPONT's posture, the practice software names
// DURAND (orvo-notify with his key). "Imprimer" prints DURAND's static under his name with his
// note; page "Mesure" shows his measurement; its note edited goes to his row and to the slot
// that shows it; "Supprimer" deletes that row, which then leaves the screen.
TEST_F(ShownRecordTest, AfterANoticeThePrintedEditedAndDeletedMeasurementIsTheOneShown)
{
    fillTheComparison();
    m->showPage(pmDetail);
    ASSERT_EQ(M->Id[1], post);
    QProcess n;
    n.start(binDir() + "/orvo-notify", {QString::number(durand.patient)});
    ASSERT_TRUE(waitFor([&] { return n.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(n.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return key(d().tPat, "PK_PAT") == durand.patient; }));
    EXPECT_EQ(m->pageMode(), int(pmDetail));
    EXPECT_EQ(M->Id[1], durand.acquisitions[0]);
    EXPECT_EQ(m->T_SurfaceT->text().isEmpty(), false);

    Previewed seen;
    recordPreviews(seen);
    m->B_Det_Print->click();
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.report, "ppStatic");
    EXPECT_TRUE(seen.text.contains("DURAND")) << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains(QString::fromUtf8("première ligne"))) << seen.text.toStdString();
    EXPECT_FALSE(seen.text.contains("DUPONT")) << seen.text.toStdString();

    m->showPage(pmMesure);
    EXPECT_EQ(m->T_PatSummary->text(), "DURAND Jean");
    EXPECT_EQ(M->Id[1], durand.acquisitions[0]);
    m->B_Mes_Modif->click();
    m->TM_Note3->selectAll();
    QTest::keyClicks(m->TM_Note3, "pied plat");
    m->btMesOk->click();
    EXPECT_EQ(Seed(folder->data()).value("Mesure.DB", "PK_MES", durand.measures[0], "NOTE").toString(), "pied plat");
    EXPECT_EQ(count("Mesure.DB", "NOTE='pied plat'"), 1);
    EXPECT_EQ(M->NoteLine[1], "pied plat");
    m->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    m->showPage(pmCompare);
    m->B_Comp2->click();   // the result columns of "2 cadres", under slot 1's picture
    EXPECT_EQ(M->Id[1], durand.acquisitions[0]);
    EXPECT_TRUE(waitFor([&] { return m->ed_Notes_Left->text() == "pied plat"; })) << m->ed_Notes_Left->text().toStdString();

    m->showPage(pmMesure);
    answerConfirm(orvo::platform::mrOk);
    m->B_Mes_Del->click();
    EXPECT_EQ(count("Mesure.DB", QString("PK_MES=%1").arg(durand.measures[0])), 0);
    EXPECT_EQ(count("Mesure.DB", QString("FK_EXA=%1").arg(pat.exams[0])), 3);
    EXPECT_EQ(M->Id[1], 0);
    EXPECT_EQ(m->windowTitle(), "Orvo 99 - ");
    expectScreenFollowsRows("after the deletion");
}

// A walk chosen by "Recherche" from slot 2 goes into slots 1 and 2: the current rows go along,
// since slot 1 is what the pages print and edit. A static chosen from slot 2 leaves them.
TEST_F(ShownRecordTest, AWalkSearchedFromSlotTwoTakesTheCurrentRowsAlong)
{
    fillTheComparison();
    searchInto(2, "DURAND", "S");
    EXPECT_EQ(M->Id[2], durand.acquisitions[0]);
    EXPECT_EQ(key(d().tPat, "PK_PAT"), pat.patient);
    EXPECT_EQ(key(d().tMes, "FK_DAT"), post);
    searchInto(2, "TIERS", "D");
    EXPECT_EQ(M->Id[1], tiers.acquisitions[0]);
    EXPECT_EQ(M->Id[2], tiers.acquisitions[0]);
    EXPECT_EQ(key(d().tPat, "PK_PAT"), tiers.patient);
    EXPECT_EQ(key(d().tMes, "FK_DAT"), tiers.acquisitions[0]);
    m->showPage(pmDetail);
    Previewed seen;
    recordPreviews(seen);
    m->B_Det_Print->click();
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.report, "ppDyn1");
    EXPECT_TRUE(seen.text.contains("TIERS")) << seen.text.toStdString();
}

// "Fichiers › Utilisateurs", F2, a name, Enter, F5: the operator is added, and the current
// operator, its name under "Utilisateur courant", the slots and the caption stay. The current
// operator cannot be deleted there. Choosing another operator in the options changes the
// operator and leaves the slots.
TEST_F(ShownRecordTest, EditingTheOperatorListChangesNothingElse)
{
    Seed seed(folder->data());
    ASSERT_EQ(seed.ref("USER.DB", "ADMIN"), 1);
    ASSERT_EQ(seed.ref("USER.DB", "KINE"), 2);
    d().tUsers.Refresh();
    ASSERT_TRUE(d().tUsers.Locate("PK_USE", 1));
    TfmOptions* o = fmOptions();
    ASSERT_TRUE(o);
    ASSERT_EQ(o->edUser->text(), "1");
    fillTheComparison();
    searchInto(2, "DURAND", "S");
    ASSERT_EQ(M->CurrentSlot, 2);
    const QString caption = m->windowTitle();
    ASSERT_TRUE(caption.startsWith("Orvo 99 - DURAND")) << caption.toStdString();

    QAction* users = nullptr;
    for (QAction* a : m->mnuFichiers->actions())
        if (a->text() == "&Utilisateurs")
            users = a;
    ASSERT_TRUE(users);
    dialogs.answerDialog("fmInputBox", [](QDialog* dlg) {
        auto* box = static_cast<TfmInputBox*>(dlg);
        QTimer::singleShot(0, box, [box] {
            QTest::keyClicks(box->edit, "Dr Petit");
            QTest::keyClick(box->edit, Qt::Key_Return);
        });
        return box->exec();
    });
    int refused = 0;
    dialogs.answerDialog("fmUser", [&](QDialog* dlg) {
        auto* w = static_cast<TfmUser*>(dlg);
        QTest::keyClick(w, Qt::Key_F2);
        // the list shows the new row; the current operator's row cannot go
        EXPECT_EQ(d().tUsers.FieldByName("NOM")->AsString(), "Dr Petit");
        d().tUsers.Locate("PK_USE", 1);
        w->grid->setFocus();
        QTest::keyClick(w, Qt::Key_F4);
        refused = messages().count("Cette référence est en cours d'utilisation ... Suppression impossible !");
        QTest::keyClick(w, Qt::Key_F5);
        return w->result();
    });
    users->trigger();
    EXPECT_EQ(count("USER.DB", "NOM='Dr Petit'"), 1);
    EXPECT_EQ(count("USER.DB"), 3);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(o->edUser->text(), "1");
    EXPECT_EQ(Options().edUser, "1");
    EXPECT_EQ(key(d().tUsers, "PK_USE"), 1);
    EXPECT_EQ(o->dbUser->text(), "ADMIN");
    EXPECT_EQ(M->Id[2], durand.acquisitions[0]);
    EXPECT_EQ(M->Id[1], post);
    EXPECT_EQ(M->CurrentSlot, 2);
    EXPECT_EQ(m->windowTitle(), caption);

    // Chosen in the options: the operator changes, the slots stay (no operator filter).
    d().tUsers.Locate("PK_USE", 2);
    EXPECT_EQ(Options().edUser, "2");
    EXPECT_EQ(o->dbUser->text(), "KINE");
    EXPECT_EQ(M->Id[2], durand.acquisitions[0]);
    EXPECT_EQ(M->Id[1], post);
    EXPECT_EQ(m->windowTitle(), caption);
}

// A notice while a library window prints ("Trace", "Imprimer", the preview open): the main window
// stays on the patient the trace window shows until that window is closed, also after the preview
// is left; a second "Imprimer" prints again. Then the notice runs.
// (A deliberate departure: a preview let the notice through; see docs/departures.md.)
TEST_F(ShownRecordTest, ANoticeWaitsUntilThePrintingAnalysisWindowIsClosed)
{
    fillTheComparison();
    ASSERT_EQ(M->Id[1], post);
    ASSERT_EQ(key(d().tPat, "PK_PAT"), pat.patient);
    int previews = 0;
    bool keptDuringPreview = false, keptAfterPreview = false, pendingWhileOpen = false, reprinted = false;
    // Both windows shown modal as their runs show them (the preview frees itself when closed: it
    // is hidden here, the report frees it).
    const auto showModal = [](QDialog* dlg) {
        dlg->setWindowModality(Qt::ApplicationModal);
        dlg->show();
    };
    dialogs.answerDialog("fmPreview", [&](QDialog* dlg) {
        if (++previews > 1)
            return 0;
        showModal(dlg);
        orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, durand.patient, 0);
        keptDuringPreview = key(d().tPat, "PK_PAT") == pat.patient;
        dlg->hide();   // "Quitter"
        return 0;
    });
    dialogs.answerDialog("TfmPosturo", [&](QDialog* dlg) {
        QPushButton* print = nullptr;
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("&Imprimer"))
                print = b;
        EXPECT_TRUE(print);
        if (!print)
            return 0;
        showModal(dlg);
        print->click();
        // the notice is retried while the window is open, and still waits
        QSignalSpy retried(&m->PatientNoticeTimer, &QTimer::timeout);
        waitFor([&] { return retried.count() >= 2; });
        pendingWhileOpen = m->PatientNoticePending && retried.count() >= 2;
        keptAfterPreview = key(d().tPat, "PK_PAT") == pat.patient;
        if (print->isEnabled()) {
            print->click();
            reprinted = previews == 2;
        }
        dlg->hide();
        return 1;
    });
    EXPECT_EQ(OVTracePost("Trace", post, 2), 1);
    EXPECT_EQ(previews, 2);
    EXPECT_TRUE(keptDuringPreview);
    EXPECT_TRUE(pendingWhileOpen);
    EXPECT_TRUE(keptAfterPreview);
    EXPECT_TRUE(reprinted);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    // the window closed, the notice runs
    ASSERT_TRUE(waitFor([&] { return key(d().tPat, "PK_PAT") == durand.patient; }));
    EXPECT_EQ(M->Id[1], durand.acquisitions[0]);
}

// Every question that deletes answers Enter with "Annuler" (Escape too), on the three pages,
// from the browser's "Supprimer" (Enter on the button, twice), for a patient of the practice
// software and for its S record; "Ok" clicked still deletes. A question that neither deletes nor
// ends the program keeps "Ok" as its default.
TEST_F(ShownRecordTest, EnterOnAQuestionThatDeletesKeepsTheData)
{
    m->show();
    struct Delete { int page; QToolButton* button; const char* table; };
    const Delete deletes[] = {
        {pmPatient, m->B_Pat_Del, "Patient.DB"},
        {pmExamen, m->B_Exa_Del, "Examen.DB"},
        {pmMesure, m->B_Mes_Del, "Mesure.DB"},
    };
    for (const Delete& c : deletes) {
        SCOPED_TRACE(c.table);
        m->showPage(c.page);
        const int rows = count(c.table);
        for (int answer : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
            confirmTexts.clear();
            answerQuestionWith(answer);
            c.button->click();
            EXPECT_EQ(confirmTexts.size(), 1);
            EXPECT_EQ(count(c.table), rows);
        }
    }

    // The browser: a measurement, "Supprimer", Escape, then Enter on "Supprimer" and Enter.
    m->showPage(pmMesure);
    int questions = 0;
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        pick(load, "DUPONT", "P");
        EXPECT_EQ(load->pages->currentIndex(), 2);
        answerQuestionWith(Qt::Key_Escape);
        QTest::mouseClick(load->btnDelete, Qt::LeftButton);
        answerQuestionWith(Qt::Key_Return);
        QTest::keyClick(load->btnDelete, Qt::Key_Return);
        questions = int(confirmTexts.size());
        return 2;
    });
    confirmTexts.clear();
    m->B_Mes_Load->click();
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(confirmTexts, QStringList(2, QString::fromUtf8("Voulez-vous supprimer cette mesure ?\n\nDUPONT Jean, né(e) le "
                                                            "02/01/1970\nMesure de 09:02:00 de l'examen du ") +
                                                orvo::common::DateToStr(QDate::currentDate())));
    EXPECT_EQ(count("Mesure.DB", QString("FK_DAT=%1").arg(post)), 1);

    // A patient of the practice software: the first question already keeps him.
    Options().cbLink = true;
    d().tPat.Edit();
    d().tPat.FieldByName("FLAG1")->setAsInteger(4711);
    d().tPat.Post();
    m->showPage(pmPatient);
    confirmTexts.clear();
    answerQuestionWith(Qt::Key_Return);
    m->B_Pat_Del->click();
    EXPECT_EQ(confirmTexts, QStringList{"Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même supprimer ce patient ?"
                                        "\n\nDUPONT Jean, né(e) le 02/01/1970"});
    EXPECT_EQ(count("Patient.DB", "NOM='DUPONT'"), 1);

    // Its S record: Enter keeps him (the record is set aside).
    {
        QFile f(AppDir + "EXCHANGE.TXT");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record("S", "DUPONT"));
    }
    confirmTexts.clear();
    answerQuestionWith(Qt::Key_Return);
    orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, 0, 0);
    EXPECT_EQ(confirmTexts, QStringList{"Supprimer le patient DUPONT Jean, né(e) le 02/01/1970, et ses 1 examen(s) ?"});
    EXPECT_EQ(count("Patient.DB", "NOM='DUPONT'"), 1);

    // "Ok" clicked deletes.
    m->showPage(pmMesure);
    ASSERT_TRUE(d().tMes.Locate("FK_DAT", post));
    m->ChangeMesure();
    answerQuestionWith(0, [](TF_Confirm* box) { return box->btnOk; });
    m->B_Mes_Del->click();
    EXPECT_EQ(count("Mesure.DB", QString("FK_DAT=%1").arg(post)), 0);

    // The question that deletes nothing keeps "Ok" as its default.
    answerQuestionWith(Qt::Key_Return);
    EXPECT_EQ(F_Confirm()->ShowModal("Initialisation des couleurs par défaut ?"), orvo::platform::mrOk);
    answerQuestionWith(Qt::Key_Return);
    EXPECT_EQ(F_Confirm()->AskDelete("Voulez-vous supprimer cette mesure ?"), orvo::platform::mrCancel);
}

// "Voulez-vous quitter ?" answers Enter (either key) and Escape with "Annuler": the program stays;
// "Ok" clicked ends it. The box's title is the system's, leading blank included.
// (Deliberate departure, in docs/departures.md: "Ok" was the default.)
TEST_F(ShownRecordTest, EnterOnTheQuitQuestionKeepsTheProgramOpen)
{
    m->show();
    for (int answer : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(answer);
        confirmTexts.clear();
        answerQuestionWith(answer);
        EXPECT_FALSE(m->close());
        EXPECT_EQ(confirmTexts, QStringList{"Voulez-vous quitter ?"});
        EXPECT_TRUE(m->isVisible());
    }
    EXPECT_EQ(F_Confirm()->windowTitle(), " Confirmation...");
    // The box is sized to each question and then fixed, so that a window manager gives it no
    // resize handle under its buttons; the whole question shows.
    TF_Confirm* box = F_Confirm();
    for (const char* text : {"Voulez-vous supprimer ce patient, les examens et les mesures associés ? "
                             "Toutes ses mesures seront perdues.",
                             "Voulez-vous quitter ?"}) {
        SCOPED_TRACE(text);
        answerQuestionWith(Qt::Key_Escape);
        EXPECT_EQ(box->AskQuit(QString::fromUtf8(text)), orvo::platform::mrCancel);
        EXPECT_EQ(box->minimumSize(), box->maximumSize());
        EXPECT_EQ(box->size(), box->minimumSize());
        EXPECT_GE(box->width(), 380);
        EXPECT_GE(box->labMsg->height(), box->labMsg->heightForWidth(box->labMsg->width()));
        EXPECT_TRUE(box->rect().contains(box->btnCancel->geometry()));
    }
    answerQuestionWith(0, [](TF_Confirm* box) { return box->btnOk; });
    EXPECT_TRUE(m->close());
    p.finish();
}
