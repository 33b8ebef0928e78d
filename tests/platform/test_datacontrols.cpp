// Data-aware controls on real tables in a temporary folder: what they show as the cursor moves,
// what typing posts, refused texts, the look-up list's not-in-list event, the grid and the page
// control whose change can be refused.
#include "support.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>

#include <dbe/Dbe.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace orvo::platform;

namespace {

// Sends the press and then the release straight to the widget with sendEvent, so the widget
// handles them at once and need not be shown or focused. The text argument is what the widget
// inserts; an empty text leaves only the key code, as for navigation keys.
void key(QWidget* w, int k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

// Turns each character into the key code a keyboard would send, with the character itself as the
// event text, so case conversion is left to the control under test.
void type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        // Letters map by their upper-case form: 'u' gives Qt::Key_A + ('U' - 'A') = Qt::Key_U,
        // while the text stays "u". Digits map the same way ('7' gives Qt::Key_7). Anything else
        // uses its code point, which for printable ASCII is also its Qt key code.
        const int k = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : c.unicode();
        key(w, k, QString(c));
    }
}

// Only a FocusOut event is sent; the focus itself does not move. Controls that write their text
// into the field when focus is lost react to it as if the user had tabbed away.
void leave(QWidget* w)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w, &out);
}

// Ends the edit of a grid cell with a key (the view closes its editor from the event loop).
void endCell(QAbstractItemView* view, QWidget* editor, int k)
{
    // The index is taken before the key is sent because the view closes its editor later, from the
    // event loop. The wait then checks that this cell has no editor widget any more. A failed
    // ASSERT only returns from this helper, not from the calling test.
    const QModelIndex at = view->currentIndex();
    key(editor, k);
    ASSERT_TRUE(platform_test::waitUntil([view, at] { return view->indexWidget(at) == nullptr; }));
}

void showAndWait(QWidget* w)
{
    w->show();
    // The window handle exists only once the widget is shown. Waiting until it is exposed lets
    // mouse clicks computed from geometry land where expected.
    ASSERT_TRUE(platform_test::waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
}

// Each test gets a new temporary folder holding a two-row professions table and a three-row
// patients table. Tests open their own cursors on these files.
class DataControls : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString folder;
    // Read when the fixture is built, before SetUp changes it, so TearDown can put back whatever
    // the process had.
    orvo::common::FormatSettings savedFormat = orvo::common::formatSettings();

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.path();
        // The grid and edit expectations below read dates as day/month/year with slashes, for
        // example "31/12/1985", which rests on these settings.
        orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
        // The autoincrement key numbers the two professions 1 and 2 in append order. The patient
        // rows point at these numbers.
        dbe::Table prof(folder, "Prof.DB");
        prof.FieldDefs = {{"PK_PRO", dbe::FieldType::AutoInc}, {"NOM", dbe::FieldType::String, 30}};
        prof.IndexDefs = {{"", "PK_PRO", dbe::ixPrimary | dbe::ixUnique}};
        prof.CreateTable();
        prof.Open();
        for (const char* n : {"Boulanger", "Médecin"}) {
            prof.Append();
            prof.FieldByName("NOM")->setAsString(QString::fromUtf8(n));
            prof.Post();
        }
        dbe::Table pat(folder, "Patient.DB");
        // NOM is given size 10, which the edit later reports as its maximum length. NOTE is a memo
        // field used by the memo test.
        pat.FieldDefs = {{"PK_PAT", dbe::FieldType::AutoInc}, {"NOM", dbe::FieldType::String, 10},
                         {"BIRTHDT", dbe::FieldType::Date}, {"SEXE", dbe::FieldType::String, 1},
                         {"POINTURE", dbe::FieldType::String, 6}, {"FK_PRO", dbe::FieldType::Integer},
                         {"NOTE", dbe::FieldType::Memo, 240}};
        pat.IndexDefs = {{"", "PK_PAT", dbe::ixPrimary | dbe::ixUnique}};
        pat.CreateTable();
        pat.Open();
        // The third row has an invalid date, an empty sex and profession 0. It serves as the row
        // with no values: the date and FK_PRO stay null because the loop below skips them.
        const struct { const char* nom; QDate born; const char* sexe; int prof; } rows[] = {
            {"DUPONT", QDate(1970, 5, 4), "M", 2}, {"MARTIN", QDate(1985, 12, 31), "F", 1}, {"PETIT", QDate(), "", 0}};
        for (const auto& r : rows) {
            pat.Append();
            pat.FieldByName("NOM")->setAsString(r.nom);
            // An invalid date or a zero profession is never written, so those fields stay null
            // rather than holding a value.
            if (r.born.isValid()) pat.FieldByName("BIRTHDT")->setAsDate(r.born);
            pat.FieldByName("SEXE")->setAsString(r.sexe);
            if (r.prof) pat.FieldByName("FK_PRO")->setAsInteger(r.prof);
            pat.Post();
        }
    }
    void TearDown() override { orvo::common::setFormatSettings(savedFormat); }

    // The stored value, read by a cursor of its own.
    QVariant stored(const QString& table, int row, const QString& field)
    {
        dbe::Table t(folder, table);
        t.Open();
        t.setRecNo(row);
        return t.FieldByName(field)->Value();
    }
};

