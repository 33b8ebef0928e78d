/*
 * Checks IniFile against a real file in a temporary folder: section and key lookups that ignore
 * case, numbers read the way Windows INI readers take them, and writes that change only the lines
 * concerned and keep line ends. It also checks that writes made between beginUpdate and UpdateFile
 * are saved together. The Ini fixture makes a fresh folder for each test and points path at
 * ORVO.INI in it. For the length of each test it switches the global format settings to French
 * ones, so decimal commas are in play. put lays down raw bytes before an IniFile opens the path,
 * and bytes reads them back for byte-exact comparison after writes.
 */
#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvo::common;

namespace {

class Ini : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // formatSettings is global state. The old value is kept so TearDown can put it back and
        // later tests are not left with French decimal commas.
        saved = formatSettings();
        setFormatSettings(frenchFormatSettings());
        path = dir.filePath("ORVO.INI");
    }
    void TearDown() override { setFormatSettings(saved); }

    // Truncate makes the new bytes replace earlier content whole, so a test may lay a second file
    // over the first, as KeepsLineEndsAndWritesUtf8 does.
    void put(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A file that cannot be opened reads as empty bytes, so a missing file and an empty one
    // compare the same.
    QByteArray bytes() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString path;
    FormatSettings saved;
};

// Holds the cases the readers must handle: comment lines, a blank line ending a section, blanks
// around key and value, a quoted value, backslashes, a line without '=' and a key name also found
// in another section.
const QByteArray kSample =
    "; settings of the program\r\n"
    "[Main]\r\n"
    "Name=Orvo\r\n"
    "Count=12\r\n"
    "Hex=$1F\r\n"
    "CHex=0x1f\r\n"
    "Bad=12abc\r\n"
    "Flag=1\r\n"
    "Minus=-1\r\n"
    "Zero=0\r\n"
    "Ratio=1,5\r\n"
    "Dot=2.25\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Other]\r\n"
    "; inner comment\r\n"
    "  Key = \"quoted value\"  \r\n"
    "Path=c:\\orvo99\\data.sav\r\n"
    "not a key line\r\n"
    "name=second section\r\n";

} // namespace

