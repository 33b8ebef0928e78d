#pragma once
// Data-aware controls: widgets bound to a field of a dbe::DataSet (through its listeners), as
// the class library's data controls.
//
// A bound control shows the field of the dataset's current row and follows every move, post,
// cancel and refresh. Typing into it puts the dataset in edit state (DataSet::Edit on the first
// keystroke; a dataset that cannot be modified, or a read-only control, swallows the key); a
// text the program puts into an edit or memo counts as typed. What was typed is written into
// the field when the control loses the focus, and at the latest when the dataset posts
// (DataEvent::UpdateRecord). A text the control refuses (an incomplete edit
// mask, a text the field cannot take) is not written: on losing the focus the control emits
// invalidInput(message) (shown through the dialog service when nothing is connected) and takes
// the focus back; in a post it throws dbe::DatabaseError with that message and the row stays
// in edit. A closed dataset or an unknown field shows nothing; a control forgets a dataset
// that is destroyed before it.
#include <dbe/DataSet.h>
#include <orvo/platform/MaskEdit.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QTabBar;

namespace orvo::platform {

// An edit mask of the class library: "mask;save;blank", e.g. "!99/99/0099;1;." (a date) or
// "99;1; " (two optional digits). Mask characters: 0 digit required, 9 digit optional, # digit
// or sign optional, L letter required, l letter optional, A letter or digit required, a optional,
// C any character required, c optional, > upper case from here, < lower case, <> no case change,
// \ the next character literally, ! (blanks lead: no effect on what is kept here); anything else
// is a literal. save 1 (the default): the literals are part of the text written to the field,
// 0: they are not. blank: the character shown in an empty position ('_' by default).
class EditMask {
public:
    EditMask() = default;
    explicit EditMask(const QString& mask);
    bool isEmpty() const { return m_positions.isEmpty(); }
    // The same mask for QLineEdit::setInputMask.
    QString inputMask() const { return m_inputMask; }
    bool saveLiterals() const { return m_save; }
    QChar blank() const { return m_blank; }
    // The class library's text of what a line edit with inputMask() shows (its displayText()):
    // one character a position, a blank ' ' where nothing was typed, the literals only when saved.
    QString text(const QString& display) const;
    // Nothing typed in any position.
    bool isBlank(const QString& display) const;
    // Every required position typed.
    bool isComplete(const QString& display) const;

private:
    struct Position {
        bool literal = false;
        bool required = false;
        QChar ch;   // the literal
    };
    QList<Position> m_positions;
    QString m_inputMask;
    bool m_save = true;
    QChar m_blank = QLatin1Char('_');
};

// The link of a control to one field of a dataset (shared by the controls below).
class FieldLink {
public:
    explicit FieldLink(std::function<void(dbe::DataEvent)> onEvent) : m_onEvent(std::move(onEvent)) {}
    ~FieldLink() { unbind(); }
    FieldLink(const FieldLink&) = delete;
    FieldLink& operator=(const FieldLink&) = delete;
    void bind(dbe::DataSet* ds, const QString& field);
    void unbind();
    dbe::DataSet* dataSet() const { return m_ds; }
    QString fieldName() const { return m_field; }
    // The field of the open dataset; null when closed, unbound or unknown.
    dbe::Field* field() const;
    // Puts the dataset in edit state for a change of the control; false when it cannot be
    // changed (no field, closed, read-only dataset or field, Edit refused: message set).
    bool startEdit(bool controlReadOnly, QString* message = nullptr);
    bool editing() const;

private:
    std::function<void(dbe::DataEvent)> m_onEvent;
    dbe::DataSet* m_ds = nullptr;
    QString m_field;
    int m_listener = 0;
};

enum class CharCase { Normal, Upper, Lower };

// A line edit on a field, with an optional edit mask and a character case (a click in a
// masked field places the cursor as MaskEdit does).
class DBEdit : public MaskEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
    void setDataField(dbe::DataSet* ds, const QString& field);
    dbe::DataSet* dataSet() const { return m_link.dataSet(); }
    QString dataField() const { return m_link.fieldName(); }
    // The class library's edit mask ("" for none).
    void setEditMask(const QString& mask);
    QString editMask() const { return m_maskText; }
    void setCharCase(CharCase c) { m_case = c; }
    // A read-only control shows the field and never edits the dataset.
    void setDataReadOnly(bool on);
    bool dataReadOnly() const { return m_readOnly; }
    // The text as the class library gives it: with a mask, blanks as ' ' and literals as saved.
    QString Text() const;
    // Writes what was typed into the field now; false (with the message) when refused.
    bool updateRecord(QString* message = nullptr);

signals:
    void invalidInput(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void dataEvent(dbe::DataEvent e);
    void showField();
    FieldLink m_link;
    EditMask m_mask;
    QString m_maskText;
    CharCase m_case = CharCase::Normal;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_showing = false;
};

// A multi-line edit on a text (memo or alpha) field.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);
    void setDataField(dbe::DataSet* ds, const QString& field);
    void setDataReadOnly(bool on);
    bool updateRecord(QString* message = nullptr);

signals:
    void invalidInput(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void dataEvent(dbe::DataEvent e);
    void showField();
    FieldLink m_link;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_showing = false;
};

// A combo box of a fixed list. Choosing item i writes values[i] when values are given, else the
// item's text; the field's value shows as its item (a value outside the list: no item selected).
// The list opens on any row; a choice the dataset cannot take shows the field again.
class DBComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget* parent = nullptr);
    void setDataField(dbe::DataSet* ds, const QString& field);
    void setItems(const QStringList& items, const QStringList& values = {});
    void setDataReadOnly(bool on) { m_readOnly = on; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void dataEvent(dbe::DataEvent e);
    void showField();
    void chosen(int index);
    FieldLink m_link;
    QStringList m_values;
    bool m_readOnly = false;
    bool m_showing = false;
};

