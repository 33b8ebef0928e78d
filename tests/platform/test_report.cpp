// The report engine as a reader of its output sees it: PDFs written through QPrinter and read
// back with pdftotext / pdftoppm, bands on every page, growing memos, page limits, groups, the
// dbe pipeline's cursor, sizes in report units, cancelled prints and the tab-separated text.
#include "support.h"

#include <orvo/platform/DialogService.h>
#include <orvo/platform/report/DbePipeline.h>
#include <orvo/platform/report/PrintReport.h>
#include <orvo/platform/report/Report.h>
#include <orvo/platform/report/ReportViewer.h>

#include <dbe/Dbe.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace orvo::platform;
using namespace orvo::platform::report;

namespace {

// Waits up to 60 s for the tool. If it is missing, fails to start or runs longer, the result is an
// empty string, so a check on its output fails instead of the test hanging. Only standard output
// is read; anything on standard error is dropped.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page of a PDF.
QStringList pdfPages(const QString& pdf) {
    // With "-" as the output file, pdftotext writes to standard output and ends each page with a
    // form feed. For example, "A\fB\f" splits into "A", "B" and "", and the empty last piece is
    // removed below. An empty result from run() splits into one blank piece, which is also
    // removed, so a failed conversion gives zero pages.
    QStringList pages = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Members are destroyed in reverse order, so scope goes first, then dialogs, then tmp. Each test
// gets its own temporary folder and scripted dialogs.
class ReportEngine : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Answers are queued with expectSaveFile, expectSaveFileCancel or answerDialog before the
    // print that shows the dialog. shown() then lists what was displayed, including the proposed
    // text.
    ScriptedDialogService dialogs;
    std::unique_ptr<ScopedDialogService> scope;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        scope = std::make_unique<ScopedDialogService>(&dialogs);
        // With availability 0, the tests expect printReport to go through the save-file dialog to
        // a PDF. Tests that need the print dialog set 1 themselves.
        setPrinterAvailability(0);
    }
    void TearDown() override { setPrinterAvailability(-1); }

    QString path(const QString& name) const { return tmp.filePath(name); }

    // Prints to a PDF through the save dialog; returns the file's path.
    QString printPdf(const Report& r, const QString& name = QStringLiteral("out.pdf")) {
        // The answer must be queued before printReport runs, because printReport is what opens the
        // dialog. The path is returned even if the print failed, so a later read finds no pages.
        dialogs.expectSaveFile(path(name));
        const ReportDocument doc = r.generate();
        EXPECT_EQ(printReport(r, doc), PrintOutcome::SavedPdf);
        return path(name);
    }

    // A table of rows (NUM, GRP, TXT); GRP changes every groupSize rows.
    std::unique_ptr<dbe::Table> makeRows(int rows, int groupSize = 1000) {
        auto t = std::make_unique<dbe::Table>(tmp.path(), QStringLiteral("Rows.DB"));
        t->FieldDefs = {{"NUM", dbe::FieldType::Integer}, {"GRP", dbe::FieldType::Integer}, {"TXT", dbe::FieldType::String, 40}};
        t->IndexDefs = {{"", "NUM", dbe::ixPrimary | dbe::ixUnique}};
        t->CreateTable();
        t->Open();
        for (int i = 1; i <= rows; ++i) {
            t->Append();
            t->FieldByName("NUM")->setAsInteger(i);
            t->FieldByName("GRP")->setAsInteger((i - 1) / groupSize + 1);
            // Tests search for "Ligne %1\n" with the line break, so that "Ligne 1" is not also
            // matched by "Ligne 12".
            t->FieldByName("TXT")->setAsString(QStringLiteral("Ligne %1").arg(i));
            t->Post();
        }
        return t;
    }

