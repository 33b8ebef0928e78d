// The table utility TUTIL32.so called directly, and the reader of damaged files.
#include "Fixture.h"

#include <tableguard/Salvage.h>
#include <tableguard/TUtilApi.h>

#include <orvo/base/SharedLibrary.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <vector>

using namespace tgtest;

namespace {

// Fixture that loads TUTIL32.so from the program folder, resolves its entry points into function
// pointers and opens one session in SetUp, so that every test calls the utility through those
// pointers with that session and closes it in TearDown.
class TUtilTest : public GuardFixture {
protected:
    // The base fixture is set up first. The library load and every symbol lookup are asserted
    // before TUInit runs, so init is only called once all seven pointers are non-null; a zero
    // return means the session was opened.
    void SetUp() override {
        GuardFixture::SetUp();
        ASSERT_TRUE(lib_.load(QCoreApplication::applicationDirPath() + "/TUTIL32.so")) << lib_.errorString().toStdString();
        init = lib_.function<TUInitFn>("TUInit");
        exit = lib_.function<TUExitFn>("TUExit");
        verify = lib_.function<TUVerifyTableFn>("TUVerifyTable");
        count = lib_.function<TUGetCRTblDescCountFn>("TUGetCRTblDescCount");
        fill = lib_.function<TUFillCRTblDescFn>("TUFillCRTblDesc");
        rebuild = lib_.function<TURebuildTableFn>("TURebuildTable");
        errorString = lib_.function<TUGetErrorStringFn>("TUGetErrorString");
        ASSERT_TRUE(init && exit && verify && count && fill && rebuild && errorString);
        ASSERT_EQ(init(&session), 0);
    }
    // TUExit is given the same session TUInit filled, before the base fixture is torn down.
    void TearDown() override {
        exit(session);
        GuardFixture::TearDown();
    }
    // The verification level is written through the last pointer and starts at -1, so -1 comes
    // back if the call never sets it. The status code is only returned to callers that pass a
    // pointer, because most tests only need the level.
    int level(const QString& path, uint16_t* status = nullptr) {
        int32_t l = -1;
        const uint16_t s = verify(session, path.toUtf8().constData(), "PARADOX", nullptr, nullptr, 0, &l);
        if (status)
            *status = s;
        return l;
    }
    // The utility writes the message for the code into the 128-byte buffer, and the text is read
    // back as UTF-8.
    QString text(uint16_t code) {
        char buffer[128];
        errorString(code, buffer);
        return QString::fromUtf8(buffer);
    }

