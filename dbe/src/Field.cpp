/*
 * Gives typed read and write access to one column of the owning dataset's current row. A read of a
 * stored, non-blob field in browse state takes the value straight from the row's cell in the
 * dataset's CellStore when its tag is a plain kind. Any other read goes through Value(), which
 * asks the owner's private data, and then a shared conversion: displayText, or the out-of-line
 * largeIntOf and floatOf. Every write goes through the private data's setValue. The setAs methods
 * first turn their input into a value fitting the field's kind. Dates as numbers count days from
 * 30/12/1899.
 */
#include "Internal.h"

#include <orvo/common/Delphi.h>

namespace dbe {

namespace oc = orvo::common;

Field::Field(DataSet* owner, const FieldDef& def, int fieldNo, bool calculated)
    : owner_(owner), def_(def), fieldNo_(fieldNo), calculated_(calculated)
{
    // A definition that gives no kind gets the one its data type maps to, so the checks on
    // def_.Kind below always see a kind.
    if (def_.Kind == 0) def_.Kind = kindOf(def_.DataType);
    // Fields of kind '+' start read-only.
    ReadOnly = def_.Kind == '+';
    DisplayLabel = def_.Name;
}

QVariant Field::Value() const { return owner_->d->value(*this); }

// The readers below take a stored field of the current row in browse state straight from the
// row's cell for the usual kinds of value; everything else goes through Value().
bool Field::IsNull() const
{
    // browseCell gives -1 when the field reads elsewhere (edit or key state, calculated, blob, no
    // current row); otherwise it has loaded the row's values first.
    if (const ptrdiff_t ci = owner_->d->browseCell(*this); ci >= 0) {
        const CellStore& cells = owner_->d->cells;
        const size_t i = size_t(ci);
        // Boxed cells hold an arbitrary QVariant, so only those fall through to the general check
        // below.
        if (cells.tag(i) != CellStore::Boxed) return cells.tag(i) == CellStore::Null;
    }
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return true;
    // A byte array of zero length counts as null, so an empty blob reads IsNull true.
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray().isEmpty();
    return false;
}
void Field::setValue(const QVariant& v) { owner_->d->setValue(*this, v); }
// Null is the invalid QVariant.
void Field::Clear() { owner_->d->setValue(*this, QVariant()); }

QString Field::AsString() const
{
    if (const ptrdiff_t ci = owner_->d->browseCell(*this); ci >= 0) {
        const CellStore& cells = owner_->d->cells;
        const size_t i = size_t(ci);
        switch (cells.tag(i)) {
        case CellStore::Null: return {};
        case CellStore::Text: return cells.stringAt(i);
        case CellStore::Int: return QString::number(qlonglong(cells.intAt(i)));
        // Formatted as displayText formats a double, so the fast path and Value() give the same
        // text.
        case CellStore::Double: return oc::FloatToStr(cells.doubleAt(i));
        default: break;
        }
    }
    return detail::displayText(Value());
}

namespace detail {
QString displayText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    // Booleans read as "True"/"False", capitalised, not as Qt's "true"/"false".
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    // as the class library's fields: the process's decimal separator and date/time formats
    case QMetaType::Double: return oc::FloatToStr(v.toDouble());
    case QMetaType::QDate: return oc::DateToStr(v.toDate());
    case QMetaType::QTime: return oc::TimeToStr(v.toTime());
    case QMetaType::QDateTime: return oc::DateTimeToStr(v.toDateTime());
    default: return v.toString();
    }
}
} // namespace detail

// The readers' general case, kept apart so that their fast path stays light.
[[gnu::noinline]] static int64_t largeIntOf(const Field& f)
{
    const QVariant v = f.Value();
    if (!v.isValid() || v.isNull()) return 0;
    switch (v.typeId()) {
    case QMetaType::Double: return int64_t(v.toDouble());
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        // Blank or all-space text reads as 0 instead of raising.
        if (s.isEmpty()) return 0;
        bool ok = false;
        // Only whole numbers parse: "12.5" is not ok and raises.
        const qlonglong n = s.toLongLong(&ok);
        if (!ok) throw DatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(s));
        return n;
    }
    case QMetaType::QByteArray: case QMetaType::QDate: case QMetaType::QTime: case QMetaType::QDateTime:
        throw DatabaseError(QStringLiteral("Cannot access field '%1' as type Integer").arg(f.FieldName()));
    // Remaining types (integers, for one) convert through QVariant.
    default: return v.toLongLong();
    }
}

int64_t Field::AsLargeInt() const
{
    if (const ptrdiff_t ci = owner_->d->browseCell(*this); ci >= 0) {
        const CellStore& cells = owner_->d->cells;
        const size_t i = size_t(ci);
        switch (cells.tag(i)) {
        case CellStore::Null: return 0;
        // Bool cells keep 0 or 1 in their integer bits.
        case CellStore::Int: case CellStore::Bool: return cells.intAt(i);
        case CellStore::Double: return int64_t(cells.doubleAt(i));
        default: break;
        }
    }
    return largeIntOf(*this);
}

// Narrows the 64-bit result to int.
int Field::AsInteger() const { return int(AsLargeInt()); }