    // Header "Cabinet", a detail of one DB text, footer "Page n".
    static void banded(Report& r, ReportPipeline* rows) {
        r.name = QStringLiteral("ppTest");
        r.title = QStringLiteral("Essai");
        r.header.setHeightMm(20);
        r.header.add<ReportLabel>("lbCabinet", 0, 0, 100, 8).caption = QStringLiteral("Cabinet Durand");
        r.detail.setHeightMm(6);
        auto& t = r.detail.add<ReportDBText>("dbTxt", 10, 0, 80, 5);
        t.pipeline = rows;
        t.field = QStringLiteral("TXT");
        r.footer.setHeightMm(8);
        r.footer.add<ReportLine>("lnFooter", 0, 1, 190, 0);
        // The prefix is joined to the page number, giving "Page 1", "Page 2" and so on, which the
        // tests match against each page's position.
        auto& page = r.footer.add<ReportSystemVariable>("svPage", 150, 2, 40, 5);
        page.kind = ReportSystemVariable::Kind::PageNumber;
        page.prefix = QStringLiteral("Page ");
        // The report walks this pipeline and prints one detail band per record it yields.
        r.pipeline = rows;
    }
};

TEST_F(ReportEngine, RowsRunOverPagesWithBandsOnEachAndTheCursorIsRestored) {
    auto rows = makeRows(120);
    // The cursor is moved to record 37 before printing, so the checks below can show that the
    // report puts it back, record and field value both, with controls enabled again.
    rows->setRecNo(37);
    // AllRows walks the whole table. With the default range, only the current record is printed.
    DbePipeline pipe(*rows, DbePipeline::Range::AllRows);
    Report r;
    banded(r, &pipe);

    const QStringList pages = pdfPages(printPdf(r));
    // 120 rows of 6 mm make 720 mm of detail, which is more than two pages of body.
    ASSERT_GE(pages.size(), 3);
    QString all;
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Cabinet Durand"))) << "page " << i + 1;
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1").arg(i + 1))) << pages[i].toStdString();
        all += pages[i];
    }
    for (int i : {1, 2, 60, 119, 120})
        EXPECT_TRUE(all.contains(QStringLiteral("Ligne %1\n").arg(i))) << i;
    EXPECT_EQ(rows->RecNo(), 37);
    EXPECT_EQ(rows->FieldByName("NUM")->AsInteger(), 37);
    EXPECT_FALSE(rows->ControlsDisabled());

    // A dataset the pipeline had to open is closed again.
    rows->Close();
    // After Close, generate has to open the table itself to read it, and the check that follows
    // shows it leaves the table closed as it found it.
    r.generate();
    EXPECT_FALSE(rows->Active());
}

TEST_F(ReportEngine, PageLimitStopsTheReport) {
    auto rows = makeRows(120);
    DbePipeline pipe(*rows, DbePipeline::Range::AllRows);
    Report r;
    banded(r, &pipe);
    // A limit of 1 stops a 120-row report after its first page, both in the generated document and
    // in the printed PDF.
    r.page.pageLimit = 1;
    const ReportDocument doc = r.generate();
    EXPECT_EQ(doc.pageCount(), 1);
    EXPECT_TRUE(doc.pageText(0).contains(QStringLiteral("Page 1")));
    EXPECT_EQ(pdfPages(printPdf(r)).size(), 1);
}

TEST_F(ReportEngine, CurrentRecordPipelinePrintsTheDetailOnce) {
    auto rows = makeRows(5);
    rows->setRecNo(4);
    // Without a range, only the current record is printed: row 4 appears and its neighbour row 3
    // does not. The cursor stays on row 4 afterwards.
    DbePipeline pipe(*rows);
    Report r;
    banded(r, &pipe);
    const ReportDocument doc = r.generate();
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_TRUE(doc.pageText(0).contains(QStringLiteral("Ligne 4")));
    EXPECT_FALSE(doc.pageText(0).contains(QStringLiteral("Ligne 3")));
    EXPECT_EQ(rows->RecNo(), 4);
}

