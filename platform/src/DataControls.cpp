/*
 * Provides data-aware Qt controls bound to dbe datasets: a masked line edit, a memo, a combo box,
 * a lookup combo, a table grid and a tab page control. The text controls share a FieldLink, which
 * holds the dataset and field name, forwards the dataset's events, and puts the dataset into edit
 * before a key that changes text takes effect. Typed text goes back to the field on focus loss or
 * when the dataset raises UpdateRecord before a post; a refusal there throws DatabaseError to stop
 * the post. In each control, m_showing marks changes the program makes while showing the field,
 * and m_modified marks typing not yet written. EditMask turns the class library's mask syntax into
 * a Qt input mask and turns displayed text back into stored text.
 */
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ErrorText.h>

#include <dbe/Field.h>

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace orvo::platform {

namespace {

// The class library's message for a masked text that misses a required character.
const QString kMaskError = QStringLiteral("Invalid input value.  Use escape key to abandon changes");

// Keys that change the text of an edit.
bool changesText(const QKeyEvent* e, bool multiLine)
{
    // These editing shortcuts are checked first because most are Ctrl combinations, which the
    // modifier test further down would reject.
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo)
        || e->matches(QKeySequence::Redo) || e->matches(QKeySequence::DeleteEndOfWord)
        || e->matches(QKeySequence::DeleteStartOfWord))
        return true;
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter adds a line only in a multi-line editor.
        return multiLine;
    default:
        break;
    }
    // Other Ctrl or Meta combinations, such as copy or select all, leave the text as it is.
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString t = e->text();
    // A printable character, such as a letter or a space, changes the text. Control characters
    // such as Tab do not.
    return !t.isEmpty() && t.at(0).isPrint();
}

// Tells a refusal: to whoever listens to the control's signal, else in a message box.
template <class W, class Sig>
void report(W* w, Sig signal, bool connected, const QString& message)
{
    // A refusal with no message stays silent, for example startEdit on a read-only field.
    if (message.isEmpty()) return;
    if (connected) emit(w->*signal)(message);
    else messageBox(message, QCoreApplication::applicationName(), Buttons::Ok, Icon::Error, w);
}

// What a text control does with its dataset's events: a post asks it to write what was typed
// (a refusal stops the post), a change of the record shows the field unless the operator is
// typing, any other event shows the field.
void followTextField(dbe::DataEvent e, bool modified, const std::function<bool(QString*)>& update,
                     const std::function<void()>& show)
{
    switch (e) {
    case dbe::DataEvent::UpdateRecord: {
        QString message;
        // The DatabaseError carries the field's message to whoever called the post.
        if (!update(&message)) throw dbe::DatabaseError(message);
        break;
    }
    case dbe::DataEvent::RecordChanged:
        // While the operator has typed something, a record change does not overwrite the text.
        if (!modified) show();
        break;
    default:
        show();
        break;
    }
}

// Both edit and insert count as editing a row.
bool isEditState(dbe::DataSetState s) { return s == dbe::DataSetState::Edit || s == dbe::DataSetState::Insert; }

// Keys are compared as text, so the same number held in variants of different types still matches.
// An invalid value, as from a null field, never matches, not even another invalid value.
bool sameKey(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid()) return false;
    return a.toString() == b.toString();
}

} // namespace

// ---------------------------------------------------------------- EditMask

EditMask::EditMask(const QString& mask)
{
    // the three parts, split on the unescaped ';'
    QStringList parts;
    // For example, "!99/99;1;_" splits into "!99/99", "1" and "_". An escaped "\;" stays in its
    // part with its backslash, and after two splits any further ';' stays in the third part.
    QString cur;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask[i] == QLatin1Char('\\') && i + 1 < mask.size()) {
            cur += mask[i];
            cur += mask[++i];
        } else if (mask[i] == QLatin1Char(';') && parts.size() < 2) {
            parts << cur;
            cur.clear();
        } else {
            cur += mask[i];
        }
    }
    parts << cur;
    const QString m = parts.value(0);
    // A second part of "0" drops the literals from the stored text, and any other second part
    // keeps them. Without a second part, m_save keeps its default.
    if (parts.size() > 1) m_save = parts[1].trimmed() != QLatin1String("0");
    // The first character of the third part is the blank shown for empty positions.
    if (parts.size() > 2 && !parts[2].isEmpty()) m_blank = parts[2].at(0);
    // These characters are special in Qt's input mask, so literals that match them are escaped.
    static const QString qtSpecial = QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\");
    QString qt;
    auto literal = [&](QChar c) {
        // Each literal and each input position adds one Position, while the case marks add none.
        // So Position i lines up with character i of the displayed text.
        m_positions << Position{true, false, c};
        if (qtSpecial.contains(c)) qt += QLatin1Char('\\');
        qt += c;
    };
    auto input = [&](bool required, char qtChar) {
        m_positions << Position{false, required, QChar()};
        qt += QLatin1Char(qtChar);
    };
    for (qsizetype i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < m.size()) literal(m[++i]);
            break;
        // '!' is dropped and adds nothing to the Qt mask.
        case '!': break;
        case '<':
            // "<>" turns case conversion off, which Qt's mask writes as '!'.
            if (i + 1 < m.size() && m[i + 1] == QLatin1Char('>')) { qt += QLatin1Char('!'); ++i; }
            else qt += QLatin1Char('<');
            break;
        case '>': qt += QLatin1Char('>'); break;
        // A required digit in the class mask ('0') becomes Qt's required digit '9', and an
        // optional one ('9') becomes Qt's '0'.
        case '0': input(true, '9'); break;
        case '9': input(false, '0'); break;
        case '#': input(false, '#'); break;
        case 'L': input(true, 'A'); break;
        case 'l': input(false, 'a'); break;
        case 'A': input(true, 'N'); break;
        case 'a': input(false, 'n'); break;
        case 'C': input(true, 'X'); break;
        case 'c': input(false, 'x'); break;
        // '_' stands for a literal space.
        case '_': literal(QLatin1Char(' ')); break;
        default: literal(c); break;
        }
    }
    // A mask with no positions leaves the Qt input mask empty. For example, "!99/99;1;_" gives
    // "00/00;_".
    if (!m_positions.isEmpty()) m_inputMask = qt + QLatin1Char(';') + m_blank;
}

