// Three patients "LEGRAND Hélène" born 12/05/1950, 03/09/1962 and 21/11/1980, each with an
// examination and measurements, beside DUBOIS Marc, GARNIER Paul and MOREAU Claire: a deletion
// empties only the comparison slots of what it deleted and the caption stays on the page's
// patient; typing a name keeps the namesake preselected; the questions that delete or change a
// patient name her with her birth date; namesakes exported under the proposed names get
// archives of their own, and an existing archive is replaced only when the user says so; every
// new row, by every road, takes the operator chosen in the options.
#include "Recording.h"
#include "Seed.h"

#include "DbImport.h"
#include "Define.h"
#include "Exchange.h"
#include "Export.h"
#include "Forms.h"
#include "Import.h"
#include "Load.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "RefEditors.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/FileNameEdit.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/Messages.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace orvo99;
using namespace orvo99::test;

namespace {

// A patient with one examination of today and a measurement of each kind given (0 static,
// 1 walk, 2 posture), stored as the pages store them.
struct Person {
    int patient = 0, exam = 0;
    QList<int> measures, acquisitions;
    QString birth;   // as shown
    QStringList types;   // of the measurements, in their order
    // The acquisition of the (first) measurement of a type.
    int acq(const QString& type) const { return acquisitions.value(int(types.indexOf(type))); }
};
Person addPerson(const QString& folder, const QString& nom, const QString& prenom, const QDate& birth,
                 const QList<int>& kinds, const QString& weight = QStringLiteral("70"))
{
    Person out;
    out.birth = orvo::common::DateToStr(birth);
    dbe::Table p(folder, "Patient.DB");
    p.Open();
    p.Append();
    p.FieldByName("NOM")->setAsString(nom);
    p.FieldByName("PRENOM")->setAsString(prenom);
    p.FieldByName("BIRTHDT")->setAsDate(birth);
    p.FieldByName("DATE")->setAsDate(QDate::currentDate());
    p.FieldByName("POIDS")->setAsString(weight);
    p.Post();
    out.patient = p.FieldByName("PK_PAT")->AsInteger();
    dbe::Table e(folder, "Examen.DB");
    e.Open();
    e.Append();
    e.FieldByName("FK_PAT")->setAsInteger(out.patient);
    e.FieldByName("DATE")->setAsDate(QDate::currentDate());
    e.FieldByName("INTITULE")->setAsString("Bilan " + prenom);
    e.FieldByName("POIDS")->setAsString(weight);
    e.Post();
    out.exam = e.FieldByName("PK_EXA")->AsInteger();
    dbe::Table m(folder, "Mesure.DB");
    m.Open();
    int minute = 0;
    for (int kind : kinds) {
        const int acq = addAcquisition(folder, kind, kind == 0 ? 1 : 6, weight.toDouble());
        m.Append();
        m.FieldByName("FK_EXA")->setAsInteger(out.exam);
        m.FieldByName("FK_DAT")->setAsInteger(acq);
        m.FieldByName("TYPE")->setAsString(kind == 0 ? "S" : kind == 1 ? "D" : "P");
        m.FieldByName("HEURE")->setAsTime(QTime(11, minute++, 0));
        m.Post();
        out.measures << m.FieldByName("PK_MES")->AsInteger();
        out.acquisitions << acq;
        out.types << m.FieldByName("TYPE")->AsString();
    }
    return out;
}

// A click on the first row of a grid whose columns hold these texts (an empty one: any text).
void clickRow(QTableView* grid, const QStringList& texts)
{
    QAbstractItemModel* model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        bool same = true;
        for (int c = 0; c < texts.size() && same; ++c)
            same = texts[c].isEmpty() || model->data(model->index(r, c)).toString() == texts[c];
        if (!same)
            continue;
        const QModelIndex i = model->index(r, 0);
        grid->scrollTo(i);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(i).center());
        return;
    }
    ADD_FAILURE() << "no row " << texts.join(' ').toStdString();
}

// The texts a grid shows on its highlighted row.
QStringList highlighted(QTableView* grid)
{
    QStringList out;
    const int r = grid->currentIndex().row();
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out << grid->model()->data(grid->model()->index(r, c)).toString();
    return out;
}

class NamesakesTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        const QString f = folder->data();
        const QString helene = QString::fromUtf8("Hélène");
        l50 = addPerson(f, "LEGRAND", helene, QDate(1950, 5, 12), {2, 0});
        l62 = addPerson(f, "LEGRAND", helene, QDate(1962, 9, 3), {1});
        l80 = addPerson(f, "LEGRAND", helene, QDate(1980, 11, 21), {2});
        dubois = addPerson(f, "DUBOIS", "Marc", QDate(1958, 2, 14), {0}, "92,5");
        garnier = addPerson(f, "GARNIER", "Paul", QDate(1971, 7, 8), {2});
        moreau = addPerson(f, "MOREAU", "Claire", QDate(1966, 4, 30), {0});
        d().tPat.Refresh();
        m->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    }
    TF_Data& d() { return *p.data; }
    int key(dbe::Table& t, const char* field) { return t.Active() && !t.IsEmpty() ? t.FieldByName(field)->AsInteger() : 0; }
    int count(const QString& table, const QString& filter = {}) { return folder->rows(folder->data(), table, filter); }
    QList<int> slotIds() const { return {M->Id[1], M->Id[2], M->Id[3], M->Id[4]}; }

    // A tab of the page control clicked.
    void tab(int page)
    {
        m->PC_PAGE->tabBar()->setCurrentIndex(page - 1);
        ASSERT_EQ(m->pageMode(), page);
    }
    void clickPanel(int slot)
    {
        QWidget* const panels[] = {m->P_GH, m->P_DH, m->P_GB, m->P_DB};
        QTest::mouseClick(panels[slot - 1], Qt::LeftButton);
    }
    // A click on the browser's row of a patient.
    void clickPatient(TfmLoad* load, const Person& who)
    {
        for (int r = 0; r < load->patients->rowCount(); ++r) {
            if (d().tPat.ValueAt(r, "PK_PAT").toInt() != who.patient)
                continue;
            const QModelIndex i = load->patients->index(r, 0);
            load->dbgPatient->scrollTo(i);
            QTest::mouseClick(load->dbgPatient->viewport(), Qt::LeftButton, {}, load->dbgPatient->visualRect(i).center());
            return;
        }
        ADD_FAILURE() << "no patient " << who.patient;
    }
    // In the browser shown: the name typed, the patient of that birth date clicked, then its
    // examination and the measurement of that type ("S", "D", "P"; empty: none) clicked.
    void choose(TfmLoad* load, const Person& who, const QString& nom, const QString& type = {})
    {
        load->edSearchPat->clear();
        QTest::keyClicks(load->edSearchPat, nom);
        clickPatient(load, who);
        if (type.isEmpty())
            return;
        clickRow(load->dbgExamen, {});
        for (int r = 0; r < load->measures->rowCount(); ++r)
            if (load->measures->data(load->measures->index(r, 1), Qt::DisplayRole).toString() == type) {
                const QModelIndex i = load->measures->index(r, 0);
                QTest::mouseClick(load->dbgMesure->viewport(), Qt::LeftButton, {}, load->dbgMesure->visualRect(i).center());
            }
    }
    // "Recherche" of the comparison page into a slot (its panel clicked first), "Ok".
    void searchInto(int slot, const Person& who, const QString& nom, const QString& type)
    {
        clickPanel(slot);
        dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
            auto* load = static_cast<TfmLoad*>(dlg);
            load->show();
            choose(load, who, nom, type);
            QTest::mouseClick(load->btnOk, Qt::LeftButton);
            return load->result();
        });
        QTest::mouseClick(m->B_Comp_Load, Qt::LeftButton);
    }
    // The comparison page in four frames: the 1962 walk in slots 1-2 (the current rows), and
    // slots 3 and 4 as given.
    void compare(const Person& three, const QString& nom3, const QString& type3, const Person& four,
                 const QString& nom4, const QString& type4)
    {
        tab(pmCompare);
        QTest::mouseClick(m->B_Comp4, Qt::LeftButton);
        searchInto(1, l62, "LEGRAND", "D");
        searchInto(3, three, nom3, type3);
        searchInto(4, four, nom4, type4);
        ASSERT_EQ(slotIds(), (QList<int>{l62.acq("D"), l62.acq("D"), three.acq(type3), four.acq(type4)}));
        ASSERT_EQ(key(d().tPat, "PK_PAT"), l62.patient);
    }
    // The caption of a patient's measurement as the window's title shows it.
    static QString titleOf(const QString& name, const QString& weight, const QString& time)
    {
        return "Orvo 99 - " + name + " " + weight + " Kg - " + orvo::common::DateToStr(QDate::currentDate()) + " - " + time;
    }

    Person l50, l62, l80, dubois, garnier, moreau;
};

const QString Helene = QString::fromUtf8("LEGRAND Hélène");

} // namespace

