// The print preview on a report of five pages: the keys against the pages they reach, the zoom
// buttons after loading, the page field, and a slow print that "&Quitter" cancels and that a
// close waits for.
#include "AppFixture.h"

#include "Preview.h"

#include <orvo/platform/report/PrintReport.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>

using namespace orvo99;
using namespace orvo::platform::report;

namespace {

// Five rows, each filling a page.
struct FiveRows : ReportPipeline {
    // Holds the row being read, 1 to 5 once first() has run; value() returns it and text() embeds
    // it.
    int row = 0;
    bool first() override { row = 1; return true; }
    // Pre-increment stops the loop after five rows: first() sets 1, next() yields 2 to 5 as true,
    // and 6 returns false.
    bool next() override { return ++row <= 5; }
    QVariant value(const QString&) const override { return row; }
    QString text(const QString&) const override { return QStringLiteral("Page de test %1").arg(row); }
};

// Each test gets a fresh report bound to FiveRows, a scripted dialog service installed for the
// test's lifetime, and a preview already loaded with the report.
class PreviewTest : public ::testing::Test {
protected:
    FiveRows rows;
    Report report;
    QTemporaryDir tmp;
    orvo::platform::ScriptedDialogService dialogs;
    std::unique_ptr<orvo::platform::ScopedDialogService> scope;
    // A QPointer becomes null when the window is destroyed, which lets the close test wait for
    // that destruction.
    QPointer<TfmPreview> preview;

    void SetUp() override {
        // Installed before the preview exists, so every dialog the preview asks for goes through
        // the scripted service.
        scope = std::make_unique<orvo::platform::ScopedDialogService>(&dialogs);
        // TearDown sets this back to -1.
        setPrinterAvailability(0);
        report.name = QStringLiteral("ppTest");
        report.title = QStringLiteral("Essai");
        // At 250 mm the detail band holds one row per page, which yields five pages from FiveRows.
        report.detail.setHeightMm(250);
        auto& t = report.detail.add<ReportDBText>("dbRow", 10, 10, 100, 8);
        t.pipeline = &rows;
        t.field = QStringLiteral("ROW");
        report.pipeline = &rows;
        preview = new TfmPreview;
        preview->resize(900, 700);
        preview->setReport(&report);
    }
    void TearDown() override {
        // If the window was already destroyed, the QPointer is null and deleting null does
        // nothing.
        delete preview.data();
        setPrinterAvailability(-1);
    }