// With mask "00/00;1;_" and display "12/3_", this gives "12/3 " when literals are saved and "123 "
// when they are not. Positions past the end of the display count as blank.
QString EditMask::text(const QString& display) const
{
    QString out;
    for (qsizetype i = 0; i < m_positions.size(); ++i) {
        const Position& p = m_positions[i];
        if (p.literal) {
            if (m_save) out += p.ch;
            continue;
        }
        const QChar c = i < display.size() ? display[i] : m_blank;
        out += c == m_blank ? QChar(QLatin1Char(' ')) : c;
    }
    return out;
}

// Literals are ignored. The text is blank when every input position holds the blank character or
// lies past the end of the display.
bool EditMask::isBlank(const QString& display) const
{
    for (qsizetype i = 0; i < m_positions.size(); ++i)
        if (!m_positions[i].literal && i < display.size() && display[i] != m_blank) return false;
    return true;
}

// Only required positions are checked, so optional ones may stay blank.
bool EditMask::isComplete(const QString& display) const
{
    for (qsizetype i = 0; i < m_positions.size(); ++i)
        if (m_positions[i].required && (i >= display.size() || display[i] == m_blank)) return false;
    return true;
}

// ---------------------------------------------------------------- FieldLink

void FieldLink::bind(dbe::DataSet* ds, const QString& field)
{
    // unbind runs first, so the previous dataset stops calling this link.
    unbind();
    m_ds = ds;
    m_field = field;
    if (m_ds)
        m_listener = m_ds->addListener([this](dbe::DataSet&, dbe::DataEvent e) {
            if (e == dbe::DataEvent::Destroyed) {
                // The pointer is cleared before the event is forwarded, so field() returns null
                // inside the control's handler.
                m_ds = nullptr;
                m_listener = 0;
            }
            m_onEvent(e);
        });
}

void FieldLink::unbind()
{
    // A listener id of 0 means no listener is registered.
    if (m_ds && m_listener) m_ds->removeListener(m_listener);
    m_ds = nullptr;
    m_listener = 0;
}

dbe::Field* FieldLink::field() const
{
    // Returns null when the dataset is missing or closed, when no field name is set, or when
    // FindField finds no such field.
    if (!m_ds || !m_ds->Active() || m_field.isEmpty()) return nullptr;
    return m_ds->FindField(m_field);
}

bool FieldLink::editing() const { return m_ds && m_ds->Active() && isEditState(m_ds->State()); }

bool FieldLink::startEdit(bool controlReadOnly, QString* message)
{
    dbe::Field* f = field();
    // These refusals carry no message, so report shows nothing for a read-only control or field, a
    // calculated field, a '+' field, or a dataset that cannot be modified.
    if (!f || controlReadOnly || f->ReadOnly || f->Calculated() || f->Kind() == '+' || !m_ds->CanModify()) return false;
    // The dataset is already in edit or insert, so there is nothing to start.
    if (isEditState(m_ds->State())) return true;
    // Any state other than browse and editing, such as a closed dataset, refuses the edit.
    if (m_ds->State() != dbe::DataSetState::Browse) return false;
    try {
        m_ds->Edit();
    } catch (const std::exception& e) {
        if (message) *message = ErrorText(e);
        return false;
    }
    // The state is checked again because Edit may return without entering edit state.
    return editing();
}

// Writes a control's text into its field; false with the message when the field refuses it.
static bool writeText(dbe::Field* f, const QString& text, QString* message)
{
    try {
        // Empty text clears the field rather than writing an empty string.
        if (text.isEmpty()) f->Clear();
        else f->setAsString(text);
    } catch (const std::exception& e) {
        if (message) *message = ErrorText(e);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- DBEdit

DBEdit::DBEdit(QWidget* parent) : MaskEdit(parent), m_link([this](dbe::DataEvent e) { dataEvent(e); })
{
    // A change of the text that does not come from the field counts as typed, also one the
    // program makes (setText, insert), as with the class library's edit and DBMemo.
    connect(this, &QLineEdit::textChanged, this, [this] {
        // This runs while m_showing is false, so text set by the program also counts as typed.
        if (!m_showing) m_modified = true;
    });
    // textEdited comes only from the operator. The text is converted to the chosen case and the
    // cursor is put back where it was. The flag makes the rewrite itself count as not typed, while
    // the edit that caused it has already set m_modified.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_showing || m_case == CharCase::Normal) return;
        const QString c = m_case == CharCase::Upper ? t.toUpper() : t.toLower();
        if (c == t) return;
        const int pos = cursorPosition();
        m_showing = true;
        setText(c);
        setCursorPosition(pos);
        m_showing = false;
    });
}

