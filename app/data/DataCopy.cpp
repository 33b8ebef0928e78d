/*
 * Copies the data folder file by file into the save folder. Each file is first written beside its
 * target as "<name>.tmp" and renamed over the target only once it is complete. Table files are
 * recognised by their first bytes and go through the engine's backup. Every other file goes
 * through a buffered plain copy that is flushed and synced. A save folder that resolves into the
 * data folder is refused before anything is created, and RunDataCopy gathers the failures into one
 * warning.
 */
#include "DataCopy.h"

#include "Define.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvo99 {

namespace {

bool isTableFile(const QString& path)
{
    // Reads the 16-byte header that every SQLite database file starts with. A file that cannot be
    // opened, or is shorter than 16 bytes, does not count as a table and goes through the plain
    // copy.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

bool skipped(const QString& name)
{
    // Matches by name only: a lock file must both start with '.' and end with ".lck", so "x.lck"
    // is still copied.
    return (name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".lck"))) ||
           name.endsWith(QLatin1String("-journal")) || name.endsWith(QLatin1String("-wal")) ||
           name.endsWith(QLatin1String("-shm"));
}

// A plain copy into `to`, flushed; the error text, empty on success.
QString plainCopy(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return out.errorString();
    // One 1 MiB buffer serves every read. A read of 0 bytes ends the loop and a negative read is
    // an error.
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0)
            return in.errorString();
        if (n == 0)
            break;
        if (out.write(buf.constData(), n) != n)
            return out.errorString();
    }
    if (!out.flush())
        return out.errorString();
    out.close();
    // The file is closed before it is synced, so every byte written has left Qt's buffer. A failed
    // sync answers errno's text.
    if (!dbe::SyncPath(to))
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

bool inside(const QString& folder, const QString& dataDir)
{
    const QString f = QFileInfo(folder).absoluteFilePath();
    QString d = QFileInfo(dataDir).canonicalFilePath();
    if (d.isEmpty())
        d = QFileInfo(dataDir).absoluteFilePath();
    // The save folder may not exist yet: compare its nearest existing parent, resolved.
    QString existing = f;
    QString rest;
    // Climbs to the nearest existing ancestor and keeps the missing tail in rest. For
    // /srv/DATA/sav/new where only /srv/DATA exists, rest becomes "sav/new", so the canonical
    // /srv/DATA with "/sav/new" appended is compared.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest = QFileInfo(existing).fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = QFileInfo(existing).absolutePath();
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (!rest.isEmpty())
        resolved += QLatin1Char('/') + rest;
    // The '/' after d keeps a sibling folder such as DATA2 from counting as inside DATA.
    return resolved == d || resolved.startsWith(d + QLatin1Char('/'));
}

} // namespace

QStringList CopyDataFolder(const QString& dataDir, const QString& saveDir)
{
    const QString tr = orvo::base::translateText(QStringLiteral("Sauvegarde impossible dans %1 : %2"));
    if (inside(saveDir, dataDir))
        return {tr.arg(saveDir, orvo::base::translateText(QStringLiteral("ce répertoire est celui des données")))};
    if (!QDir().mkpath(saveDir))
        return {tr.arg(saveDir, orvo::base::translateText(QStringLiteral("le répertoire ne peut pas être créé")))};

    QStringList failures;
    const QDir src(dataDir);
    const QDir dst(saveDir);
    const QStringList names = src.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (skipped(name))
            continue;
        const QString from = src.filePath(name);
        const QString to = dst.filePath(name);
        const QString tmp = to + QStringLiteral(".tmp");
        QString error;
        if (isTableFile(from)) {
            try {
                dbe::BackupTableFile(from, tmp);
            } catch (const dbe::EngineError& e) {
                error = e.Message();
            }
        } else {
            error = plainCopy(from, tmp);
        }
        // The rename runs only after a successful write. A failed write or rename deletes the .tmp
        // file and leaves any older copy under that name untouched; the failure is recorded and
        // the loop moves on to the next file.
        if (error.isEmpty() && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(to).constData()) != 0)
            error = QString::fromLocal8Bit(std::strerror(errno));
        if (!error.isEmpty()) {
            QFile::remove(tmp);
            failures << name + QStringLiteral(" : ") + error.simplified();
        }
    }
    // The folder itself is synced once, after every file; its result is not counted among the
    // failures.
    dbe::SyncPath(saveDir);
    return failures;
}

bool RunDataCopy()
{
    const QString target = orvo::common::fromWindowsPath(IniSaveDir, AppDir);
    const QStringList failures = CopyDataFolder(AppDir + QStringLiteral("DATA"), target);
    if (failures.isEmpty())
        return true;
    orvo::platform::messageBox(
        orvo::base::translateText(QStringLiteral("La copie des données dans %1 est incomplète :")).arg(target) +
            QStringLiteral("\n\n") + failures.join(QLatin1Char('\n')),
        QApplication::applicationName(), orvo::platform::Buttons::Ok, orvo::platform::Icon::Warning);
    return false;
}

} // namespace orvo99