    // Only a KeyPress is sent. sendEvent delivers it synchronously, so the handler has run before
    // the next assertion.
    void key(QWidget* to, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
    }
    // The text alone does not move the viewer; Return commits it.
    void enterPage(const QString& text) {
        preview->mskPreviewPage->setText(text);
        key(preview->mskPreviewPage, Qt::Key_Return);
    }
};

TEST_F(PreviewTest, KeysReachTheirPages) {
    ASSERT_EQ(preview->ppViewer1->pageCount(), 5);
    struct Case { int key; int from; int to; };
    // Up from 3 lands on 1 and Down lands on 5, like Home and End. Left at page 1 and Right at
    // page 5 stay put. Key_A changes nothing.
    const Case cases[] = {
        {Qt::Key_PageUp, 3, 2}, {Qt::Key_PageDown, 3, 4}, {Qt::Key_End, 3, 5}, {Qt::Key_Home, 3, 1},
        {Qt::Key_Left, 3, 2},   {Qt::Key_Up, 3, 1},       {Qt::Key_Right, 3, 4}, {Qt::Key_Down, 3, 5},
        {Qt::Key_Left, 1, 1},   {Qt::Key_Right, 5, 5},    {Qt::Key_A, 3, 3},
    };
    for (const Case& c : cases) {
        // Each key goes both to the viewer and to the window itself, so both must route it to the
        // same page.
        for (QWidget* target : {static_cast<QWidget*>(preview->ppViewer1), static_cast<QWidget*>(preview.data())}) {
            // Resets the start page before every send, so cases do not depend on each other.
            preview->ppViewer1->gotoPage(c.from);
            key(target, c.key);
            EXPECT_EQ(preview->ppViewer1->currentPage(), c.to) << "key " << c.key << " from " << c.from;
            EXPECT_EQ(preview->mskPreviewPage->text(), QString::number(c.to));
        }
    }
}

TEST_F(PreviewTest, ZoomButtonsFollowTheViewer) {
    EXPECT_TRUE(preview->spbPreviewWhole->isChecked());
    EXPECT_FALSE(preview->spbPreviewWidth->isChecked());
    preview->ppViewer1->setZoomSetting(ReportViewer::ZoomSetting::PageWidth);
    // Loading the report again makes the window read the zoom setting already held by the viewer.
    preview->setReport(&report);
    EXPECT_FALSE(preview->spbPreviewWhole->isChecked());
    EXPECT_TRUE(preview->spbPreviewWidth->isChecked());
    preview->spbPreviewWhole->click();
    EXPECT_EQ(preview->ppViewer1->zoomSetting(), ReportViewer::ZoomSetting::WholePage);
    EXPECT_TRUE(preview->spbPreviewWhole->isChecked());
    EXPECT_FALSE(preview->spbPreviewWidth->isChecked());
    // A free percentage such as 150 matches neither button, so both must end up unchecked.
    preview->ppViewer1->setZoomPercentage(150);
    preview->refreshZoomButtons();
    EXPECT_FALSE(preview->spbPreviewWhole->isChecked());
    EXPECT_FALSE(preview->spbPreviewWidth->isChecked());
}

TEST_F(PreviewTest, PageField) {
    enterPage(QStringLiteral("3"));
    EXPECT_EQ(preview->ppViewer1->currentPage(), 3);
    // 999 is past the last page, so the viewer clamps to page 5 and the field is rewritten to "5".
    enterPage(QStringLiteral("999"));
    EXPECT_EQ(preview->ppViewer1->currentPage(), 5);
    EXPECT_EQ(preview->mskPreviewPage->text(), QStringLiteral("5"));
    // Departure: Enter on an empty field shows no error box (see docs/departures.md).
    enterPage(QString());
    EXPECT_EQ(preview->ppViewer1->currentPage(), 5);
    EXPECT_TRUE(dialogs.shown().isEmpty()); // no error box
    // At most five digits.
    preview->mskPreviewPage->clear();
    // Typed one character at a time: the field keeps the first five digits, so "1234567" becomes
    // "12345".
    for (QChar c : QStringLiteral("1234567"))
        preview->mskPreviewPage->insert(QString(c));
    EXPECT_EQ(preview->mskPreviewPage->text(), QStringLiteral("12345"));
}

TEST_F(PreviewTest, QuitterCancelsASlowPrintAndCloseWaitsForIt) {
    const QString pdf = tmp.filePath(QStringLiteral("essai.pdf"));
    preview->show();

    // "&Quitter" during the print cancels it and leaves the window open.
    dialogs.expectSaveFile(pdf);
    bool disabledWhilePrinting = false;
    // Runs inside the print loop after each page. Acting on page 1 cancels the print while it is
    // still under way.
    preview->ppViewer1->pagePrinted = [&](int page) {
        if (page == 1) {
            disabledWhilePrinting = !preview->mskPreviewPage->isEnabled();
            preview->spbPreviewClose->click();
        }
    };
    preview->spbPreviewPrint->click();
    EXPECT_TRUE(disabledWhilePrinting);
    EXPECT_EQ(preview->ppViewer1->lastOutcome(), PrintOutcome::Cancelled);
    EXPECT_TRUE(preview->mskPreviewPage->isEnabled());
    EXPECT_TRUE(preview->isVisible());
    // A cancelled print leaves no partial PDF behind.
    EXPECT_FALSE(QFile::exists(pdf));

    // Closing during the print cancels it; the window goes after the print loop.
    dialogs.expectSaveFile(pdf);
    bool aliveInLoop = false;
    preview->ppViewer1->pagePrinted = [&](int page) {
        if (page == 1) {
            preview->close();
            // The window must still exist and report a pending close while the loop runs; its
            // destruction waits until the loop ends.
            aliveInLoop = preview && preview->closePending();
        }
    };
    preview->spbPreviewPrint->click();
    EXPECT_TRUE(aliveInLoop);
    // Polls for up to 10000 ms until the QPointer turns null.
    EXPECT_TRUE(test::waitFor([&] { return preview.isNull(); }, 10000));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(QDir(tmp.path()).isEmpty());
}

TEST_F(PreviewTest, PrintWithoutPrinterWritesThePdf) {
    const QString pdf = tmp.filePath(QStringLiteral("essai.pdf"));
    dialogs.expectSaveFile(pdf);
    preview->spbPreviewPrint->click();
    EXPECT_EQ(preview->ppViewer1->lastOutcome(), PrintOutcome::SavedPdf);
    EXPECT_TRUE(QFile::exists(pdf));
    ASSERT_FALSE(dialogs.shown().isEmpty());
    // The suggested file name comes from report.title ("Essai"), not report.name.
    EXPECT_TRUE(dialogs.shown().first().text.endsWith(QStringLiteral("/Essai.pdf")));
}

TEST_F(PreviewTest, Look) {
    preview->showNormal();
    preview->resize(1024, 768);
    preview->ppViewer1->gotoPage(2);
    QApplication::processEvents();
    // Pictures go to ORVO_LOOK_SHOTS when it is set, otherwise to the temporary directory, which
    // is removed.
    const QString dir = qEnvironmentVariableIsEmpty("ORVO_LOOK_SHOTS") ? tmp.path() : qEnvironmentVariable("ORVO_LOOK_SHOTS");
    QDir().mkpath(dir);
    const QImage img = preview->grab().toImage();
    ASSERT_TRUE(img.save(dir + QStringLiteral("/preview.png")));
    // The toolbar holds every button inside the window.
    for (QToolButton* b : preview->findChildren<QToolButton*>())
        EXPECT_TRUE(preview->rect().contains(QRect(b->mapTo(preview, QPoint(0, 0)), b->size()))) << b->objectName().toStdString();
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Aperçu avant impression"));
}

} // namespace
