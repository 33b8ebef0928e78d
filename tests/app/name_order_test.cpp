// Names in the order a French reader expects, case and accents aside, in the lists the program
// shows and prints, and the incremental searches (browser, export wizard, reference editors,
// deletion wizard) landing on the first name of the list that starts with the letters typed,
// whatever the case, accents, punctuation and blanks; a search that finds nothing leaves the
// row the user chose highlighted.
#include "Seed.h"
#include "Started.h"

#include "ChangeRef.h"
#include "Export.h"
#include "Forms.h"
#include "Load.h"
#include "RefEditors.h"

#include <orvo/platform/DataControls.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace orvo99;
using namespace orvo99::test;

namespace {

// Types a text into an edit key by key, accented letters too (as a French keyboard gives them).
void type(QLineEdit* edit, const QString& text)
{
    for (const QChar c : text) {
        const int key = c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
        QCoreApplication::sendEvent(edit, &release);
    }
}

class NameOrderTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        // names as the patient page keeps them: as typed
        Seed s(folder->data());
        for (const char* nom : {"Zoé", "Étudiant", "du Pont", "Durand", "Étienne", "Dupond_50% Test", "O'Brien", "ZORRO",
                                "eve", "Ève", "Abel"})
            s.patient({QString::fromUtf8(nom)});
        p.data->tPat.Refresh();
    }
    // The NOM of every row of a cursor, in its order.
    static QStringList names(dbe::DataSet& t, const char* field = "NOM")
    {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QString::fromLatin1(field))->AsString();
        return out;
    }
    static QString current(dbe::DataSet& t) { return t.FieldByName("NOM")->AsString(); }
    // A click on the row of a grid that shows that name in its first column.
    static void clickName(QTableView* grid, const QString& name)
    {
        QAbstractItemModel* model = grid->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex i = model->index(r, 0);
            if (model->data(i).toString() != name)
                continue;
            grid->scrollTo(i);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(i).center());
            return;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }
    // The grid highlights the cursor's row, and only that one.
    static void highlights(QTableView* grid, dbe::DataSet& t)
    {
        const int row = t.RecNo() - 1;
        EXPECT_EQ(grid->currentIndex().row(), row);
        const QModelIndexList selected = grid->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), row);
    }
    const QStringList frenchOrder{"Abel",    "du Pont", "Dupond_50% Test", "DUPONT", "Durand",  "Étienne",
                                  "Étudiant", "eve",    "Ève",             "O'Brien", "Zoé", "ZORRO"};
};

} // namespace

TEST_F(NameOrderTest, PatientListsFollowTheFrenchOrder)
{
    // the data module's patients (browser, lists, look-ups) and a cursor of its own
    EXPECT_EQ(names(p.data->tPat), frenchOrder);
    dbe::Table t(folder->data(), "Patient.DB");
    t.setIndexName("Patient_Existant");
    t.Open();
    EXPECT_EQ(names(t), frenchOrder);
    // a name range is still exact: the same name only, in its own case
    t.SetRange({"Durand"}, {"Durand"});
    EXPECT_EQ(names(t), QStringList{"Durand"});
    t.SetRange({"DURAND"}, {"DURAND"});
    EXPECT_EQ(names(t), QStringList{});
    t.CancelRange();
    // a patient added while the cursor is open takes its place in the order
    t.Append();
    t.FieldByName("NOM")->setAsString("élodie");
    t.FieldByName("PRENOM")->setAsString("Anne");
    t.Post();
    QStringList withElodie = frenchOrder;
    withElodie.insert(withElodie.indexOf("Étienne"), "élodie");
    EXPECT_EQ(names(t), withElodie);

    // the printed list of the patients of each pathology
    Seed s(folder->data());
    const int path = s.ref("Path.DB", "Entorse");
    for (const char* nom : {"Zoé", "du Pont", "Étienne", "Durand"}) {
        dbe::Table pt(folder->data(), "Patient.DB");
        pt.Open();
        ASSERT_TRUE(pt.Locate("NOM", QString::fromUtf8(nom)));
        s.exam(pt.FieldByName("PK_PAT")->AsInteger(), path, 0);
    }
    dbe::Query& q = p.data->qListPath;
    q.Close();
    q.Open();
    QStringList listed;
    for (q.First(); !q.Eof(); q.Next())
        listed << q.FieldByName("PatName")->AsString().section(' ', 0, -2);
    EXPECT_EQ(listed, (QStringList{"du Pont", "Durand", "Étienne", "Zoé"}));
}