TEST_F(DataControls, EditShowsTheCurrentRowAndPostsWhatIsTyped)
{
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    DBEdit edit;
    // Binding shows the current row at once. Moving the cursor with Next updates the text without
    // any further call.
    edit.setDataField(&pat, "NOM");
    EXPECT_EQ(edit.text(), "DUPONT");
    pat.Next();
    EXPECT_EQ(edit.text(), "MARTIN");
    EXPECT_EQ(edit.maxLength(), 10);

    // the first keystroke puts the row in edit; the post writes what was typed
    edit.setCharCase(CharCase::Upper);
    edit.selectAll();
    // The first key puts the dataset into Edit. The field itself still holds the old value until
    // the control is left or the row is posted.
    type(&edit, "Durand");
    EXPECT_EQ(pat.State(), dbe::DataSetState::Edit);
    EXPECT_EQ(edit.text(), "DURAND");
    EXPECT_EQ(pat.FieldByName("NOM")->AsString(), "MARTIN");   // written on leaving or posting
    // Post writes the control's pending text before storing the row, so the second record now
    // reads the typed text.
    pat.Post();
    EXPECT_EQ(stored("Patient", 2, "NOM").toString(), "DURAND");

    // leaving the control writes into the row being edited
    edit.selectAll();
    type(&edit, "x");
    // Losing focus copies the control's text into the field of the row in edit; nothing is posted
    // yet.
    leave(&edit);
    EXPECT_EQ(pat.FieldByName("NOM")->AsString(), "X");
    // Escape before leaving gives the field's value back; a cancel shows the stored row
    type(&edit, "yz");
    // Escape gives back the field's current value, which is the "X" written on leaving, not the
    // stored value.
    key(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), "X");
    // Cancel drops the edit buffer, so the control shows the value last posted for this row.
    pat.Cancel();
    EXPECT_EQ(edit.text(), "DURAND");

    // A closed dataset empties the control. Reopening puts the cursor on the first row, and the
    // control follows.
    pat.Close();
    EXPECT_EQ(edit.text(), "");
    pat.Open();
    EXPECT_EQ(edit.text(), "DUPONT");

    // a dataset that goes before its controls is forgotten by them
    auto gone = std::make_unique<dbe::Table>(folder, "Patient.DB");
    gone->Open();
    DBGrid grid;
    grid.setDataSet(gone.get());
    edit.setDataField(gone.get(), "NOM");
    gone.reset();
    EXPECT_EQ(edit.text(), "");
    EXPECT_EQ(edit.dataSet(), nullptr);
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST_F(DataControls, ReadOnlyDataOrControlSwallowsTheKeys)
{
    // Two cases should swallow the key with the row left in Browse: an ordinary field of a
    // read-only table, and the autoincrement key of a writable table.
    for (bool readOnlyTable : {true, false}) {
        dbe::Table pat(folder, "Patient.DB");
        pat.ReadOnly = readOnlyTable;
        pat.Open();
        DBEdit edit;
        edit.setDataField(&pat, readOnlyTable ? "NOM" : "PK_PAT");   // the key is the engine's
        const QString before = edit.text();
        edit.selectAll();
        type(&edit, "9");
        EXPECT_EQ(edit.text(), before);
        EXPECT_EQ(pat.State(), dbe::DataSetState::Browse);
    }
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    DBEdit edit;
    edit.setDataField(&pat, "NOM");
    // The control is made read-only while the data stays writable; typing still does not start an
    // edit.
    edit.setDataReadOnly(true);
    type(&edit, "Z");
    EXPECT_EQ(pat.State(), dbe::DataSetState::Browse);
}