void DBEdit::setDataField(dbe::DataSet* ds, const QString& field)
{
    m_link.bind(ds, field);
    showField();
}

void DBEdit::setEditMask(const QString& mask)
{
    m_maskText = mask;
    m_mask = EditMask(mask);
    // An empty mask gives an empty Qt input mask, which removes any mask from the edit.
    setInputMask(m_mask.inputMask());
    showField();
}

void DBEdit::setDataReadOnly(bool on)
{
    m_readOnly = on;
    // The flag makes startEdit refuse edits, and the widget's own read-only state stops typing.
    setReadOnly(on);
}

QString DBEdit::Text() const
{
    // With a mask, the text is given in stored form: blanks become spaces, and literals are kept
    // only when m_save is set.
    return m_mask.isEmpty() ? text() : m_mask.text(displayText());
}

void DBEdit::showField()
{
    dbe::Field* f = m_link.field();
    const QString t = f ? f->AsString() : QString();
    // the same value again (the row going into edit for this very keystroke): the text, the
    // cursor and the selection stay as the operator left them
    const bool same = m_mask.isEmpty() ? text() == t
                                       : (t.isEmpty() ? m_mask.isBlank(displayText()) : m_mask.text(displayText()) == t);
    // Typed text is always replaced, as after Escape. Untouched text is replaced only when the
    // field's value differs.
    if (!m_modified && same) return;
    m_showing = true;
    // Masked or unbound edits get QLineEdit's default limit. An 'A' field limits the length to its
    // Size, and any other field keeps the previous limit.
    if (!m_mask.isEmpty() || !f) setMaxLength(32767);
    else if (f->Kind() == 'A' && f->Size() > 0) setMaxLength(f->Size());
    setText(t);
    // This drops any earlier typing, since the text now shows the field again.
    m_modified = false;
    m_showing = false;
}

bool DBEdit::updateRecord(QString* message)
{
    // Nothing typed means success without touching the dataset.
    if (!m_modified) return true;
    dbe::Field* f = m_link.field();
    if (!f) {
        // Text typed into an unbound edit is discarded.
        m_modified = false;
        return true;
    }
    // Text the program set never passed through keyPressEvent, so the edit may have to start here.
    if (!m_link.editing() && !m_link.startEdit(m_readOnly, message)) return false;
    QString t;
    if (!m_mask.isEmpty()) {
        const QString shown = displayText();
        // A blank mask leaves t empty, which clears the field.
        if (!m_mask.isBlank(shown)) {
            if (!m_mask.isComplete(shown)) {
                // A partly filled mask is refused before anything is written.
                if (message) *message = kMaskError;
                return false;
            }
            t = m_mask.text(shown);
        }
    } else {
        t = text();
    }
    // blanks of empty positions mean nothing to numbers, dates and times
    const char k = f->Kind();
    // For fields other than 'A' and 'M', every space goes, so "12 /03/ 24" becomes "12/03/24".
    // Text fields are only trimmed.
    t = (k == 'A' || k == 'M') ? t.trimmed() : t.simplified().remove(QLatin1Char(' '));
    m_modified = false;
    if (!writeText(f, t, message)) {
        // On refusal the flag is set again, so the typed text stays to be corrected.
        m_modified = true;
        return false;
    }
    // After a write, the edit shows the value as the field gives it back.
    showField();
    return true;
}

void DBEdit::dataEvent(dbe::DataEvent e)
{
    followTextField(e, m_modified, [this](QString* m) { return updateRecord(m); }, [this] { showField(); });
}

void DBEdit::keyPressEvent(QKeyEvent* e)
{
    // Escape undoes typing only when something was typed. Otherwise the key goes on to the base
    // class.
    if (e->key() == Qt::Key_Escape && m_modified) {
        m_modified = false;
        showField();   // back to the field's value
        e->accept();
        return;
    }
    // The edit is started before the key reaches the line edit. On refusal the key is swallowed,
    // so the text stays as it is.
    if (changesText(e, false)) {
        QString message;
        if (!m_link.startEdit(m_readOnly, &message)) {
            report(this, &DBEdit::invalidInput, isSignalConnected(QMetaMethod::fromSignal(&DBEdit::invalidInput)), message);
            e->accept();
            return;
        }
    }
    MaskEdit::keyPressEvent(e);
}

void DBEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    QString message;
    if (!updateRecord(&message)) {
        report(this, &DBEdit::invalidInput, isSignalConnected(QMetaMethod::fromSignal(&DBEdit::invalidInput)), message);
        selectAll();
        // Focus is brought back through a queued call, which runs after the focus change under way
        // has finished.
        QTimer::singleShot(0, this, [this] { setFocus(); });
    }
}