TEST_F(ReportEngine, GroupHeaderIsReprintedOnTheNextPageOnlyWhenAsked) {
    auto rows = makeRows(120, 60);
    DbePipeline pipe(*rows, DbePipeline::Range::AllRows);
    // The same pipeline serves both reports, so each generate must start again from the first row.
    // Otherwise the second pass would not find "Groupe 1".
    for (bool reprint : {true, false}) {
        Report r;
        banded(r, &pipe);
        ReportGroup& g = r.addGroup(QStringLiteral("GRP"));
        g.reprintOnNewPage = reprint;
        g.header.setHeightMm(7);
        auto& key = g.header.add<ReportDBText>("dbGrp", 0, 0, 60, 6);
        key.pipeline = &pipe;
        key.field = QStringLiteral("GRP");
        // The hook rewrites the text in place, so a GRP value of 1 prints as "Groupe 1".
        key.onGetText = [](QString& s) { s = QStringLiteral("Groupe ") + s; };
        g.footer.setHeightMm(6);
        g.footer.add<ReportLabel>("lbEnd", 0, 0, 60, 5).caption = QStringLiteral("Fin du groupe");

        const ReportDocument doc = r.generate();
        ASSERT_GE(doc.pageCount(), 3);
        // 6 mm rows on about 260 mm of body: group 1 runs from page 1 onto page 2.
        const QString page2 = doc.pageText(1);
        const QStringList lines = page2.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("Cabinet Durand"));
        if (reprint)
            EXPECT_EQ(lines[1], QStringLiteral("Groupe 1")) << page2.toStdString();
        else
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Ligne"))) << page2.toStdString();
        QString all;
        for (int i = 0; i < doc.pageCount(); ++i)
            all += doc.pageText(i) + QLatin1Char('\n');
        // There are two groups, so there are exactly two group footers in both modes. A reprinted
        // header adds no footer.
        EXPECT_EQ(all.count(QStringLiteral("Fin du groupe")), 2);
        // The first "Fin du groupe" is group 1's footer. It must come after that group's last row
        // and before group 2's header.
        EXPECT_LT(all.indexOf(QStringLiteral("Ligne 60\n")), all.indexOf(QStringLiteral("Fin du groupe")));
        EXPECT_LT(all.indexOf(QStringLiteral("Fin du groupe")), all.indexOf(QStringLiteral("Groupe 2")));
    }
}

TEST_F(ReportEngine, MemoGrowsItsBandAndPushesTheNextOneDown) {
    QStringList memo;
    for (int i = 1; i <= 30; ++i)
        memo << QStringLiteral("Note numéro %1 de l'examen, assez longue pour passer à la ligne.").arg(i);
    // first() succeeds and next() fails, so there is exactly one record. Every field of it returns
    // the same memo text.
    struct Fixed : ReportPipeline {
        QString memo;
        bool first() override { return true; }
        bool next() override { return false; }
        QVariant value(const QString&) const override { return memo; }
        QString text(const QString&) const override { return memo; }
    } pipe;
    // Joining with spaces leaves no line breaks, so any wrapping comes from the 100 mm width
    // alone.
    pipe.memo = memo.join(QLatin1Char(' '));
    Report r;
    r.detail.setHeightMm(10);
    auto& m = r.detail.add<ReportDBMemo>("dbNote", 0, 2, 100, 5);
    m.pipeline = &pipe;
    m.field = QStringLiteral("NOTE");
    r.footer.setHeightMm(8);
    r.footer.add<ReportLabel>("lbFoot", 0, 0, 50, 5).caption = QStringLiteral("Pied de page");
    // With only one page allowed, the footer can appear only if the grown memo and the footer both
    // fit on page 1.
    r.page.pageLimit = 1;
    r.pipeline = &pipe;

    const ReportDocument doc = r.generate();
    ASSERT_EQ(doc.pageCount(), 1);
    const auto& steps = doc.pages[0].steps;
    const auto memoStep = std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.text.contains("Note numéro 1 "); });
    ASSERT_NE(memoStep, steps.end());
    // The memo was declared 5 mm tall. Its drawn rectangle must now be more than 60 mm, which
    // shows that the band grew to fit it.
    EXPECT_GT(memoStep->rect.height(), mm(60)); // 30 notes wrap to many lines
    // simplified() joins the lines broken by wrapping, so a note split across two lines still
    // matches.
    const QString text = pdfPages(printPdf(r)).value(0).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Note numéro 30 de l'examen"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Pied de page")));
}