// "Comparaison", "4 cadres": the 1962 walk in slots 1-2, the 1950 posture in slot 3, the 1980
// posture in slot 4, slot 4 selected. "Patient", "Recherche", the 1950 patient, "Supprimer",
// "Ok", "Quitter": slot 3 empties, every other slot keeps its measurement, the title stays on
// the patient the page shows.
TEST_F(NamesakesTest, DeletingANamesakeEmptiesOnlyHerSlots)
{
    compare(l50, "LEGRAND", "P", l80, "LEGRAND", "P");
    clickPanel(4);
    ASSERT_EQ(M->CurrentSlot, 4);
    EXPECT_EQ(m->windowTitle(), titleOf(Helene, "70,0", "11:00:00"));
    tab(pmPatient);
    const QString title62 = titleOf(Helene, "70,0", "11:00:00");
    EXPECT_EQ(m->windowTitle(), title62);
    answerConfirm(orvo::platform::mrOk);
    QString titleInBrowser;
    QList<int> slotsInBrowser;
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        load->show();
        choose(load, l50, "LEGRAND");
        EXPECT_EQ(load->edBirth->text(), "12/05/1950");
        QTest::mouseClick(load->btnDelete, Qt::LeftButton);
        titleInBrowser = m->windowTitle();
        slotsInBrowser = slotIds();
        QTest::mouseClick(load->btnCancel, Qt::LeftButton);
        return load->result();
    });
    QTest::mouseClick(m->B_Pat_Load, Qt::LeftButton);
    ASSERT_EQ(count("Patient.DB", QString("PK_PAT=%1").arg(l50.patient)), 0);
    EXPECT_EQ(slotsInBrowser, (QList<int>{l62.acquisitions[0], l62.acquisitions[0], 0, l80.acquisitions[0]}));
    EXPECT_EQ(slotIds(), (QList<int>{l62.acquisitions[0], l62.acquisitions[0], 0, l80.acquisitions[0]}));
    EXPECT_EQ(key(d().tPat, "PK_PAT"), l62.patient);
    EXPECT_EQ(m->T_BirthDT->text(), "03/09/1962");
    EXPECT_EQ(titleInBrowser, title62);
    EXPECT_EQ(m->windowTitle(), title62);
    tab(pmCompare);
    clickPanel(4);
    EXPECT_EQ(M->Id[4], l80.acquisitions[0]);
    EXPECT_EQ(m->windowTitle(), titleOf(Helene, "70,0", "11:00:00"));
}

// DUBOIS's static in slot 3 and GARNIER's posture in slot 4: an examination and a measurement of
// others deleted through the comparison page's browser leave every slot as it was and the title
// on the slot selected, then and afterwards; the patient of slots 1-2 deleted from the patient
// page takes her slots only.
TEST_F(NamesakesTest, ADeletionLeavesEveryOtherSlotOnItsOwnMeasurement)
{
    compare(dubois, "DUBOIS", "S", garnier, "GARNIER", "P");
    clickPanel(4);
    const QList<int> before = slotIds();
    const QString titleGarnier = titleOf("GARNIER Paul", "70,0", "11:00:00");
    ASSERT_EQ(m->windowTitle(), titleGarnier);
    answerConfirm(orvo::platform::mrOk);
    QStringList titles;
    QList<QList<int>> slotsInBrowser;
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        load->show();
        // the 1980 namesake's examination
        choose(load, l80, "LEGRAND");
        clickRow(load->dbgExamen, {});
        EXPECT_EQ(load->pages->currentIndex(), 1);
        QTest::mouseClick(load->btnDelete, Qt::LeftButton);
        titles << m->windowTitle();
        slotsInBrowser << slotIds();
        // the 1950 namesake's posture
        choose(load, l50, "LEGRAND", "P");
        EXPECT_EQ(load->pages->currentIndex(), 2);
        QTest::mouseClick(load->btnDelete, Qt::LeftButton);
        titles << m->windowTitle();
        slotsInBrowser << slotIds();
        QTest::mouseClick(load->btnCancel, Qt::LeftButton);
        return load->result();
    });
    QTest::mouseClick(m->B_Comp_Load, Qt::LeftButton);
    EXPECT_EQ(count("Examen.DB", QString("PK_EXA=%1").arg(l80.exam)), 0);
    EXPECT_EQ(count("Mesure.DB", QString("PK_MES=%1").arg(l50.measures[0])), 0);
    EXPECT_EQ(titles, QStringList(2, titleGarnier));
    EXPECT_EQ(slotsInBrowser, QList<QList<int>>(2, before));
    EXPECT_EQ(slotIds(), before);
    EXPECT_EQ(M->CurrentSlot, 4);
    EXPECT_EQ(m->windowTitle(), titleGarnier);
    EXPECT_EQ(key(d().tPat, "PK_PAT"), l62.patient);

    // "Patient", "Supprimer": the 1962 namesake goes; slot 1 shows the rows now current, the
    // slots of DUBOIS and GARNIER stay.
    tab(pmPatient);
    QTest::mouseClick(m->B_Pat_Del, Qt::LeftButton);
    ASSERT_EQ(count("Patient.DB", QString("PK_PAT=%1").arg(l62.patient)), 0);
    EXPECT_NE(M->Id[1], l62.acquisitions[0]);
    EXPECT_EQ(M->Id[1], key(d().tMes, "FK_DAT"));
    EXPECT_EQ(M->Id[3], dubois.acquisitions[0]);
    EXPECT_EQ(M->Id[4], garnier.acquisitions[0]);
    EXPECT_EQ(m->windowTitle(), "Orvo 99 - " + m->ChangeCaption(1));
}

