// The statistics window and the patient lists on a started program: known counts per kind and
// series with the operator filter off and on, shoe sizes that do not read as a number, the
// prescribers without sex series, the name filter with quotes, wildcards and a Unicode letter
// (bound, files unchanged), and the printed statistics and lists. Pictures go to
// $ORVO_LOOK_SHOTS when it is set.
#include "Looks.h"
#include "Seed.h"
#include "Started.h"

#include "List.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "Print.h"
#include "Stat.h"
#include "StatQueries.h"

#include <orvo/platform/Chart.h>
#include <orvo/platform/ChartSeries.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/report/Report.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo::platform;
using namespace orvo::platform::report;

namespace {

// Joins each point as label=y with semicolons, in the series' own order, so one string compares
// both labels and counts. For example, Arthrose at 2 and Entorse at 2 give "Arthrose=2;Entorse=2",
// and a series with no points gives "".
QString points(const ChartSeries& s) {
    QStringList out;
    for (const ChartPoint& p : s.points())
        out << p.label + QLatin1Char('=') + QString::number(p.y);
    return out.join(QLatin1Char(';'));
}

// Seeds a known practice on the started program, so each expected count below can be traced to
// rows made here.
class StatTest : public StartedTest {
protected:
    // Seven patients, six examinations and two measures are made here. The unfiltered totals the
    // tests expect (8, 7 and 5) are higher, so the rest come from outside this SetUp.
    void SetUp() override {
        StartedTest::SetUp();
        // A fatal failure in the base setup leaves nothing to seed into.
        if (HasFatalFailure())
            return;
        // Patient fields in order are name, first name, sex, shoe size, operator key and
        // profession key; 0 stands for no operator or no profession.
        Seed s(folder->data());
        u1 = s.ref("USER.DB", "Alice");
        u2 = s.ref("USER.DB", "Bruno");
        const int a = s.ref("Path.DB", "Arthrose"), b = s.ref("Path.DB", "Entorse");
        const int r1 = s.ref("Pres.DB", "DUBOIS", "Paul"), r2 = s.ref("Pres.DB", "DURAND", "Luc");
        const int boul = s.ref("Prof.DB", "Boulanger"), cadre = s.ref("Prof.DB", "Cadre");
        const int p1 = s.patient({"MARTIN", "Paul", "M", "38", u1, boul});
        const int p2 = s.patient({"BERNARD", "Anne", "F", "38,5", u2, boul});
        // With operator u1, only MARTIN and PETIT are kept, which gives the filtered patient count
        // of 2.
        const int p3 = s.patient({"PETIT", "Lise", "F", "0,0", u1, cadre});
        // No sex, an unreadable size, and no operator or profession: this patient counts only in
        // the totals and among operator 0's patients.
        s.patient({"ROUX", "Max", "", "abc", 0, 0});
        s.patient({"GIRAUD", "Léo", "M", " 38 ", u2, 0});
        s.patient({"LEROY", "Tom", "M", "0", 0, 0});
        s.patient({"FAURE", "Eve", "F", "", 0, 0});
        // Three examinations of one pathology for one patient count once.
        const int e1 = s.exam(p1, a, r1, u1);
        // e1 and e2 are kept so that the measures below can hang on them. Only e1's measure is by
        // u1, which gives the filtered measure count of 1.
        const int e2 = s.exam(p1, a, r1, u1);
        s.exam(p1, a, r1, u1);
        // p2 has Arthrose and Entorse under two prescribers, so it counts once in each pathology
        // and once for each prescriber.
        s.exam(p2, a, r1, u2);
        s.exam(p2, b, r2, u2);
        s.exam(p3, b, r2, u1);
        s.measure(e1, u1);
        s.measure(e2, u2);
    }
    // An ASSERT failing in this helper only returns from the helper; the test goes on with the
    // previous option.
    void userFilter(bool on, int key) {
        TfmOptions* o = fmOptions();
        ASSERT_NE(o, nullptr);
        setOperatorKey(QString::number(key));
        o->cbUserFilter->setChecked(on);
    }
    // Operator keys of Alice and Bruno, read as written in SetUp.
    int u1 = 0, u2 = 0;
};

TEST_F(StatTest, KnownCountsPerKindSeriesAndOperator) {
    // Kind 0 counts pathologies, 1 shoe sizes, 2 prescribers and 3 professions, as the expected
    // labels show. An empty string means a series with no points.
    struct Case { int kind; bool user; const char* all; const char* men; const char* women; };
    const Case cases[] = {
        {0, false, "Arthrose=2;Entorse=2", "Arthrose=1", "Arthrose=1;Entorse=2"},
        {0, true, "Arthrose=1;Entorse=1", "Arthrose=1", "Entorse=1"},
        // Sizes "", "0", "0,0" and "abc" are not counted; " 38 " is "38"; ordered by value.
        {1, false, "38=2;38,5=1", "38=2", "38,5=1"},
        {1, true, "38=1", "38=1", ""},
        {2, false, "DUBOIS=2;DURAND=2", "DUBOIS=2;DURAND=2", "DUBOIS=2;DURAND=2"},
        {2, true, "DUBOIS=1;DURAND=1", "DUBOIS=1;DURAND=1", "DUBOIS=1;DURAND=1"},
        {3, false, "Boulanger=2;Cadre=1", "Boulanger=1", "Boulanger=1;Cadre=1"},
        {3, true, "Boulanger=1;Cadre=1", "Boulanger=1", "Cadre=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " user " << c.user);
        // Each case sets the filter and builds a new window, so no series or query carries over
        // from the previous case. With u1 the examinations are p1's three plus p3's one, giving 4.
        userFilter(c.user, u1);
        TfmStat w(m);
        w.prepare(c.kind);
        EXPECT_EQ(w.NbPat->text(), c.user ? "2" : "8");
        EXPECT_EQ(w.NbExa->text(), c.user ? "4" : "7");
        EXPECT_EQ(w.NbMes->text(), c.user ? "1" : "5");
        EXPECT_EQ(points(*w.sAll), c.all);
        EXPECT_TRUE(w.sAll->active());
        // The prescribers have no men and women series: their buttons are hidden.
        EXPECT_EQ(w.rbMale->isHidden(), c.kind == 2);
        // Prescribers have no sex series to check.
        if (c.kind == 2)
            continue;
        // Checking a radio button switches the shown series; only the chosen one stays active.
        w.rbMale->setChecked(true);
        EXPECT_EQ(points(*w.sMale), c.men);
        EXPECT_TRUE(w.sMale->active() && !w.sAll->active() && !w.sFemale->active());
        w.rbFemale->setChecked(true);
        EXPECT_EQ(points(*w.sFemale), c.women);
    }
}

TEST_F(StatTest, AnOperatorKeyThatIsNoNumberCountsOperatorZero) {
    userFilter(true, 0);
    // Overrides the key "0" set just above. The text is not a number, so the filter uses operator
    // 0, whose patients are ROUX, LEROY and FAURE.
    setOperatorKey(QStringLiteral("12 OR 1=1"));
    TfmStat w(m);
    w.prepare(0);
    // The three patients of operator 0 (a key that is not a number reads 0, never SQL).
    EXPECT_EQ(w.NbPat->text(), "3");
    // None of operator 0's patients has an examination, so the pathology series has no points.
    EXPECT_EQ(points(*w.sAll), "");
    // No count: an empty chart, with no tick or number on either axis.
    w.resize(800, 600);
    // Ticks are taken for a fixed 600 by 400 layout, so the check does not depend on the window's
    // size.
    const ChartTicks ticks = w.ch->ticksFor(w.ch->geometryFor(QSize(600, 400)));
    EXPECT_TRUE(ticks.bottom.isEmpty());
    EXPECT_TRUE(ticks.left.isEmpty());
    lookShot(&w, "stat-empty");
}

// Kind 3 is professions. The window is closed at the end of the inner block, before the query
// checks.
TEST_F(StatTest, ListModeKeepsTheTotalsAndClosingRestoresTheDesignQuery) {
    {
        TfmStat w(m);
        w.prepare(3);
        w.rbMale->setChecked(true);
        w.rbList->setChecked(true);
        EXPECT_TRUE(w.ch->isHidden());
        EXPECT_TRUE(w.panGraph->isHidden());
        EXPECT_FALSE(w.dbg->isHidden());
        // The grid is bound to the total query.
        ASSERT_EQ(w.dbg->model()->rowCount(), 2);
        // Two professions, Boulanger and Cadre. The total for Boulanger stays 2 even though the
        // men series, where it is 1, was chosen.
        EXPECT_EQ(w.dbg->cellText(0, 0), "Boulanger");
        EXPECT_EQ(w.dbg->cellText(0, 1), "2");
        lookShot(&w, "stat-list");
    }
    // Only checked after the window is destroyed, as the test's name says that closing restores
    // the design query.
    EXPECT_EQ(F_Data()->qStatCpt.SQL, TF_Data::statDesignText());
    EXPECT_FALSE(F_Data()->qStatCpt.Active());
    // No buffer tables are made.
    EXPECT_TRUE(QDir(folder->data()).entryList({"Buffer*"}, QDir::Files).isEmpty());
}

// The clipboard is filled first, so that printing can be shown to leave it as it was.
TEST_F(StatTest, PrintingDrawsTheChartIntoTheReportAndLeavesTheClipboard) {
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    TfmStat w(m);
    w.resize(1000, 700);
    w.prepare(0);
    w.cb3D->setChecked(true);
    w.cbColor->setChecked(true);
    dialogs.answerDialog("fmPreview", [](QDialog*) { return 0; });
    // The preview answer above returns 0 and closes the dialog, so the print call does not wait
    // for a user.
    w.btPrintClick();
    EXPECT_TRUE(w.btPrint->isEnabled());
    TF_Print& pr = *F_Print();
    EXPECT_EQ(pr.LastShown, &pr.ppStat);
    const auto& img = pr.ppStat.item<ReportImage>("ppStatImg");
    // The box's size on paper, drawn at 300 dots per inch.
    EXPECT_EQ(img.picture.deviceIndependentSize().toSize(), QSize(705, 570));
    // A ratio of at least 3 on a 705-unit-wide box means at least 2115 pixels across, as the next
    // line checks.
    EXPECT_GE(img.picture.devicePixelRatio(), 3.0);
    EXPECT_GE(img.picture.width(), 705 * 3);
    // The expected totals are the unfiltered 8, 7 and 5 of the statistics test.
    const QString text = pr.ppStat.generate().pageText(0);
    for (const char* t : {"Statistiques :", "Pathologies", "Nombre de patients :", "8", "Nombre d'examens :", "7",
                          "Nombre de mesures :", "5"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t;
    EXPECT_EQ(pr.ppStat.generate().pageCount(), 1);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
    lookShot(&w, "stat-chart-3d-colours");
    lookReport(pr.ppStat, "report-ppStat");

    // Switching to list mode makes the same button print the list report instead of the chart.
    w.rbList->setChecked(true);
    w.btPrintClick();
    EXPECT_EQ(pr.LastShown, &pr.ppStatList);
    const QString list = pr.ppStatList.generate().pageText(0);
    for (const char* t : {"Pathologies", "Nom", "Total", "Arthrose", "Entorse", "Page 1"})
        EXPECT_TRUE(list.contains(QString::fromUtf8(t))) << t;
    lookReport(pr.ppStatList, "report-ppStatList");
}

TEST_F(StatTest, FortyPathologiesStandUprightUnderTheirBars) {
    Seed s(folder->data());
    const int p = s.patient({"NOMBREUX", "Ali", "M", "40", 0, 0});
    for (int i = 0; i < 40; ++i)
        s.exam(p, s.ref("Path.DB", QStringLiteral("Pathologie numéro %1 au nom long").arg(i, 2, 10, QLatin1Char('0'))), 0);
    TfmStat w(m);
    w.resize(1200, 800);
    w.prepare(0);
    // The 40 new pathologies plus Arthrose and Entorse make 42.
    ASSERT_EQ(w.sAll->count(), 42);
    const ChartGeometry g = w.ch->geometryFor(QSize(1000, 700));
    const ChartTicks ticks = w.ch->ticksFor(g);
    // Every label has its place under its bar, the plot keeps most of the height.
    EXPECT_EQ(ticks.bottom.size(), 42);
    // With integer division, 700 / 3 is 233; the plot must be taller than that despite 42 long
    // upright labels.
    EXPECT_GT(g.plot.height(), 700 / 3);
    lookShot(&w, "stat-40-pathologies");
}

// ---- lists

class ListTest : public StartedTest {
protected:
    void SetUp() override {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        Seed s(folder->data());
        // One patient with ten examinations, each naming a pathology and a prescriber spelled
        // alike. The names hold quote, percent, underscore and backslash characters.
        const int pat = s.patient({"ZOLA", "Émile", "M", "", 0, 0});
        for (const char* n : {"DUBOIS", "DURAND", "MARTIN", "école", "'BRIEN", "\"QUOTE", "%PCT", "_UNDER", "\\BS", "DUx"})
            s.exam(pat, s.ref("Path.DB", QString::fromUtf8(n)), s.ref("Pres.DB", QString::fromUtf8(n), "Jean"));
        // A prescriber without a first name keeps its name in the list.
        s.exam(pat, 0, s.ref("Pres.DB", "SEUL", QString()));
    }
    // Reads a grid column row by row through the model, as the grid currently shows it.
    QStringList column(orvo::platform::DBGrid* g, int col) {
        QStringList out;
        for (int r = 0; r < g->model()->rowCount(); ++r)
            out << g->cellText(r, col);
        return out;
    }
    // Total bytes of the data folder's files, compared before and after filtering.
    qint64 sizes() {
        qint64 n = 0;
        for (const QFileInfo& f : QDir(folder->data()).entryInfoList(QDir::Files))
            n += f.size();
        return n;
    }
};

TEST_F(ListTest, TheNameFilterTakesEveryCharacterAsItself) {
    const qint64 before = sizes();
    struct Case { const char* filter; QStringList rows; };
    // An empty filter lists all eleven prescribers, with "SEUL " keeping a trailing space for the
    // missing first name. "É" finds "école", so letter case is ignored beyond ASCII.
    const Case cases[] = {
        {"DU", {"DUBOIS Jean", "DURAND Jean", "DUx Jean"}},
        {"", {"%PCT Jean", "\"QUOTE Jean", "DUBOIS Jean", "DURAND Jean", "DUx Jean", "MARTIN Jean", "'BRIEN Jean",
              "SEUL ", "\\BS Jean", "_UNDER Jean", "école Jean"}},
        {"É", {"école Jean"}},
        {"'", {"'BRIEN Jean"}},
        {"\"", {"\"QUOTE Jean"}},
        {"%", {"%PCT Jean"}},
        {"_", {"_UNDER Jean"}},
        {"\\", {"\\BS Jean"}},
        {"x\" OR 1=1 --", {}},
    };
    TfmList w(m);
    w.prepare(0);
    EXPECT_FALSE(w.dbgPres->isHidden());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        w.edFilter->setText(QString::fromUtf8(c.filter));
        QStringList got = column(w.dbgPres, 0);
        QStringList want = c.rows;
        // Both lists are sorted, so only the set of rows is checked, not the grid's order.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
    }
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    // The file sizes must be unchanged by filtering.
    EXPECT_EQ(sizes(), before);
}

TEST_F(ListTest, PathologyAndProfessionListsFilterOnTheirOwnName) {
    Seed s(folder->data());
    const int prof = s.ref("Prof.DB", "Éboueur");
    s.patient({"ARNAUD", "Zoé", "F", "", 0, prof});
    {
        TfmList w(m);
        w.prepare(1);
        EXPECT_EQ(w.windowTitle(), "Liste des patients par pathologie");
        w.edFilter->setText("DU");
        EXPECT_EQ(column(w.dbgPath, 0), QStringList({"DUBOIS", "DURAND", "DUx"}));
        lookShot(&w, "list-path");
    }
    TfmList w(m);
    w.prepare(2);
    EXPECT_EQ(w.dbgPath->columns()[0].title, "Profession");
    // A lower-case "é" finds "Éboueur"; the second column joins the patient's name and first name.
    w.edFilter->setText("é");
    EXPECT_EQ(column(w.dbgPath, 0), QStringList({"Éboueur"}));
    EXPECT_EQ(column(w.dbgPath, 1), QStringList({"ARNAUD Zoé"}));
}

TEST_F(ListTest, APrescriberOverSeveralPagesRepeatsTheHeadsNotTheAddress) {
    Seed s(folder->data());
    const int r = s.ref("Pres.DB", "LONGUE", "Liste");
    // Names are zero-padded to three digits, PATIENT000 to PATIENT119, so 120 rows spread over
    // several pages.
    for (int i = 0; i < 120; ++i)
        s.exam(s.patient({QStringLiteral("PATIENT%1").arg(i, 3, 10, QLatin1Char('0')), "Jean", "M", "", 0, 0}), 0, r);
    TfmList w(m);
    w.prepare(0);
    w.edFilter->setText("LON");
    dialogs.answerDialog("fmPreview", [](QDialog*) { return 0; });
    w.btPrintClick();
    TF_Print& pr = *F_Print();
    EXPECT_EQ(pr.LastShown, &pr.ppListPres);
    const ReportDocument doc = pr.ppListPres.generate();
    ASSERT_GE(doc.pageCount(), 3);
    for (int p = 0; p < doc.pageCount(); ++p) {
        const QString t = doc.pageText(p);
        SCOPED_TRACE(p);
        EXPECT_TRUE(t.contains("Liste des patients par prescripteur"));
        EXPECT_TRUE(t.contains("Date de naissance"));
        // The identification block is printed on the first page only, while titles and column
        // heads repeat on every page.
        EXPECT_EQ(t.contains("Identification"), p == 0);
        EXPECT_TRUE(t.contains(QStringLiteral("Page %1").arg(p + 1)));
    }
    lookReport(pr.ppListPres, "report-ppListPres");
    // Kinds 1 and 2 are printed only to record their report pictures.
    for (int k : {1, 2}) {
        TfmList l(m);
        l.prepare(k);
        l.btPrintClick();
        lookReport(*pr.LastShown, k == 1 ? "report-ppListPath" : "report-ppListProf");
    }
}

TEST_F(ListTest, AnEmptyListPrintsItsHeaderAndFooter) {
    TfmList w(m);
    w.prepare(1);
    w.edFilter->setText("QQQ");
    EXPECT_EQ(w.dbgPath->model()->rowCount(), 0);
    // The report is generated straight from the print module after filtering; no row gives a
    // "Pathologie :" group heading.
    const ReportDocument doc = F_Print()->ppListPath.generate();
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_TRUE(doc.pageText(0).contains("Liste des patients par pathologie"));
    EXPECT_TRUE(doc.pageText(0).contains("Page 1"));
    EXPECT_FALSE(doc.pageText(0).contains("Pathologie :"));
}

} // namespace