TEST_F(ReportEngine, AMemoTallerThanAPageGoesOnOverTheNextPages) {
    struct Fixed : ReportPipeline {
        QString memo;
        bool first() override { return true; }
        bool next() override { return false; }
        QVariant value(const QString&) const override { return memo; }
        QString text(const QString&) const override { return memo; }
    } pipe;
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("ligne %1").arg(i);
    // Lines are joined with CRLF. The split on '\n' below gives back exactly these lines only if
    // each step holds them separated by '\n' alone.
    pipe.memo = lines.join(QStringLiteral("\r\n"));
    Report r;
    r.header.setHeightMm(20);
    r.header.add<ReportLabel>("lbHead", 0, 0, 50, 5).caption = QStringLiteral("En-tête");
    r.detail.setHeightMm(10);
    r.detail.add<ReportLabel>("lbDate", 0, 0, 50, 5).caption = QStringLiteral("Date");
    auto& m = r.detail.add<ReportDBMemo>("dbNote", 0, 5, 100, 5);
    m.pipeline = &pipe;
    m.field = QStringLiteral("NOTE");
    r.footer.setHeightMm(8);
    r.footer.add<ReportLabel>("lbFoot", 0, 1, 50, 5).caption = QStringLiteral("Pied de page");
    r.pipeline = &pipe;

    const ReportDocument doc = r.generate();
    ASSERT_GE(doc.pageCount(), 3);
    // Every line once, in order, and none below the footer's top.
    QStringList printed;
    // The limit is taken as the paper height less 6.35 mm less the 8 mm footer. The 0.5 added in
    // the checks allows for rounding of pixel positions.
    const double footerTop = doc.paperPx.height() - mm(6.35) - mm(8);
    for (int p = 0; p < doc.pageCount(); ++p) {
        EXPECT_TRUE(doc.pageText(p).contains("Pied de page")) << p;
        EXPECT_TRUE(doc.pageText(p).contains(QString::fromUtf8("En-tête"))) << p;
        for (const auto& step : doc.pages[size_t(p)].steps) {
            if (!step.text.startsWith("ligne"))
                continue;
            EXPECT_LE(step.rect.bottom(), footerTop + 0.5) << p;
            printed << step.text.split('\n');
        }
    }
    // Equal lists mean no memo line was lost, repeated or reordered where the memo breaks across
    // pages.
    EXPECT_EQ(printed, lines);
}

TEST_F(ReportEngine, UnitsPicturesAndTheirSizeOnPaper) {
    Report r;
    auto& img = r.detail.add<ReportImage>("imFoot", 0, 0, 84.7, 84.7);
    // Worked example: 84.7 mm / 25.4 × 96 ≈ 320.1, which rounds to 320. This matches 96 units per
    // inch, and toMm reverses it to within 1e-9.
    EXPECT_EQ(qRound(img.widthPx()), 320);
    EXPECT_EQ(qRound(img.heightPx()), 320);
    EXPECT_NEAR(toMm(img.widthPx()), 84.7, 1e-9);

    // One picture pixel per unit, on 340 mm paper: 1209 px print 320 mm wide.
    r.page.pageSize = QPageSize(QSizeF(340, 340), QPageSize::Millimeter);
    r.page.marginsMm = QMarginsF(10, 10, 10, 10);
    img.stretch = false;
    img.setMm(0, 0, 330, 330);
    // Without stretch, the picture keeps its own size: 1209 × 25.4 / 96 ≈ 319.9 mm, which is the
    // width the scan below expects.
    img.picture = QImage(1209, 200, QImage::Format_RGB32);
    img.picture.fill(Qt::black);
    const QString pdf = printPdf(r);
    const QString png = path("page");
    // At 96 dpi, one pixel of the rendered page is one report unit. -singlefile writes the prefix
    // plus ".png" with no page number, which is the file loaded next.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, png});
    QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), qRound(mm(340)), 1);
    // The scanned row lies 100 px below the top margin, so it falls inside the 200 px tall picture
    // that starts at the margin.
    const int row = qRound(mm(10)) + 100;
    int first = -1, last = -1;
    // The first and last dark pixels on that row give the picture's left edge and its printed
    // width.
    for (int x = 0; x < page.width(); ++x)
        if (qGray(page.pixel(x, row)) < 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    EXPECT_NEAR(first, mm(10), 2);
    EXPECT_NEAR(toMm(last - first + 1), 320, 0.6);

    // Width 0 prints nothing; clear() empties the picture.
    img.setWidthPx(0);
    EXPECT_EQ(r.generate().pages[0].steps.size(), 0u);
    img.setWidthPx(100);
    img.clear();
    EXPECT_EQ(r.generate().pages[0].steps.size(), 0u);
}