TEST_F(Ini, ReadsWithWindowsSemantics)
{
    put(kSample);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("MAIN", "name", "x"), "Orvo");
    EXPECT_EQ(ini.ReadString("main", "NAME", "x"), "Orvo");
    EXPECT_EQ(ini.ReadString("Other", "name", "x"), "second section");
    // Blanks around key and value are dropped, and so are the surrounding double quotes.
    EXPECT_EQ(ini.ReadString("Other", "key", "x"), "quoted value");
    EXPECT_EQ(ini.ReadString("Other", "Path", "x"), "c:\\orvo99\\data.sav");
    EXPECT_EQ(ini.ReadString("Main", "Missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("Nowhere", "Name", "def"), "def");
    // A key present with nothing after '=' yields the empty string, not the default.
    EXPECT_EQ(ini.ReadString("Main", "Empty", "def"), "");

    // Both $ and 0x prefixes read as hexadecimal, so $1F and 0x1f each give 31. Text that is not a
    // whole integer (12abc, Orvo, 1,5) and an empty value give back the default.
    const struct { const char* key; int def; int expected; } ints[] = {
        {"Count", 0, 12}, {"Hex", 0, 31}, {"CHex", 0, 31}, {"Bad", 7, 7}, {"Name", 7, 7},
        {"Minus", 0, -1}, {"Empty", 9, 9}, {"Missing", 5, 5}, {"Ratio", 3, 3},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInteger("main", c.key, c.def), c.expected) << c.key;

    // Any nonzero integer counts as true, so -1 and 12 do as well as 1; only 0 is false.
    EXPECT_TRUE(ini.ReadBool("Main", "Flag", false));
    EXPECT_TRUE(ini.ReadBool("Main", "Minus", false));
    EXPECT_TRUE(ini.ReadBool("Main", "Count", false));
    EXPECT_FALSE(ini.ReadBool("Main", "Zero", true));
    // A value that is no integer leaves the default in place, whichever it is.
    EXPECT_TRUE(ini.ReadBool("Main", "Bad", true));
    EXPECT_FALSE(ini.ReadBool("Main", "Bad", false));
    EXPECT_TRUE(ini.ReadBool("Main", "Missing", true));

    // With French settings the comma is the decimal mark, yet a point is accepted too, and a plain
    // integer reads as a float.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Ratio", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Dot", 0), 2.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Count", 0), 12.0);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Bad", 4.5), 4.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Empty", 4.5), 4.5);

    EXPECT_TRUE(ini.SectionExists("OTHER"));
    // Section names match whole; a prefix does not count.
    EXPECT_FALSE(ini.SectionExists("Oth"));
    EXPECT_TRUE(ini.ValueExists("other", "KEY"));
    EXPECT_FALSE(ini.ValueExists("other", "Count"));
    // Keys come in file order and as spelled in the file; the comment and the line without '=' are
    // not keys.
    EXPECT_EQ(ini.ReadSection("other"), QStringList({"Key", "Path", "name"}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Main", "Other"}));
    EXPECT_EQ(ini.FileName(), path);
}

TEST_F(Ini, WriteReplacesOneLineWhateverTheCaseAndKeepsTheRest)
{
    put(kSample);
    IniFile ini(path);
    // The key matches in another case, but the line keeps its spelling Count; only the value
    // changes.
    ini.WriteString("MAIN", "COUNT", "13");
    EXPECT_TRUE(ini.lastWriteOk());
    QByteArray expected = kSample;
    expected.replace("Count=12\r\n", "Count=13\r\n");
    EXPECT_EQ(bytes(), expected);

    // A new key goes at the end of its section, before the blank line.
    ini.WriteInteger("main", "NewKey", 5);
    // NewKey lands after Empty, the last key of Main, and before the blank line that precedes
    // Other.
    expected.replace("Empty=\r\n\r\n", "Empty=\r\nNewKey=5\r\n\r\n");
    EXPECT_EQ(bytes(), expected);

    // A new section goes at the end of the file.
    ini.WriteBool("Options", "SaveActive", true);
    ini.WriteFloat("Options", "Scale", 1.25);
    // The new section follows the last line with no blank line before it. true is written as 1,
    // and 1.25 with the French comma.
    expected += "[Options]\r\nSaveActive=1\r\nScale=1,25\r\n";
    EXPECT_EQ(bytes(), expected);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("options", "scale", 0), 1.25);
    EXPECT_TRUE(ini.ReadBool("OPTIONS", "saveactive", false));

    ini.DeleteKey("Other", "PATH");
    expected.replace("Path=c:\\orvo99\\data.sav\r\n", "");
    EXPECT_EQ(bytes(), expected);

    ini.EraseSection("other");
    // The whole block from the header up to the next section header goes, including its comment
    // and non-key lines.
    expected.replace("[Other]\r\n; inner comment\r\n  Key = \"quoted value\"  \r\nnot a key line\r\nname=second section\r\n", "");
    EXPECT_EQ(bytes(), expected);
    EXPECT_FALSE(ini.SectionExists("Other"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Main", "Options"}));
}

TEST_F(Ini, KeepsLineEndsAndWritesUtf8)
{
    // A file with LF line ends and no final line end.
    put("[A]\nx=1\ny=2");
    IniFile ini(path);
    ini.WriteInteger("a", "Y", 3);
    // The changed line keeps the file's LF line end, and the last line, which had none, gets one.
    EXPECT_EQ(bytes(), QByteArray("[A]\nx=1\ny=3\n"));

    // Windows-1252 text reads as such; what is written is UTF-8.
    put("[Patient]\r\nNom=G\xE9rard\r\n");
    // The same IniFile sees the file laid down after it was made, so outside an update it does not
    // keep the old content.
    EXPECT_EQ(ini.ReadString("patient", "nom", ""), QString::fromUtf8("Gérard"));
    ini.WriteString("Patient", "Ville", QString::fromUtf8("Orléans"));
    // Saving rewrites the whole file in UTF-8, so the untouched Nom line changes bytes too. The
    // literal is split so that "ans" is not read as part of the hex escape before it.
    EXPECT_EQ(bytes(), QByteArray("[Patient]\r\nNom=G\xC3\xA9rard\r\nVille=Orl\xC3\xA9" "ans\r\n"));
    EXPECT_EQ(ini.ReadString("patient", "ville", ""), QString::fromUtf8("Orléans"));
}

TEST_F(Ini, MissingFileReadsAsEmptyAndIsCreatedWithCrLf)
{
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Main", "Name", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("Main", "Count", 4), 4);
    EXPECT_FALSE(ini.SectionExists("Main"));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_TRUE(ini.ReadSection("Main").isEmpty());
    ini.EraseSection("Main");
    ini.DeleteKey("Main", "Name");
    EXPECT_FALSE(QFile::exists(path));

    ini.WriteString("Main", "Name", "Orvo");
    EXPECT_TRUE(ini.lastWriteOk());
    // A file made from nothing uses CRLF line ends.
    EXPECT_EQ(bytes(), QByteArray("[Main]\r\nName=Orvo\r\n"));

    // Missing parent folders are not created, so the write fails and lastWriteOk reports it.
    IniFile nowhere(dir.filePath("no/such/folder/x.ini"));
    nowhere.WriteString("Main", "Name", "x");
    EXPECT_FALSE(nowhere.lastWriteOk());
}

TEST_F(Ini, FirstOfDuplicatesWins)
{
    put("[S]\r\nk=1\r\nK=2\r\n[s]\r\nk=3\r\nother=4\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    // Only the first section is listed, and K, a second spelling of k, is left out.
    EXPECT_EQ(ini.ReadSection("S"), QStringList({"k"}));
    ini.WriteInteger("S", "K", 9);
    // Only the first match, k=1, changes; K=2 and the second section's k=3 stay.
    EXPECT_EQ(bytes(), QByteArray("[S]\r\nk=9\r\nK=2\r\n[s]\r\nk=3\r\nother=4\r\n"));
    ini.EraseSection("S");
    // Every section named S in any case goes, which leaves no content.
    EXPECT_EQ(bytes(), QByteArray());
}

TEST_F(Ini, AValueCannotAddLines)
{
    IniFile ini(path);
    ini.WriteString("Main", "Name", "a\r\n[Other]\nKey=1");
    // Each line break, with CRLF counting as one, becomes a single space, so the value cannot
    // start a line of its own.
    EXPECT_EQ(bytes(), QByteArray("[Main]\r\nName=a [Other] Key=1\r\n"));
    EXPECT_FALSE(ini.SectionExists("Other"));
}

// An update keeps the writes in memory and saves them in one write: the file comes out byte for
// byte as the same writes one by one left it, reads in between see the writes made so far, and
// an update that changed nothing does not touch the file.
TEST_F(Ini, UpdateSavesManyWritesOnceWithTheSameText)
{
    // The same sequence runs once with direct saves and once inside an update, so the two results
    // can be compared byte for byte. It includes a section erased and then written again.
    const auto writes = [](IniFile& ini) {
        ini.WriteString("Main", "name", "Orvo 99");
        ini.WriteInteger("Options", "Count", 3);
        ini.WriteFloat("Options", "Ratio", 0.5);
        ini.WriteBool("New", "Flag", true);
        ini.DeleteKey("Main", "Hex");
        ini.EraseSection("Other");
        ini.WriteString("Other", "Key", "back");
    };
    put(kSample);
    {
        IniFile ini(path);
        writes(ini);
    }
    const QByteArray oneByOne = bytes();

    put(kSample);
    IniFile ini(path);
    // fileWrites counts across every IniFile, so only the difference from before is checked.
    const quint64 before = IniFile::fileWrites();
    ini.beginUpdate();
    writes(ini);
    EXPECT_EQ(bytes(), kSample);   // nothing on disk yet
    EXPECT_EQ(ini.ReadString("Main", "Name", ""), "Orvo 99");
    EXPECT_EQ(ini.ReadSection("Other"), QStringList({"Key"}));
    EXPECT_FALSE(ini.ValueExists("Main", "Hex"));
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(IniFile::fileWrites() - before, 1u);
    EXPECT_EQ(bytes(), oneByOne);

    // After the update, writes go to disk at once again.
    ini.WriteInteger("Options", "Count", 4);
    EXPECT_EQ(IniFile::fileWrites() - before, 2u);
    // A fresh IniFile reads from disk, which shows the write was saved and not only held in
    // memory.
    EXPECT_EQ(IniFile(path).ReadInteger("Options", "Count", 0), 4);

    // Nothing changed: no write.
    ini.beginUpdate();
    // Deleting an absent key leaves the content as it was, so UpdateFile has nothing to save but
    // still reports success.
    ini.DeleteKey("Absent", "k");
    EXPECT_EQ(ini.ReadInteger("Options", "Count", 0), 4);
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(IniFile::fileWrites() - before, 2u);
}

TEST_F(Ini, UpdateThatCannotBeSavedSaysSo)
{
    // The folder named missing does not exist, so UpdateFile cannot create the file.
    IniFile ini(dir.filePath("missing/ORVO.INI"));
    ini.beginUpdate();
    ini.WriteInteger("Main", "Language", 1);
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_FALSE(ini.lastWriteOk());
}
