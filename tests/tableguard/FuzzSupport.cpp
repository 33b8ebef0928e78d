/*
 * Helpers for the repair fuzz tests that work without the engine. readRowsOf and pagesOfRows open
 * a file read-only with plain SQLite, and pagesOfRows maps each row id to the leaf and overflow
 * pages of its cell through the dbstat table. columnValues turns a statement row into QVariants,
 * which sameValue and sameRow compare. UtcZone switches TZ for its lifetime, and PyRandom
 * reproduces Python's Mersenne Twister so that damages drawn in Python match here.
 */
#include "FuzzSupport.h"

#include <QFile>
#include <QList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>

namespace tgtest {

// had_ tells an unset TZ apart from an empty one, so the destructor can restore either.
UtcZone::UtcZone() : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", "UTC");
    // tzset makes the C library reread TZ now.
    tzset();
}

UtcZone::~UtcZone() {
    if (had_)
        qputenv("TZ", old_);
    else
        qunsetenv("TZ");
    tzset();
}

QVariantList columnValues(sqlite3_stmt* st, int first) {
    QVariantList v;
    // Column types are read for each row, because an SQLite column has no fixed type.
    for (int i = first; i < sqlite3_column_count(st); ++i) {
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: v << QVariant(qlonglong(sqlite3_column_int64(st, i))); break;
        case SQLITE_FLOAT: v << QVariant(sqlite3_column_double(st, i)); break;
        case SQLITE_TEXT: v << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)))); break;
        case SQLITE_BLOB:
            // The blob is copied with its byte count, so embedded zero bytes are kept.
            v << QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
            break;
        // NULL becomes an invalid QVariant.
        default: v << QVariant(); break;
        }
    }
    return v;
}

RowMap readRowsOf(const QString& path, bool* ok, const QString& table) {
    RowMap rows;
    if (ok)
        *ok = false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT rowid, * FROM \"" + table + "\"").toUtf8().constData(), -1, &st, nullptr) ==
        SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QVariantList v = columnValues(st);
            // Column 0 is the row id, and the values start at column 1.
            rows.insert(sqlite3_column_int64(st, 0), v);
        }
        if (ok)
            *ok = rc == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

QMap<qint64, QSet<int>> pagesOfRows(const QString& path, const QString& table) {
    QMap<qint64, QSet<int>> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    QList<qint64> ids;
    sqlite3_stmt* st = nullptr;
    // Row ids in ascending order, to be dealt out to the leaf cells in tree order.
    sqlite3_prepare_v2(db, ("SELECT rowid FROM \"" + table + "\" ORDER BY rowid").toUtf8().constData(), -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        ids << sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    QMap<QString, QList<qint64>> cellsOfLeaf;
    int next = 0;
    // Leaves ordered by their dbstat path come in tree order, and their cells hold the rows in
    // row-id order.
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT pageno, ncell, path FROM dbstat WHERE name=? AND pagetype='leaf' ORDER BY path",
                                 -1, &st, nullptr),
              SQLITE_OK);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int page = sqlite3_column_int(st, 0);
        const int cells = sqlite3_column_int(st, 1);
        const QString leaf = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        // Each leaf takes the next ncell ids, so leaves of 3 and 2 cells get ids[0..2] and
        // ids[3..4]. cellsOfLeaf keeps each leaf's ids in cell order for the overflow pass.
        for (int c = 0; c < cells && next < ids.size(); ++c, ++next) {
            out[ids[next]].insert(page);
            cellsOfLeaf[leaf] << ids[next];
        }
    }
    sqlite3_finalize(st);
    // Every row must have found a leaf cell.
    EXPECT_EQ(next, ids.size());
    sqlite3_prepare_v2(db, "SELECT pageno, path FROM dbstat WHERE name=? AND pagetype='overflow'", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString p = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        // An overflow path is its leaf's path, then the cell index in hex, then + and more:
        // /001/00a+000 gives leaf /001/ and cell 10.
        const int slash = int(p.lastIndexOf('/'));
        const QString leaf = p.left(slash + 1);
        const int cell = p.mid(slash + 1, p.indexOf('+') - slash - 1).toInt(nullptr, 16);
        const QList<qint64>& cells = cellsOfLeaf[leaf];
        EXPECT_LT(cell, cells.size()) << p.toStdString();
        // A cell index beyond the leaf's known cells is reported and skipped.
        if (cell < cells.size())
            out[cells[cell]].insert(sqlite3_column_int(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    // Two invalid values are equal; an invalid value never equals a valid one.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // If either side is a double, the two compare as numbers, so integer 3 equals 3.0.
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double)
        return a.toDouble() == b.toDouble();
    return a == b;
}

bool sameRow(const QVariantList& a, const QVariantList& b) {
    // Rows of different length differ at once.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i]))
            return false;
    return true;
}

PyRandom::PyRandom(uint32_t seed) {
    // init_by_array for a one-word key: init first fills the state, which is then mixed with the
    // seed over 624 steps and again over 623.
    init(19650218u);
    const uint32_t key[1] = {seed};
    int i = 1, j = 0;
    for (int k = 624; k; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] + uint32_t(j);
        ++i;
        // With a one-word key, j returns to 0 after each step.
        j = 0;   // one key word
        // When i passes the end, the last word is copied to mt_[0] and i restarts at 1.
        if (i >= 624) { mt_[0] = mt_[623]; i = 1; }
    }
    for (int k = 623; k; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
        ++i;
        if (i >= 624) { mt_[0] = mt_[623]; i = 1; }
    }
    // Set as init_by_array ends; index_ starts at 624, so the first next32 regenerates the whole
    // state.
    mt_[0] = 0x80000000u;
}

uint32_t PyRandom::next32() {
    // Once all 624 words are used, the whole state is regenerated in place before the next draw.
    if (index_ >= 624) {
        for (int k = 0; k < 624; ++k) {
            const uint32_t y = (mt_[k] & 0x80000000u) | (mt_[(k + 1) % 624] & 0x7fffffffu);
            mt_[k] = mt_[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
        }
        index_ = 0;
    }
    uint32_t y = mt_[index_++];
    // MT19937's tempering turns the state word into the output.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

qint64 PyRandom::randrange(qint64 from, qint64 to) {
    // Takes as many top bits of a 32-bit draw as n has and rejects values of n or more. For
    // randrange(0, 10), n = 10 gives bits = 4, so r falls in 0..15 and 10..15 are drawn again; the
    // result lies in [from, to).
    const uint32_t n = uint32_t(to - from);
    int bits = 0;
    while (bits < 32 && (uint64_t(1) << bits) <= n)
        ++bits;
    uint32_t r;
    do
        r = next32() >> (32 - bits);
    while (r >= n);
    return from + r;
}

void PyRandom::init(uint32_t s) {
    mt_[0] = s;
    // init_genrand's recurrence fills the rest of the state from s.
    for (int i = 1; i < 624; ++i)
        mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + uint32_t(i);
}

} // namespace tgtest
