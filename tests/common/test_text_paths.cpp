#include <orvo/common/Paths.h>
#include <orvo/common/Text.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvo::common;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void touch(const QString& path, const QByteArray& content = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Sets an environment variable for one test and restores it.
class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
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
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(Text, DecodesUtf8ElseWindows1252)
{
    EXPECT_EQ(decodeText("G\xC3\xA9rard"), QString::fromUtf8("Gérard"));
    EXPECT_EQ(decodeText("\xEF\xBB\xBFNom"), "Nom");
    EXPECT_EQ(decodeText("G\xE9rard"), QString::fromUtf8("Gérard"));
    EXPECT_EQ(decodeText("\x80 \x9C \xFF \x81"), QString::fromUtf8("€ œ ÿ \u0081"));
    // One bad byte is enough to take the whole text as Windows-1252.
    EXPECT_EQ(decodeText("\xC3\xA9 \xE9"), QString::fromUtf8("Ã© é"));
    EXPECT_EQ(decodeText(""), "");
}

TEST(Text, ReadAndWriteFiles)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("out.txt");
    EXPECT_TRUE(writeLinesCRLF(p, {QString::fromUtf8("Première"), "", "fin"}));
    EXPECT_EQ(fileBytes(p), QByteArray("Premi\xC3\xA8re\r\n\r\nfin\r\n"));
    EXPECT_TRUE(appendLineCRLF(p, "plus"));
    EXPECT_TRUE(writeLinesCRLF(p, {"a", "b"}, true));
    EXPECT_EQ(fileBytes(p), QByteArray("Premi\xC3\xA8re\r\n\r\nfin\r\nplus\r\na\r\nb\r\n"));
    bool ok = false;
    EXPECT_EQ(readTextFile(p, &ok), QString::fromUtf8("Première\r\n\r\nfin\r\nplus\r\na\r\nb\r\n"));
    EXPECT_TRUE(ok);

    const QString latin = dir.filePath("latin.txt");
    touch(latin, "Fran\xE7ois");
    EXPECT_EQ(readTextFile(latin), QString::fromUtf8("François"));
    EXPECT_EQ(readTextFile(dir.filePath("missing.txt"), &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(writeLinesCRLF(dir.filePath("no/such/dir.txt"), {"x"}));
}

TEST(Text, UpperCaseKeepsAccents)
{
    EXPECT_EQ(upperWithAccents(QString::fromUtf8("éàçèùôïÿ abc")), QString::fromUtf8("ÉÀÇÈÙÔÏŸ ABC"));
    // One character for one.
    EXPECT_EQ(upperWithAccents(QString::fromUtf8("straße")), QString::fromUtf8("STRAßE"));
}

TEST(Paths, AppDirFollowsOrvoAppDir)
{
    QTemporaryDir dir;
    {
        EnvGuard env("ORVO_APPDIR", dir.path().toLocal8Bit());
        EXPECT_EQ(AppDir(), dir.path() + "/");
    }
    {
        EnvGuard env("ORVO_APPDIR", (dir.path() + "/").toLocal8Bit());
        EXPECT_EQ(AppDir(), dir.path() + "/");
    }
    {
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
    EXPECT_EQ(findFileNoCase(dir.path(), "DATA.db"), dir.path() + "/Data.DB");
    EXPECT_EQ(findFileNoCase(dir.path() + "/", "data.db"), dir.path() + "/Data.DB");
    EXPECT_EQ(findFileNoCase(dir.path(), "Data.DB"), dir.path() + "/Data.DB");
    EXPECT_EQ(findFileNoCase(dir.path(), "subdir"), dir.path() + "/SubDir");
    EXPECT_EQ(findFileNoCase(dir.path(), "Plates.db"), dir.path() + "/Plates.db");
    EXPECT_EQ(findFileNoCase(dir.path() + "/none", "x"), dir.path() + "/none/x");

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
    EXPECT_EQ(privateTempDir(), t);
    const QFileInfo fi(t);
    EXPECT_TRUE(fi.isDir());
    EXPECT_EQ(fi.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(fi.permissions() & QFile::WriteOwner);
}