// A combo box whose list comes from a lookup dataset: it shows the display field(s) ("NOM" or
// "NOM;PRENOM", joined with a blank) and writes the key field's value into the data field.
// The operator may type: a text that names an item selects it; one that names none emits
// notInList(text, &accepted) when the control loses the focus or Enter is pressed. A handler
// that adds the row to the lookup dataset and sets accepted gets it selected (the list is read
// again); otherwise the control shows the field's value again.
class DBLookupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DBLookupCombo(QWidget* parent = nullptr);
    ~DBLookupCombo() override;
    void setDataField(dbe::DataSet* ds, const QString& field);
    void setLookup(dbe::DataSet* list, const QString& keyField, const QString& displayFields);
    void setDataReadOnly(bool on) { m_readOnly = on; }
    // Reads the lookup dataset again (also done on its refresh, post, delete, open).
    void refreshList();
    // The key of the shown item (null when none).
    QVariant keyValue() const;

signals:
    void notInList(const QString& text, bool* accepted);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void dataEvent(dbe::DataEvent e);
    void listEvent(dbe::DataEvent e);
    void showField();
    void chosen(int index);
    bool commitText();
    FieldLink m_link;
    dbe::DataSet* m_list = nullptr;
    int m_listListener = 0;
    QString m_keyField;
    QStringList m_displayFields;
    bool m_readOnly = false;
    bool m_showing = false;
    bool m_reading = false;
    bool m_asking = false;
};

// A grid over a dataset: one line a row of the view, the columns given. It follows the
// dataset's cursor; clicking a row (or moving with the keyboard) moves the cursor there, then
// cellClicked is emitted (cellDoubleClicked for a double click) with the row (from 0) and the
// column's field.
// Read-only unless setEditable(true). Editable, a column that is not read-only (nor its field)
// takes what is typed into it: on leaving the cell the text is written into the field of the
// cursor's row (the dataset goes into edit; the field's change event fires at once); a text
// the field refuses is shown through the dialog service and not written. The row is posted
// when the cursor leaves it or Enter is pressed; Escape cancels it. The grid never appends a
// row (moving down from the last row stays there) and never deletes one (Ctrl+Del does
// nothing).
class DBGrid : public QTableView {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString title;   // the field's name when empty
        int width = 0;   // pixels; 0: the view's default
        bool readOnly = false;
        // Shown as a check box: ticked when the field holds 1. A click on it writes 1 or 0 into
        // the field (the row goes into edit, editable grid or not, and is posted when the cursor
        // leaves it); nothing on a read-only column or dataset.
        bool checkBox = false;
    };
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;
    void setDataSet(dbe::DataSet* ds);
    dbe::DataSet* dataSet() const { return m_ds; }
    void setColumns(const QList<Column>& columns);
    QList<Column> columns() const { return m_columns; }
    // What the grid shows in a cell (row from 0); the cursor's row in edit shows what it holds.
    QString cellText(int row, int column) const;
    void setEditable(bool on);
    bool editable() const { return m_editable; }
    // Writes text into the field of a column at a row (the cursor moves there first), as typing
    // does; false (the message shown) when refused.
    bool setCellText(int row, int column, const QString& text);
    // Posts the cursor's row when it is being edited; false (the message shown) when refused.
    bool postRow();
    // Whether the check box of a column is ticked at a row (false for other columns).
    bool cellChecked(int row, int column) const;
    // A click on the check box of a column at a row: the cursor moves there and the field
    // toggles between 1 and 0; false (the message shown) when refused or not a check box.
    bool toggleCell(int row, int column);

signals:
    void cellClicked(int row, const QString& field);
    void cellDoubleClicked(int row, const QString& field);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    // Hidden while it has the focus, the grid passes the focus on like any widget: a view would
    // take it as a Tab and move its cursor to the next row.
    bool focusNextPrevChild(bool next) override;

private:
    class Model;
    bool columnEditable(int column) const;
    void showError(const std::exception& e);
    void dataEvent(dbe::DataEvent e);
    void followCursor();
    void clickedAt(const QModelIndex& index, bool doubleClick);
    dbe::DataSet* m_ds = nullptr;
    int m_listener = 0;
    QList<Column> m_columns;
    Model* m_model = nullptr;
    bool m_moving = false;
    bool m_editable = false;
    bool m_inserting = false;
    // the cell a left button went down on (row, column), -1 when none: a check box there
    // toggles when the button comes up on the same cell
    int m_pressRow = -1, m_pressColumn = -1;
};

// Pages with tabs whose change can be refused: a change asked by the operator (a click on a
// tab, the keyboard) emits changing(newIndex, &allow) first; a refusal leaves the page as it
// was. changed(index) follows every change. setCurrentIndex (the program's own change) does
// not ask.
class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);
    int addPage(QWidget* page, const QString& title);
    int count() const;
    QWidget* page(int index) const;
    int indexOf(QWidget* page) const;
    int currentIndex() const { return m_current; }
    QWidget* currentPage() const { return page(m_current); }
    void setCurrentIndex(int index);
    void setCurrentPage(QWidget* page) { setCurrentIndex(indexOf(page)); }
    void setTabVisible(int index, bool visible);
    void setTabEnabled(int index, bool enabled);
    QTabBar* tabBar() const { return m_tabs; }

signals:
    void changing(int newIndex, bool* allow);
    void changed(int index);

private:
    void tabChanged(int index);
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    int m_current = -1;
    bool m_reverting = false;
};

} // namespace orvo::platform
