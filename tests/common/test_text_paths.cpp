/*
 * Checks the text helpers, which decode bytes as UTF-8 or else Windows-1252 and write UTF-8 lines
 * with CRLF ends. It also checks the path helpers: the program's folder, case-insensitive file
 * lookup, mapping Windows paths from settings onto a base folder, and private temporary folders
 * with their cleanup. Tests that depend on the environment change variables through EnvGuard,
 * which restores the previous state when its scope ends, so nested guards undo in reverse order.
 * fileBytes and touch read and lay down raw files for byte-exact checks, and modeOf reads
 * permission bits without following links.
 */
#include <orvo/common/Paths.h>
#include <orvo/common/Text.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvo::common;

namespace {

// A file that cannot be opened gives empty bytes.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or truncates the file; with the default content it is left empty.
void touch(const QString& path, const QByteArray& content = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Sets an environment variable for one test and restores it.
class EnvGuard {
public:
    // m_had is needed because qgetenv returns empty bytes both for an unset variable and for one
    // set to empty, and the destructor must restore whichever it was.
    EnvGuard(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        // A null QByteArray unsets the variable, while a non-null empty one sets it to the empty
        // string; the loop in RuntimeTempRootIsTheUsersOwnPrivateFolder uses both.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; every caller here passes a
    // string literal.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(Text, DecodesUtf8ElseWindows1252)
{
    EXPECT_EQ(decodeText("G\xC3\xA9rard"), QString::fromUtf8("Gérard"));
    // A leading UTF-8 byte order mark is dropped.
    EXPECT_EQ(decodeText("\xEF\xBB\xBFNom"), "Nom");
    EXPECT_EQ(decodeText("G\xE9rard"), QString::fromUtf8("Gérard"));
    // A byte with no Windows-1252 letter comes out as the character of the same number.
    EXPECT_EQ(decodeText("\x80 \x9C \xFF \x81"), QString::fromUtf8("€ œ ÿ \u0081"));
    // One bad byte is enough to take the whole text as Windows-1252.
    EXPECT_EQ(decodeText("\xC3\xA9 \xE9"), QString::fromUtf8("Ã© é"));
    EXPECT_EQ(decodeText(""), "");
}

TEST(Text, ReadAndWriteFiles)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("out.txt");
    // Every line, the empty and last ones included, ends with CRLF, and the text is UTF-8.
    EXPECT_TRUE(writeLinesCRLF(p, {QString::fromUtf8("Première"), "", "fin"}));
    EXPECT_EQ(fileBytes(p), QByteArray("Premi\xC3\xA8re\r\n\r\nfin\r\n"));
    EXPECT_TRUE(appendLineCRLF(p, "plus"));
    // The true argument appends instead of replacing.
    EXPECT_TRUE(writeLinesCRLF(p, {"a", "b"}, true));
    EXPECT_EQ(fileBytes(p), QByteArray("Premi\xC3\xA8re\r\n\r\nfin\r\nplus\r\na\r\nb\r\n"));
    bool ok = false;
    // Line ends come back as they are, and ok is set on success.
    EXPECT_EQ(readTextFile(p, &ok), QString::fromUtf8("Première\r\n\r\nfin\r\nplus\r\na\r\nb\r\n"));
    EXPECT_TRUE(ok);

    const QString latin = dir.filePath("latin.txt");
    touch(latin, "Fran\xE7ois");
    EXPECT_EQ(readTextFile(latin), QString::fromUtf8("François"));
    // A missing file yields empty text with ok false.
    EXPECT_EQ(readTextFile(dir.filePath("missing.txt"), &ok), "");
    EXPECT_FALSE(ok);
    // Missing folders are not made, so the write fails.
    EXPECT_FALSE(writeLinesCRLF(dir.filePath("no/such/dir.txt"), {"x"}));
}

TEST(Text, UpperCaseKeepsAccents)
{
    // Accented letters take their capital forms, and other characters pass through unchanged.
    EXPECT_EQ(upperWithAccents(QString::fromUtf8("éàçèùôïÿ abc")), QString::fromUtf8("ÉÀÇÈÙÔÏŸ ABC"));
    // One character for one.
    EXPECT_EQ(upperWithAccents(QString::fromUtf8("straße")), QString::fromUtf8("STRAßE"));
}

TEST(Paths, AppDirFollowsOrvoAppDir)
{
    QTemporaryDir dir;
    {
        EnvGuard env("ORVO_APPDIR", dir.path().toLocal8Bit());
        // With or without a trailing slash in ORVO_APPDIR, AppDir ends with exactly one.
        EXPECT_EQ(AppDir(), dir.path() + "/");
    }
    {
        EnvGuard env("ORVO_APPDIR", (dir.path() + "/").toLocal8Bit());
        EXPECT_EQ(AppDir(), dir.path() + "/");
    }
    {
        // When the variable is unset, AppDir falls back to the folder of the running executable,
        // found here through /proc/self/exe.
        EnvGuard env("ORVO_APPDIR", QByteArray());
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        EXPECT_EQ(AppDir(), QFileInfo(exe).absolutePath() + "/");
    }
}

TEST(Paths, FindFileNoCaseAndJoin)
{
    QTemporaryDir dir;
    touch(dir.filePath("Data.DB"));
    QDir(dir.path()).mkdir("SubDir");
    // The name matches whatever its case, and the spelling on disk comes back; a trailing slash on
    // the folder is not doubled.
    EXPECT_EQ(findFileNoCase(dir.path(), "DATA.db"), dir.path() + "/Data.DB");
    EXPECT_EQ(findFileNoCase(dir.path() + "/", "data.db"), dir.path() + "/Data.DB");
    EXPECT_EQ(findFileNoCase(dir.path(), "Data.DB"), dir.path() + "/Data.DB");
    EXPECT_EQ(findFileNoCase(dir.path(), "subdir"), dir.path() + "/SubDir");
    // With no match, or no such folder, the name is joined as given, so the result can still name
    // a file to create.
    EXPECT_EQ(findFileNoCase(dir.path(), "Plates.db"), dir.path() + "/Plates.db");
    EXPECT_EQ(findFileNoCase(dir.path() + "/none", "x"), dir.path() + "/none/x");

    // joinPath leaves exactly one slash between the parts, and an empty folder leaves the name
    // alone.
    EXPECT_EQ(joinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(joinPath("/", "b"), "/b");
    EXPECT_EQ(joinPath("", "b"), "b");
}

TEST(Paths, WindowsPathsFromSettings)
{
    QTemporaryDir dir;
    const QString base = dir.path() + "/";
    QDir(dir.path()).mkdir("Data");
    touch(dir.filePath("Data/PATIENT.DB"));

    // Drive letters go, and so does the leading orvo99 or Orvo folder, while Sauvegarde stays
    // under base. Parts that exist take their spelling on disk, such as Data and PATIENT.DB, and
    // missing parts keep theirs. Backslashes and slashes both separate, and a trailing separator
    // stays. A Unix absolute path is kept, and an empty setting gives base.
    const struct { const char* setting; QString expected; } cases[] = {
        {"c:\\orvo99\\data.sav", base + "data.sav"},
        {"C:\\ORVO99\\DATA\\Patient.db", base + "Data/PATIENT.DB"},
        {"c:\\x.ini", base + "x.ini"},
        {"d:\\Sauvegarde\\Orvo", base + "Sauvegarde/Orvo"},
        {"c:\\Orvo\\ORVO.INI", base + "ORVO.INI"},
        {"D:/orvo99/data", base + "Data"},
        {"data\\patient.db", base + "Data/PATIENT.DB"},
        {"c:\\orvo99\\data\\", base + "Data/"},
        {"/var/tmp/x", "/var/tmp/x"},
        {"", base},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromWindowsPath(c.setting, base), c.expected) << c.setting;
}

TEST(Paths, PrivateTempDirIsOursAlone)
{
    const QString t = privateTempDir();
    ASSERT_FALSE(t.isEmpty());
    // A second call gives the same folder, so it is made once per process.
    EXPECT_EQ(privateTempDir(), t);
    // in the program's own runtime folder, named after this process
    EXPECT_EQ(QFileInfo(t).absolutePath(), runtimeTempRoot());
    EXPECT_TRUE(QFileInfo(t).fileName().startsWith(QStringLiteral("orvo-%1-").arg(QCoreApplication::applicationPid())))
        << t.toStdString();
    const QFileInfo fi(t);
    EXPECT_TRUE(fi.isDir());
    // Group and others get no rights at all on it.
    EXPECT_EQ(fi.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(fi.permissions() & QFile::WriteOwner);
}

namespace {
// lstat reports a link's own mode instead of its target's. Only the permission bits are kept, and
// -1 means the path could not be read.
int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
} // namespace

// The runtime folder: "orvo" in the session's runtime folder, else "orvo-<uid>" in the system's
// temporary folder; always mode 0700 and this user's, never through a link.
TEST(Paths, RuntimeTempRootIsTheUsersOwnPrivateFolder)
{
    QTemporaryDir runtime, system, elsewhere;
    ASSERT_TRUE(runtime.isValid() && system.isValid() && elsewhere.isValid());
    // TMPDIR is aimed at a test folder, so the fallback root lands there.
    EnvGuard tmp("TMPDIR", system.path().toUtf8());
    {
        EnvGuard xdg("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        EXPECT_EQ(runtimeTempRoot(), runtime.path() + "/orvo");
        EXPECT_EQ(modeOf(runtime.path() + "/orvo"), 0700);
        // a folder of ours left open to others is closed again
        ASSERT_TRUE(QFile::setPermissions(runtime.path() + "/orvo", QFile::Permissions(0x7755)));
        EXPECT_EQ(runtimeTempRoot(), runtime.path() + "/orvo");
        EXPECT_EQ(modeOf(runtime.path() + "/orvo"), 0700);
        // a link or a file in its place is refused
        ASSERT_TRUE(QDir(runtime.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(runtime.path()));
        // A link in the root's place makes runtimeTempRoot return the empty string rather than
        // follow it.
        ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + "/orvo"));
        EXPECT_EQ(runtimeTempRoot(), QString());
        ASSERT_TRUE(QFile::remove(runtime.path() + "/orvo"));
        touch(runtime.path() + "/orvo");
        EXPECT_EQ(runtimeTempRoot(), QString());
        // a new folder made there is the process's own, mode 0700
        ASSERT_TRUE(QFile::remove(runtime.path() + "/orvo"));
        // createPrivateTempDir makes a new subfolder under the root it is given.
        const QString made = createPrivateTempDir(runtimeTempRoot());
        ASSERT_FALSE(made.isEmpty());
        EXPECT_EQ(QFileInfo(made).absolutePath(), runtime.path() + "/orvo");
        EXPECT_EQ(modeOf(made), 0700);
    }
    // An unset, empty or relative XDG_RUNTIME_DIR is not used, and the root becomes orvo-<euid> in
    // TMPDIR.
    for (const QByteArray& none : {QByteArray(), QByteArray(""), QByteArray("relative/run")}) {
        EnvGuard xdg("XDG_RUNTIME_DIR", none);
        const QString expected = QStringLiteral("%1/orvo-%2").arg(system.path()).arg(::geteuid());
        EXPECT_EQ(runtimeTempRoot(), expected) << none.constData();
        EXPECT_EQ(modeOf(expected), 0700);
    }
}

// With no runtime folder of ours (a link where it should be), the process's folder is made straight
// in the system's temporary folder, mode 0700, and that shared folder keeps its own mode.
TEST(Paths, WithoutItsRuntimeFolderTheProcessFolderGoesIntoTheSystemTemporaryFolder)
{
    QTemporaryDir runtime, system, elsewhere;
    ASSERT_TRUE(runtime.isValid() && system.isValid() && elsewhere.isValid());
    // The shared folder is opened to everyone, and its mode is noted so any change to it would
    // show.
    ASSERT_TRUE(QFile::setPermissions(system.path(), QFile::Permissions(0x7777)));
    const int systemMode = modeOf(system.path());
    EnvGuard tmp("TMPDIR", system.path().toUtf8());
    EnvGuard xdg("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + "/orvo"));
    ASSERT_EQ(runtimeTempRoot(), QString());
    const QString made = createProcessTempDir();
    ASSERT_FALSE(made.isEmpty());
    // cleanPath keeps the comparison from depending on how TMPDIR was spelled.
    EXPECT_EQ(QFileInfo(made).absolutePath(), QDir::cleanPath(system.path()));
    EXPECT_TRUE(QFileInfo(made).fileName().startsWith(QStringLiteral("orvo-%1-").arg(QCoreApplication::applicationPid())));
    EXPECT_EQ(modeOf(made), 0700);
    EXPECT_EQ(modeOf(system.path()), systemMode);
    // Nothing was created through the link.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// What a killed process left is removed at the next start: only "orvo-<pid>-XXXXXX" folders
// of this user whose process no longer runs; links, files, other names and folders of
// running processes stay.
TEST(Paths, StaleTempDirsOfDeadProcessesAreRemoved)
{
    QTemporaryDir root, target;
    ASSERT_TRUE(root.isValid() && target.isValid());
    // Running true to its end gives the id of a process that has ended.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 dead = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 self = QCoreApplication::applicationPid();
    const QString r = root.path() + "/";
    struct Entry {
        QString name;
        enum Kind { Folder, Link, File } kind;
        bool removed;
    };
    // Only a folder named orvo-<pid>- followed by exactly six characters qualifies. The
    // five-letter "short", the bare orvo-<pid> and the other prefix stay, as do a link and a file
    // even with a dead pid.
    const QList<Entry> entries{
        {QStringLiteral("orvo-%1-a1B2c3").arg(dead), Entry::Folder, true},
        {QStringLiteral("orvo-%1-zzzzzz").arg(dead), Entry::Folder, true},
        {QStringLiteral("orvo-%1-a1B2c3").arg(self), Entry::Folder, false},
        {QStringLiteral("orvo-1-a1B2c3"), Entry::Folder, false},   // a process that runs
        {QStringLiteral("orvo-%1-linked").arg(dead), Entry::Link, false},
        {QStringLiteral("orvo-%1-afile0").arg(dead), Entry::File, false},
        {QStringLiteral("orvo-%1").arg(dead), Entry::Folder, false},
        {QStringLiteral("orvo-%1-short").arg(dead), Entry::Folder, false},
        {QStringLiteral("other-%1-a1B2c3").arg(dead), Entry::Folder, false},
    };
    touch(target.path() + "/keep.txt", "kept");
    for (const Entry& e : entries) {
        if (e.kind == Entry::Folder) {
            // Each folder holds a nested folder with a file, so removal must go in depth.
            ASSERT_TRUE(QDir().mkpath(r + e.name + "/archive-x1y2z3"));
            touch(r + e.name + "/archive-x1y2z3/Patient.DB", "names");
        } else if (e.kind == Entry::Link) {
            // The link points at target, whose keep.txt must survive, which shows links are not
            // followed.
            ASSERT_TRUE(QFile::link(target.path(), r + e.name));
        } else {
            touch(r + e.name, "file");
        }
    }
    // The result counts the folders removed: the two of the ended process.
    EXPECT_EQ(removeStaleTempDirs(root.path()), 2);
    for (const Entry& e : entries)
        EXPECT_EQ(QFileInfo::exists(r + e.name) || QFileInfo(r + e.name).isSymLink(), !e.removed) << e.name.toStdString();
    EXPECT_EQ(fileBytes(target.path() + "/keep.txt"), "kept");
    // A second pass finds nothing left, and an empty root removes nothing.
    EXPECT_EQ(removeStaleTempDirs(root.path()), 0);
    EXPECT_EQ(removeStaleTempDirs(QString()), 0);
}