// After the comparison page with DUBOIS's static selected in slot 3, the patient and examination
// pages show MOREAU Claire (slot 1, the current rows) under her own caption.
TEST_F(NamesakesTest, TheTitleNamesThePatientOfThePageShown)
{
    tab(pmCompare);
    QTest::mouseClick(m->B_Comp4, Qt::LeftButton);
    searchInto(1, moreau, "MOREAU", "S");
    searchInto(3, dubois, "DUBOIS", "S");
    const QString titleMoreau = titleOf("MOREAU Claire", "70,0", "11:00:00");
    const QString titleDubois = titleOf("DUBOIS Marc", "92,5", "11:00:00");
    clickPanel(3);
    ASSERT_EQ(m->windowTitle(), titleDubois);
    for (int page : {int(pmPatient), int(pmExamen), int(pmPatient)}) {
        SCOPED_TRACE(page);
        tab(page);
        EXPECT_EQ(key(d().tPat, "PK_PAT"), moreau.patient);
        EXPECT_EQ((page == pmPatient ? m->T_Nom : m->T_NomPat2)->text(), "MOREAU");
        EXPECT_EQ(m->windowTitle(), titleMoreau);
    }
    // back on the comparison page, the slot selected names its own patient
    tab(pmCompare);
    EXPECT_EQ(m->windowTitle(), titleMoreau);
    clickPanel(3);
    EXPECT_EQ(m->windowTitle(), titleDubois);
    tab(pmMesure);
    EXPECT_EQ(m->windowTitle(), titleMoreau);
}

// The export wizard opened on the 1962 namesake and the browser opened on the 1980 one: "legrand"
// typed keeps the namesake preselected highlighted; a name it does not fit still moves the list.
TEST_F(NamesakesTest, TypingTheNameKeepsTheNamesakePreselected)
{
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", l62.patient));
    {
        TfmExport w(m);
        w.show();
        ASSERT_EQ(key(w.archive.Patient, "PK_PAT"), l62.patient);
        QTest::keyClicks(w.edSearch, "legrand");
        EXPECT_EQ(w.edSearch->text(), "LEGRAND");
        EXPECT_EQ(key(w.archive.Patient, "PK_PAT"), l62.patient);
        EXPECT_EQ(highlighted(w.dbgPat).value(2), "03/09/1962");
        w.edSearch->clear();
        QTest::keyClicks(w.edSearch, "mo");
        EXPECT_EQ(key(w.archive.Patient, "PK_PAT"), moreau.patient);
        // typed in the list itself: the list's own search would go to the next LEGRAND
        clickRow(w.dbgPat, {"LEGRAND", {}, "21/11/1980"});
        ASSERT_EQ(key(w.archive.Patient, "PK_PAT"), l80.patient);
        QTest::keyClick(w.dbgPat, Qt::Key_L, Qt::NoModifier);
        EXPECT_EQ(w.focusWidget(), w.edSearch);   // the keys after it go there
        QTest::keyClicks(w.edSearch, "egrand");
        EXPECT_EQ(w.edSearch->text(), "LEGRAND");
        EXPECT_EQ(key(w.archive.Patient, "PK_PAT"), l80.patient);
        EXPECT_EQ(highlighted(w.dbgPat).value(2), "21/11/1980");
    }
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", l80.patient));
    bool ran = false;
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        ran = true;
        load->show();
        EXPECT_EQ(key(d().tPat, "PK_PAT"), l80.patient);
        QTest::keyClicks(load->edSearchPat, "legrand");
        EXPECT_EQ(key(d().tPat, "PK_PAT"), l80.patient);
        EXPECT_EQ(load->edBirth->text(), "21/11/1980");
        EXPECT_EQ(highlighted(load->dbgPatient), (QStringList{"LEGRAND", QString::fromUtf8("Hélène"), "21/11/1980"}));
        // the namesake clicked stays too, the name typed in the box or in the list
        clickPatient(load, l50);
        load->edSearchPat->clear();
        QTest::keyClicks(load->edSearchPat, "leg");
        EXPECT_EQ(key(d().tPat, "PK_PAT"), l50.patient);
        clickPatient(load, l62);
        QTest::keyClick(load->dbgPatient, Qt::Key_L, Qt::NoModifier);
        EXPECT_EQ(load->focusWidget(), load->edSearchPat);
        QTest::keyClicks(load->edSearchPat, "egrand");
        EXPECT_EQ(load->edSearchPat->text(), "LEGRAND");
        EXPECT_EQ(key(d().tPat, "PK_PAT"), l62.patient);
        EXPECT_EQ(load->edBirth->text(), "03/09/1962");
        QTest::mouseClick(load->btnCancel, Qt::LeftButton);
        return load->result();
    });
    QTest::mouseClick(m->B_Pat_Load, Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_EQ(key(d().tPat, "PK_PAT"), l80.patient);
}

