// The windows a practitioner drives, driven with the mouse and the keyboard: the browser's
// current row, the questions in front of their window, windows that fit their screen.
#include "Started.h"

#include "Define.h"
#include "Forms.h"
#include "Load.h"

#include <OrvoBox.h>
#include <orvo/platform/DialogParent.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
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