TEST(EditMaskText, AsTheClassLibraryGivesIt)
{
    // Each case gives a mask (edit mask; 1 or 0 for keeping literals; blank character), the Qt
    // input mask expected from it, the keys typed, and the expected text, blank and complete
    // results. For "!99/99/0099", the optional '9' becomes Qt's optional '0', the required '0'
    // becomes Qt's required '9', and '!' is dropped. With 1, the literals stay in the text
    // ("12/03/19  "); with 0 they go ("12031990"). Blank characters come back as spaces. Typing
    // "1203" leaves the required year digits empty, so the text is not complete.
    const struct { const char* mask; const char* qt; const char* typed; const char* text; bool blank, complete; } cases[] = {
        // nothing typed: blanks, and the literals that are saved
        {"!99/99/0099;1;.", "00/00/9900;.", "", "  /  /    ", true, false},
        {"!99/99/0099;1; ", "00/00/9900; ", "", "  /  /    ", true, false},
        {"99;1; ", "00; ", "", "  ", true, true},
        {"999;1; ", "000; ", "42", "42 ", false, true},
        {"!99/99/0099;1;.", "00/00/9900;.", "120319", "12/03/19  ", false, true},
        {"!99/99/0099;1;.", "00/00/9900;.", "1203", "12/03/    ", false, false},
        {"!99/99/0099;0;_", "00/00/9900;_", "12031990", "12031990", false, true},
        {">LL-00;1;_", ">AA-99;_", "ab12", "AB-12", false, true},
        {"99999;0; ", "00000; ", "7", "7    ", false, true},
    };
    for (const auto& c : cases) {
        const EditMask m(c.mask);
        EXPECT_EQ(m.inputMask(), c.qt) << c.mask;
        QLineEdit e;
        e.setInputMask(m.inputMask());
        // Typing starts at the first mask position, as if the user had clicked at the start.
        e.setCursorPosition(0);
        type(&e, c.typed);
        EXPECT_EQ(m.text(e.displayText()), c.text) << c.mask << " / " << c.typed;
        EXPECT_EQ(m.isBlank(e.displayText()), c.blank) << c.mask << " / " << c.typed;
        EXPECT_EQ(m.isComplete(e.displayText()), c.complete) << c.mask << " / " << c.typed;
    }
    // An empty mask string gives an empty mask.
    EXPECT_TRUE(EditMask("").isEmpty());
    // Escaped characters are literals, so "A" and "9" stay in the text unchanged and the typed 5
    // fills the one required digit.
    EXPECT_EQ(EditMask(R"(\A\9-0;1;_)").text("A9-5"), "A9-5");
}

// A click right of an empty masked date (where a plain line edit strands the cursor) and the
// date typed there reach the field.
TEST_F(DataControls, MaskedDateTakesWhatIsTypedAfterAClickPastItsText)
{
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    // The last row has no birth date, so the masked edit starts with nothing but blanks and
    // separators.
    pat.Last();   // PETIT, no birth date
    QWidget window;
    window.resize(260, 40);
    DBEdit edit(&window);
    edit.setGeometry(5, 5, 240, 26);
    edit.setEditMask("!99/99/0099;1;_");
    edit.setDataField(&pat, "BIRTHDT");
    showAndWait(&window);
    // x = 230 in a 240-pixel-wide edit falls well past the empty masked text. The typed digits
    // must still start at the first position.
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(230, 13));
    QTest::keyClicks(&edit, "24121999");
    EXPECT_EQ(edit.Text(), "24/12/1999");
    pat.Post();
    // The stored date reads back in ISO form, independent of the French display settings.
    EXPECT_EQ(stored("Patient", 3, "BIRTHDT").toString(), "1999-12-24");
}

TEST_F(DataControls, MaskedDateRefusesWhatItCannotStore)
{
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    DBEdit edit;
    edit.setEditMask("!99/99/0099;1;.");
    edit.setDataField(&pat, "BIRTHDT");
    // The date shows in the day/month/year order of the mask.
    EXPECT_EQ(edit.Text(), "04/05/1970");
    QStringList refusals;
    QObject::connect(&edit, &DBEdit::invalidInput, [&](const QString& m) { refusals << m; });

    // a letter has no place in a digit position
    edit.setCursorPosition(0);
    // A letter at a digit position is rejected by the mask, so the text does not change.
    type(&edit, "x");
    EXPECT_EQ(edit.Text(), "04/05/1970");

    // a year without its required digits: refused on leaving and on posting, the row stays in edit
    edit.selectAll();
    // Backspace on a full selection blanks every position and keeps the separators.
    key(&edit, Qt::Key_Backspace);
    edit.setCursorPosition(0);
    type(&edit, "1203");
    EXPECT_EQ(pat.State(), dbe::DataSetState::Edit);
    // "1203" fills the day and month but not the year's required digits. Leaving emits one
    // invalidInput message and leaves the field's old date in place.
    leave(&edit);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(pat.FieldByName("BIRTHDT")->AsDate(), QDate(1970, 5, 4));
    // Post refuses the same incomplete text with a DatabaseError, and the row stays in Edit so the
    // user can correct it.
    EXPECT_THROW(pat.Post(), dbe::DatabaseError);
    EXPECT_EQ(pat.State(), dbe::DataSetState::Edit);

    // a date that does not exist: the field refuses it
    edit.selectAll();
    key(&edit, Qt::Key_Backspace);
    edit.setCursorPosition(0);
    // 31/02/1990 fills the mask but is not a real date. The field refuses it on post, and the
    // stored date is unchanged.
    type(&edit, "31021990");
    EXPECT_THROW(pat.Post(), std::exception);
    EXPECT_EQ(stored("Patient", 1, "BIRTHDT").toDate(), QDate(1970, 5, 4));

    edit.selectAll();
    key(&edit, Qt::Key_Backspace);
    edit.setCursorPosition(0);
    type(&edit, "01021990");
    pat.Post();
    EXPECT_EQ(stored("Patient", 1, "BIRTHDT").toDate(), QDate(1990, 2, 1));

    // an emptied mask clears the date
    pat.Next();
    edit.selectAll();
    key(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.Text(), "  /  /    ");
    pat.Post();
    EXPECT_TRUE(stored("Patient", 2, "BIRTHDT").isNull());
}