// The questions that delete or change a patient or what she holds name her with her birth date
// (and which examination or measurement): modifying and deleting a patient of the practice
// software, deleting an examination, a measurement, a patient.
TEST_F(NamesakesTest, EveryQuestionThatDeletesOrChangesAPatientNamesHerWithHerBirthDate)
{
    // the 1950 namesake shown, as chosen in the browser
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        load->show();
        choose(load, l50, "LEGRAND", "P");
        QTest::mouseClick(load->btnOk, Qt::LeftButton);
        return load->result();
    });
    QTest::mouseClick(m->B_Pat_Load, Qt::LeftButton);
    ASSERT_EQ(key(d().tPat, "PK_PAT"), l50.patient);
    ASSERT_EQ(M->Id[1], l50.acquisitions[0]);
    d().tPat.Edit();
    d().tPat.FieldByName("FLAG1")->setAsInteger(4711);
    d().tPat.Post();
    Options().cbLink = true;
    const QString her = Helene + QString::fromUtf8(", né(e) le 12/05/1950");
    const QString today = orvo::common::DateToStr(QDate::currentDate());
    struct Ask {
        int page;
        QToolButton* button;
        QString question;
    };
    const Ask asks[] = {
        {pmPatient, m->B_Pat_Modif,
         QString::fromUtf8("Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même modifier ce patient ?\n\n") + her},
        {pmPatient, m->B_Pat_Del,
         QString::fromUtf8("Ce patient est issu d'un logiciel externe! Souhaitez-vous quand même supprimer ce patient ?\n\n") + her},
        {pmExamen, m->B_Exa_Del,
         QString::fromUtf8("Voulez-vous supprimer cet examen et les mesures associées ?\n\n") + her + "\nExamen du " + today +
             QString::fromUtf8(" : Bilan Hélène")},
        {pmMesure, m->B_Mes_Del,
         "Voulez-vous supprimer cette mesure ?\n\n" + her + "\nMesure de 11:00:00 de l'examen du " + today},
    };
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.question.toStdString());
        tab(a.page);
        confirmTexts.clear();
        answerConfirm(orvo::platform::mrCancel);
        QTest::mouseClick(a.button, Qt::LeftButton);
        EXPECT_EQ(confirmTexts, QStringList{a.question});
    }
    EXPECT_EQ(count("Mesure.DB", QString("FK_EXA=%1").arg(l50.exam)), 2);
    // both questions of the deletion, answered "Ok"
    tab(pmPatient);
    confirmTexts.clear();
    answerConfirm(orvo::platform::mrOk);
    QTest::mouseClick(m->B_Pat_Del, Qt::LeftButton);
    ASSERT_EQ(confirmTexts.size(), 2);
    EXPECT_EQ(confirmTexts[1], QString::fromUtf8("Voulez-vous supprimer ce patient, les examens et les mesures associés ?\n\n") + her);
    EXPECT_EQ(count("Patient.DB", QString("PK_PAT=%1").arg(l50.patient)), 0);
    EXPECT_NE(m->T_BirthDT->text(), "12/05/1950");

    // The browser's "Supprimer" asks the same; its list shows the birth dates, so that the
    // namesake highlighted after the deletion is told apart from the one deleted.
    Options().cbLink = false;
    confirmTexts.clear();
    QStringList before, after;
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        load->show();
        choose(load, l62, "LEGRAND");
        before = highlighted(load->dbgPatient);
        QTest::mouseClick(load->btnDelete, Qt::LeftButton);
        after = highlighted(load->dbgPatient);
        QTest::mouseClick(load->btnCancel, Qt::LeftButton);
        return load->result();
    });
    QTest::mouseClick(m->B_Pat_Load, Qt::LeftButton);
    EXPECT_EQ(confirmTexts, QStringList{QString::fromUtf8("Voulez-vous supprimer ce patient, les examens et les mesures associés ?\n\n") +
                                        Helene + QString::fromUtf8(", né(e) le 03/09/1962")});
    EXPECT_EQ(count("Patient.DB", QString("PK_PAT=%1").arg(l62.patient)), 0);
    EXPECT_EQ(before, (QStringList{"LEGRAND", QString::fromUtf8("Hélène"), "03/09/1962"}));
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.mid(0, 2), before.mid(0, 2));
    EXPECT_EQ(after[2], "21/11/1980");
}

