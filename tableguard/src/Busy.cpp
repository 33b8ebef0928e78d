/*
 * Finds out whether another program is writing to a table file, and builds the French texts
 * (passed through translateText) that tell the user who holds it. unreadableNow probes the file
 * through SQLite; tableHeldBy repeats that probe until the file reads or the wait runs out;
 * heldByOf reads the holder from an engine error's message; busyTableText puts either answer into
 * the Retry/Ignore notice.
 */
#include <tableguard/Busy.h>

#include "GuardParts.h"

#include <dbe/Errors.h>
#include <orvo/base/Dictionary.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

namespace tableguard {

namespace {
QString tr8(const char* french) { return orvo::base::translateText(QString::fromUtf8(french)); }

QString writing() { return tr8("un autre programme ou un autre poste est en train d'y écrire"); }

// Whether another connection keeps the file from being read now (its write transaction holds
// the file's pending or exclusive lock).
bool unreadableNow(const QString& path) {
    sqlite3* db = nullptr;
    bool busy = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        // The query makes SQLite take its shared lock on the file. Masking with 0xff turns
        // extended result codes into their primary code, so any BUSY or LOCKED variant counts as
        // busy.
        const int rc = sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) & 0xff;
        busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    }
    // The handle is closed even when the open failed, because sqlite3_open_v2 can still return
    // one.
    sqlite3_close(db);
    return busy;
}
} // namespace

// An empty string means the file can be read now, or that it is not an existing file. The probe
// repeats every 50 ms, pumping messages between tries; with waitMs 0, a single busy probe returns
// at once.
QString tableHeldBy(const QString& tableFile, int waitMs) {
    if (tableFile.isEmpty() || !QFileInfo(tableFile).isFile())
        return QString();
    QElapsedTimer waited;
    waited.start();
    while (unreadableNow(tableFile)) {
        if (waited.elapsed() >= waitMs)
            return writing();
        pump();
        QThread::msleep(50);
    }
    return QString();
}

QString heldByOf(const dbe::EngineError& e) {
    static const QRegularExpression lock(QStringLiteral("The table is (.+) by another program \\(process (\\d+)\\)"));
    const QRegularExpressionMatch m = lock.match(e.Message());
    // A message in another form still counts as held, with the generic text.
    if (!m.hasMatch())
        return writing();
    const QString how = m.captured(1);
    // For example, "The table is write-locked by another program (process 4242)" gives "un autre
    // programme (processus 4242) la tient verrouillée en écriture".
    const QString what = how.startsWith(QLatin1String("opened exclusively")) ? tr8("la tient ouverte en exclusivité")
                         : how.startsWith(QLatin1String("locked for repair")) ? tr8("la tient verrouillée pour la réparer")
                         : how.startsWith(QLatin1String("write-locked"))      ? tr8("la tient verrouillée en écriture")
                                                                              : tr8("la tient verrouillée");
    return tr8("un autre programme (processus %1) %2").arg(m.captured(2), what);
}

QString busyTableText(const QString& tableFile, const QString& heldBy) {
    return tr8("La table %1 est occupée : %2. Elle n'est pas endommagée et n'est pas réparée.\n\n"
               "Cliquez sur « Réessayer » quand cet autre programme aura fini, ou sur « Ignorer » pour continuer "
               "sans attendre : la table ne pourra pas être lue tant qu'il la tient.")
        .arg(QFileInfo(tableFile).fileName(), heldBy);
}

} // namespace tableguard