TEST_F(NameOrderTest, BrowserSearchLandsOnTheNameTyped)
{
    struct Case {
        const char* typed;
        const char* lands;
    };
    // the first name of the list that starts with the letters, punctuation and blanks aside
    const Case cases[] = {{"dur", "Durand"},   {"DUP", "du Pont"},  {"du ", "du Pont"}, {"dupond", "Dupond_50% Test"},
                          {"dupond50", "Dupond_50% Test"}, {"dupont", "du Pont"}, {"eti", "Étienne"}, {"étu", "Étudiant"},
                          {"ev", "eve"}, {"o'b", "O'Brien"}, {"obr", "O'Brien"}, {"o b r", "O'Brien"}, {"zoe", "Zoé"},
                          {"zor", "ZORRO"}};
    bool ran = false;
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        ran = true;
        for (const Case& c : cases) {
            load->edSearchPat->clear();
            type(load->edSearchPat, QString::fromUtf8(c.typed));
            EXPECT_EQ(current(p.data->tPat), QString::fromUtf8(c.lands)) << c.typed;
            EXPECT_EQ(load->edNom->text(), QString::fromUtf8(c.lands)) << c.typed;
        }
        return 0;
    });
    m->B_LookClick();
    EXPECT_TRUE(ran);
}

TEST_F(NameOrderTest, ExportWizardSearchAndListFollowTheSameOrder)
{
    TfmExport w(m);
    EXPECT_EQ(names(w.archive.Patient), frenchOrder);
    for (const auto& [typed, lands] : {std::pair{"dur", "Durand"}, {"eti", "Étienne"}, {"du p", "du Pont"}, {"zo", "Zoé"},
                                       {"obr", "O'Brien"}, {"dup", "du Pont"}}) {
        w.edSearch->clear();
        type(w.edSearch, QString::fromUtf8(typed));
        EXPECT_EQ(current(w.archive.Patient), QString::fromUtf8(lands)) << typed;
        highlights(w.dbgPat, w.archive.Patient);
    }
}

// A search that finds nothing goes back to the row the user had: the one the list stood on when
// the typing began, or the one clicked since; never a name the search passed by.
TEST_F(NameOrderTest, ASearchThatFindsNothingKeepsTheRowTheUserChose)
{
    bool ran = false;
    dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
        auto* load = static_cast<TfmLoad*>(dlg);
        ran = true;
        load->show();
        clickName(load->dbgPatient, "Durand");
        EXPECT_EQ(current(p.data->tPat), "Durand");
        for (const char* typed : {"xq", "o", "ox", "obr", "obrz"}) {
            load->edSearchPat->clear();
            type(load->edSearchPat, QString::fromUtf8(typed));
            const QString lands = QByteArray(typed) == "o" || QByteArray(typed) == "obr" ? "O'Brien" : "Durand";
            EXPECT_EQ(current(p.data->tPat), lands) << typed;
            EXPECT_EQ(load->edNom->text(), lands) << typed;
            highlights(load->dbgPatient, p.data->tPat);
        }
        // typed on, letter by letter: a name passed by is not kept
        load->edSearchPat->clear();
        type(load->edSearchPat, "zor");
        EXPECT_EQ(current(p.data->tPat), "ZORRO");
        type(load->edSearchPat, "x");
        EXPECT_EQ(current(p.data->tPat), "Durand");
        highlights(load->dbgPatient, p.data->tPat);
        return 0;
    });
    m->B_LookClick();
    EXPECT_TRUE(ran);

    TfmExport w(m);
    w.show();
    const QString start = current(w.archive.Patient);
    type(w.edSearch, "obr");
    EXPECT_EQ(current(w.archive.Patient), "O'Brien");
    type(w.edSearch, "x");
    EXPECT_EQ(current(w.archive.Patient), start);
    highlights(w.dbgPat, w.archive.Patient);
    clickName(w.dbgPat, QString::fromUtf8("Zoé"));
    w.edSearch->clear();
    type(w.edSearch, "qq");
    EXPECT_EQ(current(w.archive.Patient), QString::fromUtf8("Zoé"));
    highlights(w.dbgPat, w.archive.Patient);
}

