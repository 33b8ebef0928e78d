/*
 * Finds where the program and its files live, and manages a private temporary folder for each
 * process. AppDir uses ORVO_APPDIR when it is set; otherwise it uses the folder of the running
 * executable, read once from /proc/self/exe. fromWindowsPath turns a stored Windows-style setting
 * into a local path: it rewrites separators, places drive paths under a base folder and matches
 * each component on disk ignoring case, through findFileNoCase and joinPath. On its first call
 * only, privateTempDir deletes folders left by dead processes, creates an owner-only folder named
 * after this process under the runtime or system temporary root, and registers that folder for
 * removal at exit.
 */
#include "orvo/common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::common {

namespace {

// Adds one trailing slash when p lacks one, so an empty p becomes "/".
QString withSlash(QString p)
{
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

QString exeDir()
{
    // Computed on the first call and cached for the life of the process, so a later change of the
    // working directory does not affect it.
    static const QString dir = [] {
        char buf[4096];
        // readlink does not terminate the buffer, so n serves as the length. A failure (n <= 0)
        // falls back to the working directory at the time of the first call.
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return withSlash(QDir::currentPath());
        const QString exe = QString::fromLocal8Bit(buf, n);
        return withSlash(QFileInfo(exe).absolutePath());
    }();
    return dir;
}

// Path of this process's temporary folder. It is written only inside the one-time setup of
// privateTempDir and read by removeTempDir at exit.
QString g_tempDir;

void removeTempDir()
{
    if (!g_tempDir.isEmpty())
        QDir(g_tempDir).removeRecursively();
}

} // namespace

QString AppDir()
{
    // A non-empty ORVO_APPDIR is used as given, without checking that it exists. Either way the
    // result ends with a slash.
    const QByteArray env = qgetenv("ORVO_APPDIR");
    if (!env.isEmpty())
        return withSlash(QString::fromLocal8Bit(env));
    return exeDir();
}

// Joins with exactly one slash. joinPath("/a//", "//b") trims the left side to "/a" and skips to
// "b", giving "/a/b". joinPath("/", "x") gives "/x", because a lone root keeps its slash. An empty
// side returns the other side unchanged.
QString joinPath(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    QString left = a;
    // The size() > 1 test stops "/" itself from being chopped to an empty string.
    while (left.size() > 1 && left.endsWith(QLatin1Char('/')))
        left.chop(1);
    qsizetype i = 0;
    while (i < b.size() && b[i] == QLatin1Char('/'))
        ++i;
    if (left == QLatin1String("/"))
        return left + b.mid(i);
    return left + QLatin1Char('/') + b.mid(i);
}

// The exact name is tried first, so the common case costs one existence check. Otherwise the first
// entry whose name matches ignoring case is returned. When nothing matches, or the folder is
// missing, the exact joined path is still returned, so callers can create it.
QString findFileNoCase(const QString& folder, const QString& name)
{
    const QString exact = joinPath(folder, name);
    if (QFileInfo::exists(exact))
        return exact;
    QDir dir(folder);
    if (dir.exists()) {
        // Hidden and system entries are listed too, so dot-files and special files can also be
        // matched.
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& e : entries)
            if (e.compare(name, Qt::CaseInsensitive) == 0)
                return joinPath(folder, e);
    }
    return exact;
}

