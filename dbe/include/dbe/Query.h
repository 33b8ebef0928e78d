#pragma once
// SQL on the tables of a database.
//
// Statements are SQLite SQL. Tables are named as in the folder, with or without the
// extension, whatever the case ("Patient", "EXAMEN", "\"Patient.db\""); the tables a
// statement names are attached on demand (each file under its table name), so joins
// across table files work. Besides SQLite's own statements, these are understood:
//   ALTER TABLE t ADD c type[, ADD c type]...     (several columns in one call)
//   CREATE [UNIQUE] INDEX name ON t (f1, f2, ...)
//   DROP INDEX t.name   /   DROP INDEX t."name with blanks"
//   DROP TABLE t
// Types in ALTER TABLE: CHAR(n)/VARCHAR(n) alpha n, SMALLINT, INTEGER/INT, FLOAT/NUMERIC/
// DOUBLE/REAL, MONEY, DATE, TIME, TIMESTAMP, BOOLEAN, BLOB, MEMO/TEXT.
// Parameters are written :name and bound with ParamByName.
// A query's result is read-only and read whole when opened; a Filter applies to the result's
// columns (the statement runs as a subquery with the filter's values bound).

#include <dbe/DataSet.h>

namespace dbe {

class Param {
public:
    explicit Param(QString name) : name_(std::move(name)) {}
    QString Name() const { return name_; }
    QVariant Value;
    bool IsNull() const { return Value.isNull(); }
    void Clear() { Value = QVariant(); }
    void setAsString(const QString& s) { Value = s; }
    void setAsInteger(int v) { Value = v; }
    void setAsFloat(double v) { Value = v; }
    void setAsDateTime(const QDateTime& v) { Value = v; }
    void setAsDate(const QDate& v) { Value = v; }
    void setAsBoolean(bool v) { Value = v; }
    void setBytes(const QByteArray& v) { Value = v; }
    QString AsString() const { return Value.toString(); }

private:
    QString name_;
};

class Query : public DataSet {
public:
    Query();
    explicit Query(const QString& databaseName);
    ~Query() override;

    QString DatabaseName() const { return databaseName_; }
    void setDatabaseName(const QString& name);

    // The statement as lines, joined with line feeds when run. Callers change lines and
    // restore them; parameters are re-read from the text at every run.
    QStringList SQL;

    Param* ParamByName(const QString& name);   // DatabaseError when the text has no such parameter
    QList<Param*> Params();
    int ParamCount();

    // Open runs a statement that returns rows (the result is read-only); ExecSQL runs any
    // statement. EngineError for every failure of the engine.
    void ExecSQL();
    int RowsAffected() const { return rowsAffected_; }
    // Convenience: value of the first column of the first row (opens and closes).
    QVariant scalar();

protected:
    void doOpen() override;
    void doClose() override;
    void doReload() override;
    void doPost(bool inserting) override;
    void doDelete() override;
    bool doCanModify() const override { return false; }
    QByteArray doLoadBlob(int column, int64_t rowId) override;

public:
    struct Impl;
private:
    Impl* impl_ = nullptr;
    QString databaseName_;
    int rowsAffected_ = 0;
    void syncParams();
};

} // namespace dbe
