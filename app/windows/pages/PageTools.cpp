/*
 * Reads and writes fields of a dbe::Table's current row, switches a set of controls between taking
 * input and not, filters the keys typed into a weight edit, and turns a library format getter into
 * a string. fieldText and fieldInt fall back to an empty string or 0, so a page can call them
 * before any row exists. setEditable calls lookEditable, so the look and focus of an edit stay in
 * step with its read-only state.
 */
#include "PageTools.h"

#include <dbe/Dbe.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DataControls.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace orvo99::pagetools {

using orvo::platform::DBComboBox;
using orvo::platform::DBEdit;
using orvo::platform::DBLookupCombo;
using orvo::platform::DBMemo;

bool hasCurrent(dbe::Table& t) { return t.Active() && !t.IsEmpty(); }

QString fieldText(dbe::Table& t, const char* name)
{
    if (!hasCurrent(t))
        return QString();
    dbe::Field* f = t.FindField(QString::fromLatin1(name));
    // A missing field and a null value both read as an empty string, so a caller cannot tell them
    // apart.
    if (!f || f->IsNull())
        return QString();
    // Dates and times go through the program's own formats rather than AsString, so the text
    // matches what the pages display.
    if (f->DataType() == dbe::FieldType::Date)
        return orvo::common::DateToStr(f->AsDate());
    if (f->DataType() == dbe::FieldType::Time)
        return orvo::common::TimeToStr(f->AsTime());
    return f->AsString();
}

int fieldInt(dbe::Table& t, const char* name)
{
    if (!hasCurrent(t))
        return 0;
    dbe::Field* f = t.FindField(QString::fromLatin1(name));
    return f ? f->AsInteger() : 0;
}

void setFieldText(dbe::Table& t, const char* name, const QString& v)
{
    dbe::Field* f = t.FieldByName(QString::fromLatin1(name));
    // An empty text stores null rather than an empty string.
    if (v.isEmpty())
        f->Clear();
    else
        f->setAsString(v);
}

void lookEditable(QWidget* w, bool on)
{
    // The focus policy of the form, kept the first time the field is made read-only.
    static const char* const kFocus = "orvoTypedFocus";
    // The policy is saved only on the first call, so a later off call cannot overwrite it with
    // NoFocus, and on always restores the form's own policy.
    if (!w->property(kFocus).isValid())
        w->setProperty(kFocus, int(w->focusPolicy()));
    w->setFocusPolicy(on ? Qt::FocusPolicy(w->property(kFocus).toInt()) : Qt::NoFocus);
    const QPalette normal = QApplication::palette(w);
    QPalette p = w->palette();
    // With input on, Base comes from the application palette. With input off, Base takes the
    // Window colour, so the edit blends into the page.
    p.setColor(QPalette::Base, normal.color(on ? QPalette::Base : QPalette::Window));
    w->setPalette(p);
}

void setEditable(const QList<QWidget*>& controls, bool on)
{
    for (QWidget* w : controls) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
            lookEditable(w, on);
        // The bound classes are tested first, so a bound edit or memo gets setDataReadOnly and
        // does not fall into the plain setReadOnly branches.
        if (auto* e = qobject_cast<DBEdit*>(w))
            e->setDataReadOnly(!on);
        else if (auto* m = qobject_cast<DBMemo*>(w))
            m->setDataReadOnly(!on);
        else if (auto* l = qobject_cast<QLineEdit*>(w))
            l->setReadOnly(!on);
        else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            p->setReadOnly(!on);
        else {
            // Combos and every other widget are disabled; bound combos are also made
            // data-read-only.
            if (auto* c = qobject_cast<DBLookupCombo*>(w))
                c->setDataReadOnly(!on);
            else if (auto* c = qobject_cast<DBComboBox*>(w))
                c->setDataReadOnly(!on);
            w->setEnabled(on);
        }
    }
}

QChar weightKey(QChar c)
{
    // For example, typing "7.5" yields "7,5".
    if (c == QLatin1Char('.'))
        return QLatin1Char(',');
    if (c == QLatin1Char(',') || c.isDigit() || c == QChar(8))
        return c;
    return QChar();
}

namespace {
class WeightKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* edit = qobject_cast<QLineEdit*>(o);
        if (!edit || e->type() != QEvent::KeyPress || edit->isReadOnly())
            return false;
        const QString t = static_cast<QKeyEvent*>(e)->text();
        // Keys without exactly one printable character, such as arrows or shortcuts, pass to the
        // edit untouched.
        if (t.size() != 1 || !t[0].isPrint())
            return false;
        const QChar c = weightKey(t[0]);
        // A null result means the key is refused, so the event is consumed.
        if (c.isNull())
            return true;
        // A replaced character is inserted by hand and the original key is consumed; an unchanged
        // character reaches the edit as usual.
        if (c != t[0]) {
            edit->insert(QString(c));
            return true;
        }
        return false;
    }
};
} // namespace

// The filter is parented to the edit, so it is deleted with it. It only acts while the edit is not
// read-only.
void filterWeightKeys(QLineEdit* edit) { edit->installEventFilter(new WeightKeys(edit)); }

QString libFormat(int32_t (*get)(char*, int32_t))
{
    // The buffer is zero-filled so the string still ends even when the getter writes nothing.
    char buf[64] = {};
    get(buf, sizeof buf);
    return QString::fromLatin1(buf);
}

QString formatValue(const QString& fmt, double v) { return orvo::common::Format(fmt, {v}); }

} // namespace orvo99::pagetools
