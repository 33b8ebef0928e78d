#pragma once
// A field of a dataset: typed access to one column of the current row.

#include <dbe/Types.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>
#include <functional>

namespace dbe {

class DataSet;

class Field {
public:
    Field(DataSet* owner, const FieldDef& def, int fieldNo, bool calculated);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    QString FieldName() const { return def_.Name; }
    FieldType DataType() const { return def_.DataType; }
    char Kind() const { return def_.kind(); }
    int Size() const { return def_.Size; }
    bool Required() const { return def_.Required; }
    int Index() const { return fieldNo_; }        // position among the dataset's fields, from 0
    bool Calculated() const { return calculated_; }
    const FieldDef& Def() const { return def_; }
    DataSet* dataSet() const { return owner_; }

    // Writable unless the dataset is read-only or this flag is set (autoincrement fields are
    // read-only for the user: the engine assigns them on insert).
    bool ReadOnly = false;
    // Labels for grids and reports; the engine does not use them.
    QString DisplayLabel;
    int DisplayWidth = 0;
    // Fired after a value is assigned (the field's change event).
    std::function<void(Field&)> OnChange;

    bool IsNull() const;
    QVariant Value() const;          // null QVariant when null
    void setValue(const QVariant&);  // null QVariant clears
    void Clear();

    // Reading: null reads as "", 0, 0.0, an invalid date/time, false, empty bytes.
    // Reading text that is not a number as a number raises DatabaseError.
    QString AsString() const;
    int AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    QDateTime AsDateTime() const;
    QDate AsDate() const;
    QTime AsTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;      // blobs and memos as bytes (memo: UTF-8)

    // Writing (only in Edit, Insert or SetKey state, or in OnCalcFields for calculated
    // fields; otherwise DatabaseError "Dataset not in edit or insert mode").
    // Text is cut to the width of an alpha field; "0"/"1" and other integer texts are
    // accepted by integer fields; an empty text clears.
    void setAsString(const QString&);
    void setAsInteger(int);
    void setAsLargeInt(int64_t);
    void setAsFloat(double);
    void setAsDateTime(const QDateTime&);
    void setAsDate(const QDate&);
    void setAsTime(const QTime&);
    void setAsBoolean(bool);
    void setBytes(const QByteArray&);

private:
    friend class DataSet;
    friend struct DataSetPrivate;
    DataSet* owner_;
    FieldDef def_;
    int fieldNo_;
    bool calculated_;
    int column_ = -1;   // column in the row buffer (stored fields) or calc slot
};

} // namespace dbe
