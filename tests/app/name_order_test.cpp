// Names in the order a French reader expects, case and accents aside, in the lists the program
// shows and prints, and the incremental searches (browser, export wizard, reference editors)
// landing on the name that starts with the letters typed, whatever the case and accents of the
// stored names.
#include "Seed.h"
#include "Started.h"

#include "Export.h"
#include "Forms.h"
#include "Load.h"
#include "RefEditors.h"

#include <orvo/platform/DataControls.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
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
    const Case cases[] = {{"dur", "Durand"},   {"DUP", "Dupond_50% Test"}, {"du ", "du Pont"}, {"eti", "Étienne"},
                          {"étu", "Étudiant"}, {"ev", "eve"},              {"o'b", "O'Brien"}, {"zoe", "Zoé"},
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
    for (const auto& [typed, lands] : {std::pair{"dur", "Durand"}, {"eti", "Étienne"}, {"du p", "du Pont"}, {"zo", "Zoé"}}) {
        w.edSearch->clear();
        type(w.edSearch, QString::fromUtf8(typed));
        EXPECT_EQ(current(w.archive.Patient), QString::fromUtf8(lands)) << typed;
    }
}

TEST_F(NameOrderTest, ReferenceEditorSearchFindsAccentedAndMixedCaseNames)
{
    Seed s(folder->data());
    for (const char* n : {"Épine calcanéenne", "entorse", "Zona", "épicondylite", "Hallux valgus", "Œdème"})
        s.ref("Path.DB", QString::fromUtf8(n));
    TF_Data* d = F_Data();
    d->tPaths.Refresh();
    TfmPath w(m);
    w.show();
    EXPECT_EQ(names(d->tPaths),
              QStringList({"entorse", "épicondylite", "Épine calcanéenne", "Hallux valgus", "Œdème", "Zona"}));
    for (const auto& [typed, lands] : {std::pair{"epi", "épicondylite"}, {"EPIN", "Épine calcanéenne"}, {"oe", "Œdème"},
                                       {"ent", "entorse"}, {"hal", "Hallux valgus"}}) {
        w.edSearch->clear();
        type(w.edSearch, QString::fromUtf8(typed));
        EXPECT_EQ(d->tPaths.FieldByName("NOM")->AsString(), QString::fromUtf8(lands)) << typed;
    }
}
