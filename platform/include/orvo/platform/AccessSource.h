#pragma once
// Tables of a Microsoft Access database, read-only: what the import of the earlier posture
// product needs. MdbReader (library OrvoMdb, over libmdb) reads real files; tests give their
// own sources.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>

namespace orvo::platform {

class AccessError : public std::runtime_error {
public:
    explicit AccessError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    QString Message() const { return message_; }
private:
    QString message_;
};

struct AccessColumn {
    enum class Kind { Text, Integer, Float, DateTime, Boolean, Binary };
    QString name;
    Kind kind = Kind::Text;
};

// One row: values by column name. Text as QString, integers as qint64, numbers as double,
// dates as QDateTime, booleans as bool, binary as QByteArray; a null value is an invalid
// QVariant.
using AccessRow = QList<QPair<QString, QVariant>>;

// The value of a column of a row (names compare case-insensitively); invalid when absent.
QVariant accessValue(const AccessRow& row, const QString& column);

class AccessSource {
public:
    virtual ~AccessSource() = default;
    // User tables (system tables left out).
    virtual QStringList tables() const = 0;
    // AccessError for an unknown table or a read failure.
    virtual QList<AccessColumn> columns(const QString& table) const = 0;
    virtual int rowCount(const QString& table) const = 0;
    virtual QList<AccessRow> rows(const QString& table) const = 0;
    bool hasTable(const QString& table) const;
};

// Opens an Access file (Jet 3/4, ACE) with libmdb; AccessError when the file is missing,
// empty, not an Access database or unreadable. Only programs that link OrvoMdb have it.
std::unique_ptr<AccessSource> openMdb(const QString& path);

} // namespace orvo::platform
