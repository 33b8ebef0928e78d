#include <tableguard/Journals.h>

#include <dbe/Dbe.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace tableguard {

namespace {

const QByteArray kJournalMagic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);

quint32 be32(const char* p) {
    const auto* u = reinterpret_cast<const uchar*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

bool samePath(const QString& a, const QString& b) {
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

// The journals a super-journal lists: their names, each ended by a NUL.
QStringList journalsListedIn(const QString& superJournal) {
    QFile f(superJournal);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20)
        return {};
    QStringList out;
    for (const QByteArray& name : f.readAll().split('\0'))
        if (!name.isEmpty())
            out << QFile::decodeName(name);
    return out;
}

// Whether a journal still points at the super-journal: SQLite then needs it to roll that
// journal back (or to know that its transaction committed).
bool stillNeeded(const QString& superJournal) {
    for (const QString& journal : journalsListedIn(superJournal))
        if (QFileInfo::exists(journal) && samePath(superJournalOf(journal), superJournal))
            return true;
    return false;
}

// Runs f while this process holds a persistent lock on the table: no other program has it
// open, and none opens it meanwhile. False (f not run) when the lock is refused.
template <class F>
bool underLock(const QString& folder, const QString& table, F f) {
    try {
        dbe::session().AcqPersistTableLock(folder, table);
    } catch (...) {
        return false;
    }
    f();
    try {
        dbe::session().RelPersistTableLock(folder, table);
    } catch (...) {
    }
    return true;
}

} // namespace

QString superJournalOf(const QString& journal) {
    QFile f(journal);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = f.size();
    if (size < 16 + 1 || !f.seek(size - 16))
        return QString();
    const QByteArray tail = f.read(16);
    if (tail.size() != 16 || tail.mid(8) != kJournalMagic)
        return QString();
    const quint32 length = be32(tail.constData());
    const quint32 sum = be32(tail.constData() + 4);
    if (length == 0 || length > 65536 || qint64(length) + 16 > size || !f.seek(size - 16 - length))
        return QString();
    const QByteArray name = f.read(length);
    if (name.size() != qsizetype(length) || name.contains('\0'))
        return QString();
    quint32 check = 0;
    for (char c : name)
        check += quint32(int(static_cast<signed char>(c)));
    return check == sum ? QFile::decodeName(name) : QString();
}

bool rollBackHotJournal(const QString& tableFile) {
    const QString journal = tableFile + QStringLiteral("-journal");
    if (!QFileInfo::exists(journal))
        return true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(tableFile).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // The first read takes the shared lock: SQLite finds the journal hot and plays it back.
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return !QFileInfo::exists(journal);
}

int cleanUpAfterKilledRuns(const QString& folder) {
    int removed = 0;
    try {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return 0;
        const QDir dir(folder);
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        // 1. Unfinished writes: rolled back as the next write open would.
        for (const QString& name : files) {
            if (!name.endsWith(QLatin1String("-journal")))
                continue;
            const QString table = name.chopped(8);
            if (table.isEmpty() || !files.contains(table))
                continue;
            underLock(folder, table, [&] { rollBackHotJournal(dir.filePath(table)); });
        }
        // 2. Super-journals no journal points at any more. One that a journal still names stays:
        // SQLite needs it to tell a transaction to roll back from one that committed.
        static const QRegularExpression superName(QStringLiteral("^(.+)-mj[0-9A-Fa-f]{8}$"));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            const auto m = superName.match(name);
            if (!m.hasMatch())
                continue;
            const QString path = dir.filePath(name);
            const QString table = m.captured(1);
            auto removeIfUnneeded = [&] {
                if (!stillNeeded(path) && QFile::remove(path))
                    ++removed;
            };
            // The transaction that wrote it held its first table: while another program holds
            // that table, its commit may still be under way.
            if (QFileInfo::exists(dir.filePath(table)))
                underLock(folder, table, removeIfUnneeded);
            else
                removeIfUnneeded();
        }
    } catch (...) {
    }
    return removed;
}

} // namespace tableguard