[[gnu::noinline]] static double floatOf(const Field& f)
{
    const QVariant v = f.Value();
    if (!v.isValid() || v.isNull()) return 0.0;
    switch (v.typeId()) {
    case QMetaType::QString: {
        QString s = v.toString().trimmed();
        if (s.isEmpty()) return 0.0;
        bool ok = false;
        double d = s.toDouble(&ok);
        if (!ok) { s.replace(',', '.'); d = s.toDouble(&ok); }
        if (!ok) throw DatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    case QMetaType::QDateTime: {
        // days since 30/12/1899, like the class library's TDateTime
        const QDateTime dt = v.toDateTime();
        // The base takes dt's own time spec, so no zone offset enters the difference: noon two
        // days after the base gives 2.5.
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), dt.timeSpec());
        return double(base.msecsTo(dt)) / 86400000.0;
    }
    // Whole days only: two days after the base gives 2.0.
    case QMetaType::QDate: return double(QDate(1899, 12, 30).daysTo(v.toDate()));
    // A fraction of one day: 06:00 gives 0.25.
    case QMetaType::QTime: return double(QTime(0, 0).msecsTo(v.toTime())) / 86400000.0;
    case QMetaType::QByteArray: throw DatabaseError(QStringLiteral("Cannot access field '%1' as type Float").arg(f.FieldName()));
    default: return v.toDouble();
    }
}

double Field::AsFloat() const
{
    if (const ptrdiff_t ci = owner_->d->browseCell(*this); ci >= 0) {
        const CellStore& cells = owner_->d->cells;
        const size_t i = size_t(ci);
        switch (cells.tag(i)) {
        case CellStore::Null: return 0.0;
        case CellStore::Int: return double(cells.intAt(i));
        case CellStore::Double: return cells.doubleAt(i);
        default: break;
        }
    }
    return floatOf(*this);
}

QDateTime Field::AsDateTime() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    // A date alone becomes midnight of that date.
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    // A time alone lands on day zero of the float scale (30/12/1899).
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QString: {
        // Text is parsed as a '@' (date and time) value; a failure raises from convertForKind.
        const QVariant c = detail::convertForKind(v, '@', 0, def_.Name);
        return c.toDateTime();
    }
    // Numbers, booleans and bytes cannot be read as a date and time.
    default: throw DatabaseError(QStringLiteral("Cannot access field '%1' as type DateTime").arg(def_.Name));
    }
}

// A null value gives the date of an invalid QDateTime.
QDate Field::AsDate() const { return AsDateTime().date(); }
QTime Field::AsTime() const
{
    const QVariant v = Value();
    // A pure time value is returned directly, skipping the conversion in AsDateTime.
    if (v.typeId() == QMetaType::QTime) return v.toTime();
    return AsDateTime().time();
}

bool Field::AsBoolean() const
{
    if (const ptrdiff_t ci = owner_->d->browseCell(*this); ci >= 0) {
        const CellStore& cells = owner_->d->cells;
        const size_t i = size_t(ci);
        switch (cells.tag(i)) {
        case CellStore::Null: return false;
        case CellStore::Int: case CellStore::Bool: return cells.intAt(i) != 0;
        case CellStore::Double: return cells.doubleAt(i) != 0.0;
        default: break;
        }
    }
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return false;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toUpper();
        // Matched after trimming and upper-casing, so " yes " is true.
        if (s == "TRUE" || s == "T" || s == "1" || s == "Y" || s == "YES") return true;
        if (s.isEmpty() || s == "FALSE" || s == "F" || s == "0" || s == "N" || s == "NO") return false;
        // Any other text raises instead of guessing.
        throw DatabaseError(QStringLiteral("'%1' is not a valid boolean value").arg(v.toString()));
    }
    case QMetaType::Double: return v.toDouble() != 0.0;
    default: return v.toLongLong() != 0;
    }
}

QByteArray Field::AsBytes() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    // Non-byte values become the UTF-8 of their text form.
    return v.toString().toUtf8();
}

void Field::setAsString(const QString& s)
{
    // Empty text stores null for every kind.
    if (s.isEmpty()) { setValue(QVariant()); return; }
    if (def_.Kind == 'D' || def_.Kind == '@') {
        QDate d;
        // The first ten characters must parse as a date in the process format. Text holding a '-'
        // anywhere skips this and is stored as given.
        if (oc::TryStrToDate(s.trimmed().left(10), d) && !s.contains('-')) {
            const QString rest = s.trimmed().mid(10).trimmed();
            // Kind 'D' drops any time part; a '@' field with no time part gets midnight.
            if (def_.Kind == 'D' || rest.isEmpty()) { setValue(def_.Kind == 'D' ? QVariant(d) : QVariant(QDateTime(d, QTime(0, 0)))); return; }
            // What follows the date is converted as a 'T' value and joined to it.
            QVariant t = detail::convertForKind(rest, 'T', 0, def_.Name);
            setValue(QDateTime(d, t.toTime()));
            return;
        }
    }
    setValue(QVariant(s));
}
void Field::setAsInteger(int v) { setValue(QVariant(qlonglong(v))); }
void Field::setAsLargeInt(int64_t v) { setValue(QVariant(qlonglong(v))); }
void Field::setAsFloat(double v)
{
    if (def_.Kind == 'D' || def_.Kind == 'T' || def_.Kind == '@') {
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
        // v counts days from the base, rounded half away from zero to the millisecond: 2.25 adds
        // 194400000 ms, two days and six hours.
        setValue(base.addMSecs(qint64(v * 86400000.0 + (v >= 0 ? 0.5 : -0.5))));
        return;
    }
    setValue(QVariant(v));
}
// An invalid date/time stores null; the two setters below do the same.
void Field::setAsDateTime(const QDateTime& v) { setValue(v.isValid() ? QVariant(v) : QVariant()); }
void Field::setAsDate(const QDate& v) { setValue(v.isValid() ? QVariant(v) : QVariant()); }
void Field::setAsTime(const QTime& v) { setValue(v.isValid() ? QVariant(v) : QVariant()); }
void Field::setAsBoolean(bool v) { setValue(QVariant(v)); }
void Field::setBytes(const QByteArray& v) { setValue(QVariant(v)); }

} // namespace dbe