// The 1962 and the 1980 namesakes exported under the names proposed: two archives, each message
// naming its patient's birth date. The 1962 one exported again onto the 1980 one's archive
// (typed) or onto her own (proposed): a question, and Enter keeps the file; "Ok" replaces it.
// A file the save dialog gave (it asked already) is replaced without a second question.
TEST_F(NamesakesTest, NamesakesExportedUnderTheProposedNamesGetArchivesOfTheirOwn)
{
    auto readFile = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The wizard on the patient shown: "Suivant", every examination ticked, "Suivant"; the
    // destination given (empty: the one proposed) and "Exporter". Answers the name proposed.
    struct Export {
        QString proposed, message;
        bool stayed = false;
    };
    auto exportPatient = [&](const Person& who, const QString& destination = {}) {
        Export out;
        EXPECT_TRUE(d().tPat.Locate("PK_PAT", who.patient));
        TfmExport w(m);
        w.show();
        QTest::mouseClick(w.btPatNext, Qt::LeftButton);
        EXPECT_EQ(w.pages->currentWidget(), w.pgExa);
        for (int r = 0; r < w.archive.Examen.RecordCount(); ++r)
            if (!w.dbgExa->cellChecked(r, 0))
                w.dbgExa->toggleCell(r, 0);
        QTest::mouseClick(w.btExaNext, Qt::LeftButton);
        EXPECT_EQ(w.pages->currentWidget(), w.pgDest);
        out.proposed = w.edDest->text();
        if (!destination.isEmpty())
            w.edDest->setText(destination);
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        out.message = w.lastMessage;
        out.stayed = w.isVisible() && w.pages->currentWidget() == w.pgDest && w.btStart->isEnabled();
        return out;
    };
    const Export first = exportPatient(l62);
    const Export second = exportPatient(l80);
    EXPECT_EQ(first.proposed, AppDir + QString::fromUtf8("LEGRAND_Hélène_03-09-1962.ORV"));
    EXPECT_EQ(second.proposed, AppDir + QString::fromUtf8("LEGRAND_Hélène_21-11-1980.ORV"));
    EXPECT_EQ(first.message, "Export réussi dans le fichier  " + first.proposed + "\n\n" + Helene +
                                 QString::fromUtf8(", né(e) le 03/09/1962\n1 examen(s)\n1 mesure(s)"));
    EXPECT_EQ(second.message, "Export réussi dans le fichier  " + second.proposed + "\n\n" + Helene +
                                  QString::fromUtf8(", né(e) le 21/11/1980\n1 examen(s)\n1 mesure(s)"));
    const QByteArray archive62 = readFile(first.proposed), archive80 = readFile(second.proposed);
    ASSERT_FALSE(archive62.isEmpty());
    ASSERT_FALSE(archive80.isEmpty());
    EXPECT_NE(archive62, archive80);

    // onto another namesake's archive, or her own: asked, and kept
    for (const QString& onto : {second.proposed, QString()}) {
        SCOPED_TRACE(onto.toStdString());
        const QString file = onto.isEmpty() ? first.proposed : onto;
        const QByteArray kept = readFile(file);
        confirmTexts.clear();
        answerConfirm(orvo::platform::mrCancel);
        const Export refused = exportPatient(l62, onto);
        EXPECT_EQ(confirmTexts, QStringList{QString::fromUtf8("Le fichier %1 existe déjà. Voulez-vous le remplacer ?\n\n%2, né(e) le "
                                                              "03/09/1962")
                                                .arg(file, Helene)});
        EXPECT_TRUE(refused.message.isEmpty()) << refused.message.toStdString();
        EXPECT_TRUE(refused.stayed);
        EXPECT_EQ(readFile(file), kept);
    }
    confirmTexts.clear();
    answerConfirm(orvo::platform::mrOk);
    const Export replaced = exportPatient(l62, second.proposed);
    EXPECT_EQ(confirmTexts.size(), 1);
    EXPECT_TRUE(replaced.message.startsWith("Export réussi dans le fichier  " + second.proposed)) << replaced.message.toStdString();
    EXPECT_NE(readFile(second.proposed), archive80);

    // the save dialog's name: it asked, the export does not ask again
    confirmTexts.clear();
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", l80.patient));
    TfmExport w(m);
    w.show();
    QTest::mouseClick(w.btPatNext, Qt::LeftButton);
    QTest::mouseClick(w.btExaNext, Qt::LeftButton);   // her examination is still ticked
    ASSERT_EQ(w.pages->currentWidget(), w.pgDest);
    dialogs.expectSaveFile(second.proposed);
    QTest::mouseClick(w.edDest->browseButton(), Qt::LeftButton);
    QTest::mouseClick(w.btStart, Qt::LeftButton);
    EXPECT_TRUE(confirmTexts.isEmpty()) << confirmTexts.join('|').toStdString();
    EXPECT_TRUE(w.lastMessage.contains(QString::fromUtf8("né(e) le 21/11/1980"))) << w.lastMessage.toStdString();
    EXPECT_FALSE(readFile(second.proposed).isEmpty());
}