    orvo::base::SharedLibrary lib_;
    TUInitFn init = nullptr;
    TUExitFn exit = nullptr;
    TUVerifyTableFn verify = nullptr;
    TUGetCRTblDescCountFn count = nullptr;
    TUFillCRTblDescFn fill = nullptr;
    TURebuildTableFn rebuild = nullptr;
    TUGetErrorStringFn errorString = nullptr;
    // Stays 0 until TUInit writes the session handle, which every later call passes back.
    uint16_t session = 0;
};

// Three copies of an 800-row table: one left whole, one cut to half its size, and one overwritten
// with garbage. Damage shows up in the level while the status stays 0; only a file that does not
// exist changes the status.
TEST_F(TUtilTest, VerificationLevels) {
    const QString sound = file(data(), "Sound.DB"), cut = file(data(), "Cut.DB"), junk = file(data(), "Junk.DB");
    for (const QString& p : {sound, cut, junk})
        createPatient(p, 800);
    truncateTo(cut, 0.5);
    overwriteWithGarbage(junk);
    // Preset to a nonzero value so that the 0 checked below proves verify wrote it.
    uint16_t status = 1;
    EXPECT_EQ(level(sound, &status), TU_LEVEL_OK);
    EXPECT_EQ(status, 0);
    EXPECT_GE(level(cut, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(level(junk, &status), TU_LEVEL_HEADER);
    EXPECT_EQ(status, 0);
    // The level is ignored here; only the status for a missing table is checked.
    level(file(data(), "Missing.DB"), &status);
    EXPECT_EQ(status, dbe::Err::NoSuchTable);
    int32_t l = 0;
    // A session number offset by 100 from the open one is expected to be refused with a nonzero
    // code.
    EXPECT_NE(verify(uint16_t(session + 100), sound.toUtf8().constData(), "PARADOX", nullptr, nullptr, 0, &l), 0);
    EXPECT_EQ(text(0), "Successful completion.");
    EXPECT_EQ(text(dbe::Err::NoSuchTable), "Table does not exist.");
}

TEST_F(TUtilTest, DescriptorAndRebuildWithKeyViolations) {
    // The table repeats a name; the descriptor (from a backup) makes NOM the primary key.
    const QString path = file(data(), "Patient.DB");
    createPatient(path, 30);
    {
        tableguard::RawTableWriter w;
        ASSERT_TRUE(w.open(path, {"NOM", "MEMO"}));
        ASSERT_TRUE(w.write({"Patient 7", "again"}));
        ASSERT_TRUE(w.commit());
    }
    // The bytes are kept from before any rebuild so the backup file can be compared with them
    // later.
    const QByteArray original = bytes(path);
    const QString model = file(bak(), "Patient.DB");
    {
        dbe::Table t(bak(), "Patient.DB");
        t.FieldDefs = {dbe::FieldDef("ID", dbe::FieldType::Integer), dbe::FieldDef("NOM", dbe::FieldType::String, 40),
                       dbe::FieldDef("MEMO", dbe::FieldType::String, 250)};
        t.IndexDefs = {dbe::IndexDef("", "NOM", dbe::ixPrimary | dbe::ixUnique)};
        t.CreateTable();
    }
    // Each count starts at 9 so that every zero in the expected result shows the call wrote it:
    // three fields, one index, nothing else.
    uint16_t c[7] = {9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(count(session, model.toUtf8().constData(), &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]), 0);
    EXPECT_EQ(std::vector<uint16_t>(c, c + 7), (std::vector<uint16_t>{3, 1, 0, 0, 0, 0, 0}));
    // Buffers are sized from the counts and the fixed descriptor sizes, and desc points into them.
    // They must outlive both later rebuild calls, which read desc.
    std::vector<char> fld(c[0] * TU_FLDDESC_SIZE), idx(c[1] * TU_IDXDESC_SIZE);
    CRTblDesc desc{};
    desc.iFldCount = c[0];
    desc.pfldDesc = reinterpret_cast<TUFldDesc*>(fld.data());
    desc.iIdxCount = c[1];
    desc.pidxDesc = reinterpret_cast<TUIdxDesc*>(idx.data());
    ASSERT_EQ(fill(session, &desc, model.toUtf8().constData(), nullptr), 0);
    // Entry 1 is the second field of the backup definition, after ID: an A field of 40 units that
    // is also the primary key field.
    EXPECT_STREQ(desc.pfldDesc[1].szName, "NOM");
    EXPECT_EQ(desc.pfldDesc[1].cKind, 'A');
    EXPECT_EQ(desc.pfldDesc[1].iUnits1, 40);
    EXPECT_STREQ(desc.pidxDesc[0].szKeyFields, "NOM");
    EXPECT_EQ(desc.pidxDesc[0].bPrimary, 1);

    const QString fixBak = file(data(), "FIX_BAK.DB"), keyViol = file(data(), "KEYVIOL.DB");
    // The table holds 31 rows with one repeated name under the new unique key. Thirty stay in the
    // table and the repeat goes to KEYVIOL.DB, so the result is partial.
    ASSERT_EQ(rebuild(session, path.toUtf8().constData(), "PARADOX", fixBak.toUtf8().constData(),
                      keyViol.toUtf8().constData(), file(data(), "PROBLEM.DB").toUtf8().constData(), &desc),
              TU_ERR_PARTIAL);  // one row is in the key-violation table, not in the table
    // The backup is the untouched table as it was before the rebuild.
    EXPECT_EQ(bytes(fixBak), original);
    dbe::Table rebuilt(data(), "Patient.DB");
    rebuilt.Open();
    EXPECT_EQ(rebuilt.RecordCount(), 30);
    rebuilt.Close();
    dbe::Table kv(data(), "KEYVIOL.DB");
    kv.Open();
    ASSERT_EQ(kv.RecordCount(), 1);
    EXPECT_EQ(kv.FieldByName("NOM")->AsString(), "Patient 7");
    EXPECT_EQ(kv.FieldByName("MEMO")->AsString(), "again");
    // The moved row is the 31st one, the one appended by the raw writer.
    EXPECT_EQ(kv.FieldByName("PROBLEM_ROWID")->AsInteger(), 31);
    kv.Close();

    // A second rebuild keeps the first backup aside instead of overwriting it.
    ASSERT_EQ(rebuild(session, path.toUtf8().constData(), "PARADOX", fixBak.toUtf8().constData(),
                      keyViol.toUtf8().constData(), file(data(), "PROBLEM.DB").toUtf8().constData(), &desc),
              0);  // the rebuilt table holds no repeated name any more
    // Passes when any damaged copy in the data folder still has the first backup's bytes, so the
    // second rebuild set the old backup aside instead of writing over it.
    bool kept = false;
    for (const QString& f : damagedCopies(data()))
        kept = kept || bytes(file(data(), f)) == original;
    EXPECT_TRUE(kept);
}

// Four rows whose names hold a byte that is no UTF-8: each comes back with U+FFFD in its place and
// nothing is left behind, so the rebuild is a success, not a partial one.
TEST_F(TUtilTest, RowsWithADamagedCharacterAllBackIsASuccess) {
    const QString path = file(data(), "Patient.DB");
    createPatient(path, 30);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // Casting the literal to TEXT stores its bytes as they are, which puts the non-UTF-8 byte
        // into four rows.
        ASSERT_EQ(sqlite3_exec(db, "UPDATE Patient SET NOM = CAST(X'4475FF6F6E' AS TEXT) WHERE ID IN (3, 9, 17, 25)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The descriptor is taken from the damaged table itself rather than from a backup.
    uint16_t c[7] = {};
    const QByteArray p = path.toUtf8();
    ASSERT_EQ(count(session, p.constData(), &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]), 0);
    std::vector<char> fld(c[0] * TU_FLDDESC_SIZE), idx(c[1] * TU_IDXDESC_SIZE);
    CRTblDesc desc{};
    desc.iFldCount = c[0];
    desc.pfldDesc = reinterpret_cast<TUFldDesc*>(fld.data());
    desc.iIdxCount = c[1];
    desc.pidxDesc = reinterpret_cast<TUIdxDesc*>(idx.data());
    ASSERT_EQ(fill(session, &desc, p.constData(), nullptr), 0);
    const uint16_t code = rebuild(session, p.constData(), "PARADOX", file(data(), "FIX_BAK.DB").toUtf8().constData(),
                                  file(data(), "KEYVIOL.DB").toUtf8().constData(),
                                  file(data(), "PROBLEM.DB").toUtf8().constData(), &desc);
    // On failure the utility's message for the code is printed next to it.
    EXPECT_EQ(code, 0) << text(code).toStdString();
    const Rows after = readAll(data(), "Patient.DB");
    ASSERT_EQ(after.size(), 30);
    for (qint64 id : {3, 9, 17, 25})
        EXPECT_EQ(after.value(id), QString("Du") + QChar(0xFFFD) + "on") << id;
    EXPECT_EQ(after.value(4), "Patient 4");
    // No problem table and no leftover .rebuilt file means no row was set aside.
    EXPECT_FALSE(QFileInfo::exists(file(data(), "PROBLEM.DB")));
    EXPECT_FALSE(QFileInfo::exists(path + ".rebuilt"));
}

TEST_F(TUtilTest, ReaderStepsOverDamagedPagesInTheMiddle) {
    const QString path = file(data(), "Patient.DB");
    // There are 2000 rows, so the table spans well past the damaged pages.
    createPatient(path, 2000);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Three 4096-byte pages starting at offset 102400 (4096 × 25) are filled with a constant
        // byte, which leaves pages on both sides intact.
        f.seek(4096 * 25);
        f.write(QByteArray(4096 * 3, char(0x5A)));
    }
    const Rows byId = readableById(path, 2000);
    ASSERT_LT(byId.size(), 2000);
    Rows scanned;
    const tableguard::SalvageResult r = tableguard::readRows(path, [&](const tableguard::SalvagedRow& row) {
        // Only the second column is kept, to compare with what readableById returned.
        scanned.insert(row.rowId, row.values[1].toString());
        return true;
    });
    EXPECT_TRUE(r.sourceReadable);
    EXPECT_FALSE(r.scanComplete);
    EXPECT_GE(r.damagedRegions, 1);
    for (auto it = byId.begin(); it != byId.end(); ++it)
        EXPECT_EQ(scanned.value(it.key()), it.value()) << "row " << it.key();
    // A last key above 1900 shows the scan went on past the damaged pages.
    EXPECT_GT(scanned.lastKey(), 1900);
}

TEST_F(TUtilTest, FailedLoadIsRetriedByTheNextObject) {
    // The library is made unavailable, and the object is built in a scope so its failure and
    // dialog happen before the checks.
    useTUtil(false);
    {
        tableguard::TBDEUtil absent(tableguard::ComponentKind::Protector);
        EXPECT_FALSE(absent.Loaded());
    }
    // The failed load leaves exactly one error dialog with the fixed message.
    ASSERT_EQ(dialogs_.shown().size(), 1);
    EXPECT_EQ(dialogs_.shown()[0].text, "TUtility DLL not found or cannot be loaded !");
    EXPECT_EQ(dialogs_.shown()[0].icon, orvo::platform::Icon::Error);
    // A new object succeeds once the library is back, so the earlier failure was not remembered.
    useTUtil(true);
    tableguard::TBDEUtil present(tableguard::ComponentKind::Protector);
    EXPECT_TRUE(present.Loaded());
    EXPECT_NE(present.Session, 0);
    // Loaded from the program folder, not through the search path.
    EXPECT_EQ(QFileInfo(tableguard::TBDEUtil::Library(tableguard::ComponentKind::Protector)->fileName()).absolutePath(),
              QFileInfo(appDir_.path()).absoluteFilePath());
}

// The engine shows no box of its own: its notices go to the handler the program sets, with
// their texts, and a refused lock waits on the handler's answer.
TEST_F(TUtilTest, NoticesGoToTheProgramsHandlerNotToABox) {
    // The handler records every notice and answers false, which refuses anything that asks.
    QList<QPair<tableguard::NoticeKind, QString>> notices;
    tableguard::setNoticeHandler([&](tableguard::NoticeKind kind, const QString& text) {
        notices << qMakePair(kind, text);
        return false;
    });
    useTUtil(false);
    {
        tableguard::TBDEUtil absent(tableguard::ComponentKind::Protector);
        EXPECT_FALSE(absent.Loaded());
    }
    // With a handler set, the same failed load gives one notice and no dialog.
    EXPECT_TRUE(dialogs_.shown().isEmpty());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].first, tableguard::NoticeKind::Error);
    EXPECT_EQ(notices[0].second, "TUtility DLL not found or cannot be loaded !");

    // Without a handler nothing is shown either, and a refused lock is given up.
    tableguard::setNoticeHandler({});
    // With the handler cleared, notify answers false for a refused lock and still shows no dialog.
    EXPECT_FALSE(tableguard::notify(tableguard::NoticeKind::LockRefused, "held"));
    EXPECT_TRUE(dialogs_.shown().isEmpty());
}

} // namespace