// Pictures go into the PDF losslessly, whatever they hold (a photo-like gradient, a chart's
// thin lines); a picture of a finer resolution keeps its size on paper and its pixels.
TEST_F(ReportEngine, PicturesGoIntoThePdfLosslesslyAtTheirOwnResolution) {
    Report r;
    auto& chart = r.detail.add<ReportImage>("imChart", 0, 0, 50, 50);
    chart.stretch = false;
    // Worked example: 189 px × 25.4 / 96 ≈ 50.0 mm, so the chart fills its 50 mm box at one pixel
    // per unit.
    chart.picture = QImage(189, 189, QImage::Format_RGB32);
    for (int y = 0; y < 189; ++y)
        for (int x = 0; x < 189; ++x)
            chart.picture.setPixel(x, y, qRgb(x, y, (x * y) & 0xFF));
    auto& fine = r.detail.add<ReportImage>("imFine", 0, 60, 50, 50);
    fine.stretch = false;
    // 50 mm at 300 dots per inch.
    fine.picture = QImage(591, 591, QImage::Format_RGB32);
    fine.picture.fill(Qt::white);
    for (int x = 0; x < 591; x += 4)
        for (int y = 0; y < 591; ++y)
            fine.picture.setPixel(x, y, qRgb(0, 0, 0));
    // The ratio gives the 591 px picture a logical size of 189 units, so it also prints 50 mm wide
    // while keeping all its pixels.
    fine.picture.setDevicePixelRatio(591.0 / 189.0);
    const ReportDocument doc = r.generate();
    ASSERT_EQ(doc.pageCount(), 1);
    for (const auto& step : doc.pages[0].steps) {
        ASSERT_EQ(step.kind, ReportDocument::Step::Kind::Image);
        EXPECT_NEAR(step.rect.width(), mm(50), 0.5);
        // The source rectangle spans the whole image, so no picture was scaled down before being
        // drawn.
        EXPECT_NEAR(step.source.width(), step.image.width(), 0.5);
    }
    const QString pdf = printPdf(r);
    const QStringList list = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split('\n', Qt::SkipEmptyParts);
    // Two header lines, then a line per picture: "page num type width height color comp bpc enc ...".
    ASSERT_EQ(list.size(), 4) << list.join('\n').toStdString();
    QList<int> widths;
    for (int i = 2; i < list.size(); ++i) {
        const QStringList cols = list[i].simplified().split(' ');
        ASSERT_GE(cols.size(), 9);
        // Column 8 is the encoding. "image" rather than jpeg or another listed encoding means the
        // pixels were not stored with lossy compression.
        EXPECT_EQ(cols[8], QStringLiteral("image")) << list[i].toStdString();
        widths << cols[3].toInt();
    }
    std::sort(widths.begin(), widths.end());
    // The widths stored in the PDF are 189 and 591, so the fine picture kept its own resolution.
    EXPECT_EQ(widths, (QList<int>{189, 591}));
}