TEST_F(NameOrderTest, ReferenceEditorSearchFindsAccentedAndMixedCaseNames)
{
    Seed s(folder->data());
    for (const char* n : {"Épine calcanéenne", "entorse", "Zona", "épicondylite", "Hallux valgus", "Œdème", "Pied-bot"})
        s.ref("Path.DB", QString::fromUtf8(n));
    TF_Data* d = F_Data();
    d->tPaths.Refresh();
    {
        TfmPath w(m);
        w.show();
        EXPECT_EQ(names(d->tPaths),
                  QStringList({"entorse", "épicondylite", "Épine calcanéenne", "Hallux valgus", "Œdème", "Pied-bot", "Zona"}));
        d->tPaths.First();
        for (const auto& [typed, lands] : {std::pair{"epi", "épicondylite"}, {"EPIN", "Épine calcanéenne"}, {"oe", "Œdème"},
                                           {"ent", "entorse"}, {"hal", "Hallux valgus"}, {"halluxv", "Hallux valgus"},
                                           {"piedb", "Pied-bot"}, {"pied b", "Pied-bot"}, {"zz", "entorse"}}) {
            w.edSearch->clear();
            type(w.edSearch, QString::fromUtf8(typed));
            EXPECT_EQ(d->tPaths.FieldByName("NOM")->AsString(), QString::fromUtf8(lands)) << typed;
        }
    }
    // the operators, listed in the order of their keys: the first of that list (from a row the
    // text does not fit: a row that fits it stays)
    for (const char* n : {"Dr Petit", "Dr Martin", "Mme d'Arc"})
        s.ref("USER.DB", QString::fromUtf8(n));
    d->tUsers.Refresh();
    TfmUser u(m);
    u.show();
    d->tUsers.Last();
    for (const auto& [typed, lands] : {std::pair{"mmed", "Mme d'Arc"}, {"dr", "Dr Petit"}, {"drm", "Dr Martin"}, {"dr", "Dr Martin"},
                                       {"darc", "Mme d'Arc"}}) {
        u.edSearch->clear();
        type(u.edSearch, QString::fromUtf8(typed));
        EXPECT_EQ(d->tUsers.FieldByName("NOM")->AsString(), QString::fromUtf8(lands)) << typed;
    }
    // the deletion wizard's choice of the new row
    const int old = s.ref("Prof.DB", "Ancienne");
    for (const char* n : {"Kiné-sport", "Kinésiologie"})
        s.ref("Prof.DB", QString::fromUtf8(n));
    s.patient({"ZED", "Bob", "M", "", 0, old});
    d->tProfs.Refresh();
    ASSERT_TRUE(d->tProfs.Locate("PK_PRO", old));
    bool ran = false;
    dialogs.answerDialog("fmChangeRef", [&](QDialog* dlg) {
        auto* w = static_cast<TfmChangeRef*>(dlg);
        ran = true;
        w->btDisplayNextClick();
        w->btOptNextClick();
        type(w->edSearch, "kines");
        EXPECT_EQ(d->tProfs.FieldByName("NOM")->AsString(), QString::fromUtf8("Kiné-sport"));
        return int(QDialog::Rejected);
    });
    TfmProf prof(m);
    prof.B_DelClick();
    EXPECT_TRUE(ran);
}