// Example: base "/opt/app/" and setting "C:\Orvo99\DATA\Base\" give the parts Orvo99, DATA and
// Base. The first is dropped and the rest are matched on disk ignoring case. The trailing
// backslash adds a final slash, giving for instance "/opt/app/Data/Base/" when the disk holds
// those names.
QString fromWindowsPath(const QString& setting, const QString& base)
{
    QString p = setting.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Matches a drive letter, its colon and any slashes after it, such as "c:/" or "D:". The whole
    // match is cut away before the rest is split.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/*"));
    QStringList parts;
    QString root;
    const auto m = drive.match(p);
    if (m.hasMatch()) {
        parts = p.mid(m.capturedLength()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The program's own folder on the original install ("c:\orvo99\...") is base itself.
        static const QRegularExpression ownFolder(QStringLiteral("^orvo[0-9]*$"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const QString baseName = QDir(base).dirName();
        // The first component is dropped only when at least one more follows, so "C:\orvo99" alone
        // maps to a folder orvo99 inside base, not to base itself.
        if (parts.size() > 1
            && (ownFolder.match(parts.first()).hasMatch() || parts.first().compare(baseName, Qt::CaseInsensitive) == 0))
            parts.removeFirst();
        // Every drive path is placed under base, and the drive letter plays no further part.
        root = base;
    } else if (p.startsWith(QLatin1Char('/'))) {
        parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        root = QStringLiteral("/");
    } else if (p.isEmpty()) {
        return base;
    } else {
        parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        root = base;
    }
    QString path = root;
    for (const QString& part : parts) {
        // Empty components are already gone through SkipEmptyParts, and "." components are skipped
        // here.
        if (part == QLatin1String("."))
            continue;
        // Each step resolves against the previous result, so the on-disk case of folders found so
        // far carries into later lookups. Once a component is missing, the rest are joined as
        // written.
        path = findFileNoCase(path, part);
    }
    // Checks the untrimmed setting, so a trailing separator followed by spaces does not add a
    // slash.
    if (setting.endsWith(QLatin1Char('\\')) || setting.endsWith(QLatin1Char('/')))
        path = withSlash(path);
    return path;
}

namespace {

// folder as a folder of this user that no one else can enter: created with mode 0700, a
// folder of ours left open is closed; refused when it is a link, not a folder, or another
// user's.
bool makePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // The umask may narrow the 0700 mode; the chmod below restores it. EEXIST is accepted, so an
    // existing folder is checked instead of refused.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow links, so a symbolic link at this path fails the S_ISDIR test.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// "orvo-<pid>-XXXXXX": the folder a process made for itself; the pid, or 0 for another name.
qint64 ownerPid(const QString& name)
{
    // Accepts a pid of 1 to 10 digits with no leading zero, followed by exactly six letters or
    // digits, the form mkdtemp produces.
    static const QRegularExpression pattern(QStringLiteral("^orvo-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
    const auto m = pattern.match(name);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

bool processRuns(qint64 pid)
{
    // Signal 0 only probes the pid. EPERM means the process exists but belongs to another user, so
    // its folder is treated as in use.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QString runtimeTempRoot()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    QString root;
    // XDG_RUNTIME_DIR is used only when it is absolute and names an existing folder, giving
    // <runtime>/orvo. Otherwise the root is <tmp>/orvo-<euid>, so users who share the system
    // temporary folder get separate roots.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        root = joinPath(runtime, QStringLiteral("orvo"));
    else
        root = joinPath(QDir::tempPath(), QStringLiteral("orvo-%1").arg(::geteuid()));
    root = QDir::cleanPath(root);
    // Each call creates or re-checks the folder. The result is empty when the folder cannot be
    // made private, and callers then skip it.
    return makePrivateFolder(root) ? root : QString();
}

int removeStaleTempDirs(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const qint64 pid = ownerPid(name);
        // Skips names outside the pattern, this process's own folder, and folders whose process
        // still runs or answers the probe with EPERM.
        if (pid == 0 || pid == qint64(::getpid()) || processRuns(pid))
            continue;
        const QString path = joinPath(folder, name);
        struct stat st;
        // The path is checked again before deletion: it must be a real folder, not a link, owned
        // by the effective user.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Only complete removals are counted; a partial failure leaves files behind and adds
        // nothing.
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

int removeStaleTempDirs()
{
    // Scans the private root, then the system temporary folder, which is where
    // createProcessTempDir falls back to. An empty private root adds 0.
    int removed = removeStaleTempDirs(runtimeTempRoot());
    // where earlier versions made them
    const QString system = QDir::cleanPath(QDir::tempPath());
    if (system != runtimeTempRoot())
        removed += removeStaleTempDirs(system);
    return removed;
}

namespace {

// A new "orvo-<pid>-XXXXXX" folder in root, mode 0700; empty on failure.
QString makeProcessFolder(const QString& root)
{
    // mkdtemp replaces the six X characters in place, so tmpl holds the created name afterwards.
    QByteArray tmpl = QFile::encodeName(joinPath(root, QStringLiteral("orvo-%1-XXXXXX").arg(qint64(::getpid()))));
    if (!::mkdtemp(tmpl.data()))   // mode 0700
        return QString();
    return QFile::decodeName(tmpl);
}

} // namespace

QString createPrivateTempDir(const QString& root)
{
    // The root must first pass makePrivateFolder. An empty root, or one that is a link, not a
    // folder, or another user's, yields an empty result.
    if (root.isEmpty() || !makePrivateFolder(root))
        return QString();
    return makeProcessFolder(root);
}

QString createProcessTempDir()
{
    QString made = createPrivateTempDir(runtimeTempRoot());
    // No folder of our own to put it in: the process's folder goes straight into the system's
    // temporary folder, still one only we can enter. That shared folder itself is left as it is.
    if (made.isEmpty())
        made = makeProcessFolder(QDir::cleanPath(QDir::tempPath()));
    return made;
}

QString privateTempDir()
{
    static std::once_flag once;
    // call_once makes the setup happen once even when threads race. A failure is not retried:
    // every later call returns the same path, or an empty one.
    std::call_once(once, [] {
        removeStaleTempDirs();
        const QString made = createProcessTempDir();
        if (!made.isEmpty()) {
            g_tempDir = made;
            // atexit runs only on normal exit. A crash leaves the folder behind, and a later
            // process's stale-folder sweep deletes it once this pid is gone.
            std::atexit(removeTempDir);
        }
    });
    return g_tempDir;
}

} // namespace orvo::common