// A title band prints once under the first header; a note in it longer than a page goes on over
// the next pages and the details follow it, nothing printed over anything.
TEST_F(ReportEngine, ATitleBandLongerThanAPageGoesOnAndTheDetailsFollow) {
    auto rows = makeRows(3);
    DbePipeline pipe(*rows, DbePipeline::Range::AllRows);
    Report r;
    banded(r, &pipe);
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("note %1").arg(i);
    // The band is declared 6 mm tall. With stretch and word wrap, the 120-line label makes it grow
    // past a page.
    r.titleBand.setHeightMm(6);
    auto& note = r.titleBand.add<ReportLabel>("lbNote", 0, 0, 150, 5);
    note.caption = lines.join(QStringLiteral("\r\n"));
    note.wordWrap = true;
    note.stretch = true;
    const ReportDocument doc = r.generate();
    ASSERT_GE(doc.pageCount(), 2);
    const double footerTop = doc.paperPx.height() - mm(6.35) - mm(8);
    QStringList printed, rowsPrinted;
    double lastNoteBottom = 0;
    int lastNotePage = 0;
    for (int p = 0; p < doc.pageCount(); ++p) {
        EXPECT_TRUE(doc.pageText(p).contains("Cabinet Durand")) << p;
        for (const auto& step : doc.pages[size_t(p)].steps) {
            if (step.kind != ReportDocument::Step::Kind::Text)
                continue;
            if (step.text.startsWith("note")) {
                EXPECT_LE(step.rect.bottom(), footerTop + 0.5) << p;
                printed << step.text.split('\n');
                lastNoteBottom = step.rect.bottom();
                lastNotePage = p;
            } else if (step.text.startsWith("Ligne")) {
                rowsPrinted << step.text;
                // After the note: a later page, or below its end.
                EXPECT_TRUE(p > lastNotePage || step.rect.top() >= lastNoteBottom - 0.5) << step.text.toStdString();
            }
        }
    }
    EXPECT_EQ(printed, lines);
    EXPECT_EQ(rowsPrinted, (QStringList{"Ligne 1", "Ligne 2", "Ligne 3"}));
    // Lookup by name also finds items placed in the title band, and returns the very object added
    // there.
    EXPECT_EQ(&r.itemBase("lbNote"), &note);
}

TEST_F(ReportEngine, ItemLookupByNameAndKind) {
    Report r;
    r.name = QStringLiteral("ppX");
    r.detail.add<ReportLabel>("lbA");
    r.footer.add<ReportShape>("shB");
    EXPECT_NO_THROW(r.item<ReportLabel>("lbA"));
    // "SHB" finds "shB", so names match without regard to case. An item of the wrong kind throws
    // UnknownItem, just as a missing name does.
    EXPECT_NO_THROW(r.item<ReportShape>("SHB"));
    EXPECT_THROW(r.item<ReportLabel>("lbMissing"), UnknownItem);
    EXPECT_THROW(r.item<ReportImage>("lbA"), UnknownItem);
}