// A text the program puts into a bound edit is written like a typed one; the field's own value
// shown again (a move, a cancel) is not.
TEST_F(DataControls, TextSetByTheProgramIsWrittenLikeTypedText)
{
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    DBEdit nom, birth;
    birth.setEditMask("!99/99/0099;1;_");
    nom.setDataField(&pat, "NOM");
    birth.setDataField(&pat, "BIRTHDT");
    // The row is put into Edit first, so the texts set by the program go into that row's buffer.
    pat.Edit();
    nom.setText("LEGRAND");
    birth.setText("03/04/1999");
    // insert adds at the cursor, which setText left at the end, giving "LEGRAND" + "E".
    nom.insert("E");
    pat.Post();
    EXPECT_EQ(stored("Patient", 1, "NOM").toString(), "LEGRANDE");
    EXPECT_EQ(stored("Patient", 1, "BIRTHDT").toDate(), QDate(1999, 4, 3));

    // dropped with the row: the stored value shows again and the next post keeps it
    pat.Edit();
    nom.setText("AUTRE");
    // Cancel drops the program's text with the row, and the stored value shows again.
    pat.Cancel();
    EXPECT_EQ(nom.text(), "LEGRANDE");
    pat.Next();
    EXPECT_EQ(nom.text(), "MARTIN");
    // A row put into Edit and posted without new text keeps its stored value. The value shown
    // after the move does not count as typed text.
    pat.Edit();
    pat.Post();
    EXPECT_EQ(stored("Patient", 2, "NOM").toString(), "MARTIN");
}

TEST_F(DataControls, MemoAndFixedCombo)
{
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    DBMemo memo;
    memo.setDataField(&pat, "NOTE");
    DBComboBox sexe;
    // Display texts and stored codes are paired by position: "M" shows the first item and "F" the
    // second.
    sexe.setItems({QString::fromUtf8("Masculin"), QString::fromUtf8("Féminin")}, {"M", "F"});
    sexe.setDataField(&pat, "SEXE");
    EXPECT_EQ(sexe.currentText(), "Masculin");
    pat.Next();
    EXPECT_EQ(sexe.currentText(), QString::fromUtf8("Féminin"));
    pat.Next();
    // The third row's SEXE is empty, which matches no code, so no item is current.
    EXPECT_EQ(sexe.currentIndex(), -1);   // no value: no item

    pat.First();
    // Down moves from the first item to the second. That writes "F" and puts the row into Edit.
    key(&sexe, Qt::Key_Down);
    EXPECT_EQ(pat.State(), dbe::DataSetState::Edit);
    type(&memo, "ligne 1");
    // In the memo, Return starts a new line. The field stores lines joined by CR LF, while the
    // memo shows them with LF only.
    key(&memo, Qt::Key_Return, "\r");
    type(&memo, "ligne 2");
    pat.Post();
    EXPECT_EQ(stored("Patient", 1, "SEXE").toString(), "F");
    EXPECT_EQ(stored("Patient", 1, "NOTE").toString(), "ligne 1\r\nligne 2");
    EXPECT_EQ(memo.toPlainText(), "ligne 1\nligne 2");
}

