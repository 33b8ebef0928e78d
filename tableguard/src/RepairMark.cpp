// The mark of a repair under way: written beside the table before the repair puts its new table
// in the damaged one's place, removed when the repair has cleaned up after it. A repair cut short
// (a killed process, a power cut) leaves its mark, and the next opening of the table finishes it:
// it removes what the repair would have removed (its work table, the table utility's backup of the
// old file, the new table that did not take its place). Nothing else decides that a repair did not
// finish: no file time, no empty table (its users may have emptied it).
#include <tableguard/TableGuard.h>

#include <tableguard/Salvage.h>

#include <dbe/Dbe.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace tableguard {

namespace {

// ".<table file>.repair" beside the table: hidden, so that folder scans and "<name>.*" copies
// leave it alone, as the engine's lock files.
QString markFor(const QString& tableFile) {
    const QFileInfo fi(tableFile);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".repair");
}

struct Stamp {
    qulonglong inode = 0;
    qint64 size = -1;
};

Stamp stampOf(const QString& path) {
    Stamp s;
    struct stat st {};
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.inode = qulonglong(st.st_ino);
        s.size = qint64(st.st_size);
    }
    return s;
}

bool sameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

void removeWithJournal(const QString& path) {
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path);
}

QString tablePathOf(dbe::Table* table) {
    if (!table || table->TableName().isEmpty())
        return QString();
    const QString path = table->fileName();
    return path.isEmpty() ? tableFilePath(databaseFolder(table->DatabaseName()), table->TableName()) : path;
}

} // namespace

void GuardBase::markRepairUnfinished(dbe::Table* table, const QStringList& leftovers, const QString& tableAsLeftover) {
    const QString path = tablePathOf(table);
    if (path.isEmpty())
        return;
    QStringList lines{QStringLiteral("copy\t") + damagedCopy_};
    for (const QString& file : leftovers) {
        const Stamp s = stampOf(file);
        lines << QStringLiteral("leftover\t%1\t%2\t%3").arg(file).arg(s.inode).arg(s.size);
    }
    // A file the repair will make as a second name of the table's own file (the table utility's
    // backup of it): it will have the table's inode and size.
    if (!tableAsLeftover.isEmpty()) {
        const Stamp s = stampOf(path);
        lines << QStringLiteral("leftover\t%1\t%2\t%3").arg(tableAsLeftover).arg(s.inode).arg(s.size);
    }
    QSaveFile f(markFor(path));
    if (f.open(QIODevice::WriteOnly)) {
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        f.commit();
        dbe::SyncPath(QFileInfo(path).absolutePath());
    }
}

void GuardBase::unmarkRepair(dbe::Table* table) {
    const QString path = tablePathOf(table);
    if (!path.isEmpty())
        QFile::remove(markFor(path));
}

void GuardBase::finishUnfinishedRepair(dbe::Table* table, const QString& caller) {
    const QString path = tablePathOf(table);
    if (path.isEmpty())
        return;
    const QString mark = markFor(path);
    const QString rebuilt = rebuiltFileFor(path);
    if (!QFileInfo::exists(mark) && !QFileInfo::exists(rebuilt))
        return;
    // Only while no other program holds the table: a repair under way elsewhere holds it, and
    // its mark and files are its own.
    const QString folder = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(path).fileName();
    try {
        dbe::session().AcqPersistTableLock(folder, name);
    } catch (...) {
        return;
    }
    QStringList removed;
    QFile f(mark);
    if (f.open(QIODevice::ReadOnly)) {
        QString copy;
        QList<QStringList> leftovers;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QStringList parts = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            if (parts.size() == 2 && parts[0] == QLatin1String("copy"))
                copy = parts[1];
            else if (parts.size() == 4 && parts[0] == QLatin1String("leftover"))
                leftovers << parts;
        }
        f.close();
        // The files the repair made beside the table hold nothing its kept copy of the damaged
        // file does not: they go only while that copy is there.
        const bool copyKept = !copy.isEmpty() && QFileInfo(copy).isFile();
        for (const QStringList& l : leftovers) {
            const QString file = l[1];
            if (!copyKept || !QFileInfo(file).isFile() || QFileInfo(file).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
                continue;
            const Stamp now = stampOf(file);
            // The very file the repair marked, not one of that name another repair made since.
            const bool same = (now.inode == l[2].toULongLong() && now.size == l[3].toLongLong()) || sameBytes(file, copy);
            if (!same)
                continue;
            removeWithJournal(file);
            removed << QFileInfo(file).fileName();
        }
        // Cut short before its new table took the old one's place: the damaged table is still
        // there, byte for byte its kept copy, and its next repair keeps a copy of its own.
        if (copyKept && sameBytes(copy, path)) {
            QFile::remove(copy);
            removed << QFileInfo(copy).fileName();
        }
    }
    // No repair of the table runs while this process holds its lock: a new table beside it that
    // did not take its place is stale.
    if (QFileInfo::exists(rebuilt)) {
        removeWithJournal(rebuilt);
        removed << QFileInfo(rebuilt).fileName();
    }
    QFile::remove(mark);
    try {
        dbe::session().RelPersistTableLock(folder, name);
    } catch (...) {
    }
    LogInfo(QStringLiteral("A repair of ") + table->TableName() + QStringLiteral(" did not finish: ") +
                (removed.isEmpty() ? QStringLiteral("nothing it made was left")
                                   : QStringLiteral("what it left is removed: ") + removed.join(QStringLiteral(", "))),
            caller);
}

} // namespace tableguard
