// The windows a practitioner drives, driven with the mouse and the keyboard: the browser's
// current row, the questions in front of their window, windows that fit their screen.
#include "Started.h"

#include "Define.h"
#include "Forms.h"
#include "Load.h"
#include "Looks.h"
#include "Notes.h"

#include <OrvoBox.h>
#include <orvo/platform/DBCtrlGrid.h>
#include <orvo/platform/DialogParent.h>
#include <orvo/platform/WindowFit.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTest>

using namespace orvo99;
using namespace orvo99::test;

namespace {

class WindowsTest : public StartedTest {
protected:
    TF_Data& d() { return *p.data; }
    int count(const QString& table) { return folder->rows(folder->data(), table); }
    // The grid's row showing the measurement of that kind letter ("S", "D", "P").
    static int rowOfKind(TfmLoad& load, const QString& kind)
    {
        for (int r = 0; r < load.measures->rowCount(); ++r)
            if (load.measures->data(load.measures->index(r, 1), Qt::DisplayRole).toString() == kind)
                return r;
        return -1;
    }
    static void clickRow(QTableView* grid, int row)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Opens the browser as the program does, shown and modal, and hands it to drive; drive
    // returns the browser's modal result.
    void browse(const std::function<int(TfmLoad&)>& drive)
    {
        dialogs.answerDialog("fmLoad", [&](QDialog* dlg) {
            auto* load = static_cast<TfmLoad*>(dlg);
            load->setWindowModality(Qt::ApplicationModal);
            load->show();
            EXPECT_TRUE(waitFor([&] { return load->isVisible(); }, 5000));
            const int r = drive(*load);
            load->hide();
            return r;
        });
        m->B_LookClick();
    }
};

// The highlighted row is the current row, reached by a click, the arrows, the page keys or by
// typing: the kind, the preview and "Ok" follow it.
TEST_F(WindowsTest, BrowserFollowsTheHighlightedMeasurement)
{
    int expected = 0;
    browse([&](TfmLoad& load) {
        const QHash<QString, int> ids{{"S", stat}, {"D", dyn}, {"P", post}};
        const QHash<QString, QString> names{{"S", "Statique"}, {"D", "Dynamique"}, {"P", "Posturologique"}};
        QTableView* g = load.dbgMesure;
        auto kindAt = [&](int row) { return load.measures->data(load.measures->index(row, 1), Qt::DisplayRole).toString(); };
        auto expectRow = [&](int row, const char* how) {
            SCOPED_TRACE(how);
            const QString k = kindAt(row);
            EXPECT_EQ(g->currentIndex().row(), row);
            EXPECT_EQ(load.edType->text(), names.value(k));
            EXPECT_EQ(load.AcqId, ids.value(k));
            EXPECT_EQ(LastDataId, ids.value(k));
            EXPECT_EQ(d().tMes.FieldByName("FK_DAT")->AsInteger(), ids.value(k));
            EXPECT_EQ(load.pages->currentIndex(), 2);
        };
        const int n = load.measures->rowCount();
        EXPECT_EQ(n, 3);
        clickRow(g, 0);
        expectRow(0, "click");
        QTest::keyClick(g, Qt::Key_Down);
        expectRow(1, "down");
        QTest::keyClick(g, Qt::Key_PageDown);
        expectRow(n - 1, "page down");
        QTest::keyClick(g, Qt::Key_Up);
        expectRow(n - 2, "up");
        QTest::keyClick(g, Qt::Key_PageUp);
        expectRow(0, "page up");
        // Typing the start of a time in the first column goes to that row.
        const QString time = load.measures->data(load.measures->index(n - 1, 0), Qt::DisplayRole).toString();
        QTest::keyClicks(g, time);
        expectRow(n - 1, "typing");
        // A click on the row already highlighted, then a key and a click back: each counts once.
        clickRow(g, n - 1);
        expectRow(n - 1, "click again");
        QTest::keyClick(g, Qt::Key_Up);
        clickRow(g, n - 1);
        expectRow(n - 1, "click after a key");
        EXPECT_TRUE(LastDataChanged);
        QTest::keyClick(g, Qt::Key_Up);
        expected = ids.value(kindAt(n - 2));
        QTest::mouseClick(load.btnOk, Qt::LeftButton);
        return load.result();
    });
    EXPECT_EQ(M->Id[1], expected);
}

// The patient and examination grids follow their highlight the same way: the details on the
// left and the grids below change with it.
TEST_F(WindowsTest, BrowserPatientAndExamGridsFollowTheKeys)
{
    const PatientRows other = addPatient(folder->data(), "ZORRO", 2, 1);
    d().tPat.Refresh();
    browse([&](TfmLoad& load) {
        clickRow(load.dbgPatient, 0);
        EXPECT_EQ(load.edNom->text(), "DUPONT");
        QTest::keyClick(load.dbgPatient, Qt::Key_Down);
        EXPECT_EQ(load.edNom->text(), "ZORRO");
        EXPECT_EQ(d().tPat.FieldByName("PK_PAT")->AsInteger(), other.patient);
        EXPECT_EQ(load.exams->rowCount(), 2);
        clickRow(load.dbgExamen, 0);
        QTest::keyClick(load.dbgExamen, Qt::Key_Down);
        EXPECT_EQ(load.dbgExamen->currentIndex().row(), 1);
        EXPECT_EQ(load.exams->currentRow(), 1);
        EXPECT_EQ(load.edExaTitre->text(), d().tExa.FieldByName("INTITULE")->AsString());
        EXPECT_EQ(load.pages->currentIndex(), 1);
        EXPECT_EQ(load.measures->rowCount(), 1);
        return 2;
    });
}

// The delete question of the browser is asked over the browser, the window in front, and not
// over the main window it covers.
TEST_F(WindowsTest, DeleteQuestionOpensOverTheBrowser)
{
    QWidget* parent = nullptr;
    QWidget* browser = nullptr;
    QString question;
    dialogs.answerDialog(QStringLiteral("F_Confirm"), [&](QDialog* d) {
        question = static_cast<TF_Confirm*>(d)->labMsg->text();
        parent = orvo::platform::dialogParent(d->parentWidget());
        return int(orvo::platform::mrCancel);
    });
    browse([&](TfmLoad& load) {
        browser = &load;
        clickRow(load.dbgMesure, 0);
        QTest::mouseClick(load.btnDelete, Qt::LeftButton);
        return 2;
    });
    EXPECT_FALSE(question.isEmpty());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(parent, browser);
    EXPECT_EQ(count("Mesure.DB"), 3);
}

} // namespace

