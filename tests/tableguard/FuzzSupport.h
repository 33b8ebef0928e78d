#pragma once
// What the repair fuzz tests share: rows read with plain SQLite, the pages each row lies on, value
// comparison, and Python's random generator for damages written as Python draws them.
#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>

struct sqlite3_stmt;

namespace tgtest {

using RowMap = QMap<qint64, QVariantList>;

// The values of the current row of a statement from column `first` on (by default those of a
// "SELECT rowid, *" statement, after the row id).
QVariantList columnValues(sqlite3_stmt* st, int first = 1);

// Every row of a table file (row id -> values), read through SQLite; empty when unreadable. ok,
// when given, says whether the scan went to the end.
RowMap readRowsOf(const QString& path, bool* ok = nullptr, const QString& table = QStringLiteral("Patient"));

// The pages (leaf and overflow) of every row, from SQLite's dbstat table: the leaves in tree
// order hold the rows in row-id order, and an overflow page names its leaf and cell.
QMap<qint64, QSet<int>> pagesOfRows(const QString& path, const QString& table = QStringLiteral("Patient"));

// The engine reads date-times as local time: UTC for the life of a test's fixture spares the
// system's zone file lookups on every value; the zone before is put back after.
class UtcZone {
public:
    UtcZone();
    ~UtcZone();
    UtcZone(const UtcZone&) = delete;
    UtcZone& operator=(const UtcZone&) = delete;

private:
    QByteArray old_;
    bool had_ = false;
};

bool sameValue(const QVariant& a, const QVariant& b);
bool sameRow(const QVariantList& a, const QVariantList& b);

// Python's random.Random(seed) for a small integer seed (MT19937 seeded through init_by_array,
// randrange by rejection on the top bits of a 32-bit draw), so that a damage written as
// "random.Random(1), offset then byte" is the same here.
class PyRandom {
public:
    explicit PyRandom(uint32_t seed);
    uint32_t next32();
    // random.randrange(from, to) for a range below 2^32.
    qint64 randrange(qint64 from, qint64 to);

private:
    void init(uint32_t s);
    uint32_t mt_[624];
    int index_ = 624;
};

} // namespace tgtest
