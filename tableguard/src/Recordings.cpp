/*
 * Finds recordings flagged as compressed (a ZIPPED value of 1) whose Data bytes do not pass orvo's
 * zlib-stream check. damagedRecordingWhy judges one row given as parallel column and value lists,
 * and returns a reason text or an empty string. damagedRecordings scans a whole table file
 * read-only and returns the rowids of such rows. Both locate the two columns by case-insensitive
 * name and give up when either is absent.
 */
#include <tableguard/Recordings.h>

#include <tableguard/Salvage.h>

#include <orvo/common/ZCodec.h>

#include <QFile>

#include <sqlite3.h>

namespace tableguard {

namespace {
const QString kZipped = QStringLiteral("ZIPPED");
const QString kData = QStringLiteral("Data");

// Returns -1 when the name is absent; callers treat that as nothing to check.
int columnOf(const QStringList& columns, const QString& name) {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString why() {
    return QStringLiteral("Recording marked compressed (ZIPPED 1) whose bytes are no sound zlib stream: it is damaged");
}

// Doubles inner quotes so names go into SQL text, e.g. a"b becomes "a""b".
QString quoted(const QString& name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }
} // namespace

QString damagedRecordingWhy(const QStringList& columns, const QVariantList& values) {
    const int zipped = columnOf(columns, kZipped);
    const int data = columnOf(columns, kData);
    // A row too short for either column index cannot be judged, so it counts as not damaged.
    if (zipped < 0 || data < 0 || zipped >= values.size() || data >= values.size())
        return QString();
    const QVariant& mark = values[zipped];
    // Null, or any value other than 1, counts as not compressed.
    if (!mark.isValid() || mark.isNull() || mark.toLongLong() != 1)
        return QString();
    const QVariant& bytes = values[data];
    if (bytes.typeId() != QMetaType::QByteArray || bytes.toByteArray().isEmpty())
        return QString();   // no recording: nothing to draw wrongly
    return orvo::common::zStreamSound(bytes.toByteArray()) ? QString() : why();
}

QList<qint64> damagedRecordings(const QString& file) {
    QList<qint64> out;
    QString inner;
    QStringList columns;
    if (!readTableColumns(file, inner, columns))
        return out;
    const int zipped = columnOf(columns, kZipped);
    const int data = columnOf(columns, kData);
    if (zipped < 0 || data < 0)
        return out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even when it fails, so it is closed here too.
        sqlite3_close(db);
        return out;
    }
    // Waits up to a second for another connection's lock before a step reports busy.
    sqlite3_busy_timeout(db, 1000);
    const QByteArray sql = (QStringLiteral("SELECT rowid, ") + quoted(columns[data]) + QStringLiteral(" FROM ") +
                            quoted(inner) + QStringLiteral(" WHERE ") + quoted(columns[zipped]) + QStringLiteral(" = 1"))
                               .toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            // NULL or text values are skipped, matching the byte-array test of
            // damagedRecordingWhy.
            if (sqlite3_column_type(st, 1) != SQLITE_BLOB)
                continue;
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, 1));
            const int size = sqlite3_column_bytes(st, 1);
            if (size > 0 && !orvo::common::zStreamSound(bytes, size_t(size)))
                out << sqlite3_column_int64(st, 0);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

} // namespace tableguard
