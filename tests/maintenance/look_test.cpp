// Each window grabbed offscreen to PNG (build/shots) and checked for cut texts.
#include "Fixture.h"

#include <basekeep/DbImportWizard.h>
#include <basekeep/MdbImportWizard.h>
#include <basekeep/Windows.h>

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

using namespace bktest;
using namespace basekeep;

namespace {

// Shows the window, waits until it is exposed, saves its grab as a PNG under ORVO_TEST_SHOTS, then
// checks each visible label and button against the width its text needs. An ASSERT failing here
// leaves only this helper, so the caller goes on to its next shot.
void shoot(QWidget& w, const QString& name)
{
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QDir().mkpath(ORVO_TEST_SHOTS);
    EXPECT_TRUE(w.grab().save(QString(ORVO_TEST_SHOTS) + "/" + name + ".png"));
    // every visible label and button shows its whole text
    for (QLabel* l : w.findChildren<QLabel*>()) {
        // Word-wrapped labels may be narrower than their one-line text, and empty ones have
        // nothing to cut, so both are skipped.
        if (!l->isVisible() || l->wordWrap() || l->text().isEmpty()) continue;
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << name.toStdString() << ": " << l->text().toStdString();
    }
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        // A single '&' only marks the shortcut and is not drawn, so it is removed before the text
        // is measured.
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')))
            << name.toStdString() << ": " << b->text().toStdString();
    }
}

} // namespace

TEST_F(BasekeepFixture, WindowsLookRight)
{
    // Two version values give the upgrade summary its two rows, checked below.
    makeDatabase(false, {2.0, 1.2});
    addDataRow(87, 2304, frames(87), "0");
    openDataModule();
    {
        TfmMain w({});
        shoot(w, "basekeep-main");
    }
    {
        TfmDBUpgrade w;
        shoot(w, "basekeep-upgrade");
        EXPECT_EQ(w.sgResume->rowCount(), 2);
    }
    {
        TfmCompress w;
        // The compression window is grabbed after its button's click has run.
        w.KompressClick();
        shoot(w, "basekeep-compress");
    }
}

// A practice lists a dozen tables: the grid scrolls, and every column still shows its whole
// header and texts beside the scroll bar.
TEST_F(BasekeepFixture, UpgradeGridColumnsFitTheirHeadersAndTexts)
{
    // Fourteen tables plus the unknown "Ancienne" row make 15 rows, enough for the grid to need
    // its vertical scroll bar.
    makeDatabase(false, QList<double>(14, 1.2));
    {
        dbe::Table v(data(), "Version.db");
        v.Open();
        v.Append();
        v.FieldByName("NomTable")->setAsString("Ancienne");   // no such table: "Table non trouvée"
        v.FieldByName("Version")->setAsFloat(1.0);
        v.Post();
    }
    openDataModule();
    TfmDBUpgrade w;
    shoot(w, "basekeep-upgrade-many");
    QTableWidget* g = w.sgResume;
    ASSERT_EQ(g->rowCount(), 15);
    ASSERT_TRUE(g->verticalScrollBar()->isVisible());
    QHeaderView* h = g->horizontalHeader();
    for (int c = 0; c < 4; ++c) {
        const QString header = g->horizontalHeaderItem(c)->text();
        EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << header.toStdString();
        for (int r = 0; r < g->rowCount(); ++r) {
            if (QTableWidgetItem* it = g->item(r, c)) {
                // The six pixels beyond the text's advance allow for the cell's own margins.
                EXPECT_GE(h->sectionSize(c), g->fontMetrics().horizontalAdvance(it->text()) + 6) << it->text().toStdString();
            }
        }
    }
    // The viewport excludes the scroll bar, so the last column must end within it.
    EXPECT_LE(h->sectionViewportPosition(3) + h->sectionSize(3), g->viewport()->width())
        << "the last column runs under the scroll bar";
}

TEST_F(BasekeepFixture, ImportWizardPagesLookRight)
{
    makeDatabase(true, {2.0});
    openDataModule();
    TfmDbImport w;
    w.setFolder(data());
    shoot(w, "basekeep-dbimport-intro");
    // The same window is grabbed again on each page.
    w.pages->setCurrentWidget(w.pgImport);
    shoot(w, "basekeep-dbimport-import");
    w.pages->setCurrentWidget(w.pgProcess);
    shoot(w, "basekeep-dbimport-process");
}

TEST_F(BasekeepFixture, AccessWizardPagesLookRight)
{
    makeDatabase(true, {2.0});
    openDataModule();
    for (unsigned char full : {1, 0}) {
        // The mode is set before the wizard is built; each pass builds a fresh one, and each
        // page's shot is named by its index.
        FullAccessImport = full;
        TfmMdbImport w;
        const QString mode = full ? "full" : "patients";
        shoot(w, "basekeep-mdbimport-intro-" + mode);
        for (QWidget* page : {w.pgUser, w.pgImport, w.pgProcess}) {
            w.pages->setCurrentWidget(page);
            shoot(w, "basekeep-mdbimport-" + QString::number(w.pages->currentIndex()) + "-" + mode);
        }
    }
}