namespace {

// "Annuler" in the kind dialog of a new examination's first measurement: the examination just
// made stays the current one, on the Examen page as in the tables, whichever examination came
// first; the same for "Nouveau" on the Mesure page.
TEST_F(WindowsTest, CancelledKindKeepsTheNewExamination)
{
    // An older examination first in the patient's list.
    {
        dbe::Table t(folder->data(), "Examen.DB");
        t.Open();
        t.Append();
        t.FieldByName("FK_PAT")->setAsInteger(pat.patient);
        t.FieldByName("DATE")->setAsDate(QDate(2001, 2, 3));
        t.FieldByName("INTITULE")->setAsString("Bilan initial");
        t.FieldByName("POIDS")->setAsString("70");
        t.Post();
    }
    d().tExa.Refresh();
    dialogs.answerDialog("fmType", [](QDialog*) { return int(orvo::platform::mrCancel); });
    m->showPage(pmExamen);
    m->B_NewClick();
    m->T_Intitule2->setText("Contrôle");
    m->T_Poids2->setText("71");
    m->B_ValidClick();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    dbe::Table t(folder->data(), "Examen.DB");
    t.Open();
    ASSERT_TRUE(t.Locate("INTITULE", "Contrôle"));
    const int made = t.FieldByName("PK_EXA")->AsInteger();
    EXPECT_EQ(d().tExa.FieldByName("PK_EXA")->AsInteger(), made);
    m->showPage(pmExamen);
    EXPECT_EQ(m->T_Intitule2->text(), "Contrôle");
    // Cancelling again from the Mesure page.
    m->showPage(pmMesure);
    m->B_NewClick();
    EXPECT_EQ(d().tExa.FieldByName("PK_EXA")->AsInteger(), made);
    m->showPage(pmExamen);
    EXPECT_EQ(m->T_Intitule2->text(), "Contrôle");
}

// Back to two frames from four with slot 2 selected: the caption names slot 1, the one now
// selected.
TEST_F(WindowsTest, TwoFramesCaptionNamesTheSelectedSlot)
{
    const PatientRows other = addPatient(folder->data(), "ZORRO", 1, 1);
    d().tPat.Refresh();
    m->showPage(pmCompare);
    ASSERT_TRUE(load(1, stat));
    ASSERT_TRUE(load(2, other.acquisitions[0]));
    M->PatientName[2] = "ZORRO Zoé";
    m->B_Comp4->click();
    m->P_CompClick(m->P_DH);
    ASSERT_EQ(M->CurrentSlot, 2);
    EXPECT_TRUE(m->windowTitle().contains("ZORRO")) << m->windowTitle().toStdString();
    m->B_Comp2->click();
    EXPECT_EQ(M->CurrentSlot, 1);
    EXPECT_EQ(m->windowTitle(), "Orvo 99 - " + m->ChangeCaption(1));
    EXPECT_TRUE(m->windowTitle().contains("DUPONT")) << m->windowTitle().toStdString();
}

} // namespace

