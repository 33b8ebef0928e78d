#pragma once
// Acquisition recordings stored compressed (a table with a ZIPPED field beside its Data blob, as
// Data.DB and TmpData.DB): a recording marked compressed whose bytes are no sound zlib stream
// (its check fails: a page under its row was damaged, and SQLite reads it without an error) is
// damage of the table. A repair sets such a row aside, and never puts it back as a sound one.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tableguard {

// Why a row (its columns and values as read) is such a recording; empty when it is not.
QString damagedRecordingWhy(const QStringList& columns, const QVariantList& values);

// The row ids of the recordings of a table file that are so, read through SQLite; empty when
// the table has none or the file cannot be read.
QList<qint64> damagedRecordings(const QString& file);

} // namespace tableguard
