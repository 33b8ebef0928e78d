// The patient card, the patient list and the previous-examination notes on a started program:
// the card's five note lines, the sex codes and ages of the list, the list under the main
// window's filter (the module's table closed afterwards), page labels and empty lists, the
// notes with the examination cursor put back, and the two text files "Fiche.txt" and
// "Patients.txt" written with and without a printer. Pages go to $ORVO_LOOK_SHOTS when set.
#include "Looks.h"
#include "Seed.h"
#include "Started.h"

#include "Msg.h"
#include "Print.h"

#include <orvo/platform/report/PrintReport.h>
#include <orvo/platform/report/Report.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo::platform;
using namespace orvo::platform::report;

namespace {

// Fixture for the print module's reports. SetUp takes the module from F_Print() and answers the
// "fmPreview" dialog with 0, so showing a report returns at once instead of waiting for the user.
// TearDown sets printer availability back to -1, undoing the 1 or 0 that textFile sets.
class CardListTest : public StartedTest {
protected:
    void SetUp() override {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        // Every test dereferences pr, so a null module stops the test here.
        pr = F_Print();
        ASSERT_NE(pr, nullptr);
        dialogs.answerDialog("fmPreview", [](QDialog*) { return 0; });
    }
    void TearDown() override {
        // Printer availability is reset before the base teardown, so one test's printer choice
        // never reaches the next test.
        setPrinterAvailability(-1);
        StartedTest::TearDown();
    }
    QString cap(Report& r, const char* name) { return r.item<ReportLabel>(QString::fromLatin1(name)).caption; }
    // Fills whichever widget kind carries the name, a line edit or a plain text edit. A name that
    // matches neither is silently ignored.
    void setText(const char* name, const QString& text) {
        if (auto* e = m->findChild<QLineEdit*>(QString::fromLatin1(name)))
            e->setText(text);
        else if (auto* p = m->findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
            p->setPlainText(text);
    }
    // The text file written for a report, through the save dialog (no printer) or the print
    // dialog's file (a printer).
    QByteArray textFile(Report& r, bool printer) {
        // Each mode writes its own file. Removing it first means a later read can only see bytes
        // written by this call.
        const QString file = tmp.filePath(printer ? "printed.txt" : "saved.txt");
        QFile::remove(file);
        setPrinterAvailability(printer ? 1 : 0);
        // With a printer, the print dialog is answered by pointing the printer's output at the
        // file and accepting. Without one, a save-file dialog naming the same file is expected
        // instead.
        if (printer)
            dialogs.answerDialog("PrintDialog", [file](QDialog* dlg) {
                static_cast<QPrintDialog*>(dlg)->printer()->setOutputFileName(file);
                return int(QDialog::Accepted);
            });
        else
            dialogs.expectSaveFile(file);
        // Both routes must end as SavedText, so a printer file and a saved file yield the same
        // text.
        EXPECT_EQ(printReport(r, r.generate()), PrintOutcome::SavedText);
        QFile f(file);
        // EXPECT rather than ASSERT: if the file is missing, readAll gives empty bytes and the
        // caller's comparison fails visibly.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    TF_Print* pr = nullptr;
    // Holds the written text files; the directory goes away with the fixture.
    QTemporaryDir tmp;
};

TEST_F(CardListTest, TheCardCopiesThePatientPageAndItsFiveNoteLines) {
    setText("T_Nom", "DUPONT");
    setText("T_Prenom", "Jean");
    setText("T_Adresse", "1 rue des Lilas");
    setText("T_CP", "75001");
    setText("T_Ville", "Paris");
    setText("T_LieuNais", "Lyon");
    setText("T_TelPrv", "01 02");
    setText("T_TelOff", "03 04");
    setText("T_Taille", "180");
    setText("T_Poids", "70");
    setText("T_Pointure", "42");
    // A two-line note fills only the first two of the card's five note labels.
    setText("TM_Note", "première ligne\nseconde ligne");
    const PatientCard card = patientCardFrom(m);
    EXPECT_EQ(card.nom, "DUPONT");
    EXPECT_EQ(card.note, "première ligne\nseconde ligne");
    pr->printPatientCard(m, m);
    EXPECT_EQ(pr->LastShown, &pr->ppFichePatient);
    Report& r = pr->ppFichePatient;
    // The first note label is named ppFPNote0, the others FPNote1 to FPNote4.
    EXPECT_EQ(cap(r, "ppFPNote0"), "première ligne");
    EXPECT_EQ(cap(r, "FPNote1"), "seconde ligne");
    for (const char* n : {"FPNote2", "FPNote3", "FPNote4"})
        EXPECT_EQ(cap(r, n), "") << n;
    EXPECT_EQ(cap(r, "ppFPSexe"), m->findChild<QComboBox*>("DCB_Sexe")->currentText());
    lookReport(r, "report-ppFichePatient");

    // "Fiche.txt": one line of tab-separated texts in reading order, UTF-8, CR LF.
    const QString birth = m->findChild<QLineEdit*>("T_BirthDT")->text();
    const QString prof = m->findChild<QComboBox*>("dbProf")->currentText();
    const QString sexe = cap(r, "ppFPSexe");
    const QByteArray golden = QStringLiteral(
        "DUPONT\tJean\t1 rue des Lilas\t75001\tParis\tDate de Nais.\t%1\tLieux de naissance\tLyon\t"
        "Tél. Privé\t01 02\tTél. Prof.\t03 04\tProfession\t%2\tSexe\t%3\tTaille\t180\tPoids\t70\t"
        "Pointure\t42\tpremière ligne\tseconde ligne\t\t\t\r\n").arg(birth, prof, sexe).toUtf8();
    EXPECT_EQ(r.page.textFileName, "Fiche.txt");
    EXPECT_EQ(textFile(r, false), golden);
    // The same bytes are expected with and without a printer.
    EXPECT_EQ(textFile(r, true), golden);
}

TEST_F(CardListTest, TheListPrintsSexCodesAndAges) {
    const QDate today = QDate::currentDate();
    Seed s(folder->data());
    struct Case { const char* name; const char* sexe; QDate birth; QString age; QString sex; };
    // AA turns exactly 30 today and shows "30 ans". AB is born one day later, so is not yet 30 and
    // shows "29 ans". AC, with no sex and a null date, gives empty cells. AD's future birth gives
    // no age, and its unknown code X prints as stored.
    const Case cases[] = {
        {"AA", "M", today.addYears(-30), QStringLiteral("30 ans"), QStringLiteral("Masculin")},
        {"AB", "F", today.addYears(-30).addDays(1), QStringLiteral("29 ans"), QStringLiteral("Féminin")},
        {"AC", "", QDate(), QString(), QString()},
        {"AD", "X", today.addYears(1), QString(), QStringLiteral("X")},
    };
    for (const Case& c : cases)
        s.patient({c.name, "Zoé", c.sexe, "", 0, 0, c.birth, "note\r\nsuite"});
    F_Data()->tPat.Refresh();
    pr->printPatientList(m);
    EXPECT_EQ(pr->LastShown, &pr->ppListPatient);
    // printPatientList leaves the module's own table closed.
    EXPECT_FALSE(pr->tPat.Active());
    // SkipEmptyParts drops the empty piece after the final CR LF.
    const QStringList lines = QString::fromUtf8(textFile(pr->ppListPatient, false)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5); // DUPONT and the four
    for (int i = 0; i < 4; ++i) {
        const QStringList cells = lines[i].split('\t');
        SCOPED_TRACE(cases[i].name);
        // Every line has 22 cells, whatever is empty.
        ASSERT_EQ(cells.size(), 22);
        EXPECT_EQ(cells[0], cases[i].name);
        EXPECT_EQ(cells[5], cases[i].age);
        EXPECT_EQ(cells[7], cases[i].sex);
        EXPECT_EQ(cells[21], "note suite");
    }
    // "Patients.txt": the golden line of one patient.
    EXPECT_EQ(lines[0], QStringLiteral("AA\tZoé\tDate de nais.:\t%1\tAge :\t30 ans\tSexe :\tMasculin\tPoids :\t %2\t"
                                       "Taille :\t %3\tPointure :\t\tTél. Bureau\t\tTél. privé\t\t\t\t\tnote suite")
                            .arg(today.addYears(-30).toString("dd/MM/yyyy"), UnitWeight, UnitHeight));
    EXPECT_EQ(pr->ppListPatient.page.textFileName, "Patients.txt");
    // The stored code is not changed.
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "SEXE='X'"), 1);
    EXPECT_EQ(textFile(pr->ppListPatient, true), textFile(pr->ppListPatient, false));
    lookReport(pr->ppListPatient, "report-ppListPatient");
}

TEST_F(CardListTest, TheListFollowsTheMainWindowsFilterAndPagesOn) {
    Seed s(folder->data());
    // Names run from P119 down to P000. Odd i gets operator 7, even i operator 0, so 60 rows
    // match. For example, i=0 gives P119 with operator 0, and i=1 gives P118 with 7.
    for (int i = 0; i < 120; ++i)
        s.patient({QStringLiteral("P%1").arg(119 - i, 3, 10, QLatin1Char('0')), "Jean", "M", "", i % 2 ? 7 : 0, 0});
    dbe::Table& t = F_Data()->tPat;
    // The filter is set on the main window's table; the list copies it into the module's table.
    t.setFilter("FK_USE=7");
    t.setFiltered(true);
    pr->printPatientList(m);
    EXPECT_FALSE(pr->tPat.Active());
    // The copied filter stays on the module's table after it closes.
    EXPECT_EQ(pr->tPat.Filter(), "FK_USE=7");
    // Generated again, the module's table opens under the filter copied and closes after.
    const ReportDocument filtered = pr->ppListPatient.generate();
    EXPECT_FALSE(pr->tPat.Active());
    QStringList names;
    for (int p = 0; p < filtered.pageCount(); ++p) {
        const QString text = filtered.pageText(p);
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1").arg(p + 1))) << p;
        // A name line is exactly four characters starting with P, such as "P118"; "Page 2" is
        // longer and does not count.
        for (const QString& l : text.split('\n'))
            if (l.startsWith('P') && l.size() == 4)
                names << l;
    }
    ASSERT_EQ(names.size(), 60);
    // 60 names must spill over at least three pages, each labelled with its number.
    EXPECT_GE(filtered.pageCount(), 3);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_FALSE(names.contains("P119")); // operator 0: filtered out

    // A filter that matches nobody must still give one page with the title and "Page 1".
    t.setFilter("FK_USE=999");
    pr->printPatientList(m);
    const ReportDocument empty = pr->ppListPatient.generate();
    ASSERT_EQ(empty.pageCount(), 1);
    EXPECT_TRUE(empty.pageText(0).contains("Liste des patients"));
    EXPECT_TRUE(empty.pageText(0).contains("Page 1"));
    // Unfiltering the shared main table keeps the filter from reaching later tests.
    t.setFiltered(false);
}

TEST_F(CardListTest, NotesRunOverTheCurrentPatientsExaminations) {
    dbe::Table& exa = F_Data()->tExa;
    Seed s(folder->data());
    QString longNote;
    // Seventy lines make a note longer than one page.
    for (int i = 0; i < 70; ++i)
        longNote += QStringLiteral("ligne %1 de la note\r\n").arg(i);
    s.exam(pat.patient, 0, 0, 0, "Deuxième", "note deux");
    s.exam(pat.patient, 0, 0, 0, "Troisième", longNote);
    exa.Refresh();
    // The cursor is put on the second examination so the check below can see whether generate()
    // moves it back.
    exa.First();
    exa.Next();
    const int before = exa.RecNo();
    const ReportDocument doc = pr->ppNotes.generate();
    // Generating walks the examinations but must restore the cursor it found.
    EXPECT_EQ(exa.RecNo(), before);
    ASSERT_GE(doc.pageCount(), 2);
    const QString first = doc.pageText(0);
    for (const char* t : {"Examens antérieurs", "DUPONT", "Age :", "Date :", "Titre :", "Deuxième", "note deux"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(t))) << t;
    // The last page must hold "Examen 1".
    EXPECT_TRUE(doc.pageText(doc.pageCount() - 1).contains("Examen 1"));
    // A note longer than a page goes on over the next page: its last line prints too.
    QString all;
    for (int p = 0; p < doc.pageCount(); ++p)
        all += doc.pageText(p) + '\n';
    EXPECT_TRUE(all.contains("ligne 69 de la note"));
    // The header is on every page.
    EXPECT_TRUE(doc.pageText(1).contains("DUPONT"));
    EXPECT_TRUE(doc.pageText(1).contains("Page 2"));
    lookReport(pr->ppNotes, "report-ppNotes");

    // A patient without examinations: the header only.
    Seed(folder->data()).patient({"AAAA", "Sans", "", "", 0, 0});
    F_Data()->tPat.Refresh();
    F_Data()->tPat.First();
    ASSERT_EQ(F_Data()->tPat.FieldByName("NOM")->AsString(), "AAAA");
    const ReportDocument none = pr->ppNotes.generate();
    ASSERT_EQ(none.pageCount(), 1);
    EXPECT_TRUE(none.pageText(0).contains("AAAA"));
    // Without examinations there is no "Titre :" block, only the header.
    EXPECT_FALSE(none.pageText(0).contains("Titre :"));
}

// A patient note longer than a page: the report goes on over new pages, every note line and
// every examination prints once, nothing over anything else nor into the footer.
TEST_F(CardListTest, ALongPatientNoteRunsOnOverNewPages) {
    struct Case { const char* what; int patientLines, examLines; };
    // Cases cover a long patient note alone, both notes long, and neither long.
    for (const Case& c : {Case{"long patient note", 90, 2}, Case{"both long", 90, 80}, Case{"short notes", 3, 2}}) {
        SCOPED_TRACE(c.what);
        Seed s(folder->data());
        QString patientNote, examNote;
        for (int i = 0; i < c.patientLines; ++i)
            patientNote += QStringLiteral("patient %1\r\n").arg(i);
        for (int i = 0; i < c.examLines; ++i)
            examNote += QStringLiteral("examen %1\r\n").arg(i);
        // The name carries the total line count, e.g. NOTE92, so each case's patient and shot are
        // told apart.
        const int patient = s.patient({QStringLiteral("NOTE%1").arg(c.patientLines + c.examLines), "Longue", "", "", 0, 0,
                                       QDate(1970, 1, 2), patientNote});
        s.exam(patient, 0, 0, 0, "Bilan initial", "premier examen");
        s.exam(patient, 0, 0, 0, "Suivi", examNote);
        dbe::Table& pt = F_Data()->tPat;
        pt.Refresh();
        ASSERT_TRUE(pt.Locate("PK_PAT", patient));
        F_Data()->tExa.Refresh();
        const ReportDocument doc = pr->ppNotes.generate();
        ASSERT_GE(doc.pageCount(), 1);
        // footerTop is the paper height minus the bottom margin (converted from mm) minus the
        // footer height, all in pixels.
        const double footerTop = doc.paperPx.height() - mm(pr->ppNotes.page.marginsMm.bottom()) - pr->ppNotes.footer.heightPx;
        QStringList lines;
        for (int p = 0; p < doc.pageCount(); ++p) {
            SCOPED_TRACE(p);
            std::vector<QRectF> texts;
            // Only non-empty text steps are checked; other step kinds and blank texts are skipped.
            for (const ReportDocument::Step& st : doc.pages[size_t(p)].steps) {
                if (st.kind != ReportDocument::Step::Kind::Text || st.text.isEmpty())
                    continue;
                lines += st.text.split('\n');
                const QRectF ink(st.rect.topLeft(), QSizeF(st.rect.width(), st.rect.height()));
                for (const QRectF& o : texts)
                    EXPECT_LT(o.intersected(ink).height(), 1.0) << st.text.left(40).toStdString();
                texts.push_back(ink);
            }
        }
        // Each note line must be counted exactly once: none lost at a page break, none repeated on
        // the next page.
        for (int i = 0; i < c.patientLines; ++i)
            EXPECT_EQ(lines.count(QStringLiteral("patient %1").arg(i)), 1) << i;
        for (int i = 0; i < c.examLines; ++i)
            EXPECT_EQ(lines.count(QStringLiteral("examen %1").arg(i)), 1) << i;
        EXPECT_EQ(lines.count(QStringLiteral("Bilan initial")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("premier examen")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("Suivi")), 1);
        // Every page but the footer's own texts ends above the footer.
        for (int p = 0; p < doc.pageCount(); ++p)
            for (const ReportDocument::Step& st : doc.pages[size_t(p)].steps)
                if (st.kind == ReportDocument::Step::Kind::Text && st.rect.top() < footerTop - 0.5) {
                    EXPECT_LE(st.rect.bottom(), footerTop + 0.5) << st.text.left(40).toStdString();
                }
        // Only the 90-line cases must run onto a second page.
        if (c.patientLines > 60) {
            EXPECT_GE(doc.pageCount(), 2);
        }
        // The shot name uses the same total as the patient's name, e.g. report-ppNotes-170.
        lookReport(pr->ppNotes, QStringLiteral("report-ppNotes-%1").arg(c.patientLines + c.examLines).toUtf8().constData());
    }
}

} // namespace