// A new practice: "Dr Petit" and "Dr Martin" typed in "Fichiers › Utilisateurs", nobody chosen.
// A patient, her examination and a recorded measurement made by hand carry no operator, also with
// the operator table on its first row (as after a restart); once "Dr Petit" is chosen in the
// options, a click on "Dr Martin" in the operators' editor changes nothing: every new row by
// hand, a patient of the practice software, an imported archive and a database patient naming no
// operator take Dr Petit; a database patient's own operator stays hers.
class OperatorRoadsTest : public RecordingTest {
protected:
    QAction* menu(QMenu* m, const char* text)
    {
        for (QAction* a : m->actions())
            if (a->text() == QString::fromUtf8(text))
                return a;
        ADD_FAILURE() << text;
        return nullptr;
    }
    int keyOf(const QString& folderPath, const QString& table, const QString& keyField, const QString& nom)
    {
        dbe::Table t(folderPath, table);
        t.Open();
        return t.Locate("NOM", nom) ? t.FieldByName(keyField)->AsInteger() : 0;
    }
    int patientKey(const QString& nom) { return keyOf(folder->data(), "Patient.DB", "PK_PAT", nom); }
    static int key(dbe::Table& t, const char* field) { return t.Active() && !t.IsEmpty() ? t.FieldByName(field)->AsInteger() : 0; }
    // "Nouveau" on the patient page, her fields typed, "Valider"; the examination's title,
    // "Valider"; a static recorded and validated. Answers the new patient's key.
    int newPatientByHand(const QString& nom)
    {
        m->showPage(pmPatient);
        QTest::mouseClick(m->B_Pat_New, Qt::LeftButton);
        QTest::keyClicks(m->T_Nom, nom);
        QTest::keyClicks(m->T_Prenom, "Anne");
        m->T_BirthDT->setText("14/03/1975");
        QTest::keyClicks(m->T_Poids, "60");
        QTest::mouseClick(m->B_Pat_OK, Qt::LeftButton);
        EXPECT_EQ(d().tExa.State(), dbe::DataSetState::Insert) << messages().join('|').toStdString();
        QTest::keyClicks(m->T_Intitule2, "Bilan");
        chooseKind(0);
        operatorActs(Operator::Validate);
        QTest::mouseClick(m->B_Exa_OK, Qt::LeftButton);
        EXPECT_TRUE(op.validated);
        return patientKey(nom);
    }
    // The operators of a patient's row, of her examinations' and of their measurements'.
    QList<int> operatorsOf(int patient)
    {
        QList<int> out;
        out << Seed(folder->data()).value("Patient.DB", "PK_PAT", patient, "FK_USE").toInt();
        dbe::Table e(folder->data(), "Examen.DB");
        e.setFilter(QString("FK_PAT=%1").arg(patient));
        e.setFiltered(true);
        e.Open();
        for (e.First(); !e.Eof(); e.Next()) {
            out << e.FieldByName("FK_USE")->AsInteger();
            dbe::Table ms(folder->data(), "Mesure.DB");
            ms.setFilter(QString("FK_EXA=%1").arg(e.FieldByName("PK_EXA")->AsInteger()));
            ms.setFiltered(true);
            ms.Open();
            for (ms.First(); !ms.Eof(); ms.Next())
                out << ms.FieldByName("FK_USE")->AsInteger();
        }
        return out;
    }
    // "Fichiers › Utilisateurs": what the operator does in the editor, then F5.
    void inOperatorsEditor(const std::function<void(TfmUser*)>& act)
    {
        dialogs.answerDialog("fmUser", [&](QDialog* dlg) {
            auto* w = static_cast<TfmUser*>(dlg);
            w->show();
            act(w);
            QTest::keyClick(w, Qt::Key_F5);
            return w->result();
        });
        menu(m->mnuFichiers, "&Utilisateurs")->trigger();
    }
};

