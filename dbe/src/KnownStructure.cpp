// The structure of table files kept between cursors (see KnownStructure.h).
#include "KnownStructure.h"

#include <QFileInfo>
#include <QMutex>

namespace dbe::detail {

namespace {

struct Kept {
    FileStamp stamp;
    int version = -1;
    KnownStructure structure;
};

// A few hundred files at most: the tables of the folders a program opens.
constexpr int kMaxKept = 256;

QMutex& mutex()
{
    static QMutex m;
    return m;
}

QHash<QString, Kept>& kept()
{
    static QHash<QString, Kept> k;
    return k;
}

} // namespace

int schemaVersion(sqlite3* db, const QString& schema)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QStringLiteral("PRAGMA %1.schema_version").arg(quoteIdent(schema)).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return -1;
    }
    const int v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

bool knownStructure(const QString& path, const FileStamp& stamp, int version, KnownStructure& out)
{
    if (version < 0) return false;
    QMutexLocker g(&mutex());
    const auto it = kept().constFind(path);
    if (it == kept().cend() || !(it->stamp == stamp) || it->version != version) return false;
    out = it->structure;
    return true;
}

void rememberStructure(const QString& path, const FileStamp& stamp, int version, const KnownStructure& s)
{
    // A file changed a moment ago could change again within the same clock tick without its
    // stamp moving: what was read of it is not kept.
    if (version < 0 || settling(stamp)) return;
    QMutexLocker g(&mutex());
    if (kept().size() >= kMaxKept) kept().clear();
    kept().insert(path, Kept{stamp, version, s});
}

void forgetStructure(const QString& path)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    QMutexLocker g(&mutex());
    kept().remove(abs);
    kept().remove(path);
}

} // namespace dbe::detail