TEST_F(DataControls, LookupWritesTheKeyAndAsksForTextsNotInTheList)
{
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    dbe::Table prof(folder, "Prof.DB");
    prof.Open();
    DBLookupCombo combo;
    combo.setDataField(&pat, "FK_PRO");
    // Takes the list dataset, its key field and its display field. The combo then lists both
    // professions and shows the name whose key matches FK_PRO.
    combo.setLookup(&prof, "PK_PRO", "NOM");
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.currentText(), QString::fromUtf8("Médecin"));
    pat.Next();
    EXPECT_EQ(combo.currentText(), "Boulanger");
    pat.Next();
    EXPECT_EQ(combo.currentText(), "");

    QStringList asked;
    bool accept = false;
    // The handler records every text it is asked about. Only when accept is set does it append the
    // text as a new profession and report it accepted; the combo then chooses that new row.
    QObject::connect(&combo, &DBLookupCombo::notInList, [&](const QString& text, bool* accepted) {
        asked << text;
        if (!accept) return;
        prof.Append();
        prof.FieldByName("NOM")->setAsString(text);
        prof.Post();
        *accepted = true;
    });
    // Replaces the whole line-edit text, then sends Return to the combo itself, which is where the
    // text is matched against the list.
    auto enter = [&](const QString& text) {
        combo.lineEdit()->selectAll();
        type(combo.lineEdit(), text);
        key(&combo, Qt::Key_Return, "\r");
    };
    // a name of the list, in another case: its key
    pat.First();
    // Matching ignores case, so a list name typed in lower case gives its key (1) without raising
    // notInList.
    enter("boulanger");
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(pat.FieldByName("FK_PRO")->AsInteger(), 1);
    // a name the list lacks, refused: the row keeps its value
    enter("Plombier");
    EXPECT_EQ(asked, QStringList{"Plombier"});
    EXPECT_EQ(pat.FieldByName("FK_PRO")->AsInteger(), 1);
    EXPECT_EQ(combo.currentText(), "Boulanger");
    // accepted: the handler's new row is chosen
    accept = true;
    // Accepted: the list is read again (3 items). The new profession's autoincrement key, 3, is
    // what the row posts.
    enter("Plombier");
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(combo.count(), 3);
    pat.Post();
    EXPECT_EQ(stored("Patient", 1, "FK_PRO").toInt(), 3);
    EXPECT_EQ(combo.currentText(), "Plombier");
    EXPECT_EQ(prof.RecordCount(), 3);
}

TEST_F(DataControls, GridFollowsTheCursorAndClicksMoveIt)
{
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    DBGrid grid;
    grid.resize(400, 200);
    // Each column gives field name, header title and width in pixels.
    grid.setColumns({{"NOM", "Nom", 120}, {"BIRTHDT", "Date nais.", 100}});
    grid.setDataSet(&pat);
    showAndWait(&grid);
    ASSERT_EQ(grid.model()->rowCount(), 3);
    // Grid rows are 0-based while record numbers are 1-based: grid row 1 is the second record.
    EXPECT_EQ(grid.cellText(1, 0), "MARTIN");
    EXPECT_EQ(grid.cellText(1, 1), "31/12/1985");
    // The third row's null date shows as an empty cell.
    EXPECT_EQ(grid.cellText(2, 1), "");
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "Date nais.");
    EXPECT_EQ(grid.columnWidth(0), 120);
    pat.Last();
    // Last puts the cursor on record 3, and the grid's current row follows to row 2.
    EXPECT_EQ(grid.currentIndex().row(), 2);

    QList<std::pair<int, QString>> clicks, doubles;
    QObject::connect(&grid, &DBGrid::cellClicked, [&](int r, const QString& f) { clicks << std::pair(r, f); });
    QObject::connect(&grid, &DBGrid::cellDoubleClicked, [&](int r, const QString& f) { doubles << std::pair(r, f); });
    // Press and release are sent straight to the viewport at the centre of row 1, column 1, so no
    // real pointer or window focus is needed.
    const QPoint at = grid.visualRect(grid.model()->index(1, 1)).center();
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton, t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &e);
    }
    // The click moves the dataset to the clicked row (record 2). cellClicked reports the grid row
    // and the column's field name, not the column number.
    EXPECT_EQ(pat.RecNo(), 2);
    EXPECT_EQ(pat.FieldByName("NOM")->AsString(), "MARTIN");
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0], std::pair(1, QString("BIRTHDT")));
    // A double click reports the same row through cellDoubleClicked.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &dbl);
    ASSERT_EQ(doubles.size(), 1);
    EXPECT_EQ(doubles[0].first, 1);

    // the keyboard moves the cursor too; rows posted elsewhere appear on refresh
    key(grid.viewport(), Qt::Key_Up);
    key(&grid, Qt::Key_Up);
    EXPECT_EQ(pat.RecNo(), 1);
    {
        // Another cursor on the same file appends a row. pat only shows it after Refresh, when the
        // grid gains a fourth row.
        dbe::Table other(folder, "Patient.DB");
        other.Open();
        other.Append();
        other.FieldByName("NOM")->setAsString("ZOLA");
        other.Post();
    }
    pat.Refresh();
    EXPECT_EQ(grid.model()->rowCount(), 4);
    EXPECT_EQ(grid.cellText(3, 0), "ZOLA");
    // Closing the dataset empties the model.
    pat.Close();
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

