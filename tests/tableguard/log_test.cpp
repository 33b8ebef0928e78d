// The table-protection log, byte for byte, with a fixed clock and the French format setting.
#include "Fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tgtest;

namespace {

// Border of the error records: 42 asterisks, each followed by CR LF.
const QByteArray Stars(42, '*');
// Border of the information records: 23 underscores.
const QByteArray Under(23, '_');
// Date line every record ends its entries with, under the fixture's fixed clock, day before month.
const QByteArray When = "Log Date and time: 13/12/2026 08:30:15\r\n";

class LogTest : public GuardFixture {};

// An engine error with no entries writes only the borders and the count, with no Other Info,
// procedure or date lines. Each entry gets its own block that ends with the date line and a blank
// line. The code splits into category (high byte) and subcode (low byte): 0x2601 gives 38 and 1.
TEST_F(LogTest, EngineErrorRecordsWithZeroOneAndTwoEntries) {
    auto p = makeProtector();
    const QByteArray chain = "RepairTable called by OpenTable called byProtectedOpen";

    p->LogBDEError(dbe::EngineError(QList<dbe::ErrorEntry>{}), "nothing", QString::fromUtf8(chain));
    QByteArray expected = Stars + "\r\nNumber of Errors: 0\r\n" + Stars + "\r\n";
    EXPECT_EQ(bytes(logFile()), expected);

    p->LogBDEError(dbe::EngineError(0x2601, "Key violation.", -19), "stage one", QString::fromUtf8(chain));
    expected += Stars + "\r\nNumber of Errors: 1\r\n"
                "Message: Key violation.\r\nCategory: 38\r\nSubCode: 1\r\nNativeError: -19\r\n"
                "Other Info: stage one\r\nCalling procedure: " + chain + "\r\n" + When + "\r\n" + Stars + "\r\n";
    EXPECT_EQ(bytes(logFile()), expected);

    QList<dbe::ErrorEntry> two{dbe::ErrorEntry::make(0x2301, "Corrupt table/index header.", 26),
                               dbe::ErrorEntry::make(0x2728, "Table does not exist.", 0)};
    // The "\n\r" in the other info becomes " - ", and the other info and calling procedure are
    // repeated in each of the two entry blocks.
    p->LogBDEError(dbe::EngineError(two), "Protected table main .DB file is damaged.\n\rnext", "CheckAlias");
    expected += Stars + "\r\nNumber of Errors: 2\r\n"
                "Message: Corrupt table/index header.\r\nCategory: 35\r\nSubCode: 1\r\nNativeError: 26\r\n"
                "Other Info: Protected table main .DB file is damaged. - next\r\nCalling procedure: CheckAlias\r\n" +
                When + "\r\n" +
                "Message: Table does not exist.\r\nCategory: 39\r\nSubCode: 40\r\nNativeError: 0\r\n"
                "Other Info: Protected table main .DB file is damaged. - next\r\nCalling procedure: CheckAlias\r\n" +
                When + "\r\n" + Stars + "\r\n";
    EXPECT_EQ(bytes(logFile()), expected);
}

// Unlike the engine record, the table utility record has no blank line before its closing border.
// A null library handle gives the fixed "unknown error" text, and 0xFFFF is written as 65535.
TEST_F(LogTest, TUtilityInformationAndIndexRecords) {
    auto p = makeProtector();
    p->LogTUtilError(nullptr, 0xFFFF, "TUVerifyTable failed on Table: /x/Patient.DB", "TUtilRepair called by X");
    p->LogInfo("Testing confirmed that the table Patient.DB was successully repaired", "RepairTable called by Y");
    QByteArray expected = Stars + "\r\nError integer value: 65535\r\n"
                          "Error String: unknown error - TUtility DLL handle is not available to retrieve error string\r\n"
                          "Other Info: TUVerifyTable failed on Table: /x/Patient.DB\r\n"
                          "Calling procedure: TUtilRepair called by X\r\n" + When + Stars + "\r\n" +
                          Under + "\r\nInfo: Testing confirmed that the table Patient.DB was successully repaired\r\n"
                          "Calling procedure: RepairTable called by Y\r\n" + When + Under + "\r\n";
    EXPECT_EQ(bytes(logFile()), expected);

    // The index record builds its message from the table name alone and, like the engine record,
    // ends with a blank line before the border.
    tableguard::ErrorLog::append(logFile(), tableguard::ErrorLog::indexStructureLines(
                                                "Patient.DB", "There are more indexes in BackUpStruc than in the ProtectedTable",
                                                "CheckAlias"));
    expected += Stars + "\r\nMessage: Patient.DB has difference in the index structure with BackUpStructure\r\n"
                "Other Info: There are more indexes in BackUpStruc than in the ProtectedTable\r\n"
                "Calling procedure: CheckAlias\r\n" + When + "\r\n" + Stars + "\r\n";
    EXPECT_EQ(bytes(logFile()), expected);
}

// With the library loaded, the error string comes from the library: code 0 reads "Successful
// completion.".
TEST_F(LogTest, TUtilityRecordTakesTheLibrarysText) {
    useTUtil(true);
    auto p = makeProtector();
    tableguard::TBDEUtil util(tableguard::ComponentKind::Protector);
    ASSERT_TRUE(util.Loaded());
    p->LogTUtilError(tableguard::TBDEUtil::Library(tableguard::ComponentKind::Protector), 0,
                     "TURebuildTable (TUtility DLL table rebuild) on Table: /d/Patient.DB", "TUtilRepair called by Z");
    EXPECT_EQ(bytes(logFile()), Stars + "\r\nError integer value: 0\r\nError String: Successful completion.\r\n"
                                        "Other Info: TURebuildTable (TUtility DLL table rebuild) on Table: /d/Patient.DB\r\n"
                                        "Calling procedure: TUtilRepair called by Z\r\n" + When + Stars + "\r\n");
}

// An empty log name turns logging off, so no file is created. A folder or a path in a missing
// folder makes append return false, and the logging calls swallow the failure instead of throwing.
TEST_F(LogTest, EmptyLogNameWritesNothingAndAnUnwritableLogNeverFails) {
    auto p = makeProtector();
    p->ErrorLogFile.clear();
    p->LogInfo("x", "y");
    p->LogBDEError(dbe::EngineError(0x2301, "x"), "y", "z");
    EXPECT_FALSE(QFileInfo::exists(logFile()));

    p->ErrorLogFile = root();  // a folder: cannot be opened as a file
    EXPECT_NO_THROW(p->LogInfo("x", "y"));
    p->ErrorLogFile = root() + "/no/such/folder/DBERROR.TXT";
    EXPECT_NO_THROW(p->LogBDEError(dbe::EngineError(0x2301, "x"), "y", "z"));
    EXPECT_FALSE(tableguard::ErrorLog::append(p->ErrorLogFile, {"a"}));
}

// Messages of several lines (LF, CR LF, LF CR, blank lines) in every field of every kind of
// record: each field stays one line, so a record's line count and the order of its line heads
// are fixed, and the message's lines read joined with " - ".
TEST_F(LogTest, MultiLineMessagesKeepEveryRecordOnItsFixedLines) {
    // Covers LF, CR LF, LF CR, an empty line and a whitespace-only line. As joined shows, blank
    // and whitespace-only lines drop out, so "fourth" is followed directly by "last".
    const QString multi = "first line\nsecond line\r\nthird line\n\rfourth\n\n  \nlast";
    const QString joined = "first line - second line - third line - fourth - last";
    struct Case {
        const char* kind;
        std::function<void(tableguard::TProtector&)> write;
        QStringList heads;  // each line's beginning, in order
    };
    // The empty head stands for the blank line that closes each engine entry after its date.
    const QStringList engineEntry{"Message: ", "Category: ", "SubCode: ", "NativeError: ", "Other Info: ",
                                  "Calling procedure: ", "Log Date and time: ", ""};
    const std::vector<Case> cases{
        {"engine error",
         [&](tableguard::TProtector& p) {
             p.LogBDEError(dbe::EngineError(QList<dbe::ErrorEntry>{
                               dbe::ErrorEntry::make(0x2728, "Table does not exist.\nFile or directory does not exist.\nTable: " + multi, 2),
                               dbe::ErrorEntry::make(0x2301, multi, 0)}),
                           multi, multi);
         },
         QStringList{QString(Stars), "Number of Errors: 2"} + engineEntry + engineEntry + QStringList{QString(Stars)}},
        {"table utility error",
         [&](tableguard::TProtector& p) { p.LogTUtilError(nullptr, 7, multi, multi); },
         {QString(Stars), "Error integer value: 7", "Error String: ", "Other Info: " + joined, "Calling procedure: " + joined,
          "Log Date and time: ", QString(Stars)}},
        {"information",
         [&](tableguard::TProtector& p) { p.LogInfo(multi, multi); },
         {QString(Under), "Info: " + joined, "Calling procedure: " + joined, "Log Date and time: ", QString(Under)}},
        {"index structure",
         [&](tableguard::TProtector&) {
             tableguard::ErrorLog::append(logFile(), tableguard::ErrorLog::indexStructureLines("Patient.DB", multi, multi));
         },
         {QString(Stars), "Message: Patient.DB has difference in the index structure with BackUpStructure",
          "Other Info: " + joined, "Calling procedure: " + joined, "Log Date and time: ", "", QString(Stars)}},
    };
    // Each case starts from a removed log, so the line count checks one record only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QFile::remove(logFile());
        auto p = makeProtector();
        c.write(*p);
        const QByteArray log = bytes(logFile());
        ASSERT_TRUE(log.endsWith("\r\n"));
        // The final CR LF is chopped before splitting, so the split leaves no empty last element
        // and the count matches the heads exactly.
        QStringList lines = QString::fromUtf8(log.chopped(2)).split("\r\n");
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains('\r') || line.contains('\n')) << line.toStdString();
        ASSERT_EQ(lines.size(), c.heads.size()) << log.toStdString();
        for (int i = 0; i < lines.size(); ++i) {
            // An empty head requires the line itself to be empty; any other head only has to be
            // the start of its line.
            if (c.heads[i].isEmpty())
                EXPECT_EQ(lines[i], QString()) << "line " << i + 1;
            else
                EXPECT_TRUE(lines[i].startsWith(c.heads[i])) << "line " << i + 1 << ": " << lines[i].toStdString();
        }
    }
    // The engine's details stay readable on the message's line.
    QFile::remove(logFile());
    // A single entry whose message has several lines: those lines must join onto the one "Message:
    // " line.
    makeProtector()->LogBDEError(dbe::EngineError(QList<dbe::ErrorEntry>{dbe::ErrorEntry::make(
                                     0x2728, "Table does not exist.\nFile or directory does not exist.\nTable: " + multi, 2)}),
                                 multi, "x");
    const QString log = QString::fromUtf8(bytes(logFile()));
    EXPECT_TRUE(log.contains("\r\nMessage: Table does not exist. - File or directory does not exist. - Table: " + joined + "\r\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("\r\nOther Info: " + joined + "\r\n")) << log.toStdString();
}

} // namespace

