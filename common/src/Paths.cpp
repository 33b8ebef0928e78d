#include "orvo/common/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace orvo::common {

namespace {

QString withSlash(QString p)
{
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

QString exeDir()
{
    static const QString dir = [] {
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return withSlash(QDir::currentPath());
        const QString exe = QString::fromLocal8Bit(buf, n);
        return withSlash(QFileInfo(exe).absolutePath());
    }();
    return dir;
}

QString g_tempDir;

void removeTempDir()
{
    if (!g_tempDir.isEmpty())
        QDir(g_tempDir).removeRecursively();
}

} // namespace

QString AppDir()
{
    const QByteArray env = qgetenv("ORVO_APPDIR");
    if (!env.isEmpty())
        return withSlash(QString::fromLocal8Bit(env));
    return exeDir();
}

QString joinPath(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    QString left = a;
    while (left.size() > 1 && left.endsWith(QLatin1Char('/')))
        left.chop(1);
    qsizetype i = 0;
    while (i < b.size() && b[i] == QLatin1Char('/'))
        ++i;
    if (left == QLatin1String("/"))
        return left + b.mid(i);
    return left + QLatin1Char('/') + b.mid(i);
}

QString findFileNoCase(const QString& folder, const QString& name)
{
    const QString exact = joinPath(folder, name);
    if (QFileInfo::exists(exact))
        return exact;
    QDir dir(folder);
    if (dir.exists()) {
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& e : entries)
            if (e.compare(name, Qt::CaseInsensitive) == 0)
                return joinPath(folder, e);
    }
    return exact;
}

QString fromWindowsPath(const QString& setting, const QString& base)
{
    QString p = setting.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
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
        if (parts.size() > 1
            && (ownFolder.match(parts.first()).hasMatch() || parts.first().compare(baseName, Qt::CaseInsensitive) == 0))
            parts.removeFirst();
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
        if (part == QLatin1String("."))
            continue;
        path = findFileNoCase(path, part);
    }
    if (setting.endsWith(QLatin1Char('\\')) || setting.endsWith(QLatin1Char('/')))
        path = withSlash(path);
    return path;
}

QString privateTempDir()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/orvo-" + QByteArray::number(qint64(::getpid())) + "-XXXXXX";
        if (char* made = ::mkdtemp(tmpl.data())) {
            g_tempDir = QString::fromLocal8Bit(made);
            std::atexit(removeTempDir);
        }
    });
    return g_tempDir;
}

} // namespace orvo::common