// A grid hidden while it has the focus (a drop-down list closing on a choice) passes the focus on
// without moving its cursor: the row chosen stays the current row.
TEST_F(DataControls, AGridHiddenWhileFocusedKeepsItsRow)
{
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    QWidget form;
    form.resize(420, 260);
    // Buttons on either side of the grid give the focus somewhere to go when the grid is hidden.
    QPushButton before(QStringLiteral("Avant"), &form);
    DBGrid grid(&form);
    QPushButton after(QStringLiteral("Après"), &form);
    before.setGeometry(0, 0, 80, 24);
    grid.setGeometry(0, 30, 400, 180);
    after.setGeometry(0, 220, 80, 24);
    grid.setColumns({{"NOM", "Nom", 120}});
    grid.setDataSet(&pat);
    showAndWait(&form);
    // Focus only reaches widgets of the active window, so the form is activated before the grid
    // asks for it.
    form.activateWindow();
    // Rows 1 and 3 are the first and last records. The grid is shown again at each pass because
    // the previous pass hid it.
    for (int row : {1, 3}) {
        SCOPED_TRACE(row);
        grid.show();
        pat.setRecNo(row);
        grid.setFocus();
        // The focus arrives through the event loop, hence the wait.
        ASSERT_TRUE(platform_test::waitUntil([&] { return grid.hasFocus(); }));
        grid.hide();
        // Hiding the focused grid must not move the dataset: the record chosen stays current, and
        // the focus has left the grid.
        EXPECT_EQ(pat.RecNo(), row);
        EXPECT_FALSE(grid.hasFocus());
    }
}

