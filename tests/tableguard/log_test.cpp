// The table-protection log, byte for byte, with a fixed clock and the French format setting.
#include "Fixture.h"

#include <QFile>
#include <QFileInfo>

using namespace tgtest;

namespace {

const QByteArray Stars(42, '*');
const QByteArray Under(23, '_');
const QByteArray When = "Log Date and time: 13/12/2026 08:30:15\r\n";

class LogTest : public GuardFixture {};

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
    p->LogBDEError(dbe::EngineError(two), "Protected table main .DB file is damaged.\n\rnext", "CheckAlias");
    expected += Stars + "\r\nNumber of Errors: 2\r\n"
                "Message: Corrupt table/index header.\r\nCategory: 35\r\nSubCode: 1\r\nNativeError: 26\r\n"
                "Other Info: Protected table main .DB file is damaged.\n\rnext\r\nCalling procedure: CheckAlias\r\n" +
                When + "\r\n" +
                "Message: Table does not exist.\r\nCategory: 39\r\nSubCode: 40\r\nNativeError: 0\r\n"
                "Other Info: Protected table main .DB file is damaged.\n\rnext\r\nCalling procedure: CheckAlias\r\n" +
                When + "\r\n" + Stars + "\r\n";
    EXPECT_EQ(bytes(logFile()), expected);
}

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

    tableguard::ErrorLog::append(logFile(), tableguard::ErrorLog::indexStructureLines(
                                                "Patient.DB", "There are more indexes in BackUpStruc than in the ProtectedTable",
                                                "CheckAlias"));
    expected += Stars + "\r\nMessage: Patient.DB has difference in the index structure with BackUpStructure\r\n"
                "Other Info: There are more indexes in BackUpStruc than in the ProtectedTable\r\n"
                "Calling procedure: CheckAlias\r\n" + When + "\r\n" + Stars + "\r\n";
    EXPECT_EQ(bytes(logFile()), expected);
}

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

} // namespace
