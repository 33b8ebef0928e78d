/*
 * Case-insensitive lookups, of a column in a fetched row and of a table among a source's tables.
 */
#include <orvo/platform/AccessSource.h>

namespace orvo::platform {

// Returns the value of the first matching column, or an invalid QVariant when the row has none.
QVariant accessValue(const AccessRow& row, const QString& column)
{
    for (const auto& [name, value] : row)
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool AccessSource::hasTable(const QString& table) const
{
    for (const QString& t : tables())
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace orvo::platform