TEST_F(DataControls, EditableGridPostsTypedValuesAndNeitherAppendsNorDeletes)
{
    // Error boxes the grid raises go to the scripted service and are recorded instead of blocking.
    // The scope puts the previous service back at the end of the test.
    ScriptedDialogService answers;
    ScopedDialogService scope(&answers);
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    DBGrid grid;
    grid.resize(400, 200);
    // The fourth member of the last column marks it read-only. Together with the autoincrement
    // key, that gives two columns that refuse edits.
    grid.setColumns({{"PK_PAT", "N", 30}, {"NOM", "Nom", 120}, {"FK_PRO", "Prof", 60}, {"SEXE", "S", 30, true}});
    grid.setDataSet(&pat);
    grid.setEditable(true);
    showAndWait(&grid);
    auto* m = grid.model();
    // the autoincrement key and a read-only column take nothing
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->flags(m->index(0, 3)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    // Writing a read-only column through the program is refused too, and the row stays in Browse.
    EXPECT_FALSE(grid.setCellText(0, 3, "F"));
    EXPECT_EQ(pat.State(), dbe::DataSetState::Browse);

    // typing opens the cell; Enter writes the field and posts the row
    int changes = 0;
    // Counts field changes, to show that the whole cell edit changes FK_PRO once, not once per
    // key.
    pat.FieldByName("FK_PRO")->OnChange = [&](dbe::Field&) { ++changes; };
    grid.setCurrentIndex(m->index(1, 2));
    ASSERT_EQ(pat.RecNo(), 2);
    // The first key opens the editor with "7" already in it. The "3" typed into the editor makes
    // "73".
    key(&grid, Qt::Key_7, "7");
    QWidget* editor = grid.indexWidget(m->index(1, 2));
    ASSERT_NE(editor, nullptr);
    type(editor, "3");
    // Return writes the cell and posts the row, so it is stored and back in Browse.
    endCell(&grid, editor, Qt::Key_Return);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pat.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(stored("Patient.DB", 2, "FK_PRO").toInt(), 73);
    EXPECT_EQ(grid.cellText(1, 2), "73");

    // Tab leaves the row in edit, showing the typed text; moving to another row posts it
    grid.setCurrentIndex(m->index(0, 1));
    key(&grid, Qt::Key_Z, "Z");
    editor = grid.indexWidget(m->index(0, 1));
    ASSERT_NE(editor, nullptr);
    // Tab ends the cell but not the row: the row stays in Edit with "Z" shown and not stored.
    endCell(&grid, editor, Qt::Key_Tab);
    EXPECT_EQ(pat.State(), dbe::DataSetState::Edit);
    EXPECT_EQ(grid.cellText(0, 1), "Z");
    EXPECT_EQ(stored("Patient.DB", 1, "NOM").toString(), "DUPONT");
    // Down from grid row 0 moves to record 2, and leaving the row posts the pending "Z".
    key(&grid, Qt::Key_Down);
    EXPECT_EQ(pat.RecNo(), 2);
    EXPECT_EQ(pat.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(stored("Patient.DB", 1, "NOM").toString(), "Z");

    // a text the field cannot take is refused, said in French with the field, and not written
    grid.setCurrentIndex(m->index(1, 2));
    key(&grid, Qt::Key_X, "x");
    editor = grid.indexWidget(m->index(1, 2));
    ASSERT_NE(editor, nullptr);
    // "x" cannot become an integer. The error is shown once through the dialog service, with a
    // French text naming the field, and neither the field nor the stored row changes.
    endCell(&grid, editor, Qt::Key_Return);
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_TRUE(answers.shown()[0].text.startsWith("« x » n'est pas un nombre entier pour le champ FK_PRO"))
        << answers.shown()[0].text.toStdString();
    EXPECT_EQ(stored("Patient.DB", 2, "FK_PRO").toInt(), 73);
    EXPECT_EQ(pat.FieldByName("FK_PRO")->AsInteger(), 73);

    // Escape gives up a row in edit
    ASSERT_TRUE(grid.setCellText(1, 1, "DURAND"));
    EXPECT_EQ(pat.State(), dbe::DataSetState::Edit);
    key(&grid, Qt::Key_Escape);
    EXPECT_EQ(pat.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(grid.cellText(1, 1), "MARTIN");

    // down from the last row and Ctrl+Del change no row
    pat.Last();
    // Down past the last row, Ctrl+Del and Insert neither add nor delete rows. The count is
    // confirmed by a separate cursor reading the file.
    for (int i = 0; i < 3; ++i) key(&grid, Qt::Key_Down);
    key(&grid, Qt::Key_Delete, {}, Qt::ControlModifier);
    key(&grid, Qt::Key_Insert);
    EXPECT_EQ(pat.RecNo(), 3);
    EXPECT_EQ(m->rowCount(), 3);
    dbe::Table count(folder, "Patient.DB");
    count.Open();
    EXPECT_EQ(count.RecordCount(), 3);
}

TEST_F(DataControls, DetailGridFollowsTheMasterGridsClicks)
{
    dbe::Table exam(folder, "Examen.DB");
    // The FK_PAT secondary index is what the master link below relies on.
    exam.FieldDefs = {{"PK_EXA", dbe::FieldType::AutoInc}, {"FK_PAT", dbe::FieldType::Integer}, {"INTITULE", dbe::FieldType::String, 20}};
    exam.IndexDefs = {{"", "PK_EXA", dbe::ixPrimary | dbe::ixUnique}, {"FK_PAT", "FK_PAT", 0}};
    exam.CreateTable();
    exam.Open();
    // Patients 1, 2 and 3 get 1, 3 and 1 exams. Each exam is titled "bilan" plus its patient
    // number, which the clicks below check.
    for (int p : {1, 2, 2, 3, 2}) {
        exam.Append();
        exam.FieldByName("FK_PAT")->setAsInteger(p);
        exam.FieldByName("INTITULE")->setAsString(QString("bilan %1").arg(p));
        exam.Post();
    }
    // The table is closed so the index and master link can be set before it opens again under
    // them.
    exam.Close();
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    exam.setIndexName("FK_PAT");
    exam.setMasterSource(&pat);
    exam.setMasterFields("PK_PAT");
    exam.Open();
    QWidget w;
    w.resize(600, 300);
    DBGrid master(&w), detail(&w);
    master.setGeometry(0, 0, 300, 300);
    detail.setGeometry(300, 0, 300, 300);
    master.setColumns({{"NOM", "Nom", 0}});
    detail.setColumns({{"INTITULE", "Titre", 0}});
    master.setDataSet(&pat);
    detail.setDataSet(&exam);
    showAndWait(&w);
    // The master starts on the first patient, who has one exam.
    EXPECT_EQ(detail.model()->rowCount(), 1);
    // Each click gives a master grid row and the number of detail rows expected. Row 1 is patient
    // 2, with 3 exams.
    const struct { int row, details; } clicks[] = {{1, 3}, {2, 1}, {0, 1}, {1, 3}};
    for (const auto& c : clicks) {
        const QPoint at = master.visualRect(master.model()->index(c.row, 0)).center();
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, at, master.viewport()->mapToGlobal(at), Qt::LeftButton, t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(master.viewport(), &e);
        }
        EXPECT_EQ(pat.RecNo(), c.row + 1);
        EXPECT_EQ(detail.model()->rowCount(), c.details) << "patient row " << c.row;
        EXPECT_EQ(detail.cellText(0, 0), QString("bilan %1").arg(c.row + 1));
        // After every master move the detail grid's current row is back on its first row.
        EXPECT_EQ(detail.currentIndex().row(), 0);
    }
}

TEST(PageControlTest, ChangeCanBeRefused)
{
    PageControl pc;
    for (const char* t : {"Patient", "Examen", "Mesure"}) pc.addPage(new QLabel(t), t);
    EXPECT_EQ(pc.currentIndex(), 0);
    QList<int> asked, changed;
    bool allow = false;
    // changing passes the requested index and a flag that the handler sets to allow or refuse the
    // change.
    QObject::connect(&pc, &PageControl::changing, [&](int i, bool* ok) { asked << i; *ok = allow; });
    QObject::connect(&pc, &PageControl::changed, [&](int i) { changed << i; });

    // Setting the tab bar's index acts as a user click. When refused, both the page and the tab
    // bar stay at 0, and changed is not emitted.
    pc.tabBar()->setCurrentIndex(2);   // as a click on the tab does
    EXPECT_EQ(asked, QList<int>{2});
    EXPECT_EQ(pc.currentIndex(), 0);
    EXPECT_EQ(pc.tabBar()->currentIndex(), 0);
    EXPECT_TRUE(changed.isEmpty());

    allow = true;
    pc.tabBar()->setCurrentIndex(1);
    EXPECT_EQ(pc.currentIndex(), 1);
    EXPECT_EQ(pc.currentPage(), pc.page(1));
    EXPECT_EQ(changed, QList<int>{1});

    // A change made by the program through the control itself does not emit changing but still
    // emits changed.
    allow = false;   // the program's own change does not ask
    pc.setCurrentIndex(2);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(pc.currentIndex(), 2);
    EXPECT_EQ(pc.tabBar()->currentIndex(), 2);
    EXPECT_EQ(changed, (QList<int>{1, 2}));
}

} // namespace

TEST_F(DataControls, CheckBoxColumnTogglesOnAClickAndPostsWhenTheRowIsLeft)
{
    ScriptedDialogService answers;
    ScopedDialogService scope(&answers);
    dbe::Table pat(folder, "Patient.DB");
    pat.Open();
    DBGrid grid;
    grid.resize(400, 200);
    // A check-box column on the integer FK_PRO. The tests read ticked as 1 and unticked as 0.
    DBGrid::Column tick{"FK_PRO", "", 30};
    tick.checkBox = true;
    grid.setColumns({tick, {"NOM", "Nom", 120}});
    // The grid is not made editable, yet the box still toggles.
    grid.setDataSet(&pat);   // not editable: the box still toggles
    showAndWait(&grid);
    auto* m = grid.model();
    {
        // the second row starts unticked
        dbe::Table w(folder, "Patient.DB");
        w.Open();
        w.setRecNo(2);
        w.Edit();
        w.FieldByName("FK_PRO")->setAsInteger(0);
        w.Post();
        pat.Refresh();
    }
    EXPECT_EQ(m->data(m->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // A box column has a check state but no display text.
    EXPECT_FALSE(m->data(m->index(0, 0), Qt::DisplayRole).isValid());
    const QPoint at = grid.visualRect(m->index(1, 0)).center();
    // One click on the box of row 1 both moves the cursor there and ticks it, leaving the row in
    // Edit without posting.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton, t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &e);
    }
    EXPECT_EQ(pat.RecNo(), 2);
    EXPECT_TRUE(grid.cellChecked(1, 0));
    EXPECT_EQ(m->data(m->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(pat.State(), dbe::DataSetState::Edit);
    // Moving off the row posts the tick, stored as 1.
    pat.First();   // leaving the row posts it
    EXPECT_EQ(stored("Patient", 2, "FK_PRO").toInt(), 1);
    // toggleCell changes the current value back. CheckBrowseMode posts it, storing 0.
    EXPECT_TRUE(grid.toggleCell(1, 0));
    pat.CheckBrowseMode();
    EXPECT_EQ(stored("Patient", 2, "FK_PRO").toInt(), 0);
    // another column is no box; a read-only dataset takes no tick
    EXPECT_FALSE(grid.toggleCell(0, 1));
    dbe::Table ro(folder, "Patient.DB");
    ro.ReadOnly = true;
    ro.Open();
    grid.setDataSet(&ro);
    EXPECT_FALSE(grid.toggleCell(0, 0));
    EXPECT_EQ(answers.shownTexts(), QStringList());
}