TEST_F(OperatorRoadsTest, EveryNewRowTakesTheOperatorChosenInTheOptions)
{
    // the two operators typed; nobody chosen
    QStringList names{"Dr Petit", "Dr Martin"};
    dialogs.answerDialog("fmInputBox", [&](QDialog* dlg) {
        auto* box = static_cast<TfmInputBox*>(dlg);
        const QString name = names.takeFirst();
        QTimer::singleShot(0, box, [box, name] {
            QTest::keyClicks(box->edit, name);
            QTest::keyClick(box->edit, Qt::Key_Return);
        });
        return box->exec();
    });
    inOperatorsEditor([](TfmUser* w) {
        QTest::keyClick(w, Qt::Key_F2);
        QTest::keyClick(w, Qt::Key_F2);
    });
    ASSERT_TRUE(names.isEmpty());
    const int petit = keyOf(folder->data(), "USER.DB", "PK_USE", "Dr Petit");
    ASSERT_NE(petit, 0);
    ASSERT_NE(keyOf(folder->data(), "USER.DB", "PK_USE", "Dr Martin"), 0);
    ASSERT_EQ(currentOperatorKey(), 0);
    // the operator table stands on the last one typed
    ASSERT_EQ(d().tUsers.FieldByName("NOM")->AsString(), "Dr Martin");
    EXPECT_EQ(operatorsOf(newPatientByHand("NOBODY")), (QList<int>{0, 0, 0}));
    // the operator table on its first row, as a start leaves it with nobody chosen
    {
        const auto hook = std::exchange(d().tUsers.AfterScroll, {});
        d().tUsers.First();
        d().tUsers.AfterScroll = hook;
    }
    ASSERT_EQ(key(d().tUsers, "PK_USE"), petit);
    ASSERT_EQ(currentOperatorKey(), 0);
    EXPECT_EQ(operatorsOf(newPatientByHand("RESTART")), (QList<int>{0, 0, 0}));

    // "Dr Petit" chosen in the options' list
    TfmOptions* o = fmOptions();
    ASSERT_TRUE(o);
    o->show();
    o->TBOptions->setCurrentWidget(o->pgUsers);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(o));
    QTest::mouseClick(o->BitBtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(o->dblUser->isVisible(), 5000);
    const QRect cell = o->dblUser->visualRect(o->dblUser->model()->index(0, 0));
    QTest::mouseClick(o->dblUser->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY_WITH_TIMEOUT(o->dblUser->isHidden(), 5000);
    o->hide();
    ASSERT_EQ(currentOperatorKey(), petit);
    ASSERT_EQ(o->dbUser->text(), "Dr Petit");
    // a click on "Dr Martin" in the operators' editor chooses nobody
    inOperatorsEditor([](TfmUser* w) {
        const QModelIndex i = w->grid->model()->index(1, 0);
        QTest::mouseClick(w->grid->viewport(), Qt::LeftButton, {}, w->grid->visualRect(i).center());
    });
    ASSERT_EQ(currentOperatorKey(), petit);
    EXPECT_EQ(operatorsOf(newPatientByHand("PETIT")), (QList<int>{petit, petit, petit}));

    // a patient of the practice software (an A record)
    Options().cbLink = true;
    exchange::installExchangeImport();
    {
        QFile f(AppDir + "EXCHANGE.TXT");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("A\r\nCOUPLE\r\nJean\r\n02/01/1970\r\nM\r\n70\r\n170\r\n42\r\n\r\nLyon\r\n\r\n\r\n");
    }
    orvo::platform::SendMessage(orvo::platform::handleOf(m), 0x7F13, 0, 0);
    setExchangeImport(nullptr);
    ASSERT_NE(patientKey("COUPLE"), 0) << messages().join('|').toStdString();
    EXPECT_EQ(operatorsOf(patientKey("COUPLE")).value(0), petit);

    // an archive of a patient this practice does not hold (exported, then renamed here)
    {
        const QString archive = folder->dir() + "archive.ORV";
        const PatientRows here = addPatient(folder->data(), "ARCHIVE", 1, 1);
        dbe::Table e(folder->data(), "Examen.DB");
        e.Open();
        ASSERT_TRUE(e.Locate("PK_EXA", here.exams[0]));
        e.Edit();
        e.FieldByName("FLAG2")->setAsInteger(1);
        e.Post();
        TArchiveExport exporter;
        ASSERT_TRUE(exporter.locatePatient(here.patient));
        ASSERT_TRUE(exporter.Run(archive).startsWith("Export réussi")) << exporter.lastError.toStdString();
        dbe::Table pt(folder->data(), "Patient.DB");
        pt.Open();
        ASSERT_TRUE(pt.Locate("PK_PAT", here.patient));
        pt.Edit();
        pt.FieldByName("NOM")->setAsString("ARCHIVE ANCIEN");
        pt.Post();
        TfmImport w(m);
        w.SrceFile->setText(archive);
        w.btStartClick();
        ASSERT_TRUE(w.lastMessage.startsWith("Importation réussie !")) << w.lastMessage.toStdString();
    }
    ASSERT_NE(patientKey("ARCHIVE"), 0);
    EXPECT_EQ(operatorsOf(patientKey("ARCHIVE")), (QList<int>{petit, petit, petit}));

    // another practice's database: a patient naming no operator, one naming "Dr Lenoir"
    QTemporaryDir srcDir;
    const QString src = srcDir.path() + "/base";
    ASSERT_EQ(QProcess::execute(binDir() + "/orvo-newdb", {src}), 0);
    addPatient(src, "SANSUSER", 1, 1);
    const PatientRows named = addPatient(src, "LENOIR", 1, 1);
    {
        const int lenoir = Seed(src).ref("USER.DB", "Dr Lenoir");
        dbe::Table t(src, "Patient.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("PK_PAT", named.patient));
        t.Edit();
        t.FieldByName("FK_USE")->setAsInteger(lenoir);
        t.Post();
    }
    {
        DbImporter importer;
        importer.Connect(src);
        importer.Run();
    }
    const int lenoirHere = keyOf(folder->data(), "USER.DB", "PK_USE", "Dr Lenoir");
    ASSERT_NE(lenoirHere, 0);
    EXPECT_EQ(operatorsOf(patientKey("SANSUSER")), (QList<int>{petit, petit, petit}));
    EXPECT_EQ(operatorsOf(patientKey("LENOIR")), (QList<int>{lenoirHere, lenoirHere, lenoirHere}));
}