namespace {

// The browser on the test screen (800 x 600): it fits it, frame included, and shows its three
// buttons whole.
TEST_F(WindowsTest, BrowserFitsTheScreen)
{
    TfmLoad load(p.data.get(), m);
    load.show();
    ASSERT_TRUE(waitFor([&] { return load.isVisible(); }, 5000));
    QCoreApplication::processEvents();
    const QRect screen = load.screen()->availableGeometry();
    EXPECT_LE(load.width() + orvo::platform::kFrameAllowance.width(), screen.width());
    EXPECT_LE(load.height() + orvo::platform::kFrameAllowance.height(), screen.height());
    for (QPushButton* b : {load.btnOk, load.btnCancel, load.btnDelete}) {
        EXPECT_TRUE(load.rect().contains(QRect(b->mapTo(&load, QPoint(0, 0)), b->size()))) << b->text().toStdString();
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    }
    // The fields on the left show what was found: none looks like a field to type in, but the
    // search.
    const QColor editable = QApplication::palette(load.edSearchPat).color(QPalette::Base);
    EXPECT_EQ(load.edSearchPat->palette().color(QPalette::Base), editable);
    for (QWidget* e : QList<QWidget*>{load.edNo, load.edNom, load.edPrenom, load.edBirth, load.edCreat, load.edExaDate,
                                      load.edExaTitre, load.edType, load.edExaNote, load.edMesNote})
        EXPECT_NE(e->palette().color(QPalette::Base), editable) << e->objectName().toStdString();
    lookShot(&load, "browser_800x600");
}

// "Examens antérieurs" fits the test screen, frame included, with its four panels, the last one's
// note and the scroll bar's arrows inside the window; it could fit an 800 x 600 screen as well.
TEST_F(WindowsTest, PreviousExaminationsFitTheScreen)
{
    TfmNotes notes(m);
    notes.show();
    ASSERT_TRUE(waitFor([&] { return notes.isVisible(); }, 5000));
    QCoreApplication::processEvents();
    const QRect screen = notes.screen()->availableGeometry();
    EXPECT_LE(notes.width() + orvo::platform::kFrameAllowance.width(), screen.width());
    EXPECT_LE(notes.height() + orvo::platform::kFrameAllowance.height(), screen.height());
    auto inside = [&](QWidget* w) { return notes.rect().contains(QRect(w->mapTo(&notes, QPoint(0, 0)), w->size())); };
    // It can be made as small as an 800 x 600 screen whatever the test screen is.
    EXPECT_LE(notes.minimumSizeHint().height() + orvo::platform::kFrameAllowance.height(), 600);
    EXPECT_LE(notes.minimumSizeHint().width() + orvo::platform::kFrameAllowance.width(), 800);
    ASSERT_EQ(notes.DBCtrlGrid->rowCount(), 4);
    QWidget* last = notes.DBCtrlGrid->panel(3);
    EXPECT_TRUE(inside(last));
    EXPECT_TRUE(inside(last->findChild<QPlainTextEdit*>("NOTE")));
    EXPECT_TRUE(inside(notes.DBCtrlGrid->findChild<QWidget*>("scrollBar")));
    for (QToolButton* b : {notes.btPrint, notes.btclose})
        EXPECT_TRUE(inside(b)) << b->text().toStdString();
    lookShot(&notes, "notes_800x600");
}

} // namespace

namespace {

// The comparison page on a small screen: every button of its tool bar (the image navigation
// with "Animer" included) shows its whole text inside the window, on a second row when one is
// not enough; on a large window it is one row again.
TEST_F(WindowsTest, ComparisonToolBarWholeOnASmallScreen)
{
    // the bar's order of buttons and gaps, as the form lays it out
    auto barOrder = [&] {
        QStringList order;
        auto* bar = m->findChild<QBoxLayout*>("compBar");
        for (int i = 0; bar && i < bar->count(); ++i)
            order << (bar->itemAt(i)->widget() ? bar->itemAt(i)->widget()->objectName() : QStringLiteral("|"));
        return order;
    };
    const QStringList formOrder = barOrder();
    ASSERT_TRUE(formOrder.contains("B_Comp_Print") && formOrder.contains("|"));
    m->setWindowState(Qt::WindowNoState);
    m->resize(800, 600);
    m->show();
    m->showPage(pmCompare);
    ASSERT_TRUE(load(1, dyn));
    M->CurrentSlot = 1;
    m->ChangeDisplay();
    m->B_Comp4Click();
    QCoreApplication::processEvents();
    auto check = [&](const char* size) {
        SCOPED_TRACE(size);
        QWidget* bar = m->findChild<QWidget*>("TB_Compare");
        ASSERT_TRUE(bar);
        QStringList seen;
        for (QAbstractButton* b : m->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || !(bar->isAncestorOf(b) || b->parentWidget()->objectName() == "TB_Compare2" ||
                                     m->TB_Nav->isAncestorOf(b)))
                continue;
            seen << b->text();
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            const QRect r(b->mapTo(m, QPoint(0, 0)), b->size());
            EXPECT_TRUE(m->rect().contains(r)) << b->text().toStdString();
        }
        EXPECT_TRUE(seen.contains("Animer")) << seen.join('|').toStdString();
        EXPECT_TRUE(seen.contains("Comp. posturo")) << seen.join('|').toStdString();
    };
    check("800 x 600");
    lookShot(m, "compare_800x600");
    m->resize(1280, 1000);
    QCoreApplication::processEvents();
    m->B_Comp4Click();
    check("1280 x 1000");
    EXPECT_FALSE(m->findChild<QWidget*>("TB_Compare2")->isVisible());
    EXPECT_EQ(barOrder(), formOrder);
}

} // namespace