// ---------------------------------------------------------------- DBMemo

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent), m_link([this](dbe::DataEvent e) { dataEvent(e); })
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing) m_modified = true;
    });
}

void DBMemo::setDataField(dbe::DataSet* ds, const QString& field)
{
    m_link.bind(ds, field);
    showField();
}

void DBMemo::setDataReadOnly(bool on)
{
    m_readOnly = on;
    setReadOnly(on);
}

void DBMemo::showField()
{
    m_showing = true;
    dbe::Field* f = m_link.field();
    // Line ends are shown as "\n", and updateRecord turns them back into "\r\n". Unlike DBEdit,
    // the text is always rewritten, which drops any typing.
    QString t = f ? f->AsString() : QString();
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setPlainText(t);
    m_modified = false;
    m_showing = false;
}

bool DBMemo::updateRecord(QString* message)
{
    if (!m_modified) return true;
    dbe::Field* f = m_link.field();
    // Text typed into an unbound memo is discarded.
    if (!f) {
        m_modified = false;
        return true;
    }
    if (!m_link.editing() && !m_link.startEdit(m_readOnly, message)) return false;
    // the stored text keeps the class library's line ends
    QString t = toPlainText();
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // The flag is cleared before the write and set again on refusal, so the typed text stays.
    m_modified = false;
    if (!writeText(f, t, message)) {
        m_modified = true;
        return false;
    }
    return true;
}

void DBMemo::dataEvent(dbe::DataEvent e)
{
    followTextField(e, m_modified, [this](QString* m) { return updateRecord(m); }, [this] { showField(); });
}