// The save dialog of a print to PDF opens in the folder of the last file chosen, like the other
// file dialogs, and proposes the title as a name that a USB stick or a shared folder takes.
TEST_F(ReportEngine, PdfSaveDialogProposesAPortableNameInTheLastFolder) {
    struct Case { const char* title; const char* name; };
    const Case cases[] = {
        {"Graphique dynamique : évolution pressions et surfaces", "Graphique dynamique - évolution pressions et surfaces"},
        {"Graphique dynamique : superposition pied gauche - pied droit",
         "Graphique dynamique - superposition pied gauche - pied droit"},
        {"Liste des patients ", "Liste des patients"},
        {"Statistiques : Patients/âge", "Statistiques - Patients-âge"},
        {"Statistiques :", "Statistiques"},
        {"A*B?\"C\"<D>|E\\F", "A-B--C--D--E-F"},
        {"Deux\tlignes\r\nici", "Deux lignes ici"},
        {"Fin.", "Fin"},
        {"Fiche patient", "Fiche patient"},
        {"", "ppNotes"},
        {" : ", "ppNotes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(portableFileName(QString::fromUtf8(c.title), QStringLiteral("ppNotes")), QString::fromUtf8(c.name)) << c.title;
    // When the fallback name reduces to nothing as well, "document" is used.
    EXPECT_EQ(portableFileName(QStringLiteral("?"), QStringLiteral("::")), QStringLiteral("document"));

    Report r;
    r.name = QStringLiteral("ppGrDynSP");
    r.title = QString::fromUtf8("Graphique dynamique : évolution pressions et surfaces");
    r.detail.add<ReportLabel>(QStringLiteral("l"), 0, 0, 50, 5).caption = QStringLiteral("x");
    const ReportDocument doc = r.generate();
    // For each folder, a save in that folder is followed by a cancelled dialog. The proposal shown
    // in that cancelled dialog must be in the folder just used, named after the title.
    for (const char* folder : {"usb", "partage"}) {
        ASSERT_TRUE(QDir(tmp.path()).mkpath(QString::fromLatin1(folder)));
        dialogs.expectSaveFile(path(QString::fromLatin1(folder) + QStringLiteral("/choisi.pdf")));
        EXPECT_EQ(printReport(r, doc), PrintOutcome::SavedPdf);
        dialogs.expectSaveFileCancel();
        EXPECT_EQ(printReport(r, doc), PrintOutcome::Cancelled);
        EXPECT_EQ(dialogs.shown().last().text,
                  path(QString::fromLatin1(folder) + QString::fromUtf8("/Graphique dynamique - évolution pressions et surfaces.pdf")));
    }
}

TEST_F(ReportEngine, CancelledPrintsLeaveNoFile) {
    auto rows = makeRows(120);
    DbePipeline pipe(*rows, DbePipeline::Range::AllRows);
    Report r;
    banded(r, &pipe);
    const ReportDocument doc = r.generate();

    // Cancelled between pages.
    dialogs.expectSaveFile(path("out.pdf"));
    PrintJob job;
    int printed = 0;
    job.pagePrinted = [&](int) { ++printed; };
    // The job reports itself cancelled once one page is out, so exactly one page prints before the
    // stop.
    job.cancelled = [&] { return printed >= 1; };
    EXPECT_EQ(printReport(r, doc, job), PrintOutcome::Cancelled);
    EXPECT_EQ(printed, 1);
    // Cancelled in the save dialog.
    dialogs.expectSaveFileCancel();
    EXPECT_EQ(printReport(r, doc), PrintOutcome::Cancelled);
    // Hidden files are listed too, so that a leftover partial file of any kind would show up. Only
    // the table file remains, once its lock is removed from the list.
    QStringList left = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral(".Rows.DB.lck")); // the open table's lock
    EXPECT_EQ(left, QStringList{QStringLiteral("Rows.DB")});

    // The proposed name is the title in the documents folder.
    ASSERT_FALSE(dialogs.shown().isEmpty());
    EXPECT_TRUE(dialogs.shown().last().text.endsWith(QStringLiteral("/Essai.pdf")));

    // An existing file of that name is replaced only by a finished print.
    QFile old(path("out.pdf"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("ancien");
    old.close();
    dialogs.expectSaveFile(path("out.pdf"));
    // The counter is reset so the same job again cancels after its first page, this time with
    // "out.pdf" already present.
    printed = 0;
    EXPECT_EQ(printReport(r, doc, job), PrintOutcome::Cancelled);
    QFile again(path("out.pdf"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("ancien"));
}

TEST_F(ReportEngine, WithAPrinterThePrintDialogChoosesThePages) {
    auto rows = makeRows(120);
    DbePipeline pipe(*rows, DbePipeline::Range::AllRows);
    Report r;
    banded(r, &pipe);
    const ReportDocument doc = r.generate();
    ASSERT_GE(doc.pageCount(), 3);
    setPrinterAvailability(1);
    // With availability 1, printReport shows the print dialog instead of the save dialog. The
    // handler points the printer at a PDF file and asks for pages 2 to 3.
    dialogs.answerDialog(QStringLiteral("PrintDialog"), [&](QDialog* dlg) {
        QPrinter* printer = static_cast<QPrintDialog*>(dlg)->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path("printer.pdf"));
        printer->setPrintRange(QPrinter::PageRange);
        printer->setFromTo(2, 3);
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(printReport(r, doc), PrintOutcome::Printed);
    // Exactly two pages come out, and they carry the document's own numbers 2 and 3.
    const QStringList pages = pdfPages(path("printer.pdf"));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Page 2")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Page 3")));

    // A rejected print dialog ends as Cancelled rather than Printed.
    dialogs.answerDialog(QStringLiteral("PrintDialog"), [](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_EQ(printReport(r, doc), PrintOutcome::Cancelled);
}

TEST_F(ReportEngine, TextFileNameWritesTabSeparatedRows) {
    auto rows = makeRows(3);
    DbePipeline pipe(*rows, DbePipeline::Range::AllRows);
    Report r;
    banded(r, &pipe);
    auto& num = r.detail.add<ReportDBText>("dbNum", 0, 0, 10, 5);
    num.pipeline = &pipe;
    num.field = QStringLiteral("NUM");
    const ReportDocument doc = r.generate();

    // Without a text-file name a ".txt" is still a PDF.
    dialogs.expectSaveFile(path("a.txt"));
    EXPECT_EQ(printReport(r, doc), PrintOutcome::SavedPdf);
    // The dialog shown was the save-file dialog, and the ".txt" choice still produced a PDF.
    EXPECT_EQ(dialogs.shown().last().kind, ScriptedDialogService::Kind::SaveFile);

    r.page.textFileName = QStringLiteral("Patients.txt");
    dialogs.expectSaveFile(path("b.txt"));
    EXPECT_EQ(printReport(r, doc), PrintOutcome::SavedText);
    QFile f(path("b.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // NUM comes before TXT even though it was added after it, so columns do not follow the order
    // items were added. Header and footer text is absent, and each row ends with CRLF.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("1\tLigne 1\r\n2\tLigne 2\r\n3\tLigne 3\r\n"));
}

TEST_F(ReportEngine, ViewerClampsNavigationZoomsAndCancelsAPrint) {
    auto rows = makeRows(120);
    DbePipeline pipe(*rows, DbePipeline::Range::AllRows);
    Report r;
    banded(r, &pipe);
    ReportViewer v;
    v.resize(600, 800);
    QList<int> changes;
    QList<bool> states;
    QObject::connect(&v, &ReportViewer::pageChanged, [&](int p) { changes << p; });
    QObject::connect(&v, &ReportViewer::printStateChanged, [&](bool b) { states << b; });
    v.setReport(&r);
    const int n = v.pageCount();
    ASSERT_GE(n, 3);
    EXPECT_EQ(v.currentPage(), 1);
    // setReport alone makes printStateChanged fire true and then false.
    EXPECT_EQ(states, (QList<bool>{true, false}));
    // Navigation is clamped: moving before page 1, past the last page or to page 999 leaves the
    // current page inside 1..n.
    v.priorPage();
    EXPECT_EQ(v.currentPage(), 1);
    v.lastPage();
    v.nextPage();
    EXPECT_EQ(v.currentPage(), n);
    v.gotoPage(999);
    EXPECT_EQ(v.currentPage(), n);
    v.gotoPage(2);
    // pageChanged carries the same 1-based numbers as currentPage.
    EXPECT_EQ(changes.last(), 2);

    const double whole = v.scale();
    v.setZoomSetting(ReportViewer::ZoomSetting::PageWidth);
    EXPECT_GT(v.scale(), whole);
    v.setZoomPercentage(100);
    // At 100 %, the scale is the screen's logical DPI over 96, so one report unit maps to its size
    // at screen resolution.
    EXPECT_NEAR(v.scale(), v.logicalDpiX() / 96.0, 1e-9);

    // A print cancelled from inside its loop (the event loop runs between pages).
    states.clear();
    dialogs.expectSaveFile(path("v.pdf"));
    // The first call gets page 0, so pagePrinted counts pages from zero. Cancelling while busy
    // stops the loop, and no "v.pdf" is left behind.
    v.pagePrinted = [&](int page) {
        if (page == 0) {
            EXPECT_TRUE(v.busy());
            v.cancelPrint();
        }
    };
    v.print();
    EXPECT_EQ(v.lastOutcome(), PrintOutcome::Cancelled);
    EXPECT_FALSE(v.busy());
    EXPECT_EQ(states, (QList<bool>{true, false}));
    EXPECT_FALSE(QFile::exists(path("v.pdf")));
}

} // namespace