namespace {

// While alive, the calling thread reads files as their mode says, even as root (the file
// capabilities that bypass permissions are taken out of its effective set, then given back).
class PermissionsApply {
public:
    // Reads the thread's capability sets (version 3 uses two data words). If the read fails,
    // nothing is changed and the destructor does nothing.
    PermissionsApply() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Both capabilities are below 32, so they live in the first word. Only the effective set
        // is narrowed, so the permitted set still allows them to be restored.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // The saved sets are restored only when narrowing succeeded.
        active_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionsApply() {
        if (active_)
            syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// The first record of a log.
QByteArray firstRecord(const QByteArray& log) {
    // The search starts past the opening border, so it finds the border that closes the first
    // record. With no second border the whole log is returned.
    const qsizetype end = log.indexOf(Stars + "\r\n", Stars.size());
    return end < 0 ? log : log.left(end + Stars.size() + 2);
}

} // namespace

// The records the protection writes when a table cannot be opened, byte for byte: every line
// ends with CR LF, and the lines of the engine's message share the "Message: " line.
TEST_F(LogTest, GoldenRecordsOfAMissingAndAnUnreadableTable) {
    // The path is needed as bytes for the second record's message, which names the full path. The
    // first record names only the table.
    const QByteArray path = file(data(), "Patient.DB").toUtf8();
    {
        // With no table file, ProtectedOpen logs the failed first open and goes on to repair
        // instead of throwing.
        auto p = makeProtector();
        EXPECT_NO_THROW(p->ProtectedOpen());
    }
    EXPECT_EQ(firstRecord(bytes(logFile())).toStdString(),
              QByteArray(Stars + "\r\n"
                      "Number of Errors: 1\r\n"
                      "Message: Table does not exist. - File or directory does not exist. - Table: Patient.DB\r\n"
                      "Category: 39\r\n"
                      "SubCode: 40\r\n"
                      "NativeError: 2\r\n"
                      "Other Info: trying initial table open - will try to repair now\r\n"
                      "Calling procedure: OpenTable called byProtectedOpen\r\n" +
                  When + "\r\n" + Stars + "\r\n").toStdString());

    QFile::remove(logFile());
    createPatient(file(data(), "Patient.DB"), 3);
    // With no permission bits, the open fails with "Permission denied". PermissionsApply makes
    // that hold even for root.
    ASSERT_TRUE(QFile::setPermissions(file(data(), "Patient.DB"), QFileDevice::Permissions()));
    {
        PermissionsApply apply;
        auto p = makeProtector();
        EXPECT_NO_THROW(p->ProtectedOpen());
    }
    // Read and write are given back so that readAll can open the table.
    QFile::setPermissions(file(data(), "Patient.DB"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(firstRecord(bytes(logFile())).toStdString(),
              QByteArray(Stars + "\r\n"
                      "Number of Errors: 1\r\n"
                      "Message: Cannot open table file. - Permission denied. - Table: " + path + "\r\n"
                      "Category: 36\r\n"
                      "SubCode: 5\r\n"
                      "NativeError: 13\r\n"
                      "Other Info: trying initial table open - will try to repair now\r\n"
                      "Calling procedure: OpenTable called byProtectedOpen\r\n" +
                  When + "\r\n" + Stars + "\r\n").toStdString());
    // Nothing was read, so nothing was replaced: the rows are still there.
    EXPECT_EQ(readAll(data(), "Patient.DB").size(), 3);
}

// A damaged file: the engine's entry for it is listed once.
TEST_F(LogTest, CorruptFileErrorListsItsEntryOnce) {
    // The file is damaged from offset 4096 for three 4096-byte pages, leaving the first page
    // intact, and opening it must then fail.
    const QString path = file(data(), "Patient.DB");
    createPatient(path, 10);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(4096);  // the field list's page and on
        f.write(QByteArray(3 * 4096, '\xA5'));
    }
    dbe::Table t(data(), "Patient.DB");
    // Close runs only if Open succeeded, and then FAIL marks the test as failed.
    try {
        t.Open();
        t.Close();
        FAIL() << "a damaged file opened";
    } catch (const dbe::EngineError& e) {
        QStringList messages;
        for (const dbe::ErrorEntry& entry : e.Errors)
            messages << QString::number(entry.ErrorCode(), 16) + " " + entry.Message;
        // Turning the list into a set removes duplicates, so equal sizes mean no code and message
        // pair is repeated.
        EXPECT_EQ(messages.size(), QSet<QString>(messages.begin(), messages.end()).size()) << messages.join(" | ").toStdString();
    }
}