void DBMemo::keyPressEvent(QKeyEvent* e)
{
    // In a memo, Enter counts as changing the text, so it also needs the edit to start.
    if (changesText(e, true)) {
        QString message;
        if (!m_link.startEdit(m_readOnly, &message)) {
            report(this, &DBMemo::invalidInput, isSignalConnected(QMetaMethod::fromSignal(&DBMemo::invalidInput)), message);
            e->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void DBMemo::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    QString message;
    // Unlike DBEdit, a refused memo keeps neither the focus nor the selection.
    if (!updateRecord(&message)) report(this, &DBMemo::invalidInput, isSignalConnected(QMetaMethod::fromSignal(&DBMemo::invalidInput)), message);
}

// ---------------------------------------------------------------- DBComboBox

DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent), m_link([this](dbe::DataEvent e) { dataEvent(e); })
{
    // activated comes only from the operator's choice, so the program's own setCurrentIndex writes
    // nothing.
    connect(this, &QComboBox::activated, this, &DBComboBox::chosen);
}

void DBComboBox::setDataField(dbe::DataSet* ds, const QString& field)
{
    m_link.bind(ds, field);
    showField();
}

// items are the texts shown. values, when given, are the stored values by the same index.
void DBComboBox::setItems(const QStringList& items, const QStringList& values)
{
    m_showing = true;
    clear();
    addItems(items);
    m_values = values;
    m_showing = false;
    showField();
}

void DBComboBox::showField()
{
    m_showing = true;
    dbe::Field* f = m_link.field();
    int index = -1;
    // A null or unbound field shows no selection.
    if (f && !f->IsNull()) {
        const QString v = f->AsString();
        // Without values, the field's text is matched case-insensitively against the items. With
        // values, the index is that of the exact value.
        index = m_values.isEmpty() ? findText(v, Qt::MatchFixedString) : int(m_values.indexOf(v));
    }
    setCurrentIndex(index);
    m_showing = false;
}

void DBComboBox::chosen(int index)
{
    if (m_showing) return;
    dbe::Field* f = m_link.field();
    // On refusal the box shows the field's value again, so the choice is undone.
    if (!f || index < 0 || !m_link.startEdit(m_readOnly)) {
        showField();
        return;
    }
    // An index beyond the values list falls back to the item's text.
    const QString v = index < m_values.size() ? m_values[index] : itemText(index);
    if (!writeText(f, v, nullptr)) showField();
}

void DBComboBox::dataEvent(dbe::DataEvent e)
{
    // A choice is written as soon as it is made, so a post has nothing left to write.
    if (e != dbe::DataEvent::UpdateRecord) showField();
}

void DBComboBox::keyPressEvent(QKeyEvent* e)
{
    // These keys change the selection, so they need the edit to start. If it cannot, the key is
    // swallowed.
    const bool moves = e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_PageUp
        || e->key() == Qt::Key_PageDown || e->key() == Qt::Key_Home || e->key() == Qt::Key_End || changesText(e, false);
    if (moves && !m_link.startEdit(m_readOnly)) {
        e->accept();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void DBComboBox::wheelEvent(QWheelEvent* e)
{
    // Without edit state, the wheel does not change the choice.
    if (!m_link.startEdit(m_readOnly)) return;
    QComboBox::wheelEvent(e);
}

// ---------------------------------------------------------------- DBLookupCombo

DBLookupCombo::DBLookupCombo(QWidget* parent) : QComboBox(parent), m_link([this](dbe::DataEvent e) { dataEvent(e); })
{
    // The combo is editable so the operator can type. NoInsert keeps typed text out of the list;
    // commitText handles that text instead.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, &DBLookupCombo::chosen);
}

void DBLookupCombo::setDataField(dbe::DataSet* ds, const QString& field)
{
    m_link.bind(ds, field);
    showField();
}

void DBLookupCombo::setLookup(dbe::DataSet* list, const QString& keyField, const QString& displayFields)
{
    if (m_list && m_listListener) m_list->removeListener(m_listListener);
    m_list = list;
    m_listListener = 0;
    m_keyField = keyField;
    m_displayFields.clear();
    // Display fields are separated by ';' and trimmed. Each row's texts are joined by a space.
    for (const QString& f : displayFields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) m_displayFields << f.trimmed();
    if (m_list) m_listListener = m_list->addListener([this](dbe::DataSet&, dbe::DataEvent e) { listEvent(e); });
    refreshList();
}

DBLookupCombo::~DBLookupCombo()
{
    if (m_list && m_listListener) m_list->removeListener(m_listListener);
}

void DBLookupCombo::refreshList()
{
    // m_reading makes listEvent ignore events raised while the rows are read. m_showing makes
    // chosen ignore the rebuild.
    m_reading = true;
    m_showing = true;
    clear();
    if (m_list && m_list->Active()) {
        // rows read where they stand: the lookup dataset's cursor does not move
        const int n = m_list->RecordCount();
        for (int r = 0; r < n; ++r) {
            QStringList parts;
            for (const QString& f : m_displayFields) parts << m_list->TextAt(r, f);
            // Each item's data is the row's key value, which showField and chosen use.
            addItem(parts.join(QLatin1Char(' ')), m_list->ValueAt(r, m_keyField));
        }
    }
    m_showing = false;
    m_reading = false;
    showField();
}

QVariant DBLookupCombo::keyValue() const
{
    const int i = currentIndex();
    // When the edit text differs from the selected item's text, no key is given.
    return i >= 0 && itemText(i) == currentText() ? itemData(i) : QVariant();
}

void DBLookupCombo::showField()
{
    m_showing = true;
    dbe::Field* f = m_link.field();
    int index = -1;
    if (f && !f->IsNull()) {
        const QVariant v = f->Value();
        // The first item whose key matches the field's value is selected.
        for (int i = 0; i < count() && index < 0; ++i)
            if (sameKey(itemData(i), v)) index = i;
    }
    setCurrentIndex(index);
    // With no match, the edit text is cleared, since an editable combo would otherwise keep the
    // old text.
    if (index < 0) setEditText(QString());
    m_showing = false;
}

void DBLookupCombo::chosen(int index)
{
    if (m_showing) return;
    dbe::Field* f = m_link.field();
    if (!f || index < 0 || !m_link.startEdit(m_readOnly)) {
        showField();
        return;
    }
    try {
        // The field receives the item's key, not its text.
        f->setValue(itemData(index));
    } catch (const std::exception&) {
        showField();
    }
}

// The typed text: an item of the list, an empty text (no value), or a text the list does not
// hold (the handler of notInList may add it). False when the text was refused.
bool DBLookupCombo::commitText()
{
    // m_asking stops re-entry while the notInList handler runs.
    if (m_asking || m_showing || !m_link.field()) return true;
    const QString text = currentText().trimmed();
    const int cur = currentIndex();
    if (cur >= 0 && itemText(cur) == currentText()) return true;   // nothing typed
    if (text.isEmpty()) {
        // Empty text clears the field when the edit can start. Either way, the box then shows the
        // field.
        if (m_link.startEdit(m_readOnly)) m_link.field()->Clear();
        showField();
        return true;
    }
    // A typed text that matches an item, ignoring case, chooses that item.
    int index = findText(text, Qt::MatchFixedString);
    if (index >= 0) {
        setCurrentIndex(index);
        chosen(index);
        return true;
    }
    bool accepted = false;
    m_asking = true;
    // The handler sets accepted when it has added the text to the lookup dataset.
    emit notInList(text, &accepted);
    m_asking = false;
    if (accepted) {
        refreshList();
        // the row the handler added: the lookup dataset stands on it, else it shows the text
        index = -1;
        // An item is preferred when its key equals the lookup dataset's current key and its text
        // matches. Otherwise the first text match is used.
        if (m_list && m_list->Active() && !m_list->IsEmpty())
            if (dbe::Field* key = m_list->FindField(m_keyField))
                for (int i = 0; i < count() && index < 0; ++i)
                    if (sameKey(itemData(i), key->Value()) && itemText(i).compare(text, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0) index = findText(text, Qt::MatchFixedString);
        if (index >= 0) {
            setCurrentIndex(index);
            chosen(index);
            return true;
        }
    }
    // The text was refused: the box shows the field again and the caller gets false.
    showField();
    return false;
}

void DBLookupCombo::dataEvent(dbe::DataEvent e)
{
    if (e == dbe::DataEvent::UpdateRecord) {
        // On a post, typed text is committed only while the combo has focus. A combo without focus
        // has already committed on focus out.
        if (hasFocus()) commitText();
        return;
    }
    // Events raised while the notInList handler runs leave the typed text in place.
    if (!m_asking) showField();
}

void DBLookupCombo::listEvent(dbe::DataEvent e)
{
    if (e == dbe::DataEvent::Destroyed) {
        m_list = nullptr;
        m_listListener = 0;
        refreshList();
        return;
    }
    if (m_reading) return;
    // Only opening, closing or a change of the data rebuilds the list. Moves of the lookup cursor
    // do not.
    if (e == dbe::DataEvent::Opened || e == dbe::DataEvent::Closed || e == dbe::DataEvent::DataSetChanged) {
        if (m_asking) return;   // read again once the handler is done
        refreshList();
    }
}

void DBLookupCombo::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        commitText();
        QComboBox::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        // Escape puts back the field's value and drops the typed text.
        showField();
        e->accept();
        return;
    }
    // Home and End are not in this list, unlike DBComboBox, so they pass without starting an edit.
    const bool moves = e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_PageUp
        || e->key() == Qt::Key_PageDown || changesText(e, false);
    if (moves && !m_link.startEdit(m_readOnly)) {
        e->accept();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void DBLookupCombo::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    commitText();
}

// ---------------------------------------------------------------- DBGrid

class DBGrid::Model : public QAbstractTableModel {
public:
    // The model reads everything through the grid, and its row is the dataset's 0-based record
    // position.
    explicit Model(DBGrid* g) : QAbstractTableModel(g), grid(g) {}
    DBGrid* grid;
    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() || !grid->m_ds || !grid->m_ds->Active()) return 0;
        return grid->m_ds->RecordCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(grid->m_columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        // Check box columns give only a check state and no text.
        if (grid->m_columns.value(index.column()).checkBox) {
            if (role == Qt::CheckStateRole)
                return grid->cellChecked(index.row(), index.column()) ? Qt::Checked : Qt::Unchecked;
            return {};
        }
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        return grid->cellText(index.row(), index.column());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // A check box cell never opens an editor. It is toggled in mouseReleaseEvent.
        if (index.isValid() && grid->m_columns.value(index.column()).checkBox) return f;   // toggled by a click
        if (index.isValid() && grid->columnEditable(index.column())) f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid()) return false;
        return grid->setCellText(index.row(), index.column(), value.toString());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= grid->m_columns.size()) return {};
        const Column& c = grid->m_columns[section];
        // A column with no title shows its field name.
        return c.title.isEmpty() ? c.field : c.title;
    }
    void reset()
    {
        // A full reset tells the view that the row count and the columns may have changed.
        beginResetModel();
        endResetModel();
    }
    void rowChanged(int row)
    {
        // The whole row is repainted, from its first column to its last.
        if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_model(new Model(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No cell can be edited until setEditable(true).
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);   // one line a row, as the class library's grid
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { clickedAt(i, false); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { clickedAt(i, true); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
        // the keyboard moves the cursor too
        if (m_moving || !cur.isValid() || !m_ds || !m_ds->Active() || m_ds->RecNo() == cur.row() + 1) return;
        try {
            m_ds->setRecNo(cur.row() + 1);
        } catch (const std::exception& e) {
            messageBox(ErrorText(e), QCoreApplication::applicationName(), Buttons::Ok, Icon::Error, this);
        }
        // After a refused move, the selection goes back to the dataset's row.
        followCursor();
    });
}

DBGrid::~DBGrid()
{
    if (m_ds && m_listener) m_ds->removeListener(m_listener);
}

void DBGrid::setDataSet(dbe::DataSet* ds)
{
    if (m_ds && m_listener) m_ds->removeListener(m_listener);
    m_ds = ds;
    m_listener = 0;
    if (m_ds)
        m_listener = m_ds->addListener([this](dbe::DataSet&, dbe::DataEvent e) {
            if (e == dbe::DataEvent::Destroyed) {
                // The pointer is cleared before dataEvent runs, so the reset there sees no dataset
                // and lists no rows.
                m_ds = nullptr;
                m_listener = 0;
            }
            dataEvent(e);
        });
    m_model->reset();
    followCursor();
}

void DBGrid::setColumns(const QList<Column>& columns)
{
    m_columns = columns;
    m_model->reset();
    // Only columns with a positive width are sized. The others keep the view's width.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].width > 0) setColumnWidth(i, m_columns[i].width);
    followCursor();
}

QString DBGrid::cellText(int row, int column) const
{
    if (!m_ds || column < 0 || column >= m_columns.size()) return {};
    // The current row, while in edit or insert, shows the field's value before the post. The other
    // rows come from TextAt by position.
    if (m_ds->Active() && isEditState(m_ds->State()) && row == m_ds->RecNo() - 1)
        if (const dbe::Field* f = m_ds->FindField(m_columns[column].field)) return f->AsString();
    return m_ds->TextAt(row, m_columns[column].field);
}

void DBGrid::setEditable(bool on)
{
    m_editable = on;
    // Double click, the edit key or any typed key opens a cell editor.
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

bool DBGrid::columnEditable(int column) const
{
    // A column can be edited under the same rules FieldLink::startEdit applies, and never when the
    // column itself is read-only.
    if (!m_editable || column < 0 || column >= m_columns.size() || m_columns[column].readOnly) return false;
    if (!m_ds || !m_ds->Active() || !m_ds->CanModify()) return false;
    const dbe::Field* f = m_ds->FindField(m_columns[column].field);
    return f && !f->ReadOnly && !f->Calculated() && f->Kind() != '+';
}

void DBGrid::showError(const std::exception& e)
{
    messageBox(ErrorText(e), QCoreApplication::applicationName(), Buttons::Ok, Icon::Error, this);
}

bool DBGrid::setCellText(int row, int column, const QString& text)
{
    // The row is checked against RecordCount before the cursor moves.
    if (!columnEditable(column) || row < 0 || row >= m_ds->RecordCount()) return false;
    try {
        // The cursor moves to the edited row first, which may post the row it leaves.
        if (m_ds->RecNo() != row + 1) m_ds->setRecNo(row + 1);
        // Unchanged text returns true without putting the dataset into edit.
        if (text == cellText(row, column)) return true;   // nothing typed
        dbe::Field* f = m_ds->FieldByName(m_columns[column].field);
        if (!isEditState(m_ds->State())) m_ds->Edit();
        f->setAsString(text);
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
    m_model->rowChanged(row);
    return true;
}

bool DBGrid::cellChecked(int row, int column) const
{
    if (column < 0 || column >= m_columns.size() || !m_columns[column].checkBox) return false;
    // Only a text of "1", after trimming, counts as ticked, so a null or any other value is
    // unticked.
    return cellText(row, column).trimmed() == QLatin1String("1");
}

bool DBGrid::toggleCell(int row, int column)
{
    if (column < 0 || column >= m_columns.size() || !m_columns[column].checkBox || m_columns[column].readOnly) return false;
    if (!m_ds || !m_ds->Active() || !m_ds->CanModify() || row < 0 || row >= m_ds->RecordCount()) return false;
    try {
        if (m_ds->RecNo() != row + 1) m_ds->setRecNo(row + 1);
        dbe::Field* f = m_ds->FieldByName(m_columns[column].field);
        if (f->ReadOnly || f->Calculated()) return false;
        const bool ticked = cellChecked(row, column);
        if (!isEditState(m_ds->State())) m_ds->Edit();
        // The box is toggled by writing the integer 0 or 1.
        f->setAsInteger(ticked ? 0 : 1);
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
    m_model->rowChanged(row);
    return true;
}

bool DBGrid::postRow()
{
    // Nothing to post counts as success.
    if (!m_ds || !m_ds->Active() || !isEditState(m_ds->State())) return true;
    try {
        m_ds->Post();
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
    return true;
}

bool DBGrid::focusNextPrevChild(bool next)
{
    if (!isVisible())
        return QWidget::focusNextPrevChild(next);
    return QTableView::focusNextPrevChild(next);
}

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    const bool editingCell = state() == QAbstractItemView::EditingState;
    // no deleting and no appending of rows from the grid
    if ((e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) || e->key() == Qt::Key_Insert) {
        e->accept();
        return;
    }
    // Enter posts and Escape cancels only when no cell editor is open and the row is in edit or
    // insert. Otherwise the keys go to the view.
    if (m_editable && !editingCell && m_ds && m_ds->Active() && isEditState(m_ds->State())) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            postRow();
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            m_ds->Cancel();
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void DBGrid::mousePressEvent(QMouseEvent* e)
{
    const QModelIndex at = indexAt(e->position().toPoint());
    const bool box = e->button() == Qt::LeftButton && at.isValid() && m_columns.value(at.column()).checkBox;
    // Only a left press on a check box cell is remembered. Any other press clears the memory.
    m_pressRow = box ? at.row() : -1;
    m_pressColumn = box ? at.column() : -1;
    QTableView::mousePressEvent(e);
}

void DBGrid::mouseReleaseEvent(QMouseEvent* e)
{
    // The press moved the cursor, which posts the row left (a tick there) and may list the rows
    // again: the view then forgets the cell pressed and sends no click. The box is toggled from
    // the cells of the press and the release, whatever the view made of them.
    const int row = m_pressRow, column = m_pressColumn;
    // The press is forgotten before anything else, so a later release cannot toggle with stale
    // cells.
    m_pressRow = m_pressColumn = -1;
    QTableView::mouseReleaseEvent(e);
    if (row < 0 || e->button() != Qt::LeftButton) return;
    const QModelIndex at = indexAt(e->position().toPoint());
    // The box toggles only when the release falls on the same cell as the press, for example row
    // 2, column 3 for both.
    if (at.isValid() && at.row() == row && at.column() == column) toggleCell(row, column);
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    // Enter in the cell: the delegate has written the text; the row is posted
    if (hint == QAbstractItemDelegate::SubmitModelCache) postRow();
}

void DBGrid::dataEvent(dbe::DataEvent e)
{
    switch (e) {
    // A move of the cursor needs only the selection to follow.
    case dbe::DataEvent::Scrolled:
        followCursor();
        break;
    case dbe::DataEvent::RecordChanged:
        // The current record's values changed, so only its row is repainted.
        if (m_ds && m_ds->Active()) m_model->rowChanged(m_ds->RecNo() - 1);
        break;
    case dbe::DataEvent::StateChanged: {
        // an edit of a row keeps the lines (and an open cell editor); an insert adds one
        const bool inserting = m_ds && m_ds->Active() && m_ds->State() == dbe::DataSetState::Insert;
        // Entering or leaving insert adds or removes a line, so the model is reset. m_inserting
        // remembers the previous state.
        if (inserting || m_inserting) {
            m_model->reset();
            followCursor();
        } else if (m_ds && m_ds->Active()) {
            m_model->rowChanged(m_ds->RecNo() - 1);
        }
        m_inserting = inserting;
        break;
    }
    // Cells are written as they are edited, so a post has nothing left to write.
    case dbe::DataEvent::UpdateRecord:
        break;
    default:
        // Any other event, such as opening or closing, lists the rows again.
        m_model->reset();
        followCursor();
        break;
    }
}

void DBGrid::followCursor()
{
    m_moving = true;
    // The row is -1 when the dataset is missing, closed or empty.
    const int row = (m_ds && m_ds->Active() && !m_ds->IsEmpty()) ? m_ds->RecNo() - 1 : -1;
    if (row >= 0 && row < m_model->rowCount()) {
        // The current column is kept when the row changes, or column 0 when there is none.
        const QModelIndex i = m_model->index(row, std::max(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(i);
    } else {
        selectionModel()->clear();
    }
    m_moving = false;
}

void DBGrid::clickedAt(const QModelIndex& index, bool doubleClick)
{
    if (!index.isValid() || !m_ds || !m_ds->Active()) return;
    // A click first moves the cursor. A refused move shows the message, puts the selection back
    // and sends no signal.
    if (m_ds->RecNo() != index.row() + 1) {
        try {
            m_ds->setRecNo(index.row() + 1);
        } catch (const std::exception& e) {
            messageBox(ErrorText(e), QCoreApplication::applicationName(), Buttons::Ok, Icon::Error, this);
            followCursor();
            return;
        }
    }
    const QString field = m_columns.value(index.column()).field;
    // (a check box toggles on the button's release: mouseReleaseEvent)
    if (doubleClick) emit cellDoubleClicked(index.row(), field);
    else emit cellClicked(index.row(), field);
}

// ---------------------------------------------------------------- PageControl

PageControl::PageControl(QWidget* parent) : QWidget(parent), m_tabs(new QTabBar(this)), m_stack(new QStackedWidget(this))
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_tabs);
    lay->addWidget(m_stack, 1);
    // The tab bar sits above the stacked pages and takes only the room its tabs need.
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(true);
    m_stack->setFrameShape(QFrame::StyledPanel);
    connect(m_tabs, &QTabBar::currentChanged, this, &PageControl::tabChanged);
}

int PageControl::addPage(QWidget* page, const QString& title)
{
    const int i = m_stack->addWidget(page);
    m_reverting = true;   // the first page becomes current without asking
    m_tabs->addTab(title);
    m_reverting = false;
    // The first page added becomes current without emitting changing or changed.
    if (m_current < 0) {
        m_current = 0;
        m_stack->setCurrentIndex(0);
    }
    return i;
}

int PageControl::count() const { return m_stack->count(); }
QWidget* PageControl::page(int index) const { return m_stack->widget(index); }
int PageControl::indexOf(QWidget* page) const { return m_stack->indexOf(page); }

void PageControl::setCurrentIndex(int index)
{
    // Out-of-range or current indexes are ignored. A change the program makes emits only changed,
    // so it cannot be vetoed.
    if (index < 0 || index >= count() || index == m_current) return;
    m_reverting = true;
    m_tabs->setCurrentIndex(index);
    m_reverting = false;
    m_current = index;
    m_stack->setCurrentIndex(index);
    emit changed(index);
}

void PageControl::setTabVisible(int index, bool visible)
{
    m_reverting = true;
    m_tabs->setTabVisible(index, visible);
    m_reverting = false;
    // hiding the current tab moved the bar: the page follows as the program's own change
    if (m_tabs->currentIndex() != m_current && m_tabs->currentIndex() >= 0) setCurrentIndex(m_tabs->currentIndex());
}

void PageControl::setTabEnabled(int index, bool enabled)
{
    m_reverting = true;
    m_tabs->setTabEnabled(index, enabled);
    m_reverting = false;
    // Disabling the current tab can move the bar too, and the page follows it the same way.
    if (m_tabs->currentIndex() != m_current && m_tabs->currentIndex() >= 0) setCurrentIndex(m_tabs->currentIndex());
}

void PageControl::tabChanged(int index)
{
    // Moves of the bar that this class makes itself are ignored.
    if (m_reverting || index == m_current || index < 0) return;
    bool allow = true;
    // A listener can set allow to false to keep the current page.
    emit changing(index, &allow);
    if (!allow) {
        m_reverting = true;
        // On a veto, the bar goes back to the page still shown, without asking again.
        m_tabs->setCurrentIndex(m_current);
        m_reverting = false;
        return;
    }
    m_current = index;
    m_stack->setCurrentIndex(index);
    emit changed(index);
}

} // namespace orvo::platform
